// Stored data of the any-type comparison, change detection, switches, gates
// and array tools: records written by tests/data/anytype_values/make_records.py
// from the stored layouts, what the loaded components hold, and crafted
// array counts that must end the load before anything is reserved (the
// binary runs with a 64 MB allocation cap).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "components/generic/InstAllCompare.h"
#include "components/generic/InstAllSwitches.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/generic/AnyTypeValueBench.h"

namespace {

using namespace anytype_test;

std::filesystem::path FixtureFolder() {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/data/anytype_values";
}

std::vector<uint8_t> ReadValueFixture(const std::string& name) {
    const std::filesystem::path path = FixtureFolder() / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Record {
    std::string name;
    int id;
    short version;
};

std::vector<Record> ReadIndex(const char* name = "index.txt") {
    std::ifstream in(FixtureFolder() / name);
    std::vector<Record> records;
    Record record;
    while (in >> record.name >> record.id >> record.version)
        records.push_back(record);
    return records;
}

class AnyTypeValueRecords : public ::testing::Test {
protected:
    CInst* Load(const std::string& name, int id, short version) {
        uint64_t bytesLeft = 1;
        CInst* component = bench.LoadData(id, ReadValueFixture(name + ".rec"), version, &bytesLeft);
        EXPECT_NE(component, nullptr) << name;
        EXPECT_EQ(bytesLeft, 0u) << name;
        return component;
    }

    ComponentBench bench;
};

// Each record loads whole and saves the bytes the script expects; what was
// saved loads again, under the generic id, to the same bytes.
TEST_F(AnyTypeValueRecords, LoadAndSaveAsTheScriptExpects) {
    const std::vector<Record> records = ReadIndex();
    ASSERT_GE(records.size(), 60u);
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        CInst* component = Load(r.name, r.id, r.version);
        ASSERT_NE(component, nullptr);
        const std::vector<uint8_t> saved = bench.SaveData(component);
        EXPECT_EQ(saved, ReadValueFixture(r.name + ".saved"));
        CInst* again = bench.LoadData(component->GetPrimitiveId(), saved, 156);
        EXPECT_EQ(bench.SaveData(again), saved);
    }
}

// From 132 on the kept value is loaded: the first trigger with the same value
// is blocked, a different one passes; an older record passes its first
// trigger.
TEST_F(AnyTypeValueRecords, ChangeDetectorKeepsTheLoadedValue) {
    struct Case {
        const char* name;
        short version;
        int32_t first;
        int passed;
    };
    const Case cases[] = {
        {"changed_int_v131", 131, -7, 1},
        {"changed_int_v132", 132, -7, 0},
        {"changed_int_v148", 148, -7, 0},
        {"changed_int_v156", 156, -7, 0},
        {"changed_int_v156", 156, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInst* changed = Load(c.name, 1058, c.version);
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(PinTypes(changed), (std::vector<int>{I, I}));
        TriggerRecorder* out = bench.Watch(changed, {0});
        BenchSource* source = bench.Feed(changed, 0, I);
        source->intValue = c.first;
        source->Fire();
        EXPECT_EQ(static_cast<int>(out->arrivals.size()), c.passed);
        EXPECT_EQ(bench.PullInt(changed, 0), c.first);
    }
    // Every kind answers what was stored.
    CInst* texts = Load("changed_texts_v148", 1058, 148);
    EXPECT_EQ(*texts->m_outputs[0]->GetStringArray(bench.NewTriggerId()),
              (std::vector<CString>{"a", "", CString(std::string("b\0c", 3))}));
    CInst* area = Load("changed_area_v132", 1058, 132);
    const Gdiplus::RectF* kept = area->m_outputs[0]->R2L_GetArea(bench.NewTriggerId());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, (Gdiplus::RectF{1, 2, 3.5f, -0.0f}));
    CInst* colour = Load("changed_colour_v156", 1058, 156);
    EXPECT_EQ(*colour->m_outputs[0]->GetColor(bench.NewTriggerId(), 0), 0x80112233u);
}

TEST_F(AnyTypeValueRecords, SwitchesHoldWhatWasStored) {
    CInst* sampled = Load("tswitch_ints_v156", 1053, 156);
    EXPECT_EQ(*sampled->m_outputs[0]->GetIntArray(bench.NewTriggerId()), (std::vector<int32_t>{1, 2}));
    CInst* area = Load("tswitch_area_v128", 1053, 128);
    EXPECT_EQ(*area->m_outputs[0]->R2L_GetArea(bench.NewTriggerId()), (Gdiplus::RectF{1, 2, 3.5f, -0.0f}));
    CInst* text = Load("tswitch_string_v149", 1053, 149);
    EXPECT_EQ(bench.PullString(text, 0), CString(std::string("h\xe9l\0lo", 6)));

    auto* lswitch = dynamic_cast<CInstAllLSwitch*>(Load("lswitch_v156", 1054, 156));
    ASSERT_NE(lswitch, nullptr);
    EXPECT_EQ(lswitch->GetSelectedInput(), 1);
    auto* select = dynamic_cast<CInstAllSelect*>(Load("select_v156", 1057, 156));
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->GetLastSelectorState());
}

