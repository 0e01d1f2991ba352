// GDI+ font families and fonts, each owning its native object.
//
// libgdiplus answers Ok for any family name and gives an unknown one its
// fallback face. Here a family is known when fontconfig lists a font of that
// name or of its metric-compatible stand-in (Arial, Times New Roman and
// Courier New are Liberation Sans, Serif and Mono); an unknown family and its
// fonts report FontFamilyNotFound and keep the fallback face, so text still
// draws. A family answers the name it was asked for.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"

namespace Gdiplus {

enum FontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

class FontFamily {
public:
    explicit FontFamily(std::u16string_view name);
    ~FontFamily();
    FontFamily(const FontFamily&) = delete;
    FontFamily& operator=(const FontFamily&) = delete;

    // The name asked for, not the face that stands in for it.
    const std::u16string& GetFamilyName() const { return m_name; }
    bool IsAvailable() const { return m_lastStatus == Ok; }
    // FontFamilyNotFound for a name no installed font carries.
    Status GetLastStatus() const { return m_lastStatus; }

    // Design units of the face: the em square, the ascent and the descent of a
    // line (0 without a native family).
    int GetEmHeight(int style) const;
    int GetCellAscent(int style) const;
    int GetCellDescent(int style) const;

    GdiplusFlat::GpFontFamily* NativeFamily() const { return m_family; }
    // Styles its stand-in face draws with whatever the font asks (Arial Black is bold).
    int AddedStyle() const { return m_addedStyle; }

private:
    std::u16string m_name;
    int m_addedStyle = 0;
    GdiplusFlat::GpFontFamily* m_family = nullptr;
    Status m_lastStatus = GdiplusFlat::Ok;
};

class Font {
public:
    // The font keeps what it needs of the family, which may go first.
    Font(const FontFamily& family, float emSize, int style, Unit unit);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // A font of its own with every setting of this one; one without a handle
    // (and this font's failure) when there is nothing to copy.
    std::unique_ptr<Font> Clone() const;
    float GetSize() const;
    int GetStyle() const;
    Unit GetUnit() const;
    const std::u16string& GetFamilyName() const { return m_familyName; }
    // The family's FontFamilyNotFound, or the last failure of a call.
    Status GetLastStatus() const { return m_lastStatus; }

    GdiplusFlat::GpFont* NativeFont() const { return m_font; }

private:
    Font() = default;
    Status Keep(Status status) const;

    std::u16string m_familyName;
    int m_addedStyle = 0;
    GdiplusFlat::GpFont* m_font = nullptr;
    mutable Status m_lastStatus = GdiplusFlat::Ok;
};

// Whether fontconfig lists a font of that family, or of its stand-in.
bool IsFontFamilyInstalled(std::u16string_view name);
// fontconfig's families and the Windows names whose stand-ins are installed,
// sorted; read once per process.
const std::vector<std::u16string>& InstalledFontFamilies();

}  // namespace Gdiplus
