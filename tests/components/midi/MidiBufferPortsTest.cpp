// The MIDI buffer, the system-exclusive text components, the port components
// and the host MIDI output, on the bench.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/midi/InstMidiBuffer.h"
#include "components/midi/InstMidiPorts.h"
#include "components/midi/InstMidiSysex.h"
#include "components/midi/InstMidiVstOutput.h"
#include "components/midi/SysexText.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/TimedEventScheduler.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/MidiTestMessages.h"

namespace {

using miditest::DeleteComponent;
using miditest::Sysex;
using miditest::WithPort;
using miditest::Wire;

// Catalogue numbers passed to the bench's Create. The template argument used with them has to be
// the class that the number creates.
constexpr int kBuffer = 339;
constexpr int kStringToSysex = 506;
constexpr int kSysexToString = 505;
constexpr int kPort = 516;
constexpr int kFilterPort = 517;
constexpr int kSetPort = 518;
constexpr int kHostMidiOutput = 331;

// ---------------------------------------------------------------------------
// The buffer

struct BufferRig {
    // The buffer comes first because the sources and recorders attach to it. Input 0 takes
    // messages, input 1 releases them and input 2 clears them; output 1 fires on a release.
    BufferRig() {
        buffer = bench.Create<CInstMidiBuffer>(kBuffer);
        midi = bench.Feed(buffer, 0, ConnectorType::Midi);
        release = bench.Feed(buffer, 1, ConnectorType::Trigger);
        clear = bench.Feed(buffer, 2, ConnectorType::Trigger);
        out = bench.WatchMidi(buffer);
        released = bench.Watch(buffer, {1});
    }

