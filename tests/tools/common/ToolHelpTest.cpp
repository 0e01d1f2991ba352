// Every program in tools/ answers --help with its usage and exit code 0, and a
// wrong call with the reason and its usage on stderr; the README lists them all.
#include "tools/common/ToolRun.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>

namespace {

struct WrongCall {
    const char* tool;
    const char* arguments;
    int exitCode;
};

// tessark-host and tessark-edit keep their documented code 1 for a wrong call
// (docs/tessark-host.md, docs/tessark-edit.md).
const WrongCall WrongCalls[] = {
    {"apprt64", "--bogus", 2},
    {"catalogue-dump", "extra", 2},
    {"factory-dump", "extra", 2},
    {"make-module-resources", "", 2},
    {"make-test-schematics", "", 2},
    {"prefs-dump", "--bogus", 2},
    {"tessark-demo", "extra", 2},
    {"tessark-demo-schematic", "", 2},
    {"tessark-dsp2asm", "one two", 2},
    {"tessark-dsprun", "", 2},
    {"tessark-edit", "", 1},
    {"tessark-host", "", 1},
    {"tessark-pack", "--runtime", 2},
    {"tessark-play", "", 2},
    {"tessark-primrun", "", 2},
    {"tessark-render", "--run-mode 5", 2},
    {"tessark-ruby-fixtures", "", 2},
    {"tk_asm", "--arch x86_64", 2},
    {"tk_template_vectors", "", 2},
    {"tk_wavetables", "--out", 2},
    {"tkdump", "", 2},
    {"toolbox-search", "", 2},
};

void PrintTo(const WrongCall& c, std::ostream* out) { *out << c.tool; }

// One entry per program: each run starts a sanitizer build of the library.
class Program : public testing::TestWithParam<WrongCall> {};

TEST_P(Program, AnswersHelpAndAWrongCall) {
    const WrongCall& c = GetParam();
    const std::string usage = "usage: " + ProgramName(c.tool);
    for (const char* help : {" --help", " -h"}) {
        const ToolRun run = RunToolCommand(ProgramPath(c.tool) + help);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const ToolRun wrong = RunToolCommand(ProgramPath(c.tool) + " " + c.arguments);
    EXPECT_EQ(wrong.exitCode, c.exitCode) << wrong.err;
    EXPECT_EQ(wrong.err.rfind(ProgramName(c.tool) + ": ", 0), 0u) << wrong.err;
    EXPECT_NE(wrong.err.find(usage), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.out, "");
}

INSTANTIATE_TEST_SUITE_P(ToolHelp, Program, testing::ValuesIn(WrongCalls), [](const auto& info) {
    std::string name = info.param.tool;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(ToolHelp, TheTableHoldsEveryProgram) {
    std::set<std::string> covered;
    for (const WrongCall& c : WrongCalls)
        covered.insert(c.tool);
    EXPECT_EQ(covered, ProgramFolders()) << "a program of tools/ is missing from the table";
}

TEST(ToolHelp, TheReadmeListsEveryProgram) {
    std::ifstream readme(SourcePath("README.md"));
    std::set<std::string> listed;
    // Rows of the table under "## Tools": "| `name` | what it does |".
    bool inTools = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## "))
            inTools = line == "## Tools";
        if (!inTools || !line.starts_with("| `"))
            continue;
        const size_t end = line.find('`', 3);
        if (end != std::string::npos && line.compare(end, 3, "` |") == 0)
            listed.insert(line.substr(3, end - 3));
    }
    EXPECT_EQ(listed, ProgramFolders());
}

}  // namespace
