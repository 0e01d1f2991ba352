// Text formatting: the string format built from setting texts, and one number
// formatted with a format text that may come from anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstTextFormatting.h"
#include "components/values/StringFormatWords.h"
#include "platform/crt/Arithmetic.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// All three readers accept a number or words. Leading blanks are skipped and reading stops at the
// first character that is no digit, so "  -3x" gives -3. A text that does not begin with a number,
// or begins with 0, is searched for words: "0 vert" gives flag 2.
TEST(StringFormatWords, NumbersOrWordsInTheOrderOfTheTests) {
    struct Case {
        const char* text;
        int32_t flags;
        int32_t alignment;
        int32_t lineAlignment;
    };
    // Flags add up: "vertical, nowrap" is 2 + 4096 = 4098, and right to left adds 1 more for 4099.
    // For alignments one word wins: "CENTER RIGHT" gives 1 because centre comes before right, and
    // "RightToLeft" gives 2 because right comes before left.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"vertical, nowrap", 4098, 0, 0},
        {"4096", 4096, 4096, 4096},
        {"  -3x", -3, -3, -3},
        {"0 vert", 2, 0, 0},
        {"RightToLeft", 1, 2, 0},
        {"right", 0, 2, 0},
        {"Center", 0, 1, 1},
        {"Centre", 0, 1, 1},
        {"CENTER RIGHT", 0, 1, 1},
        {"left", 0, 0, 0},
        {"far", 0, 2, 2},
        {"bottom", 0, 0, 2},
        {"down", 0, 0, 2},
        {"middle", 0, 0, 0},
        {"top", 0, 0, 0},
        {"NoWrap RightToLeft Vertical", 4099, 2, 0},
        {"x4096", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each text goes through all three readers, which also shows what a reader ignores:
        // "bottom" moves only the line alignment and "right" only the horizontal one.
        EXPECT_EQ(ReadStringFormatFlags(c.text), c.flags) << c.text;
        EXPECT_EQ(ReadStringFormatAlignment(c.text), c.alignment) << c.text;
        EXPECT_EQ(ReadStringFormatLineAlignment(c.text), c.lineAlignment) << c.text;
    }
}

class TextFormatting : public ::testing::Test {
protected:
    ComponentBench bench;
};

// The three setting texts travel from the sources through the component into a GDI+ object, and
// the expectations are read back from that object. This covers both the reading of the words and
// what GDI+ makes of the numbers.
TEST_F(TextFormatting, StringFormatTakesItsSettingsThroughGdiplus) {
    struct Case {
        const char* flags;
        const char* horizontal;
        const char* vertical;
        int32_t expectedFlags;
        Gdiplus::StringAlignment alignment;
        Gdiplus::StringAlignment lineAlignment;
        Gdiplus::Status status;
    };
    const Case cases[] = {
        {"vertical, nowrap", "Center", "bottom", 4098, Gdiplus::StringAlignmentCenter, Gdiplus::StringAlignmentFar,
         Gdiplus::Ok},
        {"RightToLeft", "right", "middle", 1, Gdiplus::StringAlignmentFar, Gdiplus::StringAlignmentNear, Gdiplus::Ok},
        {"", "", "", 0, Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentNear, Gdiplus::Ok},
        {"4096", "2", "1", 4096, Gdiplus::StringAlignmentFar, Gdiplus::StringAlignmentCenter, Gdiplus::Ok},
        // GDI+ refuses the alignment: it stays near, the object keeps the status.
        {"", "7", "down", 0, Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentFar, Gdiplus::InvalidParameter},
    };
    auto* component = bench.Create<CInstStringFormat>(216);
    ASSERT_NE(component, nullptr);
    BenchSource* flags = bench.Feed(component, 0, ConnectorType::String);
    BenchSource* horizontal = bench.Feed(component, 1, ConnectorType::String);
    BenchSource* vertical = bench.Feed(component, 2, ConnectorType::String);
    for (const Case& c : cases) {
        flags->stringValue = c.flags;
        horizontal->stringValue = c.horizontal;
        vertical->stringValue = c.vertical;
        // The component owns the format, so the test does not delete it. The pointer is good only
        // until the next pull, which replaces the object.
        const Gdiplus::StringFormat* format = component->R2L_GetStringFormat(bench.NewTriggerId(), 0);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->GetFormatFlags(), c.expectedFlags) << c.flags;
        EXPECT_EQ(format->GetAlignment(), c.alignment) << c.horizontal;
        EXPECT_EQ(format->GetLineAlignment(), c.lineAlignment) << c.vertical;
        // A refused value does not stop the other settings: with "7" and "down" the status is
        // InvalidParameter, yet the line alignment is still far.
        EXPECT_EQ(format->GetLastStatus(), c.status) << c.horizontal;
    }
}

