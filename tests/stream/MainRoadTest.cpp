// Host inputs through stream maths into the host output, rendered by the
// engine's block road, sample for sample.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "asm/listing/StreamCrashRecord.h"
#include "engine/MidiMessage.h"
#include "engine/TimedEvent.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::ExpectBits;
using streamtest::kLength;
using streamtest::NoteToFloat;
using streamtest::Render;
using streamtest::Rig;
using streamtest::Signals;
using streamtest::TestStream;

// Which host inputs reach the primitive. FirstOnly leaves its second input open, which then counts
// as 0. BothIntoFirst puts two links on input 0, where they are summed before the primitive sees
// them.
enum class Wiring { Both,
                    FirstOnly,
                    BothIntoFirst };

// One primitive with its wiring. The expected function works out a single frame from the same
// signals in plain C++. With replace false the render adds to what the buffer already holds, so
// that row also includes the prefill.
struct Row {
    const char* name;
    int id;
    Wiring wiring;
    bool replace;
    std::function<float(const Signals&, int)> expected;
};

TEST(MainRoad, HostInputsThroughOnePrimitiveIntoTheHostOutput) {
    // Results are compared bit by bit, so each formula repeats the engine's steps. The + 0.0f for
    // an open input is one of them: it turns -0.0f into +0.0f, which == would not notice but a bit
    // comparison does.
    const Row rows[] = {
        {":mul", 20, Wiring::Both, true, [](const Signals& s, int i) { return s.a[i] * s.b[i]; }},
        {":add, in1 unlinked", 15, Wiring::FirstOnly, true, [](const Signals& s, int i) { return s.a[i] + 0.0f; }},
        {"two links into one input", 15, Wiring::BothIntoFirst, true,
         [](const Signals& s, int i) { return (s.a[i] + s.b[i]) + 0.0f; }},
        {"double :add between mono pins", 522, Wiring::Both, true,
         [](const Signals& s, int i) {
             return static_cast<float>(static_cast<double>(s.a[i]) + static_cast<double>(s.b[i]));
         }},
        {":lt into the output", 318, Wiring::Both, true,
         [](const Signals& s, int i) { return s.a[i] < s.b[i] ? 1.0f : 0.0f; }},
        {":mul, add mode", 20, Wiring::Both, false,
         [](const Signals& s, int i) { return s.prefill[i] + s.a[i] * s.b[i]; }},
    };
    Signals signals;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so no node, link or sample count is carried over from the row
        // before.
        Rig rig;
        rig.m_engine.AddHostAudioInput(0);
        rig.m_engine.AddHostAudioInput(1);
        rig.m_engine.AddHostAudioOutput(0);
        CInst* input = rig.HostInput();
        ASSERT_NE(input, nullptr);
        ASSERT_NE(rig.HostOutput(), nullptr);
        CInst* primitive = rig.Create(row.id);
        ASSERT_NE(primitive, nullptr);
        rig.Link(input, 0, primitive, 0);
        if (row.wiring == Wiring::Both)
            rig.Link(input, 1, primitive, 1);
        if (row.wiring == Wiring::BothIntoFirst)
            rig.Link(input, 1, primitive, 0);
        rig.Link(primitive, 0, rig.HostOutput(), 0);
        // Nodes and links only describe the graph. The program that Render runs is built from them
        // here, so this has to follow the last link.
        rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(rig.HostOutput()->IsProgramReady());

        // The buffer starts at -9 in replace mode, so a frame the engine fails to write shows up
        // as a mismatch instead of passing as silence.
        std::vector<float> out = row.replace ? std::vector<float>(kLength, -9.0f) : signals.prefill;
        Render(rig, signals, out, row.replace);
        ExpectBits(out, [&](int i) { return row.expected(signals, i); });
        EXPECT_EQ(rig.m_engine.GetOutputBlockCount(), kLength);
    }
}

