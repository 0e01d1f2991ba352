// The Ruby component on the component bench: stored records at every
// version, script execution, pins, outputs and pulls, error texts, state
// blobs and scripts that misbehave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/EngineServices.h"
#include "platform/arch/BuildArchitecture.h"
#include "support/TemporaryFolder.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

// Loads a record into a component that already exists, as undo does.
void LoadInto(CInst* component, std::vector<uint8_t> bytes, short version) {
    // The extra byte gives even an empty record a valid buffer address. The file is opened one
    // byte shorter, so the loader does not see it.
    bytes.push_back(0);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size() - 1));
    CArchive ar(&file, CArchive::load);
    // An archive exception passes through to the caller, which DamagedRecordsChangeNothing relies
    // on.
    component->LoadBinData(ar, version);
}

std::vector<uint8_t> Fixture(const std::string& name) { return ReadRecordFixture("ruby_component", name + ".rec"); }

// ---------------------------------------------------------------------------
// Stored records.

TEST_F(RubyComponentTest, NewComponentsHaveTheCatalogueStringPinsAndTheirCodeArea) {
    auto* component = bench.Create<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetWidth(), 40.0f);
    EXPECT_EQ(component->GetHeight(), 25.0f);
    ASSERT_EQ(component->GetInputCount(), 1);
    ASSERT_EQ(component->GetOutputCount(), 1);
    EXPECT_EQ(component->m_inputs[0]->GetType(), String);
    EXPECT_EQ(component->m_outputs[0]->GetType(), String);
    // Without a parent the size is 18 by 18 in place of the 40 by 25 of a component created on the
    // bench.
    CInstRubyEdit detached(CInstRubyEdit::kPrimitiveId, nullptr, nullptr, 0, 0);
    EXPECT_EQ(detached.GetWidth(), 18.0f);
    EXPECT_EQ(detached.GetHeight(), 18.0f);
}

TEST_F(RubyComponentTest, SizeKeepsRoomForEveryPin) {
    auto* component = Make("", {{Float, ""}, {Float, ""}, {Float, ""}}, {{Float, ""}});
    component->SetSize(2.0f, 1.0f);
    EXPECT_EQ(component->GetWidth(), 1.0f);
    // The height ends at 6, more than either number asked for, because the three inputs need that
    // room.
    EXPECT_EQ(component->GetHeight(), 6.0f);
    EXPECT_EQ(component->m_outputs[0]->m_x, 3);
}

TEST_F(RubyComponentTest, RecordsOfEveryVersionLoad) {
    struct Case {
        const char* name;
        short version;
        int inputs;  // the fresh component has one String input and one String output
        int outputs;
        float panelWidth;
        bool halted;
        const char* status;
        int errorLine;
    };
    const Case cases[] = {
        {"v115", 115, 1, 1, 20.0f, false, "", -1},
        {"v116", 116, 2, 1, 20.0f, false, "", -1},
        {"v118", 118, 2, 1, 40.0f, false, "", -1},
        {"v119", 119, 2, 0, 40.0f, false, "", -1},
        {"v120", 120, 2, 0, 40.0f, true, "", -1},
        {"v143", 143, 2, 1, 40.0f, true, "", -1},
        {"v150", 150, 0, 0, 40.0f, false, "Line 5: error", 4},
        {"v153", 153, 0, 0, 40.0f, false, "Line 5: error", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, Fixture(c.name), c.version);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->GetInputCount(), c.inputs);
        EXPECT_EQ(component->GetOutputCount(), c.outputs);
        EXPECT_EQ(component->GetWidth(), c.panelWidth);
        EXPECT_EQ(component->IsHalted(), c.halted);
        EXPECT_STREQ(component->GetStatusText().GetString(), c.status);
        EXPECT_EQ(component->GetErrorLine(), c.errorLine);
        // The records that bring two inputs hold the same pair, so one set of checks serves them.
        if (c.inputs == 2 && c.version > 115) {
            EXPECT_EQ(component->m_inputs[0]->GetType(), Float);
            EXPECT_EQ(component->m_inputs[1]->GetType(), Int);
            EXPECT_STREQ(component->m_inputs[1]->m_name.GetString(), "b");
            EXPECT_EQ(component->m_inputs[1]->m_y, 3);
        }
    }
}

TEST_F(RubyComponentTest, PreferencesOverrideTheStoredHaltedState) {
    struct Case {
        bool forceOn, forceOff;
        bool halted;
    };
    // The record is stored as halted, and the four cases cover both switches fully. Forcing on
    // clears the halt; forcing off wins when both are set.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true},
                          Case{false, true, true}}) {
        // The switches are set before the load, which is when they take effect. They are global,
        // and the fixture's SetUp clears them for the next test.
        GetPreferences().m_forceOnAllRubyComponents = c.forceOn;
        GetPreferences().m_forceOffAllRubyComponents = c.forceOff;
        auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, Fixture("v120"), 120);
        EXPECT_EQ(component->IsHalted(), c.halted) << c.forceOn << c.forceOff;
    }
}

