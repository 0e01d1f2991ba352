// Internal-error messages of the graph core, shown through the diagnostics sink.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

void ShowGraphMessage(const CString& text);

// A stored link names a component position outside its module's list.
CString FormatLinkPositionMessage(const CString& moduleLabel);

// Until the diagnostics sink lands: the messages shown so far, taken out.
std::vector<CString> TakeGraphMessages();
