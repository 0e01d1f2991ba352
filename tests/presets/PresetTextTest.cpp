// The preset base: parameter indexes, membership, and the field readers and
// writers of the preset table text.
#include <gtest/gtest.h>

#include <clocale>

#include "base/RunMode.h"
#include "presets/PresetGraph.h"
#include "support/ProcessState.h"

namespace {

// One read: the text going in, the field expected out, and what must be left in the text
// afterwards. The readers cut what they consume from the front.
struct FieldCase {
    const char* text;
    const char* field;
    const char* rest;
};

TEST(PresetFieldReaders, TabField) {
    // Leading blanks and tabs are skipped, and the tab or line break that ends a field stays in
    // the text. A line break right at the start gives the default. A backslash before a letter
    // that forms no known escape is kept, as in the last case.
    const FieldCase cases[] = {
        {" \tabc\tdef", "abc", "\tdef"},
        {"\r\nabc", "dflt", "\r\nabc"},
        {"  tail", "tail", ""},
        {"C:\\\\temp\\tx\r\n", "C:\\temp\tx", "\r\n"},
        {"a\\b\tc", "a\\b", "\tc"},
    };
    for (const FieldCase& c : cases) {
        CString text = c.text;
        CString field;
        CInstPresetBase::ReadTabField(text, field, "dflt");
        EXPECT_EQ(field, CString(c.field)) << c.text;
        EXPECT_EQ(text, CString(c.rest)) << c.text;
    }
}

TEST(PresetFieldReaders, LineField) {
    // A line without a break gives the default, yet its text is consumed. An empty line also gives
    // the default but keeps its break. Tabs belong to the field here.
    const FieldCase cases[] = {
        {"no break", "dflt", ""},
        {"\r\nnext", "dflt", "\r\nnext"},
        {"a\tb\r\nnext", "a\tb", "\r\nnext"},
        {"x\nnext", "x", "\nnext"},
    };
    for (const FieldCase& c : cases) {
        CString text = c.text;
        CString field;
        CInstPresetBase::ReadLineField(text, field, "dflt");
        EXPECT_EQ(field, CString(c.field)) << c.text;
        EXPECT_EQ(text, CString(c.rest)) << c.text;
    }
}

TEST(PresetFieldReaders, Numbers) {
    struct FloatCase {
        const char* text;
        float value;
        const char* rest;
    };
    // In the third case the whole run 1-2 is consumed although only the 1 counts. Text that does
    // not start a number stays in place and gives the default.
    const FloatCase floats[] = {
        {"  -1.5e3xyz", -1500.0f, "xyz"},
        {"xyz", 7.0f, "xyz"},
        {"1-2\t3", 1.0f, "\t3"},
        {"\t0.25\t0.5", 0.25f, "\t0.5"},
        {"", 7.0f, ""},
    };
    for (const FloatCase& c : floats) {
        CString text = c.text;
        // Starting at 0 shows that the default of 7 is really stored by the reader.
        float value = 0.0f;
        CInstPresetBase::ReadFloatField(text, value, 7.0f);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(text, CString(c.rest)) << c.text;
    }

    struct IntCase {
        const char* text;
        int32_t value;
        const char* rest;
    };
    // Reading stops at the decimal point, so 12.5 gives 12 and leaves .5 behind. Numbers beyond 32
    // bits are held at the nearest limit, and all their digits are consumed.
    const IntCase ints[] = {
        {"+12.5", 12, ".5"},
        {" x", -9, "x"},
        {"99999999999", INT32_MAX, ""},
        {"-99999999999)", INT32_MIN, ")"},
    };
    for (const IntCase& c : ints) {
        CString text = c.text;
        int32_t value = 0;
        CInstPresetBase::ReadIntField(text, value, -9);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(text, CString(c.rest)) << c.text;
    }
}

// A host that set a decimal-comma locale still reads and writes points.
TEST(PresetFieldReaders, NumbersIgnoreTheLocale) {
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    CString text = "0.5\t";
    float value = 0.0f;
    CInstPresetBase::ReadFloatField(text, value, 0.0f);
    CString written;
    CInstPresetBase::AppendFloatText(written, 0.5f);
    // The writer appends without a separator, so the two numbers stand side by side. The nearest
    // float to -1234.5678 prints as -1234.567749 with six decimals.
    CInstPresetBase::AppendFloatText(written, -1234.5678f);
    // The locale is restored before the first check, so a failure cannot leave it set for later
    // tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(written, CString("0.500000-1234.567749"));
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
}

TEST(PresetFieldWriters, EscapedTextRoundTrips) {
    // The fourth text starts with a backslash and the letter t. The writer must escape the
    // backslash itself, or reading would turn the pair into a tab.
    const char* values[] = {"C:\\temp", "a\tb", "line\r\nbreak", "\\t is not a tab", "plain"};
    for (const char* value : values) {
        CString text;
        CInstPresetBase::AppendEscapedText(text, value);
        // These three characters end a field or a row, so none may be left in the escaped text.
        EXPECT_EQ(text.FindOneOf("\t\r\n"), -1) << value;
        CString field;
        CInstPresetBase::ReadTabField(text, field, "");
        EXPECT_EQ(field, CString(value));
    }
    CString text;
    CInstPresetBase::AppendEscapedText(text, "A\tB");
    EXPECT_EQ(text, CString("A\\tB"));
}

class PresetBaseTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }
};

