// The action bar under the selection: which buttons show, where they lie,
// the bar's outline and the buttons' icons.
#include <algorithm>
#include <array>
#include <cfloat>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "core/AutoPanels.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicModifier.h"
#include "editor/SelectionLinks.h"

using namespace Gdiplus;

namespace {

// Colours are ARGB with the alpha in the top byte: 0xAA makes the bar's fill two thirds opaque, so
// the schematic shows through.
constexpr ARGB kBarFill = 0xAAFFFFFF;
constexpr ARGB kBarOutline = 0xFFFFFFFF;
constexpr ARGB kFlashBarOutline = 0xC84078FF;
constexpr ARGB kIconColour = 0xFF404040;
constexpr ARGB kDimIconColour = 0x80404040;
constexpr ARGB kIconHighlightFill = 0x1E404040;
constexpr ARGB kIconHighlightOutline = 0xA0808080;
constexpr ARGB kPanelFill = 0xFFEBEBEB;
constexpr ARGB kStrikeColour = 0xB4404040;

struct ButtonText {
    const char* name;
    int helpId;
};

// The index is the button type. The same numbers order the conditions in GetActionButtons and the
// cases in DrawActionIcon, so a new or moved entry has to change in all three places.
constexpr std::array<ButtonText, CSchematicModifier::kActionButtonTypes> kButtons{{
    {"Delete", 17053},
    {"Set Name", 17060},
    {"Move Into Module", 17057},
    {"Make Module", 17056},
    {"Link Selected", 17052},
    {"Add to Toolbox", 17051},
    {"Properties", 17036},
    {"Toggle Front Panel", 17040},
    {"Toggle Minimize", 17039},
    {"Toggle Show in Parent", 17046},
    {"Toggle Edit Panel", 17038},
    {"Create VST/VSTi", 17035},
    {"Create Standalone", 17034},
    {"Focus Mode", 17075},
}};

// The authoring environment hosted in another program.
bool IsHostedRunMode() {
    // Loaded once, so both comparisons see the same value.
    const int mode = RunMode.load();
    return mode == 3 || mode == 4;
}

// A panel of the module's own, not one of its automatic panels.
bool HasOwnPanel(const CInstCustom& module, bool properties) {
    // With properties set this looks for a properties panel, otherwise for a front panel. Null
    // entries in the list are passed over.
    return std::any_of(module.m_guis.begin(), module.m_guis.end(), [&](CInstModuleGui* gui) {
        if (gui == nullptr || gui->IsPropertiesPanel() != properties)
            return false;
        return properties ? !module.IsAutoPGUIPanel(gui) : !module.IsAutoMGUIPanel(gui);
    });
}

// The automatic panel counts as usable when it is switched on, or when the module has no
// properties panel of its own to take its place. A module with neither therefore passes.
bool AutoPropertiesUsable(const CInstCustom& module) {
    const CAutoPGUI* automatic = module.GetAutoPGUI();
    return (automatic != nullptr && automatic->m_on) || !HasOwnPanel(module, true);
}

// The same rule as AutoPropertiesUsable, for the front panel.
bool AutoFrontUsable(const CInstCustom& module) {
    const CAutoMGUI* automatic = module.GetAutoMGUI();
    return (automatic != nullptr && automatic->m_on) || !HasOwnPanel(module, false);
}

// Only pins that can carry a plug-in's audio and MIDI.
bool HasPluginPins(const CInstHandle& module) {
    // At least one input and one output are needed; after that a single pin of another type, on
    // either side, refuses the module.
    if (module.GetInputCount() < 1 || module.GetOutputCount() < 1)
        return false;
    for (int pin = 0; pin < module.GetPinCount(); ++pin) {
        const int type = module.GetPinType(pin);
        if (type != static_cast<int>(ConnectorType::Mono) && type != static_cast<int>(ConnectorType::Stream) &&
            type != static_cast<int>(ConnectorType::Midi))
            return false;
    }
    return true;
}

// Whether the symbol shows its front panel now.
bool ShowsFrontPanel(const CInstCustom& module) {
    // A properties panel may be the current one too, so a non-null pointer is not enough.
    return module.m_currentGui != nullptr && !module.m_currentGui->IsPropertiesPanel();
}

// Takes dx and dy off both sides, so the size shrinks by twice as much: a square of 16 inset by 4
// leaves 8 in the middle.
RectF Inset(const RectF& rect, float dx, float dy) {
    return RectF{rect.X + dx, rect.Y + dy, rect.Width - 2 * dx, rect.Height - 2 * dy};
}

void DrawHighlight(Graphics& graphics, const RectF& square, float z) {
    SolidBrush fill(kIconHighlightFill);
    Pen outline(kIconHighlightOutline, 0.125f * z);
    FillRoundRect(graphics, fill, square, 0.25f * z);
    DrawRoundRect(graphics, outline, square, 0.25f * z);
}

// Three letters laid out as the export buttons show them. The layout counts
// on the margin of a sixth of the em that a layout rectangle keeps on each
// side of its text; the drawing library keeps none, so the outer letters are
// moved off the middle one by that margin here, or they print over it.
void DrawThreeLetters(Graphics& graphics, const RectF& square, float z, const char* first, const char* middle,
                      const char* last) {
    // With z = 10 the square is 20 wide, em is 11 and margin about 1.83. The box is 30 wide and
    // starts 4 left of the square, so its middle lies at 11. The first letter's part runs from 1
    // to 9.17 and the last one's starts at 12.83, one margin away from the middle on either side.
    const float em = 1.1f * z;
    const float margin = em / 6;
    RectF box{square.X - square.Width / 4, square.Y, square.Width * 1.5f, square.Height};
    box.X += box.Width / 30;
    box.Y += box.Height / 10;
    const RectF firstPart{box.X + box.Width / 6, box.Y, box.Width / 2 - box.Width / 6 - margin, box.Height};
    const RectF lastPart{box.X + box.Width / 2 + margin, box.Y, box.Width / 2 - margin, box.Height};
    DrawStringInRectNamedFont(graphics, firstPart, first, u"Arial", em, FontStyleBold, kIconColour, 2, 1, false);
    DrawStringInRectNamedFont(graphics, box, middle, u"Arial", em, FontStyleBold, kIconColour, 1, 1, false);
    DrawStringInRectNamedFont(graphics, lastPart, last, u"Arial", em, FontStyleBold, kIconColour, 0, 1, false);
}

}  // namespace

