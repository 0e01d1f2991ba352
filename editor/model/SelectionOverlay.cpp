// The selection overlay of the modifier: highlights, outlines, copy counts
// and statistics, navigation markers and pin label tabs, and the rectangles
// the window repaints for the selection.
#include <algorithm>
#include <cmath>

#include "components/graphics/InstAppWindow.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/LinkHandle.h"
#include "editor/FrontPanelEditOverlay.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/SelectionLinks.h"
#include "drawing/DrawingHelpers.h"
#include "engine/EngineServices.h"
#include "base/Preferences.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {

// Colours are 0xAARRGGBB with the opacity in the leading byte. The highlight's 0x96 is 150 of 255,
// so about 41 percent of what lies beneath still shows through.
constexpr ARGB kHighlightFill = 0x964078FF;
constexpr ARGB kFlashHighlightFill = 0x46FFFFFF;
constexpr ARGB kOutlineColour = 0xFFFFFFFF;
constexpr ARGB kFlashOutlineColour = 0xC84078FF;
constexpr ARGB kGroupOutlineColour = 0x64FFFFFF;
constexpr ARGB kGreyedFill = 0x4B808080;
constexpr ARGB kCopyTextColour = 0xC0FFFFFF;
constexpr ARGB kMarkerFill = 0x324078FF;
constexpr ARGB kMarkerLabelFill = 0xFFDCDCDC;
constexpr ARGB kMarkerTextColour = 0xFF404040;
constexpr ARGB kTabBottomColour = 0xC8D2D2D2;
constexpr ARGB kTabTopColour = 0xC8E6E6E6;
constexpr ARGB kTabOutlineColour = 0xFFC0C0C0;
constexpr ARGB kTabTextColour = 0xFF404040;
constexpr int kSelectionOverlayTemplateWirelessOutputId = 419;

// Takes a rectangle from sheet pixels to window pixels by subtracting the view origin. A negated
// origin converts the other way, which is how DrawComponents and DrawSelectedOnTop get their clip.
RectF Offset(const RectF& rect, const PointF& origin) {
    return RectF{rect.X - origin.X, rect.Y - origin.Y, rect.Width, rect.Height};
}

// Written as negated tests so that a NaN width or height counts as empty too.
bool IsEmptyRect(const RectF& rect) { return !(rect.Width > 0) || !(rect.Height > 0); }

// Empty rectangles add nothing.
RectF SelectionOverlayUnion(const RectF& a, const RectF& b) {
    if (IsEmptyRect(a))
        return b;
    if (IsEmptyRect(b))
        return a;
    return UnionRects(a, b);
}

