// The value readouts of the schematic window: what flows through the
// connector or link under the pointer, faded in after a moment and redrawn
// on every animation tick.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "core/ConnectorBase.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/Link.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicWnd.h"
#include "editor/window/ReadoutValues.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/BrushKinds.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/WindowInput.h"

using namespace Gdiplus;

namespace {

// Phase added per tick. With a threshold of 0.3 a readout starts to appear after about 15 ticks
// and is fully visible about 5 ticks later.
constexpr float kPhaseStep = 0.02f;
constexpr float kShowAfter = 0.3f;
constexpr int kValueKind = 15;
constexpr int kTriggerType = 9;
constexpr int kBooleanStreamType = 31;
constexpr int kBitmapType = 16;
constexpr int kCountTextStyle = 25;
constexpr ARGB kValueFrame = 0xDCFFFF00;
constexpr ARGB kLightFrame = 0xB4000000;
constexpr ARGB kDarkHeader = 0x1E000000;
constexpr ARGB kLightHeader = 0x1EFFFFFF;
constexpr int kValueTextStyle = 24;
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kDarkHandle = 0xFF606060;
constexpr ARGB kNotProcessed = 0x64FFFFFF;
constexpr ARGB kPlotFill = 0x50000000;
constexpr ARGB kAxis = 0x32FFFFFF;
constexpr ARGB kDimExponent = 0x50FFFF00;
constexpr ARGB kBrightExponent = 0xB4FFFF00;
constexpr ARGB kBlack = 0xFF000000;
constexpr ARGB kHexText = 0xFF505050;
constexpr ARGB kChecker = 0xFFD3D3D3;
constexpr int kCheckerHatch = 50;
// Indexed by lane; its four entries match the largest count LanesOf gives.
constexpr ARGB kLaneColours[4] = {0xFFFFFFFF, 0xFF00FF00, 0xFFFFFF00, 0xFFFFA500};

enum class ReadoutKind { None,
                         Value,
                         Trigger,
                         Colour,
                         Stream,
                         DoubleStream,
                         Boolean,
                         Bitmap };

// The single types are tested before the general value kind, so a type that also belongs to that
// kind still gets its own readout.
ReadoutKind KindOf(int type) {
    if (type == kTriggerType)
        return ReadoutKind::Trigger;
    if (type == static_cast<int>(ConnectorType::Colour))
        return ReadoutKind::Colour;
    if (type == static_cast<int>(ConnectorType::Mono) || type == 28)
        return ReadoutKind::Stream;
    if (type == 47 || type == 48)
        return ReadoutKind::DoubleStream;
    if (type == kBooleanStreamType)
        return ReadoutKind::Boolean;
    if (type == kBitmapType)
        return ReadoutKind::Bitmap;
    if (IsConnectorTypeOfKind(type, kValueKind))
        return ReadoutKind::Value;
    return ReadoutKind::None;
}

// Four lanes for the single-precision type 28 and the double type 48.
int LanesOf(int type) { return type == 28 || type == 48 ? 4 : 1; }

// Scales the alpha the colour already has and leaves the rest: 0xDC (220) at 0.5 becomes 0x6E
// (110). ReadoutAlpha supplies a factor from 0 to 1.
ARGB WithAlpha(ARGB colour, float alpha) {
    const auto top = static_cast<uint32_t>(FloatToInt32(static_cast<float>(colour >> 24) * alpha));
    return (colour & 0x00FFFFFF) | (std::min<uint32_t>(top, 255) << 24);
}

// Adds the margin on all four sides, so the size grows by twice the amount and the centre stays.
RectF Grow(const RectF& rect, float by) {
    return RectF{rect.X - by, rect.Y - by, rect.Width + 2 * by, rect.Height + 2 * by};
}

// The frame colour of a kind's box, and whether a header row shows the
// trigger count.
ARGB FrameOf(ReadoutKind kind) {
    switch (kind) {
        case ReadoutKind::Value:
        case ReadoutKind::Trigger:
            return kValueFrame;
        case ReadoutKind::Colour:
        case ReadoutKind::Bitmap:
            return kLightFrame;
        default:
            // These kinds have no header row, and the header is the one place where
            // PaintReadoutBox uses the frame colour.
            return kBlack;
    }
}

bool ShowsCount(ReadoutKind kind) {
    // Trigger is left out because its count is already the content of the box.
    return kind == ReadoutKind::Value || kind == ReadoutKind::Colour || kind == ReadoutKind::Bitmap;
}

RECT RoundedRect(const RectF& rect) {
    // Rounds the edges and not the size. X 1.4 with width 1.4 gives edges 1 and 3; rounding the
    // width by itself would give 1 and cut the right side short.
    return RECT{static_cast<LONG>(std::lround(rect.X)), static_cast<LONG>(std::lround(rect.Y)),
                static_cast<LONG>(std::lround(rect.X + rect.Width)), static_cast<LONG>(std::lround(rect.Y + rect.Height))};
}

// The bitmap readout: the picture over a checker, scaled to fit 15 x 7 grid
// units but never beyond z/8 a pixel, with its size below.
template <typename Painter>
void DrawBitmapReadout(Graphics& graphics, float z, CConnectorBase& connector, const RectF& area, ARGB background,
                       const Painter& paintBox) {
    std::unique_ptr<Font> font = CreateFontForStyle(kValueTextStyle, 1.375f * z);
    if (!font)
        return;
    Bitmap* bitmap = connector.GetBitmap(connector.NewTriggerId(), 0);
    const float width = bitmap != nullptr ? static_cast<float>(bitmap->GetWidth()) : 0.0f;
    const float height = bitmap != nullptr ? static_cast<float>(bitmap->GetHeight()) : 0.0f;
    // A missing bitmap and one without size share this branch, which also keeps the divisions by
    // width and height below from meeting zero.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        const RectF content = paintBox(graphics, RectF{0, 0, 7 * z, 2 * z}, area, background);
        DrawStringInRect(graphics, content, "No Bitmap", *font, kLightFrame, 1, 1, false);
        return;
    }
    // At zoom 8 a 300 x 100 picture has the limits 0.4, 0.56 and 1, so it is drawn at 120 x 40. A
    // 16 x 16 picture would fit 3.5 times but stays at 1.
    const float scale = std::min({15 * z / width, 7 * z / height, z / 8});
    CString size;
    size.Format("%d x %d px", static_cast<int>(width), static_cast<int>(height));
    const RectF text = MeasureText(graphics, size, *font, 20 * z);
    const float pictureWidth = width * scale;
    const float pictureHeight = height * scale;
    // The box has to be painted first: it lays down the background and returns where the content
    // belongs. The picture and the text are placed from that rectangle.
    const RectF content = paintBox(
        graphics, RectF{0, 0, std::max(pictureWidth, text.Width), pictureHeight + text.Height}, area, background);
    const RectF picture{content.X, content.Y, pictureWidth, pictureHeight};
    HatchBrush checker(kCheckerHatch, kChecker, kWhite);
    // Drawn under the picture so that its transparent parts can be seen.
    graphics.FillRectangle(checker, picture);
    graphics.DrawImage(*bitmap, picture, RectF{0, 0, width, height}, UnitPixel, nullptr);
    Pen outline(kBlack, z / 8);
    graphics.DrawRectangle(outline, picture);
    DrawStringInRect(graphics, RectF{content.X, picture.Y + pictureHeight, content.Width, text.Height}, size, *font,
                     kLightFrame, 0, 0, false);
}

