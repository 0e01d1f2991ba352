// The tools at the edges a careless user finds: a folder where a file is
// expected, a full disk, no room to grow a file, output that is not finite, a
// chunk the plug-in refuses. Each answers "tool: FILE: reason" with its exit
// code (docs/tessark-host.md) and never leaves a target shorter than it was.
#include "support/PluginRuntime.h"
#include "tools/common/ToolRun.h"

#include "support/DeviceNodes.h"

#include "platform/audio/WavFile.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// All tests share one folder, made once for the suite, since building the demo schematic means
// running a tool. They keep apart by using different target names, so a new test needs a name of
// its own. The static helpers only build command strings; running and judging them is left to
// ExpectRuns or to a test's own loop.
class ToolEdges : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TemporaryFolder;
        const std::string stream = Path("demo.tks");
        ASSERT_EQ(RunCommand(ToolPath("tessark-demo-schematic") + " --out " + stream + " > /dev/null"), 0);
        WriteFileBytes(Path("code.dsp"), Bytes{'f', 'l', 'o', 'a', 't', ' ', 'x', ';'});
        WriteFileBytes(Path("code.asm"), Bytes{'r', 'e', 't', ';', '\n'});
        // An editor script whose one line logs "closed".
        WriteFileBytes(Path("close.txt"), Bytes{'c', 'l', 'o', 's', 'e', '\n'});
        std::filesystem::create_directory(Path("folder"));
        // A folder with a library's suffix, for the --lib option of tessark-pack, so that the
        // refusal can't come from the name.
        std::filesystem::create_directory(Path("folder.so"));
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    static std::string Path(const std::string& name) { return s_folder->Path(name).string(); }
    static std::string Host() { return ToolPath("tessark-host"); }
    static std::string Probe() { return BinaryPath("tests/tools/tessark-host/probe-plugin.so").string(); }
    static std::string Runtime() { return PluginRuntime(); }
    // The log path comes last and unquoted, so a test can aim the editor's log at a folder, a full
    // device or a limited file. The script makes the editor log one line and end without a window.
    static std::string EditLogging(const std::string& schematic, const std::string& log) {
        return ToolPath("tessark-edit") + " " + schematic + " --headless --script " + Path("close.txt") + " --log " + log;
    }
    static std::string Pack(const std::string& runtime, const std::string& stream, const std::string& out) {
        return ToolPath("tessark-pack") + " --runtime " + runtime + " --stream " + stream + " --out " + out;
    }

    // A pointer, because the folder must be created and deleted with the suite and not with the
    // program. Path may be called only between those two points.
    static TemporaryFolder* s_folder;
};

TemporaryFolder* ToolEdges::s_folder = nullptr;

struct Case {
    std::string command;
    int exitCode;
    std::string message;  // a part of stderr
};

// Runs each command and checks its exit code and a fragment of stderr. An empty message is found
// at position 0 of any text, so such a case checks only the code and the crash marks.
void ExpectRuns(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run = RunToolCommand(c.command);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A tool can print the expected reason and still crash on its way out. These two lines
        // catch a sanitizer report and an uncaught C++ exception, which the exit code alone might
        // not tell apart from a refusal.
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    }
}

// The exit codes differ on purpose in the table: tessark-host gives 3 for a bad data file but 2
// for a plug-in it can't load, and tessark-edit gives 1. Reading a folder opened as a file fails
// with EISDIR, whose text is "Is a directory".
TEST_F(ToolEdges, AFolderGivenForAFileIsRefused) {
    const std::string folder = Path("folder");
    const std::string isFolder = folder + ": Is a directory";
    ExpectRuns({
        {Host() + " --script " + folder + " " + Probe(), 3, "tessark-host: " + isFolder},
        {Host() + " --midi " + folder + " " + Probe(), 3, "tessark-host: " + isFolder},
        {Host() + " --in " + folder + " " + Probe(), 3, "tessark-host: " + isFolder},
        {Host() + " --load-chunk " + folder + " " + Probe(), 3, "tessark-host: " + isFolder},
        {Host() + " " + folder, 2, "tessark-host: " + folder + ": cannot load: Is a directory"},
        {ToolPath("tkdump") + " " + folder, 2, "tkdump: " + isFolder},
        {ToolPath("tk_asm") + " --arch x86_64 " + folder, 2, "tk_asm: " + isFolder},
        {ToolPath("tessark-dsp2asm") + " " + folder, 2, "tessark-dsp2asm: " + isFolder},
        {Pack(folder, Path("demo.tks"), Path("out.so")), 2, "tessark-pack: " + isFolder},
        {Pack(Runtime(), folder, Path("out.so")), 2, "tessark-pack: " + isFolder},
        {Pack(Runtime(), Path("demo.tks"), Path("out.so")) + " --lib " + Path("folder.so"), 2,
         "tessark-pack: " + Path("folder.so") + ": Is a directory"},
        {EditLogging(Path("demo.tks"), folder), 1, "tessark-edit: " + isFolder},
    });
    // Three of the commands name this output, each with one bad input; none may have created it.
    EXPECT_FALSE(std::filesystem::exists(Path("out.so")));
}

