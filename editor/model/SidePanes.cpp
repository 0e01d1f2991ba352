/*
 * Implements two panes that follow a schematic modifier: a row of small pictures, one for each
 * module on the path to the shown one, and a bar with the zoom as text, a list entry and a zoom
 * slider. Each pane attaches to the modifier mutually and passes clicks on to it. The row keeps a
 * picture for each level and a back buffer; changes set m_dirty, and Paint renders again only if
 * it is set or the buffer is missing. The cell geometry derives from the pane's height and the
 * scroll offset, so offset changes go through ScrollBy, which keeps it in range. The bar is
 * simpler: it lays out its items in a row and redraws fully at each Repaint.
 */
#include "editor/model/SidePanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "editor/toolbox/ToolboxLayout.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/win/Window.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// The %g format drops trailing zeros, so 1.50 is recorded as 1.5 and 2.0 as 2.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

constexpr float kScrollBarHeight = 10.0f;

// Tests against an area of the given size at the origin. Touching an edge is not enough, so a cell
// scrolled just out of the pane is left out.
bool Overlaps(const RectF& a, float width, float height) {
    return a.X < width && a.X + a.Width > 0.0f && a.Y < height && a.Y + a.Height > 0.0f;
}

// The amount is added on each side, so the width and height grow by twice as much.
RectF SidePanesGrown(const RectF& r, float by) {
    return RectF(r.X - by, r.Y - by, r.Width + 2.0f * by, r.Height + 2.0f * by);
}

// Only the first rectangle is tested for being empty, because it is the running total and starts
// empty. The second counts even without area, so a child of no size still stretches the bounds.
RectF UnionOf(const RectF& a, const RectF& b) {
    if (!(a.Width > 0.0f || a.Height > 0.0f))
        return b;
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    return RectF(left, top, std::max(a.X + a.Width, b.X + b.Width) - left,
                 std::max(a.Y + a.Height, b.Y + b.Height) - top);
}

// The child of the module that is the component or holds it directly.
CInst* ChildHolding(CInstCustom* module, CInst* component) {
    if (!module || !component)
        return nullptr;
    // At most one level is skipped. For a component C inside module B inside module A, asking A
    // gives B and asking B gives C; anything deeper gives null.
    if (component->GetParent() == module)
        return component;
    CInstCustom* holder = component->GetParent();
    return holder && holder->GetParent() == module ? holder : nullptr;
}

// A disc over the rectangle: its larger side across, centred on it.
RectF DiscOver(const RectF& r) {
    // A rectangle of 40 by 20 at the origin gives a square of 40 at (0, -10). The corners of the
    // rectangle may stick out of the disc.
    const float diameter = std::max(r.Width, r.Height);
    return RectF(r.X + r.Width * 0.5f - diameter * 0.5f, r.Y + r.Height * 0.5f - diameter * 0.5f, diameter, diameter);
}

// The cell's share of the cell size: a picture is fitted inside this inset.
constexpr float kPictureInset = 5.0f;

}  // namespace

CNavigatorPane::CNavigatorPane() = default;
CNavigatorPane::~CNavigatorPane() = default;

void CNavigatorPane::SetModifier(CSchematicModifier* modifier) {
    if (modifier == m_modifier)
        return;
    CSchematicModifier* old = m_modifier;
    // Set before either modifier is called, so a call back into this method with the new modifier
    // ends at the test at the top.
    m_modifier = modifier;
    m_calls.push_back(modifier ? "modifier" : "no modifier");
    // Attaching is mutual; the modifier ignores a pane it already has.
    if (old)
        old->SetNavigator(nullptr);
    if (modifier)
        modifier->SetNavigator(this);
    m_dirty = true;
}

// Drops the pictures without painting. The next Paint renders again because of the dirty flag, and
// Render then sizes the list to the current path. Layout runs because the scroll bar depends on
// the number of levels.
void CNavigatorPane::RebuildLevels() {
    m_calls.push_back("rebuild");
    m_levels.clear();
    Layout();
    m_dirty = true;
}

// Brings a level fully into view by the shortest move, and does nothing if it already is. A level
// out of range is recorded but otherwise ignored.
void CNavigatorPane::ScrollToLevel(int level, bool animate) {
    m_calls.push_back("level " + std::to_string(level) + (animate ? " animated" : ""));
    if (level < 0 || level >= GetLevelCount())
        return;
    const float cell = static_cast<float>(GetCellWidth());
    // For a pane 400 wide and 100 high a cell takes 133. Level 3 at offset 0 then spans 404 to
    // 537, so the row moves by -137. The offset is truncated as in GetCellRect, so both agree on
    // where the cell is.
    const float x = cell * static_cast<float>(level) + 5.0f + std::trunc(m_offset);
    const float right = x + cell;
    float distance = 0.0f;
    if (right > m_width)
        distance = m_width - right;
    else if (x < 0.0f)
        distance = -x;
    if (distance == 0.0f)
        return;
    if (animate)
        ScrollAnimated(distance);
    else
        ScrollBy(distance);
    m_dirty = true;
    Paint();
}