void DrawPointer(Graphics& graphics, const ReadoutPointer& pointer, ARGB colour, float z) {
    SmoothingScope smoothing(graphics, false);
    GraphicsPath shaft;
    shaft.AddBezier(pointer.shaft[0], pointer.shaft[1], pointer.shaft[2], pointer.shaft[3]);
    Pen pen(colour, 0.2f * z);
    graphics.DrawPath(pen, shaft);
    GraphicsPath head;
    head.AddPolygon(pointer.head, 3);
    SolidBrush fill(colour);
    graphics.FillPath(fill, head);
}

}  // namespace

// Zero up to phase 0.3, then a linear rise: 0.35 gives 0.5, and from 0.4 on the result is 1.
float CSchematicWnd::ReadoutAlpha(float phase) { return std::clamp((phase - kShowAfter) * 10.0f, 0.0f, 1.0f); }

void CSchematicWnd::StartConnectorReadout(CConnectorBase* connector, bool pulse) {
    // The whole state is replaced, so the phase starts anew and the fade runs again for each
    // connector. Passing null ends the readout.
    m_connectorReadout = ConnectorReadout{};
    m_connectorReadout.active = connector != nullptr;
    m_connectorReadout.pulse = pulse;
    m_connectorReadout.connector = connector;
}

void CSchematicWnd::StartLinkReadout(CLink* link, const PointF& point, const PointF& side) {
    // The point is in zoomed sheet pixels, as ReadoutBoxArea divides it by the zoom. The side
    // gives the direction in which the box stands off from the link.
    m_linkReadout = LinkReadout{};
    m_linkReadout.active = link != nullptr;
    m_linkReadout.link = link;
    m_linkReadout.point = point;
    m_linkReadout.side = side;
}

