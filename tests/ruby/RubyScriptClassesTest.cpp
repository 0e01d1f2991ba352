// The script classes Midi, Frame and Registry through scripts, values that
// cross between scripts and the engine, and the frame and MIDI paths between
// Ruby components and stream components.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/ScriptValue.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/win/Registry.h"
#include "ruby/RubyScriptClasses.h"
#include "stream/StreamValueExchange.h"
#include "support/TemporaryFolder.h"
#include "support/TemporaryHome.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

// Runs native code on the Ruby thread, as the script classes' callers do.
class CTimedEventOnRubyThread : public CTimedEventBase {
public:
    explicit CTimedEventOnRubyThread(std::function<void()> body)
        : CTimedEventBase(nullptr, 0.0), m_body(std::move(body)) {}
    void Run() override { m_body(); }

private:
    // The callable is stored by value, but whatever it captured by reference still belongs to the
    // caller, so those locals must live until Run has returned.
    std::function<void()> m_body;
};

// The tests read locals that the body filled as soon as this returns, which works only because
// PostAndWait does not come back before Run is over. Callers wrap the answer in ASSERT_TRUE, so a
// false answer ends the test instead of letting default values be compared. Nothing here deletes
// the event after handing it over.
bool OnRubyThread(std::function<void()> body) {
    return RubyHost::GetInstance().PostAndWait(new CTimedEventOnRubyThread(std::move(body)));
}

// Meant for use inside an OnRubyThread body. A failing script is reported together with its text
// and the test goes on; the result starts as nil so that the caller gets a defined value.
RubyValue Eval(const std::string& code) {
    RubyValue result = kRubyNil;
    EXPECT_TRUE(RubyEvalCode(code, &result)) << code;
    return result;
}

// Calls the Ruby method inspect through the loaded library's function table, with no arguments and
// therefore no argument array. The answer is copied into a std::string while still on the Ruby
// thread, so the test thread can compare it later without touching a Ruby object.
std::string Inspect(RubyValue value) {
    RubyValue text = kRubyNil;
    const RubyLibrary& ruby = *RubyHost::GetInstance().GetLibrary();
    text = ruby.rb_funcallv(value, ruby.rb_intern("inspect"), 0, nullptr);
    return RubyStringBytes(text);
}

// The answer is compared as text, so expressions that give arrays, strings or nil end in inspect,
// which keeps the nesting and the quotes visible.
struct AskCase {
    const char* expression;
    const char* answer;
};

class RubyScriptClassesTest : public RubyComponentTest {
protected:
    // All cases run in order on one component. The status text is looked at once after the last
    // case: an exception that a case means to provoke has to be rescued inside its own expression,
    // or the final check fails.
    void ExpectAnswers(const std::vector<AskCase>& cases) {
        auto* component = Make("", {}, {{String, "o"}});
        for (const AskCase& c : cases) {
            EXPECT_EQ(Ask(component, c.expression), c.answer) << c.expression;
        }
        EXPECT_STREQ(component->GetStatusText().GetString(), "") << "a case raised";
    }

    // Advances the bench until `done` holds (the Ruby thread answers on its own time).
    void AdvanceUntil(const std::function<bool()>& done) {
        // The condition is tested before each round, so one that already holds costs no time.
        // After 300 rounds, at least 1.5 seconds of sleeping, the loop gives up without a failure,
        // and callers have to check the result themselves afterwards.
        for (int i = 0; i < 300 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bench.Advance(10);
        }
    }
};

// ---------------------------------------------------------------------------
// Midi

