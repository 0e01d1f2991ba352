/*
 * Shows a search field that is painted by the bar itself until a click turns it into a real edit
 * control. The text lives in m_text: the edit is filled from it when editing begins and writes
 * back on each change, which is passed on through m_onText. Reset empties the text and hides the
 * edit but does not report it, so the click and Escape paths call the handler themselves. While
 * the bar sets the edit's text, m_resetting suppresses the change handler.
 */
#include "editor/toolbox/ToolboxSearchBar.h"

#include <algorithm>
#include <string>

#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::RectF;

namespace {

// Serves for both the key code and the character code, which are the same for Escape.
constexpr unsigned kEscapeKey = 0x1B;
constexpr float kFieldMargin = 8.0f;
constexpr float kClearSize = 14.0f;

// The right and bottom edges are outside: a 14 wide element at 100 is hit from 100 to 113.
bool SearchBarContains(const RectF& r, int x, int y) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    return fx >= r.X && fx < r.X + r.Width && fy >= r.Y && fy < r.Y + r.Height;
}

}  // namespace

// Escape in the field empties the search, as the clear element does.
class CToolboxSearchBar::SearchEdit : public EditControl {
public:
    SearchEdit(WindowBackend& backend, CToolboxSearchBar& bar) : EditControl(backend), m_bar(bar) {}

protected:
    void WindowProc(const WindowMessage& message) override {
        if (message.message == WM_KEYDOWN && message.key == kEscapeKey) {
            // Reset hides the edit without destroying it, which matters because this runs inside
            // the edit's own window procedure.
            m_bar.Reset();
            if (m_bar.m_onText)
                m_bar.m_onText(m_bar.m_text);
            return;
        }
        // The character of Escape changes nothing in a single-line field.
        if (message.message == WM_CHAR && message.key == kEscapeKey)
            return;
        DefaultProc(message);
    }

private:
    CToolboxSearchBar& m_bar;
};

CToolboxSearchBar::CToolboxSearchBar(WindowBackend& backend)
    : m_backend(backend), m_window(backend), m_clear(RectF(0, 0, kClearSize, kClearSize)) {
    m_clear.SetVisible(false);
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
}

EditControl* CToolboxSearchBar::GetEditControl() const {
    return m_edit.get();
}

CToolboxSearchBar::~CToolboxSearchBar() {
    Destroy();
}

// The child goes before its parent window. The edit object and the text are kept, so BeginEditing
// can create the control again with the same text.
void CToolboxSearchBar::Destroy() {
    if (m_edit)
        m_edit->DestroyWindow();
    m_editing = false;
    m_window.Destroy();
}

bool CToolboxSearchBar::Create(NativeWindowId parent, const WindowBounds& bounds) {
    if (!m_window.Create(parent, bounds, true, 0xE6E6E6))
        return false;
    PlaceChildren();
    Redraw();
    return true;
}

void CToolboxSearchBar::SetBounds(const WindowBounds& bounds) {
    const WindowBounds old = m_window.Bounds();
    // Unchanged bounds cost no repaint, so a host may call this on each layout pass.
    if (old.x == bounds.x && old.y == bounds.y && old.width == bounds.width && old.height == bounds.height)
        return;
    m_window.SetBounds(bounds);
    PlaceChildren();
    Redraw();
}

void CToolboxSearchBar::PlaceChildren() {
    const float width = static_cast<float>(m_window.Bounds().width);
    const float height = static_cast<float>(m_window.Bounds().height);
    // In a bar of 300 by 39 the clear element lies at x 274, y 12.5. The edit starts at x 12 and
    // is 258 wide, ending at 270, so it leaves 4 pixels before the element.
    m_clear.SetRect(RectF(width - kFieldMargin - kClearSize - 4.0f, (height - kClearSize) * 0.5f, kClearSize, kClearSize));
    if (m_edit && m_edit->IsCreated()) {
        const int fieldHeight = 18;
        m_edit->Window().SetBounds({static_cast<int>(kFieldMargin) + 4, (static_cast<int>(height) - fieldHeight) / 2,
                                    std::max(1, static_cast<int>(width - 2.0f * kFieldMargin - kClearSize - 12.0f)),
                                    fieldHeight});
    }
}

