// The preset table text: what is written, what is read, and that both are the
// same in every locale.
#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "base/RunMode.h"
#include "presets/PresetGraph.h"
#include "presets/PresetKindDoubles.h"
#include "support/ProcessState.h"

namespace {

class PresetTableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override {
        // A failed ASSERT leaves a test before its own reset of the locale; TearDown still runs,
        // so the next test starts in the C locale.
        std::setlocale(LC_ALL, "C");
        ResetProcessState();
    }

    // The names are taken by value, so whatever the writer does to the vector stays inside this
    // call. Programs beyond the end of the list get a numbered default name.
    CString Write(bool isPreset, std::vector<CString> names = {}) {
        CString text;
        graph.manager->WritePresetTable(text, names, isPreset);
        return text;
    }

    // Gives only the reader's verdict; the program names it found are dropped. A test that needs
    // them calls ReadPresetTable itself.
    bool Read(CString text, bool isPreset) {
        std::vector<CString> names;
        return graph.manager->ReadPresetTable(text, names, isPreset);
    }

    PresetGraph graph;
};

TEST_F(PresetTableTest, WrittenText) {
    CInstPresetFloat* volume = graph.AddFloat(0.0f);
    // The text on pin 2 becomes the first field of the component's row.
    graph.Feed(volume, 2, ConnectorType::String)->stringValue = "Vol";
    auto* text = graph.AddPreset(new StringPresetDouble(&graph.Module(), "A\tB"));
    text->SetOrderKey(1.0f);
    auto* array = graph.AddPreset(new ArrayPresetDouble(&graph.Module(), 2, 0.0f));
    array->SetOrderKey(2.0f);
    graph.SetProgramCount(2);
    graph.manager->SetCurrentProgram(1, false, false);
    // Program 1 is current, so only the second value column changes and the first keeps 0.000000.
    volume->SetParameter(0, 0.5f);
    // The two programs differ in length on purpose: program 1 has no second value, and the table
    // fills that cell with 0.000000.
    array->programs[0] = {1.0f, 2.0f};
    array->programs[1] = {3.0f};

    // One name is given for two programs, so the second heading is Program 2, counted from 1. The
    // array is written sideways, with one row per element and one column per program: row 1 holds
    // 1 and 3, the first elements of both programs.
    EXPECT_EQ(Write(false, {"Lead"}), CString("Preset Table Format\r\n"
                                              "Number of programs = 2\r\n"
                                              "Number of parameters = 3\r\n"
                                              "\r\n"
                                              "Parameter\tType\tLead\tProgram 2\r\n"
                                              "Vol\tFloat\t0.000000\t0.500000\r\n"
                                              "Str\tString\tA\\tB\tA\\tB\r\n"
                                              "Arr\tFloat Array\t(2)\r\n"
                                              "1\t\t1.000000\t3.000000\r\n"
                                              "2\t\t2.000000\t0.000000\r\n"));
    // A preset table holds just the current program and takes its heading from the same index of
    // the names, here Pad. The array rows show zeros, not the 3 stored above, because writing to
    // the programs list directly does not change the double's current values.
    EXPECT_EQ(Write(true, {"Lead", "Pad"}), CString("Preset Table Format\r\n"
                                                    "Number of programs = 1\r\n"
                                                    "Number of parameters = 3\r\n"
                                                    "\r\n"
                                                    "Parameter\tType\tPad\r\n"
                                                    "Vol\tFloat\t0.500000\r\n"
                                                    "Str\tString\tA\\tB\r\n"
                                                    "Arr\tFloat Array\t(2)\r\n"
                                                    "1\t\t0.000000\r\n"
                                                    "2\t\t0.000000\r\n"));
}

TEST_F(PresetTableTest, NoComponents) {
    // Without components the text ends after the two counts: there is no blank line and no heading
    // row.
    EXPECT_EQ(Write(false), CString("Preset Table Format\r\nNumber of programs = 0\r\nNumber of parameters = 0\r\n"));
    EXPECT_FALSE(Read(
        "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n"
        "\r\nParameter\tType\tP\r\n",
        false));
}