// Works the list out afresh from the selection, in ascending type order. A position in the bar is
// therefore not a type: one selected component that is no module gives types 0, 1 and 3, so
// position 2 is type 3. An empty selection has no buttons.
std::vector<int> CSchematicModifier::GetActionButtons() const {
    std::vector<int> buttons;
    if (m_selection.empty())
        return buttons;
    const size_t count = m_selection.size();
    const CInstHandle& first = m_selection.front();
    // Null for several components and for one that is no module, so the conditions below test it
    // before using it.
    CInstCustom* single = count == 1 ? AsModule(first) : nullptr;
    const bool anyModule = std::any_of(m_selection.begin(), m_selection.end(),
                                       [](const CInstHandle& component) { return component.IsModule(); });
    const bool anyWithFront = std::any_of(m_selection.begin(), m_selection.end(), [](const CInstHandle& component) {
        const CInstCustom* module = AsModule(component);
        return module != nullptr && module->HasFrontPanel();
    });
    const bool anyShowing = std::any_of(m_selection.begin(), m_selection.end(), [](const CInstHandle& component) {
        const CInstCustom* module = AsModule(component);
        return module != nullptr && module->m_currentGui != nullptr;
    });
    const bool hosted = IsHostedRunMode();
    // Entry n decides about button type n, in the order of kButtons. An entry missing at the end
    // would count as false and hide its button without a warning.
    const bool conditions[kActionButtonTypes] = {
        true,
        count == 1,
        single != nullptr,
        true,
        count >= 2,
        anyModule,
        single != nullptr && AutoPropertiesUsable(*single),
        single != nullptr && AutoFrontUsable(*single),
        single != nullptr && single->HasFrontPanel(),
        anyWithFront,
        anyShowing,
        single != nullptr && !hosted && HasPluginPins(first),
        single != nullptr && !hosted,
        single != nullptr && single->HasFrontPanel(),
    };
    for (int type = 0; type < kActionButtonTypes; ++type)
        if (conditions[type])
            buttons.push_back(type);
    return buttons;
}

