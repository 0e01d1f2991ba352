// Switching a module between its panels: the panel list and the automatic
// panels, the toggles, the animation's sizes and the shift that keeps an
// opening properties panel in the window.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

struct Size {
    float width, height;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& s) {
    return out << s.width << " x " << s.height;
}

// Records the symbol's size each time the module lays out its pins.
class SizeRecordingModule : public CInstCustom {
public:
    using CInstCustom::CInstCustom;
    void ArrangePorts() override {
        CInstCustom::ArrangePorts();
        if (!recording)
            return;
        const Size size = m_currentGui ? Size{m_currentGui->m_boxWidth, m_currentGui->m_boxHeight}
                                       : Size{static_cast<float>(m_panelWidth), static_cast<float>(m_panelHeight)};
        if (sizes.empty() || !(sizes.back() == size))
            sizes.push_back(size);
    }
    bool recording = false;
    std::vector<Size> sizes;
};

class PanelSwitching : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCreators(); }

    void SetUp() override {
        Preferences& preferences = GetPreferences();
        m_savedAnimate = preferences.m_animateModules;
        m_savedSpeed = preferences.m_moduleAnimationSpeed;
    }
    void TearDown() override {
        Preferences& preferences = GetPreferences();
        preferences.m_animateModules = m_savedAnimate;
        preferences.m_moduleAnimationSpeed = m_savedSpeed;
    }

    SizeRecordingModule& AddModule(short x, short y) {
        auto* module = new SizeRecordingModule(1, &synth, root.get(), x, y);
        root->GetContents().AddInst(module);
        return *module;
    }

    static CInstModuleGui* AddGui(CInstCustom& module, short id) {
        auto* gui = static_cast<CInstModuleGui*>(CreateInstById(id, module.GetSynth(), &module, 0, 0));
        module.GetContents().AddInst(gui);
        return gui;
    }
    static CInstModuleGui* AddFront(CInstCustom& module) { return AddGui(module, CInstModuleGui::kFrontPanelId); }
    static CInstModuleGui* AddProperties(CInstCustom& module) {
        return AddGui(module, CInstModuleGui::kPropertiesPanelId);
    }

    // Before the engine: its GUI work runs on this loop, on the test's thread.
    ManualMode manual;
    CSynth synth;
    std::unique_ptr<CInstCustom> root = std::make_unique<CInstCustom>(0, &synth, synth.GetTopModule(), 10, 10);

private:
    bool m_savedAnimate = true;
    int m_savedSpeed = 3;
};

TEST_F(PanelSwitching, NewPanelsFitTheirInnerRectangles) {
    struct Case {
        short id;
        PanelRect inner;
    };
    const Case cases[] = {{CInstModuleGui::kFrontPanelId, {1, 1, 2, 1}}, {CInstModuleGui::kPropertiesPanelId, {1, 1, 16, 6}}};
    for (const Case& c : cases) {
        CInstCustom& module = AddModule(0, 0);
        AddGui(module, c.id);
        const PanelRect inner = module.GetGuiArea();
        EXPECT_EQ(inner.x, c.inner.x) << c.id;
        EXPECT_EQ(inner.y, c.inner.y) << c.id;
        EXPECT_EQ(inner.width, c.inner.width) << c.id;
        EXPECT_EQ(inner.height, c.inner.height) << c.id;
    }
}

TEST_F(PanelSwitching, AddedAndRemovedPanelsPickTheCurrentOne) {
    // A properties panel waits behind a shown front panel.
    CInstCustom& shown = AddModule(0, 0);
    CInstModuleGui* front = AddFront(shown);
    CInstModuleGui* properties = AddProperties(shown);
    EXPECT_EQ(shown.m_currentGui, front);
    EXPECT_EQ(shown.m_frontPanel, front);
    // Without a current panel it becomes current, but is no remembered front panel.
    CInstCustom& bare = AddModule(0, 0);
    CInstModuleGui* onlyProperties = AddProperties(bare);
    EXPECT_EQ(bare.m_currentGui, onlyProperties);
    EXPECT_EQ(bare.m_frontPanel, nullptr);
    // Removing the current properties panel brings back the remembered front panel.
    shown.ToggleProperties();
    ASSERT_EQ(shown.m_currentGui, properties);
    shown.GetContents().RemoveInst(properties);
    EXPECT_EQ(shown.m_currentGui, front);
    EXPECT_EQ(shown.m_guis, std::vector<CInstModuleGui*>{front});
    shown.GetContents().ReinsertInst(properties);
    EXPECT_EQ(shown.m_currentGui, front) << "a reinserted properties panel waits again";
}

