// Faults of wave memory that readers, the audio thread or outside sizes
// would meet: samples freed before their readers are told, a held block that
// outlives its owner, sizes that wrap or pass the byte size limit, growth
// from pin values and a block shorter than one frame. This binary aborts on
// allocations above 64 MiB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstCreateWaveTable.h"
#include "components/values/InstIntArrays.h"
#include "components/values/InstMemBlocks.h"
#include "components/values/InstMemSelectors.h"
#include "components/values/InstMemToFloatArrays.h"
#include "components/values/InstMemToMemArray.h"
#include "components/values/InstMemToMipmap.h"
#include "components/values/InstWaveArray.h"
#include "core/InstCustom.h"
#include "core/MemBlock.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/values/WaveMemoryDoubles.h"

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

// Counts from 0, so FaultRamp(4) gives 0, 1, 2, 3.
Floats FaultRamp(size_t count) {
    Floats values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(i);
    return values;
}

// A block of floats the test owns.
struct FaultFloatBlock {
    explicit FaultFloatBlock(const Floats& floats, int32_t channels = 1)
        : buffer(SampleBuffer::Allocate(static_cast<int64_t>(floats.size() * sizeof(float)))) {
        std::copy(floats.begin(), floats.end(), buffer.GetFloats());
        block = std::make_unique<MemBlock>(buffer.GetData(), static_cast<int32_t>(floats.size() * sizeof(float)),
                                           channels);
    }
    // Declared before the block and so destroyed after it; the block points into these samples
    // until its end.
    SampleBuffer buffer;
    std::unique_ptr<MemBlock> block;
};

// ---------------------------------------------------------------------------
// Samples stay until their replacement has been announced.

struct Producer {
    // The name labels failures, the id picks the component to create, and the type decides whether
    // the reader pulls one block or a list from the output.
    std::string name;
    int id;
    int output;
    int type;
    // Links the producer's inputs; answers the action that makes it produce
    // (again, with other content) each time it runs.
    std::function<std::function<void(int)>(ComponentBench&, CInst*)> setUp;
};

// Where trigger and input are the same pin, the array source itself is fired, since a second
// source on that pin is not wanted. The array grows from 64 to 256 floats over rounds 0 to 3, so a
// producer cannot keep its old buffer size.
std::function<void(int)> FireWithArray(ComponentBench& bench, CInst* producer, int input, int trigger) {
    BenchSource* array = bench.Feed(producer, input, ConnectorType::FloatArray);
    BenchSource* fire = trigger == input ? array : bench.Feed(producer, trigger, ConnectorType::Trigger);
    return [array, fire](int round) {
        array->floatArray = FaultRamp(static_cast<size_t>(64 + 64 * round));
        fire->Fire();
    };
}

// Rounds 0 to 3 give 16 to 19 integers that all equal the round number, so both size and content
// change each time.
std::function<void(int)> FireWithInts(ComponentBench& bench, CInst* producer) {
    BenchSource* array = bench.Feed(producer, 0, ConnectorType::IntArray);
    return [array](int round) {
        array->intArray = Ints(static_cast<size_t>(16 + round), round);
        array->Fire();
    };
}

// The wave array with two filled slots; each round does one of its changes.
std::function<void(int)> ChangeWaveArray(ComponentBench& bench, CInst* producer, int change) {
    // Shared ownership lets the returned action keep the block alive after this function has
    // returned, because the wave source goes on pointing at it.
    auto wave = std::make_shared<FaultFloatBlock>(FaultRamp(32), 2);
    BenchSource* size = bench.Feed(producer, 0, ConnectorType::Int);
    BenchSource* resize = bench.Feed(producer, 1, ConnectorType::Trigger);
    BenchSource* clear = bench.Feed(producer, 2, ConnectorType::Trigger);
    BenchSource* index = bench.Feed(producer, 3, ConnectorType::Int);
    BenchSource* waveSource = bench.Feed(producer, 4, ConnectorType::Mem);
    BenchSource* set = bench.Feed(producer, 5, ConnectorType::Trigger);
    BenchSource* mono = bench.Feed(producer, 6, ConnectorType::Boolean);
    waveSource->mem = wave->block.get();
    return [=](int round) {
        // Round 0 prepares the array: one resize and two sets, which make three announcements on
        // output 0. The later rounds each repeat the one chosen change.
        if (round == 0) {
            size->intValue = 3;
            resize->Fire();
            for (const int32_t slot : {0, 2}) {
                index->intValue = slot;
                set->Fire();
            }
            return;
        }
        switch (change) {
            case 0:
                index->intValue = 2;
                set->Fire();
                break;
            case 1:
                index->intValue = 2;
                clear->Fire();
                break;
            // The first of these cuts off the filled slot 2. The repeats ask for the size the
            // array already has and send nothing.
            case 2:
                size->intValue = 1;
                resize->Fire();
                break;
            default:
                mono->boolValue = !mono->boolValue;
                mono->Fire();
                break;
        }
        // A lambda with a default copy captures just the variables it names. Without this line the
        // shared pointer would not be captured, and the wave would be freed as soon as setUp
        // returns.
        static_cast<void>(wave);
    };
}

