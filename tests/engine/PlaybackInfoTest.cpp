/*
 * Drives PlaybackInfo through its host setters and the stream clock, mostly by way of a CSynth,
 * and checks the stored values, the change flags and what listeners receive. A setter or clock
 * step stores a value and raises its flag when the value differs; NotifyPlaybackInfoListeners then
 * reports the raised kinds under one event id and lowers the flags, so a test that wants to see a
 * fresh change has to notify first. The step tests hold two bare PlaybackInfo objects side by side
 * and demand identical bits from per-sample and whole-block advancing. CpuLoadMeter is checked on
 * its own at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/CpuLoadMeter.h"
#include "engine/PlaybackInfo.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

namespace {

// The defaulted equality lets a test compare a whole vector at once, which checks kinds, ids,
// order and the number of calls together.
struct Notification {
    int kind;
    uint32_t eventId;
    bool operator==(const Notification&) const = default;
};

// The engine given here decides whether the listener can subscribe: AddPlaybackInfoListener finds
// the engine through it, and null leaves the listener unsubscribed. Calls are kept in the order
// they arrive.
class PlaybackListener : public IPlaybackInfoListener {
public:
    explicit PlaybackListener(CSynth* engine) : IPlaybackInfoListener(engine) {}
    void OnPlaybackInfo(int kind, uint32_t eventId) override { seen.push_back({kind, eventId}); }
    std::vector<Notification> seen;
};

// Member order matters: m_manual is built before the engine and destroyed after it, and m_info is
// bound to an object inside m_engine, so it has to be declared below it.
class Playback : public ::testing::Test {
protected:
    ManualMode m_manual;
    CSynth m_engine;
    PlaybackInfo& m_info = m_engine.GetPlaybackInfo();
};

TEST_F(Playback, StartsWithTheDefaults) {
    EXPECT_EQ(m_info.GetValue(PlaybackInfo::kTempo), 120.0);
    EXPECT_EQ(*m_info.GetFloatAddress(PlaybackInfo::kTimeSigNumerator), 4.0f);
    EXPECT_EQ(*m_info.GetFloatAddress(PlaybackInfo::kTimeSigDenominator), 4.0f);
    EXPECT_EQ(m_info.GetValue(PlaybackInfo::kPpqPosition), 0.0);
    // Defaults are not changes: a new engine has nothing to report until a value really differs.
    for (int kind = 0; kind < PlaybackInfo::kKindCount; ++kind) EXPECT_FALSE(m_info.IsChanged(kind));
}

TEST_F(Playback, TheSameTempoTwiceNotifiesOnce) {
    PlaybackListener tempo(&m_engine);
    AddPlaybackInfoListener(PlaybackInfo::kTempo, &tempo);
    // Adding the same listener twice must leave one entry; a second entry would make the first
    // notification arrive twice and the count below 2.
    AddPlaybackInfoListener(PlaybackInfo::kTempo, &tempo);
    m_info.SetHostTempo(140.0);
    m_engine.NotifyPlaybackInfoListeners();
    m_info.SetHostTempo(140.0);
    m_engine.NotifyPlaybackInfoListeners();
    EXPECT_EQ(tempo.seen.size(), 1u);
    // One removal undoes both additions. The step from 140 to 150 is a real change, so the count
    // stays at 1 only because nobody is subscribed.
    RemovePlaybackInfoListener(PlaybackInfo::kTempo, &tempo);
    m_info.SetHostTempo(150.0);
    m_engine.NotifyPlaybackInfoListeners();
    EXPECT_EQ(tempo.seen.size(), 1u);
}

TEST_F(Playback, OneRefreshHasOneEventIdAcrossKinds) {
    PlaybackListener tempo(&m_engine), signature(&m_engine);
    AddPlaybackInfoListener(PlaybackInfo::kTempo, &tempo);
    AddPlaybackInfoListener(PlaybackInfo::kTimeSigNumerator, &signature);
    AddPlaybackInfoListener(PlaybackInfo::kTimeSigDenominator, &signature);
    // The id is read before the changes because the notifying pass raises it first and then hands
    // out the raised value, once for however many kinds changed.
    const uint32_t before = m_engine.m_triggerId;
    m_info.SetHostTempo(90.0);
    m_info.SetHostTimeSigNumerator(3.0);
    m_info.SetHostTimeSigDenominator(8.0);
    m_engine.NotifyPlaybackInfoListeners();
    EXPECT_EQ(m_engine.m_triggerId, before + 1);
    EXPECT_EQ(tempo.seen, (std::vector<Notification>{{0, before + 1}}));
    // A listener on two kinds is called once for each, here kinds 4 and 5, and can tell from the
    // equal ids that both belong to the same refresh.
    EXPECT_EQ(signature.seen, (std::vector<Notification>{{4, before + 1}, {5, before + 1}}));
}

TEST_F(Playback, ListenersWithoutAnEngineDoNotTakeTheId) {
    PlaybackListener engineless(nullptr), tempo(&m_engine);
    // Subscription goes through the listener's engine: none, nothing.
    AddPlaybackInfoListener(PlaybackInfo::kTempo, &engineless);
    // Adding directly to m_info bypasses the lookup through the listener's engine, so the list
    // really holds an entry without one. It stands ahead of the tempo listener: the pass has to
    // skip it and still go on to the next.
    m_info.AddListener(PlaybackInfo::kTempo, &engineless);
    m_info.AddListener(PlaybackInfo::kTempo, &tempo);
    m_info.SetHostTempo(100.0);
    m_engine.NotifyPlaybackInfoListeners();
    EXPECT_TRUE(engineless.seen.empty());
    EXPECT_EQ(tempo.seen.size(), 1u);
}

TEST_F(Playback, ThePpqPositionAdvancesPerSample) {
    // Quarter notes per sample at 120 BPM and 48 kHz: 2 per second / 48000 = 1/24000.
    const double step = 120.0 / (60.0 * 48000.0);
    m_engine.AdvanceStreamClock(step);
    EXPECT_DOUBLE_EQ(m_info.GetValue(PlaybackInfo::kPpqPosition), 1.0 / 24000.0);
    EXPECT_TRUE(m_info.IsChanged(PlaybackInfo::kPpqPosition));
    // Starts at 1 because one step was taken above, which makes 48000 steps, one second, or 2
    // quarter notes. Each addition rounds, hence the tolerance on the sum.
    for (int sample = 1; sample < 48000; ++sample) m_engine.AdvanceStreamClock(step);
    EXPECT_NEAR(m_info.GetValue(PlaybackInfo::kPpqPosition), 2.0, 1e-9);
    // The float behind the address is the double position rounded to float, and it has to keep
    // pace with every step.
    EXPECT_EQ(*m_info.GetFloatAddress(PlaybackInfo::kPpqPosition), static_cast<float>(m_info.GetValue(2)));
}

// A block's steps at once end on the bits of one step per sample: inside a
// binade, across one or many, on a tie of half an ulp, below the smallest
// step that moves the position, from zero, from a negative position and with
// a negative step.
TEST(PlaybackSteps, AStepsBlockEndsOnThePerSampleBits) {
    struct Case {
        const char* name;
        double start;
        double step;
        int32_t samples;
    };
    // Spacing of doubles from 1 up to 2. It makes the tie cases exact: 1 + 2.5 ulp lies midway
    // between 2 and 3 ulp and rounds to the even 2, so 64 single steps move 128 ulp, while one
    // addition of 64 x step would move 160. A block has to reproduce the rounded 128.
    const double ulpAtOne = std::ldexp(1.0, -52);
    const Case cases[] = {
        {"from zero", 0.0, 120.0 / 60.0 / 48000.0, 64},
        {"inside a binade", 1.25, 120.0 / 60.0 / 48000.0, 64},
        {"a long block", 3.0, 133.33 / 60.0 / 44100.0, 4096},
        {"long blocks from zero, across binades", 0.0, 120.0 / 60.0 / 48000.0, 4096},
        {"across a binade", 2.0 - 10.0 / 24000.0, 1.0 / 24000.0, 64},
        {"ending on the binade's top", 2.0 - 64.0 / 1024.0, 1.0 / 1024.0, 64},
        {"a tie of half an ulp", 1.0, 2.5 * ulpAtOne, 64},
        // The first sum rounds up to even, every later one down.
        {"a tie of half an ulp from an odd multiple", 1.0 + ulpAtOne, 2.5 * ulpAtOne, 64},
        {"just under a tie", 1.0, std::nextafter(2.5 * ulpAtOne, 0.0), 64},
        {"a step that never moves the position", 1.0, 0.25 * ulpAtOne, 64},
        {"a step of one ulp and a bit", 1.0, 1.25 * ulpAtOne, 512},
        {"from a negative position", -1.0, 1.0 / 24000.0, 64},
        {"a large position", 1e9 + 0.5, 200.0 / 60.0 / 22050.0, 4096},
        {"a negative step", 5.0, -1.0 / 24000.0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No engine is needed: one object takes single steps, the other whole blocks, from the
        // same start.
        PlaybackInfo perSample;
        PlaybackInfo atOnce;
        perSample.SetHostPpqPosition(c.start);
        atOnce.SetHostPpqPosition(c.start);
        // Positions carry over from block to block, so a wrong bit is not hidden by a restart and
        // the range grows: 200 blocks of 4096 steps of 1/24000 go from 0 to about 34, through many
        // binades.
        for (int block = 0; block < 200; ++block) {
            for (int32_t i = 0; i < c.samples; ++i) perSample.AdvanceStreamClock(c.step);
            atOnce.AdvanceStreamClock(c.step, c.samples);
            const double want = perSample.GetValue(PlaybackInfo::kPpqPosition);
            const double got = atOnce.GetValue(PlaybackInfo::kPpqPosition);
            // Compares bytes because == would accept 0.0 for -0.0.
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "block " << block << ": " << want << " " << got;
            ASSERT_EQ(*perSample.GetFloatAddress(PlaybackInfo::kPpqPosition),
                      *atOnce.GetFloatAddress(PlaybackInfo::kPpqPosition));
        }
    }
}

// The product kept from the last block (its step and binade) is reused only
// for the same step inside the same binade: a tempo change, a jump of the
// host's position into another binade or back, and block lengths that change
// all end on the per-sample bits.
TEST(PlaybackSteps, TheKeptProductFollowsTempoJumpsAndBlockLengths) {
    const double ulpAtOne = std::ldexp(1.0, -52);
    struct Block {
        double jumpTo;  // NaN: no jump
        double step;
        int32_t samples;
    };
    // Found with isnan, since a NaN compares unequal even to itself.
    const double none = std::nan("");
    const Block blocks[] = {
        {1.25, 120.0 / 60.0 / 48000.0, 64},
        {none, 120.0 / 60.0 / 48000.0, 64},
        {none, 140.0 / 60.0 / 48000.0, 64},
        {none, 140.0 / 60.0 / 48000.0, 17},
        {0.75, 140.0 / 60.0 / 48000.0, 64},
        {none, 140.0 / 60.0 / 48000.0, 4096},
        {1.5, 140.0 / 60.0 / 48000.0, 64},
        {1.0, 2.5 * ulpAtOne, 64},
        {none, 2.5 * ulpAtOne, 64},
        {1.0, 1.25 * ulpAtOne, 64},
        {none, 1.25 * ulpAtOne, 64},
        {1.0, 3.0 * ulpAtOne, 64},
        {3.0, 1.25 * ulpAtOne, 64},
        {none, 120.0 / 60.0 / 48000.0, 64},
        {2.0 - 1.0 / 48000.0, 120.0 / 60.0 / 48000.0, 64},
        {none, 120.0 / 60.0 / 48000.0, 64},
    };
    // Both objects live through all rounds; a new one per block would have no kept product to
    // reuse wrongly.
    PlaybackInfo perSample;
    PlaybackInfo atOnce;
    int index = 0;
    // Later rounds enter the first row from the last one: the step is still 1/24000, but the
    // position jumps from just above 2 back to 1.25, another binade.
    for (int round = 0; round < 3; ++round) {
        for (const Block& b : blocks) {
            if (!std::isnan(b.jumpTo)) {
                perSample.SetHostPpqPosition(b.jumpTo);
                atOnce.SetHostPpqPosition(b.jumpTo);
            }
            for (int32_t i = 0; i < b.samples; ++i) perSample.AdvanceStreamClock(b.step);
            atOnce.AdvanceStreamClock(b.step, b.samples);
            const double want = perSample.GetValue(PlaybackInfo::kPpqPosition);
            const double got = atOnce.GetValue(PlaybackInfo::kPpqPosition);
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "block " << index << ": " << want << " " << got;
            // Runs on across rounds: with 16 rows, index 18 is row 2 of the second round, counting
            // from 0.
            ++index;
        }
    }
}

TEST_F(Playback, ZeroStepsLeaveThePositionUnchanged) {
    m_engine.AdvanceStreamClock(0.0);
    EXPECT_FALSE(m_info.IsChanged(PlaybackInfo::kPpqPosition));
}

TEST_F(Playback, FlagsAreMasksAndChangeOnlyOnADifferentTruth) {
    m_info.SetHostPlaying(true);
    EXPECT_TRUE(m_info.IsChanged(PlaybackInfo::kPlaying));
    // Lowers the flag raised by the first call; without this the check after the repeated true
    // would see the old change.
    m_engine.NotifyPlaybackInfoListeners();
    m_info.SetHostPlaying(true);
    EXPECT_FALSE(m_info.IsChanged(PlaybackInfo::kPlaying));
    uint32_t bits;
    // All bits set is a NaN when read as a float and would fail any float comparison, so the mask
    // is compared as an integer.
    std::memcpy(&bits, m_info.GetFloatAddress(PlaybackInfo::kPlaying), sizeof bits);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    m_info.SetHostPlaying(false);
    EXPECT_TRUE(m_info.IsChanged(PlaybackInfo::kPlaying));
    EXPECT_EQ(*m_info.GetFloatAddress(PlaybackInfo::kPlaying), 0.0f);
}

// NaN differs from itself, so a repeated NaN raises the flag again after each notification, unlike
// a repeated ordinary tempo.
TEST_F(Playback, ANotANumberTempoCountsAsAChange) {
    m_info.SetHostTempo(NAN);
    EXPECT_TRUE(m_info.IsChanged(PlaybackInfo::kTempo));
    m_engine.NotifyPlaybackInfoListeners();
    m_info.SetHostTempo(NAN);
    EXPECT_TRUE(m_info.IsChanged(PlaybackInfo::kTempo));
}

TEST_F(Playback, TwoEnginesKeepTheirOwnValues) {
    CSynth other;
    // 0.5 and 0.25 are exact in binary, so shared state would show up as a plain inequality.
    m_engine.AdvanceStreamClock(0.5);
    other.AdvanceStreamClock(0.25);
    EXPECT_EQ(m_info.GetValue(PlaybackInfo::kPpqPosition), 0.5);
    EXPECT_EQ(other.GetPlaybackInfo().GetValue(PlaybackInfo::kPpqPosition), 0.25);
    EXPECT_NE(m_info.GetFloatAddress(PlaybackInfo::kPpqPosition),
              other.GetPlaybackInfo().GetFloatAddress(PlaybackInfo::kPpqPosition));
}

TEST(CpuLoad, StaysUnknownUntilHalfASecondAndThenMeasuresPerProcessor) {
    CpuLoadMeter meter(2);
    // Each block is 5 ms of work in 10 ms of time. Fifty of them still give the unknown value -1;
    // the next gives 0.005 / 0.010 / 2 processors = 0.25.
    for (int block = 0; block < 50; ++block) meter.Update(0.005, 0.010);
    EXPECT_EQ(meter.GetLoad(), -1.0f);
    meter.Update(0.005, 0.010);
    EXPECT_NEAR(meter.GetLoad(), 0.25f, 1e-5);
    meter.Reset();
    EXPECT_EQ(meter.GetLoad(), -1.0f);
    // The blocks before a reset do not count towards the next figure.
    for (int block = 0; block < 30; ++block) meter.Update(0.010, 0.010);
    // Were the 30 fully loaded blocks kept, half a second would be passed early in the next loop
    // and the figure would come out above 0.1.
    meter.Reset();
    for (int block = 0; block < 50; ++block) meter.Update(0.002, 0.010);
    EXPECT_EQ(meter.GetLoad(), -1.0f);
    meter.Update(0.002, 0.010);
    EXPECT_NEAR(meter.GetLoad(), 0.1f, 1e-5);
}

}  // namespace
