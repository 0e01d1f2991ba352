/*
 * Switches a text field between painted text and a native edit window. OpenEditBox creates and
 * fills the window, which then reports through OnEditTextChanged and OnEditEnd; both work on
 * m_text, the one copy of the text that is drawn, sent and saved. m_hold and m_sendAtEnd decide
 * whether SendText fires on a change or waits for the end. m_ended, together with the window's
 * existence, tells whether editing is going on. Closing from this side first makes the window
 * forget its owner, so that no report comes back.
 */
#include "components/graphics/InstGuiEdit.h"

#include <algorithm>
#include <cmath>

#include "components/graphics/InstMouse.h"
#include "components/graphics/InstPenFont.h"
#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstModuleGui.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"

namespace {

// Inputs and outputs by index.
enum : int {
    kViewIn = 0,
    kAreaIn = 1,
    kFontIn = 2,
    kTextColourIn = 3,
    kBackColourIn = 4,
    kTextIn = 5,
    kSendAtEndIn = 6,
    kOpenIn = 7,
    kMultiLineIn = 8,
    kPasswordIn = 9,
};
enum : int { kTextOut = 1,
             kEditingOut = 2 };

constexpr uint32_t kPasswordStyle = WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL;
constexpr uint32_t kMultiLineStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL;
constexpr uint32_t kSingleLineStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
constexpr int kNoWrapFlag = 0x1000;
constexpr int kDisplayFormatControlFlag = 0x0020;

}  // namespace

CInstGuiEdit::CInstGuiEdit(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstViewBase(id, engine, parent, x, y), m_editWindow(std::make_unique<CQVGuiEdit>(this)) {
    // Stays -1 until L2R_GetMousePositionInfo first finds the mouse over the area.
    m_mouseInfo.m_cursor = -1;
}

CInstGuiEdit::~CInstGuiEdit() {
    *m_alive = false;
    // Comes before the reset so that the closing window can't report to a component that is being
    // destroyed.
    m_editWindow->ForgetOwner();
    m_editWindow.reset();
}

void CInstGuiEdit::Unplug() {
    // An open field goes first and without an end report, so closing it fires no output during the
    // unplugging.
    CloseEditBoxSilently();
    CInstViewBase::Unplug();
}

void CInstGuiEdit::CloseEditBoxSilently() {
    if (!m_editWindow->IsCreated())
        return;
    m_editWindow->ForgetOwner();
    m_editWindow->DestroyWindow();
    // The old object no longer knows its owner, so a new one takes its place and the field can be
    // opened again. m_ended is set by hand because OnEditEnd won't be called.
    m_editWindow = std::make_unique<CQVGuiEdit>(this);
    m_ended = 1;
}

// Windows belong to the GUI thread: a trigger from elsewhere (MIDI, a
// timer) opens the field there, if the component still exists by then.
void CInstGuiEdit::RunOnGuiThread(std::function<void()> action) {
    RunLoop& loop = GuiRunLoop();
    if (loop.IsGuiThread()) {
        action();
        return;
    }
    // The lambda holds its own reference to the flag, so the flag outlives the component. The
    // destructor sets it to false, and the action, which may hold a bare this, is then dropped.
    loop.Post([alive = m_alive, action = std::move(action)] {
        if (*alive)
            action();
    });
}

// The window may still exist while OnEditEnd runs; m_ended makes the answer false from that
// moment.
bool CInstGuiEdit::IsEditing() const { return m_editWindow && m_editWindow->IsCreated() && m_ended == 0; }

void CInstGuiEdit::FireOutput(int output) {
    if (output < GetOutputCount())
        m_outputs[output]->SendTrigger(NewTriggerId());
}

void CInstGuiEdit::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    if (event == nullptr)
        return;
    CSynth* engine = GetSynth();
    const Gdiplus::RectF* area = m_inputs[kAreaIn]->R2L_GetArea(NewTriggerId());
    // Only a left press inside the area, while no component holds the mouse, opens the field.
    // Everything else goes to the base class.
    if (event->kind != GuiMouseEvent::kLeftDown || (engine != nullptr && engine->m_mouseCaptureInst != nullptr) ||
        area == nullptr || !IsInsideArea(*area, event->x, event->y)) {
        CInstViewBase::L2R_Mouse(id, event, pin);
        return;
    }
    event->handled = true;
    OpenEditBox();
    m_inputs[kViewIn]->R2L_CaptureMouse(NewTriggerId());
}

void CInstGuiEdit::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kTextIn) {
        // One trigger can arrive more than once with the same id; the repeats are dropped, so the
        // text is pulled once for it.
        if (static_cast<int32_t>(id) == m_lastTextTrigger)
            return;
        m_lastTextTrigger = static_cast<int32_t>(id);
        m_text = m_inputs[kTextIn]->GetString(id);
    } else if (pin == kOpenIn) {
        RunOnGuiThread([this] { OpenEditBox(); });
    }
}

