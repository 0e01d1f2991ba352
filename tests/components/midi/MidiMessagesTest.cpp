// The components that build, split and filter MIDI messages, on the bench:
// messages in from sources, out into MIDI recorders, the engine's timed and
// GUI queues driven by the manual clock.
#include <gtest/gtest.h>

#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiEvent.h"
#include "components/midi/InstMidiFilters.h"
#include "components/midi/InstMidiMono.h"
#include "components/midi/InstMidiValues.h"
#include "engine/StreamInterfaces.h"
#include "engine/Ticker.h"
#include "engine/TimedEventScheduler.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/MidiTestMessages.h"

namespace {

using miditest::DeleteComponent;
using miditest::Sysex;
using miditest::Wire;

// Tests the components that build, time, split and filter MIDI messages, mostly on a bench that
// links sources to their inputs and recorders to their outputs. Some components answer inside the
// call that delivers a message, and the recorder can be read straight away. Others put their work
// on the engine's scheduler, where it waits until Advance moves the manual clock, so such a test
// fires, checks that nothing came out, advances and then reads. A few tests build a component with
// no engine at all, to show what it does without a queue or a sample rate.
constexpr int kMidiEvent = 199;
constexpr int kNoteEvent = 263;
constexpr int kController = 166;
constexpr int kPitchBend = 228;
constexpr int kAftertouch = 234;
constexpr int kMidiToInt = 235;
constexpr int kNoteEqual = 212;
constexpr int kChannelFilter = 367;
constexpr int kMono = 239;
constexpr int kMessagesMidiInput = 6;

// On Linux /proc/self/task has one directory for each thread of the process, named by its id.
// Skipping names that start with a dot leaves out the entries for the directory itself and its
// parent. The result is 0 if the directory cannot be opened.
int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// ---------------------------------------------------------------------------
// A message from four numbers

struct EventRig {
    // Inputs 0 to 3 take status, channel and the two data bytes; input 4 is the trigger that
    // sends.
    EventRig() {
        event = bench.Create<CInstMidiEvent>(kMidiEvent);
        for (int pin = 0; pin < 4; ++pin)
            inputs[pin] = bench.Feed(event, pin, ConnectorType::Int);
        send = bench.Feed(event, 4, ConnectorType::Trigger);
        out = bench.WatchMidi(event);
    }
    // The texts sent by one trigger.
    std::vector<std::string> Send(int status, int channel, int data1, int data2) {
        const int values[] = {status, channel, data1, data2};
        for (int pin = 0; pin < 4; ++pin)
            inputs[pin]->intValue = values[pin];
        // Changing the sources' values sends nothing by itself. The recorder is emptied right
        // before the trigger, so the returned texts come from that one trigger.
        out->Clear();
        send->Fire();
        return out->Texts();
    }

    // Declared first, so it exists before the constructor body creates anything on it. The
    // pointers below refer to objects on this bench and are not deleted by the rig.
    ComponentBench bench;
    CInstMidiEvent* event = nullptr;
    BenchSource* inputs[4] = {};
    BenchSource* send = nullptr;
    MidiRecorder* out = nullptr;
};

TEST(MidiEvent, BuildsOneMessageFromFourNumbers) {
    struct Case {
        const char* what;
        int status, channel, data1, data2;
        std::vector<std::string> sent;
    };
    // Channels count from 1 and go into the low nibble as channel minus 1, so 0x90 on channel 3 is
    // sent as 92. Numbers are first cut to their low byte: 0x1B0 gives B0, 0x102 gives channel 2
    // and 0x1C8 gives C8, hence B1 C8 FF. Channels are then held within 1 to 16, which is why -1,
    // cut to 255, ends up as 16.
    const Case cases[] = {
        {"a note on channel 3", 0x90, 3, 60, 100, {"92 3C 64"}},
        {"channel 0 plays on channel 1", 0x90, 0, 60, 100, {"90 3C 64"}},
        {"channel 17 plays on 16", 0x90, 17, 60, 100, {"9F 3C 64"}},
        {"channel -1 (low byte 255) plays on 16", 0x90, -1, 60, 100, {"9F 3C 64"}},
        {"a status nibble below 0x80 is kept", 0x45, 1, 1, 2, {"40 01 02"}},
        {"only the low bytes count; data bytes are not masked", 0x1B0, 0x102, 0x1C8, 0xFF, {"B1 C8 FF"}},
        {"0xF0 sends nothing", 0xF0, 1, 1, 1, {}},
        {"0xF7 sends nothing", 0xF7, 1, 1, 1, {}},
        {"a clock is a system message", 0xF8, 5, 0, 0, {"F8 00 00"}},
        {"a song position keeps its data", 0xF2, 0, 0x10, 0x20, {"F2 10 20"}},
    };
    EventRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rig.Send(c.status, c.channel, c.data1, c.data2), c.sent);
    }
}

