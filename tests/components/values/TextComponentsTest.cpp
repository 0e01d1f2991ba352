// The text components: search, overwrite, split, substring, line break.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// The extremes of int32, fed in as positions and counts. A component that added start and count in
// 32 bits would overflow on them: 4 + 2147483647 no longer fits, yet the substring case with these
// inputs must still give "o".
constexpr int32_t kTextIntMax = 2147483647;
// Written as a subtraction because 2147483648 does not fit an int, so negating that literal would
// give a wider type.
constexpr int32_t kTextIntMin = -2147483647 - 1;

class TextComponents : public ::testing::Test {
protected:
    ComponentBench bench;
};

// One component serves the whole table: the source fields are rewritten before each pull, so the
// search has to read its inputs anew every time. The answer is a zero-based byte index, or -1 when
// nothing is found.
TEST_F(TextComponents, Search) {
    struct Case {
        // A std::string and not a char pointer, because the last case holds zero bytes that a C
        // string would end at.
        std::string text;
        std::string sought;
        bool caseSensitive;
        bool fromEnd;
        int32_t expected;
    };
    // In "lolo" the search for "lo" gives 0 from the start and 2 from the end, so the index counts
    // from the start in both directions. An empty sought text is never found, not even in an empty
    // text.
    const Case cases[] = {
        {"Hello", "lo", true, false, 3},
        {"lolo", "lo", true, true, 2},
        {"lolo", "lo", true, false, 0},
        {"hello", "LO", true, false, -1},
        {"hello", "LO", false, false, 3},
        {"hello", "LO", false, true, 3},
        {"ab", "ac", true, true, -1},
        {"a", "ab", true, true, -1},
        {"Hello", "", true, false, -1},
        {"", "", true, true, -1},
        {"", "a", false, false, -1},
        // From the end the fit is tested against the whole text: overlapping
        // occurrences are found.
        {"aaa", "aa", true, true, 1},
        {"ababab", "abab", true, true, 2},
        {"aaaa", "a", true, true, 3},
        {"xaax", "aa", true, true, 1},
        // Upper case is ASCII only; other bytes compare as they are.
        {"\xE9t\xE9", "\xC9T", false, false, -1},
        {"\xE9t\xE9", "T\xE9", false, true, 1},
        {std::string("a\0b\0b", 5), std::string("\0b", 2), true, true, 3},
    };
    CInst* find = bench.Create(435);
    BenchSource* text = bench.Feed(find, 0, ConnectorType::String);
    BenchSource* sought = bench.Feed(find, 1, ConnectorType::String);
    BenchSource* caseSensitive = bench.Feed(find, 2, ConnectorType::Boolean);
    BenchSource* fromEnd = bench.Feed(find, 3, ConnectorType::Boolean);
    for (const Case& c : cases) {
        text->stringValue = CString(c.text);
        sought->stringValue = CString(c.sought);
        caseSensitive->boolValue = c.caseSensitive;
        fromEnd->boolValue = c.fromEnd;
        EXPECT_EQ(bench.PullInt(find, 0), c.expected)
            << '\'' << c.sought << "' in '" << c.text << "' " << c.caseSensitive << c.fromEnd;
    }
}

// The text keeps its length: the replacement is laid over it from the position on, and what runs
// past the end is dropped. "Hello" at 3 with "XYZ" gives "HelXY": X and Y cover the last two
// letters and Z is lost. A position outside the text changes nothing.
TEST_F(TextComponents, Overwrite) {
    struct Case {
        std::string text;
        int32_t position;
        std::string replacement;
        std::string expected;
    };
    const Case cases[] = {
        {"Hello", 1, "EY", "HEYlo"},
        {"Hello", 3, "XYZ", "HelXY"},
        {"Hello", 5, "X", "Hello"},
        {"Hello", -1, "X", "Hello"},
        {"Hello", 0, "", "Hello"},
        {"Hello", 4, "", "Hello"},
        {"Hello", 0, "Jelly!", "Jelly"},
        {"", 0, "X", ""},
        {"Hello", kTextIntMax, "X", "Hello"},
        {"Hello", kTextIntMin, "X", "Hello"},
    };
    CInst* replace = bench.Create(437);
    BenchSource* text = bench.Feed(replace, 0, ConnectorType::String);
    BenchSource* position = bench.Feed(replace, 1, ConnectorType::Int);
    BenchSource* replacement = bench.Feed(replace, 2, ConnectorType::String);
    for (const Case& c : cases) {
        text->stringValue = CString(c.text);
        position->intValue = c.position;
        replacement->stringValue = CString(c.replacement);
        EXPECT_EQ(bench.PullString(replace, 0).Bytes(), c.expected) << c.text << " at " << c.position;
    }
}

