// What crosses a linked wireless pair: downstream relays, upstream relays,
// values combined from several sources and the mixed stream passes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "StreamPassDoubles.h"
#include "WirelessFixture.h"
#include "asm/templates/GlueProgram.h"
#include "core/InstModuleGui.h"
#include "engine/MidiMessage.h"
#include "engine/TimedEvent.h"

namespace {

namespace Type = ConnectorType;
using streampass::BusSink;
using streampass::RecordingWriter;
using streampass::StreamSource;

// Outputs with one label in a module R, each fed by a component of its own,
// and one input in a sub-module: the input's sources in that order.
template <typename Source = ProbeInst>
struct Mix {
    // Runs parallel to the outputs: feeds[i] is linked into outputs[i]. The pointers are borrowed,
    // as the modules own the components.
    std::vector<Source*> feeds;
    std::vector<CInstWirelessOut*> outputs;
    CInstWirelessIn* input = nullptr;
    // The module that holds the feeds and outputs; the input sits one level deeper.
    CInstCustom* module = nullptr;
};

// Offers two shapes of wiring: MakeMix joins several outputs to one input for values pulled
// upstream, and AddRecorders joins one output to several inputs for calls sent downstream.
class WirelessRelays : public WirelessTest {
protected:
    template <typename Source = ProbeInst>
    Mix<Source> MakeMix(int type, int sources, int inputType = -1) {
        Mix<Source> mix;
        CInstCustom& R = AddModule(Module(), "R");
        mix.module = &R;
        for (int i = 0; i < sources; ++i) {
            CInstWirelessOut& out = AddOut(R, "m", type);
            Source& feed = AddProbe<Source>(R);
            feed.AddOutput(type);
            // back() is the pin just added. Through this link, what the wireless output pulls
            // comes from its own feed.
            R.LinkPins(feed.m_outputs.back().get(), out.m_inputs[0].get());
            mix.feeds.push_back(&feed);
            mix.outputs.push_back(&out);
        }
        // Made after the outputs and in a sub-module of theirs, with the same label, so that the
        // relinking below can find it. With zero sources it simply stays unlinked.
        mix.input = &AddIn(AddModule(R, "S"), "m", type);
        // Changes the type of the output pin alone, to set up an input whose pin differs from its
        // sources. The default of -1 leaves the type as created.
        if (inputType >= 0)
            mix.input->m_outputs[0]->SetType(inputType);
        // Runs once the input exists, and in creation order, so the input's first source is
        // outputs[0] and its feed is feeds[0].
        for (CInstWirelessOut* out : mix.outputs)
            out->Relink();
        return mix;
    }

    // Targets whose output pins each feed a recorder.
    struct Recorder : ProbeInst {
        using ProbeInst::ProbeInst;
        // Shared by the recorders of one output, so the entries show the order across targets. The
        // test owns it and must keep it alive while calls arrive.
        std::vector<std::string>* log = nullptr;
        std::string name;
        bool active = false;
        // Null stands for no answer, which makes the wireless output go on to its next target.
        MousePositionInfo* position = nullptr;
        RuleHolder* rule = nullptr;
        void L2R_Mouse(uint32_t, GuiMouseEvent*, int) override { log->push_back("mouse " + name); }
        // Logs before answering, so a target that was asked but had nothing to give still shows
        // up.
        MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF&, int) override {
            log->push_back("position " + name);
            return position;
        }
        void L2R_VoiceNew(uint32_t, int voice, uint8_t, uint8_t, int32_t, CInst*, int) override {
            log->push_back("voice " + std::to_string(voice) + " " + name);
        }
        RuleHolder* L2R_GetRule(uint32_t, int) override {
            log->push_back("rule " + name);
            return rule;
        }
        // Answers without a log entry, so activity checks do not disturb the expected order.
        bool L2R_StreamIsActive(uint32_t, int) override { return active; }
        void T_Event(CTimedEventBase*, int32_t) override { log->push_back("event " + name); }
    };

