#pragma once
// The code editor: text, per-line flags and per-line colour ranges on our own
// text editor view, drawn off-screen into a component's picture or live in a
// window over it.

#include "base/ColourRange.h"
#include "core/StateData.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/FindReplaceDlg.h"
#include "platform/gdiplus/Font.h"
#include "platform/win/TextEditView.h"

class CInst;
class CMultiLineEditor;
class CMultiLineStateData;

// What a colouring keeps in its editor to resume from after an edit; each
// parser reads only its own kind.
class CColourResume {
public:
    virtual ~CColourResume() = default;
};

// Colours an editor's text line by line and may mark the line where it fails.
class CMultiLineEditorParser {
public:
    virtual ~CMultiLineEditorParser() = default;
    virtual void Parse(CMultiLineEditor& editor, LineColourTable& table) = 0;
    // The same colours after edits that changed only `change` since the
    // table was made; a parser that cannot resume parses the whole text.
    virtual void ParseChange(CMultiLineEditor& editor, LineColourTable& table, const TextEditView::ChangedSpan& change) {
        (void)change;
        Parse(editor, table);
    }
};

// What an editor asks of the component whose text it edits.
class IEmbeddedEditor {
public:
    virtual ~IEmbeddedEditor() = default;
    virtual CMultiLineEditorParser* GetParser() = 0;
    virtual float GetFontHeight() = 0;
    virtual void OnTextChanged() = 0;
    virtual void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) = 0;
};

// A snapshot of an editor: its text, the flags of the lines that have any, the top line.
class CMultiLineStateData : public CStateData {
public:
    CStateData* Clone() const override { return new CMultiLineStateData(*this); }
    void CopyFrom(const CMultiLineStateData& other) { *this = other; }
    bool operator==(const CMultiLineStateData& other) const {
        return text == other.text && lineFlags == other.lineFlags && topLine == other.topLine;
    }

    CString text;
    std::map<std::int32_t, std::int32_t> lineFlags;
    std::int32_t topLine = 0;
};

// Line-flag bits.
inline constexpr std::int32_t kErrorMarkBits = 0xFF;
inline constexpr std::int32_t kYellowMarkBits = 0xFF00;
inline constexpr std::int32_t kBlueMarkBits = 0x1F0000;
inline constexpr std::int32_t kBookmarkBits = static_cast<std::int32_t>(0xFFE00000u);
inline constexpr std::int32_t kUnnumberedBookmarkBit = static_cast<std::int32_t>(0x80000000u);

class CMultiLineEditor : public TextEditView {
public:
    explicit CMultiLineEditor(IEmbeddedEditor* owner);
    virtual ~CMultiLineEditor();
    CMultiLineEditor(const CMultiLineEditor&) = delete;
    CMultiLineEditor& operator=(const CMultiLineEditor&) = delete;

    virtual void SetText(const CString& text);
    virtual CString GetText() const { return CString(std::string_view(Text())); }
    virtual void LoadState(const CMultiLineStateData& state);
    virtual void SaveState(CMultiLineStateData& state) const;
    virtual void Recolour();
    void CollectLineFlags(std::map<std::int32_t, std::int32_t>& flags) const;

    // CR LF, a lone CR and a lone LF each end a line; a text has one line more than line ends.
    int GetLineCount() const { return LineCount(); }
    // The line holding a character offset (the end of the text counts as the last line);
    // -1 without text or outside it.
    int GetLineOfOffset(int offset) const;
    std::int32_t GetLineFlags(int line) const;
    void SetLineFlags(int line, std::int32_t flags);

    // Bit n of the line's flags; a negative line clears bit n everywhere instead.
    void SetErrorMark(int line, int n);
    // Clears bit n on every line; n < 0 clears bits 0 to 7.
    void ClearErrorMarks(int n);
    // The same for bits 8 + n (0..7) and bits 16 + n (0..4).
    void SetYellowMark(int line, int n);
    void ClearYellowMarks(int n);
    void SetBlueMark(int line, int n);
    void ClearBlueMarks(int n);