// Both components work on the same "Hello" but treat bad positions differently: the split clamps
// them, while the substring answers an empty text for a negative start.
TEST_F(TextComponents, SplitAndSubstring) {
    struct Split {
        int32_t position;
        std::string head;
        std::string tail;
    };
    // Head and tail put together are "Hello" in each row. Position -3 acts like 0 and 9 acts like
    // 5, so no letter is lost or repeated.
    const Split splits[] = {
        {2, "He", "llo"},
        {0, "", "Hello"},
        {9, "Hello", ""},
        {-3, "", "Hello"},
        {5, "Hello", ""},
        {1, "H", "ello"},
        {kTextIntMax, "Hello", ""},
        {kTextIntMin, "", "Hello"},
    };
    CInst* split = bench.Create(436);
    BenchSource* text = bench.Feed(split, 0, ConnectorType::String);
    BenchSource* position = bench.Feed(split, 1, ConnectorType::Int);
    text->stringValue = "Hello";
    for (const Split& c : splits) {
        position->intValue = c.position;
        // The two halves are separate pulls on outputs 0 and 1, and each must arrive at the same
        // clamped position.
        EXPECT_EQ(bench.PullString(split, 0).Bytes(), c.head) << c.position;
        EXPECT_EQ(bench.PullString(split, 1).Bytes(), c.tail) << c.position;
    }

    struct Sub {
        int32_t start;
        int32_t count;
        std::string expected;
    };
    // A count past the end is cut to what is left: start 1 with count 99 gives the four letters
    // "ello". Start -1 with count 2 gives nothing, not "H", so a negative start is not moved up to
    // 0.
    const Sub subs[] = {
        {1, 3, "ell"},
        {1, 99, "ello"},
        {1, -1, ""},
        {5, 1, ""},
        {0, 5, "Hello"},
        {4, 1, "o"},
        {-1, 2, ""},
        {1, 0, ""},
        {1, kTextIntMax, "ello"},
        {4, kTextIntMax, "o"},
        {kTextIntMax, kTextIntMax, ""},
    };
    CInst* sub = bench.Create(433);
    // The source that feeds the split is linked to the substring as well, so its text need not be
    // set again.
    bench.Join(text, 0, sub, 0);
    BenchSource* start = bench.Feed(sub, 1, ConnectorType::Int);
    BenchSource* count = bench.Feed(sub, 2, ConnectorType::Int);
    for (const Sub& c : subs) {
        start->intValue = c.start;
        count->intValue = c.count;
        EXPECT_EQ(bench.PullString(sub, 0).Bytes(), c.expected) << c.start << ' ' << c.count;
    }
}

TEST_F(TextComponents, NewLine) {
    CInst* newLine = bench.Create(249);
    EXPECT_EQ(bench.PullString(newLine, 0).Bytes(), "\r\n");
    // Output 3 is asked directly and gives the same text as output 0, so the answer does not
    // depend on the output number.
    EXPECT_EQ(newLine->R2L_GetString(bench.NewTriggerId(), 3).Bytes(), "\r\n");
}

// Every pull reads the inputs with its own pull id.
TEST_F(TextComponents, PullsPassTheirIdUpstream) {
    CInst* sub = bench.Create(433);
    BenchSource* sources[] = {bench.Feed(sub, 0, ConnectorType::String), bench.Feed(sub, 1, ConnectorType::Int),
                              bench.Feed(sub, 2, ConnectorType::Int)};
    // The id is taken here and the output asked directly, because the counts below need to know
    // which id the pull carried. Each of the three inputs must be read exactly once with it.
    const uint32_t id = bench.NewTriggerId();
    sub->R2L_GetString(id, 0);
    for (BenchSource* source : sources)
        EXPECT_EQ(source->GetPullCount(id), 1);
}

}  // namespace