TEST_F(PanelSwitching, AHandMadeFrontPanelSuspendsTheAutomaticOneWhileItIsThere) {
    CInstCustom& module = AddModule(0, 0);
    module.EnsureAutoMGUI();
    ASSERT_TRUE(module.IsAutoMGUIOn());
    EXPECT_EQ(module.m_currentGui, module.GetAutoMGUIPanel());
    CInstModuleGui* front = AddFront(module);
    EXPECT_FALSE(module.IsAutoMGUIOn());
    EXPECT_TRUE(module.GetAutoMGUI()->m_suspended);
    EXPECT_EQ(module.m_currentGui, front);
    // The record exists and is off, yet the module holds a front panel.
    module.EnsureAutoMGUI();
    EXPECT_FALSE(module.IsAutoMGUIOn());
    EXPECT_EQ(module.m_currentGui, front);
    // Taking the hand-made panel out revives the automatic one; putting it back suspends it again.
    module.GetContents().RemoveInst(front);
    EXPECT_TRUE(module.IsAutoMGUIOn());
    EXPECT_EQ(module.m_currentGui, module.GetAutoMGUIPanel());
    module.GetContents().ReinsertInst(front);
    EXPECT_FALSE(module.IsAutoMGUIOn());
    EXPECT_EQ(module.m_currentGui, front);
}

TEST_F(PanelSwitching, TheToggleTurnsTheFrontPanelOffAndOnAgain) {
    GetPreferences().m_animateModules = false;
    CInstCustom& module = AddModule(0, 0);
    CInstModuleGui* front = AddFront(module);
    module.ToggleFrontPanel();
    EXPECT_EQ(module.m_currentGui, nullptr);
    EXPECT_EQ(module.m_frontPanel, nullptr);
    module.ToggleFrontPanel();
    EXPECT_EQ(module.m_currentGui, front);
    EXPECT_EQ(module.m_frontPanel, front);
    // From the properties panel the front panel comes back.
    CInstModuleGui* properties = AddProperties(module);
    module.ToggleProperties();
    EXPECT_EQ(module.m_currentGui, properties);
    module.ToggleFrontPanel();
    EXPECT_EQ(module.m_currentGui, front);
    module.ToggleProperties();
    module.ToggleProperties();
    EXPECT_EQ(module.m_currentGui, front) << "closing the properties panel shows the remembered front panel";
}

