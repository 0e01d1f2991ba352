/*
 * Edits, scrolls and paints a text of one-byte characters held as a single string, beside a sorted
 * table of line starts and a flag word for each line. Input passes OnInput and the focus filter to
 * WindowProc; DefaultProc turns messages into caret moves, edits and commands. An edit opens an
 * undo step, sends its changes through Replace to Apply, which updates text and line tables
 * together and records both sides, then closes the step and calls Edited to scroll, tell the owner
 * and paint. Undo and Redo feed the records back to Apply. Painting happens at once, inside
 * InvalidateFrom.
 */
#include "platform/win/TextEditView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Clock.h"
#include "platform/win/RunLoop.h"

namespace {

// Measuring counts trailing spaces and never wraps.
constexpr int kViewMeasureFlags = 0x1000 | 0x0800;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A line starts at s when the byte before ends a line end.
bool IsLineStartIn(const std::string& text, size_t s) {
    // Position 0 answers false because the callers keep the first line's start themselves. The
    // text's size is a valid s: a text that ends with a line end has an empty last line.
    if (s == 0 || s > text.size())
        return false;
    const char before = text[s - 1];
    // In "a\r\nb" position 2 follows '\r' but holds '\n', so the pair is not split and the line
    // starts at 3. In "a\rb" the lone '\r' makes 2 a start.
    return before == '\n' || (before == '\r' && (s == text.size() || text[s] != '\n'));
}

// Word characters, spaces and the rest: a word move crosses one class.
int CharClass(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast comes first because isalnum is undefined for negative values, which a signed char
    // gives from 0x80 up. Bytes from 0xC0 count as word characters whatever the C locale says.
    if (std::isalnum(byte) != 0 || c == '_' || byte >= 0xC0)
        return 2;
    // Line ends fall into class 1 with the punctuation, so the word moves test IsLineEnd
    // separately to stay within a line.
    return c == ' ' || c == '\t' ? 0 : 1;
}

// Windows-1252 letters fold to their small forms.
unsigned char FoldCase(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // 0xD7, the multiplication sign, sits among the capitals but has no small form; adding 0x20
    // would make it match the division sign 0xF7.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return static_cast<unsigned char>(byte + 0x20);
    switch (byte) {
        case 0x8A:
        case 0x8C:
        case 0x8E:
            return static_cast<unsigned char>(byte + 0x10);
        case 0x9F:
            return 0xFF;
        default:
            return byte;
    }
}

}  // namespace

TextEditView::TextEditView(WindowBackend& backend) : m_backend(backend), m_window(backend) {
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnInput(message); });
    SetCellSize(m_charWidth, m_lineHeight);
}

// The handler is cleared before the window goes, so that nothing Destroy raises reaches a view
// being torn down. Unlike DestroyView, this sends no WM_KILLFOCUS through WindowProc. StopScroll
// comes first because the scroll timer's callback holds this.
TextEditView::~TextEditView() {
    StopScroll();
    m_window.SetMessageHandler(nullptr);
    if (m_window.IsCreated()) {
        m_destroying = true;
        m_focus.GiveBackQuietly();
        m_window.Destroy();
    }
}

// An existing window is replaced. Text, selection, undo steps and top line are kept, so the new
// window shows what the old one did.
bool TextEditView::CreateView(const WindowBounds& bounds, NativeWindowId parent) {
    if (m_window.IsCreated())
        DestroyView();
    m_focus.Reset();
    m_caretDrag.Reset();
    if (!m_window.Create(parent, bounds, true, 0xFFFFFF))
        return false;
    InvalidateFrom(m_topLine);
    return true;
}

// WM_KILLFOCUS runs OnFocusLost when it reaches DefaultProc, and code called from there may ask
// for the view to be destroyed again; m_destroying turns that call into a no-op. The window is
// tested again afterwards because the message handling may have changed its state.
void TextEditView::DestroyView() {
    if (!m_window.IsCreated() || m_destroying)
        return;
    m_destroying = true;
    StopScroll();
    if (m_focus.GiveBack())
        WindowProc(WindowMessage{WM_KILLFOCUS});
    if (m_window.IsCreated())
        m_window.Destroy();
    m_caretDrag.Reset();
    m_destroying = false;
}

// Replaces the whole text and drops the undo steps, whose positions refer to the old one. The
// flags start at zero again, one for each line.
void TextEditView::ResetText(std::string_view text) {
    StopScroll();
    m_text.assign(text);
    m_lineStarts.assign(1, 0);
    for (size_t s = 1; s <= m_text.size(); ++s) {
        if (IsLineStartIn(m_text, s))
            m_lineStarts.push_back(s);
    }
    m_lineFlags.assign(m_lineStarts.size(), 0);
    m_caret = m_anchor = 0;
    m_undo.clear();
    m_undoDone = 0;
    m_typingRun = false;
    // The view stays at its old top line where the new text is long enough; with 10 lines a top
    // line of 40 becomes 9. The caret goes to 0 without scrolling there.
    m_topLine = std::min(m_topLine, LineCount() - 1);
    m_changed = ChangedSpan{true, true, 0, 0, m_text.size()};
    InvalidateFrom(m_topLine);
}

// Hands over what changed since the last call and starts with an empty span, so a second call
// without an edit between reports nothing.
TextEditView::ChangedSpan TextEditView::TakeChangedSpan() { return std::exchange(m_changed, ChangedSpan{}); }