TEST_F(RubyScriptClassesTest, MidiMessagesFromNamesNumbersAndHexText) {
    // The channel comes from its own argument, never from the status byte: 0x93 with two more
    // numbers loses its low digit and gives [144, 1, 60, 100]. A missing last data byte becomes
    // 127 for noteon and 0 for noteoff. 0xF8 keeps its whole byte and has channel 0. Hex text
    // gains the F0 and F7 it lacks, so '4310' counts 4 bytes. No arguments, or five, give an
    // all-zero message.
    ExpectAnswers({
        {"m = Midi.new('noteon', 60); [m.status, m.channel, m.data1, m.data2].inspect", "[144, 1, 60, 127]"},
        {"[Midi.new('noteoff', 60).data2, Midi.new('NoteOn', 60).status, Midi.new('cc', 7, 99).to_array].inspect",
         "[0, 144, [176, 1, 7, 99]]"},
        {"Midi.new(0x93, 60, 100).to_array.inspect", "[144, 1, 60, 100]"},
        {"Midi.new(0x90, 4, 60, 100).to_array.inspect", "[144, 4, 60, 100]"},
        {"Midi.new('program', 4, 5, 6).to_array.inspect", "[192, 4, 5, 6]"},
        {"m = Midi.new(0xF8); [m.status, m.channel, m.to_array].inspect", "[248, 0, [248, 0, 0, 0]]"},
        {"Midi.new('xyz', 1, 2).status", "0"},
        {"m = Midi.new('4310'); [m.sysex, m.bytes, m.status, m.to_array].inspect",
         "[\"F04310F7\", 4, 0, [\"F04310F7\", 4]]"},
        {"[Midi.new('F0').sysex, Midi.new('').sysex, Midi.new('f0').bytes].inspect", "[\"F0F7\", \"F0F7\", 2]"},
        // A pair with no hexadecimal digit gives 0.
        {"Midi.new('F0xyzzF7').sysex", "F00000F7"},
        {"[Midi.new.to_array, Midi.new(1, 2, 3, 4, 5).to_array].inspect", "[[0, 0, 0, 0], [0, 0, 0, 0]]"},
    });
}

TEST_F(RubyScriptClassesTest, MidiSettersDumpsAndCopies) {
    // Setting status to 0xF0 is ignored and 144 stays; 0xB5 becomes 176 while channel 3 is kept;
    // 0xF8 resets the channel to 0. Writing data1 turns a sysex message into a short one, with 261
    // wrapping to 5, and writing sysex clears the data bytes. A dump reads
    // status:channel:data1:data2:sysex, and fields absent on load count as 0.
    ExpectAnswers({
        {"m = Midi.new(0x90, 3, 60, 100); m.status = 0xF0; a = m.status; m.status = 0xB5; "
         "b = [m.status, m.channel]; m.status = 0xF8; [a, b, m.status, m.channel].inspect",
         "[144, [176, 3], 248, 0]"},
        {"m = Midi.new('4310'); m.data1 = 261; [m.bytes, m.data1, m.sysex].inspect", "[0, 5, \"\"]"},
        {"m = Midi.new(0x90, 2, 60, 100); m.sysex = '11'; [m.to_array, m.data1].inspect", "[[\"F011F7\", 3], 0]"},
        {"Midi.new('4310')._dump(0)", "0:0:0:0:F04310F7"},
        {"Midi._load('0:0:0:0:F04310F7').to_array.inspect", "[\"F04310F7\", 4]"},
        {"[Midi._load('144:2:60:100:').to_array, Midi._load('176:5').to_array].inspect",
         "[[144, 2, 60, 100], [176, 5, 0, 0]]"},
        {"Marshal.load(Marshal.dump(Midi.new(0xE0, 3, 0, 64))).to_array.inspect", "[224, 3, 0, 64]"},
        {"m = Midi.new('4310'); c = m.dup; m.sysex = '11'; [c.sysex, m.sysex].inspect",
         "[\"F04310F7\", \"F011F7\"]"},
        {"[(Midi.new(0x90, nil, 60, 100) rescue $!.class), (Midi.new(1.5) rescue $!.class)].inspect",
         "[TypeError, TypeError]"},
    });
}

// ---------------------------------------------------------------------------
// Frame