TEST_F(RubyComponentTest, FewerStoredPinsKeepTheLinksOfThoseThatStay) {
    auto* component = Make("", {{Float, "a"}, {Int, "b"}, {Float, "c"}, {Float, "d"}}, {});
    // Only inputs 0 and 1 are linked, the two that remain once the two-input record is loaded.
    BenchSource* first = bench.Feed(component, 0, Float);
    BenchSource* second = bench.Feed(component, 1, Int);
    LoadInto(component, Fixture("v116"), 116);
    ASSERT_EQ(component->GetInputCount(), 2);
    // The values are set after the load, so reading them below proves that the links still work
    // and not merely that old values were kept.
    first->floatValue = 0.25f;
    second->intValue = 3;
    EXPECT_EQ(component->m_inputs[0]->GetFloat(bench.NewTriggerId()), 0.25f);
    EXPECT_EQ(component->m_inputs[1]->GetInt(bench.NewTriggerId()), 3);
    // This record brings no pin list, so the two inputs stay as the previous load left them.
    LoadInto(component, Fixture("v115"), 115);
    EXPECT_EQ(component->GetInputCount(), 2);
}

TEST_F(RubyComponentTest, DamagedRecordsChangeNothing) {
    for (const char* name : {"bad_count_negative", "bad_count_huge", "bad_pin_type", "bad_short_blob"}) {
        SCOPED_TRACE(name);
        auto* component = Make("1 + 1", {{Float, "a"}, {Int, "b"}, {String, "c"}}, {{Float, "o"}});
        // No archive exception carries the cause -1, so the value stays -1 only if nothing was
        // thrown.
        int cause = -1;
        try {
            LoadInto(component, Fixture(name), 156);
        } catch (const CArchiveException& error) {
            cause = error.m_cause;
        }
        EXPECT_NE(cause, -1);
        // The old code and pin counts must survive the failed load, so no part of a record may be
        // applied before the whole of it has been read.
        EXPECT_STREQ(component->GetCode().GetString(), "1 + 1");
        EXPECT_EQ(component->GetInputCount(), 3);
        EXPECT_EQ(component->GetOutputCount(), 1);
    }
}

TEST_F(RubyComponentTest, LatestRecordResavesByteForByteThroughTheScript) {
    const std::vector<uint8_t> stored = Fixture("v156");
    auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, stored, 156);
    // The stored state reaches the script in the pending inits; without this call the question at
    // the end would find nothing restored.
    bench.RunPendingInits();
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
    // The save is compared before Ask runs, since Ask writes to output 0.
    EXPECT_EQ(bench.SaveData(component), stored);
    EXPECT_EQ(Ask(component, "[@ins, @kept].inspect"), "[[2.5, 7], \"kept\"]");
}

TEST_F(RubyComponentTest, SaveKeepsTheLastStateWhenTheScriptCannotAnswer) {
    const std::vector<uint8_t> stored = Fixture("v156");
    auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, stored, 156);
    bench.RunPendingInits();
    // doSave raises: the loaded blob is written again.
    Ask(component, "(def self.saveState; raise 'no'; end; 1)");
    // Ask puts the code text back, but the method it defined stays on the script object, so this
    // save meets the raising version.
    EXPECT_EQ(bench.SaveData(component), stored);
    // Ruby switched off: the same.
    GetPreferences().m_rubyInterpreterOn = false;
    EXPECT_EQ(bench.SaveData(component), stored);
    // Switched on again because the next Ask needs a running interpreter.
    GetPreferences().m_rubyInterpreterOn = true;
    // A doSave answering no String stores no blob.
    Ask(component, "(def self.doSave; 42; end; 1)");
    RubyComponentRecord saved;
    {
        std::vector<uint8_t> bytes = bench.SaveData(component);
        // The memory file reads the vector in place, so the vector is declared first and outlives
        // both file and archive. Parsing the record lets the test look at the blob alone.
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        saved = ReadRubyComponentRecord(ar, 156);
    }
    EXPECT_TRUE(saved.blob.empty());
}

// ---------------------------------------------------------------------------
// Running scripts.

TEST_F(RubyComponentTest, EventAddsTwoInputsAndTheSumIsPulled) {
    // The two-argument output call both stores the value and triggers the pin, which is why the
    // recorder can count the runs of event.
    auto* component = Make("def event(p, v, t)\n  output 0, @ins[0] + @ins[1]\nend", {{Float, "a"}, {Float, "b"}},
                           {{Float, "sum"}});
    BenchSource* a = bench.Feed(component, 0, Float);
    BenchSource* b = bench.Feed(component, 1, Float);
    TriggerRecorder* recorder = bench.Watch(component, {0});
    a->floatValue = 0.25f;
    a->Fire();
    b->floatValue = 0.5f;
    b->Fire();
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
    // Each of the two Fire calls runs event once. The first run adds 0.25 and an input still at
    // its start value; the second gives the 0.75 pulled below.
    EXPECT_EQ(recorder->CountAt(0), 2);
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 0), 0.75f);
}

