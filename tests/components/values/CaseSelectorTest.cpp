// The text case selector, in the C locale and again in a German one (a
// decimal comma must not change how numbers read).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstIfThenElse.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/values/TextListHelpers.h"

namespace {

// Checks how the selector picks a result by comparing a value with a list of cases, under each
// locale of the suite. The locale belongs to the whole process, so SetUp switches it before the
// test body and TearDown puts "C" back for later tests. Most checks feed text sources into
// component 1006 and pull its output 0; the NaN test calls the matching function directly.
class CaseSelector : public ::testing::TestWithParam<const char*> {
protected:
    // setlocale returns null for a locale the machine does not have, so the German run fails there
    // instead of being skipped.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    ComponentBench bench;
};

// Test names may hold only letters, digits and underscores, which rules out the locale string
// itself. Any index other than 0 is named German, so a further locale needs a name of its own
// here.
INSTANTIATE_TEST_SUITE_P(Locales, CaseSelector, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.index == 0 ? "C" : "German"); });

// Input pin numbers of the selector; they must stay in step with the component's own pin order.
enum Input : int { kType = 0,
                   kValue = 1,
                   kOperator = 2,
                   kCases = 3,
                   kResults = 4,
                   kElse = 5 };

// The value comes as a text, as from an edit box: read as an integer or a
// float by the pin when the type asks.
TEST_P(CaseSelector, Tables) {
    struct Case {
        std::string type;
        std::string value;
        std::string op;
        // An absent list leaves the source without an array, which is a different input from an
        // empty list.
        std::optional<Strings> cases;
        std::optional<Strings> results;
        std::string expected;
    };
    const Strings ab{"a", "b"};
    const Strings abc{"A", "B", "C"};
    // The value stands left of the operator and the first case that holds gives the result at its
    // index: -5 < -7 fails, -5 < -4 holds, so "B". Numbers are read up to the first unusable
    // character, giving 12 for "12abc" and 2 for "2,5", and integers beyond the range stop at its
    // end. Operators such as "==", "!=" and the empty one act as "=", and an unknown type compares
    // texts. As a float 0.1 widens to slightly more than the double 0.1, hence greater but not
    // equal.
    const Case cases[] = {
        {"int", "12", "=", Strings{"10", "12abc"}, ab, "b"},
        {"INT", "12", "=", Strings{"10", "12abc"}, ab, "b"},
        {"Int", "0", "=", Strings{"x"}, Strings{"r"}, "r"},
        {"int", "0", "=", Strings{""}, Strings{"r"}, "r"},
        {"int", "-5", "<", Strings{" -7", "\t-4", "9"}, abc, "B"},
        {"int", "3", ">=", Strings{"+4", "3.9"}, ab, "b"},
        {"int", "2147483647", "=", Strings{"99999999999"}, Strings{"max"}, "max"},
        {"int", "-2147483648", "<=", Strings{"-99999999999"}, Strings{"min"}, "min"},
        {"int", "1", "==", Strings{"2", "1"}, ab, "b"},
        {"int", "1", "!=", Strings{"2", "1"}, ab, "b"},
        {"int", "1", "", Strings{"2", "1"}, ab, "b"},
        // Three cases and two results: the third case is not tried.
        {"int", "3", "=", Strings{"1", "2", "3"}, ab, "else"},
        {"int", "3", "=", Strings{"3"}, Strings{}, "else"},
        {"int", "3", "=", std::nullopt, ab, "else"},
        {"int", "3", "=", ab, std::nullopt, "else"},
        // Float: the value read as a float and widened, the case as a double.
        {"float", "0.1", "=", Strings{"0.1"}, Strings{"hit"}, "else"},
        {"float", "0.1", ">", Strings{"0.1"}, Strings{"hit"}, "hit"},
        {"FLOAT", "2.5", "=", Strings{"2,5", "2.5"}, ab, "b"},
        {"float", "-1000", "=", Strings{" -1e3x"}, Strings{"hit"}, "hit"},
        {"float", "0.5", "=", Strings{".5e0"}, Strings{"hit"}, "hit"},
        {"float", "0", "=", Strings{"nan", "inf"}, ab, "a"},
        {"float", "3", ">", Strings{"0x10"}, Strings{"hit"}, "hit"},
        {"float", "1e39", "=", Strings{"1e999"}, Strings{"inf"}, "inf"},
        {"float", "1e39", ">", Strings{"3.5e38"}, Strings{"above"}, "above"},
        // Texts: unsigned bytes, a proper prefix first, case-sensitive.
        {"text", "b", "<", Strings{"a", "c", "d"}, abc, "B"},
        {"", "b", "=", Strings{"B", "b"}, ab, "b"},
        {"integer", "12", "=", Strings{"12abc", "12"}, ab, "b"},
        {"text", "ab", "<", Strings{"a", "abc"}, ab, "b"},
        {"text", "\xE9", ">", Strings{"z"}, Strings{"high"}, "high"},
        {"text", "", "<", Strings{"", "a"}, ab, "b"},
        {"text", "x", "=", Strings{}, Strings{}, "else"},
    };
    // One selector serves all rows, so each pull has to reflect the sources as they are now and
    // keep nothing from the row before.
    CInst* selector = bench.Create(1006);
    BenchSource* type = bench.Feed(selector, kType, ConnectorType::String);
    BenchSource* value = bench.Feed(selector, kValue, ConnectorType::String);
    BenchSource* op = bench.Feed(selector, kOperator, ConnectorType::String);
    BenchSource* table = bench.Feed(selector, kCases, ConnectorType::StringArray);
    BenchSource* results = bench.Feed(selector, kResults, ConnectorType::StringArray);
    bench.Feed(selector, kElse, ConnectorType::String)->stringValue = "else";
    for (const Case& c : cases) {
        type->stringValue = CString(std::string_view(c.type));
        value->stringValue = CString(std::string_view(c.value));
        op->stringValue = CString(std::string_view(c.op));
        // Both arrays are cleared first; otherwise a row with an absent list would run with the
        // list of the previous row.
        table->stringArray.reset();
        results->stringArray.reset();
        if (c.cases)
            table->stringArray = ToTexts(*c.cases);
        if (c.results)
            results->stringArray = ToTexts(*c.results);
        EXPECT_EQ(bench.PullString(selector, 0).Bytes(), c.expected)
            << c.type << ' ' << c.value << ' ' << c.op << " first case '" << (c.cases && !c.cases->empty() ? c.cases->front() : "") << '\'';
    }
}

