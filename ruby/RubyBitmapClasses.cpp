// The script classes Bitmap and BitmapData: images loaded from files, pins
// and dump texts, and the locked pixel memory scripts read and write.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drawing/ImageListReading.h"
#include "drawing/SchematicImageList.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/win/FileSystem.h"
#include "ruby/RubyDrawRecords.h"
#include "ruby/RubyValues.h"

namespace {

using namespace RubyDraw;

constexpr float kPixelsPerGridUnit = 8.0f;

Gdiplus::Bitmap& BitmapOf(RubyValue self) { return *Self<BitmapRecord>(self, kBitmapType).bitmap; }

// A null pointer is replaced by a Bitmap that has no image but carries an error status. BitmapOf
// dereferences the record's pointer unchecked, so a record must not be wrapped with a null one.
RubyValue NewBitmap(RubyValue klass, std::unique_ptr<Gdiplus::Bitmap> bitmap) {
    auto record = std::make_unique<BitmapRecord>();
    record->bitmap = bitmap ? std::move(bitmap) : Gdiplus::Bitmap::WithoutImage(GdiplusFlat::Win32Error);
    return Wrap(klass, std::move(record), kBitmapType);
}

// The record keeps the Bitmap as a Ruby value in C++ memory, where the garbage collector does not
// look by itself. Without this mark the Bitmap could be collected while a script still works on
// its locked pixels.
void MarkBitmapData(void* data) {
    const auto* record = static_cast<const BitmapDataRecord*>(data);
    Ruby().rb_gc_mark(record->bitmap);
}

// ---------------------------------------------------------------------------
// Bitmap.

RubyValue BitmapNew(RubyValue klass, RubyValue name) {
    const std::string bytes = StrictBytes(name);
    return NewBitmap(klass, Gdiplus::Bitmap::FromFile(ToNativePath(CString(bytes.c_str()))));
}

// Divides by the scale the script gave, or by 8 without one: 100 pixels give 12.5 by default and
// 25.0 for a scale of 4. A scale of zero or below, or NaN, fails the comparison and returns the
// plain pixel count, so there is no division by zero.
float GridSize(int argc, const RubyValue* argv, unsigned pixels) {
    const float scale = argc >= 1 ? RubyToFloat(argv[0]) : kPixelsPerGridUnit;
    return scale > 0.0f ? static_cast<float>(pixels) / scale : static_cast<float>(pixels);
}

RubyValue BitmapWidth(int argc, RubyValue* argv, RubyValue self) {
    const unsigned pixels = BitmapOf(self).GetWidth();
    return Ruby().rb_float_new(GridSize(argc, argv, pixels));
}

RubyValue BitmapHeight(int argc, RubyValue* argv, RubyValue self) {
    const unsigned pixels = BitmapOf(self).GetHeight();
    return Ruby().rb_float_new(GridSize(argc, argv, pixels));
}

RubyValue BitmapWidthPixels(RubyValue self) { return Ruby().rb_ll2inum(BitmapOf(self).GetWidth()); }

RubyValue BitmapHeightPixels(RubyValue self) { return Ruby().rb_ll2inum(BitmapOf(self).GetHeight()); }

// Read-write in the bitmap's own format, since fromArray writes through it.
// A lock that fails gives data of size 0 without an address.
RubyValue BitmapLock(RubyValue self) {
    Gdiplus::Bitmap& bitmap = BitmapOf(self);
    auto data = std::make_unique<BitmapDataRecord>();
    // Kept for two purposes: MarkBitmapData keeps the Bitmap alive through it, and BitmapUnlock
    // compares it with the receiver.
    data->bitmap = self;
    if (bitmap.NativeBitmap() != nullptr) {
        const Gdiplus::Rect rect{0, 0, static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight())};
        if (bitmap.LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                            bitmap.GetPixelFormat(), &data->data) == Gdiplus::Ok) {
            data->locked = true;
        } else {
            // Clears whatever a failed call may have left in the structure, so that width, height
            // and address all read as zero.
            data->data = {};
        }
    }
    return Wrap(Classes().bitmapData, std::move(data), kBitmapDataType);
}

// Only the bitmap's own data, and only once; anything but a BitmapData
// raises TypeError.
RubyValue BitmapUnlock(RubyValue self, RubyValue dataValue) {
    Gdiplus::Bitmap& bitmap = BitmapOf(self);
    BitmapDataRecord& data = Self<BitmapDataRecord>(dataValue, kBitmapDataType);
    if (data.locked && data.bitmap == self) {
        bitmap.UnlockBits(&data.data);
        // From here on LockedSize returns 0 for this data, so toArray gives an empty Array and
        // fromArray writes nothing.
        data.locked = false;
    }
    return kRubyNil;
}

