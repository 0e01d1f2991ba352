#pragma once

// JSON-lines listings of the catalogue for the symbol model: the laid-out
// geometry of every entry (bounds, pins and shapes), the definition rows the
// entries were made from, and the measured width of every text the layout
// reads.

#include <iosfwd>

class PrimitiveSymbolTable;

void WriteSymbolGeometry(std::ostream& out, const PrimitiveSymbolTable& table);
void WriteSymbolDefinitions(std::ostream& out);
// Texts are measured as the layout measures them, at 8 pixels per unit.
void WriteSymbolTextWidths(std::ostream& out, const PrimitiveSymbolTable& table);
