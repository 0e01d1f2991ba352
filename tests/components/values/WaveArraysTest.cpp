// The components that produce memory arrays: the wave array, the slicer and
// the wave-table builder, and the release protocol between blocks and the
// components that derived data from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstMemBlocks.h"
#include "components/values/InstMemSelectors.h"
#include "components/values/InstMemToMemArray.h"
#include "components/values/InstMemToMipmap.h"
#include "components/values/InstWaveArray.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/MemBlock.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/values/WaveMemoryDoubles.h"

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

// Each value is one higher than the one before, so Ramp(4) gives 1, 2, 3, 4 and Ramp(64, 65) ends
// at 128. As no two samples are equal, a block copied from a wrong offset or in a wrong order
// fails the comparison.
Floats Ramp(size_t count, float start = 1.0f) {
    Floats values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = start + static_cast<float>(i);
    return values;
}

// Copies the samples out, so the tests compare contents by value and a failure prints both lists.
Floats BlockFloats(const MemBlock& block) {
    return Floats(block.GetFloats(), block.GetFloats() + block.GetFloatCount());
}

// A block of floats the test owns.
struct FloatBlock {
    // The buffer is allocated in the initializer list and filled before the block is made over it.
    // The block gets a pointer into that buffer and a size in bytes, not in floats: 8 floats give
    // 32.
    FloatBlock(const Floats& floats, int32_t channels)
        : buffer(SampleBuffer::Allocate(static_cast<int64_t>(floats.size() * sizeof(float)))) {
        std::memcpy(buffer.GetData(), floats.data(), floats.size() * sizeof(float));
        block = std::make_unique<MemBlock>(buffer.GetData(), static_cast<int32_t>(floats.size() * sizeof(float)),
                                           channels);
    }
    // Declared before the block, so it is destroyed after it. In the other order the block would
    // for a moment point at freed samples while its users are being told that it goes.
    SampleBuffer buffer;
    std::unique_ptr<MemBlock> block;
};

// ---------------------------------------------------------------------------
// Wave array

class WaveArray : public ::testing::Test {
protected:
    // The pins are fed in the order size, resize, clear, index, wave, set, mono. Output 0 answers
    // the waves, output 1 the frames per slot and output 2 the channel count. The recorder watches
    // all three, so a test also notices an output that fires without need.
    void SetUp() override {
        bench.KeepTriggerIds();
        array = bench.Create<CInstMemArraySetAt>(537);
        size = bench.Feed(array, 0, ConnectorType::Int);
        resize = bench.Feed(array, 1, ConnectorType::Trigger);
        clear = bench.Feed(array, 2, ConnectorType::Trigger);
        index = bench.Feed(array, 3, ConnectorType::Int);
        wave = bench.Feed(array, 4, ConnectorType::Mem);
        set = bench.Feed(array, 5, ConnectorType::Trigger);
        mono = bench.Feed(array, 6, ConnectorType::Boolean);
        outputs = bench.Watch(array, {0, 1, 2});
    }

    // The size is placed on its pin without firing it; the component reads it when the resize
    // trigger arrives. A size that fires by itself changes nothing, which
    // SetAndClearOutsideTheSlotsSendNothing checks.
    void Resize(int32_t count) {
        size->intValue = count;
        resize->Fire();
    }
    // Index and wave must be in place before the trigger, since they are read while it is handled.
    // The block stays the caller's; the array stores a converted copy.
    void Set(int32_t at, MemBlock* block) {
        index->intValue = at;
        wave->mem = block;
        set->Fire();
    }
    // Here the value pin is its own trigger: the new layout takes effect when the pin fires.
    void SwitchMono(bool on) {
        mono->boolValue = on;
        mono->Fire();
    }

    ComponentBench bench;
    CInstMemArraySetAt* array = nullptr;
    BenchSource* size = nullptr;
    BenchSource* resize = nullptr;
    BenchSource* clear = nullptr;
    BenchSource* index = nullptr;
    BenchSource* wave = nullptr;
    BenchSource* set = nullptr;
    BenchSource* mono = nullptr;
    TriggerRecorder* outputs = nullptr;
};

