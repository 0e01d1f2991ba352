/*
 * Keeps the state of editing a module's front panel: the panel being edited, its items and
 * wireless groups, the selection and the way back from entered sub-modules. SetShownModule and
 * SetPanelModule choose the panel and have Collect fill the lists; hit tests, selection, geometry
 * and drawing then work on those. Item areas are in unscaled panel units, z turns them into
 * pixels, and GetPanelOrigin gives the place of the panel's corner for points that come in. Later
 * items count as lying on top, so the search for the item or group under a point runs backwards.
 */
#include "editor/FrontPanelEditOverlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/Preferences.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "editor/GuiItemRefOps.h"
#include "engine/Synth.h"
#include "platform/crt/Format.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr int kLabelTextStyle = 22;
// Left, top, right, bottom: the bits used by an item's edge flags and by the panel's snap bits.
constexpr std::array<int, 4> kSideBits = {1, 2, 4, 8};

bool IsEmptyArea(const RectF& r) { return r.Width == 0.0f && r.Height == 0.0f; }

// Left and top edges belong to the rectangle, right and bottom do not, so two items side by side
// do not both claim their shared edge.
bool Contains(const RectF& r, const PointF& p) {
    return r.X <= p.X && p.X < r.X + r.Width && r.Y <= p.Y && p.Y < r.Y + r.Height;
}

bool ContainsRect(const RectF& outer, const RectF& inner) {
    return outer.X <= inner.X && outer.Y <= inner.Y && inner.X + inner.Width <= outer.X + outer.Width &&
           inner.Y + inner.Height <= outer.Y + outer.Height;
}