    // Windowless drawing (MultiLineEditorDrawing.cpp). The rectangle is in device
    // pixels: like a device context, the drawing ignores the graphics' world
    // transform. Only the lines and columns that fit are touched.
    virtual void DrawToGraphics(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, float zoom);
    // Lines below the shown ones: in the window, else at the last windowless drawing.
    bool CanScrollDown() const;
    // The live window over a component: the font at the owner's height, the
    // margin when the window is wide and high enough for it. While it has the
    // focus it holds the pointer: a press outside it ends the edit.
    bool OpenWindow(const WindowBounds& bounds, NativeWindowId parent);
    // A press of the left button at a client point: the caret goes there.
    void PressAt(int x, int y);
    // The live window over a component's text area (one grid unit right of
    // its corner, `width` by `height` units) in the schematic window, loaded
    // from `state`, with the caret at `press` (grid units) when it is given.
    // False while open already or with no window to open it in.
    bool OpenOver(CInst& owner, float width, float height, const CMultiLineStateData& state,
                  const Gdiplus::PointF& press, bool recolour);
    // The find (false) or replace (true) dialog, modal; the focus going to it
    // does not end the edit.
    void OpenFindDialog(bool replace);
    bool IsFindDialogOpen() const { return m_findDialogOpen; }
    // Between the focus arriving and the end report.
    bool IsEditing() const { return m_editing; }
    const CFindReplaceDlg::Search& GetSearch() const { return m_search; }
    // The owner is going: the window closes without calling it, and the
    // link to it is cleared.
    void OwnerGone();
    // The window closes without an end report, the owner kept: its
    // component left the schematic (a delete that an undo may take back).
    void CloseQuietly();
    // A pixel height below 2 becomes 1.
    void SetFontByName(const std::u16string& faceName, int pixelHeight);
    int GetFontPixelHeight() const { return m_fontHeight; }
    int GetCharWidth() const { return m_charWidth; }
    int GetLineHeight() const { return m_lineHeight; }
    bool IsMarginShown() const { return m_marginShown; }
    void SetMarginShown(bool shown) { m_marginShown = shown; }
    int GetMarginWidth();
    // Digits of `lines` (-1: the line count), at least 2; true when they changed.
    bool UpdateLineNumberDigits(int lines = -1);
    int GetLineNumberDigits() const { return m_lineNumberDigits; }
    // The view's colour of a colour index, opaque ARGB.
    static Gdiplus::ARGB GetColor(int index);
    // Line numbers zero-padded to the digit count.
    CString FormatLineNumber(int line) const;
    // The lines and the characters the last drawing drew.
    int GetLastDrawnLineCount() const { return m_lastDrawnLines; }
    int GetLastDrawnCellCount() const { return m_lastDrawnCells; }
    // Characters of a line without its line end.
    int GetLineLength(int line) const;

    int GetTopLine() const { return TopLine(); }
    const LineColourTable& GetLineColours() const { return m_lineColours; }
    // Kept by the last colouring; null when the text was set since.
    CColourResume* GetColourResume() const { return m_colourResume.get(); }
    void SetColourResume(std::unique_ptr<CColourResume> resume) { m_colourResume = std::move(resume); }
    IEmbeddedEditor* GetOwner() const { return m_owner; }

protected:
    void WindowProc(const WindowMessage& message) override;
    int OnTextEdited(int firstLine) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnFindRequest(bool replace) override { OpenFindDialog(replace); }
    void OnFindAgain() override;
    int TextLeft() const override { return m_textLeft; }
    void DrawLines(Gdiplus::Graphics& graphics, int first, int last) override;

private:
    void SetMarkBit(int line, int bit);
    void ClearMarkBits(std::int32_t bits);
    void DrawMargin(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, int line);
    void DrawLineRanges(Gdiplus::Graphics& graphics, int left, int top, int right, int line);
    void DrawCharacters(Gdiplus::Graphics& graphics, int left, int top, int right, int line, int firstColumn,
                        int count, Gdiplus::ARGB colour);

    IEmbeddedEditor* m_owner;
    LineColourTable m_lineColours;
    std::unique_ptr<CColourResume> m_colourResume;
    CMultiLineStateData m_startState;
    int m_textLeft = 0;
    bool m_editing = false;
    bool m_findDialogOpen = false;
    bool m_closingQuietly = false;
    // Inside the owner's report of an edit, which is painted after it.
    bool m_inTextEdit = false;
    CFindReplaceDlg::Search m_search;
    // Expires with the editor: a dialog open over it checks it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    bool m_marginShown = true;
    bool m_moreBelow = false;
    int m_lineNumberDigits = 0;
    std::u16string m_fontName = u"Courier New";
    int m_fontHeight = 0;
    int m_charWidth = 0;
    int m_lineHeight = 0;
    float m_glyphPadding = 0.0f;
    int m_lastDrawnLines = 0;
    int m_lastDrawnCells = 0;
    std::unique_ptr<Gdiplus::Font> m_font;
};

// An area of a module in grid units as window pixels at the module's zoom
// and view offset, each edge rounded (halves away from zero).
WindowBounds GridAreaToWindowPixels(const Gdiplus::RectF& area, float zoom, float viewX, float viewY);

// The grey triangles inside the right edge of a text area (in pixels) that a
// preview shows when lines lie below or above the shown ones.
void DrawEditorScrollMarks(Gdiplus::Graphics& graphics, const Gdiplus::RectF& textArea, float zoom, bool linesBelow,
                           bool linesAbove);

// A rectangle in the graphics' world units as whole device pixels, each edge
// rounded: where an editor that ignores the world transform draws it.
Gdiplus::Rect DevicePixelsOfArea(Gdiplus::Graphics& graphics, const Gdiplus::RectF& area);