// The comparisons are strict, so rectangles that merely share an edge do not intersect.
bool Intersects(const RectF& a, const RectF& b) {
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

// The pin name as tabs show it: the part after the first "\n" pair.
CString ShownPinName(const CString& name) {
    // The literal is a backslash and the letter n, two characters and not a line break, hence the
    // step of 2. For In\nGain the pair is found at 2 and Mid(4) gives Gain. A name that ends in
    // the pair gives an empty string, which the label code skips.
    const int separator = name.Find("\\n");
    return separator >= 0 ? name.Mid(separator + 2) : name;
}

// A module whose symbol shows its front panel inside its pin strips.
bool ShowsPanelOnSymbol(CInst* component) {
    CInstCustom* module = AsModule(component);
    return module != nullptr && module->m_currentGui != nullptr && !module->m_currentGui->IsPropertiesPanel() &&
           module->m_currentGui->IsFramed();
}

// The left strip is z + 1 wide and the right one z. With z = 10 and bounds from 0 to 100, the
// inside runs from 11 to 90. A module no wider than 2z + 1 gives a width of zero or less, so
// callers that fill the result must test it.
RectF InsidePinStrips(const RectF& bounds, float z) {
    return RectF{bounds.X + z + 1, bounds.Y, bounds.Width - 2 * z - 1, bounds.Height};
}

// A selected module in front-panel edit mode that the window does not edit
// itself shows its panel as the edit overlay draws it.
void DrawPanelForEditing(Graphics& graphics, const CSchematicModifier& modifier, const CInstHandle& component) {
    const CInstCustom* module = AsModule(component.Get());
    if (module == nullptr || !module->m_panelEditMode)
        return;
    // DrawWindowPanelOverlay draws the window's own edit target at the end of the selection
    // overlay, so drawing it here as well would paint it twice.
    CSchematicWnd* window = modifier.GetWindow();
    if (window != nullptr && window->GetFrontPanelOverlay().GetShownModule() == component)
        return;
    // This overlay exists for one draw only, so the window's own overlay and its edit target stay
    // untouched.
    CFrontPanelEditOverlay editing;
    editing.SetShownModule(component);
    editing.Draw(graphics, modifier.GetZoom(), modifier.GetViewOrigin());
}

// The window's own edit target, when selected and in edit mode, with its
// items collected again.
void DrawWindowPanelOverlay(Graphics& graphics, const CSchematicModifier& modifier) {
    CSchematicWnd* window = modifier.GetWindow();
    if (window == nullptr)
        return;
    CFrontPanelEditOverlay& overlay = window->GetFrontPanelOverlay();
    const CInstHandle target = overlay.GetShownModule();
    const CInstCustom* module = AsModule(target.Get());
    // The target may have been deselected or have left edit mode since the overlay was given it,
    // so both are tested at each draw.
    if (module == nullptr || !module->m_panelEditMode || !modifier.IsSelected(target))
        return;
    overlay.SetPanelModule(overlay.GetPanelModule());
    overlay.Draw(graphics, modifier.GetZoom(), modifier.GetViewOrigin());
}

}  // namespace

// Joins the label rectangles of the input pins that have a name to show, in sheet pixels. Without
// such a pin the result is an empty rectangle, which SelectionOverlayUnion ignores, so callers can
// add it untested.
RectF CSchematicModifier::GetInputLabelsBounds(const CInstHandle& component) const {
    RectF bounds;
    for (int pin = 0; pin < component.GetPinCount(); ++pin)
        if (component.IsInputIndex(pin) && !ShownPinName(component.GetPinName(pin)).IsEmpty())
            bounds = SelectionOverlayUnion(bounds, GetPinLabelRect(component, pin));
    return bounds;
}

// The same for output pins. The name test matches the one in DrawPinLabelTabs, so the area covers
// just the pins that get a tab.
RectF CSchematicModifier::GetOutputLabelsBounds(const CInstHandle& component) const {
    RectF bounds;
    for (int pin = 0; pin < component.GetPinCount(); ++pin)
        if (component.IsOutputIndex(pin) && !ShownPinName(component.GetPinName(pin)).IsEmpty())
            bounds = SelectionOverlayUnion(bounds, GetPinLabelRect(component, pin));
    return bounds;
}

// Returns sheet pixels at the current zoom, or an empty rectangle when there is nothing to
// enclose. Empty handles are passed over, so a stale entry in the list does not stretch the
// result.
RectF CSchematicModifier::GetBounds(const std::vector<CInstHandle>& components, bool linksAmong, bool labels,
                                    bool selectionLinks) const {
    const float z = GetZoom();
    RectF bounds;
    for (const CInstHandle& component : components) {
        if (component.IsEmpty())
            continue;
        bounds = SelectionOverlayUnion(bounds, component.GetScaledGridRect(z));
        if (labels && !component.GetLabel().IsEmpty())
            bounds = SelectionOverlayUnion(bounds, component.GetLabelRect(z));
    }
    // The link flags are alternatives, and selectionLinks wins. It takes the links of m_selection
    // even when other components were passed in, and includes those that lead out of the
    // selection, while linksAmong counts only links between the given components.
    if (selectionLinks) {
        for (const CLinkHandle& link : GetLinksOf(m_selection))
            bounds = SelectionOverlayUnion(bounds, link.GetBounds(z));
    } else if (linksAmong) {
        for (CLink* link : GetInternalLinks(components))
            bounds = SelectionOverlayUnion(bounds, CLinkHandle(link).GetBounds(z));
    }
    return bounds;
}