TEST_F(RubyScriptClassesTest, FramesHoldSamplesResizeAndDump) {
    // Four sine samples are one full cycle: 0, 1, about 0, -1. The third gets a tolerance because
    // pi has no exact float. Indexes are truncated, so f[1.7] writes f[1]; reads outside the frame
    // give nil and writes there are dropped. 2**40 and 2**33 have 32 zero low bits, so a count cut
    // to 32 bits would turn into 0 and raise nothing. Loading '3:7' pads with zeros, while a count
    // of two thousand million without samples raises ArgumentError.
    ExpectAnswers({
        {"f = Frame.new(4); f.fill_sine; [f[0], f[1], f[2].abs < 1e-6, f[3]].inspect", "[0.0, 1.0, true, -1.0]"},
        {"f = Frame.new([1, 2.5, 'x']); [f.to_array, f[5], f[-1], Frame.new(0).size, f.size].inspect",
         "[[1.0, 2.5, 0.0], nil, nil, 0, 3]"},
        {"f = Frame.new(2); f[1] = 0.25; f[2] = 9; f[-1] = 9; (f[1.7] = 3); [f.to_array, f.size].inspect",
         "[[0.0, 3.0], 2]"},
        {"f = Frame.new([1.0, 2.0, 3.0]); f.resize(2); g = Frame.new([1.0]); g.resize(4); "
         "[f.to_array, g.to_array].inspect",
         "[[1.0, 2.0], [1.0, 0.0, 0.0, 0.0]]"},
        {"f = Frame.new([1.0]); f.resize(-2); [f.size, f.data, Frame.new(-1).size, Frame.new('x').size].inspect",
         "[0, 0, 0, 0]"},
        {"f = Frame._load('2:0.5:-1'); [f.to_array, f._dump(0)].inspect", "[[0.5, -1.0], \"2:0.500000:-1.000000\"]"},
        {"[Frame._load('-3:1:2').size, Frame._load('3:7').to_array].inspect", "[0, [7.0, 0.0, 0.0]]"},
        {"(Frame._load('2000000000:') rescue $!.class).inspect", "ArgumentError"},
        {"begin; Frame.new(2**40); rescue NoMemoryError => e; e.class; end", "NoMemoryError"},
        {"begin; Frame.new(1).resize(2**33); rescue NoMemoryError => e; e.class; end", "NoMemoryError"},
        {"f = Frame.new([0.5, 2]); c = f.dup; f[0] = 7; [c.to_array, Marshal.load(Marshal.dump(c)).to_array].inspect",
         "[[0.5, 2.0], [0.5, 2.0]]"},
    });
}

// A stored text survives load and save unchanged once it has been dumped.
TEST_F(RubyScriptClassesTest, FrameDumpOfALoadedDumpIsTheSameText) {
    // Six decimals lose precision on the first dump, where 1e-7 becomes 0.000000 and 1.0/3 becomes
    // 0.333333. The rule tested is that the loss happens once: loading that text and dumping it
    // again changes nothing more.
    ExpectAnswers({
        {"f = Frame.new([0.1, -0.7071068, 1.0/3, 3.999999, 1e-7]); t = f._dump(0); "
         "[Frame._load(t)._dump(0) == t, t].inspect",
         "[true, \"5:0.100000:-0.707107:0.333333:3.999999:0.000000\"]"},
    });
}

TEST_F(RubyScriptClassesTest, FillSineMatchesTheFloat32Oracle) {
    auto* component = Make("", {}, {{String, "o"}});
    // Steps of 1/64 are exact in binary and steps of 1/1000 are not, so the second count also
    // shows differences in how the phase is rounded.
    for (int count : {64, 1000}) {
        // pack('e') writes each sample as a little-endian 32-bit float and unpack1('V') reads the
        // same four bytes as an unsigned integer. The comparison is therefore on exact bits,
        // without any tolerance or decimal rounding.
        const std::string bits = Ask(component, "f = Frame.new(" + std::to_string(count) +
                                                    "); f.fill_sine; f.to_array.map { |x| '%08x' % "
                                                    "[x].pack('e').unpack1('V') }.join(',')");
        std::string expected;
        ASSERT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/frame_sine.py").string() + " " +
                                     std::to_string(count),
                                 expected),
                  0);
        // The captured output can end in a line break that the joined Ruby text does not have.
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) {
            expected.pop_back();
        }
        EXPECT_EQ(bits, expected) << count << " samples";
    }
}