// Each entry wires up a fresh component and returns the action that the test calls with rounds 0
// to 3. Sources made here are captured by that action, since the component's input keeps pointing
// at them between rounds.
std::vector<Producer> Producers() {
    using Bench = ComponentBench;
    std::vector<Producer> producers = {
        {"section maker", 1180, 0, ConnectorType::Mem,
         [](Bench& bench, CInst* producer) -> std::function<void(int)> {
             auto source = std::make_shared<FaultFloatBlock>(FaultRamp(64));
             bench.Feed(producer, 0, ConnectorType::Mem)->mem = source->block.get();
             BenchSource* length = bench.Feed(producer, 2, ConnectorType::Int);
             BenchSource* trigger = bench.Feed(producer, 3, ConnectorType::Trigger);
             return [source, length, trigger](int round) {
                 length->intValue = 32 + 16 * round;
                 trigger->Fire();
             };
         }},
        {"float array converter", 457, 0, ConnectorType::Mem,
         [](Bench& bench, CInst* producer) { return FireWithArray(bench, producer, 0, 0); }},
        {"integers as floats", 458, 0, ConnectorType::Mem,
         [](Bench& bench, CInst* producer) { return FireWithInts(bench, producer); }},
        {"integers as bits", 490, 0, ConnectorType::Mem,
         [](Bench& bench, CInst* producer) { return FireWithInts(bench, producer); }},
        {"wave-table maker, new shape", 1178, 0, ConnectorType::Mem,
         [](Bench& bench, CInst* producer) -> std::function<void(int)> {
             bench.Feed(producer, 0, ConnectorType::FloatArray)->floatArray = FaultRamp(64);
             BenchSource* limits = bench.Feed(producer, 2, ConnectorType::IntArray);
             BenchSource* build = bench.Feed(producer, 3, ConnectorType::Trigger);
             // The list has one entry per level, so it grows from 1 level to 4 and the table needs
             // a new size in each round.
             return [limits, build](int round) {
                 limits->intArray = Ints(static_cast<size_t>(1 + round), 3);
                 build->Fire();
             };
         }},
        {"creator", 344, 0, ConnectorType::Mem,
         [](Bench& bench, CInst* producer) -> std::function<void(int)> {
             BenchSource* size = bench.Feed(producer, 0, ConnectorType::Int);
             BenchSource* create = bench.Feed(producer, 1, ConnectorType::Trigger);
             BenchSource* free = bench.Feed(producer, 2, ConnectorType::Trigger);
             BenchSource* stereo = bench.Feed(producer, 3, ConnectorType::Boolean);
             // Rounds 0 and 1 create blocks of 64 and 65, round 2 switches to stereo while a block
             // exists, and round 3 frees it. Freeing comes last so that the rounds before it have
             // a block to replace.
             return [=](int round) {
                 size->intValue = 64 + round;
                 if (round == 2) {
                     stereo->boolValue = true;
                     stereo->Fire();
                 } else if (round == 3) {
                     free->Fire();
                 } else {
                     create->Fire();
                 }
             };
         }},
        {"slicer", 362, 0, ConnectorType::MemArray,
         [](Bench& bench, CInst* producer) -> std::function<void(int)> {
             auto source = std::make_shared<FaultFloatBlock>(FaultRamp(64));
             bench.Feed(producer, 0, ConnectorType::Mem)->mem = source->block.get();
             BenchSource* length = bench.Feed(producer, 1, ConnectorType::Int);
             // The lengths 8, 16, 24 and 32 cut the 64 floats into 8, 4, 2 and 2 slices, so the
             // list shrinks while the reader still holds the old slices.
             return [source, length](int round) {
                 length->intValue = 8 + 8 * round;
                 length->Fire();
             };
         }},
        {"wave-table builder", 448, 0, ConnectorType::MemArray,
         [](Bench& bench, CInst* producer) -> std::function<void(int)> {
             auto source = std::make_shared<FaultFloatBlock>(FaultRamp(256));
             bench.Feed(producer, 0, ConnectorType::Mem)->mem = source->block.get();
             BenchSource* length = bench.Feed(producer, 1, ConnectorType::Int);
             bench.Feed(producer, 3, ConnectorType::Float)->floatValue = 2.0f;
             bench.Feed(producer, 4, ConnectorType::Int)->intValue = 2;
             // The wave length goes 16, 32, 64 and back to 16, so the levels are rebuilt in both
             // directions. With 2 stages set, this covers the filtered build as well.
             return [source, length](int round) {
                 length->intValue = 16 << (round % 3);
                 length->Fire();
             };
         }},
    };
    const char* changes[] = {"wave array, set", "wave array, clear", "wave array, resize", "wave array, mono"};
    // The position of a name must match the case number in ChangeWaveArray. Each change becomes a
    // producer of its own and so starts with a new array.
    for (int change = 0; change < 4; ++change) {
        producers.push_back({changes[change], 537, 0, ConnectorType::MemArray,
                             [change](Bench& bench, CInst* producer) { return ChangeWaveArray(bench, producer, change); }});
    }
    return producers;
}

