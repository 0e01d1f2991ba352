/*
 * Turns the shape rows of a connector type into drawing objects and hands them to its symbol.
 * AddConnectorTypeShapes fetches the rows by the symbol's id, and MakeShape picks the object class
 * for each row's kind. Row order is kept, because later shapes paint over earlier ones.
 */
#include "catalogue/ConnectorTypeShapes.h"

#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/ShapeObjects.h"
#include "platform/gdiplus/GraphicsPath.h"

using Gdiplus::GraphicsPath;
using Gdiplus::RectF;

namespace {

// The double badge's outline in units around the pin: flat on the left,
// round on the right.
void AddDoubleBadge(GraphicsPath& path) {
    // Top edge, half circle on the right, bottom edge; CloseFigure then adds the straight left
    // edge.
    const DoubleBadgePathRow& d = kDoubleBadgePath;
    path.AddLine(d.lineFrom.X, d.lineFrom.Y, d.lineTo.X, d.lineTo.Y);
    path.AddArc(d.arcBox, d.arcStart, d.arcSweep);
    path.AddLine(d.closingFrom.X, d.closingFrom.Y, d.closingTo.X, d.closingTo.Y);
    path.CloseFigure();
}

std::unique_ptr<CGraphicsObj> MakeShape(const SymbolShapeRow& r) {
    const RectF box{r.x, r.y, r.w, r.h};
    GraphicsPath badge;
    // Only the two path kinds need the outline. They take their geometry from it and ignore the
    // row's box.
    if (r.kind == SymbolShapeKind::DoubleBadgePath || r.kind == SymbolShapeKind::FilledDoubleBadgePath)
        AddDoubleBadge(badge);
    switch (r.kind) {
        case SymbolShapeKind::Arc:
            return std::make_unique<CGOArc>(box, r.colour, r.penWidth, r.start, r.sweep, 0);
        // A line from x = -0.9 to x = 0.9 gets the width 1.8.
        case SymbolShapeKind::Line:
            // The row holds the end point; the line object holds the offset to it.
            return std::make_unique<CGOLine>(RectF{r.x, r.y, r.w - r.x, r.h - r.y}, r.colour, r.penWidth, 0);
        case SymbolShapeKind::FilledEllipse:
            return std::make_unique<CGOEllipseFilled>(box, r.colour);
        case SymbolShapeKind::Ellipse:
            return std::make_unique<CGOEllipse>(box, r.colour, r.penWidth, 0);
        case SymbolShapeKind::FilledRect:
            return std::make_unique<CGORectFilled>(box, r.colour);
        case SymbolShapeKind::DoubleBadgePath:
            return std::make_unique<CGOPath>(badge, r.colour, r.penWidth, 0);
        case SymbolShapeKind::FilledDoubleBadgePath:
            return std::make_unique<CGOPathFilled>(badge, r.colour);
    }
    // Reached only by a kind outside the cases above; the caller skips the null.
    return nullptr;
}

}  // namespace

// An id without a type row yields no shape rows, so the symbol is left as it was.
void AddConnectorTypeShapes(CInOutSymbol& symbol) {
    for (const SymbolShapeRow& row : GetConnectorTypeShapeRows(symbol.GetId()))
        if (std::unique_ptr<CGraphicsObj> shape = MakeShape(row))
            symbol.AddShape(std::move(shape), row.background);
}
