#include "components/generic/InPlaceEdit.h"

#include <cmath>

#include "components/generic/InstEditBase.h"
#include "components/graphics/InstGuiEdit.h"
#include "platform/mfc/Codepage.h"

namespace {

constexpr unsigned kKeyTab = 0x09;
constexpr unsigned kKeyReturn = 0x0D;
constexpr unsigned kKeyEscape = 0x1B;
// The largest font height made, in pixels.
constexpr float kMaxHeight = 16384.0f;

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
    const int pixels = static_cast<int>(std::trunc(std::min(height, kMaxHeight) + 0.5f));
    const int bits = style == 1 ? 1 : style == 2 ? 2
                                                 : 0;
    SetFont(Cp1252ToUtf16(std::string_view(face.GetString(), face.GetLength())), pixels, bits);
}

bool CInPlaceEdit::IsInsideClient(int x, int y) const {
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
            SetCapture();
            return;
        case WM_MOUSEWHEEL:
            return;
        case WM_KEYDOWN:
            if (message.key == kKeyReturn && !IsMultiLine()) {
                EndEdit(false, false);
                return;
            }
            if (message.key == kKeyTab) {
                EndEdit(true, false);
                return;
            }
            if (message.key == kKeyEscape) {
                SetWindowText(std::string_view(m_startingText.GetString(), m_startingText.GetLength()));
                EndEdit(false, false);
                return;
            }
            break;
        case WM_CHAR:
            if ((message.key == kKeyReturn && !IsMultiLine()) || message.key == kKeyTab || message.key == kKeyEscape) {
                ReleaseCapture();
                return;
            }
            break;
        default:
            break;
    }
    DefaultProc(message);
}

// ---------------------------------------------------------------------------

CQVGuiEdit::CQVGuiEdit(CInstGuiEdit* owner, WindowBackend& backend) : CInPlaceEdit(backend), m_owner(owner) {
    SetChangeHandler([this] {
        if (m_owner != nullptr)
            m_owner->OnEditTextChanged();
    });
}

void CQVGuiEdit::EndEdit(bool byTab, bool byClickOutside) {
    const CString text{std::string_view(GetWindowText())};
    if (!m_reported && IsCreated()) {
        m_reported = true;
        if (m_owner != nullptr)
            m_owner->OnEditEnd(GetStartingText(), text, byTab);
    }
    CInPlaceEdit::EndEdit(byTab, byClickOutside);
}

// ---------------------------------------------------------------------------

CQVEdit::CQVEdit(CInstEditBase* owner, WindowBackend& backend) : CInPlaceEdit(backend), m_owner(owner) {
    SetChangeHandler([this] {
        if (m_owner != nullptr)
            m_owner->OnEditTextChanged();
    });
}

void CQVEdit::EndEdit(bool byTab, bool byClickOutside) {
    const bool report = !m_reported && IsCreated();
    m_reported = m_reported || report;
    if (!report) {
        CInPlaceEdit::EndEdit(byTab, byClickOutside);
        return;
    }
    const CString before = GetStartingText();
    const CString after{std::string_view(GetWindowText())};
    m_sender = Window().Handle();
    // The field goes first and hands the focus back: the editor may open the
    // next field at once (Tab) or pass the click on to what lies beneath.
    CInPlaceEdit::EndEdit(byTab, byClickOutside);
    if (m_owner != nullptr)
        m_owner->PostEditChange(before, after, byTab, byClickOutside);
    if (m_owner != nullptr)
        m_owner->OnEditWindowEnded(this);
}
