// The host-information components on the component bench: editor open (476),
// latency (453), host vendor, product and version (1117), playing state
// (475), goal progress (1072) and module help (170).
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/bench/ComponentBench.h"
#include "components/generic/InstGoalProgress.h"
#include "components/system/InstHostInfo.h"
#include "core/InstCustom.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "engine/TimedEventScheduler.h"
#include "engine/TimedEventValue.h"
#include "platform/win/Clock.h"

namespace {

// ---------------------------------------------------------------------------
// Editor open.

TEST(EditorOpen, OnlyAChangeFiresEveryComponentWithOneId) {
    ComponentBench bench;
    CSynth& engine = bench.Engine();
    // The starting value is fixed by hand so that the first call with true counts as a change.
    engine.m_editorOpen = 0;
    auto* first = bench.Create<CInstVSTEditorOpen>(476);
    auto* second = bench.Create<CInstVSTEditorOpen>(476);
    ASSERT_NE(first, nullptr);
    TriggerRecorder* out = bench.Watch(first, {0});
    TriggerRecorder* other = bench.Watch(second, {0});
    std::vector<bool> seen;
    // The output is pulled from inside the arrival, which catches the value a receiver would see
    // at that moment and not the one left at the end.
    out->onArrival = [&](uint32_t, int) { seen.push_back(bench.PullBoolean(first, 0)); };

    engine.SetEditorOpen(true);
    engine.SetEditorOpen(true);
    ASSERT_EQ(out->arrivals.size(), 1u);
    // Both components fire with the same id for one change of the flag, so receivers can recognise
    // it as a single event. The next change gets a new id.
    EXPECT_EQ(other->Ids(), out->Ids());
    engine.SetEditorOpen(false);
    EXPECT_EQ(out->arrivals.size(), 2u);
    EXPECT_NE(out->Ids()[0], out->Ids()[1]);
    // The flag is set before the outputs fire.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    // In a module cut out of the schematic, a component hears nothing; put
    // back, it does.
    second->OnUnplug();
    engine.SetEditorOpen(true);
    // Still 2: the change to true passed this component by while it was unplugged. After the
    // replug, the change to false is its third arrival.
    EXPECT_EQ(other->arrivals.size(), 2u);
    second->OnReplug();
    engine.SetEditorOpen(false);
    EXPECT_EQ(other->arrivals.size(), 3u);
}

TEST(EditorOpen, WithoutComponentsOnlyTheFlagChanges) {
    ComponentBench bench;
    CSynth& engine = bench.Engine();
    // The trigger counter is read first to show that no id is drawn when there is no component to
    // fire.
    const uint32_t before = engine.m_triggerId.load();
    for (bool open : {false, true, true, false}) {
        engine.SetEditorOpen(open);
        EXPECT_EQ(engine.m_editorOpen, open ? 1 : 0);
    }
    EXPECT_EQ(engine.m_triggerId.load(), before);
    // A destroyed component leaves the list.
    auto component = std::make_unique<CInstVSTEditorOpen>(476, &engine, &bench.Root(), 0, 0);
    // The constructor alone puts the component on the engine's list; it was never added to the
    // root's contents.
    EXPECT_EQ(engine.m_editorOpenComponents.size(), 1u);
    component.reset();
    EXPECT_TRUE(engine.m_editorOpenComponents.empty());
    // Runs a real change after the component has gone. An entry left in the list would be called
    // here.
    engine.SetEditorOpen(true);
}

// ---------------------------------------------------------------------------
// Host information.

TEST(HostInfo, InputsPassThroughUntilTheHostIsKnown) {
    ComponentBench bench;
    auto* info = bench.Create<CInstVstHostInfo>(1117);
    ASSERT_NE(info, nullptr);
    // Inputs and outputs share one order: vendor, product, version. The test needs the host to be
    // still unknown at this point, or the typed values would not come through.
    BenchSource* vendor = bench.Feed(info, 0, ConnectorType::String);
    BenchSource* product = bench.Feed(info, 1, ConnectorType::String);
    BenchSource* version = bench.Feed(info, 2, ConnectorType::Int);
    vendor->stringValue = "typed vendor";
    product->stringValue = "typed product";
    version->intValue = 5;
    TriggerRecorder* out = bench.Watch(info, {0, 1, 2});
    EXPECT_EQ(bench.PullString(info, 0), "typed vendor");
    EXPECT_EQ(bench.PullString(info, 1), "typed product");
    EXPECT_EQ(bench.PullInt(info, 2), 5);
    // A trigger on an input goes out at the output of the same number with its id unchanged. The
    // second trigger repeats the id on another pin and must still pass.
    const uint32_t id = product->Fire();
    version->FireWith(id);
    EXPECT_EQ(out->arrivals, (std::vector<TriggerRecorder::Arrival>{{id, 1}, {id, 2}}));

    auto* second = bench.Create<CInstVstHostInfo>(1117);
    TriggerRecorder* secondOut = bench.Watch(second, {0, 1, 2});
    out->Clear();
    // The product comes first in this call, while output 0 is the vendor, so the two change places
    // between the arguments and the pins. Each component fires its three outputs with one id, and
    // the second component uses an id different from the first one's.
    SetHostInformation("Host Product", "Host Vendor", 2400);
    ASSERT_EQ(out->Pins(), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(secondOut->Pins(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(out->Ids()[0], out->Ids()[2]);
    EXPECT_NE(out->Ids()[0], secondOut->Ids()[0]);
    EXPECT_EQ(bench.PullString(info, 0), "Host Vendor");
    EXPECT_EQ(bench.PullString(info, 1), "Host Product");
    EXPECT_EQ(bench.PullInt(info, 2), 2400);
    EXPECT_EQ(bench.PullString(second, 0), "Host Vendor");
    EXPECT_TRUE(GetHostInformation().known);

    out->Clear();
    // Once the host is known, the outputs no longer depend on the inputs, so a trigger from an
    // input has nothing to announce and is not passed on.
    vendor->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    // In a module cut out of the schematic, a component hears nothing of the
    // next host; put back, it does.
    second->OnUnplug();
    secondOut->Clear();
    SetHostInformation("Next", "Next Vendor", 1);
    EXPECT_TRUE(secondOut->arrivals.empty());
    // The component that stayed in the schematic is told of a second host as well: later calls
    // replace the values, not only the first.
    EXPECT_EQ(out->arrivals.size(), 3u);
    second->OnReplug();
    SetHostInformation("Last", "Last Vendor", 2);
    EXPECT_EQ(secondOut->arrivals.size(), 3u);
}

// ---------------------------------------------------------------------------
// Latency.

struct HostCall {
    int code;
    intptr_t argument;
    bool operator==(const HostCall&) const = default;
};

// Serves as callback for both routes. The context pointer is the vector to fill, so the caller
// must keep that vector alive as long as the engine may call.
intptr_t RecordHostCall(void* context, int code, intptr_t argument) {
    static_cast<std::vector<HostCall>*>(context)->push_back({code, argument});
    return 0;
}

TEST(Latency, StartUpPullsAndATriggerReportsToTheHost) {
    // The two lists hold the calls expected on each callback. An empty list means that the
    // callback must stay silent.
    struct Case {
        int runMode;
        int32_t latency;
        std::vector<HostCall> host;
        std::vector<HostCall> hosted;
    };
    // Mode 2 reports through the host callback, modes 3 and 4 through the hosted one, and mode 0
    // through neither. A negative latency is reported as 0.
    const std::vector<Case> cases{
        {2, 512, {{4, 512}}, {}},
        {3, 512, {}, {{4, 512}}},
        {4, 512, {}, {{4, 512}}},
        {0, 512, {}, {}},
        {2, -5, {{4, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode);
        SCOPED_TRACE(c.latency);
        ComponentBench bench;
        RunMode = c.runMode;
        CSynth& engine = bench.Engine();
        std::vector<HostCall> host;
        std::vector<HostCall> hosted;
        engine.m_hostCallback = RecordHostCall;
        // Each callback writes to its own vector, so a report sent by the wrong route shows up in
        // the other list.
        engine.m_hostContext = &host;
        engine.m_hostedCallback = RecordHostCall;
        engine.m_hostedContext = &hosted;
        auto* delay = bench.Create<CInstVSTDelayCompensation>(453);
        ASSERT_NE(delay, nullptr);
        BenchSource* input = bench.Feed(delay, 0, ConnectorType::Int);
        // Before the first trigger the value is pulled from the input at each request. That is why
        // the answer follows the change from 256 to 300 with nothing fired.
        input->intValue = 256;
        EXPECT_EQ(delay->GetDelaySamples(), 256);
        input->intValue = 300;
        EXPECT_EQ(delay->GetDelaySamples(), 300);
        input->intValue = c.latency;
        input->Fire();
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(hosted, c.hosted);
        // From now on the value the trigger set; a repeated id reports again.
        input->intValue = 1;
        // The input now offers 1, but the value taken by the trigger is kept. It is kept as it
        // came: with -5 the host was told 0, while this call still returns -5.
        EXPECT_EQ(delay->GetDelaySamples(), c.latency);
        const uint32_t id = bench.NewTriggerId();
        input->FireWith(id);
        input->FireWith(id);
        // There were three triggers, one from Fire and two with the same id, and each makes one
        // report. In mode 0 both sides are zero.
        EXPECT_EQ(host.size() + hosted.size(), 3 * (c.host.size() + c.hosted.size()));
    }
}

// ---------------------------------------------------------------------------
// Playing state.

class Playing : public ::testing::Test {
protected:
    void Make(uint64_t start) {
        // The old bench is destroyed before the new one is built, so two benches never exist at
        // once. The pointers to its component and recorder are invalid from here until they are
        // set again below.
        m_bench.reset();
        m_bench = std::make_unique<ComponentBench>(start);
        m_playing = m_bench->Create<CInstIsPlayingBool>(475);
        // In a helper this leaves only Make and not the calling test, which would go on with the
        // old recorder pointer.
        ASSERT_NE(m_playing, nullptr);
        m_out = m_bench->Watch(m_playing, {0, 1, 2});
    }
    // Drops the queued playing values.
    void DropTimedEvents() {
        TimedEventScheduler& scheduler = *m_bench->Engine().GetScheduler();
        // The time lies far beyond any the tests reach, so every queued event counts as due.
        // PopDue hands the event over, and the caller has to delete it.
        while (CTimedEventBase* event = scheduler.PopDue(1e12))
            delete event;
    }
    EngineServices& Services() { return *m_bench->Engine().GetServices(); }

    std::unique_ptr<ComponentBench> m_bench;
    CInstIsPlayingBool* m_playing = nullptr;
    TriggerRecorder* m_out = nullptr;
};

TEST_F(Playing, TheHostStoppingQueuesZeroAndFiresOnTheNextTick) {
    Make(1000);
    // SetPlaying takes effect in two stages: a timed value is queued at once, and output 0 fires
    // on the next tick. The queued value for this start is dropped, so the next one popped belongs
    // to the stop.
    Services().SetPlaying(1);
    DropTimedEvents();
    m_bench->Advance(10);
    EXPECT_EQ(m_out->Pins(), std::vector<int>{0});
    EXPECT_TRUE(m_bench->PullBoolean(m_playing, 0));
    m_out->Clear();

    Services().SetPlaying(0);
    // The single event expected here is the integer 0 for output 1, stamped with the engine's
    // current time. Output 0 has not fired yet.
    auto* event = static_cast<CTimedEventValue*>(m_bench->Engine().GetScheduler()->PopDue(1e12));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->m_time, m_bench->Engine().GetCurrentTime());
    EXPECT_EQ(event->m_value.GetKind(), ScriptValue::Kind::Integer);
    EXPECT_EQ(event->m_value.AsInteger(), 0);
    EXPECT_EQ(event->m_targetPin, m_playing->m_outputs[1].get());
    delete event;
    EXPECT_TRUE(m_out->arrivals.empty());
    m_bench->Advance(10);
    EXPECT_EQ(m_out->Pins(), std::vector<int>{0});
    EXPECT_FALSE(m_bench->PullBoolean(m_playing, 0));
    // The clock started at 1000 and has advanced twice by 10. The stop time is that of the tick
    // that noticed the stop, 1020, and not the 1010 at which SetPlaying was called.
    EXPECT_EQ(m_playing->GetStopTime(), 1020u);
    m_bench->Advance(10);
    // A further tick without a change fires nothing: the one arrival is still the one from the
    // stop.
    EXPECT_EQ(m_out->arrivals.size(), 1u);
}

// Stop times just below the wrap: the literal test "stop + 100 below now"
// fires at once in the first case and never in the second.
TEST_F(Playing, AnAudioResetFiresOnlyWellAfterTheStop) {
    struct Case {
        uint32_t stopTime;
        uint32_t resetAfter;
        bool fires;
    };
    // The reset must come more than 100 after the stop, so exactly 100 does not fire. In the last
    // case 0xFFFFFF00 + 272 passes the 32-bit limit and reads as 16; the elapsed time is still
    // 272, which fires. In the case before it only 8 have passed, although stop + 100 would wrap
    // to 84.
    for (const Case& c : {Case{1020, 50, false}, Case{1020, 100, false}, Case{1020, 150, true},
                          Case{0xFFFFFFF0u, 8, false}, Case{0xFFFFFF00u, 272, true}}) {
        SCOPED_TRACE(c.stopTime);
        // Two advances of 10 follow, so starting 20 earlier puts the stop exactly on the wanted
        // time. The start is given in 64 bits, so the bench's clock can run past the 32-bit limit.
        Make(uint64_t{c.stopTime} - 20);
        Services().SetPlaying(1);
        m_bench->Advance(10);
        Services().SetPlaying(0);
        m_bench->Advance(10);
        DropTimedEvents();
        // The rest of the case means nothing unless the stop was recorded at this very time, so a
        // difference ends the test.
        ASSERT_EQ(m_playing->GetStopTime(), c.stopTime);
        m_bench->Advance(c.resetAfter);
        m_out->Clear();
        // The result is true in all the cases, including those where output 2 stays silent. It
        // does not tell whether the component fired.
        EXPECT_TRUE(m_bench->Engine().ResetAudio());
        EXPECT_EQ(m_out->CountAt(2), c.fires ? 1 : 0);
        // At most one reset per change of the playing state.
        EXPECT_FALSE(m_bench->Engine().ResetAudio());
    }
}

TEST_F(Playing, ComponentsCutOutOrDestroyedLeaveThePlayingList) {
    Make(1000);
    // A reference to the services' own list, so each check below sees its current content.
    std::list<CInst*>& list = Services().m_playingComponents;
    EXPECT_EQ(list, std::list<CInst*>{m_playing});
    m_playing->Unplug();
    EXPECT_TRUE(list.empty());
    Services().SetPlaying(1);
    m_bench->Advance(10);
    // Neither the change of state nor the tick after it reaches a component that is off the list.
    EXPECT_TRUE(m_out->arrivals.empty());
    m_playing->Replug();
    EXPECT_EQ(list, std::list<CInst*>{m_playing});
    {
        // Construction adds the second component, and the end of the block destroys it. Its
        // removal must take out its own entry and leave the first one.
        CInstIsPlayingBool other(475, &m_bench->Engine(), &m_bench->Root(), 0, 0);
        EXPECT_EQ(list.size(), 2u);
    }
    EXPECT_EQ(list, std::list<CInst*>{m_playing});
}

// ---------------------------------------------------------------------------
// Goal progress.

class HostGoalDouble : public ITeachingGoal, public CInst {
public:
    HostGoalDouble(CInstCustom* parent, const char* label, bool reached, int32_t seconds)
        : CInst(0, nullptr, parent, 0, 0), label(label), reached(reached), seconds(seconds) {
        m_goalComponent = this;
    }
    CString GetGoalLabel() override { return label; }
    bool IsGoalReached() override { return reached; }
    int32_t GetCompletionSeconds() override { return seconds; }
    // The seconds are kept here, unlike the flag. The texts after a reset must therefore drop the
    // time because the flag is false, not because the seconds are zero.
    void ClearReached() override { reached = false; }

    CString label;
    bool reached;
    int32_t seconds;
};

TEST(GoalProgress, ReportsEveryGoalOnItsLineAndResetsThemAll) {
    ComponentBench bench;
    auto* progress = bench.Create<CInstGoalProgress>(1072);
    ASSERT_NE(progress, nullptr);
    TriggerRecorder* out = bench.Watch(progress, {0, 1, 2});
    // Declared after the bench, so the goals are destroyed first, while the engine that lists them
    // still exists.
    std::vector<std::unique_ptr<HostGoalDouble>> goals;
    goals.push_back(std::make_unique<HostGoalDouble>(&bench.Root(), "", false, 0));
    goals.push_back(std::make_unique<HostGoalDouble>(&bench.Root(), "Intro", true, 3725));
    goals.push_back(std::make_unique<HostGoalDouble>(&bench.Root(), "", true, 59));
    for (auto& goal : goals)
        bench.Engine().AddTeachingGoal(goal.get());
    // Each of the three additions fires all three outputs, which makes nine arrivals.
    EXPECT_EQ(out->arrivals.size(), 9u);
    EXPECT_EQ(bench.PullInt(progress, 0), 3);
    EXPECT_EQ(bench.PullInt(progress, 1), 2);
    // An unlabelled goal takes its number from its place among all goals, so the third is Goal3
    // although the second has a label. Lines are separated by a carriage return and line feed,
    // with none after the last.
    EXPECT_EQ(bench.PullString(progress, 2), "Goal1\r\nIntro, Completed in 01:02:05\r\nGoal3, Completed in 00:00:59");

    out->Clear();
    BenchSource* reset = bench.Feed(progress, 0, ConnectorType::Trigger);
    // The trigger clears the goals through the engine and then announces it once, on all three
    // outputs with the same id. The total stays at 3, since the goals remain listed.
    reset->Fire();
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(out->Ids()[0], out->Ids()[2]);
    EXPECT_EQ(bench.PullInt(progress, 0), 3);
    EXPECT_EQ(bench.PullInt(progress, 1), 0);
    for (auto& goal : goals)
        EXPECT_FALSE(goal->reached);
    EXPECT_EQ(bench.PullString(progress, 2), "Goal1\r\nIntro\r\nGoal3");

    // Cut out, the component is no longer the engine's; put back, it is.
    progress->Unplug();
    EXPECT_EQ(bench.Engine().m_goalProgress, nullptr);
    progress->Replug();
    EXPECT_EQ(bench.Engine().m_goalProgress, progress);
}

// ---------------------------------------------------------------------------
// Module help.

TEST(ModuleHelp, TheFirstHelpComponentOfTheModuleWithLineFeeds) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // The doubled backslashes are C++ escapes: the first text holds a backslash followed by n, and
    // that pair becomes one line feed. A backslash does not escape another one, so in the third
    // text the first stays and the second joins the n. A lone backslash at the end is kept.
    for (const Case& c : {Case{"a\\nb", "a\nb"}, Case{"\\n\\n", "\n\n"}, Case{"a\\\\nb", "a\\\nb"},
                          Case{"no breaks\\", "no breaks\\"}}) {
        SCOPED_TRACE(c.typed);
        ComponentBench bench;
        CInst* first = bench.Create(170);
        CInst* second = bench.Create(170);
        ASSERT_NE(dynamic_cast<CInstMHelp*>(first), nullptr);
        bench.Feed(first, 0, ConnectorType::String)->stringValue = c.typed;
        // The second component has a text too, so the result shows which of the two was chosen:
        // the one created first.
        bench.Feed(second, 0, ConnectorType::String)->stringValue = "second";
        EXPECT_EQ(bench.Root().GetModuleHelpText(), c.shown);
    }
}

TEST(ModuleHelp, OnlyTheModulesOwnComponentsCount) {
    ComponentBench bench;
    CInstCustom& root = bench.Root();
    // A module without a help component gives an empty text.
    EXPECT_EQ(root.GetModuleHelpText(), "");
    auto* module = static_cast<CInstCustom*>(bench.Create(1));
    ASSERT_NE(module, nullptr);
    auto* nested = static_cast<CInstMHelp*>(CreateInstById(170, &bench.Engine(), module, 0, 0));
    // The help component now belongs to the inner module and not to the root, which is what
    // separates the two results below.
    module->GetContents().AddInst(nested);
    BenchSource* text = bench.AddSource(ConnectorType::String);
    text->stringValue = "inner";
    module->LinkInsts(text, nested, 0, 0);
    // The search does not go down into nested modules: the root still has no help text, although a
    // module inside it has one.
    EXPECT_EQ(root.GetModuleHelpText(), "");
    EXPECT_EQ(module->GetModuleHelpText(), "inner");
    // Linking a text to it sends nothing.
    EXPECT_FALSE(nested->TriggerOnLink(0));
}

}  // namespace
