/*
 * Draws the text tabs of a primitive: pin labels, group labels spanning several pins, and the
 * title bar. Each object owns a text object and moves it along with its own rectangle in SetRect,
 * so every change of place or size has to go through that method. OnDraw paints the tab first and
 * the text over it, while the input and output variants choose the tab shape and the text inset.
 * GetSize only measures; labels start with zero width and get a real one through SetRect.
 */
#include "catalogue/LabelObjects.h"

#include "drawing/DrawingHelpers.h"

namespace {

constexpr float kTextSize = 1.1f;
constexpr float kTextDrop = 0.1f * kTextSize;
constexpr Gdiplus::ARGB kLabelTab = 0xff808080;
constexpr Gdiplus::ARGB kLabelText = 0xffffffff;
constexpr Gdiplus::ARGB kGroupTab = 0x80808080;
constexpr Gdiplus::ARGB kGroupText = 0x80ffffff;
constexpr Gdiplus::ARGB kBadge = 0xffa40000;
constexpr int kNear = 0;
constexpr int kCentre = 1;
constexpr int kFar = 2;

// Rows are 2 units apart and the first starts at 2.2, so row 1 with height 1.6 covers y 4.2 to
// 5.8.
Gdiplus::RectF RowTab(int row, float rows) { return {0, 2.0f * static_cast<float>(row) + 2.2f, 0, rows}; }

// The position is in units too, so it is added before the zoom is applied.
Gdiplus::RectF Placed(const Gdiplus::RectF& rect, float zoom, const Gdiplus::PointF& position) {
    return ScaleRect({rect.X + position.X, rect.Y + position.Y, rect.Width, rect.Height}, zoom, true);
}

// Straight on the left, half round on the right.
void FillTabRoundRight(Gdiplus::Graphics& g, const Gdiplus::RectF& r, Gdiplus::ARGB colour) {
    // The height is the diameter of the round end. GDI+ joins consecutive segments with straight
    // lines, which bridges the gaps between the line ends and the arcs.
    const float h = r.Height;
    Gdiplus::GraphicsPath path;
    path.AddLine(r.X + h, r.Y, r.X + r.Width - h, r.Y);
    // Both quarter arcs use the same box, as it is exactly as tall as the tab: the first runs from
    // top to right, the second from right to bottom.
    path.AddArc({r.X + r.Width - h, r.Y, h, h}, 270, 90);
    path.AddArc({r.X + r.Width - h, r.Y + r.Height - h, h, h}, 0, 90);
    path.AddLine(r.X + r.Width - h, r.Y + r.Height, r.X, r.Y + r.Height);
    path.AddLine(r.X, r.Y + r.Height, r.X, r.Y);
    // The path began at X + h, so closing it adds the missing first stretch of the top edge.
    path.CloseFigure();
    const Gdiplus::SolidBrush brush(colour);
    g.FillPath(brush, path);
}

// Half round on the left, straight on the right.
void FillTabRoundLeft(Gdiplus::Graphics& g, const Gdiplus::RectF& r, Gdiplus::ARGB colour) {
    const float h = r.Height;
    Gdiplus::GraphicsPath path;
    path.AddLine(r.X + h, r.Y, r.X + r.Width, r.Y);
    path.AddLine(r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
    path.AddLine(r.X + r.Width, r.Y + r.Height, r.X + h, r.Y + r.Height);
    // Angles run clockwise from the right, so 90 is the bottom of the circle. The sweep of 180
    // continues from the bottom edge, passes the left side and ends at the top.
    path.AddArc({r.X, r.Y, h, h}, 90, 180);
    path.CloseFigure();
    const Gdiplus::SolidBrush brush(colour);
    g.FillPath(brush, path);
}

}  // namespace

// The text starts with an empty rectangle. A virtual call from this constructor would not reach
// the variants' SetRect, so each variant places the text in its own constructor.
CGOStdPrimitiveLabel::CGOStdPrimitiveLabel(int pinIndex, const CString& text, float gap, int horizontalAlignment)
    : CGraphicsObj(RowTab(pinIndex, 1.6f), kLabelTab),
      m_text({}, text, 11, kTextSize, kLabelText),
      m_pinIndex(pinIndex),
      m_gap(gap) {
    m_text.SetHorizontalAlignment(horizontalAlignment);
    m_text.SetVerticalAlignment(kCentre);
}

Gdiplus::SizeF CGOStdPrimitiveLabel::GetSize(Gdiplus::Graphics* g) const {
    const Gdiplus::SizeF size = m_text.GetSize(g);
    // Of the 1.75 units, 1.25 are the inset the variants give the text; the other 0.5 stays free
    // at the opposite end.
    return {size.Width + 1.75f, size.Height};
}

void CGOStdPrimitiveLabel::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    DrawTab(g, zoom, position);
    m_text.Draw(g, zoom, position);
}