// Grows the array from 0 to 3, then shrinks it to 1, repeats the same size and ends with a
// negative one. After each step the three lists of slots, buffers and frames must have the same
// length.
TEST_F(WaveArray, ResizeAddsEmptySlotsAndDestroysTheOnesCutOff) {
    EXPECT_EQ(bench.PullString(array, 0), "Empty wave array");
    ASSERT_NE(bench.PullMemArray(array, 0), nullptr);
    EXPECT_TRUE(bench.PullMemArray(array, 0)->empty());

    Resize(3);
    EXPECT_EQ(array->GetSlots(), (std::vector<MemBlock*>{nullptr, nullptr, nullptr}));
    EXPECT_EQ(array->GetFrames(), (Ints{0, 0, 0}));
    EXPECT_EQ(bench.PullString(array, 0),
              "3 Waves\r\nindex\tbytes\tsamples\tchannels\r\n"
              "0\t\t<empty>\r\n1\t\t<empty>\r\n2\t\t<empty>\r\n");
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    // Output 0 announces with a fresh id, output 1 passes the incoming one.
    EXPECT_NE(outputs->Ids()[0], outputs->Ids()[1]);

    // Eight floats in two channels are four frames. The same block goes into two slots, which is
    // allowed because each slot gets a buffer of its own.
    FloatBlock stereo(Ramp(8), 2);
    Set(1, stereo.block.get());
    Set(2, stereo.block.get());
    // Slot 2 is held elsewhere: it is told when the slot goes.
    auto* getAt = bench.Create<CInstMemGetAt>(346);
    bench.Join(array, 0, getAt, 0);
    bench.Feed(getAt, 1, ConnectorType::Int)->intValue = 2;
    // The selector takes its block when triggered, so without this line the null answer at the end
    // of the test would prove nothing.
    bench.Feed(getAt, 2, ConnectorType::Trigger)->Fire();
    ASSERT_EQ(bench.PullMem(getAt, 0), array->GetSlots()[2]);

    struct Case {
        int32_t size;
        size_t slots;
        std::vector<int> pins;
    };
    // Shrinking from 3 to 1 fires outputs 0 and 1, asking for 1 again is silent, and -4 counts as
    // 0, which is again a change. The cases build on each other, so their order matters.
    const Case cases[] = {
        {1, 1, {0, 1}},
        {1, 1, {}},
        {-4, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        outputs->Clear();
        Resize(c.size);
        EXPECT_EQ(array->GetSlots().size(), c.slots);
        EXPECT_EQ(array->GetBuffers().size(), c.slots);
        EXPECT_EQ(array->GetFrames().size(), c.slots);
        EXPECT_EQ(outputs->Pins(), c.pins);
    }
    // The selector still asks for index 2, which the first case cut off. It must answer null here
    // and not the pointer to the destroyed block.
    EXPECT_EQ(bench.PullMem(getAt, 0), nullptr);
}

// Runs the four pairings of a stereo or mono array with a stereo or mono wave. The source has 100
// frames in each case, so the frame count stays at 100 while bytes and channels follow the array.
TEST_F(WaveArray, SetConvertsEachWaveToTheArrayLayout) {
    FloatBlock stereo(Ramp(200), 2);
    FloatBlock monoWave(Ramp(100), 1);
    Floats averages;
    // Frame k of the stereo ramp holds 2k + 1 and 2k + 2, so its mono sample is their mean: 1.5
    // for frame 0, 3.5 for frame 1 and 199.5 for frame 99.
    for (size_t k = 0; k < 100; ++k)
        averages.push_back((static_cast<float>(2 * k + 1) + static_cast<float>(2 * k + 2)) * 0.5f);
    Floats doubled;
    // The integer division k / 2 repeats each mono sample for left and right: 1, 1, 2, 2, up to
    // 100, 100.
    for (size_t k = 0; k < 200; ++k)
        doubled.push_back(static_cast<float>(k / 2 + 1));

    struct Case {
        bool monoArray;
        MemBlock* wave;
        int32_t bytes;
        int32_t channels;
        Floats samples;
    };
    const Case cases[] = {
        {false, stereo.block.get(), 800, 2, Ramp(200)},
        {true, stereo.block.get(), 400, 1, averages},
        {false, monoWave.block.get(), 800, 2, doubled},
        {true, monoWave.block.get(), 400, 1, Ramp(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.monoArray << ", " << c.wave->m_channels);
        // Going through 0 throws away the slot that the previous case filled, so the layout switch
        // that follows meets empty slots and the result comes from Set alone.
        Resize(0);
        Resize(3);
        // Switched before the recorder is cleared, because a change of layout fires outputs of its
        // own that would otherwise mix with those of Set.
        SwitchMono(c.monoArray);
        outputs->Clear();
        Set(1, c.wave);
        const MemBlock* slot = array->GetSlots()[1];
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->m_size, c.bytes);
        EXPECT_EQ(slot->m_channels, c.channels);
        EXPECT_EQ(BlockFloats(*slot), c.samples);
        // The slot points into the array's own buffer even where no conversion was needed, so the
        // source wave can go without harm to the slot.
        EXPECT_EQ(slot->m_data, array->GetBuffers()[1].GetData());
        EXPECT_EQ(array->GetFrames(), (Ints{0, 100, 0}));
        EXPECT_EQ(*bench.PullMemArray(array, 0), array->GetSlots());
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
        // Setting passes one id on to both outputs, unlike resizing, where output 0 gets a fresh
        // one.
        EXPECT_EQ(outputs->Ids()[0], outputs->Ids()[1]);
    }
}

// Slot 0 is filled first and must survive each of the refused operations and each value pin that
// fires alone.
TEST_F(WaveArray, SetAndClearOutsideTheSlotsSendNothing) {
    Resize(3);
    FloatBlock block(Ramp(4), 2);
    Set(0, block.block.get());
    struct Case {
        BenchSource* trigger;
        int32_t index;
        MemBlock* wave;
    };
    // With three slots, index 3 is the first one past the end and -1 lies before the start; a null
    // wave is refused even at the valid index 1. The last three rows fire the size, index and wave
    // pins themselves, which carry values and start nothing.
    const Case cases[] = {
        {set, 3, block.block.get()},
        {set, -1, block.block.get()},
        {set, 1, nullptr},
        {clear, 3, nullptr},
        {clear, -1, nullptr},
        {size, 0, nullptr},
        {index, 0, nullptr},
        {wave, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        outputs->Clear();
        index->intValue = c.index;
        // In the value pin rows the wave is null and the index 0, so a component that took such a
        // pin for a set or clear trigger could damage the filled slot 0.
        wave->mem = c.wave;
        c.trigger->Fire();
        EXPECT_TRUE(outputs->arrivals.empty());
        EXPECT_NE(array->GetSlots()[0], nullptr);
    }
    // The counterpart with a valid index: clearing empties the slot, frees its buffer and sets its
    // frame count to 0, but keeps the slot itself, so there are still three.
    outputs->Clear();
    index->intValue = 0;
    clear->Fire();
    EXPECT_EQ(array->GetSlots()[0], nullptr);
    EXPECT_FALSE(array->GetBuffers()[0]);
    EXPECT_EQ(array->GetFrames(), (Ints{0, 0, 0}));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
}

// Fills slots 0 and 2 and leaves 1 empty, so the conversion has to skip a null slot between two
// filled ones.
TEST_F(WaveArray, MonoSwitchConvertsEveryFilledWaveOnce) {
    Resize(3);
    FloatBlock stereo(Ramp(8), 2);
    Set(0, stereo.block.get());
    Set(2, stereo.block.get());
    // The samples column counts frames: 32 bytes are 8 floats, which in two channels make 4.
    EXPECT_EQ(bench.PullString(array, 0),
              "3 Waves\r\nindex\tbytes\tsamples\tchannels\r\n"
              "0\t\t32\t4\t2\r\n1\t\t<empty>\r\n2\t\t32\t4\t2\r\n");

    outputs->Clear();
    SwitchMono(true);
    // Output 1 stays silent because averaging two channels leaves the number of frames as it was.
    // What changes is the waves on output 0 and the channel count on output 2.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 2}));
    EXPECT_EQ(bench.PullInt(array, 2), 1);
    EXPECT_EQ(array->GetChannels(), 1);
    for (size_t slot : {0u, 2u}) {
        ASSERT_NE(array->GetSlots()[slot], nullptr);
        EXPECT_EQ(array->GetSlots()[slot]->m_channels, 1);
        EXPECT_EQ(BlockFloats(*array->GetSlots()[slot]), (Floats{1.5f, 3.5f, 5.5f, 7.5f}));
        // The conversion may put the samples into another buffer, so block and buffer entry must
        // still belong together afterwards.
        EXPECT_EQ(array->GetSlots()[slot]->m_data, array->GetBuffers()[slot].GetData());
    }
    EXPECT_EQ(array->GetSlots()[1], nullptr);
    EXPECT_EQ(array->GetFrames(), (Ints{4, 0, 4}));

    outputs->Clear();
    // A repeated value is no change and must not convert again: taking the mono samples for stereo
    // pairs would average them once more and halve the length.
    SwitchMono(true);
    EXPECT_TRUE(outputs->arrivals.empty());

    SwitchMono(false);
    EXPECT_EQ(array->GetChannels(), 2);
    // The way back does not restore the original 1, 2, 3, 4: the mean 1.5 now stands in both
    // channels of the first frame.
    EXPECT_EQ(BlockFloats(*array->GetSlots()[2]), (Floats{1.5f, 1.5f, 3.5f, 3.5f, 5.5f, 5.5f, 7.5f, 7.5f}));
    EXPECT_EQ(array->GetFrames(), (Ints{4, 0, 4}));
}

// A loaded component makes its announcement in the pending inits, so the recorder has to be
// attached before they run. Without any input linked the array answers two channels.
TEST_F(WaveArray, AnswersItsOutputsAndAnnouncesAfterALoad) {
    auto* loaded = bench.CreateAsLoaded<CInstMemArraySetAt>(537);
    TriggerRecorder* announced = bench.Watch(loaded, {0});
    bench.RunPendingInits();
    EXPECT_EQ(announced->Pins(), (std::vector<int>{0}));
    EXPECT_EQ(bench.PullInt(loaded, 2), 2);
    const uint32_t id = bench.NewTriggerId();
    // Asking a pin for a type it does not carry gives 0 or null. Pin 1 hands out the address of
    // the frame list itself, so a reader sees later changes through the same pointer.
    EXPECT_EQ(loaded->R2L_GetInt(id, 0), 0);
    EXPECT_EQ(loaded->R2L_GetIntArray(id, 0), nullptr);
    EXPECT_EQ(loaded->R2L_GetIntArray(id, 1), &loaded->GetFrames());
}

// ---------------------------------------------------------------------------
// Slicer

class Slicer : public ::testing::Test {
protected:
    void SetUp() override {
        slicer = bench.Create<CInstMemToMemArray>(362);
        source = bench.Feed(slicer, 0, ConnectorType::Mem);
        length = bench.Feed(slicer, 1, ConnectorType::Int);
        output = bench.Watch(slicer, {0});
    }

    ComponentBench bench;
    CInstMemToMemArray* slicer = nullptr;
    BenchSource* source = nullptr;
    BenchSource* length = nullptr;
    TriggerRecorder* output = nullptr;
};

// Goes through slice lengths given in floats, over a source of 1024 floats that the slices point
// into without copying.
TEST_F(Slicer, CutsWholeSlicesThatPointIntoTheSource) {
    FloatBlock block(Floats(1024, 0.0f), 2);
    source->mem = block.block.get();
    struct Case {
        int32_t floats;
        size_t slices;
    };
    // A length of 300 gives 3 slices and leaves out the last 124 floats; 1025 is longer than the
    // source and gives none. At 1 << 30 floats the size in bytes is 2^32, which would wrap to 0 in
    // 32 bits, so the length has to be refused before such a product is used.
    const Case cases[] = {{256, 4}, {300, 3}, {0, 0}, {-3, 0}, {1 << 30, 0}, {1024, 1}, {1025, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floats);
        output->Clear();
        length->intValue = c.floats;
        length->Fire();
        ASSERT_EQ(output->arrivals.size(), 1u);
        // One trigger pulls the source a single time, so all slices of a round come from the same
        // block.
        EXPECT_EQ(source->GetPullCount(output->arrivals[0].id), 1);
        std::vector<MemBlock*>* slices = bench.PullMemArray(slicer, 0);
        if (c.slices == 0) {
            // No whole slice is answered as null and not as an empty list; readers have to test
            // the pointer.
            EXPECT_EQ(slices, nullptr);
            continue;
        }
        ASSERT_NE(slices, nullptr);
        ASSERT_EQ(slices->size(), c.slices);
        for (size_t i = 0; i < c.slices; ++i) {
            // At 256 floats the slices start at 0, 256, 512 and 768. Their channel count is 0
            // although the source has 2, so it cannot be taken from a slice.
            EXPECT_EQ((*slices)[i]->m_data, block.buffer.GetFloats() + i * static_cast<size_t>(c.floats));
            EXPECT_EQ((*slices)[i]->m_size, 4 * c.floats);
            EXPECT_EQ((*slices)[i]->m_channels, 0);
        }
    }
    // A source that stayed keeps the slicer among its users (also without a
    // whole slice), once.
    EXPECT_EQ(block.block->m_users, (std::vector<CInst*>{slicer}));
    // When the source answers null, the slicer has to leave the user list of the old block, or
    // that block would later notify a component that no longer uses it.
    source->mem = nullptr;
    length->Fire();
    EXPECT_TRUE(block.block->m_users.empty());
    EXPECT_EQ(slicer->GetSource(), nullptr);
}

// Sixty-four floats cut by 16 give the 4 slices expected before the unplug and again after the
// replug, without a new trigger from the test.
TEST_F(Slicer, UnplugGivesUpTheSlicesAndReplugCutsThemAgain) {
    FloatBlock block(Floats(64, 0.0f), 1);
    source->mem = block.block.get();
    length->intValue = 16;
    length->Fire();
    ASSERT_EQ(slicer->GetSlices().size(), 4u);
    slicer->Unplug();
    EXPECT_TRUE(slicer->GetSlices().empty());
    EXPECT_TRUE(block.block->m_users.empty());
    output->Clear();
    slicer->Replug();
    EXPECT_EQ(slicer->GetSlices().size(), 4u);
    EXPECT_FALSE(output->arrivals.empty());
    // The user list holds plain pointers. An entry left behind by the deleted slicer would dangle
    // when the block, still alive here, is destroyed.
    bench.Delete(slicer);
    EXPECT_TRUE(block.block->m_users.empty());
}

// ---------------------------------------------------------------------------
// Wave-table builder

class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        builder = bench.Create<CInstMemToMipmap>(448);
        source = bench.AddSource(ConnectorType::Mem);
        // The link is kept because one test removes it by itself, while the source and the builder
        // stay.
        sourceLink = bench.Join(source, 0, builder, 0);
        waveLength = bench.Feed(builder, 1, ConnectorType::Int);
        cutoff = bench.Feed(builder, 2, ConnectorType::Float);
        levelsPerOctave = bench.Feed(builder, 3, ConnectorType::Float);
        stages = bench.Feed(builder, 4, ConnectorType::Int);
        spectral = bench.Feed(builder, 5, ConnectorType::Boolean);
        output = bench.Watch(builder, {0});
        cutoff->floatValue = 10000.0f;
        levelsPerOctave->floatValue = 1.0f;
    }

    ComponentBench bench;
    CInstMemToMipmap* builder = nullptr;
    BenchSource* source = nullptr;
    CLink* sourceLink = nullptr;
    BenchSource* waveLength = nullptr;
    BenchSource* cutoff = nullptr;
    BenchSource* levelsPerOctave = nullptr;
    BenchSource* stages = nullptr;
    BenchSource* spectral = nullptr;
    TriggerRecorder* output = nullptr;
};

