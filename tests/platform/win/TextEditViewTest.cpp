// The text editor view on the headless window backend, driven by injected
// keys and characters: moves, selections, indenting, the clipboard, its own
// undo and redo, line ends kept as stored, Windows-1252 input and line flags
// that stay on their lines.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/TextEditView.h"
#include "platform/win/WindowBackend.h"

namespace {

// Windows virtual-key codes as Stroke takes them. Letters need no constant, since their codes
// equal the uppercase ASCII characters.
constexpr unsigned kBack = 0x08;
constexpr unsigned kTab = 0x09;
constexpr unsigned kReturn = 0x0D;
constexpr unsigned kPageUp = 0x21;
constexpr unsigned kPageDown = 0x22;
constexpr unsigned kEnd = 0x23;
constexpr unsigned kHome = 0x24;
constexpr unsigned kLeft = 0x25;
constexpr unsigned kUp = 0x26;
constexpr unsigned kRight = 0x27;
constexpr unsigned kDown = 0x28;
constexpr unsigned kDelete = 0x2E;

// A text with '|' at the caret and '^' at the anchor when it differs.
struct Marked {
    // The text without its marks. Both offsets count bytes in it, so "a^bc|d" becomes "abcd" with
    // the anchor at 1 and the caret at 3.
    std::string text;
    size_t caret = 0;
    size_t anchor = 0;
};

// Takes each offset from the length built so far, so the marks do not shift what follows them.
// Without a '|' the caret stays at 0.
Marked Unmark(const std::string& marked) {
    Marked result;
    // An anchor of 0 is a real position, as in "^abc|", so a flag and not the value tells whether
    // a '^' was there.
    bool anchorSeen = false;
    for (char c : marked) {
        if (c == '|') {
            result.caret = result.text.size();
        } else if (c == '^') {
            result.anchor = result.text.size();
            anchorSeen = true;
        } else {
            result.text += c;
        }
    }
    if (!anchorSeen)
        result.anchor = result.caret;
    return result;
}

// The inverse of Unmark, so that an expected state reads like a starting one. The loop goes one
// past the last character because a caret or anchor at the end needs its mark too.
std::string Mark(const TextEditView& view) {
    std::string out;
    for (size_t i = 0; i <= view.Text().size(); ++i) {
        if (i == view.Anchor() && view.Anchor() != view.Caret())
            out += '^';
        if (i == view.Caret())
            out += '|';
        if (i < view.Text().size())
            out += view.Text()[i];
    }
    return out;
}

class TextEditViewTest : public ::testing::Test {
protected:
    // The installed backend and the key state belong to the process, not to the fixture, so a
    // modifier left down by an earlier test would change what a key does here.
    void SetUp() override {
        SetWindowBackend(&headless);
        ResetKeyState();
    }
    void TearDown() override {
        // The view goes first, while its backend is still installed and alive.
        view.reset();
        SetWindowBackend(nullptr);
    }

    // Gives a focused view holding the marked state. A second call replaces the view, so
    // references from an earlier call dangle; the backend, with its clipboard, carries over.
    TextEditView& Open(const std::string& marked, WindowBounds bounds = {0, 0, 200, 64}) {
        view = std::make_unique<TextEditView>(headless);
        EXPECT_TRUE(view->CreateView(bounds, 0x42));
        // A fixed cell makes pixels predictable: the default height of 64 shows 64 / 16 = 4 lines,
        // and column n starts at x = 8n.
        view->SetCellSize(8, 16);
        const Marked start = Unmark(marked);
        view->ResetText(start.text);
        view->SetSelection(start.anchor, start.caret);
        view->SetFocus();
        return *view;
    }

    // Space-separated operations: a key name with "S+" (Shift) and "C+"
    // (Control) prefixes, or "type:TEXT".
    void Run(const std::string& script) {
        // Words end at white space, so TEXT cannot contain any; spaces come from the start text
        // and line breaks from there or from "enter".
        std::istringstream words(script);
        std::string word;
        while (words >> word) {
            if (word.rfind("type:", 0) == 0) {
                headless.Type(view->Handle(), word.substr(5));
                continue;
            }
            unsigned modifiers = 0;
            // Strips one prefix per turn: "C+S+right" gives Control, then Shift, and leaves
            // "right". The length check keeps one-letter names such as "A" whole.
            while (word.size() > 2 && word[1] == '+') {
                modifiers |= word[0] == 'S' ? unsigned{kInputShift} : unsigned{kInputControl};
                word.erase(0, 2);
            }
            headless.Stroke(view->Handle(), KeyOf(word), modifiers);
        }
    }

