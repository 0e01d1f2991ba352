// A DSP code component's live editor on a display, played as a person does
// with xdotool: a click opens it, a drag selects "0.25", typing "0.5" and a
// click outside make the engine's next block carry 0.5, and Ctrl+Z brings
// 0.25 back. xwininfo lists the editor only while it is open, and the input
// focus goes back to where it was. A syntax error shows its red mark in the
// margin on the screen.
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

#include "editor/MultiLineEditor.h"
#include "editor/SchematicWnd.h"
#include "base/RunMode.h"
#include "platform/win/WindowInput.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"
#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/X11Fixture.h"

namespace {

constexpr int kX11DspCode = 154;
constexpr float kZoom = 8.0f;
constexpr short kX = 5;
constexpr short kY = 5;
constexpr const char* kCode = "streamin x;\r\nstreamout y;\r\ny = 0.25;";
// Where "0.25" starts: line 2, column 4.
constexpr int kValueLine = 2;
constexpr int kValueColumn = 4;

class CodeEditorX11 : public X11Fixture {
protected:
    void SetUp() override {
        if (!TakeDisplay({"xdotool", "xwininfo"}))
            return;
        RunMode.store(0);
        // The rig's clock is the GUI loop's: it outlives the backend.
        m_rig = std::make_unique<streamtest::Rig>();
        if (!Connect())
            return;

        CSynth& engine = m_rig->m_engine;
        engine.AddHostAudioInput(0);
        engine.AddHostAudioOutput(0);
        engine.m_viewedModule = m_rig->Top();
        m_rig->Top()->m_zoom = kZoom;
        m_code = dynamic_cast<CInstStreamCode*>(m_rig->Create(kX11DspCode));
        ASSERT_NE(m_code, nullptr);
        m_code->m_x = kX;
        m_code->m_y = kY;
        // Wide enough at this zoom for the editor's margin.
        m_code->SetSize(48.0f, 20.0f);
        CMultiLineStateData state;
        state.text = kCode;
        m_code->SetData(&state);
        m_rig->WireBetweenHost(m_code);
        ASSERT_TRUE(m_rig->IsProgramReady());

        if (!OpenSchematic(engine, 600, 400, true))
            return;
        UndoOnCtrlZ();
        WaitForMap(Schematic());
        m_window->Repaint();
        m_x11->Sync();
    }

    void CloseWindows() override {
        // An edit a failure left open goes before the window system does.
        if (m_code != nullptr)
            Editor().CloseQuietly();
        X11Fixture::CloseWindows();
    }

    void CloseLoop() override {
        if (m_rig != nullptr)
            m_rig->m_engine.m_viewedModule = nullptr;
        m_rig.reset();
    }

    void Turn() override {
        m_rig->m_manual.Advance(10);
        m_rig->m_manual.Loop().RunPendingTasks();
    }

    CMultiLineEditor& Editor() { return m_code->GetInPlaceEditor(); }

    void Focus(Window window) {
        ASSERT_TRUE(Until([&] {
            XSetInputFocus(m_observer, window, RevertToParent, CurrentTime);
            XSync(m_observer, False);
            return FocusedWindow() == window;
        })) << "window "
            << window << " never took the focus";
    }