bool Overlaps(const RectF& a, const RectF& b) {
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

RectF Union(const RectF& a, const RectF& b) {
    // An empty rectangle is neutral, so callers can start from {} and add to it: {} with {5, 5, 2,
    // 2} gives {5, 5, 2, 2} and is not stretched to the corner at 0.
    if (IsEmptyArea(a))
        return b;
    if (IsEmptyArea(b))
        return a;
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return {left, top, right - left, bottom - top};
}

// A negative amount shrinks: {0, 0, 10, 10} by -1 gives {1, 1, 8, 8}.
RectF Grown(const RectF& r, float by) { return {r.X - by, r.Y - by, r.Width + 2 * by, r.Height + 2 * by}; }

RectF Moved(const RectF& r, const PointF& by) { return {r.X + by.X, r.Y + by.Y, r.Width, r.Height}; }

// Two decimals, halves away from zero.
double RoundTwoDecimals(double value) {
    return std::trunc(value * 100.0 + (value >= 0.0 ? 0.5 : -0.5)) / 100.0;
}

std::vector<GuiItemRef*> ItemsBelow(CInst* component) {
    std::vector<GuiItemRef*> items;
    if (component && !component->m_outputs.empty())
        component->m_outputs[0]->L2R_GetGuiItems(component->NewTriggerId(), items);
    return items;
}

// The place of the group's input among the targets of its output, or -1 when the group is empty or
// the input is no longer connected there.
int TargetPlace(const GuiGroupRef& group) {
    if (group.IsEmpty())
        return -1;
    const auto& targets = group.output->m_targets;
    const auto found = std::find(targets.begin(), targets.end(), group.input);
    return found == targets.end() ? -1 : static_cast<int>(found - targets.begin());
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and navigation.

void CFrontPanelEditOverlay::Clear() {
    // Leaves m_shownModule and m_hidden alone; SetShownModule stores its own module afterwards.
    m_panelModule = CInstHandle();
    m_panelGui = nullptr;
    m_items.clear();
    m_selection.clear();
    m_groups.clear();
    m_pickedGroup = {};
    m_history.clear();
}

void CFrontPanelEditOverlay::SetShownModule(const CInstHandle& module) {
    if (module.IsEmpty()) {
        Clear();
        m_shownModule = module;
        return;
    }
    // Showing the same module again keeps the entered sub-module, selection and history. A new one
    // must be stored before SetPanelModule runs, which compares against m_shownModule to pick the
    // panel.
    if (!(module == m_shownModule) || m_panelModule.IsEmpty()) {
        m_shownModule = module;
        SetPanelModule(module);
        m_hidden = false;
    }
    m_shownModule = module;
}

void CFrontPanelEditOverlay::Collect(CInstModuleGui* gui) {
    m_panelGui = gui;
    m_items.clear();
    m_groups.clear();
    if (!gui)
        return;
    std::vector<GuiItemRef*> found;
    gui->CollectGuiItems(found);
    for (const GuiItemRef* item : found) {
        if (item)
            m_items.push_back(*item);
    }
    std::vector<CInstWirelessIn*> inputs;
    CInstWirelessOut* output = nullptr;
    gui->GetWirelessTargets(inputs, output);
    for (CInstWirelessIn* input : inputs)
        m_groups.push_back({input, output});
}

void CFrontPanelEditOverlay::SetPanelModule(const CInstHandle& module) {
    CInstCustom* panelModule = AsModule(module);
    if (!panelModule) {
        Clear();
        return;
    }
    CInstCustom* shown = AsModule(m_shownModule);
    CInstModuleGui* gui = nullptr;
    // The shown module edits the panel it is showing now. An entered sub-module offers its first
    // panel of the kind the shown module displays, properties or front.
    if (module == m_shownModule)
        gui = panelModule->m_currentGui;
    else if (shown && shown->ShowsPropertiesPanel())
        gui = panelModule->FindFirstPropertiesPanel();
    else
        gui = panelModule->FindFirstFrontPanel();
    Collect(gui);
    // Setting the same module again is a refresh: the selection is rebuilt from the new items, so
    // items that are gone drop out and the rest become fresh references. The picked group goes
    // when its pair no longer exists.
    if (module == m_panelModule) {
        std::vector<GuiItemRef> kept;
        for (const GuiItemRef& selected : m_selection) {
            for (const GuiItemRef& item : m_items) {
                if (gui_item::SameItem(item, selected))
                    kept.push_back(item);
            }
        }
        m_selection = std::move(kept);
        if (std::find(m_groups.begin(), m_groups.end(), m_pickedGroup) == m_groups.end())
            m_pickedGroup = {};
    } else {
        m_selection.clear();
        m_pickedGroup = {};
        // The history lists the entered sub-modules, newest last, without the shown module, which
        // clears it below. Entering B and then C from A leaves B, C.
        m_history.push_back(module);
    }
    if (module == m_shownModule)
        m_history.clear();
    m_panelModule = module;
}

void CFrontPanelEditOverlay::GoBack() {
    if (m_history.size() < 2) {
        SetPanelModule(m_shownModule);
        return;
    }
    m_history.pop_back();
    const CInstHandle previous = m_history.back();
    // SetPanelModule adds the module again, so it has to come off here. With B, C the step back
    // drops both, enters B and leaves B; the next one finds fewer than two entries and returns to
    // the shown module.
    m_history.pop_back();
    SetPanelModule(previous);
}

// ---------------------------------------------------------------------------
// Selection.

bool CFrontPanelEditOverlay::IsSelected(const GuiItemRef& item) const {
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [&](const GuiItemRef& selected) { return gui_item::SameItem(selected, item); });
}

PointF CFrontPanelEditOverlay::ToPanel(const PointF& point, float z) const {
    // Undoes the move by the origin, then the scaling; z must not be 0. With the origin at 20 and
    // z 8, 36 becomes 2.
    const PointF origin = GetPanelOrigin(z);
    return {(point.X - origin.X) / z, (point.Y - origin.Y) / z};
}

bool CFrontPanelEditOverlay::ItemUnder(size_t index, const PointF& point, float z) const {
    const PanelRect area = gui_item::GetArea(m_items[index]);
    return Contains({area.x, area.y, area.width, area.height}, ToPanel(point, z));
}

int CFrontPanelEditOverlay::ItemIndexAt(const PointF& point, float z) const {
    // From the last item down, so that the topmost one under the point wins. The index is
    // unsigned, which is why it is tested before it is decreased.
    for (size_t i = m_items.size(); i-- > 0;) {
        if (ItemUnder(i, point, z))
            return static_cast<int>(i);
    }
    return -1;
}

bool CFrontPanelEditOverlay::PressItem(const PointF& point, float z) {
    m_hidden = false;
    const int index = ItemIndexAt(point, z);
    if (index < 0) {
        m_selection.clear();
        return false;
    }
    // Pressing on an item that is already selected keeps the whole selection, so that
    // MoveSelectionLive can move several items together.
    if (!IsSelected(m_items[index]))
        m_selection = {m_items[index]};
    return true;
}

bool CFrontPanelEditOverlay::ClickItem(const PointF& point, float z, bool shift, bool alt) {
    const int index = ItemIndexAt(point, z);
    if (index < 0)
        return false;
    const GuiItemRef item = m_items[index];
    if (shift) {
        ToggleItem(item);
        return true;
    }
    if (!IsSelected(item)) {
        m_selection = {item};
        return true;
    }
    if (!alt)
        return true;
    // Downward from the item, then on from the top.
    const int count = static_cast<int>(m_items.size());
    for (int step = 1; step < count; ++step) {
        // With 5 items and index 3 the steps try 2, 1, 0 and then 4. If no other item lies under
        // the point, the selection stays.
        const int other = (index - step + count) % count;
        if (ItemUnder(other, point, z)) {
            m_selection = {m_items[other]};
            break;
        }
    }
    return true;
}

void CFrontPanelEditOverlay::ToggleItem(const GuiItemRef& item) {
    const auto found = std::find_if(m_selection.begin(), m_selection.end(),
                                    [&](const GuiItemRef& selected) { return gui_item::SameItem(selected, item); });
    if (found != m_selection.end())
        m_selection.erase(found);
    else
        m_selection.push_back(item);
}

void CFrontPanelEditOverlay::SelectInRect(const RectF& rect, float z, bool adding) {
    const PointF origin = GetPanelOrigin(z);
    const RectF panelRect{(rect.X - origin.X) / z, (rect.Y - origin.Y) / z, rect.Width / z, rect.Height / z};
    std::vector<GuiItemRef> inside;
    for (const GuiItemRef& item : m_items) {
        const PanelRect a = gui_item::GetArea(item);
        if (ContainsRect(panelRect, {a.x, a.y, a.width, a.height}))
            inside.push_back(item);
    }
    if (!adding) {
        m_selection = inside;
        return;
    }
    // Adding toggles: an item inside that was already selected is taken out.
    for (const GuiItemRef& item : inside)
        ToggleItem(item);
}

void CFrontPanelEditOverlay::SelectTouchingRect(const RectF& rect, float z, bool adding) {
    const PointF origin = GetPanelOrigin(z);
    const RectF panelRect{(rect.X - origin.X) / z, (rect.Y - origin.Y) / z, rect.Width / z, rect.Height / z};
    std::vector<GuiItemRef> touching;
    for (const GuiItemRef& item : m_items) {
        const PanelRect a = gui_item::GetArea(item);
        if (Overlaps(panelRect, {a.x, a.y, a.width, a.height}))
            touching.push_back(item);
    }
    if (!adding) {
        m_selection = touching;
        return;
    }
    for (const GuiItemRef& item : touching)
        ToggleItem(item);
}

bool CFrontPanelEditOverlay::GroupContains(const GuiGroupRef& group, const GuiItemRef& item) const {
    if (group.IsEmpty() || !item.m_panel)
        return false;
    for (const GuiItemRef* below : ItemsBelow(group.input)) {
        // Membership goes by the panel pointer, not by gui_item::SameItem.
        if (below && below->m_panel == item.m_panel)
            return true;
    }
    return false;
}

// In pixels relative to the panel, without its origin. The count receives the number of item areas
// joined, which DrawItems uses to leave out groups with fewer than two.
RectF CFrontPanelEditOverlay::GroupBounds(const GuiGroupRef& group, float z, int* count) const {
    RectF bounds{};
    int rects = 0;
    if (!group.IsEmpty()) {
        for (const GuiItemRef* below : ItemsBelow(group.input)) {
            if (!below || !below->m_panel)
                continue;
            const PanelRect a = gui_item::GetArea(*below);
            bounds = Union(bounds, {a.x * z, a.y * z, a.width * z, a.height * z});
            ++rects;
        }
    }
    if (count)
        *count = rects;
    return bounds;
}

bool CFrontPanelEditOverlay::SelectGroupAt(const PointF& point, float z) {
    const PointF inPanel = ToPanel(point, z);
    // The last group with an item under the point wins. Its members are then looked up in m_items,
    // so the selection holds this overlay's own references. A miss drops the picked group and
    // leaves the selection.
    for (size_t g = m_groups.size(); g-- > 0;) {
        bool hit = false;
        for (const GuiItemRef* below : ItemsBelow(m_groups[g].input)) {
            if (!below || !below->m_panel)
                continue;
            const PanelRect a = gui_item::GetArea(*below);
            hit = hit || Contains({a.x, a.y, a.width, a.height}, inPanel);
        }
        if (!hit)
            continue;
        m_pickedGroup = m_groups[g];
        m_selection.clear();
        for (const GuiItemRef& item : m_items) {
            if (GroupContains(m_pickedGroup, item))
                m_selection.push_back(item);
        }
        return true;
    }
    m_pickedGroup = {};
    return false;
}

void CFrontPanelEditOverlay::MoveSelectionLive(float dx, float dy, float z) {
    if (z > 0.0f)
        gui_item::OffsetAll(m_selection, dx / z, dy / z);
}

CInstHandle CFrontPanelEditOverlay::GetSingleSelectedGui() const {
    if (m_selection.size() != 1 || !m_selection.front().m_panel)
        return {};
    CInstModuleGui* gui = m_selection.front().m_panel;
    CSynth* engine = gui->GetSynth();
    if (!engine)
        return {};
    // Walks up the parents to the engine's root module; a panel that is not below it gives an
    // empty handle.
    for (CInst* module = gui->GetParent(); module; module = module->GetParent()) {
        if (module == engine->GetRootModule())
            return CInstHandle(gui);
    }
    return {};
}

bool CFrontPanelEditOverlay::CanRaisePickedGroup() const {
    // A place of -1 stops the test before the output is used. Raising goes towards the end of the
    // targets, so the last one cannot be raised and the first cannot be lowered.
    return TargetPlace(m_pickedGroup) >= 0 && !m_pickedGroup.output->IsLastTarget(m_pickedGroup.input);
}

bool CFrontPanelEditOverlay::CanLowerPickedGroup() const { return TargetPlace(m_pickedGroup) > 0; }

// ---------------------------------------------------------------------------
// Geometry.

PointF CFrontPanelEditOverlay::GetPanelOrigin(float z) const {
    CInstCustom* shown = AsModule(m_shownModule);
    if (!shown)
        return {0.0f, 0.0f};
    const RectF symbol = m_shownModule.GetScaledGridRect(z);
    const PanelRect panel = shown->GetGuiArea();
    // The shown panel lies 2 units further right in the module's symbol than its own area says.
    // With z 8, a symbol at 100 and a panel x of 1 this gives 100 + 16 + 8 = 124.
    PointF origin{symbol.X + 2.0f * z + panel.x * z, symbol.Y + panel.y * z};
    // An entered sub-module's panel sits where its item lies in the panels around it.
    const bool properties = shown->ShowsPropertiesPanel();
    // Climbs from the edited module to the shown one and adds the place of each panel on the way;
    // when the shown module itself is edited the loop does not run.
    for (CInstCustom* module = AsModule(m_panelModule); module && module != shown; module = module->GetParent()) {
        CInstModuleGui* gui = properties ? module->FindFirstPropertiesPanel() : module->FindFirstFrontPanel();
        if (!gui)
            break;
        const PanelRect area = gui->GetGuiRect();
        origin.X += area.x * z;
        origin.Y += area.y * z;
    }
    return origin;
}

RectF CFrontPanelEditOverlay::GetPanelRect(float z) const {
    if (!m_panelGui)
        return {};
    return {0.0f, 0.0f, m_panelGui->GetPanelWidth() * z, m_panelGui->GetPanelHeight() * z};
}

RectF CFrontPanelEditOverlay::ScaledArea(const GuiItemRef& item, float z) const {
    const PanelRect a = gui_item::GetArea(item);
    return {a.x * z, a.y * z, a.width * z, a.height * z};
}

RectF CFrontPanelEditOverlay::SelectionBounds(float z) const {
    RectF bounds{};
    for (const GuiItemRef& item : m_selection)
        bounds = Union(bounds, ScaledArea(item, z));
    return bounds;
}

RectF CFrontPanelEditOverlay::SelectionScreenRect(float z) const {
    return Moved(SelectionBounds(z), GetPanelOrigin(z));
}

RectF CFrontPanelEditOverlay::LabelBox(float z) const {
    if (m_selection.empty())
        return {};
    const RectF bounds = SelectionBounds(z);
    // Above the selection when its top is at least 1.4 units down, otherwise below it, with a gap
    // of half a unit. With z 10, a top at 20 puts the label at 20 - 14 - 5 = 1; a top at 5 and a
    // height of 30 put it at 40.
    const float y = bounds.Y >= 1.4f * z ? bounds.Y - 1.4f * z - 0.5f * z : bounds.Y + bounds.Height + 0.5f * z;
    return {bounds.X, y, 20.0f * z, 1.4f * z};
}

RectF CFrontPanelEditOverlay::RepaintRect(const PointF& offset, float z) const {
    RectF area = Union(SelectionBounds(z), LabelBox(z));
    for (const GuiGroupRef& group : m_groups) {
        if (std::any_of(m_selection.begin(), m_selection.end(),
                        [&](const GuiItemRef& item) { return GroupContains(group, item); }))
            area = Union(area, GroupBounds(group, z));
    }
    const RectF inner = Grown(GetPanelRect(z), -z);
    if (!Overlaps(area, inner)) {
        // Reach the panel, so that its out-of-panel marks are repainted too.
        const float left = std::min(area.X, inner.X + inner.Width);
        // For an area right of the panel the left side is pulled back to the inner edge. With z
        // 10, a panel 200 wide and an area from 250 to 270, inner ends at 190 and the result runs
        // from 190 to 270, over the border at 200.
        const float right = std::max(area.X + area.Width, inner.X);
        const float top = std::min(area.Y, inner.Y + inner.Height);
        const float bottom = std::max(area.Y + area.Height, inner.Y);
        area = {left, top, right - left, bottom - top};
    }
    const PointF origin = GetPanelOrigin(z);
    area = Moved(area, {origin.X - offset.X, origin.Y - offset.Y});
    // The margin takes in what is drawn outside the bounds, such as the toggle discs, which reach
    // 0.75 z beyond an item.
    return Grown(area, std::max(z, 2.0f));
}

bool CFrontPanelEditOverlay::IsNearPanel(const PointF& point, float z) const {
    if (!m_panelGui)
        return false;
    return Contains(Grown(Moved(GetPanelRect(z), GetPanelOrigin(z)), kEdgeReach), point);
}

int CFrontPanelEditOverlay::PanelEdgeAt(const PointF& point, float z) const {
    // Side numbers are 0 left, 1 top, 2 right, 3 bottom, and -1 for none. While a sub-module is
    // entered no edge is reported. IsNearPanel rules out points that are in line with an edge but
    // far beyond its ends.
    if (m_panelModule.IsEmpty() || !(m_panelModule == m_shownModule) || !IsNearPanel(point, z))
        return -1;
    const RectF panel = Moved(GetPanelRect(z), GetPanelOrigin(z));
    const float l = std::fabs(point.X - panel.X);
    const float r = std::fabs(point.X - (panel.X + panel.Width));
    const float t = std::fabs(point.Y - panel.Y);
    const float b = std::fabs(point.Y - (panel.Y + panel.Height));
    const auto vertical = [&] { return b > t && t < kEdgeReach ? 1 : 3; };
    const auto horizontal = [&] { return r > l && l < kEdgeReach ? 0 : 2; };
    if (l < kEdgeReach)
        return t > l && b > l ? 0 : vertical();
    if (r < kEdgeReach)
        return t > r && b > r ? 2 : vertical();
    if (t < kEdgeReach)
        return l > t && r > t ? 1 : horizontal();
    if (b < kEdgeReach)
        return l > b && r > b ? 3 : horizontal();
    return -1;
}

bool CFrontPanelEditOverlay::GetToggleSquare(int bit, float z, RectF& square) const {
    if (m_selection.size() != 1)
        return false;
    const RectF b = SelectionBounds(z);
    // The squares of side z sit half over the middle of each side, and a side needs more than 2 z
    // of length to get one. With z 10 and bounds {0, 0, 60, 30} the right square is {55, 10, 10,
    // 10}.
    const bool sides = b.Height > 2.0f * z;
    const bool ends = b.Width > 2.0f * z;
    switch (bit) {
        case 1:
            square = {b.X - z / 2, b.Y + (b.Height - z) / 2, z, z};
            return sides;
        case 2:
            square = {b.X + (b.Width - z) / 2, b.Y - z / 2, z, z};
            return ends;
        case 4:
            square = {b.X + b.Width - z / 2, b.Y + (b.Height - z) / 2, z, z};
            return sides;
        case 8:
            square = {b.X + (b.Width - z) / 2, b.Y + b.Height - z / 2, z, z};
            return ends;
        default:
            return false;
    }
}

int CFrontPanelEditOverlay::EdgeToggleAt(const PointF& point, float z) const {
    const PointF origin = GetPanelOrigin(z);
    for (int bit : kSideBits) {
        RectF square;
        if (GetToggleSquare(bit, z, square) && Contains(Moved(square, origin), point))
            return bit;
    }
    return 0;
}

int CFrontPanelEditOverlay::ResizeCornerAt(const PointF& point, float z) const {
    if (m_selection.size() != 1)
        return 0;
    const RectF r = SelectionScreenRect(z);
    // Corner codes are 1 top left, 2 top right, 4 bottom left, 8 bottom right; they share values
    // with the side bits but mean something else. On an item so small that several corners are in
    // reach, the bottom right one is found first.
    const float reach = z / 4;
    const bool top = std::fabs(point.Y - r.Y) <= reach;
    const bool bottom = std::fabs(point.Y - (r.Y + r.Height)) <= reach;
    if (std::fabs(point.X - (r.X + r.Width)) <= reach)
        return bottom ? 8 : top ? 2
                                : 0;
    if (std::fabs(point.X - r.X) <= reach)
        return bottom ? 4 : top ? 1
                                : 0;
    return 0;
}

bool CFrontPanelEditOverlay::IsOnItem(const PointF& point, float z) const { return ItemIndexAt(point, z) >= 0; }

bool CFrontPanelEditOverlay::IsOnSelectedItem(const PointF& point, float z) const {
    // A selected item counts even when another item covers it, unlike ItemIndexAt, which gives the
    // topmost.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (IsSelected(m_items[i]) && ItemUnder(i, point, z))
            return true;
    }
    return false;
}

