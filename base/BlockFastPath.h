// UsesBlockFastPath inline for the quiet block (engine/QuietBlock.h): the
// switch's one load once it is known.
#pragma once

#include <atomic>

#include "base/RunMode.h"

// -1 until first asked, then 0 or 1 (RunMode.cpp).
extern std::atomic<int> g_blockFastPath __attribute__((visibility("hidden")));

inline bool UsesBlockFastPathInline() {
    const int on = g_blockFastPath.load(std::memory_order_relaxed);
    return on > 0 || (on < 0 && UsesBlockFastPath());
}
