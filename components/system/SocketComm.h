// An IPv4 socket with one open socket at a time, a connect thread, a watcher
// thread that reads whatever arrives and reports it through virtual calls,
// and the list of datagram peers heard from. Both threads belong to the
// object: Close and the destructor wake and join them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/NetResolver.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "platform/win/OwnedThread.h"

class SocketIo;

// Error codes that the socket functions leave for GetLastSocketError.
constexpr uint32_t kSocketErrorInvalidParameter = 87;
constexpr uint32_t kSocketErrorInsufficientBuffer = 122;
constexpr uint32_t kSocketErrorInvalidUserBuffer = 1784;
uint32_t GetLastSocketError();
void SetLastSocketError(uint32_t code);

// The host's name: the official name when the system knows it, else the plain
// name; copied with its terminator when the buffer holds both.
bool GetLocalHostName(char* buffer, int size, const NetResolver& resolver = SystemResolver());
// The first IPv4 address of the host's name as "%u.%u.%u.%u".
bool GetLocalAddressText(char* buffer, int size, const NetResolver& resolver = SystemResolver());
// A dotted address or a name, in host order; null or empty means the host's
// own name. A name that does not resolve gives nothing (never the all-ones
// address, which only its own text gives).
std::optional<uint32_t> ResolveIPv4(const char* name, const NetResolver& resolver = SystemResolver());
// The port of a port text: leading digits as a number (refused above 65535),
// else a service name, else 0.
std::optional<uint16_t> ParsePortText(const char* port, const NetResolver& resolver = SystemResolver());
// Fills a socket address from a host text (null: any address) and a port
// text. False when the port is refused, the host does not resolve, or a host
// was given and address and port both came out 0.
bool MakeSockAddr(SocketAddress* address, const char* host, const char* port, int family,
                  const NetResolver& resolver = SystemResolver());

class CSocketComm {
public:
    static constexpr int kReadSize = 262144;
    static constexpr int kAddressSize = 16;
    static constexpr int kConnectLimitMs = 20000;
    static constexpr int kSendLimitMs = 5000;
    static constexpr size_t kMaxPeers = 256;
    static constexpr int kOptionReuseAddress = 4;
    static constexpr int kOptionBroadcast = 0x20;

    // State-change types given to OnStateChange.
    enum StateChange { kAccepted = 0,
                       kAcceptFailed = 1,
                       kConnectionEnded = 2,
                       kMessageTooSmall = 3 };

    CSocketComm();
    virtual ~CSocketComm();
    CSocketComm(const CSocketComm&) = delete;
    CSocketComm& operator=(const CSocketComm&) = delete;

    bool IsOpen() const { return m_open.load(); }
    // The modes change only while no watcher runs.
    void SetServerMode(bool on);
    void SetAddressPrefixMode(bool on);
    bool IsServerMode() const { return m_serverMode; }
    bool IsAddressPrefixMode() const { return m_prefixMode; }
    bool GetPeerAddress(SocketAddress* address);
    bool GetSocketAddress(SocketAddress* address);

    // Server side: a socket bound to the host and port (and listening, for a
    // stream socket). Options: kOptionReuseAddress, kOptionBroadcast.
    bool CreateBoundSocket(const char* host, const char* port, int family, int type, int options);
    // Client side: a socket bound to the local port, then BeginConnect.
    // Refused while a socket is open; an earlier connect still running is
    // woken and joined first.
    bool StartConnect(const char* host, const char* port, const char* localPort, int family, int type);
    virtual bool BeginConnect();
    bool StartWatchThread();
    bool IsWatching() const { return m_watchThread.IsStarted(); }

    // Byte count, or -1. A negative timeout waits without limit.
    int Read(void* buffer, int size, int timeoutMs);
    // Byte count, 0 or -1. A stream send goes on until every byte has gone,
    // at most the send limit in all; one that cannot finish in time ends the
    // connection, which the watcher reports as ended.
    int Write(const void* data, int length, int timeoutMs);
    void Close();

    // The datagram peers heard from, the most recent last.
    std::vector<SocketAddress> GetPeers() const;

    // Seams for tests.
    void SetSendLimit(int milliseconds) { m_sendLimitMs = milliseconds; }
    void SetSocketIo(SocketIo* io);
    void SetResolver(const NetResolver* resolver) { m_resolver = resolver; }

protected:
    // Body of the connect thread; nothing in the base.
    virtual void RunConnect() {}
    virtual void OnReceived(const uint8_t* data, int count);
    virtual void OnStateChange(int type, const SocketAddress* address);
    // Body of the watcher thread.
    virtual void WatchLoop();

    // The connect thread's work: the peer address from the kept texts and a
    // connect of the pending socket, bounded by kConnectLimitMs and the wake
    // signal. On success the pending socket becomes the open one.
    bool ConnectPending();
    // The connect with no thread: false closes the pending socket.
    bool ConnectNow() { return ConnectPending(); }
    bool IsClosing() const { return m_closing.load(); }
    const NetResolver& Resolver() const { return *m_resolver; }

private:
    void JoinThreads();
    bool AcceptOne();
    int ReadPrefixed(uint8_t* buffer, int size);
    int WriteStream(int fd, const uint8_t* data, int length, int timeoutMs);
    int SendDatagram(int fd, const uint8_t* data, int length, const SocketAddress& to,
                     std::chrono::steady_clock::time_point deadline);
    int WritePrefixed(int fd, const uint8_t* data, int length, int timeoutMs);
    void ForgetPeer(const SocketAddress& peer);
    int SendLimit(int timeoutMs) const;
    std::chrono::steady_clock::time_point Deadline(int timeoutMs) const;

    static constexpr int kRetryRead = -2;

    SocketAddress m_peerAddress;
    OwnedThread m_connectThread;
    SocketHandle m_pendingSocket;
    // The open socket; the watcher swaps in an accepted one under the lock.
    mutable std::mutex m_socketLock;
    SocketHandle m_socket;
    std::atomic<bool> m_open{false};
    // Set while Close or a new connect winds the threads down.
    std::atomic<bool> m_closing{false};
    OwnedThread m_watchThread;
    bool m_serverMode = false;
    bool m_prefixMode = false;
    std::atomic<bool> m_lastReadFatal{false};  // written by whichever thread reads
    mutable std::mutex m_peerLock;
    std::deque<SocketAddress> m_peers;
    std::string m_hostText;
    std::string m_portText;
    WakeSignal m_wake;
    SocketIo* m_io;
    const NetResolver* m_resolver;
    int m_sendLimitMs = kSendLimitMs;
};