int CSchematicModifier::GetActionButtonCount() const { return static_cast<int>(GetActionButtons().size()); }

// Translates a position in the bar into a type, or -1 outside the bar. The list is rebuilt on each
// call, so a position is valid only until the selection or its modules change.
int CSchematicModifier::GetActionButtonType(int index) const {
    const std::vector<int> buttons = GetActionButtons();
    return index >= 0 && index < static_cast<int>(buttons.size()) ? buttons[static_cast<size_t>(index)] : -1;
}

CString CSchematicModifier::GetActionButtonName(int type) {
    // This type has a second name in the hosted modes, which the table cannot hold. Its help id
    // stays the same.
    if (type == 13 && IsHostedRunMode())
        return "Show This Panel";
    // An unknown type, including the -1 from GetActionButtonType, gives an empty string.
    return type >= 0 && type < kActionButtonTypes ? CString(kButtons[static_cast<size_t>(type)].name) : CString();
}

int CSchematicModifier::GetActionButtonHelpId(int type) {
    return type >= 0 && type < kActionButtonTypes ? kButtons[static_cast<size_t>(type)].helpId : 0;
}

// Lies in sheet coordinates: DrawActionBar still has to subtract the view origin. With z = 8,
// position 2 starts 4 + 32 = 36 right of the frame's left edge, one pixel below the frame, and is
// 16 by 16.
RectF CSchematicModifier::GetActionButtonRect(int index) const {
    const float z = GetZoom();
    const RectF frame = GetSelectionFrame(true, false, false);
    return RectF{frame.X + 0.5f * z + static_cast<float>(index) * 2 * z, frame.Y + frame.Height + 1, 2 * z, 2 * z};
}

// Returns a position in the bar, not a type; GetActionButtonType translates it. The point must be
// in sheet coordinates, like the button rectangles.
int CSchematicModifier::HitTestActionBar(const PointF& point) const {
    const RectF frame = GetSelectionFrame(true, false, false);
    // An empty frame has no bar below it, whatever the selection holds.
    if (frame.Width <= FLT_EPSILON || frame.Height <= FLT_EPSILON)
        return -1;
    const int count = GetActionButtonCount();
    for (int index = 0; index < count; ++index) {
        const RectF square = GetActionButtonRect(index);
        // The right and bottom edges are excluded, so a point on the border of two neighbours
        // belongs to the right-hand one alone.
        if (point.X >= square.X && point.X < square.X + square.Width && point.Y >= square.Y &&
            point.Y < square.Y + square.Height)
            return index;
    }
    return -1;
}

// Builds one closed figure, clockwise from the top left corner. The width is half a z on the left,
// 2z for each button and one z on the right: three buttons at z = 8 give 60. The height of 2z + 2
// leaves one pixel above and below the buttons.
void CSchematicModifier::AddActionBarOutline(GraphicsPath& path, const RectF& frame, int count) const {
    const float z = GetZoom();
    const float width = (2.0f * static_cast<float>(count) + 1.5f) * z;
    const float height = 2 * z + 2;
    const float left = frame.X;
    const float top = frame.Y + frame.Height;
    const float bottom = top + height;
    const float c = 2 * z;
    // A bar no wider than the selection hangs from the frame's lower edge and ends in one sweeping
    // curve. A wider one sticks out to the right, so its upper right corner needs rounding as
    // well.
    if (width <= frame.Width) {
        path.AddLine(left, top, left + width, top);
        // A quarter arc of diameter 2H from the top edge down to the bottom.
        const RectF arc{left + width - 2 * height, top - height, 2 * height, 2 * height};
        // Starts at the right end of the top edge, since the circle's centre lies on that edge,
        // and ends on the bottom edge at arcLeft. A bar 60 wide and 18 high reaches the bottom 42
        // from the left.
        path.AddArc(arc, 0, 90);
        const float arcLeft = left + width - height;
        // With one button at z = 8 the curve ends at 10, already left of c = 16, and this line
        // would run backwards. The path then joins the curve straight to the last corner.
        if (count > 1 && arcLeft >= left)
            path.AddLine(arcLeft, bottom, left + c, bottom);
    } else {
        path.AddLine(left, top, left + width - c, top);
        // Two quarter circles of radius z. The height is 2z + 2, so a straight piece of two pixels
        // remains between them and the path draws it as the join.
        path.AddArc(RectF{left + width - c, top, c, c}, 270, 90);
        path.AddArc(RectF{left + width - c, bottom - c, c, c}, 0, 90);
        if (count > 1)
            path.AddLine(left + width - c, bottom, left + c, bottom);
    }
    // Ends on the left edge, one z above the bottom. CloseFigure draws the rest of that edge up to
    // the start, which leaves the upper left corner square.
    path.AddArc(RectF{left, bottom - c, c, c}, 90, 90);
    path.CloseFigure();
}

