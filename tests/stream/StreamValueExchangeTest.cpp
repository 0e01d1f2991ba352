// Streams to values and script values to streams, each through the engine
// with the primitive's real creator (PrimitiveRig), and the frame pool that
// lets a receiver keep what it was sent.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/TimedEventScheduler.h"
#include "engine/TimedEventValue.h"
#include "stream/StreamValueExchange.h"
#include "tests/stream/PrimitiveRig.h"

namespace {

using streamtest::PrimitiveRig;
using F4 = std::array<float, 4>;
using Kind = ScriptValue::Kind;

// Runs the components that turn streams into values and values into streams, each created by its
// catalogue id inside a real engine, and compares what comes out with numbers worked out by hand.
// A test links a Receiver to an output before it rebuilds the stream program, then moves samples
// with Feed or Step, or whole blocks with RenderBlock. Triggers reach the receiver at once, while
// frames wait in the engine's scheduler until FireQueued hands them over. Values go the other way
// through Deliver, which bypasses the scheduler. The last tests cover who owns a frame's buffer,
// using a global list of held events that must be emptied before the next use.
constexpr int kToFloat = 227;
constexpr int kToFrame = 1034;
constexpr int kToFrameOnRequest = 1036;
constexpr int kToMono = 1033;
constexpr int kFrameRequest = 1035;

F4 ExchangeSame(float value) {
    return {value, value, value, value};
}

// Takes an output's triggers and value events; a frame is copied as it
// arrives and its buffer noted.
class Receiver : public CInst {
public:
    // Runs without an engine, since neither handler below needs one. The pin takes the type of the
    // output it will be linked to.
    Receiver(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        pin->SetType(type);
        m_inputs.push_back(std::move(pin));
    }
    void L2R_TriggerId(uint32_t, int) override { ++triggers; }
    // A failed ASSERT leaves only this handler, not the test, but it still keeps the cast below
    // from touching an event of another kind. Samples are copied because FireQueued releases the
    // event right after this call, and its buffer may then serve a later send.
    void T_Event(CTimedEventBase* event, int32_t) override {
        ASSERT_EQ(event->GetKind(), CTimedEventBase::kKindScriptValue);
        const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
        // Recorded for each value event, so the size of `kinds` counts events whether they carry
        // an integer, a frame or something else.
        kinds.push_back(value.GetKind());
        if (value.Is(Kind::Integer))
            integers.push_back(value.AsInteger());
        if (value.Is(Kind::Frame)) {
            const ScriptFrame& frame = value.AsFrame();
            frames.emplace_back(frame.GetSamples(), frame.GetSamples() + frame.GetCount());
            buffers.push_back(frame.GetSamples());
        }
    }

