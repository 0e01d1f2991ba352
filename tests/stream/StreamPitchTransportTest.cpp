// Pitch to frequency and the host's transport values as streams, rendered
// through the engine with the real creators; the class-wide state kept per
// engine; the song position's value output in the hosted run modes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "engine/PlaybackInfo.h"
#include "engine/EngineServices.h"
#include "stream/StreamPitchTransport.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

using streamtest::PrimitiveRig;
using streamtest::Rig;
using F4 = std::array<float, 4>;
using D4 = std::array<double, 4>;

// Ids handed to CreateInstById. Each float id is followed by its double counterpart, and in this
// file the doubles all lie above 1000. IsDoubleClass depends on that split, so an id that breaks
// it would make the helpers use the wrong lane type.
constexpr int kPitch = 35;
constexpr int kPitchDouble = 1151;
constexpr int kPpq = 467;
constexpr int kPpqDouble = 1153;
constexpr int kSamplePos = 180;
constexpr int kSamplePosDouble = 1152;

F4 Same(float value) {
    return {value, value, value, value};
}

D4 SameD(double value) {
    return {value, value, value, value};
}

// Holds for the ids of this file only: 467 gives false, 1153 gives true. It is no general rule,
// since StreamPrimsTest reads float outputs from ids such as 1186.
bool IsDoubleClass(int id) {
    return id > 1000;
}

// The argument's type selects the SetLanes overload, so the lanes written match the float or
// double input of the primitive.
void SetNote57(PrimitiveRig& rig, int id) {
    if (IsDoubleClass(id))
        rig.SetLanes(0, SameD(57.0));
    else
        rig.SetLanes(0, Same(57.0f));
}

// Lane 0 of output `pin`, widened to double.
double Lane(PrimitiveRig& rig, int pin, int lane = 0) {
    // The pin's own connector type decides how the slot is read, not the primitive's id. Widening
    // a float to double is exact, so callers may compare the result with EXPECT_EQ against a value
    // computed in float.
    if (rig.OutputType(pin) == ConnectorType::StreamDouble)
        return rig.Output<double>(pin)[lane];
    return rig.Output<float>(pin)[lane];
}

// The step per sample is derived from the engine's current rate, so the rate has to be set before
// this call. At tempo 150 and 48000 Hz it is 150 / 2880000, about 0.000052 quarter notes. The
// playing state is set in two places, the playback info and the services.
void StartTransport(CSynth& engine, double tempo) {
    engine.GetPlaybackInfo().SetHostTempo(tempo);
    engine.SetBeatsPerSample(tempo / (60.0 * engine.GetSampleRate()));
    engine.GetPlaybackInfo().SetHostPlaying(true);
    engine.GetServices()->SetPlaying(1);
}

// Clears both playing flags that StartTransport sets; the tempo and the beats per sample stay as
// they were.
void StopTransport(CSynth& engine) {
    engine.GetPlaybackInfo().SetHostPlaying(false);
    engine.GetServices()->SetPlaying(0);
}

// ---------------------------------------------------------------------------
// Template texts.