// With 0 stages the filter is off, so each level must hold an unchanged copy of the three whole
// waves; the half wave at the end is dropped.
TEST_F(Builder, WithoutFilterEveryLevelCopiesTheWholeWaves) {
    // Three and a half waves of 64 floats: three per level.
    const Floats samples = Ramp(224);
    FloatBlock block(samples, 1);
    source->mem = block.block.get();
    waveLength->intValue = 64;
    stages->intValue = 0;
    const uint32_t id = waveLength->Fire();
    EXPECT_EQ(output->Ids(), (std::vector<uint32_t>{id}));
    const std::vector<MemBlock*>* levels = bench.PullMemArray(builder, 0);
    ASSERT_NE(levels, nullptr);
    // log2(64 / 2) in single precision is 4.9999995: 4 levels of 3 waves.
    ASSERT_EQ(levels->size(), 12u);
    // One buffer holds all entries back to back: 12 blocks of 64 floats of 4 bytes are 3072 bytes.
    EXPECT_EQ(builder->GetLevelBuffer().GetCapacity(), 12u * 64u * 4u);
    for (size_t entry = 0; entry < levels->size(); ++entry) {
        SCOPED_TRACE(entry);
        const MemBlock& level = *(*levels)[entry];
        EXPECT_EQ(level.m_size, 256);
        EXPECT_EQ(level.m_channels, 0);
        EXPECT_EQ(level.m_data, builder->GetLevelBuffer().GetFloats() + entry * 64);
        // Entries run through the waves of one level before the next level starts. Entry 7 is
        // therefore wave 1 of level 2 and holds samples 64 to 127 of the source.
        const size_t wave = entry % 3;
        EXPECT_EQ(BlockFloats(level), Floats(samples.begin() + 64 * wave, samples.begin() + 64 * (wave + 1)));
    }
    EXPECT_EQ(block.block->m_users, (std::vector<CInst*>{builder}));
}

