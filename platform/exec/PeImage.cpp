/*
 * Reads the headers of a PE image from a byte buffer and checks them before a caller relies on
 * them. ClassifyPeImage looks only at the signatures, machine and magic, while ReadPeHeaders fills
 * a PeHeaders and stops at the first broken rule with a text in fault. Both go through
 * FindNtHeaders and a Reader whose number reads are unchecked, so a range has to be proved with
 * Has before it is read. The image size is read before the directories and sections, because both
 * are checked against it.
 */
#include "platform/exec/PeImage.h"

#include <cstring>

namespace {

constexpr uint32_t kNtOffsetField = 0x3C;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMaxSections = 96;

// Offsets from the start of the optional header. In both layouts the directory table follows the
// 4-byte count directly: 92 + 4 = 96 and 108 + 4 = 112.
struct OptionalLayout {
    uint32_t imageBase;
    uint32_t directoryCount;
    uint32_t directories;
};

// Offsets inside the optional header, by kind.
constexpr OptionalLayout kLayout32{28, 92, 96};
constexpr OptionalLayout kLayout64{24, 108, 112};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With 100 bytes, Has(96, 4) holds and Has(96, 8) fails, since only 4 bytes
    // are left.
    bool Has(uint64_t offset, uint64_t size) const { return offset <= m_bytes.size() && size <= m_bytes.size() - offset; }
    // Little-endian and without a bounds check: the bytes 4D 5A give 0x5A4D. The wider reads are
    // built from this one, so they need no alignment.
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8); }
    // The upper half is widened to unsigned before the shift; as a promoted int, a value with its
    // top bit set would overflow.
    uint32_t U32(uint64_t offset) const { return U16(offset) | static_cast<uint32_t>(U16(offset + 2)) << 16; }
    uint64_t U64(uint64_t offset) const { return U32(offset) | static_cast<uint64_t>(U32(offset + 4)) << 32; }

private:
    std::span<const uint8_t> m_bytes;
};

bool Fail(std::string& fault, const char* text) {
    fault = text;
    return false;
}

// The sum is formed in 64 bits, so a start of 0xFFFFF000 with a size of 0x2000 gives 0x100001000
// and is refused instead of wrapping to a small number. An end equal to sizeOfImage fits.
bool FitsImage(uint64_t start, uint64_t size, uint32_t sizeOfImage) { return start + size <= sizeOfImage; }

// The offset of the NT headers, or 0 when the bytes are not a PE image.
uint32_t FindNtHeaders(const Reader& reader) {
    // 64 bytes are just enough to hold the 4-byte offset field at 0x3C.
    if (!reader.Has(0, 64) || reader.U16(0) != 0x5A4D)
        return 0;
    const uint32_t offset = reader.U32(kNtOffsetField);
    // An offset below 4 is refused, which also keeps 0 free as the failure value. The range covers
    // the signature, the file header and the 2-byte magic, so callers may read the machine and the
    // magic without another check.
    if (offset < 4 || !reader.Has(offset, 4 + kFileHeaderSize + 2) || reader.U32(offset) != 0x00004550)
        return 0;
    return offset;
}

// Expects the whole table to lie inside the buffer and headers.sizeOfImage to be set. After a
// failure, the sections accepted so far remain in headers.
bool ReadSections(const Reader& reader, uint64_t table, uint16_t count, size_t bufferSize, PeHeaders& headers,
                  std::string& fault) {
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = table + uint64_t{i} * kSectionHeaderSize;
        PeSection section;
        section.virtualSize = reader.U32(at + 8);
        section.virtualAddress = reader.U32(at + 12);
        section.rawSize = reader.U32(at + 16);
        section.rawOffset = reader.U32(at + 20);
        section.characteristics = reader.U32(at + 36);
        if (section.virtualAddress % kPePageSize != 0)
            return Fail(fault, "a section does not start on a page");
        if (!FitsImage(section.virtualAddress, section.MappedSize(), headers.sizeOfImage))
            return Fail(fault, "a section lies outside the image");
        // A section without file data may carry any raw offset, as nothing is read from it.
        if (section.rawSize != 0 && uint64_t{section.rawOffset} + section.rawSize > bufferSize)
            return Fail(fault, "a section's data lies outside the file");
        headers.sections.push_back(section);
    }
    return true;
}

bool ReadDirectories(const Reader& reader, uint64_t optional, uint16_t optionalSize, const OptionalLayout& layout,
                     PeHeaders& headers, std::string& fault) {
    if (optionalSize < layout.directories)
        return Fail(fault, "the optional header is too short");
    uint32_t count = reader.U32(optional + layout.directoryCount);
    // A larger count is not an error; entries past the sixteenth are ignored.
    if (count > 16)
        count = 16;
    // A 64-bit header with all 16 entries needs 112 + 16 * 8 = 240 bytes.
    if (layout.directories + uint64_t{count} * 8 > optionalSize)
        return Fail(fault, "the data directories lie outside the optional header");
    // The position is the directory's index: 0 exports, 1 imports, 5 relocations, 9 thread
    // storage. A null slot is skipped, and a wanted one beyond the file's count keeps its default
    // value.
    PeDirectory* wanted[16] = {&headers.exports, &headers.imports, nullptr, nullptr, nullptr, &headers.relocations,
                               nullptr, nullptr, nullptr, &headers.threadStorage};
    for (uint32_t i = 0; i < count; ++i) {
        if (wanted[i] == nullptr)
            continue;
        const uint64_t at = optional + layout.directories + uint64_t{i} * 8;
        PeDirectory directory{reader.U32(at), reader.U32(at + 4)};
        // The address of an empty directory is not checked, yet it is stored, so users of a
        // directory must look at its size first.
        if (directory.size != 0 && !FitsImage(directory.rva, directory.size, headers.sizeOfImage))
            return Fail(fault, "a data directory lies outside the image");
        *wanted[i] = directory;
    }
    return true;
}

