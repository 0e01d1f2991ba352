#include "core/GraphMessages.h"

#include <mutex>

#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

namespace {

constexpr unsigned kLinkPositionMessageId = 19205;

}  // namespace

void ShowGraphMessage(const CString& text) {
    ShowMessageBox(text.GetString(), "", MB_OK);
}

CString FormatLinkPositionMessage(const CString& moduleLabel) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (LoadResourceString(kLinkPositionMessageId).IsEmpty())
            SetResourceString(kLinkPositionMessageId,
                              "A link in module \"%s\" names a component that is not there; the link is left out.");
    });
    // The loaded text is never used as a format: the label takes the place
    // of its %s.
    CString text = LoadResourceString(kLinkPositionMessageId);
    text.Replace("%s", moduleLabel.GetString());
    return text;
}
