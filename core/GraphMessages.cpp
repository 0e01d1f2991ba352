#include "core/GraphMessages.h"

#include <mutex>

#include "platform/crt/Crt.h"

namespace {

std::mutex g_messagesLock;
std::vector<CString> g_messages;

}  // namespace

void ShowGraphMessage(const CString& text)
{
    std::lock_guard<std::mutex> lock(g_messagesLock);
    g_messages.push_back(text);
}

std::vector<CString> TakeGraphMessages()
{
    std::lock_guard<std::mutex> lock(g_messagesLock);
    return std::exchange(g_messages, {});
}

CString FormatLinkPositionMessage(const CString& moduleLabel)
{
    return CString(CrtFormat("A link in module \"%s\" names a component that is not there; the link is left out.",
                             moduleLabel.GetString()));
}
