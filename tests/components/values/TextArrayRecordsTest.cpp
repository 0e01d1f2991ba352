// Own-data records written by tests/data/text_arrays/make_fixtures.py from
// the stored layouts: each loads as its layout says and saves the newest layout.
// This binary runs with a 64 MiB allocation limit that aborts on a larger
// request, so a count or an index that made the components try to allocate
// beyond it fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/FloatLists.h"
#include "components/values/InstTextArrays.h"
#include "components/values/InstValueLists.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/bench/RecordFixtures.h"
#include "tests/components/values/TextListHelpers.h"

namespace {

using Ints = std::vector<int32_t>;
using Floats = std::vector<float>;

std::vector<uint8_t> ReadFixture(const std::string& name) {
    return ReadRecordFixture("text_arrays", name);
}

// The bytes the script's bytes_of gives.
std::string BytesOf(int length, int seed) {
    std::string bytes;
    for (int i = 0; i < length; ++i)
        bytes += static_cast<char>((seed + 7 * i) % 256);
    return bytes;
}

class TextArrayRecords : public ::testing::Test {
protected:
    ComponentBench bench;
};

TEST_F(TextArrayRecords, LoadAsStoredAndSaveTheNewestLayout) {
    struct Case {
        std::string name;
        int id;
        short version;
        // Output 0 as a text, output 1 (the count) and output 2 (the
        // contents) of the queues and stacks; the items of the store.
        std::string head;
        int32_t count;
        Strings contents;
    };
    const Strings store{"", BytesOf(254, 1), BytesOf(255, 2), BytesOf(70000, 3)};
    const Case cases[] = {
        {"store_v69", 338, 69, "", 0, {}},
        {"store_v70", 338, 70, "", 4, store},
        {"reader_v94", 273, 94, "kept \xE9", 0, {}},
        {"float_stack_v109", 238, 109, "0", 0, {}},
        {"float_stack_v110", 238, 110, "3", 3, {"3", "-2", "1.5"}},
        {"float_queue_v109", 559, 109, "0.25", 3, {"0.25", "-8", "1e+30"}},
        {"int_queue", 587, 156, "1", 3, {"1", "2", "3"}},
        {"int_stack", 588, 156, "3", 3, {"3", "2", "1"}},
        {"string_queue", 589, 156, "a", 3, {"a", "", std::string("\xE9\0z", 3)}},
        {"string_stack", 590, 156, BytesOf(300, 4), 3, {BytesOf(300, 4), "yy", "x"}},
    };
    auto text = [](float value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t bytesLeft = 1;
        CInst* component = bench.LoadData(c.id, ReadFixture(c.name + ".rec"), c.version, &bytesLeft);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(bytesLeft, 0u);
        if (auto* items = dynamic_cast<CInstStringArray*>(component)) {
            EXPECT_EQ(ToStrings(items->GetItems()), c.contents);
        } else if (c.id == 273) {
            EXPECT_EQ(bench.PullString(component, 0).Bytes(), c.head);
        } else {
            EXPECT_EQ(bench.PullInt(component, 1), c.count);
            Strings contents;
            if (const Floats* floats = bench.PullFloatArray(component, 2)) {
                for (const float value : *floats)
                    contents.push_back(text(value));
                EXPECT_EQ(text(bench.PullFloat(component, 0)), c.head);
            } else if (const Ints* ints = bench.PullIntArray(component, 2)) {
                for (const int32_t value : *ints)
                    contents.push_back(std::to_string(value));
                EXPECT_EQ(std::to_string(bench.PullInt(component, 0)), c.head);
            } else {
                contents = *ToStrings(bench.PullStringArray(component, 2));
                EXPECT_EQ(bench.PullString(component, 0).Bytes(), c.head);
            }
            EXPECT_EQ(contents, c.contents);
        }
        EXPECT_EQ(bench.SaveData(component), ReadFixture(c.name + ".saved"));
    }
}

// A record older than the stored element fetches it at init, and sends
// nothing.
TEST_F(TextArrayRecords, OldReaderRecordFetchesAtInit) {
    auto* reader = bench.LoadData<CInstStringGetAt>(273, ReadFixture("reader_v93.rec"), 93);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->RecomputesAtInit());
    bench.Feed(reader, 0, ConnectorType::StringArray)->stringArray = ToTexts({"zero", "one", "two"});
    bench.Feed(reader, 1, ConnectorType::Int)->intValue = 2;
    TriggerRecorder* outputs = bench.Watch(reader, {0, 1});
    EXPECT_EQ(bench.PullString(reader, 0).Bytes(), "");
    bench.RunPendingInits();
    EXPECT_EQ(bench.PullString(reader, 0).Bytes(), "two");
    EXPECT_TRUE(outputs->arrivals.empty());
    EXPECT_EQ(bench.SaveData(reader), ReadFixture("reader_v93.saved"));

    // A current record keeps what it stored.
    auto* current = bench.LoadData<CInstStringGetAt>(273, ReadFixture("reader_v94.rec"), 94);
    EXPECT_FALSE(current->RecomputesAtInit());
    bench.Feed(current, 0, ConnectorType::StringArray)->stringArray = ToTexts({"other"});
    bench.RunPendingInits();
    EXPECT_EQ(bench.PullString(current, 0).Bytes(), "kept \xE9");
}

// Hostile counts are the archive's error, raised before anything is
// reserved; a count in a record too old to hold a list is never read.
class TextArrayMends : public TextArrayRecords {};

TEST_F(TextArrayMends, CountsThatCannotBeThere) {
    ExpectRefusedRecords(bench, "text_arrays",
                         {
                             {"store_huge", 338, 156, CArchiveException::endOfFile},
                             {"store_negative", 338, 156, CArchiveException::badIndex},
                             {"int_queue_negative", 587, 156, CArchiveException::badIndex},
                             {"string_stack_huge", 590, 156, CArchiveException::endOfFile},
                             {"float_stack_short", 238, 156, CArchiveException::endOfFile},
                             {"reader_huge_text", 273, 156, CArchiveException::endOfFile},
                         });
    EXPECT_NE(bench.LoadData(338, ReadFixture("bad_store_huge.rec"), 69), nullptr);
    EXPECT_NE(bench.LoadData(238, ReadFixture("bad_float_stack_short.rec"), 109), nullptr);
}

// Set and insert at indexes whose growth would need more than 2^31 - 1 bytes
// are refused like a negative index: nothing changes, nothing is sent.
TEST_F(TextArrayMends, GrowthFromIndexes) {
    auto* store = bench.Create<CInstStringArray>(338);
    bench.Feed(store, 0, ConnectorType::String)->stringValue = "v";
    BenchSource* index = bench.Feed(store, 1, ConnectorType::Int);
    TriggerRecorder* outputs = bench.Watch(store, {0, 1, 2});
    index->intValue = 2;
    store->L2R_TriggerId(bench.NewTriggerId(), 2);
    outputs->Clear();
    // An index of kMaxStorageBytes / sizeof(CString) makes one text more than
    // the storage limit holds (67108863 in the 64-bit build).
    const auto pastTheLimit = static_cast<int32_t>(kMaxStorageBytes / static_cast<int64_t>(sizeof(CString)));
    for (const int32_t at : {2147483647, 1073741824, pastTheLimit}) {
        index->intValue = at;
        store->L2R_TriggerId(bench.NewTriggerId(), 2);
        store->L2R_TriggerId(bench.NewTriggerId(), 5);
    }
    EXPECT_EQ(ToStrings(store->GetItems()), (Strings{"", "", "v"}));
    EXPECT_TRUE(outputs->arrivals.empty());
}

}  // namespace
