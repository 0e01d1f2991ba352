#pragma once

#include "platform/mfc/String.h"

// Messages raised inside stream passes and program generation. They are never
// shown under the stream lock or on the audio thread: they wait here until
// whoever took the lock for the pass has released it and flushes them.
void QueueStreamMessage(const CString& text);
// Shows every waiting message through the diagnostics sink (never blocking when headless).
void FlushStreamMessages();
