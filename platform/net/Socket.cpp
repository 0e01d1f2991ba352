/*
 * Wraps the system's socket calls so that errno never has to be read by callers: each result is
 * either the value or its negative error. SocketHandle owns a descriptor, while the free functions
 * only borrow one. WaitForSocket is the one place that sleeps; it watches the socket together with
 * the descriptor of a WakeSignal, and ConnectSocket builds its time limit and its interruption on
 * it.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// The casts in AsSystem reinterpret one struct as the other, so a difference in size, offset or
// constant has to stop the build.
static_assert(sizeof(sockaddr_in) == sizeof(SocketAddress));
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(SocketAddress, port));
static_assert(offsetof(sockaddr_in, sin_addr) == offsetof(SocketAddress, address));
static_assert(AF_INET == kAddressFamilyIPv4 && SOCK_STREAM == kSocketStream && SOCK_DGRAM == kSocketDatagram);

uint16_t HostToNetwork16(uint16_t value) { return htons(value); }
uint32_t HostToNetwork32(uint32_t value) { return htonl(value); }
uint16_t NetworkToHost16(uint16_t value) { return ntohs(value); }
uint32_t NetworkToHost32(uint32_t value) { return ntohl(value); }

namespace {

const sockaddr* AsSystem(const SocketAddress& address) { return reinterpret_cast<const sockaddr*>(&address); }
sockaddr* AsSystem(SocketAddress* address) { return reinterpret_cast<sockaddr*>(address); }

// Must wrap the system call directly, since any call in between could overwrite errno.
int Result(int value) { return value < 0 ? -errno : value; }

}  // namespace

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int SocketHandle::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Closes the old descriptor first, so fd must not be the one already held.
void SocketHandle::Reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

WakeSignal::WakeSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The counter stays above zero until Clear, so the descriptor remains readable: a signal sent
// before a wait begins is not lost, and one signal ends the waits of several threads.
void WakeSignal::Signal() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_fd.Get(), &one, sizeof(one));
}

void WakeSignal::Clear() {
    // One read takes the whole counter, so three signals need a single Clear. With nothing pending
    // the read fails at once, as the descriptor is non-blocking.
    uint64_t count = 0;
    [[maybe_unused]] ssize_t read = ::read(m_fd.Get(), &count, sizeof(count));
}

SocketWait WaitForSocket(int fd, bool forWrite, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    using Clock = std::chrono::steady_clock;
    // Fixed before the loop, so a retry after EINTR waits only for the rest: with 500 ms and an
    // interruption after 200, the next poll gets about 300.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return SocketWait::Failed;
        // Tested before the socket, so a wake wins when both are ready.
        if (count == 2 && fds[1].revents != 0)
            return SocketWait::Woken;
        if (ready == 0)
            return SocketWait::TimedOut;
        if (fds[0].revents & POLLNVAL)
            return SocketWait::Failed;
        // Errors and hang-ups count as ready: the call that follows reports them.
        return SocketWait::Ready;
    }
}

int OpenSocket(int family, int type) { return Result(::socket(family, type | SOCK_CLOEXEC, 0)); }

int SetReuseAddress(int fd) {
    const int on = 1;
    return Result(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)));
}

int SetBroadcast(int fd) {
    const int on = 1;
    return Result(::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)));
}

int BindSocket(int fd, const SocketAddress& address) {
    return Result(::bind(fd, AsSystem(address), sizeof(SocketAddress)));
}

int ListenSocket(int fd) { return Result(::listen(fd, SOMAXCONN)); }

void ShutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

int GetSocketName(int fd, SocketAddress* address) {
    socklen_t length = sizeof(SocketAddress);
    *address = {};
    return Result(::getsockname(fd, AsSystem(address), &length));
}

int GetPeerName(int fd, SocketAddress* address) {
    socklen_t length = sizeof(SocketAddress);
    *address = {};
    return Result(::getpeername(fd, AsSystem(address), &length));
}

int GetSocketType(int fd) {
    int type = 0;
    socklen_t length = sizeof(type);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) < 0)
        return -errno;
    return type;
}

int ConnectSocket(int fd, const SocketAddress& address, int timeoutMs, int wakeFd) {
    // The flags are kept so that the descriptor gets its former blocking mode back after every
    // outcome of the connect.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -errno;
    int result = 0;
    if (::connect(fd, AsSystem(address), sizeof(SocketAddress)) < 0) {
        // Saved now, because the wait and the final fcntl may change errno.
        result = -errno;
        if (result == -EINPROGRESS) {
            switch (WaitForSocket(fd, true, wakeFd, timeoutMs)) {
                case SocketWait::Ready: {
                    int error = 0;
                    socklen_t length = sizeof(error);
                    // Being writable only says that the attempt has ended. SO_ERROR tells how: 0
                    // means connected, and a refusal becomes -ECONNREFUSED.
                    result = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0 ? -errno : -error;
                    break;
                }
                case SocketWait::Woken:
                    // Neither a wake nor a timeout cancels the attempt in the kernel; it may still
                    // complete while the descriptor is open.
                    result = -EINTR;
                    break;
                case SocketWait::TimedOut:
                    result = -ETIMEDOUT;
                    break;
                case SocketWait::Failed:
                    result = -EIO;
                    break;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return result;
}
