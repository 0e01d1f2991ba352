// The multiplexer: its output list (one spare, pooled pins), the selection,
// triggers, every routing group checked against recording doubles, its
// stream passes and the shared zero, and the lock around offset notices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstMultiplexer.h"
#include "core/Link.h"
#include "engine/MidiMessage.h"
#include "engine/TimedEvent.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/generic/RoutingDoubles.h"
#include "tests/core/StreamPassDoubles.h"

namespace {

namespace CT = ConnectorType;
using routing::DownstreamDouble;
using routing::Log;
using routing::UpstreamDouble;

// Each test puts a multiplexer on a bench with an Int source on input 0 as its selector, and most
// tests let Wire add a data source on input 1 and recording sinks on the outputs. A call then goes
// in at one pin, and what came out on the other side is read from two logs, one for the data
// source and one for the sinks. Writing the selector's value does not move the selection by
// itself: it takes effect when a call makes the multiplexer read the selector. Many calls act once
// per id, so the ids a test passes, repeated or new, are part of what it checks.
constexpr int kMultiplexer = 149;

// Pin types in position order with the spare included, so a growing list ends in Template, and a
// lone Template means that no output is linked.
std::vector<int> MultiplexerOutputTypes(CInst* component) {
    std::vector<int> types;
    for (const auto& output : component->m_outputs)
        types.push_back(output->GetType());
    return types;
}

// googletest builds a new fixture for each test, so the bench, the logs and the wiring start empty
// every time. A test picks an output by writing selector->intValue and then making a call that
// reads it.
class Multiplexer : public ::testing::Test {
protected:
    void SetUp() override {
        mux = bench.Create<CInstMultiplexer>(kMultiplexer);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use mux
        // without checking it again.
        ASSERT_NE(mux, nullptr);
        selector = bench.Feed(mux, 0, CT::Int);
    }
    // A data source of `type` and `outputs` linked outputs, each into a double.
    void Wire(int type, int outputs) {
        // The data source is linked before the outputs, so the multiplexer already has its
        // concrete type when the first sink arrives.
        data = new UpstreamDouble(&bench.Root(), type, up, "data");
        bench.Link(data, 0, mux, 1);
        // The loop has to count upwards: linking output k uses the current spare and makes the
        // next one, so output k + 1 exists only after this step. Wiring 3 outputs therefore leaves
        // 4 pins.
        for (int k = 0; k < outputs; ++k) {
            sinks.push_back(new DownstreamDouble(&bench.Root(), type, down, "out" + std::to_string(k)));
            links.push_back(bench.Link(mux, k, sinks.back(), 0));
        }
        // Linking can itself send calls to the doubles. Both logs and the ids kept by each sink
        // are emptied, so a test sees nothing but the calls it makes after Wire.
        up.clear();
        down.clear();
        for (DownstreamDouble* sink : sinks)
            sink->triggerIds.clear();
    }

