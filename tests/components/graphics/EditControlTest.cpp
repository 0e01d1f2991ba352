// Our edit control on the headless window backend, driven by injected keys,
// characters and clicks: editing keys, selection, the change notification,
// the clipboard, the text limit, Windows-1252 input, scrolling and focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/EditControl.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr unsigned kBack = 0x08;
constexpr unsigned kControlReturn = 0x0D;
constexpr unsigned kEnd = 0x23;
constexpr unsigned kHome = 0x24;
constexpr unsigned kLeft = 0x25;
constexpr unsigned kUp = 0x26;
constexpr unsigned kRight = 0x27;
constexpr unsigned kDown = 0x28;
constexpr unsigned kInsert = 0x2D;
constexpr unsigned kDelete = 0x2E;
constexpr uint32_t kSingleLine = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
constexpr uint32_t kMultiLine = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL;
constexpr uint32_t kPassword = WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL;

// The dark pixels of a band of the field's rows: how many, and the columns
// they span.
struct Ink {
    // An empty band keeps left and right at -1, and -1 would pass an upper bound such as left <=
    // 3, so the columns mean something only next to a count above 0.
    int count = 0;
    int left = -1;
    int right = -1;
};

Ink InkOf(::EditControl& field, int top, int bottom) {
    Ink ink;
    Gdiplus::Bitmap* surface = field.Window().Surface();
    if (surface == nullptr)
        return ink;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < field.ClientWidth(); ++x) {
            Gdiplus::ARGB colour = 0;
            surface->GetPixel(x, y, &colour);
            // A pixel is dark when red, green and blue are all below 128; alpha is ignored. Grey
            // 0x7F7F7F counts and 0x808080 does not. The selection's band 0x3399FF is skipped for
            // its green and blue.
            if ((colour & 0xFF) >= 128 || ((colour >> 8) & 0xFF) >= 128 || ((colour >> 16) & 0xFF) >= 128)
                continue;
            ++ink.count;
            // The first dark pixel has to replace the -1, because the minimum of -1 and x would
            // stay -1.
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

int CountColour(::EditControl& field, Gdiplus::ARGB wanted) {
    int count = 0;
    Gdiplus::Bitmap* surface = field.Window().Surface();
    for (int y = 0; surface != nullptr && y < field.ClientHeight(); ++y) {
        for (int x = 0; x < field.ClientWidth(); ++x) {
            Gdiplus::ARGB colour = 0;
            surface->GetPixel(x, y, &colour);
            count += colour == wanted ? 1 : 0;
        }
    }
    return count;
}

// The fixture has the same name as the control it tests, so the control is written ::EditControl.
// Type and Stroke hand their input to the backend with the field's window handle; the results are
// read from the field, from changes and from the backend's clipboard, focus and pointer grab.
class EditControl : public ::testing::Test {
protected:
    void SetUp() override {
        SetWindowBackend(&headless);
        ResetKeyState();
    }
    void TearDown() override {
        // The control goes first, while the backend it was built on is still installed.
        field.reset();
        SetWindowBackend(nullptr);
    }

    ::EditControl& Open(uint32_t style = kSingleLine, WindowBounds bounds = {10, 10, 120, 20}) {
        field = std::make_unique<::EditControl>(headless);
        EXPECT_TRUE(field->Create(style, bounds, 0x42, 7));
        // Set after Create, so creating the window adds no entry. The handler reads the text when
        // it is called, which makes an entry a snapshot. Open does not clear the list.
        field->SetChangeHandler([this] { changes.push_back(field->GetWindowText()); });
        field->SetFocus();
        return *field;
    }
    void Type(const char* utf8) { headless.Type(field->Handle(), utf8); }
    void Stroke(unsigned key, unsigned modifiers = 0) { headless.Stroke(field->Handle(), key, modifiers); }
    std::string Text() const { return field->GetWindowText(); }

    HeadlessWindowBackend headless;
    std::unique_ptr<::EditControl> field;
    std::vector<std::string> changes;
};

TEST_F(EditControl, EditingKeysAndSelection) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> strokes;  // key, modifiers; 0 key types "XY"
        std::string text;
        int start;
        int end;
    };
    const unsigned shift = kInputShift;
    // Equal start and end mean a bare caret. The field holds "abcd" with the caret at 4 before the
    // strokes. In "shift home selects to the start", Left moves to 3, which becomes the anchor,
    // and Shift+Home moves the caret to 0, giving 0 to 3. In "left twice then type", "XY" goes in
    // at 2 and leaves the caret at 4.
    const Case cases[] = {
        {"typing", {}, "abcd", 4, 4},
        {"left twice then type", {{kLeft, 0}, {kLeft, 0}, {0, 0}}, "abXYcd", 4, 4},
        {"home then type", {{kHome, 0}, {0, 0}}, "XYabcd", 2, 2},
        {"end after home", {{kHome, 0}, {kEnd, 0}}, "abcd", 4, 4},
        {"backspace", {{kBack, 0}}, "abc", 3, 3},
        {"delete at the end does nothing", {{kDelete, 0}}, "abcd", 4, 4},
        {"delete after home", {{kHome, 0}, {kDelete, 0}}, "bcd", 0, 0},
        {"shift left selects", {{kLeft, shift}, {kLeft, shift}}, "abcd", 2, 4},
        {"typing replaces a selection", {{kLeft, shift}, {kLeft, shift}, {0, 0}}, "abXY", 4, 4},
        {"backspace deletes a selection", {{kHome, 0}, {kRight, shift}, {kRight, shift}, {kBack, 0}}, "cd", 0, 0},
        {"shift home selects to the start", {{kLeft, 0}, {kHome, shift}}, "abcd", 0, 3},
        {"left collapses a selection to its start", {{kHome, shift}, {kLeft, 0}}, "abcd", 0, 0},
        {"right collapses a selection to its end", {{kHome, 0}, {kRight, shift}, {kRight, 0}}, "abcd", 1, 1},
        {"backspace at the start does nothing", {{kHome, 0}, {kBack, 0}}, "abcd", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Type("abcd");
        for (const auto& [key, modifiers] : c.strokes) {
            if (key == 0)
                Type("XY");
            else
                Stroke(key, modifiers);
        }
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(field->SelectionStart(), c.start);
        EXPECT_EQ(field->SelectionEnd(), c.end);
    }
}