    // Declared first, so it is destroyed last; the pointers below are to things it made.
    ComponentBench bench;
    CInstMidiBuffer* buffer = nullptr;
    BenchSource* midi = nullptr;
    BenchSource* release = nullptr;
    BenchSource* clear = nullptr;
    MidiRecorder* out = nullptr;
    TriggerRecorder* released = nullptr;
};

// Four kinds of message go in: a channel message with a port, a real-time byte, a system-exclusive
// message and another channel message. MidiText adds a suffix such as "port 2" when a port is set,
// so the plain "91 3C 64" shows that port 4 was dropped.
TEST(MidiBuffer, ReleasesInArrivalOrderWithPortMinusOneAndNoBuffer) {
    BufferRig rig;
    rig.midi->SendMidiNow(WithPort(Wire(0x91, 60, 100), 4));
    rig.midi->SendMidiNow(Wire(0xF8));
    rig.midi->SendMidiNow(Sysex({0xF0, 0x43, 0xF7}));
    rig.midi->SendMidiNow(Wire(0xB2, 7, 1));
    // Arrival alone sends nothing; messages wait for the release.
    EXPECT_TRUE(rig.out->arrivals.empty());
    rig.release->Fire();
    EXPECT_EQ(rig.out->Texts(), (std::vector<std::string>{"91 3C 64", "F8 00 00", "00 00 00", "B2 07 01"}));
    // The system-exclusive message keeps its place in the order but loses its bytes, which is why
    // its text above is "00 00 00". Pointer and length must both be cleared, or a receiver could
    // read data that is not there.
    EXPECT_EQ(rig.out->arrivals[2].message.sysexData, nullptr);
    EXPECT_EQ(rig.out->arrivals[2].message.sysexLength, 0u);
    EXPECT_EQ(rig.released->arrivals.size(), 1u);
    // The list is empty now: a second release fires only output 1.
    rig.out->Clear();
    rig.release->Fire();
    EXPECT_TRUE(rig.out->arrivals.empty());
    EXPECT_EQ(rig.released->arrivals.size(), 2u);
}

TEST(MidiBuffer, ClearEmptiesItAndInput0TriggersAreIgnored) {
    BufferRig rig;
    rig.midi->SendMidiNow(Wire(0x90, 1, 1));
    // This trigger arrives on the message input. Had it acted as a release, its message would show
    // up in the empty check below.
    rig.buffer->L2R_TriggerId(rig.bench.NewTriggerId(), 0);
    rig.clear->Fire();
    // Clearing is silent: output 1 belongs to the release, even when that finds nothing to send.
    EXPECT_TRUE(rig.released->arrivals.empty());
    rig.release->Fire();
    EXPECT_TRUE(rig.out->arrivals.empty());
    // The buffer still collects after a clear, and the cleared note 1 does not come back with note
    // 2.
    rig.midi->SendMidiNow(Wire(0x90, 2, 2));
    rig.release->Fire();
    EXPECT_EQ(rig.out->Texts(), std::vector<std::string>{"90 02 02"});
}

// A release whose output comes back into input 0 sends each message once; the
// ones that came back wait for the next release.
TEST(MidiBuffer, MessagesLoopedBackDuringAReleaseWaitForTheNext) {
    BufferRig rig;
    // Output 0 now feeds input 0, so each message sent is stored again while the release is still
    // running. A release that walked the growing list would never end.
    rig.bench.Join(rig.buffer, 0, rig.buffer, 0);
    for (uint8_t note = 1; note <= 40; ++note)
        rig.midi->SendMidiNow(Wire(0x90, note, 1));
    rig.release->Fire();
    EXPECT_EQ(rig.out->arrivals.size(), 40u);
    rig.release->Fire();
    // ASSERT, because the loop below indexes 80 entries. The expected notes run 1 to 40 twice: i =
    // 39 gives 40 and i = 40 gives 1 again.
    ASSERT_EQ(rig.out->arrivals.size(), 80u);
    for (size_t i = 0; i < 80; ++i)
        EXPECT_EQ(rig.out->arrivals[i].message.data1, i % 40 + 1);
}

// ---------------------------------------------------------------------------
// System-exclusive text

TEST(SysexText, TextToBytes) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // The results fit this reading: a leading F0 and a final F7 are the frame, which is added if
    // absent, the rest is cut into pairs, and a single last character is dropped. Spaces count as
    // characters, so "F0 43 F7" has the pairs " 4" and "3 ", giving 04 and 03. In "F0431F7" the
    // final F7 comes off first, leaving 43 and a lone 1, so no 1F appears. A sign is accepted
    // within a pair: "-1" gives FF.
    const Case cases[] = {
        {"", {0xF0, 0xF7}},
        {"43", {0xF0, 0x43, 0xF7}},
        {"f07ef7", {0xF0, 0x7E, 0xF7}},
        {"F07EF7", {0xF0, 0x7E, 0xF7}},
        {"F0 43 F7", {0xF0, 0x04, 0x03, 0xF7}},
        // A pair without a digit gives 0, as in scripts: repeating the byte
        // before it would put a second 0xF0 into "F0 zz".
        {"F0ZZ10F7", {0xF0, 0x00, 0x10, 0xF7}},
        {"F04312F7", {0xF0, 0x43, 0x12, 0xF7}},
        {"F0431F7", {0xF0, 0x43, 0xF7}},
        {"F0-1F7", {0xF0, 0xFF, 0xF7}},
        {"F0+1F7", {0xF0, 0x01, 0xF7}},
        {"F0 zz", {0xF0, 0x00, 0xF7}},
        {"F0xyzzF7", {0xF0, 0x00, 0x00, 0xF7}},
        {"4", {0xF0, 0xF7}},
        {"F7", {0xF0, 0xF7}},
        {"0102", {0xF0, 0x01, 0x02, 0xF7}},
        {"f0", {0xF0, 0xF7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SysexFromHexText(c.text), c.bytes);
    }
    // The literal is split because "\01" would be read as one octal escape instead of a NUL
    // followed by the digit 1. The length 6 is given because the string would otherwise end at the
    // NUL. The pair of NUL and 1 gives 0.
    const std::string withNul(
        "F0\0"
        "1F7",
        6);
    EXPECT_EQ(SysexFromHexText(withNul), (std::vector<uint8_t>{0xF0, 0x00, 0xF7}));
}

TEST(SysexText, BytesToText) {
    // Every byte becomes two upper-case digits, so 0x0A keeps its leading zero. No frame is added
    // in this direction: no bytes give an empty text, whereas an empty text gives F0 F7.
    const std::vector<uint8_t> bytes = {0xF0, 0x0A, 0x00, 0xFF, 0x7E, 0xF7};
    EXPECT_EQ(HexTextOfSysex(bytes), "F00A00FF7EF7");
    EXPECT_EQ(HexTextOfSysex({}), "");
}

TEST(MidiStringToSysex, SendsTheMessageOfTheTextAtEachTrigger) {
    ComponentBench bench;
    auto* toSysex = bench.Create<CInstMidiStringToSysex>(kStringToSysex);
    BenchSource* text = bench.Feed(toSysex, 0, ConnectorType::String);
    BenchSource* send = bench.Feed(toSysex, 1, ConnectorType::Trigger);
    MidiRecorder* out = bench.WatchMidi(toSysex);
    // Changing the text sends nothing; it is pulled when input 1 fires.
    text->stringValue = "F0 43 F7";
    const uint32_t id = send->Fire();
    EXPECT_EQ(text->GetPullCount(id), 1) << "pulled with the incoming id";
    text->stringValue = "";
    send->Fire();
    // A trigger on the text input must be ignored, so the list below still has two entries, the
    // second from the empty text.
    toSysex->L2R_TriggerId(bench.NewTriggerId(), 0);
    ASSERT_EQ(out->Texts(), (std::vector<std::string>{"F0 04 03 F7", "F0 F7"}));
    // The bytes travel in the system-exclusive data alone, so status and channel stay 0, and -1 is
    // the value for no port.
    const MidiMessage& first = out->arrivals[0].message;
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.channel, 0);
    EXPECT_EQ(first.port, -1);
    // The text is pulled under the incoming id, but the message goes out under a new one.
    EXPECT_NE(out->arrivals[0].id, id);
}

