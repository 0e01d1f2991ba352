/*
 * Checks the folder and file helpers against real files in a temporary home, from pure path
 * splitting to copying, listing and reading. Results depend on process-wide state: the run mode,
 * an optional install folder override, the plugin path and the machine store. The fixture
 * therefore resets the process state around each test, and tests that need an install folder call
 * UseInstallFolder first. Expected paths often mix separators, because the helpers append
 * backslashed parts to a home path that keeps its slashes.
 */
#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/RunMode.h"
#include "platform/mfc/File.h"
#include "platform/win/FileSystem.h"
#include "support/ProcessState.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

CString Text(const fs::path& path) {
    return FromNativePath(path.string());
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FoldersTest : public ::testing::Test {
protected:
    // RunMode is a global that the tests assign, so the state is reset on both sides: a test
    // neither inherits a mode from an earlier one nor leaves its own behind.
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    // Run mode 3 takes the install folder from the machine store.
    fs::path UseInstallFolder() {
        const fs::path install = m_home.Root() / "install";
        fs::create_directories(install);
        // The store is text: the key in brackets, then the quoted value name and its data on the
        // next line.
        m_home.WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\Kelvrin\\Tessark]\n\"Install Folder\"=\"" + install.string() + "\"\n");
        RunMode = 3;
        return install;
    }

    TemporaryHome m_home;
};

TEST(PathParts, SplitAtEitherSeparator) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // The cut falls at the last separator of either kind, which belongs to neither part. "a/b\" is
    // cut at index 3, giving "a/b" and an empty name; without a separator the whole text is the
    // name.
    const Case cases[] = {
        {"C:", "", "C:"},
        {"C:name.txt", "", "C:name.txt"},  // a drive is no separator
        {"\\file", "", "file"},
        {"\\", "", ""},
        {"a/b\\", "a/b", ""},
        {"C:\\a\\b.txt", "C:\\a", "b.txt"},
        {"C:\\a\\", "C:\\a", ""},
        {"name", "", "name"},
        {"", "", ""},
        {"/home/u/x\\y.hom", "/home/u/x", "y.hom"},
        {"/home/u", "/home", "u"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
    }
}

