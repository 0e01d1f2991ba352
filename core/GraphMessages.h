// Internal-error messages of the graph core, shown through the diagnostics sink.
#pragma once

#include "platform/mfc/String.h"

void ShowGraphMessage(const CString& text);

// A stored link names a component position outside its module's list.
CString FormatLinkPositionMessage(const CString& moduleLabel);