TEST(MidiSysexToString, KeepsTheTextOfTheLastSysexAndSaysSoFromOutput1) {
    ComponentBench bench;
    auto* toText = bench.Create<CInstMidiSysexToString>(kSysexToString);
    BenchSource* midi = bench.Feed(toText, 0, ConnectorType::Midi);
    TriggerRecorder* out = bench.Watch(toText, {0, 1});
    midi->SendMidiNow(Sysex({0xF0, 0x0A, 0xF7}));
    EXPECT_EQ(bench.PullString(toText, 0), CString("F00AF7"));
    // Output 0 is watched as well, to show that it is only pulled and never fires; the news comes
    // from output 1.
    EXPECT_EQ(out->Pins(), std::vector<int>{1});
    // A channel message neither replaces the stored text nor fires output 1.
    midi->SendMidiNow(Wire(0x90, 1, 1));
    EXPECT_EQ(bench.PullString(toText, 0), CString("F00AF7"));
    EXPECT_EQ(out->arrivals.size(), 1u);

    // Through the timed queue it works on the GUI queue; others are dropped first.
    TimedEventScheduler& queue = *bench.Engine().GetScheduler();
    // The message is turned away before it is queued, so it takes no place on the GUI queue.
    toText->SendMidi(Wire(0xF8), 0, 0);
    EXPECT_EQ(queue.GuiCount(), 0u);
    toText->SendMidi(Sysex({0xF0, 0x11, 0x22, 0xF7}), 0, 0);
    EXPECT_EQ(queue.GuiCount(), 1u);
    // SendMidi only queued the message, so the scheduler and the bench have to run before the new
    // text can be pulled.
    bench.Engine().GetScheduler()->RenderBlock(nullptr, 0, 1, true);
    bench.Advance(10);
    EXPECT_EQ(bench.PullString(toText, 0), CString("F01122F7"));
}

// ---------------------------------------------------------------------------
// Ports

TEST(MidiPort, FiresOnEveryChannelMessageAndIgnoresSysex) {
    ComponentBench bench;
    auto* port = bench.Create<CInstMidiPort>(kPort);
    BenchSource* midi = bench.Feed(port, 0, ConnectorType::Midi);
    TriggerRecorder* out = bench.Watch(port, {0});
    // Before the first message the port reads -1.
    EXPECT_EQ(bench.PullInt(port, 0), -1);
    struct Step {
        MidiMessage message;
        size_t fired;
        int port;
    };
    // The fired column is a running total, not a count per step. The second message has the same
    // port as the first and still fires. The system-exclusive one on port 9 changes neither count
    // nor port, and -300 shows that a port is not cut to a byte.
    const Step steps[] = {
        {WithPort(Wire(0x90, 1, 1), 5), 1, 5},
        {WithPort(Wire(0x80, 1, 1), 5), 2, 5},
        {WithPort(Sysex({0xF0, 0xF7}), 9), 2, 5},
        {WithPort(Wire(0xF8), -300), 3, -300},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(MidiText(step.message));
        midi->SendMidiNow(step.message);
        EXPECT_EQ(out->arrivals.size(), step.fired);
        EXPECT_EQ(bench.PullInt(port, 0), step.port);
    }
    // Output 1 does not carry the port: it reads 0, though the last port was -300.
    EXPECT_EQ(port->R2L_GetInt(bench.NewTriggerId(), 1), 0);
}

