/*
 * Turns catalogue rows into symbol entries stored in a table by id, on the first lookup.
 * GetPrimitiveSymbol asks the shared once-built holder for the table; its first use runs
 * BuildCatalogue and BuildPrimitiveSymbols, and the three range routines pass their rows to
 * DefineFromRows. That loop makes an empty entry for each row and fills it as a standard, template
 * or fixed form. The run mode is fixed for a whole build: it decides the drawing flag, the
 * measuring context and the hosted outputs. The drawing flag must be set before any entry is made,
 * because each entry receives it in its constructor.
 */
#include "catalogue/PrimitiveCatalogue.h"

#include <exception>

#include "base/RunMode.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/OnceBuilt.h"
#include "catalogue/SymbolTemplates.h"

namespace {

// A literal wins whenever its pointer is not null, so an empty literal still counts and the string
// id is not consulted.
CString Text(const CatalogueText& text) {
    if (text.literal)
        return text.literal;
    return LoadCatalogueString(text.stringId);
}

// Lays a standard entry out when its definition ends, also when a step left
// by an exception; a layout failure then must not replace that exception.
class FinishSymbolDefinition {
public:
    // Keeps the number of exceptions in flight now, so the destructor can tell an exception thrown
    // during this definition from one that was already unwinding when it began.
    FinishSymbolDefinition(SymbolMeasureContext* context, CPrimitiveSymbol& symbol)
        : m_context(context), m_symbol(symbol), m_exceptionsAtStart(std::uncaught_exceptions()) {
    }

    // Destructors are noexcept by default, so without noexcept(false) a SymbolLayoutError raised
    // here would end the process instead of reaching the caller.
    ~FinishSymbolDefinition() noexcept(false) {
        // An equal count means the definition ended normally, and a layout failure may leave as an
        // exception.
        if (std::uncaught_exceptions() == m_exceptionsAtStart) {
            LayoutStandardSymbol(m_context, m_symbol);
            return;
        }
        // The stack is already unwinding here, and a second exception leaving the destructor would
        // call std::terminate, so the layout's own failure is dropped.
        try {
            LayoutStandardSymbol(m_context, m_symbol);
        } catch (...) {
        }
    }