RectF CSchematicModifier::GetSelectionFrame(bool linksAmong, bool labels, bool selectionLinks) const {
    return GetBounds(m_selection, linksAmong, labels, selectionLinks);
}

// Finds the component of the shown module that stands for the current wireless connection. The
// target end is tried first, so if both ends are in view only the target is returned, with the
// flag set. The flag is cleared at the start and is therefore valid on each return path.
CInst* CSchematicModifier::GetNavigationMarked(bool& target) const {
    target = false;
    EngineServices* services = GetServices();
    CInstCustom* shown = GetShownModule();
    if (services == nullptr || shown == nullptr)
        return nullptr;
    const auto inShown = [shown](CInst* component) -> CInst* {
        if (component == nullptr)
            return nullptr;
        if (component->GetParent() == shown)
            return component;
        // A template output's target lies inside a module: that module is marked.
        CInstCustom* holder = component->GetParent();
        // Only one level of nesting is accepted: the holder itself must sit directly in the shown
        // module, or there is nothing on this sheet to mark.
        if (component->GetPrimitiveId() == kSelectionOverlayTemplateWirelessOutputId && holder != nullptr && holder->GetParent() == shown)
            return holder;
        return nullptr;
    };
    if (IsWirelessNavigationActive()) {
        if (CInst* marked = inShown(services->m_wirelessTarget)) {
            target = true;
            return marked;
        }
        if (CInst* marked = inShown(services->m_wirelessSource))
            return marked;
    }
    return nullptr;
}

// The current copy counts only when it lies directly in the shown module; a copy on another sheet
// gives null and so no marker.
CInst* CSchematicModifier::GetCopyMarked() const {
    EngineServices* services = GetServices();
    CInstCustom* shown = GetShownModule();
    if (services == nullptr || shown == nullptr || services->m_currentCopy == nullptr)
        return nullptr;
    return services->m_currentCopy->GetParent() == shown ? services->m_currentCopy : nullptr;
}

// Computes, in sheet pixels, the area that the overlay can touch. DrawSelectionOverlay skips its
// work when this area lies outside the view, so anything new drawn there must be allowed for here
// or it will vanish near the window's edges.
RectF CSchematicModifier::GetSelectionArea(bool links) const {
    if (m_selection.empty())
        return {};
    const float z = GetZoom();
    const RectF a = GetBounds(m_selection, true, true, false);
    // The frame without labels, the same one that DrawSelectionOverlay hands to DrawActionBar; the
    // bar's width is therefore reserved from this left edge and not from that of the labels.
    const RectF b = GetBounds(m_selection, true, false, false);
    const float n = static_cast<float>(GetActionButtonCount());
    const float left = std::min(a.X, b.X);
    const float top = a.Y;
    // Each button takes 2z and the row a further 2.5z. With four buttons and z = 10 that reserves
    // 105 pixels from the frame's left, unless the components and labels already reach further.
    const float right = std::max(a.X + a.Width, b.X + (2 * n + 2.5f) * z);
    const float bottom = a.Y + a.Height + 2 * z + 3;
    RectF area{left, top, right - left, bottom - top};
    bool target = false;
    if (GetNavigationMarked(target) != nullptr || GetCopyMarked() != nullptr) {
        const RectF first = m_selection.front().GetScaledGridRect(z);
        const float radius = std::max(first.Width, first.Height) / 2 + 5 * z;
        const PointF centre{first.X + first.Width / 2, first.Y + first.Height / 2};
        // Sized as in DrawMarker. The extra z below the circle holds the label box, which ends
        // half a z under the circle.
        area = SelectionOverlayUnion(area, RectF{centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius + z});
    }
    if (links)
        for (const CLinkHandle& link : GetLinksOf(m_selection))
            area = SelectionOverlayUnion(area, link.GetBounds(z));
    // Pin tabs are drawn only for a single selected component, so their labels add to the area
    // only then.
    if (m_selection.size() == 1) {
        area = SelectionOverlayUnion(area, GetInputLabelsBounds(m_selection.front()));
        area = SelectionOverlayUnion(area, GetOutputLabelsBounds(m_selection.front()));
    }
    // A margin for pens and rounding, added after all the unions so that it applies to each part.
    // The width and height also make up for the shifted corner: with z = 8 the left and top move
    // out by 2, the right by 6 and the bottom by 4.
    area.X -= z / 4;
    area.Y -= z / 4;
    area.Width += z / 4 + 0.75f * z;
    area.Height += z / 4 + 0.5f * z;
    return area;
}

