// Own-data records written by tests/data/value_records/make_records.py from
// the stored layouts: each loads to its fields at its format version and
// saves to the bytes the script expects; a record cut short is an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/bench/RecordFixtures.h"
#include "components/values/InstBoolEdges.h"
#include "components/values/InstCounter.h"
#include "components/values/InstCounterUpDown.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"

namespace {

// Fixes the fixture folder, so that the tests name only the record.
std::vector<uint8_t> ReadFixture(const std::string& name) {
    return ReadRecordFixture("value_records", name);
}

// The tests fill this by position, so the order of the fields matters: {3, true, 9, 1, 1, 4,
// false} is count 3, going up, max 9, min 1, mode 1, reset value 4, inputs not read at init.
struct UpDownFields {
    int32_t count;
    bool goingUp;
    int32_t max;
    int32_t min;
    int32_t mode;
    int32_t resetValue;
    bool readsInputsAtInit;
};

void ExpectFields(const CInstCounterUpDown& counter, const UpDownFields& expected) {
    // Expectations and not assertions, so that one run reports every field that differs.
    EXPECT_EQ(counter.GetCount(), expected.count);
    EXPECT_EQ(counter.IsGoingUp(), expected.goingUp);
    EXPECT_EQ(counter.GetMax(), expected.max);
    EXPECT_EQ(counter.GetMin(), expected.min);
    EXPECT_EQ(counter.GetMode(), expected.mode);
    EXPECT_EQ(counter.GetResetValue(), expected.resetValue);
    EXPECT_EQ(counter.ReadsInputsAtInit(), expected.readsInputsAtInit);
}

class ValueRecords : public ::testing::Test {
protected:
    ComponentBench bench;
};

TEST_F(ValueRecords, LoadToTheirFieldsAndSaveTheNewestLayout) {
    struct Case {
        std::string name;
        int id;
        short version;
        std::function<void(CInst*)> check;
    };
    // Returns a check that holds its own copy of the expected state, because it runs long after
    // this call has returned. Rising and falling edges are different classes, so the cast finds
    // out which one was loaded.
    auto edgeState = [](bool expected) {
        return [expected](CInst* component) {
            if (auto* rising = dynamic_cast<CInstBoolToTrue*>(component))
                EXPECT_EQ(rising->GetState(), expected);
            else
                EXPECT_EQ(dynamic_cast<CInstBoolToFalse*>(component)->GetState(), expected);
        };
    };
    auto count = [](int32_t expected) {
        return [expected](CInst* component) { EXPECT_EQ(dynamic_cast<CInstCounter*>(component)->GetCount(), expected); };
    };
    // The edge and simple counter records come in pairs around the version that first stores the
    // field. The counter at 74 has no count and starts at 0, while at 75 it reads 12345; the edge
    // states change in the same way between 39 and 40.
    const Case cases[] = {
        {"bool_to_true_v39", 197, 39, edgeState(false)},
        {"bool_to_true_v40", 197, 40, edgeState(true)},
        {"bool_to_false_v39", 198, 39, edgeState(false)},
        {"bool_to_false_v40", 198, 40, edgeState(true)},
        {"counter_v74", 326, 74, count(0)},
        {"counter_v75", 326, 75, count(12345)},
        {"counter_updown_v102", 257, 102,
         [](CInst* component) {
             ExpectFields(*dynamic_cast<CInstCounterUpDown*>(component), {3, true, 9, 1, 1, 4, false});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 1 so that the check for 0 fails if the load never writes it.
        uint64_t bytesLeft = 1;
        CInst* component = bench.LoadData(c.id, ReadFixture(c.name + ".rec"), c.version, &bytesLeft);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(bytesLeft, 0u);
        c.check(component);
        // No version is given for saving, so a record loaded from an old layout is compared with
        // the bytes of the newest one.
        EXPECT_EQ(bench.SaveData(component), ReadFixture(c.name + ".saved"));
    }
}

// The old record keeps its count and direction and takes the limits, mode
// and reset value from the inputs when it initialises after the load.
TEST_F(ValueRecords, OldUpDownRecordReadsItsSettingsAtInit) {
    auto* counter = bench.LoadData<CInstCounterUpDown>(257, ReadFixture("counter_updown_v101.rec"), 101);
    ASSERT_NE(counter, nullptr);
    // Straight after the load only count and direction are known. The four settings are still 0,
    // and the flag says that init has to fetch them.
    ExpectFields(*counter, {7, false, 0, 0, 0, 0, true});
    // Max, min, mode and reset value for inputs 2 to 5. The reset value 15 lies above the max of
    // 10 and comes out as 10 below.
    const int32_t inputs[] = {10, -3, 2, 15};
    for (int pin = 2; pin <= 5; ++pin)
        bench.Feed(counter, pin, ConnectorType::Int)->intValue = inputs[pin - 2];
    // The sources must be linked before this call, because it is here that the settings are read.
    // The count of 7 and the downward direction survive it.
    counter->OnInit();
    ExpectFields(*counter, {7, false, 10, -3, 2, 10, true});
    EXPECT_EQ(bench.SaveData(counter), ReadFixture("counter_updown_v101.saved"));

    // A current record does not read them.
    auto* current = bench.RoundTrip(counter, 156);
    // A different max on the input, which would show up as 99 if the saved record still asked for
    // its inputs.
    bench.Feed(current, 2, ConnectorType::Int)->intValue = 99;
    current->OnInit();
    EXPECT_EQ(current->GetMax(), 10);
}

// The component queues its init while a schematic loads.
TEST_F(ValueRecords, UpDownCounterQueuesItsInitWhenLoaded) {
    CInst* counter = bench.CreateAsLoaded(257);
    const auto& queued = bench.Engine().m_initAfterLoad;
    EXPECT_NE(std::find(queued.begin(), queued.end(), counter), queued.end());
    // Runs the init that the load left waiting, so that none is pending when the test ends.
    bench.RunPendingInits();
}

TEST_F(ValueRecords, RecordCutShortIsAnEndOfFileError) {
    struct Case {
        std::string name;
        int id;
        short version;
    };
    const Case cases[] = {
        {"bool_to_true_v40", 197, 40},
        {"bool_to_false_v40", 198, 40},
        {"counter_v75", 326, 75},
        {"counter_updown_v101", 257, 101},
        {"counter_updown_v102", 257, 102},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ReadFixture(c.name + ".rec");
        ASSERT_FALSE(bytes.empty()) << c.name;
        // One missing byte is enough: the last field can no longer be read in full, and the load
        // must not fill it with a default.
        bytes.pop_back();
        // Counted before the load so that the check after it can show that a failed load leaves no
        // half-read component in the root.
        const size_t before = bench.Root().GetContents().m_insts.size();
        try {
            bench.LoadData(c.id, bytes, c.version);
            // Reached only when the load did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << c.name << " loaded";
        } catch (const CArchiveException& error) {
            EXPECT_EQ(error.m_cause, CArchiveException::endOfFile) << c.name;
        }
        EXPECT_EQ(bench.Root().GetContents().m_insts.size(), before) << c.name;
    }
}

}  // namespace
