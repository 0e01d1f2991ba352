// Own-data records written by tests/data/float_arrays/make_fixtures.py from
// the stored layouts: each loads as specified and saves the newest layout;
// a count that cannot be in the record is the archive's error, raised before
// anything is reserved (this binary runs with a 64 MiB allocation limit that
// aborts on a larger request).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstFloatArrayStores.h"
#include "components/values/InstFloatArrayTransforms.h"
#include "components/values/InstSpectrum.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

using Floats = std::vector<float>;

// Fixture names here include their extension: ".rec" is the input and ".saved" the bytes expected
// after saving.
std::vector<uint8_t> ReadFixture(const std::string& name) {
    return ReadRecordFixture("float_arrays", name);
}

class FloatArrayRecords : public ::testing::Test {
protected:
    ComponentBench bench;
};

// Each record is loaded into a fresh component without linked inputs, so the values compared below
// come from the record and not from a computation.
TEST_F(FloatArrayRecords, LoadAsStoredAndSaveTheNewestLayout) {
    struct Case {
        std::string name;
        int id;
        // The version handed to the loader decides which layout it reads. The list is loaded once
        // as 76, where no items are expected, and once as 77, where its three items are.
        short version;
        Floats first;
        Floats second;
    };
    // Five values, a length that is not a power of two, so a loader that rounded the stored count
    // would fail. Both transform ids expect the same numbers because loading restores the pair
    // without transforming it.
    const Floats re{0.25f, 0, -0.25f, 0, 1.5f};
    const Floats im{0, -0.25f, 0, 0.25f, -2};
    const Case cases[] = {
        {"store_empty", 87, 156, {}, {}},
        {"store_three", 87, 156, {1.5f, -2, 3}, {}},
        {"store_negative", 87, 156, {}, {}},
        {"list_v76", 350, 76, {}, {}},
        {"list_v77", 350, 77, {1, 2.5f, -8}, {}},
        {"history", 449, 156, {4, 3, 2}, {}},
        {"norm_v102", 195, 102, {-1, 0.5f}, {}},
        {"fft_empty", 1195, 156, {}, {}},
        {"fft_five", 1195, 156, re, im},
        {"ifft_five", 1196, 156, re, im},
        {"to_mag_phase", 1197, 156, {5}, {0.9272952f}},
        {"from_mag_phase", 1198, 156, {0, 1}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a nonzero value so that a loader which did not set it would fail the check for
        // 0.
        uint64_t bytesLeft = 1;
        CInst* component = bench.LoadData(c.id, ReadFixture(c.name + ".rec"), c.version, &bytesLeft);
        ASSERT_NE(component, nullptr);
        // The record must be consumed to its last byte. In a longer archive, leftover bytes would
        // be read as the start of whatever follows.
        EXPECT_EQ(bytesLeft, 0u);
        // The store's output 0 answers a single element and the history's depends on a flag input,
        // so these two are compared through their accessors. The other components are compared
        // through their array outputs.
        if (auto* store = dynamic_cast<CInstFloatArray*>(component)) {
            EXPECT_EQ(Floats(store->GetBlock().begin(), store->GetBlock().end()), c.first);
        } else if (auto* history = dynamic_cast<CInstFloatArrayHistory*>(component)) {
            EXPECT_EQ(history->GetHistory(), c.first);
        } else {
            EXPECT_EQ(*bench.PullFloatArray(component, 0), c.first);
            // The second output exists to be compared on the pair components alone; the other rows
            // leave the second list empty.
            if (dynamic_cast<CInstFloatArrayPair*>(component)) {
                EXPECT_EQ(*bench.PullFloatArray(component, 1), c.second);
            }
        }
        // The whole saved record is compared byte for byte, so a change in layout, order or count
        // fails even when the values load correctly.
        EXPECT_EQ(bench.SaveData(component), ReadFixture(c.name + ".saved"));
    }
}

// A record older than the stored result computes it at init, and sends nothing.
TEST_F(FloatArrayRecords, OldNormalisedRecordComputesAtInit) {
    auto* norm = bench.LoadData<CInstFloatArrayNorm>(195, ReadFixture("norm_v101.rec"), 101);
    ASSERT_NE(norm, nullptr);
    // The flag is set by the load, before the pending init runs. Until then the pull below answers
    // an empty result, although an input is already linked.
    EXPECT_TRUE(norm->RecomputesAtInit());
    bench.Feed(norm, 0, ConnectorType::FloatArray)->floatArray = Floats{-4, 2, 1};
    TriggerRecorder* output = bench.Watch(norm, {0});
    EXPECT_TRUE(bench.PullFloatArray(norm, 0)->empty());
    bench.RunPendingInits();
    // The largest magnitude is 4, so -4, 2 and 1 become -1, 0.5 and 0.25.
    EXPECT_EQ(*bench.PullFloatArray(norm, 0), (Floats{-1, 0.5f, 0.25f}));
    EXPECT_TRUE(output->arrivals.empty());
    EXPECT_EQ(bench.SaveData(norm), ReadFixture("norm_v101.saved"));

    // A current record keeps what it stored.
    auto* current = bench.LoadData<CInstFloatArrayNorm>(195, ReadFixture("norm_v102.rec"), 102);
    // Normalising {7} would give {1}. Finding the stored pair after init shows that this record
    // did not compute.
    bench.Feed(current, 0, ConnectorType::FloatArray)->floatArray = Floats{7};
    bench.RunPendingInits();
    EXPECT_EQ(*bench.PullFloatArray(current, 0), (Floats{-1, 0.5f}));
}

// The rows separate two causes: a count larger than the remaining bytes is reported as endOfFile,
// a negative one as badIndex. The pair components are also tested on their second list, whose
// count is reached after the first list has been read.
TEST_F(FloatArrayRecords, CountsThatCannotBeThereAreArchiveErrors) {
    ExpectRefusedRecords(bench, "float_arrays",
                         {
                             {"store_huge", 87, 156, CArchiveException::endOfFile},
                             {"store_short", 87, 156, CArchiveException::endOfFile},
                             {"list_huge", 350, 77, CArchiveException::endOfFile},
                             {"list_negative", 350, 77, CArchiveException::badIndex},
                             {"history_huge", 449, 156, CArchiveException::endOfFile},
                             {"history_negative", 449, 156, CArchiveException::badIndex},
                             {"norm_huge", 195, 102, CArchiveException::endOfFile},
                             {"norm_negative", 195, 102, CArchiveException::badIndex},
                             {"fft_huge", 1195, 156, CArchiveException::endOfFile},
                             {"fft_negative_first", 1195, 156, CArchiveException::badIndex},
                             {"fft_negative_second", 1196, 156, CArchiveException::badIndex},
                             {"mag_phase_second_huge", 1197, 156, CArchiveException::endOfFile},
                         });
    // A huge count in a record too old to hold a list is never read.
    EXPECT_NE(bench.LoadData(350, ReadFixture("bad_list_huge.rec"), 76), nullptr);
}

}  // namespace