// Draws only the given components of the shown module. The view is in window pixels and may be
// null, in which case no clip is passed on.
void CSchematicModifier::DrawComponents(Graphics& graphics, const std::vector<CInstHandle>& components,
                                        const RectF* view) {
    CInstCustom* shown = GetShownModule();
    if (shown == nullptr || components.empty())
        return;
    std::vector<CInst*> include;
    for (const CInstHandle& component : components)
        if (!component.IsEmpty())
            include.push_back(component.Get());
    // An empty include list must not reach Draw: DrawWholeSheet passes one to get the whole
    // contents, so a selection of empty handles would paint the entire sheet.
    if (include.empty())
        return;
    const PointF origin = GetViewOrigin();
    // The components draw in sheet pixels, so the clip is moved there too.
    const RectF clip = view != nullptr ? Offset(*view, PointF{-origin.X, -origin.Y}) : RectF{};
    graphics.TranslateTransform(-origin.X, -origin.Y);
    shown->GetContents().Draw(graphics, shown->m_zoom, include, {}, view != nullptr ? &clip : nullptr);
    // Undoes the move above, so that the caller goes on in window pixels. A return added between
    // the two would leave everything drawn later shifted.
    graphics.TranslateTransform(origin.X, origin.Y);
}

// Paints the sheet from its corner at the current zoom, whatever part of it the window shows.
// Without includeSelection the selected components are left out, so they can be drawn separately.
void CSchematicModifier::DrawWholeSheet(Graphics& graphics, bool includeSelection) {
    CInstCustom* shown = GetShownModule();
    const float z = GetZoom();
    SmoothingScope smoothing(graphics, false);
    const RectF sheet{0, 0, kSheetUnits * z, kSheetUnits * z};
    if (IsExportedLook()) {
        SolidBrush background(FindExportedBackground(m_engine));
        graphics.FillRectangle(background, sheet);
    } else {
        SolidBrush sheetBrush(kSheetColour);
        graphics.FillRectangle(sheetBrush, sheet);
        DrawGrid(graphics, sheet, PointF{0, 0});
    }
    // The border and the contents at the sheet's own origin.
    const PointF saved = GetViewOrigin();
    // The view is moved to the corner for the time of the draw. The old origin has been read just
    // before, which must stay so, and a return before it is put back would leave the module
    // scrolled to the corner.
    if (shown != nullptr) {
        shown->m_viewX = 0;
        shown->m_viewY = 0;
    }
    DrawBorder(graphics);
    if (shown != nullptr) {
        std::vector<CInst*> exclude;
        if (!includeSelection)
            exclude = GetSelectedComponents();
        shown->GetContents().Draw(graphics, z, {}, exclude, nullptr);
        shown->m_viewX = saved.X;
        shown->m_viewY = saved.Y;
    }
}