    ComponentBench bench;
    CInstMultiplexer* mux = nullptr;
    BenchSource* selector = nullptr;
    UpstreamDouble* data = nullptr;
    // Entry k of sinks and of links belongs to output k as it was wired. Neither list is updated
    // when a test unlinks something later.
    std::vector<DownstreamDouble*> sinks;
    std::vector<CLink*> links;
    // Calls that reached the data source go to one log and calls that reached the sinks to the
    // other. Order is kept within a log, not between the two.
    Log up;
    Log down;
};

// ---------------------------------------------------------------------------
// Outputs and types.

TEST_F(Multiplexer, GrowsASpareAndAdoptsTheFirstConcreteType) {
    // With nothing linked the list is the spare alone, and the selection rests at 0.
    EXPECT_EQ(mux->GetOutputCount(), 1);
    EXPECT_EQ(mux->GetSelectedOutput(), 0);
    BenchSource* source = bench.AddSource(CT::Float);
    bench.Link(source, 0, mux, 1);
    EXPECT_EQ(mux->GetDataType(), CT::Float);
    EXPECT_EQ(mux->m_inputs[1]->GetType(), CT::Float);
    // The type is taken over by the data input, while the spare stays Template until something is
    // linked to it.
    EXPECT_EQ(MultiplexerOutputTypes(mux), std::vector<int>{CT::Template});

    Log log;
    auto* sink = new DownstreamDouble(&bench.Root(), CT::Float, log, "sink");
    bench.Link(mux, 0, sink, 0);
    // Linking the spare gives it the data type and adds a new Template spare behind it.
    EXPECT_EQ(MultiplexerOutputTypes(mux), (std::vector<int>{CT::Float, CT::Template}));
    EXPECT_EQ(mux->m_outputs[1]->m_x, 6);
    // Rows follow 2 * index + 3, so output 1 sits at 2 * 1 + 3 = 5.
    EXPECT_EQ(mux->m_outputs[1]->m_y, 5);

    // Unlinking everything on the data side returns the type to Template.
    bench.Unlink(mux->m_outputs[0]->GetLink(0));
    bench.Unlink(mux->m_inputs[1]->GetLink(0));
    EXPECT_EQ(mux->GetOutputCount(), 1);
    EXPECT_EQ(mux->GetDataType(), CT::Template);
    EXPECT_EQ(mux->m_inputs[1]->GetType(), CT::Template);
}

TEST_F(Multiplexer, UnlinkedOutputsArePooledAndComeBackInOrder) {
    Wire(CT::Float, 3);
    ASSERT_EQ(mux->GetOutputCount(), 4);
    // These pointers are taken while the pins are still in the list. Trimming moves the pin
    // objects to the pool without making new ones, so the same addresses can be looked for there
    // and after the return.
    CConnectorOut* second = mux->m_outputs[2].get();
    CConnectorOut* spare = mux->m_outputs[3].get();
    // Unlinking from the end fixes the order in the pool. Without links[2], pin 2 becomes the
    // spare and pin 3 is pooled; without links[1], pin 1 becomes the spare and pin 2 is pooled
    // behind it.
    bench.Unlink(links[2]);
    bench.Unlink(links[1]);
    ASSERT_EQ(mux->GetOutputCount(), 2);
    EXPECT_EQ(MultiplexerOutputTypes(mux), (std::vector<int>{CT::Float, CT::Template}));
    ASSERT_EQ(mux->GetPool().size(), 2u);
    EXPECT_EQ(mux->GetPool()[0].get(), spare);
    EXPECT_EQ(mux->GetPool()[1].get(), second);

    // Output 1 is the spare here, so linking it calls for another one. The newest pooled pin comes
    // back first, at its old index 2, and it is typed Template because it now serves as the spare.
    bench.Link(mux, 1, sinks[1], 0);
    ASSERT_EQ(mux->GetOutputCount(), 3);
    EXPECT_EQ(mux->m_outputs[2].get(), second);
    EXPECT_EQ(second->GetIndex(), 2);
    EXPECT_EQ(second->GetType(), CT::Template);
    ASSERT_EQ(mux->GetPool().size(), 1u);
    EXPECT_EQ(mux->GetPool()[0].get(), spare);
}

TEST_F(Multiplexer, OutputsAskedForByIndexGrowTheList) {
    Wire(CT::Float, 1);
    // A negative index yields null and makes no pin.
    EXPECT_EQ(mux->GetOutputConnector(-1), nullptr);
    CConnectorOut* fourth = mux->GetOutputConnector(4);
    ASSERT_NE(fourth, nullptr);
    // Asking for index 4 makes the pins up to 4 and a spare at 5, so the count is 6. Pin 4 is no
    // longer the end of the list and carries the data type.
    EXPECT_EQ(mux->GetOutputCount(), 6);
    EXPECT_EQ(fourth->GetType(), CT::Float);
    EXPECT_EQ(mux->m_outputs.back()->GetType(), CT::Template);
    // Links name pins in one byte: no output is made beyond index 255.
    ASSERT_NE(mux->GetOutputConnector(255), nullptr);
    // Pin 255 is itself the last pin and gets no spare behind it, so the count stops at 256
    // instead of 257.
    EXPECT_EQ(mux->GetOutputCount(), 256);
    EXPECT_EQ(mux->GetOutputConnector(256), nullptr);
}

// ---------------------------------------------------------------------------
// The selection and triggers.

TEST_F(Multiplexer, TheSelectorPicksAnOutputBeforeTheSpare) {
    struct Case {
        int outputs;
        int32_t selector;
        int selected;
    };
    // The selector is clamped to the linked outputs, 0 to outputs - 1. With three of them, 7 gives
    // 2 and -3 gives 0, so the spare at index 3 is not chosen. With none linked the result is 0,
    // not -1.
    const Case cases[] = {
        {3, 7, 2},
        {3, -3, 0},
        {3, 1, 1},
        {3, 2, 2},
        {0, 5, 0},
        {1, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outputs) + " outputs, selector " + std::to_string(c.selector));
        // Each row gets its own multiplexer, since the number of linked outputs is part of the
        // case. No data source is linked: the selection does not depend on one.
        auto* m = bench.Create<CInstMultiplexer>(kMultiplexer);
        BenchSource* s = bench.Feed(m, 0, CT::Int);
        Log log;
        for (int k = 0; k < c.outputs; ++k)
            bench.Link(m, k, new DownstreamDouble(&bench.Root(), CT::Float, log, "out"), 0);
        s->intValue = c.selector;
        // This call pulls the value just written; until then the multiplexer still holds its
        // earlier selection.
        m->UpdateSelection(bench.NewTriggerId());
        EXPECT_EQ(m->GetSelectedOutput(), c.selected);
    }
}

