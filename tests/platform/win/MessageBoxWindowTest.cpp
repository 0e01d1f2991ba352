// The drawn message box: its layout (wrapped text, buttons by type, the
// default button), its answers to keys, clicks and the close box on the
// headless backend, and on X11 played by xdotool.
#include "platform/win/MessageBoxWindow.h"

#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"
#include "platform/win/WindowX11.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include "tests/support/X11Connect.h"

namespace {

constexpr unsigned kTab = 0x09;
constexpr unsigned kReturn = 0x0D;
constexpr unsigned kEscape = 0x1B;
constexpr unsigned kRight = 0x27;

TEST(MessageBoxWindow, ButtonsAndDefaultByType) {
    // answers lists the buttons from left to right, defaultButton is an index into that list, and
    // escape is the answer Escape gives, with 0 meaning that the key does nothing.
    struct Case {
        unsigned flags;
        std::vector<int> answers;
        int defaultButton;
        int escape;
    };
    const Case cases[] = {
        {MB_OK, {IDOK}, 0, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, 1, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, 1, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, 2, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, 0, 0},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, 0, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 1, IDCANCEL},
        // A default beyond the buttons is the first; an unknown type is OK.
        {MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, 0, 0},
        {0x0000000Eu, {IDOK}, 0, IDOK},
    };
    for (const Case& c : cases) {
        const MessageBoxLayout layout = LayOutMessageBox("Text", c.flags);
        EXPECT_EQ(layout.answers, c.answers) << std::hex << c.flags;
        EXPECT_EQ(layout.defaultButton, c.defaultButton) << std::hex << c.flags;
        EXPECT_EQ(EscapeAnswer(c.flags), c.escape) << std::hex << c.flags;
        // Stops the test here if the sizes differ, since a button and its answer are matched by
        // index.
        ASSERT_EQ(layout.buttons.size(), layout.answers.size());
        // Buttons lie in the box, left to right, without overlapping.
        for (size_t i = 0; i < layout.buttons.size(); ++i) {
            const WindowBounds& b = layout.buttons[i];
            EXPECT_GE(b.x, 0);
            EXPECT_LE(b.x + b.width, layout.width);
            EXPECT_LE(b.y + b.height, layout.height);
            if (i > 0) {
                // Strictly greater, so neighbouring buttons may not even touch.
                EXPECT_GT(b.x, layout.buttons[i - 1].x + layout.buttons[i - 1].width);
            }
        }
    }
}

TEST(MessageBoxWindow, TextWrapsByWordsWithinTheBox) {
    struct Case {
        std::string text;
        // A lower bound only, because how many lines a long text takes depends on the measured
        // width of its letters.
        size_t minimumLines;
    };
    // Two hundred letters without a space cannot be wrapped between words, so the box has to break
    // inside the word.
    const std::string longWord(200, 'W');
    const Case cases[] = {
        {"", 1},
        {"Short", 1},
        {"One\nTwo\r\nThree", 3},
        {"The quick brown fox jumps over the lazy dog, again and again, until the line is far too long "
         "for a message box of ordinary width to hold on one line.",
         2},
        {longWord, 2},
        {"a\n\nb", 3},
    };
    for (const Case& c : cases) {
        // The warning flag adds an icon, which the checks on the icon's width and the text's place
        // beside it depend on.
        const MessageBoxLayout layout = LayOutMessageBox(c.text.c_str(), MB_OK | MB_ICONWARNING);
        EXPECT_GE(layout.lines.size(), c.minimumLines) << c.text;
        // No character is lost: the lines hold the text's words.
        std::string joined;
        for (const std::string& line : layout.lines)
            joined += line;
        // Spaces and line ends are left out on both sides of the comparison, because wrapping may
        // drop them where a line breaks. What remains must agree letter for letter and in order.
        std::string letters;
        for (char ch : c.text)
            if (ch != ' ' && ch != '\n' && ch != '\r')
                letters += ch;
        std::string got;
        for (char ch : joined)
            if (ch != ' ')
                got += ch;
        EXPECT_EQ(got, letters) << c.text;
        // Long text has to grow downwards: its width is capped at 360 and the box gets taller.
        EXPECT_LE(layout.text.width, 360) << c.text;
        EXPECT_GT(layout.icon.width, 0);
        EXPECT_GE(layout.text.x, layout.icon.x + layout.icon.width);
        EXPECT_LE(layout.text.x + layout.text.width, layout.width);
        EXPECT_LE(layout.text.y + layout.text.height, layout.buttons[0].y);
    }
}

// One step played on the open box, the box's window handle given.
using Gesture = std::function<void(HeadlessWindowBackend&, const OpenMessageBox&)>;

// Presses and releases at the centre of the button, in coordinates relative to the box. Both
// events must land on the same button, since letting go elsewhere chooses nothing.
void Click(HeadlessWindowBackend& backend, const OpenMessageBox& box, size_t button) {
    const WindowBounds& b = box.layout.buttons[button];
    backend.Press(box.window, 1, b.x + b.width / 2, b.y + b.height / 2);
    backend.Release(box.window, 1, b.x + b.width / 2, b.y + b.height / 2);
}

