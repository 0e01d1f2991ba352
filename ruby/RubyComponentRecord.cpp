/*
 * Reads a component record from an archive into a plain value and writes such a value back. The
 * version number decides which blocks are present, and their order is fixed: code, sizes, panel
 * sizes, halted byte, pins, blob, line flags. A block the version lacks keeps the struct's
 * defaults and its flag stays false. Counts are checked against the bytes left before memory is
 * reserved for them, and bad data leaves through an exception.
 */
#include "ruby/RubyComponentRecord.h"

#include <algorithm>
#include <cmath>

#include "catalogue/ConnectorTypes.h"

namespace {

constexpr float kMaxSize = 1e9f;

[[noreturn]] void Reject(CArchive& ar, int cause) { AfxThrowArchiveException(cause, ar.m_strFileName); }

// The product is formed in 64 bits, so a huge count cannot wrap past the check. With 3 bytes each,
// a count of 5 needs 15 bytes left.
int32_t ReadCount(CArchive& ar, uint64_t minBytesEach) {
    int32_t count = 0;
    ar >> count;
    if (count < 0 || static_cast<uint64_t>(count) * minBytesEach > ar.GetBytesLeft()) {
        Reject(ar, CArchiveException::badIndex);
    }
    return count;
}

float ReadSize(CArchive& ar) {
    float value = 0.0f;
    ar >> value;
    if (!std::isfinite(value) || std::fabs(value) > kMaxSize) {
        Reject(ar, CArchiveException::badIndex);
    }
    return value;
}

void ReadPins(CArchive& ar, int32_t count, std::vector<RubyPinRecord>& pins) {
    pins.resize(static_cast<size_t>(count));
    for (RubyPinRecord& pin : pins) {
        ar >> pin.type;
        if (!IsRubyPinType(pin.type)) {
            Reject(ar, CArchiveException::badIndex);
        }
        ar >> pin.name;
    }
}

}  // namespace

const std::vector<int32_t>& GetRubyPinTypes() {
    namespace T = ConnectorType;
    static const std::vector<int32_t> types = {
        T::Float, T::Int, T::String, T::FloatArray, T::IntArray, T::StringArray, T::Trigger, T::Boolean, T::Value,
        T::View, T::Area, T::Mouse, T::Colour, T::Pen, T::Font, T::StringFormat, T::Bitmap, T::Midi};
    return types;
}

bool IsRubyPinType(int type) {
    const auto& types = GetRubyPinTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

RubyComponentRecord ReadRubyComponentRecord(CArchive& ar, short version) {
    RubyComponentRecord record;
    ar >> record.code;
    record.width = ReadSize(ar);
    record.height = ReadSize(ar);
    if (version > 118) {
        record.hasPanel = true;
        record.panelHeight = ReadSize(ar);
        record.panelAltHeight = ReadSize(ar);
    }
    if (version > 119) {
        uint8_t halted = 0;
        ar >> halted;
        record.hasHalted = true;
        // Just the byte 1 means halted; a 2 reads as false.
        record.halted = halted == 1;
    }
    if (version > 115) {
        record.hasPins = true;
        // A pin takes at least its type and the length byte of its name.
        constexpr uint64_t kPinBytes = 3;
        // Both counts stand before both lists, so they are read together here.
        const int32_t inputs = ReadCount(ar, kPinBytes);
        const int32_t outputs = ReadCount(ar, kPinBytes);
        ReadPins(ar, inputs, record.inputs);
        ReadPins(ar, outputs, record.outputs);
    }
    if (version > 117) {
        const int32_t length = ReadCount(ar, 1);
        record.hasBlob = true;
        record.blob.resize(static_cast<size_t>(length));
        if (length > 0 && ar.Read(record.blob.data(), static_cast<UINT>(length)) != static_cast<UINT>(length)) {
            Reject(ar, CArchiveException::endOfFile);
        }
    }
    if (version > 152) {
        // Each entry is two 32-bit numbers, hence 8 bytes. If a line occurs twice, the later flag
        // wins.
        const int32_t count = ReadCount(ar, 8);
        record.hasLineFlags = true;
        for (int32_t i = 0; i < count; ++i) {
            int32_t line = 0;
            int32_t flag = 0;
            ar >> line >> flag;
            record.lineFlags[line] = flag;
        }
    } else if (version > 143) {
        // This layout stores one flag per line, and the position is the line index. Zeros are
        // dropped: 0, 3, 0, 1 becomes {1: 3, 3: 1}.
        const int32_t count = ReadCount(ar, 4);
        if (count > 0) {
            record.hasLineFlags = true;
            for (int32_t i = 0; i < count; ++i) {
                int32_t flag = 0;
                ar >> flag;
                if (flag != 0) {
                    record.lineFlags[i] = flag;
                }
            }
        }
    }
    return record;
}

// The has-flags are not consulted. Without line flags the layout matches versions 120 to 143; with
// them it matches 153 and later.
void WriteRubyComponentRecord(CArchive& ar, const RubyComponentRecord& record, bool withLineFlags) {
    ar << record.code << record.width << record.height << record.panelHeight << record.panelAltHeight;
    ar << static_cast<uint8_t>(record.halted ? 1 : 0);
    ar << static_cast<int32_t>(record.inputs.size()) << static_cast<int32_t>(record.outputs.size());
    for (const auto* pins : {&record.inputs, &record.outputs}) {
        for (const RubyPinRecord& pin : *pins) {
            ar << pin.type << pin.name;
        }
    }
    ar << static_cast<int32_t>(record.blob.size());
    if (!record.blob.empty()) {
        ar.Write(record.blob.data(), static_cast<UINT>(record.blob.size()));
    }
    if (withLineFlags) {
        ar << static_cast<int32_t>(record.lineFlags.size());
        for (const auto& [line, flag] : record.lineFlags) {
            ar << line << flag;
        }
    }
}
