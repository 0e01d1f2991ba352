// A module's symbol extras: port labels cut to fit, the wireless mark, the
// panel button, the sync marker, the hatched frame, the label and the pins.
#include <gtest/gtest.h>

#include <functional>

#include "GraphFixture.h"
#include "base/Preferences.h"
#include "catalogue/CreationTable.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/SymbolSwitches.h"
#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"
#include "support/ProcessState.h"

namespace {

using namespace Gdiplus;

TEST(PinLabelShortening, CutsToTheLastPrefixThatFits) {
    // Ten units per character.
    const auto measure = [](const CString& text) { return 10.0f * static_cast<float>(text.GetLength()); };
    struct Case {
        const char* text;
        float limit;
        const char* shortened;
    };
    const Case cases[] = {
        {"Frequency", 55, "Fre.."},  // "Freq.." is the first trial as wide as the limit
        {"Frequency", 60, "Fre.."},  // a trial exactly at the limit counts as too wide
        {"Frequency", 61, "Freq.."},
        {"Frequency", 1000, "Frequen.."},  // trials stop one character short of the whole text
        {"Frequency", 30, ""},             // not even one character fits
        {"Frequency", 25, ""},
        {"AB", 1000, ""},  // the only trial "A.." leaves nothing before it
        {"A", 1000, ""},   // no trial at all
        {"", 1000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortenPinLabel(c.text, c.limit, measure), CString(c.shortened)) << c.text << " " << c.limit;
}

constexpr ARGB kLabelBox = 0xff8c8c8c;
constexpr float kZoom = 8.0f;

// Modules drawn at grid (10, 5), zoom 8: a body of 6 x 3 spans pixels 72..120 x 40..64.
class ModuleDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterAllCreators();
        StartGdiPlus();
    }
    void TearDown() override {
        RunMode = 0;
        SymbolLabelSwitch = true;
        SymbolShadowSwitch = true;
        ResetProcessState();
    }

    CInstCustom& NewModule() {
        auto* module = new CInstCustom(1, &synth, synth.GetTopModule(), 10, 5);
        synth.GetTopModule()->GetContents().AddInst(module);
        return *module;
    }
    static CInst* Add(CInstCustom& module, int id, short x, short y, const char* label) {
        CInst* component = CreateInstById(static_cast<short>(id), module.GetSynth(), &module, x, y);
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return component;
    }
    std::unique_ptr<PixelProbe> Draw(CInstCustom& module) {
        Bitmap bitmap(200, 120, PixelFormat32bppARGB);
        Graphics graphics(bitmap);
        module.Draw(graphics, 10, 5, kZoom);
        return std::make_unique<PixelProbe>(bitmap);
    }
    static int Count(const PixelProbe& probe, int x0, int y0, int x1, int y1,
                     const std::function<bool(ARGB)>& match) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += match(probe.At(x, y)) ? 1 : 0;
        return count;
    }
    static bool Near(ARGB a, ARGB b, int tolerance = 0x18) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
            if (d > tolerance || d < -tolerance)
                return false;
        }
        return true;
    }

    CSynth synth;
};

TEST_F(ModuleDrawing, PortLabelsKeepTheirRows) {
    CInstCustom& module = NewModule();
    Add(module, 138, 1, 1, "In");
    Add(module, 138, 1, 3, "<0>");
    Add(module, 138, 1, 5, "");
    Add(module, 138, 1, 7, "Gain");
    Add(module, 139, 20, 1, "Out");
    module.ArrangePorts();
    SymbolShadowSwitch = false;
    const auto drawn = Draw(module);
    // Row i at y = 40 + (2i + 1.2) x 8, 12.8 high; left boxes from x = 77.6.
    auto boxPixels = [&](int row, int x0, int x1) {
        const int top = 40 + static_cast<int>((2 * row + 1.2f) * kZoom) + 2;
        return Count(*drawn, x0, top, x1, top + 9, [](ARGB p) { return p == kLabelBox; });
    };
    EXPECT_GT(boxPixels(0, 76, 86), 0) << "In";
    EXPECT_GT(boxPixels(0, 96, 106), 0) << "Out, right of In";
    EXPECT_EQ(boxPixels(1, 60, 140), 0) << "<0> shows nothing";
    EXPECT_EQ(boxPixels(2, 60, 140), 0) << "neither label: a gap";
    EXPECT_GT(boxPixels(3, 76, 86), 0) << "Gain keeps row 3";

    // A body under 2 grid units wide shows no labels.
    Bitmap bitmap(200, 120, PixelFormat32bppARGB);
    Graphics graphics(bitmap);
    module.DrawPinLabels(graphics, RectF{72, 40, 15, 24}, kZoom);
    EXPECT_EQ(PixelProbe(bitmap).CountOther(0, 0, 0, 200, 120), 0);
}

TEST_F(ModuleDrawing, ALongLeftLabelTakesTheWholeRow) {
    CInstCustom& module = NewModule();
    Add(module, 138, 1, 1, "A very long input label");
    Add(module, 139, 20, 1, "Out");
    module.ArrangePorts();
    SymbolShadowSwitch = false;
    const auto drawn = Draw(module);
    // The left box spans the row (width 48 - 20 = 28 from 77.6), so no
    // right box of its own starts inside it with the half-round end.
    const int top = 40 + static_cast<int>(1.2f * kZoom) + 2;
    EXPECT_GT(Count(*drawn, 100, top, 103, top + 9, [](ARGB p) { return p == kLabelBox; }), 0);
}