    // Puts pairs of input and recorder into one new sub-module beside the output. Its contents
    // alternate, input first, so index 0 is the input that feeds recorder A.
    std::vector<Recorder*> AddRecorders(CInstWirelessOut& out, std::vector<std::string>& log, int count) {
        std::vector<Recorder*> recorders;
        CInstCustom& S = AddModule(*out.GetParent(), "T");
        for (int i = 0; i < count; ++i) {
            // Label and type are copied from the output, so the search in the final relink accepts
            // each input.
            CInstWirelessIn& in = AddIn(S, out.GetLabel().GetString(), out.GetPinType());
            Recorder& recorder = AddProbe<Recorder>(S);
            recorder.AddInput(out.GetPinType());
            recorder.log = &log;
            // Names run A, B, C in creation order, which is also the order of the targets.
            recorder.name = std::string(1, static_cast<char>('A' + i));
            S.LinkPins(in.m_outputs[0].get(), recorder.m_inputs.back().get());
            recorders.push_back(&recorder);
        }
        out.Relink();
        return recorders;
    }
};

// ---------------------------------------------------------------------------
// Downstream.

TEST_F(WirelessRelays, ATriggerLeavesEveryTargetWithTheSameId) {
    CInstWirelessOut& out = AddOut(AddModule(Module()), "t", Type::Trigger);
    std::vector<std::string> log;
    std::vector<Recorder*> recorders = AddRecorders(out, log, 3);
    // The id has to arrive unchanged: components tell a repeated call from a new one by it, so a
    // relay must not make up its own.
    out.L2R_TriggerId(4242, 0);
    for (Recorder* recorder : recorders) {
        ASSERT_EQ(recorder->triggers.size(), 1u);
        EXPECT_EQ(recorder->triggers[0].id, 4242u);
    }
}

TEST_F(WirelessRelays, DownstreamRelaysVisitTheTargetsInTheirOrder) {
    CInstWirelessOut& out = AddOut(AddModule(Module()), "v", Type::View);
    std::vector<std::string> log;
    std::vector<Recorder*> r = AddRecorders(out, log, 3);
    // The address of a local serves as a recognisable pointer value; it is compared, not used as
    // an object of that type.
    auto* info = reinterpret_cast<MousePositionInfo*>(&log);
    // The middle target answers, so the search direction shows in which of its neighbours was
    // asked before it.
    r[1]->position = info;
    auto* rule = reinterpret_cast<RuleHolder*>(&r);
    r[0]->rule = rule;

    // Each call in this test that begins a new pass has an id of its own, so a guard against
    // repeats does not swallow it. MIDI arrivals are counted by the probe and do not appear in the
    // log.
    out.L2R_Midi(1, MidiMessage(0x90, 0, 60, 100), 0);
    for (Recorder* recorder : r)
        EXPECT_EQ(recorder->midiArrivals.size(), 1u);
    out.L2R_VoiceNew(2, 7, 60, 100, 0, nullptr, 0);
    out.L2R_Mouse(3, nullptr, 0);
    EXPECT_EQ(out.L2R_GetMousePositionInfo(4, Gdiplus::PointF(), 0), info);
    EXPECT_EQ(out.L2R_GetRule(5, 0), rule);
    CTimedEventMIDI event(nullptr);
    out.T_Event(&event, 0);
    // Voices and events go forwards, mouse calls backwards. The position search also runs
    // backwards and ends at B, which answers, so A is not asked; the rule search runs forwards and
    // ends at A.
    EXPECT_EQ(log, (std::vector<std::string>{"voice 7 A", "voice 7 B", "voice 7 C", "mouse C", "mouse B",
                                             "mouse A", "position C", "position B", "rule A", "event A",
                                             "event B", "event C"}));

    EXPECT_FALSE(out.L2R_StreamIsActive(6, 0));
    // The last target alone is active, so a relay that looked just at the first would still say
    // false.
    r[2]->active = true;
    EXPECT_TRUE(out.L2R_StreamIsActive(7, 0));

    std::vector<CInstWirelessOut*> outs;
    // The second call repeats the id, and the list must still hold the output once.
    out.L2R_GetWirelessOuts(8, outs, 0);
    out.L2R_GetWirelessOuts(8, outs, 0);
    EXPECT_EQ(outs, std::vector<CInstWirelessOut*>{&out});

    // With no targets there is nobody to ask, and the searches come back with null.
    CInstWirelessOut& lonely = AddOut(AddModule(Module()), "none", Type::View);
    EXPECT_EQ(lonely.L2R_GetRule(9, 0), nullptr);
    EXPECT_EQ(lonely.L2R_GetMousePositionInfo(10, Gdiplus::PointF(), 0), nullptr);
}