void CNavigatorPane::Refresh(bool currentLevelOnly) {
    m_calls.push_back(currentLevelOnly ? "redraw current" : "redraw all");
    // The pictures are made again from the modules as they are now.
    const size_t current = static_cast<size_t>(std::max(CurrentLevel(), 0));
    // A single level loses just its picture, which UpdateLevelPicture takes as a reason to make it
    // again; the other levels keep theirs. Changes inside a module are not noticed otherwise.
    if (!currentLevelOnly)
        m_levels.clear();
    else if (current < m_levels.size())
        m_levels[current].picture.reset();
    // A move of zero still clamps the offset, which matters when the path has become shorter and
    // the old offset lies beyond its end.
    ScrollBy(0.0f);
    m_dirty = true;
    Paint();
    // The hover display follows what now lies under the pointer.
    PointerPosition pointer;
    if (m_window && m_window->IsCreated() && m_window->Backend().QueryPointer(m_window->Handle(), pointer) &&
        pointer.overWindow)
        RefreshHover([this](const WindowMessage& message) { OnMessage(message); }, pointer.clientX, pointer.clientY);
}

void CNavigatorPane::SetTracking(bool tracking) {
    m_tracking = tracking;
    m_calls.push_back(tracking ? "tracking on" : "tracking off");
}

// Stores the size and lays out again but does not paint; CreateWindow and SetWindowBounds do that
// afterwards.
void CNavigatorPane::SetClientSize(float width, float height) {
    m_width = width;
    m_height = height;
    Layout();
}

// With a modifier attached, the path decides; m_levelCount serves only a pane without one.
int CNavigatorPane::GetLevelCount() const {
    return m_modifier ? static_cast<int>(m_modifier->GetModulePath().size()) : m_levelCount;
}

int CNavigatorPane::CurrentLevel() const {
    return m_modifier ? m_modifier->GetCurrentLevel() : 0;
}

int CNavigatorPane::GetCellWidth() const {
    // The width follows the height at about 4 to 3 and is cut to whole pixels: a height of 90
    // gives 119.
    return static_cast<int>(m_height * 1.33f);
}

// Leaves 10 between cells, 15 above for the label and 8 below for the scroll bar. At a height of
// 100, level 2 lies at x = 276 and is 123 by 77. Truncating the offset keeps the pictures on whole
// pixels while scrolling.
RectF CNavigatorPane::GetCellRect(int level) const {
    const float cell = static_cast<float>(GetCellWidth());
    return RectF(cell * static_cast<float>(level) + 10.0f + std::trunc(m_offset), 15.0f, cell - 10.0f,
                 m_height - 23.0f);
}

// Has the same left edge and width as the cell, in the strip of 15 above it.
RectF CNavigatorPane::GetLabelRect(int level) const {
    const float cell = static_cast<float>(GetCellWidth());
    return RectF(cell * static_cast<float>(level) + 5.0f + std::trunc(m_offset) + 5.0f, 0.0f, cell - 10.0f, 15.0f);
}

float CNavigatorPane::GetContentWidth() const {
    const float cell = static_cast<float>(GetCellWidth());
    return cell * static_cast<float>(GetLevelCount() - 1) + 5.0f + cell;
}

// The offset lies between this value and 0. Four levels at a height of 100 need 537 pixels, so a
// pane 400 wide can scroll to 400 - 537 - 5 = -142. If all levels fit, the result is 0 and the row
// stays put.
float CNavigatorPane::GetMinimumOffset() const {
    return std::min(0.0f, m_width - GetContentWidth() - 5.0f);
}

// Moves the row and returns how far it really went, which is less than asked at either end.
// Callers use a result of zero to skip painting.
float CNavigatorPane::ScrollBy(float dx) {
    // A NaN would stay in the offset for good.
    if (!std::isfinite(dx))
        return 0.0f;
    const float old = m_offset;
    const float minimum = GetMinimumOffset();
    m_offset = std::min(std::max(m_offset + dx, minimum), 0.0f);
    // Runs from 0 at the left end to 1 at the right: an offset of -71 with a minimum of -142 gives
    // 0.5. The test avoids dividing by zero when all levels fit.
    m_positionRatio = minimum == 0.0f ? 0.0f : std::clamp(m_offset / minimum, 0.0f, 1.0f);
    if (m_offset != old)
        m_dirty = true;
    return m_offset - old;
}

void CNavigatorPane::ScrollAnimated(float distance) {
    m_steps.clear();
    // An infinite distance never halves below a pixel.
    if (!std::isfinite(distance))
        return;
    float step = distance;
    bool last = false;
    while (!last) {
        // The last step repeats the one before it instead of halving again, so the steps add up to
        // the full distance: 10 is covered by 5, 2.5, 1.25, 0.625 and 0.625. A distance of one
        // pixel or less is a single step.
        last = std::fabs(step) <= 1.0f;
        if (!last)
            step *= 0.5f;
        m_steps.push_back(step);
        ScrollBy(step);
        // Each step is painted before the next is taken, so the whole move finishes within this
        // call.
        Paint();
    }
}

