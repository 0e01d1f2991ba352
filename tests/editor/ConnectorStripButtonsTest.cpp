// The connector strip's buttons: where their icons go, how their states look,
// and the pictures judged by tests/oracles/pixels.py.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "drawing/DrawingHelpers.h"
#include "editor/ConnectorStripButtons.h"
#include "support/PixelOracle.h"

namespace {

using namespace Gdiplus;

// Opaque light grey. Tests that check pixels clear their bitmap to it, and Probe writes it into
// its line as the colour behind the drawing, so the two have to stay the same.
constexpr ARGB kBackground = 0xFFD8D8D8;

// Eight hex digits, alpha first, plus the terminator fill the nine characters exactly. The zero
// padding keeps the width fixed when alpha is small.
std::string Hex(ARGB colour) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

// Builds one "near" line for the pixel oracle. It ends in a newline so that callers can join lines
// into one text. Callers may pass a translucent colour as it stands, because the background goes
// along with it.
std::string Probe(int x, int y, ARGB colour, int tolerance, const std::string& name) {
    return "near " + std::to_string(x) + " " + std::to_string(y) + " " + Hex(colour) + " " + Hex(kBackground) + " " +
           std::to_string(tolerance) + " " + name + "\n";
}

// The oracle answers with its list of failures, so an empty string means that the figures hold. On
// a mismatch the figures are printed too, to show what was asked.
void ExpectOracleAgrees(Bitmap& bitmap, const std::string& figures, const char* name) {
    EXPECT_EQ(PixelOracleFailures(bitmap, figures), "") << name << ":\n"
                                                        << figures;
}

void ExpectRect(const RectF& actual, const RectF& expected, const std::string& name) {
    EXPECT_FLOAT_EQ(actual.X, expected.X) << name;
    EXPECT_FLOAT_EQ(actual.Y, expected.Y) << name;
    EXPECT_FLOAT_EQ(actual.Width, expected.Width) << name;
    EXPECT_FLOAT_EQ(actual.Height, expected.Height) << name;
}

// Each icon is centred in its button, then position and size are rounded to whole pixels. For the
// add icon the left edge is (22 - 11.2) / 2 = 5.4, so 5, and the size 11.2 becomes 11. The
// move-down button is narrower than it is high, so its icon is sized from the width 16: x is 4 +
// (16 - 7.6) / 2 = 8.2, so 8, and y is 92 + (22 - 8.44) / 2 = 98.78, so 99.
TEST(ConnectorStripButtons, IconsSitInTheirShareOfTheButton) {
    const RectF button(0, 0, 22, 22);
    CGOIOModifierAddBtn add(button, true);
    CGOIOModifierRemoveBtn remove(button, true);
    CGOIOModifierRenameBtn rename(button, true);
    CGOIOModifierMoveUpBtn up(button, true);
    CGOIOModifierMoveDownBtn down(RectF(4, 92, 16, 22), true);
    CGOIOModifierConnectorBtn type(2, RectF(26, 4, 22, 22), true);
    // The icon rectangles are copied into the table here, so the SetFramed calls further down do
    // not change what the loop compares.
    const struct {
        const char* name;
        RectF icon;
        RectF expected;
    } cases[] = {
        // c = 0.6 x 22 - 2 = 11.2
        {"add", add.GetIcon().GetRect(), {5, 5, 11, 11}},
        // c = 0.5 x 22 - 2 = 9; (22 - 9) / 2 = 6.5 rounds away from zero
        {"remove", remove.GetIcon().GetRect(), {7, 7, 9, 9}},
        // c = 0.6 x 16.5 - 2 = 7.9, 10.53 high
        {"rename", rename.GetIcon().GetRect(), {7, 6, 8, 11}},
        // c = 0.6 x 19.8 - 2 = 9.88, 10.98 high
        {"move up", up.Icon().GetRect(), {6, 6, 10, 11}},
        // c = 0.6 x 16 - 2 = 7.6, 8.44 high
        {"move down in the strip's column", down.Icon().GetRect(), {8, 99, 8, 8}},
        {"connector", type.Icon().GetRect(), {27, 5, 20, 20}},
    };
    for (const auto& c : cases)
        ExpectRect(c.icon, c.expected, c.name);

    // These numbers identify the buttons to other code: Layout in the strip's own test tells type
    // buttons from command buttons by 51 and lists the others by their negated number.
    EXPECT_EQ(add.GetType(), 52);
    EXPECT_EQ(remove.GetType(), 53);
    EXPECT_EQ(rename.GetType(), 54);
    EXPECT_EQ(up.GetType(), 55);
    EXPECT_EQ(down.GetType(), 56);
    EXPECT_EQ(type.GetType(), 51);
    EXPECT_EQ(up.Icon().GetType(), 57);
    EXPECT_EQ(type.Icon().GetType(), 49);

    // Without a frame the icon takes the whole square.
    add.SetFramed(false);
    ExpectRect(add.GetIcon().GetRect(), {0, 0, 22, 22}, "add unframed");
    rename.SetFramed(false);
    // The rename icon keeps its 3 to 4 shape without a frame: 22 high gives 16.5 wide, rounded to
    // 17, and the left edge (22 - 16.5) / 2 = 2.75 becomes 3.
    ExpectRect(rename.GetIcon().GetRect(), {3, 0, 17, 22}, "rename unframed");
}

// Disabled wins over the other states and gives 0.3. Otherwise checked and pressed count the same:
// 0.9 alone, 1.0 together with hot. Hot alone gives 0.75 and no state 0.7. Greyness is 0.33 when
// the button is idle or disabled and 0 as soon as it is hot, checked or pressed.
TEST(ConnectorStripButtons, ConnectorIconLookFollowsTheStates) {
    const struct {
        bool disabled, hot, checked, pressed;
        float opacity, greyness;
    } cases[] = {
        {true, false, false, false, 0.3f, 0.33f},
        {true, true, true, false, 0.3f, 0.33f},
        {true, true, false, true, 0.3f, 0.33f},
        {false, false, false, false, 0.7f, 0.33f},
        {false, true, false, false, 0.75f, 0.0f},
        {false, false, true, false, 0.9f, 0.0f},
        {false, false, false, true, 0.9f, 0.0f},
        {false, true, true, false, 1.0f, 0.0f},
        {false, true, false, true, 1.0f, 0.0f},
    };
    Bitmap bitmap(30, 30, PixelFormat32bppPARGB);
    Graphics graphics(bitmap);
    for (const auto& c : cases) {
        // A new button for each row, so no state carries over from the row before.
        CGOIOModifierConnectorBtn button(2, RectF(0, 0, 22, 22), true);
        button.SetDisabled(c.disabled);
        button.SetHot(c.hot);
        button.SetChecked(c.checked);
        button.SetPressed(c.pressed);
        // The icon's opacity and greyness are read only after a draw with all four states set, so
        // the check covers what was really used for drawing.
        button.Draw(graphics, 1.0f, PointF(0, 0));
        const std::string name = "disabled " + std::to_string(c.disabled) + " hot " + std::to_string(c.hot) +
                                 " checked " + std::to_string(c.checked) + " pressed " + std::to_string(c.pressed);
        EXPECT_FLOAT_EQ(button.Icon().GetOpacity(), c.opacity) << name;
        EXPECT_FLOAT_EQ(button.Icon().GetGreyness(), c.greyness) << name;
    }
}

// The straight colour a dimmed draw gives a symbol pixel.
ARGB Dimmed(ARGB pixel, float opacity, float greyness) {
    // The weights add up to one (k + 2m = 1), so a grey pixel keeps its value and the others move
    // towards grey. With greyness 0.33, k is about 0.602 and m about 0.199: opaque pure red at
    // opacity 0.3 becomes alpha 77, red 154, green 51 and blue 51.
    const float k = 1 / (1 + 2 * greyness);
    const float m = greyness * k;
    const float r = static_cast<float>((pixel >> 16) & 0xff);
    const float g = static_cast<float>((pixel >> 8) & 0xff);
    const float b = static_cast<float>(pixel & 0xff);
    // Clamping comes before the rounding, so the largest value is 255.5, which is cut to 255 and
    // cannot spill into the neighbouring channel when shifted.
    const auto channel = [](float value) { return static_cast<ARGB>(std::clamp(value, 0.0f, 255.0f) + 0.5f); };
    return channel(static_cast<float>(pixel >> 24) * opacity) << 24 | channel(k * r + m * (g + b)) << 16 |
           channel(k * g + m * (r + b)) << 8 | channel(k * b + m * (r + g));
}

TEST(ConnectorStripButtons, DisabledConnectorButtonIsFaintAndPartlyGrey) {
    ASSERT_NE(GetConnectorTypeSymbol(2), nullptr);
    Bitmap bitmap(60, 30, PixelFormat32bppPARGB);
    Graphics graphics(bitmap);
    graphics.Clear(kBackground);
    // The icon sits one pixel inside its button, so the symbol starts at (1, 5) here and at (31,
    // 5) for the disabled button. The probes below add these offsets.
    CGOIOModifierConnectorBtn enabled(2, RectF(0, 4, 22, 22), true);
    // Checked and hot together give full opacity and no greyness, so the symbol's pixels should
    // appear unchanged. The disabled button gets the same two states to show that they do not
    // brighten it.
    enabled.SetChecked(true);
    enabled.SetHot(true);
    CGOIOModifierConnectorBtn disabled(2, RectF(30, 4, 22, 22), true);
    disabled.SetDisabled(true);
    disabled.SetChecked(true);
    disabled.SetHot(true);
    // With no frame around either symbol, the probes can name kBackground as the colour behind it.
    enabled.SetFramed(false);
    disabled.SetFramed(false);
    enabled.Draw(graphics, 1.0f, PointF(0, 0));
    disabled.Draw(graphics, 1.0f, PointF(0, 0));

    // The picture of the symbol is the same for both; the disabled one shows it
    // at 30 % and a third of the way to grey.
    Bitmap* symbol = disabled.Icon().CachedBitmap();
    ASSERT_NE(symbol, nullptr);
    ASSERT_EQ(symbol->GetWidth(), 20u);
    std::string figures;
    int probes = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            ARGB pixel = 0;
            symbol->GetPixel(x, y, &pixel);
            // Only fully opaque pixels are used, so the symbol's own alpha plays no part in the
            // expected colour. The modulo keeps about a third of them, along diagonals, which
            // limits the number of probes.
            if ((pixel >> 24) != 0xff || ((x + y) % 3) != 0)
                continue;
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            figures += Probe(1 + x, 5 + y, pixel, 2, "enabled symbol pixel " + at);
            // The tolerance is one step wider than for the enabled symbol, because the expected
            // colour has already been rounded to bytes before it is blended.
            figures += Probe(31 + x, 5 + y, Dimmed(pixel, 0.3f, 0.33f), 3, "disabled symbol pixel " + at);
            ++probes;
        }
    }
    // A symbol with hardly any opaque pixels would leave the oracle nothing to judge and the test
    // would pass empty.
    ASSERT_GT(probes, 5);
    ExpectOracleAgrees(bitmap, figures, "connector buttons");
}

