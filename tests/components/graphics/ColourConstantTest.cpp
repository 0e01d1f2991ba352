// The colour constant: its swatch, the colour dialog, the state it hands to
// undo, the panel's edits and its stored records of every layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/graphics/InstColour.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "core/SymbolSwitches.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

using Gdiplus::ARGB;

// Runs one colour component on a bench with a headless window backend, drives it through mouse
// presses, undo state, panel edits and stored records, and reads back its colour and the triggers
// that reach output 0. Colours cross two layouts here: the component holds ARGB with alpha on top,
// while the dialog and the undo state use a COLORREF with red in the low byte and no alpha. Values
// arriving from those two therefore come out opaque, while SetColour and a stored record keep
// their alpha. SetColour itself fires no trigger, so the tests use it freely to set a starting
// colour.
class ColourConstant : public ::testing::Test {
protected:
    // The dialog answers from the script only on the headless backend: pin it,
    // whatever display the test runs under.
    void SetUp() override {
        // The backend is registered before the component is created, so no step of a test meets
        // another one.
        SetWindowBackend(&backend);
        colour = bench.Create<CInstColour>(CInstColour::kId);
        // A fatal failure here makes the framework skip the test body, so the tests can use the
        // pointer unchecked.
        ASSERT_NE(colour, nullptr);
        out = bench.Watch(colour, {0});
    }
    void TearDown() override {
        // The script and the backend pointer outlive a test. Both are reset here, so an unused
        // answer cannot reach the next test and the pointer does not dangle once the fixture's
        // backend is destroyed.
        SetDialogScript({});
        SetWindowBackend(nullptr);
    }

    // Coordinates are in the component's own units, the same ones the hit test takes, not in
    // pixels.
    void Press(float x, float y, int kind = GuiMouseEvent::kLeftDown) {
        GuiMouseEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        colour->OnGuiMouse(&event);
    }

    // Declared before the bench, so it is destroyed after it and still exists while the bench
    // takes its components down.
    HeadlessWindowBackend backend;
    ComponentBench bench;
    CInstColour* colour = nullptr;
    TriggerRecorder* out = nullptr;
};

// The same fixture under a second suite name, so these tests can be filtered on their own.
class ColourConstantMends : public ColourConstant {};

// Red and blue swap ends: ARGB 0x40102030 has red 0x10, green 0x20 and blue 0x30, which gives the
// COLORREF 0x302010. On the way back alpha is the second argument, 0xFF by default, so a round
// trip keeps alpha only when the caller passes it again.
TEST(ColorRefConversions, AlphaIsDroppedOneWayAndGivenTheOther) {
    EXPECT_EQ(ColorRefFromArgb(0x40102030u), 0x302010u);
    EXPECT_EQ(ArgbFromColorRef(0x302010u), 0xFF102030u);
    EXPECT_EQ(ArgbFromColorRef(0xAB302010u), 0xFF102030u) << "the top byte is not alpha";
    EXPECT_EQ(ArgbFromColorRef(0xAB302010u, 0x40), 0x40102030u);
    EXPECT_EQ(ArgbFromColorRef(ColorRefFromArgb(0x80FF4020u), 0x80), 0x80FF4020u);
}