TEST_F(EditControl, SetSelAndSetText) {
    Open();
    field->SetWindowText("hello");
    EXPECT_EQ(field->Caret(), 0);
    // An end of -1 or beyond the text means the end, so 0, -1 and 2, 99 both stop at 5. Reversed
    // ends are put in order: 4, 2 gives 2 to 4. A start of -1 drops the selection: the 2 to 5 of
    // the case before becomes a bare caret at 5.
    const struct {
        int start, end, selStart, selEnd;
    } cases[] = {{0, -1, 0, 5}, {1, 3, 1, 3}, {4, 2, 2, 4}, {2, 99, 2, 5}, {-1, 0, 5, 5}};
    for (const auto& c : cases) {
        field->SetSel(c.start, c.end);
        EXPECT_EQ(field->SelectionStart(), c.selStart) << c.start << "," << c.end;
        EXPECT_EQ(field->SelectionEnd(), c.selEnd) << c.start << "," << c.end;
    }
}

TEST_F(EditControl, EveryChangeIsReportedOnceAndMovesAreNot) {
    Open();
    // Typing reports once per character, so "ab" gives two entries. Left puts the caret at 1,
    // Shift+Home selects "a", and the first Backspace removes it, leaving "b". SetWindowText
    // counts as a change as well.
    Type("ab");
    Stroke(kLeft);
    Stroke(kHome, kInputShift);
    Stroke(kBack);
    Stroke(kBack);  // nothing left before the caret
    field->SetWindowText("x");
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "b", "x"}));
}

