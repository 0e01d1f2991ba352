/*
 * Builds symbols of recurring looks (value boxes, tags, converters, operators) by calling the
 * building operations of the CPrimitiveSymbol passed in. Each Define function sets the bounds
 * before adding pins, because an output takes its x position from the symbol's width. The bodies
 * leave one unit free where a pin enters or leaves. Tags take their fill from the connector type,
 * and operators look up a drawn glyph by name, falling back to text. Nothing is kept between
 * calls.
 */
#include "catalogue/SymbolTemplates.h"

#include <initializer_list>

#include "drawing/DrawingHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"

namespace {

constexpr Gdiplus::ARGB kGlyphWhite = 0xffffffff;
constexpr Gdiplus::ARGB kBarGrey = 0xff808080;
constexpr int kCentred = 1;

// The operator glyphs. A colour role picks the glyph colour, the fill colour
// or the blend of the glyph colour towards the fill by 0.4.
enum class GlyphPart : uint8_t { Line,
                                 FilledEllipse,
                                 Arc };
enum class GlyphColour : uint8_t { Glyph,
                                   Fill,
                                   Blend };

// For a line, rect is the start point and a signed offset to the end, not a box. The width is a
// pen width, which a filled ellipse ignores, and start and sweep are read for arcs alone.
struct GlyphShape {
    GlyphPart part;
    Gdiplus::RectF rect;
    float width = 0.0f;
    GlyphColour colour = GlyphColour::Glyph;
    float start = 0.0f;
    float sweep = 0.0f;
};

// The initializer_list only refers to its elements. They last here because the table is static; an
// entry filled from a temporary list inside a function would be left dangling.
struct OperatorGlyph {
    const char* name;
    std::initializer_list<GlyphShape> shapes;
};

// The third and fourth arguments are offsets, not an end point: L(2, 1.6, 0, 0.8, 0.2) runs from
// (2, 1.6) to (2, 2.4).
constexpr GlyphShape L(float x, float y, float dx, float dy, float width) {
    return {GlyphPart::Line, {x, y, dx, dy}, width};
}
constexpr GlyphShape GlyphDot(float x, float y, float w, float h, GlyphColour colour = GlyphColour::Glyph) {
    return {GlyphPart::FilledEllipse, {x, y, w, h}, 0.0f, colour};
}

// The glyphs sit around (2, 2), the centre of the disc that DefineOperator fills. Order within a
// list matters where shapes overlap: Xor puts a 0.8 dot in the fill colour on a 1.2 dot in the
// glyph colour, which leaves a ring 0.2 wide, and then draws the plus inside it.
constexpr OperatorGlyph kOperatorGlyphs[] = {
    {"Add", {L(1.6f, 2, 0.8f, 0, 0.2f), L(2, 1.6f, 0, 0.8f, 0.2f)}},
    {"Sub", {L(1.6f, 2, 0.8f, 0, 0.2f)}},
    {"Div", {L(1.6f, 2.4f, 0.8f, -0.8f, 0.2f)}},
    {"Mult", {L(1.6f, 1.6f, 0.8f, 0.8f, 0.2f), L(1.6f, 2.4f, 0.8f, -0.8f, 0.2f)}},
    {"Mod", {L(1.6f, 2.4f, 0.8f, -0.8f, 0.2f), GlyphDot(1.5f, 1.5f, 0.3f, 0.3f), GlyphDot(2.2f, 2.2f, 0.3f, 0.3f)}},
    {"Pow", {L(1.6f, 2.4f, 0.4f, -0.8f, 0.2f), L(2.4f, 2.4f, -0.4f, -0.8f, 0.2f)}},
    {"<", {L(1.8f, 2, 0.4f, -0.3f, 0.1f), L(1.8f, 2, 0.4f, 0.3f, 0.1f)}},
    {"<<",
     {L(1.6f, 2, 0.4f, -0.3f, 0.1f), L(2, 2, 0.4f, -0.3f, 0.1f), L(1.6f, 2, 0.4f, 0.3f, 0.1f),
      L(2, 2, 0.4f, 0.3f, 0.1f)}},
    {"<=", {L(1.8f, 2, 0.4f, -0.3f, 0.1f), L(1.8f, 2, 0.4f, 0.3f, 0.1f), L(1.75f, 2.25f, 0.4f, 0.3f, 0.1f)}},
    {">", {L(1.8f, 1.7f, 0.4f, 0.3f, 0.1f), L(1.8f, 2.3f, 0.4f, -0.3f, 0.1f)}},
    {">>",
     {L(1.6f, 1.7f, 0.4f, 0.3f, 0.1f), L(2, 1.7f, 0.4f, 0.3f, 0.1f), L(1.6f, 2.3f, 0.4f, -0.3f, 0.1f),
      L(2, 2.3f, 0.4f, -0.3f, 0.1f)}},
    {">=", {L(1.8f, 1.7f, 0.4f, 0.3f, 0.1f), L(1.8f, 2.3f, 0.4f, -0.3f, 0.1f), L(1.85f, 2.55f, 0.4f, -0.3f, 0.1f)}},
    {"Or", {L(1.8f, 1.6f, 0, 0.8f, 0.2f), L(2.2f, 1.6f, 0, 0.8f, 0.2f)}},
    {"Xor",
     {GlyphDot(1.4f, 1.4f, 1.2f, 1.2f), GlyphDot(1.6f, 1.6f, 0.8f, 0.8f, GlyphColour::Fill), L(1.6f, 2, 0.8f, 0, 0.2f),
      L(2, 1.6f, 0, 0.8f, 0.2f)}},
    {"BitOr", {L(2, 1.6f, 0, 0.8f, 0.2f)}},
    {"Atan2",
     {{GlyphPart::Arc, {1.485f, 1.55f, 0.7f, 0.9f}, 0.2f, GlyphColour::Glyph, 50, 260},
      L(2.1f, 1.7f, 0.45f, 0.6f, 0.2f),
      L(2.1f, 2.3f, 0.45f, -0.6f, 0.2f)}},
    {"Hypot",
     {{GlyphPart::Line, {1.55f, 2.3f, 0.8f, 0}, 0.1f, GlyphColour::Blend},
      {GlyphPart::Line, {2.35f, 2.3f, 0, -0.75f}, 0.1f, GlyphColour::Blend},
      L(1.5f, 2.25f, 0.8f, -0.7f, 0.2f)}},
};

const OperatorGlyph* FindOperatorGlyph(const CString& name) {
    for (const OperatorGlyph& glyph : kOperatorGlyphs) {
        // The whole name is compared, case included, so "<" cannot match "<=" and the order of the
        // entries does not matter.
        if (name == glyph.name)
            return &glyph;
    }
    return nullptr;
}

void AddOperatorGlyph(CPrimitiveSymbol& symbol, const CString& name, Gdiplus::ARGB fill, Gdiplus::ARGB glyph) {
    const OperatorGlyph* shapes = FindOperatorGlyph(name);
    if (!shapes) {
        // A name without a drawn glyph is no error: the name itself is written, in a box of the
        // disc's size moved 0.1 right and down.
        symbol.AddText({1.1f, 1.1f, 2, 2}, name, 1.375f, glyph, kCentred);
        return;
    }
    for (const GlyphShape& shape : shapes->shapes) {
        const Gdiplus::ARGB colour = shape.colour == GlyphColour::Fill    ? fill
                                     : shape.colour == GlyphColour::Blend ? LerpColour(glyph, fill, 0.4f)
                                                                          : glyph;
        // There is no default case, so a new GlyphPart needs a branch here or its shapes are
        // skipped silently.
        switch (shape.part) {
            case GlyphPart::Line:
                symbol.AddLine(shape.rect, colour, shape.width);
                break;
            case GlyphPart::FilledEllipse:
                symbol.AddFilledEllipse(shape.rect, colour);
                break;
            case GlyphPart::Arc:
                symbol.AddArc(shape.rect, colour, shape.width, shape.start, shape.sweep);
                break;
        }
    }
}

}  // namespace

