/*
 * A text field, single-line or multi-line, that keeps its text as Windows-1252 bytes and draws
 * itself with GDI+. The selection is the span between m_anchor and m_caret, both byte offsets into
 * m_text. Window input passes through OnInput and its focus filter to WindowProc, while
 * DefaultProc turns messages into caret moves or edits. Typed and pasted edits go through
 * ReplaceSelection, which applies the length limit, and then Changed, which scrolls, paints and
 * calls the change callback. Only "\r\n" counts as a line break, and lines are found by scanning
 * the text, with no line table to keep up to date.
 */
#include "platform/win/EditControl.h"

#include <algorithm>
#include <cmath>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"

namespace {

constexpr char16_t kPasswordCharacter = u'\u25CF';
// Space between the border and the text.
constexpr int kEditMargin = 1;
// Measuring counts trailing spaces and never wraps.
constexpr int kMeasureFlags = 0x1000 | 0x0800;
// A layout width of 0 is unbounded. A huge width is not: past the drawing
// library's fixed-point range (2^23 pixels) it draws no text at all.
constexpr float kUnboundedWidth = 0.0f;

}  // namespace

EditControl::EditControl(WindowBackend& backend) : m_backend(backend), m_window(backend) {
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnInput(message); });
}

EditControl::~EditControl() {
    // The handler goes first so that destroying the window cannot call back into this object. No
    // WM_KILLFOCUS or OnDestroy is sent from here: in a destructor, virtual calls no longer reach
    // a derived class.
    m_window.SetMessageHandler(nullptr);
    if (m_window.IsCreated()) {
        m_destroying = true;
        m_focus.GiveBackQuietly();
        m_window.Destroy();
    }
}

bool EditControl::Create(uint32_t style, const WindowBounds& bounds, NativeWindowId parent, int controlId) {
    if (m_window.IsCreated())
        DestroyWindow();
    // Focus, drag and scroll state start afresh, but text, selection, font and colours carry over,
    // so they may be set before the window exists.
    m_style = style;
    m_controlId = controlId;
    m_focus.Reset();
    m_caretDrag.Reset();
    m_scrollX = 0;
    m_firstLine = 0;
    if (!m_window.Create(parent, bounds, (style & WS_VISIBLE) != 0, m_backColour))
        return false;
    // Rebuilds the font from the stored values and, through ShowCaret, scrolls to the caret and
    // does the first paint.
    SetFont(m_fontFace, m_fontHeight, m_fontStyle);
    return true;
}

void EditControl::DestroyWindow() {
    if (!m_window.IsCreated() || m_destroying)
        return;
    // Blocks a second entry when the WM_KILLFOCUS or OnDestroy handling calls DestroyWindow again.
    // Both run before the window is destroyed, so they can still use it.
    m_destroying = true;
    if (m_focus.GiveBack())
        WindowProc(WindowMessage{WM_KILLFOCUS});
    OnDestroy();
    m_window.Destroy();
    m_caretDrag.Reset();
    m_destroying = false;
}

// Replaces everything without applying m_limit, puts the caret at the start and runs the change
// callback just as typing does.
void EditControl::SetWindowText(std::string_view text) {
    m_text.assign(text);
    m_caret = m_anchor = 0;
    m_scrollX = 0;
    m_firstLine = 0;
    Changed();
}

// A negative start drops the selection at the caret, and a negative end means the end of the text.
// With 5 bytes of text, (0, -1) selects all of it and (2, 99) gives anchor 2 and caret 5.
void EditControl::SetSel(int start, int end) {
    const size_t length = m_text.size();
    if (start < 0) {
        m_anchor = m_caret;
    } else {
        const size_t to = end < 0 ? length : std::min<size_t>(static_cast<size_t>(end), length);
        m_anchor = std::min<size_t>(static_cast<size_t>(start), length);
        m_caret = to;
    }
    ShowCaret();
}

