#pragma once

#include "base/LockOrder.h"

// Threads that must never take an engine lock: the script thread, where a
// script that never returns would then stall the engine. Debug builds abort
// when such a thread takes one, even without waiting.
void ForbidEngineLocksOnThisThread();
// Called by every engine lock acquisition; nothing at all in release builds,
// where the stream lock is taken on the audio path.
#ifndef NDEBUG
void CheckEngineLockAllowed(LockRank rank);
#else
inline void CheckEngineLockAllowed(LockRank) {}
#endif
