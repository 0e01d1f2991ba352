// The drawing objects of the connector-type badges: the basic shapes, made
// from the shape rows.
#pragma once

class CInOutSymbol;

// Appends the badge and glyph of the symbol's type, in painting order. The
// objects make their GDI+ pens, brushes and paths only while they draw.
void AddConnectorTypeShapes(CInOutSymbol& symbol);