// A full device of our own (support/DeviceNodes.h): a tool that renamed over
// its target would replace only the copy.
TEST_F(ToolEdges, AFullDiskIsAnError) {
    // The device lives in a folder of its own, away from the suite's shared files.
    TemporaryFolder devices;
    const std::string device = PrivateFullDevice(devices.Path());
    const std::string full = device + ": No space left on device";
    // Only the prefix is checked for standard output, since there the tool knows no file name to
    // report; the shell opened the device for it.
    const std::string noSpace = "standard output: ";
    ExpectRuns({
        {Host() + " --frames 64 --save-chunk " + device + " " + Probe(), 3, "tessark-host: " + full},
        {Host() + " --frames 64 --out " + device + " " + Probe(), 3, "tessark-host: " + full},
        {Host() + " --frames 64 --trace " + device + " " + Probe(), 3, "tessark-host: " + full},
        {Host() + " --list " + Probe() + " > " + device, 3, "tessark-host: " + noSpace},
        {ToolPath("tkdump") + " " + Path("demo.tks") + " --resave " + device, 2, "tkdump: " + full},
        {ToolPath("tkdump") + " " + Path("demo.tks") + " > " + device, 2, "tkdump: " + noSpace},
        {ToolPath("tk_asm") + " --arch x86_64 " + Path("code.asm") + " > " + device, 2, "tk_asm: " + noSpace},
        {ToolPath("tessark-dsp2asm") + " " + Path("code.dsp") + " > " + device, 2, "tessark-dsp2asm: " + noSpace},
        {Pack(Runtime(), Path("demo.tks"), device), 2, "tessark-pack: " + full},
        {ToolPath("tessark-demo-schematic") + " --out " + device, 2, "tessark-demo-schematic: " + full},
        {EditLogging(Path("demo.tks"), device), 1, "tessark-edit: " + full},
    });
    // A tool that wrote a copy beside the target and renamed it into place would leave a regular
    // file here, so the device must still be a character device after all the runs.
    EXPECT_TRUE(std::filesystem::is_character_file(device));
}

// The limit holds in a child shell only; stdout and stderr go to a pipe,
// which the limit does not cover.
TEST_F(ToolEdges, NoRoomToGrowLeavesTheTargetAsItWas) {
    // Non-empty and easily told from real output, so that truncation, a partial write and a
    // replacement all show up in the comparison.
    const Bytes before(5000, 'k');
    const std::string target = Path("target");
    const std::vector<std::string> commands = {
        Host() + " --frames 64 --save-chunk " + target + " " + Probe(),
        Host() + " --frames 64 --out " + target + " " + Probe(),
        Host() + " --frames 64 --trace " + target + " " + Probe(),
        ToolPath("tkdump") + " " + Path("demo.tks") + " --resave " + target,
        Pack(Runtime(), Path("demo.tks"), target),
        ToolPath("tessark-demo-schematic") + " --out " + target,
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Restored for every command, so that damage done by one tool is not blamed on the next.
        WriteFileBytes(target, before);
        std::string output;
        // A write past the limit normally kills the process with SIGXFSZ. An ignored signal stays
        // ignored across exec, so with the trap the tool's write fails with EFBIG instead, "File
        // too large", and the tool has to handle it. The command sits inside single quotes, so it
        // must not contain any itself.
        const int code = CaptureCommand("sh -c 'trap \"\" XFSZ; ulimit -f 0; exec " + command + "' 2>&1", output);
        EXPECT_NE(code, 0) << output;
        EXPECT_NE(output.find(target + ": File too large"), std::string::npos) << output;
        EXPECT_EQ(ReadFileBytes(target), before);
    }
    // What goes to standard output: the shell empties the file, the tool says it failed.
    const std::vector<std::string> printing = {
        ToolPath("tkdump") + " " + Path("demo.tks"),
        ToolPath("tk_asm") + " --arch x86_64 " + Path("code.asm"),
        ToolPath("tessark-dsp2asm") + " " + Path("code.dsp"),
    };
    for (const std::string& command : printing) {
        SCOPED_TRACE(command);
        std::string output;
        // The redirection to the target is inside the quotes and falls under the limit, while 2>&1
        // is outside and sends the error text to the pipe. The target's content is not compared,
        // because the shell truncates it before the tool starts.
        const int code =
            CaptureCommand("sh -c 'trap \"\" XFSZ; ulimit -f 0; exec " + command + " > " + target + "' 2>&1", output);
        EXPECT_EQ(code, 2) << output;
        EXPECT_NE(output.find(": standard output: "), std::string::npos) << output;
    }
}

