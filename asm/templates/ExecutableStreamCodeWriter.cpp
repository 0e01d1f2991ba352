#include "asm/templates/ExecutableStreamCodeWriter.h"

#include "asm/templates/CodeTemplates.h"

bool ExecutableStreamCodeWriter::Append(const void* bytes, std::size_t count) {
    return m_buffer.Append(bytes, count);
}

bool ExecutableStreamCodeWriter::AppendStreamLoad(int sourceType, int accumulatorType, std::int32_t ioOffset,
                                                  std::int32_t tmpOffset, int stage) {
    return AppendImageStage(*this, *BuildStreamLoadCode(sourceType, accumulatorType, ioOffset, tmpOffset), stage);
}

bool ExecutableStreamCodeWriter::AppendStreamSum(int sourceType, int accumulatorType, std::int32_t ioOffset,
                                                 std::int32_t tmpOffset, int stage) {
    return AppendImageStage(*this, *BuildStreamSumCode(sourceType, accumulatorType, ioOffset, tmpOffset), stage);
}

bool ExecutableStreamCodeWriter::AppendStreamStore(int type, std::int32_t ioOffset, int stage) {
    return AppendImageStage(*this, *BuildStreamStoreCode(type, ioOffset), stage);
}