TEST(ConnectorStripButtons, ConnectorIconRebuildsItsPictureWhenThePixelSizeChanges) {
    Bitmap bitmap(60, 60, PixelFormat32bppPARGB);
    Graphics graphics(bitmap);
    CGOConnectorIcon icon(2, RectF(1, 1, 20, 20), true);
    // The builds column is a running total. Only one picture is kept, so going back to zoom 1
    // builds a third time. At zoom 1.04 the side is 20.8, cut to 20, which matches the kept
    // picture and builds nothing.
    const struct {
        float zoom;
        unsigned side;
        int builds;
    } steps[] = {{1.0f, 20, 1}, {1.0f, 20, 1}, {2.0f, 40, 2}, {2.0f, 40, 2}, {1.0f, 20, 3}, {1.04f, 20, 3}};
    for (const auto& step : steps) {
        icon.Draw(graphics, step.zoom, PointF(0, 0));
        ASSERT_NE(icon.CachedBitmap(), nullptr);
        EXPECT_EQ(icon.CachedBitmap()->GetWidth(), step.side) << step.zoom;
        EXPECT_EQ(icon.CachedBitmap()->GetHeight(), step.side) << step.zoom;
        EXPECT_EQ(icon.BitmapBuilds(), step.builds) << step.zoom;
    }
    // A type without a symbol draws nothing and keeps no picture.
    CGOConnectorIcon none(kConnectorTypeCount, RectF(1, 1, 20, 20), true);
    none.Draw(graphics, 1.0f, PointF(0, 0));
    EXPECT_EQ(none.CachedBitmap(), nullptr);
}

