// Each build runs every stream template primitive over the generated inputs
// and gets the bits the 64-bit build stored in tests/data/templates/vectors.bin
// (tk_template_vectors and make_vectors.py beside the file write it).
#include "tests/stream/TemplateVectors.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> StoredVectors() {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    const std::string path = std::string(source != nullptr ? source : ".") + "/tests/data/templates/vectors.bin";
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Ids whose 32-bit run differs under qemu-i386 (rcpps, x87 sine tables and
// NaN propagation; docs/build32.md): reported, not failed, under the
// emulator. Run natively they give the stored bits, and a difference fails.
bool IsKnownEmulatorDeviation(int id) {
    static const std::set<int> ids = {27, 72, 157, 196, 38, 40, 41, 1157};
    return sizeof(void*) == 4 && std::getenv("TESSARK_RUN32_EMULATED") != nullptr && ids.count(id) != 0;
}

// The approximate reciprocal's bits are the CPU maker's own: the primitives
// built on it (the reciprocal 38 and the classes below) give the stored bits
// only where this machine's approximation is the one that made the file.
constexpr int kReciprocalId = 38;

bool UsesApproximateReciprocal(const templatevectors::Record& record) {
    static const std::set<std::string> classes = {"CInstStreamBiquadCoefs", "CInstStreamOscSaw",
                                                  "CInstStreamOscTriangle", "CInstStreamTableRead"};
    return record.id == kReciprocalId || classes.count(record.className) != 0;
}

__attribute__((target("sse"))) std::uint32_t ApproximateReciprocal(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    const float result = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(value)));
    std::uint32_t out = 0;
    std::memcpy(&out, &result, 4);
    return out;
}

// The reciprocal primitive's output as this machine's instruction gives it.
std::vector<std::uint8_t> ReciprocalOnThisMachine() {
    std::vector<std::uint8_t> bytes;
    for (int sample = 0; sample < templatevectors::kSamples; ++sample) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint32_t input = 0;
            templatevectors::InputLane(0, sample, lane, false, reinterpret_cast<std::uint8_t*>(&input));
            const std::uint32_t output = ApproximateReciprocal(input);
            const auto* out = reinterpret_cast<const std::uint8_t*>(&output);
            bytes.insert(bytes.end(), out, out + 4);
        }
    }
    return bytes;
}

// Packed add and multiply with the templates' operand order: of two NaN
// operands the first one's comes through, and a compiler may swap a + b.
__m128 AddLanes(__m128 first, __m128 second) {
    __asm__("addps %1, %0"
            : "+x"(first)
            : "x"(second));
    return first;
}

__m128 MultiplyLanes(__m128 first, __m128 second) {
    __asm__("mulps %1, %0"
            : "+x"(first)
            : "x"(second));
    return first;
}

__m128 InputLanes(int pin, int sample) {
    float lanes[4];
    for (int lane = 0; lane < 4; ++lane)
        templatevectors::InputLane(pin, sample, lane, false, reinterpret_cast<std::uint8_t*>(&lanes[lane]));
    return _mm_loadu_ps(lanes);
}

void AppendLanes(std::vector<std::uint8_t>& bytes, __m128 lanes) {
    std::uint8_t raw[16];
    _mm_storeu_ps(reinterpret_cast<float*>(raw), lanes);
    bytes.insert(bytes.end(), raw, raw + 16);
}

// The generated code loads each lane's element by its unsigned index.
__m128 TableLanes(const float* table, __m128i indices) {
    std::uint32_t index[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), indices);
    return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
}

const float* WaveTable(const char* name) {
    const streamtest::PluginTables tables;
    return static_cast<const float*>(GetWaveTableAddress(CString(name)));
}

// The other users of the reciprocal, evaluated here step by step as their
// templates compute, with this machine's instruction where they use it: what
// they must give on this CPU, whichever CPU made the stored file.

// Coefficients on every fourth sample (the counter starts at 0 with the
// program), held in between: t = tan from the quarter table at the clamped
// cutoff, g = 1 / (1 + t/q + t^2) by the reciprocal instruction.
std::vector<std::uint8_t> BiquadCoefsOnThisMachine() {
    const float* sine = WaveTable("sine");
    const float* cosine = WaveTable("cosine");
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 out[5] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    std::vector<std::uint8_t> bytes;
    for (int sample = 0; sample < templatevectors::kSamples; ++sample) {
        if (sample % 4 == 0) {
            const __m128 cutoff = _mm_max_ps(_mm_min_ps(InputLanes(0, sample), _mm_set1_ps(0.997f)), _mm_set1_ps(0.01f));
            const __m128i index = _mm_cvtps_epi32(MultiplyLanes(cutoff, _mm_set1_ps(16384.0f)));
            const __m128 t = _mm_div_ps(TableLanes(sine, index), TableLanes(cosine, index));
            const __m128 tq = _mm_div_ps(t, InputLanes(1, sample));
            const __m128 t2 = MultiplyLanes(t, t);
            const __m128 g = _mm_rcp_ps(AddLanes(AddLanes(one, tq), t2));
            const __m128 a0 = MultiplyLanes(t2, g);
            const __m128 a1 = AddLanes(a0, a0);
            out[0] = a0;
            out[1] = a1;
            out[2] = a0;
            out[3] = _mm_sub_ps(_mm_sub_ps(a1, g), g);
            out[4] = MultiplyLanes(_mm_sub_ps(AddLanes(t2, one), tq), g);
        }
        for (const __m128& lanes : out)
            AppendLanes(bytes, lanes);
    }
    return bytes;
}