TEST_P(CaseSelector, NanMatchesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* op : {"=", "<", "<=", ">=", ">"}) {
        for (const char* caseText : {"0", "nan", "1e999", "-1e999"}) {
            // Building the value by hand gives the comparison a real NaN, with no text reading in
            // between. In the table above the case text "nan" reads as 0, so what is checked here
            // is a NaN on the value side, also against both infinities.
            const CaseValue value{CaseType::kFloat, 0, nan, {}};
            EXPECT_FALSE(MatchesCase(value, op, caseText)) << op << ' ' << caseText;
        }
    }
}

TEST_P(CaseSelector, UnlinkedInputsAndTriggers) {
    CInst* selector = bench.Create(1006);
    // With nothing linked the result is an empty text; once the else input is linked, its text is
    // the answer even without any cases.
    EXPECT_EQ(bench.PullString(selector, 0).Bytes(), "");
    bench.Feed(selector, kElse, ConnectorType::String)->stringValue = "else";
    EXPECT_EQ(bench.PullString(selector, 0).Bytes(), "else");

    // Nothing is read from the value without a table.
    BenchSource* value = bench.Feed(selector, kValue, ConnectorType::String);
    bench.PullString(selector, 0);
    EXPECT_EQ(value->GetPullCount(), 0);

    TriggerRecorder* output = bench.Watch(selector, {0});
    const uint32_t id = bench.NewTriggerId();
    selector->L2R_TriggerId(id, kValue);
    selector->L2R_TriggerId(id, kCases);
    // Both inputs were triggered with the same id, and it is recorded once, unchanged.
    EXPECT_EQ(output->Ids(), std::vector<uint32_t>{id});
}

}  // namespace
