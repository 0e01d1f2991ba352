// Colours to and from channel integers and hue, saturation and value.
#include <gtest/gtest.h>

#include <cstdint>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/ColourValues.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using ConnectorType::Colour;
using ConnectorType::Int;
using ConnectorType::String;

// Each test creates components by number on a bench, links sources to their inputs and pulls
// results from their outputs. Changing a source and pulling again is enough to see a new result,
// because every pull carries a new trigger id. The colour checks read through PullColour, the
// others through the bench's own pulls, and the last test follows triggers instead of values. The
// test framework builds a new fixture, and so a new bench, for each test, so no component carries
// over.
class ColourValues : public ::testing::Test {
protected:
    // A null answer is reported here and then read as 0, so the test goes on to its remaining
    // cases. Since 0 is also a valid colour, transparent black, the null check is what tells the
    // two apart.
    uint32_t PullColour(CInst* component) {
        const Gdiplus::ARGB* colour = component->m_outputs[0]->R2L_GetColor(bench.NewTriggerId(), 0);
        EXPECT_NE(colour, nullptr);
        return colour ? *colour : 0;
    }

    ComponentBench bench;
};

TEST_F(ColourValues, ColourToHsvGivesIntegersAndText) {
    struct Case {
        uint32_t colour;
        int hue, saturation, value;
        const char* text;
    };
    // The last but one case has hue 60 * (0 - 1) / 255, about -0.24, which is 359.76 after adding
    // a turn and rounds to 360, not 0. Greys have no dominant channel and give hue 0 and
    // saturation 0.
    const Case cases[] = {
        {0xFFFF0000, 0, 255, 255, "0,255,255"},
        {0xFF808080, 0, 0, 128, "0,0,128"},
        {0x00FFFF00, 60, 255, 255, "60,255,255"},  // alpha ignored
        {0xFF0000FF, 240, 255, 255, "240,255,255"},
        {0xFFFF0001, 360, 255, 255, "360,255,255"},  // just below a full turn rounds up
        {0xFF000000, 0, 0, 0, "0,0,0"},
    };
    CInst* hsv = bench.Create(1002);
    BenchSource* source = bench.Feed(hsv, 0, Colour);
    for (const Case& c : cases) {
        source->colour = c.colour;
        // Output 0 carries the text, so asking it for an integer gives 0 whatever the colour.
        EXPECT_EQ(hsv->R2L_GetInt(bench.NewTriggerId(), 0), 0) << std::hex << c.colour;
        EXPECT_EQ(bench.PullInt(hsv, 1), c.hue) << std::hex << c.colour;
        EXPECT_EQ(bench.PullInt(hsv, 2), c.saturation) << std::hex << c.colour;
        EXPECT_EQ(bench.PullInt(hsv, 3), c.value) << std::hex << c.colour;
        EXPECT_STREQ(bench.PullString(hsv, 0).GetString(), c.text) << std::hex << c.colour;
    }
    // A missing colour differs from black: the text is empty where black gives "0,0,0".
    source->colour.reset();
    EXPECT_EQ(bench.PullString(hsv, 0), CString());
    EXPECT_EQ(bench.PullInt(hsv, 3), 0);
}