void CSchematicWnd::EndReadouts() {
    m_connectorReadout = ConnectorReadout{};
    m_linkReadout = LinkReadout{};
}

// Drops the pointers a later draw or tick would follow. It has to run while the link and its pins
// still exist, because it reads their owners; a link goes when either end belongs to the
// component.
void CSchematicWnd::ForgetReadoutsOf(const CInst* component) {
    const auto ownedBy = [component](const CConnectorBase* pin) {
        return pin != nullptr && pin->GetOwner() == component;
    };
    if (ownedBy(m_connectorReadout.connector))
        m_connectorReadout = ConnectorReadout{};
    const CLink* link = m_linkReadout.link;
    if (link != nullptr && (ownedBy(link->m_source) || ownedBy(link->m_target)))
        m_linkReadout = LinkReadout{};
}

void CSchematicWnd::AdvanceReadouts() {
    const auto advance = [](float& phase) {
        phase += kPhaseStep;
        // Keeps the phase bounded without a visible jump. The pulses repeat every 2, which divides
        // 1800, and the phase stays far above the point where the box is fully shown.
        if (phase > 3600.0f)
            phase -= 1800.0f;
    };
    if (m_connectorReadout.active)
        advance(m_connectorReadout.phase);
    if (m_linkReadout.active)
        advance(m_linkReadout.phase);
}

// Gives the 20 x 12 unit space for the box, in view pixels. The corner is worked out in grid
// units, then scaled and shifted by the view origin. Without link the connector must not be null.
RectF CSchematicWnd::ReadoutBoxArea(bool link) const {
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    PointF corner;
    if (link) {
        const PointF& side = m_linkReadout.side;
        // The -22 is the box width of 20 plus a gap of 2. With side.X at -1 the corner is 24 units
        // left of the point, so the box ends 4 units from it; with side.X at 1 it starts 4 units
        // to the right.
        const float dx = side.X < 0 ? -22.0f : 2.0f;
        corner = {m_linkReadout.point.X / z + dx + 2 * side.X, m_linkReadout.point.Y / z - 6 + 2 * side.Y};
    } else {
        const CConnectorBase* connector = m_connectorReadout.connector;
        const PointF at = connector->GetPosition();
        // Outputs have the box on their right and inputs on their left, with a gap of 4 units in
        // both cases. Taking off 6, half the box height, centres it on the pin.
        corner = {at.X + (connector->IsOutput() ? 4.0f : -24.0f), at.Y - 6};
    }
    return RectF{corner.X * z - origin.X, corner.Y * z - origin.Y, 20 * z, 12 * z};
}

// Scales the connector's grid rectangle and shifts it into the view. The connector must not be
// null; both callers test that first.
RectF CSchematicWnd::ConnectorViewRect() const {
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    const RectF grid = m_connectorReadout.connector->GetRect();
    return RectF{grid.X * z - origin.X, grid.Y * z - origin.Y, grid.Width * z, grid.Height * z};
}

