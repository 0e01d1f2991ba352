/*
 * Builds the toolbox's child windows and turns their mouse and text messages into changes of
 * filter, selection and inserted items. Create makes the windows and starts the relayout passes;
 * each placed pass comes back through Place, which moves the windows and hands their surfaces to
 * the panes. Filter input follows one path: update the toolbox's ToolboxFilter, then call
 * ApplyFilter. A press on a list row is held in m_pressed until release and becomes a drag once
 * the pointer has moved far enough. The destructor undoes the links to the toolbox and the
 * surfaces before the windows go.
 */
#include "editor/toolbox/ToolboxFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "base/Preferences.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

WindowBounds ToBounds(const RectF& r) {
    return {static_cast<int>(r.X), static_cast<int>(r.Y), std::max(0, static_cast<int>(r.Width)),
            std::max(0, static_cast<int>(r.Height))};
}

// An empty rectangle hides the window and leaves its old bounds alone. Bounds and visibility are
// sent only when they differ.
void PlaceWindow(PlatformWindow& window, const RectF& r) {
    const WindowBounds bounds = ToBounds(r);
    const bool shown = bounds.width > 0 && bounds.height > 0;
    const WindowBounds& old = window.Bounds();
    if (shown && (old.x != bounds.x || old.y != bounds.y || old.width != bounds.width || old.height != bounds.height))
        window.SetBounds(bounds);
    if (window.IsVisible() != shown)
        window.Show(shown);
}

// The window is captured by reference and its size read at each call, so the handler fits the
// current bounds but must not outlive the window.
std::function<void()> Presenter(PlatformWindow& window) {
    return [&window] { window.Present({0, 0, window.Bounds().width, window.Bounds().height}); };
}

float WheelSensitivity() {
    const float sensitivity = GetPreferences().m_toolboxScrollSensitivity;
    return std::isfinite(sensitivity) && sensitivity > 0.0f ? sensitivity : 1.0f;
}

// Tags the catalogue uses for itself, not for people.
bool IsInternalTag(const CString& tag) {
    return tag == "rel" || tag == "beta" || tag == "Beta";
}

}  // namespace

CGOFilterButton::CGOFilterButton(const CString& letter, int listMode, int itemClass)
    : CGOButton(RectF(0.0f, 0.0f, 20.0f, 17.0f), true), m_letter(letter), m_listMode(listMode), m_itemClass(itemClass) {}

void CGOFilterButton::DrawContent(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = GetRect();
    if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(14, 8.0f * zoom))
        DrawStringInRect(g, RectF(r.X * zoom + offset.X, r.Y * zoom + offset.Y, r.Width * zoom, r.Height * zoom),
                         m_letter, *font, IsChecked() ? 0xFF202020 : 0xFF606060, 1, 1, false);
}

CToolboxFrame::CToolboxFrame(CToolboxWnd& toolbox, WindowBackend& backend)
    : m_toolbox(toolbox),
      m_backend(backend),
      m_frame(backend),
      m_listWindow(backend),
      m_tagWindow(backend),
      m_filterWindow(backend),
      m_searchBar(backend),
      m_list(&toolbox),
      m_tagBar(&toolbox),
      m_layout(toolbox, m_tagBar, m_filterPane, m_list),
      m_dragImage(backend) {
    // The first number is a list mode, the second a part of the class mask; OnFilterMessage takes
    // a mode of 0 to mean a class button.
    m_filterButtons.push_back(std::make_unique<CGOFilterButton>("F", 1, 0));
    m_filterButtons.push_back(std::make_unique<CGOFilterButton>("R", 2, 0));
    m_filterButtons.push_back(std::make_unique<CGOFilterButton>("C", 0, kComponentItemClass));
    m_filterButtons.push_back(std::make_unique<CGOFilterButton>("M", 0, kModuleItemClass));
    m_filterButtons.push_back(std::make_unique<CGOFilterButton>("P", 0, kFrontPanelModuleClass));
    for (const auto& button : m_filterButtons)
        m_filterPane.AddFilterButton(button.get());
    m_filterPane.GetTextField().SetVisible(false);
    m_list.SetItemScale(GetPreferences().m_toolboxScale);
    m_tagBar.SetRelayoutRequest([this] { Relayout(); });
    m_layout.SetPlacedHandler([this] { Place(); });
    m_searchBar.SetTextHandler([this](const CString& text) { OnSearchText(text); });
    m_listWindow.SetMessageHandler([this](const WindowMessage& message) { OnListMessage(message); });
    m_tagWindow.SetMessageHandler([this](const WindowMessage& message) { OnTagBarMessage(message); });
    m_filterWindow.SetMessageHandler([this](const WindowMessage& message) { OnFilterMessage(message); });
    m_toolbox.SetPanes(&m_list, &m_tagBar, &m_filterPane);
}

