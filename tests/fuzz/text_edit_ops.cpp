// Random operation sequences on the text editor view: inserts of any bytes,
// deletes, selections, moves, indenting, pastes, find and replace, undo and
// redo. Undoing everything gives the start text and flags back, redoing
// everything the end state, and every line keeps exactly one flag word. The
// changed span the view reports after each step holds every changed byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/TextEditView.h"
#include "platform/win/WindowBackend.h"

namespace {

// Aborts instead of using assert, so the checks also run in builds that define NDEBUG.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Gives the same text to a second view and compares line starts, so a line table that went wrong
// during edits shows against one built afresh. The cost grows with the text, and this runs after
// every step, undo and final redo.
void CheckLines(const TextEditView& view) {
    Check(view.AllLineFlags().size() == static_cast<size_t>(view.LineCount()));
    TextEditView copy;
    copy.ResetText(view.Text());
    Check(copy.LineCount() == view.LineCount());
    for (int line = 0; line < view.LineCount(); ++line)
        Check(copy.LineStart(line) == view.LineStart(line));
    // Both positions may equal the text size, which is the place after the last byte.
    Check(view.Caret() <= view.Text().size() && view.Anchor() <= view.Text().size());
}

// Find, replace next or replace all, with the search and replacement texts
// and the options taken from the input.
template <typename Next>
void FindOrReplace(TextEditView& view, uint8_t op, Next& next, size_t& at, size_t size) {
    // Reads a count of 0 to 3 and then that many bytes. An empty text is possible, and a short
    // input ends it early.
    const auto bytes = [&] {
        std::string text;
        for (uint8_t count = next() % 4; count > 0 && at < size; --count)
            text += static_cast<char>(next());
        return text;
    };
    const std::string what = bytes();
    TextEditView::FindOptions options;
    // The low four bits of op and 0x40 already led here, so bits 0x10, 0x20 and 0x80 are free to
    // choose. For example, 0x5F finds with matchCase, while 0xFF replaces with both options.
    options.matchCase = (op & 0x10) != 0;
    options.wholeWord = (op & 0x20) != 0;
    const std::string before = view.Text();
    switch (op >> 7) {
        case 0: {
            // Taken before FindNext moves the selection, so that FindFrom searches from the same
            // place.
            const size_t from = view.SelectionEnd();
            const size_t found = view.FindFrom(what, from, options);
            if (view.FindNext(what, options)) {
                // A match's end inside a CR LF pair is selected from the pair's start.
                const auto selectable = [&](size_t position) {
                    const std::string& text = view.Text();
                    // In "a\r\nb", position 2 lies between CR and LF and becomes 1, while 1 and 3
                    // stay as they are.
                    const bool inPair = position > 0 && position < text.size() && text[position - 1] == '\r' &&
                                        text[position] == '\n';
                    return inPair ? position - 1 : position;
                };
                Check(found != std::string::npos && view.IsMatchAt(what, found, options));
                Check(view.SelectionStart() == selectable(found));
                Check(view.SelectionEnd() == selectable(found + what.size()));
            } else {
                Check(found == std::string::npos);
            }
            Check(view.Text() == before);
            break;
        }
        default: {
            const std::string with = bytes();
            if (next() & 1) {
                view.ReplaceNext(what, with, options);
                break;
            }
            // Noted before the replacement, because undoing that one step must bring back this
            // state too.
            const bool undoable = view.CanUndo();
            const int count = view.ReplaceAll(what, with, options);
            Check(count >= 0);
            const auto replaced = static_cast<size_t>(count);
            // Sums on both sides avoid unsigned underflow when the text shrinks. Two replacements
            // of 3 bytes by 1 in 10 bytes leave 6, and 6 + 6 equals 10 + 2.
            Check(view.Text().size() + replaced * what.size() == before.size() + replaced * with.size());
            if (count == 0) {
                Check(view.Text() == before);
            } else {
                // One step: a single undo gives the text before back.
                Check(view.Undo() && view.Text() == before);
                Check(view.CanUndo() == undoable);
                // Puts the replacement back, so the caller's span check and the later steps work
                // on the replaced text.
                Check(view.Redo());
            }
            break;
        }
    }
}

// What changed since `before` lies inside the span the view reports.
void CheckChangedSpan(TextEditView& view, const std::string& before) {
    const TextEditView::ChangedSpan span = view.TakeChangedSpan();
    const std::string& after = view.Text();
    // No span means no change, but the reverse is not required: a span may be wider than the real
    // change.
    if (!span.any) {
        Check(after == before);
        return;
    }
    // A whole-text span is expected from ResetText alone, which no step calls.
    Check(!span.whole);
    // The bounds come first, since compare throws when its start position lies past the end.
    Check(span.start <= span.oldEnd && span.oldEnd <= before.size());
    Check(span.start <= span.newEnd && span.newEnd <= after.size());
    // The tails after the span must be equally long. From "abcdef" to "abXf", start 2, oldEnd 5
    // and newEnd 3 leave one byte on each side.
    Check(before.size() - span.oldEnd == after.size() - span.newEnd);
    Check(before.compare(0, span.start, after, 0, span.start) == 0);
    Check(before.compare(span.oldEnd, std::string::npos, after, span.newEnd, std::string::npos) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Shared by all inputs. The paste step sets the clipboard text itself, so nothing left by an
    // earlier input gets pasted.
    static HeadlessWindowBackend headless;
    TextEditView view(headless);
    size_t at = 0;
    // Gives 0 once the input is used up, so an operation cut short still has operands.
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // The start text: a length byte and that many bytes.
    const size_t startLength = next();
    std::string start;
    while (start.size() < startLength && at < size)
        start += static_cast<char>(next());
    view.ResetText(start);
    Check(view.TakeChangedSpan().whole);
    // Different nonzero words, so a lost, swapped or duplicated flag shows when the start flags
    // are compared.
    for (int line = 0; line < view.LineCount(); ++line)
        view.SetLineFlags(line, line + 1);
    const std::vector<std::int32_t> startFlags = view.AllLineFlags();

    int steps = 0;
    // The cap bounds the run time, as each step copies and checks the whole text.
    while (at < size && steps++ < 200) {
        const std::string before = view.Text();
        const uint8_t op = next();
        // One more than the size, so the end can be selected and the modulo never divides by zero
        // on an empty text.
        const size_t length = view.Text().size() + 1;
        switch (op % 16) {
            case 0:
            case 1: {
                std::string bytes;
                for (uint8_t count = next() % 8; count > 0 && at < size; --count)
                    bytes += static_cast<char>(next());
                view.InsertText(bytes);
                break;
            }
            case 2:
                view.TypeCharacter(static_cast<char>(next()));
                break;
            case 3:
                view.DeleteBackward();
                break;
            case 4:
                view.DeleteForward();
                break;
            case 5: {
                // Read in its own statement, because the evaluation order of two arguments is
                // unspecified.
                const size_t anchor = next() % length;
                view.SetSelection(anchor, next() % length);
                break;
            }
            case 6:
                view.Indent();
                break;
            case 7:
                view.Outdent();
                break;
            case 8: {
                headless.clipboardText.clear();
                for (uint8_t count = next() % 8; count > 0 && at < size; --count)
                    headless.clipboardText += static_cast<char>(next());
                headless.clipboardHasText = true;
                view.Paste();
                break;
            }
            case 9:
                view.Cut();
                break;
            case 10:
                view.Undo();
                break;
            case 11:
                view.Redo();
                break;
            case 12:
                view.InsertLineBreak();
                break;
            case 13:
                view.MoveLeft(op & 0x10, op & 0x20);
                break;
            case 14:
                view.MoveRight(op & 0x10, op & 0x20);
                break;
            default:
                if (op & 0x40)
                    FindOrReplace(view, op, next, at, size);
                else if (op & 0x10)
                    view.MoveUp(op & 0x20);
                else
                    view.MoveDown(op & 0x20);
                break;
        }
        CheckLines(view);
        CheckChangedSpan(view, before);
    }
    // The steps may stop with undone edits, so redo them first to make the end state the one with
    // the full history applied.
    while (view.CanRedo())
        view.Redo();
    const std::string redoneText = view.Text();
    const std::vector<std::int32_t> redoneFlags = view.AllLineFlags();
    // Dropped so that the next span counts from redoneText and covers all the undos together.
    view.TakeChangedSpan();
    while (view.Undo())
        CheckLines(view);
    CheckChangedSpan(view, redoneText);
    Check(view.Text() == start);
    Check(view.AllLineFlags() == startFlags);
    while (view.Redo())
        CheckLines(view);
    Check(view.Text() == redoneText);
    Check(view.AllLineFlags() == redoneFlags);
    return 0;
}