// Host input 0 is multiplied by a factor that comes from the MIDI input through the converter. A
// note thus shows up as a change of gain, and the frame where the gain changes is the frame where
// the note took effect.
class HostMidi : public ::testing::Test {
protected:
    void SetUp() override {
        m_rig.m_engine.AddHostAudioInput(0);
        m_rig.m_engine.AddHostAudioOutput(0);
        m_rig.m_engine.AddHostMidiInput(0);
        auto* midi = dynamic_cast<CInst*>(m_rig.m_engine.m_midiVstInput);
        // A fatal failure here makes gtest skip the test body, so the tests can use the MIDI input
        // and the converter without checking them again.
        ASSERT_NE(midi, nullptr);
        ASSERT_GT(midi->GetOutputCount(), 0);
        m_converter = m_rig.Add(new NoteToFloat(&m_rig.m_engine, m_rig.Top()));
        CInst* mul = m_rig.Create(20);
        m_rig.Link(midi, 0, m_converter, 0);
        m_rig.Link(m_rig.HostInput(), 0, mul, 0);
        m_rig.Link(m_converter, 0, mul, 1);
        m_rig.Link(mul, 0, m_rig.HostOutput(), 0);
        m_rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(m_rig.HostOutput()->IsProgramReady());
    }
    // Checks a single switch at frame k. Before it the factor is 3, the converter's value while no
    // note has come, and from frame k on it is 64, the number of the note sent.
    void Expect(const std::vector<float>& out, int k) {
        ExpectBits(out, [&](int i) { return m_signals.a[i] * (i < k ? 3.0f : 64.0f); });
    }

    Rig m_rig;
    Signals m_signals;
    // Added to the rig in SetUp and not deleted by the fixture.
    NoteToFloat* m_converter = nullptr;
};

TEST_F(HostMidi, AValueChangesTheOutputFromTheFrameOfABlockSplit) {
    constexpr int k = 12345;
    std::vector<float> out(kLength);
    // The first callback cuts the render at frame k and the second sends the note at that cut.
    // Frames up to 12344 keep the factor 3, and frame 12345 is the first with 64.
    Render(
        m_rig, m_signals, out, true, [](int) { return k; },
        [&](int) { m_rig.m_engine.ReceiveHostMidi(MidiMessage(0x90, 0, 64, 100)); });
    Expect(out, k);
}

TEST_F(HostMidi, ATimedEventInsideAPieceTakesEffectAtItsFrame) {
    constexpr int k = 23456;
    constexpr int firstPiece = 1000;
    std::vector<float> out(kLength);
    float* inputs[2] = {m_signals.a.data(), m_signals.b.data()};
    float* outputs[1] = {out.data()};
    // Moves the engine's clock away from zero before the event is timed, so its time has to be
    // counted from the current position and not from the start of the buffer.
    m_rig.m_engine.Process(inputs, outputs, 0, firstPiece, true);
    auto* midi = dynamic_cast<CInst*>(m_rig.m_engine.m_midiVstInput);
    // The event is due 23456 - 1000 - 0.5 = 22455.5 frames after the first piece. The next whole
    // frame is 22456, which is frame 23456 of the buffer.
    auto* event = new CTimedEventMIDI(midi);
    event->m_message = MidiMessage(0x90, 0, 64, 100);
    // The pin that SetUp linked to the converter, so the event takes the same way through the
    // graph as a note from the host.
    event->m_targetPin = midi->m_outputs[0].get();
    // Half a frame early: the first frame whose time is not before it is k.
    event->m_time = m_rig.m_engine.GetCurrentTime() + (k - firstPiece - 0.5) / m_rig.m_engine.GetSampleRate();
    m_rig.m_engine.QueueTimedEvent(event);
    // A single call covers all remaining frames, so the engine itself has to split the work at the
    // event.
    m_rig.m_engine.Process(inputs, outputs, firstPiece, kLength - firstPiece, true);
    Expect(out, k);
}