TEST_F(Multiplexer, TriggersLeaveTheSelectedOutputWithTheirId) {
    Wire(CT::Trigger, 3);
    selector->intValue = 1;
    // Nothing has updated the selection since the selector was set to 1, so the trigger on the
    // data input must read the selector itself before it is passed on.
    mux->L2R_TriggerId(50, 1);
    EXPECT_EQ(down, Log{"out1 trigger"});
    EXPECT_EQ(sinks[1]->triggerIds, std::vector<uint32_t>{50});
    // No guard against a repeated id on the data input.
    mux->L2R_TriggerId(50, 1);
    EXPECT_EQ(sinks[1]->triggerIds.size(), 2u);

    down.clear();
    // A trigger on input 0 makes the multiplexer read the selector again, but it goes downstream
    // only if the selection moved.
    mux->L2R_TriggerId(51, 0);
    EXPECT_TRUE(down.empty()) << "the selection did not change";
    selector->intValue = 2;
    mux->L2R_TriggerId(52, 0);
    // After the move from 1 to 2 the newly selected output gets the selector's trigger, with its
    // id 52. The output that was left hears nothing.
    EXPECT_EQ(down, Log{"out2 trigger"});
    EXPECT_EQ(sinks[2]->triggerIds, std::vector<uint32_t>{52});
}

// ---------------------------------------------------------------------------
// Every routing group against the recording doubles, with output 1 selected.

struct Route {
    const char* name;
    // The loop hands over a new id for each row. A row may leave it unused, as the timed event
    // rows do, because that call takes no id.
    std::function<void(CInstMultiplexer&, uint32_t id)> call;
    // Both lists are compared whole and in order, so a surplus call fails the row just as a lost
    // one does, and an empty list means that this side must hear nothing.
    Log up;
    Log down;
    // How the selector is read before the call is routed.
    enum Selection { kCallId,
                     kFreshId,
                     kNotRead } selection;
};

