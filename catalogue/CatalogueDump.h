#pragma once

// A text listing of the catalogue, one tab-separated line per entry, for
// comparison with independently written tables.

#include <iosfwd>
#include <string>

class CPrimitiveSymbol;
class PrimitiveSymbolTable;

// Shortest text that reads back as the same float; integers without ".0".
std::string FormatCatalogueNumber(float value);

std::string CatalogueDumpHeader();
std::string CatalogueDumpLine(const CPrimitiveSymbol& symbol);
void WriteCatalogueDump(std::ostream& out, const PrimitiveSymbolTable& table);
