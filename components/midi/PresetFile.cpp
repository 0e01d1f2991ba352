/*
 * Writes and checks the headers that stand before a preset chunk. Program and bank files share
 * their first 24 bytes: six fields of 4 bytes, from the file tag to the version. BuildPresetFile
 * appends the fields in file order, and the fixed offsets in CheckPresetFileHeader rely on that
 * order. Both sides take an id that PadPluginId has brought to at least four characters.
 */
#include "components/midi/PresetFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kFileTag[] = "CcnK";
constexpr char kProgramTag[] = "FPCh";
constexpr char kBankTag[] = "FBCh";
constexpr int32_t kFileFormat = 1;
constexpr size_t kProgramNameBytes = 28;
constexpr size_t kBankReservedBytes = 128;

// Byte by byte: g++ 12 at -O3 misreads a range insert after the reserve as an
// overflow.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

void PutBigEndian(std::vector<uint8_t>& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

// Reads 4 bytes without a bounds check, as HasTag does; CheckPresetFileHeader tests the file size
// before it calls either.
int32_t GetBigEndian(std::span<const uint8_t> file, size_t at) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits = (bits << 8) | file[at + i];
    return static_cast<int32_t>(bits);
}

bool HasTag(std::span<const uint8_t> file, size_t at, const char* tag) {
    return std::memcmp(file.data() + at, tag, 4) == 0;
}

}  // namespace

CString PadPluginId(const CString& id) {
    CString padded = id;
    while (padded.GetLength() < 4)
        padded += ' ';
    return padded;
}

std::vector<uint8_t> BuildPresetFile(bool programFile, const CString& paddedId, int32_t version, int32_t programs,
                                     const CString& programName, std::span<const uint8_t> chunk) {
    const auto chunkLength = static_cast<int32_t>(chunk.size());
    std::vector<uint8_t> out;
    out.reserve(kBankFileHeaderBytes + chunk.size());
    PutTag(out, kFileTag);
    // The size field leaves out the tag and itself, 8 bytes: 60 - 8 = 52 for a program, 160 - 8 =
    // 152 for a bank. A program with a 100-byte chunk stores 152 in a file of 160 bytes.
    PutBigEndian(out, chunkLength + (programFile ? 52 : 152));
    PutTag(out, programFile ? kProgramTag : kBankTag);
    PutBigEndian(out, kFileFormat);
    // Takes exactly four characters, so a shorter id would be read past its end.
    out.insert(out.end(), paddedId.GetString(), paddedId.GetString() + 4);
    PutBigEndian(out, std::max(version, 0));
    if (programFile) {
        PutBigEndian(out, 1);
        uint8_t name[kProgramNameBytes] = {};
        // One byte is held back so that the name field ends in at least one zero.
        const size_t length = std::min<size_t>(static_cast<size_t>(programName.GetLength()), kProgramNameBytes - 1);
        std::memcpy(name, programName.GetString(), length);
        out.insert(out.end(), name, name + kProgramNameBytes);
    } else {
        PutBigEndian(out, programs);
        out.insert(out.end(), kBankReservedBytes, 0);
    }
    PutBigEndian(out, chunkLength);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

std::optional<size_t> CheckPresetFileHeader(std::span<const uint8_t> file, const PresetFileFilter& filter,
                                            int32_t& version) {
    const size_t headerBytes = filter.programFile ? kProgramFileHeaderBytes : kBankFileHeaderBytes;
    if (file.size() < headerBytes)
        return std::nullopt;
    if (!HasTag(file, 0, kFileTag) || !HasTag(file, 8, filter.programFile ? kProgramTag : kBankTag))
        return std::nullopt;
    if (GetBigEndian(file, 12) != kFileFormat)
        return std::nullopt;
    if (filter.paddedId.GetLength() < 4 || !HasTag(file, 16, filter.paddedId.GetString()))
        return std::nullopt;
    // Set before the range test: a file refused for its version still reports that version, while
    // the earlier refusals leave the caller's value alone.
    version = GetBigEndian(file, 20);
    if (!filter.Accepts(version))
        return std::nullopt;
    return headerBytes;
}