CString CFrontPanelEditOverlay::GetLabelText() const {
    std::string text;
    for (size_t i = 0; i < m_selection.size(); ++i) {
        const CString label = gui_item::GetModuleLabel(m_selection[i]);
        if (label.IsEmpty())
            continue;
        text += label.GetString();
        text += i + 1 < m_selection.size() ? ", " : " ";
    }
    RectF bounds{};
    for (const GuiItemRef& item : m_selection)
        bounds = Union(bounds, ScaledArea(item, 1.0f));
    const bool pixels = GetPreferences().m_showMeasurementsInPixels;
    // One unit is 8 pixels: a left edge at 1.5 reads 12 in pixels.
    const double scale = pixels ? 8.0 : 1.0;
    text += CrtFormat(pixels ? "(%.6g,%.6g) pxl" : "(%.6g,%.6g) sqr", RoundTwoDecimals(bounds.X * scale),
                      RoundTwoDecimals(bounds.Y * scale));
    return CString(text.c_str());
}

float CFrontPanelEditOverlay::MeasureLabel(float z) const {
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(kLabelTextStyle, 1.2f * z);
    if (!font)
        return 0.0f;
    // A 1 by 1 bitmap supplies a Graphics to measure with when nothing is being painted. The huge
    // width limit keeps the text from being wrapped.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics measuring(scratch);
    return MeasureText(measuring, GetLabelText(), *font, 100000.0f).Width;
}

