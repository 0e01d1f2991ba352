// The edge cases of the everyday stream primitives, each rendered through the
// engine with the primitive's real creator (PrimitiveRig).
#include <gtest/gtest.h>
#include <immintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "asm/wavetables/WaveTables.h"
#include "stream/StreamConversion.h"
#include "stream/StreamDelays.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

using streamtest::PrimitiveRig;
using F4 = std::array<float, 4>;
using D4 = std::array<double, 4>;

// All bits set is the mask for true. Read as a float it is a NaN, so masks have to be handled as
// bit patterns and not compared as numbers.
constexpr uint32_t kTrue = 0xFFFFFFFFu;
const float kInf = std::numeric_limits<float>::infinity();

F4 PrimsSame(float value) {
    return {value, value, value, value};
}

D4 SameD(double value) {
    return {value, value, value, value};
}

// bit_cast keeps the bits; a numeric conversion of kTrue would give 4294967296.0, which is no
// mask.
F4 Masks(bool a, bool b, bool c, bool d) {
    return {std::bit_cast<float>(a ? kTrue : 0u), std::bit_cast<float>(b ? kTrue : 0u),
            std::bit_cast<float>(c ? kTrue : 0u), std::bit_cast<float>(d ? kTrue : 0u)};
}

// One cycle is 65536 entries, so 16384 is a quarter. Nothing wraps here: callers keep the index
// within the table.
float Sine(int index) {
    return GetSineTable()[index];
}

// ---------------------------------------------------------------------------
// Oscillators and table cosine.

TEST(StreamOscillators, CosineReadsTheQuarterShiftedTableAndWrapsEveryCycle) {
    // The cosine is the sine a quarter further on: 0.25 * 65536 + 16384 = 32768, the half cycle.
    // The entry there need only be close to zero, hence the separate bound. Inputs 1 and -1 are
    // whole cycles and read the same entry as 0.
    PrimitiveRig rig(43);
    rig.SetLanes<float>(0, {0.0f, 0.25f, 1.0f, -1.0f});
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), (F4{1.0f, Sine(16384 + 16384), 1.0f, 1.0f}));
    EXPECT_LT(std::fabs(rig.Output<float>(0)[1]), 1e-6f);
}

TEST(StreamOscillators, SineAtAQuarterOfTheRateStepsByAQuarterCycleFromPhaseZero) {
    PrimitiveRig rig(33);
    // The phase advances by half the input per sample: 0.5 gives a quarter cycle, 16384 entries,
    // and the fifth sample is back at index 0.
    rig.SetLanes(0, PrimsSame(0.5f));
    const int expected[] = {0, 16384, 32768, 49152, 0};
    for (int index : expected) {
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), PrimsSame(Sine(index))) << index;
    }
}

TEST(StreamOscillators, ASyncLaneRestartsOnlyAtItsRisingEdge) {
    PrimitiveRig rig(33);
    rig.SetLanes(0, PrimsSame(0.5f));
    // The phase offset 0.125 is 0.125 * 65536 = 8192 entries, which appears in all the indices
    // below.
    rig.SetLanes(1, PrimsSame(0.125f));
    for (int sample = 0; sample < 3; ++sample)
        rig.Step();
    // Lane 1 rises at sample 3 and stays high: phase restarts at in1 once.
    rig.SetLanes(2, Masks(false, true, false, false));
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0)[1], Sine(8192));
    // Lane 0 has no sync and is three steps along: 3 * 16384 + 8192 = 57344.
    EXPECT_EQ(rig.Output<float>(0)[0], Sine((3 * 16384 + 8192) % 65536));
    rig.Step();
    // The mask is still high here. A restart by level would repeat index 8192, but the phase has
    // moved on to 24576.
    EXPECT_EQ(rig.Output<float>(0)[1], Sine(8192 + 16384));
}

