// A right click on a display: xdotool right-clicks an editable pin of a
// schematic window, the connector strip appears there, and a click on one of
// its type buttons retypes the pin as one undo step.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/ConnectorStrip.h"
#include "editor/ConnectorStripButtons.h"
#include "editor/SchematicWnd.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr short kSelect = 1057;

// Two connections to the same display are at work: m_x11 is the backend the schematic window runs
// on, while m_observer makes the parent window and asks the server about positions and map state.
// The input comes from a third client, the xdotool process.
class RightPressX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no display or no xdotool";
        const char* dir = std::getenv("TESSARK_BINARY_DIR");
        const std::string lock = std::string(dir != nullptr ? dir : "/tmp") + "/x-pointer.lock";
        // The display has one pointer, so every process that takes this lock waits here until the
        // holder is done. O_CLOEXEC keeps the descriptor out of the xdotool children, since an
        // inherited copy would hold the lock for as long as the child lives.
        m_lock = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(m_lock, 0);
        ASSERT_EQ(flock(m_lock, LOCK_EX), 0);
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        m_manual = std::make_unique<ManualMode>();
        // The first try is immediate and the other 49 each wait 100 ms, so a display that is slow
        // to accept clients gets about 4.9 seconds before the assertion fails.
        for (int attempt = 0; attempt < 50 && m_x11 == nullptr; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_x11 = MakeX11WindowBackend();
        }
        ASSERT_NE(m_x11, nullptr);
        for (int attempt = 0; attempt < 50 && m_observer == nullptr; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_observer = XOpenDisplay(nullptr);
        }
        ASSERT_NE(m_observer, nullptr);
        SetWindowBackend(m_x11.get());
        m_synth = std::make_unique<CSynth>();
        CInstCustom* top = m_synth->GetTopModule();
        m_synth->m_viewedModule = top;
        m_synth->m_rootModule = top;
        m_select = CreateInstById(kSelect, m_synth.get(), top, 10, 10);
        ASSERT_NE(m_select, nullptr);
        top->GetContents().AddInst(m_select);
        m_host = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), 100, 100, 400, 300, 0, 0, 0);
        XMapRaised(m_observer, m_host);
        // The server keeps no order between connections. The parent must exist there before the
        // backend, on its own connection, names m_host as the parent in CreateEx.
        XSync(m_observer, False);
        m_window = std::make_unique<CSchematicWnd>();
        ASSERT_TRUE(m_window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, m_host));
        m_window->BindEngine(m_synth.get());
        m_synth->m_schematicWindow = m_window.get();
        m_x11->Sync();
    }

    void TearDown() override {
        if (m_x11 == nullptr) {
            m_manual.reset();
            return;
        }
        // Teardown runs against the order of SetUp: the window goes before the engine it is bound
        // to, the engine's pointer to it is cleared before the engine is destroyed, and the parent
        // window outlives its child. The lock is released last, so the next holder finds these
        // windows gone.
        m_window.reset();
        if (m_synth)
            m_synth->m_schematicWindow = nullptr;
        m_synth.reset();
        SetWindowBackend(nullptr);
        if (m_host != 0)
            XDestroyWindow(m_observer, m_host);
        if (m_observer != nullptr)
            XCloseDisplay(m_observer);
        m_x11.reset();
        m_manual.reset();
        ResetProcessState();
        if (m_lock >= 0)
            close(m_lock);
    }

    void Xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The tests read the result straight after a click, so the backend is synced before
        // returning.
        m_x11->Sync();
    }
    // Moves the pointer to a point of the window and clicks the button.
    void ClickAt(Window window, int x, int y, int button) {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        // xdotool takes screen coordinates. The server is asked for them because a window manager
        // may have moved the parent: with the parent still at (100, 100), window point (84, 20)
        // becomes (184, 120).
        XTranslateCoordinates(m_observer, window, DefaultRootWindow(m_observer), x, y, &rootX, &rootY, &child);
        Xdotool("mousemove --sync " + std::to_string(rootX) + " " + std::to_string(rootY));
        Xdotool("click " + std::to_string(button));
    }

    int m_lock = -1;
    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    Window m_host = 0;
    std::unique_ptr<ManualMode> m_manual;
    std::unique_ptr<CSynth> m_synth;
    std::unique_ptr<CSchematicWnd> m_window;
    CInst* m_select = nullptr;
};

TEST_F(RightPressX11, ARightClickOnAPinOpensTheStripAndATypeButtonRetypesThePin) {
    const float zoom = m_window->GetModifier().GetZoom();
    const Gdiplus::RectF pin = CInstHandle(m_select).GetPinRect(0, zoom);
    const Window schematic = static_cast<Window>(m_window->GetSafeHwnd());
    // The pin's rectangle serves as window coordinates directly, which holds only while the view
    // origin is (0, 0). X numbers the right button 3 and the left one 1.
    ClickAt(schematic, static_cast<int>(std::lround(pin.X + pin.Width / 2)),
            static_cast<int>(std::lround(pin.Y + pin.Height / 2)), 3);
    CIOModifierWnd* strip = CIOModifierWnd::Current();
    ASSERT_NE(strip, nullptr);
    const Window stripWindow = static_cast<Window>(strip->Window().Handle());
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_observer, stripWindow, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);

    const int before = CInstHandle(m_select).GetPinType(0);
    const CGOIOModifierConnectorBtn* target = nullptr;
    for (const auto& button : strip->Buttons()) {
        const auto* typeButton = static_cast<const CGOIOModifierConnectorBtn*>(button.get());
        // A button for the pin's present type is passed over, as clicking it could not show a
        // change.
        if (button->GetType() == 51 && typeButton->GetConnectorType() != before) {
            target = typeButton;
            break;
        }
    }
    ASSERT_NE(target, nullptr);
    // The type and rectangle are copied before the click, because the click closes the strip and
    // target must not be read afterwards.
    const int type = target->GetConnectorType();
    const Gdiplus::RectF r = target->GetRect();
    ClickAt(stripWindow, static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2), 1);
    EXPECT_EQ(CIOModifierWnd::Current(), nullptr);
    EXPECT_EQ(CInstHandle(m_select).GetPinType(0), type);
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);
    m_window->UndoLast();
    EXPECT_EQ(CInstHandle(m_select).GetPinType(0), before);
    // With one step undone nothing may be left, so neither opening the strip nor closing it added
    // a step of its own.
    EXPECT_FALSE(m_window->CanUndo());
}

}  // namespace
