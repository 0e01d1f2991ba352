#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdiplus/Font.h"
#include "platform/win/FocusHandOver.h"
#include "platform/win/TextInput.h"
#include "platform/win/Window.h"

// Window styles and edit styles (their Windows numbers).
enum : uint32_t {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    ES_MULTILINE = 0x0004,
    ES_PASSWORD = 0x0020,
    ES_AUTOVSCROLL = 0x0040,
    ES_AUTOHSCROLL = 0x0080,
};

// The clipboard messages an edit control takes.
enum : unsigned {
    WM_CUT = 0x0300,
    WM_COPY = 0x0301,
    WM_PASTE = 0x0302,
};

// A text field of our own, drawn with GDI+ into its window's surface: single
// line with horizontal scrolling, or multi-line (ES_MULTILINE) with vertical
// scrolling, or a password field that shows U+25CF for every character. Text
// is Windows-1252 bytes; a multi-line field breaks lines with "\r\n".
//
// Messages (WindowInput.h) reach WindowProc, which subclasses override and
// which hands what they do not take to DefaultProc, the control's own
// handling: keys, characters, the mouse, focus and the clipboard messages.
// Focus is the window system's input focus: SetFocus takes it and Destroy
// gives it back to the window that had it.
class EditControl {
public:
    // The default text limit of the platform's edit control; typing and
    // pasting stop there.
    static constexpr size_t kDefaultLimit = 30000;

    explicit EditControl(WindowBackend& backend = DefaultWindowBackend());
    virtual ~EditControl();
    EditControl(const EditControl&) = delete;
    EditControl& operator=(const EditControl&) = delete;

    // A child window of the parent at the bounds (client pixels of the
    // parent). False when the window system refuses.
    bool Create(uint32_t style, const WindowBounds& bounds, NativeWindowId parent, int controlId);
    // Gives the focus back first (with WM_KILLFOCUS) when it has it.
    void DestroyWindow();
    bool IsCreated() const { return m_window.IsCreated(); }
    NativeWindowId Handle() const { return m_window.Handle(); }
    int ControlId() const { return m_controlId; }
    uint32_t Style() const { return m_style; }
    bool IsMultiLine() const { return (m_style & (ES_MULTILINE | ES_PASSWORD)) == ES_MULTILINE; }
    bool IsPassword() const { return (m_style & ES_PASSWORD) != 0; }
    PlatformWindow& Window() { return m_window; }
    const PlatformWindow& Window() const { return m_window; }
    int ClientWidth() const { return m_window.Bounds().width; }
    int ClientHeight() const { return m_window.Bounds().height; }

    // The window text. Setting it puts the caret at the start and reports a change.
    const std::string& GetWindowText() const { return m_text; }
    void SetWindowText(std::string_view text);
    // EM_SETSEL: start -1 removes the selection; end -1 (or beyond the text)
    // is the end. The caret goes to the end given.
    void SetSel(int start, int end);
    int SelectionStart() const { return static_cast<int>(std::min(m_anchor, m_caret)); }
    int SelectionEnd() const { return static_cast<int>(std::max(m_anchor, m_caret)); }
    int Caret() const { return static_cast<int>(m_caret); }
    void SetLimitText(size_t limit) { m_limit = limit; }

    // EN_CHANGE: once for every change of the text.
    void SetChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

    // The font: face, GDI height in pixels (the character cell; at least
    // 1), style bits (Gdiplus::FontStyle).
    void SetFont(std::u16string_view face, int height, int style);
    int FontHeight() const { return m_fontHeight; }
    int FontStyle() const { return m_fontStyle; }
    const std::u16string& FontFace() const { return m_fontFace; }
    // COLORREF values (0x00BBGGRR).
    void SetColours(uint32_t text, uint32_t background);

    // Input focus.
    void SetFocus();
    bool HasFocus() const { return m_focus.Has(); }
    // The pointer capture of the window.
    void SetCapture() { m_window.SetCapture(); }
    void ReleaseCapture() { m_window.ReleaseCapture(); }
    bool HasCapture() const { return m_window.HasCapture(); }

    // A message as the window would receive it.
    void SendMessage(const WindowMessage& message) { WindowProc(message); }

    // Scrolling: the first pixel column shown (single line) and the first
    // line shown (multi-line).
    int ScrollX() const { return m_scrollX; }
    int FirstVisibleLine() const { return m_firstLine; }
    int LineCount() const;
    // The pixel offset of a character position inside its line.
    int OffsetOf(size_t position) const;

    void Paint();
    int Paints() const { return m_paints; }

protected:
    virtual void WindowProc(const WindowMessage& message) { DefaultProc(message); }
    void DefaultProc(const WindowMessage& message);
    // The window is about to go (after the focus was given back).
    virtual void OnDestroy() {}

private:
    void OnInput(const WindowMessage& message);
    void OnChar(unsigned character);
    void OnKeyDown(unsigned key);
    void MoveCaret(size_t position, bool extend);
    // Puts text in place of the selection, cut to the limit; false when
    // nothing changed.
    bool ReplaceSelection(std::string_view text);
    void DeleteAround(bool forward);
    void Cut();
    void Copy();
    void Paste();
    void Changed();
    void ShowCaret();

    // Lines and positions.
    size_t LineStart(size_t position) const;
    size_t LineEnd(size_t position) const;
    int LineOf(size_t position) const;
    size_t LineStartOfIndex(int line) const;
    size_t PositionAt(int x, int y) const;
    std::u16string Shown(size_t from, size_t to) const;
    float Measure(size_t from, size_t to) const;
    int LineHeight() const { return m_fontHeight > 0 ? m_fontHeight : 1; }

    WindowBackend& m_backend;
    PlatformWindow m_window;
    uint32_t m_style = 0;
    int m_controlId = 0;
    std::string m_text;
    size_t m_caret = 0;
    size_t m_anchor = 0;
    size_t m_limit = kDefaultLimit;
    CaretDrag m_caretDrag;
    bool m_destroying = false;
    FocusHandOver m_focus{m_backend};
    std::function<void()> m_onChange;
    std::u16string m_fontFace = u"Arial";
    int m_fontHeight = 16;
    int m_fontStyle = 0;
    std::unique_ptr<Gdiplus::Font> m_font;
    std::unique_ptr<Gdiplus::Bitmap> m_measureBitmap;
    std::unique_ptr<Gdiplus::Graphics> m_measure;
    uint32_t m_textColour = 0;
    uint32_t m_backColour = 0xFFFFFF;
    int m_scrollX = 0;
    int m_firstLine = 0;
    int m_paints = 0;
};
