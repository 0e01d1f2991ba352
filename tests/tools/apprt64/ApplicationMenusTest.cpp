// The exported application's menus: which device components they list, what
// each option bit puts in them, and that choosing does what a click on the
// component's option does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "package/ApplicationHeader.h"
#include "platform/midi/FakeMidiBackend.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "stream/InstOptionSelector.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ControlsDoubles.h"
#include "tools/apprt64/ApplicationMenus.h"

namespace {

// Component ids handed to the bench's Create. The first three are the device kinds that the menus
// list; the last is a selector that must not appear among them.
constexpr int kAsioOut = 160;
constexpr int kMidiInputSelector = 144;
constexpr int kMidiOutputSelector = 330;
constexpr int kIndexSelector = 408;

// A copy of what a menu showed, so that tests can compare it after the menu has been destroyed.
struct Item {
    std::string text;
    UINT flags;
    bool submenu;
};

std::vector<Item> Items(HMENU menu) {
    std::vector<Item> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MenuItemInfo info;
        EXPECT_TRUE(GetMenuItem(menu, i, info));
        // Only the checked, grayed and separator bits are kept, so tests can compare flags for
        // equality without other type bits getting in the way.
        items.push_back({info.text, info.flags & (MF_CHECKED | MF_GRAYED | MF_SEPARATOR), info.submenu != nullptr});
    }
    return items;
}

std::vector<std::string> Texts(HMENU menu) {
    std::vector<std::string> texts;
    for (const Item& item : Items(menu))
        texts.push_back(item.text);
    return texts;
}

// The engine reads its MIDI tables from the fake backend, as the application
// does in run mode 1.
class ApplicationMenusTest : public ::testing::Test {
protected:
    // The fake backend is installed before the bench exists, so that the engine never sees another
    // one, and the tables are built last, once both the backend and run mode 1 are in place.
    void SetUp() override {
        m_backend = std::make_shared<FakeMidiBackend>();
        m_backend->inNames = {"In A", "In B"};
        m_backend->outNames = {"Out A"};
        SetMidiBackend(m_backend);
        m_bench = std::make_unique<ComponentBench>();
        // After the bench, which resets the process to run mode 0.
        RunMode = 1;
        m_bench->Engine().BuildMidiTables();
    }
    // Undoes SetUp in reverse: the bench and its components go while the backend is still
    // installed, and the process-wide backend and run mode are put back for the tests that follow.
    void TearDown() override {
        m_bench.reset();
        SetMidiBackend(nullptr);
        RunMode = 0;
    }

    std::shared_ptr<FakeMidiBackend> m_backend;
    std::unique_ptr<ComponentBench> m_bench;
};

// The index selector is created first and must leave no trace. A label appears in brackets after
// the kind, and a component without one shows the kind alone.
TEST_F(ApplicationMenusTest, OnlyDeviceComponentsAreListedUnderTheirKind) {
    m_bench->Create(kIndexSelector);
    m_bench->Create(kMidiInputSelector)->SetLabel("Keys");
    m_bench->Create(kMidiOutputSelector);
    m_bench->Create(kAsioOut);
    std::vector<std::string> headings;
    for (const DeviceSelector& device : FindDeviceSelectors(m_bench->Root()))
        headings.push_back(device.heading);
    EXPECT_EQ(headings, (std::vector<std::string>{"MIDI input (Keys)", "MIDI output", "ASIO output"}));
}

TEST_F(ApplicationMenusTest, TheOptionBitsDecideWhichMenusExist) {
    m_bench->Create(kMidiInputSelector);
    struct Case {
        int32_t options;
        bool deviceMenu;
        std::vector<std::string> rightClick;
    };
    // The right-click menu links to the devices only when both menu bits are set; the empty text
    // is the separator before Quit. The Escape bit in the last row must add no item.
    const Case cases[] = {
        {0, false, {}},
        {kAppDeviceMenu, true, {}},
        {kAppRightClickMenu, false, {"Quit"}},
        {kAppDeviceMenu | kAppRightClickMenu | kAppEscapeQuits, true, {"Audio and MIDI devices", "", "Quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // No quit callback is needed, because this test builds the menus but chooses nothing.
        ApplicationMenus menus(&m_bench->Root(), c.options, nullptr);
        HMENU devices = menus.BuildDeviceMenu();
        EXPECT_EQ(devices != nullptr, c.deviceMenu);
        if (devices != nullptr) {
            EXPECT_EQ(Texts(devices), std::vector<std::string>{"MIDI input"});
            DestroyMenu(devices);
        }
        HMENU rightClick = menus.BuildRightClickMenu();
        EXPECT_EQ(rightClick != nullptr, !c.rightClick.empty());
        if (rightClick != nullptr) {
            EXPECT_EQ(Texts(rightClick), c.rightClick);
            DestroyMenu(rightClick);
        }
    }
}

TEST_F(ApplicationMenusTest, ChoosingADeviceSelectsItAsAClickDoes) {
    auto* input = m_bench->Create<CInstOptionSelector>(kMidiInputSelector);
    ASSERT_NE(input, nullptr);
    const std::vector<CString> names = input->GetOptions();
    ASSERT_GE(names.size(), 2u);
    // Selects the first option directly on the component, so that the built submenu must show its
    // check mark there and nowhere else.
    input->ToggleOption(0);
    ApplicationMenus menus(&m_bench->Root(), kAppDeviceMenu, nullptr);
    HMENU menu = menus.BuildDeviceMenu();
    HMENU submenu = GetSubMenu(menu, 0);
    ASSERT_NE(submenu, nullptr);
    const std::vector<Item> items = Items(submenu);
    ASSERT_EQ(items.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].text, names[i].GetString());
        EXPECT_EQ((items[i].flags & MF_CHECKED) != 0, i == 0);
    }
    MenuItemInfo last;
    // The command id is copied out before the menu is destroyed: Choose works from the id alone,
    // with no menu alive, just as when a command arrives after tracking ends.
    ASSERT_TRUE(GetMenuItem(submenu, static_cast<int>(names.size()) - 1, last));
    DestroyMenu(menu);
    EXPECT_TRUE(menus.Choose(last.id));
    EXPECT_TRUE(input->IsOptionSelected(static_cast<int>(names.size()) - 1));
    // The option list has one entry ahead of the backend's inputs, so option n is input n - 1.
    // With three options, the last is option 2 and must open input 1.
    EXPECT_TRUE(m_backend->OpenInputs().count(static_cast<int>(names.size()) - 2) == 1);
    // The same command again is a second click: the device is let go.
    EXPECT_TRUE(menus.Choose(last.id));
    EXPECT_FALSE(input->IsOptionSelected(static_cast<int>(names.size()) - 1));
}