TEST(StreamPitchTemplates, SeriesConstantsAreTheFixedDecimalTexts) {
    // One constant of the template text, with its expected spelling in the float and in the double
    // class.
    struct Constant {
        const char* name;
        const char* single;
        const char* twice;
    };
    // The rows are joined in this order into one string, so their order is part of the
    // expectation. The overf rows are reciprocal factorials, for example 1/3! = 0.1666666667. The
    // single column spells the nearest float, which is why it ends in 716 there.
    const Constant constants[] = {
        {"ln2over12", "0.0577622652", "0.0577622650"},
        {"one", "1.0", "1.0"},
        {"overf02", "0.5", "0.5"},
        {"overf03", "0.1666666716", "0.1666666667"},
        {"overf04", "0.0416666679", "0.0416666667"},
        {"overf05", "0.0083333338", "0.0083333333"},
        {"overf06", "0.0013888889", "0.0013888889"},
        {"overf07", "0.0001984127", "0.0001984127"},
        {"overf08", "0.0000248016", "0.0000248016"},
        {"overf09", "0.0000027557", "0.0000027557"},
        {"overf10", "0.0000002756", "0.0000002756"},
        {"overf11", "0.0000000251", "0.0000000251"},
        {"overf12", "0.0000000021", "0.0000000021"},
    };
    // The two texts open differently: the double one declares its stream ports before the
    // constants, the float one starts with the base-note reference.
    std::string single = "__const p_baseNoteFreqs;float basenote=57.0;";
    std::string twice = "streamdoublein in0;streamdoubleout out0;__const p_baseNoteFreqs;double basenote=57.0;";
    for (const Constant& constant : constants) {
        single += std::string("float ") + constant.name + "=" + constant.single + ";";
        twice += std::string("double ") + constant.name + "=" + constant.twice + ";";
    }
    const std::string floatText = CInstStreamPitchToFreq::GetTemplateText().GetString();
    const std::string doubleText = CInstStreamPitchToFreqDouble::GetTemplateText().GetString();
    // Just the opening of each text is pinned, up to the last constant. What follows may change
    // without failing here, except for the load of p_baseNoteFreqs looked for in the float text.
    EXPECT_EQ(floatText.substr(0, single.size()), single);
    EXPECT_EQ(doubleText.substr(0, twice.size()), twice);
    EXPECT_NE(floatText.find("mov rax,p_baseNoteFreqs;"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Pitch to frequency.

TEST(StreamPitchToFreq, Note57IsTheBaseNoteAndOctavesDoubleAndHalveIt) {
    for (int id : {kPitch, kPitchDouble}) {
        for (int rate : {44100, 48000}) {
            PrimitiveRig rig(id, rate);
            // The float class is expected to hold the float quotient, so the division is done in
            // float and then widened. A double quotient would differ in the last bits and fail the
            // exact comparison below.
            const double base = IsDoubleClass(id) ? 440.0 / static_cast<double>(rate)
                                                  : static_cast<double>(440.0f / static_cast<float>(rate));
            // An octave is 12 notes: 69 is one above 57, 45 one below and 81 two above, which
            // gives the factors 2, 0.5 and 4 checked below.
            if (IsDoubleClass(id))
                rig.SetLanes<double>(0, {57.0, 69.0, 45.0, 81.0});
            else
                rig.SetLanes<float>(0, {57.0f, 69.0f, 45.0f, 81.0f});
            rig.Step();
            SCOPED_TRACE(testing::Message() << "id " << id << " rate " << rate);
            // At note 57 the distance to the base is zero and the factor is exactly 1, so no
            // tolerance is needed.
            EXPECT_EQ(Lane(rig, 0, 0), base);
            // The series and its ten-digit constants hold octaves to about 1e-9.
            const double tolerance = IsDoubleClass(id) ? 1e-8 : 1e-6;
            EXPECT_NEAR(Lane(rig, 0, 1) / base, 2.0, tolerance);
            EXPECT_NEAR(Lane(rig, 0, 2) / base, 0.5, tolerance);
            // Two octaves make the larger exponent, 24 * ln2 / 12 = 1.386, where a series cut off
            // after a fixed number of terms is further out. Hence the looser bound for both
            // classes.
            EXPECT_NEAR(Lane(rig, 0, 3) / base, 4.0, 1e-5);
        }
    }
}

// The block is looked up before and after the rate change: the address must stay the same while
// the content changes, because instances already built go on reading through it.
TEST(StreamPitchToFreq, ARateChangeReachesEveryInstanceOfTheEngineAtOnce) {
    for (int id : {kPitch, kPitchDouble}) {
        PrimitiveRig rig(id, 44100);
        // A second instance of the class in the same engine.
        std::unique_ptr<CInst> other(CreateInstById(id, &rig.Engine(), rig.GetRig().Top(), 0, 0));
        const void* block = FindBaseNoteBlock(&rig.Engine(), IsDoubleClass(id));
        ASSERT_NE(block, nullptr);
        SetNote57(rig, id);
        rig.Step();
        // Floats near 0.00998 are about 9.3e-10 apart, so a correctly rounded float is off by at
        // most half of that and 1e-9 serves both classes.
        EXPECT_NEAR(Lane(rig, 0), 440.0 / 44100.0, 1e-9) << id;
        // The test asks for no rebuild between this call and the next Step, so the new base note
        // has to arrive through the rate change alone.
        rig.Engine().SetSampleRate(48000, false);
        rig.Step();
        EXPECT_NEAR(Lane(rig, 0), 440.0 / 48000.0, 1e-9) << id;
        // Both instances read the one block, which holds the new base in every lane.
        EXPECT_EQ(FindBaseNoteBlock(&rig.Engine(), IsDoubleClass(id)), block);
        if (IsDoubleClass(id)) {
            EXPECT_EQ(*static_cast<const double*>(block), 440.0 / 48000.0);
        } else {
            // Index 3 is the last float lane, so a refill that wrote only the first lane would
            // show up here.
            EXPECT_EQ(static_cast<const float*>(block)[3], 440.0f / 48000.0f);
        }
    }
}

// One primitive of an engine between a constant source (none when the
// primitive has no input) and host output 0, on any engine: two plug-in
// instances share the test's one manual run loop.
struct EngineRoad {
    // The order matters: creators are registered before CreateInstById needs them, the host output
    // exists before Output() looks it up, and all links are made before the streams are generated
    // from them.
    EngineRoad(CSynth& engine, int id, int rate) : engine(engine) {
        RegisterAllCreators();
        engine.SetSampleRate(rate, true);
        engine.AddHostAudioOutput(0);
        CInstCustom* top = engine.GetTopModule();
        primitive = CreateInstById(id, &engine, top, 50, 10);
        top->GetContents().AddInst(primitive);
        if (primitive->GetInputCount() > 0) {
            auto* source = new streamtest::TestStream(&engine, top, {}, {ConnectorType::Stream});
            top->GetContents().AddInst(source);
            // The source delivers the base note, so a rendered pitch primitive returns 440 / rate
            // itself and can be compared exactly.
            source->UseCode("pitchtest:note57", "float note=57.0;movaps xmm0,note;movaps out0,xmm0;");
            top->LinkInsts(source, primitive, 0, 0);
        }
        top->LinkInsts(primitive, Output(), 0, 0);
        engine.RegenerateStreams(false);
    }
    CInstStreamVstOutput* Output() { return dynamic_cast<CInstStreamVstOutput*>(engine.GetActiveOutput()); }
    // Renders a single sample and returns the left channel, where the primitive's output 0
    // arrives. Each call moves the engine on by one sample, so a position primitive returns the
    // next value on the next call while the transport runs.
    float Render() {
        float in = 0.0f, left = 0.0f, right = 0.0f;
        float* inputs[2] = {&in, &in};
        float* outputs[2] = {&left, &right};
        engine.Process(inputs, outputs, 0, 1, true);
        return left;
    }
    // Only a reference: the engine must outlive the road. The struct has no destructor of its own,
    // so destroying a road leaves the primitive in the engine's top module.
    CSynth& engine;
    CInst* primitive = nullptr;
};

// Two plug-in instances at different rates: each keeps its own base note.
TEST(StreamPitchToFreq, TwoEnginesAtDifferentRatesKeepTheirOwnBaseNotes) {
    // Declared before the engines so that it is destroyed after them.
    ManualMode manual;
    CSynth first, second;
    EngineRoad at44(first, kPitch, 44100);
    EngineRoad at48(second, kPitch, 48000);
    // These two are neither linked nor rendered. Their existence is enough to have each engine
    // keep a double block, which FindBaseNoteBlock reads further down. Being declared after the
    // engines, they are destroyed first.
    std::unique_ptr<CInst> doubles44(CreateInstById(kPitchDouble, &first, first.GetTopModule(), 0, 0));
    std::unique_ptr<CInst> doubles48(CreateInstById(kPitchDouble, &second, second.GetTopModule(), 0, 0));
    EXPECT_EQ(at44.Render(), 440.0f / 44100.0f);
    EXPECT_EQ(at48.Render(), 440.0f / 48000.0f);
    // Rendered again after the second engine has run: a block shared by both would now hold 440 /
    // 48000.
    EXPECT_EQ(at44.Render(), 440.0f / 44100.0f);
    EXPECT_EQ(*static_cast<const double*>(FindBaseNoteBlock(&first, true)), 440.0 / 44100.0);
    EXPECT_EQ(*static_cast<const double*>(FindBaseNoteBlock(&second, true)), 440.0 / 48000.0);
    // A rate change of one engine leaves the other alone.
    second.SetSampleRate(96000, false);
    EXPECT_EQ(at48.Render(), 440.0f / 96000.0f);
    EXPECT_EQ(at44.Render(), 440.0f / 44100.0f);
}

TEST(StreamPitchToFreq, TheLastInstanceFreesTheBlockAndTheNextFillsANewOne) {
    Rig rig;
    // Created directly and not added to a module, so the unique_ptr is the only owner and reset()
    // really removes the last instance of the class.
    std::unique_ptr<CInst> first(CreateInstById(kPitch, &rig.m_engine, rig.Top(), 0, 0));
    ASSERT_NE(FindBaseNoteBlock(&rig.m_engine, false), nullptr);
    first.reset();
    EXPECT_EQ(FindBaseNoteBlock(&rig.m_engine, false), nullptr);
    // The rate changes while no block exists. The next instance must therefore take the rate when
    // it creates the block, as there was nothing to update at this point.
    rig.m_engine.SetSampleRate(96000, true);
    std::unique_ptr<CInst> next(CreateInstById(kPitch, &rig.m_engine, rig.Top(), 0, 0));
    const auto* block = static_cast<const float*>(FindBaseNoteBlock(&rig.m_engine, false));
    ASSERT_NE(block, nullptr);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(block[lane], 440.0f / 96000.0f);
}

TEST(StreamPitchToFreq, WithoutAnEngineThereIsNoImageAndTheBaseIsFor44100) {
    auto alone = std::make_unique<CInstStreamPitchToFreq>(kPitch, nullptr, nullptr, 0, 0);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->GetImage(), nullptr);
    // The block is found under the null engine just as others are found under theirs, and it is
    // filled even though there is no engine to ask for a rate.
    const auto* block = static_cast<const float*>(FindBaseNoteBlock(nullptr, false));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 440.0f / 44100.0f);
}

// ---------------------------------------------------------------------------
// Transport values.

TEST(StreamTransportValues, WithoutHostInformationTempoIs120AndTheSignature4Over4) {
    // out1 is compared only when the primitive has a second output, so the 0.0 in the tempo rows
    // stands for no value at all.
    struct Case {
        int id;
        double out0;
        double out1;
    };
    const Case cases[] = {{470, 120.0, 0.0}, {1156, 120.0, 0.0}, {469, 4.0, 4.0}, {1155, 4.0, 4.0}};
    for (const Case& c : cases) {
        PrimitiveRig rig(c.id);
        rig.Step();
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(Lane(rig, 0, lane), c.out0) << c.id;
            if (rig.OutputCount() > 1) {
                EXPECT_EQ(Lane(rig, 1, lane), c.out1) << c.id;
            }
        }
    }
}