// A frame over native memory answers its full address and leaves that memory
// alone when resized.
TEST_F(RubyScriptClassesTest, BorrowedFrames) {
    // Sixteen floats with their index as value; the frame borrows only the eight from index 4. The
    // four on either side make a write outside the borrowed range show up in the final loop.
    std::vector<float> block(16);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(i);
    }
    std::string before;
    std::string after;
    uint64_t answeredAddress = 0;
    bool ownsAfter = false;
    ASSERT_TRUE(OnRubyThread([&] {
        const RubyLibrary& ruby = *RubyHost::GetInstance().GetLibrary();
        const RubyValue made = NewRubyFrame(nullptr, 0);
        // The global variable is a root for the garbage collector, so the frame survives the
        // GC.start that follows even if no reference to it is found on the C++ stack.
        ruby.rb_gv_set("$borrowed", made);
        Eval("GC.start");
        FrameRecord* frame = RubyFrameOf(made);
        // A failing ASSERT inside the lambda leaves only the lambda. The texts then stay empty,
        // and the comparisons after OnRubyThread fail too.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->count, 0);
        frame->Borrow(&block[4], 8);
        before = Inspect(Eval("$borrowed.to_array"));
        answeredAddress = static_cast<uint64_t>(ruby.rb_num2ll(Eval("$borrowed.data")));
        // resize(3) copies 4, 5 and 6 into memory of the frame's own, so the 9.0 lands there and
        // not in block[4]. resize(5) then fills up with zeros, which gives [9.0, 5.0, 6.0, 0.0,
        // 0.0].
        after = Inspect(Eval("$borrowed.resize(3); $borrowed[0] = 9.0; $borrowed.resize(5); $borrowed.to_array"));
        ownsAfter = frame->owned;
        ruby.rb_gv_set("$borrowed", kRubyNil);
    }));
    EXPECT_EQ(before, "[4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0]");
    EXPECT_EQ(answeredAddress, reinterpret_cast<uintptr_t>(&block[4]));
    // A 32-bit build has no memory above 4 GiB; its addresses past 2^30 are no fixnums.
    if (kBuildArchitecture == 2) {
        // This checks the test's own precondition: with a block below 4 GiB, an address cut to 32
        // bits would equal the full one and the comparison above would prove nothing.
        EXPECT_GT(answeredAddress, 0xFFFFFFFFull) << "test needs memory above 4 GiB to show the full address";
    }
    EXPECT_EQ(after, "[9.0, 5.0, 6.0, 0.0, 0.0]");
    EXPECT_TRUE(ownsAfter);
    for (size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(block[i], static_cast<float>(i)) << i;
    }
}

// ---------------------------------------------------------------------------
// Values between scripts and the engine

TEST_F(RubyScriptClassesTest, ValuesCrossAsCopiesOrAsTheSameObject) {
    struct Case {
        const char* code;
        ScriptValue::Kind kind;
        const char* back;  // the check made on `v` (the value back in Ruby) and `o` (the original)
    };
    // -2**63 is the smallest signed 64-bit number and still crosses as an Integer; 2**64 - 1 does
    // not fit and crosses as the object itself, as a hash does. Midi and Frame come back as new
    // objects with equal content. The last case builds 71 nested arrays, of which 64 come back,
    // with nil in the innermost where the rest was cut off.
    const Case cases[] = {
        {"[[1, [2, [3.5]]], 'x', nil, true]", ScriptValue::Kind::Array, "v == o"},
        {"2**64 - 1", ScriptValue::Kind::Object, "v.equal?(o)"},
        {"-2**63", ScriptValue::Kind::Integer, "v == o"},
        {"Midi.new(0x90, 3, 60, 100)", ScriptValue::Kind::Midi,
         "v.class == Midi && !v.equal?(o) && v.to_array == o.to_array"},
        {"Midi.new('4310')", ScriptValue::Kind::Midi, "v.sysex == 'F04310F7'"},
        {"Frame.new([0.5, -1])", ScriptValue::Kind::Frame,
         "v.class == Frame && !v.equal?(o) && v.to_array == [0.5, -1.0]"},
        {"{a: 1}", ScriptValue::Kind::Object, "v.equal?(o)"},
        {"a = []; 70.times { a = [a] }; a", ScriptValue::Kind::Array, "v.flatten == [nil] && v.inspect.count('[') == 64"},
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so that its kind can be checked on the test thread after the
        // Ruby work is done.
        ScriptValue crossed;
        bool same = false;
        ASSERT_TRUE(OnRubyThread([&] {
            const RubyLibrary& ruby = *RubyHost::GetInstance().GetLibrary();
            const RubyValue original = Eval(c.code);
            crossed = ScriptValueFromRuby(original);
            // The way back goes through a copy, so CopyScriptValue has to keep the content of a
            // copied kind and the identity of an Object.
            ScriptValue copy = CopyScriptValue(crossed);
            // Eval takes only text, so the two values reach the check through globals. They are
            // set back to nil afterwards so that they do not keep the objects alive.
            ruby.rb_gv_set("$o", original);
            ruby.rb_gv_set("$v", ScriptValueToRuby(copy));
            same = Eval(std::string("v = $v; o = $o; ") + c.back) == kRubyTrue;
            ruby.rb_gv_set("$o", kRubyNil);
            ruby.rb_gv_set("$v", kRubyNil);
        }));
        EXPECT_EQ(crossed.GetKind(), c.kind) << c.code;
        EXPECT_TRUE(same) << c.code;
        if (c.kind == ScriptValue::Kind::Object) {
            // Native receivers read a script object as nil.
            EXPECT_EQ(ScriptValueToSample(crossed), 0.0f) << c.code;
        }
    }
    ScriptValue midi;
    ASSERT_TRUE(OnRubyThread([&] { midi = ScriptValueFromRuby(Eval("Midi.new(0xB0, 2, 7, 99)")); }));
    ASSERT_TRUE(midi.Is(ScriptValue::Kind::Midi));
    // 0x63 is data2 (99), 0x07 is data1, and 0xB1 joins status 0xB0 with channel 2, which is
    // stored counting from zero as 1.
    EXPECT_EQ(midi.AsMidi().GetPacked(), 0x6307B1u);
}

