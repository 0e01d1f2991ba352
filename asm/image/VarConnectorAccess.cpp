#include "asm/image/VarConnectorAccess.h"

#include <atomic>

#include "engine/StreamLock.h"

// Until the component graph lands, variables are never bound to a connector
// that delivers anything: every pull gives nothing.
namespace VarConnectorAccess {

std::uint32_t NewTriggerId(CInst*)
{
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

StreamLock::StreamLock()
{
    LockStreamMutex();
}

StreamLock::~StreamLock()
{
    UnlockStreamMutex();
}

std::int32_t ConnectorType(CConnectorBase*)
{
    return 0;
}

bool PullMem(CConnectorBase*, std::uint32_t, MemView&)
{
    return false;
}

std::int64_t PullMemArray(CConnectorBase*, std::uint32_t, MemView*, std::size_t)
{
    return -1;
}

bool PullFloatArray(CConnectorBase*, std::uint32_t, const float*& values, std::size_t& count)
{
    values = nullptr;
    count = 0;
    return false;
}

bool PullIntArray(CConnectorBase*, std::uint32_t, const std::int32_t*& values, std::size_t& count)
{
    values = nullptr;
    count = 0;
    return false;
}

} // namespace VarConnectorAccess