CGOStdPrimitiveInputLabel::CGOStdPrimitiveInputLabel(int pinIndex, const CString& text, float gap)
    : CGOStdPrimitiveLabel(pinIndex, text, gap, kNear) {
    SetRect(GetRect());
}

void CGOStdPrimitiveInputLabel::SetRect(const Gdiplus::RectF& r) {
    CGraphicsObj::SetRect(r);
    // The rectangle is shifted but not narrowed, since near alignment depends only on its left
    // edge.
    m_text.SetRect({r.X + 1.25f, r.Y + kTextDrop, r.Width, r.Height});
}

void CGOStdPrimitiveInputLabel::DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    FillTabRoundRight(g, Placed(GetRect(), zoom, position), GetColour());
}

CGOStdPrimitiveOutputLabel::CGOStdPrimitiveOutputLabel(int pinIndex, const CString& text, float gap)
    : CGOStdPrimitiveLabel(pinIndex, text, gap, kFar) {
    SetRect(GetRect());
}

void CGOStdPrimitiveOutputLabel::SetRect(const Gdiplus::RectF& r) {
    CGraphicsObj::SetRect(r);
    // Shifting left at full width puts the right edge, which far alignment uses, 1.25 inside the
    // tab: X 0 and Width 6 give a right edge of 4.75.
    m_text.SetRect({r.X - 1.25f, r.Y + kTextDrop, r.Width, r.Height});
}

void CGOStdPrimitiveOutputLabel::DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    FillTabRoundLeft(g, Placed(GetRect(), zoom, position), GetColour());
}

// The height makes the tab end level with the label of its last pin: three pins from row 0 give
// 2.2 + 5.6 = 7.8, and the label of row 2 ends at 6.2 + 1.6 = 7.8.
CGOStdPrimitiveGroupLabel::CGOStdPrimitiveGroupLabel(int firstPin, int pinCount, const CString& text,
                                                     int horizontalAlignment)
    : CGraphicsObj(RowTab(firstPin, 2.0f * static_cast<float>(pinCount) - 0.4f), kGroupTab),
      m_text({}, text, 12, kTextSize, kGroupText),
      m_firstPin(firstPin),
      m_pinCount(pinCount) {
    m_text.SetHorizontalAlignment(horizontalAlignment);
}

Gdiplus::SizeF CGOStdPrimitiveGroupLabel::GetSize(Gdiplus::Graphics* g) const {
    const Gdiplus::SizeF size = m_text.GetSize(g);
    return {size.Width + 1.5f, size.Height};
}

void CGOStdPrimitiveGroupLabel::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    DrawTab(g, zoom, position);
    m_text.Draw(g, zoom, position);
}

CGOStdPrimitiveInputGroupLabel::CGOStdPrimitiveInputGroupLabel(int firstPin, int pinCount, const CString& text)
    : CGOStdPrimitiveGroupLabel(firstPin, pinCount, text, kFar) {
    SetRect(GetRect());
}

void CGOStdPrimitiveInputGroupLabel::SetRect(const Gdiplus::RectF& r) {
    CGraphicsObj::SetRect(r);
    // Here the inset comes from the width, because the text is aligned to the right edge.
    m_text.SetRect({r.X, r.Y + kTextDrop, r.Width - 0.5f, r.Height});
}

