/*
 * Exercises the behaviour that components share: their binary record, trigger ids, placement,
 * links, stream passes, MIDI delivery and error flag. Probes made with Add sit in the fixture's
 * root module and reach its engine, while loose ones built with a null parent show what happens
 * without an engine. Record tests write bytes through an archive and compare them as hex or load
 * them back. Graph tests add pins first, join them, call one component and then read what its
 * neighbours, the module or the engine recorded. Engine counters and preferences are shared state,
 * so tests set them just before the calls that depend on them.
 */
#include <cmath>
#include <set>
#include <thread>

#include "ArchiveBytes.h"
#include "GraphFixture.h"
#include "engine/TimedEvent.h"
#include "platform/win/Diagnostics.h"

namespace {

using InstTest = GraphTest;

// ---------------------------------------------------------------------------
// The base record.

TEST_F(InstTest, LoadBinFoldsPositionsAndReadsTheVersionsWidth) {
    // The stored values are what goes into the archive, and x and y are what the component must
    // hold afterwards. The bytes flag picks the width in which the position is written.
    struct Case {
        short version;
        bool bytes;
        int storedX, storedY;
        short x, y;
    };
    // At version 156, 1020 is kept, 1021 folds to 1021 - 1020 = 1 and 2041 to 2041 - 2 * 1020 = 1,
    // while -1 becomes 255. Versions 121 and 120 lie on either side of the change of width: 300
    // needs 16 bits, and the single bytes 200 and 255 must be read as unsigned.
    const Case cases[] = {
        {156, false, 2041, 1020, 1, 1020},
        {156, false, -1, 1021, 255, 1},
        {121, false, 300, 7, 300, 7},
        {120, true, 200, 7, 200, 7},
        {120, true, 255, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " x " << c.storedX);
        // The data starts at the position. SaveBin also writes an id in front, which LoadBin does
        // not read, so whoever loads a saved record has to take the id off first.
        const Bytes bytes = StoreBytes([&](CArchive& ar) {
            if (c.bytes)
                ar << static_cast<BYTE>(c.storedX) << static_cast<BYTE>(c.storedY);
            else
                ar << static_cast<short>(c.storedX) << static_cast<short>(c.storedY);
            ar << CString("label");
        });
        ProbeInst component(nullptr);
        LoadBytes(bytes, [&](CArchive& ar) { component.LoadBin(ar, c.version); });
        EXPECT_EQ(component.m_x, c.x);
        EXPECT_EQ(component.m_y, c.y);
        EXPECT_EQ(component.GetLabel(), "label");
    }
}

// Numbers are stored low byte first: 1007 is 0x03EF and gives ef03, 300 is 0x012C and gives 2c01,
// and 2 gives 0200. The label follows as its length, 02, and the characters 61 62.
TEST_F(InstTest, SaveBinWritesPositionsAsInt16OrLowBytes) {
    ProbeInst component(nullptr, 1007);
    component.m_x = 300;
    component.m_y = 2;
    component.SetLabel("ab");
    // No catalogue entry: the id it was created with in front, so that a
    // load makes its class again.
    EXPECT_EQ(ToHex(StoreBytes([&](CArchive& ar) { component.SaveBin(ar); })),
              "ef03"
              "2c010200"
              "026162");
    // With byte positions only the low byte survives: 300 is written as 2c, which is 44, so
    // coordinates above 255 are lost in this form.
    GetPreferences().m_savePositionsAsBytes = true;
    EXPECT_EQ(ToHex(StoreBytes([&](CArchive& ar) { component.SaveBin(ar); })),
              "ef03"
              "2c02"
              "026162");
}

TEST_F(InstTest, LoadBinPassesTheArchiveErrorOn) {
    ProbeInst component(nullptr);
    // Two bytes are enough for x but not for y, so the archive runs out in the middle of the
    // position. LoadBin must let the exception through and not return a half-read component as
    // loaded.
    EXPECT_THROW(LoadBytes(FromHex("0100"), [&](CArchive& ar) { component.LoadBin(ar, 156); }),
                 CArchiveException);
}

TEST_F(InstTest, DuplicateWithoutModuleOrEntryCreatesNothing) {
    ProbeInst& component = Add();
    EXPECT_EQ(component.Duplicate(nullptr), nullptr);
    // Without a catalogue entry there is nothing to create either.
    EXPECT_EQ(component.Duplicate(&Module()), nullptr);
    // The one component left is the original, so the failed calls have added nothing to the
    // module.
    EXPECT_EQ(Module().GetContents().m_insts.size(), 1u);
}

TEST_F(InstTest, ComponentWithoutEntryHasNoPinsAndBoundsOfMinus999) {
    ProbeInst component(nullptr, 1007);
    EXPECT_EQ(component.GetInputCount(), 0);
    EXPECT_EQ(component.GetOutputCount(), 0);
    // Zoom 0 is among the values because the -999 rectangle is a fixed marker that must not be
    // scaled.
    for (float zoom : {0.0f, 1.0f, 8.0f}) {
        const Gdiplus::RectF bounds = component.GetBoundsRect(zoom);
        EXPECT_EQ(bounds, (Gdiplus::RectF{-999, -999, -999, -999})) << zoom;
    }
}

// ---------------------------------------------------------------------------
// Trigger ids.

TEST_F(InstTest, NewTriggerIdCountsWithAndWithoutEngine) {
    ProbeInst loose(nullptr);
    // Without an engine the counter hands out its value and then steps, so the first id is 0. The
    // engine steps first and then hands out, which is why 41 leads to 42 below.
    EXPECT_EQ(loose.NewTriggerId(), 0u);
    EXPECT_EQ(loose.NewTriggerId(), 1u);

    ProbeInst& placed = Add();
    synth.m_triggerId = 41;
    EXPECT_EQ(placed.NewTriggerId(), 42u);
    EXPECT_EQ(placed.NewTriggerId(), 43u);
    // The engine-less counter was not touched by the engine's ids.
    EXPECT_EQ(loose.NewTriggerId(), 2u);
}

TEST_F(InstTest, EngineCounterWrapsModulo32Bits) {
    ProbeInst& placed = Add();
    // The counter is unsigned, so the step past its largest value lands on 0 and the ids start
    // again.
    synth.m_triggerId = 0xFFFFFFFFu;
    EXPECT_EQ(placed.NewTriggerId(), 0u);
}

TEST_F(InstTest, IsNewTriggerIdRefusesRepeats) {
    int32_t last = -1;
    // The start value -1 has the same 32 bits as 4294967295, so that id counts as already seen. An
    // accepted id is stored in last, which is what makes the second 7 a repeat.
    EXPECT_FALSE(IsNewTriggerId(4294967295u, last));
    EXPECT_TRUE(IsNewTriggerId(7, last));
    EXPECT_FALSE(IsNewTriggerId(7, last));
    EXPECT_TRUE(IsNewTriggerId(8, last));
    EXPECT_EQ(last, 8);
}

TEST_F(InstTest, NextTriggerIdFollowsTheTriggerLimitMode) {
    ProbeInst loose(nullptr);
    uint32_t id = 500;
    // Fresh ids are in use here, yet 500 comes back unchanged, because a component without an
    // engine has nothing to draw a new one from.
    EXPECT_EQ(loose.NextTriggerId(id), 500u);
    EXPECT_TRUE(loose.UsesFreshTriggerIds());
    GetPreferences().m_triggerLimit = 1;
    EXPECT_FALSE(loose.UsesFreshTriggerIds());

    ProbeInst& placed = Add();
    synth.m_triggerId = 10;
    synth.GetServices()->SetTriggerLimitMode(1000);
    EXPECT_TRUE(placed.UsesFreshTriggerIds());
    // The id is passed by reference and overwritten, so the caller goes on with the new one: the
    // engine's 10 becomes 11 in both the result and the variable.
    EXPECT_EQ(placed.NextTriggerId(id), 11u);
    EXPECT_EQ(id, 11u);
    synth.GetServices()->SetTriggerLimitMode(1);
    EXPECT_FALSE(placed.UsesFreshTriggerIds());
    // In mode 1 the incoming id is passed along. A fresh one would have been 12.
    EXPECT_EQ(placed.NextTriggerId(id), 11u);
}

TEST_F(InstTest, TriggerLimitModeSetsTheLinkThresholds) {
    // The argument is a mode and not the limit itself: 1 gives a limit of 1000 with a grace of 10,
    // whereas 1000 gives 20 with a grace of 1. After 7 the limit is 20 as well.
    synth.GetServices()->SetTriggerLimitMode(1);
    EXPECT_EQ(GetReentryLimit(), 1000);
    EXPECT_EQ(GetReentryGrace(), 10);
    synth.GetServices()->SetTriggerLimitMode(1000);
    EXPECT_EQ(GetReentryLimit(), 20);
    EXPECT_EQ(GetReentryGrace(), 1);
    synth.GetServices()->SetTriggerLimitMode(7);
    EXPECT_EQ(GetReentryLimit(), 20);
}

TEST_F(InstTest, InTriggerFanOutIsTrueWithoutEngine) {
    ProbeInst loose(nullptr);
    // Without an engine the answer is true, so callers must not read it as proof that a fan-out is
    // running. The placed probe answers false because none has started.
    EXPECT_TRUE(loose.InTriggerFanOut());
    EXPECT_FALSE(Add().InTriggerFanOut());
}

// ---------------------------------------------------------------------------
// Placement.

TEST_F(InstTest, PlacementQueriesUseTheEnginesRootModule) {
    ProbeInst& placed = Add();
    EXPECT_TRUE(placed.IsTopLevel());
    EXPECT_TRUE(placed.IsInModule());
    EXPECT_TRUE(placed.IsInsideModule(&Module()));

    auto* inner = new CInstCustom(1, &synth, &Module(), 0, 0);
    Module().GetContents().AddInst(inner);
    auto* deep = new ProbeInst(inner);
    inner->GetContents().AddInst(deep);
    // Top level means directly in the engine's root module, whereas IsInsideModule follows the
    // parents upwards and so still finds the root from two levels down.
    EXPECT_FALSE(deep->IsTopLevel());
    EXPECT_TRUE(deep->IsInsideModule(&Module()));

    ProbeInst loose(nullptr);
    EXPECT_FALSE(loose.IsTopLevel());
    EXPECT_FALSE(loose.IsInModule());
}

TEST_F(InstTest, IndexArgumentsOutOfRangeAnswerNull) {
    ProbeInst& component = Add();
    component.AddInput(ConnectorType::Template);
    component.AddOutput(ConnectorType::Stream);
    EXPECT_NE(component.GetInputConnector(0), nullptr);
    EXPECT_EQ(component.GetInputConnector(1), nullptr);
    EXPECT_EQ(component.GetInputConnector(-1), nullptr);
    EXPECT_EQ(component.GetOutputConnector(-1), nullptr);
    EXPECT_TRUE(component.IsInputTemplate(0));
    EXPECT_FALSE(component.IsInputTemplate(-1));
    EXPECT_TRUE(component.IsOutputStream(0));
    EXPECT_FALSE(component.IsOutputStream(1));
    // Index 5 has no pin and must be ignored. The next call does change pin 0, which then
    // remembers Stream as the type it had before.
    component.SetOutputType(5, ConnectorType::Float);
    component.SetOutputType(0, ConnectorType::Float);
    EXPECT_EQ(component.Out(0).GetType(), ConnectorType::Float);
    EXPECT_EQ(component.Out(0).GetPreviousType(), ConnectorType::Stream);
}

TEST_F(InstTest, GetDataShowsItsErrorAndAnswersNull) {
    // The capture has to exist before the call, or the error message would not be among its
    // records.
    DiagnosticsCapture capture;
    ProbeInst component(nullptr);
    EXPECT_EQ(component.GetData(), nullptr);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Error: GetData");
}

TEST_F(InstTest, CursorTable) {
    // Codes 0, 15 and -1 lie outside the listed range at either end and share the fallback 5011.
    const std::pair<int, int> cases[] = {{1, 5000}, {2, 0}, {3, 5007}, {7, 5008}, {10, 5006}, {13, 5004}, {14, 5019}, {0, 5011}, {15, 5011}, {-1, 5011}};
    for (const auto& [code, resource] : cases)
        EXPECT_EQ(GetCursorResourceId(code), resource) << code;
}

// ---------------------------------------------------------------------------
// Unplugging and replugging.

TEST_F(InstTest, UnplugKeepsLinksAndReplugPutsThemBackInOrder) {
    ProbeInst& a = Add();
    ProbeInst& b = Add();
    ProbeInst& c = Add();
    a.AddOutput(ConnectorType::Float);
    b.AddInput(ConnectorType::Float);
    b.AddOutput(ConnectorType::Float);
    c.AddInput(ConnectorType::Float);
    // Joining order decides the order in each pin's link list, so this link is first at both ends.
    // It does not touch b and must stay untouched throughout.
    CLink* first = Join(a.Out(0), c.In(0));
    CLink* in = Join(a.Out(0), b.In(0));
    CLink* out = Join(b.Out(0), c.In(0));
    ASSERT_EQ(c.In(0).GetLinks(), (std::vector<CLink*>{first, out}));

    // Unplugging takes b's links out of the pins at their far ends and out of the module's list,
    // but b's own pins keep them. That is what Replug later works from.
    b.Unplug();
    EXPECT_EQ(a.Out(0).GetLinks(), std::vector<CLink*>{first});
    EXPECT_EQ(c.In(0).GetLinks(), std::vector<CLink*>{first});
    // The mask covers the two bits that say from which end a link was removed. The link into b
    // left its source a, and the link out of b left its target c.
    EXPECT_EQ(in->m_flags & 3, CLink::kOutOfSource);
    EXPECT_EQ(out->m_flags & 3, CLink::kOutOfTarget);
    EXPECT_EQ(Module().GetContents().m_links, std::vector<CLink*>{first});
    EXPECT_EQ(b.In(0).GetLinkCount(), 1);

    b.Replug();
    EXPECT_EQ(a.Out(0).GetLinks(), (std::vector<CLink*>{first, in}));
    EXPECT_EQ(c.In(0).GetLinks(), (std::vector<CLink*>{first, out}));
    EXPECT_EQ(in->m_flags & 3, 0);
    // The order is a position in the target pin's list: first holds 0 and the returned link is 1
    // again.
    EXPECT_EQ(out->m_targetOrder, 1);
    EXPECT_EQ(Module().GetContents().m_links.size(), 3u);
}

TEST_F(InstTest, DeletingAComponentDeletesTheLinksOfItsPins) {
    ProbeInst& a = Add();
    ProbeInst& b = Add();
    a.AddOutput(ConnectorType::Float);
    b.AddInput(ConnectorType::Float);
    b.AddOutput(ConnectorType::Float);
    Join(a.Out(0), b.In(0));
    // This link runs from b to itself and does not involve a, so it must be the one that survives.
    Join(b.Out(0), b.In(0));
    auto& insts = Module().GetContents().m_insts;
    // The component is taken out of the module's list before it is deleted; otherwise the list
    // would keep a dangling pointer. It was added first, so it is at the front.
    insts.erase(insts.begin());
    delete &a;
    EXPECT_EQ(b.In(0).GetLinkCount(), 1);
    EXPECT_EQ(Module().GetContents().m_links.size(), 1u);
}

// ---------------------------------------------------------------------------
// Stream typing passes.

TEST_F(InstTest, SetStreamIdIsHandledOncePerPassId) {
    ProbeInst& a = Add();
    ProbeInst& b = Add();
    a.AddInput(ConnectorType::Mono);
    a.AddOutput(ConnectorType::Stream);
    b.AddInput(ConnectorType::Stream);
    Join(a.Out(0), b.In(0));
    // Joining stream pins may already have sent ids along the link, so the record is emptied
    // before the pass under test.
    b.streamIds.clear();
    a.L2R_SetStreamId(77, 0);
    // The pass id 77 is already stored in a, so this call ends there and b hears of it once. The
    // same check keeps a pass from running round a loop of links for ever.
    a.L2R_SetStreamId(77, 0);
    EXPECT_EQ(b.streamIds, std::vector<uint32_t>{77});
    EXPECT_EQ(a.m_lastPassId, 77);
}

TEST_F(InstTest, InitAllGivesStreamInputsFreshIdsInsideTheInitDepth) {
    ProbeInst& a = Add();
    a.AddInput(ConnectorType::Poly);
    a.AddInput(ConnectorType::Float);
    synth.m_triggerId = 5;
    a.streamIds.clear();
    a.InitAll();
    // The Poly input gets the engine's next id, 5 + 1 = 6, and the Float input gets none. The
    // depth is back at 0 afterwards, so each raise must be matched by a lowering.
    EXPECT_EQ(a.streamIds, std::vector<uint32_t>{6});
    EXPECT_EQ(synth.m_initDepth, 0);
}

TEST_F(InstTest, QueueInitAfterLoadOnlyWhileCollecting) {
    ProbeInst& a = Add();
    // The collecting switch is still off, so the request is dropped, not kept for later.
    a.QueueInitAfterLoad();
    EXPECT_TRUE(synth.m_initAfterLoad.empty());
    synth.m_collectInitList = 1;
    a.QueueInitAfterLoad();
    EXPECT_EQ(synth.m_initAfterLoad, std::vector<CInst*>{&a});
}

TEST_F(InstTest, RegisterWithModuleOutsideExportedRunModes) {
    for (int runMode : {0, 1, 2, 3}) {
        RunMode = runMode;
        ProbeInst& a = Add();
        a.RegisterWithModule();
        // The second call is deliberate: registering does not look for an existing entry, so the
        // list holds the component twice, and unregistering has to remove both. In run modes 1 and
        // 2 nothing is entered at all.
        a.RegisterWithModule();
        const auto count = std::count(Module().m_unplugList.begin(), Module().m_unplugList.end(), &a);
        EXPECT_EQ(count, runMode == 1 || runMode == 2 ? 0 : 2) << runMode;
        a.UnregisterFromModule();
        EXPECT_EQ(std::count(Module().m_unplugList.begin(), Module().m_unplugList.end(), &a), 0);
    }
}

// ---------------------------------------------------------------------------
// MIDI.

TEST_F(InstTest, SendMidiQueuesOrDeliversAtOnce) {
    const MidiMessage message(0x90, 1, 60, 100);

    ProbeInst& placed = Add();
    // Each arrival is recorded as the note number and the pin, here 60 on pin 3.
    placed.SendMidi(message, 3, 0);
    EXPECT_EQ(placed.midiArrivals, (std::vector<std::pair<int, int>>{{60, 3}}));

    placed.queueMidi = true;
    placed.SendMidi(message, 3, 0);
    ASSERT_EQ(synth.GetScheduler()->GuiCount(), 1u);
    // The time limit is so large that the event is due whatever time it carries. Popping hands the
    // event over, and the unique_ptr deletes it.
    std::unique_ptr<CTimedEventBase> queued(synth.GetScheduler()->PopDueGui(1e300));
    auto& event = static_cast<CTimedEventMIDI&>(*queued);
    EXPECT_EQ(event.GetKind(), CTimedEventBase::kKindMidi);
    // The queued event carries code 99 in place of the pin 3 that was passed, so the original pin
    // does not reach the component when the event runs.
    EXPECT_EQ(event.m_code, 99);
    EXPECT_EQ(event.GetTarget(), &placed);
    EXPECT_EQ(event.m_message.data1, 60);

    // The queued event delivers to the component itself on pin 99.
    event.Execute();
    EXPECT_EQ(placed.midiArrivals.back(), (std::pair<int, int>{60, 99}));

    // Without an engine a queued message is delivered at once.
    ProbeInst loose(nullptr);
    // Queueing is asked for, but there is no scheduler to hold the event, so the message keeps its
    // pin 2 and arrives during the call.
    loose.queueMidi = true;
    loose.SendMidi(message, 2, 0);
    EXPECT_EQ(loose.midiArrivals, (std::vector<std::pair<int, int>>{{60, 2}}));
}

TEST_F(InstTest, MidiEventOnAnotherPinIsSentOnThatPin) {
    ProbeInst& placed = Add();
    CTimedEventMIDI event(&placed);
    event.m_message = MidiMessage(0x80, 2, 61, 0);
    // Any code other than 99 would be wrong to show the other branch; with 4 the event sends its
    // message on pin 4. It is run directly, without passing through a scheduler.
    event.m_code = 4;
    event.Execute();
    EXPECT_EQ(placed.midiArrivals, (std::vector<std::pair<int, int>>{{61, 4}}));
}

TEST(MidiMessageTest, CopiesOwnTheirSysex) {
    auto buffer = std::make_unique<uint8_t[]>(3);
    buffer[0] = 0xF0;
    buffer[1] = 0x7E;
    buffer[2] = 0xF7;
    const MidiMessage sysex = MidiMessage::ConstructSysex(std::move(buffer), 3);
    MidiMessage copy(sysex);
    ASSERT_NE(copy.sysexData, nullptr);
    // The copy must have a buffer of its own with the same bytes. Sharing one would free it twice,
    // since each message owns its data.
    EXPECT_NE(copy.sysexData.get(), sysex.sysexData.get());
    EXPECT_EQ(copy.sysexData[1], 0x7E);
    const MidiMessage system = MidiMessage::ConstructFromStatus(0xF8, 0, 0);
    // The status byte is split into its high half, 0xF0, and a channel counted from 1, so the low
    // half 8 becomes 9. GetStatusByte joins them again to 0xF8.
    EXPECT_EQ(system.status, 0xF0);
    EXPECT_EQ(system.channel, 9);
    EXPECT_EQ(system.GetStatusByte(), 0xF8);
    // The status sits in the lowest byte, 0x91, followed by the data bytes 0x3C and 0x40, and
    // packing must give back the same number.
    EXPECT_EQ(MidiMessage::ConstructFromPacked(0x00403C91).GetPacked(), 0x00403C91u);
}

// ---------------------------------------------------------------------------
// Module error flag.

TEST_F(InstTest, ErrorFlagClimbsAndClearsOnlyWhenNothingInsideReportsError) {
    auto* inner = new CInstCustom(1, &synth, &Module(), 0, 0);
    Module().GetContents().AddInst(inner);
    auto* a = new ProbeInst(inner);
    inner->GetContents().AddInst(a);
    a->AddOutput(ConnectorType::Float);
    a->AddInput(ConnectorType::Float);
    // The link joins the component's output to its own input; it serves here as something inside
    // the module that can report an error.
    CLink* loop = inner->LinkPins(&a->Out(0), &a->In(0));

    inner->RaiseErrorFlag();
    EXPECT_TRUE(inner->HasError());
    EXPECT_TRUE(Module().HasError());

    // An overloaded link counts as an error inside the module, so the clearing below must leave
    // the flags of both the inner module and the root standing.
    loop->m_flags |= CLink::kTriggerOverload;
    inner->ClearErrorFlag();
    EXPECT_TRUE(inner->HasError());
    EXPECT_TRUE(Module().HasError());

    loop->m_flags = 0;
    // With no error left inside, clearing takes the flag off the inner module and climbs on to the
    // root.
    inner->ClearErrorFlag();
    EXPECT_FALSE(inner->HasError());
    EXPECT_FALSE(Module().HasError());
}

}  // namespace

namespace {

// Triggers start on the audio, GUI, timer and worker threads: no two of them
// may draw the same id.
TEST_F(InstTest, TriggerIdsTakenOnSeveralThreadsAreDistinct) {
    ProbeInst& placed = Add();
    ProbeInst loose(nullptr);
    // The placed probe draws from the engine's counter and the loose one from the counter used
    // without an engine, so both are put under the same load.
    for (CInst* component : {static_cast<CInst*>(&placed), static_cast<CInst*>(&loose)}) {
        constexpr int kThreads = 4;
        constexpr int kIds = 20000;
        // The outer vector has its full size before a thread starts, and each thread appends to
        // its own inner vector. The id counter is therefore the one thing the threads contend for.
        std::vector<std::vector<uint32_t>> taken(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing it.
            // References to the rest stay valid, since the threads are joined before the round
            // ends.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kIds; ++i)
                    taken[t].push_back(component->NewTriggerId());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        std::set<uint32_t> distinct;
        for (const auto& ids : taken)
            distinct.insert(ids.begin(), ids.end());
        // A repeated id would collapse in the set and leave it smaller than 4 * 20000 = 80000.
        EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kIds));
    }
}

}  // namespace
