// The Ruby component as a script author meets it, on the real Ruby thread:
// every pin type in and out again, `ready` after a load, events cleared,
// errors cleared by a clean run, Value inputs that take no triggers, the
// system module's top-level runs and numbers that ignore the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/SchematicIO.h"
#include "platform/crt/Format.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/ruby/RubyPullText.h"

namespace {

using namespace ConnectorType;

class RubyWhole : public RubyComponentTest {
protected:
    // Runs the engine's timer and GUI queue in steps of 10 ms until `done`
    // holds, at most `milliseconds`.
    bool AdvanceUntil(const std::function<bool()>& done, int milliseconds = 2000) {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (done()) {
                return true;
            }
            bench.Advance(10);
        }
        return done();
    }

    // The text of a Ruby expression evaluated in the component's object,
    // through its probe output (a String output at `probe`).
    std::string Probe(CInstRubyEdit* component, const std::string& expression, int probe) {
        const CString saved = component->GetCode();
        component->SetCode(CString(CrtFormat("$intern_outs[%d] = (", probe) + expression + ").to_s"));
        component->PostRun(false, false);
        component->SetCode(saved);
        return component->GetOutputSnapshot(probe).GetString().GetString();
    }
};

TEST_F(RubyWhole, EveryPinTypeComesInAndGoesOutAgain) {
    struct Case {
        int16_t type;
        const char* sent;     // what the source component outputs
        const char* seen;     // how the receiver's @ins[0] reads (the method below); null: as the source's output
        const char* inspect;  // the expression that describes `x`
    };
    const std::string bitmap = kBitmap;
    const Case cases[] = {
        {Float, "2.5", "2.5", "x.inspect"},
        {Int, "-7", "-7", "x.inspect"},
        {String, "\"caf\\xE9 au lait\"", "[99, 97, 102, 233, 32, 97, 117]", "x.bytes.first(7).inspect"},
        {FloatArray, "[1, 2.5, '3.5', true, nil]", "[1.0, 2.5, 3.5, 1.0, 0.0]", "x.inspect"},
        {IntArray, "[1, -2.7, '3', true, nil]", "[1, -2, 3, 1, 0]", "x.inspect"},
        {StringArray, "['a', 2, 2.5, true, nil]", "[\"a\", \"2\", \"2.5\", \"True\", \"\"]", "x.inspect"},
        {Trigger, "nil", "nil", "x.inspect"},
        {Boolean, "true", "true", "x.inspect"},
        {Value, "[1, 'two', 3.5, nil]", "[1, \"two\", 3.5, nil]", "x.inspect"},
        {View, "nil", "nil", "x.inspect"},
        {Area, "[1, 2.5, 3, 4]", "[1.0, 2.5, 3.0, 4.0]", "x.inspect"},
        {Mouse, "nil", "nil", "x.inspect"},
        {Colour, "Color.new(10, 20, 30, 40)", nullptr, "x._dump(0)"},
        {Pen, "Pen.new(Color.new(255, 0, 0), 0.5)", "255:255:0:0:0.500000", "x._dump(0)"},
        {Font, "Font.new('Arial', 12, 'bold')", "Arial:12.000000:1", "x._dump(0)"},
        {StringFormat, "(f = StringFormat.new; f.setAlignment('center'); f)", nullptr, "x._dump(0)"},
        {Bitmap, bitmap.c_str(), nullptr, "x._dump(0)"},
        {Midi, "Midi.new(0x90, 60, 100)", "[144, 1, 60, 100]", "x.to_array.inspect"},
    };
    ASSERT_EQ(std::size(cases), GetRubyPinTypes().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(CrtFormat("pin type %d", c.type));
        auto* source = Make(std::string("def send_it\n  output 0, ") + c.sent + "\nend", {},
                            {{c.type, "out"}, {String, "probe"}});
        auto* receiver = Make("def event(p, v, t)\n  @runs = (@runs || 0) + 1\n  output 0, @ins[0]\nend",
                              {{c.type, "in"}}, {{c.type, "out"}, {String, "probe"}});
        bench.Join(source, 0, receiver, 0);
        TriggerRecorder* triggers = c.type == Midi ? nullptr : bench.Watch(receiver, {0});
        MidiRecorder* messages = c.type == Midi ? bench.WatchMidi(receiver, 0) : nullptr;
        ASSERT_TRUE(source->CallMethod("send_it", {}));
        EXPECT_TRUE(AdvanceUntil([&] { return Probe(receiver, "@runs", 1) == "1"; }));
        bench.Advance(50);
        const std::string sent = Probe(source, std::string("(x = $intern_outs[0]; ") + c.inspect + ")", 1);
        const std::string seen = c.seen != nullptr ? c.seen : sent;
        EXPECT_NE(seen, "");
        EXPECT_EQ(Probe(receiver, std::string("(x = @ins[0]; ") + c.inspect + ")", 1), seen);
        // MIDI leaves as a message event; the output keeps no value.
        if (c.type != Midi) {
            EXPECT_EQ(Probe(receiver, std::string("(x = @outs[0]; ") + c.inspect + ")", 1), seen);
        }
        EXPECT_EQ(PullText(bench, receiver, c.type), PullText(bench, source, c.type));
        if (triggers != nullptr && c.type != Value) {
            EXPECT_EQ(triggers->arrivals.size(), 1u);
        }
        if (messages != nullptr) {
            ASSERT_EQ(messages->Texts().size(), 1u);
        }
        EXPECT_STREQ(receiver->GetStatusText().GetString(), "");
    }
}