// Marshal calls this with a depth limit, which is ignored. The result is an empty text for a
// Bitmap without an image, a list position where the engine allows it, and PNG bytes otherwise.
RubyValue BitmapDump(RubyValue self, RubyValue) {
    Gdiplus::Bitmap& bitmap = BitmapOf(self);
    if (bitmap.NativeBitmap() == nullptr) {
        return TextToRuby({});
    }
    const RubyHost& host = RubyHost::GetInstance();
    if (host.CurrentEngineStoresImagesByReference()) {
        const int position = FindListedSamePixels(host.GetCurrentImageList(), &bitmap);
        // A negative position means that no listed image has the same pixels; the image is then
        // written out as PNG. A reference is only a position, so loading it depends on the image
        // list of that moment.
        if (position >= 0) {
            return TextToRuby(DumpRubyBitmapReference(position));
        }
    }
    std::vector<uint8_t> png;
    if (!bitmap.SavePng(png)) {
        // A failed save may leave part of a file behind; the dump is then made from no bytes at
        // all.
        png.clear();
    }
    return TextToRuby(DumpRubyBitmapBytes(png));
}

RubyValue BitmapLoad(RubyValue klass, RubyValue text) {
    // The view passed to the parser points into this string's memory, so the string is held in a
    // local while the text is read.
    const RubyValue held = StrictString(text);
    std::optional<std::unique_ptr<Gdiplus::Bitmap>> bitmap =
        RubyBitmapFromDump(RubyStringView(held), RubyHost::GetInstance().GetCurrentImageList());
    return bitmap ? NewBitmap(klass, std::move(*bitmap)) : kRubyNil;
}

// ---------------------------------------------------------------------------
// BitmapData.

const BitmapDataRecord& DataOf(RubyValue self) { return Self<BitmapDataRecord>(self, kBitmapDataType); }

// The locked bytes; none once unlocked.
size_t LockedSize(const BitmapDataRecord& data) {
    // A negative stride, which GDI+ uses for bottom-up rows, must be stopped here: cast to size_t
    // it would become a huge size.
    if (!data.locked || data.data.Scan0 == nullptr || data.data.Stride <= 0) {
        return 0;
    }
    // Counts whole rows with their padding: 5 pixels of 3 bytes fill 15 bytes, a stride of 16, so
    // 10 rows give 160.
    return static_cast<size_t>(data.data.Stride) * data.data.Height;
}

RubyValue DataWidth(RubyValue self) { return Ruby().rb_ll2inum(DataOf(self).data.Width); }

RubyValue DataHeight(RubyValue self) { return Ruby().rb_ll2inum(DataOf(self).data.Height); }

RubyValue DataBpp(RubyValue self) {
    const GdiplusFlat::BitmapData& data = DataOf(self).data;
    if (data.Width == 0) {
        return Ruby().rb_ll2inum(0);
    }
    // Whole bytes per pixel, taken from the stride; the division drops the padding: a width of 10
    // with a stride of 32 gives 3. The test above keeps a width of 0 from dividing by zero.
    return Ruby().rb_ll2inum(static_cast<uint32_t>(data.Stride) / data.Width);
}

RubyValue DataPixels(RubyValue self) {
    return Ruby().rb_ll2inum(static_cast<long long>(reinterpret_cast<uintptr_t>(DataOf(self).data.Scan0)));
}

// Gives one Integer from 0 to 255 for each byte in memory order, row padding included, so the
// index of a pixel has to be worked out from the stride and not from the width.
RubyValue DataToArray(RubyValue self) {
    const BitmapDataRecord& data = DataOf(self);
    const RubyValue array = Ruby().rb_ary_new();
    const size_t size = LockedSize(data);
    const auto* bytes = static_cast<const uint8_t*>(data.data.Scan0);
    for (size_t i = 0; i < size; ++i) {
        Ruby().rb_ary_push(array, Ruby().rb_ll2inum(bytes[i]));
    }
    return array;
}

