// Message boxes raised by engine and component code. A box is modal on the
// GUI thread; where it may not be shown (a thread holding the stream lock or
// an engine lock, the audio path) it is logged and answers its cancelling
// choice at once. From other threads it runs on the GUI thread.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Diagnostics.h"

// Whether the calling thread may show a modal box here and now: it holds
// neither the stream lock nor an engine's GUI or change lock. (The audio
// path holds the stream lock.)
bool MayShowModalHere();

// With the product name as the caption.
int AfxMessageBox(const CString& text, unsigned flags = MB_OK);
int ShowAppMessageBox(const CString& text, const CString& caption, unsigned flags);