// Takes the button list once, so the outline and the icons agree on the count. The frame is used
// as passed and must already have the view origin taken off, as the icon squares do below.
void CSchematicModifier::DrawActionBar(Graphics& graphics, const RectF& frame) {
    const std::vector<int> buttons = GetActionButtons();
    if (buttons.empty())
        return;
    const float z = GetZoom();
    GraphicsPath path;
    AddActionBarOutline(path, frame, static_cast<int>(buttons.size()));
    SolidBrush fill(kBarFill);
    Pen outline(IsFlashing() ? kFlashBarOutline : kBarOutline, 0.25f * z);
    // Filled first, so that the fill does not cover the inner half of the outline.
    graphics.FillPath(fill, path);
    graphics.DrawPath(outline, path);
    Pen iconPen(kIconColour, 0.2f * z);
    const PointF origin = GetViewOrigin();
    for (size_t index = 0; index < buttons.size(); ++index) {
        RectF square = GetActionButtonRect(static_cast<int>(index));
        // From sheet to view coordinates, to match the frame.
        square.X -= origin.X;
        square.Y -= origin.Y;
        DrawActionIcon(graphics, buttons[index], square, iconPen);
    }
}

// Measures in fractions of the square's width or of the zoom, so an icon keeps its shape at
// different zooms. The type numbers are those of kButtons.
void CSchematicModifier::DrawActionIcon(Graphics& graphics, int type, const RectF& square, const Pen& pen) {
    const float z = GetZoom();
    const float w = square.Width;
    const CInstCustom* single = m_selection.size() == 1 ? AsModule(m_selection.front()) : nullptr;
    // The given pen is const, so round ends need a copy. They cover the corners where separate
    // strokes meet.
    Pen round(pen.GetColor(), pen.GetWidth());
    round.SetStartCap(LineCapRound);
    round.SetEndCap(LineCapRound);
    switch (type) {
        case 0: {
            const RectF r = Inset(square, w / 4, w / 4);
            graphics.DrawLine(pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height);
            graphics.DrawLine(pen, r.X + r.Width, r.Y, r.X, r.Y + r.Height);
            break;
        }
        case 1: {
            const RectF r = Inset(square, w / 3.3f, w / 3.8f);
            const float right = r.X + r.Width;
            const float bottom = r.Y + r.Height;
            // Three strokes make the letter N: up the left side, down the diagonal and up the
            // right side.
            graphics.DrawLine(round, r.X, bottom, r.X, r.Y);
            graphics.DrawLine(round, r.X, r.Y, right, bottom);
            graphics.DrawLine(round, right, bottom, right, r.Y);
            break;
        }
        case 2: {
            const RectF r = Inset(square, w / 3.5f, w / 3.5f);
            GraphicsPath triangle;
            // Two corners on top and one below, so the triangle points down.
            const PointF points[] = {{r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width / 2, r.Y + r.Height}};
            triangle.AddPolygon(points, 3);
            graphics.DrawPath(round, triangle);
            break;
        }
        case 3: {
            const RectF r = Inset(square, w / 4, w / 3.8f);
            DrawRoundRect(graphics, pen, r, r.Width / 2);
            break;
        }
        case 4: {
            const RectF r = Inset(square, w / 4, w / 4);
            const float d = r.Width / 2.2f;
            const RectF low{r.X, r.Y + r.Height - d, d, d};
            const RectF high{r.X + r.Width - d, r.Y, d, d};
            graphics.DrawEllipse(pen, low);
            graphics.DrawEllipse(pen, high);
            // Each end of the line moves this far from its circle's centre towards the other
            // circle. In a square of 16 the circles are about 3.6 wide and the line starts 0.4 off
            // each centre.
            const float pull = r.Width / 20;
            graphics.DrawLine(pen, low.X + d / 2 + pull, low.Y + d / 2 - pull, high.X + d / 2 - pull,
                              high.Y + d / 2 + pull);
            break;
        }
        case 5: {
            const RectF r = Inset(square, w / 5, w / 5);
            graphics.DrawLine(pen, r.X + r.Width / 2, r.Y, r.X + r.Width / 2, r.Y + r.Height);
            graphics.DrawLine(pen, r.X, r.Y + r.Height / 2, r.X + r.Width, r.Y + r.Height / 2);
            break;
        }
        case 6: {
            // Marks a module that has a properties panel of its own. It is drawn first so that the
            // letter lies on top.
            if (single != nullptr && HasOwnPanel(*single, true))
                DrawHighlight(graphics, square, z);
            const RectF r = Inset(square, w / 3.2f, w / 3.8f);
            // The centre of the bowl of the letter P. The arc's radius is a quarter of the height,
            // so the bowl's right edge comes to three quarters of the width.
            const float bowlLeft = r.X + r.Width * 0.75f - r.Height / 4;
            GraphicsPath letter;
            letter.AddLine(r.X, r.Y + r.Height, r.X, r.Y);
            letter.AddLine(r.X, r.Y, bowlLeft, r.Y);
            letter.AddArc(RectF{bowlLeft - r.Height / 4, r.Y, r.Height / 2, r.Height / 2}, -90, 180);
            letter.AddLine(bowlLeft, r.Y + r.Height / 2, r.X, r.Y + r.Height / 2);
            graphics.DrawPath(round, letter);
            break;
        }
        case 7: {
            if (m_selection.size() != 1)
                break;
            if (single != nullptr && single->HasFrontPanel())
                DrawHighlight(graphics, square, z);
            const RectF r = Inset(square, w / 4, w / 3.8f);
            const bool usable = single != nullptr && AutoFrontUsable(*single);
            Pen icon(usable ? pen.GetColor() : kDimIconColour, pen.GetWidth());
            graphics.DrawLine(icon, r.X + r.Width / 2, r.Y + r.Height / 2, r.X + r.Width, r.Y + r.Height / 2);
            // Angles run clockwise from the right, so stopping at 310 leaves a gap of 50 degrees
            // at the upper right. With the bar from the centre this reads as the letter G.
            graphics.DrawArc(icon, r, 0, 310);
            break;
        }
        case 8: {
            if (m_selection.size() != 1)
                break;
            // Rectangles two thirds of the working width: the pair, offset
            // by half a rectangle, and the arrow stay inside it.
            const RectF r = Inset(square, w / 3.8f, w / 4);
            // In a square of 16 the inset is about 7.6 wide, working is 6.6 and a rectangle 4.4.
            // The pair, shifted by half a rectangle, takes 4.4 + 2.2 = 6.6, exactly the working
            // width.
            const float working = r.Width * 7 / 8;
            const float width = working * 2 / 3;
            const float height = 0.6f * r.Height;
            const RectF lower{r.X, r.Y + r.Height - height, width, height};
            SolidBrush panel(kPanelFill);
            // Without a front panel showing, the icon is one small box with an arrow pointing out
            // of it; with one, two overlapping boxes.
            if (single == nullptr || !ShowsFrontPanel(*single)) {
                graphics.FillRectangle(panel, lower);
                graphics.DrawRectangle(pen, lower);
                const PointF corner{lower.X + lower.Width, lower.Y};
                // The arrow rises at 45 degrees, so the smaller of the room on the right and the
                // room above limits it. In a square of 16 these are 2.2 and 3.2.
                const float reach = std::min(working - width, lower.Y - r.Y);
                Pen arrow(kIconColour, 0.2f * z);
                graphics.DrawLine(arrow, corner.X, corner.Y, corner.X + reach, corner.Y - reach);
                GraphicsPath head;
                const PointF points[] = {{corner.X + reach, corner.Y - reach},
                                         {corner.X + reach / 2, corner.Y - reach},
                                         {corner.X + reach, corner.Y - reach / 2}};
                head.AddPolygon(points, 3);
                SolidBrush headFill(kIconColour);
                graphics.FillPath(headFill, head);
            } else {
                // The rear box comes first; the fill of the front one then hides the lines behind
                // it.
                graphics.DrawRectangle(pen, RectF{r.X + width / 2, r.Y, width, height});
                graphics.FillRectangle(panel, lower);
                graphics.DrawRectangle(pen, lower);
            }
            break;
        }
        case 9: {
            const RectF outer{square.X + w / 10, square.Y + w / 4, w - w / 5, w / 2};
            const RectF inner{square.X + w * 0.375f, square.Y + w * 0.375f, w / 4, w / 4};
            Pen thin(kIconColour, 0.1f * z);
            graphics.DrawEllipse(pen, outer);
            graphics.DrawEllipse(thin, inner);
            const bool anyShown = std::any_of(m_selection.begin(), m_selection.end(), [](const CInstHandle& c) {
                const CInstCustom* module = AsModule(c);
                return module != nullptr && module->IsFrontPanelDrawn();
            });
            // One module with a drawn front panel is enough to leave the eye open, so a mixed
            // selection shows no strike.
            if (!anyShown) {
                Pen strike(kStrikeColour, 0.125f * z);
                graphics.DrawLine(strike, outer.X, outer.Y + outer.Height, outer.X + outer.Width, outer.Y);
            }
            break;
        }
        case 10: {
            const RectF r = Inset(square, w / 4, w / 4);
            const float bodyHeight = 0.6f * r.Height;
            const RectF body{r.X, r.Y + r.Height - bodyHeight, r.Width, bodyHeight};
            graphics.DrawRectangle(pen, body);
            const float shackle = r.Width * 2 / 3;
            // One module with a current panel outside edit mode closes the padlock, even if others
            // in the selection are being edited.
            const bool closed = std::any_of(m_selection.begin(), m_selection.end(), [](const CInstHandle& c) {
                const CInstCustom* module = AsModule(c);
                return module != nullptr && module->m_currentGui != nullptr && !module->m_panelEditMode;
            });
            const float arcTop = r.Y;
            // Only the upper half of the ellipse is drawn, so twice the gap above the body makes
            // the shackle's legs end exactly on the body.
            const float arcHeight = 2 * (body.Y - arcTop);
            if (closed)
                graphics.DrawArc(pen, RectF{r.X + (r.Width - shackle) / 2, arcTop, shackle, arcHeight}, 180, 180);
            else
                graphics.DrawArc(pen, RectF{r.X + (r.Width - shackle) / 2 + r.Width / 4, arcTop, shackle, arcHeight},
                                 180, 140);
            break;
        }
        case 11:
            DrawThreeLetters(graphics, square, z, "V", "S", "T");
            break;
        case 12:
            DrawThreeLetters(graphics, square, z, "E", "X", "E");
            break;
        case 13: {
            const RectF r = Inset(square, w / 4.5f, w / 4.5f);
            const float iw = r.Width;
            // The lens has a radius of 0.35 of the icon's width. Its edge lies at about 0.6 on the
            // diagonal, where the handle starts.
            graphics.DrawEllipse(pen, RectF{r.X, r.Y, 0.7f * iw, 0.7f * iw});
            graphics.DrawLine(pen, r.X + 0.6f * iw, r.Y + 0.6f * iw, r.X + 0.95f * iw, r.Y + 0.95f * iw);
            break;
        }
        // An unknown type draws nothing.
        default:
            break;
    }
}