// Input 1 of the adder is open at first and gets the product of both host inputs between two
// blocks. Frames 0 to 255 must be a + 0 and frames 256 to 511 must be a + a * b.
TEST(ChangeBracket, APrimitiveInsertedBetweenTwoBlocksIsHeardFromTheNextBlock) {
    Rig rig;
    Signals signals;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    rig.m_engine.AddHostAudioOutput(0);
    CInst* add = rig.Create(15);
    rig.Link(rig.HostInput(), 0, add, 0);
    rig.Link(add, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    std::vector<float> out(512);
    float* outputs[1] = {out.data()};
    rig.m_engine.Process(inputs, outputs, 0, 256, true);

    // Creating and linking happen between BeginChange and EndChange. There is no call to
    // RegenerateStreams in this test after the edit, so closing the bracket has to bring the new
    // program into use.
    rig.m_engine.BeginChange(true, false, false);
    CInst* mul = rig.Create(20);
    rig.Link(rig.HostInput(), 0, mul, 0);
    rig.Link(rig.HostInput(), 1, mul, 1);
    rig.Link(mul, 0, add, 1);
    rig.m_engine.EndChange(true, false, true);
    rig.m_engine.Process(inputs, outputs, 256, 256, true);
    for (int i = 0; i < 512; ++i) {
        const float want = i < 256 ? signals.a[i] + 0.0f : signals.a[i] + signals.a[i] * signals.b[i];
        // Compared as bits, since == would accept -0.0f for +0.0f.
        ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(want)) << "frame " << i;
    }
}