TEST(MidiEvent, SystemStatusBytesRoundTripAndTheTriggerIdTravels) {
    EventRig rig;
    // F0 is left out of the range and F7 skipped in the loop, as the component sends nothing for
    // either.
    for (int status = 0xF1; status <= 0xFF; ++status) {
        if (status == 0xF7)
            continue;
        rig.Send(status, 1, 0, 0);
        ASSERT_EQ(rig.out->arrivals.size(), 1u) << status;
        const MidiMessage& sent = rig.out->arrivals[0].message;
        EXPECT_EQ(sent.GetStatusByte(), status);
        // The status field holds the high nibble alone, even for system messages. Code that has to
        // tell a clock from a song position needs GetStatusByte, which gives the whole byte.
        EXPECT_EQ(sent.status, 0xF0);
        EXPECT_EQ(sent.port, -1);
    }
    rig.inputs[0]->intValue = 0x90;
    rig.out->Clear();
    const uint32_t id = rig.send->Fire();
    ASSERT_EQ(rig.out->arrivals.size(), 1u);
    EXPECT_EQ(rig.out->arrivals[0].id, id);
    // Only input 4 sends.
    rig.out->Clear();
    // The component is triggered directly on the four number inputs; new values are taken without
    // sending a message.
    for (int pin = 0; pin < 4; ++pin)
        rig.event->L2R_TriggerId(rig.bench.NewTriggerId(), pin);
    EXPECT_TRUE(rig.out->arrivals.empty());
}

// ---------------------------------------------------------------------------
// A note of fixed length

struct NoteRig {
    // Takes the four values in input order: channel, note, velocity, then duration in
    // milliseconds.
    NoteRig(int channel, int note, int velocity, int duration) {
        notes = bench.CreateAsLoaded<CInstMidiNoteEvent>(kNoteEvent);
        const int values[] = {channel, note, velocity, duration};
        for (int pin = 0; pin < 4; ++pin)
            bench.Feed(notes, pin, ConnectorType::Int)->intValue = values[pin];
        play = bench.Feed(notes, 4, ConnectorType::Trigger);
        out = bench.WatchMidi(notes);
        // The component reads its numbers at init, so the sources have to be linked and set before
        // this call. Values set later count after a trigger on their input.
        bench.RunPendingInits();
    }

    ComponentBench bench;
    CInstMidiNoteEvent* notes = nullptr;
    BenchSource* play = nullptr;
    MidiRecorder* out = nullptr;
};

TEST(MidiNoteEvent, TheNoteOffFollowsByTheDurationOnTheEngineClock) {
    struct Case {
        int duration;
        double expectedSeconds;
    };
    // 250 ms becomes 0.25 s on the engine clock. A negative duration counts as 0, so the note-off
    // gets the same time as its note-on.
    for (const Case c : {Case{250, 0.25}, Case{1, 0.001}, Case{0, 0.0}, Case{-40, 0.0}}) {
        SCOPED_TRACE(c.duration);
        NoteRig rig(3, 60, 100, c.duration);
        rig.play->Fire();
        EXPECT_TRUE(rig.out->arrivals.empty()) << "both wait on the timed queue";
        rig.bench.Advance(10);
        ASSERT_FALSE(rig.out->arrivals.empty());
        EXPECT_EQ(rig.out->Texts()[0], "92 3C 64");
        // Moves on in small steps until the note-off has come, and gives up after 40 so that a
        // lost one fails the test instead of hanging it.
        for (int step = 0; step < 40 && rig.out->arrivals.size() < 2; ++step)
            rig.bench.Advance(10);
        ASSERT_EQ(rig.out->Texts(), (std::vector<std::string>{"92 3C 64", "82 3C 00"}));
        // The arrival times are those of the events, not of the clock steps. That is how a 1 ms
        // note can be measured although the clock moves by 10.
        EXPECT_DOUBLE_EQ(rig.out->arrivals[1].time - rig.out->arrivals[0].time, c.expectedSeconds);
        // The note-off is an event of its own with a new trigger id, so components further on do
        // not take it for a repeat of the note-on.
        EXPECT_NE(rig.out->arrivals[0].id, rig.out->arrivals[1].id);
    }
}

