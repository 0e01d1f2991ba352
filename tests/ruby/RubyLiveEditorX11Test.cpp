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

#include "base/RunMode.h"
#include "editor/MultiLineEditor.h"
#include "editor/SchematicWnd.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "platform/win/WindowX11.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/ruby/RubyX11Fixture.h"

namespace {

// A script with a method runs when it loads.
constexpr const char* kCode = "def event(i, v)\r\nend\r\nwatch 'v', 1";

class RubyLiveEditorX11 : public RubyX11Fixture {
protected:
    void SetUp() override {
        if (!OpenRubySchematic({"xdotool"}))
            return;
        WaitForMap(Schematic());
        m_ruby = Place(Record(kCode, 8.0f));
        ASSERT_NE(m_ruby, nullptr);
        m_window->Repaint();
        m_x11->Sync();
    }

    void CloseWindows() override {
        // An edit a failure left open goes before the window system does.
        if (m_ruby != nullptr)
            m_ruby->GetLiveEditor().CloseQuietly();
        X11Fixture::CloseWindows();
    }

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