TEST(StreamOscillators, ASawAtFrequencyZeroHoldsTheTopLevelAtItsOffset) {
    PrimitiveRig rig(27);
    rig.SetLanes(1, PrimsSame(0.25f));
    const float* saw = GetSawTable(false, true);
    for (int sample = 0; sample < 4; ++sample) {
        rig.Step();
        // The tables lie one after another with 2048 entries each. This is table 1023, entry 0.25
        // * 2048 = 512.
        EXPECT_EQ(rig.Output<float>(0), PrimsSame(saw[1023 * 2048 + 512]));
    }
}

TEST(StreamOscillators, RetiredSawIdsBecomeTheSaw) {
    // The instance reports the id of what was actually built, not the id asked for.
    for (int retired : {72, 157, 196}) {
        PrimitiveRig rig(retired);
        EXPECT_EQ(rig.Primitive()->GetPrimitiveId(), 27) << retired;
        EXPECT_EQ(rig.OutputCount(), 1);
    }
}

// The phase of a double sine oscillator is the float64 recurrence ramp =
// frac(ramp + f / 2) for 2^26 samples and stays inside (-1, 1).
TEST(StreamOscillators, ADoubleSineKeepsItsPhaseForHours) {
    PrimitiveRig rig(1148);
    const double frequency = 0.0123456789012345;
    // One slow phase in each direction, a fraction that has no exact binary form, and a fast
    // negative one that wraps about every third sample.
    rig.SetLanes<double>(0, {frequency, -frequency, 1.0 / 3.0, -0.7});
    constexpr int kBlock = 1 << 16;
    constexpr int kSamples = 1 << 26;
    std::vector<float> in(kBlock), out(kBlock);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    rig.Step();  // writes the lanes
    // The Step above already rendered sample 0, so done starts at 1 and the last block is one
    // frame short: 1 + 1023 * 65536 leaves 65535 samples.
    for (int done = 1; done < kSamples; done += kBlock)
        rig.Engine().Process(inputs, outputs, 0, std::min(kBlock, kSamples - done), true);
    const D4 lanes = {frequency, -frequency, 1.0 / 3.0, -0.7};
    for (int lane = 0; lane < 4; ++lane) {
        double ramp = 0.0;
        double read = 0.0;
        for (int sample = 0; sample < kSamples; ++sample) {
            // A sample is read at the phase before its own step, so after the loop read belongs to
            // the last rendered sample and ramp to the one after it.
            read = ramp;
            const double v = ramp + lanes[lane] * 0.5;
            // trunc keeps the sign, so a negative frequency runs through (-1, 0]: for -0.7 the
            // phases are -0.35, -0.7, then -1.05 becomes -0.05.
            ramp = v - std::trunc(v);
        }
        EXPECT_GT(ramp, -1.0);
        EXPECT_LT(ramp, 1.0);
        // The mask also folds negative phases into the table: -0.35 * 65536 rounds to -22938, and
        // & 65535 makes that 42598.
        const int index = static_cast<int>(std::nearbyint(read * 65536.0)) & 65535;
        EXPECT_EQ(rig.Output<double>(0)[lane], GetSineTableDouble()[index]) << lane;
    }
}

// ---------------------------------------------------------------------------
// Filters and smoothing.

TEST(StreamFilters, TheBiquadPassesAndIntegrates) {
    {
        // With only the first coefficient set the output equals the input, and even 1e-30 comes
        // through unchanged because it does not pass the filter's state.
        PrimitiveRig pass(40);
        pass.SetLanes<float>(0, {0.5f, -2.0f, 1e-30f, 7.0f});
        pass.SetLanes(1, PrimsSame(1.0f));
        pass.Step();
        pass.Step();
        EXPECT_EQ(pass.Output<float>(0), (F4{0.5f, -2.0f, 1e-30f, 7.0f}));
    }
    PrimitiveRig sum(40);
    sum.SetLanes(0, PrimsSame(0.25f));
    sum.SetLanes(1, PrimsSame(1.0f));
    // A feedback coefficient of -1 adds the previous output to each new input, so 0.25 in gives
    // 0.25, 0.5 and so on up to 2.0.
    sum.SetLanes(4, PrimsSame(-1.0f));
    for (int sample = 1; sample <= 8; ++sample) {
        sum.Step();
        EXPECT_EQ(sum.Output<float>(0), PrimsSame(0.25f * static_cast<float>(sample)));
    }
}