// Order matters: the drag ends while its windows exist, the toolbox forgets the panes, and the
// panes let go of the surfaces before the windows that supply them are destroyed. The frame goes
// last, after its children.
CToolboxFrame::~CToolboxFrame() {
    m_dragImage.EndDrag();
    m_toolbox.SetPanes(nullptr, nullptr, nullptr);
    m_list.SetSurface(nullptr);
    m_tagBar.SetSurface(nullptr);
    m_filterPane.SetSurface(nullptr);
    m_searchBar.Destroy();
    m_listWindow.Destroy();
    m_tagWindow.Destroy();
    m_filterWindow.Destroy();
    m_frame.Destroy();
}

bool CToolboxFrame::Create(NativeWindowId parent, const WindowBounds& bounds) {
    if (!m_frame.Create(parent, bounds, true, 0xD8D8D8))
        return false;
    const NativeWindowId frame = m_frame.Handle();
    // The 1 by 1 bounds last until Place sets the real ones. The frame has to exist before its
    // children, and on failure the windows already made stay for the destructor.
    const WindowBounds none{0, 0, 1, 1};
    if (!m_searchBar.Create(frame, {0, 0, bounds.width, static_cast<int>(CToolboxLayout::kSearchBarHeight)}) ||
        !m_tagWindow.Create(frame, none, false, 0xD8D8D8) || !m_filterWindow.Create(frame, none, false, 0xD8D8D8) ||
        !m_listWindow.Create(frame, none, false, 0xF5F5F5))
        return false;
    m_tagBar.SetHasWindow(true);
    // The buttons are laid out for the height the bar will have.
    m_tagBarHeight = static_cast<float>(bounds.height) - 6.0f - CToolboxLayout::kSearchBarHeight;
    m_tagBar.SetClientSize(0.0f, m_tagBarHeight);
    RebuildTagButtons();
    m_layout.SetClientSize(static_cast<float>(bounds.width), static_cast<float>(bounds.height));
    ShowList();
    Relayout();
    return true;
}

void CToolboxFrame::SetBounds(const WindowBounds& bounds) {
    m_frame.SetBounds(bounds);
    m_layout.SetClientSize(static_cast<float>(bounds.width), static_cast<float>(bounds.height));
    Relayout();
}

void CToolboxFrame::Relayout() {
    m_layout.Relayout(GuiRunLoop());
}

// The set drops duplicates and sorts the tags. Checked names are collected before ClearButtons
// removes the buttons, so a tag that still exists keeps its check mark after the rebuild.
void CToolboxFrame::RebuildTagButtons() {
    std::set<CString> tags;
    for (const std::unique_ptr<CGOToolboxItem>& item : m_toolbox.GetFullList())
        for (const CString& tag : item->GetTags())
            if (!IsInternalTag(tag))
                tags.insert(tag);
    std::set<CString> checked;
    for (const auto& button : m_tagBar.GetButtons())
        if (button->IsChecked())
            checked.insert(button->GetText());
    m_tagBar.ClearButtons();
    for (const CString& tag : tags)
        m_tagBar.AddButton(tag)->SetChecked(checked.count(tag) > 0);
    m_tagBar.LayoutButtons(false, false);
}

void CToolboxFrame::ShowList() {
    m_toolbox.ApplyFilter();
}

