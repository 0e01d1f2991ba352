/*
 * Holds the fixed data of the connector types and answers lookups from it: names, colours, badge
 * shapes and membership of sixteen kinds. Each row of kTypeRows picks a badge and a glyph, which
 * GetConnectorTypeShapeRows expands from shape templates, taking the colours from the row.
 * BuildConnectorTypeTable makes a symbol per row and calls AddConnectorTypeShapes, which asks this
 * code for the shape rows again. Those come straight from kTypeRows and must not go through the
 * symbol table, which is still being built at that moment. Symbol and name lookups go through the
 * finished table.
 */
#include "catalogue/ConnectorTypes.h"

#include <initializer_list>
#include <iterator>
#include <memory>

#include "catalogue/ConnectorTypeShapes.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/OnceBuilt.h"

namespace {

using Gdiplus::ARGB;
using B = SymbolBadge;
using G = SymbolGlyph;

constexpr ARGB kWhite = 0xffffffff;
constexpr ARGB kStreamGlyph = 0xff747474;

// Badge colour sets.
constexpr BadgeColours kGreen{0xff80c080, 0xff004000};
constexpr BadgeColours kYellow{0xffffff00, 0xff004000};
constexpr BadgeColours kRed{0xffff8080, 0xff600000};
constexpr BadgeColours kBlue{0xff8080ff, 0xff000080};
constexpr BadgeColours kLightGrey{0xffffffff, 0xff606060};
constexpr BadgeColours kDarkGrey{0xff787878, 0xff404040};
constexpr BadgeColours kBlack{0xffffffff, 0xff000000};
// Used by types 49 and 50. The first colour has alpha 0xc8, 200 of 255, so what lies behind shows
// through a little.
constexpr BadgeColours kGreyed{0xc8a0a0a0, 0xff606060};
// For types without a badge and for the memory frames, whose shapes carry fixed colours and never
// look at these two.
constexpr BadgeColours kNoBadge{0, 0};

// The ids have gaps (10, 11, 19, 22, 26 and 40), so a row's position is not its id and rows are
// found by comparing ids. Each id must stay below kConnectorTypeCount, because the symbol array is
// indexed with it. Names are not unique: "Float" is both 2 and 49, "Boolean" both 15 and 50.
constexpr ConnectorTypeRow kTypeRows[] = {
    {0, "", 0x00000000, B::None, kNoBadge, G::None, kWhite},
    {1, "String", 0x8000c000, B::Disc, kGreen, G::S, kWhite},
    {2, "Float", 0x8000c000, B::Disc, kGreen, G::F, kWhite},
    {3, "Int", 0x8000c000, B::Disc, kGreen, G::I, kWhite},
    {4, "Midi", 0x80ff0000, B::Disc, kRed, G::M, kWhite},
    {5, "Poly", 0x80ffffff, B::Disc, kLightGrey, G::Wave, kWhite},
    {6, "Mono", 0x800000ff, B::Disc, kBlue, G::Dot, kWhite},
    {7, "View", 0x80ffff80, B::Disc, kYellow, G::V, kWhite},
    {8, "Area", 0x80ffff80, B::Disc, kYellow, G::A, kWhite},
    {9, "Trigger", 0x8000c000, B::Disc, kGreen, G::TriggerMark, kWhite},
    {12, "Mouse", 0x80ffff80, B::Disc, kYellow, G::Mouse, kWhite},
    {13, "Colour", 0x80ffff80, B::Disc, kYellow, G::C, kWhite},
    {14, "Pen", 0x80ffff80, B::Disc, kYellow, G::Pen, kWhite},
    {15, "Boolean", 0x8000c000, B::Disc, kGreen, G::Pulse, kWhite},
    {16, "Bitmap", 0x80ffff80, B::Disc, kYellow, G::Square, kWhite},
    {17, "Font", 0x80ffff80, B::Disc, kYellow, G::SmallF, kWhite},
    {18, "StringFormat", 0x80ffff80, B::Disc, kYellow, G::SF, kWhite},
    {20, "Template", 0xff404040, B::Disc, kDarkGrey, G::None, kWhite},
    {21, "Bus", 0x80000000, B::Disc, kBlack, G::B, 0xffd2d2d2},
    {23, "FloatArray", 0x8000c000, B::Cluster, kGreen, G::F, kWhite},
    {24, "IntArray", 0x8000c000, B::Cluster, kGreen, G::I, kWhite},
    {25, "PolyBoolean", 0x80ffffff, B::Disc, kLightGrey, G::Pulse, kWhite},
    {27, "Preset", 0x8000c000, B::Disc, kGreen, G::P, kWhite},
    {28, "Mono4", 0x800000ff, B::Disc, kBlue, G::FourDots, kWhite},
    {29, "PointArray", 0x80ffff80, B::Cluster, kYellow, G::BigDot, kWhite},
    {30, "Rule", 0x80400000, B::Disc, BadgeColours{0xff400000, 0xffffffff}, G::None, kWhite},
    {31, "MonoBoolean", 0x800000ff, B::Disc, kBlue, G::Pulse, kWhite},
    {32, "BitmapArray", 0x80ffff80, B::Cluster, kYellow, G::Square, kWhite},
    {33, "StringArray", 0x8000c000, B::Cluster, kGreen, G::S, kWhite},
    {34, "MonoInt", 0x800000ff, B::Disc, kBlue, G::I, kWhite},
    {35, "Mem", 0x80000000, B::MemoryFrame, kNoBadge, G::None, kWhite},
    {36, "MemArray", 0x80000000, B::DoubleMemoryFrame, kNoBadge, G::None, kWhite},
    {37, "MemStereo", 0x80000000, B::MemoryFrame, kNoBadge, G::TwoDots, kWhite},
    {38, "MemMono", 0x80000000, B::MemoryFrame, kNoBadge, G::DotInFrame, kWhite},
    {39, "Stream", 0x80000000, B::Disc, kDarkGrey, G::Wave, kStreamGlyph},
    {41, "Invisible", 0x00000000, B::None, kNoBadge, G::None, kWhite},
    {42, "Voices", 0x80ff0000, B::Disc, kRed, G::SmallV, kWhite},
    {43, "ColourMatrix", 0x80ffff80, B::Disc, kYellow, G::Bars, kWhite},
    {44, "StreamBoolean", 0x80000000, B::Disc, kDarkGrey, G::Pulse, kStreamGlyph},
    {45, "StreamDouble", 0x80000000, B::Double, kDarkGrey, G::Wave, kStreamGlyph},
    {46, "PolyDouble", 0x80ffffff, B::Double, kLightGrey, G::Wave, kWhite},
    {47, "MonoDouble", 0x800000ff, B::Double, kBlue, G::Dot, kWhite},
    {48, "Mono4Double", 0x800000ff, B::Double, kBlue, G::FourDots, kWhite},
    {49, "Float", 0x8000c000, B::Disc, kGreyed, G::None, kWhite},
    {50, "Boolean", 0x8000c000, B::Disc, kGreyed, G::None, kWhite},
    {51, "Value", 0x80400000, B::Disc, BadgeColours{0xff602020, 0xffffffff}, G::V, 0xff400000},
};

// Badge and glyph shapes. A colour of 0 takes the role's colour (rim, fill
// or glyph colour, by the table the row is in); pen widths as the table says.
enum class Role : uint8_t { Fill,
                            Rim,
                            Glyph,
                            Fixed };

// A shape before its colour is known. The same template serves all types that use the badge or
// glyph; AppendShapes turns it into a row for one type.
struct ShapeTemplate {
    SymbolShapeKind kind;
    // Units around the pin, which is at 0, 0. For a line, w and h hold the end point and not a
    // size.
    float x, y, w, h;
    // Degrees, clockwise from the positive x axis as in GDI+; only arcs use them.
    float start, sweep;
    Role role;
    // Read only when the role is Fixed; the other roles take a colour from the type's row.
    ARGB fixedColour;
    float penWidth;
};

using K = SymbolShapeKind;
constexpr float kGlyphPen = 0.2f;
constexpr float kFramePen = 0.3f;

constexpr ShapeTemplate Arc(float x, float y, float w, float h, float start, float sweep) {
    return {K::Arc, x, y, w, h, start, sweep, Role::Glyph, 0, kGlyphPen};
}
// The end point goes into w and h as it is; MakeShape subtracts the start when it creates the line
// object.
constexpr ShapeTemplate Line(float x1, float y1, float x2, float y2) {
    return {K::Line, x1, y1, x2, y2, 0, 0, Role::Glyph, 0, kGlyphPen};
}
constexpr ShapeTemplate Dot(float x, float y, float w, float h) {
    return {K::FilledEllipse, x, y, w, h, 0, 0, Role::Glyph, 0, 0};
}
constexpr ShapeTemplate FilledCircle(float x, float y, float w, float h) {
    return {K::FilledEllipse, x, y, w, h, 0, 0, Role::Fill, 0, 0};
}
constexpr ShapeTemplate Circle(float x, float y, float w, float h) {
    return {K::Ellipse, x, y, w, h, 0, 0, Role::Rim, 0, kFramePen};
}
constexpr ShapeTemplate BlackRect(float x, float y, float w, float h) {
    return {K::FilledRect, x, y, w, h, 0, 0, Role::Fixed, 0xff000000, 0};
}
constexpr ShapeTemplate FrameLine(float x1, float y1, float x2, float y2) {
    return {K::Line, x1, y1, x2, y2, 0, 0, Role::Fixed, 0xff808080, kFramePen};
}

using Shapes = std::initializer_list<ShapeTemplate>;

// The fill comes before the rim, so that the rim is painted on top of it.
constexpr Shapes kDiscBadge = {FilledCircle(-0.9f, -0.9f, 1.8f, 1.8f), Circle(-0.9f, -0.9f, 1.8f, 1.8f)};

// Four circles of diameter 1 meet at the pin. The larger disc comes last, after the rims, to cover
// their inner parts and leave an even ground for the glyph.
constexpr Shapes kClusterBadge = {
    FilledCircle(-1, -1, 1, 1),
    FilledCircle(0, -1, 1, 1),
    FilledCircle(0, 0, 1, 1),
    FilledCircle(-1, 0, 1, 1),
    Circle(-1, -1, 1, 1),
    Circle(0, -1, 1, 1),
    Circle(0, 0, 1, 1),
    Circle(-1, 0, 1, 1),
    FilledCircle(-0.7f, -0.7f, 1.4f, 1.4f),
};

// The boxes here do not shape the badge: MakeShape draws both entries from kDoubleBadgePath.
constexpr Shapes kDoubleBadge = {
    {K::FilledDoubleBadgePath, -0.9f, -0.9f, 1.8f, 1.8f, 0, 0, Role::Fill, 0, 0},
    {K::DoubleBadgePath, -0.9f, -0.9f, 1.8f, 1.8f, 0, 0, Role::Rim, 0, kFramePen},
};

constexpr Shapes kMemoryFrame = {
    BlackRect(-0.9f, -0.5f, 1.8f, 1),
    FrameLine(-0.9f, -0.5f, 0.9f, -0.5f),
    FrameLine(-0.9f, 0.5f, 0.9f, 0.5f),
    FrameLine(-0.9f, -0.5f, -0.9f, 0.5f),
    FrameLine(0.9f, -0.5f, 0.9f, 0.5f),
};

// Two boxes of 1.4 x 0.8, the second moved by 0.4 right and down so that it overlaps the first.
// The rear box gets only its top and left lines; the front box gets all four.
constexpr Shapes kDoubleMemoryFrame = {
    BlackRect(-0.9f, -0.5f, 1.4f, 0.8f),
    BlackRect(-0.5f, -0.1f, 1.4f, 0.8f),
    FrameLine(-0.9f, -0.5f, 0.5f, -0.5f),
    FrameLine(-0.9f, -0.5f, -0.9f, 0.3f),
    FrameLine(-0.5f, -0.1f, 0.9f, -0.1f),
    FrameLine(-0.5f, 0.7f, 0.9f, 0.7f),
    FrameLine(-0.5f, -0.1f, -0.5f, 0.7f),
    FrameLine(0.9f, -0.1f, 0.9f, 0.7f),
};

// Shapes is a view of an array with static lifetime, so BadgeShapes and GlyphShapes can return it
// by value without copying the shapes.
struct GlyphRow {
    SymbolGlyph glyph;
    Shapes shapes;
};

// SymbolGlyph::None has no row, and GlyphShapes answers it with an empty list. A new glyph needs a
// row here, or its types show a bare badge.
constexpr GlyphRow kGlyphRows[] = {
    {G::S, {Arc(-0.2f, -0.4f, 0.4f, 0.4f, 90, 240), Arc(-0.2f, 0, 0.4f, 0.4f, -90, 240)}},
    {G::F, {Line(-0.1f, -0.5f, -0.1f, 0.5f), Line(-0.1f, -0.5f, 0.3f, -0.5f), Line(-0.1f, 0, 0.2f, 0)}},
    {G::I, {Line(0, -0.5f, 0, 0.5f), Line(-0.2f, -0.5f, 0.2f, -0.5f), Line(-0.2f, 0.5f, 0.2f, 0.5f)}},
    {G::M,
     {Line(-0.3f, -0.3f, -0.3f, 0.3f), Line(-0.3f, -0.3f, 0, 0), Line(0, 0, 0.3f, -0.3f),
      Line(0.3f, -0.3f, 0.3f, 0.3f)}},
    {G::Wave, {Arc(-0.6f, -0.3f, 0.6f, 0.6f, 180, 180), Arc(0, -0.3f, 0.5f, 0.5f, 0, 180)}},
    {G::Dot, {Dot(-0.2f, -0.2f, 0.4f, 0.4f)}},
    {G::FourDots,
     {Dot(-0.45f, -0.45f, 0.4f, 0.4f), Dot(0.05f, -0.45f, 0.4f, 0.4f), Dot(-0.45f, 0.05f, 0.4f, 0.4f),
      Dot(0.05f, 0.05f, 0.4f, 0.4f)}},
    {G::V, {Line(-0.4f, -0.4f, 0, 0.4f), Line(0.4f, -0.4f, 0, 0.4f)}},
    {G::A, {Line(0, -0.5f, -0.3f, 0.2f), Line(0, -0.5f, 0.3f, 0.2f), Line(-0.1f, 0, 0.2f, 0)}},
    {G::TriggerMark, {Line(-0.5f, 0.3f, 0.5f, 0.3f), Line(0, 0.3f, 0, -0.3f)}},
    {G::Mouse, {Line(-0.5f, 0.3f, 0.5f, 0.3f), Arc(-0.5f, -0.5f, 1, 1.5f, -180, 180)}},
    {G::C, {Arc(-0.4f, -0.4f, 0.8f, 0.8f, 45, 270)}},
    {G::Pen,
     {Line(-0.2f, -0.5f, -0.2f, 0.3f), Line(0.2f, -0.5f, 0.2f, 0.3f), Line(-0.2f, -0.5f, 0.2f, -0.5f),
      Line(-0.2f, 0.3f, 0, 0.5f), Line(0.2f, 0.3f, 0, 0.5f)}},
    {G::Pulse,
     {Line(-0.5f, 0.3f, -0.2f, 0.3f), Line(-0.2f, 0.3f, -0.2f, -0.3f), Line(-0.2f, -0.3f, 0.2f, -0.3f),
      Line(0.2f, -0.3f, 0.2f, 0.3f), Line(0.2f, 0.3f, 0.5f, 0.3f)}},
    {G::Square,
     {Line(-0.4f, -0.4f, 0.4f, -0.4f), Line(-0.4f, -0.4f, -0.4f, 0.4f), Line(0.4f, 0.4f, 0.4f, -0.4f),
      Line(0.4f, 0.4f, -0.4f, 0.4f)}},
    {G::SmallF,
     {Line(-0.2f, 0.4f, 0.2f, 0.4f), Line(-0.2f, -0.1f, 0.2f, -0.1f), Line(0, -0.4f, 0, 0.4f),
      Arc(0, -0.5f, 0.3f, 0.3f, 180, 180)}},
    {G::SF,
     {Arc(-0.4f, -0.4f, 0.3f, 0.4f, 90, 240), Arc(-0.4f, 0, 0.3f, 0.4f, -90, 240), Line(0.2f, -0.4f, 0.2f, 0.4f),
      Line(0.2f, -0.4f, 0.4f, -0.4f), Line(0.2f, 0, 0.3f, 0)}},
    {G::B,
     {Line(-0.2f, -0.4f, -0.2f, 0.4f), Arc(-0.2f, -0.4f, 0.4f, 0.4f, -90, 180),
      Arc(-0.2f, 0, 0.4f, 0.4f, -90, 180)}},
    {G::P, {Line(-0.1f, -0.5f, -0.1f, 0.5f), Arc(-0.4f, -0.5f, 0.6f, 0.6f, -90, 180)}},
    {G::BigDot, {Dot(-0.3f, -0.3f, 0.6f, 0.6f)}},
    {G::SmallV, {Line(-0.3f, -0.3f, 0, 0.3f), Line(0.3f, -0.3f, 0, 0.3f)}},
    {G::Bars, {Line(-0.35f, -0.3f, -0.35f, 0.3f), Line(0.35f, -0.3f, 0.35f, 0.3f)}},
    {G::TwoDots, {Dot(-0.5f, -0.2f, 0.4f, 0.4f), Dot(0.1f, -0.2f, 0.4f, 0.4f)}},
    {G::DotInFrame, {Dot(-0.2f, -0.2f, 0.4f, 0.4f)}},
};

Shapes BadgeShapes(SymbolBadge badge) {
    switch (badge) {
        case B::Disc:
            return kDiscBadge;
        case B::Cluster:
            return kClusterBadge;
        case B::Double:
            return kDoubleBadge;
        case B::MemoryFrame:
            return kMemoryFrame;
        case B::DoubleMemoryFrame:
            return kDoubleMemoryFrame;
        case B::None:
            break;
    }
    return {};
}

Shapes GlyphShapes(SymbolGlyph glyph) {
    for (const GlyphRow& row : kGlyphRows) {
        if (row.glyph == glyph)
            return row.shapes;
    }
    return {};
}

// The glyph of type 21 comes out as 0xffd2d2d2 from its row, while a memory frame's black box
// keeps the template's own colour for every type.
ARGB ResolveColour(const ShapeTemplate& shape, const ConnectorTypeRow& type) {
    switch (shape.role) {
        case Role::Fill:
            return type.badgeColours.fill;
        case Role::Rim:
            return type.badgeColours.rim;
        case Role::Glyph:
            return type.glyphColour;
        case Role::Fixed:
            break;
    }
    return shape.fixedColour;
}

// Appends and never clears, so the order of the calls is the painting order. The background flag
// is copied to each row and later passed to AddShape.
void AppendShapes(std::vector<SymbolShapeRow>& out, Shapes shapes, const ConnectorTypeRow& type, bool background) {
    for (const ShapeTemplate& shape : shapes) {
        out.push_back({shape.kind, shape.x, shape.y, shape.w, shape.h, shape.start, shape.sweep,
                       ResolveColour(shape, type), shape.penWidth, background});
    }
}

// Kind membership as bit sets over the 52 type ids.
constexpr uint64_t Bits(std::initializer_list<int> ids) {
    // The shifted value must be 64 bits wide, since ids go past 31: type 39 sets bit 39. Listing
    // an id twice changes nothing.
    uint64_t bits = 0;
    for (int id : ids)
        bits |= uint64_t{1} << id;
    return bits;
}

namespace CT = ConnectorType;

constexpr uint64_t kFloatStream = Bits({CT::Poly, CT::Mono, CT::Mono4, CT::Stream});
constexpr uint64_t kDoubleStream = Bits({CT::StreamDouble, CT::PolyDouble, CT::MonoDouble, CT::Mono4Double});
constexpr uint64_t kBooleanStream = Bits({CT::PolyBoolean, CT::MonoBoolean, CT::StreamBoolean});
// MonoInt belongs to none of the stream sets above, so this set is what brings it into kind 0.
constexpr uint64_t kMonoFamily =
    Bits({CT::Mono, CT::Mono4, CT::MonoBoolean, CT::MonoInt, CT::MonoDouble, CT::Mono4Double});
constexpr uint64_t kPolyFamily = Bits({CT::Poly, CT::PolyBoolean, CT::PolyDouble});
constexpr uint64_t kPlainValue = Bits({CT::String, CT::Float, CT::Int, CT::Trigger, CT::Boolean, CT::FloatArray,
                                       CT::IntArray, CT::StringArray});

// The position is the kind number that callers pass, so the order must not change. Kinds 2 and 11
// have the same members, and so do 14 and 15. A type may belong to several kinds.
constexpr uint64_t kKindMembers[16] = {
    kFloatStream | kDoubleStream | kBooleanStream | kMonoFamily | kPolyFamily,
    kFloatStream,
    kDoubleStream,
    kBooleanStream,
    kMonoFamily,
    kPolyFamily,
    Bits({CT::Stream, CT::StreamBoolean, CT::StreamDouble}),
    Bits({CT::Poly, CT::Mono, CT::Mono4}),
    Bits({CT::PolyDouble, CT::MonoDouble, CT::Mono4Double}),
    Bits({CT::PolyBoolean, CT::MonoBoolean}),
    kFloatStream | kBooleanStream,
    kDoubleStream,
    kMonoFamily | kPolyFamily,
    Bits({CT::Mem, CT::MemArray, CT::MemStereo, CT::MemMono}),
    kPlainValue,
    kPlainValue,
};

// Written with bare ids, so a change to a type constant or to one of the sets that alters these
// kinds stops the build. Kind 12 is kind 0 without the three types 39, 44 and 45.
static_assert(kKindMembers[0] == Bits({5, 6, 25, 28, 31, 34, 39, 44, 45, 46, 47, 48}));
static_assert(kKindMembers[12] == Bits({5, 6, 25, 28, 31, 34, 46, 47, 48}));

// The order is this list's own and not that of the ids. Some types with a row in kTypeRows are
// left out, among them MonoInt, MemStereo and MemMono.
constexpr int32_t kSelectableTypes[] = {
    CT::Template,
    CT::Trigger,
    CT::Boolean,
    CT::Float,
    CT::Int,
    CT::String,
    CT::FloatArray,
    CT::IntArray,
    CT::StringArray,
    CT::Value,
    CT::Mem,
    CT::MemArray,
    CT::Stream,
    CT::Poly,
    CT::Mono,
    CT::StreamBoolean,
    CT::PolyBoolean,
    CT::MonoBoolean,
    CT::StreamDouble,
    CT::PolyDouble,
    CT::MonoDouble,
    CT::Mono4,
    CT::Mono4Double,
    CT::Midi,
    CT::Voices,
    CT::Preset,
    CT::Bus,
    CT::View,
    CT::Area,
    CT::Mouse,
    CT::Colour,
    CT::ColourMatrix,
    CT::Pen,
    CT::Font,
    CT::StringFormat,
    CT::Bitmap,
    CT::BitmapArray,
    CT::PointArray,
    CT::Rule,
};
static_assert(std::size(kSelectableTypes) == 39);

// symbols owns the objects and view holds plain pointers to them under the same index. Ids without
// a row stay null in both, so users of the view must expect null.
struct OwnedConnectorTypes {
    std::array<std::unique_ptr<CInOutSymbol>, kConnectorTypeCount> symbols;
    ConnectorTypeTable view{};
};

std::unique_ptr<OwnedConnectorTypes> BuildConnectorTypeTable() {
    auto table = std::make_unique<OwnedConnectorTypes>();
    for (const ConnectorTypeRow& row : kTypeRows) {
        table->symbols[row.id] = std::make_unique<CInOutSymbol>(row.id, row.name, row.colour);
        // Every run mode: a module draws its pins in the plug-in too.
        AddConnectorTypeShapes(*table->symbols[row.id]);
        // The pointer stays good when the table is returned, because the symbol is a separate heap
        // object and only its owner moves.
        table->view[row.id] = table->symbols[row.id].get();
    }
    return table;
}

// A static inside a function is made on first use, so code that runs during static initialisation
// elsewhere can call this too.
OnceBuilt<OwnedConnectorTypes>& ConnectorTypesOnce() {
    static OnceBuilt<OwnedConnectorTypes> once;
    return once;
}

}  // namespace

