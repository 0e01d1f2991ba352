// The script brush classes: Brush (solid), LinearGradientBrush,
// PathGradientBrush, TextureBrush and HatchBrush. Each object wraps one
// brush; gradient and texture coordinates count in grid units and are scaled
// by the View that draws with them (RubyToDrawTool).
#include <memory>
#include <vector>

#include "ruby/RubyDrawRecords.h"
#include "ruby/RubyValues.h"

namespace {

using namespace RubyDraw;

// The receiver's brush; a receiver of another kind raises TypeError.
Gdiplus::Brush& BrushOf(RubyValue self) { return *Self<BrushRecord>(self, kBrushType).brush; }

// Runs a flat call on the receiver's native brush and keeps its failure.
template <typename Call>
RubyValue OnBrush(RubyValue self, Call call) {
    Gdiplus::Brush& brush = BrushOf(self);
    // A brush whose creation failed has no native handle, for example a TextureBrush made from a
    // Bitmap without an image. Calls on it do nothing and return nil, and the status it already
    // has is left alone.
    if (brush.NativeBrush() != nullptr) {
        brush.NoteStatus(call(brush.NativeBrush()));
    }
    return kRubyNil;
}

// The record takes ownership of the brush. BrushOf dereferences it unchecked, so callers must pass
// a brush object; that object may lack a native handle, which the setters test for.
RubyValue NewBrush(RubyValue klass, std::unique_ptr<Gdiplus::Brush> brush) {
    auto record = std::make_unique<BrushRecord>();
    record->brush = std::move(brush);
    return Wrap(klass, std::move(record), kBrushType);
}

// Pairs [a, b] of a non-empty Array; other elements are skipped.
std::vector<Gdiplus::PointF> Pairs(RubyValue list) {
    std::vector<Gdiplus::PointF> pairs;
    const long count = ArrayLength(list);
    for (long i = 0; i < count; ++i) {
        if (const auto pair = RubyToPoint(Ruby().rb_ary_entry(list, i))) {
            pairs.push_back(*pair);
        }
    }
    return pairs;
}

// Shared by the linear and path gradients, which differ only in the flat function given as Set.
// Each pair is [factor, position]: [[0, 0], [1, 0.5], [0, 1]] becomes the factors 0, 1, 0 and the
// positions 0, 0.5, 1.
template <F::GpStatus (*Set)(F::GpBrush*, const float*, const float*, int)>
RubyValue SetBlend(RubyValue self, RubyValue list) {
    Gdiplus::Brush& brush = BrushOf(self);
    const std::vector<Gdiplus::PointF> pairs = Pairs(list);
    // Without a usable pair the present blend stays as it is. The order and range of the positions
    // are not checked here; GDI+ judges them, and its answer is noted as the brush's status.
    if (pairs.empty() || brush.NativeBrush() == nullptr) {
        return kRubyNil;
    }
    std::vector<float> factors;
    std::vector<float> positions;
    for (const Gdiplus::PointF& pair : pairs) {
        factors.push_back(pair.X);
        positions.push_back(pair.Y);
    }
    brush.NoteStatus(Set(brush.NativeBrush(), factors.data(), positions.data(), static_cast<int>(pairs.size())));
    return kRubyNil;
}

// Takes entries of the form [colour, position]. GDI+ gets one count for both arrays, so a colour
// and its position are added together or not at all: [[red, 0.0], [blue], [green, 1.0]] passes on
// two entries, red at 0 and green at 1.
template <F::GpStatus (*Set)(F::GpBrush*, const uint32_t*, const float*, int)>
RubyValue SetInterpolationColors(RubyValue self, RubyValue list) {
    Gdiplus::Brush& brush = BrushOf(self);
    std::vector<uint32_t> colours;
    std::vector<float> positions;
    const long count = ArrayLength(list);
    for (long i = 0; i < count; ++i) {
        const RubyValue entry = Ruby().rb_ary_entry(list, i);
        if (ArrayLength(entry) < 2) {
            continue;
        }
        if (const ColorRecord* colour = ColorArgument(Ruby().rb_ary_entry(entry, 0))) {
            colours.push_back(colour->argb);
            positions.push_back(RubyToFloat(Ruby().rb_ary_entry(entry, 1)));
        }
    }
    if (!colours.empty() && brush.NativeBrush() != nullptr) {
        brush.NoteStatus(Set(brush.NativeBrush(), colours.data(), positions.data(), static_cast<int>(colours.size())));
    }
    return kRubyNil;
}

// Serves the triangular and bell shapes and the focus scales, whose flat functions all take two
// floats. Both arguments are converted before the receiver's brush is looked up.
template <F::GpStatus (*Set)(F::GpBrush*, float, float)>
RubyValue SetTwoNumbers(RubyValue self, RubyValue a, RubyValue b) {
    const float x = RubyToFloat(a);
    const float y = RubyToFloat(b);
    return OnBrush(self, [&](F::GpBrush* brush) { return Set(brush, x, y); });
}

// The table is a template argument because linear, path and texture brushes each have their own
// set of wrap keywords.
template <const RubyKeywordTable& Table, F::GpStatus (*Set)(F::GpBrush*, int)>
RubyValue SetWrapMode(RubyValue self, RubyValue keyword) {
    Gdiplus::Brush& brush = BrushOf(self);
    // Looked up before the handle is tested, so a keyword is treated the same way whether or not
    // the brush has a native handle.
    const int mode = Keyword(Table, keyword);
    if (brush.NativeBrush() != nullptr) {
        brush.NoteStatus(Set(brush.NativeBrush(), mode));
    }
    return kRubyNil;
}

// Prepending makes the new rotation act before the transforms already set. After a translation by
// (10, 0), a rotation by 90 degrees takes the point (1, 0) first to (0, 1) and then to (10, 1);
// appended, it would end at (0, 11). The order of the script's calls therefore matters.
template <F::GpStatus (*Rotate)(F::GpBrush*, float, int)>
RubyValue RotateTransform(RubyValue self, RubyValue angle) {
    const float degrees = RubyToFloat(angle);
    return OnBrush(self, [&](F::GpBrush* brush) { return Rotate(brush, degrees, Gdiplus::MatrixOrderPrepend); });
}

// Used for scaling and translating, prepended like the rotation: after scaling by 2, a translation
// by (3, 0) moves the origin to (6, 0), because the shift is scaled as well.
template <F::GpStatus (*Apply)(F::GpBrush*, float, float, int)>
RubyValue TwoNumberTransform(RubyValue self, RubyValue a, RubyValue b) {
    const float x = RubyToFloat(a);
    const float y = RubyToFloat(b);
    return OnBrush(self, [&](F::GpBrush* brush) { return Apply(brush, x, y, Gdiplus::MatrixOrderPrepend); });
}

// Goes back to the identity matrix, dropping every rotation, scaling and translation gathered so
// far.
template <F::GpStatus (*Reset)(F::GpBrush*)>
RubyValue ResetTransform(RubyValue self) {
    return OnBrush(self, [](F::GpBrush* brush) { return Reset(brush); });
}

// ---------------------------------------------------------------------------
// Brush.

RubyValue SolidAllocate(RubyValue klass) { return NewBrush(klass, std::make_unique<Gdiplus::SolidBrush>(kOpaqueBlack)); }

RubyValue SolidSetColour(Gdiplus::Brush& brush, uint32_t argb) {
    if (brush.NativeBrush() != nullptr) {
        brush.NoteStatus(F::GdipSetSolidFillColor(brush.NativeBrush(), argb));
    }
    return kRubyNil;
}

// Ruby calls this for dup and clone on a newly allocated object, which already has its own opaque
// black brush. Only the colour is carried over, so the two objects never share a native handle and
// each can free its own.
RubyValue SolidInitializeCopy(RubyValue self, RubyValue source) {
    Gdiplus::Brush& brush = BrushOf(self);
    const BrushRecord* from = AnyOfType<BrushRecord>(source, kBrushType);
    if (from != nullptr && from->brush->NativeBrush() != nullptr) {
        uint32_t argb = kOpaqueBlack;
        // All brush classes share kBrushType, so the source need not be a solid brush. The colour
        // is taken over only when GDI+ reports success; otherwise the receiver keeps the one it
        // has.
        if (F::GdipGetSolidFillColor(from->brush->NativeBrush(), &argb) == F::Ok) {
            SolidSetColour(brush, argb);
        }
    }
    return self;
}

// The colour is optional. A missing argument, or one that is not a colour, sets opaque black, and
// arguments after the first are ignored.
RubyValue SolidInitialize(int argc, RubyValue* argv, RubyValue self) {
    Gdiplus::Brush& brush = BrushOf(self);
    const ColorRecord* colour = argc >= 1 ? ColorArgument(argv[0]) : nullptr;
    SolidSetColour(brush, colour != nullptr ? colour->argb : kOpaqueBlack);
    return self;
}

RubyValue SolidSetColor(RubyValue self, RubyValue colour) {
    Gdiplus::Brush& brush = BrushOf(self);
    // Unlike initialize, a value that is not a colour leaves the present colour alone here.
    if (const ColorRecord* record = ColorArgument(colour)) {
        SolidSetColour(brush, record->argb);
    }
    return kRubyNil;
}

// ---------------------------------------------------------------------------
// LinearGradientBrush.

RubyValue LinearNew(RubyValue klass, RubyValue rect, RubyValue colour1, RubyValue colour2, RubyValue angle,
                    RubyValue scalable) {
    const ColorRecord* from = ColorArgument(colour1);
    const ColorRecord* to = ColorArgument(colour2);
    const auto box = RubyToRect(rect);
    // Unusable arguments make new return nil instead of raising, so a script has to test the
    // result.
    if (from == nullptr || to == nullptr || !box) {
        return kRubyNil;
    }
    // Only true itself turns scaling on; other values, even ones Ruby treats as true such as 1,
    // count as false.
    return NewBrush(klass, std::make_unique<Gdiplus::LinearGradientBrush>(*box, from->argb, to->argb,
                                                                          RubyToFloat(angle), scalable == kRubyTrue));
}

// ---------------------------------------------------------------------------
// PathGradientBrush.

RubyValue PathGradientNew(RubyValue klass, RubyValue shape) {
    // A path object is tried first; anything else has to be an Array of points.
    if (const PathRecord* path = Argument<PathRecord>(shape, Classes().graphicsPath, kPathType)) {
        return NewBrush(klass, std::make_unique<Gdiplus::PathGradientBrush>(*path->path));
    }
    const long count = ArrayLength(shape);
    // A negative length means that the shape is no Array. An empty Array passes this test and is
    // turned into nil further down, as is one in which no element reads as a point.
    if (count < 0) {
        return kRubyNil;
    }
    std::vector<Gdiplus::PointF> points;
    for (long i = 0; i < count; ++i) {
        if (const auto point = RubyToPoint(Ruby().rb_ary_entry(shape, i))) {
            points.push_back(*point);
        }
    }
    if (points.empty()) {
        return kRubyNil;
    }
    return NewBrush(klass, std::make_unique<Gdiplus::AnyBrush>([&](F::GpBrush** brush) {
                        return F::GdipCreatePathGradient(points.data(), static_cast<int>(points.size()),
                                                         Gdiplus::WrapModeClamp, brush);
                    }));
}

// Elements that are not colours are skipped, so later colours move up: [red, 5, blue] sets red and
// blue for the first two points of the path.
RubyValue PathGradientSetSurroundColors(RubyValue self, RubyValue list) {
    Gdiplus::Brush& brush = BrushOf(self);
    std::vector<uint32_t> colours;
    const long count = ArrayLength(list);
    for (long i = 0; i < count; ++i) {
        if (const ColorRecord* colour = ColorArgument(Ruby().rb_ary_entry(list, i))) {
            colours.push_back(colour->argb);
        }
    }
    if (colours.empty() || brush.NativeBrush() == nullptr) {
        return kRubyNil;
    }
    // Starts at 0 so that a failed count lets nothing through: there is at least one colour by
    // now, and 1 <= 0 is false.
    int points = 0;
    brush.NoteStatus(F::GdipGetPathGradientPointCount(brush.NativeBrush(), &points));
    // GDI+ accepts no more colours than the path has points. A longer list is not cut but ignored
    // as a whole: 5 colours for 3 points change nothing, while 2 colours are passed on.
    if (static_cast<int>(colours.size()) <= points) {
        // The flat call takes the count by pointer and may write to it, hence a variable of its
        // own.
        int given = static_cast<int>(colours.size());
        brush.NoteStatus(F::GdipSetPathGradientSurroundColorsWithCount(brush.NativeBrush(), colours.data(), &given));
    }
    return kRubyNil;
}

RubyValue PathGradientSetCenterColor(RubyValue self, RubyValue colour) {
    Gdiplus::Brush& brush = BrushOf(self);
    if (const ColorRecord* record = ColorArgument(colour)) {
        if (brush.NativeBrush() != nullptr) {
            brush.NoteStatus(F::GdipSetPathGradientCenterColor(brush.NativeBrush(), record->argb));
        }
    }
    return kRubyNil;
}

RubyValue PathGradientSetCenterPoint(RubyValue self, RubyValue x, RubyValue y) {
    // The flat call wants a pointer to a point, so the two numbers are gathered in a local that
    // lives until the call returns.
    const Gdiplus::PointF point{RubyToFloat(x), RubyToFloat(y)};
    return OnBrush(self, [&](F::GpBrush* brush) { return F::GdipSetPathGradientCenterPoint(brush, &point); });
}

// ---------------------------------------------------------------------------
// TextureBrush and HatchBrush.

RubyValue TextureNew(RubyValue klass, RubyValue image) {
    // Two failures look different to a script: an argument that is no Bitmap gives nil, while a
    // Bitmap without an image gives a TextureBrush with no native handle, whose setters do
    // nothing.
    const BitmapRecord* bitmap = Argument<BitmapRecord>(image, Classes().bitmap, kBitmapType);
    if (bitmap == nullptr) {
        return kRubyNil;
    }
    return NewBrush(klass, std::make_unique<Gdiplus::AnyBrush>([&](F::GpBrush** brush) {
                        if (bitmap->bitmap->NativeBitmap() == nullptr) {
                            return F::InvalidParameter;
                        }
                        // The flat interface treats a bitmap as a kind of image but declares
                        // separate handle types, hence the cast.
                        return F::GdipCreateTexture(reinterpret_cast<F::GpImage*>(bitmap->bitmap->NativeBitmap()),
                                                    Gdiplus::WrapModeTile, brush);
                    }));
}

RubyValue HatchNew(int argc, RubyValue* argv, RubyValue klass) {
    // Style and foreground are required. The count is tested before argv[1] is read, and the early
    // return also guarantees that argv[0] exists for the style below.
    const ColorRecord* foreground = argc >= 2 ? ColorArgument(argv[1]) : nullptr;
    if (foreground == nullptr) {
        return kRubyNil;
    }
    const int style = Keyword(RubyKeywords::kHatchStyle, argv[0]);
    // The background counts only with exactly three arguments. Without one the value is 0, whose
    // alpha is 0 too, so the gaps of the pattern are transparent and show what was drawn before.
    const ColorRecord* background = argc == 3 ? ColorArgument(argv[2]) : nullptr;
    return NewBrush(klass, std::make_unique<Gdiplus::HatchBrush>(style, foreground->argb,
                                                                 background != nullptr ? background->argb : 0u));
}

}  // namespace