// The sender keeps sending the same Frame object, changed each time; the
// receiver keeps the first it got and finds it unchanged ten sends later.
TEST_F(RubyScriptClassesTest, AKeptFrameNeverChanges) {
    auto* sender = Make(
        "def event(p, v)\n  @f ||= Frame.new(4)\n  @n = (@n || 0) + 1\n  @f[0] = @n\n"
        "  output 0, @f\nend",
        {{Trigger, "go"}}, {{Value, "out"}});
    // Each answer holds the number of arrivals, the content of the first frame and the newest
    // first sample. The third send, for instance, must read [3, [1.0, 0.0, 0.0, 0.0], 3.0].
    auto* receiver = Make(
        "def event(p, f, t)\n  @kept ||= f\n  @got = (@got || 0) + 1\n"
        "  @outs[0] = [@got, @kept.to_array, f[0]].inspect\nend",
        {{Value, "in"}}, {{String, "o"}});
    bench.Join(sender, 0, receiver, 0);
    BenchSource* go = bench.Feed(sender, 0, Trigger);
    for (int i = 0; i < 10; ++i) {
        // Each send is waited for before the next one, so the arrival count in the expected text
        // grows by exactly one per round.
        go->Fire();
        const std::string expected = "[" + std::to_string(i + 1) + ", [1.0, 0.0, 0.0, 0.0], " +
                                     std::to_string(i + 1) + ".0]";
        AdvanceUntil([&] { return std::string(receiver->R2L_GetString(bench.NewTriggerId(), 0).GetString()) == expected; });
        // Reads the output again because AdvanceUntil may have given up; the failure then shows
        // the text that did arrive.
        EXPECT_STREQ(receiver->R2L_GetString(bench.NewTriggerId(), 0).GetString(), expected.c_str());
    }
}

// ---------------------------------------------------------------------------
// Stream components and scripts

TEST_F(RubyScriptClassesTest, ArraysFromAScriptPlayAsSamples) {
    // One element of each sort: numbers stay as they are, the text '2.5' is parsed, true counts as
    // 1 and nil as 0.
    auto* script = Make("def event(p, v)\n  output 0, [0.5, 1, '2.5', true, nil]\nend", {{Trigger, "go"}},
                        {{Value, "out"}});
    auto* toMono = bench.Create<CInstStreamRubyToMono>(1033);
    ASSERT_NE(toMono, nullptr);
    bench.Join(script, 0, toMono, 0);
    bench.Feed(script, 0, Trigger)->Fire();
    // The five samples are expected in the last places of the lead, the first of them at read
    // position plus lead minus 5. The position is taken once, before the clock is advanced, so the
    // polling keeps looking at the same place.
    const int32_t start = toMono->GetReadPosition() + toMono->GetLead() - 5;
    AdvanceUntil([&] { return toMono->GetRingSample(start) == 0.5f; });
    std::vector<float> stored;
    for (int32_t i = 0; i < 5; ++i) {
        stored.push_back(toMono->GetRingSample(start + i));
    }
    EXPECT_EQ(stored, (std::vector<float>{0.5f, 1.0f, 2.5f, 1.0f, 0.0f}));
}

