#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Raised when a code buffer cannot be mapped or its protection changed, or
// when a capacity beyond the cap is asked for (sizes may come from files).
class ExecutableBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A buffer of generated machine code. It is writable while it is filled and,
// once sealed, readable and executable but never writable again: a rebuild
// makes a new buffer. Appends are bounded by the capacity fixed at creation.
class ExecutableBuffer {
public:
    static constexpr std::size_t kMaxCapacity = std::size_t{64} << 20;

    ExecutableBuffer() = default;
    explicit ExecutableBuffer(std::size_t capacity);
    ~ExecutableBuffer();

    ExecutableBuffer(ExecutableBuffer&& other) noexcept;
    ExecutableBuffer& operator=(ExecutableBuffer&& other) noexcept;
    ExecutableBuffer(const ExecutableBuffer&) = delete;
    ExecutableBuffer& operator=(const ExecutableBuffer&) = delete;

    // Copies count bytes to the end. One that does not fit, or comes after
    // Seal(), writes nothing, returns false and sets the overflow flag.
    bool Append(const void* bytes, std::size_t count);

    // Claims count bytes at the end for the caller to fill in place (as
    // CAsmMem::CopyStageCode does); null under the same rule as Append.
    std::uint8_t* AppendSpace(std::size_t count);

    // Makes the written pages read+execute and returns the unused tail pages.
    void Seal();

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }
    std::size_t Remaining() const { return m_sealed ? 0 : m_capacity - m_size; }
    bool IsSealed() const { return m_sealed; }
    bool HasOverflowed() const { return m_overflow; }

private:
    void Release() noexcept;

    std::uint8_t* m_data = nullptr;
    std::size_t m_mapped = 0;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    bool m_sealed = false;
    bool m_overflow = false;
};

// Calls generated code through the one thunk (platform/exec/CallThunk.h):
// callee-saved registers kept, x87 at 53-bit precision for the call.
void CallGeneratedCode(const void* entry, std::intptr_t counter, void* dataMemory);
