// What the script drawing classes wrap, and the helpers their methods share.
// Ruby thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/BrushKinds.h"
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/ruby/RubyLibrary.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyDrawText.h"
#include "ruby/RubyHost.h"

namespace RubyDraw {

namespace F = GdiplusFlat;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct ColorRecord {
    uint32_t argb = kOpaqueBlack;
};
struct FontRecord {
    std::unique_ptr<Gdiplus::Font> font;  // absent when the family is not installed
    RubyFontFields requested;
};
struct FormatRecord {
    std::unique_ptr<Gdiplus::StringFormat> format;
};
struct PenRecord {
    std::unique_ptr<Gdiplus::Pen> pen;
};
struct PathRecord {
    std::unique_ptr<Gdiplus::GraphicsPath> path;
};
struct CapRecord {
    std::unique_ptr<Gdiplus::CustomLineCap> cap;
};
// Every brush class; the class of the object tells the kind.
struct BrushRecord {
    std::unique_ptr<Gdiplus::Brush> brush;
};
struct BitmapRecord {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;  // never null; may hold no image
};
// One lock of a bitmap. The data keeps its Bitmap alive, and reads or writes
// the pixels only while the lock holds.
struct BitmapDataRecord {
    GdiplusFlat::BitmapData data{};
    RubyValue bitmap = kRubyNil;
    bool locked = false;
};
struct ViewRecord {
    std::shared_ptr<RubyDrawSurface> surface;
    float gridStep = 8.0f;
    Gdiplus::RectF area{};
};

extern const RubyDataType kColorType;
extern const RubyDataType kFontType;
extern const RubyDataType kFormatType;
extern const RubyDataType kCapType;
extern const RubyDataType kPenType;
extern const RubyDataType kPathType;
extern const RubyDataType kBrushType;
extern const RubyDataType kBitmapType;
extern const RubyDataType kBitmapDataType;
extern const RubyDataType kViewType;

RubyDrawClasses& Classes();

template <typename Record>
void FreeRecord(void* data) {
    delete static_cast<Record*>(data);
}

// Free immediately: the free functions call no interpreter code.
constexpr RubyValue kFreeImmediately = 1;

// The receiver's record; anything else raises TypeError. Every method starts
// here, so the sanitizer's poison that a rescued raise left below is cleared
// first. Only the sanitizer build keeps the frame pointers that walking two
// frames up follows: elsewhere the walk reads whatever rbp holds and crashes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wframe-address"
template <typename Record>
__attribute__((noinline)) Record& Self(RubyValue self, const RubyDataType& type) {
#if defined(__SANITIZE_ADDRESS__)
    // The calling method's frame lies below its caller's.
    RubyClearUnwoundStack(__builtin_frame_address(2));
#endif
    return *static_cast<Record*>(Ruby().rb_check_typeddata(self, &type));
}
#pragma GCC diagnostic pop

// An argument of exactly the class (a subclass is not it); null otherwise.
template <typename Record>
Record* Argument(RubyValue value, RubyValue klass, const RubyDataType& type) {
    if (Ruby().rb_typeddata_is_kind_of(value, &type) == 0 || Ruby().rb_obj_class(value) != klass) {
        return nullptr;
    }
    return static_cast<Record*>(Ruby().rb_check_typeddata(value, &type));
}

// A record of the type, whatever the class (initialize_copy's source).
template <typename Record>
Record* AnyOfType(RubyValue value, const RubyDataType& type) {
    if (Ruby().rb_typeddata_is_kind_of(value, &type) == 0) {
        return nullptr;
    }
    return static_cast<Record*>(Ruby().rb_check_typeddata(value, &type));
}

template <typename Record>
RubyValue Wrap(RubyValue klass, std::unique_ptr<Record> record, const RubyDataType& type) {
    return Ruby().rb_data_typed_object_wrap(klass, record.release(), &type);
}

// The colour of a Color argument; nothing for anything else.
inline const ColorRecord* ColorArgument(RubyValue value) {
    return Argument<ColorRecord>(value, Classes().color, kColorType);
}

RubyValue TextToRuby(const std::string& text);
// A String argument (or what its to_str gives); anything else raises the
// interpreter's TypeError.
RubyValue StrictString(RubyValue value);
std::string StrictBytes(RubyValue value);
// An Array's element count, -1 for anything else; never raises.
long ArrayLength(RubyValue value);
RubyValue FloatArray(std::initializer_list<float> values);
// A keyword argument: its text, Integers by their decimal digits.
int Keyword(const RubyKeywordTable& table, RubyValue value);
void ScalePath(Gdiplus::GraphicsPath& path, float scale);
RubyValue DefineClass(const char* name, RubyValue& slot);
void Method(RubyValue klass, const char* name, RubyValue (*function)(...), int arity);

// Defined with the classes, in their order.
void SetupBrushClasses();
void SetupBitmapClasses();
void SetupViewClass();

}  // namespace RubyDraw