// The band-limited saw or triangle: the phase restarts on a rising sync,
// moves on by rate / 2 and keeps its fractional part; the reciprocal of the
// rate picks the wave (at most 1023) of 2048 samples, read between two
// neighbours.
std::vector<std::uint8_t> BandLimitedOscillatorOnThisMachine(const char* tableName) {
    const float* table = WaveTable(tableName);
    __m128 ramp = _mm_setzero_ps();
    __m128 lastSync = _mm_setzero_ps();
    std::vector<std::uint8_t> bytes;
    for (int sample = 0; sample < templatevectors::kSamples; ++sample) {
        const __m128 rate = InputLanes(0, sample);
        const __m128 offset = InputLanes(1, sample);
        const __m128 sync = InputLanes(2, sample);
        const __m128 phase = _mm_andnot_ps(_mm_andnot_ps(lastSync, sync), ramp);
        lastSync = sync;
        const __m128 moved = AddLanes(MultiplyLanes(rate, _mm_set1_ps(0.5f)), phase);
        const __m128 magnitude = _mm_and_ps(moved, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
        const __m128 truncatable = _mm_cmplt_ps(magnitude, _mm_set1_ps(2147483648.0f));
        const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(moved));
        ramp = _mm_sub_ps(moved, _mm_or_ps(_mm_and_ps(truncated, truncatable), _mm_andnot_ps(truncatable, moved)));
        __m128i wave = _mm_cvttps_epi32(_mm_min_ps(_mm_rcp_ps(rate), _mm_set1_ps(1023.0f)));
        wave = _mm_slli_epi32(_mm_and_si128(wave, _mm_set1_epi32(1023)), 11);
        const __m128 position = MultiplyLanes(AddLanes(phase, offset), _mm_set1_ps(2048.0f));
        const __m128i nearest = _mm_cvtps_epi32(position);
        const __m128 weight = _mm_sub_ps(_mm_cvtepi32_ps(nearest), position);
        const __m128i sampleMask = _mm_set1_epi32(2047);
        const __m128 first = TableLanes(table, _mm_add_epi32(_mm_and_si128(nearest, sampleMask), wave));
        const __m128 second = TableLanes(
            table, _mm_add_epi32(_mm_and_si128(_mm_add_epi32(nearest, _mm_set1_epi32(1)), sampleMask), wave));
        AppendLanes(bytes, AddLanes(first, MultiplyLanes(_mm_sub_ps(first, second), weight)));
    }
    return bytes;
}

// The rig gives the table reader no table, so its reciprocal never runs and
// its output keeps its initial zeros.
std::vector<std::uint8_t> TableReadWithoutTable() {
    return std::vector<std::uint8_t>(16 * templatevectors::kSamples, 0);
}

// What a user of the reciprocal gives on this machine.
std::vector<std::uint8_t> OnThisMachine(const templatevectors::Record& record) {
    if (record.id == kReciprocalId)
        return ReciprocalOnThisMachine();
    if (record.className == "CInstStreamBiquadCoefs")
        return BiquadCoefsOnThisMachine();
    if (record.className == "CInstStreamOscSaw")
        return BandLimitedOscillatorOnThisMachine("sawtooth");
    if (record.className == "CInstStreamOscTriangle")
        return BandLimitedOscillatorOnThisMachine("triangle");
    if (record.className == "CInstStreamTableRead")
        return TableReadWithoutTable();
    ADD_FAILURE() << record.id << " " << record.className << " uses the reciprocal but has no evaluation here";
    return {};
}

TEST(TemplateVectors, TheReciprocalIsThisMachinesInstruction) {
    const templatevectors::Record run = templatevectors::Run(kReciprocalId);
    EXPECT_EQ(run.className, "CInstStreamMath");
    EXPECT_EQ(run.outputs, ReciprocalOnThisMachine());
}

