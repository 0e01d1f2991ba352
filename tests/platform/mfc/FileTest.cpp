/*
 * Covers files in memory, files on disk and the sharing rules between several opens of one file.
 * The memory tests follow the position, the length and the ownership of the buffer. The disk tests
 * work in a folder made for each test and check contents with standard streams, independently of
 * the class under test. Failures are compared by the cause in the exception, and the last test
 * uses a second process to hold a file open.
 */
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Owns a fresh directory for the length of one test and deletes it with all its contents
// afterwards. Files inside should be opened after it is declared, so that they are closed before
// it goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the X characters in place, so it needs a string that can be written to.
        std::string pattern = (std::filesystem::temp_directory_path() / "tessark-file-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file that cannot be opened also reads as empty, so an expected "" does not prove that the file
// exists.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& content) {
    // The unnamed stream is closed at the end of the statement, so the content is in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

// Returns the cause of a failed open, or none. A file that did open is closed again on return, so
// the call holds no share mode afterwards.
int OpenCause(const std::string& path, UINT flags) {
    CFile file;
    CFileException error;
    if (file.Open(path.c_str(), flags, &error))
        return CFileException::none;
    return error.m_cause;
}

TEST(MemFile, GrowsAndKeepsEverythingWritten) {
    // The steps run from growing by single bytes to one step larger than all the content, which is
    // 23890 bytes.
    for (UINT grow : {1u, 1024u, 100000u}) {
        CMemFile file(grow);
        std::string expected;
        for (int i = 0; i < 5000; ++i) {
            std::string piece = std::to_string(i) + ",";
            file.Write(piece.data(), static_cast<UINT>(piece.size()));
            expected += piece;
        }
        ASSERT_EQ(file.GetLength(), expected.size());
        std::string read(expected.size(), '\0');
        file.SeekToBegin();
        EXPECT_EQ(file.Read(read.data(), static_cast<UINT>(read.size())), expected.size());
        EXPECT_EQ(read, expected) << grow;
    }
}

TEST(MemFile, ReadPastTheEndReturnsWhatIsThere) {
    CMemFile file;
    file.Write("abcdef", 6);
    file.Seek(4, CFile::begin);
    char buffer[10] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    // Seeking past the end is allowed, and reading there gives 0 bytes rather than an error.
    file.Seek(100, CFile::begin);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
}

TEST(MemFile, SeekBeyondTheEndThenWriteFillsWithZeros) {
    CMemFile file;
    file.Write("ab", 2);
    // From position 2 this moves to 5. The write then makes the file six bytes long, and bytes 2
    // to 4 must be zeros.
    file.Seek(3, CFile::current);
    file.Write("z", 1);
    ASSERT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetBufferPtr()), 6), std::string("ab\0\0\0z", 6));
    try {
        // The position is 6, so this would lead to -1.
        file.Seek(-7, CFile::current);
        FAIL() << "negative position accepted";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::badSeek);
    }
}

TEST(MemFile, DetachHandsTheBufferOver) {
    CMemFile file;
    file.Write("hello", 5);
    // Detach passes ownership to the caller, who must release the buffer with std::free. The file
    // is empty afterwards but can be written again.
    BYTE* data = file.Detach();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), "hello");
    std::free(data);
    EXPECT_EQ(file.GetLength(), 0u);
    file.Write("x", 1);
    EXPECT_EQ(file.GetLength(), 1u);
}

TEST(MemFile, AttachedBlockIsFixedWithoutGrowStep) {
    BYTE block[4] = {'w', 'x', 'y', 'z'};
    // Without a grow step the block counts as existing content, so the length is 4 at once. Writes
    // change the block in place, and one past its end throws. Detach returns the caller's own
    // array, which must not be freed.
    CMemFile file(block, sizeof block);
    EXPECT_EQ(file.GetLength(), 4u);
    file.Write("AB", 2);
    EXPECT_EQ(block[0], 'A');
    file.SeekToEnd();
    EXPECT_THROW(file.Write("C", 1), CMemoryException);
    EXPECT_EQ(file.Detach(), block);
}

