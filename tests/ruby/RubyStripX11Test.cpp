// A Ruby component in a schematic window on a display, edited as a person
// does with xdotool: a right click on its input opens the connector strip
// (listed by xwininfo, its colours on the screen), the add button adds an
// input the script sees and Ctrl+Z takes it back, "*Name" renames the pin
// once, and a drag on a pin handle adds a pin as one undo step.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/RunMode.h"
#include "editor/ConnectorStrip.h"
#include "editor/ConnectorStripButtons.h"
#include "editor/SchematicWnd.h"
#include "editor/window/LabelEdit.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"
#include "tests/ruby/RubyComponentFixture.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/ruby/RubyX11Fixture.h"

namespace {

// The script tells the input count through its output at once and on every event.
constexpr const char* kStripCode = "def event(i, v)\r\n  output 0, @ins.size\r\nend\r\noutput 0, @ins.size\r\n";

class RubyStripX11 : public RubyX11Fixture {
protected:
    void SetUp() override {
        if (!OpenRubySchematic({"xdotool", "xwininfo"}))
            return;
        UndoOnCtrlZ();
        WaitForMap(Schematic());
        m_ruby = MakeRuby();
        ASSERT_NE(m_ruby, nullptr);
        m_window->Repaint();
        m_x11->Sync();
    }

    CInstRubyEdit* MakeRuby() {
        RubyComponentRecord record = Record(kStripCode, 6.0f);
        record.inputs = {{ConnectorType::Float, CString("in")}};
        record.outputs = {{ConnectorType::Int, CString("count")}};
        return Place(record);
    }

    // The keys go to the window: its focus is asked for until the server has given it.
    void Focus(Window window) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            XSetInputFocus(m_observer, window, RevertToParent, CurrentTime);
            XSync(m_observer, False);
            m_x11->Sync();
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_observer, &focus, &revert);
            if (focus == window)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "window " << window << " never took the focus";
    }

    // A right click on the Ruby component's input: the strip it opens.
    CIOModifierWnd* OpenStrip() {
        const Gdiplus::RectF pin = CInstHandle(m_ruby).GetPinRect(0, kZoom);
        MoveTo(Schematic(), static_cast<int>(std::lround(pin.X + pin.Width / 2)),
               static_cast<int>(std::lround(pin.Y + pin.Height / 2)));
        Xdotool("click 3");
        CIOModifierWnd* strip = nullptr;
        Until([&] {
            strip = CIOModifierWnd::Current();
            return strip != nullptr && strip->IsOpen();
        });
        if (strip != nullptr)
            WaitForMap(static_cast<Window>(strip->Window().Handle()));
        return strip;
    }

    // A click on a button of the strip, by its index in the layout.
    void ClickButton(CIOModifierWnd& strip, size_t index) {
        const Gdiplus::RectF r = strip.Buttons().at(index)->GetRect();
        MoveTo(static_cast<Window>(strip.Window().Handle()), static_cast<int>(r.X + r.Width / 2),
               static_cast<int>(r.Y + r.Height / 2));
        Xdotool("click 1");
    }

    // The screen's pixel, as a screenshot of the root window shows it.
    unsigned long ScreenPixel(int x, int y) {
        const std::vector<unsigned long> pixels = ScreenPixels(DefaultRootWindow(m_observer), x, y, 1, 1);
        return pixels.empty() ? 0xdeadbeef : pixels.front();
    }

    int CountSeen() {
        m_bench->Advance(1);
        return m_bench->PullInt(m_ruby, 0);
    }

    size_t Done() { return m_window->GetUndoStack().DoneActions().size(); }
};

TEST_F(RubyStripX11, TheStripShowsAndItsAddButtonAddsAnInputTheScriptSees) {
    ASSERT_TRUE(Until([&] { return CountSeen() == 1; })) << "the script never told its one input";
    CIOModifierWnd* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    const Window stripWindow = static_cast<Window>(strip->Window().Handle());
    EXPECT_TRUE(Listed(stripWindow)) << "xwininfo does not list the strip";
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(m_observer, stripWindow, DefaultRootWindow(m_observer), 0, 0, &left, &top, &child);
    EXPECT_EQ(ScreenPixel(left + 30, top + strip->Height() - 3), CIOModifierWnd::kFill & 0xffffff);
    EXPECT_EQ(ScreenPixel(left + 2, top + 116), CIOModifierWnd::kCommandColumn & 0xffffff);

    ClickButton(*strip, 0);
    EXPECT_TRUE(Until([&] { return !strip->IsOpen(); }));
    EXPECT_EQ(m_ruby->GetInputCount(), 2);
    EXPECT_EQ(Done(), 1u);
    EXPECT_TRUE(Until([&] { return CountSeen() == 2; })) << "the script did not see the new input";

    Focus(Schematic());
    Xdotool("key ctrl+z");
    EXPECT_TRUE(Until([&] { return m_ruby->GetInputCount() == 1; }));
    EXPECT_EQ(Done(), 0u);
    EXPECT_TRUE(Until([&] { return CountSeen() == 1; }));
}

TEST_F(RubyStripX11, NameRenamesThePinOnce) {
    CIOModifierWnd* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    // The command column: add, delete, rename, up, down.
    ClickButton(*strip, 2);
    CLabelEdit& edit = m_window->GetLabelEdit();
    ASSERT_TRUE(Until([&] { return edit.IsCreated(); })) << "no rename box";
    Focus(static_cast<Window>(edit.Handle()));
    Xdotool("key --clearmodifiers ctrl+a");
    Xdotool("type --delay 20 gain");
    Xdotool("key Return");
    EXPECT_TRUE(Until([&] { return !edit.IsCreated(); }));
    EXPECT_STREQ(CInstHandle(m_ruby).GetPinName(0).GetString(), "gain");
    EXPECT_EQ(Done(), 1u);
    // A later focus change renames nothing more.
    Focus(m_hosts.front());
    Focus(Schematic());
    EXPECT_EQ(Done(), 1u);
    m_window->UndoLast();
    EXPECT_STREQ(CInstHandle(m_ruby).GetPinName(0).GetString(), "in");
}

TEST_F(RubyStripX11, APinHandleDragAddsAPinAsOneUndoStep) {
    // The input handle lies left of the body; two units down adds one input.
    const int x = static_cast<int>(std::lround((kX - 0.2f) * kZoom));
    const int y = static_cast<int>(std::lround((kY + 2.5f) * kZoom));
    MoveTo(Schematic(), x, y);
    Xdotool("mousedown 1");
    MoveTo(Schematic(), x, y + static_cast<int>(kZoom));
    MoveTo(Schematic(), x, y + static_cast<int>(2 * kZoom));
    Xdotool("mouseup 1");
    EXPECT_TRUE(Until([&] { return m_ruby->GetInputCount() == 2; }));
    EXPECT_EQ(Done(), 1u);
    m_window->UndoLast();
    EXPECT_EQ(m_ruby->GetInputCount(), 1);
    EXPECT_FALSE(m_window->CanUndo());
}

}  // namespace
