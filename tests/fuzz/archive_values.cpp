// Reads a script of typed values from untrusted archive bytes, then checks
// that writing what was read and reading it again gives the same values.
//
// Input: byte 0 = script length (low 6 bits) and buffer size (high 2 bits);
// then the script, one byte per value (kind = byte % 10); the rest is the
// archive.
#include "platform/mfc/Archive.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

namespace {

// Scalars are kept as their bits (floats too, so NaN equals itself).
using Value = std::variant<uint64_t, CString, std::vector<BYTE>>;

// The top two bits of the input's first byte index this table, so it needs an entry for each of 0
// to 3.
constexpr int kBufferSizes[] = {128, 4096, 200, 1000};

template <typename T>
uint64_t Bits(T value) {
    // Zeroed first because a narrower type fills only some of the eight bytes; leftovers in the
    // rest would make equal values compare unequal.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

// Undoes Bits, so T must be the type the value was read as: the same leading bytes are copied
// back.
template <typename T>
T FromBits(const Value& value) {
    T result;
    uint64_t bits = std::get<uint64_t>(value);
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

template <typename T>
uint64_t Scalar(CArchive& archive) {
    T value;
    archive >> value;
    return Bits(value);
}

// The step alone decides which alternative the value holds, and WriteOne relies on that: give it
// the same step, or std::get throws.
Value ReadOne(CArchive& archive, BYTE step) {
    switch (step % 10) {
        case 0: {
            BYTE v;
            ArchiveReadByte(archive, v);
            return Bits(v);
        }
        case 1: {
            int32_t v;
            ArchiveReadInt32(archive, v);
            return Bits(v);
        }
        case 2: {
            bool v;
            ArchiveReadBool(archive, v);
            return Bits(v);
        }
        case 3: {
            CString v;
            ArchiveReadString(archive, v);
            return v;
        }
        case 4:
            return Scalar<WORD>(archive);
        case 5:
            return Scalar<DWORD>(archive);
        case 6:
            return Scalar<LONGLONG>(archive);
        case 7:
            return Scalar<float>(archive);
        case 8:
            return Scalar<double>(archive);
        default: {
            // The step's high four bits times 7 give the length, from 0 to 105 bytes: step 0x59 is
            // 89, which ends in 9 and so lands here, and asks for 5 * 7 = 35.
            std::vector<BYTE> raw(static_cast<size_t>(step >> 4) * 7);
            // A short read is no error here: the value shrinks to the bytes that came, and the
            // script goes on.
            raw.resize(archive.Read(raw.data(), static_cast<UINT>(raw.size())));
            return raw;
        }
    }
}

void WriteOne(CArchive& archive, BYTE step, const Value& value) {
    switch (step % 10) {
        case 0:
            archive << FromBits<BYTE>(value);
            break;
        case 1:
            ArchiveWriteInt32(archive, FromBits<int32_t>(value));
            break;
        case 2:
            ArchiveWriteBool(archive, FromBits<bool>(value));
            break;
        case 3:
            archive << std::get<CString>(value);
            break;
        case 4:
            archive << FromBits<WORD>(value);
            break;
        case 5:
            archive << FromBits<DWORD>(value);
            break;
        case 6:
            archive << FromBits<LONGLONG>(value);
            break;
        case 7:
            archive << FromBits<float>(value);
            break;
        case 8:
            archive << FromBits<double>(value);
            break;
        default: {
            const auto& raw = std::get<std::vector<BYTE>>(value);
            archive.Write(raw.data(), static_cast<UINT>(raw.size()));
        }
    }
}

// Reads values until the script or the bytes run out.
std::vector<Value> ReadScript(CFile& file, int bufferSize, const std::vector<BYTE>& script) {
    // Declared outside the try so that values read before an exception are kept; value i always
    // belongs to script step i.
    std::vector<Value> values;
    CArchive archive(&file, CArchive::load, bufferSize);
    try {
        for (BYTE step : script)
            values.push_back(ReadOne(archive, step));
    } catch (const CArchiveException&) {
    } catch (const CInvalidArgException&) {
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Capped by the bytes after the first: with 0xC5 and a size of 4, the script asks for 5 steps,
    // gets 3, and leaves the archive empty.
    size_t scriptLength = std::min<size_t>(data[0] & 0x3F, size - 1);
    int bufferSize = kBufferSizes[data[0] >> 6];
    std::vector<BYTE> script(data + 1, data + 1 + scriptLength);
    std::vector<BYTE> bytes(data + 1 + scriptLength, data + size);

    CMemFile input(bytes.data(), static_cast<UINT>(bytes.size()));
    std::vector<Value> values = ReadScript(input, bufferSize, script);

    CMemFile output;
    {
        CArchive archive(&output, CArchive::store, bufferSize);
        for (size_t i = 0; i < values.size(); ++i)
            WriteOne(archive, script[i], values[i]);
        // Flushes what is still buffered, so that the output is complete before it is rewound.
        archive.Close();
    }
    output.SeekToBegin();
    // Only the steps that gave a value were written, so only those are read back.
    std::vector<BYTE> done(script.begin(), script.begin() + static_cast<long>(values.size()));
    std::vector<Value> again = ReadScript(output, bufferSize, done);
    // Also catches a second read that stops early, since the lists then differ in length.
    if (again != values)
        std::abort();
    return 0;
}