// Merges a change into one span: start to oldEnd in the text as it was when the span was last
// taken, start to newEnd in the text now. Once the whole text counts as changed, later edits add
// nothing.
void TextEditView::NoteChange(size_t position, size_t removed, size_t inserted) {
    ChangedSpan& span = m_changed;
    if (span.whole)
        return;
    if (!span.any) {
        span = ChangedSpan{true, false, position, position + removed, position + inserted};
        return;
    }
    // The union, in the text before this change, then moved by it.
    const size_t end = std::max(span.newEnd, position + removed);
    // Say 3 bytes inserted at 5 gave start 5, oldEnd 5, newEnd 8, and now 2 bytes at 10 become 1.
    // The union ends at 12, which is 4 past newEnd, so oldEnd becomes 9 and newEnd 12 - 2 + 1 =
    // 11.
    span.oldEnd += end - span.newEnd;
    span.start = std::min(span.start, position);
    span.newEnd = end - removed + inserted;
}

int TextEditView::LineOf(size_t position) const {
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return static_cast<int>(after - m_lineStarts.begin()) - 1;
}

size_t TextEditView::LineStart(int line) const {
    return m_lineStarts[static_cast<size_t>(std::clamp(line, 0, LineCount() - 1))];
}

size_t TextEditView::LineEnd(int line) const {
    line = std::clamp(line, 0, LineCount() - 1);
    if (line + 1 == LineCount())
        return m_text.size();
    const size_t next = m_lineStarts[static_cast<size_t>(line) + 1];
    return next >= 2 && m_text.compare(next - 2, 2, "\r\n") == 0 ? next - 2 : next - 1;
}

std::int32_t TextEditView::LineFlags(int line) const {
    return line >= 0 && line < LineCount() ? m_lineFlags[static_cast<size_t>(line)] : 0;
}

void TextEditView::SetLineFlags(int line, std::int32_t flags) {
    if (line >= 0 && line < LineCount())
        m_lineFlags[static_cast<size_t>(line)] = flags;
}

// Brings a position into the text and out of the middle of a "\r\n" pair, to the front of it. The
// caret and anchor go through here so that an edit does not cut a pair in two.
size_t TextEditView::Normalised(size_t position) const {
    position = std::min(position, m_text.size());
    if (position > 0 && position < m_text.size() && m_text[position - 1] == '\r' && m_text[position] == '\n')
        --position;
    return position;
}

void TextEditView::SetSelection(size_t anchor, size_t caret) {
    m_typingRun = false;
    m_anchor = Normalised(anchor);
    m_caret = Normalised(caret);
    ScrollToCaret();
    InvalidateFrom(m_topLine);
}

// Editing --------------------------------------------------------------------

TextEditView::Change TextEditView::Apply(size_t from, size_t to, std::string_view text,
                                         const std::vector<std::int32_t>* flags) {
    // The caller guarantees from <= to <= the text's size. The old flags and the removed bytes are
    // copied before the text changes, since they are what undo needs.
    Change change;
    change.position = from;
    change.removed = m_text.substr(from, to - from);
    change.inserted.assign(text);
    // Lines wholly before the change and wholly after it keep their starts
    // (shifted) and flags; only the lines between are rebuilt.
    const auto firstKept = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), from);
    const size_t prefix = std::max<size_t>(1, static_cast<size_t>(firstKept - m_lineStarts.begin()));
    const size_t first = prefix - 1;
    const auto suffixAt = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), to + 2);
    const size_t suffix = static_cast<size_t>(suffixAt - m_lineStarts.begin());
    change.firstLine = static_cast<int>(first);
    change.flagsBefore.assign(m_lineFlags.begin() + static_cast<std::ptrdiff_t>(first),
                              m_lineFlags.begin() + static_cast<std::ptrdiff_t>(suffix));

    NoteChange(from, to - from, text.size());
    m_text.replace(from, to - from, text);
    const size_t newEnd = from + text.size();
    std::vector<size_t> middle;
    // The bound newEnd + 2 mirrors to + 2 above: a start found here is one that was not carried
    // over. If the two bounds differed, a line start would be lost or entered twice.
    for (size_t s = m_lineStarts[first] + 1; s < newEnd + 2 && s <= m_text.size(); ++s) {
        if (IsLineStartIn(m_text, s))
            middle.push_back(s);
    }
    std::vector<size_t> starts(m_lineStarts.begin(), m_lineStarts.begin() + static_cast<std::ptrdiff_t>(prefix));
    starts.insert(starts.end(), middle.begin(), middle.end());
    // A carried start is at least to + 2, so taking off the removed length cannot wrap below zero.
    for (size_t i = suffix; i < m_lineStarts.size(); ++i)
        starts.push_back(m_lineStarts[i] - (to - from) + text.size());
    m_lineStarts.swap(starts);

    const size_t newCount = middle.size() + 1;
    // Undo and Redo pass the flags recorded with the change. The same stretch of lines is rebuilt
    // then, so the counts agree; a list of another length is ignored.
    if (flags != nullptr && flags->size() == newCount) {
        change.flagsAfter = *flags;
    } else {
        // Lines that stay as many keep their flags in order; otherwise the
        // first line keeps the first's and the last the last's.
        const auto& before = change.flagsBefore;
        change.flagsAfter.assign(newCount, 0);
        if (before.size() == newCount) {
            change.flagsAfter = before;
        } else {
            // Flags 1, 2, 3 on three lines that become two give 1, 3; a single flag 1 on a line
            // that becomes three gives 1, 0, 0.
            change.flagsAfter.front() = before.front();
            if (newCount >= 2 && before.size() >= 2)
                change.flagsAfter.back() = before.back();
        }
    }
    m_lineFlags.erase(m_lineFlags.begin() + static_cast<std::ptrdiff_t>(first),
                      m_lineFlags.begin() + static_cast<std::ptrdiff_t>(suffix));
    m_lineFlags.insert(m_lineFlags.begin() + static_cast<std::ptrdiff_t>(first), change.flagsAfter.begin(),
                       change.flagsAfter.end());
    return change;
}