TEST(MemFile, AttachedBlockWithGrowStepMovesToItsOwn) {
    BYTE block[4] = {};
    // With a grow step the block is only spare room and the length starts at 0. The second write
    // does not fit into four bytes, so the content moves to a buffer of the file's own and the
    // block keeps "abcd". The detached buffer must then be freed.
    CMemFile file(block, sizeof block, 16);
    EXPECT_EQ(file.GetLength(), 0u);
    file.Write("abcd", 4);
    file.Write("efgh", 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "abcd");
    BYTE* data = file.Detach();
    EXPECT_NE(data, block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), "abcdefgh");
    std::free(data);
}

TEST(DiskFile, WritesReadsAndTruncatesOnlyWhenAsked) {
    TemporaryFolder folder;
    std::string path = folder / "data.bin";
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("0123456789", 10);
        EXPECT_EQ(file.GetPosition(), 10u);
        EXPECT_EQ(file.GetLength(), 10u);
    }
    {
        // modeNoTruncate lets modeCreate open an existing file with its content kept. Without it,
        // as at the end of this test, the file is emptied.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(file.GetLength(), 10u);
        // Three before the end of ten bytes is offset 7, so asking for eight bytes gives "789".
        // The zeroed array terminates the text.
        file.Seek(-3, CFile::end);
        char tail[8] = {};
        EXPECT_EQ(file.Read(tail, sizeof tail), 3u);
        EXPECT_EQ(std::string(tail), "789");
        file.SetLength(4);
    }
    EXPECT_EQ(ReadWhole(path), "0123");
    CFile(path.c_str(), CFile::modeCreate | CFile::modeWrite).Close();
    EXPECT_EQ(ReadWhole(path), "");
}

TEST(DiskFile, BackslashPathsAndDriveLettersAreAccepted) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "sub");
    WriteWhole(folder / "sub/x.txt", "x");
    // The / operator binds more tightly than +, so the drive letter is put in front of the
    // finished path. The open must reach the same file as the path with forward slashes.
    std::string windowsPath = "C:" + folder / "sub\\x.txt";
    CFile file(windowsPath.c_str(), CFile::modeRead | CFile::shareDenyNone);
    EXPECT_EQ(file.GetLength(), 1u);
    EXPECT_EQ(file.GetFileName(), "x.txt");
}

TEST(DiskFile, OpenFailuresCarryTheirCause) {
    TemporaryFolder folder;
    WriteWhole(folder / "plain", "x");
    EXPECT_EQ(OpenCause(folder / "missing", CFile::modeRead), CFileException::fileNotFound);
    // "plain" is a regular file, so nothing can lie below it. That is a bad path, not a missing
    // file.
    EXPECT_EQ(OpenCause(folder / "plain/below", CFile::modeRead), CFileException::badPath);
    // An empty name gives the folder itself, and opening a directory counts as access denied.
    EXPECT_EQ(OpenCause(folder / "", CFile::modeRead), CFileException::accessDenied);
    EXPECT_THROW(CFile((folder / "missing").c_str(), CFile::modeRead), CFileException);
}

TEST(DiskFile, ArchiveCloseReportsWhatTheDestructorSwallows) {
    TemporaryFolder folder;
    std::string path = folder / "readonly";
    WriteWhole(path, "");
    CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    {
        // Storing only fills the buffer, so the write fails when the block ends. The destructor
        // must not let the exception out, which would end the whole test program.
        CArchive archive(&file, CArchive::store);
        archive << 1;
    }
    CArchive archive(&file, CArchive::store);
    archive << 1;
    try {
        // Only an explicit Close reports that the data never reached the file, so code that must
        // know has to call it.
        archive.Close();
        FAIL() << "writing a read-only file succeeded";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    }
}

