// Puts the components of a schematic made by our own graph code on a grid, so
// that a person opening it in the editor can read it: columns follow the links
// from left to right, no component overlaps another or another's label, and
// a module's ports stay inside it (input ports in the first column, output
// ports in the last, each in its order, since a module's pins follow its
// ports' positions).
#pragma once

class CInstCustom;

namespace grid_layout {

// Grid units between columns (room for the links) and between the components
// of a column (room for the label drawn above each).
constexpr int kColumnGap = 4;
constexpr int kRowGap = 3;
// The first column's left edge and the first row's top edge.
constexpr int kMargin = 2;

// Lays out the module's own components, the modules among them first.
void LayOut(CInstCustom& module);

}  // namespace grid_layout
