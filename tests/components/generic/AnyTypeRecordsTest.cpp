// Stored type data of the any-type components: records written by
// tests/data/anytype_records/make_records.py from the stored layouts, the
// fixed-type primitive ids, and crafted counts that must end the load before
// anything is reserved.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/generic/InstAllBase.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "tests/components/bench/RecordFixtures.h"
#include "tests/components/generic/GenericBench.h"

namespace {

using namespace generic_test;

std::vector<uint8_t> ReadFixture(const std::string& name) {
    return ReadRecordFixture("anytype_records", name);
}

std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (const int32_t value : values) {
        const auto bits = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}

// The primitive id that CInst::SaveBin writes first.
int SavedPrimitiveId(CInst* component) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        component->SaveBin(ar);
        ar.Close();
    }
    file.SeekToBegin();
    int16_t id = 0;
    file.Read(&id, sizeof id);
    return id;
}

class AnyTypeRecords : public ::testing::Test {
protected:
    ComponentBench bench;
};

TEST_F(AnyTypeRecords, LoadToTheirTypesAndSaveTheCurrentLayout) {
    struct Case {
        std::string name;
        int id;
        short version;
        std::vector<int> types;
        std::vector<int32_t> fixedInputs;
    };
    const Case cases[] = {
        {"add_v100", 1042, 100, {T, T, T}, {}},
        // Every input the user may fix whose choices hold Float is fixed.
        {"add_v130", 1042, 130, {F, F, F}, {0, 1}},
        {"add_v148", 1042, 148, {I, IA, IA}, {1}},
        {"abs_v156", 1166, 156, {FA, FA}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t bytesLeft = 1;
        auto* component = bench.LoadData<CInstAllBase>(c.id, ReadFixture(c.name + ".rec"), c.version, &bytesLeft);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(bytesLeft, 0u);
        EXPECT_EQ(PinTypes(component), c.types);
        EXPECT_EQ(component->GetFixedInputs(), c.fixedInputs);
        EXPECT_TRUE(component->GetFixedOutputs().empty());
        EXPECT_EQ(bench.SaveData(component), ReadFixture(c.name + ".saved"));
    }
}

// The one-type layout: a type outside a pin's choices leaves it alone, and
// without the flag nothing is fixed.
TEST_F(AnyTypeRecords, OneTypeRecords) {
    struct Case {
        int id;
        uint8_t flag;
        int32_t type;
        std::vector<int> types;
        std::vector<int32_t> fixedInputs;
    };
    const Case cases[] = {
        {1042, 0, IA, {IA, IA, IA}, {}},
        {1043, 1, S, {T, T, T}, {}},
        {1168, 1, FA, {FA, F}, {0}},
        {1168, 2, F, {FA, F}, {}},
        {1194, 1, F, {F, F, F}, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record = {c.flag};
        const std::vector<uint8_t> type = Int32s({c.type});
        record.insert(record.end(), type.begin(), type.end());
        auto* component = bench.LoadData<CInstAllBase>(c.id, record, 140);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(PinTypes(component), c.types) << c.id << " " << c.type;
        EXPECT_EQ(component->GetFixedInputs(), c.fixedInputs) << c.id << " " << c.type;
    }
}

// Every fixed-type id makes its class's generic component with the listed
// inputs fixed, input 0 first; "not read" ids leave stored data unread. The
// component is saved under the generic id.
TEST_F(AnyTypeRecords, FixedTypeIds) {
    struct Case {
        int id;
        int genericId;
        std::vector<int> types;
        std::vector<int32_t> fixedInputs;
        bool reads;
    };
    const Case cases[] = {
        {127, 1042, {T, T, T}, {}, true},
        {59, 1042, {F, F, F}, {0, 1}, true},
        {128, 1042, {S, S, S}, {0, 1}, false},
        {292, 1042, {I, I, I}, {0, 1}, true},
        {359, 1042, {FA, F, FA}, {0, 1}, false},
        {360, 1042, {FA, FA, FA}, {0, 1}, true},
        {63, 1043, {F, F, F}, {0, 1}, true},
        {291, 1043, {I, I, I}, {0, 1}, true},
        {548, 1043, {FA, F, FA}, {0, 1}, false},
        {549, 1043, {FA, FA, FA}, {0, 1}, true},
        {164, 1044, {T, T, T}, {}, true},
        {56, 1044, {F, F, F}, {0, 1}, true},
        {289, 1044, {I, I, I}, {0, 1}, true},
        {358, 1044, {FA, F, FA}, {0, 1}, false},
        {502, 1044, {FA, FA, FA}, {0, 1}, true},
        {174, 1045, {T, T, T}, {}, true},
        {66, 1045, {F, F, F}, {0, 1}, true},
        {290, 1045, {I, I, I}, {0, 1}, true},
        {173, 1170, {T, T, T}, {}, false},
        {301, 1170, {I, I, I}, {0, 1}, false},
        {58, 1046, {F, F, F}, {0, 1}, true},
        {299, 1046, {I, I, I}, {0, 1}, true},
        {57, 1047, {F, F, F}, {0, 1}, true},
        {300, 1047, {I, I, I}, {0, 1}, true},
        {302, 1166, {I, I}, {0}, false},
        {304, 1166, {F, F}, {0}, false},
        {547, 1166, {FA, FA}, {0}, false},
        {148, 1168, {FA, F}, {0}, false},
    };
    // Current type data that would make every pin Template and fix nothing.
    const std::vector<uint8_t> undecided = Int32s({0, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Created, before any load: the listed inputs are fixed.
        auto* created = bench.Create<CInstAllBase>(c.id);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetPrimitiveId(), c.genericId);
        EXPECT_EQ(created->GetFixedInputs(), c.fixedInputs);
        for (const int32_t pin : c.fixedInputs)
            EXPECT_EQ(created->m_inputs[pin]->GetType(), c.types[pin]);

        // Loaded from a record older than the type data.
        auto* old = bench.LoadData<CInstAllBase>(c.id, {}, 127);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(PinTypes(old), c.types);
        EXPECT_EQ(old->GetFixedInputs(), c.fixedInputs);
        EXPECT_EQ(SavedPrimitiveId(old), c.genericId);

        // Loaded from a current record: read only where the id reads.
        uint64_t bytesLeft = 0;
        auto* current = bench.LoadData<CInstAllBase>(c.id, undecided, 156, &bytesLeft);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(bytesLeft, c.reads ? 0u : undecided.size());
        if (!c.reads) {
            EXPECT_EQ(PinTypes(current), c.types);
            EXPECT_EQ(current->GetFixedInputs(), c.fixedInputs);
        } else {
            EXPECT_TRUE(current->GetFixedInputs().empty());
        }
        // Saved, it reads back as the generic component it is.
        auto* again = bench.LoadData<CInstAllBase>(c.genericId, bench.SaveData(current), 156);
        EXPECT_EQ(PinTypes(again), PinTypes(current));
        EXPECT_EQ(again->GetFixedInputs(), current->GetFixedInputs());
    }
}

// A count that is negative, or whose entries cannot be in the rest of the
// record, ends the load (endOfFile) before anything is reserved; nothing of
// the component is left behind.
TEST_F(AnyTypeRecords, CraftedCountsEndTheLoad) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"input types -1", Int32s({-1, 2, 2, 0, 0, 0})},
        {"input types 2^31-1", Int32s({2147483647, 2, 2, 0, 0, 0})},
        {"output types -1", Int32s({2, 2, 2, -1, 0, 0})},
        {"output types 2^31-1", Int32s({2, 2, 2, 2147483647, 0, 0})},
        {"fixed inputs -1", Int32s({0, 0, -1, 0, 0, 0})},
        {"fixed inputs 2^31-1", Int32s({0, 0, 2147483647, 0, 0, 0})},
        {"fixed outputs -1", Int32s({0, 0, 0, -1, 0, 0})},
        {"fixed outputs 2^31-1", Int32s({1, 2, 1, 2, 0, 2147483647})},
        {"one entry short", Int32s({0, 0, 0, 5, 1, 1})},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.record.size(), 24u) << c.name;
        const size_t before = bench.Root().GetContents().m_insts.size();
        try {
            bench.LoadData(1042, c.record, 156);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const CArchiveException& error) {
            EXPECT_EQ(error.m_cause, CArchiveException::endOfFile) << c.name;
        }
        EXPECT_EQ(bench.Root().GetContents().m_insts.size(), before) << c.name;
    }
}

TEST_F(AnyTypeRecords, QueuedForInitWhenLoaded) {
    CInst* component = bench.CreateAsLoaded(1042);
    const auto& queued = bench.Engine().m_initAfterLoad;
    EXPECT_NE(std::find(queued.begin(), queued.end(), component), queued.end());
    bench.RunPendingInits();
    EXPECT_EQ(PinTypes(component), (std::vector<int>{T, T, T}));
}

}  // namespace