TEST_F(RubyComponentTest, EventReceivesAsManyArgumentsAsItTakes) {
    struct Case {
        const char* params;
        const char* expected;
    };
    const Case cases[] = {
        {"", "[]"},
        {"p", "[\"a\"]"},
        {"p, v", "[\"a\", 1.5]"},
        {"p, v, t", "[\"a\", 1.5, Float]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // The script replaces the connector by its name and the time by its class, because the raw
        // forms would differ from run to run. With two parameters the output reads as the name a
        // and the value 1.5.
        const std::string code = std::string("def event(") + c.params + ")\n  args = [" + c.params +
                                 "]\n  args[0] = args[0].name if args[0]\n  args[2] = args[2].class if args[2]\n"
                                 "  @outs[0] = args.inspect\nend";
        auto* component = Make(code, {{Float, "a"}}, {{String, "o"}});
        BenchSource* source = bench.Feed(component, 0, Float);
        source->floatValue = 1.5f;
        source->Fire();
        EXPECT_STREQ(component->R2L_GetString(bench.NewTriggerId(), 0).GetString(), c.expected);
    }
}

TEST_F(RubyComponentTest, CodeWithoutEventRunsWholeOnEveryInput) {
    // The script has no event method, so the whole text runs for the input. The value is available
    // as @in and also under the pin's own name, @x.
    auto* component = Make("@outs[0] = @in * 2", {{Int, "x"}}, {{Int, "y"}});
    BenchSource* source = bench.Feed(component, 0, Int);
    source->intValue = 21;
    source->Fire();
    EXPECT_EQ(component->R2L_GetInt(bench.NewTriggerId(), 0), 42);
    EXPECT_EQ(Ask(component, "[@x, @in].inspect"), "[21, 21]");
}

TEST_F(RubyComponentTest, PinsNamedLikeTheArraysGetNoVariableOfTheirOwn) {
    // A pin called ins would otherwise overwrite the @ins array with its integer. The pin b beside
    // it shows that ordinary names still get their variable.
    auto* component = Make("", {{Int, "ins"}, {Int, "b"}}, {{String, "outs"}});
    BenchSource* source = bench.Feed(component, 1, Int);
    source->intValue = 5;
    source->Fire();
    EXPECT_EQ(Ask(component, "[@ins.class, @b].inspect"), "[Array, 5]");
}

TEST_F(RubyComponentTest, ComponentWithoutInputsGetsNoInstanceVariables) {
    auto* component = Make("", {}, {{String, "o"}});
    // Ask stores its answer through the global $intern_outs, so it works here although @outs is
    // nil.
    EXPECT_EQ(Ask(component, "[@outs, @this].inspect"), "[nil, nil]");
}

TEST_F(RubyComponentTest, OutputsAnswerPullsOfEveryType) {
    struct Case {
        const char* value;
        bool boolean;
        int32_t integer;
        float number;
        const char* text;
    };
    // Each row is one Ruby value pulled as four types. 2.7 is cut to 2. NaN counts as true but
    // gives 0 as an integer. 2**32 + 5 keeps its low 32 bits, which are 5. Text gives its leading
    // digits, so 12abc is 12 as a number and false as a Boolean. An array is useful only as text.
    const Case cases[] = {
        {"nil", false, 0, 0.0f, ""},
        {"true", true, 1, 1.0f, "true"},
        {"false", false, 0, 0.0f, "false"},
        {"2.7", true, 2, 2.7f, "2.7"},
        {"0.0 / 0.0", true, 0, NAN, "NaN"},
        {"2**32 + 5", true, 5, 4294967301.0f, "4294967301"},
        {"\"12abc\"", false, 12, 12.0f, "12abc"},
        {"[1, 2]", false, 0, 0.0f, "[1, 2]"},
    };
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Called for its effect: the value stays in output 0 after Ask returns, and the pulls
        // below convert it.
        Ask(component, c.value);
        const uint32_t id = bench.NewTriggerId();
        EXPECT_EQ(component->R2L_GetBoolean(id, 0), c.boolean);
        EXPECT_EQ(component->R2L_GetInt(id, 0), c.integer);
        // NaN is not equal to itself, so it needs a check of its own.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(component->R2L_GetFloat(id, 0)));
        } else {
            EXPECT_FLOAT_EQ(component->R2L_GetFloat(id, 0), c.number);
        }
        EXPECT_STREQ(component->R2L_GetString(id, 0).GetString(), c.text);
    }
}

TEST_F(RubyComponentTest, TextCrossesInWindows1252AndOutAsIt) {
    auto* component = Make("", {{String, "s"}}, {{String, "o"}});
    BenchSource* source = bench.Feed(component, 0, String);
    // The literal is split because the e would otherwise be read as a further hex digit of the
    // escape before it. The text has seven characters, each one byte in Windows-1252.
    source->stringValue = CString(
        "Gr\xFC\xDF"
        "e \x80");
    source->Fire();
    EXPECT_EQ(Ask(component, "[@s.length, @s.encoding.name].inspect"), "[7, \"Windows-1252\"]");
    // The euro sign has a place in Windows-1252, at 0x80. The check mark has none and becomes a
    // question mark.
    EXPECT_EQ(Ask(component, "\"\\u20AC \\u2713\""), "\x80 ?");
    EXPECT_EQ(Ask(component, "\"ab\\0cd\""), "ab");
    // A binary string is passed on byte for byte, without conversion.
    EXPECT_EQ(Ask(component, "\"\\xFF\\xFE\".b"), "\xFF\xFE");
    // A file name typed in the code (Windows-1252) opens the UTF-8 name.
    TemporaryFolder folder;
    const Bytes content = {'o', 'k'};
    // The file is created under the UTF-8 bytes of the accented letter, while the script below
    // spells it with the single byte E9. The read succeeds only if the name is converted on the
    // way.
    WriteFileBytes(folder.Path("\xC3\xA9.txt"), content);
    EXPECT_EQ(Ask(component, "File.read('" + folder.Path("").string() + "/\xE9.txt')"), "ok") << component->GetStatusText().GetString();
}