TEST_F(ColourValues, HsvToColourFromTextOrIntInputs) {
    struct Case {
        const char* text;
        int hue, saturation, value;
        uint32_t expected;
    };
    // The text wins when it splits into three parts. Its rows mostly leave the integers at 0, so a
    // wrong fallback would show as black. Level 300 is 256 + 44, hence 2C, and hue -120 wraps to
    // 240. Hue 2147483647 leaves 127 after whole turns; that row compares against HsvToColour
    // itself, so it tests only the wrapping.
    const Case cases[] = {
        {"60,255,255", 0, 0, 0, 0xFFFFFF00},
        {"0,0,255", 0, 0, 0, 0xFFFFFFFF},
        {"240,255,255", 0, 0, 0, 0xFF0000FF},
        {"360,255,255", 0, 0, 0, 0xFFFF0000},
        {"-120,255,255", 0, 0, 0, 0xFF0000FF},
        {" 120 ,\r\n 255, 255 ", 0, 0, 0, 0xFF00FF00},
        {"10,20", 0, 255, 255, 0xFFFF0000},  // not three parts: the Int inputs
        {"", 120, 255, 255, 0xFF00FF00},
        {"a,b,c", 240, 255, 255, 0xFF000000},  // three parts that read as 0
        {"", 0, 0, 0, 0xFF000000},
        // Saturation and value are not clamped: each level keeps its low byte.
        {"0,255,300", 0, 0, 0, 0xFF2C0000},
        // Hues of any size wrap by whole turns, and huge levels keep a defined byte.
        {"", 2147483647, 255, 255, HsvToColour(2147483647 % 360, 255, 255)},
        {"", 0, 255, 2147483647, 0xFF000000},
        {"", -2147483647 - 1, 0, 255, 0xFFFFFFFF},
    };
    CInst* make = bench.Create(1003);
    BenchSource* text = bench.Feed(make, 0, String);
    BenchSource* ints[] = {bench.Feed(make, 1, Int), bench.Feed(make, 2, Int), bench.Feed(make, 3, Int)};
    // One component serves all rows, so each row writes all four sources and leaves nothing from
    // the row before.
    for (const Case& c : cases) {
        text->stringValue = c.text;
        ints[0]->intValue = c.hue;
        ints[1]->intValue = c.saturation;
        ints[2]->intValue = c.value;
        EXPECT_EQ(PullColour(make), c.expected) << c.text << " " << c.hue << "," << c.saturation << "," << c.value;
    }
}

TEST_F(ColourValues, IntToColourKeepsLowBytesAndColourToIntSplits) {
    CInst* make = bench.Create(64);
    EXPECT_EQ(PullColour(make), 0u);  // unlinked: transparent black
    // Pins run alpha, red, green, blue. Red 300 keeps its low byte, 44 or 2C, instead of stopping
    // at 255.
    const int32_t channels[] = {255, 300, 0, 0};
    for (int pin = 0; pin < 4; ++pin)
        bench.Feed(make, pin, Int)->intValue = channels[pin];
    EXPECT_EQ(PullColour(make), 0xFF2C0000u);

    CInst* split = bench.Create(223);
    BenchSource* colour = bench.Feed(split, 0, Colour);
    colour->colour = 0x80FF4020;
    // The bytes 80, FF, 40 and 20 come out in pin order; the fifth entry asks for a pin past the
    // four channels and expects 0.
    const int32_t expected[] = {128, 255, 64, 32, 0};
    for (int pin = 0; pin < 5; ++pin)
        EXPECT_EQ(split->R2L_GetInt(bench.NewTriggerId(), pin), expected[pin]) << pin;
    colour->colour.reset();
    EXPECT_EQ(bench.PullInt(split, 1), 0);
}

TEST_F(ColourValues, TriggersPassOnWithTheirId) {
    struct Case {
        int id;
        int inputType;
        std::vector<int> outputs;
    };
    const Case cases[] = {{64, Int, {0}}, {1003, String, {0}}, {223, Colour, {0, 1, 2, 3}}, {1002, Colour, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        CInst* component = bench.Create(c.id);
        BenchSource* source = bench.Feed(component, 0, c.inputType);
        TriggerRecorder* out = c.outputs.size() == 1 ? bench.Watch(component, {0}) : bench.Watch(component, {0, 1, 2, 3});
        const uint32_t id = source->Fire();
        // Sending the same id a second time must pass again, so a component may not drop an id it
        // has already seen. With four outputs that makes 8 arrivals, all with the one id.
        source->FireWith(id);
        EXPECT_EQ(out->arrivals.size(), 2 * c.outputs.size()) << c.id;
        EXPECT_EQ(out->Ids(), std::vector<uint32_t>(2 * c.outputs.size(), id)) << c.id;
    }
}

}  // namespace