TEST_F(ColourConstant, StartsOpaqueBlackAndAnswersItsWord) {
    EXPECT_EQ(colour->GetColour(), 0xFF000000u);
    ARGB* word = colour->R2L_GetColor(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(word, nullptr);
    // The pointer was pulled before this change. It shows the new colour without another pull
    // because it points at the component's own word, not at a copy.
    colour->SetColour(0x80FF4020u);
    EXPECT_EQ(*word, 0x80FF4020u) << "the same word at every pull";
    EXPECT_EQ(colour->R2L_GetColor(bench.NewTriggerId(), 3, 1), word);
}

TEST_F(ColourConstant, SwatchHitTest) {
    struct Case {
        float x;
        float y;
        bool hit;
    };
    // The box is half open: x from 1.25 up to but not including 3.75, y from 2 up to but not
    // including 4. Each miss lies on or just past one edge.
    const Case cases[] = {{1.25f, 2.0f, true}, {3.74f, 3.99f, true}, {3.75f, 3.0f, false}, {2.0f, 4.0f, false}, {1.24f, 3.0f, false}, {2.0f, 1.99f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(colour->GetGuiItemAt(Gdiplus::PointF{c.x, c.y}) != nullptr, c.hit) << c.x << ", " << c.y;
}

TEST_F(ColourConstant, SetDataIsAlwaysOpaque) {
    colour->SetColour(0x40102030u);
    // A null state is ignored: neither the colour nor its alpha changes, and no trigger goes out.
    colour->SetData(nullptr);
    EXPECT_EQ(colour->GetColour(), 0x40102030u);
    EXPECT_TRUE(out->arrivals.empty());
    // As a COLORREF 0x0000FF is pure red, so the component must end at 0xFFFF0000. A missed byte
    // swap would give blue.
    CColorEditStateData state(0x0000FFu);
    colour->SetData(&state);
    EXPECT_EQ(colour->GetColour(), 0xFFFF0000u);
    EXPECT_EQ(out->arrivals.size(), 1u);
    // GetData hands over a new state that the caller owns, hence the unique_ptr.
    std::unique_ptr<CStateData> data(colour->GetData());
    auto* saved = dynamic_cast<CColorEditStateData*>(data.get());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->m_rgb, 0x0000FFu);
}

TEST_F(ColourConstant, DrawsTheSwatch) {
    // The switch is global. The checks up to its restoration are non-fatal, so a failure cannot
    // leave it off for later tests.
    const bool savedShadow = SymbolShadowSwitch;
    SymbolShadowSwitch = false;
    colour->SetColour(0xFF20C040u);
    Gdiplus::Bitmap canvas(80, 80, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(canvas);
    graphics.Clear(0xFF123456);
    colour->Draw(graphics, 1.0f, 1.0f, 8.0f);
    // The swatch from (2.25, 3) to (4.75, 5); the output pin stays over it.
    int swatch = 0;
    // At offset 1 and scale 8 the left edge is (1.25 + 1) * 8 = 18 and the right (3.75 + 1) * 8 =
    // 38. The rows run likewise from 24 to 40, which makes 320 pixels.
    for (int y = 24; y < 40; ++y)
        for (int x = 18; x < 38; ++x) {
            ARGB pixel = 0;
            canvas.GetPixel(x, y, &pixel);
            swatch += pixel == 0xFF20C040u ? 1 : 0;
        }
    // A quarter of the area is enough, since the pin and any outline may cover part of the swatch.
    EXPECT_GT(swatch, 80);
    SymbolShadowSwitch = savedShadow;
}

TEST_F(ColourConstant, DialogChoiceIsOpaqueAndCancelChangesNothing) {
    struct Case {
        const char* name;
        float x;
        float y;
        int kind;
        DialogAnswer answer;
        ARGB colour;
        size_t triggers;
    };
    // COLORREF 0xFF0000 is blue, so the chosen colour reads back as 0xFF0000FF. A default
    // DialogAnswer stands for a cancelled dialog.
    const DialogAnswer blue{DialogAnswer::Kind::Colour, 0xFF0000u, {}};
    const Case cases[] = {
        {"chosen", 2.0f, 3.0f, GuiMouseEvent::kLeftDown, blue, 0xFF0000FFu, 1},
        {"cancelled", 2.0f, 3.0f, GuiMouseEvent::kLeftDown, DialogAnswer{}, 0x40102030u, 0},
        {"beside the swatch", 4.0f, 3.0f, GuiMouseEvent::kLeftDown, blue, 0x40102030u, 0},
        {"a release", 2.0f, 3.0f, GuiMouseEvent::kLeftUp, blue, 0x40102030u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a translucent colour, so an unwanted write shows in the alpha even
        // where the other channels match.
        colour->SetColour(0x40102030u);
        out->Clear();
        // Replaces the whole script. The cases that open no dialog leave their answer unused, and
        // it must not carry over into the next one.
        SetDialogScript({c.answer});
        Press(c.x, c.y, c.kind);
        EXPECT_EQ(colour->GetColour(), c.colour);
        EXPECT_EQ(out->arrivals.size(), c.triggers);
    }
}

TEST_F(ColourConstantMends, DialogColourAppliesWithoutWindowOrEditor) {
    // No schematic window records the change: the choice is applied all the same.
    ASSERT_EQ(bench.Engine().m_schematicWindow, nullptr);
    ASSERT_EQ(colour->GetPanel(), nullptr);
    SetDialogScript({{DialogAnswer::Kind::Colour, 0x00FF00u, {}}});
    Press(2.0f, 3.0f);
    EXPECT_EQ(colour->GetColour(), 0xFF00FF00u);
    EXPECT_EQ(out->arrivals.size(), 1u);
}

TEST_F(ColourConstant, PanelEditsOncePerId) {
    colour->SetColour(0x40102030u);
    // Without a panel there is nothing to read an edit from, so the call is dropped before it
    // triggers.
    colour->OnEditChanged(bench.NewTriggerId(), 0);
    EXPECT_TRUE(out->arrivals.empty()) << "no panel";
    colour->CreatePanel();
    const uint32_t id = bench.NewTriggerId();
    colour->OnEditChanged(id, 0);
    // The repeated id is swallowed: one edit may arrive more than once under the same id but goes
    // out only once.
    colour->OnEditChanged(id, 0);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
    EXPECT_EQ(colour->GetColour(), 0x40102030u) << "a module without a colour leaves it";
}

TEST_F(ColourConstant, StoredRecords) {
    struct Case {
        const char* name;
        short version;
        bool shown;
        bool panel;
        size_t items;
        size_t keys;
    };
    // The fixtures step through the layouts: no layout items in 53, two from 54 on, and two order
    // keys as well from 58 on. The closed record loads without a panel at all.
    const Case cases[] = {
        {"colour_v53", 53, true, true, 0, 0},
        {"colour_closed_v53", 53, false, false, 0, 0},
        {"colour_v54", 54, true, true, 2, 0},
        {"colour_v58", 58, true, true, 2, 2},
        {"colour_v59", 59, true, true, 2, 2},
        {"colour_v156", 156, true, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> stored = ReadRecordFixture("properties", std::string(c.name) + ".bin");
        const std::vector<uint8_t> saved = ReadRecordFixture("properties", std::string(c.name) + ".saved.bin");
        // Starts at a value other than 0, so the check below proves that the loader reported the
        // whole record as consumed.
        uint64_t left = 99;
        auto* loaded = bench.LoadData<CInstColour>(CInstColour::kId, stored, c.version, &left);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(loaded->GetColour(), 0x40102030u);
        EXPECT_EQ(loaded->IsPanelShown(), c.shown);
        ASSERT_EQ(loaded->GetPanel() != nullptr, c.panel);
        if (c.panel) {
            EXPECT_EQ(loaded->GetPanel()->GetLayoutItems().size(), c.items);
            EXPECT_EQ(loaded->GetPanel()->GetOrderKeys().size(), c.keys);
        }
        const std::vector<uint8_t> written = bench.SaveData(loaded);
        EXPECT_EQ(written, saved);
        ASSERT_GE(written.size(), 4u);
        // The record ends with the colour, alpha first: 64, 16, 32, 48 are 0x40, 0x10, 0x20, 0x30.
        EXPECT_EQ(std::vector<uint8_t>(written.end() - 4, written.end()), (std::vector<uint8_t>{64, 16, 32, 48}));
        // Whatever version was loaded, saving writes the current layout, so the result is read as
        // 156. Saving it again must give the same bytes.
        auto* again = bench.LoadData<CInstColour>(CInstColour::kId, saved, 156);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(bench.SaveData(again), saved);
    }
}

TEST_F(ColourConstant, TheColourEditorReadsTheOwnerAndItsEditsComeBackOpaque) {
    bench.Root().EnsureAutoPGUI();
    colour->SetColour(0x40102030u);
    colour->ToggleEdit();
    ASSERT_NE(colour->GetPanel(), nullptr);
    CInstCustom* editor = colour->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(std::string(editor->GetLabel().View()), "ColourControl");
    ASSERT_FALSE(editor->m_inputPorts.empty());
    // Pulling at the editor's input goes through its link to the owner, so the translucent colour
    // arrives with its alpha.
    const ARGB* shown = editor->m_inputPorts[0]->R2L_GetColor(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, 0x40102030u) << "the editor reads the owner's colour";
    ASSERT_FALSE(editor->m_outputPorts.empty());
    out->Clear();
    const uint32_t id = bench.NewTriggerId();
    // Fires as the editor would after an edit. The owner then pulls the editor's colour and passes
    // the trigger on under the same id.
    editor->m_outputPorts[0]->L2R_TriggerId(id, 0);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
    EXPECT_EQ(colour->GetColour() >> 24, 0xFFu) << "an edited colour is opaque";
    editor->m_outputPorts[0]->L2R_TriggerId(id, 0);
    EXPECT_EQ(out->Ids().size(), 1u) << "the same edit is handled once";
}

// The editor echoes the refresh that shows the owner's colour as an edit of
// each channel in turn; taken as edits they made the colour opaque and lost
// its green and blue.
TEST_F(ColourConstantMends, RefreshingTheEditorIsNoEdit) {
    bench.Root().EnsureAutoPGUI();
    colour->SetColour(0x40102030u);
    colour->ToggleEdit();
    ASSERT_NE(colour->GetPanel(), nullptr);
    ASSERT_NE(colour->GetPanel()->m_module, nullptr);
    // Makes the editor show the owner's colour again. The trigger count after SetData covers this
    // call too, so an echo taken as an edit would raise it above one.
    colour->NotifyEditor();
    CColorEditStateData state(0x605040u);
    colour->SetData(&state);
    EXPECT_EQ(out->arrivals.size(), 1u) << "only SetData's own trigger";
    EXPECT_EQ(colour->GetColour(), 0xFF405060u);
    // Closes the panel and opens it again. Reopening refreshes the editor once more, and that must
    // not count as an edit either.
    colour->ToggleEdit();
    colour->ToggleEdit();
    EXPECT_EQ(colour->GetColour(), 0xFF405060u);
    EXPECT_EQ(out->arrivals.size(), 1u);
}

}  // namespace