void CGOStdPrimitiveInputGroupLabel::DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    FillTabRoundRight(g, Placed(GetRect(), zoom, position), GetColour());
}

CGOStdPrimitiveOutputGroupLabel::CGOStdPrimitiveOutputGroupLabel(int firstPin, int pinCount, const CString& text)
    : CGOStdPrimitiveGroupLabel(firstPin, pinCount, text, kNear) {
    SetRect(GetRect());
}

void CGOStdPrimitiveOutputGroupLabel::SetRect(const Gdiplus::RectF& r) {
    CGraphicsObj::SetRect(r);
    // Moving and narrowing by the same 0.5 insets the left edge and keeps the right edge on the
    // tab's.
    m_text.SetRect({r.X + 0.5f, r.Y + kTextDrop, r.Width - 0.5f, r.Height});
}

void CGOStdPrimitiveOutputGroupLabel::DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    FillTabRoundLeft(g, Placed(GetRect(), zoom, position), GetColour());
}

CGOStdPrimitiveTitle::CGOStdPrimitiveTitle(const Gdiplus::RectF& rect, const CString& title, int fullBuild)
    : CGraphicsObj(rect, 0xffffffff),
      m_bar({0, 0, 0, 0}, 0xffffffff),
      m_text({}, title, 9, kTextSize, 0xff000000),
      m_fullBuild(fullBuild) {
    m_text.SetHorizontalAlignment(kCentre);
    m_text.SetVerticalAlignment(kCentre);
    SetRect(rect);
}

void CGOStdPrimitiveTitle::SetRect(const Gdiplus::RectF& rect) {
    // The height passed in is ignored; the bar is 1.5 units tall whatever the caller gives.
    const Gdiplus::RectF r{rect.X, rect.Y, rect.Width, 1.5f};
    CGraphicsObj::SetRect(r);
    m_bar.SetRect(r);
    m_text.SetRect({r.X, r.Y + kTextDrop, r.Width, r.Height});
}

bool CGOStdPrimitiveTitle::SetColour(const Gdiplus::ARGB& colour) {
    // Both setters run before their results are combined, as a direct || would skip the bar
    // whenever the first reported a change. The bar paints with its own colour, so this forwarding
    // is also what lets DrawShadow turn it grey.
    const bool own = CGraphicsObj::SetColour(colour);
    const bool bar = m_bar.SetColour(colour);
    return own || bar;
}

Gdiplus::SizeF CGOStdPrimitiveTitle::GetSize(Gdiplus::Graphics* g) const {
    const Gdiplus::SizeF size = m_text.GetSize(g);
    // The 2 extra units when m_fullBuild is 0 make room for the badge that OnDraw paints.
    return {size.Width + (m_fullBuild != 0 ? 1.0f : 3.0f), size.Height};
}

void CGOStdPrimitiveTitle::OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) {
    m_bar.Draw(g, zoom, position);
    float shift = 0;
    if (m_fullBuild == 0) {
        const Gdiplus::RectF r = GetRect();
        const float x = r.X + position.X;
        const float y = r.Y + position.Y;
        const Gdiplus::SolidBrush badge(kBadge);
        // The badge covers x 0.2 to 2.2 of the bar and is centred in its height, at 0.15 + 0.6 =
        // 0.75.
        g.FillEllipse(badge, ScaleRect({x + 0.2f, y + 0.15f, 2, 1.2f}, zoom, true));
        DrawStringAtPointNamedFont(g, ScalePoint({x + 1.2f, y + 0.875f}, zoom), "32", "Arial", zoom * kTextSize,
                                   Gdiplus::FontStyleRegular, 0xffffffff, kCentre, kCentre);
        // Keep the title clear of the badge when the bar has little room.
        const float d = r.Width - GetSize(&g).Width;
        // The shift puts the left end of the centred text at 2.5, past the badge. Text 7 wide
        // measures 10 with padding; in a bar of 11, d is 1, and the text moves from 2 to 2.5. From
        // d = 2 upwards centring alone reaches that.
        if (d > 0 && d < 2)
            shift = (2 - d) / 2;
    }
    m_text.Draw(g, zoom, {position.X + shift, position.Y});
}