// Every user of the reciprocal, on whatever CPU runs the test: the same
// bits as its evaluation with this machine's instruction.
TEST(TemplateVectors, TheReciprocalsUsersFollowThisMachinesInstruction) {
    int users = 0;
    for (int id : templatevectors::VectorIds()) {
        const templatevectors::Record run = templatevectors::Run(id);
        if (!UsesApproximateReciprocal(run))
            continue;
        SCOPED_TRACE(std::to_string(id) + " " + run.className);
        ++users;
        const std::vector<std::uint8_t> here = OnThisMachine(run);
        if (run.outputs.empty() || run.outputs.size() != here.size()) {
            ADD_FAILURE() << run.outputs.size() << " bytes, " << here.size() << " evaluated";
            continue;
        }
        const std::size_t perSample = run.outputs.size() / templatevectors::kSamples;
        for (std::size_t at = 0; at < run.outputs.size(); at += 4) {
            std::uint32_t got = 0;
            std::uint32_t want = 0;
            std::memcpy(&got, &run.outputs[at], 4);
            std::memcpy(&want, &here[at], 4);
            if (got != want) {
                ADD_FAILURE() << "sample " << at / perSample << ", byte " << at % perSample << ": 0x" << std::hex
                              << got << ", here 0x" << want;
                break;
            }
        }
    }
    // The reciprocal, the coefficients, four saw ids, the triangle, the table reader.
    EXPECT_EQ(users, 8);
}

TEST(TemplateVectors, TheFileReadsBack) {
    const std::vector<templatevectors::Record> records = {{7, "CInstStreamX", {1, 2, 3}}, {9, "CInstStreamY", {}}};
    const auto back = templatevectors::Parse(templatevectors::Serialize(records));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].className, "CInstStreamX");
    EXPECT_EQ(back[0].outputs, records[0].outputs);
    EXPECT_EQ(back[1].id, 9);
    std::vector<std::uint8_t> cut = templatevectors::Serialize(records);
    cut.pop_back();
    EXPECT_TRUE(templatevectors::Parse(cut).empty());
}

// The same primitives on the same inputs give the stored bits, so the file
// cannot drift from the 64-bit texts and the 32-bit texts match them.
TEST(TemplateVectors, EveryPrimitiveGivesTheStoredBits) {
    const std::vector<templatevectors::Record> stored = templatevectors::Parse(StoredVectors());
    ASSERT_FALSE(stored.empty()) << "vectors.bin is missing or unreadable";
    std::map<int, const templatevectors::Record*> byId;
    for (const auto& record : stored)
        byId[record.id] = &record;
    const std::vector<int> ids = templatevectors::VectorIds();
    const auto storedReciprocal = byId.find(kReciprocalId);
    ASSERT_NE(storedReciprocal, byId.end());
    const bool sameReciprocal = storedReciprocal->second->outputs == ReciprocalOnThisMachine();
    if (!sameReciprocal)
        std::printf(
            "this CPU's approximate reciprocal differs from the one that made the file: its users "
            "are compared with their evaluation on this machine, not with the stored bits\n");
    EXPECT_EQ(ids.size(), stored.size()) << "the set of primitives changed: run make_vectors.py";
    int withOutput = 0;
    for (int id : ids) {
        const templatevectors::Record run = templatevectors::Run(id);
        const auto found = byId.find(id);
        if (found == byId.end()) {
            ADD_FAILURE() << id << " " << run.className << " has no stored vectors";
            continue;
        }
        templatevectors::Record expected = *found->second;
        EXPECT_EQ(run.className, expected.className) << id;
        const bool evaluatedHere = !sameReciprocal && UsesApproximateReciprocal(run);
        if (evaluatedHere)
            expected.outputs = OnThisMachine(run);
        if (!run.outputs.empty())
            ++withOutput;
        // Each build's own form of the code records assembles and runs.
        if (id > templatevectors::kFirstCodeVectorId) {
            EXPECT_FALSE(run.outputs.empty()) << id << " " << run.className << " did not run";
        }
        if (run.outputs.size() != expected.outputs.size()) {
            ADD_FAILURE() << id << " " << run.className << ": " << run.outputs.size() << " bytes, stored "
                          << expected.outputs.size();
            continue;
        }
        const std::size_t perSample = run.outputs.size() / templatevectors::kSamples;
        for (std::size_t at = 0; at < run.outputs.size(); at += 4) {
            if (std::memcmp(&run.outputs[at], &expected.outputs[at], 4) == 0)
                continue;
            std::uint32_t got = 0;
            std::uint32_t want = 0;
            std::memcpy(&got, &run.outputs[at], 4);
            std::memcpy(&want, &expected.outputs[at], 4);
            std::ostringstream difference;
            difference << id << " " << run.className << ": sample " << at / perSample << ", byte "
                       << at % perSample << ": 0x" << std::hex << got << (evaluatedHere ? ", here 0x" : ", stored 0x")
                       << want;
            if (IsKnownEmulatorDeviation(id))
                std::printf("known 32-bit deviation: %s\n", difference.str().c_str());
            else
                ADD_FAILURE() << difference.str();
            break;
        }
    }
    EXPECT_GT(withOutput, 50);
}

}  // namespace