// The transport is never started here: the signature has to come through while the host is
// stopped. Comparing the whole arrays covers all four lanes of both outputs.
TEST(StreamTransportValues, HostValuesReachEveryLaneAtTheNextSample) {
    PrimitiveRig rig(1155);
    rig.Engine().GetPlaybackInfo().SetHostTimeSigNumerator(7.0);
    rig.Engine().GetPlaybackInfo().SetHostTimeSigDenominator(8.0);
    rig.Step();
    EXPECT_EQ(rig.Output<double>(0), SameD(7.0));
    EXPECT_EQ(rig.Output<double>(1), SameD(8.0));
}

// Stopped, the song and sample positions hold; playing, they advance after
// every sample, the song position by tempo / (60 * rate) quarter notes.
TEST(StreamTransportValues, PositionsHoldWhileStoppedAndAdvanceEverySampleWhilePlaying) {
    for (int id : {kPpq, kPpqDouble, kSamplePos, kSamplePosDouble}) {
        SCOPED_TRACE(id);
        PrimitiveRig rig(id, 48000);
        CSynth& engine = rig.Engine();
        const bool songPosition = id == kPpq || id == kPpqDouble;
        // Both counters are set whichever id is under test. Neither start value is zero, so a
        // position that holds can be told from one that was never written.
        engine.GetPlaybackInfo().SetHostPpqPosition(2.0);
        engine.m_samplePosition = 1000;
        std::vector<double> stopped;
        for (int k = 0; k < 3; ++k) {
            rig.Step();
            stopped.push_back(Lane(rig, 0, 3));
        }
        EXPECT_EQ(stopped, (std::vector<double>(3, songPosition ? 2.0 : 1000.0)));
        StartTransport(engine, 150.0);
        const double step = 150.0 / (60.0 * 48000.0);
        double position = songPosition ? 2.0 : 1000.0;
        for (int k = 0; k < 5; ++k) {
            rig.Step();
            // The float song position is the double position narrowed at each sample, not a sum
            // kept in float, so the expectation is narrowed in the same way. Sample positions up
            // to 1004 are exact in float and need no narrowing.
            const double expected = IsDoubleClass(id) || !songPosition ? position : static_cast<float>(position);
            EXPECT_EQ(Lane(rig, 0, 0), expected) << k;
            EXPECT_EQ(Lane(rig, 0, 2), expected) << k;
            // Advanced after the comparison: the first playing sample still shows the start value,
            // 2.0 or 1000, and the step shows from the second one on.
            position += songPosition ? step : 1.0;
        }
        // The value after the stop is taken from the first Step instead of being computed; only
        // the second Step has to repeat it.
        StopTransport(engine);
        rig.Step();
        const double held = Lane(rig, 0);
        rig.Step();
        EXPECT_EQ(Lane(rig, 0), held);
    }
}