// Three values, as a float-array component has.
class ThreeValues : public CInstPresetBase {
public:
    explicit ThreeValues(CInstCustom* parent) : CInstPresetBase(0, nullptr, parent, 0, 0) {}
    int32_t GetValueCount() override { return 3; }
};

TEST_F(PresetBaseTest, ParameterIndexes) {
    PresetGraph graph;
    // Declared after the graph, the component is destroyed first, while its parent module still
    // exists.
    ThreeValues component(&graph.Module());
    EXPECT_EQ(component.GetParamIndex(0), -1);
    EXPECT_EQ(component.GetLocalIndex(7), -1);
    component.SetFirstParamIndex(7);
    // Local indexes 0 to 2 map to 7 to 9. An index outside that range, such as 5 or -1, gives the
    // first parameter, 7.
    const int cases[][2] = {{0, 7}, {2, 9}, {5, 7}, {-1, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(component.GetParamIndex(c[0]), c[1]) << c[0];
    // The way back is not symmetric: 12 lies beyond the last value and gives the last local index,
    // 2, while anything below 7 gives -1. INT32_MIN checks that subtracting 7 does not wrap around
    // to a valid index.
    const int locals[][2] = {{12, 2}, {6, -1}, {8, 1}, {7, 0}, {INT32_MIN, -1}};
    for (const auto& c : locals)
        EXPECT_EQ(component.GetLocalIndex(c[0]), c[1]) << c[0];
}

TEST_F(PresetBaseTest, BaseAnswersAndLock) {
    PresetGraph graph;
    CInstPresetBase component(0, nullptr, &graph.Module(), 0, 0);
    EXPECT_EQ(component.GetTypeName(), CString("Base"));
    EXPECT_EQ(component.GetProgramCount(), 1);
    EXPECT_FALSE(component.IsAutomatable());
    EXPECT_EQ(component.GetOrderKey(), FLT_MAX);
    component.L2R_SetLock(1, 0);
    EXPECT_TRUE(component.IsLocked());
    component.L2R_SetLock(0, 0);
    EXPECT_FALSE(component.IsLocked());
}

// A component switched out of presets is in neither the table nor the chunk.
TEST_F(PresetBaseTest, ExcludedComponentIsNotCollected) {
    PresetGraph graph;
    CInstPresetFloat* in = graph.AddFloat(1.0f);
    // The excluded component has the lower key, so it would stand first if it were collected.
    CInstPresetFloat* out = graph.AddFloat(0.0f);
    ValueSource* member = graph.Feed(out, 6, ConnectorType::Boolean);
    member->boolValue = false;
    std::vector<CInstPresetBase*> collected = graph.manager->GetPresetInsts();
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0], in);
    graph.manager->RebuildParameterTable();
    EXPECT_EQ(graph.manager->GetParameterCount(), 1);
    void* data = nullptr;
    const int32_t size = graph.manager->GetChunk(&data, false);
    // header 7, tag 4, format 4, programs 4, index 4, one name, records 4, one float record 12
    EXPECT_EQ(size, 7 + 16 + 1 + 9 + 4 + 12);
}

}  // namespace