RECT CSchematicWnd::GetConnectorReadoutRect() const {
    if (m_connectorReadout.connector == nullptr)
        return RECT{0, 0, 0, 0};
    const RectF area = UnionRects(ConnectorViewRect(), ReadoutBoxArea(false));
    if (area.Width <= FLT_EPSILON || area.Height <= FLT_EPSILON)
        return RECT{0, 0, 0, 0};
    // The margin of one unit covers the pulse ring, which reaches 3/8 of a unit beyond the pin: a
    // quarter for its distance and half of its pen width.
    return RoundedRect(Grow(area, m_modifier.GetZoom()));
}

RECT CSchematicWnd::GetLinkReadoutRect() const {
    if (m_linkReadout.link == nullptr)
        return RECT{0, 0, 0, 0};
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    RectF bounds = CLinkHandle(m_linkReadout.link).GetBounds(z);
    // The link's bounds are in sheet pixels while ReadoutBoxArea already gives view pixels, so
    // they are shifted before the two are joined.
    bounds.X -= origin.X;
    bounds.Y -= origin.Y;
    return RoundedRect(Grow(UnionRects(bounds, ReadoutBoxArea(true)), z));
}

void CSchematicWnd::DrawConnectorReadout(Graphics& graphics) {
    if (m_connectorReadout.connector == nullptr)
        return;
    const float z = m_modifier.GetZoom();
    const RectF rect = ConnectorViewRect();
    if (rect.Width <= FLT_EPSILON || rect.Height <= FLT_EPSILON)
        return;
    const float phase = m_connectorReadout.phase;
    if (m_connectorReadout.pulse) {
        const float w = z / 4;
        // The brightness swings between 225 and 25 over a phase of 2: 225 at phase 0, 125 at 0.5,
        // 25 at 1, then up again. The same level goes into all three channels, which gives a grey.
        const auto level = static_cast<uint32_t>(25 + static_cast<int>(200 * std::fabs(1 - std::fmod(phase, 2.0f))));
        Pen ring(0x96000000 | level << 16 | level << 8 | level, w);
        graphics.DrawEllipse(ring, Grow(rect, w));
    }
    // The ring may show during a drag, the value box does not.
    if (m_dragMode == 0 && phase > kShowAfter)
        ShowValueReadout(graphics, ReadoutAlpha(phase));
}

// Redraws the link with its pulse, then adds one of three things by the keys held: the straight
// line for Shift alone on a bent link, the delete mark for Ctrl alone, or else the bend handles
// and the value box.
void CSchematicWnd::DrawLinkReadout(Graphics& graphics) {
    CLink* link = m_linkReadout.link;
    if (link == nullptr)
        return;
    SmoothingScope smoothing(graphics, true);
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    // Rises from 0 to 1 and falls back over a phase of 2; phase 0.5 and 1.5 both give 0.5.
    const float pulse = 1 - std::fabs(1 - std::fmod(m_linkReadout.phase, 2.0f));
    graphics.TranslateTransform(-origin.X, -origin.Y);
    link->Draw(graphics, z, m_dragMode == 4, PointF{0, 0}, pulse);
    // Only the link is drawn in sheet coordinates. The shift is taken back here because everything
    // below subtracts the origin itself.
    graphics.TranslateTransform(origin.X, origin.Y);
    const CLinkHandle handle(link);
    const ARGB linkColour = handle.GetColour(pulse);
    // Dark handles on a bright link and white ones on a dark link keep the marks readable while
    // the colour pulses.
    const ARGB handleColour = GetLuminance(linkColour) > 0.5f ? kDarkHandle : kWhite;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const auto view = [&](const PointF& grid) { return PointF{grid.X * z - origin.X, grid.Y * z - origin.Y}; };
    if (shift && !ctrl && handle.HasBendPoints()) {
        // The straight line Shift and a click would give.
        Pen dashed((linkColour & 0x00FFFFFF) | 0x40000000, z / 4);
        dashed.SetDashStyle(DashStyleDash);
        const PointF from = view(handle.GetStartPoint());
        const PointF to = view(handle.GetEndPoint());
        graphics.DrawLine(dashed, from.X, from.Y, to.X, to.Y);
        return;
    }
    // Taken with no key, with both keys, and with Shift alone on a link without bends.
    if (!(ctrl && !shift)) {
        SolidBrush square(handleColour);
        const float side = 0.375f * z;
        for (const PointF& bend : handle.GetBendPoints(z))
            graphics.FillRectangle(square,
                                   RectF{bend.X - origin.X - side / 2, bend.Y - origin.Y - side / 2, side, side});
        if (m_linkReadout.phase > kShowAfter)
            ShowValueReadout(graphics, ReadoutAlpha(m_linkReadout.phase));
        return;
    }
    // Ctrl alone: a click deletes the link here.
    const PointF at{m_linkReadout.point.X - origin.X, m_linkReadout.point.Y - origin.Y};
    const float diameter = 1.25f * z + 1;
    const RectF circle{at.X - diameter / 2, at.Y - diameter / 2, diameter, diameter};
    SolidBrush fill(linkColour);
    graphics.FillEllipse(fill, circle);
    // The second fill makes a partly transparent link colour denser; an opaque one looks the same.
    graphics.FillEllipse(fill, circle);
    Pen ring(linkColour, 0.375f * z);
    graphics.DrawEllipse(ring, circle);
    Pen cross(handleColour, 0.2f * z);
    const float inset = 0.375f * z;
    graphics.DrawLine(cross, circle.X + inset, circle.Y + inset, circle.X + diameter - inset,
                      circle.Y + diameter - inset);
    graphics.DrawLine(cross, circle.X + diameter - inset, circle.Y + inset, circle.X + inset,
                      circle.Y + diameter - inset);
}