// Each reader reads every byte it pulled before when the trigger arrives,
// then pulls again: ASan reports a block or buffer freed before that.
TEST(WaveMemoryFaults, ReadersReadLiveSamplesWhenTheChangeIsAnnounced) {
    for (const Producer& producer : Producers()) {
        SCOPED_TRACE(producer.name);
        // Declared before the action, so it is destroyed after it: the blocks that the action owns
        // go while the components using them still exist and can be told.
        ComponentBench bench;
        CInst* component = bench.Create(producer.id);
        ASSERT_NE(component, nullptr);
        const std::function<void(int)> produce = producer.setUp(bench, component);
        // Added after the inputs are wired and before round 0, so the reader sees the
        // announcements of all four rounds.
        auto* reader = new BlockReader(&bench.Root(), producer.type);
        bench.Root().GetContents().AddInst(reader);
        bench.Join(component, producer.output, reader, 0);
        for (int round = 0; round < 4; ++round)
            produce(round);
        // A lower bound, because rounds differ: the resizing wave array announces three times in
        // round 0 and once in round 1, then stays silent, which makes exactly 4.
        EXPECT_GE(reader->triggers, 4);
        // Guards against an empty success: a reader that pulled null each time would never touch a
        // sample and could find nothing.
        EXPECT_GT(reader->bytesRead, 0);
    }
}

// A block held by a selector is dropped when it goes without a trigger: a
// builder's unplug destroys its levels silently.
TEST(WaveMemoryFaults, SelectorDropsALevelTheBuilderGaveUp) {
    ComponentBench bench;
    auto* builder = bench.Create<CInstMemToMipmap>(448);
    FaultFloatBlock source(FaultRamp(128));
    bench.Feed(builder, 0, ConnectorType::Mem)->mem = source.block.get();
    BenchSource* length = bench.Feed(builder, 1, ConnectorType::Int);
    bench.Feed(builder, 3, ConnectorType::Float)->floatValue = 1.0f;
    auto* holder = bench.Create<CInstMemGetAt>(346);
    bench.Join(builder, 0, holder, 0);
    // With 128 floats and a wave length of 32 there are four waves per level, so the builder has
    // entries for the holder to take.
    length->intValue = 32;
    length->Fire();
    MemBlock* level = holder->R2L_GetMem(0, 0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_users, (std::vector<CInst*>{holder}));
    // Nothing is fired after this, so the holder can answer null only if the destroyed level
    // itself told its user. Otherwise the next line would return a pointer to a freed block.
    builder->Unplug();
    EXPECT_EQ(holder->R2L_GetMem(0, 0), nullptr);
}

// ---------------------------------------------------------------------------
// Sizes

