// Span programs against the per-sample path (the debug switch): the same
// schematic rendered both ways, block by block, must give the same bytes,
// with timed parameter changes inside blocks, a counter that wraps before an
// event, a program that reads the clock while it runs, and an adding host.
// Span programs with and without the register pass give the same bytes too,
// and a fault inside a span leaves the variables the pass keeps as the
// per-sample path leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "asm/image/AsmMem.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/SpanRegisters.h"
#include "base/RunMode.h"
#include "core/Link.h"
#include "engine/EngineServices.h"
#include "engine/TimedEvent.h"
#include "stream/SoundProcess.h"
#include "stream/code/InstStreamCode.h"
#include "support/TemporaryFolder.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::NoteToFloat;
using streamtest::Rig;
using streamtest::TestStream;

constexpr int kDspCodeId = 154;
constexpr int kAssemblerCodeId = 22;
constexpr int kFrames = 4000;

// A float parameter whose changes arrive as timed events.
class Parameter : public CInst {
public:
    Parameter(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0) {
        auto out = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        out->SetType(ConnectorType::Float);
        m_outputs.push_back(std::move(out));
    }
    float R2L_GetFloat(uint32_t, int) override { return m_value; }
    void Set(float value) {
        m_value = value;
        m_outputs[0]->SendTrigger(NewTriggerId());
    }
    float m_value = 0.9f;
};

class ParameterChange : public CTimedEventBase {
public:
    ParameterChange(Parameter* parameter, double time, float value)
        : CTimedEventBase(parameter, time), m_parameter(parameter), m_value(value) {}
    void Execute() override { m_parameter->Set(m_value); }

private:
    Parameter* m_parameter;
    float m_value;
};

std::string ReadSource(const std::string& relative) {
    std::ifstream file(SourcePath(relative));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What a case builds into a fresh rig: the component whose output 0 or 1
// (outputPin) feeds the host output, and the parameter, if any.
struct Schematic {
    CInst* source = nullptr;
    int outputPin = 0;
    Parameter* parameter = nullptr;
};

Schematic DspCode(Rig& rig, const std::string& text, bool withParameter) {
    Schematic schematic;
    EXPECT_FALSE(text.empty()) << "no DSP text: is TESSARK_SOURCE_DIR set?";
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCodeId));
    if (code == nullptr)
        return schematic;
    CMultiLineStateData state;
    state.text = CString(text.c_str());
    code->SetData(&state);
    schematic.source = code;
    // The declarations make the pins: inputs first, then the outputs after output 0.
    schematic.outputPin = code->GetOutputCount() - 1;
    if (withParameter) {
        schematic.parameter = rig.Add(new Parameter(&rig.m_engine, rig.Top()));
        rig.Link(schematic.parameter, 0, code, 0);
    }
    return schematic;
}

// An assembler component that forms the frame lane's address at run time
// from two numbers: nothing in its code names the lane or holds its offset.
Schematic FormedClockAddress(Rig& rig) {
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCodeId));
    if (code == nullptr)
        return {};
    CMultiLineStateData state;
    state.text = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_64
                     ? "streamout out;mov eax,4100;add eax,60;movaps xmm0,[rbp+rax];movaps out,xmm0;"
                     : "streamout out;mov eax,4100;add eax,60;movaps xmm0,[ebp+eax];movaps out,xmm0;";
    code->SetData(&state);
    return {code, code->GetOutputCount() - 1, rig.Add(new Parameter(&rig.m_engine, rig.Top()))};
}

// Assembler that hands out the counter (rcx) and the frame lane, so that a
// wrap or a clock step at the wrong sample shows. Its parameter only brings
// timed events, and with them runs that end before an event.
Schematic CounterAndClock(Rig& rig) {
    TestStream* probe = rig.AddTest({}, {ConnectorType::Stream});
    probe->UseCode("test:counter and clock",
                   "float scale=0.001;cvtsi2ss xmm0,ecx;shufps xmm0,xmm0,0;mulps xmm0,scale;"
                   "addps xmm0,TK_FRAME_POS_OFFSET;movaps out0,xmm0;");
    return {probe, 0, rig.Add(new Parameter(&rig.m_engine, rig.Top()))};
}