TEST_F(ToolEdges, OutputThatIsNotFiniteFailsTheRun) {
    WavAudio input;
    input.sampleRate = 48000;
    input.channels = {std::vector<float>(1000, 0.25f)};
    // Two bad samples in 1000, one of each kind. The report must count both and name the earlier,
    // frame 300, on stdout as a measurement and on stderr as the reason for exit code 4.
    input.channels[0][300] = std::numeric_limits<float>::quiet_NaN();
    input.channels[0][700] = std::numeric_limits<float>::infinity();
    const std::string in = Path("not-finite.wav");
    WriteWavFile(in, input);
    // The probe passes input 1 to output 1.
    const ToolRun run = RunToolCommand(Host() + " --in " + in + " " + Probe());
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.out.find("channel 1: 2 samples not finite, the first at frame 300\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("tessark-host: the plug-in's output is not finite: channel 1, 2 samples, the first at "
                           "frame 300"),
              std::string::npos)
        << run.err;
    // The other samples are all 0.25, and 20 log10(0.25) is -12.04 dB. A peak that took in the
    // infinity could not print this value.
    EXPECT_NE(run.out.find("channel 1: peak -12.04 dBFS"), std::string::npos) << "levels leave them out\n"
                                                                              << run.out;
}

TEST_F(ToolEdges, AChunkThePluginRefusesFailsTheRun) {
    // Three bytes are refused and four are accepted. The second run shows that the option itself
    // works, so the first failure is due to the chunk.
    WriteFileBytes(Path("short-chunk.bin"), Bytes{1, 2, 3});
    WriteFileBytes(Path("chunk.bin"), Bytes{0, 0, 0x80, 0x3e});
    ExpectRuns({
        {Host() + " --load-chunk " + Path("short-chunk.bin") + " " + Probe(), 4,
         "tessark-host: " + Path("short-chunk.bin") + ": the plug-in refused the bank chunk"},
        {Host() + " --load-chunk " + Path("chunk.bin") + " --list " + Probe(), 0, ""},
    });
}

// A named pipe given where a file is read: every tool refuses it at once
// instead of waiting for a writer that never comes (a timeout of 30 s shows a
// tool that blocks as exit code 124).
TEST_F(ToolEdges, AFifoGivenForAFileIsRefusedAtOnce) {
    const std::string fifo = Path("fifo");
    const std::string fifoLibrary = Path("fifo.so");
    // The second pipe is for --lib, with the suffix a library has. mkfifo fails on a path that
    // exists, hence the check.
    for (const std::string& pipe : {fifo, fifoLibrary}) {
        if (!std::filesystem::exists(pipe)) {
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        }
    }
    // Shared by every command here that takes an output, so one check after the loop covers them
    // all.
    const std::string target = Path("fifo-target");
    const std::vector<std::string> commands = {
        Host() + " " + fifo,
        Host() + " --script " + fifo + " " + Probe(),
        Host() + " --midi " + fifo + " " + Probe(),
        Host() + " --in " + fifo + " " + Probe(),
        Host() + " --load-chunk " + fifo + " " + Probe(),
        ToolPath("tkdump") + " " + fifo,
        ToolPath("tk_asm") + " --arch x86_64 " + fifo,
        ToolPath("tessark-dsp2asm") + " " + fifo,
        ToolPath("tessark-dsprun") + " " + fifo,
        ToolPath("tessark-render") + " " + fifo + " --out " + target,
        ToolPath("tessark-play") + " " + fifo + " --fake-driver --out " + target + " --seconds 1",
        ToolPath("tessark-edit") + " " + fifo + " --headless",
        ToolPath("tessark-edit") + " " + Path("demo.tks") + " --headless --script " + fifo,
        ToolPath("tessark-primrun") + " 1121 --samples 4 --stream 0 " + fifo,
        Pack(fifo, Path("demo.tks"), target),
        Pack(Runtime(), fifo, target),
        Pack(Runtime(), Path("demo.tks"), target) + " --lib " + fifoLibrary,
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Standard input is /dev/null, so a tool can't block there either, and any wait that
        // timeout cuts off is due to the pipe. Opening a pipe for reading blocks until a writer
        // opens it, so the tools have to look at the file type first.
        const ToolRun run = RunToolCommand("timeout 30 " + command + " < /dev/null");
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_NE(run.exitCode, 124) << "waited on the pipe";
        // A quick failure is not enough: the reason must be the file type, not for example a parse
        // error on empty input.
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Every tool that writes a file, when the write fails, leaves the old target
// whole (the limit holds in a child shell only).
TEST_F(ToolEdges, AFailedWriteOfEveryWritingToolKeepsTheOldTarget) {
    const Bytes before(5000, 'k');
    const std::string target = Path("kept-target");
    const std::string schematics = Path("schematics");
    std::filesystem::create_directories(schematics);
    // Writes the schematics for the editor's cases; exported.tks among them is what is opened
    // below.
    ASSERT_EQ(RunCommand(ToolPath("make-test-schematics") + " " + schematics + " > /dev/null"), 0);
    const std::vector<std::string> commands = {
        ToolPath("tk_template_vectors") + " " + target,
        ToolPath("tessark-render") + " " + Path("demo.tks") + " --out " + target,
        ToolPath("make-module-resources") + " " + target,
        ToolPath("tessark-primrun") + " 1121 --samples 4 --out " + target,
        ToolPath("tessark-edit") + " " + schematics + "/exported.tks --headless --save " + target,
        EditLogging(schematics + "/exported.tks", target),
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        WriteFileBytes(target, before);
        std::string output;
        const int code = CaptureCommand("sh -c 'trap \"\" XFSZ; ulimit -f 0; exec " + command + "' 2>&1", output);
        EXPECT_NE(code, 0) << output;
        EXPECT_NE(output.find(target + ": File too large"), std::string::npos) << output;
        EXPECT_EQ(ReadFileBytes(target), before);
        // A tool that writes through a temporary file next to the target must also remove it when
        // the write fails. The names searched for begin with a dot and the target's own name.
        for (const auto& entry : std::filesystem::directory_iterator(Path("")))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".kept-target")) << entry.path();
    }
}