bool CNavigatorPane::CreateWindow(NativeWindowId parent, const WindowBounds& bounds, WindowBackend& backend) {
    m_window = std::make_unique<PlatformWindow>(backend);
    // Set before Create, so that messages sent during creation already reach the pane.
    m_window->SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
    if (!m_window->Create(parent, bounds, true, 0xF0F0F0)) {
        // Other methods take a non-null m_window as a usable window, so a failed one must not
        // stay.
        m_window.reset();
        return false;
    }
    SetClientSize(static_cast<float>(bounds.width), static_cast<float>(bounds.height));
    m_dirty = true;
    Paint();
    return true;
}

void CNavigatorPane::SetWindowBounds(const WindowBounds& bounds) {
    if (!m_window)
        return;
    m_window->SetBounds(bounds);
    SetClientSize(static_cast<float>(bounds.width), static_cast<float>(bounds.height));
    // A new size changes both the cell width and the lowest offset, so the offset is clamped again
    // before painting.
    ScrollBy(0.0f);
    m_dirty = true;
    Paint();
}

// Brings the window up to date from the back buffer. Without changes this is a plain copy, so it
// is cheap to call often. Changes must set m_dirty first, or the old picture is shown again.
void CNavigatorPane::Paint() {
    if (!m_window || !m_window->IsCreated())
        return;
    if (m_dirty || !m_backBuffer)
        Render();
    Gdiplus::Bitmap* surface = m_window->Surface();
    // Render drops the buffer when the pane is smaller than one pixel, so it can still be missing
    // here.
    if (!surface || !m_backBuffer)
        return;
    {
        // The enclosing block ends the Graphics before Present, so nothing is still drawing on the
        // surface when it is shown.
        Gdiplus::Graphics g(*surface);
        g.DrawImage(*m_backBuffer, 0, 0);
    }
    m_window->Present({0, 0, m_window->Bounds().width, m_window->Bounds().height});
}

// Returns -1 for the gaps between cells, the label strip and the scroll bar. The right and bottom
// edges do not belong to a cell.
int CNavigatorPane::LevelAt(float x, float y) const {
    for (int level = 0; level < GetLevelCount(); ++level) {
        const RectF cell = GetCellRect(level);
        if (x >= cell.X && x < cell.X + cell.Width && y >= cell.Y && y < cell.Y + cell.Height)
            return level;
    }
    return -1;
}

void CNavigatorPane::OnMessage(const WindowMessage& message) {
    const float x = static_cast<float>(message.x);
    const float y = static_cast<float>(message.y);
    switch (message.message) {
        case WM_LBUTTONDOWN: {
            const int level = LevelAt(x, y);
            // A click on the level already shown does nothing. The pane does not change its own
            // state here; it only asks the modifier to go there.
            if (level >= 0 && m_modifier && level != m_modifier->GetCurrentLevel())
                m_modifier->GoToLevel(level);
            return;
        }
        case WM_MOUSEWHEEL:
            // Windows reports 120 for one notch of the wheel, so a notch moves the row by
            // kWheelStep. At either end nothing moves and nothing is painted.
            if (ScrollBy(static_cast<float>(message.delta) / 120.0f * kWheelStep) != 0.0f)
                Paint();
            return;
        case WM_MOUSEMOVE:
            SetHoverLevel(LevelAt(x, y));
            return;
        case WM_MOUSELEAVE:
            SetHoverLevel(-1);
            return;
        default:
            return;
    }
}

void CNavigatorPane::SetHoverLevel(int level) {
    // Mouse moves arrive in quick succession, mostly within one cell; only a change of level is
    // worth a new rendering.
    if (level == m_hoverLevel)
        return;
    m_hoverLevel = level;
    m_dirty = true;
    Paint();
}

void CNavigatorPane::Layout() {
    m_scrollBar = RectF(0.0f, m_height - kScrollBarHeight, m_width, kScrollBarHeight);
    const float content = GetContentWidth();
    // The share of the row that fits: 400 of 537 pixels is about 0.74. A value of 1 means that
    // everything fits, and DrawScrollBar then draws nothing.
    m_visibleFraction = content > 0.0f ? std::clamp(m_width / content, 0.0f, 1.0f) : 1.0f;
}