bool CFrontPanelEditOverlay::IsOnLabel(const PointF& point, float z) const {
    if (m_selection.empty())
        return false;
    RectF box = LabelBox(z);
    // LabelBox has a fixed width of 20 units; the measured one makes just the text react. A failed
    // font gives 0, a width that contains no point.
    box.Width = MeasureLabel(z);
    return Contains(Moved(box, GetPanelOrigin(z)), point);
}

// ---------------------------------------------------------------------------
// Drawing.

void CFrontPanelEditOverlay::Draw(Gdiplus::Graphics& graphics, float z, const PointF& scrollOrigin) const {
    if (!m_panelModule.IsModule() || m_hidden || !m_panelGui)
        return;
    const PointF origin = GetPanelOrigin(z);
    const float dx = origin.X - scrollOrigin.X;
    const float dy = origin.Y - scrollOrigin.Y;
    // From here on everything is drawn in the panel's own pixels. The clip is saved and put back
    // under the same shift, and the shift is undone by its opposite, so the caller's transform is
    // kept.
    graphics.TranslateTransform(dx, dy);
    Gdiplus::Region savedClip;
    graphics.GetClip(savedClip);
    const RectF panel = GetPanelRect(z);
    const bool editingShown = m_panelModule == m_shownModule;
    if (!editingShown) {
        // Everything of the shown panel outside the edited one is darkened.
        CFrontPanelEditOverlay shownOnly;
        // This second overlay is set to edit the shown module itself, so its origin has no
        // sub-module steps in it. The difference to our origin places the shown panel in the
        // current coordinates.
        shownOnly.m_shownModule = m_shownModule;
        shownOnly.m_panelModule = m_shownModule;
        CInstCustom* shown = AsModule(m_shownModule);
        const PanelRect area = shown ? shown->GetGuiArea() : PanelRect{};
        const PointF shownOrigin = shownOnly.GetPanelOrigin(z);
        const RectF shownRect{shownOrigin.X - origin.X, shownOrigin.Y - origin.Y, area.width * z, area.height * z};
        Gdiplus::GraphicsPath around;
        AddRoundRectToPath(around, panel, z);
        Gdiplus::Region darkened(shownRect);
        darkened.Combine(around, Gdiplus::CombineModeExclude);
        graphics.FillRegion(Gdiplus::SolidBrush(0x40000000), darkened);
    }
    graphics.SetClip(panel, Gdiplus::CombineModeIntersect);
    DrawItems(graphics, z);
    if (m_selection.size() >= 2) {
        Gdiplus::Pen frame(0x96FFFFFF, 0.2f * z);
        frame.SetDashStyle(Gdiplus::DashStyleDash);
        DrawRoundRect(graphics, frame, SelectionBounds(z), z);
    }
    DrawLabel(graphics, z);
    graphics.SetClip(savedClip);
    // The border and the marks lie along the outside of the panel's edge, so they come after the
    // clip is restored. An entered sub-module's panel gets neither.
    if (editingShown) {
        DrawPanelBorder(graphics, z);
        DrawOutOfPanelMarks(graphics, z);
    }
    graphics.TranslateTransform(-dx, -dy);
}