    int triggers = 0;
    std::vector<Kind> kinds;
    std::vector<int64_t> integers;
    std::vector<std::vector<float>> frames;
    // Addresses for comparison only; the memory behind them may already be reused, so they must
    // not be read through.
    std::vector<const float*> buffers;
};

// The receiver is handed to the top module's contents, so tests use the returned pointer but don't
// delete it.
Receiver* Watch(PrimitiveRig& rig, int output) {
    auto* receiver = rig.GetRig().Add(new Receiver(rig.GetRig().Top(), rig.OutputType(output)));
    rig.GetRig().Link(rig.Primitive(), output, receiver, 0);
    return receiver;
}

// Delivers a script value at an input, as a value event from its source does.
void Deliver(PrimitiveRig& rig, int pin, ScriptValue value) {
    // The event lives on the stack and is executed on the spot. It leaves through output 0 of the
    // source that feeds `pin`, so the value takes the same link as in a real patch. The value is
    // moved in and is gone after the call.
    CTimedEventValue event(nullptr, 0.0, std::move(value));
    event.m_targetPin = rig.Value(pin).m_outputs[0].get();
    event.Execute();
}

// One engine step per sample, on input 0. The last sample stays on the input, so later steps or
// blocks go on reading it.
void Feed(PrimitiveRig& rig, const std::vector<float>& samples) {
    for (float sample : samples) {
        rig.SetLanes(0, ExchangeSame(sample));
        rig.Step();
    }
}

// Both ends are included: Count(1, 6) gives six values, and a `from` above `to` gives none.
std::vector<float> Count(int from, int to) {
    std::vector<float> values;
    for (int i = from; i <= to; ++i)
        values.push_back(static_cast<float>(i));
    return values;
}

// A single Process call, so the component sees one block of exactly `frames`. The host input is
// silent; what the component reads comes from the lanes set earlier.
void RenderBlock(PrimitiveRig& rig, int frames) {
    std::vector<float> in(static_cast<size_t>(frames)), out(static_cast<size_t>(frames));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    rig.Engine().Process(inputs, outputs, 0, frames, true);
}

// Delivers the value events the primitive queued.
void FireQueued(PrimitiveRig& rig) {
    // The time limit lies far beyond anything rendered here, so everything queued counts as due
    // and the loop ends when the queue is empty. A popped event is ours to give up, and
    // ReleaseTimedEvent lets an installed release hook take it instead.
    while (CTimedEventBase* event = rig.Engine().GetScheduler()->PopDue(1e12)) {
        event->Execute();
        ReleaseTimedEvent(event, false);
    }
}

// Empties the caller's vector, so the items must be built again for a second delivery.
ScriptValue Array(std::vector<ScriptValue>& items) {
    return ScriptValue::FromArray(std::move(items));
}

// ---------------------------------------------------------------------------
// Stream to float.

TEST(StreamValueExchange, ToFloatTriggersOnlyWhenTheSampleChangedAndAlwaysTheFirstTime) {
    PrimitiveRig rig(kToFloat);
    Receiver* receiver = Watch(rig, 0);
    rig.Rebuild();
    ASSERT_TRUE(rig.IsReady());
    struct Step {
        float sample;
        int triggers;
    };
    // Zero equals the initial last value, yet the first trigger goes out.
    const Step steps[] = {{0.0f, 1}, {0.0f, 1}, {0.25f, 2}, {0.25f, 2}, {-1.5f, 3}};
    // The expected counts are cumulative: the repeated 0.0 and 0.25 add nothing, so five requests
    // end at three triggers. The value is read in each round, because it must be right even when
    // no trigger goes out.
    for (const Step& step : steps) {
        Feed(rig, {step.sample});
        rig.Trigger(1);
        EXPECT_EQ(receiver->triggers, step.triggers) << step.sample;
        EXPECT_EQ(rig.Primitive()->R2L_GetFloat(0, 0), step.sample);
    }
}

TEST(StreamValueExchange, ToFloatWithoutAnEngineAnswersTheCellsZero) {
    streamtest::Rig rig;
    // The component is not added to the module, so this pointer owns it. It is declared after the
    // rig and so is destroyed before its parent.
    std::unique_ptr<CInst> toFloat(CreateInstById(kToFloat, nullptr, rig.Top(), 0, 0));
    ASSERT_NE(toFloat, nullptr);
    toFloat->L2R_TriggerId(1, 1);
    EXPECT_EQ(toFloat->R2L_GetFloat(2, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// Stream to float arrays.

struct ArrayRig {
    // Inputs 0 to channels - 1 are the streams, input `channels` is the size and input channels +
    // 1 is the request. With two channels, the size is pin 2 and the request pin 3.
    explicit ArrayRig(int id) : rig(id) {
        auto* recorder = dynamic_cast<CInstStreamToFloatArray*>(rig.Primitive());
        channels = recorder->GetChannelCount();
    }
    // Changing the source's number is not enough; the trigger makes the component read it.
    void SetSize(int32_t size) {
        rig.Value(channels).m_int = size;
        rig.Trigger(channels);
    }
    // Channels are 100 apart, so a mix-up shows: sample 3 is 3 on channel 0 and 103 on channel 1.
    // All channels are set before the one step, which keeps them in time with each other.
    void FeedChannels(const std::vector<float>& samples) {
        for (float sample : samples) {
            for (int channel = 0; channel < channels; ++channel)
                rig.SetLanes(channel, ExchangeSame(sample + 100.0f * static_cast<float>(channel)));
            rig.Step();
        }
    }
    // Returns a copy, so a later size change can't alter an array a test already took.
    std::vector<float> Array(int channel) { return *rig.Primitive()->R2L_GetFloatArray(0, channel); }

    PrimitiveRig rig;
    int channels = 0;
};

TEST(StreamValueExchange, ToFloatArrayHandsOutTheLastSamplesOldestFirstInEveryChannel) {
    for (int id : {233, 553, 554, 555}) {
        ArrayRig arrays(id);
        Receiver* receiver = Watch(arrays.rig, arrays.channels - 1);
        arrays.rig.Rebuild();
        ASSERT_TRUE(arrays.rig.IsReady()) << id;
        EXPECT_EQ(arrays.rig.Primitive()->m_inputs.size(), static_cast<size_t>(arrays.channels + 2));
        arrays.SetSize(4);
        // Six samples go through four places, so 1 and 2 are overwritten and 3 to 6 remain.
        arrays.FeedChannels(Count(1, 6));
        arrays.rig.Trigger(arrays.channels + 1);
        for (int channel = 0; channel < arrays.channels; ++channel) {
            const float base = 100.0f * static_cast<float>(channel);
            EXPECT_EQ(arrays.Array(channel), (std::vector<float>{base + 3, base + 4, base + 5, base + 6}))
                << id << " channel " << channel;
        }
        // Counted from the start of the round, so this also shows that setting the size sent no
        // trigger.
        EXPECT_EQ(receiver->triggers, 1) << id;
    }
}

TEST(StreamValueExchange, ASizeChangeStartsAFreshRingAndSizesAreClamped) {
    ArrayRig arrays(553);
    arrays.rig.Rebuild();
    arrays.SetSize(8);
    // Eleven samples wrap a ring of eight and leave a nonzero value in each place, so anything
    // left over would show after the size change.
    arrays.FeedChannels(Count(1, 11));
    // A shorter ring: channel 1 now starts where channel 0's old samples were.
    arrays.SetSize(4);
    arrays.FeedChannels({7.0f, 8.0f});
    arrays.rig.Trigger(3);
    EXPECT_EQ(arrays.Array(0), (std::vector<float>{0, 0, 7, 8}));
    EXPECT_EQ(arrays.Array(1), (std::vector<float>{0, 0, 107, 108}));

    struct Case {
        int32_t size;
        size_t length;
    };
    // Sizes are held to 1..44100, and the new length shows without a request. The last case leaves
    // the size at 1 for the check below.
    for (const Case& c : {Case{0, 1}, Case{-5, 1}, Case{44100, 44100}, Case{50000, 44100}, Case{1, 1}}) {
        arrays.SetSize(c.size);
        EXPECT_EQ(arrays.Array(0).size(), c.length) << c.size;
        EXPECT_EQ(dynamic_cast<CInstStreamToFloatArray*>(arrays.rig.Primitive())->GetLength(),
                  static_cast<int32_t>(c.length));
    }
    // With a single place only the newest sample survives: 3 on channel 0, 103 on channel 1.
    arrays.FeedChannels({1.0f, 2.0f, 3.0f});
    arrays.rig.Trigger(3);
    EXPECT_EQ(arrays.Array(1), (std::vector<float>{103}));
}

// ---------------------------------------------------------------------------
// Stream to script frames.

TEST(StreamValueExchange, AFrameRequestSendsTheLastSamplesCappedAtTheRing) {
    PrimitiveRig rig(kToFrameOnRequest);
    Receiver* receiver = Watch(rig, 0);
    rig.Rebuild();
    ASSERT_TRUE(rig.IsReady());
    // More samples than the ring's 4096 places, so a request for too many can be told from an
    // exact one.
    Feed(rig, Count(1, 5000));
    struct Case {
        ScriptValue value;
        int frames;
        size_t count;
        float first;
    };
    std::vector<Case> cases;
    cases.push_back({ScriptValue::FromInteger(100), 1, 100, 4901.0f});
    // The newest 4096 of 5000 samples begin at 5000 - 4096 + 1 = 905.
    cases.push_back({ScriptValue::FromInteger(5000), 1, 4096, 905.0f});
    cases.push_back({ScriptValue::FromInteger(1), 1, 1, 5000.0f});
    // From here on nothing may be sent. Zero and negative counts are refused, and so are values
    // that aren't integers, even the float 100.0 and the text "100".
    cases.push_back({ScriptValue::FromInteger(0), 0, 0, 0.0f});
    cases.push_back({ScriptValue::FromInteger(-3), 0, 0, 0.0f});
    cases.push_back({ScriptValue(), 0, 0, 0.0f});
    cases.push_back({ScriptValue::FromBool(false), 0, 0, 0.0f});
    cases.push_back({ScriptValue::FromFloat(100.0), 0, 0, 0.0f});
    cases.push_back({ScriptValue::FromText("100"), 0, 0, 0.0f});
    for (Case& c : cases) {
        // Cleared so that each case counts only its own frames.
        receiver->frames.clear();
        Deliver(rig, 1, std::move(c.value));
        FireQueued(rig);
        ASSERT_EQ(receiver->frames.size(), static_cast<size_t>(c.frames)) << c.count;
        if (c.frames == 0)
            continue;
        const std::vector<float>& frame = receiver->frames.back();
        ASSERT_EQ(frame.size(), c.count);
        EXPECT_EQ(frame.front(), c.first);
        // Delivering a request moves no samples, so the newest one stays 5000 in all cases.
        EXPECT_EQ(frame.back(), 5000.0f);
    }
}

TEST(StreamValueExchange, TheBlockFormSendsEveryRenderedBlockAsAFrame) {
    PrimitiveRig rig(kToFrame);
    Receiver* receiver = Watch(rig, 0);
    rig.Rebuild();
    rig.SetLanes(0, ExchangeSame(0.5f));
    // A step is itself a block of one sample, which is why three rendered blocks give four frames,
    // the first of length 1.
    rig.Step();
    for (int frames : {64, 512, 3})
        RenderBlock(rig, frames);
    FireQueued(rig);
    ASSERT_EQ(receiver->frames.size(), 4u);
    EXPECT_EQ(receiver->frames[0], std::vector<float>(1, 0.5f));
    EXPECT_EQ(receiver->frames[1], std::vector<float>(64, 0.5f));
    EXPECT_EQ(receiver->frames[2], std::vector<float>(512, 0.5f));
    EXPECT_EQ(receiver->frames[3], std::vector<float>(3, 0.5f));
}

// ---------------------------------------------------------------------------
// Script values to a mono stream.

struct MonoRig {
    MonoRig() : rig(kToMono) {
        rig.Rebuild();
        toMono = dynamic_cast<CInstStreamRubyToMono*>(rig.Primitive());
    }
    // Plays until the read position is at `position` (mod 8192), the output
    // of each sample gathered.
    std::vector<float> PlayTo(int32_t position) {
        // The position must lie in 0..8191, or the loop never ends. If the read position is
        // already there, nothing is played. Starting from 0, played[i] is the sample at ring place
        // i.
        std::vector<float> played;
        while (toMono->GetReadPosition() != position) {
            rig.Step();
            played.push_back(rig.Output<float>(0)[0]);
        }
        return played;
    }
    PrimitiveRig rig;
    CInstStreamRubyToMono* toMono = nullptr;
};

// One item of each simple kind, worth 0.5, 1, 2.5, 1 and 0 as samples. The expected numbers in
// ExpectMixedItemsPlayed follow this order and must change with it.
std::vector<ScriptValue> MixedItems() {
    std::vector<ScriptValue> items;
    items.push_back(ScriptValue::FromFloat(0.5));
    items.push_back(ScriptValue::FromInteger(1));
    items.push_back(ScriptValue::FromText("2.5"));
    items.push_back(ScriptValue::FromBool(true));
    items.push_back(ScriptValue());
    return items;
}

void ExpectMixedItemsPlayed() {
    MonoRig mono;
    ASSERT_TRUE(mono.rig.IsReady());
    std::vector<ScriptValue> items = MixedItems();
    Deliver(mono.rig, 0, Array(items));
    // Lead 256 from read position 0: the five land at 251..255.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mono.toMono->GetRingSample(251 + i), (std::array{0.5f, 1.0f, 2.5f, 1.0f, 0.0f})[i]) << i;
    const std::vector<float> played = mono.PlayTo(256);
    ASSERT_EQ(played.size(), 256u);
    EXPECT_EQ(std::vector<float>(played.begin() + 251, played.end()), (std::vector<float>{0.5f, 1.0f, 2.5f, 1.0f, 0.0f}));
    // The last step played place 255, the nil, and its zero must stand in all four lanes.
    EXPECT_EQ(mono.rig.Output<float>(0), ExchangeSame(0.0f));
}

TEST(StreamValueExchange, AnArrayOfMixedValuesPlaysAsNumbers) {
    ExpectMixedItemsPlayed();
}

TEST(StreamValueExchangeMends, TextNumbersReadTheSameUnderADecimalCommaLocale) {
    const char* previous = std::getenv("LC_ALL");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards `previous`
    // only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // An empty name makes setlocale read the environment, where LC_ALL comes first; it returns
    // null when that locale isn't installed. Under a decimal comma, a locale-bound parser would
    // stop at the point in "2.5" and give 2.
    const bool german = std::setlocale(LC_ALL, "") != nullptr;
    if (german)
        ExpectMixedItemsPlayed();
    // The locale belongs to the whole process, so it is put back before the skip below, which
    // returns from the test.
    std::setlocale(LC_ALL, "C");
    if (previous)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
}

TEST(StreamValueExchange, ScriptValuesConvertToSamples) {
    struct Case {
        const char* name;
        ScriptValue value;
        float sample;
    };
    std::vector<ScriptValue> nested;
    nested.push_back(ScriptValue::FromFloat(3.0));
    std::vector<Case> cases;
    cases.push_back({"float", ScriptValue::FromFloat(-0.25), -0.25f});
    cases.push_back({"integer", ScriptValue::FromInteger(-7), -7.0f});
    // Leading spaces are passed over, the exponent counts, and the letters after the number are
    // ignored.
    cases.push_back({"text", ScriptValue::FromText("  1e3xyz"), 1000.0f});
    // Reading stops at the comma, so the result is 2 and not 2.5.
    cases.push_back({"comma text", ScriptValue::FromText("2,5"), 2.0f});
    cases.push_back({"no number", ScriptValue::FromText("abc"), 0.0f});
    cases.push_back({"true", ScriptValue::FromBool(true), 1.0f});
    cases.push_back({"false", ScriptValue::FromBool(false), 0.0f});
    cases.push_back({"nil", ScriptValue(), 0.0f});
    // Arrays and frames count as zero even when they hold numbers, here 3 and 4.
    cases.push_back({"array", Array(nested), 0.0f});
    cases.push_back({"frame", ScriptValue::FromFrame(ScriptFrame({4.0f})), 0.0f});
    for (const Case& c : cases)
        EXPECT_EQ(ScriptValueToSample(c.value), c.sample) << c.name;
}

TEST(StreamValueExchange, FramesAndArraysEndOneLargestBlockAheadAndWrapTheRing) {
    MonoRig mono;
    // The lead is the largest block seen so far, but at least 256: 100 gives 256, 600 raises it to
    // 600, and 128 doesn't lower it.
    mono.toMono->OnBlockStart(100);
    EXPECT_EQ(mono.toMono->GetLead(), 256);
    mono.toMono->OnBlockStart(600);
    mono.toMono->OnBlockStart(128);
    EXPECT_EQ(mono.toMono->GetLead(), 600);
    mono.PlayTo(8000);
    // Newest sample at 8000 + 600 - 1 = 407 after the wrap.
    std::vector<float> samples(1000);
    // Sample n has the value n, so each place tells which sample landed there. The first goes to
    // 8600 - 1000 = 7600, number 592 to the last place, 8191, and number 593 to place 0.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i + 1);
    Deliver(mono.rig, 0, ScriptValue::FromFrame(ScriptFrame(samples)));
    EXPECT_EQ(mono.toMono->GetRingSample(407), 1000.0f);
    EXPECT_EQ(mono.toMono->GetRingSample(0), 593.0f);
    EXPECT_EQ(mono.toMono->GetRingSample(8191), 592.0f);
    EXPECT_EQ(mono.toMono->GetRingSample(7600), 1.0f);

    // Longer than the ring: the first 8192 only, the last of them newest.
    std::vector<ScriptValue> items;
    // Items 0 to 8191 fill the ring exactly once: the last lands at 407 and item 0 right after it,
    // at 408. Items from 8192 on are dropped.
    for (int i = 0; i < 9000; ++i)
        items.push_back(ScriptValue::FromInteger(i));
    Deliver(mono.rig, 0, Array(items));
    EXPECT_EQ(mono.toMono->GetRingSample(407), 8191.0f);
    EXPECT_EQ(mono.toMono->GetRingSample(408), 0.0f);

    // nil, false and other values leave the ring alone.
    std::vector<ScriptValue> others;
    // A bare 5 writes nothing, although the same 5 inside an array would become a sample.
    others.push_back(ScriptValue());
    others.push_back(ScriptValue::FromBool(false));
    others.push_back(ScriptValue::FromInteger(5));
    others.push_back(ScriptValue::FromText("5"));
    for (ScriptValue& value : others)
        Deliver(mono.rig, 0, std::move(value));
    EXPECT_EQ(mono.toMono->GetRingSample(407), 8191.0f);
}

TEST(StreamValueExchangeMends, AHostBlockLargerThanTheRingStillWritesInsideIt) {
    MonoRig mono;
    // The lead exceeds the ring several times over, so the place must be reduced by the ring
    // length: 39999 mod 8192 = 7231.
    mono.toMono->OnBlockStart(40000);
    std::vector<ScriptValue> items;
    items.push_back(ScriptValue::FromFloat(9.0));
    Deliver(mono.rig, 0, Array(items));
    EXPECT_EQ(mono.toMono->GetRingSample((40000 - 1) % 8192), 9.0f);
    // Nothing was played in between, so this frame ends at the same place: 8 goes to 7230 and 7
    // replaces the 9 at 7231.
    Deliver(mono.rig, 0, ScriptValue::FromFrame(ScriptFrame({8.0f, 7.0f})));
    EXPECT_EQ(mono.toMono->GetRingSample((40000 - 1) % 8192), 7.0f);
}

TEST(StreamValueExchange, TheRequestFormAsksForEachBlocksSamplesBeforeItRenders) {
    PrimitiveRig rig(kFrameRequest);
    Receiver* receiver = Watch(rig, 0);
    rig.Rebuild();
    EXPECT_EQ(rig.Primitive()->GetInputCount(), 0);
    for (int frames : {512, 512, 64})
        RenderBlock(rig, frames);
    // Checked without FireQueued, so the requests must have arrived during Process itself rather
    // than waited in the queue.
    EXPECT_EQ(receiver->integers, (std::vector<int64_t>{512, 512, 64}));
}

TEST(StreamValueExchange, TheFixedPlacesAnswerTheReadPositionAndTheFirstEntry) {
    MonoRig mono;
    // From read position 0 with lead 256, the second of 257 lands at 0.
    std::vector<ScriptValue> items;
    // 257 items start one place before 0, so the 5 wraps to place 8191 and place 0 gets the first
    // -2.75.
    items.push_back(ScriptValue::FromFloat(5.0));
    for (int i = 0; i < 256; ++i)
        items.push_back(ScriptValue::FromFloat(-2.75));
    Deliver(mono.rig, 0, Array(items));
    mono.PlayTo(3);
    CInst* toMono = mono.toMono;
    // Pin 1 answers the read position and pin 2 the sample at place 0, which stays the same while
    // playing goes on. As an integer, -2.75 is cut towards zero to -2. Pins 0 and 5 answer zero.
    EXPECT_EQ(toMono->R2L_GetInt(0, 1), 3);
    EXPECT_EQ(toMono->R2L_GetFloat(0, 1), 3.0f);
    EXPECT_EQ(toMono->R2L_GetFloat(0, 2), -2.75f);
    EXPECT_EQ(toMono->R2L_GetInt(0, 2), -2);
    EXPECT_EQ(toMono->R2L_GetFloat(0, 0), 0.0f);
    EXPECT_EQ(toMono->R2L_GetInt(0, 5), 0);
}

TEST(StreamValueExchange, UnpluggedComponentsHearOfNoBlocks) {
    for (int id : {kToFrame, kFrameRequest}) {
        PrimitiveRig rig(id);
        Receiver* receiver = Watch(rig, 0);
        rig.Rebuild();
        rig.Primitive()->Unplug();
        RenderBlock(rig, 16);
        FireQueued(rig);
        // One id sends frames and the other integers, so the test counts `kinds`, which covers
        // both.
        EXPECT_TRUE(receiver->kinds.empty()) << id;
        rig.Primitive()->Replug();
        RenderBlock(rig, 16);
        FireQueued(rig);
        EXPECT_EQ(receiver->kinds.size(), 1u) << id;
    }
}

// ---------------------------------------------------------------------------
// Frames that receivers keep.

TEST(ScriptFramePool, SameSizeTakesReuseReturnedBuffersAndKeptFramesStayTheirs) {
    // Held by pointer so the test can destroy the pool while frames are still out.
    auto pool = std::make_unique<ScriptFramePool>();
    const float* first = nullptr;
    {
        // The inner scope ends the frame's life, which returns its buffer to the pool.
        ScriptFrame frame = pool->Take(64);
        first = frame.GetSamples();
        ASSERT_EQ(frame.GetCount(), 64);
        EXPECT_EQ(frame.GetRecord().samples, first);
    }
    EXPECT_EQ(pool->GetKeptCount(), 1u);
    ScriptFrame held = pool->Take(64);
    EXPECT_EQ(held.GetSamples(), first);
    std::fill(held.GetSamples(), held.GetSamples() + 64, 1.0f);
    // The only buffer of this size is still held, so the pool must supply another. The two fills
    // below would overwrite each other if both frames shared memory.
    ScriptFrame next = pool->Take(64);
    EXPECT_NE(next.GetSamples(), first);
    std::fill(next.GetSamples(), next.GetSamples() + 64, 2.0f);
    EXPECT_EQ(held.GetSamples()[63], 1.0f);
    // Frames may outlive their pool.
    pool.reset();
    EXPECT_EQ(next.GetSamples()[0], 2.0f);
}

TEST(ScriptFramePool, OnlyAFewReturnedBuffersAreKept) {
    ScriptFramePool pool;
    {
        // All twenty frames are alive together, so none can reuse another's buffer, and all are
        // returned at once when the vector goes.
        std::vector<ScriptFrame> frames;
        for (int i = 0; i < 20; ++i)
            frames.push_back(pool.Take(i));
    }
    EXPECT_EQ(pool.GetKeptCount(), ScriptFramePool::kKeptBuffers);
    // Whatever sizes the kept buffers had, a new take must report the count asked for.
    EXPECT_EQ(pool.Take(3).GetCount(), 3);
}

// Holds every value event until the test lets go, as a script that keeps
// its frames would.
std::vector<CTimedEventBase*> g_heldEvents;

// As the release hook it takes over the event: value events are deleted later by LetGoOfEvents,
// others right away.
void HoldValueEvents(CTimedEventBase* event, bool) {
    if (event->GetKind() == CTimedEventBase::kKindScriptValue)
        g_heldEvents.push_back(event);
    else
        delete event;
}

// The hook goes first, so later events are released in the normal way. Clearing the list keeps a
// second call from deleting the same events again.
void LetGoOfEvents() {
    SetTimedEventReleaseHook(nullptr);
    for (CTimedEventBase* event : g_heldEvents)
        delete event;
    g_heldEvents.clear();
}

TEST(StreamValueExchangeMends, AReceiverThatKeepsAFrameForTenBlocksFindsItUnchanged) {
    PrimitiveRig rig(kToFrame);
    Receiver* receiver = Watch(rig, 0);
    rig.Rebuild();
    auto* toRuby = dynamic_cast<CInstStreamToRuby*>(rig.Primitive());
    // From here on FireQueued still executes value events, but their release ends in g_heldEvents
    // and their frames stay alive.
    SetTimedEventReleaseHook(HoldValueEvents);
    // Each block: one sample that sets the input, then 32 more.
    for (int block = 0; block < 11; ++block) {
        rig.SetLanes(0, ExchangeSame(static_cast<float>(block + 1)));
        rig.Step();
        RenderBlock(rig, 32);
    }
    FireQueued(rig);
    // Eleven rounds of two blocks each. One-sample frames have even indexes and 32-sample frames
    // odd ones, so index 1 is the first full block.
    ASSERT_EQ(g_heldEvents.size(), 22u);
    // The first block's frame, kept through ten more blocks, still holds it.
    const ScriptFrame& kept = static_cast<CTimedEventValue*>(g_heldEvents[1])->m_value.AsFrame();
    EXPECT_EQ(std::vector<float>(kept.GetSamples(), kept.GetSamples() + kept.GetCount()), std::vector<float>(32, 1.0f));
    // No buffer came back while the events were held, so all 22 sends needed one of their own.
    EXPECT_EQ(std::set<const float*>(receiver->buffers.begin(), receiver->buffers.end()).size(), 22u);
    // Deletes the event that `kept` refers into, so `kept` must not be read after this.
    LetGoOfEvents();

    // Once the events are released their buffers serve the next sends.
    const std::set<const float*> warm(receiver->buffers.begin(), receiver->buffers.end());
    // Of the 22 buffers returned, the pool keeps only its fixed number.
    EXPECT_EQ(toRuby->GetFramePool().GetKeptCount(), ScriptFramePool::kKeptBuffers);
    receiver->buffers.clear();
    for (int block = 0; block < 20; ++block)
        RenderBlock(rig, 32);
    for (const float* buffer : receiver->buffers)
        EXPECT_TRUE(warm.count(buffer) == 1);
}

}  // namespace
