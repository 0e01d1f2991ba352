// Every stream template primitive run sample by sample over the same
// generated lanes: zeros, signed zeros, denormals, infinities, NaN, values
// around the wrap points, then ordinary values. tk_template_vectors writes the
// outputs' bits of the 64-bit build to tests/data/templates/vectors.bin; each
// build runs the same primitives and expects the same bits.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "editor/MultiLineEditor.h"
#include "tests/stream/PrimitiveRig.h"

namespace templatevectors {

constexpr int kSamples = 12;
constexpr std::uint32_t kMagic = 0x56544B54;  // "TKTV"
constexpr std::uint32_t kVersion = 1;

// Lanes of the special values, as raw bits.
constexpr std::uint32_t kFloatSpecials[] = {
    0x00000000, 0x80000000, 0x00000001, 0x807fffff, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00001,
    0x3f800000, 0xbf800000, 0x3f7fffff, 0x3f800001, 0x3effffff, 0x3f000000, 0x4b000000, 0x4f000000,
    0xcf000000, 0x3dcccccd, 0x40490fdb, 0xc0490fdb};
constexpr std::uint64_t kDoubleSpecials[] = {
    0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x800fffffffffffff, 0x7ff0000000000000,
    0xfff0000000000000, 0x7ff8000000000000, 0xfff8000000000001, 0x3ff0000000000000, 0xbff0000000000000,
    0x3fefffffffffffff, 0x3ff0000000000001, 0x3fdfffffffffffff, 0x3fe0000000000000, 0x4330000000000000,
    0x41e0000000000000, 0xc1e0000000000000, 0x3fb999999999999a, 0x400921fb54442d18, 0xc00921fb54442d18};
constexpr int kSpecialCount = static_cast<int>(sizeof kFloatSpecials / sizeof kFloatSpecials[0]);

// An ordinary value from a fixed generator: half in [-2, 2), half small
// positive steps in [0, 1/16) such as oscillator rates.
inline double OrdinaryValue(std::uint32_t index) {
    std::uint32_t state = index * 2654435761u + 12345u;
    state ^= state >> 15;
    state *= 2246822519u;
    state ^= state >> 13;
    const double unit = static_cast<double>(state >> 8) / 16777216.0;
    return (index & 1) != 0 ? unit * 4.0 - 2.0 : unit / 16.0;
}

// The lane's input: specials first (shifted per pin), then ordinary values.
inline void InputLane(int pin, int sample, int lane, bool isDouble, std::uint8_t* out) {
    const int index = sample * 4 + lane;
    if (index < kSpecialCount) {
        const int special = (index + pin * 7) % kSpecialCount;
        if (isDouble)
            std::memcpy(out, &kDoubleSpecials[special], 8);
        else
            std::memcpy(out, &kFloatSpecials[special], 4);
        return;
    }
    const double value = OrdinaryValue(static_cast<std::uint32_t>(index * 8 + pin));
    if (isDouble) {
        std::memcpy(out, &value, 8);
    } else {
        const float single = static_cast<float>(value);
        std::memcpy(out, &single, 4);
    }
}

// Device inputs, script exchange and the poly end points need a host, a
// script engine or voices: their texts are run by their own tests.
inline bool IsVectorClass(const std::string& name) {
    if (name.rfind("CInstStream", 0) != 0)
        return false;
    static const char* const skipped[] = {"Asio", "DirectSound", "Fruity", "Vst", "Ruby",
                                          "MonoToPoly", "PolyTo", "PolyImpulse", "Envelope", "Dezip"};
    for (const char* part : skipped) {
        if (name.find(part) != std::string::npos)
            return false;
    }
    return true;
}

// Code whose machine code differs between the builds beyond the templates:
// the translator's architecture sections (Sin and Cos, which Tan uses) and the
// bus glue's float load and store kinds, each run in a code component. Their
// ids follow the primitive ids. (The double kinds index io in float lanes, which
// a declared double stream does not; the bus tests run them.)
struct CodeVector {
    int id;
    std::string name;
    int primitive;  // 154 DSP code, 22 assembler code
    std::string text;
};

constexpr int kFirstCodeVectorId = 100000;

inline std::vector<CodeVector> CodeVectors() {
    const auto glue = [](int kind) { return std::string(GetGlueCodeText(kind).GetString()); };
    const std::string floatLoad = "streamin io;streamout y;";
    return {
        {kFirstCodeVectorId + 1, "dsp:sin1", 154, "streamin x;streamout y;y = sin1(x);"},
        {kFirstCodeVectorId + 2, "dsp:cos1", 154, "streamin x;streamout y;y = cos1(x);"},
        {kFirstCodeVectorId + 3, "dsp:tan1", 154, "streamin x;streamout y;y = tan1(x);"},
        {kFirstCodeVectorId + 4, "dsp:exp", 154, "streamin x;streamout y;y = exp(x);"},
        {kFirstCodeVectorId + 10, "glue:10", 22, floatLoad + glue(10) + "movaps y,xmm0;"},
        {kFirstCodeVectorId + 18, "glue:18", 22, floatLoad + glue(18) + "movaps y,xmm0;"},
        {kFirstCodeVectorId + 30, "glue:30", 22, "streamin x;streamout io;movaps xmm0,x;" + glue(30)},
        {kFirstCodeVectorId + 32, "glue:32", 22, "streamin x;streamout io;movaps xmm0,x;" + glue(32)},
    };
}

inline const CodeVector* FindCodeVector(int id) {
    static const std::vector<CodeVector> vectors = CodeVectors();
    for (const CodeVector& vector : vectors) {
        if (vector.id == id)
            return &vector;
    }
    return nullptr;
}

// The ids that create a template primitive, in id order, then the code ids.
inline std::vector<int> VectorIds() {
    RegisterAllCreators();
    std::vector<int> ids;
    for (int id = 1; id < 1200; ++id) {
        const char* name = GetCreationClassName(id);
        if (name != nullptr && IsCreatorRegistered(name) && IsVectorClass(name))
            ids.push_back(id);
    }
    for (const CodeVector& vector : CodeVectors())
        ids.push_back(vector.id);
    return ids;
}

struct Record {
    int id = 0;
    std::string className;
    std::vector<std::uint8_t> outputs;  // per sample, every output's slot
};

// Runs one id; a primitive without a program records no bytes.
inline Record Run(int id) {
    const CodeVector* code = FindCodeVector(id);
    Record record{id, code != nullptr ? code->name : GetCreationClassName(id), {}};
    try {
        const auto setText = [code](CInst& component) {
            CMultiLineStateData state;
            state.text = CString(code->text.c_str());
            component.SetData(&state);
        };
        streamtest::PrimitiveRig rig(code != nullptr ? code->primitive : id,
                                     code != nullptr ? std::function<void(CInst&)>(setText) : nullptr);
        if (!rig.IsReady())
            return record;
        for (int sample = 0; sample < kSamples; ++sample) {
            for (int pin = 0; pin < rig.Primitive()->GetInputCount(); ++pin) {
                const int type = rig.InputType(pin);
                if (!streamtest::IsStreamPin(type))
                    continue;
                const int width = streamtest::LaneBytes(type);
                std::array<std::uint8_t, 32> lanes{};
                for (int lane = 0; lane < 4; ++lane)
                    InputLane(pin, sample, lane, width == 8, lanes.data() + lane * width);
                rig.SetLanes(pin, lanes.data());
            }
            rig.Step();
            for (int pin = 0; pin < rig.OutputCount(); ++pin) {
                if (!streamtest::IsStreamPin(rig.OutputType(pin)))
                    continue;
                const std::uint8_t* slot = rig.OutputSlot(pin);
                record.outputs.insert(record.outputs.end(), slot,
                                      slot + 4 * streamtest::LaneBytes(rig.OutputType(pin)));
            }
        }
    } catch (const std::exception&) {
        record.outputs.clear();
    }
    return record;
}

inline std::vector<Record> RunAll() {
    std::vector<Record> records;
    for (int id : VectorIds())
        records.push_back(Run(id));
    return records;
}

inline void PutWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// magic, version, samples, count; per record: id, name length, name, byte
// count, bytes (words little-endian).
inline std::vector<std::uint8_t> Serialize(const std::vector<Record>& records) {
    std::vector<std::uint8_t> bytes;
    PutWord(bytes, kMagic);
    PutWord(bytes, kVersion);
    PutWord(bytes, kSamples);
    PutWord(bytes, static_cast<std::uint32_t>(records.size()));
    for (const Record& record : records) {
        PutWord(bytes, static_cast<std::uint32_t>(record.id));
        PutWord(bytes, static_cast<std::uint32_t>(record.className.size()));
        bytes.insert(bytes.end(), record.className.begin(), record.className.end());
        PutWord(bytes, static_cast<std::uint32_t>(record.outputs.size()));
        bytes.insert(bytes.end(), record.outputs.begin(), record.outputs.end());
    }
    return bytes;
}

// The records of a stored file; empty when it is not one.
inline std::vector<Record> Parse(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    bool ok = true;
    auto word = [&]() -> std::uint32_t {
        if (at + 4 > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        at += 4;
        return value;
    };
    auto take = [&](std::uint32_t count) -> std::vector<std::uint8_t> {
        if (count > bytes.size() - at) {
            ok = false;
            return {};
        }
        std::vector<std::uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
        return part;
    };
    if (word() != kMagic || word() != kVersion || word() != static_cast<std::uint32_t>(kSamples))
        return {};
    const std::uint32_t count = word();
    std::vector<Record> records;
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        Record record;
        record.id = static_cast<int>(word());
        const std::vector<std::uint8_t> name = take(word());
        record.className.assign(name.begin(), name.end());
        record.outputs = take(word());
        records.push_back(std::move(record));
    }
    if (!ok || at != bytes.size())
        return {};
    return records;
}

}  // namespace templatevectors
