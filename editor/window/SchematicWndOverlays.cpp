// The window's own overlays, drawn over the selection overlay in every pass:
// the hovered action-bar button, the feedback of the gesture under way (or a
// readout, or the rename outline), and the link proposals blinking before
// they are made.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/win/WindowInput.h"

using Gdiplus::ARGB;
using Gdiplus::Graphics;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Draws the window's temporary markings over the sheet and requests repaints for those that
// change. DrawOverlays is the way in: it picks the feedback by m_dragMode and adds the hovered
// button before it and the link proposals after it. Positions are kept in sheet pixels, so drawing
// either subtracts the view origin or shifts the whole graphics through SheetTransform; doing both
// would move a marking twice. The gesture, hover rectangle, proposals and blink count are read
// from members that other window code sets. RepaintProposals and EraseProposals cover the same
// areas, the first to draw the lines and the second to remove them for a moment.
constexpr ARGB kHoverFill = 0x32404040;
constexpr ARGB kHoverOutline = 0xFFBEBEBE;
// The first byte is the opacity: 0x64 is 100 of 255, so the sheet shows through the dashed lines
// and the band.
constexpr ARGB kFeedbackInk = 0x64000000;
constexpr ARGB kLeftBandInk = 0x64003200;
constexpr ARGB kDarkBendPoint = 0xFF606060;
constexpr ARGB kLightBendPoint = 0xFFFFFFFF;
// In pixels at any zoom, unlike the other pens made here, whose widths follow the grid unit.
constexpr float kBandPenWidth = 1.3f;

// The primitive whose preview stands one grid unit above the pointer.

// A proposal's line between its anchor points, half a grid unit round them
// (view pixels).
Gdiplus::Rect ProposalArea(const LinkProposal& proposal, float z, const PointF& origin) {
    const PointF a = proposal.source.GetPinPosition(proposal.sourcePin, z);
    const PointF b = proposal.target.GetPinPosition(proposal.targetPin, z);
    // The half unit keeps a level or upright line from giving an empty area and leaves room for
    // its z/4 pen. With z = 16, origin (0, 0) and ends (100, 50) and (180, 50), the area is at
    // (92, 42), 96 wide and 16 high.
    return Gdiplus::Rect{static_cast<INT>(std::lround(std::min(a.X, b.X) - origin.X - z / 2.0f)),
                         static_cast<INT>(std::lround(std::min(a.Y, b.Y) - origin.Y - z / 2.0f)),
                         static_cast<INT>(std::lround(std::fabs(a.X - b.X) + z)),
                         static_cast<INT>(std::lround(std::fabs(a.Y - b.Y) + z))};
}

// A cleared rectangle has zero size, so this also tells whether a button is hovered or a selection
// has anything to repaint.
bool HasArea(const RectF& rect) { return rect.Width > FLT_EPSILON && rect.Height > FLT_EPSILON; }

// Angles run clockwise from the right, so the arcs follow the outline from the top left corner.
// The path joins them with straight edges and CloseFigure adds the left one. The radius must not
// exceed half the shorter side, or the arcs would cross.
void AddRoundedRect(Gdiplus::GraphicsPath& path, const RectF& rect, float radius) {
    const float d = 2.0f * radius;
    const float right = rect.X + rect.Width - d;
    const float bottom = rect.Y + rect.Height - d;
    path.AddArc(RectF{rect.X, rect.Y, d, d}, 180, 90);
    path.AddArc(RectF{right, rect.Y, d, d}, 270, 90);
    path.AddArc(RectF{right, bottom, d, d}, 0, 90);
    path.AddArc(RectF{rect.X, bottom, d, d}, 90, 90);
    path.CloseFigure();
}

// The window's graphics drawing in sheet pixels while it lives.
class SheetTransform {
public:
    SheetTransform(Graphics& graphics, const PointF& origin) : m_graphics(graphics) {
        m_graphics.TranslateTransform(-origin.X, -origin.Y);
    }
    // Resets to no transform at all instead of restoring an earlier one, so these objects must not
    // be nested or used on graphics that are already shifted.
    ~SheetTransform() { m_graphics.ResetTransform(); }
    // A copy would reset the transform a second time, possibly while the other object is still
    // drawing.
    SheetTransform(const SheetTransform&) = delete;
    SheetTransform& operator=(const SheetTransform&) = delete;

private:
    Graphics& m_graphics;
};

}  // namespace