TEST_F(RubyComponentTest, ErrorTextsNameTheLineAndTheMethod) {
    struct Case {
        const char* code;
        const char* status;
        int line;
    };
    const Case cases[] = {
        {"raise 'boom'", "Line 1: boom", 0},
        {"x = 1\nnot_defined_here", "Line 2: undefined local variable or method `not_defined_here'", 1},
        {"def init\n  raise ArgumentError, 'bad'\nend", "Line 2: bad (in method 'init')", 1},
        {"x = (1", "Line 2: syntax error, unexpected `end', expecting ')'", 1},
        {"send(:kelvRunMethod, 12345)", "Line 1: unknown call handle", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The component is made with empty code, so the failing code first runs in Restart.
        auto* component = Make("", {{Float, "a"}}, {{Float, "o"}});
        component->SetCode(c.code);
        component->Restart();
        EXPECT_STREQ(component->GetStatusText().GetString(), c.status);
        EXPECT_EQ(component->GetErrorLine(), c.line);
        EXPECT_TRUE(component->HasError());
    }
}

TEST_F(RubyComponentTest, EventErrorsNameTheMethodAndTheFirstErrorStays) {
    auto* component = Make("def event(p, v)\n  raise 'in event'\nend", {{Float, "a"}}, {{Float, "o"}});
    BenchSource* source = bench.Feed(component, 0, Float);
    source->Fire();
    EXPECT_STREQ(component->GetStatusText().GetString(), "Line 2: in event (in method 'event')");
    source->Fire();
    EXPECT_EQ(component->GetErrorLine(), 1);
}

// The module shows that one of its scripts reports an error or was stopped,
// and stops showing it once the script runs clean.
TEST_F(RubyComponentTest, ErrorsAndHaltsShowOnTheModule) {
    auto* component = Make("", {{Float, "a"}}, {{Float, "o"}});
    CInstCustom* module = component->GetParent();
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->HasError());
    component->SetCode("raise 'no'");
    component->PostRun(false, false);
    EXPECT_STREQ(component->GetStatusText().GetString(), "Line 1: no");
    EXPECT_TRUE(module->HasError());
    // The message panel at the bottom of the component is repainted.
    const auto& areas = component->GetSynth()->GetServices()->m_redrawAreas;
    // The last area recorded for the component is the panel's. It spans the component's width and
    // ends exactly at its lower edge.
    ASSERT_EQ(areas.count(component), 1u);
    const Gdiplus::RectF panel = areas.at(component).back();
    EXPECT_EQ(panel.X, 1.0f);
    EXPECT_EQ(panel.Width, component->GetWidth());
    EXPECT_GT(panel.Height, 0.5f);
    EXPECT_EQ(panel.Y + panel.Height, component->GetHeight());
    // A clean run removes the error first, so the halt below is the only thing left for the module
    // to show.
    component->SetCode("x = 1");
    component->PostRun(false, false);
    EXPECT_FALSE(module->HasError());
    component->SetHalted(true, true);
    EXPECT_TRUE(module->HasError());
    component->SetHalted(false, false);
    EXPECT_FALSE(module->HasError());
}

TEST_F(RubyComponentTest, PinEditsKeepTheScriptArraysInStep) {
    auto* component = Make("", {{Int, "a"}, {Int, "b"}, {Int, "c"}, {Int, "d"}}, {{String, "o"}});
    // Each input fires once with its own value, so the script's array starts as 10, 11, 12, 13.
    for (int i = 0; i < 4; ++i) {
        BenchSource* source = bench.Feed(component, i, Int);
        source->intValue = i + 10;
        source->Fire();
    }
    // The true moves input 3 one place towards the front, so 13 comes to stand before 12.
    component->OnInputMoved(3, true);
    EXPECT_EQ(Ask(component, "@ins.inspect"), "[10, 11, 13, 12]");
    // The new input has had no value yet, so its place holds nil and the later values shift by
    // one.
    component->OnInputInserted(1);
    EXPECT_EQ(Ask(component, "@ins.inspect"), "[10, nil, 11, 13, 12]");
    // The first entry, 10, goes, and the nil from the insertion moves to the front.
    component->OnInputRemoved(0);
    EXPECT_EQ(Ask(component, "@ins.inspect"), "[nil, 11, 13, 12]");
}