TEST(PathParts, SplitExtensionAtTheLastDot) {
    struct Case {
        const char* path;
        const char* rest;
        const char* extension;
    };
    const Case cases[] = {
        {"C:\\a.b\\c", "C:\\a", ".b\\c"},  // the last dot wins, even inside a folder name
        {"x.tar.gz", "x.tar", ".gz"},
        {"noext", "noext", ""},
        {".hidden", "", ".hidden"},
    };
    for (const Case& c : cases) {
        // SplitExtension shortens its argument in place and returns the cut part with its dot, so
        // it needs a modifiable copy: "x.tar.gz" becomes "x.tar" and ".gz" is returned.
        CString path = c.path;
        EXPECT_EQ(SplitExtension(path), c.extension) << c.path;
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

TEST_F(FoldersTest, NamesFoldersForTheRunMode) {
    // The folder of the file our code runs from: the executable, or the
    // shared library the tests link.
    const CString executableFolder = GetFolderPart(FromNativePath(fs::read_symlink("/proc/self/exe").string()));
    const CString ownFolder = GetInstallFolder();
    EXPECT_TRUE(ownFolder == executableFolder || fs::exists(ToNativePath(ownFolder) + "/libtessark_shared.so"))
        << ownFolder;
    OverrideInstallFolder("/opt/tessark");
    EXPECT_EQ(GetInstallFolder(), "/opt/tessark");
    // Mode 2 on its own gives an empty install folder, as the table below shows, so this proves
    // that the override takes precedence over the mode.
    RunMode = 2;
    EXPECT_EQ(GetInstallFolder(), "/opt/tessark");
    RunMode = 0;
    // An empty text withdraws the override, and the folder found at the start comes back.
    OverrideInstallFolder(CString());
    EXPECT_EQ(GetInstallFolder(), ownFolder);
    EXPECT_EQ(GetPackerPath(), ownFolder + "\\upx");

    RunMode = 2;
    struct Case {
        CString path;
        const char* expected;
    };
    // The paths are computed while this array is initialised, so RunMode must be set before it.
    // With an empty install folder, each of the other paths shrinks to a backslash and its fixed
    // name.
    const Case empty[] = {
        {GetInstallFolder(), ""},
        {GetDefaultIconPath(), "\\icon.ico"},
        {GetAppTemplatePath(false), "\\apprt32"},
        {GetAppTemplatePath(true), "\\apprt64"},
        {GetPluginTemplatePath(false), "\\plugrt32.so"},
        {GetPluginTemplatePath(true), "\\plugrt64.so"},
        {GetPackerPath(), "\\upx"},
        {GetModulesFolder(), "\\Modules"},
    };
    for (const Case& c : empty)
        EXPECT_EQ(c.path, c.expected);

    RunMode = 4;
    EXPECT_EQ(GetInstallFolder(), "");  // no machine store
    // This writes the store and also switches to mode 3, so the lookup that just came back empty
    // now finds a folder.
    const fs::path install = UseInstallFolder();
    EXPECT_EQ(GetInstallFolder(), Text(install));
    EXPECT_EQ(GetModulesFolder(), Text(install) + "\\Modules");
}

TEST_F(FoldersTest, CreatesTheUserFolders) {
    const CString home = Text(m_home.Home());
    EXPECT_EQ(GetUserDataFolder(), home + "/.local/share\\Tessark");
    EXPECT_TRUE(fs::is_directory(m_home.Home() / ".local/share/Tessark"));
    // The parent folder must be open to its owner alone.
    EXPECT_EQ(TemporaryHome::ModeOf(m_home.Home() / ".local/share"), 0700u);
    EXPECT_EQ(GetUserModulesFolder(), home + "/.local/share\\Tessark\\Modules");

    // The variable is changed after a first lookup, so the next call has to read the environment
    // again and not reuse the earlier answer.
    setenv("XDG_DATA_HOME", (m_home.Root() / "data").c_str(), 1);
    EXPECT_EQ(GetUserDataFolder(), Text(m_home.Root() / "data") + "\\Tessark");

    fs::create_directories(m_home.ConfigHome());
    // On disk the name is UTF-8, where the accented letter takes the two bytes C3 A9; the stored
    // text below holds it as the single byte E9. $HOME must be expanded too.
    WriteFile(m_home.ConfigHome() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Caf\xC3\xA9 Docs\"\n");
    EXPECT_EQ(GetDocumentsFolder(), home + "/Caf\xE9 Docs");
    EXPECT_TRUE(fs::is_directory(m_home.Home() / "Caf\xC3\xA9 Docs"));
}

TEST_F(FoldersTest, PluginFolderIsTheFolderOfTheStoredPath) {
    EXPECT_EQ(GetPluginFolder(), "");
    SetPluginPath("C:\\VST\\Synth.so");
    EXPECT_EQ(GetPluginFolder(), "C:\\VST");
    SetPluginPath("/home/u/.vst/synth.so");
    EXPECT_EQ(GetPluginFolder(), "/home/u/.vst");
    // A bare file name has no separator, so its folder is empty, just as when no path is set.
    SetPluginPath("synth.so");
    EXPECT_EQ(GetPluginFolder(), "");
}

TEST_F(FoldersTest, ListsModuleCategoriesInTheirOrder) {
    const fs::path modules = UseInstallFolder() / "Modules";
    // A number in parentheses at the front is the sort key and is stripped from the displayed
    // name; a folder without one gets 9999. "(10) Late" must follow "(3) Filters", which comparing
    // the names as text would reverse.
    for (const char* folder : {"Audio/Zeta", "Audio/(2) Beta", "Audio/Alpha", "(3) Filters/Low", "Deleted Modules/X",
                               "(10) Late", "(x) Odd", "System"})
        fs::create_directories(modules / folder);
    WriteFile(modules / "file.txt", "not a folder");

    const std::vector<ModuleCategory> categories = ListModuleCategories();
    std::vector<std::pair<std::string, int>> order;
    for (const ModuleCategory& category : categories)
        order.emplace_back(category.m_displayName.GetString(), category.m_sortKey);
    // "(x)" holds no number: its key is what atol makes of "x".
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{
                         {"Odd", 0}, {"Filters", 3}, {"Late", 10}, {"Audio", 9999}, {"System", 9999}}));
    // Index 3 is Audio in the order just checked. Its subfolders follow the same rule: Beta has
    // key 2 and precedes Alpha and Zeta, which share 9999 and fall back to their names.
    const ModuleCategory& audio = categories[3];
    ASSERT_EQ(audio.m_subCategories.size(), 3u);
    EXPECT_EQ(audio.m_subCategories[0].m_displayName, "Beta");
    EXPECT_EQ(audio.m_subCategories[1].m_displayName, "Alpha");
    EXPECT_EQ(audio.m_subCategories[2].m_displayName, "Zeta");
    // The folder path keeps the "(3) " prefix that the displayed name loses, since it has to name
    // the real folder.
    EXPECT_EQ(categories[1].m_folderPath, Text(modules.parent_path()) + "\\Modules\\(3) Filters");

    EXPECT_EQ(FindModuleCategoryFolder("Beta"), Text(modules.parent_path()) + "\\Modules\\Audio\\(2) Beta");
    // The lookup is case-sensitive, and a name that is not found gives an empty path.
    EXPECT_EQ(FindModuleCategoryFolder("beta"), "");
    EXPECT_EQ(FindModuleCategoryFolder("X"), "");  // deleted modules are no category
}