// d2 takes d1 through +1e-18 - 1e-18: below 2^-84 it is exactly zero, above
// it a multiple of 2^-83.
TEST(StreamFilters, TheFloatBiquadRoundsItsSecondStateNearZero) {
    PrimitiveRig rig(40);
    // 1e-18 lies between 2^-60 and 2^-59, where floats are 2^-83 apart, so adding and subtracting
    // it rounds to that grid. 2^-86 is under half a step and vanishes, while 1.3 * 2^-80 is 10.4
    // steps and survives as a whole number of them.
    const float tiny = std::ldexp(1.0f, -86);
    const float small = std::ldexp(1.0f, -80) * 1.3f;
    rig.SetLanes<float>(0, {tiny, small, -tiny, 0.0f});
    rig.SetLanes(3, PrimsSame(1.0f));  // y = b2 * d2 shows d2
    rig.Step();
    // The input goes silent so that the third sample shows nothing but the second state, two
    // samples after the value went in.
    rig.SetLanes(0, PrimsSame(0.0f));
    rig.Step();
    rig.Step();
    const F4 out = rig.Output<float>(0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    const float step = std::ldexp(1.0f, -83);
    EXPECT_EQ(std::fmod(out[1], step), 0.0f);
    EXPECT_NEAR(out[1], small, step);
}

// One member per output, in the order of the output pins, so the test can walk both with one
// index.
struct Coefficients {
    F4 b0, b1, b2, a1, a2;
};

// The float generator's arithmetic, with the processor's own reciprocal.
Coefficients ReferenceCoefficients(float cutoff, float q) {
    // The upper clamp keeps the division below away from the zero of the cosine: a cutoff of 1
    // would give k = 16384 and a divisor of Sine(32768). The lower one turns both 0 and -5 into
    // 0.01.
    const float c = std::max(std::min(cutoff, 0.997f), 0.01f);
    const int k = static_cast<int>(std::nearbyint(c * 16384.0f));
    const float K = Sine(k) / Sine(k + 16384);
    const float V = K / q;
    const float K2 = K * K;
    // The reciprocal instruction is an approximation whose low bits differ between processors.
    // Running the same instruction here is what allows the exact comparison in the test.
    const float n = _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(1.0f + V + K2)));
    const float b0 = K2 * n;
    // The grouping of the sums is part of the reference: (b0 + b0 - n) - n rounds differently from
    // 2 * (b0 - n), and the test compares for equality.
    return {PrimsSame(b0), PrimsSame(b0 + b0), PrimsSame(b0), PrimsSame((b0 + b0 - n) - n), PrimsSame((K2 + 1.0f - V) * n)};
}

TEST(StreamFilters, CoefficientsAreTheReferenceAndChangeOnlyEveryFourthSample) {
    PrimitiveRig rig(41);
    rig.SetLanes(1, PrimsSame(0.707f));
    // as is the cutoff that takes effect once cutoff has been clamped.
    struct Case {
        float cutoff;
        float as;
    };
    for (const Case& c : {Case{0.3f, 0.3f}, Case{0.0f, 0.01f}, Case{1.0f, 0.997f}, Case{-5.0f, 0.01f}}) {
        SCOPED_TRACE(c.cutoff);
        // Each case renders five samples and so ends one sample into a group of four. The rebuild
        // starts the count again, which makes the next Step one that computes.
        rig.Rebuild();
        rig.SetLanes(0, PrimsSame(c.cutoff));
        rig.Step();
        const Coefficients want = ReferenceCoefficients(c.as, 0.707f);
        const F4* wanted[] = {&want.b0, &want.b1, &want.b2, &want.a1, &want.a2};
        for (int pin = 0; pin < 5; ++pin)
            EXPECT_EQ(rig.Output<float>(pin), *wanted[pin]) << pin;
        // Samples 1 to 3 keep them, whatever the input does.
        rig.SetLanes(0, PrimsSame(0.5f));
        for (int sample = 1; sample < 4; ++sample) {
            rig.Step();
            EXPECT_EQ(rig.Output<float>(0), want.b0);
        }
        // The fifth sample opens the next group of four and is the first to take up the 0.5
        // written after the first.
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), ReferenceCoefficients(0.5f, 0.707f).b0);
    }
}