// In the exported run modes only the extras.
void CSchematicWnd::DrawOverlays(Graphics& graphics) {
    if (IsAuthoringRunMode()) {
        // Kept and put back after the proposals, so DrawExtras and later drawing do not inherit
        // the high-quality setting.
        const Gdiplus::SmoothingMode smoothing = graphics.GetSmoothingMode();
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        DrawHoveredActionButton(graphics);
        switch (m_dragMode) {
            case 3:
                DrawLinkDragFeedback(graphics);
                DrawLinkPreview(graphics);
                break;
            case 4:
                DrawBendFeedback(graphics);
                break;
            case 5:
                DrawBand(graphics);
                break;
            // Without its own case, mode 13 would fall to the default and draw readouts or the
            // rename outline.
            case 13:
                break;
            default:
                // At most one of these is drawn: a connector readout hides a link readout, and
                // either hides the rename outline.
                if (m_connectorReadout.active)
                    DrawConnectorReadout(graphics);
                else if (m_linkReadout.active)
                    DrawLinkReadout(graphics);
                else if (m_renameShown)
                    DrawRenameOutline(graphics, false);
                break;
        }
        DrawProposals(graphics);
        graphics.SetSmoothingMode(smoothing);
    }
    DrawExtras(graphics);
}

void CSchematicWnd::DrawHoveredActionButton(Graphics& graphics) {
    if (!HasArea(m_hoveredButtonRect))
        return;
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    const RectF& button = m_hoveredButtonRect;
    Gdiplus::GraphicsPath shape;
    AddRoundedRect(shape, RectF{button.X - origin.X, button.Y - origin.Y, button.Width, button.Height}, z / 4.0f);
    const Gdiplus::SolidBrush fill(kHoverFill);
    graphics.FillPath(fill, shape);
    const Gdiplus::Pen outline(kHoverOutline, z / 8.0f);
    graphics.DrawPath(outline, shape);
}

void CSchematicWnd::DrawLinkDragFeedback(Graphics& graphics) {
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    // An input's link follows the pointer with its end.
    CInstHandle pressed;
    // The point where the press began, not the pointer's present place, decides what is dragged.
    // If it lies on an input that has a link, that link is redrawn with its end at the pointer;
    // otherwise a dashed line stands for a new link.
    if (m_modifier.HitTest(m_gesture.press, pressed)) {
        const int pin = pressed.GetPinAt(m_gesture.press, z);
        if (pressed.IsInputIndex(pin)) {
            if (CLink* link = pressed.GetLastLink(pin).Get()) {
                // Link drawing works in sheet pixels, so the graphics is shifted for it; the
                // dashed line further down subtracts the origin itself.
                const SheetTransform sheet(graphics, origin);
                link->Draw(graphics, z, true, m_gesture.moveEnd, 0.0f);
                return;
            }
        }
    }
    Gdiplus::Pen pen(kFeedbackInk, z / 4.0f);
    pen.SetDashStyle(Gdiplus::DashStyleDash);
    graphics.DrawLine(pen, m_gesture.fixedEnd.X - origin.X, m_gesture.fixedEnd.Y - origin.Y,
                      m_gesture.moveEnd.X - origin.X, m_gesture.moveEnd.Y - origin.Y);
}

void CSchematicWnd::DrawBendFeedback(Graphics& graphics) {
    CLink* link = m_gesture.bentLink.Get();
    // The handle may no longer lead to a link, in which case there is nothing to bend or draw.
    if (link == nullptr)
        return;
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    const SheetTransform sheet(graphics, origin);
    link->Draw(graphics, z, true, PointF{0.0f, 0.0f}, 0.0f);
    // Points stand out against the link's own colour.
    const Gdiplus::SolidBrush point(GetLuminance(m_gesture.bentLink.GetColour(0.0f)) > 0.5f ? kDarkBendPoint
                                                                                            : kLightBendPoint);
    // Squares of three eighths of a grid unit, centred on the bend: 6 pixels at z = 16.
    const float side = 0.375f * z;
    for (const PointF& bend : m_gesture.bentLink.GetBendPoints(z))
        graphics.FillRectangle(point, RectF{bend.X - side / 2.0f, bend.Y - side / 2.0f, side, side});
}

