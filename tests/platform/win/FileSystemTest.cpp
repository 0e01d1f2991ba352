/*
 * Checks the file helpers: converting stored Windows-style paths to native ones and back, finding
 * the configuration, data and documents folders, and matching wildcards. The folder tests use a
 * TemporaryHome, then change environment variables or write a user-dirs.dirs file and ask again,
 * so each answer must reflect the current state. Wildcards are tested twice, through real
 * directory entries and directly on strings, where letter case can be switched.
 */
#include "platform/win/FileSystem.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(FileSystem, ConvertsStoredPathsAtTheEdge) {
    struct Case {
        const char* stored;
        const char* native;
    };
    // A letter and colon at the start are dropped, so "C:" alone becomes empty, but "1:" stays
    // because a digit is no drive. Single bytes turn into UTF-8: 80 becomes the three bytes of the
    // euro sign.
    const Case cases[] = {
        {"C:\\Users\\a\\b.txt", "/Users/a/b.txt"},
        {"d:/x", "/x"},
        {"C:", ""},
        {"relative\\name", "relative/name"},
        {"/already/native", "/already/native"},
        {"1:\\not a drive", "1:/not a drive"},
        {"\\caf\xE9\\\x80", "/caf\xC3\xA9/\xE2\x82\xAC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToNativePath(c.stored), c.native) << c.stored;
    // The way back loses what a single byte cannot hold: the last character has no such byte and
    // becomes "?".
    EXPECT_EQ(FromNativePath("/caf\xC3\xA9/\xE2\x82\xAC/\xE4\xB8\xAD"), CString("/caf\xE9/\x80/?"));
}

TEST(FileSystem, FollowsTheFolderVariables) {
    TemporaryHome home;
    const std::string homeFolder = home.Home().string();
    EXPECT_EQ(GetConfigHomeFolder(), home.ConfigHome().string());
    // A relative value is ignored, not resolved, and the default under the home folder is used.
    setenv("XDG_CONFIG_HOME", "not/absolute", 1);
    EXPECT_EQ(GetConfigHomeFolder(), homeFolder + "/.config");
    EXPECT_EQ(GetDataHomeFolder(), homeFolder + "/.local/share");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(GetDataHomeFolder(), "/data");

    struct Case {
        const char* value;
        std::vector<std::string> folders;
    };
    // Empty and unset both mean the default /etc/xdg. A value that is set but holds no absolute
    // path gives an empty list instead, and empty pieces between colons are skipped.
    const Case cases[] = {
        {"", {"/etc/xdg"}},
        {"/a:relative:/b", {"/a", "/b"}},
        {"::/c:", {"/c"}},
        {"relative", {}},
    };
    for (const Case& c : cases) {
        setenv("XDG_CONFIG_DIRS", c.value, 1);
        EXPECT_EQ(GetConfigFolders(), c.folders) << c.value;
    }
    unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(GetConfigFolders(), std::vector<std::string>{"/etc/xdg"});
}

TEST(FileSystem, FindsTheDocumentsFolderInTheUserDirectories) {
    TemporaryHome home;
    const std::string homeFolder = home.Home().string();
    // Asked before any user-dirs.dirs exists, so this is the fallback that the last two rows
    // return to as well.
    EXPECT_EQ(GetDocumentsHomeFolder(), homeFolder + "/Documents");
    struct Case {
        const char* line;
        std::string folder;
    };
    // $HOME is expanded and a final slash removed. A relative path or a commented line counts as
    // no entry at all.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/My Docs\"", homeFolder + "/My Docs"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", homeFolder},
        {"XDG_DOCUMENTS_DIR=\"relative\"", homeFolder + "/Documents"},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"", homeFolder + "/Documents"},
    };
    // Opening a file for writing does not create its folder, so the folder has to be there first.
    fs::create_directories(home.ConfigHome());
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next line reads it. Each row replaces the previous file.
        std::ofstream(home.ConfigHome() / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                            << c.line << "\n";
        EXPECT_EQ(GetDocumentsHomeFolder(), c.folder) << c.line;
    }
}

TEST(FileSystem, MatchesWildcardsInTheLastComponentOnly) {
    TemporaryHome home;
    const fs::path folder = home.Root() / "find";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "mod.hom");
    std::ofstream(folder / "mod-1.hom");
    std::ofstream(folder / "README");
    const CString base(folder.string().c_str());
    struct Case {
        const char* pattern;
        bool exists;
    };
    const Case cases[] = {
        {"\\mod.hom", true},
        {"\\MOD.hom", false},
        {"\\*.hom", true},
        {"\\mod-?.hom", true},
        {"\\mod-??.hom", false},
        {"\\*.txt", false},
        {"\\README.*", true},  // a final ".*" also matches no extension
        {"\\s*\\x", false},
        {"\\sub", true},
        {"\\sub\\", true},
        {"\\missing", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryExists(base + c.pattern), c.exists) << c.pattern;
    EXPECT_FALSE(EntryExists(""));
    // Finds mod.hom and mod-1.hom. README and the folder sub do not match.
    EXPECT_EQ(FindEntries(base + "\\mod*").size(), 2u);
}

TEST(FileSystem, WildcardsMatchWithOrWithoutLetterCase) {
    // Each row gives the result under both case rules, so a row with two equal values shows that
    // case plays no part in it.
    struct Row {
        const char* name;
        const char* pattern;
        bool withCase;
        bool withoutCase;
    };
    // The final ".*" may match nothing: "*.c.*" accepts "x.c" because "*.c" already does. A
    // pattern must cover the whole name, so "*b" takes "abcb" but not "abc".
    const Row rows[] = {
        {"Read.ME", "*.me", false, true},
        {"Read.ME", "Read.ME", true, true},
        {"README", "readme.*", false, true},  // the final ".*" rule keeps the case rule
        {"readme", "*.*", true, true},
        {"a.b.c", "*.*", true, true},
        {"abc", "a?c", true, true},
        {"aBc", "A?C", false, true},
        {"abc", "a?", false, false},
        {"abc", "*b", false, false},
        {"abcb", "*b", true, true},
        {"abcB", "*b", false, true},
        {"x.c", "*.c.*", true, true},
        {"x.C", "*.c.*", false, true},
        {"", "*", true, true},
        {"", "?", false, false},
        {"", "", true, true},
        {"a", "", false, false},
        {"aaaaab", "*a*a*b", true, true},
        {"aaaaa", "*a*a*b", false, false},
        {"\xc9t\xe9", "\xc9t\xe9", true, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MatchesWildcard(row.name, row.pattern, LetterCase::Sensitive), row.withCase)
            << row.name << " " << row.pattern;
        EXPECT_EQ(MatchesWildcard(row.name, row.pattern, LetterCase::Ignored), row.withoutCase)
            << row.name << " " << row.pattern;
    }
    // Stars take bounded time, whatever their number.
    const std::string longName(100000, 'a');
    for (LetterCase letterCase : {LetterCase::Sensitive, LetterCase::Ignored}) {
        EXPECT_TRUE(MatchesWildcard(longName, std::string(10000, '*'), letterCase));
        // The missing "b" is the hard case: a matcher that retried each star at each position
        // would not finish in reasonable time on this input.
        EXPECT_FALSE(MatchesWildcard(longName, std::string(10000, '*') + "b", letterCase));
    }
}

}  // namespace
