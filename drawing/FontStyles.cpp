/*
 * Maps a style number to a family, a font style and a fallback, then builds the font from the
 * first family if it is installed and from the fallback if not.
 */
#include "drawing/FontStyles.h"

#include <string_view>

namespace {

// The views point at string literals, which last for the whole program, so the record can be
// returned by value.
struct StyleFont {
    std::u16string_view family;
    int style;
    std::u16string_view fallback;
};

StyleFont FontOfStyle(int style) {
    using namespace Gdiplus;
    switch (style) {
        case 1:
        case 2:
        case 8:
            return {u"Segoe UI", FontStyleBold, u"Arial"};
        case 5:
        case 16:
        case 17:
        case 19:
            return {u"Segoe UI Black", FontStyleRegular, u"Arial"};
        case 6:
            return {u"Segoe UI", FontStyleItalic, u"Arial"};
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 21:
        case 23:
            return {u"Arial", FontStyleRegular, u"Arial"};
        case 24:
            return {u"Consolas", FontStyleRegular, u"Times New Roman"};
        case 25:
            return {u"Arial", FontStyleBold, u"Arial"};
        default:
            // Numbers in 0..25 without a case of their own, such as 0, 3 or 7, get Segoe UI;
            // negative ones and those above 25 get Arial.
            if (style >= 0 && style <= 25)
                return {u"Segoe UI", FontStyleRegular, u"Arial"};
            return {u"Arial", FontStyleRegular, u"Arial"};
    }
}

}  // namespace

std::unique_ptr<Gdiplus::Font> CreateFontForStyle(int style, float emSize) {
    const StyleFont wanted = FontOfStyle(style);
    Gdiplus::FontFamily family(wanted.family);
    if (!family.IsAvailable()) {
        Gdiplus::FontFamily fallback(wanted.fallback);
        // The size and the bold or italic style carry over to the fallback; only the family
        // changes.
        return std::make_unique<Gdiplus::Font>(fallback, emSize, wanted.style, Gdiplus::UnitPixel);
    }
    return std::make_unique<Gdiplus::Font>(family, emSize, wanted.style, Gdiplus::UnitPixel);
}
