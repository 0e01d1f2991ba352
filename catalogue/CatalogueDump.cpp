/*
 * Writes the primitive catalogue as text. WriteCatalogueDump walks the ids in rising order, skips
 * those without an entry and prints one line for each of the rest. CatalogueDumpLine joins seven
 * fields made by the small helpers, in the order that CatalogueDumpHeader names them, so the two
 * must change together.
 */
#include "catalogue/CatalogueDump.h"

#include <charconv>
#include <ostream>

#include "catalogue/InOutSymbol.h"
#include "catalogue/PrimitiveCatalogue.h"

namespace {

// Each pin becomes type id@y, as in "2@1,2@3". The type pointer must not be null.
std::string Pins(const std::vector<PrimitivePin>& pins) {
    std::string text;
    for (const PrimitivePin& pin : pins) {
        if (!text.empty())
            text += ',';
        text += std::to_string(pin.type->GetId()) + '@' + FormatCatalogueNumber(pin.y);
    }
    return text;
}

// A string-table id is written bare and a literal name in quotes, so id 12 and the name "12" stay
// distinct.
std::string Title(const CPrimitiveSymbol& symbol) {
    if (symbol.GetTitleStringId() != 0)
        return std::to_string(symbol.GetTitleStringId());
    return '"' + std::string(symbol.GetName().GetString()) + '"';
}

std::string Tags(const CPrimitiveSymbol& symbol) {
    std::string text;
    const auto& tags = symbol.GetTagList();
    const auto& ids = symbol.GetTagStringIds();
    for (size_t i = 0; i < tags.size(); ++i) {
        // Testing the index and not the text keeps the comma after an empty first tag. The two
        // lists run in parallel, and '#' marks a string-table id.
        if (i > 0)
            text += ',';
        text += ids[i] != 0 ? '#' + std::to_string(ids[i]) : std::string(tags[i].GetString());
    }
    return text;
}

// Areas are themselves joined by commas, so their rectangles use ';' inside, while the bounds
// column uses ','.
std::string Rect(const Gdiplus::RectF& r, char separator) {
    return FormatCatalogueNumber(r.X) + separator + FormatCatalogueNumber(r.Y) + separator +
           FormatCatalogueNumber(r.Width) + separator + FormatCatalogueNumber(r.Height);
}

std::string Areas(const CPrimitiveSymbol& symbol) {
    std::string text;
    for (const auto& [name, rect] : symbol.GetAreas()) {
        if (!text.empty())
            text += ',';
        text += std::string(name.GetString()) + '=' + Rect(rect, ';');
    }
    return text;
}

}  // namespace

std::string FormatCatalogueNumber(float value) {
    char buffer[64];
    // to_chars ignores the locale and writes no terminator, so the text ends at result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string CatalogueDumpHeader() {
    return "id\ttitle\tbounds\tinputs\toutputs\ttags\tareas";
}

std::string CatalogueDumpLine(const CPrimitiveSymbol& symbol) {
    return std::to_string(symbol.GetId()) + '\t' + Title(symbol) + '\t' + Rect(symbol.GetBounds(), ',') + '\t' +
           Pins(symbol.GetInputs()) + '\t' + Pins(symbol.GetOutputs()) + '\t' + Tags(symbol) + '\t' +
           Areas(symbol);
}

void WriteCatalogueDump(std::ostream& out, const PrimitiveSymbolTable& table) {
    out << CatalogueDumpHeader() << '\n';
    for (int id = 1; id < kPrimitiveIdLimit; ++id) {
        if (const CPrimitiveSymbol* symbol = table.Get(id))
            out << CatalogueDumpLine(*symbol) << '\n';
    }
}