    // Looks the name up by content. A misspelt name in a script is recorded as a failure, so it
    // cannot pass for a key that does nothing.
    static unsigned KeyOf(const std::string& name) {
        const std::pair<const char*, unsigned> keys[] = {
            {"back", kBack},
            {"tab", kTab},
            {"enter", kReturn},
            {"pgup", kPageUp},
            {"pgdn", kPageDown},
            {"end", kEnd},
            {"home", kHome},
            {"left", kLeft},
            {"up", kUp},
            {"right", kRight},
            {"down", kDown},
            {"del", kDelete},
            {"A", 'A'},
            {"C", 'C'},
            {"V", 'V'},
            {"X", 'X'},
            {"Y", 'Y'},
            {"Z", 'Z'},
        };
        for (const auto& [key, code] : keys) {
            if (name == key)
                return code;
        }
        ADD_FAILURE() << "no key " << name;
        return 0;
    }

    // Declared before the view, which is built on it, so that it is also destroyed after it.
    HeadlessWindowBackend headless;
    std::unique_ptr<TextEditView> view;
};

TEST_F(TextEditViewTest, OperationTable) {
    struct Case {
        const char* start;
        const char* script;
        const char* expected;
    };
    // A line break copies the ending the text already uses and is CR LF in a text without one.
    // Shift+Tab takes one tab or up to four spaces, so six spaces leave two. A selection that ends
    // at the start of a line does not indent that line. A caret move or a line break ends a typing
    // run, and a new edit discards what could be redone.
    const Case cases[] = {
        // Caret moves.
        {"ab|c", "left left", "|abc"},
        {"ab|c", "left left left", "|abc"},
        {"a\r\n|b", "left", "a|\r\nb"},
        {"a|\r\nb", "right", "a\r\n|b"},
        {"abc|", "right", "abc|"},
        {"one two|", "C+left", "one |two"},
        {"one  two|", "C+left C+left", "|one  two"},
        {"|one two", "C+right", "one |two"},
        {"ab\ncd|e", "home", "ab\n|cde"},
        {"a|b\ncde", "end", "ab|\ncde"},
        {"ab\nc|d", "C+home", "|ab\ncd"},
        {"a|b\ncd", "C+end", "ab\ncd|"},
        {"abcd\nx\nab|cd", "up", "abcd\nx|\nabcd"},
        {"abcd\nx\nab|cd", "up up", "ab|cd\nx\nabcd"},
        {"ab|cd\nabcd", "down", "abcd\nab|cd"},
        {"ab|", "up", "|ab"},
        {"|ab", "down", "ab|"},
        {"|0\n1\n2\n3\n4\n5\n6\n7", "pgdn", "0\n1\n2\n|3\n4\n5\n6\n7"},
        {"0\n1\n2\n3\n4\n5\n6\n|7", "pgup", "0\n1\n2\n3\n|4\n5\n6\n7"},
        // Selections.
        {"ab|c", "S+left S+left", "|ab^c"},
        {"|abc", "S+right S+right left", "|abc"},
        {"|abc", "S+right S+right right", "ab|c"},
        {"a|b\ncd", "S+down", "a^b\nc|d"},
        {"one |two", "C+S+right", "one ^two|"},
        {"a|bc", "C+A", "^abc|"},
        {"abc|", "S+home type:X", "X|"},
        // Typing, line breaks and deleting.
        {"a|c", "type:b", "ab|c"},
        {"a|b", "enter", "a\r\n|b"},
        {"x\ny|z", "enter", "x\ny\n|z"},
        {"x\ry|z", "enter", "x\ry\r|z"},
        {"a\r\n|b", "back", "a|b"},
        {"a|\r\nb", "del", "a|b"},
        {"|ab", "back", "|ab"},
        {"ab|", "del", "ab|"},
        {"a^bc|d", "back", "a|d"},
        {"a^bc|d", "del", "a|d"},
        // Tab indenting.
        {"a|b", "tab", "a\t|b"},
        {"^ab\ncd\n|ef", "tab", "^\tab\n\tcd\n|ef"},
        {"^ab\ncd|", "tab", "^\tab\n\tcd|"},
        {"\ta|b", "S+tab", "a|b"},
        {"      a|b", "S+tab", "  a|b"},
        {"^\tab\n  cd\nef|", "S+tab", "^ab\ncd\nef|"},
        {"a|b", "S+tab", "a|b"},
        // Clipboard: copy, cut, paste.
        {"^ab|c", "C+C C+end C+V", "abcab|"},
        {"^ab|c", "C+X", "|c"},
        {"^ab|c", "C+X end C+V C+V", "cabab|"},
        {"a^b\nc|d", "C+X C+V", "ab\nc|d"},
        // The view's own undo and redo; a typing run is one step.
        {"|", "type:abc C+Z", "|"},
        {"|", "type:abc left type:x C+Z", "ab|c"},
        {"|", "type:ab enter type:c C+Z", "ab\r\n|"},
        {"|", "type:ab enter type:c C+Z C+Z", "ab|"},
        {"|", "type:abc C+Z C+Y", "abc|"},
        {"a^bc|d", "back C+Z", "a^bc|d"},
        {"^ab\ncd|", "tab C+Z", "^ab\ncd|"},
        {"^ab\ncd|", "tab C+Z C+Y", "^\tab\n\tcd|"},
        {"^ab|c", "C+X C+Z C+Y", "|c"},
        {"|", "C+Z C+Y", "|"},
        {"|", "type:ab C+Z type:x C+Y", "x|"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.start) + " / " + test.script);
        Open(test.start, {0, 0, 200, 64});
        // The backend outlives the views, so text copied by one row would otherwise still be there
        // for the next row's paste.
        headless.clipboardText.clear();
        headless.clipboardHasText = false;
        Run(test.script);
        EXPECT_EQ(Mark(*view), test.expected);
    }
}