// Starts an undo step, or continues the last one while typing goes on and nothing has been undone.
// Must run before the caret moves and before Replace, since it saves the selection that undo
// restores. A new step cuts off the undone ones, so they can no longer be redone.
TextEditView::Step& TextEditView::OpenStep(bool typing) {
    if (!(typing && m_typingRun && m_undoDone == m_undo.size() && m_undoDone > 0)) {
        m_undo.resize(m_undoDone);
        m_undo.emplace_back();
        m_undo.back().caretBefore = m_caret;
        m_undo.back().anchorBefore = m_anchor;
        m_undoDone = m_undo.size();
    }
    m_typingRun = typing;
    return m_undo.back();
}

// Stores the selection that redo restores. In a run of typing each key overwrites it, so the
// shared step ends with the caret after the last character.
void TextEditView::CloseStep() {
    if (m_undo.empty())
        return;
    m_undo.back().caretAfter = m_caret;
    m_undo.back().anchorAfter = m_anchor;
}

// Needs a step opened by OpenStep. Changes are recorded in the order made, each with its position
// in the text as it stood at that moment; Undo and Redo rely on that order.
void TextEditView::Replace(size_t from, size_t to, std::string_view text) {
    Step& step = m_undo.back();
    step.changes.push_back(Apply(from, to, text, nullptr));
}

// The last stage of an edit, after the caret is set and the step closed. The owner answers with
// the line from which its drawing changed, which may differ from firstLine.
void TextEditView::Edited(int firstLine) {
    StopScroll();
    const int top = m_topLine;
    ScrollToCaret();
    // Painted once, after the owner has seen the change (its colours).
    const int paintFrom = OnTextEdited(firstLine);
    // An unmoved view needs painting from the changed line down; if scrolling to the caret moved
    // the top line, all visible lines have shifted and are painted.
    InvalidateFrom(m_topLine == top ? std::max(paintFrom, m_topLine) : m_topLine);
}

// Replaces the selection with the bytes as one undo step. Empty bytes delete the selection, which
// is how the delete commands work; with no selection either, no step is made.
void TextEditView::InsertText(std::string_view bytes) {
    const size_t from = SelectionStart();
    const size_t to = SelectionEnd();
    if (bytes.empty() && from == to)
        return;
    OpenStep(false);
    Replace(from, to, bytes);
    // Inserting "\r" in front of a "\n" forms a pair, and the plain sum would put the caret inside
    // it; Normalised moves it before the pair.
    m_caret = m_anchor = Normalised(from + bytes.size());
    const int line = LineOf(from);
    CloseStep();
    m_typingRun = false;
    Edited(line);
}

void TextEditView::TypeCharacter(char byte) {
    const size_t from = SelectionStart();
    const size_t to = SelectionEnd();
    // Typing over a selection gets a step of its own, and so does the first character after it,
    // since that step did not count as typing. Plain typing after that shares one step until a
    // caret move, another edit or a loss of focus ends the run.
    OpenStep(from == to && !IsLineEnd(byte));
    Replace(from, to, std::string_view(&byte, 1));
    m_caret = m_anchor = Normalised(from + 1);
    const int line = LineOf(from);
    CloseStep();
    Edited(line);
}

// Follows the first line end found in the text, so a file with "\n" or lone "\r" keeps its style.
// A text without one gets "\r\n".
void TextEditView::InsertLineBreak() {
    const size_t end = m_text.find_first_of("\r\n");
    std::string_view lineEnd = "\r\n";
    if (end != std::string::npos && m_text[end] == '\n')
        lineEnd = "\n";
    else if (end != std::string::npos && (end + 1 == m_text.size() || m_text[end + 1] != '\n'))
        lineEnd = "\r";
    InsertText(lineEnd);
}

void TextEditView::DeleteSelection() {
    if (m_caret != m_anchor)
        InsertText({});
}

void TextEditView::DeleteBackward() {
    if (m_caret == m_anchor) {
        if (m_caret == 0)
            return;
        // Selects what is to go and lets InsertText remove it, a "\r\n" pair as a whole. OpenStep
        // saves this selection, so undo brings the character back selected.
        m_anchor = m_caret >= 2 && m_text.compare(m_caret - 2, 2, "\r\n") == 0 ? m_caret - 2 : m_caret - 1;
    }
    InsertText({});
}

void TextEditView::DeleteForward() {
    if (m_caret == m_anchor) {
        if (m_caret >= m_text.size())
            return;
        // The anchor goes past the caret, over both bytes of a pair. Near the text's end compare
        // takes the bytes that are left, so a single last byte counts as one.
        m_anchor = m_text.compare(m_caret, 2, "\r\n") == 0 ? m_caret + 2 : m_caret + 1;
    }
    InsertText({});
}

void TextEditView::Indent() {
    if (LineOf(SelectionStart()) == LineOf(SelectionEnd())) {
        InsertText("\t");
        return;
    }
    ChangeIndent(false);
}

void TextEditView::Outdent() { ChangeIndent(true); }