// In one block of many samples the sample position still counts per sample:
// a program that reads a position cell reads the stream clock.
TEST(StreamTransportValues, SamplePositionCountsInsideOneBlock) {
    Rig rig;
    rig.m_engine.AddHostAudioOutput(0);
    CInst* position = rig.Create(kSamplePos);
    rig.Link(position, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());
    EXPECT_TRUE(rig.HostOutput()->ProgramReadsClock());
    StartTransport(rig.m_engine, 120.0);
    // Set last, right before Process, so that frame 0 of the block is exactly 500 and frame 63 is
    // 563.
    rig.m_engine.m_samplePosition = 500;
    constexpr int kFrames = 64;
    std::vector<float> left(kFrames), right(kFrames), in(kFrames);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    rig.m_engine.Process(inputs, outputs, 0, kFrames, true);
    for (int k = 0; k < kFrames; ++k)
        ASSERT_EQ(left[k], 500.0f + k) << k;
}

// In the plug-in run mode the song position has its stream output only and
// listens to nothing.
TEST(StreamTransportValues, InThePlugInRunModeTheSongPositionHasOneOutputAndNoSubscription) {
    // The counterpart of the hosted test below, which expects two outputs and a listener for the
    // same ids once RunMode is 3.
    for (int id : {kPpq, kPpqDouble}) {
        PrimitiveRig rig(id);
        EXPECT_EQ(rig.OutputCount(), 1) << id;
        EXPECT_FALSE(rig.Engine().GetPlaybackInfo().HasListeners()) << id;
    }
}