// Writes a line such as "x3 (95/4)" along the bottom of a module: three synced copies, 95 parts,
// four modules. Either half may be absent, and other components get no text.
void CSchematicModifier::DrawCopyText(Graphics& graphics, const CInstHandle& component, const RectF& bounds) {
    CInstCustom* module = AsModule(component.Get());
    if (module == nullptr)
        return;
    const float z = GetZoom();
    const int copies = module->CountSyncedCopies();
    const bool statistics = GetPreferences().m_showModuleStatistics;
    if (copies <= 1 && !statistics)
        return;
    CString text;
    if (copies > 1)
        text.Format("x%d ", copies);
    if (statistics) {
        SchematicStats stats;
        module->GetContents().CountContents(stats, true, true, true, false);
        // Primitives and links are added into one number: 40 primitives and 55 links show as 95.
        // Without either, the bracket is dropped even if modules were counted.
        const int parts = stats.fields[SchematicStats::kPrimitivesOutside] + stats.fields[SchematicStats::kLinksOutside];
        if (parts > 0) {
            CString counts;
            counts.Format("(%d/%d)", parts, stats.fields[SchematicStats::kModulesOutside]);
            text += counts;
        }
    }
    if (text.IsEmpty())
        return;
    // The indent is counted in units of z. A module 20z wide with copies and no error flag gets 3
    // + 12 = 15, so its text runs from 15z to 19z.
    float indent = copies > 1 ? 3.0f : 1.25f;
    if (module->m_errorFlag && module->m_currentGui == nullptr)
        indent += 2;
    if (bounds.Width >= 15 * z)
        indent += 12;
    const float left = bounds.X + indent * z;
    const float right = bounds.X + bounds.Width - z;
    // The indent can use up the whole width of a module; a box without width is not drawn.
    if (!(right > left))
        return;
    const RectF box{left, bounds.Y + bounds.Height - 2 * z, right - left, 2 * z};
    DrawStringInRectNamedFont(graphics, box, text, u"Arial", z, FontStyleRegular, kCopyTextColour, 0, 2, false);
}

// Tints a component's symbol. Where a module shows its panel, the inside is cut out of the clip
// first, so only the strips at the pins take the colour. The caller's clip is saved and put back,
// because the exclusion would otherwise affect all later drawing.
void CSchematicModifier::FillHighlight(Graphics& graphics, const CInstHandle& component, const RectF& bounds,
                                       ARGB colour, bool squareCorner) {
    const float z = GetZoom();
    SolidBrush brush(colour);
    Region saved;
    graphics.GetClip(saved);
    if (ShowsPanelOnSymbol(component.Get())) {
        GraphicsPath inside;
        AddRoundRectToPath(inside, InsidePinStrips(bounds, z), z);
        graphics.SetClip(inside, CombineModeExclude);
    }
    if (squareCorner)
        FillRoundRectSquareCorner(graphics, brush, bounds, 2 * z);
    else
        FillRoundRect(graphics, brush, bounds, 2 * z);
    graphics.SetClip(saved, CombineModeReplace);
}

// Repaints the sheet over the inside of a module, which removes the highlight there and leaves it
// on the pin strips. It also wipes the module's own drawing, so DrawSelectedOnTop has to follow.
void CSchematicModifier::ClearModuleInside(Graphics& graphics, const RectF& bounds) {
    const float z = GetZoom();
    const RectF inside = InsidePinStrips(bounds, z);
    if (IsEmptyRect(inside))
        return;
    GraphicsPath path;
    AddRoundRectToPath(path, inside, z);
    Region saved;
    graphics.GetClip(saved);
    // Intersecting keeps the caller's clip in force; replacing it could paint outside the part
    // being redrawn.
    graphics.SetClip(path, CombineModeIntersect);
    if (IsExportedLook()) {
        SolidBrush background(FindExportedBackground(m_engine));
        graphics.FillRectangle(background, inside);
    } else {
        SolidBrush sheet(kSheetColour);
        graphics.FillRectangle(sheet, inside);
        SmoothingScope smoothing(graphics, false);
        // The view origin makes the new grid lines continue those of the sheet around the module.
        DrawGrid(graphics, inside, GetViewOrigin());
    }
    graphics.SetClip(saved, CombineModeReplace);
}