void CFrontPanelEditOverlay::DrawItems(Gdiplus::Graphics& graphics, float z) const {
    const float w = z / 4;
    for (const GuiItemRef& item : m_items) {
        const RectF area = ScaledArea(item, z);
        if (!IsSelected(item)) {
            Gdiplus::Pen outline(0x64FFFFFF, 0.1875f * z);
            outline.SetDashStyle(Gdiplus::DashStyleDash);
            DrawRoundRect(graphics, outline, area, z);
        } else if (m_selection.size() >= 2) {
            DrawRoundRect(graphics, Gdiplus::Pen(0xFFFFFFFF, w), area, z);
        } else {
            DrawSingleSelected(graphics, item, z);
        }
    }
    for (const GuiGroupRef& group : m_groups) {
        int rects = 0;
        const RectF bounds = GroupBounds(group, z, &rects);
        if (rects < 2)
            continue;
        Gdiplus::Pen outline(0x4BFFFFFF, 0.1875f * z);
        outline.SetDashStyle(Gdiplus::DashStyleDot);
        DrawRoundRect(graphics, outline, bounds, z);
    }
}

void CFrontPanelEditOverlay::DrawSingleSelected(Gdiplus::Graphics& graphics, const GuiItemRef& item, float z) const {
    constexpr Gdiplus::ARGB kToggleColour = 0xFF7896FF;
    constexpr int kLeft = 1, kUp = 2, kDown = 3, kRight = 4;
    const float w = z / 4;
    // Starts as the current clip and loses each disc, so that the item's outline stops at the
    // toggles instead of crossing them.
    Gdiplus::Region outlineClip;
    graphics.GetClip(outlineClip);
    for (int bit : kSideBits) {
        RectF square;
        if (!GetToggleSquare(bit, z, square))
            continue;
        const bool on = gui_item::HasEdgeFlag(item, static_cast<uint8_t>(bit));
        const RectF disc = Grown(square, w);
        graphics.FillEllipse(Gdiplus::SolidBrush(on ? kToggleColour : 0xFFFFFFFF), disc);
        const bool across = bit == 1 || bit == 4;
        // Arrows on the left and right sides point left when off and right when on, those at the
        // top and bottom up and down; the colours swap as well.
        const int direction = across ? (on ? kRight : kLeft) : (on ? kDown : kUp);
        FillArrow(graphics, Gdiplus::SolidBrush(on ? 0xFFFFFFFF : kToggleColour), square, direction, 0.65f, 0.35f);
        Gdiplus::GraphicsPath discPath;
        discPath.AddEllipse(disc);
        outlineClip.Combine(discPath, Gdiplus::CombineModeExclude);
    }
    const RectF area = ScaledArea(item, z);
    Gdiplus::Region before;
    graphics.GetClip(before);
    graphics.SetClip(outlineClip);
    DrawRoundRect(graphics, Gdiplus::Pen(0xFFFFFFFF, w), area, z);
    graphics.SetClip(before);
    const Gdiplus::Pen corners(0x964064FA, w);
    const float right = area.X + area.Width - z;
    const float bottom = area.Y + area.Height - z;
    graphics.DrawArc(corners, {area.X, area.Y, z, z}, 180.0f, 90.0f);
    graphics.DrawArc(corners, {right, area.Y, z, z}, 270.0f, 90.0f);
    graphics.DrawArc(corners, {right, bottom, z, z}, 0.0f, 90.0f);
    graphics.DrawArc(corners, {area.X, bottom, z, z}, 90.0f, 90.0f);
}