struct RenderSetup {
    std::function<Schematic(Rig&)> build;
    bool playing = false;
    int32_t counter = 0;
};

struct Rendering {
    std::vector<float> out;
    int32_t counter = 0;
    int32_t framePosition = 0;
    double ppq = 0;
};

// Renders kFrames in blocks of `block` with parameter changes at the given
// frames (each half a frame early, so that it lands inside its block).
Rendering RenderWith(const RenderSetup& setup, bool perSample, int block, bool replace, const std::vector<int>& changes,
                     bool registers = true, bool fastPath = true) {
    SetPerSampleRendering(perSample);
    SpanRegisters::SetEnabled(registers);
    SetBlockFastPath(fastPath);
    Rendering render;
    Rig rig;
    rig.m_engine.AddHostAudioOutput(0);
    const Schematic schematic = setup.build(rig);
    EXPECT_NE(schematic.source, nullptr);
    if (schematic.source == nullptr)
        return render;
    rig.Link(schematic.source, schematic.outputPin, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    EXPECT_TRUE(rig.HostOutput()->IsProgramReady());
    // The 32-bit build renders per sample either way.
    EXPECT_EQ(rig.HostOutput()->HasSpanProgram(), !perSample && CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_64);
    rig.HostOutput()->SetSampleCounter(setup.counter);
    rig.m_engine.GetServices()->m_playing = setup.playing ? 1 : 0;
    rig.m_engine.SetBeatsPerSample(120.0 / 60.0 / 48000.0);
    rig.m_engine.m_samplePosition = 1000;

    const double rate = rig.m_engine.GetSampleRate();
    if (schematic.parameter != nullptr) {
        float value = 0.1f;
        for (int frame : changes) {
            rig.m_engine.QueueTimedEvent(new ParameterChange(schematic.parameter, (frame - 0.5) / rate, value));
            value += 0.2f;
        }
    }
    render.out.assign(kFrames, replace ? -9.0f : 0.25f);
    float* outputs[1] = {render.out.data()};
    for (int first = 0; first < kFrames; first += block)
        rig.m_engine.Process(nullptr, outputs, first, std::min(block, kFrames - first), replace);
    render.counter = rig.HostOutput()->GetSampleCounter();
    render.framePosition = rig.m_engine.m_samplePosition;
    render.ppq = rig.m_engine.GetPlaybackInfo().GetValue(PlaybackInfo::kPpqPosition);
    return render;
}

// perSample is the reference render, spans the one under test; the names
// label the first differing frame.
void ExpectSameBytes(const Rendering& perSample, const Rendering& spans, const char* referenceName = "per sample",
                     const char* testedName = "in spans") {
    ASSERT_EQ(perSample.out.size(), spans.out.size());
    ASSERT_NE(std::adjacent_find(spans.out.begin(), spans.out.end(), std::not_equal_to<float>()), spans.out.end())
        << "the render is constant: the program did not run";
    for (size_t i = 0; i < spans.out.size(); ++i) {
        if (std::memcmp(&perSample.out[i], &spans.out[i], sizeof(float)) != 0) {
            ADD_FAILURE() << "first difference at frame " << i << ": " << perSample.out[i] << " " << referenceName
                          << ", " << spans.out[i] << " " << testedName;
            break;
        }
    }
    EXPECT_EQ(perSample.counter, spans.counter);
    EXPECT_EQ(perSample.framePosition, spans.framePosition);
    EXPECT_EQ(std::memcmp(&perSample.ppq, &spans.ppq, sizeof(double)), 0) << perSample.ppq << " " << spans.ppq;
}

class RenderIdentity : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        SetPerSampleRendering(false);
        SpanRegisters::SetEnabled(true);
        SetBlockFastPath(true);
    }
};