TEST_F(EditControl, TypedTextBecomesWindows1252) {
    Open();
    // Eight bytes of UTF-8 become four, one per character, with '?' for a letter that Windows-1252
    // lacks.
    Type("\xC3\xA9\xE2\x82\xAC\xD0\xB6!");  // e acute, euro sign, a Cyrillic letter
    EXPECT_EQ(Text(), "\xE9\x80?!");
}

TEST_F(EditControl, CutCopyAndPasteGoThroughTheClipboard) {
    Open();
    Type("abc\xC3\xA9");
    Stroke(kHome, 0);
    Stroke(kRight, kInputShift);
    Stroke('C', kInputControl);
    EXPECT_EQ(headless.clipboardText, "a");
    // Copying kept 0 to 1 selected, so Shift+End stretches the selection from the same anchor to
    // 4, and the cut takes the whole text.
    Stroke(kEnd, kInputShift);
    Stroke('X', kInputControl);
    EXPECT_EQ(headless.clipboardText, "abc\xC3\xA9") << "copied as UTF-8";
    EXPECT_EQ(Text(), "");
    Stroke('V', kInputControl);
    Stroke('V', kInputControl);
    // The literal is split after \xE9 because a hex escape swallows the hex digits that follow it,
    // and "abc" are such digits.
    EXPECT_EQ(Text(),
              "abc\xE9"
              "abc\xE9");
    // The messages and the Shift/Control keys do the same.
    field->SetSel(0, 1);
    field->SendMessage(WindowMessage{WM_COPY});
    EXPECT_EQ(headless.clipboardText, "a");
    Stroke(kDelete, kInputShift);
    EXPECT_EQ(Text(),
              "bc\xE9"
              "abc\xE9");
    Stroke(kEnd);
    Stroke(kInsert, kInputShift);
    EXPECT_EQ(Text(),
              "bc\xE9"
              "abc\xE9"
              "a");
    // Nothing on the clipboard: nothing pasted.
    headless.clipboardHasText = false;
    // clipboardText still holds "a" here; the flag alone says there is nothing to paste.
    field->SendMessage(WindowMessage{WM_PASTE});
    EXPECT_EQ(Text().size(), 8u);
}

TEST_F(EditControl, PasteTakesOneLineOrConvertsLineBreaks) {
    headless.clipboardText = "one\ntwo\r\nthree";
    headless.clipboardHasText = true;
    Open();
    Stroke('V', kInputControl);
    EXPECT_EQ(Text(), "one");
    Open(kMultiLine, {0, 0, 120, 60});
    // The lone \n gains a \r, while the \r\n already there is kept and not doubled.
    Stroke('V', kInputControl);
    EXPECT_EQ(Text(), "one\r\ntwo\r\nthree");
    EXPECT_EQ(field->LineCount(), 3);
}

TEST_F(EditControl, APasswordNeverLeavesTheField) {
    headless.clipboardText = "before";
    headless.clipboardHasText = true;
    Open(kPassword);
    Type("secret");
    // With everything selected, a copy or cut that went through would show. The refused cut leaves
    // the selection in place, so the paste further down replaces all of "secret".
    field->SetSel(0, -1);
    Stroke('C', kInputControl);
    Stroke('X', kInputControl);
    field->SendMessage(WindowMessage{WM_COPY});
    EXPECT_EQ(headless.clipboardText, "before");
    EXPECT_EQ(Text(), "secret");
    Stroke('V', kInputControl);
    EXPECT_EQ(Text(), "before") << "pasting into a password field works";
}