// Draws the pane into the back buffer in two passes over the levels, first the cells and then the
// marks. It also fills in the discs and the visible area that the getters report.
void CNavigatorPane::Render() {
    const int width = static_cast<int>(m_width);
    const int height = static_cast<int>(m_height);
    m_dirty = false;
    if (width < 1 || height < 1) {
        m_backBuffer.reset();
        return;
    }
    if (!m_backBuffer || static_cast<int>(m_backBuffer->GetWidth()) != width ||
        static_cast<int>(m_backBuffer->GetHeight()) != height)
        m_backBuffer = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(*m_backBuffer);
    g.FillRectangle(Gdiplus::SolidBrush(0xFFF0F0F0), RectF(0.0f, 0.0f, m_width, m_height));
    const int count = GetLevelCount();
    // Levels that remain keep their pictures, while added ones start empty.
    m_levels.resize(static_cast<size_t>(std::max(count, 0)));
    const int current = CurrentLevel();
    const Gdiplus::Pen frame(0xFFD7D7D7, 1.0f);
    const Gdiplus::Pen hoverFrame(kHoverFrameColour, 1.0f);
    int first = -1;
    int last = -1;
    for (int level = 0; level < count; ++level) {
        LevelPicture& picture = m_levels[static_cast<size_t>(level)];
        // Cleared for cells out of view as well, because DrawWirelessLine looks at all levels and
        // would otherwise join discs from an earlier rendering.
        picture.nextDisc = picture.wirelessDisc = RectF(0, 0, 0, 0);
        const RectF cell = GetCellRect(level);
        if (!Overlaps(cell, m_width, m_height))
            continue;
        if (first < 0)
            first = level;
        last = level;
        g.FillRectangle(Gdiplus::SolidBrush(level == current ? 0xFFFAFAFA : 0xFFE6E6E6), cell);
        // Must come before the marks, which use the zoom and bounds set here to find their place
        // in the cell.
        UpdateLevelPicture(level);
        if (picture.picture)
            g.DrawImage(*picture.picture, cell.X, cell.Y);
        DrawLevelLabels(g, level);
        // A click on a hovered cell shows its level: its frame says so.
        const bool hovered = level == m_hoverLevel && level != current;
        g.DrawRectangle(hovered ? hoverFrame : frame, SidePanesGrown(cell, 1.0f));
    }
    // A second loop, because an arrow reaches up to the next cell, whose frame would be drawn over
    // its tip. With no cell in view, first is -1 and the loop does not run.
    for (int level = first; level >= 0 && level <= last; ++level) {
        if (level + 1 < count)
            MarkNextLevel(g, level);
        MarkWireless(g, level);
    }
    DrawWirelessLine(g);
    m_visibleArea = RectF(0, 0, 0, 0);
    if (current >= first && current <= last && first >= 0)
        ShadeVisibleArea(g);
    DrawScrollBar(g);
}

float CNavigatorPane::GetLevelZoom(int level) const {
    if (level < 0 || static_cast<size_t>(level) >= m_levels.size())
        return 1.0f;
    return m_levels[static_cast<size_t>(level)].zoom;
}

// Converts grid units in a level's module to pane pixels. Take a cell at (10, 15) of 123 by 77 and
// content of 50 by 20 from the origin: the zoom is 2.26, the content becomes 113 by 45.2, and its
// corner lands at (15, 30.9).
PointF CNavigatorPane::LevelPoint(int level, const PointF& grid) const {
    const RectF cell = GetCellRect(level);
    if (level < 0 || static_cast<size_t>(level) >= m_levels.size())
        return PointF(cell.X, cell.Y);
    const LevelPicture& picture = m_levels[static_cast<size_t>(level)];
    const float zoom = picture.zoom;
    // The content is centred in the cell.
    const float left = cell.X + (cell.Width - picture.bounds.Width * zoom) * 0.5f;
    const float top = cell.Y + (cell.Height - picture.bounds.Height * zoom) * 0.5f;
    return PointF(left + (grid.X - picture.bounds.X) * zoom, top + (grid.Y - picture.bounds.Y) * zoom);
}

// An empty rectangle means that the last rendering drew no such mark, for instance because the
// cell was out of view.
RectF CNavigatorPane::GetNextLevelDisc(int level) const {
    if (level < 0 || static_cast<size_t>(level) >= m_levels.size())
        return RectF(0, 0, 0, 0);
    return m_levels[static_cast<size_t>(level)].nextDisc;
}

RectF CNavigatorPane::GetWirelessDisc(int level) const {
    if (level < 0 || static_cast<size_t>(level) >= m_levels.size())
        return RectF(0, 0, 0, 0);
    return m_levels[static_cast<size_t>(level)].wirelessDisc;
}

// Makes a level's picture unless the present one shows the same module at the same size. Edits
// inside the module do not change either, so Refresh has to drop the picture.
void CNavigatorPane::UpdateLevelPicture(int level) {
    LevelPicture& picture = m_levels[static_cast<size_t>(level)];
    const std::vector<CInstCustom*> path = m_modifier ? m_modifier->GetModulePath() : std::vector<CInstCustom*>();
    CInstCustom* module = static_cast<size_t>(level) < path.size() ? path[static_cast<size_t>(level)] : nullptr;
    const RectF cell = GetCellRect(level);
    const int width = std::max(1, static_cast<int>(cell.Width));
    const int height = std::max(1, static_cast<int>(cell.Height));
    if (picture.module == module && picture.picture && static_cast<int>(picture.picture->GetWidth()) == width &&
        static_cast<int>(picture.picture->GetHeight()) == height)
        return;
    // Reset before the return below, so a level without a module keeps no picture, zoom or bounds
    // of an earlier one.
    picture.module = module;
    picture.bounds = RectF(0, 0, 0, 0);
    picture.zoom = 1.0f;
    picture.picture.reset();
    if (!module)
        return;
    // Bounds at a zoom of 1 are in grid units, the units that LevelPoint expects.
    for (CInst* child : module->GetContents().m_insts)
        picture.bounds = UnionOf(picture.bounds, child->GetBoundsRect(1.0f));
    if (picture.bounds.Width > 0.0f && picture.bounds.Height > 0.0f) {
        // The tighter direction decides. For content of 50 by 20 in a cell of 123 by 77, that is
        // the smaller of 113 / 50 = 2.26 and 67 / 20 = 3.35.
        const float zoom = std::min((cell.Width - 2.0f * kPictureInset) / picture.bounds.Width,
                                    (cell.Height - 2.0f * kPictureInset) / picture.bounds.Height);
        // A cell smaller than its insets gives a negative zoom; 1 is then kept, so the divisions
        // below stay valid.
        if (std::isfinite(zoom) && zoom > 0.0f)
            picture.zoom = zoom;
    }
    picture.picture = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(*picture.picture);
    const SmoothingScope smoothing(g, false);
    // LevelPoint reads the bounds and zoom just stored, so it cannot be asked sooner. It answers
    // in pane pixels, hence the cell's corner is subtracted below.
    const PointF corner = LevelPoint(level, PointF(picture.bounds.X, picture.bounds.Y));
    const float zoom = picture.zoom;
    // Grid offsets that put the content's corner at its place in the cell.
    const float x = (corner.X - cell.X) / zoom - picture.bounds.X;
    const float y = (corner.Y - cell.Y) / zoom - picture.bounds.Y;
    for (CInst* child : module->GetContents().m_insts)
        child->Draw(g, x, y, zoom);
}

