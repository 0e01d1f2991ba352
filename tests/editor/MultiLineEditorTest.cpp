/*
 * Checks the editor's data without a window or any drawing: the colour ranges of a line, the
 * mapping from text offsets to lines, and the flags each line carries. A range list is filled with
 * Append and then either flattened into a new list or completed in place. The editor is given its
 * text first, because marks apply to existing lines, and its text, flags and top line then travel
 * to a second editor through a state object.
 */
#include "editor/MultiLineEditor.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;

// Ranges include both ends. The two overlap at columns 3 and 4, where the later blue wins, so red
// keeps only column 2; uncovered columns get colour 0.
TEST(ColourRangeList, FlattenPaintsLaterRangesOver) {
    ColourRangeList source;
    source.Append(2, 4, kRed);
    source.Append(3, 8, kBlue);
    const std::vector<ColourRange> expected = {{0, 1, 0}, {2, 2, kRed}, {3, 8, kBlue}, {9, 9, 0}};
    EXPECT_EQ(ColourRangeList::FlattenFrom(source, 0, 9).Ranges(), expected);
    // Columns count from the window's start; ranges outside it are cut off.
    const std::vector<ColourRange> window = {{0, 0, kRed}, {1, 2, kBlue}};
    // The window of columns 2 to 4 becomes 0 to 2: red at 2 moves to 0, and blue is cut to 3 to 4
    // and moves to 1 to 2.
    EXPECT_EQ(ColourRangeList::FlattenFrom(source, 2, 4).Ranges(), window);
    EXPECT_TRUE(ColourRangeList::FlattenFrom(source, 5, 4).Ranges().empty());
}

TEST(ColourRangeList, GetRangeAndFillGaps) {
    ColourRangeList list;
    list.Append(5, 6, 7);
    list.Append(1, 2, 8);
    EXPECT_EQ(list.GetRange(1), (ColourRange{1, 2, 8}));
    // An index outside the list gives this marker range instead of failing.
    EXPECT_EQ(list.GetRange(2), (ColourRange{-1, -1, 0xFFFFFF}));
    EXPECT_EQ(list.GetRange(-1), (ColourRange{-1, -1, 0xFFFFFF}));
    // Sorts the ranges and fills up to a length, not to a last column: 10 covers columns 0 to 9.
    list.FillGaps(10);
    const std::vector<ColourRange> expected = {{0, 0, 0}, {1, 2, 8}, {3, 4, 0}, {5, 6, 7}, {7, 9, 0}};
    EXPECT_EQ(list.Ranges(), expected);
    ColourRangeList empty;
    empty.FillGaps(0);
    EXPECT_TRUE(empty.Ranges().empty());
    list.Clear();
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(MultiLineEditor, LinesOfOffsetsForEveryLineEnd) {
    CMultiLineEditor editor(nullptr);
    EXPECT_EQ(editor.GetLineOfOffset(0), -1);
    for (const char* text : {"ab\r\ncd\r\n", "ab\ncd\n", "ab\rcd\r"}) {
        SCOPED_TRACE(text);
        editor.SetText(CString(text));
        EXPECT_EQ(editor.GetLineCount(), 3);
        // The offset of the 'c': 3 after a one-character line end, 4 after "\r\n".
        const int cd = 3 + (CString(text).Find("\r\n") >= 0 ? 1 : 0);
        EXPECT_EQ(editor.GetLineOfOffset(0), 0);
        EXPECT_EQ(editor.GetLineOfOffset(2), 0);
        EXPECT_EQ(editor.GetLineOfOffset(cd), 1);
        // The offset just behind the text belongs to the empty last line; one further belongs to
        // no line.
        EXPECT_EQ(editor.GetLineOfOffset(CString(text).GetLength()), 2);
        EXPECT_EQ(editor.GetLineOfOffset(CString(text).GetLength() + 1), -1);
        EXPECT_EQ(editor.GetText(), CString(text));
    }
}

TEST(MultiLineEditor, ErrorMarksAndStates) {
    CMultiLineEditor editor(nullptr);
    editor.SetText(CString("a\nb\nc\nd"));
    editor.SetErrorMark(1, 0);
    editor.SetErrorMark(3, 7);
    editor.SetLineFlags(2, 0x80000100);
    editor.SetErrorMark(9, 0);
    EXPECT_EQ(editor.GetLineFlags(1), 1);
    EXPECT_EQ(editor.GetLineFlags(3), 0x80);

    CMultiLineStateData state;
    editor.SetTopLine(2);
    editor.SaveState(state);
    const std::map<std::int32_t, std::int32_t> flags = {{1, 1}, {2, static_cast<std::int32_t>(0x80000100)}, {3, 0x80}};
    EXPECT_EQ(state.lineFlags, flags);

    CMultiLineEditor other(nullptr);
    other.LoadState(state);
    CMultiLineStateData copy;
    other.SaveState(copy);
    EXPECT_EQ(copy.text, state.text);
    EXPECT_EQ(copy.lineFlags, state.lineFlags);
    EXPECT_EQ(copy.topLine, 2);

    editor.ClearErrorMarks(7);
    EXPECT_EQ(editor.GetLineFlags(3), 0);
    EXPECT_EQ(editor.GetLineFlags(1), 1);
    editor.SetErrorMark(-1, -1);
    EXPECT_EQ(editor.GetLineFlags(1), 0);
    EXPECT_EQ(editor.GetLineFlags(2), static_cast<std::int32_t>(0x80000100));
}

}  // namespace
