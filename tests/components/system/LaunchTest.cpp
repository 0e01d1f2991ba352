// Programs, documents and URLs started from a schematic. Stub programs on
// PATH write their folder and their arguments, NUL-separated, so a test sees
// exactly what arrived; nothing passes through a shell on our side.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcessRunner.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstLaunch.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

using Strings = std::vector<std::string>;

// A folder of stub programs put first on PATH while the test runs.
class Stubs {
public:
    Stubs() {
        // The old value is copied into a string because setenv below may invalidate the pointer
        // from getenv. An unset PATH is treated as empty.
        m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // Each stub writes to a .tmp file and then renames it, so a reader finds either no .args
        // file or a complete one. $0 is the stub's full path when it is found through PATH, which
        // puts both files in this folder.
        for (const char* name : {"xdg-open", "pkexec", "Open"})
            Write(name, "#!/bin/sh\nprintf '%s\\0' \"$(pwd)\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        setenv("PATH", (m_folder.Path().string() + ":" + m_oldPath).c_str(), 1);
    }
    // PATH is restored in the destructor body, before m_folder is destroyed, so it does not go on
    // naming a folder that is gone.
    ~Stubs() { setenv("PATH", m_oldPath.c_str(), 1); }

    void Write(const std::string& name, const std::string& script) {
        const std::filesystem::path path = m_folder.Path(name);
        // The temporary stream closes at the end of this statement. That matters because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(path) << script;
        chmod(path.c_str(), 0755);
    }
    std::string Path(const std::string& name) const { return m_folder.Path(name).string(); }

    // The folder and the arguments a stub was started with; waits for them.
    Strings Received(const std::string& name) const {
        const std::filesystem::path path = m_folder.Path(name + ".args");
        // Waits at most 1000 times 10 ms, about ten seconds. The .args file is not removed
        // afterwards, so a second run of the same stub in one test could be answered with the
        // first run's fields.
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Bytes bytes = ReadFileBytes(path);
        Strings fields;
        std::string field;
        for (uint8_t byte : bytes) {
            // The zero ends a field, so an empty argument still counts as one. The bytes "/tmp",
            // 0, "a b", 0 give the two fields "/tmp" and "a b".
            if (byte == 0) {
                fields.push_back(field);
                field.clear();
            } else {
                field += static_cast<char>(byte);
            }
        }
        return fields;
    }

private:
    TemporaryFolder m_folder;
    std::string m_oldPath;
};

// The folder a child is expected to report when its plan names no working folder.
std::string CurrentFolder() { return std::filesystem::current_path().string(); }

// Wires one launch component: inputs 0 to 3 are command, arguments, trigger and the don't-wait
// flag, and output 0 is recorded. A test creates its Stubs first, so PATH is already changed when
// the component starts something.
struct LaunchBench {
    LaunchBench() {
        RegisterAllCreators();
        launch = bench.Create<CInstShellExecute>(CInstShellExecute::kPrimitiveId);
        command = bench.Feed(launch, 0, CT::String);
        arguments = bench.Feed(launch, 1, CT::String);
        run = bench.Feed(launch, 2, CT::Trigger);
        dontWait = bench.Feed(launch, 3, CT::Boolean);
        done = bench.Watch(launch, {0});
    }
    void Run(const std::string& commandText, const std::string& argumentText, bool noWait = false) {
        command->stringValue = commandText.c_str();
        arguments->stringValue = argumentText.c_str();
        dontWait->boolValue = noWait;
        run->Fire();
    }

