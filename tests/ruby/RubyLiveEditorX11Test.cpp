// A Ruby component's live editor on a display, typed into with xdotool: the
// script re-runs as it changes, and the new value of its watch shows in the
// component's panel on the screen.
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
#include "tests/support/X11Fixture.h"

namespace {

constexpr float kZoom = 8.0f;
constexpr short kX = 6;
constexpr short kY = 5;
// A script with a method runs when it loads.
constexpr const char* kCode = "def event(i, v)\r\nend\r\nwatch 'v', 1";

class RubyLiveEditorX11 : public X11Fixture {
protected:
    void SetUp() override {
        if (!TakeDisplay({"xdotool"}))
            return;
        ASSERT_TRUE(RubyHost::GetInstance().Start()) << RubyHost::GetInstance().GetUnavailableReason();
        // The bench's clock is the GUI loop's: it outlives the backend.
        m_bench = std::make_unique<ComponentBench>();
        GetPreferences().m_rubyInterpreterOn = true;
        GetPreferences().m_rubyTimeout = 8000;
        RunMode.store(0);
        if (!Connect())
            return;
        CSynth& engine = m_bench->Engine();
        engine.m_viewedModule = &m_bench->Root();
        engine.m_rootModule = &m_bench->Root();
        m_bench->Root().m_zoom = kZoom;
        if (!OpenSchematic(engine, 600, 400, true))
            return;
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

    void CloseWindows() override {
        // An edit a failure left open goes before the window system does.
        if (m_ruby != nullptr)
            m_ruby->GetLiveEditor().CloseQuietly();
        X11Fixture::CloseWindows();
    }

    void CloseLoop() override { m_bench.reset(); }

    // The GUI loop and the Ruby thread's work.
    void Turn() override { m_bench->Advance(10); }

    // The component's area in the schematic window's pixels.
    Gdiplus::Rect Pixels(const Gdiplus::RectF& area) const {
        return Gdiplus::Rect{static_cast<int>(std::lround((kX + area.X) * kZoom)),
                             static_cast<int>(std::lround((kY + area.Y) * kZoom)),
                             static_cast<int>(area.Width * kZoom), static_cast<int>(area.Height * kZoom)};
    }

    // The screen's pixels of an area of the schematic window.
    std::vector<unsigned long> Screen(const Gdiplus::Rect& area) {
        return ScreenPixels(Schematic(), area.X, area.Y, area.Width, area.Height);
    }

    CString Watch() { return m_ruby->GetWatches()[CString("v")]; }

    std::unique_ptr<ComponentBench> m_bench;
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