// Code that reads address 0.
TEST(GeneratedCodeFault, SilencesTheRestAndRecoversWithGoodCode) {
    // The mode is global, so the value found here is put back at the end for the tests that
    // follow.
    const int32_t savedMode = RunMode.load();
    RunMode.store(2);
    Rig rig;
    Signals signals;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    TestStream* bad = rig.AddTest({ConnectorType::Stream}, {ConnectorType::Stream});
    bad->UseCode("test:passthrough", "movaps xmm0,in0;movaps out0,xmm0;");
    rig.Link(rig.HostInput(), 0, bad, 0);
    rig.Link(bad, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    std::vector<float> out(300, -9.0f);
    float* outputs[1] = {out.data()};
    // A good block comes first, which proves that the wiring works. Silence after the code is
    // swapped can then only come from the fault.
    rig.m_engine.Process(inputs, outputs, 0, 100, true);
    EXPECT_EQ(out[99], signals.a[99]);

    // Both variants load from address 0, through a 32-bit or a 64-bit register to suit the
    // platform. The part after "x86;" is common to both and copies the input, so without the fault
    // the signal would be heard.
    bad->UseCode("test:reads address 0", "x86_32;mov eax,0;mov eax,[eax];x86_64;mov rax,0;mov eax,[rax];x86;movaps xmm0,in0;movaps out0,xmm0;");
    rig.m_engine.RegenerateStreams(false);
    rig.m_engine.Process(inputs, outputs, 100, 100, true);
    // A second block after the fault must be silent too. The buffer was filled with -9, so the
    // zeros in frames 100 to 249 were really written.
    rig.m_engine.Process(inputs, outputs, 200, 50, true);
    for (int i = 100; i < 250; ++i)
        ASSERT_EQ(out[i], 0.0f) << "frame " << i;
    EXPECT_TRUE(rig.HostOutput()->HasFaulted());
    EXPECT_NE(rig.HostOutput()->GetProcess(), nullptr);

    bad->UseCode("test:passthrough", "movaps xmm0,in0;movaps out0,xmm0;");
    // New code alone is not enough: regenerating builds a program from it, and the output plays
    // again from frame 250.
    rig.m_engine.RegenerateStreams(false);
    rig.m_engine.Process(inputs, outputs, 250, 50, true);
    for (int i = 250; i < 300; ++i)
        ASSERT_EQ(out[i], signals.a[i]) << "frame " << i;
    // The record stays for the engine's report; later tests start clean.
    EXPECT_NE(GetStreamCrashRecord().faultAddress.load(), 0u);
    GetStreamCrashRecord().Clear();
    RunMode.store(savedMode);
}

// Code that reads address 0 at one sample inside a block: the samples before
// it are handed over, the rest of the block is silent, and the record names
// the per-sample program for the crash report.
TEST(GeneratedCodeFault, MidBlockKeepsTheSamplesBeforeAndRecordsTheProgram) {
    // Must match the number compared with ecx in the code string below.
    constexpr int kFaultAt = 37;
    const int32_t savedMode = RunMode.load();
    RunMode.store(2);
    // The record is shared by the whole process. Clearing it first makes sure that the values read
    // at the end come from this test's fault.
    GetStreamCrashRecord().Clear();
    Rig rig;
    Signals signals;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    TestStream* bad = rig.AddTest({ConnectorType::Stream}, {ConnectorType::Stream});
    bad->UseCode("test:faults at sample 37",
                 "cmp ecx,37;jne pass;x86_32;mov eax,0;mov eax,[eax];x86_64;mov rax,0;mov eax,[rax];x86;pass:movaps xmm0,in0;movaps out0,xmm0;");
    rig.Link(rig.HostInput(), 0, bad, 0);
    rig.Link(bad, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    // The code compares its own sample count with 37. Only if counting starts at 0 does that
    // sample fall on frame 37 of the buffer.
    ASSERT_EQ(rig.HostOutput()->GetSampleCounter(), 0);
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    std::vector<float> out(64, -9.0f);
    float* outputs[1] = {out.data()};
    rig.m_engine.Process(inputs, outputs, 0, 64, true);

    // Frames 0 to 36 keep the input. Frame 37, where the fault hits, and the rest up to 63 are
    // zero and not the -9 of the prefill.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[i], i < kFaultAt ? signals.a[i] : 0.0f) << "frame " << i;
    EXPECT_TRUE(rig.HostOutput()->HasFaulted());
    // The counter stands at the number of completed samples, 37, because the faulting one is not
    // counted.
    EXPECT_EQ(rig.HostOutput()->GetSampleCounter(), kFaultAt);
    const ExecutableBuffer& code = rig.HostOutput()->GetSampleCode();
    const auto base = reinterpret_cast<std::uintptr_t>(code.Data());
    const StreamCrashRecord& record = GetStreamCrashRecord();
    EXPECT_EQ(record.codeBase.load(), base);
    EXPECT_EQ(record.codeSize.load(), static_cast<int32_t>(code.Size()));
    const std::uintptr_t fault = record.faultAddress.load();
    // The recorded address is that of the faulting instruction, not address 0 that it tried to
    // read. It therefore has to lie from base up to, but not including, base plus the code size.
    EXPECT_TRUE(fault >= base && fault < base + code.Size()) << std::hex << fault;
    GetStreamCrashRecord().Clear();
    RunMode.store(savedMode);
}

}  // namespace

namespace {

// An event due exactly on the border of two blocks belongs to the end of the first one. It must
// not change that block's samples, yet it must have fired when the call returns.
TEST(Scheduler, AnEventAtTheEndOfABlockFiresAfterItsSamples) {
    Rig rig;
    Signals signals;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    rig.m_engine.AddHostMidiInput(0);
    auto* midi = dynamic_cast<CInst*>(rig.m_engine.m_midiVstInput);
    auto* converter = rig.Add(new NoteToFloat(&rig.m_engine, rig.Top()));
    CInst* mul = rig.Create(20);
    rig.Link(midi, 0, converter, 0);
    rig.Link(rig.HostInput(), 0, mul, 0);
    rig.Link(converter, 0, mul, 1);
    rig.Link(mul, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    std::vector<float> out(128);
    float* inputs[1] = {signals.a.data()};
    float* outputs[1] = {out.data()};
    auto* event = new CTimedEventMIDI(midi);
    event->m_message = MidiMessage(0x90, 0, 64, 100);
    event->m_targetPin = midi->m_outputs[0].get();
    // 64 frames from now is one past the last frame of the first block, which covers frames 0 to
    // 63.
    event->m_time = rig.m_engine.GetCurrentTime() + 64.0 / rig.m_engine.GetSampleRate();
    rig.m_engine.QueueTimedEvent(event);
    rig.m_engine.Process(inputs, outputs, 0, 64, true);
    // Read before the second call to Process, so an event that was held over to the next block
    // would still show the old value here.
    EXPECT_EQ(converter->m_value, 64.0f) << "fired in this block";
    rig.m_engine.Process(inputs, outputs, 64, 64, true);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(out[i], signals.a[i] * (i < 64 ? 3.0f : 64.0f)) << "frame " << i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wireless pairs between the host components.

namespace {

using streamtest::WirelessRoad;

TEST(MainRoadWireless, APairIntoASubModuleSoundsAsALink) {
    Signals signals;
    // The reference: the same signal through a plain link, rendered in a rig of its own that is
    // gone before the wireless one is built.
    std::vector<float> direct(kLength, -9.0f);
    {
        Rig rig;
        rig.m_engine.AddHostAudioInput(0);
        rig.m_engine.AddHostAudioOutput(0);
        rig.Link(rig.HostInput(), 0, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
        Render(rig, signals, direct, true);
    }
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    WirelessRoad road(rig, ConnectorType::Mono);
    CInstWirelessOut* output = road.AddOutput(rig.HostInput(), 0);
    road.Finish();
    // The pair is only checked after Finish. The program is also expected to be ready by then, as
    // this test does not call RegenerateStreams for the wireless rig.
    ASSERT_EQ(output->m_targets.size(), 1u);
    ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
    EXPECT_EQ(road.m_input->GetPinType(), ConnectorType::Mono);
    std::vector<float> out(kLength, -9.0f);
    Render(rig, signals, out, true);
    ExpectBits(out, [&](int i) { return direct[i]; });
}

// Two senders on one label act like two links into one input. The expected value is the bare sum a
// + b, bit for bit.
TEST(MainRoadWireless, TwoOutputsOfOneLabelAreSummedSampleBySample) {
    Signals signals;
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    rig.m_engine.AddHostAudioOutput(0);
    WirelessRoad road(rig, ConnectorType::Mono);
    road.AddOutput(rig.HostInput(), 0);
    road.AddOutput(rig.HostInput(), 1);
    road.Finish();
    ASSERT_EQ(road.m_input->m_sources.size(), 2u);
    ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
    std::vector<float> out(kLength, -9.0f);
    Render(rig, signals, out, true);
    ExpectBits(out, [&](int i) { return signals.a[i] + signals.b[i]; });
}

// The double sources' slots follow the input's mix slot; the first source
// also feeds host output 1 directly, so a mix that spilled over its slot
// would be heard there.
TEST(MainRoadWireless, TwoDoubleSourcesGiveTheDoubleSumAndLeaveTheirSlots) {
    Signals signals;
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    rig.m_engine.AddHostAudioOutput(0);
    rig.m_engine.AddHostAudioOutput(1);
    WirelessRoad road(rig, ConnectorType::StreamDouble);
    // Both adders have an open second input, so each passes its host input on as a double.
    CInst* first = rig.Create(522);
    CInst* second = rig.Create(522);
    rig.Link(rig.HostInput(), 0, first, 0);
    rig.Link(rig.HostInput(), 1, second, 0);
    for (CInst* source : {first, second}) {
        CInstWirelessOut* output = road.AddOutput(source, 0);
        // Set for each output before Finish, so that the source's double values are not treated as
        // mono.
        output->SetInputType(0, ConnectorType::StreamDouble);
    }
    rig.Link(first, 0, rig.HostOutput(), 1);
    road.Finish();
    ASSERT_EQ(road.m_input->m_sources.size(), 2u);
    ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
    std::vector<float> out0(kLength, -9.0f), out1(kLength, -9.0f);
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    // Render takes one output buffer and two are needed here, so the test cuts the blocks itself.
    // The last block is shortened to the frames left. Inside this loop first is a frame index and
    // hides the node of the same name.
    for (int first = 0; first < kLength; first += 1000)
        rig.m_engine.Process(inputs, outputs, first, std::min(1000, kLength - first), true);
    // The sum is formed in double and narrowed once at the host output, so the expected value does
    // the same.
    ExpectBits(out0, [&](int i) {
        return static_cast<float>(static_cast<double>(signals.a[i]) + static_cast<double>(signals.b[i]));
    });
    ExpectBits(out1, [&](int i) { return signals.a[i]; });
}

}  // namespace