void CSchematicWnd::ShowValueReadout(Graphics& graphics, float alpha) {
    // An active link readout goes before the connector's, and its value is read at the link's
    // source pin.
    const bool link = m_linkReadout.active && m_linkReadout.link != nullptr;
    CConnectorBase* connector = link ? static_cast<CConnectorBase*>(m_linkReadout.link->m_source)
                                     : (m_connectorReadout.active ? m_connectorReadout.connector : nullptr);
    if (connector == nullptr)
        return;
    const int type = connector->GetType();
    const ReadoutKind kind = KindOf(type);
    if (kind == ReadoutKind::None)
        return;
    // Only this colour carries the fade, and it fills the box and its pointer. The painters draw
    // text, header and plots in colours of their own that ignore alpha.
    const ARGB background = WithAlpha(connector->GetColour(0.75f), alpha);
    const RectF area = ReadoutBoxArea(link);
    switch (kind) {
        case ReadoutKind::Value:
        case ReadoutKind::Trigger:
            DrawValueText(graphics, *connector, kind == ReadoutKind::Trigger, area, background);
            break;
        case ReadoutKind::Boolean:
            DrawBooleanReadout(graphics, *connector, area, background);
            break;
        case ReadoutKind::Colour:
            DrawColourReadout(graphics, *connector, area, background);
            break;
        case ReadoutKind::Bitmap:
            // DrawBitmapReadout is a free function, so the member that paints the box is handed to
            // it as a callable.
            DrawBitmapReadout(graphics, m_modifier.GetZoom(), *connector, area, background,
                              [this](Graphics& g, const RectF& content, const RectF& boxArea, ARGB colour) {
                                  return PaintReadoutBox(g, content, boxArea, colour);
                              });
            break;
        case ReadoutKind::Stream:
        case ReadoutKind::DoubleStream:
            DrawStreamReadout(graphics, *connector, kind == ReadoutKind::DoubleStream, LanesOf(type), area,
                              background);
            break;
        default:
            break;
    }
}