TEST_F(FoldersTest, ModuleFilePathsAreFreeNamesInTheirCategory) {
    const fs::path install = UseInstallFolder();
    const CString modules = Text(install) + "\\Modules";
    fs::create_directories(install / "Modules/Audio/(2) Beta");
    WriteFile(install / "Modules/Audio/(2) Beta/mod.hom", "");
    // With both mod and mod-1 taken, the first free name is mod-2.
    WriteFile(install / "Modules/Audio/(2) Beta/mod-1.hom", "");
    const CString user = GetUserModulesFolder();

    struct Case {
        const char* module;
        const char* category;
        CString expected;
    };
    // Characters that cannot stand in a file name are dropped, so "a/b:c" becomes "abc", and an
    // empty name becomes "noname". An unknown category falls back to the modules folder itself,
    // while User and Deleted Modules lie below the user's own modules folder.
    const Case cases[] = {
        {"mod", "Beta", modules + "\\Audio\\(2) Beta\\mod-2.hom"},
        {"a/b:c", "Unknown", modules + "\\abc.hom"},
        {"", "User", user + "\\User\\noname.hom"},
        {"x", "Deleted Modules", user + "\\Deleted Modules\\x.hom"},
        {"x", "System", modules + "\\System\\x.hom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetModuleFilePath(c.module, c.category), c.expected) << c.module << " in " << c.category;

    CString name = "mod";
    // The name is changed in place and stays without its extension, which is passed only to test
    // for existing files.
    MakeUniqueFileName(modules + "\\Audio\\(2) Beta", name, ".hom");
    EXPECT_EQ(name, "mod-2");
}

TEST_F(FoldersTest, EnsuresFoldersAlongThePath) {
    const CString deep = Text(m_home.Root()) + "\\a\\b/c";
    // False here does not mean failure: the folders were missing and have just been created. True
    // means that the folder was there before the call.
    EXPECT_FALSE(EnsureFolderExists(deep));
    EXPECT_TRUE(fs::is_directory(m_home.Root() / "a/b/c"));
    EXPECT_TRUE(EnsureFolderExists(deep));
    // A wildcard counts as existing when something matches it: "a" contains b, but nothing that
    // starts with x.
    EXPECT_TRUE(PathExists(Text(m_home.Root()) + "\\a\\*"));
    EXPECT_FALSE(PathExists(Text(m_home.Root()) + "\\a\\x*"));
}

TEST_F(FoldersTest, CopiesFolderTreesWithoutFollowingFolderLinks) {
    const fs::path source = m_home.Root() / "source";
    const fs::path target = m_home.Root() / "target";
    fs::create_directories(source / "sub/deeper");
    fs::create_directories(target);
    WriteFile(source / "top.txt", "new top");
    // The length is given explicitly because the data starts with a zero byte, at which a plain C
    // string would end.
    WriteFile(source / "sub/deeper/leaf.bin", std::string("\0\1\2", 3));
    // The link points back to an ancestor of itself, so a copy or listing that entered it would go
    // round in circles.
    fs::create_directory_symlink(source, source / "sub/loop");
    fs::create_symlink(source / "top.txt", source / "link.txt");
    WriteFile(target / "top.txt", "old top");

    // The last argument decides about files already in the target: false keeps "old top", true
    // replaces it in the second call.
    CopyFolderRecursive(Text(source), Text(target), false);
    EXPECT_EQ(ReadFile(target / "top.txt"), "old top");
    EXPECT_EQ(ReadFile(target / "sub/deeper/leaf.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(ReadFile(target / "link.txt"), "new top");
    EXPECT_FALSE(fs::exists(target / "sub/loop"));
    CopyFolderRecursive(Text(source), Text(target), true);
    EXPECT_EQ(ReadFile(target / "top.txt"), "new top");

    std::vector<CString> paths;
    std::vector<int> depths;
    int depth = 0;
    ListFoldersRecursive(Text(source), paths, depths, depth);
    // The depth counter is passed by reference and ends one below its starting value of 0, so it
    // must be set again before another listing.
    EXPECT_EQ(depth, -1);
    std::vector<std::pair<std::string, int>> listed;
    for (std::size_t i = 0; i < paths.size(); ++i)
        listed.emplace_back(GetFileNamePart(paths[i]).GetString(), depths[i]);
    // Directory order is unspecified, so the entries are sorted before the comparison.
    std::sort(listed.begin(), listed.end());
    // The linked folder is listed at depth 2 but not entered; otherwise sub and deeper would
    // appear again below it.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int>>{{"deeper", 2}, {"loop", 2}, {"sub", 1}}));
}

TEST_F(FoldersTest, ReadsWholeFiles) {
    const fs::path path = m_home.Root() / "data.bin";
    std::string content;
    for (int i = 0; i < 250; ++i)
        content += static_cast<char>('a' + i % 26);
    content[150] = '\0';  // cuts its 100-byte piece there
    WriteFile(path, content);

    CString text = "start:";
    EXPECT_TRUE(ReadTextFile(Text(path), text));
    // The pieces cover bytes 0-99, 100-199 and 200-249. The zero at 150 loses bytes 150-199, and
    // reading resumes at 200, so 150 + 50 characters follow the "start:" already in the text.
    EXPECT_EQ(text, CString("start:") + content.substr(0, 150).c_str() + content.substr(200).c_str());
    CString unchanged = "same";
    EXPECT_FALSE(ReadTextFile(Text(m_home.Root() / "missing"), unchanged));
    EXPECT_EQ(unchanged, "same");

    WriteFile(path, "abcd");
    char buffer[10] = {};
    struct Case {
        const char* file;
        void* buffer;
        DWORD length;
        DWORD expected;
    };
    // The length goes in as the buffer's capacity and comes back as the number of bytes read: 4
    // for a capacity of 10, 2 for a capacity of 2. 0xFFFFFFFF reports a failure, which includes a
    // null buffer and a zero capacity.
    const Case cases[] = {
        {"data.bin", buffer, 10, 4},
        {"data.bin", buffer, 2, 2},
        {"data.bin", nullptr, 10, 0xFFFFFFFF},
        {"data.bin", buffer, 0, 0xFFFFFFFF},
        {"missing", buffer, 10, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        DWORD length = c.length;
        ReadFileToBuffer(Text(m_home.Root() / c.file), c.buffer, length);
        EXPECT_EQ(length, c.expected) << c.file << " " << c.length;
    }
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(FoldersTest, RecognisesZipContainers) {
    WriteFile(m_home.Root() / "a.zip", "PK\3\4rest");
    WriteFile(m_home.Root() / "p", "P");
    EXPECT_TRUE(IsZipFile(Text(m_home.Root() / "a.zip")));
    EXPECT_FALSE(IsZipFile(Text(m_home.Root() / "p")));
    EXPECT_FALSE(IsZipFile(Text(m_home.Root() / "missing")));

    CMemFile memory;
    // Only the first two bytes matter, as "xy" is no zip signature. Writing leaves the position at
    // 4, so the check has to go to the start itself, and it leaves the stream there.
    memory.Write("PKxy", 4);
    EXPECT_TRUE(IsZipStream(&memory));
    EXPECT_EQ(memory.GetPosition(), 0u);
    CMemFile plain;
    plain.Write("\x01P", 2);
    EXPECT_FALSE(IsZipStream(&plain));
    EXPECT_FALSE(IsZipStream(nullptr));
}

TEST_F(FoldersTest, FileIsFreeForReadingUnlessSomeoneWritesIt) {
    const fs::path path = m_home.Root() / "held.txt";
    WriteFile(path, "x");
    EXPECT_TRUE(IsFileFreeForReading(Text(path)));
    {
        // The writer denies nothing to others, so its write access alone makes the file count as
        // busy. The inner block closes it before the next check.
        CFile writer(Text(path), CFile::modeWrite | CFile::shareDenyNone);
        EXPECT_FALSE(IsFileFreeForReading(Text(path)));
    }
    EXPECT_TRUE(IsFileFreeForReading(Text(path)));
    try {
        IsFileFreeForReading(Text(m_home.Root() / "missing"));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const CException& error) {
        EXPECT_STREQ(error.what(), "Assumed existing file, actually doesn't exist");
    }
}

TEST_F(FoldersTest, ReportsFreeDiskSpace) {
    int kilobytes = -1;
    int megabytes = -1;
    float gigabytes = -1;
    // Later lines compare the three results with each other, so the test stops here if the call
    // fails.
    ASSERT_TRUE(GetDiskFreeSpaceInfo(Text(m_home.Root()), kilobytes, megabytes, gigabytes));
    EXPECT_GE(kilobytes, 0);
    EXPECT_EQ(megabytes, kilobytes / 1024);
    EXPECT_FLOAT_EQ(gigabytes, kilobytes / 1048576.0f);
    int untouched = 7;
    // Both integer results go to the same variable, so one comparison shows that a failed call
    // writes neither.
    EXPECT_FALSE(GetDiskFreeSpaceInfo(Text(m_home.Root() / "missing"), untouched, untouched, gigabytes));
    EXPECT_EQ(untouched, 7);
}

}  // namespace
