#pragma once

// Connector (pin) types: ids, names, link colours, kinds, sort order and the
// list a user may choose from. The table of shared symbols is built once.

#include <array>
#include <cstdint>
#include "platform/mfc/String.h"
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"

class CInOutSymbol;

// Stored in schematics and machine-code images: the numbers never change.
namespace ConnectorType {
enum : int {
    None = 0,
    String = 1,
    Float = 2,
    Int = 3,
    Midi = 4,
    Poly = 5,
    Mono = 6,
    View = 7,
    Area = 8,
    Trigger = 9,
    Mouse = 12,
    Colour = 13,
    Pen = 14,
    Boolean = 15,
    Bitmap = 16,
    Font = 17,
    StringFormat = 18,
    Template = 20,
    Bus = 21,
    FloatArray = 23,
    IntArray = 24,
    PolyBoolean = 25,
    Preset = 27,
    Mono4 = 28,
    PointArray = 29,
    Rule = 30,
    MonoBoolean = 31,
    BitmapArray = 32,
    StringArray = 33,
    MonoInt = 34,
    Mem = 35,
    MemArray = 36,
    MemStereo = 37,
    MemMono = 38,
    Stream = 39,
    Invisible = 41,
    Voices = 42,
    ColourMatrix = 43,
    StreamBoolean = 44,
    StreamDouble = 45,
    PolyDouble = 46,
    MonoDouble = 47,
    Mono4Double = 48,
    GreyFloat = 49,
    GreyBoolean = 50,
    Value = 51,
};
}  // namespace ConnectorType

constexpr int kConnectorTypeCount = 52;

// The second argument of IsConnectorTypeOfKind.
enum class ConnectorTypeKind : int {
    AnyStream = 0,
    FloatStream = 1,
    DoubleStream = 2,
    BooleanStream = 3,
    MonoFamily = 4,
    PolyFamily = 5,
    GenericStream = 6,
    FixedFloatStream = 7,
    FixedDoubleStream = 8,
    FixedBooleanStream = 9,
    FloatOrBooleanStream = 10,
    DoubleStreamAlias = 11,
    MonoOrPoly = 12,
    MemoryType = 13,
    PlainValue = 14,
    PlainValueShown = 15,
};

bool IsConnectorTypeOfKind(int type, int kind);
inline bool IsConnectorTypeOfKind(int type, ConnectorTypeKind kind) {
    return IsConnectorTypeOfKind(type, static_cast<int>(kind));
}

// The 39 ids offered for a pin whose type the user chooses, in menu order.
std::vector<int32_t> GetSelectableConnectorTypes();

// The shared symbols, indexed by type id; null where a type has none.
using ConnectorTypeTable = std::array<CInOutSymbol*, kConnectorTypeCount>;
const ConnectorTypeTable& GetConnectorTypeTable();

// Null for ids outside 0..51 and for ids without a symbol.
CInOutSymbol* GetConnectorTypeSymbol(int id);

// Empty for ids outside 0..51 and for ids without a symbol.
CString GetConnectorTypeName(int id);

// ---------------------------------------------------------------------------
// The drawing of each type as data: a badge behind a glyph. The drawing layer
// turns these rows into shapes; nothing here draws.

enum class SymbolBadge : uint8_t { None,
                                   Disc,
                                   Cluster,
                                   Double,
                                   MemoryFrame,
                                   DoubleMemoryFrame };

enum class SymbolGlyph : uint8_t {
    None,
    S,
    F,
    I,
    M,
    Wave,
    Dot,
    FourDots,
    V,
    A,
    TriggerMark,
    Mouse,
    C,
    Pen,
    Pulse,
    Square,
    SmallF,
    SF,
    B,
    P,
    BigDot,
    SmallV,
    Bars,
    TwoDots,
    DotInFrame,
};

struct BadgeColours {
    Gdiplus::ARGB rim;
    Gdiplus::ARGB fill;
};

struct ConnectorTypeRow {
    int id;
    const char* name;
    Gdiplus::ARGB colour;
    SymbolBadge badge;
    BadgeColours badgeColours;
    SymbolGlyph glyph;
    Gdiplus::ARGB glyphColour;
};

// One row per type that has a symbol, ascending by id.
const ConnectorTypeRow* FindConnectorTypeRow(int id);

enum class SymbolShapeKind : uint8_t {
    Arc,                    // box, start angle, sweep angle
    Line,                   // from (x, y) to (x2, y2)
    FilledEllipse,          // box
    Ellipse,                // box outline
    FilledRect,             // box
    DoubleBadgePath,        // the flat-left, round-right outline of the double badge
    FilledDoubleBadgePath,  // the same, filled
};

struct SymbolShapeRow {
    SymbolShapeKind kind;
    float x, y, w, h;    // box, or for a line start point (x, y) and end point (w, h)
    float start, sweep;  // arcs only, degrees clockwise from +x
    Gdiplus::ARGB colour;
    float penWidth;   // strokes only
    bool background;  // drawn as a shadow in shadow mode
};

// The badge and glyph shapes of a type in painting order, colours resolved.
// Empty for types without a symbol or drawing.
std::vector<SymbolShapeRow> GetConnectorTypeShapeRows(int id);

// The path of the double badge: line, arc of the badge circle, line, closed.
struct DoubleBadgePathRow {
    Gdiplus::PointF lineFrom, lineTo;
    Gdiplus::RectF arcBox;
    float arcStart, arcSweep;
    Gdiplus::PointF closingFrom, closingTo;
};
extern const DoubleBadgePathRow kDoubleBadgePath;