// ---------------------------------------------------------------------------
// Sample-position cells per engine.

const float* FrameSlot(Rig& rig) {
    // Looks the address up anew on each call, because a new process brings a new slot. It goes
    // through GetProcess(), so the tests do not call it between ReleaseProgram and the rebuild.
    return rig.HostOutput()->GetProcess()->FloatLanes(DataMemoryOffset::kFramePosition);
}

// The member order is the initialisation order and must stay: the rig brings the engine, the road
// builds on that engine, and position copies the pointer the road has created.
struct SamplePositionRoad {
    explicit SamplePositionRoad(int id = kSamplePos) : road(rig.m_engine, id, 48000), position(road.primitive) {}
    Rig rig;
    EngineRoad road;
    CInst* position;
};

TEST(StreamSamplePositionCells, ACellFollowsTheMainProcessAndParksBeforeItIsFreed) {
    for (bool isDouble : {false, true}) {
        SamplePositionRoad road(isDouble ? kSamplePosDouble : kSamplePos);
        ASSERT_TRUE(road.rig.IsProgramReady());
        CSynth& engine = road.rig.m_engine;
        // The cell is a pointer to a pointer: *cell is the address a program reads from, **cell
        // the first value there. The cell itself is looked up once and stays valid while its
        // target moves.
        const float* const* cell = FindSamplePositionCell(&engine, isDouble);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(*cell, FrameSlot(road.rig));
        // A new process: the cell moves with it.
        road.rig.HostOutput()->CreateSoundProcess(static_cast<std::int64_t>(road.rig.HostOutput()->GetProcess()->GetDataSize()));
        EXPECT_EQ(*cell, FrameSlot(road.rig));
        // Freed without a new one: the cell reads the static zero, not freed memory.
        road.rig.HostOutput()->ReleaseProgram();
        EXPECT_EQ(**cell, 0.0f);
        // A rebuild points it back.
        engine.RegenerateStreams(false);
        EXPECT_EQ(*cell, FrameSlot(road.rig));
    }
}

