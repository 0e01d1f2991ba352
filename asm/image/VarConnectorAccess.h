#pragma once

#include <cstddef>
#include <cstdint>

class CConnectorBase;
class CInst;

// What the code variables pull through their bound input, in one place.
// Every pull returns nothing for an unbound or unlinked input; a memory block
// with null data or a negative size counts as no block.
namespace VarConnectorAccess {

struct MemView {
    const void* data = nullptr;
    std::int32_t byteSize = 0;
    std::int32_t channels = 0;
};

// A fresh trigger id of the component (a process-wide one without it).
std::uint32_t NewTriggerId(CInst* component);

// Holds the global stream lock (recursive) for a refill that the audio
// thread would otherwise read half written.
class StreamLock {
public:
    StreamLock();
    ~StreamLock();
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;
};

std::int32_t TypeOf(CConnectorBase* connector);
bool PullMem(CConnectorBase* connector, std::uint32_t triggerId, MemView& block);

// Fills at most capacity entries (a missing block gives a null view) and
// returns the number of blocks in the array, or -1 when there is none.
std::int64_t PullMemArray(CConnectorBase* connector, std::uint32_t triggerId, MemView* blocks, std::size_t capacity);

// False when there is no array; an empty array is one.
bool PullFloatArray(CConnectorBase* connector, std::uint32_t triggerId, const float*& values, std::size_t& count);
bool PullIntArray(CConnectorBase* connector, std::uint32_t triggerId, const std::int32_t*& values, std::size_t& count);

}  // namespace VarConnectorAccess