// The box of the readout shown now: the type symbol on the side facing the
// anchor, a header row with the trigger count for the kinds that have one.
RectF CSchematicWnd::PaintReadoutBox(Graphics& graphics, const RectF& content, const RectF& area, ARGB background) {
    // Of content only the width and height are read: they are the size asked for. The box is built
    // around that size, and the return value is the rectangle inside it where the caller draws.
    const float z = m_modifier.GetZoom();
    const float margin = 0.33f * z;
    const float symbolSide = 2.75f * z;
    const bool link = m_linkReadout.active && m_linkReadout.link != nullptr;
    // The same choice as in ShowValueReadout, so that symbol, count and value come from one
    // connector.
    CConnectorBase* connector = link ? static_cast<CConnectorBase*>(m_linkReadout.link->m_source)
                                     : (m_connectorReadout.active ? m_connectorReadout.connector : nullptr);
    const ReadoutKind kind = connector != nullptr ? KindOf(connector->GetType()) : ReadoutKind::None;
    const ARGB frame = FrameOf(kind);
    const PointF origin = m_modifier.GetViewOrigin();
    // A link's box points at the spot under the pointer; for a connector this is replaced by the
    // centre of its pin.
    PointF anchor{m_linkReadout.point.X - origin.X, m_linkReadout.point.Y - origin.Y};
    if (!link && connector != nullptr) {
        const RectF pin = ConnectorViewRect();
        anchor = PointF{pin.X + pin.Width / 2, pin.Y + pin.Height / 2};
    }
    // The header row: an icon of two bars, then the count.
    CString count;
    RectF countSize{0, 0, 0, 0};
    std::unique_ptr<Font> countFont;
    if (connector != nullptr && ShowsCount(kind)) {
        count.Format("%llu", static_cast<unsigned long long>(connector->GetTriggerCount()));
        countFont = CreateFontForStyle(kCountTextStyle, 1.125f * z);
        // What is left for the count after the symbol column, both margins and the icon: with the
        // usual area of 20 units that is 15.34 units. It is held at 1 pixel at least.
        if (countFont)
            countSize = MeasureText(graphics, count, *countFont, std::max(area.Width - symbolSide - 0.66f * z - 1.25f * z, 1.0f));
    }
    // The font doubles as the flag for the header. If it is missing, the row takes no space and is
    // not drawn.
    const float header = countFont ? countSize.Height : 0.0f;
    const float headerWidth = countFont ? 1.25f * z + countSize.Width : 0.0f;
    // The box is wide enough for the wider of content and header, plus the margins and a column
    // for the symbol.
    const RectF box = PlaceReadoutBox(area, std::max(content.Width, headerWidth) + 2 * margin + symbolSide,
                                      content.Height + header + 2 * margin, anchor, z);
    // The symbol column goes on the anchor's side. With the anchor on the left, the content starts
    // 2.75 units further right.
    const bool anchorLeft = anchor.X < box.X + box.Width / 2;
    SolidBrush fill(background);
    FillRoundRect(graphics, fill, box, z);
    DrawPointer(graphics, link ? CurvedReadoutPointer(box, anchor, z) : StraightReadoutPointer(box, anchor, z),
                background, z);
    const float left = box.X + margin + (anchorLeft ? symbolSide : 0.0f);
    if (countFont) {
        SolidBrush shade(GetLuminance(background) > 0.5f ? kDarkHeader : kLightHeader);
        graphics.FillRectangle(shade, RectF{left, box.Y + margin, box.Width - 2 * margin - symbolSide, header});
        Pen bars(frame, z / 4);
        const float base = box.Y + margin + header * 0.75f;
        graphics.DrawLine(bars, left, base, left + z, base);
        graphics.DrawLine(bars, left + z / 2, base, left + z / 2, base - 0.875f * z);
        DrawStringInRect(graphics, RectF{left + 1.25f * z, box.Y + margin, countSize.Width + z, header}, count,
                         *countFont, frame, 0, 0, false);
    }
    if (connector != nullptr) {
        if (const CInOutSymbol* symbol = connector->GetTypeSymbol()) {
            // 1.375 units is half of the symbol column, so the symbol sits in its middle. The
            // symbol is drawn in grid units, hence the divisions by z.
            const float x = anchorLeft ? box.X + 1.375f * z : box.X + box.Width - 1.375f * z;
            symbol->Draw(graphics, z, x / z, (box.Y + box.Height / 2) / z, false);
        }
    }
    // Measured from the finished box, so it can be wider than the size asked for when the header
    // is the wider part.
    return RectF{left, box.Y + margin + header, box.Width - 2 * margin - symbolSide,
                 box.Height - 2 * margin - header};
}