TEST_F(TextEditViewTest, FindAndReplace) {
    enum class Op { Find,
                    Replace,
                    ReplaceAll };
    struct Case {
        const char* start;
        Op op;
        const char* what;
        const char* with;
        bool matchCase;
        bool wholeWord;
        const char* expected;
        int answer;  // found (1 or 0), or the replacements
    };
    // Find starts behind the selection and wraps round to the start of the text. Replace changes a
    // selection that already matches and otherwise just selects the next match, which also answers
    // 1. Replace All does not search what it has put in: "aa aA" with "a" to "bb" gives "bbbb bbA"
    // after 3 replacements. Digits and underscores are word characters, so "x" as a whole word
    // skips "x1" and "x_".
    const Case cases[] = {
        {"|a0.25 b0.25", Op::Find, "0.25", "", false, false, "a^0.25| b0.25", 1},
        {"a^0.25| b0.25", Op::Find, "0.25", "", false, false, "a0.25 b^0.25|", 1},
        {"a0.25 b^0.25|", Op::Find, "0.25", "", false, false, "a^0.25| b0.25", 1},
        {"|Abc abc", Op::Find, "abc", "", true, false, "Abc ^abc|", 1},
        {"|Abc abc", Op::Find, "ABC", "", false, false, "^Abc| abc", 1},
        {"|\xC9t\xE9", Op::Find, "\xE9T\xC9", "", false, false, "^\xC9t\xE9|", 1},
        {"|x1 x x_", Op::Find, "x", "", false, true, "x1 ^x| x_", 1},
        {"|abc", Op::Find, "z", "", false, false, "|abc", 0},
        {"|abc", Op::Find, "", "", false, false, "|abc", 0},
        {"a^0.25| b", Op::Replace, "0.25", "0.5", false, false, "a0.5| b", 1},
        {"|a 0.25 0.25", Op::Replace, "0.25", "0.5", false, false, "a ^0.25| 0.25", 1},
        {"|a 0.25 b 0.25", Op::ReplaceAll, "0.25", "0.5", false, false, "a 0.5 b 0.5|", 2},
        {"|aa aA", Op::ReplaceAll, "a", "bb", true, false, "bbbb bb|A", 3},
        {"|x\r\nx", Op::ReplaceAll, "x", "y\r\ny", false, false, "y\r\ny\r\ny\r\ny|", 2},
        {"|abc", Op::ReplaceAll, "z", "y", false, false, "|abc", 0},
    };
    const auto unescape = [](std::string text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
                out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else if (text[i] == '\\' && i + 1 < text.size()) {
                out += text[i + 1] == 'r' ? '\r' : '\n';
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.start) + " / " + test.what);
        TextEditView& edit = Open(unescape(test.start));
        const TextEditView::FindOptions options{test.matchCase, test.wholeWord};
        int answer = 0;
        if (test.op == Op::Find)
            answer = edit.FindNext(unescape(test.what), options) ? 1 : 0;
        else if (test.op == Op::Replace)
            answer = edit.ReplaceNext(unescape(test.what), test.with, options) ? 1 : 0;
        else
            answer = edit.ReplaceAll(unescape(test.what), unescape(test.with), options);
        EXPECT_EQ(Mark(edit), unescape(test.expected));
        EXPECT_EQ(answer, test.answer);
    }
    // Replace All is one step of the view's undo.
    TextEditView& edit = Open("|a 1 b 1 c 1");
    edit.SetLineFlags(0, 4);
    ASSERT_EQ(edit.ReplaceAll("1", "22", {}), 3);
    // One undo has to bring back all three places and leave nothing to undo, which also shows that
    // SetLineFlags is not a step of its own.
    ASSERT_TRUE(edit.Undo());
    EXPECT_EQ(edit.Text(), "a 1 b 1 c 1");
    EXPECT_EQ(edit.LineFlags(0), 4);
    EXPECT_FALSE(edit.CanUndo());
}