// A plain TEST with its own bench, since the bench of a fixture would still be alive at the last
// count. The inner block ends the bench, and the component with it, before that check.
TEST(TextFormattingObjects, EveryStringFormatPullReplacesTheFormatBefore) {
    // The count covers the live formats of the whole process, so the test compares with the number
    // at its start and not with zero.
    const int before = Gdiplus::StringFormat::LiveCount();
    {
        ComponentBench bench;
        auto* component = bench.Create<CInstStringFormat>(216);
        // Creating the component builds no format yet; the first pull does.
        EXPECT_EQ(Gdiplus::StringFormat::LiveCount(), before);
        const Gdiplus::StringFormat* first = component->R2L_GetStringFormat(bench.NewTriggerId(), 0);
        EXPECT_EQ(Gdiplus::StringFormat::LiveCount(), before + 1);
        const Gdiplus::StringFormat* second = component->R2L_GetStringFormat(bench.NewTriggerId(), 0);
        // The addresses are sure to differ only if the new format is built before the old one is
        // deleted. In the other order the allocator could hand out the same address again.
        EXPECT_NE(first, second);
        EXPECT_EQ(Gdiplus::StringFormat::LiveCount(), before + 1);
    }
    // The component deletes its format with it.
    EXPECT_EQ(Gdiplus::StringFormat::LiveCount(), before);
}

// Each of the three inputs fires twice with the same id, and all 3 x 2 = 6 triggers must come out
// with id 99. An id seen before is therefore not swallowed.
TEST_F(TextFormatting, StringFormatForwardsEveryTrigger) {
    CInst* component = bench.Create(216);
    TriggerRecorder* out = bench.Watch(component, {0});
    for (int pin = 0; pin < 3; ++pin) {
        BenchSource* source = bench.Feed(component, pin, ConnectorType::String);
        source->FireWith(99);
        source->FireWith(99);
    }
    EXPECT_EQ(out->arrivals.size(), 6u);
    for (uint32_t id : out->Ids())
        EXPECT_EQ(id, 99u);
}

// A formatting component fed by a value source of one type and a format text.
struct FormatStation {
    // Plain pointers to what the bench made: the station deletes nothing and is of use only while
    // that bench lives.
    CInst* component = nullptr;
    BenchSource* value = nullptr;
    BenchSource* format = nullptr;
};

// Value goes to input 0 and format to input 1. The source type given here decides how the
// component later reads the value, as a double or as an integer.
FormatStation MakeFormatStation(ComponentBench& bench, int valueType) {
    FormatStation station;
    station.component = bench.Create(407);
    station.value = bench.Feed(station.component, 0, valueType);
    station.format = bench.Feed(station.component, 1, ConnectorType::String);
    return station;
}

// Source type and conversion are independent: a float under %d is cut towards zero (7.9 gives 7,
// -2.5 gives -2), and an integer under %.1f is widened to 7.0.
TEST_F(TextFormatting, FormatsAFloatSourceAsDoubleAndAnyOtherAsInteger) {
    struct Case {
        int sourceType;
        float value;
        const char* format;
        std::string expected;
    };
    // 2147483520 is the largest float below 2 to the power 31, so it still comes through exactly,
    // while 1e10 does not fit the integer. With %.0f the same 1e10 stays a double and prints in
    // full.
    const Case cases[] = {
        {ConnectorType::Float, 3.14159f, "%.2f", "3.14"},
        {ConnectorType::Int, 7.0f, "%03d", "007"},
        {ConnectorType::Float, 7.9f, "%d", "7"},
        {ConnectorType::Int, 7.0f, "%.1f", "7.0"},
        {ConnectorType::Float, -2.5f, "%d", "-2"},
        {ConnectorType::Float, 1.5f, "v=%g!", "v=1.5!"},
        {ConnectorType::String, 0.0f, "%d", "-7"},
        // Beyond int32, and NaN, truncate to the most negative integer (an
        // area source answers its float as it is).
        {ConnectorType::Area, 1e10f, "%d", "-2147483648"},
        {ConnectorType::Area, -1e10f, "%d", "-2147483648"},
        {ConnectorType::Area, std::numeric_limits<float>::quiet_NaN(), "%d", "-2147483648"},
        {ConnectorType::Area, 2147483520.0f, "%d", "2147483520"},
        {ConnectorType::Float, 1e10f, "%.0f", "10000000000"},
    };
    for (const Case& c : cases) {
        // Every case gets a new station, since the type of a source is chosen when it is made and
        // a component keeps its last result until a trigger.
        FormatStation station = MakeFormatStation(bench, c.sourceType);
        station.value->floatValue = c.value;
        station.value->intValue = static_cast<int32_t>(c.value);
        // The text source answers this string in place of a number: "-7.5" read as an integer
        // gives the "-7" of the table.
        station.value->stringValue = "-7.5";
        station.format->stringValue = c.format;
        EXPECT_EQ(std::string(bench.PullString(station.component, 0).View()), c.expected) << c.format << ' ' << c.value;
    }
}