TEST(StreamFilters, AGlideReachesItsTargetAfterEightHopsAndStays) {
    PrimitiveRig rig(533);
    rig.SetLanes(0, PrimsSame(2.0f));
    rig.SetLanes(1, PrimsSame(1000.0f));
    rig.Step();  // the first hop jumps to the target
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(2.0f));
    // Finishes the first hop of 128 samples, so the new target arrives exactly at the start of a
    // hop.
    for (int sample = 1; sample < 128; ++sample)
        rig.Step();
    rig.SetLanes(0, PrimsSame(10.0f));
    float last = 2.0f;
    for (int sample = 0; sample < 1024; ++sample) {
        rig.Step();
        const float out = rig.Output<float>(0)[0];
        EXPECT_GE(out, last) << sample;
        last = out;
        // 896 is 7 * 128: through the first seven hops the value must stay below the target, and
        // only the eighth may cross it.
        if (sample < 896) {
            EXPECT_LT(out, 10.0f) << sample;
        }
    }
    EXPECT_GT(last, 10.0f);  // the last hop runs past the target
    // The first sample of the ninth hop drops the overshoot and lands on the target itself.
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(10.0f));
    for (int sample = 0; sample < 300; ++sample)
        rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(10.0f));
}

// ---------------------------------------------------------------------------
// Delays and counters.

TEST(StreamDelays, AnImpulseLeavesTheOneSampleDelayOneSampleLater) {
    // The impulse lasts one sample: it must be absent in the first Step, present in the second and
    // gone again in the third.
    for (int id : {30, 1143}) {
        PrimitiveRig rig(id);
        const bool isDouble = id == 1143;
        isDouble ? rig.SetLanes(0, SameD(1.0)) : rig.SetLanes(0, PrimsSame(1.0f));
        rig.Step();
        EXPECT_EQ(rig.OutputSlot(0)[3], 0) << id;
        isDouble ? rig.SetLanes(0, SameD(0.0)) : rig.SetLanes(0, PrimsSame(0.0f));
        rig.Step();
        if (isDouble)
            EXPECT_EQ(rig.Output<double>(0), SameD(1.0));
        else
            EXPECT_EQ(rig.Output<float>(0), PrimsSame(1.0f));
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0)[0], 0.0f);
    }
}

// Where an impulse at sample 5 comes out for a length pin.
int ImpulseLag(int id, int length, int limit) {
    PrimitiveRig rig(id);
    rig.Value(1).m_int = length;
    rig.Trigger(1);
    const bool isDouble = id == 1141;
    for (int sample = 0; sample < limit; ++sample) {
        const float value = sample == 5 ? 1.0f : 0.0f;
        isDouble ? rig.SetLanes(0, SameD(value)) : rig.SetLanes(0, PrimsSame(value));
        rig.Step();
        const bool out = isDouble ? rig.Output<double>(0)[2] != 0.0 : rig.Output<float>(0)[2] != 0.0f;
        if (out)
            return sample - 5;
    }
    return -1;
}