TEST_F(ModuleDrawing, WirelessMarkButtonAndPinsOnlyOutsideExportedApplications) {
    CInstCustom& module = NewModule();
    Add(module, 138, 1, 1, "");
    auto* wireless = static_cast<CInstWirelessOut*>(Add(module, kOuterWirelessOutputId, 5, 5, "w"));
    ASSERT_NE(wireless, nullptr);
    module.ArrangePorts();
    SymbolShadowSwitch = false;
    // The mark's point: ((6 + 10 - 3) x 8, (1 + 5) x 8) = (104, 48); its dot near (109.8, 56).
    const auto idle = [](ARGB p) { return (p & 0xffffff) == 0xd2d2d2 && (p >> 24) > 0x80; };
    struct Case {
        int runMode;
        bool marks;
    };
    for (const Case c : {Case{0, true}, Case{3, true}, Case{1, false}}) {
        RunMode = c.runMode;
        const auto drawn = Draw(module);
        EXPECT_EQ(Count(*drawn, 104, 48, 120, 64, idle) > 0, c.marks) << c.runMode;
        // The input pin's badge (Float by default? any type) sits at the module's left edge.
        EXPECT_EQ(Count(*drawn, 60, 40, 76, 64, [](ARGB p) { return (p >> 24) == 0xff; }) > 0, c.marks)
            << "pins, run mode " << c.runMode;
    }
}

TEST_F(ModuleDrawing, PanelButtonGlyphs) {
    CInstCustom& module = NewModule();
    auto* properties = static_cast<CInstModuleGui*>(Add(module, CInstModuleGui::kPropertiesPanelId, 2, 2, ""));
    ASSERT_TRUE(module.HasPropertiesPanel());
    module.m_currentGui = properties;
    properties->m_boxWidth = 6;
    properties->m_boxHeight = 3;
    SymbolShadowSwitch = false;
    // Disc at ((6 + 10 - 2.7) x 8, (3 + 5 - 1.7) x 8) = (106.4, 50.4), 11.2 across.
    const auto disc = [](ARGB p) { return p == 0xff878787; };
    const auto glyph = [](ARGB p) { return (p & 0xffffff) == 0xe6e6e6 && (p >> 24) == 0xff; };
    const auto rim = [](ARGB p) { return p == 0xff606060; };
    GetPreferences().m_autoCloseProperties = true;
    auto drawn = Draw(module);
    EXPECT_GT(Count(*drawn, 106, 50, 118, 62, disc), 10);
    EXPECT_GT(Count(*drawn, 106, 50, 118, 62, glyph), 0) << "a cross";
    EXPECT_EQ(Count(*drawn, 104, 48, 120, 64, rim), 0) << "no rim while it closes by itself";
    module.m_pinned = true;
    drawn = Draw(module);
    EXPECT_GT(Count(*drawn, 104, 48, 120, 64, rim), 0) << "pinned: a rim";
    EXPECT_GT(Count(*drawn, 104, 48, 120, 64, [](ARGB p) { return p == 0xffd2d2d2; }), 0) << "the pin's head";
}

TEST_F(ModuleDrawing, SyncMarkerNeedsAnotherCopyAndNoPress) {
    CInstCustom& module = NewModule();
    module.m_syncId = 7;
    SymbolShadowSwitch = false;
    // The marker square: (72 + 4, 40 + 24 - 12), side 8, drawn in 0x80ffffff over the body.
    const auto marker = [](ARGB p) { return (p & 0xff) > 0xa0; };
    EXPECT_EQ(Count(*Draw(module), 72, 46, 90, 64, marker), 0) << "no other copy";
    CInstCustom& copy = NewModule();
    copy.m_syncId = 7;
    EXPECT_GT(Count(*Draw(module), 72, 46, 90, 64, marker), 0) << "a synchronised copy";
    module.m_pressed = true;
    EXPECT_EQ(Count(*Draw(module), 72, 46, 90, 64, marker), 0) << "hidden while pressed";
    module.m_pressed = false;
    // With an error and no front panel the marker moves right past the narrow tag (2 units).
    module.m_errorFlag = true;
    const auto moved = Draw(module);
    EXPECT_GT(Count(*moved, 92, 46, 106, 64, marker), 0);
}

TEST_F(ModuleDrawing, ExcludedFrameAndLabelSwitch) {
    CInstCustom& module = NewModule();
    module.SetLabel("Synth");
    SymbolShadowSwitch = false;
    const auto hatch = [](ARGB p) { return p == 0xff3c64b4; };
    EXPECT_EQ(Count(*Draw(module), 72, 40, 120, 64, hatch), 0);
    module.m_excludedFromExport = true;
    EXPECT_GT(Count(*Draw(module), 72, 40, 120, 64, hatch), 20);
    // The label box stands above the body.
    const auto ink = [](ARGB p) { return (p >> 24) != 0; };
    EXPECT_GT(Count(*Draw(module), 60, 0, 140, 40, ink), 20);
    SymbolLabelSwitch = false;
    EXPECT_EQ(Count(*Draw(module), 60, 0, 140, 40, ink), 0);
}

}  // namespace
