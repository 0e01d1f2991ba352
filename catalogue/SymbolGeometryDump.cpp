/*
 * Writes three JSON-lines listings: the laid-out symbols, the rows that define them, and the
 * measured widths of their texts. The public writers loop over ids or rows and stream one line at
 * a time, while the helpers return JSON fragments as strings that their callers join. Coordinates
 * and sizes go through FormatCatalogueNumber, and texts through Quoted. Objects are told apart by
 * dynamic_cast, so a new shape class appears with its common fields alone until Shape and, if it
 * holds text, TextOf get a branch for it. The geometry and width listings read the table passed
 * in; the definitions need none.
 */
#include "catalogue/SymbolGeometryDump.h"

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "catalogue/CatalogueDump.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/LabelObjects.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "platform/gdiplus/Graphics.h"

namespace {

std::string Quoted(const CString& text) {
    std::string out = "\"";
    for (int i = 0; i < text.GetLength(); ++i) {
        // As a signed char, a byte from 0x80 up would become a negative int and print as eight hex
        // digits instead of four.
        const auto c = static_cast<unsigned char>(text.GetString()[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            // An escape is six characters, so it fits with its terminator. Each byte is escaped by
            // its own value, 0xe9 as 00e9 and a tab as 0009, which keeps the output plain ASCII.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

std::string Number(float value) { return FormatCatalogueNumber(value); }

std::string Rect(const Gdiplus::RectF& r) {
    return '[' + Number(r.X) + ',' + Number(r.Y) + ',' + Number(r.Width) + ',' + Number(r.Height) + ']';
}

std::string DumpedPins(const std::vector<PrimitivePin>& pins) {
    std::string out = "[";
    for (const PrimitivePin& pin : pins) {
        // The string starts as the bracket alone, so a length above 1 means an entry has been
        // written and a comma is due.
        if (out.size() > 1)
            out += ',';
        // The type is dereferenced, so each pin must have one. The pin's name is not written here.
        out += '[' + std::to_string(pin.type->GetId()) + ',' + Number(pin.x) + ',' + Number(pin.y) + ']';
    }
    return out + ']';
}

// Returns bare members, without braces or a leading comma, for Shape to splice into its object.
// The key is textRect because Shape has already written a rect for the object itself.
std::string TextFields(const CGOSingleLineText& text) {
    return "\"text\":" + Quoted(text.GetText()) + ",\"style\":" + std::to_string(text.GetTextStyle()) +
           ",\"size\":" + Number(text.GetTextSize()) + ",\"align\":" + std::to_string(text.GetHorizontalAlignment()) +
           ",\"textRect\":" + Rect(text.GetRect());
}

// Writes the fields shared by all shapes, then those of the class the casts find. An object that
// matches none, such as a filled rectangle, ends after its colour. Colours are decimal ARGB
// values, so opaque white is 4294967295.
std::string Shape(const CGraphicsObj& object, int flags) {
    std::string out = "{\"type\":" + std::to_string(object.GetType()) + ",\"flags\":" + std::to_string(flags) +
                      ",\"rect\":" + Rect(object.GetRect()) + ",\"colour\":" + std::to_string(object.GetColour());
    if (auto* text = dynamic_cast<const CGOSingleLineText*>(&object))
        out += ',' + TextFields(*text);
    if (auto* line = dynamic_cast<const CGOLine*>(&object))
        out += ",\"width\":" + Number(line->GetPenWidth());
    if (auto* arc = dynamic_cast<const CGOArc*>(&object))
        out += ",\"width\":" + Number(arc->GetPenWidth()) + ",\"start\":" + Number(arc->GetStartAngle()) +
               ",\"sweep\":" + Number(arc->GetSweepAngle());
    if (auto* label = dynamic_cast<const CGOStdPrimitiveLabel*>(&object))
        out += ",\"row\":" + std::to_string(label->GetPinIndex()) + ",\"gap\":" + Number(label->GetLabelGap()) + ',' +
               TextFields(label->GetText());
    if (auto* group = dynamic_cast<const CGOStdPrimitiveGroupLabel*>(&object))
        out += ",\"row\":" + std::to_string(group->GetFirstPinIndex()) +
               ",\"count\":" + std::to_string(group->GetPinCount()) + ',' + TextFields(group->GetText());
    if (auto* title = dynamic_cast<const CGOStdPrimitiveTitle*>(&object))
        out += ",\"fullBuild\":" + std::to_string(title->GetFullBuild()) + ',' + TextFields(title->GetText());
    return out + '}';
}

// A literal takes precedence; without one the string table is asked, which gives an empty text for
// id 0.
CString DumpedText(const CatalogueText& text) {
    return text.literal ? CString(text.literal) : LoadCatalogueString(text.stringId);
}

std::string PinRows(std::initializer_list<PinRow> pins) {
    std::string out = "[";
    for (const PinRow& pin : pins) {
        if (out.size() > 1)
            out += ',';
        // The position is written as the row states it; the y coordinate a pin ends up with is in
        // the geometry listing.
        out += "{\"type\":" + std::to_string(pin.type) + ",\"position\":" + Number(pin.position) +
               ",\"first\":" + Quoted(DumpedText(pin.first)) + ",\"second\":" + Quoted(DumpedText(pin.second)) +
               ",\"gap\":" + Number(pin.gap) + '}';
    }
    return out + ']';
}

std::string Definition(const CatalogueRow& row) {
    // These three arrays are indexed by enum value, so their order must follow the enumerators,
    // and a new enumerator needs its name added here or the index runs past the end.
    static const char* const kForms[] = {"standard", "template", "fixed"};
    static const char* const kTemplates[] = {"ValueBox", "OutputTag", "InputTag", "BarConverter",
                                             "TextConverter", "SmallConverter", "Operator"};
    static const char* const kShapes[] = {"FilledRect", "FilledRoundRect", "FilledEllipse", "Line", "Text"};
    std::string out = "{\"id\":" + std::to_string(row.id) + ",\"form\":\"" + kForms[static_cast<int>(row.form)] +
                      "\",\"title\":" + Quoted(DumpedText(row.title)) + ",\"fullBuild\":" + std::to_string(row.fullBuild) +
                      ",\"bounds\":" + Rect(row.bounds) + ",\"addedHeight\":" + Number(row.addedHeight) +
                      ",\"inputs\":" + PinRows(row.inputs) + ",\"outputs\":" + PinRows(row.outputs) +
                      ",\"hostedOutputs\":" + PinRows(row.hostedOutputs) + ",\"groupLabels\":[";
    // The length test used in PinRows does not work here, because the string already holds the
    // earlier fields; a flag marks the first entry instead.
    bool first = true;
    for (const GroupLabelRow& label : row.groupLabels) {
        out += first ? "" : ",";
        first = false;
        out += "{\"output\":" + std::string(label.output ? "true" : "false") +
               ",\"firstRow\":" + std::to_string(label.firstRow) + ",\"rowCount\":" + std::to_string(label.rowCount) +
               ",\"text\":" + Quoted(DumpedText(label.text)) + '}';
    }
    out += "],\"shapes\":[";
    first = true;
    for (const ShapeRow& shape : row.shapes) {
        out += first ? "" : ",";
        first = false;
        out += "{\"kind\":\"" + std::string(kShapes[static_cast<int>(shape.kind)]) + "\",\"rect\":" + Rect(shape.rect) +
               ",\"colour\":" + std::to_string(shape.colour) + ",\"lineWidth\":" + Number(shape.lineWidth) +
               ",\"text\":" + Quoted(DumpedText(shape.text)) + ",\"textSize\":" + Number(shape.textSize) +
               ",\"alignment\":" + std::to_string(shape.alignment) + '}';
    }
    out += ']';
    // Only rows of the template form get this member, so a reader has to look at the form first.
    if (row.form == EntryForm::Template) {
        const TemplateCall& call = row.templateCall;
        // Each field of the call is written, whichever template kind it is for, and a null name
        // becomes an empty string.
        out += ",\"template\":{\"kind\":\"" + std::string(kTemplates[static_cast<int>(call.kind)]) +
               "\",\"input\":" + std::to_string(call.input) + ",\"secondInput\":" + std::to_string(call.secondInput) +
               ",\"output\":" + std::to_string(call.output) + ",\"colour\":" + std::to_string(call.colour) +
               ",\"glyphColour\":" + std::to_string(call.glyphColour) +
               ",\"name\":" + Quoted(call.name ? CString(call.name) : CString()) + ",\"width\":" + Number(call.width) +
               '}';
    }
    return out + '}';
}

// Every text object of a shape: its own, or the one a label or title holds.
const CGOSingleLineText* TextOf(const CGraphicsObj& object) {
    if (auto* text = dynamic_cast<const CGOSingleLineText*>(&object))
        return text;
    if (auto* label = dynamic_cast<const CGOStdPrimitiveLabel*>(&object))
        return &label->GetText();
    if (auto* group = dynamic_cast<const CGOStdPrimitiveGroupLabel*>(&object))
        return &group->GetText();
    if (auto* title = dynamic_cast<const CGOStdPrimitiveTitle*>(&object))
        return &title->GetText();
    // Shapes without text end here; WriteSymbolTextWidths skips them.
    return nullptr;
}

}  // namespace

// Goes through the ids in ascending order and leaves out those without a symbol, so the listing
// can have gaps. Entries that do not draw get an empty shapes list but still show their bounds and
// pins.
void WriteSymbolGeometry(std::ostream& out, const PrimitiveSymbolTable& table) {
    for (int id = 1; id < kPrimitiveIdLimit; ++id) {
        const CPrimitiveSymbol* symbol = table.Get(id);
        if (!symbol)
            continue;
        out << "{\"id\":" << id << ",\"bounds\":" << Rect(symbol->GetBounds())
            << ",\"inputs\":" << DumpedPins(symbol->GetInputs()) << ",\"outputs\":" << DumpedPins(symbol->GetOutputs())
            << ",\"shapes\":[";
        for (size_t i = 0; i < symbol->GetShapeCount(); ++i)
            out << (i ? "," : "") << Shape(*symbol->GetShape(i), symbol->GetShapeFlags(i));
        out << "]}\n";
    }
}

// Lists what the build starts from, before any layout, so bounds here can differ from those in the
// geometry listing.
void WriteSymbolDefinitions(std::ostream& out) {
    for (auto rows : {CatalogueRows1To295(), CatalogueRows303To662(), CatalogueRows1000To1199()}) {
        for (const CatalogueRow& row : rows)
            out << Definition(row) << '\n';
    }
}

void WriteSymbolTextWidths(std::ostream& out, const PrimitiveSymbolTable& table) {
    // In a run mode that does not draw, its graphics is null and GetSize reports a width of zero.
    SymbolMeasureContext measure;
    // Keyed by style, size and text: a title shared by two symbols is measured and written once,
    // while the same text at another size gets its own line.
    std::set<std::tuple<int, float, std::string>> done;
    for (int id = 1; id < kPrimitiveIdLimit; ++id) {
        const CPrimitiveSymbol* symbol = table.Get(id);
        // The symbol test is part of the loop condition, so a missing id runs the body zero times.
        for (size_t i = 0; symbol && i < symbol->GetShapeCount(); ++i) {
            const CGOSingleLineText* text = TextOf(*symbol->GetShape(i));
            // The null test has to come first, since building the key dereferences the text. The
            // insert reports false for a key already present.
            if (!text || !done.insert({text->GetTextStyle(), text->GetTextSize(), text->GetText().GetString()}).second)
                continue;
            const Gdiplus::SizeF size = text->GetSize(measure.graphics.get());
            out << "{\"style\":" << text->GetTextStyle() << ",\"size\":" << Number(text->GetTextSize())
                << ",\"text\":" << Quoted(text->GetText()) << ",\"width\":" << Number(size.Width) << "}\n";
        }
    }
}