TEST_F(PresetTableTest, FloatRows) {
    CInstPresetFloat* volume = graph.AddFloat();
    // Pin 7 supplies the value a program gets when its column is missing from the row; the second
    // case expects this 0.75 for program B.
    graph.Feed(volume, 7, ConnectorType::Float)->floatValue = 0.75f;
    graph.SetProgramCount(2);
    struct Case {
        const char* text;
        std::vector<float> values;
    };
    // The first table has blank lines in front, a leading space, changed letter case and an equals
    // sign without spaces, all of which the reader accepts. The last has an Order column, whose 3
    // must not be taken for a value; its -1 and 1e1 arrive as -1 and 10, not limited to 0..1.
    const Case cases[] = {
        {"\r\n  \r\n preset table format\r\nnumber of programs = 2\r\nNUMBER OF PARAMETERS=1\r\n\r\n"
         "parameter\ttype\tA\tB\r\nVol\tFloat\t0.5\t0.25\r\n",
         {0.5f, 0.25f}},
        {"Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 1\r\n\r\n"
         "Parameter\tType\tA\tB\r\nVol\tFloat\t0.5\r\n",
         {0.5f, 0.75f}},
        {"Preset Table Format with Ordering\r\nNumber of programs = 2\r\nNumber of parameters = 1\r\n\r\n"
         "Parameter\tType\tOrder\tA\tB\r\nVol\tFloat\t3\t-1\t1e1\r\n",
         {-1.0f, 10.0f}},
    };
    // The cases share one component. The 0.75 of the second case cannot be a leftover, because the
    // first case set that program to 0.25.
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(c.text, false)) << c.text;
        EXPECT_EQ(volume->GetProgramValues(), c.values) << c.text;
    }
}

TEST_F(PresetTableTest, Failures) {
    // With a component present, a refusal cannot be put down to an empty graph, which NoComponents
    // covers.
    graph.AddFloat();
    // In order: no text, a wrong title, zero programs, a count that is no number, a missing equals
    // sign, a negative parameter count, a wrong first heading, and the ordering title without its
    // Order heading.
    const char* texts[] = {
        "",
        "Preset Table\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n\r\nParameter\tType\tA\r\n",
        "Preset Table Format\r\nNumber of programs = 0\r\nNumber of parameters = 1\r\n\r\nParameter\tType\tA\r\n",
        "Preset Table Format\r\nNumber of programs = x\r\nNumber of parameters = 1\r\n\r\nParameter\tType\tA\r\n",
        "Preset Table Format\r\nNumber of programs 1\r\nNumber of parameters = 1\r\n\r\nParameter\tType\tA\r\n",
        "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = -1\r\n\r\nParameter\tType\r\n",
        "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n\r\nParam\tType\tA\r\n",
        "Preset Table Format with Ordering\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n\r\n"
        "Parameter\tType\tA\r\n",
    };
    for (const char* text : texts)
        EXPECT_FALSE(Read(text, false)) << text;
}

TEST_F(PresetTableTest, FloatArrayColumnForms) {
    // The component has three values starting at 9 while the tables below give two, so the third
    // must still be 9 after a read.
    auto* array = graph.AddPreset(new ArrayPresetDouble(&graph.Module(), 3, 9.0f));
    graph.SetProgramCount(2);
    const char* header =
        "Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 1\r\n\r\n"
        "Parameter\tType\tA\tB\r\n";
    // The size may stand in a field of its own or follow the type name after a space; both forms
    // must read alike.
    const char* rows[] = {
        "Arr\tFloat Array\t(2)\r\n1\t\t1\t2\r\n2\t\t3\t4\r\n",
        "Arr\tFloat Array (2)\r\n1\t\t1\t2\r\n2\t\t3\t4\r\n",
    };
    for (const char* row : rows) {
        ASSERT_TRUE(Read(CString(header) + row, false)) << row;
        // Columns are programs and rows are elements: column A holds 1 and 3, which become the
        // first two values of program 0.
        EXPECT_EQ(array->programs[0], (std::vector<float>{1, 3, 9})) << row;
        EXPECT_EQ(array->programs[1], (std::vector<float>{2, 4, 9})) << row;
    }
    // A size without parentheses makes the read fail.
    EXPECT_FALSE(Read(CString(header) + "Arr\tFloat Array\t2\r\n1\t\t1\t2\r\n", false));
}