TEST_F(RubyComponentTest, ScriptInterfaceMethods) {
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    component->SetLabel("Mixer");
    EXPECT_EQ(Ask(component, "caption"), "Mixer");
    // This is the limit that the fixture's SetUp put into the preferences.
    EXPECT_EQ(Ask(component, "timeout"), "8000");
    EXPECT_EQ(Ask(component, "setTimeout(250)"), "250");
    EXPECT_EQ(component->GetTimeoutMs(), 250);
    EXPECT_EQ(Ask(component, "time.class"), "Float");
    // -999 is the answer for a method the script object does not have; it cannot be mistaken for a
    // real argument count.
    EXPECT_EQ(Ask(component, "methodArgCount(:nothing)"), "-999");
    EXPECT_EQ(Ask(component, "RubyEditConnector.new(2, 'x') == 'x'"), "true");
    // With the string on the left, Ruby's own String comparison decides. It consults the other
    // object only if that object responds to to_str, so this direction needs its own check.
    EXPECT_EQ(Ask(component, "'x' == RubyEditConnector.new(2, 'x')"), "true");
    // In arithmetic a connector stands for its index, so 2 plus 3 gives 5.
    EXPECT_EQ(Ask(component, "RubyEditConnector.new(2, 'x') + 3"), "5");
    // Another wrapped object as receiver is refused by its type.
    EXPECT_EQ(Ask(component,
                  "begin; RubyEdit.instance_method(:output).bind_call(Object.new, 1); rescue TypeError; "
                  "'refused'; end"),
              "refused");
}

TEST_F(RubyComponentTest, ValueEventsCarryEngineValuesBetweenComponents) {
    auto* sender = Make("def event(p, v)\n  output 0, [1, 'x', 2.5, nil, true]\nend", {{Trigger, "go"}},
                        {{Value, "out"}});
    auto* receiver = Make("def event(p, v, t)\n  @outs[0] = v.inspect\nend", {{Value, "in"}}, {{String, "o"}});
    bench.Join(sender, 0, receiver, 0);
    BenchSource* go = bench.Feed(sender, 0, Trigger);
    go->Fire();
    // The value travels through the engine's timed queue.
    bench.Advance(50);
    // Delivery also depends on real time, so the loop polls for up to two seconds, moving the
    // bench's clock at each step, and stops as soon as a text arrives.
    for (int i = 0; i < 200 && receiver->R2L_GetString(bench.NewTriggerId(), 0).IsEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bench.Advance(10);
    }
    // The array mixes an integer, a string, a float, nil and true, so each must keep its Ruby type
    // between the two scripts.
    EXPECT_STREQ(receiver->R2L_GetString(bench.NewTriggerId(), 0).GetString(), "[1, \"x\", 2.5, nil, true]");
    EXPECT_STREQ(sender->GetStatusText().GetString(), "");
}

TEST_F(RubyComponentTest, HandedOverTriggerSendsItsOutputsAsOneTimedEvent) {
    auto* component = Make("def event(p, v)\n  output 1, 2\n  output 0, 1\nend", {{Float, "a"}},
                           {{Float, "x"}, {Float, "y"}});
    TriggerRecorder* recorder = bench.Watch(component, {0, 1});
    {
        // With the stream lock held, the trigger is handed over and the caller does not wait for
        // the script. The scope releases the lock before the loop below starts waiting.
        StreamLockGuard lock;
        component->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    for (int i = 0; i < 200 && recorder->arrivals.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bench.Advance(10);
    }
    // The arrivals follow the order of the output calls in the script, pin 1 before pin 0, and not
    // the order of the pins.
    EXPECT_EQ(recorder->Pins(), (std::vector<int>{1, 0}));
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 1), 2.0f);
}

// Value events handed over faster than the script takes them: beyond the
// waiting limit they are dropped, and the component says so.
TEST_F(RubyComponentTest, DroppedHandOversSayTheScriptCannotKeepUp) {
    // Only the value 1 makes the script sleep. The first event carries it, so the events after it
    // pile up behind a script that is busy for half a second.
    auto* component = Make("def event(p, v)\n  sleep 0.5 if v == 1\nend", {{Value, "v"}}, {{Float, "o"}});
    // The counter belongs to the shared host, so it may already hold drops from earlier tests and
    // only its growth is checked.
    const uint64_t droppedBefore = RubyHost::GetInstance().GetDroppedHandOvers();
    {
        StreamLockGuard lock;
        // Going 100 past the limit overfills the queue even if a few items are taken while the
        // loop runs.
        for (size_t i = 0; i < RubyHost::kMaxHandOvers + 100; ++i) {
            // The event is a local object that ends with this turn of the loop, so T_Event has to
            // take its value out during the call.
            CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(i == 0 ? 1.0f : 0.0f));
            component->T_Event(&event, 0);
        }
    }
    EXPECT_GT(RubyHost::GetInstance().GetDroppedHandOvers(), droppedBefore);
    EXPECT_STREQ(component->GetStatusText().GetString(), "Script cannot keep up: events handed to it were dropped");
    // The waiting items still run, and the component goes on.
    EXPECT_EQ(Ask(component, "6 * 7"), "42");
    // Dropping events leaves a message but must not halt the component.
    EXPECT_FALSE(component->IsHalted());
}

// A scheduled call runs at its time with as many of its arguments as the
// method takes; a name without a time schedules nothing (tick would fail).
TEST_F(RubyComponentTest, ScheduledMethodsRunAtTheirTime) {
    // The last argument of the second call is the time. The method takes two of the three values
    // before it, so the 5 falls away and the output becomes 1 + 2 = 3.
    auto* component = Make(
        "def tick(a, b)\n  output 0, a + b\nend\n"
        "def event(p, v)\n  scheduleMethod('tick')\n  scheduleMethod('tick', 1, 2, 5, time + 0.05)\nend",
        {{Float, "a"}}, {{Float, "o"}});
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    // The call is due 0.05 later, so right after the trigger the output still holds its start
    // value.
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 0), 0.0f);
    for (int i = 0; i < 300 && component->R2L_GetFloat(bench.NewTriggerId(), 0) != 3.0f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bench.Advance(10);
    }
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 0), 3.0f);
    // A run of tick without arguments would have left an error here, so the empty status shows
    // that the call without a time did not run.
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
}

