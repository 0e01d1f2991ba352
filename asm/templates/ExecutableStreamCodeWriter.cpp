/*
 * Writes stream code into an executable buffer and records which addresses that code refers to.
 * The load, sum and store methods build a placed clone and pass it to AppendImageStage, which
 * calls back into Append for the bytes and then NoteImageStage for the references. These
 * accumulate over the writer's life, for later queries through ReferencesAddressIn.
 */
#include "asm/templates/ExecutableStreamCodeWriter.h"

#include <cstring>

#include "asm/image/AsmMem.h"
#include "asm/templates/CodeTemplates.h"

// The range is half open: end itself does not count. userCode is not consulted here, so a caller
// must check it separately before taking false as proof that nothing refers to the range.
bool StreamCodeReferences::ReferencesAddressIn(const void* first, const void* end) const {
    const auto low = reinterpret_cast<std::uintptr_t>(first);
    const auto high = reinterpret_cast<std::uintptr_t>(end);
    for (const std::uintptr_t address : addresses) {
        if (address >= low && address < high)
            return true;
    }
    return false;
}

bool ExecutableStreamCodeWriter::Append(const void* bytes, std::size_t count) {
    return m_buffer.Append(bytes, count);
}

// The clone is a temporary that lives until the full expression ends, so its code and relocations
// stay valid while they are copied and noted.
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

// The address each relocation of the stage holds, as patched: the field's
// bytes, read where the relocation says they are.
void ExecutableStreamCodeWriter::NoteImageStage(const CAsmMem& image, int stage) {
    if (image.GetStageSize(stage) <= 0)
        return;
    // Once set, the flag stays set, whatever is appended later.
    m_references.userCode = m_references.userCode || image.IsUserCode();
    const std::uint8_t* code = image.GetStageCode(stage);
    const auto size = static_cast<std::size_t>(image.GetStageSize(stage));
    for (const AsmRelocation& relocation : image.GetRelocations()) {
        // The offset is compared with the size first, so the subtraction cannot wrap below zero.
        // With size 10, offset 8 and width 4, only 2 bytes remain and the relocation is skipped.
        const std::size_t width = relocation.is64 ? 8 : 4;
        if (relocation.stage != stage || relocation.offset < 0 ||
            static_cast<std::size_t>(relocation.offset) > size || width > size - static_cast<std::size_t>(relocation.offset))
            continue;
        // Starts at zero because a 4-byte field fills only the low half on this little-endian
        // platform. memcpy is used since the field may lie at an unaligned address.
        std::uint64_t value = 0;
        std::memcpy(&value, code + relocation.offset, width);
        m_references.addresses.push_back(static_cast<std::uintptr_t>(value));
    }
}