TEST_F(ApplicationMenusTest, QuitAndUnknownCommands) {
    int quits = 0;
    ApplicationMenus menus(&m_bench->Root(), kAppRightClickMenu | kAppDeviceMenu, [&quits] { ++quits; });
    HMENU menu = menus.BuildRightClickMenu();
    // No device component: the submenu says so and offers nothing.
    const std::vector<Item> devices = Items(GetSubMenu(menu, 0));
    ASSERT_EQ(devices.size(), 1u);
    // Equality, not a bit test: the placeholder is grayed and neither checked nor a separator.
    EXPECT_EQ(devices[0].flags, static_cast<UINT>(MF_GRAYED));
    DestroyMenu(menu);
    EXPECT_TRUE(menus.Choose(ApplicationMenus::kQuitCommand));
    EXPECT_EQ(quits, 1);
    // With no device component, even the first device command has no target. Choose must return
    // false for each of these and leave the quit count alone.
    for (UINT command : {0u, 2u, ApplicationMenus::kFirstDeviceCommand, ApplicationMenus::kFirstDeviceCommand + 7})
        EXPECT_FALSE(menus.Choose(command)) << command;
    EXPECT_EQ(quits, 1);
}

// On the panel's window: a right release opens the right-click menu after
// the panel had the press, F10 the device menu, and only with their bits.
TEST_F(ApplicationMenusTest, TheWindowOpensTheMenusOfItsBits) {
    StartGdiPlus();
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    struct Case {
        int32_t options;
        std::vector<std::string> rightClick;
        std::vector<std::string> f10;
    };
    const Case cases[] = {
        {kAppRightClickMenu, {"Quit"}, {}},
        {kAppDeviceMenu, {}, {"No audio or MIDI devices"}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        CSchematicWnd window;
        window.BindEngine(&m_bench->Engine());
        ASSERT_TRUE(window.CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 200, 120, 0x7e570007));
        int quits = 0;
        ApplicationMenus menus(&m_bench->Root(), c.options, [&quits] { ++quits; });
        menus.Attach(window);
        window.SetAcceleratorHandler([&menus](unsigned key) { return menus.OnKey(key); });
        std::vector<std::string> shown;
        // While a menu is tracked: read it, then choose its first item.
        auto answer = [&] {
            // Tracking a menu holds up the call that opened it, so the answer is queued before the
            // mouse or key event and runs from the loop inside. If no menu opened, it finds no
            // level and changes nothing.
            GuiRunLoop().Post([&] {
                const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
                if (levels.empty())
                    return;
                shown = Texts(levels.front().menu);
                ClickMenuItem(backend, 0, 0);
            });
        };
        answer();
        backend.Press(window.GetSafeHwnd(), 3, 20, 20);
        backend.Release(window.GetSafeHwnd(), 3, 20, 20);
        EXPECT_EQ(shown, c.rightClick);
        // Quit is the first item in the only case where a right-click menu appears, so picking
        // that item must reach the callback once.
        EXPECT_EQ(quits, c.rightClick.empty() ? 0 : 1);
        shown.clear();
        answer();
        // 0x79 is the virtual key code of F10; it reaches OnKey through the accelerator handler
        // set above.
        backend.Stroke(window.GetSafeHwnd(), 0x79);
        EXPECT_EQ(shown, c.f10);
        EXPECT_FALSE(IsMenuTracking());
        // An answer whose event opened no menu may still be queued. It holds references to this
        // round's locals, so it has to run before they go out of scope.
        GuiRunLoop().RunPendingTasks();
    }
    // The backend is a local of this test, so the global pointer to it must not outlive it.
    SetWindowBackend(nullptr);
}

}  // namespace