void CNavigatorPane::DrawLevelLabels(Gdiplus::Graphics& g, int level) {
    const std::vector<CInstCustom*> path = m_modifier ? m_modifier->GetModulePath() : std::vector<CInstCustom*>();
    CInstCustom* module = static_cast<size_t>(level) < path.size() ? path[static_cast<size_t>(level)] : nullptr;
    // The first level shows the root label and not the label of its module, as does a level
    // without a module.
    CString label = RootLabel();
    if (level > 0 && module)
        label = module->GetLabel();
    const SmoothingScope smoothing(g, true);
    if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(20, 9.0f))
        DrawStringInRect(g, GetLabelRect(level), label, *font, level == CurrentLevel() ? 0xFF6496DC : 0xFF6E6E6E, 1, 2,
                         false);
    if (!m_modifier)
        return;
    const CString bookmark = m_modifier->GetModulePathLabel(level);
    if (bookmark.IsEmpty())
        return;
    const RectF cell = GetCellRect(level);
    if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(21, 8.0f))
        DrawStringInRect(g, RectF(cell.X + 2.0f, cell.Y + 2.0f, cell.Width - 4.0f, cell.Height - 4.0f), bookmark, *font,
                         0xFF404040, 2, 2, false);
}

// Places a component's bounds in a cell and grows them by 5 grid units, so the margin shrinks
// along with the picture.
RectF CNavigatorPane::MarkRect(int level, const RectF& gridBounds) const {
    const float zoom = GetLevelZoom(level);
    const PointF corner = LevelPoint(level, PointF(gridBounds.X, gridBounds.Y));
    return SidePanesGrown(RectF(corner.X, corner.Y, gridBounds.Width * zoom, gridBounds.Height * zoom), 5.0f * zoom);
}

// Circles the spot in this level where the next module on the path sits and draws an arrow from
// there to the next cell. The last level has no next module and gets neither.
void CNavigatorPane::MarkNextLevel(Gdiplus::Graphics& g, int level) {
    if (!m_modifier)
        return;
    const std::vector<CInstCustom*> path = m_modifier->GetModulePath();
    if (static_cast<size_t>(level) + 1 >= path.size())
        return;
    CInstCustom* next = path[static_cast<size_t>(level) + 1];
    const RectF disc = DiscOver(MarkRect(level, next->GetBoundsRect(1.0f)));
    m_levels[static_cast<size_t>(level)].nextDisc = disc;
    const RectF cell = GetCellRect(level);
    {
        const SmoothingScope smoothing(g, false);
        // A disc near the edge of the content can reach over the cell's border, so it is cut off
        // there.
        g.SetClip(cell);
        g.FillEllipse(Gdiplus::SolidBrush(0x60FFFFFF), disc);
        g.DrawEllipse(Gdiplus::Pen(0xFFA0A0A0, 1.0f), disc);
        g.ResetClip();
    }
    // From the disc to the next cell, no longer clipped.
    const float y = disc.Y + disc.Height * 0.5f;
    const float from = disc.X + disc.Width;
    const float to = GetCellRect(level + 1).X;
    g.DrawLine(Gdiplus::Pen(0xFFA0A0A0, 1.0f), from, y, to - 3.0f, y);
    const PointF head[3] = {PointF(to, y), PointF(to - 3.0f, y - 3.0f), PointF(to - 3.0f, y + 3.0f)};
    // With a tension of 0 the closed curve has straight sides, so this is a plain triangle.
    g.FillClosedCurve(Gdiplus::SolidBrush(0xFFA0A0A0), head, 3, 0.0f, Gdiplus::FillModeAlternate);
}