void EditControl::SetFont(std::u16string_view face, int height, int style) {
    m_fontFace.assign(face);
    m_fontHeight = std::max(height, 1);
    m_fontStyle = style;
    // The GDI height is the character cell; GDI+ wants the em size.
    const Gdiplus::FontFamily family(m_fontFace);
    // Scales by em height over cell height: a height of 20 with an em of 2048 and a cell of 2560
    // gives 16 pixels. If the family reports no metrics, the height itself is used.
    float em = static_cast<float>(m_fontHeight);
    const int cell = family.GetCellAscent(style) + family.GetCellDescent(style);
    if (cell > 0 && family.GetEmHeight(style) > 0)
        em = em * static_cast<float>(family.GetEmHeight(style)) / static_cast<float>(cell);
    m_font = std::make_unique<Gdiplus::Font>(family, em, style, Gdiplus::UnitPixel);
    ShowCaret();
}

void EditControl::SetColours(uint32_t text, uint32_t background) {
    m_textColour = text;
    m_backColour = background;
    if (m_window.IsCreated())
        Paint();
}

void EditControl::SetFocus() {
    if (m_focus.Take(m_window))
        WindowProc(WindowMessage{WM_SETFOCUS});
}

void EditControl::OnInput(const WindowMessage& message) {
    if (!m_window.IsCreated())
        return;
    if (m_focus.Filter(message))
        WindowProc(message);
}

void EditControl::DefaultProc(const WindowMessage& message) {
    if (!m_window.IsCreated())
        return;
    // The caret drag sees each message first, and what it handles goes no further. It moves the
    // caret through PositionAt, extending the selection when asked.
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
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Paint();
            break;
        case WM_CUT:
            Cut();
            break;
        case WM_COPY:
            Copy();
            break;
        case WM_PASTE:
            Paste();
            break;
        default:
            break;
    }
}

void EditControl::OnChar(unsigned character) {
    switch (character) {
        case VK_BACK:
            DeleteAround(false);
            return;
        case 0x01:  // Control+A
            SetSel(0, -1);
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
        case 0x0D:
            // Return inserts a whole "\r\n" pair, the only break the line functions recognise. A
            // single-line field swallows Return, and Tab below likewise.
            if (IsMultiLine() && ReplaceSelection("\r\n"))
                Changed();
            return;
        case 0x09:
            if (IsMultiLine() && ReplaceSelection("\t"))
                Changed();
            return;
        default:
            break;
    }
    // The text holds one byte per character, so codes above 0xFF cannot be stored. Control codes
    // not handled above are dropped.
    if (character < 0x20 || character > 0xFF)
        return;
    const char byte = static_cast<char>(character);
    if (ReplaceSelection(std::string_view(&byte, 1)))
        Changed();
}

