// The editor under a virtual X server: `apt-get install xvfb`, then ctest -L xvfb.
#include "HostToolRunner.h"

#include <filesystem>

#include "support/PrivateDisplay.h"

namespace {

// The host has to print an editor rectangle, open exactly one mapped child of that size, and have
// no children left after closing. A missing Xvfb or plug-in skips the test instead of failing it.
TEST(HostEditor, OpensADpfEditorAsOneChildOfItsRectangle) {
    const std::string plugin = "/usr/lib/vst/3BandEQ-vst.so";
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb is not installed";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    const std::string screenshot = ::testing::TempDir() + "/editor-3bandeq.png";
    const HostRun run = RunHostTool("--editor 300 --screenshot " + screenshot + " " + plugin, XvfbRun());
    // This check comes before the exit code assertion, because a sanitizer report from inside the
    // plug-in would otherwise count as a failure of the host.
    if (run.SanitizerInside(plugin))
        GTEST_SKIP() << plugin << " trips the sanitizer in its own code:\n"
                     << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const size_t at = run.out.find("editor rectangle: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // The text between the parentheses is reused verbatim as the child's expected size, so the
    // test needs no size of its own.
    const size_t open = run.out.find('(', at);
    const size_t close = run.out.find(')', open);
    const std::string size = run.out.substr(open + 1, close - open - 1);
    EXPECT_NE(run.out.find("editor children: 1\n  child 1: " + size + " mapped\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("editor children after close: 0"), std::string::npos) << run.out;
    EXPECT_GT(std::filesystem::file_size(screenshot), 100u);
}

TEST(HostEditor, WithoutADisplayTheEditorFails) {
    const std::string plugin = "/usr/lib/vst/3BandEQ-vst.so";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    // The env prefix drops DISPLAY for this one command, so a display set for the test run cannot
    // reach the host.
    const HostRun run = RunHostTool("--editor 10 " + plugin, "env -u DISPLAY ");
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_NE(run.err.find("editor: "), std::string::npos) << run.err;
}

}  // namespace