    // A copy would lay the same symbol out again when it was destroyed.
    FinishSymbolDefinition(const FinishSymbolDefinition&) = delete;
    FinishSymbolDefinition& operator=(const FinishSymbolDefinition&) = delete;

private:
    SymbolMeasureContext* m_context;
    CPrimitiveSymbol& m_symbol;
    int m_exceptionsAtStart;
};

// Shapes are added in row order, which is also the order they are drawn in, so a later row paints
// over an earlier one.
void AddShapes(CPrimitiveSymbol& symbol, const CatalogueRow& row) {
    for (const ShapeRow& shape : row.shapes) {
        switch (shape.kind) {
            case ShapeKind::FilledRect:
                symbol.AddFilledRect(shape.rect, shape.colour);
                break;
            case ShapeKind::FilledRoundRect:
                symbol.AddFilledRoundRect(shape.rect, shape.colour);
                break;
            case ShapeKind::FilledEllipse:
                symbol.AddFilledEllipse(shape.rect, shape.colour);
                break;
            case ShapeKind::Line:
                symbol.AddLine(shape.rect, shape.colour, shape.lineWidth);
                break;
            case ShapeKind::Text:
                symbol.AddText(shape.rect, Text(shape.text), shape.textSize, shape.colour, shape.alignment);
                break;
        }
    }
}

void AddTags(CPrimitiveSymbol& symbol, const CatalogueRow& row) {
    for (const CatalogueText& tag : row.tags) {
        // Tags given by id keep that id beside the loaded text, while literal tags are recorded
        // with id 0.
        if (tag.literal)
            symbol.AddTag(tag.literal);
        else
            symbol.AddTagById(tag.stringId);
    }
}

// Here a pin's position is its y coordinate, not a row number as for labelled pins. AddOutput
// takes x from the symbol's current width, so the width must be settled before this runs.
void AddRawPins(CPrimitiveSymbol& symbol, const CatalogueRow& row) {
    for (const PinRow& pin : row.inputs)
        symbol.AddInput(pin.position, pin.type, Text(pin.first));
    for (const PinRow& pin : row.outputs)
        symbol.AddOutput(pin.position, pin.type, Text(pin.first));
}

// A group label goes in just before the first pin it spans.
void AddLabelledPins(CPrimitiveSymbol& symbol, const CatalogueRow& row, bool output,
                     std::initializer_list<PinRow> pins) {
    // Adds the group labels of this side that the predicate accepts; labels of the other side are
    // skipped.
    auto addGroupLabels = [&](auto&& wanted) {
        for (const GroupLabelRow& label : row.groupLabels) {
            if (label.output != output || !wanted(label))
                continue;
            if (output)
                symbol.AddOutputGroupLabel(label.firstRow, label.rowCount, Text(label.text));
            else
                symbol.AddInputGroupLabel(label.firstRow, label.rowCount, Text(label.text));
        }
    };
    for (const PinRow& pin : pins) {
        // The position of a labelled pin holds its row number, counted from 1, so 3.0 means row 3
        // and ends up at y = 7.
        const int pinRow = static_cast<int>(pin.position);
        // Going in first puts the group tab beneath the pin's own tab when drawn. A group label
        // whose first row matches no pin in the list is not added, so one that starts at a hosted
        // output appears only when the hosted outputs do.
        addGroupLabels([&](const GroupLabelRow& label) { return label.firstRow == pinRow; });
        if (output)
            symbol.AddLabelledOutput(pinRow, pin.type, Text(pin.first), Text(pin.second), pin.gap);
        else
            symbol.AddLabelledInput(pinRow, pin.type, Text(pin.first), Text(pin.second), pin.gap);
    }
}

// The background and title must be the first two shapes, because the layout looks for them at
// those positions; BeginStandardSymbol therefore precedes every other step that adds shapes.
void DefineStandard(CPrimitiveSymbol& symbol, const CatalogueRow& row, SymbolMeasureContext* context, int runMode) {
    symbol.BeginStandardSymbol(Text(row.title), row.fullBuild);
    symbol.SetTitleStringId(row.title.stringId);
    // Declared after the background and title exist and before the pins, so its destructor runs
    // the layout once pins, shapes and tags are all in place.
    FinishSymbolDefinition finish(context, symbol);
    AddLabelledPins(symbol, row, false, row.inputs);
    AddLabelledPins(symbol, row, true, row.outputs);
    // Hosted outputs are appended after the ordinary ones, so the ordinary outputs have the same
    // indices in every run mode.
    if (runMode == 3 || runMode == 4)
        AddLabelledPins(symbol, row, true, row.hostedOutputs);
    AddShapes(symbol, row);
    AddTags(symbol, row);
}

// Each template reads only some fields of the call; an output tag, for example, uses just the
// input and the name, and values in the other fields have no effect.
void ApplyTemplate(CPrimitiveSymbol& symbol, const TemplateCall& call) {
    switch (call.kind) {
        case SymbolTemplate::ValueBox:
            DefineValueBox(symbol, call.input, call.output, call.colour, call.name, call.width);
            break;
        case SymbolTemplate::OutputTag:
            DefineOutputTag(symbol, call.input, call.name);
            break;
        case SymbolTemplate::InputTag:
            DefineInputTag(symbol, call.input, call.name);
            break;
        case SymbolTemplate::BarConverter:
            DefineBarConverter(symbol, call.input, call.output, call.name, call.width);
            break;
        case SymbolTemplate::TextConverter:
            DefineTextConverter(symbol, call.input, call.output, call.name);
            break;
        case SymbolTemplate::SmallConverter:
            DefineSmallConverter(symbol, call.input, call.output, call.name);
            break;
        case SymbolTemplate::Operator:
            DefineOperator(symbol, call.input, call.secondInput, call.output, call.colour, call.glyphColour, call.name);
            break;
    }
}

void DefineFromTemplate(CPrimitiveSymbol& symbol, const CatalogueRow& row) {
    ApplyTemplate(symbol, row.templateCall);
    // Extends the height the template chose instead of replacing it; a row with 0 keeps the
    // template's height.
    if (row.addedHeight != 0.0f)
        symbol.SetHeight(symbol.GetHeight() + row.addedHeight);
    AddRawPins(symbol, row);
    AddTags(symbol, row);
}

void DefineFixed(CPrimitiveSymbol& symbol, const CatalogueRow& row) {
    symbol.SetName(Text(row.title));
    symbol.SetTitleStringId(row.title.stringId);
    // Must come before the pins: AddOutput puts an output at width - 2, so a width of 11 gives x =
    // 9.
    symbol.SetBounds(row.bounds.X, row.bounds.Y, row.bounds.Width, row.bounds.Height);
    AddShapes(symbol, row);
    for (const AreaRow& area : row.areas)
        symbol.SetArea(area.rect, area.name);
    AddRawPins(symbol, row);
    AddTags(symbol, row);
}

// A function-local static is constructed on first use, so a lookup made while other globals are
// still initialising finds it ready.
OnceBuilt<PrimitiveSymbolTable>& CatalogueOnce() {
    static OnceBuilt<PrimitiveSymbolTable> once;
    return once;
}

// The table stays in a local pointer until it is complete, so an exception frees the partial
// table. The run mode is read once here, and changing it after a successful build does not alter
// the catalogue.
std::unique_ptr<PrimitiveSymbolTable> BuildCatalogue() {
    auto table = std::make_unique<PrimitiveSymbolTable>();
    BuildPrimitiveSymbols(*table, RunMode.load());
    return table;
}

}  // namespace