// There is one value to format and no second argument, whatever the format text asks for. A
// conversion that finds no value left prints nothing, and some formats give an empty result as a
// whole.
TEST_F(TextFormatting, HostileFormatsStayWithTheOneValue) {
    struct Case {
        const char* format;
        std::string expected;
    };
    // In "%d %d" the first conversion turns 3.5 into 3 and the second has nothing left, which
    // leaves "3 ". Width 4096 is still honoured, with one digit and 4095 blanks, but width 5000
    // empties the result. For %p a 64-bit build gives fifteen zeros and a 3.
    const Case cases[] = {
        {"%S", "3.5"},
        {"%ls", "3.5"},
        {"%p", std::string(2 * sizeof(void*) - 1, '0') + "3"},  // as wide as a pointer of the build
        {"%*d", ""},
        {"%.*f", ""},
        {"%d %d", "3 "},
        {"%1$d", "$d"},
        {"%I64d", "3"},
        {"%lld", "3"},
        {"%c", "\x03"},
        {"%%", "%"},
        {"%5000d", ""},
        {"%2147483647d", ""},
        {"%n", ""},
        {"%s", ""},
        {"Name: %s", ""},
        {"%-4096d|", "3" + std::string(4095, ' ') + "|"},
    };
    FormatStation station = MakeFormatStation(bench, ConnectorType::Float);
    station.value->floatValue = 3.5f;
    for (const Case& c : cases) {
        station.format->stringValue = c.format;
        // The station is shared by all cases and keeps a result that is not empty, so without this
        // trigger the next pull could return the text of the case before.
        station.format->FireWith(bench.NewTriggerId());
        EXPECT_EQ(std::string(bench.PullString(station.component, 0).View()), c.expected) << c.format;
    }
}

// A width taken from the value and a precision in the format meet different ends: the width of 1e9
// gives an empty result, whereas the precision is lowered and the number still printed.
TEST_F(TextFormatting, ValueWidthsAndPrecisionsAreBounded) {
    FormatStation station = MakeFormatStation(bench, ConnectorType::Float);
    station.format->stringValue = "%*d";
    station.value->floatValue = 1e9f;
    EXPECT_EQ(bench.PullString(station.component, 0), "");
    station.format->stringValue = "%.5000f";
    station.value->floatValue = 0.5f;
    station.format->FireWith(bench.NewTriggerId());
    // The precision of 5000 is cut to 512 digits: one 5 and 511 zeros after the point.
    EXPECT_EQ(bench.PullString(station.component, 0), CString("0." + std::string("5") + std::string(511, '0')));
}

// One %s or %n spoils the whole format, even beside a usable %d as in "a%sb%d". The format text is
// examined first, so the value source is not asked at all.
TEST_F(TextFormatting, FormatsWithSOrNOrWithoutALinkNeverPullTheValue) {
    FormatStation station = MakeFormatStation(bench, ConnectorType::Float);
    for (const char* format : {"Name: %s", "%n", "a%sb%d"}) {
        station.format->stringValue = format;
        // Forgets the pulls of the case before, so that the zero below speaks for this format
        // alone.
        station.value->ClearPulls();
        EXPECT_EQ(bench.PullString(station.component, 0), "") << format;
        EXPECT_EQ(station.value->GetPullCount(), 0) << format;
    }
    // With nothing linked to the value input even a plain %d gives an empty text and not "0".
    CInst* unlinked = bench.Create(407);
    BenchSource* format = bench.Feed(unlinked, 1, ConnectorType::String);
    format->stringValue = "%d";
    EXPECT_EQ(bench.PullString(unlinked, 0), "");
}

TEST_F(TextFormatting, ResultStaysUntilTheNextTrigger) {
    FormatStation station = MakeFormatStation(bench, ConnectorType::Float);
    TriggerRecorder* out = bench.Watch(station.component, {0});
    station.format->stringValue = "%.1f";
    station.value->floatValue = 1.0f;
    EXPECT_EQ(bench.PullString(station.component, 0), "1.0");
    station.value->floatValue = 2.0f;
    station.format->stringValue = "%.2f";
    // Both sources have changed, but writing their fields sends no trigger, so the component
    // answers the stored "1.0" and not "2.00".
    EXPECT_EQ(bench.PullString(station.component, 0), "1.0");
    station.value->ClearPulls();
    // A trigger at any input computes anew with its id and passes it on, every time.
    const uint32_t id = bench.NewTriggerId();
    station.value->FireWith(id);
    // The count is taken before the output is pulled: the trigger itself makes the component
    // compute, reading the value once with the incoming id.
    EXPECT_EQ(station.value->GetPullCount(id), 1);
    EXPECT_EQ(bench.PullString(station.component, 0), "2.00");
    station.format->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    // An empty result counts as not computed: it is computed at every pull.
    station.format->stringValue = "";
    station.format->FireWith(bench.NewTriggerId());
    station.value->ClearPulls();
    bench.PullString(station.component, 0);
    bench.PullString(station.component, 0);
    // Two output pulls read the value twice, as an empty text cannot be told from no result.
    // Unlike a format with %s, the empty format does reach the value source.
    EXPECT_EQ(station.value->GetPullCount(), 2);
}

}  // namespace
