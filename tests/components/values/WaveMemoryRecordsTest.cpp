// Own-data records written by tests/data/wave_memory/make_fixtures.py from
// the stored layouts: each loads as specified and saves the newest layout; a
// length or count that cannot be in the record is the archive's error, raised
// before anything is allocated (this binary aborts on requests above 64 MiB).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstIntArrays.h"
#include "components/values/InstMemBlocks.h"
#include "components/values/InstWaveArray.h"
#include "core/MemBlock.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

// The name includes the extension, because one case reads two files: ".rec" is the input and
// ".saved" the bytes expected back.
Bytes ReadWaveFixture(const std::string& name) {
    return ReadRecordFixture("wave_memory", name);
}

// Copies the samples out so that they compare by value with a float list; the block itself is just
// a pointer and a size.
Floats RecordFloats(const MemBlock& block) {
    return Floats(block.GetFloats(), block.GetFloats() + block.GetFloatCount());
}

class WaveMemoryRecords : public ::testing::Test {
protected:
    // Loads the record, checks it was read to its end, and that the save of
    // what loaded is the newest layout of the same content.
    template <typename T>
    T* Load(const std::string& name, int id, short version) {
        // Starts at 1 so that a load which never reports its remaining byte count fails the check
        // for 0.
        uint64_t bytesLeft = 1;
        T* component = bench.LoadData<T>(id, ReadWaveFixture(name + ".rec"), version, &bytesLeft);
        EXPECT_NE(component, nullptr);
        EXPECT_EQ(bytesLeft, 0u);
        // EXPECT lets execution go on after a null, so the save needs this guard. ASSERT cannot be
        // used here: it returns without a value, and this method returns the component. Callers
        // assert on the result instead.
        if (component) {
            EXPECT_EQ(bench.SaveData(component), ReadWaveFixture(name + ".saved"));
        }
        return component;
    }

    // GoogleTest builds a new fixture object per test, so loaded components are shared within a
    // test but not between tests.
    ComponentBench bench;
};

TEST_F(WaveMemoryRecords, CreatorLoadsItsSamples) {
    struct Case {
        std::string name;
        short version;
        // No value means that the output must give a null block; the channel count of such a row
        // is not looked at.
        std::optional<int32_t> size;
        int32_t channels;
    };
    const Case cases[] = {
        {"creator_v105", 105, 12, 1},
        {"creator_v105_empty", 105, std::nullopt, 0},
        {"creator_v106", 106, 10, 2},
        {"creator_v106_empty", 106, std::nullopt, 0},
        {"creator_v106_negative", 106, std::nullopt, 0},
        {"creator_v156", 156, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* creator = Load<CInstMemCreate>(c.name, 344, c.version);
        ASSERT_NE(creator, nullptr);
        const MemBlock* block = bench.PullMem(creator, 0);
        // Checks both directions, a missing block and an unexpected one. It must be an ASSERT,
        // since the lines below dereference the size.
        ASSERT_EQ(block != nullptr, c.size.has_value());
        if (!block)
            continue;
        EXPECT_EQ(block->m_size, *c.size);
        EXPECT_EQ(block->m_channels, c.channels);
        // The rows with a block hold 12 or 10 bytes, and both round up to one unit of 16. A row
        // with more than 16 bytes would need its own expected capacity.
        EXPECT_EQ(creator->GetBuffer().GetCapacity(), 16u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->m_data) % 16, 0u);
    }
    // The samples as stored; announced after the load.
    auto* creator = Load<CInstMemCreate>("creator_v105", 344, 105);
    // Watching starts after the load and before the pending inits run, so the single arrival comes
    // from the init. The creators loaded in the loop above are not watched and cannot add to the
    // count.
    TriggerRecorder* output = bench.Watch(creator, {0});
    bench.RunPendingInits();
    EXPECT_EQ(output->arrivals.size(), 1u);
    EXPECT_EQ(RecordFloats(*bench.PullMem(creator, 0)), (Floats{0.5f, -1.0f, 2.0f}));
}