void CSchematicWnd::DrawValueText(Graphics& graphics, CConnectorBase& connector, bool triggerOnly, const RectF& area,
                                  ARGB background) {
    const float z = m_modifier.GetZoom();
    CString text;
    if (triggerOnly)
        text.Format("%llu", static_cast<unsigned long long>(connector.GetTriggerCount()));
    else
        text = ReadoutTextPart(connector.GetValueText());
    std::unique_ptr<Font> font = CreateFontForStyle(kValueTextStyle, 1.375f * z);
    if (!font)
        return;
    const float layout = std::max(area.Width - 4 * z, 1.0f);
    RectF measured = MeasureText(graphics, text, *font, layout);
    // The sample text gives the height of one line, so an empty value still gets a box of normal
    // height.
    const RectF line = MeasureText(graphics, "WgW", *font, layout);
    measured.Height = std::max(measured.Height, line.Height);
    const RectF content =
        PaintReadoutBox(graphics, RectF{0, 0, std::min(measured.Width, layout), measured.Height}, area, background);
    DrawStringInRect(graphics, content, text, *font, kWhite, 0, 0, true);
}

void CSchematicWnd::DrawBooleanReadout(Graphics& graphics, CConnectorBase& connector, const RectF& area,
                                       ARGB background) {
    const float z = m_modifier.GetZoom();
    std::unique_ptr<Font> font = CreateFontForStyle(kValueTextStyle, 1.375f * z);
    if (!font)
        return;
    float samples[4 * 256];
    // The buffer holds four lanes of 256 samples. Its contents count only if the read succeeds,
    // and the branch below returns before using them otherwise.
    const bool read = connector.ReadScopeFloat(samples, nullptr, nullptr);
    // A total of 11 units less the symbol column, which PaintReadoutBox adds again.
    const RectF content = PaintReadoutBox(graphics, RectF{0, 0, 11 * z - 2.75f * z, 2 * z}, area, background);
    if (!read) {
        DrawStringInRect(graphics, content, "not processed", *font, kNotProcessed, 1, 1, false);
        return;
    }
    // The last sample of the first lane is the newest one shown; any value but 0 reads as "True".
    DrawStringInRect(graphics, content, samples[255] != 0 ? "True" : "False", *font, kWhite, 1, 1, false);
}

void CSchematicWnd::DrawStreamReadout(Graphics& graphics, CConnectorBase& connector, bool doublePrecision, int lanes,
                                      const RectF& area, ARGB background) {
    const float z = m_modifier.GetZoom();
    std::unique_ptr<Font> font = CreateFontForStyle(kValueTextStyle, 1.375f * z);
    if (!font)
        return;
    double samples[4 * 256];
    bool read = false;
    if (doublePrecision) {
        read = connector.ReadScopeDouble(samples, nullptr, nullptr);
    } else {
        float single[4 * 256];
        read = connector.ReadScopeFloat(single, nullptr, nullptr);
        // Single samples are widened to double so that the range, the plot and the numbers below
        // need just one form.
        std::copy(single, single + 4 * 256, samples);
    }
    if (!read) {
        const RectF content = PaintReadoutBox(graphics, RectF{0, 0, 11 * z - 2.75f * z, 2 * z}, area, background);
        DrawStringInRect(graphics, content, "not processed", *font, kNotProcessed, 1, 1, false);
        return;
    }
    // Height of the number rows in units: 1.5 for each lane and 0.5 as a gap, so 2 for one lane
    // and 6.5 for four. The plot takes the other 8 units of the content.
    const float rows = (lanes == 4 ? 6.0f : 1.5f) + 0.5f;
    const RectF content = PaintReadoutBox(graphics, RectF{0, 0, 14 * z, rows * z + 8 * z}, area, background);
    const float plotHeight = std::round(content.Height - rows * z);
    const RectF plot{content.X, content.Y, content.Width, plotHeight};
    SolidBrush plotFill(kPlotFill);
    graphics.FillRectangle(plotFill, plot);
    Pen axis(kAxis, z / 8);
    graphics.DrawLine(axis, plot.X, plot.Y, plot.X, plot.Y + plot.Height);
    graphics.DrawLine(axis, plot.X, plot.Y + plot.Height, plot.X + plot.Width, plot.Y + plot.Height);
    // One range for all lanes, so their curves share a scale and can be compared.
    const PlotRange range = FindPlotRange(samples, lanes, 256);
    for (int lane = 0; lane < lanes; ++lane) {
        // The lanes lie one after the other in the buffer; lane 2 starts at sample 512.
        const double* values = samples + 256 * lane;
        // Without a finite range there is nothing to scale by, so the curve is left out while the
        // number row is still written.
        if (range.finite) {
            PointF points[256];
            // The curve starts z/8 to the right, beside the axis. Dividing by 256 puts the last
            // point one step short of the right border.
            for (int i = 0; i < 256; ++i)
                points[i] = PointF{plot.X + z / 8 + static_cast<float>(i) * (plot.Width - z / 8) / 256,
                                   PlotHeight(values[i], range, plot.Y, plot.Height, z)};
            GraphicsPath polyline;
            polyline.AddLines(points, 256);
            Pen pen(kLaneColours[lane], z / 8);
            graphics.DrawPath(pen, polyline);
        }
        CString mantissa;
        CString exponent;
        // The row shows the lane's last sample, split so that the exponent can have its own place
        // and colour.
        SplitReadoutNumber(values[255], mantissa, exponent);
        const float rowTop = plot.Y + plot.Height + z / 2 + static_cast<float>(lane) * (1.5f * z - 0.5f);
        const float right = content.X + content.Width;
        // The mantissa box ends 4.1 units from the right and the exponent box starts at 4.5, so
        // the two overlap by 0.4 units.
        const RectF mantissaBox{content.X, rowTop, content.Width - 4.1f * z, 1.5f * z};
        const RectF exponentBox{right - 4.5f * z, rowTop, 4.5f * z, 1.5f * z};
        DrawStringInRect(graphics, mantissaBox, mantissa, *font, kLaneColours[lane], 2, 0, false);
        // An exponent of zero is written in the dimmer colour.
        DrawStringInRect(graphics, exponentBox, "e" + exponent, *font,
                         IsZeroExponent(exponent) ? kDimExponent : kBrightExponent, 0, 0, false);
    }
}

