// The data calls of the socket layer, behind one interface so that tests and
// fuzz targets can put a fake socket in place of the system. Every send is
// made with MSG_NOSIGNAL: a peer that reset its connection never raises
// SIGPIPE. Calls never block; callers wait with WaitForSocket first.
// Failures come back as a negative errno value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/Socket.h"

class SocketIo {
public:
    virtual ~SocketIo() = default;

    virtual SocketWait Wait(int fd, bool forWrite, int wakeFd, int timeoutMs);
    virtual long Receive(int fd, void* buffer, size_t size);
    // Fills sender (16 bytes) when the call succeeds.
    virtual long ReceiveFrom(int fd, void* buffer, size_t size, SocketAddress* sender);
    virtual long Send(int fd, const void* data, size_t size);
    virtual long SendTo(int fd, const void* data, size_t size, const SocketAddress& destination);
    // A connected descriptor, close-on-exec, or -errno.
    virtual int Accept(int fd);
};

// The system's calls.
SocketIo& SystemSocketIo();
