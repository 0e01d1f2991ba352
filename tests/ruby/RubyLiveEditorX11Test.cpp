// A Ruby component's live editor on a display, typed into with xdotool: the
// script re-runs as it changes, and the new value of its watch shows in the
// component's panel on the screen.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/MultiLineEditor.h"
#include "editor/SchematicWnd.h"
#include "engine/RunMode.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "platform/win/WindowX11.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/X11Connect.h"

namespace {

constexpr float kZoom = 8.0f;
constexpr short kX = 6;
constexpr short kY = 5;
// A script with a method runs when it loads.
constexpr const char* kCode = "def event(i, v)\r\nend\r\nwatch 'v', 1";

class RubyLiveEditorX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool"))
            GTEST_SKIP() << "no display or xdotool";
        m_lock = LockSharedPointer();
        ASSERT_GE(m_lock, 0);
        ASSERT_TRUE(RubyHost::GetInstance().Start()) << RubyHost::GetInstance().GetUnavailableReason();
        // The bench's clock is the GUI loop's: it outlives the backend.
        m_bench = std::make_unique<ComponentBench>();
        GetPreferences().m_rubyInterpreterOn = true;
        GetPreferences().m_rubyTimeout = 8000;
        RunMode.store(0);
        m_x11 = ConnectX11Backend();
        ASSERT_NE(m_x11, nullptr);
        m_observer = ConnectObserver();
        ASSERT_NE(m_observer, nullptr);
        SetWindowBackend(m_x11.get());
        ResetKeyState();
        CSynth& engine = m_bench->Engine();
        engine.m_viewedModule = &m_bench->Root();
        engine.m_rootModule = &m_bench->Root();
        m_bench->Root().m_zoom = kZoom;
        m_host = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), 100, 100, 600, 400, 0, 0, 0);
        XMapRaised(m_observer, m_host);
        XSync(m_observer, False);
        m_window = std::make_unique<CSchematicWnd>();
        m_window->SetEditing(true, true);
        ASSERT_TRUE(m_window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 600, 400, m_host));
        m_window->BindEngine(&engine);
        engine.m_schematicWindow = m_window.get();
        m_x11->Sync();
        WaitForMap(Schematic());

        RubyComponentRecord record;
        record.code = CString(kCode);
        record.width = 40.0f;
        record.height = 25.0f;
        record.hasPanel = true;
        record.panelHeight = 8.0f;
        record.panelAltHeight = 0.5f;
        record.hasHalted = true;
        record.hasPins = true;
        m_ruby = m_bench->LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, RecordBytes(record), 156);
        ASSERT_NE(m_ruby, nullptr);
        m_ruby->m_x = kX;
        m_ruby->m_y = kY;
        m_bench->RunPendingInits();
        m_window->Repaint();
        m_x11->Sync();
    }

    void TearDown() override {
        if (m_bench == nullptr)
            return;
        if (m_x11 != nullptr) {
            // An edit a failure left open goes before the window system does.
            if (m_ruby != nullptr)
                m_ruby->GetLiveEditor().CloseQuietly();
            m_window.reset();
            m_bench->Engine().m_schematicWindow = nullptr;
            SetWindowBackend(nullptr);
            if (m_host != 0)
                XDestroyWindow(m_observer, m_host);
            if (m_observer != nullptr)
                XCloseDisplay(m_observer);
            m_x11.reset();
        }
        m_bench.reset();
        if (m_lock >= 0)
            close(m_lock);
    }

    Window Schematic() const { return static_cast<Window>(m_window->GetSafeHwnd()); }

    void WaitForMap(Window window) {
        ASSERT_TRUE(Until([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(m_observer, window, &attributes) && attributes.map_state == IsViewable;
        })) << "window "
            << window << " never showed";
    }

    // Runs the GUI loop and the Ruby thread's work until the condition holds (10 s at most).
    bool Until(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            m_bench->Advance(10);
            m_x11->Sync();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Xdotool(const std::string& arguments) { RunXdotool(*m_x11, arguments); }

    void MoveTo(Window window, int x, int y) { MovePointerTo(m_observer, *m_x11, window, x, y); }

    // The component's area in the schematic window's pixels.
    Gdiplus::Rect Pixels(const Gdiplus::RectF& area) const {
        return Gdiplus::Rect{static_cast<int>(std::lround((kX + area.X) * kZoom)),
                             static_cast<int>(std::lround((kY + area.Y) * kZoom)),
                             static_cast<int>(area.Width * kZoom), static_cast<int>(area.Height * kZoom)};
    }

    // The screen's pixels of an area of the schematic window.
    std::vector<unsigned long> Screen(const Gdiplus::Rect& area) {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_observer, Schematic(), area.X, area.Y, static_cast<unsigned>(area.Width),
                                  static_cast<unsigned>(area.Height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < area.Height; ++y)
            for (int x = 0; x < area.Width; ++x)
                pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    CString Watch() { return m_ruby->GetWatches()[CString("v")]; }

    int m_lock = -1;
    std::unique_ptr<ComponentBench> m_bench;
    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    Window m_host = 0;
    std::unique_ptr<CSchematicWnd> m_window;
    CInstRubyEdit* m_ruby = nullptr;
};

TEST_F(RubyLiveEditorX11, TypingChangesTheWatchShownInThePanel) {
    ASSERT_TRUE(Until([&] { return Watch() == CString("1"); })) << "the script never set its watch";
    const Gdiplus::Rect panel = Pixels(m_ruby->GetPanelRect());
    m_window->Repaint();
    std::vector<unsigned long> before;
    ASSERT_TRUE(Until([&] {
        before = Screen(panel);
        return !before.empty();
    }));

    const Gdiplus::Rect code = Pixels(m_ruby->GetEditorRect());
    MoveTo(Schematic(), code.X + 20, code.Y + 4);
    Xdotool("click 1");
    CMultiLineEditor& live = m_ruby->GetLiveEditor();
    ASSERT_TRUE(Until([&] { return live.IsCreated() && live.HasFocus(); })) << "no live editor";
    // The "+" button slides away while the editor opens; the panel stays.
    ASSERT_TRUE(Until([&] { return !m_ruby->IsButtonSliding(); }));
    Xdotool("key --clearmodifiers ctrl+End BackSpace");
    Xdotool("type --delay 20 42");
    ASSERT_TRUE(Until([&] { return Watch() == CString("42"); }))
        << "watch " << Watch().GetString() << " after " << m_ruby->GetCode().GetString();
    EXPECT_STREQ(m_ruby->GetCode().GetString(), "def event(i, v)\r\nend\r\nwatch 'v', 42");

    std::vector<unsigned long> after;
    EXPECT_TRUE(Until([&] {
        after = Screen(panel);
        return after.size() == before.size() && after != before;
    })) << "the panel on the screen did not change";
    EXPECT_TRUE(live.IsCreated()) << "typing does not end the edit";

    // A click outside ends the edit as one undo step.
    MoveTo(Schematic(), 590, 390);
    Xdotool("click 1");
    ASSERT_TRUE(Until([&] { return !live.IsCreated(); }));
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);
}

}  // namespace