TEST(StreamSamplePositionCells, UnpluggingPointsTheCellAtZeroAndReplugAtTheProcess) {
    SamplePositionRoad road;
    const float* const* cell = FindSamplePositionCell(&road.rig.m_engine, false);
    ASSERT_NE(cell, nullptr);
    road.position->Unplug();
    EXPECT_EQ(**cell, 0.0f);
    // A value of zero would not be proof enough, since the process's own slot could hold zero too.
    // Comparing the addresses settles it.
    EXPECT_NE(*cell, FrameSlot(road.rig));
    road.position->Replug();
    EXPECT_EQ(*cell, FrameSlot(road.rig));
}

// The cell is shared by the class: unplugging one of two instances leaves
// it at the process for the other; the last one to go parks it.
TEST(StreamSamplePositionCells, OnlyTheLastPluggedInstancePointsTheSharedCellAtZero) {
    // The last instance can go in two ways, by destruction or by being unplugged, and both must
    // park the cell.
    for (bool destroyLast : {false, true}) {
        SamplePositionRoad road;
        CInst* second = road.rig.Create(kSamplePos);
        const float* const* cell = FindSamplePositionCell(&road.rig.m_engine, false);
        ASSERT_NE(cell, nullptr);
        road.position->Unplug();
        EXPECT_EQ(*cell, FrameSlot(road.rig)) << destroyLast;
        if (destroyLast) {
            // Taken out of the module's list before the delete, so that the module keeps no
            // pointer to a destroyed instance.
            std::erase(road.rig.Top()->GetContents().m_insts, second);
            delete second;
        } else
            second->Unplug();
        EXPECT_EQ(**cell, 0.0f) << destroyLast;
        EXPECT_NE(*cell, FrameSlot(road.rig)) << destroyLast;
        // The instance unplugged first comes back after the cell was parked, and must point it at
        // the process again by itself.
        road.position->Replug();
        EXPECT_EQ(*cell, FrameSlot(road.rig)) << destroyLast;
    }
}

// Two plug-in instances: closing one while the other renders its sample
// positions leaves the other reading its own frame counter.
TEST(StreamSamplePositionCells, ClosingOneEngineWhileAnotherRendersIsSafe) {
    // The closing engine is on the heap so that it can be destroyed in the middle of the test,
    // while the surviving one and the run loop live on to the end.
    ManualMode manual;
    CSynth survivorEngine;
    auto closingEngine = std::make_unique<CSynth>();
    EngineRoad survivor(survivorEngine, kSamplePos, 48000);
    // Built last: a cell shared by both engines would point into this one.
    auto closing = std::make_unique<EngineRoad>(*closingEngine, kSamplePos, 48000);
    StartTransport(survivorEngine, 120.0);
    StartTransport(*closingEngine, 120.0);
    // Far from the survivor's own count, so a survivor that read this engine's position would
    // break its sequence.
    closingEngine->m_samplePosition = 77777;
    EXPECT_EQ(closing->Render(), 77777.0f);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread audio([&] {
        // The first value is only a baseline. From then on each sample must be exactly one more
        // than the sample before it.
        float expected = survivor.Render();
        while (!done.load()) {
            const float value = survivor.Render();
            if (value != expected + 1.0f)
                wrong.fetch_add(1);
            // Continues from the value just read, so a single jump is counted once instead of
            // making all later samples wrong.
            expected = value;
        }
    });
    // This drops only the struct, which refers to the engine and so goes first. The teardown
    // proper happens with the engine in the next statement, and done is set after that, so the
    // survivor keeps rendering throughout.
    closing.reset();
    closingEngine.reset();
    done.store(true);
    // Joined before the main thread reads the result and renders again, so the survivor is never
    // rendered by two threads at once.
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    // Zero is what a parked cell would deliver; anything else shows that the survivor still reads
    // a running counter.
    EXPECT_NE(survivor.Render(), 0.0f);
}

// ---------------------------------------------------------------------------
// The hosted authoring run modes. The catalogue keeps the run mode of the
// first symbol asked for: ctest runs each test in a process of its own.

class TriggerListener : public CInst {
public:
    // Has a single Float input and no engine of its own; the parent module is all it is given.
    explicit TriggerListener(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Float);
        m_inputs.push_back(std::move(pin));
    }
    // Fetches the value through the link while the trigger is still being handled, so values[i] is
    // what the source delivered at the moment of ids[i].
    void L2R_TriggerId(uint32_t id, int) override {
        ids.push_back(id);
        values.push_back(m_inputs[0]->GetFloat(id));
    }
    std::vector<uint32_t> ids;
    std::vector<float> values;
};