// Works on whole lines as one undo step. Indenting puts a tab at each line's start; outdenting
// takes one tab or up to kTabColumns spaces and skips lines that have neither.
void TextEditView::ChangeIndent(bool outdent) {
    const int firstLine = LineOf(SelectionStart());
    int lastLine = LineOf(SelectionEnd());
    // A selection that ends at a line's start leaves that line alone.
    if (lastLine > firstLine && SelectionEnd() == LineStart(lastLine))
        --lastLine;
    const bool caretFirst = m_caret < m_anchor;
    size_t selectionStart = SelectionStart();
    size_t selectionEnd = SelectionEnd();
    bool changed = false;
    // From the last line up, so that an edit leaves the starts of the lines still to come where
    // they were.
    for (int line = lastLine; line >= firstLine; --line) {
        const size_t start = LineStart(line);
        size_t count = 0;
        if (outdent) {
            if (start < m_text.size() && m_text[start] == '\t')
                count = 1;
            else
                while (count < static_cast<size_t>(kTabColumns) && start + count < m_text.size() &&
                       m_text[start + count] == ' ')
                    ++count;
            if (count == 0)
                continue;
        }
        // The step is opened at the first real change, so outdenting lines without indentation
        // leaves the undo steps, and what can be redone, alone.
        if (!changed) {
            OpenStep(false);
            changed = true;
        }
        // Moves a selection end along with the edit. Outdenting 4 spaces at 10 takes position 20
        // to 16, but 12 just to 10, the line's start. When indenting, a selection that begins at
        // the first line's start stays there, so the new tab is selected too.
        const auto shift = [&](size_t& position) {
            if (outdent)
                position = position > start ? position - std::min(count, position - start) : position;
            else if (position > start || (position == start && line != firstLine))
                ++position;
        };
        Replace(start, start + count, outdent ? std::string_view{} : std::string_view("\t"));
        shift(selectionStart);
        shift(selectionEnd);
    }
    if (!changed)
        return;
    // Puts the caret back on the end where it was, so extending the selection goes on in the same
    // direction.
    m_anchor = Normalised(caretFirst ? selectionEnd : selectionStart);
    m_caret = Normalised(caretFirst ? selectionStart : selectionEnd);
    CloseStep();
    m_typingRun = false;
    Edited(firstLine);
}

void TextEditView::Copy() {
    if (m_caret == m_anchor)
        return;
    const size_t start = SelectionStart();
    // The clipboard calls exchange UTF-8 while the text holds one Windows-1252 byte per character;
    // Paste converts the other way.
    m_backend.WriteClipboardText(m_window.Handle(), Cp1252ToUtf8(m_text.substr(start, SelectionEnd() - start)));
}

void TextEditView::Cut() {
    if (m_caret == m_anchor)
        return;
    Copy();
    InsertText({});
}

void TextEditView::Paste() {
    std::string utf8;
    if (m_backend.ReadClipboardText(m_window.Handle(), utf8))
        InsertText(Utf8ToCp1252(utf8));
}

// m_undoDone divides the steps: those below it are in the text, those from it on wait for Redo.
// What Apply returns is dropped here, so undoing adds no step.
bool TextEditView::Undo() {
    if (!CanUndo())
        return false;
    const Step& step = m_undo[--m_undoDone];
    int line = LineCount();
    // Backwards, because a change's position holds in the text that the changes before it left.
    // The recorded flags come back as well and replace any set on those lines since.
    for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change) {
        Apply(change->position, change->position + change->inserted.size(), change->removed, &change->flagsBefore);
        line = std::min(line, LineOf(change->position));
    }
    m_caret = step.caretBefore;
    m_anchor = step.anchorBefore;
    m_typingRun = false;
    Edited(line);
    return true;
}

bool TextEditView::Redo() {
    if (!CanRedo())
        return false;
    const Step& step = m_undo[m_undoDone++];
    int line = LineCount();
    // Forwards, in the order first made, with the removed and inserted sides swapped against Undo.
    // The smallest line touched is where painting has to begin.
    for (const Change& change : step.changes) {
        Apply(change.position, change.position + change.removed.size(), change.inserted, &change.flagsAfter);
        line = std::min(line, LineOf(change.position));
    }
    m_caret = step.caretAfter;
    m_anchor = step.anchorAfter;
    m_typingRun = false;
    Edited(line);
    return true;
}

// Find and replace ------------------------------------------------------------

bool TextEditView::IsMatchAt(std::string_view what, size_t position, const FindOptions& options) const {
    if (what.empty() || position + what.size() > m_text.size())
        return false;
    for (size_t i = 0; i < what.size(); ++i) {
        const char c = m_text[position + i];
        if (options.matchCase ? c != what[i] : FoldCase(c) != FoldCase(what[i]))
            return false;
    }
    if (!options.wholeWord)
        return true;
    const size_t end = position + what.size();
    // A whole word has no class 2 character on either side: "cat" matches in "a cat." but not in
    // "cat_1", where the underscore counts as part of the word. The text's ends count as borders.
    return (position == 0 || CharClass(m_text[position - 1]) != 2) && (end == m_text.size() || CharClass(m_text[end]) != 2);
}

// Searches from the position to the end, then wraps to the start and stops short of where it
// began. In a text of 10 bytes a pattern of 3 can start at 7 at the latest; from 9 is cut to 8,
// the first loop does nothing and the second covers 0 to 7.
size_t TextEditView::FindFrom(std::string_view what, size_t from, const FindOptions& options) const {
    if (what.empty() || what.size() > m_text.size())
        return std::string::npos;
    const size_t last = m_text.size() - what.size();
    from = std::min(from, last + 1);
    for (size_t position = from; position <= last; ++position) {
        if (IsMatchAt(what, position, options))
            return position;
    }
    for (size_t position = 0; position < from; ++position) {
        if (IsMatchAt(what, position, options))
            return position;
    }
    return std::string::npos;
}

