// The text form of a module tree that tkdump prints (docs/schematic-format.md).
#pragma once

#include <string>

class CInstCustom;

// With edit texts, each edit box (IsEditBase) also shows its text.
std::string DumpModuleTree(CInstCustom& module, bool editTexts = false);
