// The snippet library on disk: the tree the "+" menu lists (links not
// followed, depth and file size bounded), the copy of the installed
// snippets that keeps the user's files, and code files that survive a
// failed write.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/win/FileSystem.h"
#include "ruby/RubySnippets.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Builds small folder trees on disk, runs one call of the snippet library on them and checks what
// the call returned or left behind. Write makes a file together with its parent folders, Read
// brings its bytes back unchanged, and Folder turns a path into the CString that the library
// takes. Each test has its own TemporaryFolder, so the tests share no state and need no order.
// They use real symbolic links, fork and a process resource limit, so they need a POSIX system.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CString Folder(const fs::path& path) { return FromNativePath(path.string()); }

std::vector<std::string> Names(const SnippetTree& tree) {
    std::vector<std::string> names;
    for (const CString& name : tree.names)
        names.emplace_back(name.GetString());
    return names;
}

TEST(RubySnippets, TheTreeSkipsLinksDefaultsAndHugeFiles) {
    TemporaryFolder folder;
    const fs::path root = folder.Path("Snippets");
    Write(root / "a.txt", "alpha");
    Write(root / "z.TXT", "zulu");
    Write(root / "notes.md", "not a snippet");
    Write(root / "{default}.txt", "default code");
    // 2u << 20 is 2,097,152 bytes, past the size bound, so "big" must be missing from the names
    // below.
    Write(root / "big.txt", std::string(2u << 20, 'x'));
    Write(root / "sub" / "b.txt", "bravo");
    Write(root / "sub" / "c.txt", "charlie");
    Write(root / "sub" / "{default}.txt", "not listed either");
    fs::create_directories(root / "empty");
    // The link leads back to the root: a reader that followed it would list the same tree again
    // inside itself.
    fs::create_directory_symlink(root, root / "sub" / "loop");
    fs::create_symlink(root / "a.txt", root / "linked.txt");

    const SnippetTree tree = ReadSnippetTree(Folder(root));
    // At each level the snippets come before the folders, and a folder's name stands right before
    // its contents. The extension matches in either case, and a folder without snippets still gets
    // a name.
    EXPECT_EQ(Names(tree), (std::vector<std::string>{"a", "z", "empty", "sub", "b", "c"}));
    EXPECT_EQ(tree.depths, (std::vector<int>{1, 1, 1, 1, 2, 2}));
    // Folders have a name but no text, so six names go with four texts and the indexes differ: "b"
    // is name 4 but text 2.
    ASSERT_EQ(tree.texts.size(), 4u);
    EXPECT_STREQ(tree.texts[0].GetString(), "alpha");
    EXPECT_STREQ(tree.texts[2].GetString(), "bravo");
    EXPECT_TRUE(ReadSnippetTree(Folder(folder.Path("missing"))).names.empty());
}

TEST(RubySnippets, DeepFoldersStopAtTheDepthLimit) {
    TemporaryFolder folder;
    fs::path path = folder.Path("Snippets");
    for (int level = 1; level <= kSnippetMaxDepth + 4; ++level) {
        path /= "d" + std::to_string(level);
        Write(path / "s.txt", std::to_string(level));
    }
    const SnippetTree tree = ReadSnippetTree(Folder(folder.Path("Snippets")));
    const int deepest = *std::max_element(tree.depths.begin(), tree.depths.end());
    // A snippet lies one level below its folder: d1 has depth 1 and its "s" depth 2, so the last
    // folder read gives the limit plus 1.
    EXPECT_EQ(deepest, kSnippetMaxDepth + 1) << "the deepest folder's snippets";
    EXPECT_EQ(tree.texts.size(), static_cast<size_t>(kSnippetMaxDepth));
}

TEST(RubySnippets, TheInstalledCopyKeepsUserFilesAndFollowsNoLinks) {
    TemporaryFolder folder;
    const fs::path installed = folder.Path("install");
    const fs::path user = folder.Path("user");
    Write(installed / "x.txt", "installed x");
    Write(installed / "d" / "y.txt", "installed y");
    Write(folder.Path("outside.txt"), "outside");
    fs::create_symlink(folder.Path("outside.txt"), installed / "link.txt");
    fs::create_directory_symlink(installed, installed / "d" / "loop");
    Write(user / "x.txt", "mine");
    fs::create_symlink(folder.Path("outside.txt"), user / "mine.txt");
    // The user's mine.txt is a link to outside.txt, so a copy that wrote through it would change a
    // file outside both folders.
    Write(installed / "mine.txt", "would overwrite through the link");

    CopySnippetFolder(Folder(installed), Folder(user));
    EXPECT_EQ(Read(user / "x.txt"), "mine");
    EXPECT_EQ(Read(user / "d" / "y.txt"), "installed y");
    // symlink_status looks at the link itself, so a copied link would be found even if its target
    // were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(user / "link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(user / "d" / "loop")));
    EXPECT_EQ(Read(folder.Path("outside.txt")), "outside");
}

TEST(RubySnippets, ACodeFileSurvivesAFailedWrite) {
    TemporaryFolder folder;
    const fs::path target = folder.Path("{default}.txt");
    Write(target, "old code");
    // A child whose file size limit is 0 cannot write the new bytes.
    const pid_t child = fork();
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that the code can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        CString reason;
        const bool written = WriteCodeFile(Folder(target), CString("new code"), reason);
        // _exit runs no destructors, so the child does not clean up the folder that the parent
        // still checks.
        _exit(written || reason.IsEmpty() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failed and said why";
    EXPECT_EQ(Read(target), "old code");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary is left";

    CString reason;
    ASSERT_TRUE(WriteCodeFile(Folder(target), CString("new code"), reason));
    EXPECT_EQ(Read(target), "new code");
}

}  // namespace