TEST_F(Builder, ListsItsLevelBlocks) {
    FloatBlock block(Ramp(8), 1);
    source->mem = block.block.get();
    waveLength->intValue = 4;
    levelsPerOctave->floatValue = 1.0f;
    waveLength->Fire();
    // log2(2) = 1 level of two waves.
    EXPECT_EQ(bench.PullString(builder, 0), "n waves=2\r\nindex\tsize in bytes\r\n0\t\t16\t\r\n1\t\t16\t\r\n");
    EXPECT_EQ(bench.PullInt(builder, 1), 0);
    // A wave length of 0 leaves nothing to build. The text keeps its heading, but the list becomes
    // null, the buffer is freed and the builder leaves the source's user list.
    waveLength->intValue = 0;
    waveLength->Fire();
    EXPECT_EQ(bench.PullString(builder, 0), "n waves=0\r\nindex\tsize in bytes\r\n");
    EXPECT_EQ(bench.PullMemArray(builder, 0), nullptr);
    EXPECT_FALSE(builder->GetLevelBuffer());
    EXPECT_TRUE(block.block->m_users.empty());
}

// The levels are copies: they outlive the source, and the builder never
// touches the destroyed block again (ASan would see it).
TEST_F(Builder, KeepsItsLevelsWhenTheSourceGoes) {
    // Held by pointer so that the test can destroy the block in the middle, while the builder is
    // still listed as its user.
    auto owned = std::make_unique<FloatBlock>(Ramp(128), 1);
    source->mem = owned->block.get();
    waveLength->intValue = 64;
    waveLength->Fire();
    // 128 floats are two waves of 64, and the 4 levels make 8 entries.
    ASSERT_EQ(builder->GetLevels().size(), 8u);
    owned.reset();
    source->mem = nullptr;
    EXPECT_EQ(builder->GetSource(), nullptr);
    const std::vector<MemBlock*>* levels = bench.PullMemArray(builder, 0);
    ASSERT_NE(levels, nullptr);
    // Entry 3 is the second wave of level 1, so it starts at sample 64, whose value is 65.
    EXPECT_EQ(BlockFloats(*(*levels)[3]), Ramp(64, 65.0f));
    output->Clear();
    // The levels last until the next build. This one finds no source, so it drops them and still
    // announces once.
    waveLength->Fire();
    EXPECT_EQ(bench.PullMemArray(builder, 0), nullptr);
    EXPECT_EQ(output->arrivals.size(), 1u);
}