TEST(StreamDelays, TheRingDelayLagsByItsLengthPlusOneWithinItsLimits) {
    struct Case {
        int id, length, lag;
    };
    // The lag is the length plus one: 7 gives 8. Lengths below 1 count as 1 and give 2, and
    // 1000000 is held to 262143, which gives 262144. The search runs ten samples beyond the
    // expected lag, so a late impulse is reported as its real lag.
    for (const Case& c : {Case{77, 1, 2}, Case{77, 0, 2}, Case{77, -40, 2}, Case{1141, 7, 8}, Case{77, 1000000, 262144}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(ImpulseLag(c.id, c.length, c.lag + 10), c.lag);
    }
}

TEST(StreamDelays, ChangingTheLengthEmptiesTheRing) {
    PrimitiveRig rig(77);
    rig.Value(1).m_int = 3;
    rig.Trigger(1);
    rig.SetLanes(0, PrimsSame(5.0f));
    // Ten samples are more than the lag of 4, so the whole ring holds 5.0 before the length
    // changes.
    for (int sample = 0; sample < 10; ++sample)
        rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(5.0f));
    rig.Value(1).m_int = 4;
    rig.Trigger(1);
    auto* delay = dynamic_cast<CInstStreamDelay*>(rig.Primitive());
    // Four entries of four floats, 4 * 16 = 64 bytes.
    EXPECT_EQ(delay->GetDelayBytes(), 64);
    // Length 4 means a lag of 5, so five samples of silence come first. Any 5.0 among them would
    // be left over from the old ring.
    for (int sample = 0; sample < 5; ++sample) {
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), PrimsSame(0.0f)) << sample;
    }
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(5.0f));
}

TEST(StreamDelays, TheCounterRestartsOnItsResetOnlyAndTheFloatOneStopsAt2To24) {
    PrimitiveRig rig(343);
    for (int sample = 0; sample < 5; ++sample)
        rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(4.0f));
    rig.Trigger(0);
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(0.0f));
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(1.0f));
    // A trigger on another pin than 0 must not reset the count, so it goes on from 1 to 2.
    rig.Primitive()->L2R_TriggerId(rig.Primitive()->NewTriggerId(), 3);
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(2.0f));

    auto* counter = dynamic_cast<CInstStreamCounter*>(rig.Primitive());
    // 16777215 is 2^24 - 1. The three samples read 16777215, 16777216 and again 16777216, because
    // adding 1 to 2^24 in float rounds back to it.
    for (int lane = 0; lane < 4; ++lane)
        counter->GetCell().StoreLane(lane, 16777215.0f);
    for (int sample = 0; sample < 3; ++sample)
        rig.Step();
    EXPECT_EQ(rig.Output<float>(0), PrimsSame(16777216.0f));
}

// The same start value and the same three samples as for the float counter, but a double can
// represent 2^24 + 1.
TEST(StreamDelays, TheDoubleCounterGoesOnPast2To24) {
    PrimitiveRig wide(1144);
    auto* doubleCounter = dynamic_cast<CInstStreamCounter*>(wide.Primitive());
    for (int lane = 0; lane < 4; ++lane)
        doubleCounter->GetCell().StoreLane(lane, 16777215.0);
    for (int sample = 0; sample < 3; ++sample)
        wide.Step();
    EXPECT_EQ(wide.Output<double>(0), SameD(16777217.0));
}

// ---------------------------------------------------------------------------
// MIDI values.

TEST(StreamMidiValues, ControllerAftertouchAndPitchBendSetTheirCells) {
    {
        PrimitiveRig cc(1186);
        cc.Value(1).m_int = 7;
        cc.Trigger(1);
        cc.Step();
        EXPECT_EQ(cc.Output<float>(0), PrimsSame(0.0f));
        cc.Midi(0, 0xB0, 7, 127);
        cc.Step();
        EXPECT_EQ(cc.Output<float>(0), PrimsSame(1.0f));
        // Neither message may change the value: the first is for controller 8, the second is a
        // note whose first data byte merely happens to be 7.
        cc.Midi(0, 0xB0, 8, 0);
        cc.Midi(0, 0x90, 7, 10);
        cc.Step();
        EXPECT_EQ(cc.Output<float>(0), PrimsSame(1.0f));
    }
    {
        PrimitiveRig bend(1188);
        struct Case {
            uint8_t first, second;
            float value;
        };
        // The first byte holds the low seven bits: first + 128 * second gives 0, 8192 and 16383,
        // and dividing by 8192 and subtracting 1 gives -1, 0 and just under 1.
        for (const Case& c : {Case{0, 0, -1.0f}, Case{0, 64, 0.0f}, Case{127, 127, 16383.0f / 8192.0f - 1.0f}}) {
            bend.Midi(0, 0xE0, c.first, c.second);
            bend.Step();
            EXPECT_EQ(bend.Output<float>(0), PrimsSame(c.value));
        }
        bend.Midi(0, 0x90, 60, 100);
        bend.Step();
        EXPECT_EQ(bend.Output<float>(0), PrimsSame(16383.0f / 8192.0f - 1.0f));
    }
    PrimitiveRig touch(1187);
    touch.Midi(0, 0xB0, 1, 64);
    touch.Step();
    EXPECT_EQ(touch.Output<float>(0), PrimsSame(0.0f));
    // Channel pressure carries its value in the first data byte, so 127 there is full scale and
    // the second byte plays no part.
    touch.Midi(0, 0xD0, 127, 0);
    touch.Step();
    EXPECT_EQ(touch.Output<float>(0), PrimsSame(1.0f));
}