void CInstGuiEdit::OpenEditBox() {
    if (GetSynth() == nullptr || m_editWindow->IsCreated())
        return;
    const Gdiplus::RectF* area = m_inputs[kAreaIn]->R2L_GetArea(NewTriggerId());
    if (area == nullptr)
        return;
    // Copied so that the rectangle doesn't depend on the input's pointer while further inputs are
    // pulled.
    const Gdiplus::RectF asked = *area;
    CSchematicControlArea* windowArea = m_inputs[kViewIn]->R2L_GetWndArea(NewTriggerId(), &asked, 1.0f);
    if (windowArea == nullptr || windowArea->GetParent() == nullptr)
        return;
    const NativeWindowId parent = windowArea->GetParent()->GetWnd();
    const bool password = m_inputs[kPasswordIn]->GetBoolean(NewTriggerId());
    const bool multiLine = m_inputs[kMultiLineIn]->GetBoolean(NewTriggerId());
    // Password wins over multi-line, since a Windows edit control masks characters only in a
    // single-line field.
    const uint32_t style = password ? kPasswordStyle : multiLine ? kMultiLineStyle
                                                                 : kSingleLineStyle;
    const Gdiplus::RectF rect = windowArea->GetRect();
    // The window is set slightly inside the area: X 10 and Width 100 give edges of 11.5 and 109.5
    // before the conversion to whole pixels.
    const int32_t left = DoubleToInt32(double{rect.X} + 1.5);
    const int32_t top = DoubleToInt32(double{rect.Y} + 1.5);
    const int32_t right = DoubleToInt32(double{rect.X} + rect.Width - 0.5);
    const int32_t bottom = DoubleToInt32(double{rect.Y} + rect.Height - 0.5);
    for (int32_t value : {left, top, right, bottom}) {
        // This value marks a coordinate that doesn't fit an int. Giving up here keeps it out of
        // the subtractions below.
        if (value == kIntegerIndefinite32)
            return;
    }
    // In a very narrow area right can fall left of left; the size then becomes 0 and not negative.
    const WindowBounds bounds{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    // On failure m_ended is still 1, so the component goes on painting its text.
    if (!m_editWindow->Create(style, bounds, parent, kControlId))
        return;
    if (const Gdiplus::Font* font = m_inputs[kFontIn]->R2L_GetFont(NewTriggerId(), 1.0)) {
        const CString face(Utf16ToCp1252(font->GetFamilyName()));
        // Huge or non-finite sizes are clamped where the font is made.
        // Grid units to pixels: the shown module's zoom times the area's
        // scale factor (1 over a panel and in a view window).
        const float height = (font->GetSize() + 0.25f) * GetSynth()->GetViewedZoom() * windowArea->GetZoom();
        // A font of size 1.75 at zoom 8 and factor 1 gives (1.75 + 0.25) * 8 = 16 pixels.
        m_editWindow->SetEditFont(face, font->GetStyle(), height);
    } else {
        m_editWindow->SetEditFont(CString("Arial"), 0, 0.0f);
    }
    const Gdiplus::ARGB* textColour = m_inputs[kTextColourIn]->GetColor(NewTriggerId(), 0);
    const Gdiplus::ARGB* backColour = m_inputs[kBackColourIn]->GetColor(NewTriggerId(), 0);
    // Without colour inputs the field is black on white.
    m_editWindow->SetTextColour(textColour != nullptr ? ColorRefFromArgb(*textColour) : 0);
    m_editWindow->SetBackColour(backColour != nullptr ? ColorRefFromArgb(*backColour) : 0xFFFFFF);
    // Holds the output while the text is put in: a change reported by SetWindowText isn't the
    // user's typing and must not be sent.
    m_hold = 1;
    m_editWindow->SetWindowText(std::string_view(m_text.GetString(), m_text.GetLength()));
    m_editWindow->SetFocus();
    // Selects the whole text, so that typing replaces it.
    m_editWindow->SetSel(0, -1);
    m_sendAtEnd = m_inputs[kSendAtEndIn]->GetBoolean(NewTriggerId()) ? 1 : 0;
    // From here 0 lets each change out at once, and 1 keeps them back until OnEditEnd.
    m_hold = m_sendAtEnd;
    // Cleared before the trigger, so a component that answers it by pulling the editing output
    // already reads true.
    m_ended = 0;
    FireOutput(kEditingOut);
}

void CInstGuiEdit::OnEditTextChanged() {
    // Stored before SendText, because receivers of the trigger pull the text from m_text.
    m_text = CString(std::string_view(m_editWindow->GetWindowText()));
    SendText();
    if (CSynth* engine = GetSynth())
        engine->RefreshSchematicNavigator(false);
}

void CInstGuiEdit::SendText() {
    if (m_hold == 0)
        FireOutput(kTextOut);
}

void CInstGuiEdit::OnEditEnd(const CString&, const CString&, bool) {
    if (m_sendAtEnd != 0) {
        // The hold is lifted only for this one send. The text goes out while IsEditing is still
        // true; the end of editing is announced after it.
        m_hold = 0;
        SendText();
    }
    m_ended = 1;
    FireOutput(kEditingOut);
    // L2R_Draw paints nothing during editing, so a redraw is needed to bring the text back.
    if (CSynth* engine = GetSynth())
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
}

CString CInstGuiEdit::R2L_GetString(uint32_t, int pin) { return pin == kTextOut ? m_text : CString(); }

bool CInstGuiEdit::R2L_GetBoolean(uint32_t, int pin) { return pin == kEditingOut && IsEditing(); }

MousePositionInfo* CInstGuiEdit::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) {
    // An answer from the base class takes precedence over this field's own.
    if (MousePositionInfo* after = CInstViewBase::L2R_GetMousePositionInfo(id, point, pin))
        return after;
    const Gdiplus::RectF* area = m_inputs[kAreaIn]->R2L_GetArea(NewTriggerId());
    if (area == nullptr || !IsInsideArea(*area, point.X, point.Y))
        return nullptr;
    // The result is a pointer, so it refers to a member that outlives the call.
    m_mouseInfo.m_owner = this;
    m_mouseInfo.m_cursor = 1;
    return &m_mouseInfo;
}

