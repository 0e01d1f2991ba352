/*
 * Shows a popup strip of connector-type buttons, with a column of commands for components that
 * have external code, and applies the clicked one to a single pin. The constructor lays out the
 * buttons and derives the window size from them; Create then makes the window, grabs the mouse and
 * keyboard focus, and enters the strip in a shared list. Messages arrive in OnMessage, and a press
 * and release on the same button lead to Run. Run closes the strip before it calls the owner
 * window, because the command may delete what the strip refers to. Close undoes what Create set up
 * and may be called repeatedly.
 */
#include "editor/ConnectorStrip.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "editor/ConnectorStripButtons.h"
#include "editor/SchematicWnd.h"
#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/Brush.h"
#include "platform/win/WindowInput.h"

using Gdiplus::RectF;

namespace {

// The types a strip offers, in groups; 0 ends a group.
constexpr int kOfferedTypes[] = {20, 51, 21, 0, 9, 15, 2, 3, 1, 0, 23, 24, 33, 0, 39, 45, 44, 0, 5,
                                 46, 25, 0, 6, 47, 31, 0, 28, 48, 0, 4, 42, 0, 7, 8, 12, 13, 14, 16, 43,
                                 17, 18, 0, 32, 29, 0, 35, 36, 0, 27, 30};

constexpr float kButtonSide = 22.0f;
constexpr unsigned kTab = 0x09;
constexpr unsigned kEnter = 0x0D;
constexpr unsigned kEscape = 0x1B;

// One object, so that the strip the window holds goes before the list it
// takes itself off at exit.
struct Strips {
    // Not owned. Create adds a strip and Close, which the destructor also calls, takes it off, so
    // no entry outlives its strip.
    std::vector<CIOModifierWnd*> open;
    std::unique_ptr<CIOModifierWnd> openedByWindow;
};

Strips& AllStrips() {
    static Strips strips;
    return strips;
}

std::vector<CIOModifierWnd*>& OpenStrips() {
    return AllStrips().open;
}

std::unique_ptr<CIOModifierWnd>& OpenedByWindow() {
    return AllStrips().openedByWindow;
}

// Left and top edges count as inside, right and bottom do not, so touching buttons never share a
// pixel: one at x 4 with width 22 takes 4 to 25, and its neighbour starts at 26.
bool Contains(const RectF& r, int x, int y) {
    return static_cast<float>(x) >= r.X && static_cast<float>(y) >= r.Y && static_cast<float>(x) < r.X + r.Width &&
           static_cast<float>(y) < r.Y + r.Height;
}

CString HintFor(const CGOButton& button) {
    switch (button.GetType()) {
        case 51: {
            CString hint;
            hint.Format("Change connector to \"%s\"",
                        GetConnectorTypeName(static_cast<const CGOIOModifierConnectorBtn&>(button).GetConnectorType())
                            .GetString());
            return hint;
        }
        case 52:
            return "Add connector";
        case 53:
            return "Delete connector";
        case 54:
            return "Rename connector";
        case 55:
            return "Move connector up";
        case 56:
            return "Move connector down";
        default:
            return CString();
    }
}

CString TipFor(const CGOButton& button) {
    // The tip for a type button is the bare type name; the other buttons use the same text as the
    // hint.
    if (button.GetType() == 51)
        return GetConnectorTypeName(static_cast<const CGOIOModifierConnectorBtn&>(button).GetConnectorType());
    return HintFor(button);
}

// Null means the button has no command string, which Run relies on to ignore unknown types.
const char* CommandFor(int buttonType) {
    switch (buttonType) {
        case 52:
            return "*Add";
        case 53:
            return "*Delete";
        case 54:
            return "*Name";
        case 55:
            return "*MoveUp";
        case 56:
            return "*MoveDn";
        default:
            return nullptr;
    }
}

}  // namespace

// Only lays out; no window exists until Create. Whether there is external code must be settled
// before AddTypeButtons, which takes its left edge from it.
CIOModifierWnd::CIOModifierWnd(const CInstHandle& component, int pin)
    : m_component(component), m_pin(pin), m_hasExternalCode(component.HasExternalCode()) {
    if (m_hasExternalCode)
        AddCommandColumn();
    AddTypeButtons(component.GetAllowedPinTypes(pin));
    float right = 0;
    float bottom = 0;
    for (const auto& button : m_buttons) {
        const RectF r = button->GetRect();
        right = std::max(right, r.X + r.Width);
        bottom = std::max(bottom, r.Y + r.Height);
    }
    // Five pixels of margin beyond the outermost buttons. With the command column and a full row
    // of three types, the right edge is 27 + 44 + 22 = 93 and the width 98.
    m_width = static_cast<int>(right) + 5;
    m_height = static_cast<int>(bottom) + 5;
    // An empty component has no pin type to show, so no button starts out checked.
    if (!component.IsEmpty())
        SelectType(component.GetPinType(pin));
}