namespace RubyDraw {

// One descriptor for all five classes: BrushOf accepts any of them, and what a brush can do is
// decided by the methods registered on its class.
const RubyDataType kBrushType = {"Brush", {nullptr, FreeRecord<BrushRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};

void SetupBrushClasses() {
    const RubyLibrary& ruby = Ruby();
    RubyDrawClasses& classes = Classes();

    const RubyValue solid = DefineClass("Brush", classes.brush);
    Method(solid, "initialize_copy", AnyArgs(SolidInitializeCopy), 1);
    Method(solid, "initialize", AnyArgs(SolidInitialize), -1);
    Method(solid, "setColor", AnyArgs(SolidSetColor), 1);
    // Gives a new object its black brush before initialize runs, so BrushOf finds one even in a
    // subclass whose initialize does not call super. dup and clone start from here as well.
    ruby.rb_define_alloc_func(solid, SolidAllocate);

    const RubyValue linear = DefineClass("LinearGradientBrush", classes.linearGradientBrush);
    // With the allocator removed, new below is the way to get an object, and dup and clone raise.
    // The same holds for the other three classes that follow.
    ruby.rb_undef_alloc_func(linear);
    // The fixed count makes Ruby raise ArgumentError for any other number of arguments, so
    // LinearNew only has to check their kinds.
    ruby.rb_define_singleton_method(linear, "new", AnyArgs(LinearNew), 5);
    Method(linear, "setBlend", AnyArgs(SetBlend<F::GdipSetLineBlend>), 1);
    Method(linear, "setBlendTriangularShape", AnyArgs(SetTwoNumbers<F::GdipSetLineLinearBlend>), 2);
    Method(linear, "setBlendBellShape", AnyArgs(SetTwoNumbers<F::GdipSetLineSigmaBlend>), 2);
    Method(linear, "setInterpolationColors", AnyArgs(SetInterpolationColors<F::GdipSetLinePresetBlend>), 1);
    Method(linear, "setWrapMode", AnyArgs(SetWrapMode<RubyKeywords::kLinearWrapMode, F::GdipSetLineWrapMode>), 1);
    Method(linear, "rotateTransform", AnyArgs(RotateTransform<F::GdipRotateLineTransform>), 1);
    Method(linear, "scaleTransform", AnyArgs(TwoNumberTransform<F::GdipScaleLineTransform>), 2);
    Method(linear, "translateTransform", AnyArgs(TwoNumberTransform<F::GdipTranslateLineTransform>), 2);
    Method(linear, "resetTransform", AnyArgs(ResetTransform<F::GdipResetLineTransform>), 0);

    const RubyValue path = DefineClass("PathGradientBrush", classes.pathGradientBrush);
    ruby.rb_undef_alloc_func(path);
    ruby.rb_define_singleton_method(path, "new", AnyArgs(PathGradientNew), 1);
    Method(path, "setBlend", AnyArgs(SetBlend<F::GdipSetPathGradientBlend>), 1);
    Method(path, "setBlendTriangularShape", AnyArgs(SetTwoNumbers<F::GdipSetPathGradientLinearBlend>), 2);
    Method(path, "setBlendBellShape", AnyArgs(SetTwoNumbers<F::GdipSetPathGradientSigmaBlend>), 2);
    Method(path, "setInterpolationColors", AnyArgs(SetInterpolationColors<F::GdipSetPathGradientPresetBlend>), 1);
    Method(path, "setWrapMode", AnyArgs(SetWrapMode<RubyKeywords::kPathWrapMode, F::GdipSetPathGradientWrapMode>),
           1);
    Method(path, "rotateTransform", AnyArgs(RotateTransform<F::GdipRotatePathGradientTransform>), 1);
    Method(path, "scaleTransform", AnyArgs(TwoNumberTransform<F::GdipScalePathGradientTransform>), 2);
    Method(path, "translateTransform", AnyArgs(TwoNumberTransform<F::GdipTranslatePathGradientTransform>), 2);
    Method(path, "setSurroundColors", AnyArgs(PathGradientSetSurroundColors), 1);
    Method(path, "setCenterColor", AnyArgs(PathGradientSetCenterColor), 1);
    Method(path, "setFocusScales", AnyArgs(SetTwoNumbers<F::GdipSetPathGradientFocusScales>), 2);
    Method(path, "setCenterPoint", AnyArgs(PathGradientSetCenterPoint), 2);
    Method(path, "resetTransform", AnyArgs(ResetTransform<F::GdipResetPathGradientTransform>), 0);

    const RubyValue texture = DefineClass("TextureBrush", classes.textureBrush);
    ruby.rb_undef_alloc_func(texture);
    ruby.rb_define_singleton_method(texture, "new", AnyArgs(TextureNew), 1);
    Method(texture, "setWrapMode", AnyArgs(SetWrapMode<RubyKeywords::kTextureWrapMode, F::GdipSetTextureWrapMode>),
           1);
    Method(texture, "rotateTransform", AnyArgs(RotateTransform<F::GdipRotateTextureTransform>), 1);
    Method(texture, "scaleTransform", AnyArgs(TwoNumberTransform<F::GdipScaleTextureTransform>), 2);
    Method(texture, "translateTransform", AnyArgs(TwoNumberTransform<F::GdipTranslateTextureTransform>), 2);
    Method(texture, "resetTransform", AnyArgs(ResetTransform<F::GdipResetTextureTransform>), 0);

    const RubyValue hatch = DefineClass("HatchBrush", classes.hatchBrush);
    ruby.rb_undef_alloc_func(hatch);
    // A count of -1 hands over argc and argv, which lets the background be left out. Ruby then
    // does not check the number of arguments, so HatchNew does it.
    ruby.rb_define_singleton_method(hatch, "new", AnyArgs(HatchNew), -1);
}

}  // namespace RubyDraw