// Draws the selection a second time, above the highlight and the cleared insides. As in
// DrawComponents, the transform and the clip are both moved to sheet pixels and must agree.
void CSchematicModifier::DrawSelectedOnTop(Graphics& graphics, const RectF& view) {
    const PointF origin = GetViewOrigin();
    const float z = GetZoom();
    const RectF clip = Offset(view, PointF{-origin.X, -origin.Y});
    graphics.TranslateTransform(-origin.X, -origin.Y);
    for (const CInstHandle& component : m_selection)
        if (!component.IsEmpty())
            component.Get()->DrawAt(graphics, z, &clip);
    graphics.TranslateTransform(origin.X, origin.Y);
}

void CSchematicModifier::DrawMarker(Graphics& graphics, CInst* marked, const CString& label) {
    const float z = GetZoom();
    const RectF bounds = Offset(CInstHandle(marked).GetScaledGridRect(z), GetViewOrigin());
    // Half the larger side plus 5z: a component of 6z by 4z gets a radius of 8z.
    const float radius = std::max(bounds.Width, bounds.Height) / 2 + 5 * z;
    const PointF centre{bounds.X + bounds.Width / 2, bounds.Y + bounds.Height / 2};
    const RectF circle{centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius};
    SolidBrush fill(kMarkerFill);
    Pen outline(kOutlineColour, 0.25f * z);
    graphics.FillEllipse(fill, circle);
    graphics.DrawEllipse(outline, circle);
    if (label.IsEmpty())
        return;
    const RectF text = MeasureTextNamedFont(graphics, label, u"Arial", 1.1f * z, FontStyleBold, 1000.0f);
    // The label sits across the bottom of the circle. After the padding below, its top is one text
    // height above the circle's lowest point and its bottom half a z under it.
    RectF box{centre.X - text.Width / 2, circle.Y + circle.Height + 0.25f * z - text.Height, text.Width, text.Height};
    box.X -= z;
    box.Width += 2 * z;
    box.Y -= 0.25f * z;
    box.Height += 0.5f * z;
    SolidBrush labelFill(kMarkerLabelFill);
    FillRoundRect(graphics, labelFill, box, box.Height);
    DrawRoundRect(graphics, outline, box, box.Height);
    const RectF lowered{box.X, box.Y + 0.125f * z, box.Width, box.Height};
    DrawStringInRectNamedFont(graphics, lowered, label, u"Arial", 1.1f * z, FontStyleBold, kMarkerTextColour, 1, 1,
                              false);
}

void CSchematicModifier::DrawNavigationMarkers(Graphics& graphics) {
    bool target = false;
    if (CInst* marked = GetNavigationMarked(target)) {
        CString label;
        if (target) {
            int count = 0;
            bool isInput = false;
            const int index = GetWirelessPartnerIndex(count, isInput);
            // An index below 1 means there is no position to count. If only the source end is in
            // view, the label stays empty and DrawMarker draws the circle alone.
            if (index < 1)
                label = "SOURCE";
            else
                label.Format("%d OF %d", index, count);
        }
        DrawMarker(graphics, marked, label);
    }
    if (CInst* copy = GetCopyMarked()) {
        const EngineServices* services = GetServices();
        CString label;
        // The stored index starts at 0, so the first of three copies reads "1 OF 3". The services
        // need no test here, as GetCopyMarked returns null without them.
        label.Format("%d OF %d", services->m_copyIndex + 1, services->m_copyCount);
        DrawMarker(graphics, copy, label);
    }
}