// The message handler and the owned-popup callback capture this, so both have to be gone before
// the object is.
CIOModifierWnd::~CIOModifierWnd() {
    Close();
}

void CIOModifierWnd::AddCommandColumn() {
    const auto at = [](float y) { return RectF(4, y, 16, kButtonSide); };
    m_buttons.push_back(std::make_unique<CGOIOModifierAddBtn>(at(4), true));
    m_buttons.push_back(std::make_unique<CGOIOModifierRemoveBtn>(at(26), true));
    m_buttons.push_back(std::make_unique<CGOIOModifierRenameBtn>(at(48), true));
    m_buttons.push_back(std::make_unique<CGOIOModifierMoveUpBtn>(at(70), true));
    m_buttons.push_back(std::make_unique<CGOIOModifierMoveDownBtn>(at(92), true));
}

// Places the allowed types three to a row in the order of kOfferedTypes, with a separator line
// after each group that got a button.
void CIOModifierWnd::AddTypeButtons(const std::vector<int32_t>& allowed) {
    const float left = m_hasExternalCode ? 27.0f : 4.0f;
    float column = 0;
    float row = 0;
    bool groupHasButton = false;
    for (const int type : kOfferedTypes) {
        // A group with no allowed type gets no separator; its 0 goes on to the lookup below like a
        // type.
        if (type == 0 && groupHasButton) {
            // Finishes a partly filled row. When column is 0 the last row was full and row has
            // already moved on.
            if (column > 0) {
                row += kButtonSide;
                column = 0;
            }
            // For a first group of four, row is 44 here and the buttons end at 48; the line goes
            // to 51 and the next buttons start at 55.
            m_separators.push_back(row + 7);
            row += 7;
            groupHasButton = false;
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), type) == allowed.end())
            continue;
        m_buttons.push_back(
            std::make_unique<CGOIOModifierConnectorBtn>(type, RectF(left + column, row + 4, kButtonSide, kButtonSide), true));
        // The third button of a row sits at column 44, so the next one wraps.
        if (column >= 2 * kButtonSide) {
            column = 0;
            row += kButtonSide;
        } else {
            column += kButtonSide;
        }
        groupHasButton = true;
    }
}

// Works like a radio group. A type that no button offers leaves them all unchecked but is still
// remembered. Nothing is redrawn here.
void CIOModifierWnd::SelectType(int type) {
    for (const auto& button : m_buttons) {
        if (button->GetType() == 51)
            button->SetChecked(static_cast<CGOIOModifierConnectorBtn&>(*button).GetConnectorType() == type);
    }
    m_selectedType = type;
}

// ---------------------------------------------------------------------------
// The popup.

bool CIOModifierWnd::Create(CSchematicWnd& owner, int screenX, int screenY) {
    const NativeWindowId parent = owner.GetSafeHwnd();
    if (parent == 0)
        return false;
    WindowBackend& backend = m_window.Backend();
    // Shifts the strip left to fit: on a screen 1920 wide, a strip of 98 asked for at 1900 opens
    // at 1822. The outer max wins for a strip wider than the screen, which then starts at 0.
    const int x = std::max(0, std::min(screenX, backend.ScreenWidth() - m_width));
    const int y = std::max(0, std::min(screenY, backend.ScreenHeight() - m_height));
    // Nothing has been registered yet, so a failure here needs no undoing.
    if (!m_window.CreatePopup(WindowBounds{x, y, m_width, m_height}))
        return false;
    m_owner = &owner;
    // Kept for IsStale, which compares it with the engine the owner has later.
    m_engine = owner.GetEngine();
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
    m_ownedToken = RegisterOwnedPopup(parent, [this] {
        // Cleared first so that Close does not unregister the entry whose callback is running.
        m_ownedToken = 0;
        Close();
    });
    OpenStrips().push_back(this);
    m_toolTip.Create();
    Redraw();
    m_window.Show(true);
    // With the capture, presses outside the strip arrive here too, and OnLButtonDown takes them as
    // a wish to close it.
    m_window.SetCapture();
    m_previousFocus = backend.SetInputFocus(m_window.Handle());
    return true;
}