    ComponentBench bench;
    CInstShellExecute* launch;
    BenchSource* command;
    BenchSource* arguments;
    BenchSource* run;
    BenchSource* dontWait;
    TriggerRecorder* done;
};

TEST(Launch, CommandsArePlannedAsArgumentVectors) {
    struct Case {
        const char* command;
        const char* arguments;
        const char* program;
        Strings argv;
        const char* folder;
        bool waits;
    };
    // The names are case-sensitive: "Open" is an ordinary program, while "open" passes its whole
    // argument text to xdg-open as one argument. With "runas" the drive letter goes, backslashes
    // become slashes and pkexec gets the program as its first argument. The working folder is the
    // one in the command's path, "/" for "/prog" and empty for a bare name. Neither helper is
    // waited for.
    const Case cases[] = {
        {"Open", "a b", "Open", {"a", "b"}, "", true},
        {"open", "C:\\docs\\my file.txt", "xdg-open", {"C:\\docs\\my file.txt"}, "", false},
        {"runas C:\\tools\\prog", "x \"y z\"", "pkexec", {"/tools/prog", "x", "y z"}, "/tools", false},
        {"\"/usr/my apps/prog\"", "", "/usr/my apps/prog", {}, "/usr/my apps", true},
        {"/prog", "", "/prog", {}, "/", true},
        {"prog", "1;2 $(id) `id`", "prog", {"1;2", "$(id)", "`id`"}, "", true},
        // Read by the opener as its own option: refused, nothing to start.
        {"open", "--help", "", {}, "", false},
        {"open", "-x file", "", {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const LaunchPlan plan = PlanLaunch(c.command, c.arguments, false);
        EXPECT_EQ(plan.request.program, c.program);
        EXPECT_EQ(plan.request.arguments, c.argv);
        EXPECT_EQ(plan.request.workingFolder, c.folder);
        EXPECT_TRUE(plan.request.searchPath);
        EXPECT_EQ(plan.waits, c.waits);
    }
    // The flag overrides the default: the same bare program name is waited for in the table above.
    EXPECT_FALSE(PlanLaunch("prog", "", true).waits);
}

TEST(Launch, ProgramsReceiveTheirArgumentsVerbatim) {
    Stubs stubs;
    LaunchBench t;
    // "Open" is a program of that name, not the open command.
    t.Run("Open", "\"a b\" ; $(touch never) 'q' \"x\\\"y\"");
    EXPECT_EQ(t.done->arrivals.size(), 1u);
    EXPECT_EQ(stubs.Received("Open"), (Strings{CurrentFolder(), "a b", ";", "$(touch", "never)", "'q'", "x\"y"}));
    // The child ran in the current folder, so a shell expanding the text would have left the file
    // here.
    EXPECT_FALSE(std::filesystem::exists("never"));
}

TEST(Launch, RaisedRightsAndDocumentsGoToTheirHelpers) {
    Stubs stubs;
    LaunchBench t;
    stubs.Write("target", "#!/bin/sh\n");
    t.Run("runas " + stubs.Path("target"), "one \"two three\"");
    // The first field is the target's own folder, not the current one, and the target's path comes
    // before its arguments.
    EXPECT_EQ(stubs.Received("pkexec"),
              (Strings{std::filesystem::path(stubs.Path("target")).parent_path().string(), stubs.Path("target"),
                       "one", "two three"}));
    t.Run("open", "some document.txt");
    EXPECT_EQ(stubs.Received("xdg-open"), (Strings{CurrentFolder(), "some document.txt"}));
    // Output 0 fires once per run, including for helpers that are not waited for.
    EXPECT_EQ(t.done->arrivals.size(), 2u);
}

TEST(Launch, ADontWaitRunReturnsWhileTheChildStillRuns) {
    Stubs stubs;
    LaunchBench t;
    const std::string fifo = stubs.Path("gate");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer opens it, so the script cannot get past its
    // first command yet.
    stubs.Write("blocked", "#!/bin/sh\nread line < \"$1\"\necho \"$line\" > \"$2\"\n");
    const std::string result = stubs.Path("result");
    // If this call waited for the child, the test would hang, since the writer is opened further
    // down on this same thread.
    t.Run(stubs.Path("blocked"), fifo + " " + result, true);
    EXPECT_EQ(t.done->arrivals.size(), 1u);
    // The child waits for a writer that only comes now.
    const int gate = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(write(gate, "opened\n", 7), 7);
    close(gate);
    // Waits for all 7 bytes and not just for the file, because the shell creates it before echo
    // has written anything.
    for (int i = 0; i < 1000 && ReadFileBytes(result).size() < 7; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFileBytes(result), (Bytes{'o', 'p', 'e', 'n', 'e', 'd', '\n'}));
}

// The descriptor that the iteration itself opens is counted too. It is there in each call, so two
// results can still be compared.
int CountOpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Children of ours that have exited but were not waited for.
int CountZombieChildren() {
    int zombies = 0;
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes have no stat file, and a process can vanish between the
        // listing and the read; both are skipped.
        if (!std::getline(stat, line))
            continue;
        // The program name stands in parentheses and may itself contain blanks or a ")", so the
        // last one is searched for. In "12 (sh) Z 7" it is at index 6, and the text from index 8
        // gives state Z and parent 7.
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size())
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        std::string ppid;
        fields >> state >> ppid;
        zombies += state == "Z" && ppid == parent;
    }
    return zombies;
}

TEST(Launch, ADontWaitChildWritingMuchNeitherHangsNorLeaks) {
    Stubs stubs;
    LaunchBench t;
    const std::string marker = stubs.Path("finished");
    // One MiB is far more than a Linux pipe holds by default. If the output went into a pipe that
    // nobody reads, head would block and the marker would not appear.
    stubs.Write("chatty", "#!/bin/sh\nhead -c 1048576 /dev/zero\ntouch \"$1\"\n");
    const int before = CountOpenDescriptors();
    t.Run(stubs.Path("chatty"), marker, true);
    // Checked right after the start, so the launch must not leave a descriptor open in this
    // process even while the child runs.
    EXPECT_EQ(CountOpenDescriptors(), before);
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(marker));
    // Starts at 1 so that the loop runs at least once. The marker is made shortly before the
    // script exits, so the child may still have to end and be collected; about three seconds are
    // allowed.
    int zombies = 1;
    for (int i = 0; i < 300 && zombies > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = CountZombieChildren();
    }
    EXPECT_EQ(zombies, 0);
    EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST(Launch, UrlsOpenWithTheDesktopsHandler) {
    Stubs stubs;
    LaunchBench t;
    CInstWebURL* web = t.bench.Create<CInstWebURL>(CInstWebURL::kPrimitiveId);
    BenchSource* url = t.bench.Feed(web, 0, CT::String);
    BenchSource* open = t.bench.Feed(web, 1, CT::Trigger);
    DiagnosticsCapture capture;
    struct Case {
        const char* url;
        bool refused;
    };
    // An empty URL is passed over without a record. One that starts with a dash, which the opener
    // would read as an option, leaves exactly one.
    for (const Case& c : {Case{"", false}, Case{"--help", true}, Case{"-x", true}}) {
        SCOPED_TRACE(c.url);
        capture.Clear();
        url->stringValue = c.url;
        open->Fire();
        EXPECT_EQ(capture.Records().size(), c.refused ? 1u : 0u);
    }
    url->stringValue = "https://example.org/a b?c=$(id)";
    open->Fire();
    // The blank and the $(id) arrive unchanged in a single argument.
    EXPECT_EQ(stubs.Received("xdg-open"), (Strings{CurrentFolder(), "https://example.org/a b?c=$(id)"}));
    EXPECT_FALSE(web->TriggerOnLink(0));
    EXPECT_TRUE(t.launch->TriggerOnLink(0));
    EXPECT_FALSE(t.launch->TriggerOnLink(2));
}

// The wait for a child keeps the GUI loop's posted work running: the child
// waits for a file that only a posted task makes.
TEST(Launch, AWaitPumpsPostedWorkInManualMode) {
    ManualMode manual;
    TemporaryFolder folder;
    const std::string file = folder.Path("made").string();
    // The task is posted before the wait begins and holds its own copy of the path. It cannot run
    // until the loop is pumped.
    manual.Loop().Post([file] { std::ofstream(file) << "x"; });
    // The child polls for the file without a limit of its own, so a wait that did not run posted
    // work would not see it end.
    const CString output =
        RunChildProcess("/bin/sh", ("-c \"while [ ! -e '" + file + "' ]; do sleep 0.01; done; echo seen\"").c_str(),
                        "", true);
    EXPECT_EQ(output, "seen\n");
}

}  // namespace