bool TextEditView::FindNext(std::string_view what, const FindOptions& options) {
    // Starting behind the selection passes over a match that is selected now. The wrap still comes
    // back to it when no other exists.
    const size_t found = FindFrom(what, SelectionEnd(), options);
    if (found == std::string::npos)
        return false;
    SetSelection(found, found + what.size());
    return true;
}

bool TextEditView::ReplaceNext(std::string_view what, std::string_view with, const FindOptions& options) {
    // The selection is replaced if it is itself a match, so a first call may just find one. After
    // a replacement the caret stands behind the new text and the search goes on from there.
    const bool selected = SelectionEnd() - SelectionStart() == what.size() && IsMatchAt(what, SelectionStart(), options);
    if (selected)
        InsertText(with);
    // True also when the last match was replaced and no further one is left.
    return FindNext(what, options) || selected;
}

int TextEditView::ReplaceAll(std::string_view what, std::string_view with, const FindOptions& options) {
    std::vector<size_t> matches;
    for (size_t position = 0; !what.empty() && position + what.size() <= m_text.size();) {
        if (IsMatchAt(what, position, options)) {
            matches.push_back(position);
            // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2. All are collected before
            // the text changes, so replacement text is not searched.
            position += what.size();
        } else {
            ++position;
        }
    }
    if (matches.empty())
        return 0;
    OpenStep(false);
    // From the end, so the earlier positions stay where they were found.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match)
        Replace(*match, *match + what.size(), with);
    // Behind the last replacement. With matches at 0, 4 and 8, 2 bytes becoming 3: 8 + 2 * 3 - 2 *
    // 2 + 3 = 13. Adding before subtracting keeps the unsigned sum from wrapping.
    m_caret = m_anchor = Normalised(matches.back() + (matches.size() - 1) * with.size() -
                                    (matches.size() - 1) * what.size() + with.size());
    CloseStep();
    m_typingRun = false;
    Edited(LineOf(matches.front()));
    return static_cast<int>(matches.size());
}

// Moves ----------------------------------------------------------------------

void TextEditView::MoveCaret(size_t position, bool extend) {
    // The common end of the caret moves: it closes the typing run, so later typing gets its own
    // undo step, and forgets the goal column. Without extend the anchor follows and the selection
    // collapses.
    m_typingRun = false;
    m_goalColumn = kNoGoal;
    m_caret = Normalised(position);
    if (!extend)
        m_anchor = m_caret;
    ScrollToCaret();
    InvalidateFrom(m_topLine);
}

void TextEditView::MoveLeft(bool extend, bool word) {
    // A plain arrow collapses a selection to its near end without a further step; a word move
    // starts from the caret instead.
    if (m_caret != m_anchor && !extend && !word) {
        MoveCaret(SelectionStart(), false);
        return;
    }
    size_t position = m_caret;
    if (position == 0) {
        MoveCaret(0, extend);
        return;
    }
    // A line end is a stop of its own for word moves too, and "\r\n" is crossed as one.
    if (!word || IsLineEnd(m_text[position - 1])) {
        position -= position >= 2 && m_text.compare(position - 2, 2, "\r\n") == 0 ? 2 : 1;
    } else {
        // Spaces first, then one run of a single class, which lands on a word's start: in "foo
        // bar" from 8 to 5, and from 5 over the spaces to 0.
        while (position > 0 && CharClass(m_text[position - 1]) == 0 && !IsLineEnd(m_text[position - 1]))
            --position;
        if (position > 0 && !IsLineEnd(m_text[position - 1])) {
            const int kind = CharClass(m_text[position - 1]);
            while (position > 0 && !IsLineEnd(m_text[position - 1]) && CharClass(m_text[position - 1]) == kind)
                --position;
        }
    }
    MoveCaret(position, extend);
}

void TextEditView::MoveRight(bool extend, bool word) {
    if (m_caret != m_anchor && !extend && !word) {
        MoveCaret(SelectionEnd(), false);
        return;
    }
    size_t position = m_caret;
    const size_t length = m_text.size();
    if (position >= length) {
        MoveCaret(length, extend);
        return;
    }
    if (!word || IsLineEnd(m_text[position])) {
        position += m_text.compare(position, 2, "\r\n") == 0 ? 2 : 1;
    } else {
        // The reverse order of MoveLeft, so that this too stops at a word's start: in "foo  bar"
        // from 0 over the word to 3, then over the spaces to 5.
        const int kind = CharClass(m_text[position]);
        while (position < length && !IsLineEnd(m_text[position]) && CharClass(m_text[position]) == kind)
            ++position;
        while (position < length && !IsLineEnd(m_text[position]) && CharClass(m_text[position]) == 0)
            ++position;
    }
    MoveCaret(position, extend);
}

void TextEditView::MoveUp(bool extend) {
    const int line = LineOf(m_caret);
    if (line == 0) {
        MoveCaret(0, extend);
        return;
    }
    MoveToLine(line - 1, extend);
}

void TextEditView::MoveDown(bool extend) {
    const int line = LineOf(m_caret);
    if (line + 1 >= LineCount()) {
        MoveCaret(m_text.size(), extend);
        return;
    }
    MoveToLine(line + 1, extend);
}