void CFrontPanelEditOverlay::DrawLabel(Gdiplus::Graphics& graphics, float z) const {
    if (m_selection.empty())
        return;
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(kLabelTextStyle, 1.2f * z);
    if (!font)
        return;
    const RectF box = LabelBox(z);
    const CString text = GetLabelText();
    constexpr int kNear = 0, kCentre = 1;
    // Four half transparent black copies, one pixel to each side, make an edge that sets the white
    // text off from a light background.
    for (const PointF shift : {PointF{1, 0}, PointF{-1, 0}, PointF{0, 1}, PointF{0, -1}})
        DrawStringInRect(graphics, Moved(box, shift), text, *font, 0x80000000, kNear, kCentre, false);
    DrawStringInRect(graphics, box, text, *font, 0xFFFFFFFF, kNear, kCentre, false);
}

void CFrontPanelEditOverlay::DrawPanelBorder(Gdiplus::Graphics& graphics, float z) const {
    const float w = z / 4;
    const RectF panel = GetPanelRect(z);
    // Half a pen width outside, so the stroke fills the ring from the panel's edge outwards: with
    // z 8 the pen is 2, the line is 1 out and covers 0 to 2.
    const RectF line = Grown(panel, w / 2);
    graphics.DrawRectangle(Gdiplus::Pen(0x5A404040, w), line);
    const Gdiplus::Pen loose(0xC8404040, w);
    const float l = line.X, t = line.Y, r = line.X + line.Width, b = line.Y + line.Height;
    const uint8_t flags = m_panelGui ? m_panelGui->m_snap.m_bits : 0;
    // A side whose snap bit is missing gets the stronger line on top.
    if (!(flags & 1))
        graphics.DrawLine(loose, l, t, l, b);
    if (!(flags & 2))
        graphics.DrawLine(loose, l, t, r, t);
    if (!(flags & 4))
        graphics.DrawLine(loose, r, t, r, b);
    if (!(flags & 8))
        graphics.DrawLine(loose, l, b, r, b);
    // Grips across each side's middle, within the ring outside the panel.
    const Gdiplus::Pen grip(0xE6FFFFFF, w / 2);
    const float cx = panel.X + panel.Width / 2;
    const float cy = panel.Y + panel.Height / 2;
    const float pr = panel.X + panel.Width;
    const float pb = panel.Y + panel.Height;
    for (int k : {-3, -1, 1, 3}) {
        const float along = k * w / 2;
        graphics.DrawLine(grip, panel.X - w, cy + along, panel.X, cy + along);
        graphics.DrawLine(grip, pr, cy + along, pr + w, cy + along);
        graphics.DrawLine(grip, cx + along, panel.Y - w, cx + along, panel.Y);
        graphics.DrawLine(grip, cx + along, pb, cx + along, pb + w);
    }
}

