#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdiplus/Font.h"
#include "platform/win/FocusHandOver.h"
#include "platform/win/TextInput.h"
#include "platform/win/Window.h"

// A multi-line text editor view of our own, in the headless form of
// EditControl: a child window drawn with GDI+ into its surface, driven by
// window messages or by the operations below. Text is Windows-1252 bytes;
// CR LF, a lone LF and a lone CR each end a line and are kept as they are.
// Every line carries an int32 of flags that moves with its line as text is
// inserted and removed. The view has an undo and redo of its own; a run of
// typed characters is one step.
class TextEditView {
public:
    static constexpr int kTabColumns = 4;

    explicit TextEditView(WindowBackend& backend = DefaultWindowBackend());
    virtual ~TextEditView();
    TextEditView(const TextEditView&) = delete;
    TextEditView& operator=(const TextEditView&) = delete;

    // A visible child window at the bounds (client pixels of the parent).
    bool CreateView(const WindowBounds& bounds, NativeWindowId parent);
    // Gives the focus back first (with WM_KILLFOCUS) when it has it.
    void DestroyView();
    bool IsCreated() const { return m_window.IsCreated(); }
    NativeWindowId Handle() const { return m_window.Handle(); }
    PlatformWindow& Window() { return m_window; }
    int ClientWidth() const { return m_window.Bounds().width; }
    int ClientHeight() const { return m_window.Bounds().height; }

    // The text; setting it empties the undo, clears every flag and puts the
    // caret at the start. No change is reported.
    const std::string& Text() const { return m_text; }
    void ResetText(std::string_view text);

    int LineCount() const { return static_cast<int>(m_lineStarts.size()); }
    int LineOf(size_t position) const;
    size_t LineStart(int line) const;
    // The end of the line's characters, before its line end.
    size_t LineEnd(int line) const;
    std::int32_t LineFlags(int line) const;
    void SetLineFlags(int line, std::int32_t flags);
    const std::vector<std::int32_t>& AllLineFlags() const { return m_lineFlags; }
    std::vector<std::int32_t>& MutableLineFlags() { return m_lineFlags; }

    // Caret and selection; positions inside a CR LF pair go to its start.
    size_t Caret() const { return m_caret; }
    size_t Anchor() const { return m_anchor; }
    size_t SelectionStart() const { return std::min(m_anchor, m_caret); }
    size_t SelectionEnd() const { return std::max(m_anchor, m_caret); }
    void SetSelection(size_t anchor, size_t caret);

    // Editing. Each change is reported to OnTextEdited.
    void InsertText(std::string_view bytes);
    // One typed byte: joins the typing run of the previous one.
    void TypeCharacter(char byte);
    // The line end the text uses first, CR LF when it has none.
    void InsertLineBreak();
    void DeleteBackward();
    void DeleteForward();
    void DeleteSelection();
    // Tab: a tab at the caret, or one more at the start of every selected
    // line when the selection spans lines. Shift+Tab: one tab or up to
    // kTabColumns spaces fewer at the start of the caret's or selected lines.
    void Indent();
    void Outdent();
    void Cut();
    void Copy();
    void Paste();
    bool CanUndo() const { return m_undoDone > 0; }
    bool CanRedo() const { return m_undoDone < m_undo.size(); }
    bool Undo();
    bool Redo();
    // The next edit starts a new undo step.
    void EndTypingRun() { m_typingRun = false; }

    // Find and replace. Without Match case, letters compare in either case
    // (Windows-1252's included); a whole word has no word character on
    // either side. The search runs on from the selection's end and wraps.
    struct FindOptions {
        bool matchCase = false;
        bool wholeWord = false;
    };
    // The start of the first match at or after `from`, wrapping; npos for none.
    size_t FindFrom(std::string_view what, size_t from, const FindOptions& options) const;
    bool IsMatchAt(std::string_view what, size_t position, const FindOptions& options) const;
    // Selects the next match; false (the selection kept) when there is none.
    bool FindNext(std::string_view what, const FindOptions& options);
    // A selection that is a match becomes `with`; then the next match is selected.
    bool ReplaceNext(std::string_view what, std::string_view with, const FindOptions& options);
    // Every match, as one undo step; answers how many.
    int ReplaceAll(std::string_view what, std::string_view with, const FindOptions& options);

    // Moves; extend keeps the anchor (Shift).
    void MoveLeft(bool extend, bool word);
    void MoveRight(bool extend, bool word);
    void MoveUp(bool extend);
    void MoveDown(bool extend);
    void MoveHome(bool extend, bool document);
    void MoveEnd(bool extend, bool document);
    void PageUp(bool extend);
    void PageDown(bool extend);
    void SelectAll();

