/*
 * Passes each virtual call to the matching system call and folds errno into the result. It keeps
 * no state, so the shared instance needs no lock of its own.
 */
#include "platform/net/SocketIo.h"

#include <cerrno>
#include <sys/socket.h>

namespace {

long IoResult(ssize_t value) { return value < 0 ? -errno : static_cast<long>(value); }

// MSG_DONTWAIT applies to the single call, so the blocking mode of the descriptor does not matter;
// a full send buffer comes back as -EAGAIN.
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;

}  // namespace

SocketWait SocketIo::Wait(int fd, bool forWrite, int wakeFd, int timeoutMs) {
    return WaitForSocket(fd, forWrite, wakeFd, timeoutMs);
}

// On a stream, 0 for a non-empty buffer means that the peer has finished sending.
long SocketIo::Receive(int fd, void* buffer, size_t size) { return IoResult(::recv(fd, buffer, size, MSG_DONTWAIT)); }

long SocketIo::ReceiveFrom(int fd, void* buffer, size_t size, SocketAddress* sender) {
    socklen_t length = sizeof(SocketAddress);
    *sender = {};
    return IoResult(::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(sender), &length));
}

long SocketIo::Send(int fd, const void* data, size_t size) { return IoResult(::send(fd, data, size, kSendFlags)); }

long SocketIo::SendTo(int fd, const void* data, size_t size, const SocketAddress& destination) {
    return IoResult(::sendto(fd, data, size, kSendFlags, reinterpret_cast<const sockaddr*>(&destination),
                             sizeof(SocketAddress)));
}

int SocketIo::Accept(int fd) {
    // The flag is applied as the descriptor is created, leaving no moment in which another
    // thread's exec could inherit it.
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    return accepted < 0 ? -errno : accepted;
}

SocketIo& SystemSocketIo() {
    static SocketIo io;
    return io;
}