// The level count is negative, 0, NaN's integer or far too large: no level
// and no buffer are made, and the rebuild is announced.
TEST(WaveMemoryFaults, MipmapLevelCountsThatCannotBeMadeGiveNoLevels) {
    struct Case {
        int32_t waveLength;
        float levelsPerOctave;
        bool spectral;
    };
    // The level count is log2(length / 2) times the levels per octave. Length 1 gives -1, a factor
    // of 0 gives 0 and -3 gives about -15. At 1e9, length 64 gives about 5e9 levels, more than 32
    // bits hold, while length 4 gives 1e9, which fits as a count but not as a size in bytes. A
    // length of 1 << 29 floats is 2^31 bytes, one more than a signed 32-bit size can express.
    const Case cases[] = {
        {1, 1.0f, false},
        {64, 0.0f, false},
        {64, std::numeric_limits<float>::quiet_NaN(), true},
        {64, 1e9f, false},
        {4, 1e9f, false},
        {4, 1e9f, true},
        {64, -3.0f, false},
        {1 << 29, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.waveLength << ", " << c.levelsPerOctave);
        ComponentBench bench;
        auto* builder = bench.Create<CInstMemToMipmap>(448);
        FaultFloatBlock source(FaultRamp(256));
        bench.Feed(builder, 0, ConnectorType::Mem)->mem = source.block.get();
        BenchSource* length = bench.Feed(builder, 1, ConnectorType::Int);
        bench.Feed(builder, 3, ConnectorType::Float)->floatValue = c.levelsPerOctave;
        bench.Feed(builder, 5, ConnectorType::Boolean)->boolValue = c.spectral;
        TriggerRecorder* output = bench.Watch(builder, {0});
        length->intValue = c.waveLength;
        const uint32_t id = length->Fire();
        // A failed build is still announced, with the incoming id, so that readers drop what they
        // held before.
        EXPECT_EQ(output->Ids(), (std::vector<uint32_t>{id}));
        EXPECT_TRUE(builder->GetLevels().empty());
        EXPECT_FALSE(builder->GetLevelBuffer());
        EXPECT_EQ(bench.PullMemArray(builder, 0), nullptr);
        // With no levels made, the builder must not stay among the users of the source.
        EXPECT_TRUE(source.block->m_users.empty());
    }
}