PrimitiveSymbolTable::PrimitiveSymbolTable() = default;
PrimitiveSymbolTable::~PrimitiveSymbolTable() = default;

// The id is the array index itself; slot 0 exists but is never handed out.
CPrimitiveSymbol* PrimitiveSymbolTable::Get(int id) const {
    if (id < 1 || id >= kPrimitiveIdLimit)
        return nullptr;
    return m_slots[id].get();
}

void PrimitiveSymbolTable::Clear() {
    for (auto& slot : m_slots)
        slot.reset();
}

// The table owns the entry, so the returned reference is good only until the same id is defined
// again or the table is cleared.
CPrimitiveSymbol& DefinePrimitiveSymbol(PrimitiveSymbolTable& table, int id) {
    if (id < 1 || id >= kPrimitiveIdLimit)
        throw CatalogueError("Symbols array is too small");
    table.m_slots[id] = std::make_unique<CPrimitiveSymbol>(id, table.m_drawing);
    return *table.m_slots[id];
}

// When an id appears twice the later row wins. An entry sits in its slot before it is filled, so
// an exception leaves the table with a partly defined entry and without the rows after it.
void DefineFromRows(PrimitiveSymbolTable& table, std::span<const CatalogueRow> rows,
                    SymbolMeasureContext* context, int runMode) {
    for (const CatalogueRow& row : rows) {
        CPrimitiveSymbol& symbol = DefinePrimitiveSymbol(table, row.id);
        switch (row.form) {
            case EntryForm::Standard:
                DefineStandard(symbol, row, context, runMode);
                break;
            case EntryForm::Template:
                DefineFromTemplate(symbol, row);
                break;
            case EntryForm::Fixed:
                DefineFixed(symbol, row);
                break;
        }
    }
}

void DefinePrimitiveIds1To295(PrimitiveSymbolTable& table, SymbolMeasureContext* context, int runMode) {
    DefineFromRows(table, CatalogueRows1To295(), context, runMode);
}

void DefineSymbols303To662(PrimitiveSymbolTable& table, SymbolMeasureContext* context, int runMode) {
    DefineFromRows(table, CatalogueRows303To662(), context, runMode);
}

void DefineSymbols1000To1199(PrimitiveSymbolTable& table, SymbolMeasureContext* context, int runMode) {
    DefineFromRows(table, CatalogueRows1000To1199(), context, runMode);
}

void BuildPrimitiveSymbols(PrimitiveSymbolTable& table, int runMode) {
    table.Clear();
    // Outside the drawing run modes nothing allocates a GDI+ object.
    const bool drawing = RunModeDrawsSymbols(runMode);
    // One context measures text for all standard entries and is freed on return. It stays null
    // outside the drawing modes, which makes the layout step return at once.
    std::unique_ptr<SymbolMeasureContext> measure;
    if (drawing)
        measure = std::make_unique<SymbolMeasureContext>();
    table.SetDrawing(drawing);
    DefinePrimitiveIds1To295(table, measure.get(), runMode);
    DefineSymbols303To662(table, measure.get(), runMode);
    DefineSymbols1000To1199(table, measure.get(), runMode);
}

const PrimitiveSymbolTable& GetPrimitiveSymbolTable() {
    return CatalogueOnce().Get(BuildCatalogue);
}

// The range is checked before the table is requested, so an id out of range does not trigger the
// build.
CPrimitiveSymbol* GetPrimitiveSymbol(int id) {
    if (id < 1 || id >= kPrimitiveIdLimit)
        return nullptr;
    return GetPrimitiveSymbolTable().Get(id);
}