void CSchematicWnd::DrawBand(Graphics& graphics) {
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    const RectF& band = m_gesture.band;
    // The band's width and height are negative when it is dragged left or up, but a rectangle is
    // drawn from its top left corner with positive sizes. A band at 200 with width -50 is shown
    // from 150 with width 50.
    RectF shown{band.X - origin.X, band.Y - origin.Y, std::fabs(band.Width), std::fabs(band.Height)};
    if (band.Width < 0.0f)
        shown.X += band.Width;
    if (band.Height < 0.0f)
        shown.Y += band.Height;
    // Dashes are counted in pen widths; a band dragged to the left selects
    // what it touches and looks different.
    const bool toTheLeft = band.Width < 0.0f;
    Gdiplus::Pen pen(toTheLeft ? kLeftBandInk : kFeedbackInk, kBandPenWidth);
    if (toTheLeft) {
        // At z = 12 the pattern is 4, 2, 4, 6 in pen widths: two dashes close together, then a
        // longer gap. Dividing by the zoom-independent pen is left out, so a dash of 4 comes out
        // 5.2 pixels long.
        const float pattern[] = {z / 3.0f, z / 6.0f, z / 3.0f, z / 2.0f};
        pen.SetDashPattern(pattern, 4);
    } else {
        const float pattern[] = {z / 2.0f, z / 4.0f};
        pen.SetDashPattern(pattern, 2);
    }
    graphics.DrawRectangle(pen, shown);
}

void CSchematicWnd::DrawProposals(Graphics& graphics) {
    if (m_shownProposals.empty())
        return;
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    // The blink alternates between two looks: odd counts give solid lines in the source output's
    // colour, even counts the dashed feedback ink. Proposals shown by hovering use the same rule.
    const bool solid = m_blinkCount % 2 != 0;
    for (const LinkProposal& proposal : m_shownProposals) {
        const PointF from = proposal.target.GetPinPosition(proposal.targetPin, z);
        const PointF to = proposal.source.GetPinPosition(proposal.sourcePin, z);
        Gdiplus::Pen pen(solid ? proposal.source.GetOutputColour(proposal.sourcePin, 0.0f) : kFeedbackInk, z / 4.0f);
        if (!solid)
            pen.SetDashStyle(Gdiplus::DashStyleDash);
        graphics.DrawLine(pen, from.X - origin.X, from.Y - origin.Y, to.X - origin.X, to.Y - origin.Y);
    }
}

// Repaints the selection's area and then the proposals, which may reach well outside it. An empty
// selection area skips just the first part.
void CSchematicWnd::RepaintSelection() {
    const RectF area = m_modifier.GetSelectionArea(true);
    if (HasArea(area)) {
        const PointF origin = m_modifier.GetViewOrigin();
        RepaintArea(Gdiplus::Rect{static_cast<INT>(std::lround(area.X - origin.X)),
                                  static_cast<INT>(std::lround(area.Y - origin.Y)),
                                  static_cast<INT>(std::lround(area.Width)), static_cast<INT>(std::lround(area.Height))});
    }
    RepaintProposals();
}

void CSchematicWnd::RepaintProposals() {
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    // A copy: a repaint may run the engine, which may change the list.
    const std::vector<LinkProposal> proposals = m_shownProposals;
    for (const LinkProposal& proposal : proposals)
        RepaintArea(ProposalArea(proposal, z, origin));
}

// Empties the list while the areas are repainted, so DrawProposals finds nothing to draw there,
// and then puts it back because the proposals are still needed afterwards.
void CSchematicWnd::EraseProposals() {
    const std::vector<LinkProposal> shown = m_shownProposals;
    // Has to come before the repaints; with the list still filled they would draw the lines again.
    m_shownProposals.clear();
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    for (const LinkProposal& proposal : shown)
        RepaintArea(ProposalArea(proposal, z, origin));
    m_shownProposals = shown;
}
