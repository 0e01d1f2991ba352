// What the primitives of this family share: one assembly per key and blocks
// per instance, silence instead of a null block, retired ids; the de-zipper
// module; transport values in the engine; a feedback loop through a delay.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "asm/templates/CodeTemplates.h"
#include "components/generic/InstAllEdit.h"
#include "core/SchematicDump.h"
#include "core/SchematicIO.h"
#include "engine/PlaybackInfo.h"
#include "base/StreamLock.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "stream/InstStreamDezip.h"
#include "stream/PrimitiveFrame.h"
#include "stream/StreamMath.h"
#include "stream/StreamConversion.h"
#include "stream/StreamDelays.h"
#include "stream/StreamTransport.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

using streamtest::PrimitiveRig;
using F4 = std::array<float, 4>;

// Checks stream primitives inside a small engine, from the assembly they share to the samples they
// render. Tests on one component use PrimitiveRig, which feeds its pins: they set lanes or values,
// fire triggers, step sample by sample and read the output slot. Tests on several components or on
// a bare module use the plain Rig and link or load by hand. Values given to a non-stream pin take
// effect through a trigger, and stream lanes are picked up by the next step.
F4 Same(float value) {
    return {value, value, value, value};
}

// Looks the template up under the stream lock. The tests compare the returned pointer itself, so
// an equal address means that the same assembly was reused.
const CAsmMem* Registered(const char* key) {
    StreamLockGuard lock;
    return FindCodeTemplate(key);
}

TEST(PrimitiveFrame, InstancesShareOneAssemblyAndOwnTheirBlocks) {
    streamtest::Rig rig;
    auto* first = dynamic_cast<CInstStreamCounter*>(rig.Create(343));
    ASSERT_NE(first, nullptr);
    const CAsmMem* shared = Registered("CInstStreamCounter");
    ASSERT_NE(shared, nullptr);
    auto* second = dynamic_cast<CInstStreamCounter*>(rig.Create(343));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Registered("CInstStreamCounter"), shared);
    EXPECT_NE(first->GetImage(), second->GetImage());
    EXPECT_NE(first->GetCell().Get(), second->GetCell().Get());
    // Each clone carries its own block's address.
    const std::vector<uint8_t> a(first->GetImage()->GetStageCode(1),
                                 first->GetImage()->GetStageCode(1) + first->GetImage()->GetStageSize(1));
    const std::vector<uint8_t> b(second->GetImage()->GetStageCode(1),
                                 second->GetImage()->GetStageCode(1) + second->GetImage()->GetStageSize(1));
    // The two code copies come from one template, so the block address patched into each is what
    // makes the bytes differ.
    EXPECT_NE(a, b);
    // The instance leaves the parent's list before it is deleted, so the list holds no dangling
    // pointer. Creating another one afterwards must still find the same template.
    std::erase(rig.Top()->GetContents().m_insts, static_cast<CInst*>(first));
    delete first;
    rig.Create(343);
    EXPECT_EQ(Registered("CInstStreamCounter"), shared);
}

TEST(PrimitiveFrame, RetiredIdsBecomeTheirSuccessors) {
    struct Case {
        int retired, successor;
    };
    // Both ways are checked: the lookup function, and real creation, where asking for id 72 yields
    // a component that reports id 27.
    for (const Case& c : {Case{72, 27}, Case{157, 27}, Case{196, 27}, Case{534, 535}}) {
        EXPECT_EQ(GetStreamPrimitiveSuccessor(static_cast<short>(c.retired)), c.successor);
        PrimitiveRig rig(c.retired);
        EXPECT_EQ(rig.Primitive()->GetPrimitiveId(), c.successor) << c.retired;
    }
}