TEST_F(Builder, LosingTheSourceLinkEmptiesAndAnnounces) {
    FloatBlock block(Ramp(128), 1);
    source->mem = block.block.get();
    waveLength->intValue = 64;
    waveLength->Fire();
    ASSERT_FALSE(builder->GetLevels().empty());

    // Unplugging and replugging keep the link, so the builder can rebuild from the same source.
    // Removing the link is final: the levels go, the outputs are told once and the block loses its
    // user.
    builder->Unplug();
    EXPECT_TRUE(builder->GetLevels().empty());
    EXPECT_TRUE(block.block->m_users.empty());
    builder->Replug();
    EXPECT_EQ(builder->GetLevels().size(), 8u);

    output->Clear();
    bench.Unlink(sourceLink);
    EXPECT_TRUE(builder->GetLevels().empty());
    EXPECT_EQ(output->arrivals.size(), 1u);
    EXPECT_TRUE(block.block->m_users.empty());
}

// ---------------------------------------------------------------------------
// Release protocol across components

// owner -> slicer A -> entry 0 -> slicer B, and a holder of B's slice 1.
class SlicerChain : public ::testing::Test {
protected:
    // The lengths and indices are set but not fired. They are pulled when an announcement of the
    // owner travels down the chain: 32 floats become 4 slices of 8, the first of them becomes 4
    // slices of 2, and the holder takes slice 1 of those.
    void SetUp() override {
        owner = new TestMemOwner(&bench.Root());
        bench.Root().GetContents().AddInst(owner);
        first = bench.Create<CInstMemToMemArray>(362);
        bench.Join(owner, 0, first, 0);
        bench.Feed(first, 1, ConnectorType::Int)->intValue = 8;
        auto* entry = bench.Create<CInstMemArrayGetAt>(361);
        bench.Join(first, 0, entry, 0);
        bench.Feed(entry, 1, ConnectorType::Int)->intValue = 0;
        second = bench.Create<CInstMemToMemArray>(362);
        bench.Join(entry, 0, second, 0);
        bench.Feed(second, 1, ConnectorType::Int)->intValue = 2;
        holder = bench.Create<CInstMemGetAt>(346);
        bench.Join(second, 0, holder, 0);
        bench.Feed(holder, 1, ConnectorType::Int)->intValue = 1;
    }

