/*
 * Loads a module file in two steps: ReadModuleFileBytes brings it into memory and ReadModuleFile
 * takes the bytes apart. The header has no field markers, so its fields must be read strictly in
 * order, and the version alone decides which are present. The module record behind the header is
 * checked for its id and handed on as raw bytes.
 */
#include "editor/window/ModuleFile.h"

#include <fstream>

#include "core/GraphState.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/FileSystem.h"

namespace {

constexpr short kModuleId = 1;
// Module files are small; a larger file is not one.
constexpr uint64_t kMaxFileBytes = 256ull << 20;

void Require(CArchive& in, uint64_t bytes, const char* what) {
    if (bytes > in.GetBytesLeft())
        throw ModuleFileError(std::string("module file: ") + what + " runs past the end");
}

template <typename T>
T Read(CArchive& in, const char* what) {
    // Checked first, so a short file fails with the field's name in the message.
    Require(in, sizeof(T), what);
    T value{};
    in >> value;
    return value;
}

CString ReadText(CArchive& in) {
    CString text;
    in >> text;
    return text;
}

void ReadHeader(CArchive& in, ModuleFileContents& contents) {
    const short v = contents.version = Read<short>(in, "the version");
    // Later tests rely on this range, as each version threshold adds fields or changes their size.
    if (v < 1 || v > GetSchematicVersion())
        throw ModuleFileError("module file: version " + std::to_string(v) + " is not readable");
    contents.name = ReadText(in);
    if (contents.name.IsEmpty())
        contents.name = "Unnamed Module";
    if (v >= 9) {
        const uint32_t skipped = Read<uint32_t>(in, "the skipped block's length");
        // The length is compared with the bytes left before the buffer is allocated, so a false
        // length can't demand up to 4 GB.
        Require(in, skipped, "the skipped block");
        std::vector<uint8_t> ignored(skipped);
        if (skipped > 0)
            in.Read(ignored.data(), skipped);
    }
    if (v >= 77) {
        const uint32_t count = Read<uint32_t>(in, "the pin count");
        // Widened before multiplying: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass.
        Require(in, uint64_t{count} * 4, "the pin types");
        for (uint32_t i = 0; i < count; ++i) {
            // Up to version 145 a stored 5 stays 5, 6 becomes 5 and 7 becomes 6; from 146 on the
            // number is kept.
            int32_t type = Read<int32_t>(in, "a pin type");
            // The connector types were renumbered after version 145.
            if (v <= 145 && type > 5)
                --type;
            contents.pinTypes.push_back(type);
        }
        contents.highPriority = Read<uint8_t>(in, "the priority flag") != 0;
        // These two bytes are read and dropped to keep the later fields in step.
        if (v <= 155) {
            Read<uint8_t>(in, "the old flags");
            Read<uint8_t>(in, "the old flags");
        }
        contents.description = ReadText(in);
    }
    if (v >= 91)
        contents.category = ReadText(in);
    // Versions 100 to 114 store one byte, reduced here to 0 or 1; from 115 on it is a 16-bit
    // number, kept as it is.
    if (v >= 100)
        contents.reserved = v <= 114 ? (Read<uint8_t>(in, "the reserved word") != 0 ? 1 : 0)
                                     : Read<int16_t>(in, "the reserved word");
    if (v >= 122)
        contents.frontPanel = Read<uint8_t>(in, "the front-panel flag") != 0;
    if (v >= 123) {
        contents.symbolWidth = Read<float>(in, "the symbol width");
        contents.symbolHeight = Read<float>(in, "the symbol height");
    }
    if (v >= 130) {
        const uint32_t count = Read<uint32_t>(in, "the tag count");
        // Every tag takes at least its length byte.
        Require(in, count, "the tags");
        for (uint32_t i = 0; i < count; ++i)
            contents.tags.push_back(ReadText(in));
    }
}

}  // namespace

ModuleFileContents ReadModuleFile(std::span<const uint8_t> bytes) {
    // CMemFile takes a writable buffer, so it gets a copy and not the caller's constant bytes.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive in(&file, CArchive::load, 4096);
    ModuleFileContents contents;
    ReadHeader(in, contents);
    const uint64_t left = in.GetBytesLeft();
    // The archive reads ahead in blocks, so the file's own position is no guide to the header's
    // end. With 100 bytes in total and 60 left, the record starts at 40.
    const size_t start = copy.size() - static_cast<size_t>(left);
    if (left < sizeof(short))
        throw ModuleFileError("module file: no module follows the header");
    // Looked up in the copy, low byte first, and not read from the archive, so the id stays part
    // of the record.
    const short id = static_cast<short>(copy[start] | (copy[start + 1] << 8));
    if (id != kModuleId)
        throw ModuleFileError("module file: the record is not a module");
    contents.record.assign(copy.begin() + static_cast<std::ptrdiff_t>(start), copy.end());
    return contents;
}

std::vector<uint8_t> ReadModuleFileBytes(const CString& path) {
    // Opened at the end, so that tellg gives the size.
    std::ifstream file(ToNativePath(path), std::ios::binary | std::ios::ate);
    if (!file)
        throw ModuleFileError("module file: cannot be opened");
    const std::streamoff size = file.tellg();
    // A failed tellg gives -1, and the limit is tested before memory is taken.
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes)
        throw ModuleFileError("module file: size out of range");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    // An empty file passes here as an empty vector; ReadModuleFile then rejects it for lack of a
    // version.
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size))
        throw ModuleFileError("module file: cannot be read whole");
    return bytes;
}
