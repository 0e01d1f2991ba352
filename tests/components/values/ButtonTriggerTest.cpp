// The button trigger: presses on its button, presses from its panel and its
// stored record before and after the property record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/values/InstButtonTrigger.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

// Drives a button trigger by different routes and reads what its output 0 sends from a recorder.
// SetUp builds a fresh component for each test and puts the recorder on it; the tests then send
// mouse events, call the panel's edit callback or trigger the editor's output port, and compare
// the recorded ids. The record test instead loads further instances from bytes built by hand and
// looks at their panel state.
class ButtonTrigger : public ::testing::Test {
protected:
    void SetUp() override {
        button = bench.Create<CInstButtonTrigger>(CInstButtonTrigger::kId);
        ASSERT_NE(button, nullptr);
        out = bench.Watch(button, {0});
    }

    ComponentBench bench;
    CInstButtonTrigger* button = nullptr;
    TriggerRecorder* out = nullptr;
};

TEST_F(ButtonTrigger, HitTestCoversTheButtonOnly) {
    struct Case {
        float x;
        float y;
        bool hit;
    };
    // The left and top edges belong to the button and the right and bottom ones do not, so a hit
    // needs 1 <= x < 3 and 2 <= y < 4. The point (1, 2) hits, while (3, 3) and (2, 4) miss by
    // lying exactly on the far edges.
    const Case cases[] = {{2.5f, 3.9f, true}, {1.0f, 2.0f, true}, {3.0f, 3.0f, false}, {2.0f, 4.0f, false}, {0.99f, 3.0f, false}, {2.0f, 1.99f, false}, {2.99f, 3.99f, true}};
    for (const Case& c : cases)
        EXPECT_EQ(button->GetGuiItemAt(Gdiplus::PointF{c.x, c.y}) != nullptr, c.hit) << c.x << ", " << c.y;
}

TEST_F(ButtonTrigger, OnlyAPressFires) {
    struct Case {
        int kind;
        bool fires;
    };
    const Case cases[] = {{GuiMouseEvent::kLeftDown, true}, {GuiMouseEvent::kLeftUp, false}, {GuiMouseEvent::kMove, false}, {GuiMouseEvent::kRightDown, false}, {GuiMouseEvent::kLeftDoubleClick, false}, {GuiMouseEvent::kLeftUpCaptured, false}};
    for (const Case& c : cases) {
        out->Clear();
        GuiMouseEvent event;
        event.kind = c.kind;
        button->OnGuiMouse(&event);
        EXPECT_EQ(out->arrivals.size(), c.fires ? 1u : 0u) << "kind " << c.kind;
    }
    out->Clear();
    // The kind is left at its default, which has to be a left press for this part to work. The
    // same event object is sent twice, so the differing ids cannot come from the event.
    GuiMouseEvent press;
    button->OnGuiMouse(&press);
    button->OnGuiMouse(&press);
    ASSERT_EQ(out->arrivals.size(), 2u);
    EXPECT_NE(out->Ids()[0], out->Ids()[1]) << "a fresh id each press";
}

TEST_F(ButtonTrigger, PanelPressPassesItsId) {
    // This has to run before CreatePanel: without a panel the id is dropped, and afterwards the
    // same call passes it on unchanged.
    button->OnEditChanged(bench.NewTriggerId(), 0);
    EXPECT_TRUE(out->arrivals.empty()) << "no panel";
    button->CreatePanel();
    const uint32_t id = bench.NewTriggerId();
    button->OnEditChanged(id, 0);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
}

TEST_F(ButtonTrigger, RecordsBeforeVersion59HaveNoPanel) {
    struct Case {
        short version;
        std::vector<uint8_t> record;
        uint64_t left;
        bool shown;
        bool panel;
        size_t items;
        size_t keys;
    };
    // Shown, has-panel, then one item of six values (55 to 60) and one key
    // from 58; counts are stored from 61.
    auto put = [](std::vector<uint8_t>& bytes, const void* value, size_t size) {
        const auto* start = static_cast<const uint8_t*>(value);
        bytes.insert(bytes.end(), start, start + size);
    };
    std::vector<uint8_t> item;
    const float position[2] = {2.0f, 3.0f};
    const int32_t outer[2] = {12, 6};
    const float view[2] = {11.0f, 5.0f};
    // One item takes 24 bytes, three pairs of four-byte values. The version 60 record is thus 2 +
    // 24 + 2 = 28 bytes, and the two four-byte counts make the version 61 record 36.
    put(item, position, sizeof position);
    put(item, outer, sizeof outer);
    put(item, view, sizeof view);
    const int32_t one = 1;
    const int16_t key = 0;
    std::vector<uint8_t> v60{1, 1};
    put(v60, item.data(), item.size());
    put(v60, &key, sizeof key);
    std::vector<uint8_t> v61{1, 1};
    put(v61, &one, sizeof one);
    put(v61, item.data(), item.size());
    put(v61, &one, sizeof one);
    put(v61, &key, sizeof key);
    // At version 58 all four bytes stay unread and the set flags have no effect. From 59 on the
    // flags count and the record must be used up exactly.
    const Case cases[] = {
        {58, {1, 1, 0, 0}, 4, false, false, 0, 0},
        {59, {1, 0}, 0, true, false, 0, 0},
        {60, v60, 0, true, true, 1, 1},
        {61, v61, 0, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Starts at a value no case expects, so a load that never writes the remaining size fails
        // the comparison.
        uint64_t left = 99;
        auto* loaded = bench.LoadData<CInstButtonTrigger>(CInstButtonTrigger::kId, c.record, c.version, &left);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(loaded->IsPanelShown(), c.shown);
        // Fatal on a mismatch, because the lines below dereference the panel whenever the case
        // expects one.
        ASSERT_EQ(loaded->GetPanel() != nullptr, c.panel);
        if (c.panel) {
            EXPECT_EQ(loaded->GetPanel()->GetLayoutItems().size(), c.items);
            EXPECT_EQ(loaded->GetPanel()->GetOrderKeys().size(), c.keys);
        }
    }
}

TEST_F(ButtonTrigger, ThePushButtonEditorPassesItsPressId) {
    bench.Root().EnsureAutoPGUI();
    button->ToggleEdit();
    EXPECT_TRUE(out->arrivals.empty()) << "opening the editor presses nothing";
    button->NotifyEditor();
    EXPECT_TRUE(out->arrivals.empty());
    ASSERT_NE(button->GetPanel(), nullptr);
    CInstCustom* editor = button->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(std::string(editor->GetLabel().View()), "PushButton");
    ASSERT_FALSE(editor->m_outputPorts.empty());
    out->Clear();
    const uint32_t id = bench.NewTriggerId();
    // Triggering the editor's own output port stands for a press inside it; the id must come out
    // of the button trigger unchanged.
    editor->m_outputPorts[0]->L2R_TriggerId(id, 0);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
}

}  // namespace
