// Pens, fonts, font families and string formats over libgdiplus: what is set
// reads back through the library's own getters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"

namespace {

using namespace Gdiplus;

// The test walks one object through defaults, accepted settings and refused ones, so each block
// starts from what the previous block left behind.
TEST(GdiplusStringFormat, SettingsReadBackAndRefusedOnesKeepTheirDefault) {
    StringFormat format;
    EXPECT_EQ(format.GetLastStatus(), Ok);
    EXPECT_NE(format.NativeFormat(), nullptr);
    EXPECT_EQ(format.GetFormatFlags(), 0);
    EXPECT_EQ(format.GetAlignment(), StringAlignmentNear);

    EXPECT_EQ(format.SetFormatFlags(StringFormatFlagsNoWrap | StringFormatFlagsDirectionVertical), Ok);
    EXPECT_EQ(format.SetAlignment(StringAlignmentFar), Ok);
    EXPECT_EQ(format.SetLineAlignment(StringAlignmentCenter), Ok);
    // The two flags are separate bits that must both survive: 0x1000 for no wrapping plus 0x0002
    // for vertical text is 4096 + 2 = 4098.
    EXPECT_EQ(format.GetFormatFlags(), 4098);
    EXPECT_EQ(format.GetAlignment(), StringAlignmentFar);
    EXPECT_EQ(format.GetLineAlignment(), StringAlignmentCenter);
    EXPECT_EQ(format.GetLastStatus(), Ok);

    // 7 and -1 lie outside the three alignments. A refused setter must leave the value set above,
    // so Far is expected here and not the initial Near.
    EXPECT_EQ(format.SetAlignment(static_cast<StringAlignment>(7)), InvalidParameter);
    EXPECT_EQ(format.GetAlignment(), StringAlignmentFar);
    EXPECT_EQ(format.SetLineAlignment(static_cast<StringAlignment>(-1)), InvalidParameter);
    EXPECT_EQ(format.GetLineAlignment(), StringAlignmentCenter);
    // The failure stays recorded although GetLineAlignment was called after it. Reading a value
    // must not wipe an earlier error.
    EXPECT_EQ(format.GetLastStatus(), InvalidParameter);
}

TEST(GdiplusStringFormat, LiveCountFollowsConstructionAndDestruction) {
    // The counter is shared by the whole process, so the checks compare with its value at the
    // start instead of assuming zero.
    const int before = StringFormat::LiveCount();
    {
        auto first = std::make_unique<StringFormat>();
        StringFormat second(StringFormatFlagsNoWrap);
        EXPECT_EQ(second.GetFormatFlags(), StringFormatFlagsNoWrap);
        EXPECT_EQ(StringFormat::LiveCount(), before + 2);
        // One object dies early on the heap and the other at the closing brace, so the count goes
        // before + 2, before + 1, before.
        first.reset();
        EXPECT_EQ(StringFormat::LiveCount(), before + 1);
    }
    EXPECT_EQ(StringFormat::LiveCount(), before);
}

TEST(GdiplusPen, ColourWidthUnitAndDashStyleReadBack) {
    // Colours are packed as alpha, red, green, blue from the top byte down, so this is opaque red.
    Pen pen(0xFFFF0000, 2.5f);
    EXPECT_EQ(pen.GetLastStatus(), Ok);
    EXPECT_EQ(pen.GetColor(), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(pen.GetWidth(), 2.5f);
    EXPECT_EQ(pen.GetUnit(), UnitWorld);
    EXPECT_EQ(pen.GetDashStyle(), DashStyleSolid);
    // Solid is the default and comes last, which shows that a dashed pen can be turned back and
    // that the first step is a real change.
    for (DashStyle style : {DashStyleDash, DashStyleDot, DashStyleDashDot, DashStyleDashDotDot, DashStyleSolid}) {
        EXPECT_EQ(pen.SetDashStyle(style), Ok);
        EXPECT_EQ(pen.GetDashStyle(), style);
    }
    Pen pixels(0x80000000, 1.0f, UnitPixel);
    EXPECT_EQ(pixels.GetUnit(), UnitPixel);
    EXPECT_EQ(pixels.GetColor(), 0x80000000u);
}

TEST(GdiplusFont, KnownFamiliesAndTheirStandIns) {
    struct Case {
        const char16_t* name;
        Status status;
    };
    // Names match without regard to case, but only as a whole: "Arial Nonesuch" does not fall back
    // to a match on "Arial". An empty name counts as unknown.
    const Case cases[] = {
        {u"Arial", Ok},
        {u"arial", Ok},
        {u"Times New Roman", Ok},
        {u"Courier New", Ok},
        {u"Liberation Sans", Ok},
        {u"DejaVu Sans", Ok},
        {u"NoSuchFont", FontFamilyNotFound},
        {u"", FontFamilyNotFound},
        {u"Arial Nonesuch", FontFamilyNotFound},
    };
    for (const Case& c : cases) {
        const std::u16string name(c.name);
        const FontFamily family(name);
        // Narrowing one character at a time is enough for the message because the names in the
        // table are all ASCII.
        EXPECT_EQ(family.GetLastStatus(), c.status) << std::string(name.begin(), name.end());
        EXPECT_EQ(family.IsAvailable(), c.status == Ok);
        // The family reports the name that was asked for, even when another face stands in for it.
        EXPECT_EQ(family.GetFamilyName(), name);
        // The fallback face still gives a font.
        EXPECT_NE(family.NativeFamily(), nullptr);
        // The font takes over the family's status. An unknown name therefore gives a usable native
        // font together with FontFamilyNotFound, so a status other than Ok does not mean that the
        // font is missing.
        const Font font(family, 12.0f, FontStyleBold, UnitPixel);
        EXPECT_EQ(font.GetLastStatus(), c.status);
        EXPECT_NE(font.NativeFont(), nullptr);
        EXPECT_FLOAT_EQ(font.GetSize(), 12.0f);
        EXPECT_EQ(font.GetFamilyName(), name);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// libgdiplus keeps memory for every family name it is given; names from
// outside must not reach it one by one.
TEST(GdiplusFont, UnknownNamesCostNoMemoryThatStays) {
    // The lambda returns nothing because ASSERT_EQ leaves the function with a plain return. A
    // failure ends only this call, not the whole test.
    const auto unknownFamilies = [](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            std::u16string name = u"NoSuchFamily";
            for (char digit : std::to_string(i))
                name += static_cast<char16_t>(digit);
            const FontFamily family(name);
            const Font font(family, 10.0f, FontStyleRegular, UnitPixel);
            ASSERT_EQ(font.GetLastStatus(), FontFamilyNotFound);
        }
    };
    // The first fifty names trigger allocations that happen once, such as loading the fallback
    // face, so that they are not counted below.
    unknownFamilies(0, 50);
    const size_t before = __sanitizer_get_current_allocated_bytes();
    // Numbers 50 to 2049 do not repeat any warm-up name, so a cache keyed by name would have to
    // grow here.
    unknownFamilies(50, 2000);
    const size_t after = __sanitizer_get_current_allocated_bytes();
    // The limit of 524288 bytes over 2000 names allows about 262 bytes a name, which leaves room
    // for noise but not for a lasting family object each.
    EXPECT_LT(after, before + 512 * 1024) << after - before << " bytes stayed";
}
#endif

TEST(GdiplusFont, SizeStyleAndUnitReadBackAndOutliveTheFamily) {
    std::unique_ptr<Font> font;
    {
        // The family dies at the end of this block, before the font is examined. The font must
        // hold whatever it needs for its later answers, the family name included.
        const FontFamily family(u"Times New Roman");
        font = std::make_unique<Font>(family, 16.0f, FontStyleBoldItalic, UnitPixel);
    }
    EXPECT_EQ(font->GetLastStatus(), Ok);
    EXPECT_FLOAT_EQ(font->GetSize(), 16.0f);
    EXPECT_EQ(font->GetStyle(), FontStyleBoldItalic);
    EXPECT_EQ(font->GetUnit(), UnitPixel);
    EXPECT_EQ(font->GetFamilyName(), u"Times New Roman");
}

TEST(GdiplusFont, AnEmptySizeGivesNoFontAndItsStatus) {
    const FontFamily family(u"Arial");
    // Zero and negative sizes take the same path: no native font is made, unlike an unknown
    // family, where a fallback is used.
    for (float size : {0.0f, -3.0f}) {
        const Font font(family, size, FontStyleRegular, UnitPixel);
        EXPECT_EQ(font.GetLastStatus(), InvalidParameter) << size;
        EXPECT_EQ(font.NativeFont(), nullptr);
        // The refused size is not echoed: -3 reads back as 0, while the family name is still kept.
        EXPECT_EQ(font.GetSize(), 0.0f);
        EXPECT_EQ(font.GetFamilyName(), u"Arial");
    }
}

}  // namespace