TEST_F(Multiplexer, EveryRoutingGroupReachesWhatItShould) {
    Wire(CT::Bus, 3);
    selector->intValue = 1;
    // Output 1 is selected before the table runs, because the kNotRead rows do not read the
    // selector themselves.
    mux->UpdateSelection(bench.NewTriggerId());
    ASSERT_EQ(mux->GetSelectedOutput(), 1);
    Gdiplus::Graphics* graphics = routing::Token<Gdiplus::Graphics>(14);
    const MidiMessage note(0x90, 0, 60, 100);
    CTimedEventMIDI event(mux);
    std::vector<GuiItemRef*> items;
    std::vector<CInstWirelessOut*> outs;
    std::vector<IPolyStreamEndPoint*> points;
    std::vector<CString> names;
    streampass::RecordingWriter writer;
    int cursor = 0;
    PolyInitRecord record;
    const Gdiplus::RectF area{};

    // The pin number means different things by direction: in the L2R_ and T_Event calls it is an
    // input, with 1 for data and 0 for the selector, and in the R2L_ calls it is the output that
    // asks.
    const Route routes[] = {
        // Downstream, through the selected output only.
        {"bus trigger", [&](auto& m, uint32_t id) { m.L2R_BusTriggerId("m", id, 1); }, {}, {"out1 bus trigger m"}, Route::kCallId},
        {"midi", [&](auto& m, uint32_t id) { m.L2R_Midi(id, note, 1); }, {}, {"out1 midi"}, Route::kCallId},
        {"gui items", [&](auto& m, uint32_t id) { m.L2R_GetGuiItems(id, items, 1); }, {}, {"out1 gui items"}, Route::kCallId},
        {"mouse", [&](auto& m, uint32_t id) { m.L2R_Mouse(id, nullptr, 1); }, {}, {"out1 mouse"}, Route::kCallId},
        {"draw", [&](auto& m, uint32_t id) { m.L2R_Draw(id, *graphics, 1.0f, 0, 0, 1, nullptr); }, {}, {"out1 draw"}, Route::kCallId},
        {"wireless outs", [&](auto& m, uint32_t id) { m.L2R_GetWirelessOuts(id, outs, 1); }, {}, {"out1 wireless outs"}, Route::kCallId},
        {"view area changed", [&](auto& m, uint32_t id) { m.L2R_ViewAreaChanged(id, 1); }, {}, {"out1 view area changed"}, Route::kCallId},
        {"voice new", [&](auto& m, uint32_t id) { m.L2R_VoiceNew(id, 0, 60, 1, 0, nullptr, 1); }, {}, {"out1 voice new"}, Route::kCallId},
        {"voice attack", [&](auto& m, uint32_t id) { m.L2R_VoiceAttack(id, 0, 60, 1, 0, 1); }, {}, {"out1 voice attack"}, Route::kCallId},
        {"voice update", [&](auto& m, uint32_t id) { m.L2R_VoiceUpdate(id, 0, 60, 1, 0, 1); }, {}, {"out1 voice update"}, Route::kCallId},
        {"voice release", [&](auto& m, uint32_t id) { m.L2R_VoiceRelease(id, 0, 60, 1, 0, 1); }, {}, {"out1 voice release"}, Route::kCallId},
        {"mouse position", [&](auto& m, uint32_t id) { m.L2R_GetMousePositionInfo(id, {}, 1); }, {}, {"out1 mouse position"}, Route::kCallId},
        // Downstream with a fresh id for the selection.
        {"bus end points", [&](auto& m, uint32_t id) { m.L2R_BusGetPolyStreamEndPoints("m", id, points, 1); }, {}, {"out1 bus end points m"}, Route::kFreshId},
        {"timed event", [&](auto& m, uint32_t) { m.T_Event(&event, 1); }, {}, {"out1 event"}, Route::kFreshId},
        {"timed event at the selector", [&](auto& m, uint32_t) { m.T_Event(&event, 0); }, {}, {}, Route::kNotRead},
        // Downstream, once per id.
        {"relink",
         [&](auto& m, uint32_t id) {
             // The same id is sent twice and one entry is expected, so the repeat is dropped. Data
             // triggers differ here: they pass on a repeated id.
             m.L2R_ReLink(id, 1);
             m.L2R_ReLink(id, 1);
         },
         {},
         {"out1 relink"},
         Route::kCallId},
        // Downstream, every output in turn until one answers.
        {"stream activity", [&](auto& m, uint32_t id) { m.L2R_StreamIsActive(id, 1); }, {}, {"out0 active?", "out1 active?", "out2 active?"}, Route::kNotRead},
        // Value pulls: the selected output's only.
        {"value pulls",
         [&](auto& m, uint32_t id) {
             // Output 0 is not selected and output 1 is. Each name is expected once, so every pull
             // from output 0 must end in the multiplexer without reaching the data source.
             for (int pin : {0, 1}) {
                 m.R2L_GetBoolean(id, pin);
                 m.R2L_GetInt(id, pin);
                 m.R2L_GetFloat(id, pin);
                 m.R2L_GetString(id, pin);
                 m.R2L_GetArea(id, pin);
                 m.R2L_GetStringFormat(id, pin);
                 m.R2L_GetPointArray(id, pin);
                 m.R2L_GetColor(id, pin, 0);
                 m.R2L_GetPen(id, 1.0, pin);
                 m.R2L_GetFont(id, 1.0, pin);
                 m.R2L_GetBitmap(id, pin, 0);
                 m.R2L_GetMem(id, pin);
                 m.R2L_GetIntArray(id, pin);
                 m.R2L_GetFloatArray(id, pin);
                 m.R2L_GetStringArray(id, pin);
                 m.R2L_GetBitmapArray(id, pin);
                 m.R2L_GetMemArray(id, pin);
                 m.R2L_GetWndArea(id, nullptr, 1.0f, pin);
                 m.R2L_GetViewArea(id, pin);
                 m.R2L_GetColourMatrix(id, pin);
                 m.R2L_GetViewTarget(id, pin);
             }
         },
         {"data boolean", "data int", "data float", "data string", "data area", "data string format", "data points",
          "data colour", "data pen", "data font", "data bitmap", "data mem", "data int array", "data float array",
          "data string array", "data bitmap array", "data mem array", "data window area", "data view area",
          "data colour matrix", "data view target"},
         {},
         Route::kCallId},
        {"bus pulls",
         [&](auto& m, uint32_t id) {
             // Here the unselected asker is output 2, on the other side of the selection from
             // output 0 in the row above.
             for (int pin : {2, 1}) {
                 m.R2L_BusGetFloat("m", id, pin);
                 m.R2L_BusGetInt("m", id, pin);
                 m.R2L_BusGetString("m", id, pin);
                 m.R2L_BusGetArea("m", id, pin);
                 m.R2L_BusGetColor("m", id, pin);
                 m.R2L_BusGetPen("m", id, 1.0, pin);
                 m.R2L_BusGetIntArray("m", id, pin);
                 m.R2L_BusGetFloatArray("m", id, pin);
                 m.R2L_BusGetStringArray("m", id, pin);
                 m.R2L_BusGetColourMatrix("m", id, pin);
             }
         },
         {"data bus float m", "data bus int m", "data bus string m", "data bus area m", "data bus colour m",
          "data bus pen m", "data bus int array m", "data bus float array m", "data bus string array m",
          "data bus colour matrix m"},
         {},
         Route::kCallId},
        {"view calls",
         [&](auto& m, uint32_t id) {
             for (int pin : {0, 1}) {
                 m.R2L_CaptureMouse(id, nullptr, pin);
                 m.R2L_Redraw(id, pin);
                 m.R2L_RedrawArea(id, area, pin);
                 // The data source logs the type it was handed as a number, which is the 6 at the
                 // end of the expected entry.
                 m.R2L_BusSetInOutType("m", id, CT::Mono, pin);
             }
         },
         {"data capture mouse", "data redraw", "data redraw area", "data bus set type m 6"},
         {},
         Route::kCallId},
        {"preset calls",
         [&](auto& m, uint32_t id) {
             // These two calls also stop at an unselected output, but the selector is read under
             // an id other than the one passed in.
             for (int pin : {0, 1}) {
                 m.R2L_PresetFloatAutomation(id, 0.5f, pin);
                 m.R2L_PresetFloatAutomationRecording(id, true, pin);
             }
         },
         {"data automation", "data automation recording"},
         {},
         Route::kFreshId},
        // Always relayed, whatever output asks, without reading the selector.
        {"always relayed",
         [&](auto& m, uint32_t id) {
             // Every call in this row comes from output 0 or 2, neither of them selected, and all
             // of them must still reach the data source.
             m.R2L_ReleaseMouse(id, 0);
             m.R2L_BusGetNames(id, names, 2);
             m.R2L_BusGetOffset("m", id, 0);
             m.R2L_BusAllocateOffsets("m", id, cursor, 0);
             m.R2L_BusCompile("m", id, nullptr, 1, writer, 0);
             m.R2L_BusInitData("m", id, nullptr, 0);
             m.R2L_BusInitSound("m", id, &record, 0);
         },
         {"data release mouse", "data bus names", "data bus offset m", "data bus layout m", "data bus compile m 1",
          "data bus init data m", "data bus init sound m"},
         {},
         Route::kNotRead},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        up.clear();
        down.clear();
        // A new id per row keeps the counts apart: pulls under it start at zero, and calls that
        // act once per id are not taken for repeats of an earlier row.
        const uint32_t id = bench.NewTriggerId();
        const int pullsBefore = selector->GetPullCount();
        route.call(*mux, id);
        EXPECT_EQ(up, route.up);
        EXPECT_EQ(down, route.down);
        switch (route.selection) {
            case Route::kCallId:
                EXPECT_GT(selector->GetPullCount(id), 0);
                break;
            case Route::kFreshId:
                EXPECT_EQ(selector->GetPullCount(id), 0);
                // Zero pulls under the call's id would also fit a selector that was never read, so
                // the total must have grown as well.
                EXPECT_GT(selector->GetPullCount(), pullsBefore);
                break;
            case Route::kNotRead:
                EXPECT_EQ(selector->GetPullCount(), pullsBefore);
                break;
        }
    }
    // An answer comes back from the selected output's links.
    sinks[1]->active = true;
    down.clear();
    // Output 1 now answers yes, which ends the walk: output 2 is not asked, unlike in the table
    // row where all three are.
    EXPECT_TRUE(mux->L2R_StreamIsActive(bench.NewTriggerId(), 1));
    EXPECT_EQ(down, (Log{"out0 active?", "out1 active?"}));
}