// A block that cannot be allocated leaves the component silent, with one
// line, instead of code that reads and writes through a null base.
TEST(PrimitiveFrame, AFailedBlockAllocationLeavesTheComponentSilent) {
    for (int id : {77, 1141, 343, 1144, 1186, 1187, 1188, 1129}) {
        SCOPED_TRACE(id);
        DiagnosticsCapture capture;
        // The failure is set only around the rig's constructor, which creates, links and builds
        // the primitive. The capture starts earlier so that it sees the message from creation.
        FailPrimitiveBlockAllocations(1);
        PrimitiveRig rig(id);
        FailPrimitiveBlockAllocations(0);
        auto* component = dynamic_cast<CInstStreamBase*>(rig.Primitive());
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->GetImage(), nullptr);
        int lines = 0;
        for (const DiagnosticsRecord& record : capture.Records())
            lines += record.text.find("no memory for a block") != std::string::npos ? 1 : 0;
        // Exactly one line: the stream build in the rig's constructor must not report the failure
        // a second time.
        EXPECT_EQ(lines, 1);
        // It builds and renders; handlers that write blocks find none.
        EXPECT_TRUE(rig.IsReady());
        // Only ids with a value, trigger or MIDI source on that pin may be fired, since the rig
        // keeps a null entry in its value list for a stream pin.
        if (id == 343 || id == 1144)
            rig.Trigger(0);
        if (id == 77 || id == 1141)
            rig.Trigger(1);
        // Status 0xB0 is a control change on the first MIDI channel, here controller 0 with value
        // 127.
        if (id >= 1186 && id <= 1188)
            rig.Midi(0, 0xB0, 0, 127);
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), Same(0.0f));
    }
}

// ---------------------------------------------------------------------------
// De-zipper.

CInstAllEdit* RampBox(CInst* dezip) {
    // The static cast is unchecked, so the caller must pass a component built on CInstCustom. The
    // result is null when the module has no box of type 29.
    return dynamic_cast<CInstAllEdit*>(static_cast<CInstCustom*>(dezip)->FindInstByTypeId(29));
}

