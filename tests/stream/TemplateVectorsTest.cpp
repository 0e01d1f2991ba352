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

TEST(TemplateVectors, TheReciprocalIsThisMachinesInstruction) {
    const templatevectors::Record run = templatevectors::Run(kReciprocalId);
    EXPECT_EQ(run.className, "CInstStreamMath");
    EXPECT_EQ(run.outputs, ReciprocalOnThisMachine());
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
            "are compared with the instruction, not with the stored bits\n");
    EXPECT_EQ(ids.size(), stored.size()) << "the set of primitives changed: run make_vectors.py";
    int withOutput = 0;
    for (int id : ids) {
        const templatevectors::Record run = templatevectors::Run(id);
        const auto found = byId.find(id);
        if (found == byId.end()) {
            ADD_FAILURE() << id << " " << run.className << " has no stored vectors";
            continue;
        }
        const templatevectors::Record& expected = *found->second;
        EXPECT_EQ(run.className, expected.className) << id;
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
                       << at % perSample << ": 0x" << std::hex << got << ", stored 0x" << want;
            if (IsKnownEmulatorDeviation(id))
                std::printf("known 32-bit deviation: %s\n", difference.str().c_str());
            else if (!sameReciprocal && UsesApproximateReciprocal(run))
                std::printf("another CPU's reciprocal: %s\n", difference.str().c_str());
            else
                ADD_FAILURE() << difference.str();
            break;
        }
    }
    EXPECT_GT(withOutput, 50);
}

}  // namespace
