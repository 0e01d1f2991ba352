#include "platform/gdiplus/Font.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <memory>

#include "platform/mfc/Codepage.h"

namespace Gdiplus {

namespace {

struct StandIn {
    std::u16string_view name;
    std::u16string_view face;
};

constexpr std::array<StandIn, 3> kStandIns{{
    {u"Arial", u"Liberation Sans"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
}};

// What fontconfig gives for a family it does not know.
constexpr std::u16string_view kFallbackFamily = u"sans-serif";

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Family names compare without regard to ASCII case, as fontconfig and GDI+ do.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

bool FontconfigListsFamily(std::u16string_view name) {
    const std::string utf8 = Utf16ToUtf8(name);
    if (utf8.empty() || utf8.find('\0') != std::string::npos)
        return false;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        FcObjectSetDestroy);
    if (!pattern || !objects ||
        !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str())))
        return false;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                  FcFontSetDestroy);
    return fonts && fonts->nfont > 0;
}

}  // namespace

bool IsFontFamilyInstalled(std::u16string_view name) {
    if (FontconfigListsFamily(name))
        return true;
    for (const StandIn& standIn : kStandIns)
        if (SameName(name, standIn.name))
            return FontconfigListsFamily(standIn.face);
    return false;
}

FontFamily::FontFamily(std::u16string_view name) : m_name(name) {
    m_lastStatus = EnsureGdiplusStarted();
    if (m_lastStatus != Ok)
        return;
    // libgdiplus keeps a few kilobytes for every name it was ever given, and
    // names come from outside: an unknown one is not passed on, and its
    // fallback face is asked for by fontconfig's generic name.
    const bool installed = IsFontFamilyInstalled(m_name);
    const std::u16string_view nativeName = installed ? std::u16string_view(m_name) : kFallbackFamily;
    m_lastStatus = GdiplusFlat::GdipCreateFontFamilyFromName(std::u16string(nativeName).c_str(), nullptr, &m_family);
    if (m_lastStatus != Ok) {
        m_family = nullptr;
        return;
    }
    if (!installed)
        m_lastStatus = FontFamilyNotFound;
}

FontFamily::~FontFamily() {
    if (m_family != nullptr)
        GdiplusFlat::GdipDeleteFontFamily(m_family);
}

Font::Font(const FontFamily& family, float emSize, int style, Unit unit) : m_familyName(family.GetFamilyName()) {
    if (family.NativeFamily() == nullptr) {
        Keep(family.GetLastStatus() != Ok ? family.GetLastStatus() : InvalidParameter);
        return;
    }
    if (Keep(GdiplusFlat::GdipCreateFont(family.NativeFamily(), emSize, style, unit, &m_font)) != Ok) {
        m_font = nullptr;
        return;
    }
    Keep(family.GetLastStatus());
}

Font::~Font() {
    if (m_font != nullptr)
        GdiplusFlat::GdipDeleteFont(m_font);
}

Status Font::Keep(Status status) const {
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

float Font::GetSize() const {
    float size = 0.0f;
    if (m_font != nullptr)
        Keep(GdiplusFlat::GdipGetFontSize(m_font, &size));
    return size;
}

int Font::GetStyle() const {
    int style = FontStyleRegular;
    if (m_font != nullptr)
        Keep(GdiplusFlat::GdipGetFontStyle(m_font, &style));
    return style;
}

Unit Font::GetUnit() const {
    GdiplusFlat::GpUnit unit = UnitPixel;
    if (m_font != nullptr)
        Keep(GdiplusFlat::GdipGetFontUnit(m_font, &unit));
    return static_cast<Unit>(unit);
}

}  // namespace Gdiplus