TEST(Dezipper, ItsBuiltInModuleHoldsTwoInputsTheGlideTheIntBoxAndTheOutput) {
    streamtest::Rig rig;
    CInstCustom module(1, &rig.m_engine, nullptr, 0, 0);
    module.LoadFromResource(CInstStreamDezip::kResourceId);
    const std::string dump = DumpModuleTree(module);
    // The leading newline and two spaces tie an entry to the start of a top-level line. The
    // expected links run from the first in-port and the int box into component 3, and from there
    // to the out-port.
    for (const char* line : {"\n  [0] 138 \"\" at 1,2 in-port type=39", "\n  [1] 138 \"\" at 1,8 in-port type=2",
                             "\n  [2] 29 ", "\n  [3] 533 ", "\n  [4] 139 \"\" at 30,2 out-port type=39",
                             "link 0.0 -> 3.0", "link 2.0 -> 3.1", "link 3.0 -> 4.0"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n"
                                                      << dump;
    EXPECT_EQ(module.GetInputCount(), 2);
    EXPECT_EQ(module.GetOutputCount(), 1);
}

TEST(Dezipper, TheRampLengthIsTheTimeInSamplesInWholeHops) {
    struct Case {
        double milliseconds, rate;
        int32_t samples;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Lengths are cut toward zero to multiples of 128. 10 ms at 44100 is 441 samples, so 3 hops or
    // 384; -10 ms gives -384, not -512, and -2.9 ms is about -127.9 samples, so 0. Zero and NaN
    // give 40 ms, which is 1920 at 48000. Infinite and huge times stop at 2 to the power 30, with
    // their sign.
    for (const Case& c : {Case{0, 48000, 1920}, Case{10, 44100, 384}, Case{std::nan(""), 48000, 1920},
                          Case{inf, 48000, 1 << 30}, Case{-inf, 48000, -(1 << 30)}, Case{1e30, 44100, 1 << 30},
                          Case{-2.9, 44100, 0}, Case{-10, 44100, -384}}) {
        EXPECT_EQ(CInstStreamDezip::RampLength(c.milliseconds, c.rate), c.samples) << c.milliseconds;
    }
}

TEST(Dezipper, ItsIntBoxHoldsTheRampLengthAndFollowsTheRateAndTheTime) {
    PrimitiveRig rig(535);
    CInstAllEdit* box = RampBox(rig.Primitive());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetIntValue(), 1920);
    // 20 ms at 48000 is 960 samples, cut to 7 hops or 896.
    rig.Value(1).m_float = 20.0f;
    rig.Trigger(1);
    EXPECT_EQ(box->GetIntValue(), 896);
    // No trigger follows: the rate change alone must update the box. 20 ms is now 882 samples, so
    // 6 hops or 768.
    rig.Engine().SetSampleRate(44100, true);
    EXPECT_EQ(box->GetIntValue(), 768);
    rig.Value(1).m_float = std::numeric_limits<float>::quiet_NaN();
    rig.Trigger(1);
    // NaN falls back to 40 ms, which at 44100 is 1764 samples, so 13 hops or 1664.
    EXPECT_EQ(box->GetIntValue(), 1664);
}

TEST(Dezipper, AStepRampsLinearlyOverTheRampLengthFromTheNextHop) {
    PrimitiveRig rig(535);
    rig.Value(1).m_float = 10.0f;  // 384 samples at 48000
    rig.Trigger(1);
    // The rebuild starts the program afresh, so the sample numbers below count from its first hop.
    rig.Rebuild();
    for (int sample = 0; sample < 200; ++sample)
        rig.Step();
    EXPECT_EQ(rig.Output<float>(0), Same(0.0f));
    // The step arrives in the middle of the hop from 128 to 255. Its height equals the ramp
    // length, which makes the slope exactly 1.
    rig.SetLanes(0, Same(384.0f));
    // Samples 200 to 255 wait for the hop at 256; from there one unit a sample.
    for (int sample = 200; sample < 256; ++sample) {
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0)[0], 0.0f) << sample;
    }
    // Sample 256 already gives 1 and sample 639 gives 384, so the ramp ends on its target without
    // an extra sample.
    for (int sample = 256; sample < 256 + 384; ++sample) {
        rig.Step();
        EXPECT_FLOAT_EQ(rig.Output<float>(0)[0], static_cast<float>(sample - 255)) << sample;
    }
    // Runs well past the end to show that the output holds its target and does not overshoot.
    for (int sample = 640; sample < 1000; ++sample)
        rig.Step();
    EXPECT_EQ(rig.Output<float>(0), Same(384.0f));
}

TEST(Dezipper, ItStoresAndCopiesAsAPlainPrimitive) {
    PrimitiveRig rig(535);
    CInst* dezip = rig.Primitive();
    CMemFile file(4096);
    {
        CArchive out(&file, CArchive::store, 4096);
        dezip->SaveBin(out);
        // Closing flushes the archive's buffer, so the file length below covers everything
        // written.
        out.Close();
    }
    // id, x, y and an empty label: nothing of the module.
    EXPECT_EQ(file.GetLength(), 2u + 2u + 2u + 1u);
    CInst* copy = dezip->Duplicate(rig.GetRig().Top());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, dezip);
    EXPECT_EQ(copy->GetPrimitiveId(), 535);
    ASSERT_NE(RampBox(copy), nullptr);
    // The copy needs an int box of its own; with a shared one, a new time on either component
    // would change both.
    EXPECT_NE(RampBox(copy), RampBox(dezip));
    EXPECT_EQ(RampBox(copy)->GetIntValue(), 1920);
    EXPECT_FALSE(copy->IsModule());
    EXPECT_FALSE(copy->IsResizable());
    // Two inputs at (0, 3) and (0, 5), the output at width - 2.
    EXPECT_EQ(copy->m_inputs[1]->m_y, 5);
    EXPECT_EQ(copy->m_outputs[0]->m_x, 9);
    EXPECT_EQ(copy->m_x, 50);
}