TEST_F(RubyComponentTest, WorkItemsAnswerTheirNamesAndKinds) {
    auto* component = Make("", {{Float, "a"}}, {{Float, "o"}});
    // The rows own their items because these are never posted. Items passed to Post or PostWork
    // elsewhere are not deleted by the tests.
    struct Row {
        std::unique_ptr<CTimedEventBase> item;
        const char* name;
        int kind;
    };
    // The expected names do not simply repeat the class names, and the items that run a named
    // method append it after a dash. Two kinds stand out from the common 22: 14 for the variable
    // setup and 21 for the item that waits for its time.
    std::vector<Row> rows;
    rows.push_back({std::make_unique<CTimedEventCleanupRuby>(component), "CleanupRuby", 22});
    rows.push_back({std::make_unique<CTimedEventRunRuby>(component, -1, RubyValueRecord{}, true, false, true), "RunRuby", 22});
    rows.push_back({std::make_unique<CTimedEventRunRubyCode>(""), "RunRubyCode", 22});
    rows.push_back({std::make_unique<CTimedEventRunRubyEventMethod>(component, RubyValueRecord{}, RubyValueRecord{},
                                                                    RubyValueRecord{}),
                    "RunRubyEventMethod", 22});
    rows.push_back({std::make_unique<CTimedEventRunRubyLoadSave>(component, nullptr, false), "RunRubyLoadSave", 22});
    rows.push_back({std::make_unique<CTimedEventRunRubyMethod>(component, "ready", std::vector<RubyValueRecord>{}, nullptr), "RunRubyMethod-ready", 22});
    rows.push_back({std::make_unique<CTimedEventRunRubySetOutValue>(component, 0, 0, kRubyNil, false), "SetOutValue", 22});
    rows.push_back({std::make_unique<CTimedEventRunRubyToS>(kRubyNil, nullptr), "RunRubyToS", 22});
    rows.push_back({std::make_unique<CTimedEventSetupGlobalAndInputVars>(component), "SetupGlobalAndInputVars", 14});
    rows.push_back({std::make_unique<CTimedEventRunRubyScheduledMethod>(component, "tick", -1, 0),
                    "RunRubyScheduledMethod-tick", 22});
    rows.push_back({std::make_unique<CTimedEventScheduledMethod>(component, 0.0, "tick", -1, 0), "ScheduleMethod", 21});
    for (const Row& row : rows) {
        EXPECT_STREQ(row.item->GetName(), row.name);
        EXPECT_EQ(row.item->GetKind(), row.kind) << row.name;
    }
}

// Work items at their edges: a method item for a removed component empties
// its result; a kept value no longer kept sets nil; an event item whose pin
// record is not a pin or an Int sets input 0; a method taking fewer
// arguments than given loses the first.
TEST_F(RubyComponentTest, WorkItemsAtTheirEdges) {
    // The result is shared between the item and the test, so it can still be read after the item
    // is gone.
    auto result = std::make_shared<RubyMethodResult>();
    // A value is stored first so that the emptied type 0 below is a visible change.
    result->value = RubyValueRecord::Float(3.0f);
    EXPECT_TRUE(RubyHost::GetInstance().Post(
        new CTimedEventRunRubyMethod(nullptr, "ready", std::vector<RubyValueRecord>{}, result)));
    EXPECT_EQ(result->value.type, 0);

    auto* component = Make("def two(a, b)\n  [a, b].inspect\nend", {{Int, "a"}, {Int, "b"}},
                           {{String, "o"}, {Float, "p"}});
    component->Restart();
    // With the last argument false, the Ruby value itself is set on output 1. With true, as in the
    // second item, the number before it is looked up among the kept values; 12345 is not there, so
    // nil is set.
    EXPECT_TRUE(component->PostWork(new CTimedEventRunRubySetOutValue(component, 1, 5, kRubyTrue, false)));
    EXPECT_TRUE(component->R2L_GetBoolean(bench.NewTriggerId(), 1));
    EXPECT_TRUE(component->PostWork(new CTimedEventRunRubySetOutValue(component, 1, 12345, kRubyTrue, true)));
    // Ask answers through output 0, so output 1 can be inspected undisturbed.
    EXPECT_EQ(Ask(component, "$intern_outs[1].inspect"), "nil");

    // A Float stands where the pin record belongs, so the 7 goes to input 0.
    EXPECT_TRUE(component->PostWork(new CTimedEventRunRubyEventMethod(component, RubyValueRecord::Float(1.0f),
                                                                      RubyValueRecord::Int(7),
                                                                      RubyValueRecord::Float(0.0f))));
    EXPECT_EQ(Ask(component, "@ins[0].inspect"), "7");

    RubyValueRecord answer;
    // Three arguments for a method taking two: the 1 is lost and the answer is [2, 3]. Scheduled
    // calls differ, since they keep the first arguments.
    EXPECT_TRUE(component->CallMethod("two", {RubyValueRecord::Int(1), RubyValueRecord::Int(2), RubyValueRecord::Int(3)},
                                      &answer));
    EXPECT_STREQ(answer.text.GetString(), "[2, 3]");
}