TEST(MessageBoxWindow, AnswersKeysClicksAndTheCloseBox) {
    struct Case {
        const char* name;
        unsigned flags;
        Gesture gesture;
        int answer;
    };
    const Case cases[] = {
        {"Return on OK", MB_OK, [](auto& b, auto& box) { b.Stroke(box.window, kReturn); }, IDOK},
        {"Return on the default No", MB_YESNOCANCEL | MB_DEFBUTTON2, [](auto& b, auto& box) { b.Stroke(box.window, kReturn); },
         IDNO},
        {"Escape cancels", MB_OKCANCEL, [](auto& b, auto& box) { b.Stroke(box.window, kEscape); }, IDCANCEL},
        {"Escape on OK alone", MB_OK, [](auto& b, auto& box) { b.Stroke(box.window, kEscape); }, IDOK},
        // Yes/No has no cancelling button: Escape and the close box do nothing.
        {"Escape and close ignored without Cancel", MB_YESNO,
         [](auto& b, auto& box) {
             b.Stroke(box.window, kEscape);
             b.Close(box.window);
             // Counted after both attempts: the box must still be open before the click on Yes can
             // answer it.
             EXPECT_EQ(OpenMessageBoxes().size(), 1u);
             Click(b, box, 0);
         },
         IDYES},
        {"Tab moves the focus", MB_YESNOCANCEL,
         [](auto& b, auto& box) {
             // The focus starts on Yes, so one Tab moves it to No, and Return presses the focused
             // button.
             b.Stroke(box.window, kTab);
             b.Stroke(box.window, kReturn);
         },
         IDNO},
        {"Shift Tab wraps back", MB_YESNOCANCEL,
         [](auto& b, auto& box) {
             // Shift is pressed as a key of its own and also passed as state with the Tab. Going
             // back from the first button wraps to the last, Cancel.
             b.Key(box.window, VK_SHIFT, true, kInputShift);
             b.Stroke(box.window, kTab, kInputShift);
             b.Key(box.window, VK_SHIFT, false);
             b.Stroke(box.window, kReturn);
         },
         IDCANCEL},
        {"arrows", MB_ABORTRETRYIGNORE,
         [](auto& b, auto& box) {
             // From Abort, two steps to the right pass Retry and reach Ignore.
             b.Stroke(box.window, kRight);
             b.Stroke(box.window, kRight);
             b.Stroke(box.window, kReturn);
         },
         IDIGNORE},
        {"click Cancel", MB_OKCANCEL, [](auto& b, auto& box) { Click(b, box, 1); }, IDCANCEL},
        {"close box cancels", MB_YESNOCANCEL, [](auto& b, auto& box) { b.Close(box.window); }, IDCANCEL},
        {"press on OK, release elsewhere", MB_OKCANCEL,
         [](auto& b, auto& box) {
             const WindowBounds& ok = box.layout.buttons[0];
             b.Press(box.window, 1, ok.x + 2, ok.y + 2);
             // The point (1, 1) lies in the corner, away from the buttons. If this release had
             // counted as a click, the answer would be IDOK and the Escape that follows would come
             // too late.
             b.Release(box.window, 1, 1, 1);
             b.Stroke(box.window, kEscape);
         },
         IDCANCEL},
        // Nothing chosen before the loop has nothing left to run: cancelled.
        {"loop ends", MB_YESNO, [](auto&, auto&) {}, IDNO},
        {"ended from outside", MB_RETRYCANCEL, [](auto&, auto&) { EndOpenMessageBoxes(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        // Mode and backend are new for each case, so no queued work, window or focus is carried
        // over.
        ManualMode manual;
        HeadlessWindowBackend backend;
        const size_t windowsBefore = backend.WindowCount();
        OpenMessageBox seen;
        // Posted before the box opens because RunMessageBoxWindow does not return until it has an
        // answer. Its loop runs this step while the box is up.
        manual.Loop().Post([&] {
            const std::vector<OpenMessageBox> open = OpenMessageBoxes();
            ASSERT_EQ(open.size(), 1u);
            // Copied out, so that the window's handle can still be checked after the box has
            // closed. The locals captured by reference outlive the call that runs the step.
            seen = open[0];
            c.gesture(backend, seen);
        });
        const int answer = RunMessageBoxWindow(backend, "Save the changes?", "Question", c.flags);
        EXPECT_EQ(answer, c.answer) << c.name;
        // A handle other than 0 proves that the posted step really ran and found a box.
        EXPECT_NE(seen.window, 0u) << c.name;
        HeadlessWindowState state;
        // The window must be destroyed, not just hidden, and the list of open boxes emptied with
        // it.
        EXPECT_FALSE(backend.Find(seen.window, state)) << c.name;
        EXPECT_EQ(backend.WindowCount(), windowsBefore) << c.name;
        EXPECT_TRUE(OpenMessageBoxes().empty()) << c.name;
    }
}

TEST(MessageBoxWindow, ShownCentredWithItsCaptionAndTheFocus) {
    ManualMode manual;
    HeadlessWindowBackend backend;
    HeadlessWindowState state;
    NativeWindowId focused = 0;
    manual.Loop().Post([&] {
        const OpenMessageBox box = OpenMessageBoxes().at(0);
        // The state is copied while the box is open. The checks below read that copy, since the
        // window no longer exists by then.
        ASSERT_TRUE(backend.Find(box.window, state));
        focused = backend.FocusWindow();
        backend.Stroke(box.window, kReturn);
    });
    // The last argument is the owner's window id. An arbitrary 77 is enough, as the test only
    // looks for it again in the window's options.
    EXPECT_EQ(RunMessageBoxWindow(backend, "Done.", "Caption \xE9", MB_OK | MB_ICONINFORMATION, 77), IDOK);
    EXPECT_EQ(state.title, "Caption \xE9");
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.topLevel);
    EXPECT_EQ(state.options.owner, 77u);
    const WindowBounds work = backend.workArea;
    // Half of the spare room goes on each side: in a work area 800 wide starting at 0, a box 300
    // wide would stand at 250.
    EXPECT_EQ(state.bounds.x, work.x + (work.width - state.bounds.width) / 2);
    EXPECT_EQ(state.bounds.y, work.y + (work.height - state.bounds.height) / 2);
    EXPECT_NE(focused, 0u);
}

// Asks xwininfo for the window tree and looks for the id as text. The space after the number
// matters: without it 0x40001 would also be found inside 0x400012.
bool ListedOnTheScreen(NativeWindowId window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx ", static_cast<unsigned long>(window));
    return RunAndRead("xwininfo -root -tree").find(id) != std::string::npos;
}

// xdotool plays the box on the display: a key to the focused box, or a
// click at a button's place on the screen.
TEST(X11MessageBox, XdotoolAnswersAndTheWindowGoes) {
    // A machine without a display or the two tools skips the test instead of failing it.
    if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool") || !HasTool("xwininfo"))
        GTEST_SKIP() << "no display, xdotool or xwininfo";
    // The pointer and the keyboard are the display's: one gesture at a time.
    ASSERT_TRUE(UsePrivateDisplay());

    struct Case {
        unsigned flags;
        // A key name for xdotool, or empty to click the button.
        const char* key;
        // Read only when key is empty. It is an index into the layout's buttons, so 1 is Retry in
        // the last row.
        size_t button;
        int answer;
    };
    const Case cases[] = {
        {MB_OKCANCEL | MB_ICONQUESTION, "Return", 0, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, "Return", 0, IDNO},
        {MB_YESNOCANCEL | MB_ICONWARNING, "Escape", 0, IDCANCEL},
        {MB_YESNO | MB_ICONERROR, "", 0, IDYES},
        {MB_ABORTRETRYIGNORE, "", 1, IDRETRY},
    };
    for (const Case& c : cases) {
        ManualMode manual;
        std::unique_ptr<WindowBackend> x11;
        x11 = ConnectX11Backend();
        ASSERT_NE(x11, nullptr);
        NativeWindowId boxWindow = 0;
        bool listedWhileOpen = false;
        int polls = 0;
        // Keeps work in the loop while the box waits for its X11 input, by posting itself again
        // after a short sleep. It stops once the box is gone, or after 299 sleeps of 10
        // milliseconds, about three seconds, so a lost event fails the test instead of hanging it.
        // The function refers to itself by reference and must therefore outlive the loop.
        std::function<void()> poll = [&] {
            x11->Sync();
            if (!OpenMessageBoxes().empty() && ++polls < 300) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                manual.Loop().Post(poll);
            }
        };
        manual.Loop().Post([&] {
            const std::vector<OpenMessageBox> open = OpenMessageBoxes();
            // Leaves boxWindow at 0, which the checks after the loop report.
            if (open.empty())
                return;
            const OpenMessageBox& box = open[0];
            boxWindow = box.window;
            // Has to be asked before the gesture, while the box is certain to be open.
            listedWhileOpen = ListedOnTheScreen(boxWindow);
            if (c.key[0] != '\0') {
                // std::system waits for xdotool to finish, so the input has been sent before
                // polling begins.
                std::system((std::string("xdotool key --clearmodifiers ") + c.key).c_str());
            } else {
                const WindowBounds& b = box.layout.buttons[c.button];
                // xdotool takes screen coordinates, so the box's position, the button's place
                // within it and half the button's size are added up.
                std::system(("xdotool mousemove --sync " + std::to_string(box.bounds.x + b.x + b.width / 2) + " " +
                             std::to_string(box.bounds.y + b.y + b.height / 2) + " click 1")
                                .c_str());
            }
            manual.Loop().Post(poll);
        });
        const int answer = RunMessageBoxWindow(*x11, "Replace the file?\nIt exists already.", "Question", c.flags);
        EXPECT_EQ(answer, c.answer) << c.key << " " << c.button;
        EXPECT_NE(boxWindow, 0u);
        EXPECT_TRUE(listedWhileOpen);
        // The X server itself must no longer know the window, which goes further than the
        // program's own list of open boxes.
        EXPECT_FALSE(ListedOnTheScreen(boxWindow));
    }
}

}  // namespace