// ---------------------------------------------------------------------------
// Transport values in the engine.

TEST(TransportValues, PlayingStateAndBarStartFollowTheHost) {
    using Masks = std::array<uint32_t, 4>;
    const Masks none{};
    // Masks are compared as bits because a lane of all ones is a NaN as a float, and a NaN never
    // equals itself.
    const Masks all{~0u, ~0u, ~0u, ~0u};
    {
        PrimitiveRig playing(1142);
        PlaybackInfo& info = playing.Engine().GetPlaybackInfo();
        playing.Step();
        EXPECT_EQ(std::bit_cast<Masks>(playing.Output<float>(0)), none);
        info.SetHostPlaying(true);
        playing.Step();
        EXPECT_EQ(std::bit_cast<Masks>(playing.Output<float>(0)), all);
        info.SetHostPlaying(false);
        playing.Step();
        EXPECT_EQ(std::bit_cast<Masks>(playing.Output<float>(0)), none);
    }
    {
        PrimitiveRig bar(468);
        bar.Engine().GetPlaybackInfo().SetHostBarStartPosition(12.25);
        bar.Step();
        EXPECT_EQ(bar.Output<float>(0), Same(12.25f));
    }
    PrimitiveRig barDouble(1154);
    // 0.1 has no exact float form, so a detour through single precision would show here; 12.25
    // above is exact in both.
    barDouble.Engine().GetPlaybackInfo().SetHostBarStartPosition(0.1);
    barDouble.Step();
    EXPECT_EQ(barDouble.Output<double>(0), (std::array<double, 4>{0.1, 0.1, 0.1, 0.1}));
}

// ---------------------------------------------------------------------------
// A loop through a one-sample delay: y = x + 0.5 * delayed y.

TEST(PrimitiveFrame, AFeedbackLoopThroughTheOneSampleDelayIsItsRecurrence) {
    // Declared before the rig, so the run mode is set before the engine exists and restored after
    // it is gone.
    streamtest::PluginTables tables;
    streamtest::Rig rig;
    rig.m_engine.AddHostAudioOutput(0);
    auto* x = rig.Add(new streamtest::StreamFeeder(&rig.m_engine, rig.Top(), ConnectorType::Stream));
    auto* half = rig.Add(new streamtest::StreamFeeder(&rig.m_engine, rig.Top(), ConnectorType::Stream));
    CInst* add = rig.Create(15);
    CInst* multiply = rig.Create(20);
    CInst* delay = rig.Create(30);
    rig.Link(x, 0, add, 0);
    rig.Link(multiply, 0, add, 1);
    rig.Link(add, 0, delay, 0);
    rig.Link(delay, 0, multiply, 0);
    rig.Link(half, 0, multiply, 1);
    rig.Link(add, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());
    // The process and the slot offsets come from the build, so they are read only after it.
    uint8_t* data = rig.HostOutput()->GetProcess()->GetDataMemory();
    const F4 halves = Same(0.5f);
    // Written once: the feeder has no code, so its slot keeps the 0.5 for the whole run.
    std::memcpy(data + half->GetOutputOffsets()[0], halves.data(), 16);
    float y = 0.0f;
    float in = 0.0f, out = 0.0f;
    float* inputs[1] = {&in};
    float* outputs[1] = {&out};
    for (int sample = 0; sample < 64; ++sample) {
        const float input = sample % 7 == 0 ? 1.0f : -0.25f * static_cast<float>(sample % 3);
        const F4 lanes = Same(input);
        std::memcpy(data + x->GetOutputOffsets()[0], lanes.data(), 16);
        // One frame per call, so that x can get a new value before each sample.
        rig.m_engine.Process(inputs, outputs, 0, 1, true);
        // Here y still holds the previous output, starting from 0 like the delay. The inputs 1,
        // -0.25 and -0.5 give 1, 0.25 and -0.375.
        y = input + 0.5f * y;
        EXPECT_EQ(out, y) << sample;
    }
}

}  // namespace