// Names and values with the escaped characters come back as they were, and
// the text is the same byte for byte under a decimal-comma locale.
TEST_F(PresetTableTest, RoundTripInEveryLocale) {
    // The fourth text is a backslash followed by the letter n and must not return as a line feed;
    // the last holds two backslashes in a row and must keep both.
    const CString awkward[] = {"C:\\temp", "tab\there", "cr\rlf\n", "\\n stays", "back\\\\slash"};
    CInstPresetFloat* volume = graph.AddFloat(0.0f);
    graph.Feed(volume, 2, ConnectorType::String)->stringValue = "C:\\temp\tvol";
    auto* text = graph.AddPreset(new StringPresetDouble(&graph.Module(), ""));
    text->SetOrderKey(1.0f);
    graph.SetProgramCount(5);
    for (int i = 0; i < 5; ++i) {
        graph.manager->SetCurrentProgram(i, false, false);
        volume->SetParameter(0, 0.5f + static_cast<float>(i));
        text->programs[static_cast<size_t>(i)] = awkward[i];
    }
    std::vector<CString> names(awkward, awkward + 5);
    CString written;
    graph.manager->WritePresetTable(written, names, false);
    EXPECT_NE(written.Find("0.500000"), -1);

    // setlocale returns null and changes nothing when the locale is not installed. The test then
    // goes on in the old locale and reports the skip only after its checks.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The list is filled again so that both writes start from the same names.
    names.assign(awkward, awkward + 5);
    CString writtenInGerman;
    graph.manager->WritePresetTable(writtenInGerman, names, false);
    EXPECT_EQ(writtenInGerman, written);

    const std::vector<float> values = volume->GetProgramValues();
    // This trigger changes the stored values, and the assertion after it makes sure of that;
    // otherwise the final comparison would pass even if the read did nothing.
    graph.manager->L2R_TriggerId(graph.synth.m_triggerId + 100, 10);
    ASSERT_NE(volume->GetProgramValues(), values);
    std::vector<CString> namesRead;
    CString input = written;
    ASSERT_TRUE(graph.manager->ReadPresetTable(input, namesRead, false));
    // The locale is put back only after the read, so parsing also runs under the decimal comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(volume->GetProgramValues(), values);
    EXPECT_EQ(text->programs, std::vector<CString>(awkward, awkward + 5));
    EXPECT_EQ(namesRead, std::vector<CString>(awkward, awkward + 5));
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
}

TEST_F(PresetTableTest, SingleProgram) {
    CInstPresetFloat* volume = graph.AddFloat();
    graph.SetProgramCount(3);
    // Program 1 is current, so it alone takes the 0.5 and its neighbours stay at 0.
    graph.manager->SetCurrentProgram(1, false, false);
    ASSERT_TRUE(Read(
        "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n\r\n"
        "Parameter\tType\tOne\r\nVol\tFloat\t0.5\r\n",
        true));
    EXPECT_EQ(volume->GetProgramValues(), (std::vector<float>{0, 0.5f, 0}));
    // Without a current program the component cannot take one.
    volume->L2R_SetNProgs(1, 0, true);
    // The text is the one accepted above, so the refusal comes from the component's state and not
    // from the table.
    EXPECT_FALSE(Read(
        "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n\r\n"
        "Parameter\tType\tOne\r\nVol\tFloat\t0.5\r\n",
        true));
}

}  // namespace