// Draws the selection in layers, and the order matters: components, highlight, cleared module
// insides, components again, outlines and texts, then the decorations. The view is in window
// pixels. Decorate adds the frame, action bar, pin tabs and resize mark.
void CSchematicModifier::DrawSelectionOverlay(Graphics& graphics, const RectF& view, bool decorate,
                                              bool greyNonModules, bool pinLabels) {
    if (m_engine == nullptr || GetShownModule() == nullptr)
        return;
    SmoothingScope smoothing(graphics, false);
    // Drawing can change the selection here: while wireless navigation is active and nothing is
    // selected, the marked component becomes the selection, and the rest of this call draws it as
    // such.
    if (m_selection.empty() && IsWirelessNavigationActive()) {
        bool target = false;
        if (CInst* marked = GetNavigationMarked(target))
            AddToSelection(CInstHandle(marked));
    }
    // Markers come before the tests below, so they appear even without a selection or when the
    // selection is out of view.
    DrawNavigationMarkers(graphics);
    if (m_selection.empty())
        return;
    const PointF origin = GetViewOrigin();
    if (!Intersects(Offset(GetSelectionArea(true), origin), view))
        return;
    const float z = GetZoom();
    const bool several = m_selection.size() > 1;
    const bool flashing = IsFlashing();
    const bool linksAmong = !GetInternalLinks(m_selection).empty();
    const ARGB fill = flashing && !several ? kFlashHighlightFill : kHighlightFill;
    Pen outline(flashing && !several ? kFlashOutlineColour : kOutlineColour, 0.25f * z);
    // Only one outline gets the square corner: the component's own here, or the dashed group frame
    // drawn further down when there are several components or links among them.
    const bool squareCorner = !several && decorate && !linksAmong;
    DrawComponents(graphics, m_selection, &view);
    // Each pass covers the whole selection before the next begins, so the highlight of one
    // component cannot cover the final drawing of another that it overlaps.
    if (!m_clearing) {
        for (const CInstHandle& component : m_selection) {
            // With several selected and greyNonModules set, plain components get no highlight;
            // when decorated, they are greyed further down instead.
            if (component.IsEmpty() || (several && greyNonModules && !component.IsModule()))
                continue;
            FillHighlight(graphics, component, Offset(component.GetScaledGridRect(z), origin), fill, squareCorner);
        }
        for (const CInstHandle& component : m_selection)
            if (component.IsModule())
                ClearModuleInside(graphics, Offset(component.GetScaledGridRect(z), origin));
        DrawSelectedOnTop(graphics, view);
    }
    for (const CInstHandle& component : m_selection) {
        if (component.IsEmpty())
            continue;
        const RectF bounds = Offset(component.GetScaledGridRect(z), origin);
        DrawCopyText(graphics, component, bounds);
        if (squareCorner)
            DrawRoundRectSquareCorner(graphics, outline, bounds, 2 * z);
        else
            DrawRoundRect(graphics, outline, bounds, 2 * z);
        if (!several && decorate && component.IsResizable())
            DrawResizeMark(graphics, bounds, outline);
        if (several && decorate && greyNonModules && !component.IsModule()) {
            SolidBrush grey(kGreyedFill);
            FillRoundRect(graphics, grey, bounds, 2 * z);
        }
        DrawPanelForEditing(graphics, *this, component);
    }
    // Without decorations the window's edit overlay is still drawn; while clearing, that is left
    // out as well.
    if (!decorate || m_clearing) {
        if (!m_clearing)
            DrawWindowPanelOverlay(graphics, *this);
        return;
    }
    const RectF frame = Offset(GetSelectionFrame(true, false, false), origin);
    if (several || linksAmong) {
        Pen group(kGroupOutlineColour, 0.25f * z);
        group.SetDashStyle(DashStyleDash);
        DrawRoundRectSquareCorner(graphics, group, frame, 2 * z);
    }
    if (pinLabels && !several)
        DrawPinLabelTabs(graphics);
    DrawActionBar(graphics, frame);
    // Drawn last, so the panel being edited lies above the tabs and the action bar.
    DrawWindowPanelOverlay(graphics, *this);
}