TEST_F(EditControl, TheTextStopsAtThirtyThousandCharacters) {
    headless.clipboardText = std::string(30005, 'p');
    headless.clipboardHasText = true;
    Open();
    Type("ab");
    Stroke(kLeft);
    // Two characters are in the field, so 29998 of the 30005 fit. They go in at caret 1, between
    // 'a' and 'b', and the caret ends at 1 + 29998 = 29999.
    Stroke('V', kInputControl);
    EXPECT_EQ(Text().size(), 30000u);
    EXPECT_EQ(Text().substr(0, 2), "ap");
    EXPECT_EQ(Text().back(), 'b');
    EXPECT_EQ(field->Caret(), 29999);
    const size_t changed = changes.size();
    Type("z");
    EXPECT_EQ(Text().size(), 30000u);
    EXPECT_EQ(changes.size(), changed) << "a refused key is no change";
    // In a multi-line field a line break that does not fit whole is left out.
    Open(kMultiLine, {0, 0, 120, 60});
    headless.clipboardText = std::string(29999, 'q') + "\nr";
    // 29999 characters leave one position free, and the break needs two. It is not split into a
    // lone \r, and the "r" after it is left out too, although it alone would fit.
    Stroke('V', kInputControl);
    EXPECT_EQ(Text(), std::string(29999, 'q'));
}

TEST_F(EditControl, ASingleLineScrollsSidewaysToTheCaret) {
    Open(kSingleLine, {0, 0, 60, 20});
    Type("a rather long line of text that does not fit");
    EXPECT_GT(field->ScrollX(), 0);
    // OffsetOf does not include the scrolling, so subtracting ScrollX gives the caret's place in
    // the 60 pixel wide window.
    const int caret = field->OffsetOf(static_cast<size_t>(field->Caret()));
    EXPECT_LE(caret - field->ScrollX(), 60);
    EXPECT_GE(caret - field->ScrollX(), 0);
    Stroke(kHome);
    EXPECT_EQ(field->ScrollX(), 0);
    Stroke(kControlReturn);
    EXPECT_EQ(Text().find('\r'), std::string::npos) << "Return breaks no single line";
}

TEST_F(EditControl, AMultiLineFieldScrollsDownToTheCaretLine) {
    Open(kMultiLine, {0, 0, 100, 40});
    field->SetFont(u"Arial", 10, 0);
    for (int line = 0; line < 8; ++line) {
        Type("line");
        Stroke(kControlReturn);
    }
    EXPECT_EQ(field->LineCount(), 9);
    EXPECT_EQ(field->FirstVisibleLine(), 5) << "4 lines of 10 pixels show; the caret is on line 8";
    Stroke(kUp);
    Stroke(kUp);
    Stroke(kUp);
    Stroke(kUp);
    EXPECT_EQ(field->FirstVisibleLine(), 4);
    Stroke(kEnd);
    EXPECT_EQ(field->Caret(), 4 * 6 + 4);
    Stroke(kDown);
    EXPECT_EQ(field->Caret(), 5 * 6 + 4);
    Stroke(kHome, kInputControl);
    EXPECT_EQ(field->Caret(), 0);
    EXPECT_EQ(field->FirstVisibleLine(), 0);
    // Four steps pass the letters, and the fifth goes from 4 to 6 over the \r\n. Backspace from
    // there removes both characters and joins the first two lines.
    Stroke(kRight);
    Stroke(kRight);
    Stroke(kRight);
    Stroke(kRight);
    Stroke(kRight);
    EXPECT_EQ(field->Caret(), 6) << "a line break is one step";
    Stroke(kBack);
    EXPECT_EQ(field->Caret(), 4);
    EXPECT_EQ(field->LineCount(), 8);
}

