// POSIX sockets in the few shapes the socket layer needs: an owned descriptor,
// a wake signal that interrupts every wait, and the calls that set up, bind,
// connect and accept. Descriptors are made close-on-exec. Failures come back
// as a negative errno value.
#pragma once

#include <cstdint>

#include "platform/net/SocketAddress.h"

// Owns one descriptor and closes it.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle() { Reset(); }
    SocketHandle(SocketHandle&& other) noexcept : m_fd(other.Release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// An eventfd that a closing owner signals: every wait of the socket layer
// also waits on it, so a signal ends them at once.
class WakeSignal {
public:
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int Fd() const { return m_fd.Get(); }
    void Signal();
    void Clear();

private:
    SocketHandle m_fd;
};

enum class SocketWait { Ready,
                        Woken,
                        TimedOut,
                        Failed };

// poll for reading or writing on fd, and for reading on wakeFd (when not -1).
// A negative timeout waits without limit.
SocketWait WaitForSocket(int fd, bool forWrite, int wakeFd, int timeoutMs);

// A socket of the family and type, close-on-exec: the descriptor or -errno.
int OpenSocket(int family, int type);
int SetReuseAddress(int fd);
int SetBroadcast(int fd);
int BindSocket(int fd, const SocketAddress& address);
int ListenSocket(int fd);
void ShutdownSocket(int fd);
int GetSocketName(int fd, SocketAddress* address);
int GetPeerName(int fd, SocketAddress* address);
int GetSocketType(int fd);
// Connects without blocking and waits for the result at most timeoutMs, or
// until wakeFd is signalled (-EINTR). 0 on success.
int ConnectSocket(int fd, const SocketAddress& address, int timeoutMs, int wakeFd);