void EditControl::OnKeyDown(unsigned key) {
    const bool shift = IsKeyDown(VK_SHIFT);
    const bool control = IsKeyDown(VK_CONTROL);
    switch (key) {
        // Without Shift, a selection collapses to its left edge and the caret goes no further.
        // Otherwise the caret steps one byte, or two over a "\r\n", so that it never stops inside
        // a break.
        case VK_LEFT:
            if (m_caret != m_anchor && !shift)
                MoveCaret(std::min(m_caret, m_anchor), false);
            else if (m_caret > 0)
                MoveCaret(m_caret >= 2 && m_text.compare(m_caret - 2, 2, "\r\n") == 0 ? m_caret - 2 : m_caret - 1, shift);
            else
                MoveCaret(0, shift);
            break;
        case VK_RIGHT:
            if (m_caret != m_anchor && !shift)
                MoveCaret(std::max(m_caret, m_anchor), false);
            else if (m_caret < m_text.size())
                MoveCaret(m_text.compare(m_caret, 2, "\r\n") == 0 ? m_caret + 2 : m_caret + 1, shift);
            else
                MoveCaret(m_caret, shift);
            break;
        case VK_HOME:
            MoveCaret(control ? 0 : LineStart(m_caret), shift);
            break;
        case VK_END:
            MoveCaret(control ? m_text.size() : LineEnd(m_caret), shift);
            break;
        case VK_UP:
        case VK_DOWN: {
            if (!IsMultiLine())
                break;
            const int line = LineOf(m_caret) + (key == VK_UP ? -1 : 1);
            if (line < 0 || line >= LineCount())
                break;
            const size_t start = LineStartOfIndex(line);
            // The column is counted in bytes and cut to the target line's length. In
            // "abcdef\r\nxy", Down from offset 5 gives min(8 + 5, 10) = 10. The old column is not
            // remembered, so Up from there lands on offset 2.
            const size_t column = m_caret - LineStart(m_caret);
            MoveCaret(std::min(start + column, LineEnd(start)), shift);
            break;
        }
        case VK_DELETE:
            if (shift)
                Cut();
            else
                DeleteAround(true);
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

// Extending leaves the anchor in place, so the selection grows or shrinks from it. Otherwise the
// anchor follows and the selection is empty.
void EditControl::MoveCaret(size_t position, bool extend) {
    m_caret = std::min(position, m_text.size());
    if (!extend)
        m_anchor = m_caret;
    ShowCaret();
}

// Replaces the selection, or inserts at the caret when there is none, and leaves the caret after
// the new text. Returns false when nothing changes. It neither paints nor notifies, so the caller
// must call Changed on true.
bool EditControl::ReplaceSelection(std::string_view text) {
    const size_t start = std::min(m_anchor, m_caret);
    const size_t end = std::max(m_anchor, m_caret);
    const size_t kept = m_text.size() - (end - start);
    // The selected bytes count as free, since they are about to go. With a limit of 10 and 8 bytes
    // kept, "a\r\nb" is first cut to "a\r" and then to "a". Text already at or over the limit
    // leaves no room, yet a selection can still be deleted.
    const size_t room = kept < m_limit ? m_limit - kept : 0;
    std::string_view inserted = text.substr(0, std::min(text.size(), room));
    // A line break is never cut in half.
    if (!inserted.empty() && inserted.size() < text.size() && inserted.back() == '\r')
        inserted.remove_suffix(1);
    if (inserted.empty() && start == end)
        return false;
    m_text.replace(start, end - start, inserted);
    m_caret = m_anchor = start + inserted.size();
    return true;
}

void EditControl::DeleteAround(bool forward) {
    // With no selection, the caret moves over the neighbouring character, or both bytes of a
    // break, while the anchor stays. That makes a selection for ReplaceSelection to remove. At
    // either end of the text there is nothing to take, and no change is reported.
    if (m_caret == m_anchor) {
        if (forward && m_caret < m_text.size())
            m_caret += m_text.compare(m_caret, 2, "\r\n") == 0 ? 2 : 1;
        else if (!forward && m_caret > 0)
            m_caret -= m_caret >= 2 && m_text.compare(m_caret - 2, 2, "\r\n") == 0 ? 2 : 1;
        else
            return;
    }
    if (ReplaceSelection({}))
        Changed();
}

void EditControl::Cut() {
    // A password never leaves the field.
    if (IsPassword() || m_caret == m_anchor)
        return;
    Copy();
    if (ReplaceSelection({}))
        Changed();
}

void EditControl::Copy() {
    if (IsPassword() || m_caret == m_anchor)
        return;
    const size_t start = std::min(m_anchor, m_caret);
    const size_t end = std::max(m_anchor, m_caret);
    m_backend.WriteClipboardText(m_window.Handle(), Cp1252ToUtf8(std::string_view(m_text).substr(start, end - start)));
}

void EditControl::Paste() {
    std::string utf8;
    if (!m_backend.ReadClipboardText(m_window.Handle(), utf8))
        return;
    std::string text = Utf8ToCp1252(utf8);
    if (!IsMultiLine()) {
        // A single line takes the text up to its first line break.
        text.resize(std::min(text.find_first_of("\r\n"), text.size()));
    } else {
        // Turns each "\r\n", lone "\r" and lone "\n" into "\r\n", because the line functions would
        // not see the lone ones as breaks.
        std::string lines;
        lines.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            // Skips the first half of a pair, so that "\r\n" gives one break and not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (text[i] == '\r' || text[i] == '\n')
                lines += "\r\n";
            else
                lines += text[i];
        }
        text.swap(lines);
    }
    if (ReplaceSelection(text))
        Changed();
}

// The caret is scrolled into view and painted before the callback runs, so the callback finds the
// control up to date.
void EditControl::Changed() {
    ShowCaret();
    if (m_onChange)
        m_onChange();
}

// Scrolls so that the caret is inside the window, then paints.
void EditControl::ShowCaret() {
    if (!m_window.IsCreated())
        return;
    if (IsMultiLine()) {
        const int line = LineOf(m_caret);
        const int visible = std::max(1, ClientHeight() / LineHeight());
        if (line < m_firstLine)
            m_firstLine = line;
        else if (line >= m_firstLine + visible)
            m_firstLine = line - visible + 1;
    } else {
        // With a width of 100 and no scroll, a caret at 130 sets the scroll to 130 - 100 + 25 = 55
        // and shows at 75. The quarter left free keeps the next few characters from scrolling
        // again.
        const int offset = OffsetOf(m_caret);
        const int width = std::max(1, ClientWidth() - 2 * kEditMargin);
        // Jumps of a quarter of the width, as the platform's control scrolls.
        if (offset < m_scrollX)
            m_scrollX = std::max(0, offset - width / 4);
        else if (offset > m_scrollX + width)
            m_scrollX = offset - width + width / 4;
    }
    Paint();
}

// ---------------------------------------------------------------------------
// Lines and positions.

size_t EditControl::LineStart(size_t position) const {
    // A break takes two bytes, so none can end before position 2. Searching back from position - 2
    // finds only breaks that end at or before the position: in "ab\r\ncd", position 4 gives 4, but
    // position 3 still gives 0.
    if (!IsMultiLine() || position < 2)
        return 0;
    const size_t found = m_text.rfind("\r\n", position - 2);
    return found == std::string::npos ? 0 : found + 2;
}

size_t EditControl::LineEnd(size_t position) const {
    if (!IsMultiLine())
        return m_text.size();
    const size_t found = m_text.find("\r\n", position);
    return found == std::string::npos ? m_text.size() : found;
}

int EditControl::LineOf(size_t position) const {
    if (!IsMultiLine())
        return 0;
    int line = 0;
    // Counts the breaks that end at or before the position. Text ending in a break therefore has
    // an empty last line: "a\r\n" has two lines.
    for (size_t at = m_text.find("\r\n"); at != std::string::npos && at + 2 <= position; at = m_text.find("\r\n", at + 2))
        ++line;
    return line;
}

int EditControl::LineCount() const { return LineOf(m_text.size()) + 1; }

size_t EditControl::LineStartOfIndex(int line) const {
    size_t start = 0;
    for (int i = 0; i < line; ++i) {
        const size_t found = m_text.find("\r\n", start);
        // An index past the last line gives the start of the last line.
        if (found == std::string::npos)
            break;
        start = found + 2;
    }
    return start;
}

std::u16string EditControl::Shown(size_t from, size_t to) const {
    // One dot for each byte keeps offsets the same as in the real text, so measuring, clicking and
    // selecting work unchanged on a password.
    if (IsPassword())
        return std::u16string(to - from, kPasswordCharacter);
    return Cp1252ToUtf16(std::string_view(m_text).substr(from, to - from));
}

float EditControl::Measure(size_t from, size_t to) const {
    if (to <= from || m_font == nullptr)
        return 0.0f;
    EditControl& self = const_cast<EditControl&>(*this);
    // Measuring needs a Graphics but no window, so a 1x1 bitmap is made at first use and kept. The
    // method is const, hence the cast for this cache.
    if (!m_measure) {
        self.m_measureBitmap = std::make_unique<Gdiplus::Bitmap>(1, 1, Gdiplus::PixelFormat32bppPARGB);
        self.m_measure = std::make_unique<Gdiplus::Graphics>(*m_measureBitmap);
    }
    const Gdiplus::StringFormat format(kMeasureFlags);
    Gdiplus::RectF bounds{};
    m_measure->MeasureString(Shown(from, to), *m_font, Gdiplus::RectF{0, 0, 1e7f, 1e7f}, &format, bounds);
    return bounds.Width;
}

int EditControl::OffsetOf(size_t position) const {
    const size_t start = LineStart(position);
    return static_cast<int>(std::lround(Measure(start, position)));
}

// The position nearest to a client point: the line under it, then the
// boundary nearest to x (a binary search over the line's prefix widths).
size_t EditControl::PositionAt(int x, int y) const {
    size_t start = 0;
    if (IsMultiLine()) {
        // A y above the window counts as the first line shown, and one below the text as the last
        // line.
        const int line = std::clamp(m_firstLine + std::max(y, 0) / LineHeight(), 0, LineCount() - 1);
        start = LineStartOfIndex(line);
    }
    const size_t end = LineEnd(start);
    const float target = static_cast<float>(x - kEditMargin + (IsMultiLine() ? 0 : m_scrollX));
    size_t low = start;
    size_t high = end;
    while (low < high) {
        // Rounding up keeps the middle above low. With low 3 and high 4, rounding down would give
        // 3 again and the loop would never end.
        const size_t middle = low + (high - low + 1) / 2;
        if (Measure(start, middle) <= target)
            low = middle;
        else
            high = middle - 1;
    }
    // Low is now the last boundary at or left of the target, and the next one may be nearer. With
    // boundaries at 20 and 28, a target of 25 moves on to 28, while 24 is a tie and stays at 20.
    if (low < end) {
        const float before = Measure(start, low);
        const float after = Measure(start, low + 1);
        if (target - before > after - target)
            ++low;
    }
    return low;
}

// ---------------------------------------------------------------------------
// Painting.

void EditControl::Paint() {
    if (!m_window.IsCreated())
        return;
    ++m_paints;
    WindowGraphics target(m_window);
    Gdiplus::Graphics* graphics = target.Get();
    if (graphics == nullptr || m_font == nullptr)
        return;
    graphics->Clear(ArgbFromColorRef(m_backColour));
    // Drawing uses the same flags as Measure, so the caret and the selection band line up with the
    // text.
    const Gdiplus::StringFormat format(kMeasureFlags);
    const Gdiplus::SolidBrush ink(ArgbFromColorRef(m_textColour));
    const Gdiplus::SolidBrush highlight(0xFF3399FF);
    const Gdiplus::SolidBrush highlightInk(0xFFFFFFFF);
    const size_t selectionStart = std::min(m_anchor, m_caret);
    const size_t selectionEnd = std::max(m_anchor, m_caret);
    const int lines = LineCount();
    // One line more than fits whole, so that a line cut off by the bottom edge is still drawn.
    const int visible = IsMultiLine() ? std::max(1, ClientHeight() / LineHeight() + 1) : 1;
    const float originX = static_cast<float>(kEditMargin - (IsMultiLine() ? 0 : m_scrollX));
    for (int line = m_firstLine; line < std::min(lines, m_firstLine + visible); ++line) {
        const size_t start = LineStartOfIndex(line);
        const size_t end = LineEnd(start);
        const float top = static_cast<float>((line - m_firstLine) * LineHeight());
        const Gdiplus::RectF layout{originX, top, kUnboundedWidth, static_cast<float>(LineHeight())};
        graphics->DrawString(Shown(start, end), *m_font, layout, &format, ink);
        const size_t from = std::max(start, selectionStart);
        const size_t to = std::min(end, selectionEnd);
        // The selection shows only with the focus. Its band covers the text already drawn, so the
        // selected part is drawn again on top in the highlight ink.
        if (m_focus.Has() && from < to) {
            const float left = originX + Measure(start, from);
            const Gdiplus::RectF band{left, top, Measure(from, to), static_cast<float>(LineHeight())};
            graphics->FillRectangle(highlight, band);
            graphics->DrawString(Shown(from, to), *m_font, Gdiplus::RectF{left, top, kUnboundedWidth, band.Height}, &format,
                                 highlightInk);
        }
        // The line's end is included, so the caret shows after its last character. The two bytes
        // of a break separate that offset from the next line's start, so the caret is not drawn on
        // both lines.
        if (m_focus.Has() && m_caret >= start && m_caret <= end) {
            const float x = originX + Measure(start, m_caret);
            graphics->FillRectangle(ink, Gdiplus::RectF{x, top, 1.0f, static_cast<float>(LineHeight())});
        }
    }
}