// A sampling switch holding [1, 2] saves int32 2, 1, 2 after its type data.
TEST_F(AnyTypeValueRecords, SampledArrayLayout) {
    Wired wired = WireUp(bench, bench.Create(1053), {IA, Tr});
    wired.in[0]->intArray = std::vector<int32_t>{1, 2};
    wired.in[1]->Fire();
    // Types of both inputs and the output, input 0 fixed by the user, then the array.
    const std::vector<uint8_t> expected = Int32s({2, IA, Tr, 1, IA, 1, 0, 0, 2, 1, 2});
    EXPECT_EQ(bench.SaveData(wired.component), expected);
}

// A count that is negative, or whose elements cannot be in the rest of the
// record (4 bytes a number, at least 1 a text), ends the load (endOfFile)
// before anything is reserved; nothing of the component is left behind.
TEST_F(AnyTypeValueRecords, CraftedCountsEndTheLoad) {
    struct Case {
        int id;
        int type;
        std::vector<uint8_t> value;
    };
    std::vector<Case> cases;
    for (const int type : {FA, IA, SA}) {
        for (const int32_t count : {-1, kIntMax, kIntMin}) {
            std::vector<uint8_t> value = Int32s({count, 0, 0});
            cases.push_back({1058, type, value});
            cases.push_back({1053, type, value});
        }
    }
    // One element more than the rest can hold.
    cases.push_back({1058, FA, Int32s({3, 0, 0})});
    cases.push_back({1053, IA, Int32s({2, 7})});
    std::vector<uint8_t> texts = Int32s({4});
    texts.insert(texts.end(), {1, 'a', 0});
    cases.push_back({1058, SA, texts});
    auto expectEndOfFile = [&](int id, const std::vector<uint8_t>& record, short version) {
        const size_t before = bench.Root().GetContents().m_insts.size();
        try {
            bench.LoadData(id, record, version);
            ADD_FAILURE() << "loaded";
        } catch (const CArchiveException& error) {
            EXPECT_EQ(error.m_cause, CArchiveException::endOfFile);
        }
        EXPECT_EQ(bench.Root().GetContents().m_insts.size(), before);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " type " << c.type << " " << (&c - cases.data()));
        std::vector<uint8_t> record =
            c.id == 1058 ? TypeData({c.type}, {c.type}) : TypeData({c.type, Tr}, {c.type});
        record.insert(record.end(), c.value.begin(), c.value.end());
        expectEndOfFile(c.id, record, 156);
    }
    const std::vector<Record> crafted = ReadIndex("crafted.txt");
    EXPECT_EQ(crafted.size(), 12u);
    for (const Record& r : crafted) {
        SCOPED_TRACE(r.name);
        expectEndOfFile(r.id, ReadValueFixture(r.name + ".rec"), r.version);
    }
}

// A record cut short inside a value ends the load too.
TEST_F(AnyTypeValueRecords, RecordsCutShort) {
    const std::vector<Record> records = ReadIndex();
    for (const Record& r : records) {
        const std::vector<uint8_t> whole = ReadValueFixture(r.name + ".rec");
        if (whole.empty())
            continue;
        const std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
        EXPECT_THROW(bench.LoadData(r.id, cut, r.version), CArchiveException) << r.name;
    }
}

}  // namespace