// Keeps the column, counted in bytes from the line's start, across shorter lines: from column 10
// into a line of 4 the caret stands at 4, and in a following line of 12 it is at 10 again.
// MoveCaret clears the goal, so it is set after the call.
void TextEditView::MoveToLine(int line, bool extend) {
    const size_t column = m_goalColumn != kNoGoal ? m_goalColumn : m_caret - LineStart(LineOf(m_caret));
    MoveCaret(std::min(LineStart(line) + column, LineEnd(line)), extend);
    m_goalColumn = column;
}

void TextEditView::MoveHome(bool extend, bool document) {
    MoveCaret(document ? 0 : LineStart(LineOf(m_caret)), extend);
}

void TextEditView::MoveEnd(bool extend, bool document) {
    MoveCaret(document ? m_text.size() : LineEnd(LineOf(m_caret)), extend);
}

void TextEditView::PageUp(bool extend) {
    StopScroll();
    // One line less than fits, so a line of the old page stays in sight. The top line moves by the
    // same count as the caret, which keeps the caret's row except near the text's ends.
    const int page = std::max(1, LinesThatFit() - 1);
    const int target = std::max(0, LineOf(m_caret) - page);
    m_topLine = std::max(0, m_topLine - page);
    MoveToLine(target, extend);
}

void TextEditView::PageDown(bool extend) {
    StopScroll();
    const int page = std::max(1, LinesThatFit() - 1);
    const int target = std::min(LineCount() - 1, LineOf(m_caret) + page);
    m_topLine = std::clamp(m_topLine + page, 0, LineCount() - 1);
    MoveToLine(target, extend);
}

// Does not scroll to the caret at the text's end; the view stays where the user was reading.
void TextEditView::SelectAll() {
    m_typingRun = false;
    m_anchor = 0;
    m_caret = m_text.size();
    InvalidateFrom(m_topLine);
}

// Scrolling and drawing --------------------------------------------------------

void TextEditView::SetTopLine(int line) {
    StopScroll();
    m_topLine = std::clamp(line, 0, LineCount() - 1);
    InvalidateFrom(m_topLine);
}

void TextEditView::ScrollToLine(int line) {
    const int target = std::clamp(line, 0, LineCount() - 1);
    RunLoop* loop = FindGuiRunLoop();
    // Without smooth scrolling, a window or a loop whose thread this is, no timer can carry the
    // motion, so the view jumps.
    if (!m_smoothScroll || !m_window.IsCreated() || loop == nullptr || !loop->IsGuiThread() || target == m_topLine) {
        SetTopLine(target);
        return;
    }
    StopScroll();
    m_scroll.from = m_topLine;
    m_scroll.target = target;
    m_scroll.start = timeGetTime();
    // A line or two takes a frame each; a long way no longer than the limit.
    const auto lines = static_cast<uint32_t>(std::abs(target - m_topLine));
    m_scroll.duration = std::min(kSmoothScrollMs, lines * kSmoothScrollFrameMs);
    // Timer ids are counted in each loop, so the id alone could name another timer in a later
    // loop; StopScroll compares the serial first.
    m_scroll.loopSerial = loop->Serial();
    // No running timer has id 0, so a fresh id is given, and 0 in m_scroll.timer can stand for no
    // scroll.
    m_scroll.timer = loop->SetTimer(0, kSmoothScrollFrameMs, [this](uintptr_t, uint32_t) { ScrollFrame(); });
}

void TextEditView::ScrollFrame() {
    if (!m_window.IsCreated()) {
        StopScroll();
        return;
    }
    const uint32_t elapsed = timeGetTime() - m_scroll.start;
    const double t = std::min(1.0, static_cast<double>(elapsed) / static_cast<double>(std::max(1u, m_scroll.duration)));
    const int top = m_scroll.from + static_cast<int>(std::lround((m_scroll.target - m_scroll.from) * t));
    ++m_scroll.frames;
    const bool done = t >= 1.0;
    if (done)
        StopScroll();
    if (top != m_topLine) {
        m_topLine = std::clamp(top, 0, LineCount() - 1);
        InvalidateFrom(m_topLine);
    }
}

// Leaves the top line where the scroll has got to. If the loop is gone or replaced, or this is
// another thread, the timer is not killed and its id is just forgotten.
void TextEditView::StopScroll() {
    if (m_scroll.timer == 0)
        return;
    RunLoop* loop = FindGuiRunLoop();
    if (loop != nullptr && loop->Serial() == m_scroll.loopSerial && loop->IsGuiThread())
        loop->KillTimer(m_scroll.timer);
    m_scroll.timer = 0;
}

// Counts whole lines, at least one even without a window, so page sizes and scrolling have a
// usable number.
int TextEditView::LinesThatFit() const {
    const int height = m_window.IsCreated() ? ClientHeight() : 0;
    return std::max(1, height / std::max(1, m_lineHeight));
}

void TextEditView::ScrollToCaret() {
    if (!m_window.IsCreated())
        return;
    StopScroll();
    // Moves the top line by the least that shows the caret's line: with top 10, 5 lines fitting
    // and the caret on 17, top becomes 13. Painting is left to the callers.
    const int line = LineOf(m_caret);
    if (line < m_topLine)
        m_topLine = line;
    else if (line >= m_topLine + LinesThatFit())
        m_topLine = line - LinesThatFit() + 1;
}

void TextEditView::SetCellSize(int charWidth, int lineHeight) {
    // Both sizes are divisors in PositionAt, so neither may be 0. The font takes 0.8 of the line
    // height: 16 pixels for a line of 20.
    m_charWidth = std::max(1, charWidth);
    m_lineHeight = std::max(1, lineHeight);
    const Gdiplus::FontFamily family(u"Courier New");
    m_font = std::make_unique<Gdiplus::Font>(family, static_cast<float>(m_lineHeight) * 0.8f, 0, Gdiplus::UnitPixel);
}