    ComponentBench bench;
    TestMemOwner* owner = nullptr;
    CInstMemToMemArray* first = nullptr;
    CInstMemToMemArray* second = nullptr;
    CInstMemGetAt* holder = nullptr;
};

TEST_F(SlicerChain, ReplacedSourceGivesSlicesOfTheNewBlockInEitherOrder) {
    // The announcing round comes first and fills the chain, so the destroying round has a block
    // that is really in use.
    for (const bool announceFirst : {true, false}) {
        SCOPED_TRACE(announceFirst);
        const Floats samples = Ramp(32, announceFirst ? 100.0f : 200.0f);
        // Called in the destroying round alone, between the loss of the old block and the making
        // of the new one. No trigger has been sent by then, so the chain can have emptied only
        // through the notice of the destroyed blocks.
        owner->afterDestroy = [&] {
            // Destroyed before the announcement: the whole chain has let go.
            EXPECT_TRUE(first->GetSlices().empty());
            EXPECT_TRUE(second->GetSlices().empty());
            EXPECT_EQ(holder->R2L_GetMem(0, 0), nullptr);
        };
        if (announceFirst)
            owner->ReplaceAnnouncingFirst(samples, 1);
        else
            owner->ReplaceDestroyingFirst(samples, 1);
        ASSERT_EQ(first->GetSlices().size(), 4u);
        EXPECT_EQ(first->GetSource(), owner->GetBlock());
        ASSERT_EQ(second->GetSlices().size(), 4u);
        // The second slicer depends on a slice of the first, not on the owner's block, so the
        // notice has to pass from block to slice to slice.
        EXPECT_EQ(second->GetSource(), first->GetSlices()[0]);
        const MemBlock* held = holder->R2L_GetMem(0, 0);
        ASSERT_NE(held, nullptr);
        // Slice 1 of two floats starts at float 2 of the first slice, which is also float 2 of the
        // source: 102 and 103 in the first round, 202 and 203 in the second.
        EXPECT_EQ(BlockFloats(*held), (Floats{samples[2], samples[3]}));
        EXPECT_EQ(owner->GetBlock()->m_users, (std::vector<CInst*>{first}));
    }
}