TEST_F(RubyWhole, NilInAreaOrArrayOutputsAnswersZerosAndEmptyLists) {
    auto* component = Make("", {}, {{Area, ""}, {FloatArray, ""}, {IntArray, ""}, {StringArray, ""}});
    const uint32_t id = bench.NewTriggerId();
    // No value held yet: nothing to answer.
    EXPECT_EQ(component->R2L_GetArea(id, 0), nullptr);
    component->SetCode("4.times { |i| output i, nil }");
    ASSERT_TRUE(component->PostRun(false, true));
    const Gdiplus::RectF* area = component->R2L_GetArea(id, 0);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(CrtFormat("%g %g %g %g", area->X, area->Y, area->Width, area->Height), "0 0 0 0");
    ASSERT_NE(component->R2L_GetFloatArray(id, 1), nullptr);
    EXPECT_TRUE(component->R2L_GetFloatArray(id, 1)->empty());
    ASSERT_NE(component->R2L_GetIntArray(id, 2), nullptr);
    EXPECT_TRUE(component->R2L_GetIntArray(id, 2)->empty());
    ASSERT_NE(component->R2L_GetStringArray(id, 3), nullptr);
    EXPECT_TRUE(component->R2L_GetStringArray(id, 3)->empty());
}

TEST_F(RubyWhole, MethodAnswersBecomeTheirRecordTypes) {
    struct Case {
        const char* answer;
        int16_t type;
    };
    auto* component = Make("def answer\n  @answer\nend", {}, {});
    for (const Case& c : {Case{"nil", 0}, Case{"true", Boolean}, Case{"2.5", Float}, Case{"'x'", String},
                          Case{"7", Int}, Case{"[1]", Float}}) {
        SCOPED_TRACE(c.answer);
        const CString saved = component->GetCode();
        component->SetCode(CString(std::string("@answer = ") + c.answer));
        ASSERT_TRUE(component->PostRun(false, false));
        component->SetCode(saved);
        // An Array is no record: the one given stays.
        RubyValueRecord result = RubyValueRecord::Float(1.0f);
        ASSERT_TRUE(component->CallMethod("answer", {}, &result));
        EXPECT_EQ(result.type, c.type);
    }
}

// ---------------------------------------------------------------------------
// Life cycle.

// Counts its calls: a second `ready` after one load would show as 84.
constexpr const char* kReadyCode = "def ready\n  @readies = (@readies || 0) + 1\n  output 0, 42 * @readies\nend";

TEST_F(RubyWhole, ReadyRunsOnceASchematicHasLoaded) {
    auto* original = bench.Create<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId);
    ASSERT_NE(original, nullptr);
    original->SetCode(kReadyCode);
    const std::vector<uint8_t> bytes = SaveSchematicBytes(bench.Root());

    // The saved schematic loaded again into the same engine, as a second root.
    std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(bytes, &bench.Engine());
    ASSERT_NE(root, nullptr);
    CInstRubyEdit* component = nullptr;
    for (CInst* inst : root->GetContents().m_insts) {
        component = component != nullptr ? component : dynamic_cast<CInstRubyEdit*>(inst);
    }
    ASSERT_NE(component, nullptr);
    // Loading evaluates the code; nothing has output yet.
    EXPECT_EQ(PullText(bench, component, String), "");
    // What the plug-in and the editor do once the schematic is whole.
    bench.RunPendingInits();
    EXPECT_EQ(PullText(bench, component, String), "42");
    bench.Engine().GetTopModule()->GetContents().AddInst(root.release());
}

TEST_F(RubyWhole, UnpluggingDropsScheduledWorkAndReplugStartsOver) {
    auto* component = Make(
        "def ready\n  @readies = (@readies || 0) + 1\n  output 0, @readies\nend\n"
        "def event(p, v, t)\n  scheduleMethod('tick', time + 0.2)\n  raise 'boom'\nend\n"
        "def tick\n  output 1, 99\nend",
        {{Trigger, "go"}}, {{Int, "readies"}, {Int, "ticks"}});
    EXPECT_EQ(PullText(bench, component, Int), "1");
    BenchSource* go = bench.Feed(component, 0, Trigger);
    go->Fire();
    EXPECT_TRUE(bench.Root().HasError());
    // As deleting it from the schematic does.
    bench.Root().GetContents().RemoveInst(component);
    EXPECT_FALSE(bench.Root().HasError());
    bench.Advance(500);
    EXPECT_EQ(component->R2L_GetInt(bench.NewTriggerId(), 1), 0);
    bench.Root().GetContents().ReinsertInst(component);
    EXPECT_EQ(PullText(bench, component, Int), "2");
    EXPECT_FALSE(bench.Root().HasError());
}