// Runs as the layout's placed handler. Windows move first, because the surfaces are then fetched
// at the new sizes; a hidden window gives its pane a null surface, with which the filter pane's
// Repaint stops before drawing.
void CToolboxFrame::Place() {
    m_searchBar.SetBounds(ToBounds(m_layout.GetSearchBarRect()));
    PlaceWindow(m_tagWindow, m_layout.GetTagBarRect());
    PlaceWindow(m_filterWindow, m_layout.GetFilterPaneRect());
    PlaceWindow(m_listWindow, m_layout.GetListRect());
    // The surfaces follow the window sizes.
    m_list.SetSurface(m_listWindow.IsVisible() ? m_listWindow.Surface() : nullptr, Presenter(m_listWindow));
    m_tagBar.SetSurface(m_tagWindow.IsVisible() ? m_tagWindow.Surface() : nullptr, Presenter(m_tagWindow));
    m_filterPane.SetSurface(m_filterWindow.IsVisible() ? m_filterWindow.Surface() : nullptr, Presenter(m_filterWindow));
    const float tagHeight = m_layout.GetTagBarRect().Height;
    if (tagHeight != m_tagBarHeight) {
        // Stored before the call, so that a Place reached from within LayoutButtons finds the
        // height already current and does not lay out again.
        m_tagBarHeight = tagHeight;
        m_tagBar.LayoutButtons(true, false);
    }
    if (m_placed)
        m_placed();
}

void CToolboxFrame::OnSearchText(const CString& text) {
    m_toolbox.GetFilter().searchText = text;
    m_toolbox.ApplyFilter();
}

namespace {

// A quick second click on a button toggles it again.
bool IsButtonPress(const WindowMessage& message) {
    return message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONDBLCLK;
}

}  // namespace

void CToolboxFrame::OnTagBarMessage(const WindowMessage& message) {
    if (!IsButtonPress(message))
        return;
    CGOTagButton* button = m_tagBar.ButtonAt(static_cast<float>(message.x), static_cast<float>(message.y));
    if (!button || button->GetText() == "---")
        return;
    button->SetChecked(!button->IsChecked());
    // The list is built afresh from the check marks, so it holds the tags in button order and
    // cannot keep one that was switched off.
    std::vector<CString>& tags = m_toolbox.GetFilter().selectedTags;
    tags.clear();
    for (const auto& tagButton : m_tagBar.GetButtons())
        if (tagButton->IsChecked())
            tags.push_back(tagButton->GetText());
    m_tagBar.Repaint();
    m_toolbox.ApplyFilter();
}

void CToolboxFrame::OnFilterMessage(const WindowMessage& message) {
    if (!IsButtonPress(message))
        return;
    CGraphicsObj* hit = m_filterPane.ButtonAt(static_cast<float>(message.x), static_cast<float>(message.y));
    auto* button = dynamic_cast<CGOFilterButton*>(hit);
    if (!button)
        return;
    ToolboxFilter& filter = m_toolbox.GetFilter();
    // Read before the loop below, which also unchecks the pressed button. With F on, pressing R
    // clears F and sets mode 2; pressing R again finds it checked, so the mode falls back to 0 and
    // no list mode button stays checked.
    const bool on = !button->IsChecked();
    if (button->GetListMode() != 0) {
        // The list modes exclude each other.
        for (const auto& other : m_filterButtons)
            if (other->GetListMode() != 0)
                other->SetChecked(false);
        filter.listMode = on ? button->GetListMode() : 0;
    } else {
        filter.classMask = on ? filter.classMask | button->GetItemClass() : filter.classMask & ~button->GetItemClass();
    }
    button->SetChecked(on);
    m_filterPane.Repaint();
    m_toolbox.ApplyFilter();
}