// A section marked discardable does not count, even if it is executable. The lower bound is tested
// before the subtraction, which would otherwise wrap for an entry point below the section.
bool EntryIsExecutable(const PeHeaders& headers) {
    for (const PeSection& section : headers.sections) {
        if ((section.characteristics & (kPeSectionExecute | kPeSectionDiscardable)) == kPeSectionExecute &&
            headers.entryPoint >= section.virtualAddress &&
            headers.entryPoint - section.virtualAddress < section.MappedSize())
            return true;
    }
    return false;
}

}  // namespace

// Machine and magic must agree, so an AMD64 file with the 32-bit magic is Other, as is an MZ file
// without a PE signature. A named architecture does not mean that ReadPeHeaders will accept the
// file.
PeKind ClassifyPeImage(std::span<const uint8_t> bytes) {
    const Reader reader(bytes);
    if (!reader.Has(0, 2) || reader.U16(0) != 0x5A4D)
        return PeKind::NotPe;
    const uint32_t nt = FindNtHeaders(reader);
    if (nt == 0)
        return PeKind::Other;
    const uint16_t machine = reader.U16(nt + 4);
    const uint16_t magic = reader.U16(nt + 4 + kFileHeaderSize);
    if (machine == kMachineAmd64 && magic == kMagic64)
        return PeKind::X86_64;
    if (machine == kMachineI386 && magic == kMagic32)
        return PeKind::I386;
    return PeKind::Other;
}

bool ReadPeHeaders(std::span<const uint8_t> bytes, PeHeaders& headers, std::string& fault,
                   PeArchitecture architecture) {
    // Clears results of an earlier read. Later failures leave the fields filled so far, so headers
    // is complete only when true is returned.
    headers = PeHeaders();
    const Reader reader(bytes);
    if (!reader.Has(0, 2) || reader.U16(0) != 0x5A4D)
        return Fail(fault, "no MZ header");
    const uint32_t nt = FindNtHeaders(reader);
    if (nt == 0)
        return Fail(fault, "no PE signature");
    const bool is64 = architecture == PeArchitecture::X86_64;
    const uint64_t fileHeader = uint64_t{nt} + 4;
    if (reader.U16(fileHeader) != (is64 ? kMachineAmd64 : kMachineI386) ||
        reader.U16(fileHeader + kFileHeaderSize) != (is64 ? kMagic64 : kMagic32))
        return Fail(fault, is64 ? "not a 64-bit x86 library" : "not a 32-bit x86 library");
    headers.architecture = architecture;
    const uint16_t sectionCount = reader.U16(fileHeader + 2);
    const uint16_t optionalSize = reader.U16(fileHeader + 16);
    headers.fileCharacteristics = reader.U16(fileHeader + 18);
    const uint64_t optional = fileHeader + kFileHeaderSize;
    // The section table is found through the size stored in the file: with nt at 0x80, the
    // optional header starts at 0x98, and a size of 0xF0 puts the table at 0x188.
    const uint64_t sectionTable = optional + optionalSize;
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return Fail(fault, "a section count out of range");
    if (!reader.Has(optional, optionalSize) || !reader.Has(sectionTable, uint64_t{sectionCount} * kSectionHeaderSize))
        return Fail(fault, "the headers lie outside the file");
    const OptionalLayout& layout = is64 ? kLayout64 : kLayout32;
    // Together with the range check above, this covers the fixed fields read below, the last of
    // which ends at byte 64, and the directory count itself.
    if (optionalSize < layout.directoryCount + 4)
        return Fail(fault, "the optional header is too short");

    headers.entryPoint = reader.U32(optional + 16);
    // Counted from the start of the file, not of the optional header, so the field can be found in
    // the raw bytes.
    headers.imageBaseOffset = static_cast<uint32_t>(optional + layout.imageBase);
    headers.imageBase = is64 ? reader.U64(optional + layout.imageBase) : reader.U32(optional + layout.imageBase);
    // These offsets hold for both kinds: the 64-bit header drops a 4-byte field before the image
    // base and widens the base by 4 bytes.
    const uint32_t sectionAlignment = reader.U32(optional + 32);
    headers.sizeOfImage = reader.U32(optional + 56);
    headers.sizeOfHeaders = reader.U32(optional + 60);
    // A power of two shares no bit with its predecessor: 0x1000 & 0xFFF is 0, whereas 0x3000 &
    // 0x2FFF is 0x2000 and is refused.
    if (sectionAlignment < kPePageSize || (sectionAlignment & (sectionAlignment - 1)) != 0)
        return Fail(fault, "a section alignment smaller than a page");
    if (headers.sizeOfImage == 0 || headers.sizeOfImage > kPeMaxImageSize)
        return Fail(fault, "an image size out of range");
    if (headers.imageBase % 0x10000 != 0)
        return Fail(fault, "an image base that is not a multiple of 64 KiB");
    if (headers.sizeOfHeaders == 0 || headers.sizeOfHeaders > bytes.size() || headers.sizeOfHeaders > headers.sizeOfImage)
        return Fail(fault, "a header size out of range");
    if (!ReadDirectories(reader, optional, optionalSize, layout, headers, fault))
        return false;
    if (!ReadSections(reader, sectionTable, sectionCount, bytes.size(), headers, fault))
        return false;
    // An entry point of 0 means the library has none, which is allowed. The test needs the section
    // list, so it comes last.
    if (headers.entryPoint != 0 && !EntryIsExecutable(headers))
        return Fail(fault, "the entry point is not in an executable section");
    return true;
}