TEST(MidiNoteEvent, ValuesAreReadAtInitAndAtTheirTriggers) {
    ComponentBench bench;
    auto* notes = bench.CreateAsLoaded<CInstMidiNoteEvent>(kNoteEvent);
    BenchSource* note = bench.Feed(notes, 1, ConnectorType::Int);
    note->intValue = 0x140;  // only the low byte goes out
    BenchSource* play = bench.Feed(notes, 4, ConnectorType::Trigger);
    MidiRecorder* out = bench.WatchMidi(notes);
    bench.RunPendingInits();
    // An unlinked channel is 1; velocity and duration were read as 0.
    play->Fire();
    bench.Advance(10);
    EXPECT_EQ(out->Texts(), (std::vector<std::string>{"90 40 00", "80 40 00"}));
    note->intValue = 61;
    play->Fire();
    bench.Advance(10);
    EXPECT_EQ(out->Texts().back(), "80 40 00") << "the note is read only at its trigger";
    // This trigger makes the component read the 61 set earlier, which then goes out as 3D.
    notes->L2R_TriggerId(bench.NewTriggerId(), 1);
    out->Clear();
    play->Fire();
    bench.Advance(10);
    EXPECT_EQ(out->Texts(), (std::vector<std::string>{"90 3D 00", "80 3D 00"}));
}

TEST(MidiNoteEvent, QuickTriggersOverlapTheirNotes) {
    {
        // Notes start at 0 and 20 and last 100, so their note-offs are due at 100 and 120, after
        // both note-ons. The second trigger neither shortens nor replaces the first note.
        NoteRig rig(1, 60, 90, 100);
        rig.play->Fire();
        rig.bench.Advance(20);
        rig.play->Fire();
        for (int step = 0; step < 20; ++step)
            rig.bench.Advance(10);
        EXPECT_EQ(rig.out->Texts(), (std::vector<std::string>{"90 3C 5A", "90 3C 5A", "80 3C 00", "80 3C 00"}));
    }
    // One bench at a time: each holds the manual clock.
    NoteRig zero(1, 61, 90, 0);
    // The manual clock stands still between the two triggers, so all four events have the same
    // time and come out in the order they were queued.
    zero.play->Fire();
    zero.play->Fire();
    zero.bench.Advance(10);
    // Each note-off right after its note-on.
    EXPECT_EQ(zero.out->Texts(), (std::vector<std::string>{"90 3D 5A", "80 3D 00", "90 3D 5A", "80 3D 00"}));
}

TEST(MidiNoteEvent, ManyTriggersStartNoThread) {
    NoteRig rig(1, 60, 100, 50);
    // Counted after the rig is built, so threads that the bench may have started are already
    // included.
    const int before = ThreadCount();
    for (int i = 0; i < 1000; ++i)
        rig.play->Fire();
    // A thread per note would leave a thousand waiting for their note-offs. One
    // more may be the sanitizer's or libc's own, started late on a loaded machine.
    EXPECT_LE(ThreadCount(), before + 1);
    // One note-on and one note-off for each of the 1000 triggers, all waiting because the clock
    // has not moved yet.
    EXPECT_EQ(rig.bench.Engine().GetScheduler()->TimedCount(), 2000u);
    for (int step = 0; step < 10; ++step)
        rig.bench.Advance(10);
    EXPECT_EQ(rig.out->arrivals.size(), 2000u);
}

