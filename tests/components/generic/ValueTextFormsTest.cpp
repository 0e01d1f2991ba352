// The text forms of values: colours, areas, fonts, pens, string formats and
// arrays from text, edit numbers and booleans both ways, MIDI messages as text.
#include "components/generic/ValueTextForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "engine/MidiMessage.h"

namespace {

// Four parts in brackets are alpha, red, green and blue; otherwise the text must be a known name.
// Whatever is neither gives opaque white, so a caller cannot tell bad text from white.
TEST(ValueTextForms, Colours) {
    struct Case {
        const char* text;
        Gdiplus::ARGB expected;
    };
    // Parts are clamped to 0..255: 300 becomes FF and -5 becomes 00. An empty or unreadable part
    // counts as 0, but three or five parts void the whole text. Names ignore case, and a leading t
    // lowers alpha to 80. Spaces are allowed inside the brackets, not around the text.
    const Case cases[] = {
        {"(128:255:0:0)", 0x80FF0000},
        {"((255:0:0:0))", 0xFF000000},
        {"(255:0:0)", 0xFFFFFFFF},
        {"()", 0xFFFFFFFF},
        {"(((", 0xFFFFFFFF},
        {"(300:-5:10:20)", 0xFF000A14},
        {"( 1 : 2 : 3 : 4 )", 0x01020304},
        {"(1:2:3:4:5)", 0xFFFFFFFF},
        {"(1:2:3:)", 0x01020300},
        {"(0:0:0:0)", 0x00000000},
        {"(9999999999:x:0:0)", 0xFF000000},
        {"tgrey", 0x80808080},
        {"RED", 0xFFFF0000},
        {"Black", 0xFF000000},
        {"tblack", 0x80000000},
        {"TWhite", 0x80FFFFFF},
        {"green", 0xFF00FF00},
        {"TGREEN", 0x8000FF00},
        {"blue", 0xFF0000FF},
        {"tblue", 0x800000FF},
        {"yellow", 0xFFFFFF00},
        {"tyellow", 0x80FFFF00},
        {"grey", 0xFF808080},
        {"tred", 0x80FF0000},
        {" RED", 0xFFFFFFFF},
        {"RED ", 0xFFFFFFFF},
        {"GRAY", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
        {" (1:2:3:4)", 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColourText(c.text), c.expected) << c.text;
}

// The order is x, y, width, height. With fewer than four parts the last one is still the height
// and the others fill from x, so "1,2" gives x 1 and height 2, and "1,2,3" leaves the width 0.
TEST(ValueTextForms, Areas) {
    struct Case {
        const char* text;
        Gdiplus::RectF expected;
    };
    // Spaces around a part are ignored, unreadable or empty parts are 0, parts after the fourth
    // are dropped, and a number too large for a float becomes infinity.
    const Case cases[] = {
        {"1,2", {1, 0, 0, 2}},
        {"", {0, 0, 0, 0}},
        {"5", {0, 0, 0, 5}},
        {"10,20,30,40", {10, 20, 30, 40}},
        {" 1.5 , 2.5 , 3 , 4 ", {1.5f, 2.5f, 3, 4}},
        {"1,2,3,4,5", {1, 2, 3, 4}},
        {"1,2,3", {1, 2, 0, 3}},
        {",,,", {0, 0, 0, 0}},
        {"a,b,c,d", {0, 0, 0, 0}},
        {"1e3,-2,,1e40", {1000, -2, 0, std::numeric_limits<float>::infinity()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAreaText(c.text), c.expected) << c.text;
}

// The parts are family, size and style. The size is a factor on the zoom, 2 at zoom 8 giving 16,
// and is 1 when left out.
TEST(ValueTextForms, Fonts) {
    struct Case {
        const char* text;
        float zoom;
        std::u16string family;
        float emSize;
        int style;
        Gdiplus::Status status;
    };
    // Style bits add up: bold 1, italic 2, underline 4, strikeout 8, so "STRIKE underline" is 12
    // and a plain 6 is italic with underline. The words are found whatever separates them. Only
    // wholly empty text falls back to Arial; in ",2" the family is empty and not found. The single
    // byte E9 becomes U+00E9, so names are not read as UTF-8.
    const Case cases[] = {
        {"Times New Roman,2,bold italic", 8, u"Times New Roman", 16, 3, Gdiplus::Ok},
        {"Arial,1,6", 8, u"Arial", 8, 6, Gdiplus::Ok},
        {"", 10, u"Arial", 10, 0, Gdiplus::Ok},
        {"Courier New", 4, u"Courier New", 4, 0, Gdiplus::Ok},
        {"Arial,1.5,STRIKE underline", 10, u"Arial", 15, 12, Gdiplus::Ok},
        {"Arial,1,Italic-Bold", 10, u"Arial", 10, 3, Gdiplus::Ok},
        {"Arial,1,plain", 10, u"Arial", 10, 0, Gdiplus::Ok},
        {"NoSuchFont", 8, u"NoSuchFont", 8, 0, Gdiplus::FontFamilyNotFound},
        {"NoSuchFont,2,bold", 8, u"NoSuchFont", 16, 1, Gdiplus::FontFamilyNotFound},
        {",2", 8, u"", 16, 0, Gdiplus::FontFamilyNotFound},
        {"Caf\xE9", 8, u"Caf\u00E9", 8, 0, Gdiplus::FontFamilyNotFound},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Gdiplus::Font> font = ParseFontText(c.text, c.zoom);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetFamilyName(), c.family) << c.text;
        EXPECT_FLOAT_EQ(font->GetSize(), c.emSize) << c.text;
        EXPECT_EQ(font->GetStyle(), c.style) << c.text;
        // Pixels, because the zoom is already part of the size.
        EXPECT_EQ(font->GetUnit(), Gdiplus::UnitPixel) << c.text;
        EXPECT_EQ(font->GetLastStatus(), c.status) << c.text;
        // Unknown families still give a font to draw with.
        EXPECT_NE(font->NativeFont(), nullptr) << c.text;
    }
    // A size GDI+ refuses gives a font object without a native font.
    const std::unique_ptr<Gdiplus::Font> empty = ParseFontText("Arial,0", 8);
    // The object itself still exists, so callers must look at the status or the native font and
    // not only at the pointer.
    EXPECT_EQ(empty->GetLastStatus(), Gdiplus::InvalidParameter);
    EXPECT_EQ(empty->NativeFont(), nullptr);
}

// The parts are colour, width and dash. The colour argument works both ways: it supplies the
// colour when the text is empty and receives the one that was used.
TEST(ValueTextForms, Pens) {
    struct Case {
        const char* text;
        float zoom;
        Gdiplus::ARGB colourBefore;
        Gdiplus::ARGB colourAfter;
        float width;
        Gdiplus::DashStyle dash;
    };
    // A given width is multiplied by the zoom, 0.5 at 8 giving 4; without one the pen gets a fifth
    // of the zoom, 2 at 10 and 1 at 5. Dashes go by full name or by number 1 to 4. A longer word
    // such as "dashes" or a number out of range gives a solid line.
    const Case cases[] = {
        {"RED", 10, 0xFF123456, 0xFFFF0000, 2, Gdiplus::DashStyleSolid},
        {"", 10, 0xFF123456, 0xFF123456, 2, Gdiplus::DashStyleSolid},
        {"", 5, 0x11223344, 0x11223344, 1, Gdiplus::DashStyleSolid},
        {"BLUE,0.5,dot", 8, 0, 0xFF0000FF, 4, Gdiplus::DashStyleDot},
        {"(128:0:255:0),2,1", 1, 0, 0x8000FF00, 2, Gdiplus::DashStyleDash},
        {"red,1,DashDot", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleDashDot},
        {"red,1,4", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleDashDotDot},
        {"red,1,dashdotdot", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleDashDotDot},
        {"red,1,3", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleDashDot},
        {"red,1,2", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleDot},
        {"red,1,dashes", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleSolid},
        {"red,1,9", 1, 0, 0xFFFF0000, 1, Gdiplus::DashStyleSolid},
        // A named part that is no colour gives white, as the colour form does.
        {",3", 2, 0xFF000000, 0xFFFFFFFF, 6, Gdiplus::DashStyleSolid},
    };
    for (const Case& c : cases) {
        // A copy for each case, since the call writes to it.
        Gdiplus::ARGB colour = c.colourBefore;
        const std::unique_ptr<Gdiplus::Pen> pen = ParsePenText(c.text, c.zoom, colour);
        ASSERT_NE(pen, nullptr);
        // The colour handed back and the pen's own colour must agree.
        EXPECT_EQ(colour, c.colourAfter) << c.text;
        EXPECT_EQ(pen->GetColor(), c.colourAfter) << c.text;
        EXPECT_FLOAT_EQ(pen->GetWidth(), c.width) << c.text;
        EXPECT_EQ(pen->GetUnit(), Gdiplus::UnitWorld) << c.text;
        EXPECT_EQ(pen->GetDashStyle(), c.dash) << c.text;
        EXPECT_EQ(pen->GetLastStatus(), Gdiplus::Ok) << c.text;
    }
}

// The parts are flags, alignment and line alignment, each given by name or by number. Flag names
// combine: right-to-left 1 and vertical 2 make 3.
TEST(ValueTextForms, StringFormats) {
    struct Case {
        const char* text;
        int flags;
        Gdiplus::StringAlignment alignment;
        Gdiplus::StringAlignment lineAlignment;
        Gdiplus::Status status;
    };
    using Gdiplus::StringAlignmentCenter;
    using Gdiplus::StringAlignmentFar;
    using Gdiplus::StringAlignmentNear;
    // A lone "right" stands in the flags part, where it means nothing, so the text stays near.
    // "middle" is not a known line alignment either. An alignment of 7 is refused and stays near;
    // the line alignment after it still applies, and the status goes on reporting the refusal.
    const Case cases[] = {
        {"NOWRAP,CENTER,BOTTOM", 4096, StringAlignmentCenter, StringAlignmentFar, Gdiplus::Ok},
        {"4096,2,1", 4096, StringAlignmentFar, StringAlignmentCenter, Gdiplus::Ok},
        {"", 0, StringAlignmentNear, StringAlignmentNear, Gdiplus::Ok},
        {"right", 0, StringAlignmentNear, StringAlignmentNear, Gdiplus::Ok},
        {"RightToLeft vertical,far,down", 3, StringAlignmentFar, StringAlignmentFar, Gdiplus::Ok},
        {",Centre,middle", 0, StringAlignmentCenter, StringAlignmentNear, Gdiplus::Ok},
        {"0,7,1", 0, StringAlignmentNear, StringAlignmentCenter, Gdiplus::InvalidParameter},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Gdiplus::StringFormat> format = ParseStringFormatText(c.text);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->GetFormatFlags(), c.flags) << c.text;
        EXPECT_EQ(format->GetAlignment(), c.alignment) << c.text;
        EXPECT_EQ(format->GetLineAlignment(), c.lineAlignment) << c.text;
        EXPECT_EQ(format->GetLastStatus(), c.status) << c.text;
    }
}

// Blank text gives null, while any other text gives at least one element. Empty parts count, so a
// trailing comma adds a 0 or an empty string.
TEST(ValueTextForms, Arrays) {
    const auto floats = [](const char* text) { return ParseFloatArrayText(text); };
    EXPECT_EQ(*floats("1, 2,,3.5"), (std::vector<float>{1, 2, 0, 3.5f}));
    EXPECT_EQ(*floats("1,"), (std::vector<float>{1, 0}));
    EXPECT_EQ(*floats("x"), (std::vector<float>{0}));
    // A line break separates values as a comma does, but a comma followed by a line break
    // separates only once, or a 0 would appear before the 3.
    EXPECT_EQ(*floats("1\r\n2,\r\n3"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(floats(""), nullptr);
    EXPECT_EQ(floats("  "), nullptr);
    // Fractions are cut towards zero, not rounded down: -2.5 becomes -2. Values out of range stop
    // at the nearest limit.
    EXPECT_EQ(*ParseIntArrayText("1.9,-2.5"), (std::vector<int32_t>{1, -2}));
    EXPECT_EQ(*ParseIntArrayText("99999999999,-99999999999"), (std::vector<int32_t>{INT32_MAX, INT32_MIN}));
    EXPECT_EQ(ParseIntArrayText(""), nullptr);
    // Only the outer spaces of a part are trimmed; the one inside "c d" stays.
    EXPECT_EQ(*ParseStringArrayText(" a , b ,, c d "), (std::vector<CString>{"a", "b", "", "c d"}));
    EXPECT_EQ(*ParseStringArrayText("1,"), (std::vector<CString>{"1", ""}));
    EXPECT_EQ(ParseStringArrayText(""), nullptr);
}

// Edit text is worked out as an expression, with suffixes such as k for a thousand. The division
// is not an integer one: 7/2 is 3.5, and the Int form cuts that to 3 afterwards.
TEST(ValueTextForms, EditNumbers) {
    struct Case {
        const char* text;
        float asFloat;
        int32_t asInt;
    };
    // Unlike the array form, an Int out of range becomes INT32_MIN whatever its sign, and so does
    // infinity. 2147483647 shows that the Int form does not pass through float, which would round
    // it up to 2147483648.
    const Case cases[] = {
        {"abc", 0, 0},
        {"", 0, 0},
        {"3.9", 3.9f, 3},
        {"-2.5", -2.5f, -2},
        {"2*3+1", 7, 7},
        {"7/2", 3.5f, 3},
        {"1k", 1000, 1000},
        {"1e10", 1e10f, INT32_MIN},
        {"-1e10", -1e10f, INT32_MIN},
        {"2147483647", 2147483648.0f, INT32_MAX},
        {"1/0", std::numeric_limits<float>::infinity(), INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseEditFloat(c.text), c.asFloat) << c.text;
        EXPECT_EQ(ParseEditInt(c.text), c.asInt) << c.text;
    }
    // Equal only in double precision; a result narrowed to float would differ from 3.9.
    EXPECT_EQ(ParseEditNumber("3.9"), 3.9);
    // NaN is not equal to itself, so this case cannot sit in the table above.
    EXPECT_TRUE(std::isnan(ParseEditFloat("0/0")));
    EXPECT_EQ(ParseEditInt("0/0"), INT32_MIN);
    // Nesting this deep is given up and answers 0, although the brackets balance around a 1.
    EXPECT_EQ(ParseEditNumber(CString(std::string(300, '(') + "1" + std::string(300, ')'))), 0.0);
}

// Just the exact spelling that FormatEditBoolean writes reads back as true; another case, added
// spaces or "1" all read as false.
TEST(ValueTextForms, EditBooleansAndTexts) {
    EXPECT_TRUE(ParseEditBoolean("True"));
    for (const char* text : {"true", "TRUE", " True", "True ", "1", "yes", ""})
        EXPECT_FALSE(ParseEditBoolean(text)) << text;
    EXPECT_EQ(FormatEditBoolean(true), "True");
    EXPECT_EQ(FormatEditBoolean(false), "False");
    EXPECT_EQ(FormatEditInt(-42), "-42");
    EXPECT_EQ(FormatEditInt(INT32_MIN), "-2147483648");

    Preferences& preferences = GetPreferences();
    // The preferences are shared by the whole program, so the setting is put back at the end. The
    // checks between do not stop the test when they fail, so that last line is still reached.
    const bool kept = preferences.m_displayExactFloats;
    preferences.m_displayExactFloats = false;
    // Six significant digits here, eight once exact floats are on: 123456.789 gives 123457, then
    // 123456.79. Trailing zeros are dropped and the exponent has three digits in both modes.
    EXPECT_EQ(FormatEditFloat(1e20f), "1e+020");
    EXPECT_EQ(FormatEditFloat(0.1f), "0.1");
    EXPECT_EQ(FormatEditFloat(3.0f), "3");
    EXPECT_EQ(FormatEditFloat(0.3f), "0.3");
    EXPECT_EQ(FormatEditFloat(123456.789f), "123457");
    preferences.m_displayExactFloats = true;
    EXPECT_EQ(FormatEditFloat(0.3f), "0.30000001");
    EXPECT_EQ(FormatEditFloat(123456.789f), "123456.79");
    EXPECT_EQ(FormatEditFloat(1e20f), "1e+020");
    preferences.m_displayExactFloats = kept;
}

TEST(ValueTextForms, MidiMessages) {
    struct Case {
        uint8_t status;
        uint8_t channel;
        uint8_t data1;
        uint8_t data2;
        const char* expected;  // null: no text
    };
    // The upper half of the status byte picks the name, and the channel is printed as given. Pitch
    // bend shows the second data byte alone: 0x40 gives 64 and the 0x7F is left out. Kinds without
    // a name give no text at all.
    const Case cases[] = {
        {0x90, 1, 60, 100, "NOTEON note=60 vel=100 ch=1"},
        {0x80, 16, 60, 0, "NOTEOFF note=60 vel=0 ch=16"},
        {0xB0, 2, 7, 127, "CC data1=7 data2=127 ch=2"},
        {0xC0, 5, 3, 0, "PROGCHG data1=3 data2=0 ch=5"},
        {0xD0, 1, 64, 0, "ATOUCH data1=64 data2=0 ch=1"},
        {0xE0, 3, 0x7F, 0x40, "PBEND bend=64 ch=3"},
        {0xA0, 1, 60, 10, nullptr},
        {0xF0, 0, 0, 0, nullptr},
        {0x00, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // No value is kept apart from an empty string. The status is widened to int in the
        // messages below because a byte would be printed as a character.
        const std::optional<CString> text = MidiMessageToText(MidiMessage(c.status, c.channel, c.data1, c.data2));
        if (c.expected == nullptr)
            EXPECT_FALSE(text.has_value()) << int{c.status};
        else
            EXPECT_EQ(text, CString(c.expected)) << int{c.status};
    }
}

}  // namespace