// Circles the wireless target in a level, or the source if the target is not there. A component
// inside a module on the path would match twice, once through its holder and once directly; only
// the deeper cell marks it. For path A, B and a target in B, the cell of A stays unmarked.
void CNavigatorPane::MarkWireless(Gdiplus::Graphics& g, int level) {
    if (!m_modifier || !m_modifier->IsWirelessNavigationActive() || !m_modifier->GetEngine())
        return;
    EngineServices* services = m_modifier->GetEngine()->GetServices();
    if (!services)
        return;
    const std::vector<CInstCustom*> path = m_modifier->GetModulePath();
    // Valid without a test, since Render passes only levels below the count, which is the length
    // of this same path.
    CInstCustom* module = path[static_cast<size_t>(level)];
    CInst* marked = ChildHolding(module, services->m_wirelessTarget);
    CInst* component = services->m_wirelessTarget;
    if (!marked) {
        component = services->m_wirelessSource;
        marked = ChildHolding(module, component);
    }
    if (!marked)
        return;
    // The next cell shows it.
    if (static_cast<size_t>(level) + 1 < path.size() && ChildHolding(path[static_cast<size_t>(level) + 1], component))
        return;
    const RectF disc = DiscOver(MarkRect(level, marked->GetBoundsRect(1.0f)));
    m_levels[static_cast<size_t>(level)].wirelessDisc = disc;
    const SmoothingScope smoothing(g, false);
    g.SetClip(GetCellRect(level));
    g.FillEllipse(Gdiplus::SolidBrush(0x286482DC), disc);
    g.DrawEllipse(Gdiplus::Pen(0xFF6496DC, 1.0f), disc);
    g.ResetClip();
}

// Joins the first two wireless discs found from left to right. Fewer than two means that the other
// end is out of view or marked nowhere, and no line is drawn.
void CNavigatorPane::DrawWirelessLine(Gdiplus::Graphics& g) {
    std::vector<RectF> discs;
    for (const LevelPicture& level : m_levels)
        if (level.wirelessDisc.Width > 0.0f)
            discs.push_back(level.wirelessDisc);
    if (discs.size() < 2)
        return;
    const RectF& a = discs[0];
    const RectF& b = discs[1];
    Gdiplus::GraphicsPath outside;
    outside.AddEllipse(a);
    outside.AddEllipse(b);
    // The whole pane is set as the clip first and the discs are then cut out, so the line from
    // centre to centre shows only between the rims.
    g.SetClip(RectF(0.0f, 0.0f, m_width, m_height));
    g.SetClip(outside, Gdiplus::CombineModeExclude);
    g.DrawLine(Gdiplus::Pen(0xFF6496DC, 1.0f), a.X + a.Width * 0.5f, a.Y + a.Height * 0.5f, b.X + b.Width * 0.5f,
               b.Y + b.Height * 0.5f);
    g.ResetClip();
}

// Shows in the current cell which part of the sheet the window displays, by shading the rest and
// framing the part.
void CNavigatorPane::ShadeVisibleArea(Gdiplus::Graphics& g) {
    const int current = CurrentLevel();
    const RectF cell = GetCellRect(current);
    CSchematicWnd* window = m_modifier ? m_modifier->GetWindow() : nullptr;
    CInstCustom* shown = m_modifier ? m_modifier->GetShownModule() : nullptr;
    if (window && shown) {
        const WindowBounds& client = window->Window().Bounds();
        const RectF sheet = m_modifier->GetVisibleSheetRect(
            RectF(0.0f, 0.0f, static_cast<float>(client.width), static_cast<float>(client.height)));
        const float zoom = m_modifier->GetZoom();
        if (zoom > 0.0f && sheet.Width > 0.0f && sheet.Height > 0.0f) {
            const float levelZoom = GetLevelZoom(current);
            // Dividing by the window's zoom turns sheet pixels into grid units: 200 at a zoom of 8
            // is 25. LevelPoint then scales that to the cell.
            const PointF corner = LevelPoint(current, PointF(sheet.X / zoom, sheet.Y / zoom));
            m_visibleArea = RectF(corner.X, corner.Y, sheet.Width / zoom * levelZoom, sheet.Height / zoom * levelZoom);
            const RectF grown = SidePanesGrown(cell, 1.0f);
            g.SetClip(grown);
            g.SetClip(m_visibleArea, Gdiplus::CombineModeExclude);
            g.FillRectangle(Gdiplus::SolidBrush(0x14808080), grown);
            g.ResetClip();
            // The window can show more of the sheet than the cell's content covers, so the frame
            // is cut at the cell.
            g.SetClip(cell);
            g.DrawRectangle(Gdiplus::Pen(0x4B4078FF, 1.0f), m_visibleArea);
            g.ResetClip();
        }
    }
    // Drawn in any case, so the current cell stands out even without a window to take the visible
    // area from.
    g.DrawRectangle(Gdiplus::Pen(0xFF6496DC, 1.0f), SidePanesGrown(cell, 1.0f));
}

void CNavigatorPane::DrawScrollBar(Gdiplus::Graphics& g) {
    if (!(m_visibleFraction < 1.0f))
        return;
    const RectF bar = m_scrollBar;
    // At least 10 pixels wide, however long the row. The thumb travels over what the bar leaves
    // free: with a bar of 400, a thumb of 300 and a ratio of 0.5, it starts at 50.
    const float thumb = std::max(10.0f, bar.Width * m_visibleFraction);
    const float x = bar.X + (bar.Width - thumb) * m_positionRatio;
    g.FillRectangle(Gdiplus::SolidBrush(0xFFE1E1E1), RectF(bar.X, bar.Y + 3.0f, bar.Width, bar.Height - 6.0f));
    g.FillRectangle(Gdiplus::SolidBrush(0xFFB4B4B4), RectF(x, bar.Y + 3.0f, thumb, bar.Height - 6.0f));
}