TEST(PanelAnimation, TheStepGrowsWithTheAreaAndIsNeverZero) {
    struct Case {
        int speed;
        float w, h, w1, h1;
        int step;
    };
    const Case cases[] = {
        {2, 6, 3, 20, 8, 2},
        {1, 50, 20, 6, 3, 2},
        {3, 40, 20, 6, 3, 6},
        {1, 6, 3, 20, 20, 1},
        {0, 6, 3, 20, 8, 1},
        {-4, 50, 20, 6, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelAnimationStep(c.speed, c.w, c.h, c.w1, c.h1), c.step) << c.speed << " " << c.w << "x" << c.h;
}

// Each step sets the size and lays out the pins: the width first, then the height.
TEST_F(PanelSwitching, AnimatedSwitchesStepTheWidthThenTheHeight) {
    struct Case {
        const char* name;
        bool animate;
        int speed;
        bool open;
        std::vector<Size> sizes;
    };
    const Case cases[] = {
        {"opening at speed 2", true, 2, true, {{8, 3}, {10, 3}, {12, 3}, {14, 3}, {16, 3}, {18, 3}, {20, 3}, {20, 5}, {20, 7}, {20, 8}}},
        {"closing at speed 2", true, 2, false, {{18, 8}, {16, 8}, {14, 8}, {12, 8}, {10, 8}, {8, 8}, {6, 8}, {6, 6}, {6, 4}, {6, 3}}},
        // A stored speed of 0 still ends: one square a step.
        {"opening at speed 0", true, 0, true, {{7, 3}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}, {19, 3}, {20, 3}, {20, 4}, {20, 5}, {20, 6}, {20, 7}, {20, 8}}},
        {"not animated", false, 2, true, {{20, 8}}},
    };
    for (const Case& c : cases) {
        GetPreferences().m_animateModules = c.animate;
        GetPreferences().m_moduleAnimationSpeed = c.speed;
        SizeRecordingModule& module = AddModule(30, 2);
        AddFront(module);
        CInstModuleGui* properties = AddProperties(module);
        if (!c.open)
            module.ToggleProperties();
        module.recording = true;
        module.ToggleProperties();
        EXPECT_EQ(module.sizes, c.sizes) << c.name;
        // The panel ends with its own box and inner rectangle.
        EXPECT_EQ(properties->m_boxWidth, 20) << c.name;
        EXPECT_EQ(properties->m_boxHeight, 8) << c.name;
        const PanelRect inner = properties->m_inner;
        EXPECT_EQ(inner.width, 16) << c.name;
        EXPECT_EQ(inner.height, 6) << c.name;
    }
}

// The properties panel opens inside a 200 x 100 window at zoom 8: a module
// whose panel would leave it on the right moves left and comes back when the
// panel closes; one at x = 1 cannot move.
class PanelShift : public PanelSwitching {
protected:
    void SetUp() override {
        PanelSwitching::SetUp();
        SetWindowBackend(&m_backend);
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
        m_window = std::make_unique<CSchematicWnd>();
        ASSERT_TRUE(m_window->CreateEx(0, "shift", CSchematicWnd::kChildVisibleStyle, 0, 0, 200, 100, m_host));
        m_window->BindEngine(&synth);
        synth.m_schematicWindow = m_window.get();
        GetPreferences().m_animateModules = true;
        GetPreferences().m_moduleAnimationSpeed = 2;
    }
    void TearDown() override {
        synth.m_schematicWindow = nullptr;
        m_window.reset();
        SetWindowBackend(nullptr);
        PanelSwitching::TearDown();
    }

    HeadlessWindowBackend m_backend;
    std::unique_ptr<CSchematicWnd> m_window;
    NativeWindowId m_host = 0;
};

TEST_F(PanelShift, AnOpeningPropertiesPanelKeepsInsideTheWindow) {
    struct Case {
        int windowWidth;
        short x;
        bool moves;
        bool fits;
    };
    // Open, the symbol is 22 squares wide (176 pixels).
    const Case cases[] = {
        {200, 15, true, true},
        {150, 15, true, false},  // moves as far as it may
        {150, 1, false, false},  // at x = 1 it never moves
        {200, 3, false, true},
    };
    for (const Case& c : cases) {
        m_window->SetSize(c.windowWidth, 100);
        SizeRecordingModule& module = AddModule(c.x, 1);
        AddFront(module);
        AddProperties(module);
        module.ToggleProperties();
        const Gdiplus::RectF open = module.GetWindowRect();
        EXPECT_EQ(open.X + open.Width <= static_cast<float>(c.windowWidth), c.fits) << c.windowWidth << " " << c.x;
        EXPECT_EQ(module.m_x < c.x, c.moves) << c.windowWidth << " " << c.x;
        EXPECT_GE(module.m_x, 1);
        EXPECT_EQ(module.m_shiftX, c.x - module.m_x) << c.x;
        EXPECT_EQ(module.m_shiftY, 0) << c.x;
        EXPECT_EQ(module.m_y, 1) << c.x;
        module.ToggleProperties();
        EXPECT_EQ(module.m_x, c.x) << "closing moves it back";
        EXPECT_EQ(module.m_shiftX, 0) << c.x;
    }
}

}  // namespace
