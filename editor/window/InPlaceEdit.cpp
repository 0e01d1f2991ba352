/*
 * Runs one text edit from the making of its window to a single report. Gaining focus saves the
 * starting text and captures the mouse, so that clicks outside the window arrive here too. Tab,
 * Escape, Enter in a single-line field, focus loss and an outside click all lead to EndEdit, which
 * takes the text, notifies and destroys the window.
 */
#include "editor/window/InPlaceEdit.h"

#include <cmath>

#include "platform/mfc/Codepage.h"

namespace {

constexpr unsigned kEditKeyTab = 0x09;
constexpr unsigned kEditKeyReturn = 0x0D;
constexpr unsigned kEditKeyEscape = 0x1B;
// The largest font height made, in pixels.
constexpr float kMaxEditFontHeight = 16384.0f;

}  // namespace

CInPlaceEdit::CInPlaceEdit(WindowBackend& backend) : EditControl(backend) {}

CInPlaceEdit::~CInPlaceEdit() {
    // The window goes without reporting: the object is gone.
    m_ended = true;
    DestroyWindow();
}

bool CInPlaceEdit::Create(uint32_t style, const WindowBounds& bounds, NativeWindowId parent, int controlId) {
    if (!EditControl::Create(style, bounds, parent, controlId))
        return false;
    // Cleared on each creation, so one object can serve several edits in turn.
    m_ended = false;
    SetFont(u"Arial", ClientHeight(), 0);
    SetColours(m_textColour, m_backColour);
    Window().SetCursor(kIBeamCursor);
    OnCreated();
    return true;
}

void CInPlaceEdit::EndEdit(bool, bool) {
    if (!IsCreated())
        return;
    if (!m_ended) {
        // The text must be read while the window exists. The flag is set before the handler is
        // called, so an end arriving meanwhile, such as a focus loss, does not report twice.
        m_finalText = CString(std::string_view(GetWindowText()));
        m_ended = true;
        if (m_notify)
            m_notify(ControlId(), kEndNotification);
    }
    DestroyWindow();
}

void CInPlaceEdit::SetBackColour(uint32_t colour) {
    m_backColour = colour;
    SetColours(m_textColour, m_backColour);
}

void CInPlaceEdit::SetTextColour(uint32_t colour) {
    m_textColour = colour;
    SetColours(m_textColour, m_backColour);
}

void CInPlaceEdit::SetEditFont(const CString& face, int style, float height) {
    if (!(height > 0.0f))
        height = static_cast<float>(ClientHeight());
    // Rounds to the nearest pixel: 12.4 gives 12 and 12.5 gives 13. Capping comes before the cast,
    // because a float beyond the range of int has no defined conversion.
    const int pixels = static_cast<int>(std::trunc(std::min(height, kMaxEditFontHeight) + 0.5f));
    const int bits = style == 1 ? 1 : style == 2 ? 2
                                                 : 0;
    SetFont(Cp1252ToUtf16(std::string_view(face.GetString(), face.GetLength())), pixels, bits);
}

bool CInPlaceEdit::IsInsideClient(int x, int y) const {
    // The far edges are outside: at a width of 100, x = 99 is inside and 100 is not.
    return x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight();
}

void CInPlaceEdit::WindowProc(const WindowMessage& message) {
    switch (message.message) {
        case WM_SETFOCUS:
            DefaultProc(message);
            m_startingText = CString(std::string_view(GetWindowText()));
            SetCapture();
            return;
        case WM_KILLFOCUS:
            DefaultProc(message);
            EndEdit(false, false);
            return;
        case WM_LBUTTONDOWN:
            if (IsInsideClient(message.x, message.y))
                DefaultProc(message);
            else
                EndEdit(false, true);
            return;
        case WM_LBUTTONUP:
            DefaultProc(message);
            // The default handling of the button can drop the capture; without it, later clicks
            // outside would go unnoticed.
            SetCapture();
            return;
        case WM_MOUSEWHEEL:
            return;
        case WM_KEYDOWN:
            // In a multi-line field Enter goes on to the default handling as ordinary input.
            if (message.key == kEditKeyReturn && !IsMultiLine()) {
                EndEdit(false, false);
                return;
            }
            if (message.key == kEditKeyTab) {
                EndEdit(true, false);
                return;
            }
            if (message.key == kEditKeyEscape) {
                // Escape is reported like any other end; the parent sees the starting text come
                // back as the final text.
                SetWindowText(std::string_view(m_startingText.GetString(), m_startingText.GetLength()));
                EndEdit(false, false);
                return;
            }
            break;
        case WM_CHAR:
            // The character belonging to an ending key is kept from the default handling, since
            // the key press has been dealt with.
            if ((message.key == kEditKeyReturn && !IsMultiLine()) || message.key == kEditKeyTab || message.key == kEditKeyEscape) {
                ReleaseCapture();
                return;
            }
            break;
        default:
            break;
    }
    DefaultProc(message);
}