TEST(MidiFilterPort, PassesTheMessagesOfOnePortOnTheTimedQueue) {
    struct Case {
        int port;
        std::vector<std::string> passed;
    };
    // The two messages sent have ports -1 and 2. A setting of -1 matches only the message without
    // a port; it does not mean every port.
    const Case cases[] = {
        {-1, {"90 01 01"}},
        {2, {"90 02 02 port 2"}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // A new bench for each case, so no queued event or recorded message carries over.
        ComponentBench bench;
        auto* filter = bench.Create<CInstMidiFilterPort>(kFilterPort);
        BenchSource* midi = bench.Feed(filter, 0, ConnectorType::Midi);
        bench.Feed(filter, 1, ConnectorType::Int)->intValue = c.port;
        MidiRecorder* out = bench.WatchMidi(filter);
        midi->SendMidiNow(Wire(0x90, 1, 1));
        midi->SendMidiNow(WithPort(Wire(0x90, 2, 2), 2));
        // Passing messages go through the timed queue, so nothing may arrive until the bench
        // advances.
        EXPECT_TRUE(out->arrivals.empty());
        bench.Advance(10);
        EXPECT_EQ(out->Texts(), c.passed);
    }
}

TEST(MidiSetPort, RequeuesEveryMessageWithThePortWhileLinked) {
    ComponentBench bench;
    auto* setPort = bench.Create<CInstMidiSetPort>(kSetPort);
    BenchSource* midi = bench.Feed(setPort, 0, ConnectorType::Midi);
    MidiRecorder* out = bench.WatchMidi(setPort);
    // With nothing linked to input 1 the message keeps its own port 7, and the bytes of the
    // system-exclusive message below survive the queue.
    midi->SendMidiNow(WithPort(Wire(0x90, 1, 1), 7));
    midi->SendMidiNow(Sysex({0xF0, 0x01, 0xF7}));
    EXPECT_TRUE(out->arrivals.empty()) << "re-queued";
    bench.Advance(10);
    EXPECT_EQ(out->Texts(), (std::vector<std::string>{"90 01 01 port 7", "F0 01 F7"}));

    BenchSource* port = bench.Feed(setPort, 1, ConnectorType::Int);
    // 0x10003 is 65539; its low 16 bits are 3, which is the port expected below.
    port->intValue = 0x10003;  // truncated to 16 bits
    out->Clear();
    midi->SendMidiNow(WithPort(Wire(0x90, 1, 1), 7));
    bench.Advance(10);
    EXPECT_EQ(out->Texts(), std::vector<std::string>{"90 01 01 port 3"});
}

TEST(MidiSetPort, DeletedWithAnEventQueuedSendsNothing) {
    ComponentBench bench;
    auto* setPort = bench.Create<CInstMidiSetPort>(kSetPort);
    BenchSource* midi = bench.Feed(setPort, 0, ConnectorType::Midi);
    MidiRecorder* out = bench.WatchMidi(setPort);
    midi->SendMidiNow(Wire(0x90, 1, 1));
    EXPECT_EQ(bench.Engine().GetScheduler()->TimedCount(), 1u);
    // The queued event is aimed at the component, so deleting it has to remove the event too.
    // Otherwise the Advance below would deliver to freed memory.
    DeleteComponent(bench, setPort);
    EXPECT_EQ(bench.Engine().GetScheduler()->TimedCount(), 0u);
    bench.Advance(10);
    EXPECT_TRUE(out->arrivals.empty());
}

// A component deleted with events on the GUI queue (pin 99) takes them along.
TEST(MidiComponents, DeletedWithAGuiEventQueuedLeaveNothingBehind) {
    ComponentBench bench;
    auto* toText = bench.Create<CInstMidiSysexToString>(kSysexToString);
    toText->SendMidi(Sysex({0xF0, 0x01, 0xF7}), 0, 0);
    EXPECT_EQ(bench.Engine().GetScheduler()->GuiCount(), 1u);
    DeleteComponent(bench, toText);
    EXPECT_EQ(bench.Engine().GetScheduler()->GuiCount(), 0u);
    // No expectation follows: these two calls give an event left behind the chance to run, which
    // would then touch the deleted component.
    bench.Engine().GetScheduler()->RenderBlock(nullptr, 0, 1, true);
    bench.Advance(10);
}

// ---------------------------------------------------------------------------
// The host MIDI output

intptr_t CountHostCalls(void* context, int code, intptr_t) {
    if (code == 1)
        ++*static_cast<int*>(context);
    return 0;
}

TEST(MidiVstOutput, HandsMessagesToTheHostOnlyInThePluginRunMode) {
    ComponentBench bench;
    int calls = 0;
    CSynth& engine = bench.Engine();
    engine.m_hostCallback = &CountHostCalls;
    engine.m_hostContext = &calls;
    // Both callbacks share one counter, so a message that went out through either of them in the
    // wrong mode is noticed.
    engine.m_hostedCallback = &CountHostCalls;
    engine.m_hostedContext = &calls;
    auto* output = bench.Create<CInstMidiVstOutput>(kHostMidiOutput);
    BenchSource* midi = bench.Feed(output, 0, ConnectorType::Midi);
    // RunMode is shared by the whole test program, so it is put back after the loop for the tests
    // that follow.
    const int32_t savedMode = RunMode.load();
    for (const int mode : {0, 1, 3, 4, 2}) {
        SCOPED_TRACE(mode);
        RunMode = mode;
        calls = 0;
        midi->SendMidiNow(Wire(0x90, 1, 1));
        midi->SendMidiNow(Sysex({0xF0, 0xF7}));
        // In mode 2 the two calls are one for the channel message and one for the system-exclusive
        // one, which is handed over even with no bytes inside its frame.
        EXPECT_EQ(calls, mode == 2 ? 2 : 0);
    }
    RunMode = savedMode;
    // calls is declared after the bench and so dies before it. Without these resets, a host call
    // made while the engine shuts down would write to a dead variable.
    engine.m_hostCallback = nullptr;
    engine.m_hostedCallback = nullptr;
}

TEST(MidiVstOutput, TheEngineMakesItForTheRootsMidiOutputAndForgetsItWhenDeleted) {
    ComponentBench bench;
    CSynth& engine = bench.Engine();
    CInstCustom& top = bench.Root();
    // A module nested in the bench's top one plays the plug-in's root. Typing its output port as
    // MIDI gives it the single output that AddHostMidiOutput(0) is to connect.
    auto* root = new CInstCustom(0, &engine, &top, 0, 0);
    top.GetContents().AddInst(root);
    CInst* port = CreateInstById(139, &engine, root, 20, 2);
    root->GetContents().AddInst(port);
    port->SetInputType(0, ConnectorType::Midi);
    ASSERT_EQ(root->GetOutputCount(), 1);
    // The engine sees the nested module as its root just for this call; the bench's own module is
    // restored straight after.
    engine.m_rootModule = root;
    engine.AddHostMidiOutput(0);
    engine.m_rootModule = &top;
    ASSERT_TRUE(engine.HasHostMidiOutput());
    std::vector<CInst*> outputs;
    // The component is looked for in the top module, beside the nested root and not within it; the
    // link count below shows that it was connected to the root's output.
    top.GetContents().CollectInstsByTypeId(outputs, kHostMidiOutput);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(root->m_outputs[0]->GetLinkCount(), 1);
    // One placed by hand is not the engine's output; deleting it changes nothing.
    CInst* placed = bench.Create(kHostMidiOutput);
    DeleteComponent(bench, placed);
    EXPECT_TRUE(engine.HasHostMidiOutput());
    // Deleting the engine's own output must also clear the engine's record of it, or the engine
    // would keep a pointer to a deleted component.
    DeleteComponent(bench, outputs[0]);
    EXPECT_FALSE(engine.HasHostMidiOutput());
}

}  // namespace
