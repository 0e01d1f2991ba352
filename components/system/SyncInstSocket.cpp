/*
 * Turns what happens on a socket into worker events for the component that owns it. The connect
 * and receive overrides format a status, data or state change and pass it to Post, which gives it
 * to the owner or deletes it when there is none. The owner pointer also decides how a connect
 * runs: with an owner its result arrives as events, without one the caller gets it directly.
 */
#include "components/system/SyncInstSocket.h"

#include <span>

#include "platform/crt/HexText.h"

const SocketStateRecord* GetSocketStateRecord(const SyncEvent& event) {
    const auto* state = dynamic_cast<const SyncEventSocketState*>(&event);
    return state != nullptr ? &state->Record() : nullptr;
}

// A count of zero or less gives an empty text, which OnReceived relies on. In hex mode the bytes
// 0A FF become "0AFF".
CString SocketBytesToText(const uint8_t* data, int count, bool hex) {
    if (count <= 0)
        return {};
    if (!hex)
        return CString(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(count)));
    return CString(BytesToHexText(std::span(data, static_cast<size_t>(count)), HexCase::Upper));
}

const char* SocketStateText(int type, bool serverMode) {
    switch (type) {
        case CSocketComm::kAccepted:
            return "Client connection established";
        case CSocketComm::kAcceptFailed:
            return "Failed to connect";
        case CSocketComm::kConnectionEnded:
            return serverMode ? "Client connection terminated" : "Connection with server terminated";
        case CSocketComm::kMessageTooSmall:
            return "Message too small";
        default:
            return "";
    }
}

CSyncInstSocket::~CSyncInstSocket() {
    // The threads call this class's overrides: they end before it goes.
    Close();
}

void CSyncInstSocket::Post(SyncEvent* event) {
    if (m_owner == nullptr) {
        delete event;
        return;
    }
    m_owner->PostSyncEvent(event);
}

// Without an owner the connect runs in the caller, which can block up to kConnectLimitMs; the
// return value is then the outcome, and RunConnect posts nothing.
bool CSyncInstSocket::BeginConnect() {
    if (m_owner != nullptr)
        return CSocketComm::BeginConnect();
    return ConnectNow();
}

void CSyncInstSocket::RunConnect() {
    Post(new SyncEventString("Trying to connect...", kSocketEventTrying));
    if (ConnectPending()) {
        Post(new SyncEventBool(true, kSocketEventConnected));
        return;
    }
    // A connect that a close or a new connect woke reports nothing.
    if (!IsClosing())
        Post(new SyncEventString("Could not connect to server", kSocketEventStatus));
}

void CSyncInstSocket::OnReceived(const uint8_t* data, int count) {
    if (m_owner == nullptr)
        return;
    // The address prefix is dropped before the size limit applies. A 20-byte message leaves 4
    // bytes of text; one of just 16 leaves none, so no event is posted.
    if (IsAddressPrefixMode()) {
        data += kAddressSize;
        count -= kAddressSize;
    }
    if (count > kReadSize)
        count = kReadSize;
    CString text = SocketBytesToText(data, count, m_hexMode);
    if (!text.IsEmpty())
        Post(new SyncEventString(text, kSocketEventData));
}

void CSyncInstSocket::OnStateChange(int type, const SocketAddress*) {
    if (m_owner == nullptr)
        return;
    Post(new SyncEventString(SocketStateText(type, IsServerMode()), kSocketEventStatus));
    // The record holds a plain pointer to this socket, so a handler must not use it once the
    // socket is gone.
    Post(new SyncEventSocketState(std::make_unique<SocketStateRecord>(SocketStateRecord{type, this}),
                                  kSocketEventState));
}