// ---------------------------------------------------------------------------
// Conversion, packing and table read.

TEST(StreamConversion, TheTableReadRoundsWrapsAndKeepsOlderEntries) {
    PrimitiveRig rig(1129);
    std::vector<float> long3000(3000);
    for (int i = 0; i < 3000; ++i)
        long3000[i] = static_cast<float>(i) + 0.5f;
    rig.Value(0).m_hasArray = true;
    rig.Value(0).m_array = long3000;
    rig.Trigger(0);
    // Rounding to whole indices is followed by a wrap at 2048, although the array has 3000
    // entries: -1 reads entry 2047, 2048 reads entry 0, and so does a NaN.
    rig.SetLanes<float>(1, {-1.0f, 2048.0f, 2047.0f, std::nanf("")});
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), (F4{2047.5f, 0.5f, 2047.5f, 0.5f}));

    rig.Value(0).m_array = {10, 20, 30, 40};
    rig.Trigger(0);
    // 1.4 rounds to 1, and 2.5 to the even 2. Index 5 lies beyond the four new entries and still
    // finds 5.5 from the longer array.
    rig.SetLanes<float>(1, {1.4f, 2.5f, 5.0f, 0.0f});
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), (F4{20.0f, 30.0f, 5.5f, 10.0f}));
    // An empty array overwrites nothing, so the outputs repeat.
    rig.Value(0).m_array.clear();
    rig.Trigger(0);
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0), (F4{20.0f, 30.0f, 5.5f, 10.0f}));
}

TEST(StreamConversion, DoublesNarrowToTheNearestFloatAndPackTakesLaneZero) {
    {
        PrimitiveRig narrow(521);
        // 1e40 is beyond the float range and becomes infinity with its sign; 1e-50 is below the
        // smallest float and becomes zero.
        narrow.SetLanes<double>(0, {1e40, 0.1, -1e40, 1e-50});
        narrow.Step();
        EXPECT_EQ(narrow.Output<float>(0), (F4{kInf, 0.1f, -kInf, 0.0f}));
    }

    PrimitiveRig pack(205);
    // Lane 0 of input 2 goes to lane 2 of the output; the 9, 8 and 7 in the other lanes must not
    // appear anywhere.
    pack.SetLanes<float>(2, {0.5f, 9.0f, 8.0f, 7.0f});
    pack.Step();
    EXPECT_EQ(pack.Output<float>(0), (F4{0.0f, 0.0f, 0.5f, 0.0f}));
}

// ---------------------------------------------------------------------------
// Ramp, rounding, selection, sine and tangent, unpacking.

TEST(StreamShaping, TheRampRisesWrapsAndRestartsOnARisingReset) {
    PrimitiveRig rig(32);
    rig.SetLanes(0, PrimsSame(0.02f));
    // Summed in float in the same steps as the primitive, half the input per sample, so the
    // rounding errors agree. Computing 0.01f * sample instead would not match exactly.
    float expected = 0.0f;
    for (int sample = 0; sample < 100; ++sample) {
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), PrimsSame(expected)) << sample;
        expected += 0.01f;
        if (expected >= 1.0f)
            expected -= 1.0f;
    }
    EXPECT_LT(rig.Output<float>(0)[0], 1.0f);
    rig.SetLanes(1, Masks(true, true, false, false));
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0)[0], 0.0f);
    // The reset is still high, but only its rising edge counts, so the ramp moves on.
    rig.Step();
    EXPECT_EQ(rig.Output<float>(0)[0], 0.01f);
}