// Each step copes with having been done before, so the destructor, Run and the owned-popup
// callback can all call this on a strip that is already closed.
void CIOModifierWnd::Close() {
    std::erase(OpenStrips(), this);
    if (m_ownedToken != 0) {
        UnregisterOwnedPopup(m_ownedToken);
        m_ownedToken = 0;
    }
    // Whatever the strip held may be gone: nothing of it is used again.
    m_owner = nullptr;
    m_engine = nullptr;
    m_component = CInstHandle();
    m_pressed = nullptr;
    if (!m_window.IsCreated())
        return;
    m_toolTip.Destroy();
    // Read before Destroy, since the focus test below still needs it.
    const NativeWindowId handle = m_window.Handle();
    // Detached first, so that messages sent while the window goes down do not reach a half-closed
    // strip.
    m_window.SetMessageHandler(nullptr);
    m_window.Destroy();
    WindowBackend& backend = m_window.Backend();
    // Focus is handed back only if the backend still names this strip as its holder and the
    // earlier window exists; otherwise it would be taken from wherever it has moved.
    if (m_previousFocus != 0 && backend.FocusWindow() == handle && backend.IsWindow(m_previousFocus))
        backend.SetInputFocus(m_previousFocus);
    m_previousFocus = 0;
}

CIOModifierWnd* CIOModifierWnd::Open(CSchematicWnd& owner, const CInstHandle& component, int pin, int screenX,
                                     int screenY) {
    std::unique_ptr<CIOModifierWnd>& held = OpenedByWindow();
    // The earlier strip is destroyed before the new one is built, so at most one is held. If
    // Create then fails, none is left.
    held.reset();
    auto strip = std::make_unique<CIOModifierWnd>(component, pin);
    if (!strip->Create(owner, screenX, screenY))
        return nullptr;
    held = std::move(strip);
    // The caller gets a borrowed pointer, good until the next Open.
    return held.get();
}

CIOModifierWnd* CIOModifierWnd::Current() {
    CIOModifierWnd* strip = OpenedByWindow().get();
    // A closed strip stays held until the next Open, so a held pointer alone does not mean one is
    // showing.
    return strip != nullptr && strip->IsOpen() ? strip : nullptr;
}

void CIOModifierWnd::ForgetComponent(const CInst* component) {
    if (component == nullptr)
        return;
    // A copy, because Close erases the strip from the shared list while this loop runs.
    const std::vector<CIOModifierWnd*> strips = OpenStrips();
    for (CIOModifierWnd* strip : strips) {
        if (strip->m_component.Get() == component)
            strip->Close();
    }
}

bool CIOModifierWnd::IsStale() const {
    // Close clears both, so a closed strip counts as stale.
    if (m_owner == nullptr || m_component.IsEmpty())
        return true;
    // The host may destroy its window, and ours with it, without telling us.
    if (!m_window.Backend().IsWindow(m_owner->GetSafeHwnd()))
        return true;
    // The owner must still have the very engine it had at Create; losing it or switching to
    // another makes the strip stale.
    return m_owner->GetEngine() == nullptr || m_owner->GetEngine() != m_engine;
}

// ---------------------------------------------------------------------------
// Drawing and input.

void CIOModifierWnd::Paint(Gdiplus::Graphics& graphics) {
    const float width = static_cast<float>(m_width);
    const float height = static_cast<float>(m_height);
    graphics.FillRectangle(Gdiplus::SolidBrush(kFill), RectF(0, 0, width, height));
    const Gdiplus::Pen lines(kLines, 1.0f);
    // Separators begin at the command column's edge, or one pixel in when there is no column.
    const float lineStart = m_hasExternalCode ? static_cast<float>(kCommandColumnWidth) : 1.0f;
    for (const float y : m_separators)
        graphics.DrawLine(lines, lineStart, y, width, y);
    if (m_hasExternalCode) {
        const float column = static_cast<float>(kCommandColumnWidth);
        graphics.FillRectangle(Gdiplus::SolidBrush(kCommandColumn), RectF(0, 0, column, height));
        graphics.DrawLine(lines, column, 0, column, height);
    }
    {
        SmoothingScope smoothing(graphics, false);
        for (const auto& button : m_buttons)
            button->Draw(graphics, 1.0f, Gdiplus::PointF(0, 0));
    }
    // Drawn last so nothing covers it. A one-pixel pen paints the far edges at width - 1 and
    // height - 1, the last pixels inside the window.
    graphics.DrawRectangle(Gdiplus::Pen(kOutline, 1.0f), RectF(0, 0, width - 1, height - 1));
}

void CIOModifierWnd::Redraw() {
    if (!m_window.IsCreated())
        return;
    WindowGraphics graphics(m_window);
    if (graphics.Get() != nullptr)
        Paint(*graphics.Get());
}

// Disabled buttons are passed over, so they are neither highlighted nor pressed.
CGOButton* CIOModifierWnd::ButtonAt(int x, int y) const {
    for (const auto& button : m_buttons) {
        if (!button->IsDisabled() && Contains(button->GetRect(), x, y))
            return button.get();
    }
    return nullptr;
}

