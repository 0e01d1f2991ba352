#include "catalogue/ConnectorTypeShapes.h"

#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using namespace Gdiplus;

namespace {

// One badge or glyph stroke. Coordinates are units around the pin; drawing
// multiplies (coordinates + position) and pen widths by the zoom.
class CGOConnectorShape : public CGraphicsObj {
public:
    explicit CGOConnectorShape(const SymbolShapeRow& row)
        : CGraphicsObj(RectF{row.x, row.y, row.w, row.h}, row.colour), m_row(row) {}

    void OnDraw(Graphics& g, float zoom, const PointF& position) override {
        const SymbolShapeRow& r = m_row;
        const ARGB colour = GetColour();
        const RectF box{(r.x + position.X) * zoom, (r.y + position.Y) * zoom, r.w * zoom, r.h * zoom};
        switch (r.kind) {
            case SymbolShapeKind::Arc: {
                const Pen pen(colour, r.penWidth * zoom);
                g.DrawArc(pen, box, r.start, r.sweep);
                break;
            }
            case SymbolShapeKind::Line: {
                const Pen pen(colour, r.penWidth * zoom);
                g.DrawLine(pen, (r.x + position.X) * zoom, (r.y + position.Y) * zoom, (r.w + position.X) * zoom,
                           (r.h + position.Y) * zoom);
                break;
            }
            case SymbolShapeKind::FilledEllipse: {
                const SolidBrush brush(colour);
                g.FillEllipse(brush, box);
                break;
            }
            case SymbolShapeKind::Ellipse: {
                const Pen pen(colour, r.penWidth * zoom);
                g.DrawEllipse(pen, box);
                break;
            }
            case SymbolShapeKind::FilledRect: {
                const SolidBrush brush(colour);
                g.FillRectangle(brush, box);
                break;
            }
            case SymbolShapeKind::DoubleBadgePath:
            case SymbolShapeKind::FilledDoubleBadgePath: {
                GraphicsPath path;
                AddDoubleBadge(path, zoom, position);
                if (r.kind == SymbolShapeKind::FilledDoubleBadgePath) {
                    const SolidBrush brush(colour);
                    g.FillPath(brush, path);
                } else {
                    const Pen pen(colour, r.penWidth * zoom);
                    g.DrawPath(pen, path);
                }
                break;
            }
        }
    }

private:
    static void AddDoubleBadge(GraphicsPath& path, float zoom, const PointF& position) {
        const DoubleBadgePathRow& d = kDoubleBadgePath;
        auto px = [&](float x) { return (x + position.X) * zoom; };
        auto py = [&](float y) { return (y + position.Y) * zoom; };
        path.AddLine(px(d.lineFrom.X), py(d.lineFrom.Y), px(d.lineTo.X), py(d.lineTo.Y));
        path.AddArc(RectF{px(d.arcBox.X), py(d.arcBox.Y), d.arcBox.Width * zoom, d.arcBox.Height * zoom}, d.arcStart,
                    d.arcSweep);
        path.AddLine(px(d.closingFrom.X), py(d.closingFrom.Y), px(d.closingTo.X), py(d.closingTo.Y));
        path.CloseFigure();
    }

    SymbolShapeRow m_row;
};

}  // namespace

void AddConnectorTypeShapes(CInOutSymbol& symbol) {
    for (const SymbolShapeRow& row : GetConnectorTypeShapeRows(symbol.GetId()))
        symbol.AddShape(std::make_unique<CGOConnectorShape>(row), row.background);
}