RubyValue DataFromArray(RubyValue self, RubyValue array) {
    const BitmapDataRecord& data = DataOf(self);
    const long length = ArrayLength(array);
    // Besides an empty Array this stops a negative length, which the cast to size_t below would
    // turn into a huge count.
    if (length <= 0) {
        return kRubyNil;
    }
    // The shorter side decides: 200 elements for 160 locked bytes write 160, and 50 elements leave
    // the last 110 bytes as they were.
    const size_t count = std::min(LockedSize(data), static_cast<size_t>(length));
    auto* bytes = static_cast<uint8_t*>(data.data.Scan0);
    for (size_t i = 0; i < count; ++i) {
        const RubyValue element = Ruby().rb_ary_entry(array, static_cast<long>(i));
        // Small integers are unpacked directly. Other values go through Ruby's conversion, which
        // raises for something like nil; the bytes before that element are already written by
        // then.
        const long long value = RubyIsFixnum(element) ? RubyFixnumValue(element) : Ruby().rb_num2ll(element);
        // Only the low eight bits are kept: 256 becomes 0 and -1 becomes 255.
        bytes[i] = static_cast<uint8_t>(value & 0xFF);
    }
    return kRubyNil;
}

}  // namespace

namespace RubyDraw {

const RubyDataType kBitmapType = {"Bitmap", {nullptr, FreeRecord<BitmapRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};
// The first function slot is the mark function. BitmapData needs one because its record holds a
// Ruby value; the slot is null for Bitmap above.
const RubyDataType kBitmapDataType = {"BitmapData", {MarkBitmapData, FreeRecord<BitmapDataRecord>, nullptr, nullptr, {nullptr}}, nullptr, nullptr, kFreeImmediately};

void SetupBitmapClasses() {
    const RubyLibrary& ruby = Ruby();
    RubyDrawClasses& classes = Classes();

    const RubyValue data = DefineClass("BitmapData", classes.bitmapData);
    // Without an allocator scripts cannot create or dup a BitmapData, so each one comes from
    // Bitmap's lock with a record behind it.
    ruby.rb_undef_alloc_func(data);
    Method(data, "width", AnyArgs(DataWidth), 0);
    Method(data, "height", AnyArgs(DataHeight), 0);
    Method(data, "bpp", AnyArgs(DataBpp), 0);
    Method(data, "pixels", AnyArgs(DataPixels), 0);
    Method(data, "toArray", AnyArgs(DataToArray), 0);
    Method(data, "fromArray", AnyArgs(DataFromArray), 1);

    const RubyValue bitmap = DefineClass("Bitmap", classes.bitmap);
    ruby.rb_undef_alloc_func(bitmap);
    // Replaces the usual allocate and initialize pair, since the allocator is removed: the record
    // is built and wrapped in one step.
    ruby.rb_define_singleton_method(bitmap, "new", AnyArgs(BitmapNew), 1);
    Method(bitmap, "width", AnyArgs(BitmapWidth), -1);
    Method(bitmap, "height", AnyArgs(BitmapHeight), -1);
    Method(bitmap, "widthPixels", AnyArgs(BitmapWidthPixels), 0);
    Method(bitmap, "heightPixels", AnyArgs(BitmapHeightPixels), 0);
    Method(bitmap, "lock", AnyArgs(BitmapLock), 0);
    Method(bitmap, "unlock", AnyArgs(BitmapUnlock), 1);
    Method(bitmap, "_dump", AnyArgs(BitmapDump), 1);
    ruby.rb_define_singleton_method(bitmap, "_load", AnyArgs(BitmapLoad), 1);
}

}  // namespace RubyDraw

std::optional<std::unique_ptr<Gdiplus::Bitmap>> RubyBitmapFromDump(std::string_view text,
                                                                   const SchematicImageList& list) {
    // An empty optional means that there is no Bitmap to give, and _load turns it into nil. A
    // filled one may still hold a Bitmap without an image, which the script receives as an object.
    RubyBitmapDump dump = ParseRubyBitmap(text);
    switch (dump.kind) {
        case RubyBitmapDump::Kind::None:
            return std::nullopt;
        case RubyBitmapDump::Kind::Reference: {
            // The caller becomes the owner of the result, so it gets a copy and the list keeps its
            // own image. A position that yields no copy counts as no Bitmap.
            std::unique_ptr<Gdiplus::Bitmap> copy = CopyListedBitmap(list, dump.position);
            if (!copy) {
                return std::nullopt;
            }
            return copy;
        }
        case RubyBitmapDump::Kind::Bytes: {
            std::unique_ptr<Gdiplus::Bitmap> decoded = Gdiplus::DecodeCheckedImage(dump.bytes.data(), dump.bytes.size());
            if (decoded) {
                return decoded;
            }
            // Bytes that do not decode end up with the too long dumps below: a Bitmap without an
            // image, marked with an unknown format status.
            break;
        }
        case RubyBitmapDump::Kind::TooLong:
            break;
    }
    return Gdiplus::Bitmap::WithoutImage(GdiplusFlat::UnknownImageFormat);
}