TEST(ConnectorStripButtons, MoveIconWithoutFillIsOnlyOutlined) {
    Bitmap bitmap(100, 40, PixelFormat32bppPARGB);
    Graphics graphics(bitmap);
    graphics.Clear(kBackground);
    // Smoothing is off so that edge pixels carry the plain outline colour, which the count lines
    // look for.
    SmoothingScope smoothing(graphics, false);
    CGOMoveConnectorIcon outlined(0, RectF(10, 5, 30, 30), 0xFF6E6E6E);
    CGOMoveConnectorIcon filled(1, RectF(60, 5, 30, 30), 0xFF6E6E6E);
    filled.SetFillColour(0xFFE1E1E1);
    outlined.Draw(graphics, 1.0f, PointF(0, 0));
    filled.Draw(graphics, 1.0f, PointF(0, 0));
    // The area boxes are chosen to lie wholly inside the triangles. In the upward one, the top row
    // of the box at y 22 is 17 of 30 pixels below the apex, where the triangle reaches about 8.5
    // pixels to either side of x 25; the box spans x 21 to 28.
    const std::string figures =
        // Up: apex (25, 5), base y 35; the inside around (25, 25) stays background.
        "area 21 22 8 8 " + Hex(kBackground) +
        " inside of the outlined triangle\n"
        "count 10 33 31 3 FF6E6E6E 8 20 200 base of the outlined triangle\n"
        // Down: apex (75, 35), base y 5; the inside around (75, 15) is the fill.
        "area 71 10 8 8 FFE1E1E1 inside of the filled triangle\n"
        "count 60 4 31 3 FF6E6E6E 8 20 200 base of the filled triangle\n";
    ExpectOracleAgrees(bitmap, figures, "move icons");
}