// Maps the slider exponentially onto zooms from 1 to 200, so equal steps feel alike at both ends.
// Position 0 gives 1, 0.5 gives 1 + 9 * 199 / 99 = 19.09, and 1 gives 200. NaN and infinity count
// as 0.
float ZoomForPosition(float position) {
    const float p = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
    return static_cast<float>(1.0 + (std::pow(100.0, static_cast<double>(p)) - 1.0) * 199.0 / 99.0);
}

// The inverse of ZoomForPosition: 19.09 gives 0.5. Zooms outside 1 to 200 end up at the nearer
// end, and the test keeps the logarithm away from values it is not defined for.
float ZoomPosition(float zoom) {
    const double inner = (static_cast<double>(zoom) - 1.0) / 199.0 * 99.0 + 1.0;
    if (!std::isfinite(inner) || inner <= 0.0)
        return 0.0f;
    return std::clamp(static_cast<float>(std::log(inner) / std::log(100.0)), 0.0f, 1.0f);
}

namespace {

constexpr float kTopBarHeight = 30.0f;

// Shrinks the row from the left by an item placed there with its own width.
void PlaceRowItem(CGraphicsObj& item, RectF& row, float height) {
    // A hidden item takes no room, and the items after it move up.
    if (!item.IsVisible())
        return;
    const RectF own = item.GetRect();
    item.SetRect(RectF(row.X, row.Y + (row.Height - height) * 0.5f, own.Width, height));
    row.X += own.Width + 10.0f;
    row.Width -= own.Width + 10.0f;
}

}  // namespace

// The positions given here do not matter, as Layout places the row items. Their widths are kept,
// and so are the heights of the zoom text and the slider.
CPropertyPane::CPropertyPane()
    : m_topBar(RectF(0, 0, 0, kTopBarHeight)),
      m_zoomText(RectF(0, 0, 44, 16)),
      m_list(RectF(0, 0, 90, 20)),
      m_zoomControl(RectF(0, 0, 120, 14)),
      m_filler(RectF(0, 0, 0, 0)),
      m_modifierItem(RectF(0, 0, 0, 0)) {
    m_topBar.SetVisible(false);
    m_modifierItem.SetVisible(false);
}

CPropertyPane::~CPropertyPane() = default;

void CPropertyPane::SetModifier(CSchematicModifier* modifier) {
    if (modifier == m_modifier)
        return;
    CSchematicModifier* old = m_modifier;
    m_modifier = modifier;
    m_calls.push_back(modifier ? "modifier" : "no modifier");
    if (old)
        old->SetPropertyPanel(nullptr);
    if (modifier) {
        modifier->SetPropertyPanel(this);
        m_modifierItem.SetVisible(true);
        m_switchedOn[0] = m_switchedOn[1] = false;
        // A redraw is needed only when coming back from the detached state, which is drawn in
        // grey.
        if (m_detached) {
            m_detached = false;
            Repaint();
        }
        return;
    }
    // Sent while the list entry and the switches still have their old values, so a listener that
    // reads them sees the state before the detachment.
    if (m_notify)
        m_notify(kNotificationCode, 1, CString(), CString());
    m_modifierItem.SetVisible(false);
    m_listEntry = -1;
    m_switchedOn[0] = m_switchedOn[1] = true;
    m_detached = true;
    Layout();
    Repaint();
}

// Takes over a zoom for display and does not pass it to the modifier, so ZoomFromControl can cause
// this call without going in circles. The position is stored, not the zoom, so the text can only
// show values from 1 to 200.
void CPropertyPane::SetZoom(float zoom) {
    m_calls.push_back("zoom " + Number(zoom));
    m_zoomPosition = ZoomPosition(zoom);
    Repaint();
}

void CPropertyPane::SetItem(int item, int frontPanelEdit) {
    m_calls.push_back("item " + std::to_string(item) + " " + std::to_string(frontPanelEdit));
    // A negative item leaves the list box empty when painted.
    m_listEntry = item;
    m_frontPanelEdit = frontPanelEdit;
    Layout();
    Repaint();
}

void CPropertyPane::SetClientSize(float width, float height) {
    m_width = width;
    m_height = height;
}

// Places the visible items from left to right with gaps of 10, and the filler takes the rest. In a
// pane 400 wide the text starts at 10, the list at 64, the slider at 164 and the filler at 294
// with a width of 96.
void CPropertyPane::Layout() {
    const float bar = m_topBar.IsVisible() ? kTopBarHeight : 0.0f;
    if (m_topBar.IsVisible())
        m_topBar.SetRect(RectF(0.0f, 0.0f, m_width, kTopBarHeight));
    const float top = m_topBar.IsVisible() ? kTopBarHeight : 1.0f;
    RectF row(10.0f, top, m_width - 20.0f, m_height - bar - 1.0f);
    PlaceRowItem(m_zoomText, row, m_zoomText.GetRect().Height);
    PlaceRowItem(m_list, row, row.Height - 2.0f);
    PlaceRowItem(m_zoomControl, row, m_zoomControl.GetRect().Height);
    m_filler.SetRect(row);
}

