#pragma once
// The string table: texts by resource id. It holds only the words the system
// gives itself; an id nobody registered loads as an empty text.

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

CString LoadResourceString(UINT id);

// Registers (or, with an empty text, removes) the text of an id.
void SetResourceString(UINT id, const CString& text);