    // The focus as another client asks for it.
    static Window FocusedWindow() {
        return static_cast<Window>(std::strtoul(RunAndRead("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10));
    }

    // A point of the schematic window inside the text area, in the window's pixels.
    static int TextAreaX() { return static_cast<int>((kX + 1) * kZoom); }
    static int TextAreaY() { return static_cast<int>(kY * kZoom); }

    // The editor's client point at the left edge of a character cell.
    int CellX(int column) { return Editor().GetMarginWidth() + column * Editor().GetCharWidth() + 1; }
    int CellY(int line) { return (line - Editor().GetTopLine()) * Editor().GetLineHeight() + Editor().GetLineHeight() / 2; }

    // A click into the code opens the editor, which takes the focus.
    void OpenEditor() {
        MoveTo(Schematic(), TextAreaX() + 20, TextAreaY() + 4);
        Xdotool("click 1");
        ASSERT_TRUE(Until([&] { return Editor().IsCreated() && Editor().HasFocus(); })) << "no editor";
        WaitForMap(static_cast<Window>(Editor().Handle()));
    }

    // A press on empty sheet ends the edit.
    void ClickOutside() {
        MoveTo(Schematic(), 560, 370);
        Xdotool("click 1");
        ASSERT_TRUE(Until([&] { return !Editor().IsCreated(); })) << "the edit did not end";
    }

    // The host output's next block: its one value, or -99 when its samples differ.
    float NextBlock() {
        std::vector<float> in(64, 0.0f);
        std::vector<float> out(64, -9.0f);
        float* inputs[1] = {in.data()};
        float* outputs[1] = {out.data()};
        // The offset is into the buffers.
        m_rig->m_engine.Process(inputs, outputs, 0, 64, true);
        for (float sample : out)
            if (sample != out.front())
                return -99.0f;
        return out.front();
    }

    // The screen's pixels of a window's client area, top row first.
    std::vector<unsigned long> Pixels(Window window, int width, int height) {
        return ScreenPixels(window, 0, 0, width, height);
    }

    std::unique_ptr<streamtest::Rig> m_rig;
    CInstStreamCode* m_code = nullptr;
};

TEST_F(CodeEditorX11, TypingANewValueReachesTheNextBlockAndCtrlZBringsTheOldBack) {
    ASSERT_EQ(NextBlock(), 0.25f);
    Focus(Schematic());
    const Window focused = FocusedWindow();

    OpenEditor();
    const Window editor = static_cast<Window>(Editor().Handle());
    EXPECT_TRUE(Listed(editor)) << "xwininfo does not list the open editor";
    EXPECT_EQ(FocusedWindow(), editor);
    // A drag over the four characters of "0.25" selects them.
    MoveTo(editor, CellX(kValueColumn), CellY(kValueLine));
    Xdotool("mousedown 1");
    MoveTo(editor, CellX(kValueColumn + 2), CellY(kValueLine));
    MoveTo(editor, CellX(kValueColumn + 4), CellY(kValueLine));
    Xdotool("mouseup 1");
    ASSERT_TRUE(Until([&] {
        return Editor().Text().substr(Editor().SelectionStart(), Editor().SelectionEnd() - Editor().SelectionStart()) ==
               "0.25";
    })) << "selected: "
        << Editor().SelectionStart() << " to " << Editor().SelectionEnd();
    Xdotool("type --delay 20 0.5");
    ASSERT_TRUE(Until([&] { return m_code->GetState().text == CString("streamin x;\r\nstreamout y;\r\ny = 0.5;"); }))
        << m_code->GetState().text.GetString();

    ClickOutside();
    EXPECT_FALSE(Listed(editor)) << "xwininfo still lists the closed editor";
    EXPECT_TRUE(Until([&] { return FocusedWindow() == focused; })) << "the focus did not go back";
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);
    EXPECT_EQ(NextBlock(), 0.5f);

    Xdotool("key --clearmodifiers ctrl+z");
    ASSERT_TRUE(Until([&] { return m_code->GetState().text == CString(kCode); }));
    EXPECT_EQ(NextBlock(), 0.25f);
}

TEST_F(CodeEditorX11, ASyntaxErrorShowsARedMarkInTheMarginAtItsRow) {
    OpenEditor();
    ASSERT_TRUE(Editor().IsMarginShown());
    const Window editor = static_cast<Window>(Editor().Handle());
    MoveTo(editor, CellX(kValueColumn), CellY(kValueLine));
    Xdotool("click 1");
    // "=" needs no shift on the server's keymap: xdotool types it at once.
    Xdotool("key End equal");
    ASSERT_TRUE(Until([&] { return Editor().GetLineFlags(kValueLine) == 1; })) << "the parser marked no line";
    EXPECT_EQ(Editor().GetLineFlags(0), 0);

    const int width = Editor().ClientWidth();
    const int height = Editor().ClientHeight();
    const int lineHeight = Editor().GetLineHeight();
    const int w = Editor().GetCharWidth();
    const int marginRight = Editor().GetMarginWidth() - w;
    // The marker's square: as high as 0.9 of a line, ending at the inner
    // margin's right edge, in the row of the marked line.
    const int innerRight = marginRight - w / 4;
    const int side = static_cast<int>(lineHeight * 0.9);
    const int markTop = (kValueLine - Editor().GetTopLine()) * lineHeight;
    std::vector<unsigned long> pixels;
    struct Reds {
        int inSquare = 0;
        int elsewhere = 0;
    };
    const auto countReds = [&] {
        Reds reds;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < marginRight; ++x) {
                if (pixels[static_cast<size_t>(y * width + x)] != 0xDC0000)
                    continue;
                const bool inSquare =
                    x >= innerRight - side - 1 && x <= innerRight && y >= markTop - 1 && y <= markTop + side;
                (inSquare ? reds.inSquare : reds.elsewhere) += 1;
            }
        return reds;
    };
    // The repaint reaches the screen after the mark.
    ASSERT_TRUE(Until([&] {
        pixels = Pixels(editor, width, height);
        return !pixels.empty() && countReds().inSquare > side * side / 3;
    })) << "no red circle on the screen at row "
        << markTop;
    EXPECT_EQ(countReds().elsewhere, 0) << "red outside the marked line's square";
    // The margin's fill at its left edge, and line 1's number in the line-number colour.
    EXPECT_EQ(pixels[static_cast<size_t>(lineHeight / 2 * width + 1)], 0xF8F8F8u);
    int numberPixels = 0;
    for (int y = 0; y < lineHeight; ++y)
        for (int x = 0; x < marginRight; ++x)
            numberPixels += pixels[static_cast<size_t>(y * width + x)] == 0xC8C8C8 ? 1 : 0;
    EXPECT_GT(numberPixels, 0) << "line 1's number is not drawn in #C8C8C8";

    ClickOutside();
}

}  // namespace