void CIOModifierWnd::UpdateHover(int x, int y) {
    CGOButton* hovered = ButtonAt(x, y);
    bool changed = false;
    // The |= calls SetHot on every button, where a short-circuiting || would leave the old one lit
    // after the first change.
    for (const auto& button : m_buttons)
        changed |= button->SetHot(button.get() == hovered);
    if (changed)
        Redraw();
    ShowHint(hovered);
}

void CIOModifierWnd::ShowHint(const CGOButton* hovered) {
    const CString hint = hovered != nullptr ? HintFor(*hovered) : CString();
    if (hovered != nullptr) {
        const RectF r = hovered->GetRect();
        const RECT hot{static_cast<LONG>(r.X), static_cast<LONG>(r.Y), static_cast<LONG>(r.X + r.Width),
                       static_cast<LONG>(r.Y + r.Height)};
        m_tipText = TipFor(*hovered);
        m_toolTip.SetTip(m_tipText, hot);
    } else {
        m_tipText = CString();
        m_toolTip.Hide();
    }
    // An empty hint is sent too when no button is under the mouse, replacing the previous one.
    if (m_owner != nullptr && m_hints)
        m_hints(hint);
}

void CIOModifierWnd::OnMessage(const WindowMessage& message) {
    // Checked before any handling, because the handlers below use the owner and the component.
    if (IsStale()) {
        Close();
        return;
    }
    m_toolTip.RelayMouse(message.message);
    switch (message.message) {
        case WM_MOUSEMOVE:
            // While a button is held down the highlight stays as it is; the release brings it up
            // to date.
            if (m_pressed == nullptr)
                UpdateHover(message.x, message.y);
            break;
        case WM_MOUSELEAVE:
            // A point outside all buttons, which clears the highlight, the tip and the hint.
            UpdateHover(-999, -999);
            break;
        // The strip's window class takes no double clicks: a quick second press is a press.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnLButtonDown(message.x, message.y);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(message.x, message.y);
            break;
        case WM_KEYDOWN:
            // These keys dismiss the strip without changing the connector.
            if (message.key == kTab || message.key == kEnter || message.key == kEscape)
                Close();
            break;
        default:
            break;
    }
}

void CIOModifierWnd::OnLButtonDown(int x, int y) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        Close();
        return;
    }
    const bool hadPressed = m_pressed != nullptr;
    // A press with none pending always redraws; a repeated one does so only if a button reports a
    // change.
    bool changed = !hadPressed;
    if (m_pressed != nullptr)
        changed |= m_pressed->SetPressed(false);
    // Stays null when the press falls between buttons, and the release then only updates the
    // hover.
    m_pressed = ButtonAt(x, y);
    if (m_pressed != nullptr)
        changed |= m_pressed->SetPressed(true);
    if (changed)
        Redraw();
    m_downX = x;
    m_downY = y;
}

void CIOModifierWnd::OnLButtonUp(int x, int y) {
    m_downX = -999;
    m_downY = -999;
    CGOButton* pressed = m_pressed;
    if (pressed == nullptr) {
        UpdateHover(x, y);
        return;
    }
    // Dragging off the button before letting go cancels the command and leaves the strip open.
    if (!Contains(pressed->GetRect(), x, y)) {
        pressed->SetPressed(false);
        m_pressed = nullptr;
        Redraw();
        UpdateHover(x, y);
        return;
    }
    // The strip is closed on return, so nothing may follow that needs its window or owner.
    Run(*pressed);
}

void CIOModifierWnd::Run(CGOButton& button) {
    // The command may change or delete what the strip refers to: it closes
    // first, with copies of what the command needs.
    CSchematicWnd* owner = m_owner;
    const CInstHandle component = m_component;
    const int pin = m_pin;
    const int buttonType = button.GetType();
    if (buttonType == 51) {
        const int type = static_cast<CGOIOModifierConnectorBtn&>(button).GetConnectorType();
        // Type 0 is not selected, so the previously selected type is the one sent on.
        if (type != 0)
            SelectType(type);
    }
    const int selectedType = m_selectedType;
    // Clears m_owner and m_component, so from here on only the local copies are used. Pressing the
    // button of type 53, for instance, ends in DoConnectorCommand with "*Delete" and a repaint.
    Close();
    if (buttonType == 51) {
        owner->ChangeConnectorType(component, pin, selectedType);
    } else if (const char* command = CommandFor(buttonType)) {
        owner->DoConnectorCommand(component, pin, command);
    } else {
        return;
    }
    // Renaming is the one command that does not repaint the owner from here.
    if (buttonType != 54)
        owner->Repaint();
}