// Counts cells and not bytes: a tab goes to the next multiple of kTabColumns, so with 4 a tab at
// column 5 ends at 8. DrawPlainLine and PositionAt use the same rule and must change with it, or
// clicks and drawing drift apart.
int TextEditView::ColumnOf(size_t position) const {
    const int line = LineOf(position);
    int column = 0;
    for (size_t i = LineStart(line); i < position && i < m_text.size(); ++i)
        column = m_text[i] == '\t' ? (column / kTabColumns + 1) * kTabColumns : column + 1;
    return column;
}

size_t TextEditView::PositionAt(int x, int y) const {
    // A point above the view gives the line before the top one, and one below it a line past the
    // bottom. MoveCaret then scrolls, so a drag beyond the edge moves the view.
    const int line = std::clamp(m_topLine + (y < 0 ? -1 : y / m_lineHeight), 0, LineCount() - 1);
    // Half a cell is added to find the nearest cell border: with cells of 8, an x of 3 into the
    // text gives column 0 and 5 gives column 1.
    const int wanted = std::max(0, (x - TextLeft() + m_charWidth / 2) / m_charWidth);
    size_t position = LineStart(line);
    const size_t end = LineEnd(line);
    int column = 0;
    while (position < end) {
        const int next = m_text[position] == '\t' ? (column / kTabColumns + 1) * kTabColumns : column + 1;
        // Inside a tab the nearer side wins. For a tab from column 0 to 4, wanted 1 stops before
        // it and wanted 2 goes behind it.
        if (next > wanted && wanted - column < next - wanted)
            break;
        column = next;
        ++position;
        if (column >= wanted)
            break;
    }
    return position;
}

void TextEditView::InvalidateFrom(int line) { Paint(line); }

void TextEditView::Paint(int firstLine) {
    m_paintedLines = 0;
    if (!m_window.IsCreated())
        return;
    const int first = std::max(firstLine, m_topLine);
    // One line more than fits, for the one cut off at the bottom edge.
    const int last = std::min(LineCount(), m_topLine + LinesThatFit() + 1);
    // A change below the visible lines needs no painting. If painting starts at the top line, the
    // area is cleared even with no line to draw.
    if (first >= last && firstLine > m_topLine)
        return;
    const int top = (first - m_topLine) * m_lineHeight;
    // Reaches to the window's bottom and not just to the last line, so that lines a shorter text
    // no longer has are wiped.
    const WindowBounds area{0, top, ClientWidth(), std::max(0, ClientHeight() - top)};
    WindowGraphics target(m_window, area);
    Gdiplus::Graphics* graphics = target.Get();
    if (graphics == nullptr)
        return;
    const Gdiplus::SolidBrush paper(0xFFFFFFFF);
    graphics->FillRectangle(paper, Gdiplus::RectF{0.0f, static_cast<float>(top), static_cast<float>(ClientWidth()),
                                                  static_cast<float>(area.height)});
    DrawLines(*graphics, first, last);
    m_paintedLines = std::max(0, last - first);
}

void TextEditView::DrawLines(Gdiplus::Graphics& graphics, int first, int last) {
    for (int line = first; line < last; ++line)
        DrawPlainLine(graphics, line, (line - m_topLine) * m_lineHeight, 0xFF000000);
}

void TextEditView::DrawPlainLine(Gdiplus::Graphics& graphics, int line, int top, Gdiplus::ARGB ink) {
    const size_t start = LineStart(line);
    const size_t end = LineEnd(line);
    const float y = static_cast<float>(top);
    const float height = static_cast<float>(m_lineHeight);
    // Clamping to the line makes from and to equal when none of its text is selected, and keeps a
    // selected line end out of the band.
    const size_t from = std::clamp(SelectionStart(), start, end);
    const size_t to = std::clamp(SelectionEnd(), start, end);
    const Gdiplus::StringFormat format(kViewMeasureFlags);
    const Gdiplus::SolidBrush brush(ink);
    const Gdiplus::SolidBrush band(0xFF3269C3);
    const Gdiplus::SolidBrush selected(0xFFFFFFFF);
    const int right = ClientWidth();
    int column = 0;
    // Includes i == end, so a caret behind the last character is drawn before the loop stops.
    for (size_t i = start; i <= end; ++i) {
        const float x = static_cast<float>(TextLeft() + column * m_charWidth);
        if (m_focus.Has() && i == m_caret)
            graphics.FillRectangle(brush, Gdiplus::RectF{x, y, 1.0f, height});
        if (i == end || x > static_cast<float>(right))
            break;
        const int next = m_text[i] == '\t' ? (column / kTabColumns + 1) * kTabColumns : column + 1;
        const bool inSelection = m_focus.Has() && i >= from && i < to;
        if (inSelection)
            graphics.FillRectangle(band, Gdiplus::RectF{x, y, static_cast<float>((next - column) * m_charWidth), height});
        // Blanks get the band but no glyph. Each character is placed by its own column, so the
        // font's advance widths cannot shift the text away from the cells that PositionAt assumes.
        if (m_text[i] != '\t' && m_text[i] != ' ') {
            const char16_t glyph = Cp1252ToUnicode(static_cast<BYTE>(m_text[i]));
            graphics.DrawString(std::u16string(1, glyph), *m_font,
                                Gdiplus::RectF{x, y, static_cast<float>(m_charWidth) * 2, height}, &format,
                                inSelection ? selected : brush);
        }
        column = next;
    }
}