TEST(StreamShaping, RoundingGoesToEvenOrTowardZero) {
    struct Case {
        int id;
        F4 in, out;
    };
    // 1121 rounds halves to the even neighbour: 2.5 to 2, 3.5 to 4. 1e10 does not fit a 32-bit
    // integer and gives the conversion's overflow value, -2147483648. 1122 cuts toward zero; -0.5
    // may come out as -0, which compares equal to 0.
    for (const Case& c : {Case{1121, {2.5f, 3.5f, -1.5f, 1e10f}, {2.0f, 4.0f, -2.0f, -2147483648.0f}},
                          Case{1122, {-1.5f, 1.9f, -0.5f, 3.0f}, {-1.0f, 1.0f, 0.0f, 3.0f}}}) {
        PrimitiveRig rig(c.id);
        rig.SetLanes(0, c.in);
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), c.out) << c.id;
    }
    PrimitiveRig wide(1120);
    wide.SetLanes<double>(0, {-1.5, 1.9, 2.5, -2.5});
    wide.Step();
    EXPECT_EQ(wide.Output<double>(0), (D4{-1.0, 1.0, 2.0, -2.0}));
}

TEST(StreamShaping, SelectPassesTheSecondInputWhereTheMaskIsSet) {
    {
        PrimitiveRig rig(1139);
        rig.SetLanes<float>(0, {1, 2, 3, 4});
        rig.SetLanes<float>(1, {10, 20, 30, 40});
        rig.SetLanes(2, Masks(true, false, true, false));
        rig.Step();
        EXPECT_EQ(rig.Output<float>(0), (F4{10, 2, 30, 4}));
    }
    PrimitiveRig wide(1140);
    wide.SetLanes<double>(0, {1, 2, 3, 4});
    wide.SetLanes<double>(1, {10, 20, 30, 40});
    // The mask is made of four float lanes even though the values it selects are doubles.
    wide.SetLanes(2, Masks(true, true, true, true));
    wide.Step();
    EXPECT_EQ(wide.Output<double>(0), (D4{10, 20, 30, 40}));
}

TEST(StreamShaping, SineAndTangentReadTheTables) {
    {
        PrimitiveRig sine(42);
        // Inputs are in cycles: 1.25 wraps to 0.25 and -0.25 to three quarters. These inputs fall
        // exactly on table entries, so the results can be compared exactly.
        sine.SetLanes<float>(0, {0.25f, 1.25f, 0.0f, -0.25f});
        sine.Step();
        EXPECT_EQ(sine.Output<float>(0), (F4{1.0f, 1.0f, 0.0f, -1.0f}));
    }
    PrimitiveRig tangent(44);
    tangent.SetLanes<float>(0, {0.125f, 0.1f, 0.0f, 0.3f});
    tangent.Step();
    const F4 out = tangent.Output<float>(0);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    // 0.1 * 65536 = 6553.6 falls between two table entries, so the result is slightly off. At 0.3
    // the tangent is steeper and the same kind of index error weighs more, hence the wider bound
    // there.
    EXPECT_NEAR(out[1], std::tan(2.0 * M_PI * 0.1), 1e-4);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_NEAR(out[3], std::tan(2.0 * M_PI * 0.3), 1e-3);
}

// Output k carries lane k of the input in its own lane 0, and the other three lanes must read
// zero.
TEST(StreamShaping, UnpackWritesOnlyLaneZeroOfEachOutput) {
    PrimitiveRig rig(206);
    rig.SetLanes<float>(0, {1, 2, 3, 4});
    rig.Step();
    for (int pin = 0; pin < 4; ++pin)
        EXPECT_EQ(rig.Output<float>(pin), (F4{static_cast<float>(pin + 1), 0, 0, 0})) << pin;
}

}  // namespace