TEST_F(SlicerChain, SourceDestroyedWithoutATriggerEmptiesTheChain) {
    owner->ReplaceAnnouncingFirst(Ramp(32), 1);
    ASSERT_NE(holder->R2L_GetMem(0, 0), nullptr);
    // Drop sends no trigger, so the null answers below rest on the release notice alone.
    owner->Drop();
    EXPECT_EQ(bench.PullMemArray(first, 0), nullptr);
    EXPECT_EQ(bench.PullMemArray(second, 0), nullptr);
    EXPECT_EQ(bench.PullMem(holder, 0), nullptr);
    EXPECT_EQ(first->GetSource(), nullptr);
    EXPECT_EQ(second->GetSource(), nullptr);
}

TEST_F(SlicerChain, DeletedOwnerLeavesNoBlockHeld) {
    owner->ReplaceAnnouncingFirst(Ramp(32), 1);
    ASSERT_NE(holder->R2L_GetMem(0, 0), nullptr);
    // Deleting the owner destroys its block inside the destructor, and the far end of the chain
    // has to hear of that too.
    bench.Delete(owner);
    EXPECT_EQ(bench.PullMem(holder, 0), nullptr);
    EXPECT_TRUE(second->GetSlices().empty());
}

TEST_F(SlicerChain, HolderLeavesTheUserListWhenItLetsGo) {
    owner->ReplaceAnnouncingFirst(Ramp(32), 1);
    MemBlock* slice = second->GetSlices()[1];
    EXPECT_EQ(slice->m_users, (std::vector<CInst*>{holder}));
    // The slice belongs to the second slicer and lives on, so its user list can still be read
    // after the holder has let go.
    holder->Unplug();
    EXPECT_EQ(holder->R2L_GetMem(0, 0), nullptr);
    EXPECT_TRUE(slice->m_users.empty());
    // Plugged in again first, so that the deletion is tried on a holder that is back in the chain.
    holder->Replug();
    bench.Delete(holder);
    EXPECT_TRUE(slice->m_users.empty());
}

}  // namespace