void TextEditView::DrawSelection(Gdiplus::Graphics& graphics, int line, int top) {
    const size_t from = std::clamp(SelectionStart(), LineStart(line), LineEnd(line));
    const size_t to = std::clamp(SelectionEnd(), LineStart(line), LineEnd(line));
    // Nothing is drawn without the focus, or on a line that the selection does not touch.
    if (!m_focus.Has() || from >= to)
        return;
    const float left = static_cast<float>(TextLeft() + ColumnOf(from) * m_charWidth);
    const float right = static_cast<float>(TextLeft() + ColumnOf(to) * m_charWidth);
    const Gdiplus::SolidBrush band(0xFF3269C3);
    graphics.FillRectangle(band,
                           Gdiplus::RectF{left, static_cast<float>(top), right - left, static_cast<float>(m_lineHeight)});
}

void TextEditView::DrawCaret(Gdiplus::Graphics& graphics, int line, int top) {
    if (!m_focus.Has() || LineOf(m_caret) != line)
        return;
    const Gdiplus::SolidBrush caret(0xFF000000);
    graphics.FillRectangle(caret, Gdiplus::RectF{static_cast<float>(TextLeft() + ColumnOf(m_caret) * m_charWidth),
                                                 static_cast<float>(top), 1.0f, static_cast<float>(m_lineHeight)});
}

// Focus and messages -----------------------------------------------------------

void TextEditView::SetFocus() {
    // WM_SETFOCUS is passed on when Take answers true, so a call that it answers with false does
    // not run the focus handling.
    if (m_focus.Take(m_window))
        WindowProc(WindowMessage{WM_SETFOCUS});
}

void TextEditView::GiveBackFocus() {
    if (m_focus.GiveBack())
        WindowProc(WindowMessage{WM_KILLFOCUS});
}

void TextEditView::OnInput(const WindowMessage& message) {
    if (!m_window.IsCreated())
        return;
    if (m_focus.Filter(message))
        WindowProc(message);
}

void TextEditView::DefaultProc(const WindowMessage& message) {
    // The mouse handling sees a message first; what it takes does not reach the keys and commands
    // below.
    if (m_caretDrag.Handle(message, m_window,
                           [this](int x, int y, bool extend) { MoveCaret(PositionAt(x, y), extend); }))
        return;
    switch (message.message) {
        case WM_CHAR:
            OnChar(message.key);
            break;
        case WM_KEYDOWN:
            OnKeyDown(message.key);
            break;
        case WM_MOUSEWHEEL:
            // A wheel notch of 120 moves three lines; a positive delta goes towards the text's
            // start.
            SetTopLine(m_topLine - message.delta / 40);
            break;
        case WM_SETFOCUS:
            // The caret and selection are drawn with the focus alone, so gaining or losing it
            // needs a paint.
            InvalidateFrom(m_topLine);
            OnFocusGained();
            break;
        case WM_KILLFOCUS:
            m_typingRun = false;
            InvalidateFrom(m_topLine);
            OnFocusLost();
            break;
        default:
            break;
    }
}

void TextEditView::OnChar(unsigned character) {
    switch (character) {
        case 0x08:
            // Backspace and Control+H both arrive as 0x08; the state of the control key tells them
            // apart.
            if (IsKeyDown(VK_CONTROL))
                OnFindRequest(true);
            else
                DeleteBackward();
            return;
        case 0x06:  // Control+F
            OnFindRequest(false);
            return;
        case 0x01:  // Control+A
            SelectAll();
            return;
        case 0x03:  // Control+C
            Copy();
            return;
        case 0x16:  // Control+V
            Paste();
            return;
        case 0x18:  // Control+X
            Cut();
            return;
        case 0x1A:  // Control+Z
            Undo();
            return;
        case 0x19:  // Control+Y
            Redo();
            return;
        case 0x0D:
        case 0x0A:
            InsertLineBreak();
            return;
        case 0x09:
            if (IsKeyDown(VK_SHIFT))
                Outdent();
            else
                Indent();
            return;
        default:
            break;
    }
    // A byte is what the text stores per character, so codes above 0xFF are dropped, along with
    // the control characters not handled above.
    if (character < 0x20 || character > 0xFF)
        return;
    TypeCharacter(static_cast<char>(character));
}

// Shift extends the selection; Control makes left and right move by words and Home and End go to
// the text's ends. Printable keys are left to WM_CHAR, or they would act twice.
void TextEditView::OnKeyDown(unsigned key) {
    const bool shift = IsKeyDown(VK_SHIFT);
    const bool control = IsKeyDown(VK_CONTROL);
    switch (key) {
        case VK_LEFT:
            MoveLeft(shift, control);
            break;
        case VK_RIGHT:
            MoveRight(shift, control);
            break;
        case VK_UP:
            MoveUp(shift);
            break;
        case VK_DOWN:
            MoveDown(shift);
            break;
        case VK_HOME:
            MoveHome(shift, control);
            break;
        case VK_END:
            MoveEnd(shift, control);
            break;
        case VK_PRIOR:
            PageUp(shift);
            break;
        case VK_NEXT:
            PageDown(shift);
            break;
        case VK_DELETE:
            if (shift)
                Cut();
            else
                DeleteForward();
            break;
        case VK_F3:
            OnFindAgain();
            break;
        case VK_INSERT:
            if (shift)
                Paste();
            else if (control)
                Copy();
            break;
        default:
            break;
    }
}
