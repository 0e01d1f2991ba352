#pragma once

#include "platform/exec/ExecutableBuffer.h"
#include "stream/StreamCodeWriter.h"

// The stream code writer over an executable code buffer: the glue pieces are
// the templates' builders, each clone freed once its stage is appended.
class ExecutableStreamCodeWriter : public IStreamCodeWriter {
public:
    explicit ExecutableStreamCodeWriter(ExecutableBuffer& buffer) : m_buffer(buffer) {}

    bool Append(const void* bytes, std::size_t count) override;
    bool AppendStreamLoad(int sourceType, int accumulatorType, std::int32_t ioOffset, std::int32_t tmpOffset,
                          int stage) override;
    bool AppendStreamSum(int sourceType, int accumulatorType, std::int32_t ioOffset, std::int32_t tmpOffset,
                         int stage) override;
    bool AppendStreamStore(int type, std::int32_t ioOffset, int stage) override;
    std::size_t GetPosition() const override { return m_buffer.Size(); }
    bool HasOverflowed() const override { return m_buffer.HasOverflowed(); }

private:
    ExecutableBuffer& m_buffer;
};
