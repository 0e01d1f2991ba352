// Colour matrices from their text form, and elements set on the way down.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/ColourMatrixText.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using ConnectorType::Float;
using ConnectorType::Int;
using ConnectorType::String;
using ConnectorType::Trigger;

using Values = std::array<float, 25>;

// Matrices are compared as 25 floats in row order, whether they come from the text parser directly
// or are pulled through components on a bench. The parsing component starts from this identity and
// replaces it only when a whole text is valid, and the element setters then alter what passes
// through them for one pull. The identity is therefore the expected value wherever nothing may
// have changed.
constexpr Values kIdentity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

Values Flatten(const Gdiplus::ColorMatrix& matrix) {
    Values values{};
    // Element i is row i / 5, column i % 5, so index 23 is m[4][3].
    for (int i = 0; i < 25; ++i)
        values[i] = matrix.m[i / 5][i % 5];
    return values;
}

// Gives "1,2,3," for a count of 3. The separator after the last number stays, which the grammar
// allows.
std::string Numbers(int count, const char* separator = ",") {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i + 1) + separator;
    return text;
}

TEST(ColourMatrixText, GrammarTable) {
    const std::string identity = "1,0,0,0,0, 0,1,0,0,0, 0,0,1,0,0, 0,0,0,1,0, 0,0,0,0,1";
    const std::string grey = "0.3,0.3,0.3,0,0,\n0.3,0.3,0.3,0,0,\n0.3,0.3,0.3,0,0,\n0,0,0,1,0,\n0,0,0,0,1";
    const Values greyValues{0.3f, 0.3f, 0.3f, 0, 0, 0.3f, 0.3f, 0.3f, 0, 0, 0.3f, 0.3f, 0.3f,
                            0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    struct Case {
        std::string text;
        bool valid;
        int count;
        std::optional<Values> values;
    };
    // The expected values of the number spellings in the table: an exponent, a missing leading
    // digit, a missing last digit and a plus sign. The other 21 elements are 0.
    Values written{};
    written[0] = 0.1f;
    written[1] = 0.5f;
    written[2] = -2.0f;
    written[3] = 3.0f;
    // The count is how many numbers were read before the parse stopped, and it never passes 25. A
    // 26th number thus leaves 25 but makes the text invalid, while the identity with its last
    // comma turned into a semicolon stops at 24.
    const Case cases[] = {
        {identity, true, 25, kIdentity},
        {identity + ",", true, 25, kIdentity},
        {identity + ",  \r\n\t", true, 25, kIdentity},
        {"\n 1,0,0,0,0,\r\n0,1,0,0,0,\r\n0,0,1,0,0,\r\n0,0,0,1,0,\r\n0,0,0,0,1\r\n", true, 25, kIdentity},
        {grey, true, 25, greyValues},
        {"1e-1, .5, -2., +3," + std::string("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), true, 25, written},
        {Numbers(26), false, 25, std::nullopt},
        {Numbers(24), false, 24, std::nullopt},
        {identity.substr(0, identity.size() - 2) + ";1", false, 24, std::nullopt},
        {"", false, 0, std::nullopt},
        {"   ", false, 0, std::nullopt},
        {",", false, 0, std::nullopt},
        {"1 .5,", false, 1, std::nullopt},  // no white space inside a number
        {"1,,2", false, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const ColourMatrixParse parse = ParseColourMatrixText(c.text);
        EXPECT_EQ(parse.valid, c.valid) << c.text;
        EXPECT_EQ(parse.count, c.count) << c.text;
        // Values are compared only for valid texts. For the others the table promises nothing
        // about them.
        if (c.values) {
            EXPECT_EQ(parse.values, *c.values) << c.text;
        }
    }
}

// Parses on several threads at once each keep their own numbers.
TEST(ColourMatrixText, ParsesOnSeveralThreadsKeepTheirOwnNumbers) {
    // The threads only count mismatches, and the one check runs on the test's own thread after the
    // joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value, because it changes while the threads run. The
        // counter outlives them, since they are joined below.
        threads.emplace_back([t, &wrong] {
            // Replaces the leading "1", so each thread expects its own first number, 100 to 103,
            // and a shared buffer would show up as another thread's.
            const std::string text = Numbers(25).replace(0, 1, std::to_string(100 + t));
            for (int i = 0; i < 2000; ++i) {
                const ColourMatrixParse parse = ParseColourMatrixText(text);
                if (!parse.valid || parse.values[0] != 100.0f + t || parse.values[24] != 25.0f)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

class ColourMatrices : public ::testing::Test {
protected:
    // Each pull uses a fresh trigger id. A missing matrix is recorded as a failure and returned as
    // all zeros, since a fatal assertion cannot be used in a function that returns a value.
    Values PullMatrix(CInst* component) {
        Gdiplus::ColorMatrix* matrix = component->m_outputs[0]->R2L_GetColourMatrix(bench.NewTriggerId());
        EXPECT_NE(matrix, nullptr);
        return matrix ? Flatten(*matrix) : Values{};
    }

    ComponentBench bench;
};

// The text comes from the String input, at load and at every parse trigger;
// a text that fails keeps the last good matrix (the identity at first).
TEST_F(ColourMatrices, ParsesTheStringInputAndKeepsTheLastGoodMatrix) {
    CInst* matrix = bench.CreateAsLoaded(373);
    BenchSource* text = bench.Feed(matrix, 0, String);
    BenchSource* parse = bench.Feed(matrix, 1, Trigger);
    TriggerRecorder* valid = bench.Watch(matrix, {1});
    // The inputs are fed before the pending inits run, because the first parse happens there. An
    // empty text fails, yet the result is still announced once.
    text->stringValue = "";
    bench.RunPendingInits();
    EXPECT_EQ(PullMatrix(matrix), kIdentity);
    EXPECT_FALSE(bench.PullBoolean(matrix, 1));
    EXPECT_EQ(valid->arrivals.size(), 1u);

    text->stringValue = Numbers(25).c_str();
    const uint32_t id = parse->Fire();
    EXPECT_TRUE(bench.PullBoolean(matrix, 1));
    // Validity is answered at output 1 only. The matrix output says false even now.
    EXPECT_FALSE(bench.PullBoolean(matrix, 0));
    Values counted{};
    for (int i = 0; i < 25; ++i)
        counted[i] = static_cast<float>(i + 1);
    EXPECT_EQ(PullMatrix(matrix), counted);
    ASSERT_EQ(valid->arrivals.size(), 2u);
    EXPECT_NE(valid->arrivals[1].id, id);  // announced with a fresh id
    EXPECT_GT(text->GetPullCount(id), 0);  // the text was read with the trigger's id

    // Kept in a variable because the list below holds only a pointer to its characters.
    const std::string tooMany = Numbers(26);
    // "9,9,9" starts with good numbers, so it shows that a partial parse does not leak into the
    // kept matrix.
    for (const char* bad : {"", "1;2", "9,9,9", tooMany.c_str()}) {
        text->stringValue = bad;
        parse->Fire();
        EXPECT_FALSE(bench.PullBoolean(matrix, 1)) << bad;
        EXPECT_EQ(PullMatrix(matrix), counted) << bad;
    }
    // A trigger at the String input parses nothing.
    text->stringValue = Numbers(25, ", ").c_str();
    text->Fire();
    EXPECT_FALSE(bench.PullBoolean(matrix, 1));
}

TEST_F(ColourMatrices, SettersChangeOnePullAndLeaveTheSourceAlone) {
    CInst* source = bench.CreateAsLoaded(373);
    bench.RunPendingInits();
    struct Case {
        int row, column;
        float value;
        int changed;  // element index, or -1
    };
    // The element index is row * 5 + column, so row 4, column 3 is 23. Row and column are each
    // checked against 0 to 4: for row 0, column 5 the sum would be 5, a real element, yet nothing
    // may change.
    const Case cases[] = {{4, 3, 0.5f, 23}, {0, 0, -1.0f, 0}, {5, 0, 0.5f, -1}, {0, 5, 0.5f, -1}, {-1, 2, 0.5f, -1}};
    for (const Case& c : cases) {
        // Every case hangs a new setter on the same source, so a setter that wrote into the
        // source's matrix would also spoil the cases after it.
        CInst* set = bench.Create(374);
        bench.Join(source, 0, set, 0);
        bench.Feed(set, 1, Int)->intValue = c.row;
        bench.Feed(set, 2, Int)->intValue = c.column;
        bench.Feed(set, 3, Float)->floatValue = c.value;
        Values expected = kIdentity;
        if (c.changed >= 0)
            expected[c.changed] = c.value;
        EXPECT_EQ(PullMatrix(set), expected) << c.row << "," << c.column;
        EXPECT_EQ(PullMatrix(source), kIdentity);
    }
    // Two setters in a chain change two elements of one pull.
    CInst* first = bench.Create(374);
    CInst* second = bench.Create(374);
    bench.Join(source, 0, first, 0);
    bench.Join(first, 0, second, 0);
    bench.Feed(first, 1, Int)->intValue = 4;
    bench.Feed(first, 2, Int)->intValue = 3;
    bench.Feed(first, 3, Float)->floatValue = 0.5f;
    bench.Feed(second, 1, Int)->intValue = 0;
    bench.Feed(second, 2, Int)->intValue = 1;
    bench.Feed(second, 3, Float)->floatValue = 0.25f;
    // The first setter changes m[4][3], index 23, and the second m[0][1], index 1. Both must
    // survive in the matrix pulled from the end of the chain.
    Values both = kIdentity;
    both[23] = 0.5f;
    both[1] = 0.25f;
    EXPECT_EQ(PullMatrix(second), both);
    EXPECT_EQ(PullMatrix(source), kIdentity);
    // Without a matrix upstream there is none.
    CInst* lone = bench.Create(374);
    // Pulled directly, since PullMatrix would report the expected null as a failure.
    EXPECT_EQ(lone->m_outputs[0]->R2L_GetColourMatrix(bench.NewTriggerId()), nullptr);
}

}  // namespace