void CInstGuiEdit::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                            const Gdiplus::RectF* update) {
    // The edit window shows the text itself while it is open.
    if (IsEditing())
        return;
    const Gdiplus::RectF* area = m_inputs[kAreaIn]->R2L_GetArea(NewTriggerId());
    if (area == nullptr)
        return;
    // An eighth of a grid unit, which is one pixel at zoom 8.
    const float e = zoom / 8.0f;
    const Gdiplus::RectF layout{area->X * zoom - x, area->Y * zoom - y + e, area->Width * zoom,
                                area->Height * zoom - e};
    std::u16string family = u"Arial";
    int style = Gdiplus::FontStyleRegular;
    // The size without a usable font: an area 3 units high at zoom 8 has a layout of 24 - 1 = 23
    // pixels, and em becomes 23 - 4 + 1 = 20.
    float em = layout.Height - zoom / 2.0f + e;
    if (const Gdiplus::Font* font = m_inputs[kFontIn]->R2L_GetFont(NewTriggerId(), 1.0)) {
        family = font->GetFamilyName();
        style = font->GetStyle();
        // A font of size 0 still supplies family and style, while the size keeps following the
        // area's height.
        if (font->GetSize() > 0.0f)
            em = font->GetSize() * zoom;
    }
    m_lastEmSize = em;
    if (IsDrawableRect(layout) && em > 0.0f && IsDrawablePixel(em)) {
        const Gdiplus::ARGB* colour = m_inputs[kTextColourIn]->GetColor(NewTriggerId(), 0);
        const Gdiplus::SolidBrush brush(colour != nullptr ? *colour : 0xFF000000);
        const bool password = m_inputs[kPasswordIn]->GetBoolean(NewTriggerId());
        const bool multiLine = m_inputs[kMultiLineIn]->GetBoolean(NewTriggerId());
        m_lastFormatFlags = password ? kNoWrapFlag | kDisplayFormatControlFlag : multiLine ? 0
                                                                                           : kNoWrapFlag;
        Gdiplus::StringFormat format(m_lastFormatFlags);
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        // One dot for each character, so the painted field shows the length of a password but not
        // its text.
        const std::u16string shown = password ? std::u16string(static_cast<size_t>(m_text.GetLength()), u'\u25CF')
                                              : Cp1252ToUtf16(std::string_view(m_text.GetString(), m_text.GetLength()));
        const Gdiplus::FontFamily fontFamily(family);
        const Gdiplus::Font font(fontFamily, std::min(em, kMaxFontPixels), style, Gdiplus::UnitPixel);
        graphics.DrawString(shown, font, layout, &format, brush);
    }
    CInstViewBase::L2R_Draw(id, graphics, zoom, x, y, pin, update);
}

void CInstGuiEdit::SaveBinData(CArchive& ar) {
    // A password is never written to the file.
    const bool password = GetInputCount() > kPasswordIn && m_inputs[kPasswordIn]->GetBoolean(NewTriggerId());
    // An empty string is written in its place, so LoadBinData finds one string in either case.
    ar << (password ? CString() : m_text);
}

void CInstGuiEdit::LoadBinData(CArchive& ar, short) { ar >> m_text; }
