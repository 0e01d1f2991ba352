// Code conversions, hexadecimal and binary digits, note names and shifts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "tests/components/bench/ComponentBench.h"
#include "core/Inst.h"

namespace {

constexpr int32_t kCodeIntMin = -2147483647 - 1;

class CodeConversions : public ::testing::Test {
protected:
    // A conversion with its text input fed by a source.
    CInst* Make(int id) {
        CInst* component = bench.Create(id);
        text = bench.Feed(component, 0, ConnectorType::String);
        return component;
    }

    ComponentBench bench;
    BenchSource* text = nullptr;
};

TEST_F(CodeConversions, TextToTextConversions) {
    struct Case {
        int id;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        // Text to hexadecimal.
        {592, "AB", "4142"},
        {592, "\n", "0A"},
        {592, "", ""},
        {592, std::string("\0\xFF", 2), "00FF"},
        // Hexadecimal to text; a pair without a number appends nothing, a
        // negative one its low eight bits, 0 a NUL that counts.
        {593, "414", "A"},
        {593, "4a4B", "JK"},
        {593, "GG41", "A"},
        {593, "  41", "A"},
        {593, "-1", "\xFF"},
        {593, "-F", "\xF1"},
        {593, "0041", std::string("\0A", 2)},
        {593, "1G", "\x01"},
        {593, "", ""},
        // Binary digits to hexadecimal, groups of eight from the right.
        {1000, "101", "05"},
        {1000, "11111111", "FF"},
        {1000, "111111111", "01FF"},
        {1000, "12", "04"},
        {1000, "abc", "00"},
        {1000, "", ""},
        {1000, "99999999", "8F7"},
        {1000, "1000000000000001", "8001"},
        // Hexadecimal to binary digits.
        {1001, "A5", "10100101"},
        {1001, "0F1", "00001111"},
        {1001, "GG", ""},
        {1001, "-1", "11111111"},
        {1001, "-F", "11110001"},
        {1001, "00ff", "0000000011111111"},
    };
    for (const Case& c : cases) {
        CInst* component = Make(c.id);
        text->stringValue = CString(c.input);
        EXPECT_EQ(bench.PullString(component, 0).Bytes(), c.expected) << c.id << " '" << c.input << '\'';
    }
}

TEST_F(CodeConversions, TextToNumberConversions) {
    struct Case {
        int id;
        std::string input;
        int32_t expected;
    };
    const Case cases[] = {
        // Code of the first byte.
        {432, "A", 65},
        {432, "\xE9t\xE9", 233},
        {432, "", 0},
        {432, std::string(1, '\0'), 0},
        // Hexadecimal to integer.
        {511, "1f", 31},
        {511, "0x10", 16},
        {511, "  -A", -10},
        {511, "FFFFFFFF", -1},
        {511, "123456789", 591751049},
        {511, "xyz", 0},
        {511, "80000000", kCodeIntMin},
        {511, "0xg", 0},
        {511, "+7fffffff", 2147483647},
        {511, "", 0},
        // Note names.
        {267, "C4", 60},
        {267, "c4", 60},
        {267, "A4", 69},
        {267, "D#4", 63},
        {267, "F#3", 54},
        {267, "Db4", 61},
        {267, "Bb3", 58},
        {267, "BB3", 59},
        {267, "C0", 12},
        {267, "B8", 119},
        {267, "C9", 0},
        {267, "C-1", 24},
        {267, "E", 0},
        {267, " G2 ", 43},
        {267, "G44", 127},
        {267, "x#", 1},
        {267, "", 0},
    };
    for (const Case& c : cases) {
        CInst* component = Make(c.id);
        text->stringValue = CString(c.input);
        EXPECT_EQ(bench.PullInt(component, 0), c.expected) << c.id << " '" << c.input << '\'';
    }
}

TEST_F(CodeConversions, Shifts) {
    struct Case {
        int id;
        int32_t value;
        int32_t count;
        int32_t expected;
    };
    const Case cases[] = {
        {508, 1, 4, 16},
        {508, 1, 31, kCodeIntMin},
        {508, 1, 32, 1},
        {508, 1, 33, 2},
        {508, -1, 1, -2},
        {508, 3, -1, kCodeIntMin},
        {509, -16, 2, -4},
        {509, -1, 5, -1},
        {509, 256, -1, 0},
        {509, kCodeIntMin, 31, -1},
        {509, 256, 32, 256},
        {509, 0x7FFFFFFF, 30, 1},
    };
    for (const Case& c : cases) {
        CInst* shift = bench.Create(c.id);
        bench.Feed(shift, 0, ConnectorType::Int)->intValue = c.value;
        bench.Feed(shift, 1, ConnectorType::Int)->intValue = c.count;
        EXPECT_EQ(bench.PullInt(shift, 0), c.expected) << c.id << ' ' << c.value << " by " << c.count;
    }
}

class NoteName : public CodeConversions {
protected:
    void SetUp() override {
        reader = Make(267);
        output = bench.Watch(reader, {0});
    }

    CInst* reader = nullptr;
    TriggerRecorder* output = nullptr;
};

// Parsed once at the first pull, then held until a trigger.
TEST_F(NoteName, HoldsItsNumberBetweenTriggers) {
    text->stringValue = "C4";
    EXPECT_EQ(bench.PullInt(reader, 0), 60);
    EXPECT_EQ(bench.PullInt(reader, 0), 60);
    EXPECT_EQ(text->GetPullCount(), 1);
    text->stringValue = "A4";
    EXPECT_EQ(bench.PullInt(reader, 0), 60);
    const uint32_t id = text->Fire();
    EXPECT_EQ(bench.PullInt(reader, 0), 69);
    EXPECT_EQ(text->GetPullCount(), 2);
    EXPECT_EQ(output->arrivals, (std::vector<TriggerRecorder::Arrival>{{output->arrivals[0].id, 0}}));
    EXPECT_NE(output->arrivals[0].id, id);  // it changed its state: a fresh id under the default limit
}

// The id passed on is remembered, so a loop back to the input stops there,
// whether the pass-on id is the incoming one or a fresh one.
TEST_F(NoteName, IgnoresItsOwnPassedOnId) {
    for (const int mode : {1, 1000}) {
        bench.SetTriggerLimitMode(mode);
        output->Clear();
        text->Fire();
        ASSERT_EQ(output->arrivals.size(), 1u);
        const uint32_t passed = output->arrivals[0].id;
        text->FireWith(passed);
        EXPECT_EQ(output->arrivals.size(), 1u) << mode;
    }
}

TEST_F(NoteName, DropsToZeroWhenItsLastLinkGoes) {
    CInst* other = bench.Create(267);
    BenchSource* first = bench.AddSource(ConnectorType::String);
    BenchSource* second = bench.AddSource(ConnectorType::String);
    first->stringValue = "C4";
    CLink* one = bench.Link(first, 0, other, 0);
    CLink* two = bench.Link(second, 0, other, 0);
    EXPECT_EQ(bench.PullInt(other, 0), 60);
    bench.Unlink(two);
    EXPECT_EQ(bench.PullInt(other, 0), 60);
    const int32_t lastTriggerId = other->m_lastTriggerId;
    TriggerRecorder* watch = bench.Watch(other, {0});
    bench.Unlink(one);
    EXPECT_EQ(bench.PullInt(other, 0), 0);
    EXPECT_TRUE(watch->arrivals.empty());
    EXPECT_EQ(other->m_lastTriggerId, lastTriggerId);
}

}  // namespace