void CSchematicWnd::DrawColourReadout(Graphics& graphics, CConnectorBase& connector, const RectF& area,
                                      ARGB background) {
    const float z = m_modifier.GetZoom();
    std::unique_ptr<Font> font = CreateFontForStyle(kValueTextStyle, 1.375f * z);
    if (!font)
        return;
    const ARGB* value = connector.GetColor(connector.NewTriggerId(), 0);
    // Without a value the colour is 0, which is fully transparent: the swatch then shows the bare
    // checker, and the rows describe 0.
    const ARGB colour = value != nullptr ? *value : 0;
    const RectF content = PaintReadoutBox(graphics, RectF{0, 0, 14 * z, 6 * z}, area, background);
    const RectF swatch{content.X, content.Y, 3.5f * z, content.Height};
    HatchBrush checker(kCheckerHatch, kChecker, kWhite);
    SolidBrush fill(colour);
    Pen outline(kBlack, z / 8);
    // The checker goes under the colour so that its transparency can be seen.
    graphics.FillRectangle(checker, swatch);
    graphics.FillRectangle(fill, swatch);
    graphics.DrawRectangle(outline, swatch);
    // Four rows of 1.5 units fill the 6 units of height asked for above.
    ColourRow rows[4];
    ColourReadoutRows(colour, rows);
    for (int row = 0; row < 4; ++row) {
        const float top = content.Y + static_cast<float>(row) * 1.5f * z;
        // The three boxes of a row overlap on purpose of layout: the label starts at 5 units,
        // while the value and hex boxes both start at the content's left and end at 9.5 and 14.125
        // units.
        DrawStringInRect(graphics, RectF{content.X + 5 * z, top, 4 * z, 1.5f * z}, rows[row].label, *font, kBlack, 0,
                         0, false);
        DrawStringInRect(graphics, RectF{content.X, top, 9.5f * z, 1.5f * z}, rows[row].value, *font, kBlack, 2, 0,
                         false);
        DrawStringInRect(graphics, RectF{content.X, top, 14.125f * z, 1.5f * z}, rows[row].hex, *font, kHexText, 2, 0,
                         false);
    }
}