TEST(MidiNoteEvent, DeletedWithItsNoteOffPendingSendsNothingMore) {
    NoteRig rig(1, 60, 100, 500);
    rig.play->Fire();
    // Lets the note-on out and leaves the note-off, due at 500, on the queue.
    rig.bench.Advance(10);
    ASSERT_EQ(rig.out->arrivals.size(), 1u);
    DeleteComponent(rig.bench, rig.notes);
    // Deleting the component takes its pending events off the queue. An event left there would
    // later be delivered to a component that no longer exists.
    EXPECT_EQ(rig.bench.Engine().GetScheduler()->TimedCount(), 0u);
    // Sixty steps of 10 go well past the time the note-off was due.
    for (int step = 0; step < 60; ++step)
        rig.bench.Advance(10);
    EXPECT_EQ(rig.out->arrivals.size(), 1u);
}

TEST(MidiNoteEvent, WithoutAnEngineSendsBothAtOnce) {
    // The module and the components in it have no engine, so there is no timed queue for the
    // note-off to wait on.
    CInstCustom module(0, nullptr, nullptr, 0, 0);
    auto* notes = new CInstMidiNoteEvent(kNoteEvent, nullptr, &module, 0, 0);
    module.GetContents().AddInst(notes);
    auto* out = new MidiRecorder(&module, 1);
    module.GetContents().AddInst(out);
    module.LinkInsts(notes, out, 0, 0);
    // No init has run, so the component still has the values it was built with: channel 1, note 64
    // (40) and velocity 127 (7F). After an init, an unlinked velocity is read as 0 instead.
    notes->L2R_TriggerId(1, 4);
    EXPECT_EQ(out->Texts(), (std::vector<std::string>{"90 40 7F", "80 40 00"}));
}

// ---------------------------------------------------------------------------
// Values from MIDI

TEST(MidiValues, MessagesTheyIgnoreQueueNothing) {
    struct Case {
        int id;
        MidiMessage message;
        bool queued;
    };
    // The controller's number is not linked and stands at 0, so data byte 0 matches and 1 does
    // not. Aftertouch wants channel pressure (D) and not key pressure (A). The note priority
    // component queues a release even for a note it does not hold; whether it changes anything is
    // decided at delivery.
    const Case cases[] = {
        {kController, Wire(0xB3, 0, 5), true},
        {kController, Wire(0xB3, 1, 5), false},
        {kController, Wire(0x93, 0, 5), false},
        {kPitchBend, Wire(0xE0, 1, 2), true},
        {kPitchBend, Wire(0xD0, 1, 2), false},
        {kAftertouch, Wire(0xD5, 1), true},
        {kAftertouch, Wire(0xA5, 1, 2), false},
        {kMidiToInt, Wire(0xF8), true},
        {kMidiToInt, MidiMessage(), false},
        {kMidiToInt, Sysex({0xF0, 0x01, 0xF7}), false},
        {kMono, Wire(0x90, 60, 1), true},
        {kMono, Wire(0x80, 60, 1), true},
        {kMono, Wire(0xB0, 60, 1), false},
    };
    ComponentBench bench;
    TimedEventScheduler& queue = *bench.Engine().GetScheduler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(MidiText(c.message));
        CInst* component = bench.Create(c.id);
        // The clock does not move in this test, so messages queued by earlier cases are still
        // there. The difference shows what this one message added.
        const size_t before = queue.GuiCount();
        component->SendMidi(c.message, 0, 0);
        EXPECT_EQ(queue.GuiCount() - before, c.queued ? 1u : 0u);
    }
}

