/*
 * Runs one socket, bound by CreateBoundSocket or connected through StartConnect, and moves the
 * waiting to a connect thread and a watcher thread. Once the socket is open, StartWatchThread can
 * start the watcher, which hands data to OnReceived and events to OnStateChange. m_socketLock
 * covers publishing, sending and closing, m_peerLock the list of known senders; code that needs
 * both takes m_socketLock first. m_closing and m_wake get the threads out of their waits. In
 * prefix mode each message starts with a socket address: the sender's when read, the destination's
 * when written.
 */
#include "components/system/SocketComm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/net/SocketIo.h"

namespace {

// One code per thread: a failure on the watcher thread is not visible to GetLastSocketError on
// another. Success does not reset it.
thread_local uint32_t t_lastSocketError = 0;

bool CopyOut(char* buffer, int size, const std::string& text) {
    if (buffer == nullptr || size <= 0) {
        SetLastSocketError(kSocketErrorInvalidParameter);
        return false;
    }
    // The terminating zero needs room too: "host" takes 5 bytes. A text that does not fit is
    // refused whole, not cut.
    if (text.size() + 1 > static_cast<size_t>(size)) {
        SetLastSocketError(kSocketErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A deadline that has passed gives 0 and not a negative number, as -1 is what the watcher
    // passes for a wait without a time limit.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Linux reports a datagram peer's port-unreachable as a refused connection,
// where the other platform reports a reset.
bool IsResetError(long error) { return error == -ECONNRESET || error == -ECONNREFUSED; }

}  // namespace

uint32_t GetLastSocketError() { return t_lastSocketError; }
void SetLastSocketError(uint32_t code) { t_lastSocketError = code; }

bool GetLocalHostName(char* buffer, int size, const NetResolver& resolver) {
    if (buffer == nullptr || size <= 0)
        return CopyOut(buffer, size, {});
    const std::optional<std::string> name = resolver.HostName();
    if (!name)
        return false;
    return CopyOut(buffer, size, resolver.CanonicalName(*name).value_or(*name));
}

bool GetLocalAddressText(char* buffer, int size, const NetResolver& resolver) {
    if (buffer == nullptr || size <= 0)
        return CopyOut(buffer, size, {});
    const std::optional<std::string> name = resolver.HostName();
    if (!name)
        return false;
    const std::optional<uint32_t> address = resolver.FirstIPv4(*name);
    if (!address)
        return false;
    const uint32_t host = NetworkToHost32(*address);
    // Room for the longest text: four numbers of three digits, three dots and the terminating zero
    // make 16.
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF,
                  host & 0xFF);
    return CopyOut(buffer, size, text);
}

std::optional<uint32_t> ResolveIPv4(const char* name, const NetResolver& resolver) {
    std::string text = name != nullptr ? name : "";
    // Null and empty both stand for this machine, looked up by its own host name.
    if (text.empty()) {
        const std::optional<std::string> own = resolver.HostName();
        if (!own)
            return std::nullopt;
        text = *own;
    }
    std::optional<uint32_t> address = ParseIPv4Literal(text);
    if (!address)
        address = resolver.FirstIPv4(text);
    if (!address)
        return std::nullopt;
    return NetworkToHost32(*address);
}

std::optional<uint16_t> ParsePortText(const char* port, const NetResolver& resolver) {
    if (port == nullptr || port[0] == '\0')
        return uint16_t{0};
    if (!IsDecimalDigit(port[0]))
        return resolver.ServicePort(port).value_or(0);
    uint32_t value = 0;
    for (const char* c = port; IsDecimalDigit(*c); ++c) {
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        // Tested after every digit, so value never exceeds 655359 and cannot overflow however long
        // the text is. 65536 is refused, while "80x" stops at the x and gives 80.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

bool MakeSockAddr(SocketAddress* address, const char* host, const char* port, int family,
                  const NetResolver& resolver) {
    *address = {};
    const std::optional<uint16_t> portNumber = ParsePortText(port, resolver);
    if (!portNumber)
        return false;
    address->family = static_cast<uint16_t>(family);
    address->port = HostToNetwork16(*portNumber);
    // A null host leaves the address at 0, which binds to all local interfaces, and port 0 is
    // accepted as well. An empty host is different: ResolveIPv4 takes it as this machine's name.
    if (host == nullptr)
        return true;
    const std::optional<uint32_t> resolved = ResolveIPv4(host, resolver);
    if (!resolved)
        return false;
    address->address = HostToNetwork32(*resolved);
    return address->address != 0 || address->port != 0;
}

CSocketComm::CSocketComm() : m_io(&SystemSocketIo()), m_resolver(&SystemResolver()) {}

CSocketComm::~CSocketComm() { Close(); }

void CSocketComm::SetServerMode(bool on) {
    if (!m_watchThread.IsStarted())
        m_serverMode = on;
}

void CSocketComm::SetAddressPrefixMode(bool on) {
    // Fixed once the watcher has started: WatchLoop sizes its buffer by this mode a single time,
    // while Read lays out the bytes by it on each call.
    if (!m_watchThread.IsStarted())
        m_prefixMode = on;
}

void CSocketComm::SetSocketIo(SocketIo* io) { m_io = io != nullptr ? io : &SystemSocketIo(); }

bool CSocketComm::GetPeerAddress(SocketAddress* address) {
    std::lock_guard lock(m_socketLock);
    return m_socket.IsValid() && GetPeerName(m_socket.Get(), address) == 0;
}

bool CSocketComm::GetSocketAddress(SocketAddress* address) {
    std::lock_guard lock(m_socketLock);
    return m_socket.IsValid() && GetSocketName(m_socket.Get(), address) == 0;
}

bool CSocketComm::CreateBoundSocket(const char* host, const char* port, int family, int type, int options) {
    if (IsOpen())
        return false;
    // Held in a local until every step has succeeded, so a failure leaves m_socket and m_open as
    // they were.
    SocketHandle socket(OpenSocket(family, type));
    if (!socket.IsValid())
        return false;
    if ((options & kOptionReuseAddress) && SetReuseAddress(socket.Get()) != 0)
        return false;
    if ((options & kOptionBroadcast) && type == kSocketDatagram && SetBroadcast(socket.Get()) != 0)
        return false;
    SocketAddress address;
    if (!MakeSockAddr(&address, host, port, family, *m_resolver))
        return false;
    if (BindSocket(socket.Get(), address) != 0)
        return false;
    if (type == kSocketStream && ListenSocket(socket.Get()) != 0)
        return false;
    std::lock_guard lock(m_socketLock);
    m_socket = std::move(socket);
    m_open = true;
    return true;
}

bool CSocketComm::StartConnect(const char* host, const char* port, const char* localPort, int family, int type) {
    if (IsOpen())
        return false;
    // An earlier attempt is woken and joined before its socket and texts are replaced. The wake
    // and m_closing are cleared only after the join; left set, they would make ConnectPending
    // break off the new attempt.
    if (m_connectThread.IsStarted()) {
        m_closing = true;
        m_wake.Signal();
        m_connectThread.Join();
        m_pendingSocket.Reset();
        m_wake.Clear();
        m_closing = false;
    }
    SocketHandle socket(OpenSocket(family, type));
    if (!socket.IsValid())
        return false;
    SocketAddress local;
    if (!MakeSockAddr(&local, nullptr, localPort, family, *m_resolver) || BindSocket(socket.Get(), local) != 0)
        return false;
    m_pendingSocket = std::move(socket);
    m_hostText = host != nullptr ? host : "";
    m_portText = port != nullptr ? port : "";
    return BeginConnect();
}

bool CSocketComm::BeginConnect() {
    return m_connectThread.Start([this] { RunConnect(); });
}

bool CSocketComm::ConnectPending() {
    SocketHandle pending = std::move(m_pendingSocket);
    if (!MakeSockAddr(&m_peerAddress, m_hostText.c_str(), m_portText.c_str(), kAddressFamilyIPv4, *m_resolver))
        return false;
    if (ConnectSocket(pending.Get(), m_peerAddress, kConnectLimitMs, m_wake.Fd()) != 0)
        return false;
    std::lock_guard lock(m_socketLock);
    // Close sets m_closing before it takes the lock. Either this test sees it and the new socket
    // is dropped, or the socket is published first and Close finds it and shuts it down.
    if (m_closing)
        return false;
    m_socket = std::move(pending);
    m_open = true;
    return true;
}

bool CSocketComm::StartWatchThread() {
    if (m_watchThread.IsStarted() || !IsOpen())
        return false;
    try {
        return m_watchThread.Start([this] { WatchLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
}

// Called on the watcher thread with a pointer into WatchLoop's buffer, which the next read
// overwrites.
void CSocketComm::OnReceived(const uint8_t*, int) {}
void CSocketComm::OnStateChange(int, const SocketAddress*) {}

bool CSocketComm::AcceptOne() {
    const int listener = m_socket.Get();
    for (;;) {
        const SocketWait wait = m_io->Wait(listener, false, m_wake.Fd(), -1);
        if (wait == SocketWait::Woken || !IsOpen())
            return false;
        const int accepted = wait == SocketWait::Ready ? m_io->Accept(listener) : -EIO;
        // A client that left before we took it is no failure.
        if (accepted == -EAGAIN || accepted == -EINTR || accepted == -ECONNABORTED)
            continue;
        if (accepted < 0) {
            if (IsOpen())
                OnStateChange(kAcceptFailed, nullptr);
            return false;
        }
        // The accepted connection takes the listener's place in m_socket, so one client is served
        // and no other is accepted. The m_closing test under the lock keeps a connection from
        // being installed after Close has shut down the old socket.
        std::lock_guard lock(m_socketLock);
        if (m_closing) {
            SocketHandle dropped(accepted);
            return false;
        }
        ShutdownSocket(listener);
        m_socket.Reset(accepted);
        return true;
    }
}

void CSocketComm::WatchLoop() {
    std::vector<uint8_t> area(kReadSize + (m_prefixMode ? kAddressSize : 0));
    // In prefix mode the first kAddressSize bytes of the buffer are the sender's address and the
    // payload follows, so sender shows the source of the latest message without a copy.
    SocketAddress* sender = reinterpret_cast<SocketAddress*>(area.data());
    if (m_serverMode && !m_prefixMode) {
        if (!AcceptOne())
            return;
        OnStateChange(kAccepted, sender);
    } else if (IsOpen()) {
        GetPeerName(m_socket.Get(), sender);
    }
    m_lastReadFatal = false;
    while (IsOpen()) {
        const int count = Read(area.data(), static_cast<int>(area.size()), -1);
        if (count == -1) {
            if (!IsOpen())
                break;
            if (m_prefixMode)
                ForgetPeer(*sender);
            OnStateChange(kConnectionEnded, sender);
            // Without prefix mode the first failed read ends the loop. In prefix mode an error may
            // concern one peer of many, so reading goes on unless the wait itself failed.
            if (!m_prefixMode || m_lastReadFatal)
                break;
            continue;
        }
        // The count includes the address, so this is a message without payload.
        if (m_prefixMode && count == kAddressSize) {
            OnStateChange(kMessageTooSmall, sender);
            continue;
        }
        if (count > 0)
            OnReceived(area.data(), count);
    }
}

int CSocketComm::Read(void* buffer, int size, int timeoutMs) {
    if (buffer == nullptr || size <= 0)
        return 0;
    const int fd = m_socket.Get();
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (;;) {
        const SocketWait wait = m_io->Wait(fd, false, m_wake.Fd(), timeoutMs);
        if (wait != SocketWait::Ready) {
            m_lastReadFatal = wait == SocketWait::Failed;
            return -1;
        }
        if (m_prefixMode) {
            const int count = ReadPrefixed(bytes, size);
            if (count != kRetryRead)
                return count;
            continue;
        }
        const long count = m_io->Receive(fd, bytes, static_cast<size_t>(size));
        // Readiness without data (a datagram dropped on its checksum) waits again.
        if (count == -EAGAIN || count == -EINTR)
            continue;
        // A count of 0, which a stream gives once the peer has finished sending, is reported as -1
        // like an error.
        return count > 0 ? static_cast<int>(count) : -1;
    }
}

int CSocketComm::ReadPrefixed(uint8_t* buffer, int size) {
    if (size < kAddressSize) {
        SetLastSocketError(kSocketErrorInvalidUserBuffer);
        return -1;
    }
    SocketAddress sender;
    const long count =
        m_io->ReceiveFrom(m_socket.Get(), buffer + kAddressSize, static_cast<size_t>(size - kAddressSize), &sender);
    if (count == -EAGAIN || count == -EINTR)
        return kRetryRead;
    std::memset(sender.zero, 0, sizeof(sender.zero));
    std::lock_guard lock(m_peerLock);
    if (count >= 0) {
        // Removing the sender and appending it again keeps the list free of duplicates and in
        // order of last contact: after A, B, C a message from A gives B, C, A. A full list
        // therefore loses the peer that has been silent longest.
        std::erase_if(m_peers, [&](const SocketAddress& peer) { return peer.SameAs(sender); });
        if (m_peers.size() >= kMaxPeers)
            m_peers.pop_front();
        m_peers.push_back(sender);
        std::memcpy(buffer, &sender, kAddressSize);
        return static_cast<int>(count) + kAddressSize;
    }
    // The error does not tell which peer it came from, so it is put down to a peer only when just
    // one is known.
    if (IsResetError(count) && m_peers.size() == 1)
        m_peers.clear();
    return -1;
}

void CSocketComm::ForgetPeer(const SocketAddress& peer) {
    std::lock_guard lock(m_peerLock);
    std::erase_if(m_peers, [&](const SocketAddress& known) { return known.SameAs(peer); });
}

std::vector<SocketAddress> CSocketComm::GetPeers() const {
    std::lock_guard lock(m_peerLock);
    return {m_peers.begin(), m_peers.end()};
}

int CSocketComm::SendLimit(int timeoutMs) const {
    // A negative timeout means the full limit, and a longer one is cut to it: with a limit of
    // 5000, -1 and 9000 both give 5000 and 200 stays 200.
    return timeoutMs >= 0 && timeoutMs < m_sendLimitMs ? timeoutMs : m_sendLimitMs;
}

std::chrono::steady_clock::time_point CSocketComm::Deadline(int timeoutMs) const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(SendLimit(timeoutMs));
}

int CSocketComm::Write(const void* data, int length, int timeoutMs) {
    if (data == nullptr || length < 0)
        return 0;
    // Held for the whole send, so messages from several threads do not mix and Close cannot
    // release the descriptor meanwhile. Close in turn waits until the send ends, which is why
    // sends have a time limit.
    std::lock_guard lock(m_socketLock);
    if (!IsOpen() || !m_socket.IsValid())
        return 0;
    const int fd = m_socket.Get();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (m_prefixMode)
        return WritePrefixed(fd, bytes, length, timeoutMs);
    if (GetSocketType(fd) == kSocketDatagram)
        return SendDatagram(fd, bytes, length, {}, Deadline(timeoutMs));
    return WriteStream(fd, bytes, length, timeoutMs);
}

int CSocketComm::WriteStream(int fd, const uint8_t* data, int length, int timeoutMs) {
    const auto deadline = Deadline(timeoutMs);
    int sent = 0;
    while (sent < length) {
        const SocketWait wait = m_io->Wait(fd, true, -1, MillisecondsLeft(deadline));
        // Gives 0 only if no byte has left and the caller's own shorter timeout ran out; the
        // connection stays usable and the message can be sent again. Running into the full send
        // limit ends the connection below, even with nothing sent.
        if (wait == SocketWait::TimedOut && sent == 0 && timeoutMs >= 0 && timeoutMs < m_sendLimitMs)
            return 0;
        if (wait != SocketWait::Ready)
            break;
        const long count = m_io->Send(fd, data + sent, static_cast<size_t>(length - sent));
        if (count == -EAGAIN || count == -EINTR)
            continue;
        if (count < 0)
            return -1;
        sent += static_cast<int>(count);
    }
    if (sent == length)
        return sent;
    // Half a message must not be followed by more data: the connection ends,
    // and the watcher reports it as ended.
    ShutdownSocket(fd);
    return -1;
}

int CSocketComm::SendDatagram(int fd, const uint8_t* data, int length, const SocketAddress& to,
                              std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // A family of 0 means no explicit destination, as Write passes for a connected socket.
        // Sending is tried before waiting, so a deadline that has already passed still allows one
        // attempt.
        const long count = to.family != 0 ? m_io->SendTo(fd, data, static_cast<size_t>(length), to)
                                          : m_io->Send(fd, data, static_cast<size_t>(length));
        if (count >= 0)
            return static_cast<int>(count);
        if (count != -EAGAIN && count != -EINTR)
            return -1;
        const SocketWait wait = m_io->Wait(fd, true, -1, MillisecondsLeft(deadline));
        if (wait == SocketWait::TimedOut)
            return 0;
        if (wait != SocketWait::Ready)
            return -1;
    }
}

int CSocketComm::WritePrefixed(int fd, const uint8_t* data, int length, int timeoutMs) {
    if (length < kAddressSize) {
        SetLastSocketError(kSocketErrorInvalidUserBuffer);
        return -1;
    }
    SocketAddress destination;
    std::memcpy(&destination, data, kAddressSize);
    const uint8_t* payload = data + kAddressSize;
    const int size = length - kAddressSize;
    const auto deadline = Deadline(timeoutMs);
    if (destination.address != kAllOnesAddress)
        return SendDatagram(fd, payload, size, destination, deadline);
    std::lock_guard lock(m_peerLock);
    // The all-ones address sends the payload to each known peer. Peers whose send fails are
    // dropped from the list, while one that timed out returns 0 and stays. They share one
    // deadline, so a long list does not multiply the waiting time.
    std::erase_if(m_peers,
                  [&](const SocketAddress& peer) { return SendDatagram(fd, payload, size, peer, deadline) < 0; });
    return size;
}

void CSocketComm::Close() {
    m_closing = true;
    {
        std::lock_guard lock(m_socketLock);
        m_open = false;
        if (m_socket.IsValid())
            ShutdownSocket(m_socket.Get());
    }
    // Shutdown and wake come first to end the waits, then the join, and only then is the
    // descriptor released: the watcher uses it without the lock, and a number freed earlier could
    // be reused for another socket under it.
    m_wake.Signal();
    JoinThreads();
    {
        std::lock_guard lock(m_socketLock);
        m_socket.Reset();
        m_open = false;
    }
    m_pendingSocket.Reset();
    {
        std::lock_guard lock(m_peerLock);
        m_peers.clear();
    }
    // Cleared after the join, so that the threads cannot miss the signal and a later connection
    // does not start with it set.
    m_wake.Clear();
    m_closing = false;
}

// Has to be called without m_socketLock, since ConnectPending and AcceptOne may still take that
// lock before their threads end.
void CSocketComm::JoinThreads() {
    m_connectThread.Join();
    m_watchThread.Join();
}
