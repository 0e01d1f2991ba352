/*
 * Turns a text setting into the integer codes of a GDI+ string format, and builds the format
 * object from three such codes. The three readers pass their own word test to one shared helper,
 * which tries a number first and the words second. No state is kept between calls.
 */
#include "components/values/StringFormatWords.h"

#include "platform/crt/Parse.h"

namespace {

// The text's leading number when it is not 0; otherwise `words` of the
// upper-cased text.
template <typename Words>
int32_t NumberOrWords(const CString& text, Words words) {
    if (text.IsEmpty())
        return 0;
    // A result of 0 cannot tell "0" from a text without a number, so both go on to the words; "0"
    // holds none and still ends as 0.
    if (const int32_t number = CrtAtol(text.GetString()); number != 0)
        return number;
    CString upper = text;
    upper.MakeUpper();
    return words([&upper](const char* word) { return upper.Find(word) >= 0; });
}

}  // namespace

int32_t ReadStringFormatFlags(const CString& text) {
    return NumberOrWords(text, [](auto contains) {
        // Each word is tested once and stands for a different bit, so adding equals or-ing: "vert
        // nowrap" gives 2 + 4096 = 4098.
        int32_t flags = 0;
        if (contains("RIGHTTO"))
            flags += Gdiplus::StringFormatFlagsDirectionRightToLeft;
        if (contains("VERT"))
            flags += Gdiplus::StringFormatFlagsDirectionVertical;
        if (contains("NOWRAP"))
            flags += Gdiplus::StringFormatFlagsNoWrap;
        return flags;
    });
}

int32_t ReadStringFormatAlignment(const CString& text) {
    return NumberOrWords(text, [](auto contains) -> int32_t {
        // The centre test comes first and wins when several words occur: "right center" gives 1.
        if (contains("CENT"))
            return Gdiplus::StringAlignmentCenter;
        if (contains("RIGHT") || contains("FAR"))
            return Gdiplus::StringAlignmentFar;
        return Gdiplus::StringAlignmentNear;
    });
}

int32_t ReadStringFormatLineAlignment(const CString& text) {
    return NumberOrWords(text, [](auto contains) -> int32_t {
        if (contains("CENT"))
            return Gdiplus::StringAlignmentCenter;
        if (contains("BOTT") || contains("DOWN") || contains("FAR"))
            return Gdiplus::StringAlignmentFar;
        return Gdiplus::StringAlignmentNear;
    });
}

std::unique_ptr<Gdiplus::StringFormat> MakeStringFormat(int32_t flags, int32_t alignment, int32_t lineAlignment) {
    auto format = std::make_unique<Gdiplus::StringFormat>(0, 0);
    format->SetFormatFlags(flags);
    format->SetAlignment(static_cast<Gdiplus::StringAlignment>(alignment));
    format->SetLineAlignment(static_cast<Gdiplus::StringAlignment>(lineAlignment));
    return format;
}
