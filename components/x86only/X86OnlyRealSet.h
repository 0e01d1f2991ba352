#pragma once

// The classes of the x86-only group that are built in full, with their
// creators. Linked only where the real set is: the 32-bit library and the
// 64-bit tessark_x86full of the tests and fuzz targets.

#include <span>

#include "catalogue/CreationTable.h"

struct X86OnlyRealClass {
    const char* className;
    InstCreator creator;
};

std::span<const X86OnlyRealClass> GetX86OnlyRealClasses();
