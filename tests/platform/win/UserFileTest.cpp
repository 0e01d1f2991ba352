/*
 * Checks that user files are replaced whole or left as they were, and that reading takes regular
 * files alone. The write tests put Old at a path, write through WriteUserFile or a
 * ReplacingFileWriter, then compare the bytes, the mode or the folder's names, where a forgotten
 * temporary would appear. A ReplacingFileWriter takes effect at Commit; dropped or failed before
 * that, it leaves the target alone. Failures arrive as UserFileError with the path and the errno.
 */
#include "platform/win/UserFile.h"

#include "support/DeviceNodes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Longer than New, so that writing over it in place without cutting it would show as "new
// contents".
const Bytes Old = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'};
const Bytes New = {'n', 'e', 'w'};

// The folder's names; a temporary left behind shows up here.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is read in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permission, set-id and sticky bits.
    return info.st_mode & 07777;
}

// Runs the write in a child whose file size limit is 0 (SIGXFSZ ignored, so
// the write fails with EFBIG instead of ending the child); its errno, or 0.
int ErrorWithNoRoomToGrow(const std::function<void()>& write) {
    // The limit and the ignored signal last as long as the process, so they are set in a child.
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        int error = 0;
        try {
            write();
        } catch (const UserFileError& failure) {
            error = failure.Error();
        }
        // Leaves without unwinding into the test or flushing buffers copied from the parent. An
        // exit status has 8 bits, which is room enough for EFBIG.
        _exit(error & 0xFF);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a child that was ended by a signal and matches no errno.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UserFile, ReplacesOnlyWithAWholeFile) {
    TemporaryFolder folder;
    const fs::path target = folder.Path("target.bin");
    struct Case {
        const char* name;
        std::function<void()> write;
        int error;
    };
    const Case cases[] = {
        {"a write beyond the size limit", [&] { WriteUserFile(target, New); }, EFBIG},
        {"a streamed write beyond the size limit",
         [&] {
             ReplacingFileWriter writer(target);
             writer.Write(New);
             writer.Commit();
         },
         EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(target, Old);
        EXPECT_EQ(ErrorWithNoRoomToGrow(c.write), c.error);
        EXPECT_EQ(ReadFileBytes(target), Old);
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"target.bin"}) << "a temporary was left behind";
    }
    {
        // Goes out of scope without a commit, so its destructor has to discard the data.
        ReplacingFileWriter dropped(target);
        dropped.Write(Bytes(100000, 7));
    }
    EXPECT_EQ(ReadFileBytes(target), Old) << "a writer dropped before its commit";
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"target.bin"});
}

TEST(UserFile, WritesReplaceAndKeepTheModeAndTheLink) {
    TemporaryFolder folder;
    const fs::path target = folder.Path("target.bin");
    WriteFileBytes(target, Old);
    ::chmod(target.c_str(), 0640);
    // Replacing makes a new file, so the old one's mode has to be carried over to it.
    WriteUserFile(target, New);
    EXPECT_EQ(ReadFileBytes(target), New);
    EXPECT_EQ(ModeOf(target), 0640u);

    // A link keeps leading to the file, which is what gets replaced.
    const fs::path link = folder.Path("link.bin");
    fs::create_symlink("target.bin", link);
    WriteUserFile(link, Old);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(target), Old);

    // The mask belongs to the whole process, hence the restore right after the write. 0666 without
    // the bits of 027 is 0640.
    const mode_t mask = ::umask(027);
    WriteUserFile(folder.Path("fresh.bin"), New);
    ::umask(mask);
    EXPECT_EQ(ModeOf(folder.Path("fresh.bin")), 0640u) << "0666 less the umask";
    WriteUserFile(folder.Path("fixed.bin"), New, 0600);
    EXPECT_EQ(ModeOf(folder.Path("fixed.bin")), 0600u);
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"fixed.bin", "fresh.bin", "link.bin", "target.bin"}));
}

TEST(UserFile, RefusedTargetsAreLeftAlone) {
    TemporaryFolder folder;
    // A folder of their own, so the device nodes do not show up in the names checked at the end.
    TemporaryFolder devices;
    const std::string full = PrivateFullDevice(devices.Path());
    const std::string null = PrivateNullDevice(devices.Path());
    fs::create_directory(folder.Path("folder"));
    // Serves twice: a path through this file gives ENOTDIR, and its bytes show that the refused
    // write to the folder changed nothing inside.
    WriteFileBytes(folder.Path("folder/inside"), Old);
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {folder.Path("folder").string(), EISDIR},
        {folder.Path("missing/target").string(), ENOENT},
        {folder.Path("folder/inside/below").string(), ENOTDIR},
        {full, ENOSPC},
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            WriteUserFile(c.path, New);
            ADD_FAILURE() << "written";
        } catch (const UserFileError& error) {
            EXPECT_EQ(error.Error(), c.error) << error.what();
            EXPECT_EQ(error.Path(), c.path);
            EXPECT_EQ(std::string(error.what()), c.path + ": " + std::strerror(c.error));
        }
    }
    EXPECT_EQ(ReadFileBytes(folder.Path("folder/inside")), Old);
    // Devices are written in place, never renamed over.
    EXPECT_TRUE(fs::is_character_file(full));
    WriteUserFile(null, New);
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"folder"});
}

TEST(UserFile, KeepingAnExistingFileNeverReplacesIt) {
    TemporaryFolder folder;
    const fs::path target = folder.Path("target.bin");
    WriteFileBytes(target, Old);
    EXPECT_THROW(ReplacingFileWriter(target, ReplacingFileWriter::Existing::Keep), UserFileError);
    // Made while the writer ran: the commit still refuses it.
    const fs::path late = folder.Path("late.bin");
    ReplacingFileWriter writer(late, ReplacingFileWriter::Existing::Keep);
    writer.Write(New);
    // Takes the name after the constructor has looked, which leaves the commit to notice it.
    WriteFileBytes(late, Old);
    EXPECT_THROW(writer.Commit(), UserFileError);
    EXPECT_EQ(ReadFileBytes(late), Old);
    EXPECT_THROW(writer.Write(New), UserFileError) << "a failed writer stays failed";

    ReplacingFileWriter fresh(folder.Path("fresh.bin"), ReplacingFileWriter::Existing::Keep);
    fresh.Write(New);
    fresh.Commit();
    EXPECT_EQ(ReadFileBytes(folder.Path("fresh.bin")), New);
    // The failed writer is still in scope, so its temporary has to be gone since the failure and
    // not through the destructor.
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"fresh.bin", "late.bin", "target.bin"}));
}

TEST(UserFile, ReadingRefusesWhatIsNotARegularFile) {
    TemporaryFolder folder;
    WriteFileBytes(folder.Path("file"), Old);
    EXPECT_EQ(ReadUserFile(folder.Path("file")), Old);
    const std::string pipe = folder.Path("pipe").string();
    // Opening a pipe for reading normally waits for a writer, and none comes here, so the refusal
    // must not depend on one.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {folder.Path().string(), folder.Path().string() + ": Is a directory"},
        {pipe, pipe + ": not a regular file"},
        {"/dev/null", "/dev/null: not a regular file"},
        {folder.Path("missing").string(), folder.Path("missing").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            ReadUserFile(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const UserFileError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

}  // namespace