TEST_F(RubyScriptClassesTest, FrameRequestsAndBlockSizesReachScripts) {
    // setN changes what the next trigger sends, so one component can ask for several frame sizes
    // in turn.
    auto* asker = Make("def event(p, v)\n  output 0, @n\nend\ndef setN(n)\n  @n = n\nend", {{Trigger, "go"}},
                       {{Value, "out"}});
    auto* toRuby = bench.Create<CInstStreamToRuby>(1036);
    ASSERT_NE(toRuby, nullptr);
    auto* receiver = Make("def event(p, f, t)\n  @outs[0] = [f.class, f.size].inspect\nend", {{Value, "in"}},
                          {{String, "o"}});
    bench.Join(asker, 0, toRuby, 1);
    bench.Join(toRuby, 0, receiver, 0);
    BenchSource* go = bench.Feed(asker, 0, Trigger);
    // A request for 100 is met as asked and one for 5000 is limited to 4096. The two texts differ,
    // so the second wait cannot be satisfied by the first answer.
    for (const auto& [asked, sent] : {std::pair{100, "[Frame, 100]"}, std::pair{5000, "[Frame, 4096]"}}) {
        Ask(asker, "setN(" + std::to_string(asked) + ")");
        go->Fire();
        // The copy in the capture list is needed because a lambda cannot capture a structured
        // binding before C++20.
        AdvanceUntil([&, sent = sent] { return receiver->R2L_GetString(bench.NewTriggerId(), 0) == CString(sent); });
        EXPECT_STREQ(receiver->R2L_GetString(bench.NewTriggerId(), 0).GetString(), sent) << asked;
    }

    // The class that took an array under 1033 is created with 1035 here, and what it sends from
    // its output is the size of the block it is told about.
    auto* request = bench.Create<CInstStreamRubyToMono>(1035);
    ASSERT_NE(request, nullptr);
    auto* sizes = Make("def event(p, v, t)\n  @outs[0] = v.inspect\nend", {{Value, "in"}}, {{String, "o"}});
    bench.Join(request, 0, sizes, 0);
    request->OnBlockStart(512);
    AdvanceUntil([&] { return receiver->R2L_GetString(bench.NewTriggerId(), 0) == CString("512") ||
                              sizes->R2L_GetString(bench.NewTriggerId(), 0) == CString("512"); });
    EXPECT_STREQ(sizes->R2L_GetString(bench.NewTriggerId(), 0).GetString(), "512");
}

// ---------------------------------------------------------------------------
// MIDI through scripts

TEST_F(RubyScriptClassesTest, MidiInputsArriveAsMidiAndMidiOutputsSendMessages) {
    // m.status carries no channel, so the 0x92 message compares equal to 0x90 and its data1 goes
    // from 60 to 72. The 0xB0 message matches neither status and must pass unchanged.
    auto* transpose = Make(
        "def event(p, m, t)\n  m.data1 += 12 if m.status == 0x90 || m.status == 0x80\n"
        "  output 0, m\nend",
        {{Midi, "in"}}, {{Midi, "out"}});
    MidiRecorder* recorder = bench.WatchMidi(transpose, 0);
    BenchSource* source = bench.Feed(transpose, 0, Midi);
    source->SendMidiNow(MidiMessage::ConstructFromStatus(0x92, 60, 100));
    source->SendMidiNow(MidiMessage::ConstructFromStatus(0xB0, 7, 99));
    // Waits for at least two arrivals and then demands exactly two, so a message sent twice fails
    // as well.
    AdvanceUntil([&] { return recorder->arrivals.size() >= 2; });
    ASSERT_EQ(recorder->arrivals.size(), 2u);
    EXPECT_EQ(recorder->arrivals[0].message.GetPacked(), MidiMessage::ConstructFromStatus(0x92, 72, 100).GetPacked());
    EXPECT_EQ(recorder->arrivals[1].message.GetPacked(), MidiMessage::ConstructFromStatus(0xB0, 7, 99).GetPacked());
    EXPECT_STREQ(transpose->GetStatusText().GetString(), "");

    // A Midi sent as a value reaches a native MIDI receiver as its message.
    auto* asValue = Make("def event(p, v)\n  output 0, Midi.new('4310')\nend", {{Trigger, "go"}}, {{Value, "out"}});
    // The output is a Value pin, so the conversion to a MIDI message happens on the way to the
    // recorder and not in the script.
    MidiRecorder* native = bench.WatchMidi(asValue, 0);
    bench.Feed(asValue, 0, Trigger)->Fire();
    AdvanceUntil([&] { return !native->arrivals.empty(); });
    ASSERT_EQ(native->arrivals.size(), 1u);
    EXPECT_EQ(MidiDumpText(native->arrivals[0].message), "0:0:0:0:F04310F7");
}

