// A new user's first hour with the demo plug-in and the tools: a plug-in cut
// short is refused instead of crashing the host, a program the plug-in does
// not have is an error, the reason a plug-in refused to open reaches the
// user, the demo's pins have names, and tkdump reads the demo's schematic.
#include "support/PluginRuntime.h"
#include "tools/common/ToolRun.h"

namespace {

class Newcomer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TemporaryFolder;
        ASSERT_EQ(RunCommand(ToolPath("tessark-demo-schematic") + " --out " + Path("demo.tks") + " > /dev/null"), 0);
        ASSERT_EQ(RunCommand(ToolPath("tessark-pack") + " --runtime " + PluginRuntime() +
                             " --stream " + Path("demo.tks") + " --out " + Path("TessarkDemo.so")),
                  0);
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    static std::string Path(const std::string& name) { return s_folder->Path(name).string(); }
    // The plug-in's own debugger output is not asked for.
    static ToolRun Host(const std::string& arguments) {
        return RunToolCommand("env -u TESSARK_DEBUG_OUTPUT " + ToolPath("tessark-host") + " " + arguments);
    }

    static TemporaryFolder* s_folder;
};

TemporaryFolder* Newcomer::s_folder = nullptr;

TEST_F(Newcomer, APluginCutShortIsRefusedBeforeItIsMapped) {
    const Bytes plugin = ReadFileBytes(Path("TessarkDemo.so"));
    for (const size_t cut : {size_t{64}, size_t{4096}, size_t{100000}, size_t{1000000}, size_t{3000000}}) {
        SCOPED_TRACE(cut);
        ASSERT_LT(cut, plugin.size());
        const std::string path = Path("cut-" + std::to_string(cut) + ".so");
        WriteFileBytes(path, Bytes(plugin.begin(), plugin.begin() + static_cast<std::ptrdiff_t>(cut)));
        const ToolRun run = Host("--list " + path);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("tessark-host: " + path + ": cannot load: the file is cut short"), std::string::npos)
            << run.err;
    }
    const ToolRun whole = Host("--list " + Path("TessarkDemo.so"));
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
}

TEST_F(Newcomer, AProgramThePluginLacksIsAnError) {
    const std::string probe = BinaryPath("tests/tools/tessark-host/probe-plugin.so").string();
    const std::string script = Path("program.txt");
    WriteFileBytes(script, Bytes{'0', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm', ' ', '5', '\n'});
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"--program 99 " + Path("TessarkDemo.so"), 4, "tessark-host: --program: the plug-in has no program 99 (it has 1)"},
        {"--program 2 " + probe, 4, "tessark-host: --program: the plug-in has no program 2 (it has 2)"},
        {"--script " + script + " " + probe, 4, "tessark-host: " + script + ": frame 0: the plug-in has no program 5"},
        {"--program 1 --frames 10 " + probe, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = Host(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The bare run time carries no schematic: it refuses to open and says why.
TEST_F(Newcomer, TheReasonAPluginRefusedReachesTheUser) {
    const ToolRun run = Host(PluginRuntime());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("File corrupted!"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("VSTPluginMain gave no plug-in"), std::string::npos) << run.err;
}

TEST_F(Newcomer, TheDemoShowsItsNames) {
    const ToolRun run = Host("--list " + Path("TessarkDemo.so"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line : {"effect name: Tessark Demo\n", "  0: label \"Out\"", "name \"Level\""})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n"
                                                         << run.out;
}

TEST_F(Newcomer, TkdumpReadsTheDemosSchematic) {
    const ToolRun dump = RunToolCommand(ToolPath("tkdump") + " " + Path("demo.tks"));
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out.rfind("plug-in \"Tessark Demo\" by \"Tessark\", id \"TkDm\", 1 programs, 1 parameters, "
                             "instrument, preset manager found\n",
                             0),
              0u)
        << dump.out;
    for (const char* component : {"\n  [5] 365 ", "\n  [6] 366 ", "\n  [7] 154 "})
        EXPECT_NE(dump.out.find(component), std::string::npos) << "the poly synth\n"
                                                               << dump.out;

    // Written again in its own form, it is the same stream byte for byte: the
    // stored machine code holds none of this process's addresses.
    const ToolRun resave = RunToolCommand(ToolPath("tkdump") + " " + Path("demo.tks") + " --resave " + Path("again.tks"));
    ASSERT_EQ(resave.exitCode, 0) << resave.err;
    EXPECT_EQ(ReadFileBytes(Path("again.tks")), ReadFileBytes(Path("demo.tks")));
}

// Two processes write the demo as the same bytes, though their addresses differ.
TEST_F(Newcomer, TheDemoIsWrittenAsTheSameBytesEveryTime) {
    ASSERT_EQ(RunCommand(ToolPath("tessark-demo-schematic") + " --out " + Path("second.tks") + " > /dev/null"), 0);
    EXPECT_EQ(ReadFileBytes(Path("second.tks")), ReadFileBytes(Path("demo.tks")));
}

}  // namespace