void CPropertyPane::Repaint() {
    // Counted before the test, so requests without a window count too.
    ++m_repaints;
    if (!m_window || !m_window->IsCreated() || !m_window->Surface())
        return;
    {
        Gdiplus::Graphics g(*m_window->Surface());
        g.FillRectangle(Gdiplus::SolidBrush(0xFFF0F0F0), RectF(0.0f, 0.0f, m_width, m_height));
        if (m_topBar.IsVisible())
            g.FillRectangle(Gdiplus::SolidBrush(0xFFE1E1E1), m_topBar.GetRect());
        const SmoothingScope smoothing(g, true);
        const Gdiplus::ARGB text = m_detached ? 0xFFA0A0A0 : 0xFF404040;
        if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(19, 8.0f)) {
            if (m_zoomText.IsVisible()) {
                CString zoom;
                // A zoom of 8 reads as 100%, and the range from 1 to 200 as 13% to 2500%. Rounding
                // matters, because the way through the slider position can end just below a whole
                // number.
                zoom.Format("%d%%", static_cast<int>(std::lround(ZoomForPosition(m_zoomPosition) / 8.0f * 100.0f)));
                DrawStringInRect(g, m_zoomText.GetRect(), zoom, *font, text, 2, 1, false);
            }
            if (m_list.IsVisible()) {
                const RectF r = m_list.GetRect();
                g.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), r);
                g.DrawRectangle(Gdiplus::Pen(0xFFB4B4B4, 1.0f), r);
                if (m_listEntry >= 0) {
                    CString entry;
                    entry.Format("Item %d", m_listEntry);
                    DrawStringInRect(g, RectF(r.X + 4.0f, r.Y, r.Width - 8.0f, r.Height), entry, *font, text, 0, 1,
                                     false);
                }
            }
        }
        if (m_zoomControl.IsVisible()) {
            const RectF r = m_zoomControl.GetRect();
            const float mid = r.Y + r.Height * 0.5f;
            g.FillRectangle(Gdiplus::SolidBrush(0xFFC8C8C8), RectF(r.X, mid - 1.0f, r.Width, 2.0f));
            // The knob's centre covers the full width, so at either end half of it reaches 5
            // pixels past the track. The hit test in OnMessage allows for that.
            const float knob = r.X + r.Width * m_zoomPosition;
            g.FillEllipse(Gdiplus::SolidBrush(m_detached ? 0xFFB4B4B4 : 0xFF6496DC),
                          RectF(knob - 5.0f, mid - 5.0f, 10.0f, 10.0f));
        }
    }
    m_window->Present({0, 0, m_window->Bounds().width, m_window->Bounds().height});
}

bool CPropertyPane::CreateWindow(NativeWindowId parent, const WindowBounds& bounds, WindowBackend& backend) {
    m_window = std::make_unique<PlatformWindow>(backend);
    m_window->SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
    if (!m_window->Create(parent, bounds, true, 0xF0F0F0)) {
        m_window.reset();
        return false;
    }
    SetClientSize(static_cast<float>(bounds.width), static_cast<float>(bounds.height));
    // Needs the client size from the line before, and Repaint needs the rectangles that are set
    // here.
    Layout();
    Repaint();
    return true;
}

void CPropertyPane::SetWindowBounds(const WindowBounds& bounds) {
    if (!m_window)
        return;
    m_window->SetBounds(bounds);
    SetClientSize(static_cast<float>(bounds.width), static_cast<float>(bounds.height));
    Layout();
    Repaint();
}

void CPropertyPane::ZoomFromControl(int x) {
    const RectF r = m_zoomControl.GetRect();
    // A slider without width would mean dividing by zero.
    if (!m_modifier || !(r.Width > 0.0f))
        return;
    // Clamped, so dragging past an end holds the end value. With the slider at 164 and 120 wide, x
    // = 224 gives 0.5, a zoom of 19.09 and the text 239%. The knob itself moves only when SetZoom
    // is called on this pane.
    const float position = std::clamp((static_cast<float>(x) - r.X) / r.Width, 0.0f, 1.0f);
    m_modifier->SetZoom(ZoomForPosition(position), true);
}

void CPropertyPane::OnMessage(const WindowMessage& message) {
    switch (message.message) {
        case WM_LBUTTONDOWN: {
            const RectF r = m_zoomControl.GetRect();
            const float x = static_cast<float>(message.x);
            const float y = static_cast<float>(message.y);
            if (!m_zoomControl.IsVisible() || x < r.X - 5.0f || x > r.X + r.Width + 5.0f || y < r.Y - 3.0f ||
                y > r.Y + r.Height + 3.0f)
                return;
            m_zoomDragging = true;
            // Capturing the mouse keeps the drag going when the pointer leaves the pane.
            m_window->SetCapture();
            ZoomFromControl(message.x);
            return;
        }
        case WM_MOUSEMOVE:
            // The button is tested as well as the flag, so a move without it held changes nothing
            // even if its release did not arrive here.
            if (m_zoomDragging && (message.flags & MK_LBUTTON))
                ZoomFromControl(message.x);
            return;
        case WM_LBUTTONUP:
            if (m_zoomDragging) {
                m_zoomDragging = false;
                m_window->ReleaseCapture();
            }
            return;
        default:
            return;
    }
}
