// Tables of addresses that generated code indexes by the pointer width: the
// host's channel pointers and the poly end points' data memories, filled by
// C++ as void* and read "*8" in the 64-bit texts, "*4" in the 32-bit ones; and
// the memory arrays' data table, whose entries are 8 bytes in both builds.
// Every entry past the first is read, so a stride of the other width reads a
// neighbour or half an address. Both builds run these.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/MemBlock.h"
#include "editor/MultiLineEditor.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/PolyRig.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

using namespace polytest;

constexpr int kFrames = 64;
constexpr int kChannels = 5;

// Host input c feeds host output kChannels - 1 - c.
TEST(PointerTables, EveryHostChannelPointerIsReadAtItsIndex) {
    Rig rig;
    for (int channel = 0; channel < kChannels; ++channel) {
        rig.m_engine.AddHostAudioInput(channel);
        rig.m_engine.AddHostAudioOutput(channel);
    }
    for (int channel = 0; channel < kChannels; ++channel)
        rig.Link(rig.HostInput(), channel, rig.HostOutput(), kChannels - 1 - channel);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());

    std::array<std::vector<float>, kChannels> in, out;
    std::array<float*, kChannels> inputs{}, outputs{};
    for (int channel = 0; channel < kChannels; ++channel) {
        in[channel].resize(kFrames);
        out[channel].assign(kFrames, -1.0f);
        for (int frame = 0; frame < kFrames; ++frame)
            in[channel][frame] = static_cast<float>(channel * 1000 + frame);
        inputs[channel] = in[channel].data();
        outputs[channel] = out[channel].data();
    }
    rig.m_engine.Process(inputs.data(), outputs.data(), 0, kFrames, true);
    for (int channel = 0; channel < kChannels; ++channel)
        EXPECT_EQ(out[kChannels - 1 - channel], in[channel]) << "host input " << channel;
}

// An assembler code component running the text; the builds assemble it
// each for their own architecture.
CInstStreamCode* AddCode(PolyRig& rig, const char* text) {
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    if (code != nullptr) {
        CMultiLineStateData state;
        state.text = text;
        code->SetData(&state);
    }
    return code;
}

// Each process's section holds its own values; the sum folds every data
// memory of the table, the selective end point reads the one at the index.
TEST(PointerTables, EveryPolyDataMemoryIsReadAtItsIndex) {
    struct Case {
        const char* name;
        int id;
        const char* selectText;
        std::vector<float> expected;
    };
    // Process p holds 10^p in lane 0 and 2 * 10^p in lane 1.
    const Case cases[] = {
        {"sum", kSum, nullptr, {33333, 33333, 33333, 33333}},
        {"packed sum", kPackedSum, nullptr, {11111, 22222, 0, 0}},
        {"selective, process 3", kSelective, "streamout s;float k=3.0;movaps xmm0,k;movaps s,xmm0;", {1000, 2000, 0, 0}},
        {"selective, process 4", kSelective, "streamout s;float k=4.0;movaps xmm0,k;movaps s,xmm0;", {10000, 20000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolyRig rig;
        CInstStreamCode* section = AddCode(rig, "streamin in;streamout out;float v=0;movaps xmm0,v;movaps out,xmm0;");
        ASSERT_NE(section, nullptr);
        CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(c.id);
        ASSERT_NE(endPoint, nullptr);
        rig.Link(rig.m_start, 0, section, 0);
        // Output 0 of a code component is its text.
        rig.Link(section, 1, endPoint, 0);
        rig.Link(endPoint, 0, rig.HostOutput(), 0);
        if (c.selectText != nullptr)
            rig.Link(AddCode(rig, c.selectText), 1, endPoint, 1);
        rig.Rebuild();
        ASSERT_TRUE(rig.IsProgramReady());
        ASSERT_NE(section->GetImage(), nullptr);
        const CVar* value = section->GetImage()->FindVar("v");
        ASSERT_NE(value, nullptr);
        float scale = 1.0f;
        for (int p = 0; p < 5; ++p, scale *= 10.0f) {
            CSoundProcess* process = rig.m_start->NewProcess();
            SetMasks(process, {true, true, false, false});
            SetLanes(process, value->GetDataOffset(), {scale, 2 * scale, 100.0f, 100.0f});
        }
        ASSERT_EQ(endPoint->GetProcessCount(), 5);
        rig.Render(2);
        const float* lanes = rig.MainLanes(endPoint->GetOutputOffset());
        EXPECT_EQ(std::vector<float>(lanes, lanes + 4), c.expected);
    }
}

// Memories of the array hold their index in every sample: memory w read at
// any index gives w, for each lane's own w.
TEST(PointerTables, EveryMemoryOfAnArrayIsReadAtItsIndex) {
    constexpr int kArrayRead = 1183;
    std::vector<std::unique_ptr<float[]>> samples;
    std::vector<std::unique_ptr<MemBlock>> blocks;
    std::vector<MemBlock*> array;
    for (int memory = 0; memory < 4; ++memory) {
        samples.push_back(std::make_unique<float[]>(8));
        for (int i = 0; i < 8; ++i)
            samples.back()[i] = static_cast<float>(memory + 1);
        blocks.push_back(std::make_unique<MemBlock>(samples.back().get(), 32, 1));
        array.push_back(blocks.back().get());
    }
    streamtest::PrimitiveRig rig(kArrayRead);
    ASSERT_TRUE(rig.IsReady());
    rig.Value(0).m_memArray = &array;
    rig.Trigger(0);
    rig.SetLanes<float>(1, {3, 2, 1, 0});
    rig.SetLanes<float>(2, {5, 1, 7, 0});
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), (std::array<float, 4>{4, 3, 2, 1}));
}

}  // namespace
