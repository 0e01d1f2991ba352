// Bitmap dump texts as scripts hand them to Bitmap._load: references into a
// two-image list and image bytes in hexadecimal, decoded under the size caps.
// A reference gives a copy of that image or nothing; bytes give an image no
// larger than the caps, or one without an image.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "drawing/SchematicImageList.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/ImageHeader.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyDrawText.h"

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

SchematicImageList& TwoImages() {
    static SchematicImageList* list = [] {
        auto* made = new SchematicImageList();
        for (int side : {2, 3})
            made->Add(std::make_unique<CQVBitmap>(
                std::make_unique<Gdiplus::Bitmap>(side, side, Gdiplus::PixelFormat32bppPARGB)));
        return made;
    }();
    return *list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RubyBitmapDump dump = ParseRubyBitmap(text);
    auto bitmap = RubyBitmapFromDump(text, TwoImages());
    if (!bitmap) {
        Check(dump.kind == RubyBitmapDump::Kind::None || dump.kind == RubyBitmapDump::Kind::Reference);
        return 0;
    }
    Check(*bitmap != nullptr);
    const Gdiplus::Bitmap& image = **bitmap;
    if (dump.kind == RubyBitmapDump::Kind::Reference) {
        Check(image.GetWidth() == static_cast<unsigned>(dump.position + 2));
        return 0;
    }
    Check(dump.kind == RubyBitmapDump::Kind::Bytes);
    Check(Gdiplus::IsAcceptedImageSize(image.GetWidth(), image.GetHeight()) || image.GetWidth() == 0);
    return 0;
}