TEST_F(EditControl, ClicksPlaceTheCaretAndDragsSelect) {
    Open(kSingleLine, {0, 0, 200, 20});
    Type("abcdefgh");
    const NativeWindowId window = field->Handle();
    headless.Press(window, 1, 0, 5);
    headless.Release(window, 1, 0, 5);
    EXPECT_EQ(field->Caret(), 0);
    const int third = field->OffsetOf(3) + 1;
    headless.Press(window, 1, third, 5);
    EXPECT_EQ(headless.GrabWindow(), window) << "a press captures the pointer";
    // x 500 lies outside the 200 pixel wide field; a position past the text counts as its end, 8.
    headless.Move(window, 500, 5, kInputLeftButton);
    headless.Release(window, 1, 500, 5);
    EXPECT_EQ(headless.GrabWindow(), 0u);
    EXPECT_EQ(field->SelectionStart(), 3);
    EXPECT_EQ(field->SelectionEnd(), 8);
    // The drag's anchor at 3 is still in force, so the selection becomes 0 to 3 and not 0 to 8.
    headless.Press(window, 1, 0, 5, kInputShift);
    EXPECT_EQ(field->SelectionStart(), 0);
    EXPECT_EQ(field->SelectionEnd(), 3) << "Shift extends from the anchor";
}

// The text is in the window's pixels, not only in its state: unfocused, typed
// with the caret beside it, scrolled, on every visible line, and white on the
// selection's band.
TEST_F(EditControl, TheTextIsDrawnIntoTheWindow) {
    // Open is not used here because it would give the field the focus.
    field = std::make_unique<::EditControl>(headless);
    ASSERT_TRUE(field->Create(kSingleLine, {0, 0, 120, 20}, 0x42, 7));
    field->SetWindowText("float");
    Ink ink = InkOf(*field, 0, 20);
    EXPECT_GT(ink.count, 20) << "the text shows without the focus";
    EXPECT_LE(ink.left, 3);
    EXPECT_NEAR(ink.right, field->OffsetOf(5), 3) << "it ends where the text is measured to end";

    Open();
    Type("float");
    ink = InkOf(*field, 0, 20);
    EXPECT_GT(ink.count, 20) << "typed text shows beside the caret";
    // The caret is dark ink too, at the end of the text. Ink more than 5 pixels to its left must
    // come from the letters.
    EXPECT_LT(ink.left, field->OffsetOf(5) - 5);

    Open(kSingleLine, {0, 0, 60, 20});
    Type("a rather long line of text that does not fit");
    ASSERT_GT(field->ScrollX(), 0);
    ink = InkOf(*field, 0, 20);
    EXPECT_GT(ink.count, 20) << "scrolled text shows";
    EXPECT_LT(ink.left, 20);

    Open(kMultiLine, {0, 0, 100, 40});
    field->SetFont(u"Arial", 16, 0);
    Type("one");
    Stroke(kControlReturn);
    Type("two");
    ASSERT_EQ(field->LineCount(), 2) << Text();
    EXPECT_GT(InkOf(*field, 0, 16).count, 20) << "the first line shows";
    EXPECT_GT(InkOf(*field, 16, 32).count, 20) << "the second line shows";

    Open();
    Type("float");
    field->SetSel(0, -1);
    EXPECT_GT(CountColour(*field, 0xFF3399FF), 50) << "the selection's band";
    // White letters do not count as ink. A caret one pixel wide adds at most one dark pixel per
    // row of the font's height, which is the allowance here.
    EXPECT_LE(InkOf(*field, 0, 20).count, field->FontHeight()) << "selected text is white on the band (the caret's column aside)";
}

TEST_F(EditControl, TheFocusGoesBackToTheWindowThatHadIt) {
    // The other window needs the focus before Open, since the field gives it back to whichever
    // window had it when the field took it.
    headless.SetInputFocus(0x55);
    Open();
    EXPECT_TRUE(field->HasFocus());
    EXPECT_EQ(headless.FocusWindow(), field->Handle());
    field->DestroyWindow();
    EXPECT_EQ(headless.FocusWindow(), 0x55u);
    // Focus taken by another window: nothing is given back.
    Open();
    headless.SetInputFocus(0x66);
    EXPECT_FALSE(field->HasFocus());
    field->DestroyWindow();
    EXPECT_EQ(headless.FocusWindow(), 0x66u);
}

}  // namespace