    // Scrolling and the character grid.
    int TopLine() const { return m_topLine; }
    void SetTopLine(int line);
    // With smooth scrolling on, a view with a window on the GUI thread moves
    // to the line over run-loop frames (kSmoothScrollMs at most); otherwise,
    // and for every other scroll, it jumps there. Any other scroll, edit or
    // the window's end stops a smooth scroll where it is.
    static constexpr uint32_t kSmoothScrollMs = 150;
    static constexpr uint32_t kSmoothScrollFrameMs = 15;
    void SetSmoothScroll(bool on) { m_smoothScroll = on; }
    bool IsSmoothScroll() const { return m_smoothScroll; }
    void ScrollToLine(int line);
    bool IsScrolling() const { return m_scroll.timer != 0; }
    // Where the view is going: the smooth scroll's last line, else the top line.
    int ScrollTarget() const { return IsScrolling() ? m_scroll.target : m_topLine; }
    int ScrollFrames() const { return m_scroll.frames; }
    int LinesThatFit() const;
    void SetCellSize(int charWidth, int lineHeight);
    int CharWidth() const { return m_charWidth; }
    int LineHeight() const { return m_lineHeight; }
    // The column of a position (tabs to the next multiple of kTabColumns).
    int ColumnOf(size_t position) const;
    size_t PositionAt(int x, int y) const;

    // Input focus: SetFocus takes it; DestroyView hands it back.
    void SetFocus();
    bool HasFocus() const { return m_focus.Has(); }
    // Hands the focus back to the window that had it, as a click elsewhere would.
    void GiveBackFocus();
    void SendMessage(const WindowMessage& message) { WindowProc(message); }

    // What changed since the last TakeChangedSpan: the bytes [start, oldEnd)
    // of the text then are [start, newEnd) now; `whole` after a new text.
    struct ChangedSpan {
        bool any = false;
        bool whole = false;
        size_t start = 0;
        size_t oldEnd = 0;
        size_t newEnd = 0;
    };
    ChangedSpan TakeChangedSpan();

    // Paints the lines from the first given one to the window's end.
    void InvalidateFrom(int line);
    int PaintedLines() const { return m_paintedLines; }

protected:
    virtual void WindowProc(const WindowMessage& message) { DefaultProc(message); }
    void DefaultProc(const WindowMessage& message);
    // After every change of the text, with the first line it touched;
    // answers the first line to paint again, once, after it.
    virtual int OnTextEdited(int firstLine) { return firstLine; }
    virtual void OnFocusGained() {}
    virtual void OnFocusLost() {}
    // Control+F (false) and Control+H (true): the view itself has no dialogs.
    virtual void OnFindRequest(bool /*replace*/) {}
    // F3: the last search again.
    virtual void OnFindAgain() {}
    // The pixel left of column 0 (a margin's width).
    virtual int TextLeft() const { return 0; }
    // Draws the lines [first, last) into the surface; the view's own drawing
    // is plain black text with the selection and the caret.
    virtual void DrawLines(Gdiplus::Graphics& graphics, int first, int last);
    void DrawPlainLine(Gdiplus::Graphics& graphics, int line, int top, Gdiplus::ARGB ink);
    // The selection's band and the caret on a line drawn otherwise.
    void DrawSelection(Gdiplus::Graphics& graphics, int line, int top);
    void DrawCaret(Gdiplus::Graphics& graphics, int line, int top);

private:
    struct Change {
        size_t position = 0;
        std::string removed;
        std::string inserted;
        int firstLine = 0;
        std::vector<std::int32_t> flagsBefore;
        std::vector<std::int32_t> flagsAfter;
    };
    struct Step {
        std::vector<Change> changes;
        size_t caretBefore = 0;
        size_t anchorBefore = 0;
        size_t caretAfter = 0;
        size_t anchorAfter = 0;
    };

    // Puts text in place of [from, to) and records it in the open step.
    void Replace(size_t from, size_t to, std::string_view text);
    // The text and line tables only; the flags of the touched lines are set
    // from `flags` when given, else carried by the line rule.
    Change Apply(size_t from, size_t to, std::string_view text, const std::vector<std::int32_t>* flags);
    void NoteChange(size_t position, size_t removed, size_t inserted);
    Step& OpenStep(bool typing);
    void CloseStep();
    void Edited(int firstLine);
    size_t Normalised(size_t position) const;
    void MoveCaret(size_t position, bool extend);
    // Up and down keep the column the first of them started from.
    void MoveToLine(int line, bool extend);
    void ScrollToCaret();
    void ChangeIndent(bool outdent);
    void OnInput(const WindowMessage& message);
    void OnChar(unsigned character);
    void OnKeyDown(unsigned key);
    void Paint(int firstLine);
    void ScrollFrame();
    void StopScroll();

    WindowBackend& m_backend;
    PlatformWindow m_window;
    std::string m_text;
    std::vector<size_t> m_lineStarts{0};
    std::vector<std::int32_t> m_lineFlags{0};
    size_t m_caret = 0;
    size_t m_anchor = 0;
    std::vector<Step> m_undo;
    size_t m_undoDone = 0;
    bool m_typingRun = false;
    static constexpr size_t kNoGoal = static_cast<size_t>(-1);
    size_t m_goalColumn = kNoGoal;
    int m_topLine = 0;
    int m_charWidth = 8;
    int m_lineHeight = 16;
    CaretDrag m_caretDrag;
    bool m_destroying = false;
    FocusHandOver m_focus{m_backend};
    int m_paintedLines = 0;
    ChangedSpan m_changed;
    struct SmoothScroll {
        uintptr_t timer = 0;
        uint64_t loopSerial = 0;
        uint32_t start = 0;
        uint32_t duration = 0;
        int from = 0;
        int target = 0;
        int frames = 0;
    };
    bool m_smoothScroll = false;
    SmoothScroll m_scroll;
    std::unique_ptr<Gdiplus::Font> m_font;
};
