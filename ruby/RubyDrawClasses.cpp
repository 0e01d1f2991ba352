/*
 * Gives Ruby scripts drawing classes such as Color, Font, Pen and GraphicsPath, each object
 * wrapping a C++ record that holds a GDI+ object or, for Color, a plain ARGB number.
 * SetupRubyDrawClasses fills the shared class slots and binds the methods, so it must run before
 * scripts or conversions use them. Methods unwrap the receiver, convert the arguments and then
 * touch the native object. The later functions serve the C++ side: arrays become points, pens and
 * brushes become DrawTool values scaled to the grid, and pin values cross as clones, so neither
 * side sees the other's later changes.
 */
#include "ruby/RubyDrawClasses.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "platform/crt/Arithmetic.h"
#include "platform/mfc/Codepage.h"
#include "ruby/RubyDrawRecords.h"
#include "ruby/RubyDrawText.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyValues.h"

// Methods may raise (strict conversions, the receiver check): every check
// that can raise runs before a native object with a destructor exists in the
// method's frame, because the interpreter's jump skips destructors.

namespace RubyDraw {

// The address of each descriptor identifies its type when an object is unwrapped, so there must be
// one instance of each. The first slot, the mark function, is null: the collector learns of no
// Ruby value inside a record, so a record must not be the sole holder of one.
const RubyDataType kColorType = {"Color", {nullptr, FreeRecord<ColorRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};
const RubyDataType kFontType = {"Font", {nullptr, FreeRecord<FontRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};
const RubyDataType kFormatType = {"StringFormat", {nullptr, FreeRecord<FormatRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};
const RubyDataType kCapType = {"CustomLineCap", {nullptr, FreeRecord<CapRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};
const RubyDataType kPenType = {"Pen", {nullptr, FreeRecord<PenRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};
const RubyDataType kPathType = {"GraphicsPath", {nullptr, FreeRecord<PathRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};

namespace {
// DefineClass registers the address of a slot in here with the collector, so this object must have
// static storage and stay where it is.
RubyDrawClasses g_drawClasses;
}  // namespace

RubyDrawClasses& Classes() { return g_drawClasses; }

RubyValue TextToRuby(const std::string& text) { return RubyTextFromPin(text); }

// rb_string_value_ptr converts through to_str, raises TypeError when that is impossible, and
// writes the resulting String back into `held`. The returned value can therefore be another object
// than the argument. `volatile` keeps the value in memory on the stack, where the collector finds
// it.
RubyValue StrictString(RubyValue value) {
    volatile RubyValue held = value;
    Ruby().rb_string_value_ptr(&held);
    return held;
}

// The conversion that may raise is finished before the std::string exists, so a jump out of it
// leaves no buffer behind.
std::string StrictBytes(RubyValue value) {
    const RubyValue text = StrictString(value);
    return RubyStringBytes(text);
}

namespace {

// RubyProtect hands its body a single value, so receiver and method name travel as the address of
// this record. It sits on the caller's stack and is valid for the length of that call.
struct DrawCallRecord {
    RubyValue receiver;
    const char* method;
};

RubyValue CallBody(RubyValue data) {
    const auto* call = reinterpret_cast<const DrawCallRecord*>(data);
    return Ruby().rb_funcallv(call->receiver, Ruby().rb_intern(call->method), 0, nullptr);
}

}  // namespace

// Returns -1 for anything that is not an Array, which keeps it apart from the 0 of an empty one.
// The length comes from calling the Ruby method `size`, which a script may have redefined, so the
// call runs protected and a result that is not a Fixnum also gives -1.
long ArrayLength(RubyValue value) {
    if (RubyIsFixnum(value) || (value & kRubyImmediateMask) != 0 || value == kRubyNil || !RubyIsArray(value)) {
        return -1;
    }
    DrawCallRecord call{value, "size"};
    int failed = 0;
    const RubyValue size = RubyProtect(Ruby(), CallBody, reinterpret_cast<RubyValue>(&call), &failed);
    if (failed != 0) {
        // The exception has been dealt with by returning -1; left in place it would stay pending
        // in the interpreter.
        Ruby().rb_set_errinfo(kRubyNil);
        return -1;
    }
    return RubyIsFixnum(size) ? static_cast<long>(RubyFixnumValue(size)) : -1;
}

// Ruby floats are doubles, so the single precision shows in the script: 0.1f arrives as
// 0.10000000149011612.
RubyValue FloatArray(std::initializer_list<float> values) {
    const RubyValue array = Ruby().rb_ary_new();
    for (float value : values) {
        Ruby().rb_ary_push(array, Ruby().rb_float_new(value));
    }
    return array;
}

// The view borrows the buffer of `text`, which must therefore outlive the lookup.
int Keyword(const RubyKeywordTable& table, RubyValue value) {
    const CString text = RubyToText(value);
    return ReadRubyKeyword(table, std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

// Changes the path in place, scaling about the origin. Callers that must keep the path intact pass
// a clone, while PathWiden undoes the scale itself with the inverse factor.
void ScalePath(Gdiplus::GraphicsPath& path, float scale) {
    Gdiplus::Matrix matrix;
    matrix.Scale(scale, scale, Gdiplus::MatrixOrderPrepend);
    path.Transform(matrix);
}

// Registering the slot keeps the class alive even if a script removes the constant, since C++
// globals are not scanned by the collector. rb_cObject is a pointer to the interpreter's variable
// and is read here, so the interpreter has to be running by then.
RubyValue DefineClass(const char* name, RubyValue& slot) {
    slot = Ruby().rb_define_class(name, *Ruby().rb_cObject);
    Ruby().rb_gc_register_address(&slot);
    return slot;
}

// An arity of -1 makes Ruby call the function with (argc, argv, self); 0 or more means self
// followed by that many values. The variadic pointer type hides the real signature, so the
// compiler cannot catch a number that does not match.
void Method(RubyValue klass, const char* name, RubyValue (*function)(...), int arity) {
    Ruby().rb_define_method(klass, name, function, arity);
}

}  // namespace RubyDraw

namespace {

using namespace RubyDraw;

// A short name for the slots that Classes() hands out; it is the same object, not a copy.
RubyDrawClasses& g_classes = Classes();

constexpr float kPointLimit = 1e8f;
// Hit tests and widening count the pixels of the default grid step.
constexpr float kHitScale = 8.0f;

// StringFormat modes: an Integer goes to the library unchanged.
template <typename Read>
int FormatMode(RubyValue value, Read read) {
    if (RubyIsInteger(value)) {
        return RubyToInt(value);
    }
    // `read` gets a view into this local text, so it may use the characters but must not keep
    // them.
    const CString text = RubyToText(value);
    return read(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

// The solid colour of a pen; opaque black for brush fills and failures.
uint32_t PenColour(const Gdiplus::Pen& pen) {
    if (pen.NativePen() == nullptr) {
        return kOpaqueBlack;
    }
    int type = Gdiplus::PenTypeSolidColor;
    uint32_t argb = kOpaqueBlack;
    // The colour is asked for only after the fill is known to be solid. A failed call may have
    // left anything in `argb`, so the constant is returned then and not the variable.
    if (F::GdipGetPenFillType(pen.NativePen(), &type) != F::Ok || type != Gdiplus::PenTypeSolidColor ||
        F::GdipGetPenColor(pen.NativePen(), &argb) != F::Ok) {
        return kOpaqueBlack;
    }
    return argb;
}

// A View argument where one may stand; anything else raises TypeError.
const ViewRecord& RequireView(RubyValue value) { return Self<ViewRecord>(value, kViewType); }

// ---------------------------------------------------------------------------
// Color.

int Channel(RubyValue value) {
    // Keeps the low eight bits instead of clamping: 256 gives 0, 300 gives 44 and -1 gives 255.
    // Other numbers go through rb_num2ll, which cuts a Float such as 3.9 to 3 and raises for nil
    // or a String.
    if (RubyIsFixnum(value)) {
        return static_cast<int>(RubyFixnumValue(value) & 0xFF);
    }
    // long long: a 32-bit long would refuse what the 64-bit build masks.
    return static_cast<int>(Ruby().rb_num2ll(value) & 0xFF);
}

// Expects channels already reduced to 0..255, since larger values would spill into the
// neighbouring channel. The casts come before the shifts because 255 << 24 does not fit a signed
// int. Example: (255, 1, 2, 3) gives 0xFF010203.
uint32_t Argb(int a, int r, int g, int b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

// Ruby calls this for new and for dup, before initialize or initialize_copy runs, so those two can
// rely on finding a record.
RubyValue ColorAllocate(RubyValue klass) { return Wrap(klass, std::make_unique<ColorRecord>(), kColorType); }

// Serves both initialize and setARGB, and the argument count picks the meaning: none is opaque
// black, one is a grey, two are alpha and grey, three are red, green, blue, and four put alpha
// first. So (128, 10) gives alpha 128 with all three colours at 10. The record changes only after
// the channels are converted, so a raise leaves the old colour.
RubyValue ColorSet(int argc, RubyValue* argv, RubyValue self) {
    ColorRecord& record = Self<ColorRecord>(self, kColorType);
    uint32_t argb = kOpaqueBlack;
    switch (argc) {
        case 0:
            break;
        case 1: {
            const int v = Channel(argv[0]);
            argb = Argb(255, v, v, v);
            break;
        }
        case 2: {
            const int a = Channel(argv[0]);
            const int v = Channel(argv[1]);
            argb = Argb(a, v, v, v);
            break;
        }
        case 3: {
            // C++ does not fix the order in which call arguments are evaluated. Reading into
            // locals first makes the conversions, and any exception they raise, go from left to
            // right.
            const int r = Channel(argv[0]);
            const int g = Channel(argv[1]);
            argb = Argb(255, r, g, Channel(argv[2]));
            break;
        }
        // Reached with four or more arguments; those after the fourth are ignored.
        default: {
            const int a = Channel(argv[0]);
            const int r = Channel(argv[1]);
            const int g = Channel(argv[2]);
            argb = Argb(a, r, g, Channel(argv[3]));
            break;
        }
    }
    record.argb = argb;
    return self;
}

// Takes the number apart from the top byte down, so the order is alpha, red, green, blue:
// 0xFF010203 becomes [255, 1, 2, 3], which setARGB accepts again.
RubyValue ColorGetArgb(RubyValue self) {
    const uint32_t argb = Self<ColorRecord>(self, kColorType).argb;
    const RubyValue array = Ruby().rb_ary_new();
    for (int shift : {24, 16, 8, 0}) {
        Ruby().rb_ary_push(array, Ruby().rb_ll2inum((argb >> shift) & 0xFF));
    }
    return array;
}

// A source that is not a Color leaves the freshly allocated record as it is. Returning self
// follows Ruby's convention for initialize_copy.
RubyValue ColorInitializeCopy(RubyValue self, RubyValue source) {
    ColorRecord& record = Self<ColorRecord>(self, kColorType);
    if (const ColorRecord* from = AnyOfType<ColorRecord>(source, kColorType)) {
        record.argb = from->argb;
    }
    return self;
}

// Marshal passes a depth limit to _dump, which has no use here because a colour contains no other
// objects.
RubyValue ColorDump(RubyValue self, RubyValue) { return TextToRuby(DumpRubyColor(Self<ColorRecord>(self, kColorType).argb)); }

// The counterpart of ColorDump, called by Marshal on the class. The text is checked and copied
// before the record is made, because a value that is not a String raises.
RubyValue ColorLoad(RubyValue klass, RubyValue text) {
    const RubyColorFields fields = ParseRubyColor(StrictBytes(text));
    auto record = std::make_unique<ColorRecord>();
    record->argb = fields.argb;
    return Wrap(klass, std::move(record), kColorType);
}

// ---------------------------------------------------------------------------
// Font.

std::unique_ptr<FontRecord> MakeFont(RubyFontFields fields) {
    auto record = std::make_unique<FontRecord>();
    const Gdiplus::FontFamily family(Cp1252ToUtf16(fields.name));
    // A name that is not installed leaves the Font without a native font;
    // so does a size the library cannot make (a non-finite one included).
    if (family.IsAvailable() && std::isfinite(fields.size) && fields.size > 0.0f) {
        record->font = std::make_unique<Gdiplus::Font>(family, fields.size, fields.style, Gdiplus::UnitPixel);
        // Construction can fail without an exception and leave a wrapper with no native font.
        // Dropping the wrapper makes a null `font` the one sign of failure, which FontFields and
        // SnapshotDrawing test.
        if (record->font->NativeFont() == nullptr) {
            record->font.reset();
        }
    }
    // The request is stored even when no font could be made, so a dump still carries the name and
    // size asked for and a later load can try again. It is moved last because the lines above read
    // it.
    record->requested = std::move(fields);
    return record;
}

// The name must be a String or convert through to_str, and the size must be numeric; otherwise
// Ruby raises here. The style may be an Integer used as bits or text that ReadRubyFontStyle turns
// into bits.
RubyValue FontNew(RubyValue klass, RubyValue name, RubyValue size, RubyValue style) {
    const RubyValue nameText = StrictString(name);
    const double em = Ruby().rb_num2dbl(size);
    int32_t bits = 0;
    if (RubyIsInteger(style)) {
        bits = RubyToInt(style);
    } else {
        const CString text = RubyToText(style);
        bits = ReadRubyFontStyle(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    }
    // Names cross in the pins' encoding.
    const CString converted = RubyToText(nameText);
    std::string bytes(converted.GetString(), static_cast<size_t>(converted.GetLength()));
    // This covers an empty name alone. A name that is merely not installed is kept as given and
    // leads to a Font without a native font.
    if (bytes.empty()) {
        bytes = "Arial Black";
    }
    // A size beyond the range of float turns infinite in the cast, and MakeFont refuses it through
    // its isfinite test.
    return Wrap(klass, MakeFont({std::move(bytes), static_cast<float>(em), bits}), kFontType);
}

// With a native font the fields come from that font, not from the request, so the dump shows what
// the library really uses.
RubyFontFields FontFields(const FontRecord& record) {
    if (!record.font) {
        return record.requested;
    }
    // The family name as a 32-character buffer holds it.
    std::u16string name = record.font->GetFamilyName();
    // One of the 32 places belongs to the terminator, so a 40-unit name is dumped as its first 31
    // units.
    if (name.size() > 31) {
        name.resize(31);
    }
    return {Utf16ToCp1252(name), record.font->GetSize(), record.font->GetStyle()};
}

RubyValue FontDump(RubyValue self, RubyValue) { return TextToRuby(DumpRubyFont(FontFields(Self<FontRecord>(self, kFontType)))); }

// Goes through MakeFont like Font.new, so a font that is missing on this system loads as an object
// that remembers its request instead of failing.
RubyValue FontLoad(RubyValue klass, RubyValue text) {
    RubyFontFields fields = ParseRubyFont(StrictBytes(text));
    return Wrap(klass, MakeFont(std::move(fields)), kFontType);
}

// ---------------------------------------------------------------------------
// StringFormat.

RubyValue FormatNew(RubyValue klass) {
    // Zero flags and language 0, the neutral one, give the library's plain format; the setters
    // then change it in place.
    auto record = std::make_unique<FormatRecord>();
    record->format = std::make_unique<Gdiplus::StringFormat>(0, 0);
    return Wrap(klass, std::move(record), kFormatType);
}

// Raises when self is not a StringFormat. The pointer is not tested: the places here that create a
// FormatRecord fill `format` before wrapping it, and new ones must do the same.
Gdiplus::StringFormat& FormatOf(RubyValue self) { return *Self<FormatRecord>(self, kFormatType).format; }

RubyValue FormatSetFlags(RubyValue self, RubyValue flags) {
    Gdiplus::StringFormat& format = FormatOf(self);
    format.SetFormatFlags(
        FormatMode(flags, [](std::string_view text) { return ReadRubyKeyword(RubyKeywords::kFormatFlags, text); }));
    return kRubyNil;
}

RubyValue FormatSetAlignment(RubyValue self, RubyValue align) {
    Gdiplus::StringFormat& format = FormatOf(self);
    format.SetAlignment(static_cast<Gdiplus::StringAlignment>(
        FormatMode(align, [](std::string_view text) { return ReadRubyKeyword(RubyKeywords::kAlignment, text); })));
    return kRubyNil;
}

// Vertical placement has its own keyword table although both setters produce the same enum, so a
// word valid for setAlignment need not work here.
RubyValue FormatSetLineAlignment(RubyValue self, RubyValue align) {
    Gdiplus::StringFormat& format = FormatOf(self);
    format.SetLineAlignment(static_cast<Gdiplus::StringAlignment>(FormatMode(
        align, [](std::string_view text) { return ReadRubyKeyword(RubyKeywords::kLineAlignment, text); })));
    return kRubyNil;
}

RubyValue FormatSetTrimming(RubyValue self, RubyValue trimming) {
    Gdiplus::StringFormat& format = FormatOf(self);
    // Trimming words are read by a function of their own rather than a table, so that function is
    // passed straight to FormatMode.
    format.SetTrimming(static_cast<Gdiplus::StringTrimming>(FormatMode(trimming, ReadRubyTrimming)));
    return kRubyNil;
}

// The text carries the flags and the two alignments, the same three values that FormatLoad puts
// back.
RubyValue FormatDump(RubyValue self, RubyValue) {
    const Gdiplus::StringFormat& format = FormatOf(self);
    return TextToRuby(DumpRubyFormat({format.GetFormatFlags(), format.GetAlignment(), format.GetLineAlignment()}));
}

RubyValue FormatLoad(RubyValue klass, RubyValue text) {
    const RubyFormatFields fields = ParseRubyFormat(StrictBytes(text));
    // Starts from the same plain format as StringFormat.new and then applies the three parsed
    // fields.
    auto record = std::make_unique<FormatRecord>();
    record->format = std::make_unique<Gdiplus::StringFormat>(0, 0);
    record->format->SetFormatFlags(fields.flags);
    record->format->SetAlignment(static_cast<Gdiplus::StringAlignment>(fields.alignment));
    record->format->SetLineAlignment(static_cast<Gdiplus::StringAlignment>(fields.lineAlignment));
    return Wrap(klass, std::move(record), kFormatType);
}

// ---------------------------------------------------------------------------
// CustomLineCap.

RubyValue CapNew(RubyValue klass, RubyValue fill, RubyValue stroke, RubyValue inset) {
    // A fill path takes precedence: `stroke` is looked at only when `fill` gives no path. At most
    // one of the two pointers handed to the library is therefore set.
    const PathRecord* fillPath = Argument<PathRecord>(fill, g_classes.graphicsPath, kPathType);
    const PathRecord* strokePath =
        fillPath == nullptr ? Argument<PathRecord>(stroke, g_classes.graphicsPath, kPathType) : nullptr;
    const float baseInset = RubyToFloat(inset);
    auto record = std::make_unique<CapRecord>();
    record->cap = std::make_unique<Gdiplus::CustomLineCap>(fillPath ? fillPath->path.get() : nullptr,
                                                           strokePath ? strokePath->path.get() : nullptr,
                                                           Gdiplus::LineCapFlat, baseInset);
    return Wrap(klass, std::move(record), kCapType);
}

Gdiplus::CustomLineCap& CapOf(RubyValue self) { return *Self<CapRecord>(self, kCapType).cap; }

RubyValue CapSetWidthScale(RubyValue self, RubyValue scale) {
    CapOf(self).SetWidthScale(RubyToFloat(scale));
    return kRubyNil;
}

// The library sets both ends in one call, so a script has to give both words even to change one of
// them. They are looked up in the same table.
RubyValue CapSetStrokeCaps(RubyValue self, RubyValue start, RubyValue end) {
    Gdiplus::CustomLineCap& cap = CapOf(self);
    cap.SetStrokeCaps(static_cast<Gdiplus::LineCap>(Keyword(RubyKeywords::kStrokeCap, start)),
                      static_cast<Gdiplus::LineCap>(Keyword(RubyKeywords::kStrokeCap, end)));
    return kRubyNil;
}

RubyValue CapSetStrokeJoin(RubyValue self, RubyValue join) {
    Gdiplus::CustomLineCap& cap = CapOf(self);
    cap.SetStrokeJoin(static_cast<Gdiplus::LineJoin>(Keyword(RubyKeywords::kLineJoin, join)));
    return kRubyNil;
}

// ---------------------------------------------------------------------------
// Pen.

RubyValue PenAllocate(RubyValue klass) {
    // The pen exists from allocation on, so PenOf can dereference it even in a subclass whose
    // initialize does not call super.
    auto record = std::make_unique<PenRecord>();
    record->pen = std::make_unique<Gdiplus::Pen>(kOpaqueBlack, 1.0f, Gdiplus::UnitWorld);
    return Wrap(klass, std::move(record), kPenType);
}

Gdiplus::Pen& PenOf(RubyValue self) { return *Self<PenRecord>(self, kPenType).pen; }

// Stores colour and width. A pen filled by a brush has no single colour, and PenColour then
// supplies opaque black.
RubyValue PenDump(RubyValue self, RubyValue) {
    const Gdiplus::Pen& pen = PenOf(self);
    return TextToRuby(DumpRubyPen({PenColour(pen), pen.GetWidth()}));
}

RubyValue PenLoad(RubyValue klass, RubyValue text) {
    const RubyPenFields fields = ParseRubyPen(StrictBytes(text));
    auto record = std::make_unique<PenRecord>();
    record->pen = std::make_unique<Gdiplus::Pen>(fields.argb, fields.width, Gdiplus::UnitWorld);
    return Wrap(klass, std::move(record), kPenType);
}

RubyValue PenSetWidth(RubyValue self, RubyValue width) {
    Gdiplus::Pen& pen = PenOf(self);
    // rb_num2dbl raises for nil or a String, so the pen keeps its width when the argument is not a
    // number.
    const double value = Ruby().rb_num2dbl(width);
    pen.SetWidth(static_cast<float>(value));
    return kRubyNil;
}

RubyValue PenSetColor(RubyValue self, RubyValue colour) {
    Gdiplus::Pen& pen = PenOf(self);
    // An argument that yields no Color record leaves the pen as it was.
    if (const ColorRecord* record = Argument<ColorRecord>(colour, g_classes.color, kColorType)) {
        pen.SetColor(record->argb);
    }
    return kRubyNil;
}

RubyValue PenSetBrush(RubyValue self, RubyValue brush) {
    Gdiplus::Pen& pen = PenOf(self);
    // Scale 1 leaves gradient transforms unchanged, but a texture is still shrunk by an eighth in
    // BrushTool, so the pen stores it in grid units. A Pen as argument fills tool.pen instead of
    // tool.brush and is ignored.
    DrawTool tool = RubyToDrawTool(brush, 1.0f);
    if (tool.brush != nullptr) {
        pen.SetBrush(*tool.brush);
    }
    return kRubyNil;
}

// The number from the table is cast straight to the GDI+ enum, here and in the setters below, so
// the tables must hold the library's own values.
RubyValue PenSetDashStyle(RubyValue self, RubyValue keyword) {
    Gdiplus::Pen& pen = PenOf(self);
    pen.SetDashStyle(static_cast<Gdiplus::DashStyle>(Keyword(RubyKeywords::kDashStyle, keyword)));
    return kRubyNil;
}

RubyValue PenSetAlignment(RubyValue self, RubyValue keyword) {
    Gdiplus::Pen& pen = PenOf(self);
    pen.SetAlignment(static_cast<Gdiplus::PenAlignment>(Keyword(RubyKeywords::kPenAlignment, keyword)));
    return kRubyNil;
}

RubyValue PenSetEndCap(RubyValue self, RubyValue keyword) {
    Gdiplus::Pen& pen = PenOf(self);
    pen.SetEndCap(static_cast<Gdiplus::LineCap>(Keyword(RubyKeywords::kEndCap, keyword)));
    return kRubyNil;
}

RubyValue PenSetStartCap(RubyValue self, RubyValue keyword) {
    Gdiplus::Pen& pen = PenOf(self);
    pen.SetStartCap(static_cast<Gdiplus::LineCap>(Keyword(RubyKeywords::kStartCap, keyword)));
    return kRubyNil;
}

// Dash caps are a separate GDI+ enum from line caps, which is why this setter has its own table
// and cast.
RubyValue PenSetDashCap(RubyValue self, RubyValue keyword) {
    Gdiplus::Pen& pen = PenOf(self);
    pen.SetDashCap(static_cast<Gdiplus::DashCap>(Keyword(RubyKeywords::kDashCap, keyword)));
    return kRubyNil;
}

RubyValue PenSetLineJoin(RubyValue self, RubyValue keyword) {
    Gdiplus::Pen& pen = PenOf(self);
    pen.SetLineJoin(static_cast<Gdiplus::LineJoin>(Keyword(RubyKeywords::kLineJoin, keyword)));
    return kRubyNil;
}

RubyValue PenSetCustomEndCap(RubyValue self, RubyValue cap) {
    Gdiplus::Pen& pen = PenOf(self);
    if (const CapRecord* record = Argument<CapRecord>(cap, g_classes.customLineCap, kCapType)) {
        // A cap whose creation failed has no native object. Skipping it keeps the end cap the pen
        // already has.
        if (record->cap->NativeCap() != nullptr) {
            pen.SetCustomEndCap(*record->cap);
        }
    }
    return kRubyNil;
}

RubyValue PenSetCustomStartCap(RubyValue self, RubyValue cap) {
    Gdiplus::Pen& pen = PenOf(self);
    if (const CapRecord* record = Argument<CapRecord>(cap, g_classes.customLineCap, kCapType)) {
        if (record->cap->NativeCap() != nullptr) {
            pen.SetCustomStartCap(*record->cap);
        }
    }
    return kRubyNil;
}

RubyValue PenSetMiterLimit(RubyValue self, RubyValue limit) {
    PenOf(self).SetMiterLimit(RubyToFloat(limit));
    return kRubyNil;
}

// Prepend puts the new scale before the transform already on the pen, so calls add up: 2 and then
// 3 gives 6, until resetTransform clears it.
RubyValue PenScaleTransform(RubyValue self, RubyValue sx, RubyValue sy) {
    PenOf(self).ScaleTransform(RubyToFloat(sx), RubyToFloat(sy), Gdiplus::MatrixOrderPrepend);
    return kRubyNil;
}

RubyValue PenResetTransform(RubyValue self) {
    PenOf(self).ResetTransform();
    return kRubyNil;
}

RubyValue PenGetWidth(RubyValue self) { return Ruby().rb_float_new(PenOf(self).GetWidth()); }

// The copy starts as the black pen of width 1 from PenAllocate and takes over colour and width;
// other settings stay at their initial values.
RubyValue PenInitializeCopy(RubyValue self, RubyValue source) {
    Gdiplus::Pen& pen = PenOf(self);
    if (const PenRecord* from = AnyOfType<PenRecord>(source, kPenType)) {
        pen.SetColor(PenColour(*from->pen));
        pen.SetWidth(from->pen->GetWidth());
    }
    return self;
}

// Missing arguments mean opaque black and width 1. Both are read before the pen is changed, and
// calling initialize again on a used pen sets both anew.
RubyValue PenInitialize(int argc, RubyValue* argv, RubyValue self) {
    Gdiplus::Pen& pen = PenOf(self);
    uint32_t colour = kOpaqueBlack;
    if (argc >= 1) {
        if (const ColorRecord* record = Argument<ColorRecord>(argv[0], g_classes.color, kColorType)) {
            colour = record->argb;
        }
    }
    const float width = argc >= 2 ? RubyToFloat(argv[1]) : 1.0f;
    pen.SetColor(colour);
    pen.SetWidth(width);
    return self;
}

// ---------------------------------------------------------------------------
// GraphicsPath.

RubyValue PathNew(RubyValue klass) {
    auto record = std::make_unique<PathRecord>();
    // Winding mode keeps the overlap of two figures drawn in the same direction inside the path,
    // where alternate mode would leave a hole. This decides what isVisible answers there.
    record->path = std::make_unique<Gdiplus::GraphicsPath>(Gdiplus::FillModeWinding);
    return Wrap(klass, std::move(record), kPathType);
}

Gdiplus::GraphicsPath& PathOf(RubyValue self) { return *Self<PathRecord>(self, kPathType).path; }

RubyValue PathAddRectangle(RubyValue self, RubyValue rect) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    // A value that is not an Array of at least four entries adds nothing and raises nothing here;
    // the ellipse, arc and pie methods treat it the same way.
    if (const auto box = RubyToRect(rect)) {
        path.AddRectangle(*box);
    }
    return kRubyNil;
}

RubyValue PathAddLine(RubyValue self, RubyValue from, RubyValue to) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    const auto a = RubyToPoint(from);
    const auto b = RubyToPoint(to);
    // The line needs both ends; with one unusable point the path stays as it was.
    if (a && b) {
        path.AddLine(a->X, a->Y, b->X, b->Y);
    }
    return kRubyNil;
}

RubyValue PathAddEllipse(RubyValue self, RubyValue rect) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (const auto box = RubyToRect(rect)) {
        path.AddEllipse(*box);
    }
    return kRubyNil;
}

// GDI+ counts both angles in degrees, clockwise from the x axis, and the second is the sweep from
// the start, not an end angle.
RubyValue PathAddArc(RubyValue self, RubyValue rect, RubyValue start, RubyValue sweep) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (const auto box = RubyToRect(rect)) {
        path.AddArc(*box, RubyToFloat(start), RubyToFloat(sweep));
    }
    return kRubyNil;
}

// Unlike an arc, a pie also contains the two lines to the centre and forms a closed figure.
RubyValue PathAddPie(RubyValue self, RubyValue rect, RubyValue start, RubyValue sweep) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (const auto box = RubyToRect(rect)) {
        path.AddPie(*box, RubyToFloat(start), RubyToFloat(sweep));
    }
    return kRubyNil;
}

// Takes three forms: points alone with tension 0.5, points with a tension, or points with offset,
// segment count and tension. Three arguments match none of these and add nothing.
RubyValue PathAddCurve(int argc, RubyValue* argv, RubyValue self) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (argc < 1) {
        return kRubyNil;
    }
    const std::vector<Gdiplus::PointF> points = RubyToPointArray(argv[0]);
    const int count = static_cast<int>(points.size());
    if (count == 0) {
        return kRubyNil;
    }
    if (argc == 1) {
        path.AddCurve(points.data(), count, 0.5f);
    } else if (argc == 2) {
        path.AddCurve(points.data(), count, RubyToFloat(argv[1]));
    } else if (argc >= 4) {
        path.AddCurve(points.data(), count, RubyToInt(argv[1]), RubyToInt(argv[2]), RubyToFloat(argv[3]));
    }
    return kRubyNil;
}

// The tension is optional and defaults to 0.5, as in addCurve. There is no form with offset and
// segments, because the closed curve runs through the whole list.
RubyValue PathAddClosedCurve(int argc, RubyValue* argv, RubyValue self) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (argc < 1) {
        return kRubyNil;
    }
    const std::vector<Gdiplus::PointF> points = RubyToPointArray(argv[0]);
    if (!points.empty()) {
        path.AddClosedCurve(points.data(), static_cast<int>(points.size()), argc >= 2 ? RubyToFloat(argv[1]) : 0.5f);
    }
    return kRubyNil;
}

// One body for addBeziers, addPolygon and addLines. The library method is a template argument, not
// a parameter, so each instance is a plain function that can be registered with Ruby.
template <Gdiplus::Status (Gdiplus::GraphicsPath::*Add)(const Gdiplus::PointF*, int)>
RubyValue PathAddPoints(int argc, RubyValue* argv, RubyValue self) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (argc < 1) {
        return kRubyNil;
    }
    const std::vector<Gdiplus::PointF> points = RubyToPointArray(argv[0]);
    if (!points.empty()) {
        (path.*Add)(points.data(), static_cast<int>(points.size()));
    }
    return kRubyNil;
}

RubyValue PathAddPath(RubyValue self, RubyValue other, RubyValue connect) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (const PathRecord* record = Argument<PathRecord>(other, g_classes.graphicsPath, kPathType)) {
        // Only the Ruby value true connects the two paths; other truthy values, such as 1, count
        // as false.
        path.AddPath(*record->path, connect == kRubyTrue);
    }
    return kRubyNil;
}

RubyValue PathCloseFigure(RubyValue self) {
    PathOf(self).CloseFigure();
    return kRubyNil;
}

// Replaces curves by line segments in the path itself. The flatness is the largest allowed
// distance from the true curve, so a smaller value produces more points.
RubyValue PathFlatten(RubyValue self, RubyValue flatness) {
    PathOf(self).Flatten(nullptr, RubyToFloat(flatness));
    return kRubyNil;
}

// Returns coordinates as [[x, y], ...] without the point types, so a script cannot tell curve
// control points from line ends. An empty path gives an empty array.
RubyValue PathGetPathData(RubyValue self) {
    const Gdiplus::GraphicsPath& path = PathOf(self);
    const RubyValue array = Ruby().rb_ary_new();
    for (const Gdiplus::PointF& point : path.GetPoints()) {
        Ruby().rb_ary_push(array, FloatArray({point.X, point.Y}));
    }
    return array;
}

RubyValue PathWiden(int argc, RubyValue* argv, RubyValue self) {
    Gdiplus::GraphicsPath& path = PathOf(self);
    if (argc < 1) {
        return kRubyNil;
    }
    if (argc >= 2) {
        // Called for its TypeError alone; the view's grid step is not used. It has to come before
        // the path is scaled, or a raise would leave the path eight times too large.
        RequireView(argv[1]);
    }
    // The path is enlarged, widened with an equally enlarged pen and then shrunk again. The
    // flatness 0.25 applies at the large size and so equals 0.25 / 8 = 0.03125 of a grid unit. If
    // the argument gives no pen, the two scalings cancel out.
    ScalePath(path, kHitScale);
    {
        DrawTool tool = RubyToDrawTool(argv[0], kHitScale);
        if (tool.pen != nullptr) {
            path.Widen(*tool.pen, nullptr, 0.25f);
        }
    }
    ScalePath(path, 1.0f / kHitScale);
    return kRubyNil;
}

RubyValue PathIsVisible(int argc, RubyValue* argv, RubyValue self) {
    const Gdiplus::GraphicsPath& path = PathOf(self);
    if (argc < 1) {
        return kRubyFalse;
    }
    if (argc >= 2) {
        RequireView(argv[1]);
    }
    // Point and path are tested at the same scale of 8. A view given as second argument is checked
    // for its type but does not change that scale.
    const auto point = RubyToPoint(argv[0], kHitScale);
    if (!point) {
        return kRubyFalse;
    }
    // The test runs on a scaled clone, so asking a question does not alter the script's path.
    std::unique_ptr<Gdiplus::GraphicsPath> clone = path.Clone();
    ScalePath(*clone, kHitScale);
    return clone->IsVisible(point->X, point->Y) ? kRubyTrue : kRubyFalse;
}

RubyValue PathIsOutlineVisible(int argc, RubyValue* argv, RubyValue self) {
    const Gdiplus::GraphicsPath& path = PathOf(self);
    if (argc < 2) {
        return kRubyFalse;
    }
    // Here a view does count: its grid step replaces the default 8. Point, pen width and path must
    // all use this one factor, or the hit would be tested against a line of another thickness.
    const float scale = argc >= 3 ? RequireView(argv[2]).gridStep : kHitScale;
    const auto point = RubyToPoint(argv[0], scale);
    if (!point) {
        return kRubyFalse;
    }
    DrawTool tool = RubyToDrawTool(argv[1], scale);
    // A brush has no outline width, so with a brush as argument the answer is false.
    if (tool.pen == nullptr) {
        return kRubyFalse;
    }
    std::unique_ptr<Gdiplus::GraphicsPath> clone = path.Clone();
    ScalePath(*clone, scale);
    return clone->IsOutlineVisible(point->X, point->Y, *tool.pen) ? kRubyTrue : kRubyFalse;
}

// The array is [x, y, width, height], the layout RubyToRect reads, so it can go straight into
// addRectangle.
RubyValue PathGetBounds(RubyValue self) {
    const Gdiplus::GraphicsPath& path = PathOf(self);
    const Gdiplus::RectF bounds = path.GetPointBounds();
    return FloatArray({bounds.X, bounds.Y, bounds.Width, bounds.Height});
}

}  // namespace

// Runs once the interpreter is up. DrawingToRuby, SnapshotDrawing and BrushTool read the class
// slots, so they depend on this having been called.
void SetupRubyDrawClasses() {
    const RubyLibrary& ruby = Ruby();

    const RubyValue color = DefineClass("Color", g_classes.color);
    ruby.rb_define_alloc_func(color, ColorAllocate);
    Method(color, "initialize", AnyArgs(ColorSet), -1);
    Method(color, "setARGB", AnyArgs(ColorSet), -1);
    Method(color, "getARGB", AnyArgs(ColorGetArgb), 0);
    Method(color, "initialize_copy", AnyArgs(ColorInitializeCopy), 1);
    Method(color, "_dump", AnyArgs(ColorDump), 1);
    // _dump is an instance method and _load belongs to the class; Marshal needs both, and the text
    // of the one must be readable by the other.
    ruby.rb_define_singleton_method(color, "_load", AnyArgs(ColorLoad), 1);

    const RubyValue font = DefineClass("Font", g_classes.font);
    // Without an allocator Ruby refuses allocate and dup, so a script cannot obtain a Font that
    // has no record. Objects come from the singleton methods new and _load or are wrapped by C++
    // code.
    ruby.rb_undef_alloc_func(font);
    ruby.rb_define_singleton_method(font, "new", AnyArgs(FontNew), 3);
    Method(font, "_dump", AnyArgs(FontDump), 1);
    ruby.rb_define_singleton_method(font, "_load", AnyArgs(FontLoad), 1);

    const RubyValue format = DefineClass("StringFormat", g_classes.stringFormat);
    ruby.rb_undef_alloc_func(format);
    ruby.rb_define_singleton_method(format, "new", AnyArgs(FormatNew), 0);
    Method(format, "setFlags", AnyArgs(FormatSetFlags), 1);
    Method(format, "setAlignment", AnyArgs(FormatSetAlignment), 1);
    Method(format, "setLineAlignment", AnyArgs(FormatSetLineAlignment), 1);
    Method(format, "setTrimming", AnyArgs(FormatSetTrimming), 1);
    Method(format, "_dump", AnyArgs(FormatDump), 1);
    ruby.rb_define_singleton_method(format, "_load", AnyArgs(FormatLoad), 1);

    const RubyValue cap = DefineClass("CustomLineCap", g_classes.customLineCap);
    ruby.rb_undef_alloc_func(cap);
    ruby.rb_define_singleton_method(cap, "new", AnyArgs(CapNew), 3);
    Method(cap, "setWidthScale", AnyArgs(CapSetWidthScale), 1);
    Method(cap, "setStrokeCaps", AnyArgs(CapSetStrokeCaps), 2);
    Method(cap, "setStrokeJoin", AnyArgs(CapSetStrokeJoin), 1);

    const RubyValue pen = DefineClass("Pen", g_classes.pen);
    Method(pen, "_dump", AnyArgs(PenDump), 1);
    ruby.rb_define_singleton_method(pen, "_load", AnyArgs(PenLoad), 1);
    Method(pen, "setWidth", AnyArgs(PenSetWidth), 1);
    Method(pen, "setColor", AnyArgs(PenSetColor), 1);
    Method(pen, "setBrush", AnyArgs(PenSetBrush), 1);
    Method(pen, "setDashStyle", AnyArgs(PenSetDashStyle), 1);
    Method(pen, "setAlignment", AnyArgs(PenSetAlignment), 1);
    Method(pen, "setEndCap", AnyArgs(PenSetEndCap), 1);
    Method(pen, "setStartCap", AnyArgs(PenSetStartCap), 1);
    Method(pen, "setCustomEndCap", AnyArgs(PenSetCustomEndCap), 1);
    Method(pen, "setCustomStartCap", AnyArgs(PenSetCustomStartCap), 1);
    Method(pen, "setDashCap", AnyArgs(PenSetDashCap), 1);
    Method(pen, "setLineJoin", AnyArgs(PenSetLineJoin), 1);
    Method(pen, "setMiterLimit", AnyArgs(PenSetMiterLimit), 1);
    Method(pen, "scaleTransform", AnyArgs(PenScaleTransform), 2);
    Method(pen, "resetTransform", AnyArgs(PenResetTransform), 0);
    Method(pen, "getWidth", AnyArgs(PenGetWidth), 0);
    Method(pen, "initialize_copy", AnyArgs(PenInitializeCopy), 1);
    Method(pen, "initialize", AnyArgs(PenInitialize), -1);
    // Pen keeps an allocator, unlike Font, so the standard new, initialize and dup work and
    // initialize_copy is reached.
    ruby.rb_define_alloc_func(pen, PenAllocate);

    SetupBrushClasses();

    const RubyValue path = DefineClass("GraphicsPath", g_classes.graphicsPath);
    ruby.rb_undef_alloc_func(path);
    ruby.rb_define_singleton_method(path, "new", AnyArgs(PathNew), 0);
    Method(path, "addRectangle", AnyArgs(PathAddRectangle), 1);
    Method(path, "addLine", AnyArgs(PathAddLine), 2);
    Method(path, "addEllipse", AnyArgs(PathAddEllipse), 1);
    Method(path, "addArc", AnyArgs(PathAddArc), 3);
    Method(path, "addPie", AnyArgs(PathAddPie), 3);
    Method(path, "addCurve", AnyArgs(PathAddCurve), -1);
    Method(path, "addClosedCurve", AnyArgs(PathAddClosedCurve), -1);
    // The three point-list methods differ only in the library method given as template argument.
    Method(path, "addBeziers", AnyArgs(PathAddPoints<&Gdiplus::GraphicsPath::AddBeziers>), -1);
    Method(path, "addPolygon", AnyArgs(PathAddPoints<&Gdiplus::GraphicsPath::AddPolygon>), -1);
    Method(path, "addLines", AnyArgs(PathAddPoints<&Gdiplus::GraphicsPath::AddLines>), -1);
    Method(path, "addPath", AnyArgs(PathAddPath), 2);
    Method(path, "closeFigure", AnyArgs(PathCloseFigure), 0);
    Method(path, "flatten", AnyArgs(PathFlatten), 1);
    Method(path, "getPathData", AnyArgs(PathGetPathData), 0);
    Method(path, "widen", AnyArgs(PathWiden), -1);
    Method(path, "isVisible", AnyArgs(PathIsVisible), -1);
    Method(path, "isOutlineVisible", AnyArgs(PathIsOutlineVisible), -1);
    Method(path, "getBounds", AnyArgs(PathGetBounds), 0);

    SetupBitmapClasses();
    SetupViewClass();
}

// ---------------------------------------------------------------------------
// Conversions.

std::optional<Gdiplus::PointF> RubyToPoint(RubyValue value, float scale) {
    // Entries after the second are ignored; a shorter Array or another type gives no point.
    if (ArrayLength(value) < 2) {
        return std::nullopt;
    }
    // NaN is tested first because std::clamp would let it through, all its comparisons being
    // false. Infinities and huge values end at the limit: 5e9 becomes 1e8. The limit applies after
    // scaling.
    const auto clamp = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -kPointLimit, kPointLimit); };
    return Gdiplus::PointF{clamp(RubyToFloat(Ruby().rb_ary_entry(value, 0), scale)),
                           clamp(RubyToFloat(Ruby().rb_ary_entry(value, 1), scale))};
}

std::optional<Gdiplus::RectF> RubyToRect(RubyValue value, float scale) {
    if (ArrayLength(value) < 4) {
        return std::nullopt;
    }
    // The entries are x, y, width and height, and all four take the same scale, since a size grows
    // with the grid just as a position does.
    return Gdiplus::RectF{RubyToFloat(Ruby().rb_ary_entry(value, 0), scale),
                          RubyToFloat(Ruby().rb_ary_entry(value, 1), scale),
                          RubyToFloat(Ruby().rb_ary_entry(value, 2), scale),
                          RubyToFloat(Ruby().rb_ary_entry(value, 3), scale)};
}

std::vector<Gdiplus::PointF> RubyToPointArray(RubyValue value, float scale) {
    std::vector<Gdiplus::PointF> points;
    const long count = ArrayLength(value);
    // The first entry must itself be an Array, so a flat [x, y] yields an empty list.
    if (count <= 0 || ArrayLength(Ruby().rb_ary_entry(value, 0)) < 0) {
        return points;
    }
    for (long i = 0; i < count; ++i) {
        // Entries that are not points are skipped, so the result can be shorter than the Array:
        // [[0, 0], 5, [1, 1]] gives two points. rb_ary_entry returns nil past the end, which is
        // skipped too.
        if (const auto point = RubyToPoint(Ruby().rb_ary_entry(value, i), scale)) {
            points.push_back(*point);
        }
    }
    return points;
}

// ---------------------------------------------------------------------------
// Draw tools.

DrawTool::DrawTool(DrawTool&& other) noexcept { *this = std::move(other); }

// Frees what this tool holds, then takes over the pointers and clears the other's `owned`, so just
// one of the two deletes them. The move constructor comes through here as well, so the members
// must already have their defaults when Release reads them.
DrawTool& DrawTool::operator=(DrawTool&& other) noexcept {
    if (this != &other) {
        Release();
        brush = std::exchange(other.brush, nullptr);
        pen = std::exchange(other.pen, nullptr);
        penBrush = std::exchange(other.penBrush, nullptr);
        owned = std::exchange(other.owned, false);
    }
    return *this;
}

// Borrowed pointers are merely forgotten; owned ones are deleted, the pen before the brush handle
// taken from it. Clearing the fields makes a second call harmless.
void DrawTool::Release() {
    if (owned) {
        delete pen;
        delete brush;
        if (penBrush != nullptr) {
            F::GdipDeleteBrush(penBrush);
        }
    }
    brush = nullptr;
    pen = nullptr;
    penBrush = nullptr;
    owned = false;
}

namespace {

// A brush whose coordinates count in grid units: a clone whose transform is
// scaled by the grid step (a texture pixel by an eighth of it).
DrawTool ScaledBrushTool(const BrushRecord& record, float sx, F::GpStatus (*scaleTransform)(F::GpBrush*, float, float, int)) {
    DrawTool tool;
    if (record.brush->NativeBrush() == nullptr) {
        return tool;
    }
    // The brush belongs to a Ruby object that may be drawn at several scales, so the scale goes
    // onto a clone. Scaling the original would add up from one use to the next.
    std::unique_ptr<Gdiplus::Brush> clone = Gdiplus::CloneBrush(*record.brush);
    if (clone->NativeBrush() == nullptr) {
        return tool;
    }
    // Append applies the scale after the brush's own transform, so shifts made in grid units are
    // enlarged together with the pattern.
    clone->NoteStatus(scaleTransform(clone->NativeBrush(), sx, sx, Gdiplus::MatrixOrderAppend));
    tool.brush = clone.release();
    tool.owned = true;
    return tool;
}

DrawTool BrushTool(RubyValue value, float scale) {
    DrawTool tool;
    const BrushRecord* record = AnyOfType<BrushRecord>(value, kBrushType);
    if (record == nullptr) {
        return tool;
    }
    const RubyValue klass = Ruby().rb_obj_class(value);
    // The comparison is by exact class, so an instance of a Ruby subclass matches no branch and
    // gives an empty tool. Solid and hatch brushes need no scaling and are borrowed, so the Ruby
    // object must stay alive while the tool is in use.
    if (klass == g_classes.brush || klass == g_classes.hatchBrush) {
        tool.brush = record->brush.get();
    } else if (klass == g_classes.linearGradientBrush) {
        tool = ScaledBrushTool(*record, scale, F::GdipScaleLineTransform);
    } else if (klass == g_classes.pathGradientBrush) {
        tool = ScaledBrushTool(*record, scale, F::GdipScalePathGradientTransform);
    } else if (klass == g_classes.textureBrush) {
        // At the default scale of 8 the factor is 1, so one texture pixel covers one screen pixel.
        tool = ScaledBrushTool(*record, scale * 0.125f, F::GdipScaleTextureTransform);
    }
    return tool;
}

}  // namespace

DrawTool RubyToDrawTool(RubyValue value, float scale) {
    DrawTool tool;
    // This test does not raise for other types, so a value that is no brush goes on to be tried as
    // a pen. If that fails too, the tool comes back with both pointers null, which callers must
    // check.
    if (Ruby().rb_typeddata_is_kind_of(value, &kBrushType) != 0) {
        return BrushTool(value, scale);
    }
    const PenRecord* record = Argument<PenRecord>(value, g_classes.pen, kPenType);
    if (record == nullptr || record->pen->NativePen() == nullptr) {
        return tool;
    }
    std::unique_ptr<Gdiplus::Pen> pen = record->pen->Clone();
    if (pen->NativePen() == nullptr) {
        return tool;
    }
    // Widths count in grid units: 1.5 at scale 8 becomes 12. The clone takes the new width, so the
    // script's pen keeps its own.
    pen->SetWidth(record->pen->GetWidth() * scale);
    tool.owned = true;
    const Gdiplus::PenType type = pen->GetPenType();
    if (type == Gdiplus::PenTypeTextureFill || type == Gdiplus::PenTypePathGradient ||
        type == Gdiplus::PenTypeLinearGradient) {
        F::GpBrush* fill = nullptr;
        // GDI+ returns a separate brush here, not the pen's own. Scaling it has no effect on the
        // pen until it is set back below, and the handle has to be deleted by its receiver.
        if (F::GdipGetPenBrushFill(pen->NativePen(), &fill) == F::Ok && fill != nullptr) {
            if (type == Gdiplus::PenTypeTextureFill) {
                // The full scale is right here, without the eighth used in BrushTool, because
                // PenSetBrush already put that eighth into the stored brush: 0.125 * 8 = 1.
                F::GdipScaleTextureTransform(fill, scale, scale, Gdiplus::MatrixOrderAppend);
            } else if (type == Gdiplus::PenTypePathGradient) {
                F::GdipScalePathGradientTransform(fill, scale, scale, Gdiplus::MatrixOrderAppend);
            } else {
                F::GdipScaleLineTransform(fill, scale, scale, Gdiplus::MatrixOrderAppend);
            }
            F::GdipSetPenBrushFill(pen->NativePen(), fill);
            // The tool keeps the handle so that Release can delete it together with the pen.
            tool.penBrush = fill;
        }
    }
    tool.pen = pen.release();
    return tool;
}

// Copies the full area in the same pixel format. When there is no native image or the copy fails,
// the result is built by WithoutImage from the source's last status.
std::unique_ptr<Gdiplus::Bitmap> CloneWholeBitmap(Gdiplus::Bitmap& bitmap) {
    if (bitmap.NativeBitmap() != nullptr) {
        const int width = static_cast<int>(bitmap.GetWidth());
        const int height = static_cast<int>(bitmap.GetHeight());
        if (std::unique_ptr<Gdiplus::Bitmap> clone = bitmap.Clone(0, 0, width, height, bitmap.GetPixelFormat())) {
            return clone;
        }
    }
    return Gdiplus::Bitmap::WithoutImage(bitmap.GetLastStatus());
}

// ---------------------------------------------------------------------------
// Pins.

std::shared_ptr<const RubyDrawingValue> CloneDrawingFromPin(CConnectorIn* pin, uint32_t id, int type) {
    // A missing pin, a pin without a value and a type that is no drawing type all give a null
    // pointer.
    if (pin == nullptr) {
        return nullptr;
    }
    // One member gets filled, the one for the requested type; DrawingToRuby tells the kind by
    // which member is set. Cloning cuts the tie to the pin, which may change or drop its object
    // later.
    auto value = std::make_shared<RubyDrawingValue>();
    switch (type) {
        case ConnectorType::Colour:
            if (const Gdiplus::ARGB* colour = pin->GetColor(id, 0)) {
                value->colour = *colour;
                return value;
            }
            break;
        case ConnectorType::Pen:
            if (const Gdiplus::Pen* pen = pin->R2L_GetPen(id, 1.0)) {
                value->pen = pen->Clone();
                return value;
            }
            break;
        case ConnectorType::Font:
            if (const Gdiplus::Font* font = pin->R2L_GetFont(id, 1.0)) {
                value->font = font->Clone();
                return value;
            }
            break;
        case ConnectorType::StringFormat:
            if (const Gdiplus::StringFormat* format = pin->R2L_GetStringFormat(id)) {
                value->format = format->Clone();
                return value;
            }
            break;
        case ConnectorType::Bitmap:
            if (Gdiplus::Bitmap* bitmap = pin->GetBitmap(id, 0)) {
                value->bitmap = CloneWholeBitmap(*bitmap);
                return value;
            }
            break;
        default:
            break;
    }
    return nullptr;
}

// Clones a second time because the value is const and may be shared, while the script can alter
// the object it receives.
RubyValue DrawingToRuby(const RubyDrawingValue& value) {
    if (value.colour) {
        auto record = std::make_unique<ColorRecord>();
        record->argb = *value.colour;
        return Wrap(g_classes.color, std::move(record), kColorType);
    }
    if (value.pen) {
        auto record = std::make_unique<PenRecord>();
        record->pen = value.pen->Clone();
        return Wrap(g_classes.pen, std::move(record), kPenType);
    }
    if (value.font) {
        auto record = std::make_unique<FontRecord>();
        record->font = value.font->Clone();
        // The request is taken from the source font before the clone is tested, so a Font whose
        // clone failed can still be dumped with its name, size and style.
        record->requested = {Utf16ToCp1252(value.font->GetFamilyName()), value.font->GetSize(),
                             value.font->GetStyle()};
        if (record->font->NativeFont() == nullptr) {
            record->font.reset();
        }
        return Wrap(g_classes.font, std::move(record), kFontType);
    }
    if (value.format) {
        auto record = std::make_unique<FormatRecord>();
        record->format = value.format->Clone();
        return Wrap(g_classes.stringFormat, std::move(record), kFormatType);
    }
    if (value.bitmap) {
        auto record = std::make_unique<BitmapRecord>();
        record->bitmap = CloneWholeBitmap(*value.bitmap);
        return Wrap(g_classes.bitmap, std::move(record), kBitmapType);
    }
    // No member set means there was nothing to hand over, and the script sees nil.
    return kRubyNil;
}

// The way back from Ruby to a pin. A value that does not fit the pin type gives a null pointer;
// otherwise the clone freezes the current state, so a later setWidth in the script does not reach
// a value already sent.
std::shared_ptr<const RubyDrawingValue> SnapshotDrawing(RubyValue value, int pinType) {
    auto snapshot = std::make_shared<RubyDrawingValue>();
    switch (pinType) {
        case ConnectorType::Colour:
            if (const ColorRecord* record = Argument<ColorRecord>(value, g_classes.color, kColorType)) {
                snapshot->colour = record->argb;
                return snapshot;
            }
            break;
        case ConnectorType::Pen:
            if (const PenRecord* record = Argument<PenRecord>(value, g_classes.pen, kPenType)) {
                snapshot->pen = record->pen->Clone();
                return snapshot;
            }
            break;
        case ConnectorType::Font:
            if (const FontRecord* record = Argument<FontRecord>(value, g_classes.font, kFontType)) {
                // A Font that holds only its request has nothing to draw with, so it counts as no
                // value.
                if (record->font) {
                    snapshot->font = record->font->Clone();
                    return snapshot;
                }
            }
            break;
        case ConnectorType::StringFormat:
            if (const FormatRecord* record = Argument<FormatRecord>(value, g_classes.stringFormat, kFormatType)) {
                snapshot->format = record->format->Clone();
                return snapshot;
            }
            break;
        case ConnectorType::Bitmap:
            if (const BitmapRecord* record = Argument<BitmapRecord>(value, g_classes.bitmap, kBitmapType)) {
                snapshot->bitmap = CloneWholeBitmap(*record->bitmap);
                return snapshot;
            }
            break;
        default:
            break;
    }
    return nullptr;
}

std::unique_ptr<Gdiplus::Pen> ScaledPenClone(const Gdiplus::Pen& pen, double zoom) {
    std::unique_ptr<Gdiplus::Pen> clone = pen.Clone();
    // A zoom of zero, below zero, infinite or NaN is treated like 1 and leaves the width alone. A
    // pen of width 2 at zoom 1.5 gets 3.
    if (zoom != 1.0 && std::isfinite(zoom) && zoom > 0.0) {
        clone->SetWidth(static_cast<float>(pen.GetWidth() * zoom));
    }
    return clone;
}

std::unique_ptr<Gdiplus::Font> ScaledFontClone(const Gdiplus::Font& font, double zoom) {
    if (zoom == 1.0 || !std::isfinite(zoom) || zoom <= 0.0) {
        return font.Clone();
    }
    // A GDI+ font has no way to change its size, so a new one is made from the family name: 12 at
    // zoom 2 becomes 24, with style and unit kept. The plain clone above serves where no scaling
    // is needed or the zoom is unusable.
    const Gdiplus::FontFamily family(font.GetFamilyName());
    return std::make_unique<Gdiplus::Font>(family, static_cast<float>(font.GetSize() * zoom), font.GetStyle(),
                                           font.GetUnit());
}
