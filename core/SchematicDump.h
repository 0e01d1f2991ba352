// The text form of a module tree that tkdump prints (docs/schematic-format.md).
#pragma once

#include <string>

class CInstCustom;

std::string DumpModuleTree(CInstCustom& module);