// Gives both kinds of tag their fill, so a type looks the same at either end. Related types share
// a colour, Poly follows the standard background, and types not listed come out black.
Gdiplus::ARGB TagColourForType(int type) {
    namespace CT = ConnectorType;
    switch (type) {
        case CT::String:
        case CT::Float:
        case CT::Int:
        case CT::Trigger:
            return 0xff006000;
        case CT::Poly:
            return GetStdPrimitiveBackgroundColour();
        case CT::View:
        case CT::Area:
        case CT::Colour:
        case CT::Bitmap:
            return 0xff606000;
        case CT::Midi:
            return 0xff600000;
        case CT::Mono:
            return 0xff404080;
        case CT::Template:
        case CT::Bus:
            return 0xff404040;
        default:
            return 0xff000000;
    }
}

void DefineValueBox(CPrimitiveSymbol& symbol, int inputType, int outputType, Gdiplus::ARGB frameColour,
                    const CString& name, float width) {
    // The bounds run from y = -1 to 3, which puts the pins at y = 1 in the middle. A width of 8
    // gives a frame 6 wide and a white field 4 wide; a width of 4 or less leaves no field.
    symbol.SetBounds(-1, -1, width, 4);
    symbol.SetName(name);
    symbol.AddInput(1, inputType, CString());
    symbol.AddOutput(1, outputType, CString());
    symbol.AddFilledRect({0, -0.4f, width - 2, 2.8f}, frameColour);
    symbol.AddFilledRect({1, 0, width - 4, 2}, kGlyphWhite);
    // This repeats the rectangle of the white field above, so the two must be changed together.
    // FindArea returns it by this name.
    symbol.SetArea({1, 0, width - 4, 2}, "editArea");
}