// ---------------------------------------------------------------------------
// Registry

TEST_F(RubyScriptClassesTest, RegistryKeysValuesAndRoots) {
    TemporaryHome home;
    home.WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software]\n\"Name\"=\"machine\"\n");
    // The value is written by native calls so that the scripts meet a DWORD they did not store
    // themselves.
    ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, "Software\\Dword"), ERROR_SUCCESS);
    const DWORD dword = 7;
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, "Software\\Dword", "d", REG_DWORD, &dword, sizeof dword),
              ERROR_SUCCESS);
    // The order matters: the third case creates Software\Test and later ones read from it. The
    // machine root refuses writes. writeBool stores only true itself as true, so 1 reads back as
    // false. Naming a bare root in setKey leaves the sub-key in use, so 'b' is still found. A
    // string of 300 characters is refused and one of 254 is kept. A DWORD read as a string gives
    // the default, and an empty value name gives nil or false.
    ExpectAnswers({
        {"r = Registry.new; [r.writeInt('top', 5), r.readInt('top')].inspect", "[true, 5]"},
        {"r = Registry.new; [r.setKey('hkey_local_machine\\\\Software'), r.readString('Name'), "
         "r.writeInt('x', 1)].inspect",
         "[true, \"machine\", false]"},
        {"r = Registry.new; [r.setKey('Software\\\\Test', true), r.writeFloat('f', 0.1), r.readFloat('f'), "
         "r.writeBool('b', true), r.readInt('b'), r.writeBool('c', 1), r.readBool('c', true)].inspect",
         "[true, true, 0.10000000149011612, true, 1, true, false]"},
        {"r = Registry.new('Software\\\\Test'); [r.setKey('HKEY_CURRENT_USER'), r.readInt('b')].inspect",
         "[true, 1]"},
        {"r = Registry.new('Software\\\\Test'); [r.writeString('s', 'x' * 300), r.readString('s', 'd'), "
         "r.writeString('t', 'x' * 254), r.readString('t').size].inspect",
         "[false, \"d\", true, 254]"},
        {"r = Registry.new('Software\\\\Test'); t = \"caf\\xE9\".force_encoding('Windows-1252'); "
         "[r.writeString('w', t), r.readString('w') == t].inspect",
         "[true, true]"},
        {"r = Registry.new('Software\\\\Dword'); [r.readString('d', 'dflt'), r.readInt('d'), r.readInt(''), "
         "r.writeInt('', 1), r.readFloat('missing', 2.5), r.readBool('missing')].inspect",
         "[\"dflt\", 7, nil, false, 2.5, false]"},
        {"[Registry.new('No\\\\Such'), Registry.new('HKEY_LOCAL_MACHINE\\\\None'), "
         "Registry.new('Software\\\\Test').setKey('')].inspect",
         "[nil, nil, false]"},
        // A root the store does not keep is a sub-key path under the current root.
        {"r = Registry.new; [r.setKey('HKEY_CURRENT_CONFIG\\\\Cfg', true), r.writeInt('v', 3), "
         "Registry.new('HKEY_CURRENT_USER\\\\HKEY_CURRENT_CONFIG\\\\Cfg').readInt('v')].inspect",
         "[true, true, 3]"},
    });
    const std::string store = home.ReadUserStore();
    // The float is stored as a little-endian double: 0.1 rounded to 32 bits and widened is
    // 3FB99999A0000000, which also explains the 0.10000000149011612 read back above.
    EXPECT_NE(store.find("\"f\"=hex:00,00,00,a0,99,99,b9,3f"), std::string::npos) << store;
    // The refused long string must leave no entry at all, not a shortened one.
    EXPECT_EQ(store.find("\"s\"="), std::string::npos) << store;
    // The single Windows-1252 byte E9 is kept in the store as the two UTF-8 bytes C3 A9.
    EXPECT_NE(store.find("\"w\"=\"caf\xC3\xA9\""), std::string::npos) << store;
}

}  // namespace