TEST(MidiController, ChangesFireTheValueAndEveryMessageTheTrigger) {
    ComponentBench bench;
    auto* controller = bench.CreateAsLoaded<CInstMidiCC>(kController);
    BenchSource* number = bench.Feed(controller, 1, ConnectorType::Int);
    // The number is set before the pending inits run, because that is when the component first
    // reads it.
    number->intValue = 7;
    BenchSource* midi = bench.Feed(controller, 0, ConnectorType::Midi);
    TriggerRecorder* out = bench.Watch(controller, {0, 1});
    bench.RunPendingInits();
    struct Step {
        MidiMessage message;
        std::vector<int> pins;
        int value;
    };
    // The value output fires when the value changes, the trigger output for every matching
    // message. The second step therefore fires output 1 alone: it repeats 64, and its other
    // channel makes no difference. Another controller number or a note leaves both outputs and the
    // value as they were.
    const Step steps[] = {
        {Wire(0xB0, 7, 64), {0, 1}, 64},
        {Wire(0xB5, 7, 64), {1}, 64},
        {Wire(0xB0, 8, 10), {}, 64},
        {Wire(0x90, 7, 10), {}, 64},
        {Wire(0xB0, 7, 0), {0, 1}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(MidiText(step.message));
        out->Clear();
        midi->SendMidiNow(step.message);
        EXPECT_EQ(out->Pins(), step.pins);
        EXPECT_EQ(bench.PullInt(controller, 0), step.value);
    }
    EXPECT_NE(out->arrivals.size(), 0u);
    // A new number counts from its trigger on.
    number->intValue = 8;
    // Changing the source is not enough; the component goes on matching 7 until this trigger makes
    // it read the 8.
    controller->L2R_TriggerId(bench.NewTriggerId(), 1);
    out->Clear();
    midi->SendMidiNow(Wire(0xB0, 8, 10));
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1}));
}

// Host controller 7 on its way to a controller component set to 7: the timed
// queue moves it to the GUI queue, and only its delivery there raises the
// deferred-redraw switch.
TEST(MidiController, HostMessagesChangeTheValueOnTheGuiQueueWithRedrawsDeferred) {
    // Run with the switch lowered and raised, to show that delivery restores the earlier state and
    // does not simply clear it.
    for (const uint8_t raisedBefore : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(raisedBefore);
        ComponentBench bench;
        CInst* hostInput = bench.Create(kMessagesMidiInput);
        ASSERT_NE(hostInput, nullptr);
        bench.Engine().SetMidiVstInput(dynamic_cast<IHostMidiInput*>(hostInput));
        auto* controller = bench.Create<CInstMidiCC>(kController);
        bench.Feed(controller, 1, ConnectorType::Int)->intValue = 7;
        controller->L2R_TriggerId(bench.NewTriggerId(), 1);
        bench.Join(hostInput, 0, controller, 0);
        TriggerRecorder* out = bench.Watch(controller, {0, 1});
        std::vector<uint8_t> raisedDuringTriggers;
        // The switch is sampled while the triggers fire. Reading it after the delivery would miss
        // it, since it has been restored by then.
        out->onArrival = [&](uint32_t, int) { raisedDuringTriggers.push_back(g_deferRedraw.load()); };
        g_deferRedraw = raisedBefore;

        bench.Engine().ReceiveHostMidi(Wire(0xB0, 7, 100));
        // Rendering a block lets the timed queue hand the event on. It is then counted on the GUI
        // queue, but the controller has not changed yet.
        bench.Engine().GetScheduler()->RenderBlock(nullptr, 0, 64, true);
        EXPECT_EQ(bench.PullInt(controller, 0), 0) << "waits for the GUI queue";
        EXPECT_EQ(bench.Engine().GetScheduler()->GuiCount(), 1u);
        EXPECT_TRUE(out->arrivals.empty());
        bench.Advance(10);
        EXPECT_EQ(bench.PullInt(controller, 0), 100);
        EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1}));
        // One sample for each of the two triggers, both taken with the switch raised, whatever it
        // was before.
        EXPECT_EQ(raisedDuringTriggers, (std::vector<uint8_t>{1, 1}));
        EXPECT_EQ(g_deferRedraw.load(), raisedBefore);
        // The switch is global and outlives the bench, so it is lowered for the next round and for
        // later tests.
        g_deferRedraw = 0;
    }
}