TEST_F(Multiplexer, UnselectedPullsAnswerNothing) {
    Wire(CT::Float, 2);
    selector->intValue = 1;
    const uint32_t id = bench.NewTriggerId();
    // An unselected output answers with the empty value of the type asked for: 0, an empty string,
    // null or false.
    EXPECT_EQ(mux->R2L_GetFloat(id, 0), 0.0f);
    EXPECT_EQ(mux->R2L_GetString(id, 0), CString());
    EXPECT_EQ(mux->R2L_GetFloatArray(id, 0), nullptr);
    EXPECT_FALSE(mux->R2L_GetBoolean(id, 0));
    // The same id is used for both outputs, so the empty answers given to output 0 must not be
    // handed to output 1.
    EXPECT_EQ(mux->R2L_GetFloat(id, 1), 1.5f);
    EXPECT_EQ(mux->R2L_GetString(id, 1), "1.5") << "through the Float source's pin";
}

// ---------------------------------------------------------------------------
// Stream passes.

TEST_F(Multiplexer, UnselectedStreamOutputsReadTheSharedZero) {
    Wire(CT::Mono, 2);
    ASSERT_EQ(mux->GetDataType(), CT::Mono);
    int cursor = 1024;
    // Both outputs allocate under one id, yet space is taken once. The data goes to 1024, the zero
    // follows 32 bytes later at 1056, and the cursor ends another 32 bytes on, at 1088.
    mux->R2L_AllocateOffsets(900, cursor, 0);
    mux->R2L_AllocateOffsets(900, cursor, 1);
    EXPECT_EQ(data->offset, 1024);
    EXPECT_EQ(mux->GetZeroVariable().GetDataOffset(), 1056);
    EXPECT_EQ(cursor, 1088);
    selector->intValue = 1;
    // The offsets were placed before the selector was set. The selection decides which of the two
    // an output reports: output 1 the data at 1024, output 0 the zero at 1056.
    EXPECT_EQ(mux->R2L_GetOffset(901, 1), 1024);
    EXPECT_EQ(mux->R2L_GetOffset(902, 0), 1056);

    CSoundProcess process(4096);
    // The 32 bytes of the zero are filled with another value first. Otherwise memory that was
    // already zero could hide an init pass that writes nothing.
    std::memset(process.GetDataMemory() + 1056, 0x7F, 32);
    mux->R2L_InitData(903, &process, 0);
    mux->R2L_InitData(903, &process, 1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(process.GetDataMemory()[1056 + i], 0) << i;

    streampass::RecordingWriter writer;
    up.clear();
    // Three calls under one id leave two entries: the two calls with 1 reach the data source once,
    // and the call with 2 still gets through. A guard on the id alone would lose the second entry.
    mux->R2L_Compile(904, nullptr, 1, writer, 0);
    mux->R2L_Compile(904, nullptr, 1, writer, 1);
    mux->R2L_Compile(904, nullptr, 2, writer, 1);
    EXPECT_EQ(up, (Log{"data compile 1", "data compile 2"}));
}

TEST_F(Multiplexer, InitSoundCollectsThroughTheSelectedOutputOnly) {
    Wire(CT::Poly, 2);
    selector->intValue = 1;
    PolyInitRecord record;
    record.collecting = 1;
    mux->R2L_InitSound(910, &record, 0);
    mux->R2L_InitSound(910, &record, 1);
    // The request from unselected output 0 does reach the data source, but with collecting
    // switched off; the one from output 1 arrives with it on.
    EXPECT_EQ(data->collectingSeen, (std::vector<uint8_t>{0, 1}));
    // The switch is put back after the unselected output's call, so the caller's record is as it
    // was.
    EXPECT_EQ(record.collecting, 1);
    ASSERT_EQ(record.variables.size(), 1u);
    // The zero is collected as a variable of its own, and once, although both outputs ran the
    // pass.
    EXPECT_EQ(record.variables[0], &mux->GetZeroVariable());
    // A restricted pass goes through the selected output alone.
    record.reset = 1;
    data->collectingSeen.clear();
    mux->R2L_InitSound(911, &record, 0);
    mux->R2L_InitSound(911, &record, 1);
    // With reset set, output 0's call does not arrive even with collecting off, so the list holds
    // a single entry where the pass before had two.
    EXPECT_EQ(data->collectingSeen, std::vector<uint8_t>{1});
}

TEST_F(Multiplexer, RetypingReachesTheDataSideOncePerId) {
    Wire(CT::Stream, 2);
    mux->R2L_SetInOutType(920, CT::MonoDouble, 0);
    mux->R2L_SetInOutType(920, CT::MonoDouble, 1);
    // Both outputs ask under id 920 and the data source hears of it once, with the type written as
    // its number.
    EXPECT_EQ(up, Log{"data set type 47"});
    EXPECT_EQ(mux->GetDataType(), CT::MonoDouble);
    // Both linked outputs take the new type, including the one that did not ask first, and the
    // spare stays Template.
    EXPECT_EQ(MultiplexerOutputTypes(mux), (std::vector<int>{CT::MonoDouble, CT::MonoDouble, CT::Template}));
}

// ---------------------------------------------------------------------------
// Mends.

class MultiplexerMends : public Multiplexer {};

// Readers of the offsets re-place variables in their code images, which a
// program generation may be copying: every notice arrives under the stream lock.
TEST_F(MultiplexerMends, OffsetNoticesArriveUnderTheStreamLock) {
    Wire(CT::Mono, 2);
    int cursor = 0;
    // Offsets are placed before the selection moves, so the sinks have an offset whose change can
    // be reported.
    mux->R2L_AllocateOffsets(930, cursor, 0);
    int notices = 0;
    int lockedElsewhere = 0;
    for (DownstreamDouble* sink : sinks) {
        sink->onOffsetChange = [&] {
            ++notices;
            std::atomic<bool> taken{false};
            // The attempt is made from a second thread, because a try by the thread that already
            // holds a lock does not show whether others are kept out. If the attempt fails, the
            // lock was held during the notice.
            std::thread other([&] {
                if (TryLockStreamMutex()) {
                    taken = true;
                    // A lock that was taken is given back at once, so that the probe does not
                    // block the multiplexer or spoil the next notice.
                    UnlockStreamMutex();
                }
            });
            // Joining inside the callback makes the probe finish before the notice returns, and
            // only then is its result read.
            other.join();
            if (!taken)
                ++lockedElsewhere;
        };
    }
    selector->intValue = 1;
    // Moving from output 0 to output 1 swaps what both of them read: output 0 turns to the zero
    // and output 1 to the data. Each sink therefore gets one notice.
    mux->L2R_TriggerId(bench.NewTriggerId(), 0);
    // The count is checked on its own, since with no notices at all the comparison below would
    // pass as 0 against 0.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(lockedElsewhere, notices);
}

}  // namespace