void CFrontPanelEditOverlay::DrawOutOfPanelMarks(Gdiplus::Graphics& graphics, float z) const {
    const float w = z / 4;
    const RectF panel = GetPanelRect(z);
    const RectF inner = Grown(panel, -z);
    const Gdiplus::Pen mark(0xFFFF0000, w);
    const float x0 = panel.X - w / 2;
    const float y0 = panel.Y - w / 2;
    const float x1 = x0 + panel.Width + w;
    const float y1 = y0 + panel.Height + w;
    for (const GuiItemRef& item : m_items) {
        const RectF a = ScaledArea(item, z);
        // An item that reaches more than z into the panel needs no mark.
        if (Overlaps(a, inner))
            continue;
        const float l = a.X, t = a.Y, r = a.X + a.Width, b = a.Y + a.Height;
        const bool left = r <= x0;
        const bool right = l >= x1;
        if (left || right) {
            const float x = left ? x0 : x1;
            const float inward = left ? z : -z;
            // Beyond a corner there is no side to run along, so two arms of length z form an angle
            // there.
            if (b <= y0) {
                graphics.DrawLine(mark, x, y0, x, y0 + z);
                graphics.DrawLine(mark, x, y0, x + inward, y0);
            } else if (t >= y1) {
                graphics.DrawLine(mark, x, y1, x, y1 - z);
                graphics.DrawLine(mark, x, y1, x + inward, y1);
            } else {
                // The stroke follows the item's height, kept within the border and at least z long
                // at either end. With y0 0, y1 100 and z 10, an item from -20 to 5 is marked from
                // 0 to 10, and one from 95 to 130 from 90 to 100.
                graphics.DrawLine(mark, x, std::min(std::max(t, y0), y1 - z), x, std::max(std::min(b, y1), y0 + z));
            }
        } else if (b <= y0 || t >= y1) {
            const float y = b <= y0 ? y0 : y1;
            graphics.DrawLine(mark, std::min(std::max(l, x0), x1 - z), y, std::max(std::min(r, x1), x0 + z), y);
        }
    }
}