// The pieces join end to end: the top line stops at (0, -0.9), where the arc starts at -90
// degrees, and after 180 degrees clockwise it reaches (0, 0.9), where the bottom line begins. A
// changed radius must be carried into the line points.
const DoubleBadgePathRow kDoubleBadgePath = {
    {-0.8f, -0.9f},
    {0.0f, -0.9f},
    {-0.9f, -0.9f, 1.8f, 1.8f},
    -90.0f,
    180.0f,
    {0.0f, 0.9f},
    {-0.8f, 0.9f},
};

bool IsConnectorTypeOfKind(int type, int kind) {
    // The checks protect both the array index and the shift below. For type 34, kind 4 gives true
    // and kind 7 gives false.
    if (kind < 0 || kind > 15 || type < 0 || type >= kConnectorTypeCount)
        return false;
    return (kKindMembers[kind] >> type) & 1;
}

std::vector<int32_t> GetSelectableConnectorTypes() {
    return {std::begin(kSelectableTypes), std::end(kSelectableTypes)};
}

// The result points into the constant table, so it stays valid and must not be freed. An id in a
// gap, such as 10, gives null.
const ConnectorTypeRow* FindConnectorTypeRow(int id) {
    for (const ConnectorTypeRow& row : kTypeRows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

std::vector<SymbolShapeRow> GetConnectorTypeShapeRows(int id) {
    std::vector<SymbolShapeRow> shapes;
    const ConnectorTypeRow* type = FindConnectorTypeRow(id);
    if (!type)
        return shapes;
    // Badge first, glyph second, so the glyph lands on top. Type 2 yields five rows: two for the
    // disc and three lines for its glyph.
    AppendShapes(shapes, BadgeShapes(type->badge), *type, true);
    AppendShapes(shapes, GlyphShapes(type->glyph), *type, false);
    return shapes;
}

// The first call triggers the build, so it costs more than a plain lookup.
const ConnectorTypeTable& GetConnectorTypeTable() {
    return ConnectorTypesOnce().Get(BuildConnectorTypeTable).view;
}

CInOutSymbol* GetConnectorTypeSymbol(int id) {
    // The cast turns a negative id into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends.
    if (static_cast<unsigned>(id) >= kConnectorTypeCount)
        return nullptr;
    // Still null for an id inside the range that has no row.
    return GetConnectorTypeTable()[id];
}

// An unknown id gives an empty string, and so does type 0, whose name is empty; the result alone
// cannot tell them apart.
CString GetConnectorTypeName(int id) {
    const CInOutSymbol* symbol = GetConnectorTypeSymbol(id);
    return symbol ? symbol->GetName() : CString();
}