TEST_F(WirelessRelays, StartUpTriggersOnlyForPlainValues) {
    struct Case {
        int type;
        bool fires;
    };
    const Case cases[] = {{Type::Float, true}, {Type::String, true}, {Type::View, false}, {Type::Trigger, false}, {Type::Preset, false}, {Type::Mono, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CInstWirelessOut& out = AddOut(AddModule(Module()), "s", c.type);
        std::vector<std::string> log;
        std::vector<Recorder*> recorders = AddRecorders(out, log, 2);
        // Starting the output sends one trigger to each target when the type is a plain value.
        out.InitAll();
        // Index 0 is the first input, which then starts up by itself. Recorder A therefore counts
        // two triggers, one from the output and one from its input, while B counts one.
        recorders[0]->m_parent->GetContents().m_insts[0]->InitAll();
        EXPECT_EQ(recorders[0]->triggers.size(), c.fires ? 2u : 0u);
        EXPECT_EQ(recorders[1]->triggers.size(), c.fires ? 1u : 0u);
    }
}

TEST_F(WirelessRelays, AGenericStreamOutputPassesTheStreamPassOnOnce) {
    CInstWirelessOut& out = AddOut(AddModule(Module()), "g", Type::Stream);
    std::vector<std::string> log;
    std::vector<Recorder*> r = AddRecorders(out, log, 2);
    out.L2R_SetStreamId(900, 0);
    // Same id as before, so it must stop at the output; each recorder still holds a single 900.
    out.L2R_SetStreamId(900, 0);
    for (Recorder* recorder : r)
        EXPECT_EQ(recorder->streamIds, std::vector<uint32_t>{900});
}

// A stored path may name an input beside its output; a link from that input
// back into the output closes a loop that only the pair's own guards end.
TEST_F(WirelessRelays, TypingPassesAroundALoopOfAPairAndALinkEnd) {
    CInstCustom& R = AddModule(Module());
    CInstWirelessOut& out = AddOut(R, "loop", Type::Stream);
    CInstWirelessIn& in = AddIn(R, "loop", Type::Stream);
    out.m_storedPaths = std::make_unique<std::vector<std::vector<int32_t>>>(
        std::vector<std::vector<int32_t>>{{1, in.GetIndex()}});
    synth.RelinkWirelessOutputs();
    // Without this link there would be no loop, and the calls below would prove nothing.
    ASSERT_TRUE(in.HasSource(&out));
    // Closes the circle: the output leads to the input over the pair, and the input leads back to
    // the output over this link.
    R.LinkPins(in.m_outputs[0].get(), out.m_inputs[0].get());
    // Starts at the input with a new id. The type goes up to the output and can come round over
    // the link, where the known id ends it.
    in.R2L_SetInOutType(in.NewTriggerId(), Type::Mono, 0);
    EXPECT_EQ(in.GetPinType(), Type::Mono);
    EXPECT_EQ(out.GetPinType(), Type::Mono);
    // Starts from the other end, followed by a stream pass. Neither has an expectation of its own:
    // returning at all is the check, since unguarded calls would recurse without end.
    out.SetInputType(0, Type::Stream);
    out.L2R_SetStreamId(out.NewTriggerId(), 0);
}

// ---------------------------------------------------------------------------
// Upstream and combined values.

TEST_F(WirelessRelays, ValuesOfSeveralSourcesCombine) {
    Mix<> floats = MakeMix(Type::Float, 2);
    floats.feeds[0]->floatValue = 1.5f;
    floats.feeds[1]->floatValue = 2.25f;
    // 1.5, 2.25 and their sum 3.75 are exact in binary, so plain equality is right here.
    EXPECT_EQ(floats.input->R2L_GetFloat(1, 0), 3.75f);

    Mix<> ints = MakeMix(Type::Int, 2);
    ints.feeds[0]->intValue = INT_MAX;
    ints.feeds[1]->intValue = 1;
    // Signed overflow is undefined in C++, so the combining code needs wrapping arithmetic rather
    // than a plain int addition.
    EXPECT_EQ(ints.input->R2L_GetInt(2, 0), INT_MIN) << "the sum wraps around";

    Mix<> truths = MakeMix(Type::Boolean, 2);
    EXPECT_FALSE(truths.input->R2L_GetBoolean(3, 0));
    truths.feeds[0]->boolValue = true;
    // The pull before found nothing true and so reached this feed as well. Clearing the count
    // leaves just the next pull to be measured.
    truths.feeds[1]->pulls = 0;
    EXPECT_TRUE(truths.input->R2L_GetBoolean(4, 0));
    EXPECT_EQ(truths.feeds[1]->pulls, 0) << "the first true ends the pull";

    Mix<> texts = MakeMix(Type::String, 2);
    texts.feeds[0]->stringValue = "ab";
    texts.feeds[1]->stringValue = "cd";
    // Text is joined in source order, so relinking the outputs in another order would change the
    // result.
    EXPECT_EQ(texts.input->R2L_GetString(5, 0), "abcd");

    // An input without sources gives the neutral value of each kind: zero, an empty text, or null
    // for an array.
    Mix<> none = MakeMix(Type::Float, 0);
    EXPECT_EQ(none.input->R2L_GetFloat(6, 0), 0.0f);
    EXPECT_EQ(none.input->R2L_GetInt(6, 0), 0);
    EXPECT_EQ(none.input->R2L_GetFloatArray(6, 0), nullptr);
    EXPECT_EQ(none.input->R2L_GetString(6, 0), "");
}

TEST_F(WirelessRelays, ArraysOfOneSourcePassThroughAndOfSeveralAreSummedIntoTheInputsBuffer) {
    Mix<> one = MakeMix(Type::FloatArray, 1);
    one.feeds[0]->floatArray = std::make_unique<std::vector<float>>(std::vector<float>{1, 2});
    // Compares addresses: the source's own array is handed on, so a caller must not take it for a
    // private copy.
    EXPECT_EQ(one.input->R2L_GetFloatArray(1, 0), one.feeds[0]->floatArray.get());
    EXPECT_EQ(one.input->m_mixState, nullptr) << "one source allocates nothing";

    Mix<> two = MakeMix(Type::FloatArray, 2);
    two.feeds[0]->floatArray = std::make_unique<std::vector<float>>(std::vector<float>{1, 2, 3});
    two.feeds[1]->floatArray = std::make_unique<std::vector<float>>(std::vector<float>{10, 20, 30, 40, 50});
    std::vector<float>* sum = two.input->R2L_GetFloatArray(2, 0);
    ASSERT_NE(sum, nullptr);
    // The longer array sets the size. 1+10, 2+20 and 3+30 are summed, while 40 and 50 meet no
    // partner and stay as they are.
    EXPECT_EQ(*sum, (std::vector<float>{11, 22, 33, 40, 50}));
    EXPECT_EQ(sum, &two.input->m_mixState->floatSum.ForThisThread()) << "this thread's own buffer";
    // The second array shrinks to one element, so the sum drops from five elements to three: 1+1,
    // then 2 and 3 alone. The returned pointer stays the same, so a result has to be used before
    // the next pull.
    two.feeds[1]->floatArray->assign({1});
    EXPECT_EQ(two.input->R2L_GetFloatArray(3, 0), sum);
    EXPECT_EQ(*sum, (std::vector<float>{2, 2, 3})) << "the next pull overwrites the buffer";

    Mix<> ints = MakeMix(Type::IntArray, 2);
    ints.feeds[0]->intArray = std::make_unique<std::vector<int32_t>>(std::vector<int32_t>{INT_MAX});
    ints.feeds[1]->intArray = std::make_unique<std::vector<int32_t>>(std::vector<int32_t>{1, 7});
    // Each element wraps on its own: INT_MAX+1 gives INT_MIN, and 7 has no partner in the shorter
    // array.
    EXPECT_EQ(*ints.input->R2L_GetIntArray(4, 0), (std::vector<int32_t>{INT_MIN, 7}));

    Mix<> texts = MakeMix(Type::StringArray, 2);
    texts.feeds[0]->stringArray = std::make_unique<std::vector<CString>>(std::vector<CString>{"a"});
    texts.feeds[1]->stringArray = std::make_unique<std::vector<CString>>(std::vector<CString>{"b", "c"});
    // Joined index by index, not one list after the other: "a" and "b" become "ab", and "c" stands
    // alone.
    EXPECT_EQ(*texts.input->R2L_GetStringArray(5, 0), (std::vector<CString>{"ab", "c"}));
}

TEST_F(WirelessRelays, UpstreamRelaysAskTheFirstSourceOrEverySource) {
    struct Colours : ProbeInst {
        using ProbeInst::ProbeInst;
        // Its address identifies the feed that answered, as both feeds hold the same value.
        Gdiplus::ARGB colour = 0;
        int redraws = 0;
        Gdiplus::ARGB* R2L_GetColor(uint32_t, int, int) override { return &colour; }
        void R2L_Redraw(uint32_t, int) override { ++redraws; }
    };
    Mix<Colours> mix = MakeMix<Colours>(Type::Colour, 2);
    // A colour cannot be combined, so the first source answers. A redraw, in contrast, has to
    // reach both.
    EXPECT_EQ(mix.input->R2L_GetColor(1, 0, 0), &mix.feeds[0]->colour);
    mix.input->R2L_Redraw(2, 0);
    EXPECT_EQ(mix.feeds[0]->redraws, 1);
    EXPECT_EQ(mix.feeds[1]->redraws, 1);
    Mix<Colours> none = MakeMix<Colours>(Type::Colour, 0);
    EXPECT_EQ(none.input->R2L_GetColor(3, 0, 0), nullptr);
}

// Of several sources' window areas, the one the engine's current panel owns
// wins; without a current panel, or when no answer is its own, the first.
TEST_F(WirelessRelays, TheCurrentPanelsWindowAreaIsPreferred) {
    struct Areas : ProbeInst {
        using ProbeInst::ProbeInst;
        // Owned by the feed; callers get a plain pointer that is valid while the feed keeps the
        // area.
        std::unique_ptr<CSchematicControlArea> area;
        CSchematicControlArea* R2L_GetWndArea(uint32_t, const Gdiplus::RectF*, float, int) override { return area.get(); }
    };
    Mix<Areas> mix = MakeMix<Areas>(Type::View, 2);
    std::vector<CInstModuleGui*> panels;
    for (Areas* feed : mix.feeds) {
        auto* panel =
            static_cast<CInstModuleGui*>(CreateInstById(CInstModuleGui::kFrontPanelId, &synth, mix.module, 0, 0));
        mix.module->GetContents().AddInst(panel);
        // Ties the area to its panel, so area i belongs to panels[i] and can be matched with the
        // engine's current panel.
        feed->area = std::make_unique<CSchematicControlArea>(panel);
        panels.push_back(panel);
    }
    // A panel for which no feed has an area, used for the fallback to the first source.
    auto* elsewhere =
        static_cast<CInstModuleGui*>(CreateInstById(CInstModuleGui::kFrontPanelId, &synth, mix.module, 0, 0));
    mix.module->GetContents().AddInst(elsewhere);
    struct Case {
        const char* what;
        CInstModuleGui* current;
        // Index into the feeds of the one whose area is expected.
        size_t answer;
    };
    const Case cases[] = {
        {"no current panel", nullptr, 0},
        {"the second source's panel", panels[1], 1},
        {"the first source's panel", panels[0], 0},
        {"a panel no source answers for", elsewhere, 0},
    };
    const Gdiplus::RectF rect{0, 0, 1, 1};
    uint32_t id = 10;
    for (const Case& c : cases) {
        synth.m_currentPanel = c.current;
        // The id rises for each case, so a pull is not taken for a repeat of the one before.
        EXPECT_EQ(mix.input->R2L_GetWndArea(++id, &rect, 8.0f, 0), mix.feeds[c.answer]->area.get()) << c.what;
    }
    // The last case left a panel set; clearing it keeps the engine from holding that pointer while
    // the tree is torn down.
    synth.m_currentPanel = nullptr;
}

// ---------------------------------------------------------------------------
// Stream passes.

TEST_F(WirelessRelays, TwoStreamSourcesShareAMixSlotLaidOutAndCompiledOncePerPass) {
    Mix<StreamSource> mix = MakeMix<StreamSource>(Type::Stream, 2);
    int cursor = 1000;
    mix.input->R2L_AllocateOffsets(5, cursor, 0);
    // Same pass id, as when the input is reached over a second link. Laying out again would move
    // the slots and advance the cursor twice.
    mix.input->R2L_AllocateOffsets(5, cursor, 0);
    EXPECT_EQ(mix.input->R2L_GetOffset(5, 0), 1000);
    // The mix slot is taken first, at 1000, and the sources get the 64 bytes from 1016, so the
    // cursor ends at 1080.
    EXPECT_EQ(cursor, 1000 + 16 + 2 * 32) << "16 bytes for the mix, 32 for each source";
    EXPECT_EQ(mix.feeds[0]->layouts, 1);

    RecordingWriter writer;
    // Each stage is requested twice under one id, yet its pieces may appear once. The two stages
    // are separate: having compiled stage 1 must not suppress stage 2.
    for (int reached = 0; reached < 2; ++reached) {
        mix.input->R2L_Compile(5, nullptr, 1, writer, 0);
        mix.input->R2L_Compile(5, nullptr, 2, writer, 0);
    }
    // For each stage the first source is loaded, the second added, and the result stored in the
    // mix slot. Fields are operation, source type, accumulator type, offset, temporary offset and
    // stage; the recorder itself puts 0 where a piece has no such argument.
    const std::vector<RecordingWriter::Piece> expected = {
        {"load", Type::Stream, Type::Stream, mix.feeds[0]->slot, -1, 1},
        {"sum", Type::Stream, Type::Stream, mix.feeds[1]->slot, -1, 1},
        {"store", 0, Type::Stream, 1000, 0, 1},
        {"load", Type::Stream, Type::Stream, mix.feeds[0]->slot, -1, 2},
        {"sum", Type::Stream, Type::Stream, mix.feeds[1]->slot, -1, 2},
        {"store", 0, Type::Stream, 1000, 0, 2},
    };
    EXPECT_EQ(writer.pieces, expected);
    // Sources are compiled along with the mix, so they too must see each stage once despite the
    // repeated request.
    EXPECT_EQ(mix.feeds[1]->compiledStages, (std::vector<int>{1, 2}));
}

TEST_F(WirelessRelays, OneSourceIsRelayedAndAValuePinTakesNoPart) {
    Mix<StreamSource> one = MakeMix<StreamSource>(Type::Stream, 1);
    int cursor = 2000;
    one.input->R2L_AllocateOffsets(6, cursor, 0);
    // With one source the offset is that source's own slot. No mix slot is laid out, so the cursor
    // moves by 32 and not by 48.
    EXPECT_EQ(one.input->R2L_GetOffset(6, 0), 2000);
    EXPECT_EQ(cursor, 2032);
    EXPECT_EQ(one.input->m_mixState, nullptr);

    // The sources carry streams but the input's pin is Float. The pin decides: no layout, no code,
    // and 0 as the offset.
    Mix<StreamSource> values = MakeMix<StreamSource>(Type::Stream, 2, Type::Float);
    cursor = 3000;
    values.input->R2L_AllocateOffsets(7, cursor, 0);
    RecordingWriter writer;
    values.input->R2L_Compile(7, nullptr, 1, writer, 0);
    EXPECT_EQ(cursor, 3000);
    EXPECT_TRUE(writer.pieces.empty());
    EXPECT_EQ(values.input->R2L_GetOffset(7, 0), 0);
}

// The store of a double mix writes four doubles: 32 bytes, however the
// neighbouring slots lie.
TEST_F(WirelessRelays, ADoubleMixStaysInsideItsSlot) {
    for (int type : {Type::StreamDouble, Type::MonoDouble}) {
        SCOPED_TRACE(type);
        Mix<StreamSource> mix = MakeMix<StreamSource>(type, 2);
        // The layout begins here, so the mix slot and both source slots lie above the low part of
        // the memory.
        int cursor = 12528;
        mix.input->R2L_AllocateOffsets(8, cursor, 0);
        const int32_t slot = mix.input->R2L_GetOffset(8, 0);
        // A non-zero fill makes stray zeros visible, and 64 spare bytes after the last slot catch
        // a store that runs past the end.
        gluetest::DataMemory memory(static_cast<size_t>(cursor) + 64, 0xA5);
        // Source 0 holds 1.0 in its four lanes and source 1 holds 2.0, so each lane of the mix
        // must come to 3.0.
        for (int s = 0; s < 2; ++s) {
            for (int lane = 0; lane < 4; ++lane)
                memory.Set<double>(mix.feeds[s]->slot + 8 * lane, 1.0 + s);
        }
        // Taken after the sources are filled and before the code runs, so later differences come
        // from the run itself.
        const std::vector<uint8_t> before = memory.Snapshot();
        streampass::RunCompiled(
            memory.Data(), [&](IStreamCodeWriter& writer) { mix.input->R2L_Compile(8, memory.Data(), 1, writer, 0); },
            1);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(memory.Get<double>(slot + 8 * lane), 3.0) << lane;
            // The sources' slots follow the mix slot.
            EXPECT_EQ(memory.Get<double>(mix.feeds[0]->slot + 8 * lane), 1.0) << lane;
            EXPECT_EQ(memory.Get<double>(mix.feeds[1]->slot + 8 * lane), 2.0) << lane;
        }
        // A double mix takes 32 bytes, four lanes of 8, where the generic stream mix takes 16. A
        // slot of 16 would let the upper two lanes overwrite the first source.
        EXPECT_EQ(mix.feeds[0]->slot, slot + 32);
        const std::vector<uint8_t> after = memory.Snapshot();
        for (size_t i = 0; i < after.size(); ++i) {
            // The run may change these 32 bytes besides the mix slot. Everything else has to match
            // the snapshot, the sources' slots included.
            const bool saves = i >= 4208 && i < 4240;
            const bool mixSlot = i >= static_cast<size_t>(slot) && i < static_cast<size_t>(slot) + 32;
            if (!saves && !mixSlot) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
    }
}

TEST_F(WirelessRelays, BusSourcesMixByMemberAndAnUnknownMemberGetsNoCode) {
    Mix<StreamSource> mix = MakeMix<StreamSource>(Type::Bus, 2);
    // The two lists overlap in "b", so the mix has three members, a, b and c, although the sources
    // lay out four slots.
    mix.feeds[0]->members = {"a", "b"};
    mix.feeds[1]->members = {"b", "c"};
    // Linked after the input's bus output to answer which type a member has; here it says Stream
    // for every member.
    BusSink& sink = AddProbe<BusSink>(*mix.input->GetParent());
    sink.AddInput(Type::Bus);
    mix.input->GetParent()->LinkPins(mix.input->m_outputs[0].get(), &sink.In(0));
    int cursor = 12528;
    mix.input->R2L_BusAllocateOffsets("", 9, cursor, 0);
    // The sources' four member slots come first, 4 * 32 = 128 bytes from 12528, so the scratch
    // slot is at 12656.
    const int32_t scratch = 12528 + 4 * 32;
    // Four more slots follow: the scratch slot and one mix slot each for a, b and c, ending at
    // 12784.
    EXPECT_EQ(cursor, scratch + 4 * 32);
    // The scratch slot and the slot of "a" come before it, 32 bytes each, which puts "b" at 12720.
    EXPECT_EQ(mix.input->R2L_BusGetOffset("b", 9, 0), scratch + 64);

    RecordingWriter writer;
    // Both sources carry this member. Each is read from its own slot for "b", and the sum goes to
    // the input's slot for it, with the scratch slot passed along as temporary space.
    mix.input->R2L_BusCompile("b", 9, nullptr, 1, writer, 0);
    const std::vector<RecordingWriter::Piece> expected = {
        {"load", Type::Stream, Type::Stream, mix.feeds[0]->memberSlots["b"], scratch, 1},
        {"sum", Type::Stream, Type::Stream, mix.feeds[1]->memberSlots["b"], scratch, 1},
        {"store", 0, Type::Stream, scratch + 64, 0, 1},
    };
    EXPECT_EQ(writer.pieces, expected);

    writer.pieces.clear();
    // Both sources now answer an unknown member with an offset just past the layout, so code that
    // trusted the answer would read real data there.
    mix.feeds[0]->unknownSlot = mix.feeds[1]->unknownSlot = cursor;
    mix.input->R2L_BusCompile("zzz", 9, nullptr, 1, writer, 0);
    EXPECT_TRUE(writer.pieces.empty());
    // The 64 bytes past the cursor make room for the unknown slot, and the zero fill lets a write
    // to the low offsets show up.
    gluetest::DataMemory memory(static_cast<size_t>(cursor) + 64, 0);
    for (int lane = 0; lane < 4; ++lane)
        memory.Set<float>(cursor + 4 * lane, 5.0f);
    // Runs many times so that a value fed back into its own sum would grow. One wrong pass would
    // already leave 5 + 5 = 10 at offset 0.
    streampass::RunCompiled(
        memory.Data(), [&](IStreamCodeWriter& code) { mix.input->R2L_BusCompile("zzz", 9, memory.Data(), 1, code, 0); },
        1000);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(memory.Get<float>(4 * lane), 0.0f) << "the shared zero slot, lane " << lane;
}

}  // namespace