void CToolboxSearchBar::BeginEditing() {
    if (!m_window.IsCreated())
        return;
    if (!m_edit) {
        m_edit = std::make_unique<SearchEdit>(m_backend, *this);
        m_edit->SetChangeHandler([this] { OnEditChanged(); });
    }
    // Tested apart from the object's existence, since the control may have been destroyed with the
    // window. If creation fails, the bar stays in its painted state.
    if (!m_edit->IsCreated()) {
        if (!m_edit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, {0, 0, 1, 1}, m_window.Handle(), kEditControlId))
            return;
        m_edit->SetColours(0x000000, 0xFFFFFF);
    }
    // The control was created 1 by 1 and gets its real place here.
    PlaceChildren();
    // Without the guard, filling in the old text would count as a user's change and report the
    // search again.
    m_resetting = true;
    m_edit->SetWindowText(m_text.GetString());
    m_resetting = false;
    // Selects the whole text, so typing replaces the previous search.
    m_edit->SetSel(0, -1);
    m_edit->Window().Show(true);
    m_edit->SetFocus();
    m_editing = true;
    Redraw();
}

void CToolboxSearchBar::OnEditChanged() {
    // Ignores the text changes that BeginEditing and Reset make themselves.
    if (m_resetting || !m_edit)
        return;
    m_text = CString(m_edit->GetWindowText().c_str());
    m_empty = m_text.IsEmpty();
    m_clear.SetVisible(!m_empty);
    Redraw();
    if (m_onText)
        m_onText(m_text);
}

void CToolboxSearchBar::Reset() {
    m_text.Empty();
    m_clear.SetVisible(false);
    m_empty = true;
    if (m_edit && m_edit->IsCreated()) {
        m_resetting = true;
        m_edit->SetWindowText("");
        m_resetting = false;
        m_edit->Window().Show(false);
        m_editing = false;
    }
    Redraw();
}

void CToolboxSearchBar::OnMessage(const WindowMessage& message) {
    // The second press of a quick pair arrives as a double click, so it has to count as a press
    // too.
    if (message.message != WM_LBUTTONDOWN && message.message != WM_LBUTTONDBLCLK)
        return;
    // Tested before editing starts; a click on the clear element empties the search without
    // opening the field.
    if (m_clear.IsVisible() && SearchBarContains(m_clear.GetRect(), message.x, message.y)) {
        Reset();
        if (m_onText)
            m_onText(m_text);
        return;
    }
    BeginEditing();
}

void CToolboxSearchBar::Redraw() {
    // Counts requests, including those that find no surface to paint on.
    ++m_redraws;
    Gdiplus::Bitmap* surface = m_window.Surface();
    if (!surface)
        return;
    const float width = static_cast<float>(m_window.Bounds().width);
    const float height = static_cast<float>(m_window.Bounds().height);
    {
        // The inner block ends the drawing object before the surface is presented.
        Gdiplus::Graphics g(*surface);
        g.FillRectangle(Gdiplus::SolidBrush(0xFFE6E6E6), RectF(0.0f, 0.0f, width, height));
        const RectF field(kFieldMargin, (height - 24.0f) * 0.5f, width - 2.0f * kFieldMargin, 24.0f);
        g.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), field);
        g.DrawRectangle(Gdiplus::Pen(0xFFB4B4B4, 1.0f), field);
        const SmoothingScope smoothing(g, true);
        // During editing the edit control shows the text, so painting it here as well would double
        // it. If no font can be made, the field stays blank.
        if (!m_editing) {
            if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(19, 9.0f)) {
                const RectF text(field.X + 5.0f, field.Y, field.Width - kClearSize - 14.0f, field.Height);
                if (m_empty)
                    DrawStringInRect(g, text, "Search", *font, 0xFFA0A0A0, 0, 1, false);
                else
                    DrawStringInRect(g, text, m_text, *font, 0xFF202020, 0, 1, false);
            }
        }
        if (m_clear.IsVisible()) {
            const RectF c = m_clear.GetRect();
            g.FillEllipse(Gdiplus::SolidBrush(0xFFB4B4B4), c);
            const Gdiplus::Pen cross(0xFFFFFFFF, 1.5f);
            g.DrawLine(cross, c.X + 4.0f, c.Y + 4.0f, c.X + c.Width - 4.0f, c.Y + c.Height - 4.0f);
            g.DrawLine(cross, c.X + c.Width - 4.0f, c.Y + 4.0f, c.X + 4.0f, c.Y + c.Height - 4.0f);
        }
    }
    m_window.Present({0, 0, m_window.Bounds().width, m_window.Bounds().height});
}