TEST(MidiPitchBend, CentredWhileLinkedAndChangesOnly) {
    ComponentBench bench;
    auto* bend = bench.Create<CInstMidiPitchBend>(kPitchBend);
    // The centre of the 14-bit range, 0x40 times 128, is there before any message has come.
    EXPECT_EQ(bench.PullInt(bend, 0), 8192);
    // The source is added without a link, because the test needs the link itself to remove it and
    // make it again.
    BenchSource* midi = bench.AddSource(ConnectorType::Midi);
    CLink* link = bench.Link(midi, 0, bend, 0);
    bench.Unlink(link);
    EXPECT_EQ(bench.PullInt(bend, 0), 0) << "unlinked";
    bench.Link(midi, 0, bend, 0);
    EXPECT_EQ(bench.PullInt(bend, 0), 8192) << "linked";
    TriggerRecorder* out = bench.Watch(bend, {0});
    struct Step {
        MidiMessage message;
        int fired;
        int value;
    };
    // The second data byte counts 128 times as much as the first: 7F 7F gives 127 * 128 + 127 =
    // 16383, and 01 00 gives 1. The first step fires nothing because 00 40 equals the centre value
    // already held, and the last because it repeats the 1.
    const Step steps[] = {
        {Wire(0xE0, 0x00, 0x40), 0, 8192},
        {Wire(0xE3, 0x7F, 0x7F), 1, 16383},
        {Wire(0xB0, 0x00, 0x00), 0, 16383},
        {Wire(0xE0, 0x01, 0x00), 1, 1},
        {Wire(0xE0, 0x01, 0x00), 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(MidiText(step.message));
        out->Clear();
        midi->SendMidiNow(step.message);
        EXPECT_EQ(static_cast<int>(out->arrivals.size()), step.fired);
        EXPECT_EQ(bench.PullInt(bend, 0), step.value);
        // The float output gives the same number as the integer one, not a value scaled to a
        // range.
        EXPECT_EQ(bend->R2L_GetFloat(bench.NewTriggerId(), 0), static_cast<float>(step.value));
    }
}

TEST(MidiAftertouch, ChannelPressureOnlyOnAnyChannel) {
    ComponentBench bench;
    auto* pressure = bench.Create<CInstMidiAftertouch>(kAftertouch);
    BenchSource* midi = bench.Feed(pressure, 0, ConnectorType::Midi);
    TriggerRecorder* out = bench.Watch(pressure, {0});
    EXPECT_EQ(bench.PullInt(pressure, 0), 0);
    midi->SendMidiNow(Wire(0xA0, 60, 50));
    midi->SendMidiNow(Wire(0xDA, 77));
    midi->SendMidiNow(Wire(0xD0, 77));
    // Key pressure is ignored, the first channel pressure changes the value to 77, and the second
    // repeats 77 on another channel. That leaves one trigger.
    EXPECT_EQ(out->arrivals.size(), 1u);
    EXPECT_EQ(bench.PullInt(pressure, 0), 77);
}

TEST(MidiToInt, SplitsEveryFieldAndFiresAllFiveOutputs) {
    struct Case {
        const char* what;
        MidiMessage message;
        std::optional<std::vector<int>> fields;  // none: ignored
    };
    // A channel message is split into its high nibble and a channel counted from 1, so 93 gives
    // 0x90 and 4. A system message keeps its whole status byte and reports channel 0. Data bytes
    // above 127 pass through unchanged.
    const Case cases[] = {
        {"a note", Wire(0x93, 60, 100), std::vector<int>{0x90, 4, 60, 100}},
        {"a clock", Wire(0xF8), std::vector<int>{248, 0, 0, 0}},
        {"a song position", Wire(0xF2, 1, 2), std::vector<int>{0xF2, 0, 1, 2}},
        {"unmasked data bytes", MidiMessage(0xB0, 16, 200, 255), std::vector<int>{0xB0, 16, 200, 255}},
        {"status 0", MidiMessage(0, 1, 5, 5), std::nullopt},
        {"system exclusive", Sysex({0xF0, 0x7E, 0xF7}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new component for each case, so an ignored message has to show the initial zeros and
        // not the fields of the case before.
        ComponentBench bench;
        auto* split = bench.Create<CInstMidiToInt>(kMidiToInt);
        BenchSource* midi = bench.Feed(split, 0, ConnectorType::Midi);
        TriggerRecorder* out = bench.Watch(split, {0, 1, 2, 3, 4});
        midi->SendMidiNow(c.message);
        std::vector<int> fields;
        for (int output = 0; output < 4; ++output)
            fields.push_back(bench.PullInt(split, output));
        if (c.fields) {
            EXPECT_EQ(fields, *c.fields);
            EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
        } else {
            EXPECT_EQ(fields, (std::vector<int>{0, 0, 0, 0}));
            EXPECT_TRUE(out->arrivals.empty());
        }
        // Output 4 is a plain trigger that fires after the four fields; pulled as a number it
        // gives 0.
        EXPECT_EQ(split->R2L_GetInt(bench.NewTriggerId(), 4), 0);
    }
}

// ---------------------------------------------------------------------------
// Filters

TEST(MidiNoteEqual, PassesEveryMessageWhoseFirstDataByteMatchesOnTheTimedQueue) {
    ComponentBench bench;
    auto* equal = bench.Create<CInstMidiNoteEqual>(kNoteEqual);
    BenchSource* midi = bench.Feed(equal, 0, ConnectorType::Midi);
    bench.Feed(equal, 1, ConnectorType::Int)->intValue = 64;
    MidiRecorder* out = bench.WatchMidi(equal);
    // The comparison looks at the first data byte and nothing else, so a controller numbered 64 on
    // another channel passes just like the note. The port is set to show that a message keeps it
    // on its way through the queue.
    for (const MidiMessage& message : {Wire(0x90, 64, 1), Wire(0xB2, 64, 127), Wire(0x90, 65, 1), Wire(0xF8)})
        midi->SendMidiNow(miditest::WithPort(message, 3));
    EXPECT_TRUE(out->arrivals.empty()) << "queued, not sent";
    bench.Advance(10);
    EXPECT_EQ(out->Texts(), (std::vector<std::string>{"90 40 01 port 3", "B2 40 7F port 3"}));

    CInstCustom module(0, nullptr, nullptr, 0, 0);
    CInstMidiNoteEqual detached(kNoteEqual, nullptr, &module, 0, 0);
    detached.L2R_Midi(1, Wire(0x90, 0, 1), 0);  // no engine: nothing, and no crash
}

TEST(MidiChannelFilter, PassesOneChannelAtOnceAndSystemMessagesAsChannelZero) {
    struct Case {
        int channel;
        MidiMessage message;
        bool passes;
    };
    // The low nibble of F8 would read as channel 9 and that of FA as channel 11. The cases at 9
    // and 11 make sure that it is not taken for a channel. Channel 0 stands for system messages,
    // system exclusive included, and does not mean every channel: a note on channel 1 is stopped
    // there.
    const Case cases[] = {
        {3, Wire(0x92, 60, 1), true},
        {3, Wire(0x93, 60, 1), false},
        {0, Wire(0xF8), true},
        {9, Wire(0xF8), false},
        {0, Wire(0xFA), true},
        {11, Wire(0xFA), false},
        {0, Wire(0x90, 60, 1), false},
        {0, Sysex({0xF0, 0x01, 0xF7}), true},
        {16, Wire(0xBF, 1, 2), true},
    };
    ComponentBench bench;
    auto* filter = bench.Create<CInstMidiChannelFilter>(kChannelFilter);
    BenchSource* midi = bench.Feed(filter, 0, ConnectorType::Midi);
    BenchSource* channel = bench.Feed(filter, 1, ConnectorType::Int);
    MidiRecorder* out = bench.WatchMidi(filter);
    for (const Case& c : cases) {
        SCOPED_TRACE(MidiText(c.message) + " at channel " + std::to_string(c.channel));
        channel->intValue = c.channel;
        out->Clear();
        const uint32_t id = midi->SendMidiNow(c.message);
        ASSERT_EQ(out->arrivals.size(), c.passes ? 1u : 0u);
        if (c.passes) {
            // The message is passed on inside the same call and keeps its trigger id.
            EXPECT_EQ(out->arrivals[0].id, id);
            // The channel is pulled once for each message, under that message's id. A new value on
            // the source therefore counts at once, without a trigger.
            EXPECT_EQ(channel->GetPullCount(id), 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Last-note priority

TEST(MidiMono, LastNotePriorityOverTheHeldNotes) {
    struct Case {
        const char* what;
        std::vector<MidiMessage> messages;
        int note;
        int held;
        int triggers;  // arrivals at the three outputs
    };
    // Each change to the held notes fires the three outputs, so three changes make 9 triggers and
    // four make 12. Releasing 60 while 64 is current still counts, because the number of held
    // notes drops. The release on 81 ends a note pressed on 90, so the channel is not compared.
    const Case cases[] = {
        {"press 60, 64, release 64", {Wire(0x90, 60, 1), Wire(0x90, 64, 1), Wire(0x80, 64, 0)}, 60, 1, 9},
        {"press 60, 64, release 60", {Wire(0x90, 60, 1), Wire(0x90, 64, 1), Wire(0x80, 60, 0)}, 64, 1, 9},
        {"the last release keeps the note", {Wire(0x90, 60, 1), Wire(0x80, 60, 0)}, 60, 0, 6},
        {"press 60, 62, 64, release 64: the latest still held", {Wire(0x90, 60, 1), Wire(0x90, 62, 1), Wire(0x90, 64, 1), Wire(0x81, 64, 0)}, 62, 2, 12},
        {"a release never pressed does nothing", {Wire(0x80, 70, 0)}, 0, 0, 0},
        {"a repeated note-on does nothing", {Wire(0x90, 60, 1), Wire(0x90, 60, 5)}, 60, 1, 3},
        {"velocity 0 releases", {Wire(0x90, 60, 1), Wire(0x90, 64, 1), Wire(0x90, 64, 0)}, 60, 1, 9},
        {"controllers pass by", {Wire(0xB0, 60, 1)}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentBench bench;
        auto* mono = bench.Create<CInstMidiMono>(kMono);
        BenchSource* midi = bench.Feed(mono, 0, ConnectorType::Midi);
        TriggerRecorder* out = bench.Watch(mono, {0, 1, 2});
        for (const MidiMessage& message : c.messages)
            midi->SendMidiNow(message);
        EXPECT_EQ(bench.PullInt(mono, 0), c.note);
        EXPECT_EQ(bench.PullInt(mono, 1), c.held);
        EXPECT_EQ(static_cast<int>(out->arrivals.size()), c.triggers);
        const std::vector<int> pins = out->Pins();
        if (c.triggers > 0) {
            // Note, held count and frequency fire in output order, so a component triggered by the
            // frequency comes after the other two.
            EXPECT_EQ(std::vector<int>(pins.begin(), pins.begin() + 3), (std::vector<int>{0, 1, 2}));
        }
    }
}

TEST(MidiMono, FrequencyIsAFractionOfHalfTheSampleRate) {
    ComponentBench bench;
    auto* mono = bench.Create<CInstMidiMono>(kMono);
    BenchSource* midi = bench.Feed(mono, 0, ConnectorType::Midi);
    const float halfRate = bench.Engine().GetSampleRate() * 0.5f;
    midi->SendMidiNow(Wire(0x90, 69, 1));
    // Note 69 is the A at 440 Hz. At a rate of 44100, for example, the output would be 440 /
    // 22050, or about 0.02.
    EXPECT_FLOAT_EQ(bench.PullFloat(mono, 2), 440.0f / halfRate);
    // The frequency is there as a float only; pulled as an integer, the output gives 0.
    EXPECT_EQ(bench.PullInt(mono, 2), 0);
    EXPECT_EQ(bench.PullFloat(mono, 0), 69.0f);
    // Notes above the table's 128 are held, and have frequency 0.
    midi->SendMidiNow(MidiMessage(0x90, 1, 200, 1));
    EXPECT_EQ(bench.PullInt(mono, 0), 200);
    EXPECT_EQ(bench.PullInt(mono, 1), 2);
    EXPECT_EQ(bench.PullFloat(mono, 2), 0.0f);
    midi->SendMidiNow(MidiMessage(0x80, 1, 200, 0));
    // Note 69 was held all along, so releasing 200 makes it current again.
    EXPECT_EQ(bench.PullInt(mono, 0), 69);
    EXPECT_FALSE(mono->TriggerOnLink(0));

    CInstCustom module(0, nullptr, nullptr, 0, 0);
    CInstMidiMono detached(kMono, nullptr, &module, 0, 0);
    detached.L2R_Midi(1, Wire(0x90, 81, 1), 0);
    // Without an engine to ask, the component uses half of 44100 as its reference. Note 81 is an
    // octave above 69, hence 880. The message also takes effect at once, as there is no queue for
    // it to wait on.
    EXPECT_FLOAT_EQ(detached.R2L_GetFloat(2, 2), 880.0f / 22050.0f);
}

}  // namespace