// Checked or pressed darkens the outline and leaves the fill alone. Disabled keeps both colours
// and only lowers their alpha to 0x96, so the outline still shows whether the button is checked.
TEST(ConnectorStripButtons, IconOutlinesFollowTheButtonStates) {
    const struct {
        bool disabled, checked, pressed;
        ARGB outline;
        ARGB fill;
    } cases[] = {
        {false, false, false, 0xFF969696, 0xFFE1E1E1},
        {false, true, false, 0xFF6E6E6E, 0xFFE1E1E1},
        {false, false, true, 0xFF6E6E6E, 0xFFE1E1E1},
        {true, false, false, 0x96969696, 0x96E1E1E1},
        {true, true, false, 0x966E6E6E, 0x96E1E1E1},
    };
    for (const auto& c : cases) {
        Bitmap bitmap(120, 30, PixelFormat32bppPARGB);
        Graphics graphics(bitmap);
        graphics.Clear(kBackground);
        // The buttons stand 30 pixels apart, so their icons are those of the layout test moved
        // sideways: remove {7, 7, 9, 9} becomes {37, 7, 9, 9}, the box of the count line below.
        CGOIOModifierAddBtn add(RectF(0, 0, 22, 22), true);
        CGOIOModifierRemoveBtn remove(RectF(30, 0, 22, 22), true);
        CGOIOModifierRenameBtn rename(RectF(60, 0, 22, 22), true);
        CGOIOModifierMoveUpBtn up(RectF(90, 0, 22, 22), true);
        // The list's type is spelled out because the four addresses have different pointer types,
        // from which the loop could not deduce a common one.
        for (CGOButton* button : std::initializer_list<CGOButton*>{&add, &remove, &rename, &up}) {
            // The frame's background is the base class's; only the icons are looked at.
            button->SetFramed(true);
            button->SetDisabled(c.disabled);
            button->SetChecked(c.checked);
            button->SetPressed(c.pressed);
            button->DrawContent(graphics, 1.0f, PointF(0, 0));
        }
        EXPECT_EQ(add.GetIcon().GetColour(), c.outline);
        EXPECT_EQ(up.Icon().GetFillColour(), c.fill);
        const std::string name = "_disabled" + std::to_string(c.disabled) + "_checked" + std::to_string(c.checked) +
                                 "_pressed" + std::to_string(c.pressed);
        // Add icon {5, 5, 11, 11}: its bar fills row 10 and column 10; the
        // N's first stroke fills column 7 of the rename icon {67, 6, 8, 11}.
        std::string figures = Probe(7, 10, c.outline, 2, "add bar" + name) +
                              Probe(10, 7, c.outline, 2, "add stem" + name) +
                              Probe(67, 14, c.outline, 3, "rename stroke" + name) +
                              // Move icon {96, 6, 10, 11}: fill inside, near the base.
                              Probe(101, 14, c.fill, 2, "move fill" + name) +
                              "count 37 7 9 9 " + Hex(kBackground) + " 0 10 70 remove cross leaves the corners" +
                              name + "\n";
        ExpectOracleAgrees(bitmap, figures, name.c_str());
    }
}

}  // namespace
