#pragma once

#include "platform/mfc/String.h"

// Messages raised inside stream passes and program generation. They are never
// shown under the stream lock or on the audio thread: they wait here until
// whoever took the lock for the pass has released it and flushes them.
void QueueStreamMessage(const CString& text);
// Shows every waiting message as an application message box (the product's
// name as its caption). Off the GUI thread, or under a lock, the box is posted
// to the GUI thread and this returns at once.
void FlushStreamMessages();
