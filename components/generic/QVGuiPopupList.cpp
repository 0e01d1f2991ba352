/*
 * Shows a list of texts in a popup window of its own and reports the choice to the owner. Show
 * measures the items, places the window so that the selected row covers the anchor, and captures
 * the mouse. From then on OnMessage drives it: moves change m_selectedIndex, which is both the
 * preselection and the row under the pointer, leaving above or below starts a scroll timer, and
 * releasing the button closes the window. Every way of closing goes through DropWindow, which
 * leaves the items and the selection for the owner to read.
 */
#include "components/generic/QVGuiPopupList.h"

#include <algorithm>
#include <cmath>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"

namespace {

int FontStyleOf(int style) {
    if (style == 1)
        return Gdiplus::FontStyleBold;
    if (style == 2)
        return Gdiplus::FontStyleItalic;
    return Gdiplus::FontStyleRegular;
}

// The items hold Windows-1252 bytes, while the drawing calls take UTF-16.
std::u16string TextOf(const CString& text) {
    return Cp1252ToUtf16(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

// The arrows are small filled triangles, 8 pixels across.
void FillArrow(Gdiplus::Graphics& graphics, float left, float top, bool up) {
    const Gdiplus::PointF down[3] = {{left + 1.0f, top + 2.0f}, {left + 7.0f, top + 2.0f}, {left + 4.0f, top + 6.0f}};
    const Gdiplus::PointF upward[3] = {{left + 1.0f, top + 6.0f}, {left + 7.0f, top + 6.0f}, {left + 4.0f, top + 2.0f}};
    Gdiplus::GraphicsPath path;
    path.AddPolygon(up ? upward : down, 3);
    graphics.FillPath(Gdiplus::SolidBrush(0xFF000000), path);
}

}  // namespace

CQVGuiPopupList::CQVGuiPopupList(IPopupListOwner* owner) : m_owner(owner) {}

CQVGuiPopupList::~CQVGuiPopupList() { Close(); }

CString CQVGuiPopupList::GetSelectedText() const {
    // -1 stands for no selection, for instance after the pointer has left the list, and gives an
    // empty text.
    if (m_selectedIndex < 0 || m_selectedIndex >= ItemCount())
        return CString();
    return m_items[static_cast<size_t>(m_selectedIndex)];
}

void CQVGuiPopupList::KeepFirstRowInRange() {
    // With 20 items and 8 visible rows the first row may be 0 to 12. The max keeps the upper bound
    // from falling below 0, which clamp does not allow.
    const int last = std::max(0, ItemCount() - m_visibleRows);
    m_firstVisibleRow = std::clamp(m_firstVisibleRow, 0, last);
}

void CQVGuiPopupList::SelectText(const CString& text) {
    for (int i = 0; i < ItemCount(); ++i) {
        if (m_items[static_cast<size_t>(i)] == text) {
            m_selectedIndex = i;
            // Puts the match in the middle where possible: item 10 with 8 visible rows gives first
            // row 6. Among equal texts the first one wins.
            m_firstVisibleRow = i - m_visibleRows / 2;
            KeepFirstRowInRange();
            return;
        }
    }
    m_selectedIndex = -1;
}

bool CQVGuiPopupList::Show(NativeWindowId parent, const RECT& anchor, const CString& faceName, int style) {
    WindowBackend& backend = DefaultWindowBackend();
    // The anchor in screen pixels, from where the pointer lies in both.
    int originX = 0;
    int originY = 0;
    PointerPosition pointer;
    // If the pointer cannot be queried the origin stays 0 and the anchor is taken as screen
    // coordinates.
    if (parent != 0 && backend.QueryPointer(parent, pointer)) {
        originX = pointer.screenX - pointer.clientX;
        originY = pointer.screenY - pointer.clientY;
    }
    const int anchorLeft = anchor.left + originX;
    const int anchorTop = anchor.top + originY;
    const int anchorWidth = anchor.right - anchor.left;
    const int anchorHeight = anchor.bottom - anchor.top;

    // A window that still exists is used again; only its bounds and contents change.
    if (!m_window || !m_window->IsCreated()) {
        m_window = std::make_shared<PlatformWindow>(backend);
        if (!m_window->CreatePopup(WindowBounds{0, 0, 0, 0})) {
            m_window.reset();
            return false;
        }
        m_window->SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
    }
    m_parent = parent;
    m_faceName = faceName;
    m_style = style;
    m_fontHeight = static_cast<float>(std::max(anchorHeight, 1));
    m_visibleRows = std::min(ItemCount(), m_maxVisibleRows);

    const Gdiplus::FontFamily family(TextOf(m_faceName));
    const Gdiplus::Font font(family, m_fontHeight, FontStyleOf(m_style), Gdiplus::UnitPixel);
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(scratch);
    int textWidth = 0;
    m_itemHeight = 0;
    // Items outside the visible rows are measured too, so the width holds while scrolling, and all
    // rows share the height of the tallest.
    for (const CString& item : m_items) {
        Gdiplus::RectF bounds{0, 0, 0, 0};
        graphics.MeasureString(TextOf(item), font, Gdiplus::RectF{0, 0, 100000.0f, 10000.0f}, nullptr, bounds);
        m_itemHeight = std::max(m_itemHeight, static_cast<int32_t>(std::ceil(bounds.Height)));
        textWidth = std::max(textWidth, static_cast<int>(std::ceil(bounds.Width)));
    }
    const bool scrolls = ItemCount() > m_visibleRows;
    // The extra 8 pixels when scrolling are the column of the arrows, which Paint draws from width
    // - 8.
    const int width = std::max(textWidth + (scrolls ? 12 : 4), anchorWidth);
    const int height = m_visibleRows * m_itemHeight + 2;

    KeepFirstRowInRange();
    const int half = m_visibleRows / 2;
    // The visible row that is to cover the anchor; without a selection it is the middle one.
    int row = half;
    if (m_selectedIndex >= 0 && m_selectedIndex >= half) {
        m_firstVisibleRow = std::min(m_selectedIndex - half, ItemCount() - m_visibleRows);
        row = half;
        // Near the end the list cannot scroll far enough to centre the selection. With 20 items, 8
        // rows and item 18 selected, the first row is min(14, 12) = 12 and the row becomes 18 - 20
        // + 8 = 6.
        if (ItemCount() - m_selectedIndex - 1 < m_visibleRows - row - 1)
            row = m_selectedIndex - ItemCount() + m_visibleRows;
    } else if (m_selectedIndex >= 0) {
        row = m_selectedIndex;
    }
    m_window->SetBounds(WindowBounds{anchorLeft, anchorTop - row * m_itemHeight, width, height});
    Paint();
    m_window->Show(true);
    // With the capture, moves and the button release outside the window arrive too; scrolling and
    // closing without a choice depend on them.
    m_window->SetCapture();
    if (m_ownedToken == 0 && parent != 0)
        m_ownedToken = RegisterOwnedPopup(parent, [this] {
            // Cleared first, so that Close does not unregister the registration whose callback is
            // running.
            m_ownedToken = 0;
            Close();
        });
    return true;
}

void CQVGuiPopupList::DropWindow() {
    // The timer and the popup registration call back into this object, so both end even when there
    // is no window. The handler is removed before Destroy, so messages sent during destruction do
    // not come back here.
    KillTimer();
    if (m_ownedToken != 0) {
        UnregisterOwnedPopup(m_ownedToken);
        m_ownedToken = 0;
    }
    if (!m_window)
        return;
    m_window->SetMessageHandler(nullptr);
    m_window->Destroy();
    // A handler of the window may be on the stack: the object goes later.
    std::shared_ptr<PlatformWindow> window = std::move(m_window);
    // The posted task does nothing but hold a share of the window until the loop reaches it.
    // Without a loop the window goes when this function returns.
    if (RunLoop* loop = FindGuiRunLoop(); loop != nullptr && loop->Post([window] {}))
        return;
}

void CQVGuiPopupList::Close() { DropWindow(); }

void CQVGuiPopupList::StartTimer() {
    // Stops a running timer first, as its id would be overwritten and it could no longer be
    // stopped.
    KillTimer();
    m_timer = GuiRunLoop().SetTimer(0, kScrollPeriod, [this](uintptr_t, uint32_t) { OnTimer(); });
}

void CQVGuiPopupList::KillTimer() {
    if (m_timer == 0)
        return;
    if (RunLoop* loop = FindGuiRunLoop())
        loop->Invoke([loop, timer = m_timer] { loop->KillTimer(timer); });
    m_timer = 0;
}

void CQVGuiPopupList::OnMessage(const WindowMessage& message) {
    // The parent went away with the host's window: the list ends unchosen.
    if (m_parent != 0 && !DefaultWindowBackend().IsWindow(m_parent)) {
        Close();
        return;
    }
    switch (message.message) {
        case WM_MOUSEMOVE:
            OnMouseMove(message.x, message.y);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp();
            break;
        default:
            break;
    }
}

void CQVGuiPopupList::OnMouseMove(int x, int y) {
    if (!m_window)
        return;
    const WindowBounds bounds = m_window->Bounds();
    // Positions are relative to the window and, under capture, can be negative or beyond its size.
    const int screenX = bounds.x + x;
    const int screenY = bounds.y + y;
    const int right = bounds.x + bounds.width;
    const int bottom = bounds.y + bounds.height;
    if (screenX >= bounds.x && screenX < right && screenY >= bounds.y && screenY < bottom) {
        if (!m_mouseInside)
            KillTimer();
        m_mouseInside = true;
        // Guards the division: with no items the row height is 0. Otherwise, at 45 pixels down
        // with rows of 20 and first row 3, the row is 2 + 3 = 5.
        if (m_itemHeight != 0) {
            const int row = (screenY - bounds.y) / m_itemHeight + m_firstVisibleRow;
            if (row != m_selectedIndex) {
                m_selectedIndex = row;
                Paint();
            }
        }
        return;
    }
    if (m_selectedIndex != -1) {
        m_selectedIndex = -1;
        Paint();
    }
    if (screenX >= bounds.x && screenX <= right) {
        // m_mouseInside still tells where the pointer was before this move, so the timer starts on
        // the crossing and is not restarted by further moves outside.
        if (m_mouseInside)
            StartTimer();
        // Rows per tick grow by one every 50 pixels from the top edge.
        if (screenY < bounds.y) {
            // Integer division drops the fraction: 30 pixels above gives 0 and is raised to one
            // row up, 120 above gives -2.
            m_scrollStep = (screenY - bounds.y) / 50;
            if (m_scrollStep == 0)
                m_scrollStep = -1;
        } else if (screenY >= bottom) {
            m_scrollStep = (screenY - bounds.y) / 50;
        }
    }
    m_mouseInside = false;
}

void CQVGuiPopupList::OnTimer() {
    m_firstVisibleRow += m_scrollStep;
    // At either end the clamp holds the list still while the timer goes on.
    KeepFirstRowInRange();
    if (m_scrollStep != 0)
        Paint();
}

void CQVGuiPopupList::OnLButtonUp() {
    // A release outside closes the list without telling the owner. The selection outlives the
    // window, so GetSelectedText still works in the callback.
    const bool chosen = m_mouseInside;
    IPopupListOwner* owner = m_owner;
    DropWindow();
    // The owner may delete this list from its call-back: nothing after it.
    if (chosen && owner != nullptr)
        owner->OnItemChosen();
}

void CQVGuiPopupList::Paint() {
    if (!m_window)
        return;
    Gdiplus::Bitmap* surface = m_window->Surface();
    if (surface == nullptr)
        return;
    const int width = m_window->Bounds().width;
    const int height = m_window->Bounds().height;
    {
        // The inner block ends the Graphics object before Present shows the surface.
        Gdiplus::Graphics graphics(*surface);
        graphics.FillRectangle(Gdiplus::SolidBrush(ArgbFromColorRef(m_backColour)),
                               Gdiplus::RectF{0, 0, static_cast<float>(width), static_cast<float>(height)});
        const Gdiplus::FontFamily family(TextOf(m_faceName));
        const Gdiplus::Font font(family, m_fontHeight, FontStyleOf(m_style), Gdiplus::UnitPixel);
        for (int i = 0; i < m_visibleRows && m_firstVisibleRow + i < ItemCount(); ++i) {
            const int index = m_firstVisibleRow + i;
            const bool selected = index == m_selectedIndex;
            const float top = static_cast<float>(i * m_itemHeight);
            graphics.FillRectangle(Gdiplus::SolidBrush(ArgbFromColorRef(selected ? m_highlightBackColour : m_backColour)),
                                   Gdiplus::RectF{0, top, static_cast<float>(width), static_cast<float>(m_itemHeight)});
            graphics.DrawString(TextOf(m_items[static_cast<size_t>(index)]), font,
                                Gdiplus::RectF{2.0f, top, static_cast<float>(width), static_cast<float>(m_itemHeight)},
                                nullptr,
                                Gdiplus::SolidBrush(ArgbFromColorRef(selected ? m_highlightTextColour : m_textColour)));
        }
        // Drawn after the rows, whose backgrounds span the full width and would cover the arrows;
        // the frame comes last for the same reason.
        if (ItemCount() > m_visibleRows) {
            if (m_firstVisibleRow > 0)
                FillArrow(graphics, static_cast<float>(width - 8), 0.0f, true);
            if (m_firstVisibleRow + m_visibleRows < ItemCount())
                FillArrow(graphics, static_cast<float>(width - 8), static_cast<float>(height - 8), false);
        }
        // The half-pixel offset centres the one-pixel pen on the border pixels: at width 100 the
        // lines run at 0.5 and 99.5.
        graphics.DrawRectangle(Gdiplus::Pen(kFrameColour, 1.0f),
                               Gdiplus::RectF{0.5f, 0.5f, static_cast<float>(width) - 1.0f,
                                              static_cast<float>(height) - 1.0f});
    }
    m_window->Present(WindowBounds{0, 0, width, height});
}