// Retyping an input to Value sends nil for it; retyping it to Float runs the
// script as if the input had been triggered.
TEST_F(RubyComponentTest, RetypedInputsSendNilOrRunAsTriggered) {
    auto* component = Make("def event(p, v)\n  output 0, v.inspect\nend", {{Int, "a"}}, {{String, "o"}});
    component->Restart();
    component->SetInputType(0, Value);
    EXPECT_STREQ(component->R2L_GetString(bench.NewTriggerId(), 0).GetString(), "nil");
    component->SetInputType(0, Float);
    // The input has no source, so the run triggered by the change sees a Float of zero, printed by
    // Ruby as 0.0.
    EXPECT_STREQ(component->R2L_GetString(bench.NewTriggerId(), 0).GetString(), "0.0");
}

// Evaluating empty code clears the status and result texts and runs nothing.
TEST_F(RubyComponentTest, EmptyCodeClearsTheTexts) {
    auto* component = Make("raise 'first'", {{Float, "a"}}, {{Float, "o"}});
    component->Restart();
    // Makes sure there is a text to clear; otherwise the checks below would pass without any work
    // being done.
    ASSERT_FALSE(component->GetStatusText().IsEmpty());
    component->SetCode("");
    component->PostRun(false, true);
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
    EXPECT_STREQ(component->GetResultText().GetString(), "");
}

TEST_F(RubyComponentTest, OutputValuesAndTextsFromWorkItems) {
    // These three values are constants and not objects on Ruby's heap, so they can be converted
    // without a component keeping them alive. As with Ruby's own to_s, nil becomes an empty text.
    const std::pair<RubyValue, const char*> texts[] = {{kRubyNil, ""}, {kRubyFalse, "false"}, {kRubyTrue, "true"}};
    for (const auto& [value, expected] : texts) {
        auto text = std::make_shared<RubyText>();
        // The text is read straight after this call, so Post must not return before the item has
        // run.
        EXPECT_TRUE(RubyHost::GetInstance().Post(new CTimedEventRunRubyToS(value, text)));
        EXPECT_STREQ(text->text.GetString(), expected);
    }
    auto* component = Make("", {{Float, "a"}}, {{Float, "o"}});
    EXPECT_TRUE(component->PostWork(new CTimedEventRunRubySetOutValue(component, 0, 5, kRubyTrue, false)));
    EXPECT_TRUE(component->R2L_GetBoolean(bench.NewTriggerId(), 0));
}

// ---------------------------------------------------------------------------
// Scripts that misbehave end with a message; other components go on.

TEST_F(RubyComponentTest, HostileScriptsHaltOnlyTheirOwnComponent) {
    // The limit is 256 MiB and applies to the whole host, so the last line of the test sets it
    // back to 0.
    RubyHost::SetMemoryBudget(size_t{256} << 20);
    struct Case {
        const char* code;
        bool halts;
        const char* status;    // a prefix of the status text
        bool trigger = false;  // the code defines event: input 0 is triggered
    };
    // Scripts that end by themselves come first: the last ones leave threads
    // behind that compete for the interpreter in every later item.
    const Case cases[] = {
        {"raise 'at top'", false, "Line 1: at top"},
        {"def event(p, v)\n  raise 'in event'\nend", false, "Line 2: in event (in method 'event')", true},
        {"exit", false, "Line 1: exit"},
        {"exit!", false, "exit"},
        {"abort", false, "Line 1: "},
        {"Thread.main.raise 'main'\nsleep 0.1", false, ""},
        {"setTimeout(100)\nloop {}", true, "Script stopped"},
        {"sleep 100", true, "Script stopped"},
        {"def f(n) = f(n + 1)\nf(0)", false, "Line 1: stack level too deep"},
        {"a = []\n100_000.times { a = [a] }\nMarshal.dump(a)", false, "Line 3: stack level too deep"},
        // A 32-bit interpreter refuses the size before it tries to allocate.
        {"'x' * 2**40", false,
         kBuildArchitecture == 2 ? "failed to allocate memory" : "Line 1: bignum too big to convert into `long'"},
        {"s = []\nloop { s << 'x' * (1 << 20) }", true, "Script stopped"},
        {"Thread.handle_interrupt(Object => :never) { loop {} }", true, "Script stopped"},
        {"begin\nensure\n  loop {}\nend", true, "Script stopped"},
        {"def kelvRunMethodTimeout(*) = [nil]\nloop {}", true, "Script stopped"},
        {"Thread.new { loop {} }\n1", false, ""},
    };
    // This component takes no part in the scripts below. It must still answer 42 after each of
    // them.
    auto* bystander = Make("", {{Int, "x"}}, {{Int, "y"}});
    // Fed by an audio thread that renders blocks while each script runs: it
    // hands one value over and pulls the output every block.
    auto* audioTarget = Make("def event(p, v)\n  output 0, v\nend", {{Value, "v"}}, {{Float, "o"}});
    constexpr int kBlocks = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Scripts that must end by themselves get room for a loaded machine;
        // the ones that must be stopped get a short limit to keep the test quick.
        GetPreferences().m_rubyTimeout = c.halts ? 400 : 8000;
        // Each script gets a new component, so a halt or an error from the case before cannot
        // affect it.
        auto* component = Make("", {{Float, "a"}}, {{Float, "o"}});
        // The code is set but not yet run. It starts in Restart, once the audio thread has been
        // launched.
        component->SetCode(c.code);
        std::atomic<int> rendered{0};
        std::thread audio([&] {
            for (int block = 0; block < kBlocks; ++block) {
                // The lock is taken for one block at a time, so other threads can get it between
                // blocks.
                StreamLockGuard lock;
                if (block == 0) {
                    CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFloat(1.0f));
                    audioTarget->T_Event(&event, 0);
                }
                // The output holds 0 before the handed-over value arrives and 1 after it, and both
                // pass. The count thus shows that each pull came back, not when the value arrived.
                if (audioTarget->R2L_GetFloat(bench.NewTriggerId(), 0) >= 0.0f)
                    ++rendered;
            }
        });
        component->Restart();
        if (c.trigger)
            component->L2R_TriggerId(bench.NewTriggerId(), 0);
        // The thread uses the counter and other locals by reference, so it must end before they
        // are checked or go out of scope.
        audio.join();
        EXPECT_EQ(rendered.load(), kBlocks);
        EXPECT_FALSE(audioTarget->IsHalted());
        EXPECT_EQ(component->IsHalted(), c.halts);
        // The search matches only at position 0, which makes it a prefix test. An empty expected
        // text therefore accepts whatever status is shown.
        EXPECT_EQ(std::string(component->GetStatusText().GetString()).rfind(c.status, 0), 0u)
            << component->GetStatusText().GetString();
        EXPECT_EQ(Ask(bystander, "6 * 7"), "42");
    }
    RubyHost::SetMemoryBudget(0);
}