TEST(WaveMemoryFaults, WaveTableAboveTheByteSizeLimitIsNotMade) {
    ComponentBench bench;
    auto* maker = bench.Create<CInstCreateWaveTable>(1178);
    BenchSource* wave = bench.Feed(maker, 0, ConnectorType::FloatArray);
    BenchSource* limits = bench.Feed(maker, 2, ConnectorType::IntArray);
    BenchSource* build = bench.Feed(maker, 3, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(maker, {0, 1});
    wave->floatArray = FaultRamp(20000);
    limits->intArray = Ints{1, 2};
    build->Fire();
    // A small table of two levels is built first, so the null answer later shows that the old
    // table was given up and not that none ever existed.
    ASSERT_NE(bench.PullMem(maker, 0), nullptr);
    // 40,000 levels of 16384 floats: 2,621,440,000 bytes.
    limits->intArray = Ints(40000, 3);
    outputs->Clear();
    const uint32_t id = build->Fire();
    EXPECT_EQ(bench.PullMem(maker, 0), nullptr);
    EXPECT_FALSE(maker->GetBuffer());
    // Both outputs fire with the id of the build trigger although no table was made.
    EXPECT_EQ(outputs->arrivals, (std::vector<TriggerRecorder::Arrival>{{id, 0}, {id, 1}}));
}

// A mono wave whose doubled size passes the limit leaves the slot as it was.
// The block only claims its size; nothing of it is read.
TEST(WaveMemoryFaults, WaveArraySlotThatCannotBeConvertedStays) {
    ComponentBench bench;
    auto* array = bench.Create<CInstMemArraySetAt>(537);
    BenchSource* size = bench.Feed(array, 0, ConnectorType::Int);
    BenchSource* resize = bench.Feed(array, 1, ConnectorType::Trigger);
    BenchSource* index = bench.Feed(array, 3, ConnectorType::Int);
    BenchSource* wave = bench.Feed(array, 4, ConnectorType::Mem);
    BenchSource* set = bench.Feed(array, 5, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(array, {0, 1, 2});
    // The mono pin is left unlinked, so the array has its two-channel layout and a mono wave has
    // to be doubled.
    size->intValue = 2;
    resize->Fire();
    FaultFloatBlock small(FaultRamp(4), 2);
    wave->mem = small.block.get();
    index->intValue = 1;
    set->Fire();
    MemBlock* before = array->GetSlots()[1];
    ASSERT_NE(before, nullptr);

    SampleBuffer samples = SampleBuffer::Allocate(16);
    // The size is the largest multiple of 4 in a signed 32-bit integer, 536,870,911 floats.
    // Doubled it is 4,294,967,288, which would wrap to -8 in 32 bits, so the conversion has to be
    // refused before any sample is read; just 16 bytes are really there.
    MemBlock huge(samples.GetData(), 2147483644, 1);
    wave->mem = &huge;
    outputs->Clear();
    set->Fire();
    EXPECT_TRUE(outputs->arrivals.empty());
    // The same pointer as before, so the slot was neither rebuilt nor emptied; its 4 stereo floats
    // still count as 2 frames.
    EXPECT_EQ(array->GetSlots()[1], before);
    EXPECT_EQ(array->GetFrames()[1], 2);

    // Growth past the limit of the slot lists changes nothing either.
    size->intValue = 2147483647;
    // The request is refused as a whole: no trigger is sent and the two existing slots stay,
    // instead of the list growing part of the way.
    resize->Fire();
    EXPECT_TRUE(outputs->arrivals.empty());
    EXPECT_EQ(array->GetSlots().size(), 2u);
}

TEST(WaveMemoryFaults, IntegerArrayRefusesGrowthPastTheLimit) {
    ComponentBench bench;
    auto* array = bench.Create<CInstIntArray>(336);
    BenchSource* value = bench.Feed(array, 0, ConnectorType::Int);
    BenchSource* index = bench.Feed(array, 1, ConnectorType::Int);
    BenchSource* set = bench.Feed(array, 2, ConnectorType::Trigger);
    BenchSource* insert = bench.Feed(array, 5, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(array, {0, 1, 2});
    value->intValue = 4;
    index->intValue = 1;
    // Setting index 1 in an empty array grows it to two items and fills the gap with 0, which
    // gives the list {0, 4} that must survive the cases below.
    set->Fire();
    outputs->Clear();
    for (BenchSource* trigger : {set, insert}) {
        // 2147483647 is the largest index, and the item count it needs, one more, overflows a
        // signed 32-bit integer. 536870912 items of 4 bytes are 2^31 bytes, just past the size
        // limit, although the count itself still fits.
        for (const int32_t at : {2147483647, 536870912}) {
            SCOPED_TRACE(at);
            index->intValue = at;
            trigger->Fire();
            // A refusal leaves both the items and the outputs alone, for set and insert alike.
            EXPECT_EQ(array->GetItems(), (Ints{0, 4}));
            EXPECT_TRUE(outputs->arrivals.empty());
        }
    }
}

// A block shorter than one frame has no buckets: empty lists, 0 points, and
// every output fires.
TEST(WaveMemoryFaults, EnvelopeOfLessThanOneFrameIsEmpty) {
    struct Case {
        int32_t bytes;
        int32_t channels;
    };
    // A stereo frame takes 8 bytes, so 4 are half of one. Seven bytes with 0 channels hold one
    // whole float and are still expected to be empty, so a count of 0 is not treated as mono.
    // Three bytes are less than a mono sample, and the last block has no bytes at all.
    const Case cases[] = {{4, 2}, {7, 0}, {3, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.channels << " channels");
        ComponentBench bench;
        auto* envelope = bench.Create<CInstMemStereoToFloatArray>(347);
        BenchSource* source = bench.Feed(envelope, 0, ConnectorType::Mem);
        BenchSource* framesPerPoint = bench.Feed(envelope, 1, ConnectorType::Int);
        TriggerRecorder* outputs = bench.Watch(envelope, {0, 1, 2, 3, 4});
        // The buffer is larger than the size each block claims, so the result depends on the
        // claimed size and not on where the memory ends.
        SampleBuffer samples = SampleBuffer::Allocate(16);
        MemBlock block(samples.GetData(), c.bytes, c.channels);
        source->mem = &block;
        framesPerPoint->intValue = 4;
        framesPerPoint->Fire();
        // The four lists are empty but not null, unlike the null answers of the memory array
        // outputs, so they can be dereferenced without a test.
        for (int output = 0; output < 4; ++output)
            EXPECT_TRUE(bench.PullFloatArray(envelope, output)->empty());
        EXPECT_EQ(bench.PullInt(envelope, 4), 0);
        // Each output fires once and in pin order even though there is nothing to show, so readers
        // replace an envelope from an earlier block.
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
    }
}

}  // namespace
