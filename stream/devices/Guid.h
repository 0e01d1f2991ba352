// Class identifiers as texts: the braced form (platform/win/Guid.h) or a
// program identifier registered under HKEY_CLASSES_ROOT\<ProgID>\CLSID.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Guid.h"

// True when the text is a GUID in braces or a registered program identifier.
bool StringToGuid(const CString& text, GUID& guid);