TEST_F(TextEditViewTest, LineEndsKeptAsStored) {
    for (const char* text : {"a\r\nb\r\n", "a\nb\n", "a\rb\r", "a\r\nb\nc\rd", "\r\r\n\n\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        TextEditView& editor = Open("|");
        editor.ResetText(text);
        // The script cancels itself out: what it types it deletes, the "del" is undone, and the
        // second undo is redone. A difference at the end means that an edit or its undo changed
        // stored bytes.
        Run("C+end type:x back C+home type:yz back back down up del C+Z C+Z C+Y");
        Run("C+home del C+Z");
        EXPECT_EQ(editor.Text(), text);
        // Nothing typed at all leaves it as well.
        editor.ResetText(text);
        Run("C+A C+C C+V");
        EXPECT_EQ(editor.Text(), text);
    }
}

TEST_F(TextEditViewTest, LineCountsFollowEveryLineEnd) {
    struct Case {
        const char* text;
        int lines;
        size_t secondLineStart;
    };
    const Case cases[] = {{"", 1, 0}, {"a\r\nb", 2, 3}, {"a\nb", 2, 2}, {"a\rb", 2, 2}, {"a\n\rb", 3, 2}, {"\r", 2, 1}};
    for (const Case& test : cases) {
        TextEditView& editor = Open("|");
        editor.ResetText(test.text);
        EXPECT_EQ(editor.LineCount(), test.lines) << test.text;
        EXPECT_EQ(editor.LineStart(1), test.secondLineStart) << test.text;
    }
    // A lone CR before a typed LF becomes one CR LF line end.
    TextEditView& editor = Open("a\r|b");
    EXPECT_EQ(editor.LineCount(), 2);
    editor.InsertText("\n");
    EXPECT_EQ(editor.LineCount(), 2);
    EXPECT_EQ(editor.Text(), "a\r\nb");
    editor.Undo();
    EXPECT_EQ(editor.Text(), "a\rb");
}

TEST_F(TextEditViewTest, Windows1252Input) {
    TextEditView& editor = Open("|");
    // UTF-8 arrives and Windows-1252 is stored: U+00E9 becomes the byte E9, the euro sign 80, and
    // the arrow, which the code page lacks, a '?'.
    Run("type:caf\xC3\xA9 type:\xE2\x82\xAC type:\xE2\x86\x92");
    EXPECT_EQ(editor.Text(), "caf\xE9\x80?");
    headless.clipboardText = "\xC3\xA9\xE2\x86\x92x";
    headless.clipboardHasText = true;
    Run("C+V");
    EXPECT_EQ(editor.Text(), "caf\xE9\x80?\xE9?x");
    Run("C+A C+C");
    // The way back restores the characters that could be stored; a '?' stays one, since the
    // character it replaced was not kept.
    EXPECT_EQ(headless.clipboardText, "caf\xC3\xA9\xE2\x82\xAC?\xC3\xA9?x");
}

TEST_F(TextEditViewTest, LineFlagsStayOnTheirLines) {
    TextEditView& editor = Open("|");
    editor.ResetText("l0\nl1\nl2\nl3\nl4");
    // Distinct values other than 0 tell which line a flag came from, while 0 shows a line made by
    // the edits.
    for (int line = 0; line < 5; ++line)
        editor.SetLineFlags(line, 0x100 + line);
    const std::vector<std::int32_t> start = editor.AllLineFlags();

    editor.SetSelection(4, 4);  // line 1, after "l"
    Run("type:xyz");
    EXPECT_EQ(editor.AllLineFlags(), start);
    Run("enter");  // splits line 1: its first part keeps the flags
    EXPECT_EQ(editor.AllLineFlags(), (std::vector<std::int32_t>{0x100, 0x101, 0, 0x102, 0x103, 0x104}));
    editor.SetSelection(editor.LineStart(3), editor.LineStart(3));
    Run("S+down S+down del");  // removes lines 3 and 4 whole
    EXPECT_EQ(editor.AllLineFlags(), (std::vector<std::int32_t>{0x100, 0x101, 0, 0x104}));
    editor.SetSelection(editor.LineStart(1), editor.LineStart(3));
    Run("tab");
    EXPECT_EQ(editor.AllLineFlags(), (std::vector<std::int32_t>{0x100, 0x101, 0, 0x104}));
    // Undo answers false once nothing is left, so this walks back through the indent, the
    // deletion, the break and the typing.
    while (editor.Undo()) {
    }
    EXPECT_EQ(editor.Text(), "l0\nl1\nl2\nl3\nl4");
    EXPECT_EQ(editor.AllLineFlags(), start);
    while (editor.Redo()) {
    }
    EXPECT_EQ(editor.AllLineFlags(), (std::vector<std::int32_t>{0x100, 0x101, 0, 0x104}));
}

TEST_F(TextEditViewTest, MouseAndScrolling) {
    TextEditView& editor = Open("|");
    editor.ResetText("0123\n\tab\n2\n3\n4\n5\n6\n7\n8\n9");
    headless.Press(editor.Handle(), 1, 2 * 8 + 1, 1);
    headless.Release(editor.Handle(), 1, 2 * 8 + 1, 1);
    EXPECT_EQ(editor.Caret(), 2u);
    // Column 5 of "\tab" is after the "a"; the drag ends after the "b".
    headless.Press(editor.Handle(), 1, 5 * 8, 17);
    // The tab fills columns 0 to 3, which puts "a" in column 4 and "b" in column 5; y = 17 is in
    // the second line.
    headless.Move(editor.Handle(), 6 * 8, 17, kInputLeftButton);
    headless.Release(editor.Handle(), 1, 6 * 8, 17);
    EXPECT_EQ(Mark(editor), "0123\n\ta^b|\n2\n3\n4\n5\n6\n7\n8\n9");
    EXPECT_EQ(editor.LinesThatFit(), 4);
    Run("C+end");
    EXPECT_EQ(editor.TopLine(), 6);
    Run("C+home");
    EXPECT_EQ(editor.TopLine(), 0);
}

TEST_F(TextEditViewTest, RepaintsFromTheChangedLineDown) {
    TextEditView& editor = Open("|", {0, 0, 200, 160});
    std::string text;
    for (int line = 0; line < 1000; ++line)
        text += "line\n";
    editor.ResetText(text);
    editor.SetSelection(editor.LineStart(7), editor.LineStart(7));
    Run("type:x");
    // Lines 7 to 10 of the 10 that fit, and the partly shown line below.
    EXPECT_EQ(editor.PaintedLines(), 4);
}

TEST_F(TextEditViewTest, FocusGoesBackWhenTheViewEnds) {
    const NativeWindowId before = headless.CreateChild(0x42, {0, 0, 10, 10}, true, 0);
    headless.SetInputFocus(before);
    TextEditView& editor = Open("|");
    EXPECT_TRUE(editor.HasFocus());
    EXPECT_EQ(headless.FocusWindow(), editor.Handle());
    // Destroys the window but not the object, so the view can still be asked about its focus.
    editor.DestroyView();
    EXPECT_FALSE(editor.HasFocus());
    EXPECT_EQ(headless.FocusWindow(), before);
}

}  // namespace