// An option a tool does not know is refused as a wrong call, named in the
// reason, and never taken as a file name: each program of tools/, where it
// takes a file (run in the test's folder, where such a file would appear).
TEST_F(ToolEdges, UnknownOptionsAreRefused) {
    // The middle field holds what the tool needs before it looks at further options, such as a
    // schematic or --arch, so that the unknown option is the only thing wrong with the call.
    struct Refusal {
        const char* tool;
        std::string before;  // arguments before the option
        int exitCode;
    };
    const std::string demo = Path("demo.tks");
    const std::vector<Refusal> refusals = {
        {"apprt64", "", 2},
        {"catalogue-dump", "", 2},
        {"factory-dump", "", 2},
        {"make-module-resources", "", 2},
        {"make-test-schematics", "", 2},
        {"prefs-dump", "", 2},
        {"tessark-demo", "", 2},
        {"tessark-demo-schematic", "", 2},
        {"tessark-dsp2asm", "", 2},
        {"tessark-dsprun", "", 2},
        {"tessark-dsprun", "--each " + Path("code.dsp"), 2},
        {"tessark-edit", demo + " --headless", 1},
        {"tessark-host", "", 1},
        {"tessark-pack", "", 2},
        {"tessark-play", demo, 2},
        {"tessark-primrun", "1121", 2},
        {"tessark-render", demo, 2},
        {"tessark-ruby-fixtures", "", 2},
        {"tk_asm", "--arch x86_64", 2},
        {"tk_template_vectors", "", 2},
        {"tk_wavetables", "", 2},
        {"tkdump", "", 2},
        {"toolbox-search", "", 2},
    };
    std::set<std::string> covered;
    for (const Refusal& c : refusals) {
        covered.insert(c.tool);
        // With nothing before the option, the command is just the program and --frobnicate; for
        // tessark-play the demo's path comes between them.
        const std::string command = ProgramPath(c.tool) + " " + c.before + " --frobnicate";
        SCOPED_TRACE(command);
        // The tool runs inside the shared folder, so a relative file named after the option would
        // land where the last check of this loop looks for it.
        const ToolRun run = RunToolCommand("cd " + Path("") + " && " + command + " < /dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Searching backwards from position 0 can match only at the very start, so the first thing
        // on stderr has to be the program's name; a warning printed before it fails the test.
        EXPECT_EQ(run.err.rfind(ProgramName(c.tool) + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--frobnicate"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Path("--frobnicate")));
    }
    // Compares sets both ways: a program folder without a row fails, and so does a row whose
    // program is gone. The two rows for tessark-dsprun count once, so 23 rows stand for 22
    // programs. A new tool needs a row here.
    EXPECT_EQ(covered, ProgramFolders()) << "a program of tools/ is missing from the table";
}

}  // namespace