void CToolboxFrame::OnListMessage(const WindowMessage& message) {
    const float x = static_cast<float>(message.x);
    const float y = static_cast<float>(message.y);
    switch (message.message) {
        case WM_MOUSEWHEEL:
            // A notch is a delta of 120, and fractions count: a delta of 60 at sensitivity 1
            // scrolls 20 pixels.
            m_list.ScrollBy(static_cast<float>(message.delta) / 120.0f * kWheelStep * WheelSensitivity());
            return;
        case WM_LBUTTONDOWN: {
            CGOToolboxItem* item = m_list.ItemAt(x, y);
            // Cleared first, so a press on empty space or on a star cannot leave an item behind
            // for the move handler to drag.
            m_pressed = nullptr;
            if (!item) {
                m_list.SelectItem(nullptr, false);
                return;
            }
            CGOToolboxItemFavouriteBtn& star = item->GetFavouriteButton();
            // Row parts live in content coordinates while the message is in window coordinates.
            // With a scroll offset of -50.6, cut to -50, a press at y 30 becomes 80.
            const PointF content(x, y - static_cast<float>(static_cast<int>(m_list.GetScrollOffset())));
            if (star.IsVisible() && star.HitTest(content)) {
                star.SetChecked(!star.IsChecked());
                // In the favourites list a star change can alter which items belong, so the filter
                // runs again; elsewhere a repaint is enough.
                if (m_toolbox.GetFilter().listMode == 1)
                    m_toolbox.ApplyFilter();
                else
                    m_list.Repaint();
                return;
            }
            m_list.SelectItem(item, true);
            m_pressed = item;
            m_pressX = message.x;
            m_pressY = message.y;
            // Capture keeps moves and the release coming when the pointer leaves the list, which a
            // drag to the schematic needs.
            m_listWindow.SetCapture();
            return;
        }
        case WM_LBUTTONDBLCLK:
            if (CGOToolboxItem* item = m_list.ItemAt(x, y))
                m_toolbox.InsertItem(item, 1);
            return;
        case WM_MOUSEMOVE:
            if (!m_pressed || !(message.flags & MK_LBUTTON))
                return;
            if (m_dragging)
                m_dragImage.DragMove(message.x, message.y);
            else if (std::abs(message.x - m_pressX) > kDragDistance || std::abs(message.y - m_pressY) > kDragDistance)
                BeginItemDrag(message.x, message.y);
            return;
        case WM_LBUTTONUP:
            // Has to run before m_pressed is cleared, since the drop inserts that item.
            if (m_dragging)
                EndItemDrag(message.x, message.y);
            m_pressed = nullptr;
            m_dragging = false;
            m_listWindow.ReleaseCapture();
            return;
        default:
            return;
    }
}

void CToolboxFrame::BeginItemDrag(int x, int y) {
    const RectF row = m_pressed->GetRect();
    const int width = std::max(1, static_cast<int>(row.Width));
    const int height = std::max(1, static_cast<int>(row.Height));
    Gdiplus::Bitmap picture(width, height, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(picture);
        m_pressed->Draw(g, 1.0f, PointF(-row.X, -row.Y));
    }
    m_dragImage.SetImage(picture);
    // The grip is taken from where the button went down, not from where the drag began. A row at
    // content y 120 scrolled by -50 has its top at 70, so a press at 80 grips it 10 pixels down.
    const int rowTop = static_cast<int>(row.Y) + static_cast<int>(m_list.GetScrollOffset());
    m_dragImage.BeginDrag(m_listWindow, m_pressX - static_cast<int>(row.X), m_pressY - rowTop, x, y);
    m_dragging = true;
}

// The coordinates passed in belong to the list window and go unused; the pointer is asked for
// again relative to the schematic window. A release outside that window's client area, or a failed
// query, inserts nothing.
void CToolboxFrame::EndItemDrag(int, int) {
    m_dragImage.EndDrag();
    CSchematicWnd* schematic = m_toolbox.GetSchematicWnd();
    if (!schematic || !m_pressed)
        return;
    // Where the pointer was let go, in the schematic window.
    PointerPosition pointer;
    if (!m_backend.QueryPointer(schematic->GetSafeHwnd(), pointer))
        return;
    const WindowBounds& bounds = schematic->Window().Bounds();
    if (pointer.clientX < 0 || pointer.clientY < 0 || pointer.clientX >= bounds.width ||
        pointer.clientY >= bounds.height)
        return;
    schematic->GetModifier().SetPlacementPoint(
        PointF(static_cast<float>(pointer.clientX), static_cast<float>(pointer.clientY)));
    m_toolbox.InsertItem(m_pressed, 1);
}
