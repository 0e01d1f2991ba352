// Process-wide switches of symbol drawing, flipped by the toolbox while it
// renders its pictures.
#pragma once

#include <atomic>

// Shadows under symbols and pins; on by default.
extern std::atomic<bool> SymbolShadowSwitch;
// Module labels; on by default.
extern std::atomic<bool> SymbolLabelSwitch;
