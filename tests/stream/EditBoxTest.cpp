// The edit box: its stored record by value type and version, the text it
// takes as its value, and the values and triggers it passes on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "components/generic/InstAllEdit.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/StateData.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Width(float width) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &width, 4);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(EditBox, RecordsOfEachTypeRoundTripByteForByte) {
    ComponentBench bench;
    const Bytes head = Join({Width(12.5f), {1, 0}});
    struct Case {
        int id;
        Bytes value;
    };
    const Case cases[] = {
        {11, {0x00, 0x00, 0xC0, 0x3F}},   // 1.5f
        {29, {0x80, 0x01, 0x00, 0x00}},   // 384
        {406, {1}},                       // true
        {88, {3, 'a', 'b', 'c'}},         // "abc"
        {118, {0x00, 0x00, 0x80, 0xBF}},  // an old Float box: -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Bytes record = Join({head, c.value});
        CInst* box = bench.LoadData(c.id, record, 156);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(bench.SaveData(box), record);
    }
    auto* text = bench.LoadData<CInstAllEdit>(88, Join({head, {3, 'a', 'b', 'c'}}), 156);
    EXPECT_EQ(text->GetText(), "abc");
    auto* number = bench.LoadData<CInstAllEdit>(11, Join({head, {0x00, 0x00, 0xC0, 0x3F}}), 156);
    EXPECT_EQ(number->GetFloatValue(), 1.5f);
    EXPECT_EQ(number->GetPrimitiveId(), 11);
    auto* old = bench.LoadData<CInstAllEdit>(119, Join({head, {7, 0, 0, 0}}), 156);
    EXPECT_EQ(old->GetPrimitiveId(), 29);
    EXPECT_EQ(old->GetIntValue(), 7);
}

TEST(EditBox, OlderVersionsReadFewerFields) {
    ComponentBench bench;
    struct Case {
        short version;
        Bytes record;
        float width;
        Bytes saved;
    };
    const Case cases[] = {
        {3, {0x05, 0, 0, 0}, 10.0f, Join({Width(10.0f), {0, 0, 5, 0, 0, 0}})},
        // Shown at version 53: a panel without a layout.
        {53, Join({Width(0.25f), {1}, {9, 0, 0, 0}}), 1.0f,
         Join({Width(1.0f), {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}})},
        {54, Join({Width(20.0f), {0, 0}, {2, 0, 0, 0}}), 20.0f, Join({Width(20.0f), {0, 0, 2, 0, 0, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        uint64_t left = 99;
        auto* box = bench.LoadData<CInstAllEdit>(29, c.record, c.version, &left);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(box->GetWidth(), c.width);
        EXPECT_EQ(bench.SaveData(box), c.saved);
    }
}

TEST(EditBox, ARecordWithAPanelLoadsItsLayout) {
    ComponentBench bench;
    const Bytes record = Join({Width(10.0f), {1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}});
    auto* box = bench.LoadData<CInstAllEdit>(29, record, 156);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsPanelShown());
    EXPECT_NE(box->GetPanel(), nullptr);
    EXPECT_EQ(box->GetIntValue(), 4);
    EXPECT_EQ(bench.SaveData(box), record);
}

TEST(EditBox, ItsTextBecomesTheValueAndSendsOneTrigger) {
    ComponentBench bench;
    struct Case {
        int id;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {29, "384", "384"},
        {29, "abc", "0"},
        {29, "2*3+1", "7"},
        {29, "7.9", "7"},
        {29, "-7.9", "-7"},
        {11, "2*3", "6"},
        {11, "abc", "0"},
        {406, "True", "True"},
        {406, "true", "False"},
        {88, "2*3", "2*3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* box = bench.Create<CInstAllEdit>(c.id);
        TriggerRecorder* recorder = bench.Watch(box, {0});
        CEditBaseStateData state(c.text);
        box->SetData(&state);
        EXPECT_EQ(box->GetText(), c.shown);
        EXPECT_EQ(recorder->CountAt(0), 1);
    }
    auto* box = bench.Create<CInstAllEdit>(29);
    CEditBaseStateData state("384");
    box->SetData(&state);
    EXPECT_EQ(box->GetIntValue(), 384);
    EXPECT_EQ(box->R2L_GetInt(box->NewTriggerId(), 0), 384);
    EXPECT_EQ(box->R2L_GetFloat(box->NewTriggerId(), 0), 0.0f);
}

TEST(EditBox, ARetypeKeepsTheTextAsTheNewTypeReadsItWithoutATrigger) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(88);
    TriggerRecorder* recorder = bench.Watch(box, {0});
    CEditBaseStateData state("12.5");
    box->SetData(&state);
    recorder->Clear();
    box->SetOutputType(0, 3);
    EXPECT_EQ(box->GetPrimitiveId(), 29);
    EXPECT_EQ(box->GetIntValue(), 12);
    EXPECT_EQ(box->GetText(), "12");
    box->SetInputType(0, 15);
    EXPECT_EQ(box->GetPrimitiveId(), 406);
    EXPECT_EQ(box->GetText(), "False");
    EXPECT_EQ(recorder->CountAt(0), 0);
    EXPECT_EQ(box->m_outputs[0]->GetType(), 15);
}

TEST(EditBox, ATriggerAtTheInputReadsTheValueAndGoesOnWithItsId) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(11);
    BenchSource* source = bench.Feed(box, 0, 2);
    TriggerRecorder* recorder = bench.Watch(box, {0});
    source->floatValue = 2.5f;
    box->L2R_TriggerId(7, 0);
    EXPECT_EQ(box->GetFloatValue(), 2.5f);
    EXPECT_EQ(box->GetText(), "2.5");
    EXPECT_EQ(recorder->Ids(), std::vector<uint32_t>{7});
    // A pull with the box's own trigger id does not read the input again.
    source->floatValue = 9.0f;
    EXPECT_EQ(box->R2L_GetFloat(7, 0), 2.5f);
}

}  // namespace