void DefineOutputTag(CPrimitiveSymbol& symbol, int type, const CString& name) {
    symbol.SetBounds(-1, 0, 8, 2);
    symbol.SetName(name);
    // Fills from the left bound at -1 to 6, which is where the output pin starts (8 - 2).
    symbol.AddFilledRect({-1, 0, 7, 2}, TagColourForType(type));
    symbol.AddText({0.5f, 0.1f, 4.5f, 2}, name, 1.65f, kGlyphWhite, kCentred);
    symbol.AddOutput(1, type, CString());
}

void DefineInputTag(CPrimitiveSymbol& symbol, int type, const CString& name) {
    symbol.SetBounds(-1, 0, 8, 2);
    symbol.SetName(name);
    // The mirror image of the output tag: the fill starts at 0, leaving the left unit to the input
    // pin, and runs to the right bound at 7.
    symbol.AddFilledRect({0, 0, 7, 2}, TagColourForType(type));
    symbol.AddText({1.5f, 0.1f, 4, 2}, name, 1.65f, kGlyphWhite, kCentred);
    symbol.AddInput(1, type, CString());
}

void DefineBarConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const CString& name,
                        float width) {
    symbol.SetBounds(-1, 0, width, 4);
    symbol.SetName(name);
    symbol.AddInput(2, inputType, CString());
    symbol.AddOutput(2, outputType, CString());
    symbol.AddFilledRect({0, 1, width - 2, 1.6f}, kBarGrey);
    // These two names are drawn as a step of three lines, each starting where the last one ended.
    // As y grows downwards, B2T goes from 2 up to 1.4 and B2F from 1.4 down to 2.
    if (name == "B2T") {
        symbol.AddLine({1.7f, 2, 0.8f, 0}, kGlyphWhite, 0.2f);
        symbol.AddLine({2.5f, 2, 0, -0.6f}, kGlyphWhite, 0.2f);
        symbol.AddLine({2.5f, 1.4f, 0.8f, 0}, kGlyphWhite, 0.2f);
    } else if (name == "B2F") {
        symbol.AddLine({1.7f, 1.4f, 0.8f, 0}, kGlyphWhite, 0.2f);
        symbol.AddLine({2.5f, 1.4f, 0, 0.6f}, kGlyphWhite, 0.2f);
        symbol.AddLine({2.5f, 2, 0.8f, 0}, kGlyphWhite, 0.2f);
    } else {
        symbol.AddText({0, 1.1f, width - 2, 1.6f}, name, 1.1f, kGlyphWhite, kCentred);
    }
}

void DefineTextConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const CString& name) {
    symbol.SetBounds(-1, 0, 6, 4);
    symbol.SetName(name);
    symbol.AddInput(1, inputType, CString());
    symbol.AddOutput(1, outputType, CString());
    // This output is a String whatever types are passed. It is added second, so its connector
    // index is 1 and the converted value keeps index 0.
    symbol.AddOutput(3, ConnectorType::String, CString());
    symbol.AddFilledRect({0, 0.4f, 4, 1.2f}, GetStdPrimitiveBackgroundColour());
    symbol.AddText({0.125f, 0.55f, 4, 1.2f}, name, 1.1f, kGlyphWhite, kCentred);
}

void DefineSmallConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const CString& name) {
    symbol.SetBounds(-1, 0, 6, 2);
    symbol.SetName(name);
    symbol.AddInput(1, inputType, CString());
    symbol.AddOutput(1, outputType, CString());
    // Here the name is set on the symbol but not drawn, unlike in the text converter.
    symbol.AddFilledRoundRect({0, 0.4f, 4, 1.2f}, GetStdPrimitiveBackgroundColour());
}

void DefineOperator(CPrimitiveSymbol& symbol, int firstInputType, int secondInputType, int outputType,
                    Gdiplus::ARGB fillColour, Gdiplus::ARGB glyphColour, const CString& operatorName) {
    // No name is set on the symbol here; operatorName only chooses the glyph.
    symbol.SetBounds(-1, 0, 6, 4);
    // The order of these calls fixes the connector indexes: 0 for the first operand, 1 for the
    // second. The output sits midway between them at y = 2.
    symbol.AddInput(1, firstInputType, CString());
    symbol.AddInput(3, secondInputType, CString());
    symbol.AddOutput(2, outputType, CString());
    // The disc is added before the glyph so that the glyph lies on top. The fill colour is also
    // passed on, for the glyph parts that use or blend with it.
    symbol.AddFilledEllipse({1, 1, 2, 2}, fillColour);
    AddOperatorGlyph(symbol, operatorName, fillColour, glyphColour);
}