TEST_P(RenderIdentity, SpansRenderWhatOneCallPerSampleRenders) {
    const int block = GetParam();
    const std::string demo = ReadSource("bench/ours/demo.txt");
    const std::vector<int> changes = {1, 18, 100, 530, 531, 1999, 3071};
    struct Case {
        const char* name;
        RenderSetup setup;
        bool replace;
    };
    const Case cases[] = {
        {"the demo's code, its cutoff changed inside blocks", {[&](Rig& rig) { return DspCode(rig, demo, true); }}, true},
        {"the demo's code while the clock runs",
         {[&](Rig& rig) { return DspCode(rig, demo, true); }, true},
         true},
        {"the biquads", {[](Rig& rig) { return DspCode(rig, ReadSource("bench/ours/biquads.txt"), false); }}, true},
        {"the sines", {[](Rig& rig) { return DspCode(rig, ReadSource("bench/ours/sines.txt"), false); }}, true},
        {"a host that adds", {[&](Rig& rig) { return DspCode(rig, demo, true); }}, false},
        {"a program reading the clock while it runs", {CounterAndClock, true}, true},
        {"an assembler component forming the clock's address while it runs", {FormedClockAddress, true}, true},
        // It wraps after frame 1995, four frames before a change.
        {"a counter that wraps before an event", {CounterAndClock, false, kSampleCounterWrap - 1995}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendering perSample = RenderWith(c.setup, true, block, c.replace, changes);
        const Rendering spans = RenderWith(c.setup, false, block, c.replace, changes);
        ExpectSameBytes(perSample, spans);
        {
            SCOPED_TRACE("span programs without the register pass");
            ExpectSameBytes(RenderWith(c.setup, false, block, c.replace, changes, false), spans);
        }
        SCOPED_TRACE("every block down the full road");
        ExpectSameBytes(RenderWith(c.setup, false, block, c.replace, changes, true, false), spans);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, RenderIdentity, ::testing::Values(1, 17, 64, 512));

// A quiet block goes to its span call in one step (CSynth::ProcessQuietPiece)
// unless the full road is asked for (TESSARK_BLOCK_FASTPATH=0). A change made
// between two blocks must be heard from the very next block, and the render
// must be the bytes of the full road's.
class QuietBlocks : public ::testing::Test {
protected:
    static constexpr int kBlock = 64;
    static constexpr int kBlocks = 8;
    // The change comes after this many blocks.
    static constexpr int kChangeAfter = 3;

    struct Case {
        const char* name;
        std::function<Schematic(Rig&)> build;
        std::function<void(Rig&, const Schematic&)> change;
        bool playing = false;
        // From the change on, each block renders into a buffer of its own
        // and is copied out after.
        bool movedBuffers = false;
    };

    void SetUp() override { m_savedMode = RunMode.load(); }
    void TearDown() override {
        SetBlockFastPath(true);
        GetStreamCrashRecord().Clear();
        RunMode.store(m_savedMode);
    }
    int32_t m_savedMode = 0;

    static Rendering RenderBlocks(const Case& c, bool fastPath, bool withChange) {
        SetPerSampleRendering(false);
        SetBlockFastPath(fastPath);
        Rendering render;
        Rig rig;
        rig.m_engine.AddHostAudioOutput(0);
        const Schematic schematic = c.build(rig);
        EXPECT_NE(schematic.source, nullptr);
        if (schematic.source == nullptr)
            return render;
        rig.Link(schematic.source, schematic.outputPin, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
        EXPECT_TRUE(rig.HostOutput()->IsProgramReady());
        rig.m_engine.GetServices()->m_playing = c.playing ? 1 : 0;
        rig.m_engine.SetBeatsPerSample(120.0 / 60.0 / 48000.0);
        render.out.assign(kBlock * kBlocks, -9.0f);
        float* outputs[1] = {render.out.data()};
        const int32_t mode = RunMode.load();
        std::vector<float> moved(kBlock);
        for (int block = 0; block < kBlocks; ++block) {
            if (block == kChangeAfter && withChange)
                c.change(rig, schematic);
            if (block >= kChangeAfter && withChange && c.movedBuffers) {
                float* elsewhere[1] = {moved.data()};
                std::fill(moved.begin(), moved.end(), -9.0f);
                rig.m_engine.Process(nullptr, elsewhere, 0, kBlock, true);
                std::copy(moved.begin(), moved.end(), render.out.begin() + block * kBlock);
            } else {
                rig.m_engine.Process(nullptr, outputs, block * kBlock, kBlock, true);
            }
        }
        GetStreamCrashRecord().Clear();
        RunMode.store(mode);
        render.counter = rig.HostOutput()->GetSampleCounter();
        render.framePosition = rig.m_engine.m_samplePosition;
        render.ppq = rig.m_engine.GetPlaybackInfo().GetValue(PlaybackInfo::kPpqPosition);
        return render;
    }
};

TEST_F(QuietBlocks, AChangeBetweenBlocksIsHeardFromTheVeryNextBlock) {
    const std::string demo = ReadSource("bench/ours/demo.txt");
    auto demoWithParameter = [&](Rig& rig) { return DspCode(rig, demo, true); };
    // Host MIDI into the cutoff: the note number.
    auto demoPlayedByMidi = [&](Rig& rig) {
        Schematic schematic = DspCode(rig, demo, false);
        rig.m_engine.AddHostMidiInput(0);
        auto* midi = dynamic_cast<CInst*>(rig.m_engine.m_midiVstInput);
        EXPECT_NE(midi, nullptr);
        auto* converter = rig.Add(new NoteToFloat(&rig.m_engine, rig.Top()));
        converter->m_value = 0.5f;
        if (midi != nullptr && schematic.source != nullptr) {
            rig.Link(midi, 0, converter, 0);
            rig.Link(converter, 0, schematic.source, 0);
        }
        return schematic;
    };
    auto frameTime = [](Rig& rig, double frames) { return rig.m_engine.GetCurrentTime() + frames / 48000.0; };
    const Case cases[] = {
        {"a parameter set", demoWithParameter, [](Rig&, const Schematic& s) { s.parameter->Set(0.3f); }},
        {"a timed change due inside the next block", demoWithParameter,
         [&](Rig& rig, const Schematic& s) {
             rig.m_engine.QueueTimedEvent(new ParameterChange(s.parameter, frameTime(rig, 10.5), 0.3f));
         }},
        {"a MIDI note from the host", demoPlayedByMidi,
         [](Rig& rig, const Schematic&) { rig.m_engine.ReceiveHostMidi(MidiMessage(0x90, 0, 0, 100)); }},
        {"the link to the output removed in the editor", demoWithParameter,
         [](Rig& rig, const Schematic& s) {
             rig.m_engine.BeginChange(true, false, false);
             CLink* link = s.source->m_outputs[s.outputPin]->GetLink(0);
             ASSERT_NE(link, nullptr);
             link->Detach(false);
             rig.Top()->GetContents().RemoveLink(link);
             delete link;
             rig.m_engine.EndChange(true, false, true);
         }},
        // The change 66 frames on falls in the block after next at 48000 Hz
        // and inside the next block at 44100 Hz.
        {"a lower sample rate bringing a timed change into the next block", demoWithParameter,
         [&](Rig& rig, const Schematic& s) {
             rig.m_engine.QueueTimedEvent(new ParameterChange(s.parameter, frameTime(rig, 66.0), 0.3f));
             rig.m_engine.SetSampleRate(44100, false);
         }},
        {"the engine muted", demoWithParameter, [](Rig& rig, const Schematic&) { rig.m_engine.m_audioSuspended = 1; }},
        {"the transport started under a program that reads the clock", CounterAndClock,
         [](Rig& rig, const Schematic&) { rig.m_engine.GetServices()->m_playing = 1; }},
        {"the transport stopped under a program that reads the clock", CounterAndClock,
         [](Rig& rig, const Schematic&) { rig.m_engine.GetServices()->m_playing = 0; }, true},
        // What the quiet block's plan keeps (the program, its data memory, the
        // span record) changes only under a hold of the stream lock, which
        // the lock's hold count shows: the plan is made anew.
        {"the DSP code edited and the streams regenerated", demoWithParameter,
         [&](Rig& rig, const Schematic& s) {
             CMultiLineStateData state;
             std::string edited = demo;
             edited.replace(edited.find("out = lp*0.5;"), 13, "out = lp*0.25 + 0.125;");
             state.text = CString(edited.c_str());
             dynamic_cast<CInstStreamCode*>(s.source)->SetData(&state);
             rig.m_engine.RegenerateStreams(false);
         }},
        {"the streams regenerated on another thread", demoWithParameter,
         [](Rig& rig, const Schematic& s) {
             std::thread gui([&] {
                 // The rebuilt program starts from fresh variables.
                 s.parameter->m_value = 0.2f;
                 rig.m_engine.RegenerateStreams(false);
             });
             gui.join();
         }},
        // What no hold covers is checked every block.
        {"the sample counter set just before its wrap", CounterAndClock,
         [](Rig& rig, const Schematic&) { rig.HostOutput()->SetSampleCounter(kSampleCounterWrap - 10); }},
        {"a fault on record in the authoring mode", demoWithParameter,
         [](Rig&, const Schematic&) {
             RunMode.store(0);
             GetStreamCrashRecord().faultAddress.store(1);
         }},
        {"the host's buffers moved", demoWithParameter, [](Rig&, const Schematic&) {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendering oneStep = RenderBlocks(c, true, true);
        ExpectSameBytes(RenderBlocks(c, false, true), oneStep, "on the full road", "in one step");
        const Rendering unchanged = RenderBlocks(c, true, false);
        const auto nextBlock = oneStep.out.begin() + kChangeAfter * kBlock;
        if (!c.movedBuffers) {
            EXPECT_FALSE(std::equal(nextBlock, nextBlock + kBlock, unchanged.out.begin() + kChangeAfter * kBlock))
                << "the block after the change renders as if nothing had changed";
        }
    }
}

// In one block of many samples, code that reaches the frame lane by an
// address it computes sees the position step per sample while the clock runs,
// and hold while it stands.
TEST(SpanClock, AnAssemblerComponentFormingTheClocksAddressSeesItAdvanceWithinABlock) {
    SetPerSampleRendering(false);
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        Rig rig;
        rig.m_engine.AddHostAudioOutput(0);
        const Schematic schematic = FormedClockAddress(rig);
        ASSERT_NE(schematic.source, nullptr);
        rig.Link(schematic.source, schematic.outputPin, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
        EXPECT_FALSE(rig.HostOutput()->ProgramReadsClock()) << "no relocation reaches the engine's clock";
        rig.m_engine.GetServices()->m_playing = playing ? 1 : 0;
        rig.m_engine.m_samplePosition = 500;
        constexpr int kBlock = 64;
        std::vector<float> left(kBlock), right(kBlock), in(kBlock);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        rig.m_engine.Process(inputs, outputs, 0, kBlock, true);
        for (int k = 0; k < kBlock; ++k)
            ASSERT_EQ(left[k], 500.0f + (playing ? static_cast<float>(k) : 0.0f)) << k;
        EXPECT_EQ(rig.m_engine.m_samplePosition, playing ? 500 + kBlock : 500);
        EXPECT_TRUE(rig.m_engine.WantsTimeInfo()) << "user code may read the clock: the host's time is asked for";
    }
}

// The engine's own code that reaches no clock leaves the host's time unasked.
TEST(SpanClock, ProgramsOfTheEnginesOwnCodeAskNoTime) {
    Rig rig;
    rig.m_engine.AddHostAudioOutput(0);
    TestStream* probe = rig.AddTest({}, {ConnectorType::Stream});
    probe->UseCode("test:lane offset as a number", "mov eax,4160;cvtsi2ss xmm0,eax;shufps xmm0,xmm0,0;movaps out0,xmm0;");
    rig.Link(probe, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
    EXPECT_FALSE(rig.HostOutput()->ProgramReadsClock());
    std::vector<float> left(16), right(16), in(16);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    rig.m_engine.Process(inputs, outputs, 0, 16, true);
    EXPECT_EQ(left[0], 4160.0f);
    EXPECT_FALSE(rig.m_engine.WantsTimeInfo());
}

// Translated code that no number or address of its span program leads to the
// frame lane reads no clock: with the register pass the host's time is left
// unasked; without it, user code is taken to read the clock. (Run mode 0's
// capture glue forms addresses, so the plug-in's run mode.)
TEST(SpanClock, TranslatedCodeThatCannotReachTheClockAsksNoTime) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        GTEST_SKIP() << "span programs are built in the 64-bit build only";
    SetPerSampleRendering(false);
    const int32_t savedMode = RunMode.load();
    RunMode.store(1);
    for (const bool pass : {true, false}) {
        SCOPED_TRACE(pass ? "the pass on" : "the pass off");
        SpanRegisters::SetEnabled(pass);
        Rig rig;
        rig.m_engine.AddHostAudioOutput(0);
        const Schematic schematic = DspCode(rig, "streamout out; float phase; phase = phase + 0.25; out = phase;", false);
        ASSERT_NE(schematic.source, nullptr);
        rig.Link(schematic.source, schematic.outputPin, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
        std::vector<float> left(16), right(16), in(16);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        rig.m_engine.Process(inputs, outputs, 0, 16, true);
        EXPECT_EQ(left[3], 1.0f);
        EXPECT_EQ(rig.m_engine.WantsTimeInfo(), !pass);
    }
    SpanRegisters::SetEnabled(true);
    RunMode.store(savedMode);
}

// Translated code counting up, then hand-written code that faults at sample
// 10: the stream crash is reported with its listing, and the count holds 11
// whichever way the block ran.
class FaultInsideASpan : public RenderIdentity {
protected:
    void SetUp() override {
        m_savedMode = RunMode.load();
        RunMode.store(0);
        GetStreamCrashRecord().Clear();
    }
    void TearDown() override {
        GetStreamCrashRecord().Clear();
        RunMode.store(m_savedMode);
        RenderIdentity::TearDown();
    }
    int32_t m_savedMode = 0;
};

TEST_F(FaultInsideASpan, LeavesTheVariablesAsThePerSamplePathDoes) {
    constexpr int kAssemblerCode = 22;
    struct Way {
        const char* name;
        bool perSample;
        bool registers;
    };
    for (const Way& way : {Way{"per sample", true, false}, Way{"spans", false, false},
                           Way{"spans through the register pass", false, true}}) {
        SCOPED_TRACE(way.name);
        GetStreamCrashRecord().Clear();
        SetPerSampleRendering(way.perSample);
        SpanRegisters::SetEnabled(way.registers);
        Rig rig;
        rig.m_engine.AddHostAudioOutput(0);
        Schematic counter = DspCode(rig, "streamout out; float x; x = x + 1; out = x;", false);
        auto* faulting = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
        ASSERT_TRUE(counter.source != nullptr && faulting != nullptr);
        CMultiLineStateData state;
        state.text = "streamin a; streamout b; movaps xmm0,a; cmp ecx,10; jne fine; mov eax,[0]; fine: movaps b,xmm0;";
        faulting->SetData(&state);
        rig.Link(counter.source, counter.outputPin, faulting, 0);
        rig.Link(faulting, faulting->GetOutputCount() - 1, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(rig.HostOutput()->IsProgramReady());

        std::vector<float> out(64, -9.0f);
        float* outputs[1] = {out.data()};
        rig.m_engine.Process(nullptr, outputs, 0, 64, true);
        ASSERT_NE(GetStreamCrashRecord().faultAddress.load(), 0u);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(out[k], static_cast<float>(k + 1)) << k;
        EXPECT_EQ(out[10], 0.0f);

        auto* process = dynamic_cast<CSoundProcess*>(rig.HostOutput()->GetSoundProcess());
        ASSERT_NE(process, nullptr);
        const CVar* x = dynamic_cast<CInstStreamCode*>(counter.source)->GetImage()->FindVar("x");
        ASSERT_NE(x, nullptr);
        float lanes[4];
        std::memcpy(lanes, process->GetDataMemory() + x->GetDataOffset(), sizeof lanes);
        for (float lane : lanes)
            EXPECT_EQ(lane, 11.0f);

        rig.m_manual.Loop().Advance(CSynth::kStreamCrashCheckPeriod);
        const std::string report = rig.m_engine.GetStreamFaultReport().GetString();
        EXPECT_EQ(report.rfind("Stream assmembler code caused a crash\r\n", 0), 0u) << report;
        EXPECT_NE(report.find(">>>  mov eax,[0];"), std::string::npos) << report;
        EXPECT_EQ(report.find("<-ERROR->"), std::string::npos) << report;
    }
}

// A fault in a block that runs by the quiet block's plan (the fourth: the
// first makes the plan) is reported, silenced and counted as on the full road.
TEST_F(FaultInsideASpan, InABlockByThePlanIsReportedAsOnTheFullRoad) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        GTEST_SKIP() << "span programs are built in the 64-bit build only";
    constexpr int kAssemblerCode = 22;
    constexpr int kBlock = 64;
    constexpr int kBlocks = 6;
    struct Result {
        std::vector<float> out;
        int32_t counter = 0;
        float x = 0.0f;
        std::string report;
    };
    auto render = [&](bool fastPath) {
        Result result;
        GetStreamCrashRecord().Clear();
        SetPerSampleRendering(false);
        SetBlockFastPath(fastPath);
        Rig rig;
        rig.m_engine.AddHostAudioOutput(0);
        Schematic counter = DspCode(rig, "streamout out; float x; x = x + 1; out = x;", false);
        auto* faulting = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
        EXPECT_TRUE(counter.source != nullptr && faulting != nullptr);
        if (counter.source == nullptr || faulting == nullptr)
            return result;
        CMultiLineStateData state;
        state.text = "streamin a; streamout b; movaps xmm0,a; cmp ecx,200; jne fine; mov eax,[0]; fine: movaps b,xmm0;";
        faulting->SetData(&state);
        rig.Link(counter.source, counter.outputPin, faulting, 0);
        rig.Link(faulting, faulting->GetOutputCount() - 1, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
        EXPECT_TRUE(rig.HostOutput()->IsProgramReady());
        // Called through the lean thunk: the fault's way back is its own.
        EXPECT_TRUE(rig.HostOutput()->CallsSpanLean());
        result.out.assign(kBlock * kBlocks, -9.0f);
        float* outputs[1] = {result.out.data()};
        for (int block = 0; block < kBlocks; ++block)
            rig.m_engine.Process(nullptr, outputs, block * kBlock, kBlock, true);
        EXPECT_NE(GetStreamCrashRecord().faultAddress.load(), 0u);
        result.counter = rig.HostOutput()->GetSampleCounter();
        auto* process = dynamic_cast<CSoundProcess*>(rig.HostOutput()->GetSoundProcess());
        const CVar* x = dynamic_cast<CInstStreamCode*>(counter.source)->GetImage()->FindVar("x");
        if (process != nullptr && x != nullptr)
            std::memcpy(&result.x, process->GetDataMemory() + x->GetDataOffset(), sizeof result.x);
        rig.m_manual.Loop().Advance(CSynth::kStreamCrashCheckPeriod);
        result.report = rig.m_engine.GetStreamFaultReport().GetString();
        return result;
    };
    const Result byPlan = render(true);
    const Result fullRoad = render(false);
    ASSERT_EQ(byPlan.out.size(), static_cast<size_t>(kBlock * kBlocks));
    for (int k = 0; k < 200; ++k)
        ASSERT_EQ(byPlan.out[k], static_cast<float>(k + 1)) << k;
    for (size_t k = 200; k < byPlan.out.size(); ++k)
        ASSERT_EQ(byPlan.out[k], 0.0f) << k;
    EXPECT_EQ(std::memcmp(byPlan.out.data(), fullRoad.out.data(), byPlan.out.size() * sizeof(float)), 0);
    EXPECT_EQ(byPlan.counter, fullRoad.counter);
    EXPECT_EQ(byPlan.x, 201.0f);
    EXPECT_EQ(byPlan.x, fullRoad.x);
    EXPECT_EQ(byPlan.report.rfind("Stream assmembler code caused a crash\r\n", 0), 0u) << byPlan.report;
    EXPECT_NE(byPlan.report.find(">>>  mov eax,[0];"), std::string::npos) << byPlan.report;
    EXPECT_EQ(fullRoad.report.rfind("Stream assmembler code caused a crash\r\n", 0), 0u) << fullRoad.report;
}

}  // namespace
