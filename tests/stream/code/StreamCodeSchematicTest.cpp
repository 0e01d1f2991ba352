// A schematic with a code component, saved in the schematic format and loaded
// into a fresh engine, renders the same samples.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "core/SchematicIO.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::Rig;

// Checks that a code component's sound survives saving and loading bit for bit. For each text, a
// root module wired from host input through the code to host output renders fixed noise and is
// saved to bytes. A second rig loads those bytes, is plugged in the same way and renders the same
// noise. Only the bytes, the input and the first render pass from one half to the other.
constexpr int kSchematicLength = 48000;

// Renders kSchematicLength frames of x in pieces of random length 1..4096.
std::vector<float> Render(Rig& rig, std::vector<float>& x) {
    // The fill of -9 marks frames that were not rendered: the input lies in -1..1 and neither text
    // can turn that into -9.
    std::vector<float> y(kSchematicLength, -9.0f);
    float* inputs[1] = {x.data()};
    float* outputs[1] = {y.data()};
    // The seed is fixed in here, so both renders cut the buffer into the same pieces and differ
    // only by the reload.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(1, 4096);
    for (int first = 0; first < kSchematicLength;) {
        // The last piece is clipped to the buffer: with 47000 frames done, a drawn length of 3000
        // becomes 1000.
        const int piece = std::min(length(random), kSchematicLength - first);
        rig.m_engine.Process(inputs, outputs, first, piece, true);
        first += piece;
    }
    return y;
}

// The root module joins the host input and output the way the plug-in shell does.
void Plug(Rig& rig, CInstCustom* root) {
    rig.m_engine.m_rootModule = root;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    rig.m_engine.RegenerateStreams(false);
}

// Looks only at the module's direct children and returns the first code component, or null when
// there is none.
CInstStreamCode* FindCode(CInstCustom& module) {
    for (CInst* component : module.GetContents().m_insts) {
        if (auto* code = dynamic_cast<CInstStreamCode*>(component))
            return code;
    }
    return nullptr;
}

TEST(CodeSchematicFile, ASavedAndReloadedSchematicRendersTheSameSamples) {
    struct Case {
        short id;
        const char* text;
    };
    // The first text carries s from one sample to the next, so state lost between pieces would
    // show; the second depends on the present sample alone.
    const Case cases[] = {
        {154, "streamin x; streamout y; float s; s = s + (x - s)*0.1; y = s;"},
        {22, "streamin a; streamout b; movaps xmm0,a; mulps xmm0,a; movaps b,xmm0;"},
    };
    std::mt19937 random(1214);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(kSchematicLength);
    for (float& sample : x)
        sample = value(random);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<uint8_t> bytes;
        std::vector<float> before;
        {
            Rig rig;
            auto* root = static_cast<CInstCustom*>(CreateInstById(1, &rig.m_engine, rig.Top(), 100, 10));
            rig.Top()->GetContents().AddInst(root);
            CInst* in = CreateInstById(138, &rig.m_engine, root, 1, 2);
            CInst* out = CreateInstById(139, &rig.m_engine, root, 60, 2);
            auto* code = dynamic_cast<CInstStreamCode*>(CreateInstById(c.id, &rig.m_engine, root, 20, 2));
            ASSERT_NE(code, nullptr);
            // The cast gives the braced list a single element type, CInst*, which the loop needs.
            for (CInst* component : {in, out, static_cast<CInst*>(code)})
                root->GetContents().AddInst(component);
            root->ArrangePorts();
            CMultiLineStateData state;
            state.text = c.text;
            code->SetData(&state);
            // Two outputs are the text output at index 0 and the declared stream at index 1, hence
            // the link from output 1 below.
            ASSERT_EQ(code->GetOutputCount(), 2);
            root->LinkInsts(in, code, 0, 0);
            root->LinkInsts(code, out, 1, 0);
            Plug(rig, root);
            ASSERT_TRUE(rig.HostOutput() != nullptr && rig.HostOutput()->IsProgramReady());
            before = Render(rig, x);
            bytes = SaveSchematicBytes(*root);
        }
        // A last frame still at -9 would mean the render stopped early, and one at 0 could mean
        // silence, which would match any other silent render.
        ASSERT_NE(before[kSchematicLength - 1], -9.0f);
        ASSERT_NE(before[kSchematicLength - 1], 0.0f);

        Rig rig;
        std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(bytes, &rig.m_engine);
        // The raw pointer is taken first because release() leaves loaded empty.
        CInstCustom* root = loaded.get();
        rig.Top()->GetContents().AddInst(loaded.release());
        rig.m_engine.RunPendingInits();
        rig.m_engine.m_initAfterLoad.clear();
        CInstStreamCode* code = FindCode(*root);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->GetState().text, c.text);
        EXPECT_TRUE(code->IsImageFromFile());
        Plug(rig, root);
        ASSERT_TRUE(rig.HostOutput() != nullptr && rig.HostOutput()->IsProgramReady());
        const std::vector<float> after = Render(rig, x);
        // Comparing bits tells 0 from -0 and lets a NaN match itself, which comparing floats would
        // not.
        for (int i = 0; i < kSchematicLength; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(after[i]), std::bit_cast<uint32_t>(before[i])) << "frame " << i;
    }
}

}  // namespace