TEST_F(RubyComponentTest, ToSThatRaisesOrLoopsLeavesAnEmptyText) {
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    EXPECT_EQ(Ask(component, "o = Object.new; def o.to_s = raise('no'); o"), "");
    EXPECT_FALSE(component->IsHalted());
    // Lowered only now, so that the endless to_s below is stopped soon while the raising one above
    // had the full time.
    GetPreferences().m_rubyTimeout = 400;
    Ask(component, "o = Object.new; def o.to_s = loop {}; o");
    // The conversion to text is part of the script's run, so a to_s that does not end halts the
    // component just as a loop in its code does.
    EXPECT_TRUE(component->IsHalted());
    EXPECT_STREQ(component->R2L_GetString(bench.NewTriggerId(), 0).GetString(), "");
}

TEST_F(RubyComponentTest, KeptScriptObjectOfADeletedComponentReachesNothing) {
    // The global belongs to the interpreter and not to the component, so it keeps the script
    // object after the component is deleted.
    auto* component = Make("$kept = self", {{Float, "a"}}, {{Float, "o"}});
    component->Restart();
    bench.Delete(component);
    auto* other = Make("", {{Float, "a"}}, {{String, "o"}});
    // The object outlives its component, so its methods must notice that and answer nil or an
    // empty text without touching the deleted component.
    EXPECT_EQ(Ask(other, "$kept.output(0, 1).inspect"), "nil");
    EXPECT_EQ(Ask(other, "$kept.caption"), "");
}

// A second copy of the library in the process (another exported plug-in)
// finds the interpreter taken: its components run nothing and say why. Run
// in a child whose own interpreter was set up first, as the other copy's.
[[noreturn]] void TriggerWithTheInterpreterTaken() {
    std::string error;
    // Failures of the preparation leave with codes of their own, 3 for loading and 4 for setup, to
    // tell them from the 1 of a failed check.
    const RubyLibrary* library = LoadRubyLibrary(error);
    if (library == nullptr)
        _exit(3);
    // Ruby's garbage collector scans the machine stack from this address on. The variable must
    // stay in memory, hence volatile, and live in a frame that lasts as long as Ruby is used here.
    volatile RubyValue stackBase = 0;
    library->ruby_init_stack(&stackBase);
    if (library->ruby_setup() != 0)
        _exit(4);
    // The death test is a plain TEST and does not go through the fixture, so the creators are
    // registered here.
    RegisterAllCreators();
    ComponentBench bench;
    RubyComponentRecord record;
    record.code = "def event(p, v)\n  output 0, 1.5\nend";
    record.inputs = {{Float, "a"}};
    record.outputs = {{Float, "o"}};
    auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, RecordBytes(record), 156);
    bench.RunPendingInits();
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    // The script would set 1.5, so an output still at 0 shows that it did not run.
    const bool unrun = component->R2L_GetFloat(bench.NewTriggerId(), 0) == 0.0f;
    const std::string status = component->GetStatusText().GetString();
    const bool says = status.find("already running in this process") != std::string::npos && component->HasError();
    // _exit ends the child at once, without running destructors or exit handlers. The code is 0
    // only if the script stayed unrun and the component gives the reason.
    _exit(unrun && says ? 0 : 1);
}

TEST(RubyComponentDeathTest, InterpreterTakenElsewhereLeavesScriptsUnrunWithTheReason) {
    // In this style the child starts the test program anew and runs only this test, so it does not
    // inherit an interpreter or threads from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TriggerWithTheInterpreterTaken(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
