#pragma once

// The catalogue definitions as data: one row per primitive id, applied by
// one loop (PrimitiveCatalogue.cpp) in the order the building operations
// take: title and bounds, shapes and areas, pins, tags, layout.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/gdiplus/GdiplusFwd.h"

// A text given either by string-table id or literally; neither is the empty
// text.
struct CatalogueText {
    int stringId = 0;
    const char* literal = nullptr;

    constexpr CatalogueText() = default;
    constexpr CatalogueText(int id) : stringId(id) {}
    constexpr CatalogueText(const char* text) : literal(text) {}

    constexpr bool IsNone() const { return stringId == 0 && literal == nullptr; }
};

enum class EntryForm : uint8_t {
    Standard,  // standard frame: labelled pins in rows, laid out at the end
    Template,  // one symbol template, then the further steps and tags
    Fixed,     // name, bounds, shapes, areas and pins at given positions
};

enum class SymbolTemplate : uint8_t {
    ValueBox,        // input, output, frame colour, name, width
    OutputTag,       // type, name
    InputTag,        // type, name
    BarConverter,    // input, output, name, width
    TextConverter,   // input, output, name
    SmallConverter,  // input, output, name
    Operator,        // first input, second input, output, fill, glyph colour, operator
};

struct TemplateCall {
    SymbolTemplate kind;
    int input;        // the type of a tag
    int secondInput;  // Operator only
    int output;
    Gdiplus::ARGB colour;       // frame (ValueBox) or fill (Operator)
    Gdiplus::ARGB glyphColour;  // Operator only
    const char* name;
    float width;  // ValueBox and BarConverter
};

// A pin: in a standard entry its row (y = 2 x row + 1) with the drawn label
// and the name (first and second text, as AddLabelledInput takes them); in
// the other forms its y with the name as first text.
struct PinRow {
    int type;
    float position;
    CatalogueText first = {};
    CatalogueText second = {};
    float gap = 0.0f;
};

struct GroupLabelRow {
    bool output;
    int firstRow;
    int rowCount;
    CatalogueText text = {};
};

enum class ShapeKind : uint8_t { FilledRect,
                                 FilledRoundRect,
                                 FilledEllipse,
                                 Line,
                                 Text };

struct ShapeRow {
    ShapeKind kind;
    Gdiplus::RectF rect;  // a line: start and offset to the end
    Gdiplus::ARGB colour;
    float lineWidth = 0.0f;
    CatalogueText text = {};
    float textSize = 0.0f;
    int alignment = 0;  // 0 near, 1 centre, 2 far
};

struct AreaRow {
    const char* name;
    Gdiplus::RectF rect;
};

struct CatalogueRow {
    int id;
    const char* className;  // the class the definition tables name; null for none
    EntryForm form;
    CatalogueText title = {};
    int fullBuild = 1;               // standard: 0 marks a 32-bit-only component
    TemplateCall templateCall = {};  // template
    float addedHeight = 0.0f;        // template: raised after the template
    Gdiplus::RectF bounds = {};      // fixed: origin x, y, width, height
    std::initializer_list<PinRow> inputs = {};
    std::initializer_list<PinRow> outputs = {};        // template: pins added after it
    std::initializer_list<PinRow> hostedOutputs = {};  // run modes 3 and 4 only, after the outputs
    std::initializer_list<GroupLabelRow> groupLabels = {};
    std::initializer_list<ShapeRow> shapes = {};  // standard: after the pins
    std::initializer_list<AreaRow> areas = {};
    std::initializer_list<CatalogueText> tags = {};
};

std::span<const CatalogueRow> CatalogueRows1To295();
std::span<const CatalogueRow> CatalogueRows303To662();
std::span<const CatalogueRow> CatalogueRows1000To1199();
