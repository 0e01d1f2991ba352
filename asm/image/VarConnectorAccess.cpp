#include "asm/image/VarConnectorAccess.h"

#include <atomic>

// Until the component graph lands, variables are never bound to a connector
// that delivers anything: every pull gives nothing.
namespace VarConnectorAccess {

std::uint32_t NewTriggerId(CInst*)
{
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

StreamLock::StreamLock() = default;
StreamLock::~StreamLock() = default;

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

const float* PullFloatArray(CConnectorBase*, std::uint32_t, std::size_t& count)
{
    count = 0;
    return nullptr;
}

const std::int32_t* PullIntArray(CConnectorBase*, std::uint32_t, std::size_t& count)
{
    count = 0;
    return nullptr;
}

} // namespace VarConnectorAccess