// Draws a quarter arc with two short ticks inside the lower right corner. With z = 9 the arc's
// square is 12 wide and ends 3 inside the edges; each tick runs from 4 to 6 along its side and so
// meets the end of the arc.
void CSchematicModifier::DrawResizeMark(Graphics& graphics, const RectF& bounds, const Pen& pen) {
    const float z = GetZoom();
    const float side = 4 * z / 3;
    const float right = bounds.X + bounds.Width - z / 3;
    const float bottom = bounds.Y + bounds.Height - z / 3;
    const RectF square{right - side, bottom - side, side, side};
    graphics.DrawArc(pen, square, 0, 90);
    graphics.DrawLine(pen, right, square.Y + side / 3, right, square.Y + side / 2);
    graphics.DrawLine(pen, square.X + side / 3, bottom, square.X + side / 2, bottom);
}

void CSchematicModifier::DrawPinLabelTabs(Graphics& graphics) {
    if (m_selection.size() != 1 || m_selection.front().IsEmpty())
        return;
    const CInstHandle& component = m_selection.front();
    const float z = GetZoom();
    const PointF origin = GetViewOrigin();
    Pen outline(kTabOutlineColour, 0.1f * z);
    for (int pin = 0; pin < component.GetPinCount(); ++pin) {
        const CString name = ShownPinName(component.GetPinName(pin));
        if (name.IsEmpty())
            continue;
        const RectF rect = Offset(GetPinLabelRect(component, pin), origin);
        const float h = rect.Height;
        // Must precede the gradient below, since GDI+ cannot build one over a rectangle without
        // area.
        if (IsEmptyRect(rect))
            continue;
        const bool input = component.IsInputIndex(pin);
        // Two paths per tab: a closed one for the fill, and an open one for the line, which leaves
        // out the straight side.
        GraphicsPath fillPath;
        GraphicsPath edge;
        if (input) {
            const float left = rect.X + h / 4;
            const float right = rect.X + rect.Width;
            const RectF arc{left, rect.Y, h, h};
            // GDI+ angles run clockwise from the right, so this goes from the bottom round the
            // left to the top. Output tabs start at -90 and round off the right side instead.
            fillPath.AddArc(arc, 90, 180);
            fillPath.AddLine(left + h / 2, rect.Y, right, rect.Y);
            fillPath.AddLine(right, rect.Y, right, rect.Y + h);
            fillPath.CloseFigure();
            edge.AddLine(right, rect.Y + h, left + h / 2, rect.Y + h);
            edge.AddArc(arc, 90, 180);
            edge.AddLine(left + h / 2, rect.Y, right, rect.Y);
        } else {
            const float left = rect.X;
            const float right = rect.X + rect.Width - h / 4;
            const RectF arc{right - h, rect.Y, h, h};
            fillPath.AddLine(left, rect.Y + h, left, rect.Y);
            fillPath.AddArc(arc, -90, 180);
            fillPath.CloseFigure();
            edge.AddLine(left, rect.Y, right - h / 2, rect.Y);
            edge.AddArc(arc, -90, 180);
            edge.AddLine(right - h / 2, rect.Y + h, left, rect.Y + h);
        }
        // At 270 degrees the gradient runs upwards, which is why the bottom colour is given first.
        LinearGradientBrush gradient(rect, kTabBottomColour, kTabTopColour, 270.0f);
        graphics.FillPath(gradient, fillPath);
        graphics.DrawPath(outline, edge);
        const RectF lowered{rect.X, rect.Y + z / 7, rect.Width, rect.Height};
        DrawStringInRectNamedFont(graphics, lowered, name, u"Arial", 1.1f * z, FontStyleRegular, kTabTextColour, 1, 1,
                                  false);
    }
}