TEST_F(WaveMemoryRecords, WaveArrayLoadsItsSlots) {
    struct Case {
        std::string name;
        short version;
        int32_t channels;
        std::vector<Floats> slots;  // empty: an empty slot
        // One entry per slot. The numbers need not follow from the samples: wave_array_v88 expects
        // 7 for four floats in two channels, where division would give 2, and
        // wave_array_v87_no_channels expects 0 for three floats in one channel.
        Ints frames;
    };
    const Floats a{1, 2, 3, 4};
    const Floats b{-0.5f, 0.25f};
    const Floats c{7, 8, 9};
    const Case cases[] = {
        {"wave_array_v84", 84, 2, {a, {}, b}, {2, 0, 1}},
        {"wave_array_v85", 85, 1, {c, {}}, {3, 0}},
        {"wave_array_v87", 87, 2, {{}, a}, {0, 2}},
        {"wave_array_v87_no_channels", 87, 1, {c}, {0}},
        {"wave_array_v88", 88, 2, {a, {}, c}, {7, 0, 1}},
        {"wave_array_v88_mono_zero", 88, 1, {b}, {2}},
        {"wave_array_v88_no_slots", 88, 2, {}, {}},
        {"wave_array_v156", 156, 2, {a, {}, b}, {2, 0, 1}},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        auto* array = Load<CInstMemArraySetAt>(expected.name, 537, expected.version);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->GetChannels(), expected.channels);
        EXPECT_EQ(array->GetFrames(), expected.frames);
        // Stops the test on a mismatch, because the loop indexes both lists by the same position.
        ASSERT_EQ(array->GetSlots().size(), expected.slots.size());
        for (size_t i = 0; i < expected.slots.size(); ++i) {
            const MemBlock* slot = array->GetSlots()[i];
            ASSERT_EQ(slot == nullptr, expected.slots[i].empty());
            if (!slot)
                continue;
            EXPECT_EQ(RecordFloats(*slot), expected.slots[i]);
            EXPECT_EQ(slot->m_channels, expected.channels);
            // The block points straight at the buffer with the same index, so blocks and buffers
            // must stay aligned even across empty slots: in {a, {}, b} the third block uses buffer
            // 2, not buffer 1.
            EXPECT_EQ(slot->m_data, array->GetBuffers()[i].GetData());
        }
    }
}

TEST_F(WaveMemoryRecords, IntegerArrayAndPickersLoadTheirValues) {
    struct Case {
        std::string name;
        short version;
        Ints items;
    };
    // Version 88 is expected to load an empty list and 89 the stored numbers, so the boundary for
    // the items lies between these two rows.
    const Case arrays[] = {
        {"int_array_v88", 88, {}},
        {"int_array_v89", 89, {3, -12, 0}},
        {"int_array_v89_empty", 89, {}},
    };
    for (const Case& c : arrays) {
        SCOPED_TRACE(c.name);
        auto* array = Load<CInstIntArray>(c.name, 336, c.version);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->GetItems(), c.items);
    }
    auto* intValue = Load<CInstIntGetAt>("int_get_at_v94", 337, 94);
    // No input is fed, so -7 can come from nowhere but the record. ComputesAtInit must then be
    // false, or the init would replace the loaded value.
    EXPECT_EQ(bench.PullInt(intValue, 0), -7);
    EXPECT_FALSE(intValue->ComputesAtInit());
    auto* floatValue = Load<CInstFloatGetAt>("float_get_at_v94", 348, 94);
    EXPECT_EQ(bench.PullFloat(floatValue, 0), 2.5f);
}

// Records older than the stored value take it from the inputs after the
// load, without a trigger.
TEST_F(WaveMemoryRecords, OldPickerRecordsTakeTheirValueAtInit) {
    auto* intValue = Load<CInstIntGetAt>("int_get_at_v93", 337, 93);
    auto* floatValue = Load<CInstFloatGetAt>("float_get_at_v93", 348, 93);
    ASSERT_TRUE(intValue && floatValue);
    EXPECT_TRUE(intValue->ComputesAtInit());
    // Inputs are connected after the load and before the inits run, which is when the value is
    // taken. Index 1 of {4, 5} gives 5; the float picker has no index source and is expected to
    // give entry 0.
    bench.Feed(intValue, 0, ConnectorType::IntArray)->intArray = Ints{4, 5};
    bench.Feed(intValue, 1, ConnectorType::Int)->intValue = 1;
    bench.Feed(floatValue, 0, ConnectorType::FloatArray)->floatArray = Floats{0.75f};
    // Has to be attached before the inits run, otherwise the empty arrival list at the end would
    // prove nothing.
    TriggerRecorder* sent = bench.Watch(intValue, {0, 1});
    bench.RunPendingInits();
    EXPECT_EQ(bench.PullInt(intValue, 0), 5);
    EXPECT_EQ(bench.PullFloat(floatValue, 0), 0.75f);
    EXPECT_TRUE(sent->arrivals.empty());
}

TEST_F(WaveMemoryRecords, LengthsThatCannotBeThereAreArchiveErrors) {
    // Each row gives the fixture, component id, record version and expected exception cause.
    // Negative counts must end in the same endOfFile as huge ones, so a count has to be checked
    // before it is used as an unsigned size.
    ExpectRefusedRecords(bench, "wave_memory",
                         {
                             {"creator_huge", 344, 106, CArchiveException::endOfFile},
                             {"creator_short", 344, 105, CArchiveException::endOfFile},
                             {"wave_array_slots_huge", 537, 88, CArchiveException::endOfFile},
                             {"wave_array_floats_negative", 537, 88, CArchiveException::endOfFile},
                             {"wave_array_floats_huge", 537, 85, CArchiveException::endOfFile},
                             {"int_array_huge", 336, 89, CArchiveException::endOfFile},
                             {"int_array_negative", 336, 89, CArchiveException::endOfFile},
                         });
}

}  // namespace