TEST_F(RubyWhole, CodeInTheSystemModuleRunsAtTopLevel) {
    struct Case {
        const char* label;
        const char* self;
    };
    for (const Case& c : {Case{"___SYSTEM___", "Object"}, Case{"Other", "RubyEdit"}}) {
        SCOPED_TRACE(c.label);
        bench.Root().SetLabel(c.label);
        auto* component = Make("$intern_outs[0] = self.class.to_s", {}, {{String, "self"}});
        ASSERT_TRUE(component->PostRun(false, true));
        EXPECT_EQ(PullText(bench, component, String), c.self);
    }
}

// ---------------------------------------------------------------------------
// Events and errors.

TEST_F(RubyWhole, ClearEventsDropsWhatIsAlreadyQueued) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared" : "kept");
        auto* component = Make(
            "def event(p, v, t)\n"
            "  if p == 0\n    [0.1, 0.2, 0.3].each { |d| scheduleMethod('tick', time + d) }\n"
            "  else\n    clearEvents\n  end\nend\n"
            "def tick\n  @ticks = (@ticks || 0) + 1\n  output 0, @ticks\nend",
            {{Trigger, "arm"}, {Trigger, "clear"}}, {{Int, "ticks"}});
        BenchSource* arm = bench.Feed(component, 0, Trigger);
        BenchSource* clearer = bench.Feed(component, 1, Trigger);
        arm->Fire();
        bench.Advance(20);
        if (clear) {
            clearer->Fire();
        }
        // Each tick is handed to the Ruby thread from the timer; a call that
        // waits comes after them.
        for (int step = 0; step < 60; ++step) {
            bench.Advance(10);
        }
        component->CallMethod("nothing", {});
        EXPECT_EQ(PullText(bench, component, Int), clear ? "0" : "3");
    }
}

TEST_F(RubyWhole, ACleanRunOfTheSameKindClearsTheErrorAndTheModulesMark) {
    auto* component = Make("def event(p, v, t)\n  raise 'boom' if v > 0\nend", {{Float, "x"}}, {});
    BenchSource* x = bench.Feed(component, 0, Float);
    x->floatValue = 1.0f;
    x->Fire();
    EXPECT_STREQ(component->GetStatusText().GetString(), "Line 2: boom (in method 'event')");
    EXPECT_TRUE(bench.Root().HasError());
    // The caret goes to the error's line once the GUI thread refreshes the editors.
    bench.Advance(20);
    CMultiLineEditor& editor = component->GetViewEditor();
    EXPECT_EQ(editor.Caret(), editor.LineStart(1));

    x->floatValue = 0.0f;
    x->Fire();
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
    EXPECT_FALSE(bench.Root().HasError());
}

TEST_F(RubyWhole, ATriggerAtAValueInputRunsNothing) {
    struct Case {
        int16_t type;
        const char* runs;
    };
    for (const Case& c : {Case{Value, "0"}, Case{Float, "1"}}) {
        SCOPED_TRACE(c.type);
        auto* component = Make("def event(p, v, t)\n  @runs = (@runs || 0) + 1\n  output 0, @runs\nend",
                               {{c.type, "in"}}, {{Int, "runs"}});
        BenchSource* source = bench.Feed(component, 0, Float);
        source->Fire();
        EXPECT_EQ(PullText(bench, component, Int), c.runs);
    }
}

// ---------------------------------------------------------------------------
// Numbers.

TEST_F(RubyWhole, OutputNumbersReadTheSameUnderADecimalCommaLocale) {
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, ""), nullptr) << "the de_DE.UTF-8 locale is not installed";
    // The C run time now reads "2,5": a locale-bound reader would stop at the point.
    ASSERT_EQ(std::strtod("2,5", nullptr), 2.5);
    struct Case {
        const char* value;
        float asFloat;
        int32_t asInt;
        const char* asString;
    };
    auto* component = Make("", {}, {{String, "out"}});
    for (const Case& c : {Case{"'2.5'", 2.5f, 2, "2.5"}, Case{"0.1", 0.1f, 0, "0.1"}, Case{"2.7", 2.7f, 2, "2.7"},
                          Case{"'-1.25e2x'", -125.0f, -1, "-1.25e2x"}}) {
        SCOPED_TRACE(c.value);
        component->SetCode(CString(std::string("output 0, ") + c.value));
        ASSERT_TRUE(component->PostRun(false, true));
        const uint32_t id = bench.NewTriggerId();
        EXPECT_EQ(component->R2L_GetFloat(id, 0), c.asFloat);
        EXPECT_EQ(component->R2L_GetInt(id, 0), c.asInt);
        EXPECT_STREQ(component->R2L_GetString(id, 0).GetString(), c.asString);
    }
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
