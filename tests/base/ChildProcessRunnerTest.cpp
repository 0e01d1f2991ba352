/*
 * Runs real shell children through RunChildProcess and compares the returned text with what they
 * print, including when the program or its working folder does not exist.
 */
#include "base/ChildProcessRunner.h"
#include "platform/win/FileSystem.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A stored path as the exporter would hold it: backslashes throughout.
CString StoredPath(const fs::path& path) {
    CString text = FromNativePath(path.string());
    text.Replace('/', '\\');
    return text;
}

TEST(RunChildProcess, ReturnsExactlyWhatTheChildWrote) {
    // The format right-aligns x in 250 columns, hence 249 blanks and then the x.
    const CString output = RunChildProcess("/bin/sh", "-c \"printf %250s x\"", "", true);
    EXPECT_EQ(output.GetLength(), 250);
    EXPECT_EQ(output, CString(' ', 249) + "x");
    EXPECT_EQ(RunChildProcess("/bin/sh", "-c true", "", false), "");
}

TEST(RunChildProcess, RunsAStoredPathWithABlankInTheWorkingFolder) {
    TemporaryHome home;
    const fs::path folder = home.Root() / "Program Files" / "Caf\xC3\xA9";
    fs::create_directories(folder);
    const fs::path program = folder / "upx";
    // The script prints each argument followed by a bar, then its working folder, so one result
    // shows both how the argument text was split and where the child ran.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\"; pwd\n";
    fs::permissions(program, fs::perms::owner_all);

    const CString output = RunChildProcess(StoredPath(program), " --compress-resources=0 \"C:\\out\\my app.exe\"",
                                           StoredPath(folder), false);
    EXPECT_EQ(output, "--compress-resources=0|C:\\out\\my app.exe|" + FromNativePath(folder.string()) + "\n");
    // "Program" is the stored path cut at its blank; no such file exists, so nothing may run.
    EXPECT_EQ(RunChildProcess(StoredPath(home.Root() / "Program"), "", "", false), "");
}

TEST(RunChildProcess, MissingProgramGivesEmptyText) {
    EXPECT_EQ(RunChildProcess("C:\\no\\such\\upx", "--help", "", true), "");
    EXPECT_EQ(RunChildProcess("/bin/sh", "-c \"echo x\"", "/no/such/folder", false), "");
}

}  // namespace