// The context has to be the vector the test put into m_hostedContext. Codes are recorded and each
// call is answered with 0.
intptr_t RecordHostedCall(void* context, int code, intptr_t) {
    static_cast<std::vector<int>*>(context)->push_back(code);
    return 0;
}

TEST(StreamTransportHosted, TheSongPositionFiresItsValueOutputOnEveryHostChange) {
    // Stored before the rig is built, because the number of outputs the song position gets depends
    // on the run mode.
    RunMode.store(3);
    for (int id : {kPpq, kPpqDouble}) {
        SCOPED_TRACE(id);
        Rig rig;
        std::vector<int> hostCalls;
        rig.m_engine.m_hostedCallback = RecordHostedCall;
        rig.m_engine.m_hostedContext = &hostCalls;
        CInst* position = rig.Create(id);
        ASSERT_EQ(position->GetOutputCount(), 2);
        EXPECT_EQ(position->m_outputs[1]->GetType(), ConnectorType::Float);
        EXPECT_TRUE(rig.m_engine.GetPlaybackInfo().HasListeners());
        auto* listener = rig.Add(new TriggerListener(rig.Top()));
        rig.Link(position, 1, listener, 0);
        // A replug announces the current position.
        position->Unplug();
        EXPECT_FALSE(rig.m_engine.GetPlaybackInfo().HasListeners());
        position->Replug();
        EXPECT_TRUE(rig.m_engine.GetPlaybackInfo().HasListeners());
        ASSERT_FALSE(listener->ids.empty());
        EXPECT_EQ(listener->values.back(), 0.0f);
        // How often a replug fires is left open; this count is the baseline for the exact
        // comparisons that follow.
        const size_t announced = listener->ids.size();
        rig.m_engine.GetPlaybackInfo().SetHostPpqPosition(6.25);
        // The position was only stored by the line before; this call compares and fires, once per
        // change. 6.25 is exact in float, so the value can be compared without tolerance.
        rig.m_engine.NotifyPlaybackInfoListeners();
        ASSERT_EQ(listener->ids.size(), announced + 1);
        EXPECT_EQ(listener->ids.back(), rig.m_engine.m_triggerId.load());
        EXPECT_EQ(listener->values.back(), 6.25f);
        EXPECT_EQ(position->R2L_GetFloat(0, 0), 0.0f);
        // Nothing changed: nothing fires.
        rig.m_engine.NotifyPlaybackInfoListeners();
        EXPECT_EQ(listener->ids.size(), announced + 1);
        // hostCalls is declared after the rig and destroyed before it. Without this line the
        // engine could still call back into the dead vector during its own teardown.
        rig.m_engine.m_hostedCallback = nullptr;
    }
    RunMode.store(0);
}

// The hosted-mode output renders what the hosting side asks for: the song
// and sample positions still count every sample of its blocks.
TEST(StreamTransportHosted, PositionsAdvanceEverySampleThroughTheHostedOutput) {
    constexpr int kHostedOutput = 487;
    RunMode.store(3);
    {
        // The inner block makes the rig go away while RunMode is still 3; only then is the mode
        // set back.
        Rig rig;
        std::vector<int> hostCalls;
        rig.m_engine.m_hostedCallback = RecordHostedCall;
        rig.m_engine.m_hostedContext = &hostCalls;
        CInst* output = rig.Create(kHostedOutput);
        // Input 0 of the hosted output is rendered to the left buffer and input 1 to the right, so
        // both positions are checked in one pass.
        rig.Link(rig.Create(kPpq), 0, output, 0);
        rig.Link(rig.Create(kSamplePos), 0, output, 1);
        rig.m_engine.RegenerateStreams(false);
        StartTransport(rig.m_engine, 90.0);
        rig.m_engine.m_samplePosition = 10;
        constexpr int kFrames = 40;
        std::vector<float> left(kFrames), right(kFrames);
        rig.m_engine.ProcessHosted(left.data(), right.data(), kFrames);
        // 90 / 2880000 = 0.00003125 quarter notes per sample at the 48000 Hz expected of the rig.
        // The sum is kept in double and narrowed only for the comparison.
        const double step = 90.0 / (60.0 * 48000.0);
        double position = 0.0;
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_EQ(left[k], static_cast<float>(position)) << k;
            ASSERT_EQ(right[k], 10.0f + k) << k;
            position += step;
        }
        rig.m_engine.m_hostedCallback = nullptr;
    }
    RunMode.store(0);
}

}  // namespace
