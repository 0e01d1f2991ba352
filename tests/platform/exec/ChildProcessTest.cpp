/*
 * Runs real programs through RunAndCapture and compares the text they write, and checks how
 * SplitCommandLine cuts a command line into arguments. A program that cannot be started gives
 * empty text, just as a silent one does, so several scripts end by printing a word that proves
 * they ran. The last test watches /proc to see that children are reaped, even when one lives on
 * after closing its output.
 */
#include "platform/exec/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The script travels as a single argument, so the shell alone splits and expands it.
std::string RunShell(const std::string& script, const std::string& folder = {}) {
    return RunAndCapture({"/bin/sh", {"-c", script}, folder});
}

class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a string
        // of our own that can be changed.
        std::string pattern = (fs::temp_directory_path() / "childproc-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    };
    // Backslashes are special only before a quote: two of them there become one and the quote
    // still opens or closes, while one makes the quote literal. Elsewhere they stay as written.
    // Two quotes inside a quoted part give one literal quote, and an unclosed quote runs to the
    // end of the text.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  --compress-resources=0 \"/x/my app\"", {"--compress-resources=0", "/x/my app"}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"\"", {""}},
        {"\"a\"\"b\" c", {"a\"b", "c"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"open", {"open"}},
        {"tail\\", {"tail\\"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.arguments) << c.text;
}

TEST(RunAndCapture, ReturnsAllOutputInReadPieces) {
    int pieces = 0;
    // printf pads x to 250 characters, and the callback counts the reads that fetch them.
    const std::string output = RunAndCapture({"/bin/sh", {"-c", "printf %250s x"}, {}}, [&] { ++pieces; });
    EXPECT_EQ(output, std::string(249, ' ') + "x");
    EXPECT_EQ(pieces, 3);  // 100, 100 and 50 bytes
}

TEST(RunAndCapture, JoinsStandardErrorAndReadsNothingFromInput) {
    EXPECT_EQ(RunShell("echo out; echo err >&2; echo end"), "out\nerr\nend\n");
    // cat ends only when its input does, so this would hang or print something if the child shared
    // the test's input.
    EXPECT_EQ(RunShell("cat; echo done"), "done\n");
    EXPECT_EQ(RunShell("true"), "");
}

TEST(RunAndCapture, RunsInTheWorkingFolder) {
    TempFolder folder;
    // pwd -P prints the path with links resolved, so the expected path is resolved too, in case
    // the temporary folder lies behind a link.
    const std::string expected = fs::canonical(folder.Path()).string() + "\n";
    EXPECT_EQ(RunAndCapture({"/bin/pwd", {"-P"}, folder.Path().string()}), expected);
    // pwd would print some path wherever it ran, so empty text shows it was not started in another
    // folder instead.
    EXPECT_EQ(RunAndCapture({"/bin/pwd", {}, (folder.Path() / "missing").string()}), "");
}

TEST(RunAndCapture, RunsAProgramInAFolderWithASpace) {
    TempFolder folder;
    const fs::path spaced = folder.Path() / "with space";
    fs::create_directory(spaced);
    const fs::path program = spaced / "tool";
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before it is run.
    std::ofstream(program) << "#!/bin/sh\necho \"ran $1\"\n";
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_EQ(RunAndCapture({program.string(), {"two words"}, {}}), "ran two words\n");
    // The part before the blank is never run in its place.
    EXPECT_EQ(RunAndCapture({(folder.Path() / "with").string(), {}, {}}), "");
}

TEST(RunAndCapture, MissingProgramGivesEmptyText) {
    EXPECT_EQ(RunAndCapture({"/nonexistent/program", {}, {}}), "");
    EXPECT_EQ(RunAndCapture({"", {}, {}}), "");
}

TEST(RunAndCapture, ChildSeesNoDescriptorOfOursAboveTwo) {
    const int fd = open("/dev/null", O_RDONLY);  // inheritable on purpose
    ASSERT_GE(fd, 0);
    // dup2 leaves the copy inheritable as well; the high number shows that closing does not stop
    // after the first few descriptors.
    const int high = dup2(fd, 57);
    ASSERT_EQ(high, 57);
    const std::string script = "[ -e /proc/$$/fd/" + std::to_string(fd) +
                               " ] && echo open-low; "
                               "[ -e /proc/$$/fd/57 ] && echo open-high; echo checked";
    EXPECT_EQ(RunShell(script), "checked\n");
    close(fd);
    close(high);
}

bool ProcessIsGone(pid_t pid) {
    // A zombie keeps its /proc entry until it is reaped.
    return !fs::exists("/proc/" + std::to_string(pid));
}

TEST(RunAndCapture, ReapsAChildThatOutlivesItsOutput) {
    const auto started = std::chrono::steady_clock::now();
    // The shell prints its process id, then points both outputs elsewhere and sleeps 400 ms.
    // Returning within 350 ms shows that the call waits for the end of the output, not of the
    // child.
    const std::string output = RunShell("echo $$; exec >/dev/null 2>&1; sleep 0.4");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));
    const pid_t pid = std::atoi(output.c_str());
    ASSERT_GT(pid, 0);
    // Reaping happens some time after the call returned, so this polls for up to 100 times 50 ms,
    // about five seconds.
    for (int i = 0; i < 100 && !ProcessIsGone(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ProcessIsGone(pid));

    const pid_t quick = std::atoi(RunShell("echo $$").c_str());
    for (int i = 0; i < 100 && !ProcessIsGone(quick); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ProcessIsGone(quick));
}

}  // namespace
