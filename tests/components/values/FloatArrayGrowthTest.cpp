// Growth driven by pin values is refused past 2^31 - 1 bytes of storage:
// nothing changes and nothing is sent (the resampler and the curves are left
// empty). This binary runs with a 64 MiB allocation limit that aborts on a
// larger request, so any attempt to allocate fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/values/FloatLists.h"
#include "components/values/InstBiquadCurves.h"
#include "components/values/InstFloatArrayStores.h"
#include "components/values/InstFloatArrayTransforms.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;
// As a count of floats this asks for 8589934588 bytes, about four times the limit.
constexpr int32_t kIntMax = 2147483647;

class FloatArrayGrowth : public ::testing::Test {
protected:
    ComponentBench bench;
};

TEST_F(FloatArrayGrowth, ListSetAndInsertAtTheLargestIndex) {
    auto* list = bench.Create<CInstFloatArray2>(350);
    bench.Feed(list, 0, ConnectorType::Float)->floatValue = 1.0f;
    BenchSource* index = bench.Feed(list, 1, ConnectorType::Int);
    BenchSource* set = bench.Feed(list, 2, ConnectorType::Trigger);
    BenchSource* insert = bench.Feed(list, 5, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(list, {0, 1, 2});
    // Setting index 2 of an empty list pads it to {0, 0, 1}, which gives the refused edits
    // contents to preserve. The recorder is cleared afterwards so that it holds nothing but what
    // they send.
    index->intValue = 2;
    set->Fire();
    outputs->Clear();
    // An edit at index i needs i + 1 elements. For 536870911 that is 536870912 floats or
    // 2147483648 bytes, one byte past the limit; for the largest int, i + 1 does not even fit in
    // an int32_t.
    for (const int32_t at : {kIntMax, 536870911}) {
        index->intValue = at;
        set->Fire();
        insert->Fire();
    }
    EXPECT_EQ(list->GetItems(), (Floats{0, 0, 1}));
    EXPECT_TRUE(outputs->arrivals.empty());
}

TEST_F(FloatArrayGrowth, StoreSizeAndHistoryLength) {
    auto* store = bench.Create<CInstFloatArray>(87);
    BenchSource* size = bench.Feed(store, 0, ConnectorType::Int);
    size->intValue = 3;
    size->Fire();
    // The refused size must leave the three elements in place, neither emptying nor truncating the
    // block.
    size->intValue = kIntMax;
    size->Fire();
    EXPECT_EQ(store->GetBlock().size(), 3u);

    auto* history = bench.Create<CInstFloatArrayHistory>(449);
    BenchSource* length = bench.Feed(history, 0, ConnectorType::Int);
    TriggerRecorder* output = bench.Watch(history, {0});
    length->intValue = 2;
    length->Fire();
    // Growing to 2 sends a trigger of its own, which must not be counted against the refused
    // length.
    output->Clear();
    length->intValue = kIntMax;
    length->Fire();
    EXPECT_EQ(history->GetHistory(), (Floats{0, 0}));
    EXPECT_TRUE(output->arrivals.empty());
}

TEST_F(FloatArrayGrowth, ResampleLength) {
    auto* resampler = bench.Create<CInstFloatArrayResample>(529);
    BenchSource* array = bench.Feed(resampler, 0, ConnectorType::FloatArray);
    BenchSource* length = bench.Feed(resampler, 1, ConnectorType::Int);
    TriggerRecorder* output = bench.Watch(resampler, {0});
    array->floatArray = Floats{1, 2};
    length->intValue = kIntMax;
    length->Fire();
    // This resampler has computed nothing before, so an empty result here means that the refused
    // length produced no output at all.
    EXPECT_TRUE(bench.PullFloatArray(resampler, 0)->empty());
    EXPECT_TRUE(output->arrivals.empty());
}

TEST_F(FloatArrayGrowth, BiquadPoints) {
    // The same class is created under both ids, and the limit has to hold for each.
    for (const int id : {356, 357}) {
        auto* curve = bench.Create<CInstBiquadCurve>(id);
        BenchSource* points = bench.Feed(curve, 8, ConnectorType::Int);
        TriggerRecorder* output = bench.Watch(curve, {0});
        points->intValue = kIntMax;
        points->Fire();
        EXPECT_TRUE(curve->GetArray().empty());
        EXPECT_TRUE(output->arrivals.empty());
        // The refusal leaves the computation early, and that path has to release the stream lock
        // as well. A lock still held here would stay with this thread after the trigger returned.
        EXPECT_FALSE(HoldsStreamLock());
        // The first pull of a fresh curve computes too.
        auto* pulled = bench.Create<CInstBiquadCurve>(id);
        // No trigger is fired on this curve, so the pull below is what starts the computation.
        bench.Feed(pulled, 8, ConnectorType::Int)->intValue = kIntMax;
        EXPECT_TRUE(bench.PullFloatArray(pulled, 0)->empty());
        EXPECT_FALSE(HoldsStreamLock());
    }
}

// The limits themselves, without allocating near them.
TEST(FloatLists, StorageLimit) {
    // 536870911 floats take 2147483644 bytes, and one more makes 2147483648, just over 2^31 - 1.
    // For doubles the last count that fits is 268435455, with 2147483640 bytes.
    EXPECT_TRUE(FitsStorage(536870911, 4));
    EXPECT_FALSE(FitsStorage(536870912, 4));
    EXPECT_TRUE(FitsStorage(268435455, 8));
    EXPECT_FALSE(FitsStorage(268435456, 8));
    // A negative count has to be refused as it is; converted to an unsigned size it would become
    // enormous.
    EXPECT_FALSE(FitsStorage(-1, 4));
    Floats list{1};
    // The refused resize must leave the list at {1}: the insert that follows gives {2, 1}, which
    // would not hold if the list had been touched.
    EXPECT_FALSE(TryResizeFloats(list, 536870912));
    EXPECT_TRUE(TryInsertFloat(list, 0, 2.0f));
    EXPECT_EQ(list, (Floats{2, 1}));
    // The allocating variant reports refusal with a null pointer instead of false.
    EXPECT_EQ(TryAllocateFloats(kIntMax), nullptr);
    std::vector<double> scratch;
    EXPECT_FALSE(TryResizeDoubles(scratch, 268435456));
}

}  // namespace