TEST(DiskFile, ErrnoMapsToCauses) {
    struct Case {
        int error;
        int cause;
    };
    const Case cases[] = {
        {ENOENT, CFileException::fileNotFound},
        {ENOTDIR, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles},
        {EACCES, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},
        {EBADF, CFileException::invalidFile},
        {EIO, CFileException::hardIO},
        {ENOSPC, CFileException::diskFull},
        {ESPIPE, CFileException::badSeek},
        {EPROTO, CFileException::genericException},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileException::ErrnoToException(c.error), c.cause) << c.error;
}

TEST(ShareModes, ConflictingOpensAreRefusedAndLeaveTheFileWhole) {
    TemporaryFolder folder;
    std::string path = folder / "shared";
    WriteWhole(path, "keep");
    struct Case {
        UINT held;
        UINT wanted;
        bool allowed;
    };
    // Both sides must agree: each open's access has to be permitted by the other's share mode.
    // Hence a reader that denies writing is refused while a writer is open, even if that writer
    // denies nothing. An open without a share flag behaves as exclusive.
    const Case cases[] = {
        {CFile::modeRead | CFile::shareDenyWrite, CFile::modeRead | CFile::shareDenyWrite, true},
        {CFile::modeRead | CFile::shareDenyWrite, CFile::modeWrite | CFile::shareDenyNone, false},
        {CFile::modeWrite | CFile::shareDenyNone, CFile::modeRead | CFile::shareDenyNone, true},
        {CFile::modeWrite | CFile::shareDenyNone, CFile::modeRead | CFile::shareDenyWrite, false},
        {CFile::modeRead | CFile::shareExclusive, CFile::modeRead | CFile::shareDenyNone, false},
        {CFile::modeRead, CFile::modeRead | CFile::shareDenyNone, false},
        {CFile::modeRead | CFile::shareDenyRead, CFile::modeWrite | CFile::shareDenyNone, true},
        {CFile::modeRead | CFile::shareDenyNone, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, false},
    };
    for (const Case& c : cases) {
        // Both opens happen in this process, so the conflict has to be detected there as well and
        // not just between processes.
        CFile held(path.c_str(), c.held);
        int cause = OpenCause(path, c.wanted);
        EXPECT_EQ(cause, c.allowed ? CFileException::none : CFileException::sharingViolation)
            << std::hex << c.held << " then " << c.wanted;
    }
    // The last case asks for modeCreate and is refused. The content shows that the check comes
    // before any truncation.
    EXPECT_EQ(ReadWhole(path), "keep");
}

TEST(ShareModes, FileIsNotFreeForReadingWhileAnotherProcessWritesIt) {
    TemporaryFolder folder;
    std::string path = folder / "busy";
    WriteWhole(path, "x");
    EXPECT_TRUE(IsFileFreeForReading(path.c_str()));
    EXPECT_FALSE(IsFileFreeForReading((folder / "missing").c_str()));

    // The first pipe tells the parent that the child has tried to open the file, and the second
    // tells the child to let go. Together they fix the order without any waiting by time.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CFile writer;
        char byte = writer.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyWrite) ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);
        writer.Abort();
        // _exit skips the clean-up handlers and stream buffers copied from the parent, so the
        // child cannot print test output or go on running tests.
        _exit(0);
    }
    char opened = 0;
    // This blocks until the child has reported, so the check below cannot run before the file is
    // held. The byte is 1 only if the child's open succeeded.
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 1);
    EXPECT_FALSE(IsFileFreeForReading(path.c_str()));
    (void)!write(release[1], &opened, 1);
    int status = 0;
    // Waiting for the child to end makes sure that its hold on the file is gone before the last
    // check.
    waitpid(child, &status, 0);
    EXPECT_TRUE(IsFileFreeForReading(path.c_str()));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

}  // namespace
