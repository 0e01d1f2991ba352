// Special folders in a temporary home with its own user-dirs.dirs, and the
// installed font families against what fontconfig's own tool lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/Folders.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstSystemInfo.h"
#include "platform/mfc/Codepage.h"
#include "support/ShellCommand.h"
#include "support/TemporaryHome.h"

namespace {

// Checks two components and one function that answer questions about the machine. The folder tests
// build a home of their own and compare the paths from SpecialFolderPath and from the folder
// component's outputs with it, so TemporaryHome has to exist before the first lookup. The font
// test takes fc-list's output as the truth, brings it to the same code page and compares it with
// what the font component returns.
TEST(SystemFolders, ShellNumbersNameTheUserFolders) {
    TemporaryHome home;
    const std::filesystem::path root = home.Home();
    std::filesystem::create_directories(home.ConfigHome());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the first lookup could read it.
    std::ofstream(home.ConfigHome() / "user-dirs.dirs")
        << "# written by a test\n"
        << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        << "XDG_MUSIC_DIR=\"" << (root / "Tunes").string() << "\"\n"
        << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    struct Row {
        int32_t number;
        std::filesystem::path folder;  // empty: no folder
    };
    // Documents, Videos and Templates are missing from the file above and fall back to their
    // English names. 0x8010 answers like 0x10, so the bit 0x8000 does not change the folder, while
    // 0x10010 answers nothing: cutting the number to 16 bits would wrongly turn it into 0x10.
    const Row rows[] = {
        {0x00, root / "Schreibtisch"},
        {0x10, root / "Schreibtisch"},
        {0x8010, root / "Schreibtisch"},
        {0x05, root / "Documents"},
        {0x0D, root / "Tunes"},
        {0x0E, root / "Videos"},
        {0x15, root / "Templates"},
        {0x27, root / "Bilder"},
        {0x1A, home.ConfigHome()},
        {0x1C, root / ".local" / "share"},
        {0x14, root / ".local" / "share" / "fonts"},
        {0x28, root},
        {0x24, {}},
        {0x10010, {}},
        {-2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        const CString path = SpecialFolderPath(row.number);
        EXPECT_EQ(std::string(path.View()), row.folder.string());
        // Asking creates a folder that was missing.
        if (!row.folder.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(row.folder));
        }
    }
}

TEST(SystemFolders, OutputsAnswerDocumentsDataAndTheChosenFolder) {
    TemporaryHome home;
    ComponentBench bench;
    auto* folders = bench.Create<CInstSystemFolders>(544);
    ASSERT_NE(folders, nullptr);
    BenchSource* number = bench.Feed(folders, 0, ConnectorType::Int);
    number->intValue = 5;
    EXPECT_EQ(bench.PullString(folders, 2), bench.PullString(folders, 0));
    EXPECT_EQ(std::string(bench.PullString(folders, 0).View()), (home.Home() / "Documents").string());
    number->intValue = -1;
    EXPECT_EQ(bench.PullString(folders, 2), GetInstallFolder());
    // The application-data folder holds the product's own.
    const CString data = bench.PullString(folders, 1);
    EXPECT_EQ(std::string(data.View()), (home.Home() / ".local" / "share").string());
    // A trigger on the input goes out on output 2 only.
    TriggerRecorder* fired = bench.Watch(folders, {0, 1, 2});
    number->Fire();
    EXPECT_EQ(fired->CountAt(0), 0);
    EXPECT_EQ(fired->CountAt(2), 1);
}

TEST(SystemFonts, FamiliesAreFontconfigsFirstNames) {
    if (!HasTool("fc-list"))
        GTEST_SKIP() << "no fc-list";
    ComponentBench bench;
    auto* fonts = bench.Create<CInstSystemFonts>(443);
    ASSERT_NE(fonts, nullptr);
    std::set<std::string> expected;
    // fc-list gets a backslash and an n here and turns them into the line break itself, so each
    // font gives one line with its first family name.
    std::istringstream listed(RunAndRead("fc-list --format '%{family[0]}\\n'"));
    for (std::string line; std::getline(listed, line);)
        if (!line.empty())
            expected.insert(Utf16ToCp1252(Utf8ToUtf16(line)));
    std::set<std::string> families;
    for (const CString& family : *bench.PullStringArray(fonts, 0))
        families.emplace(family.View());
    EXPECT_EQ(families, expected);
    // A set drops duplicates, so equal sizes show that the array names each family once.
    EXPECT_EQ(bench.PullStringArray(fonts, 0)->size(), families.size());

    // The Int output counts the String output's lines, each ending in CR LF.
    const std::string lines(bench.PullString(fonts, 1).View());
    size_t count = 0;
    // Stepping by 2 goes past the whole CR LF pair.
    for (size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 2))
        ++count;
    EXPECT_EQ(static_cast<size_t>(bench.PullInt(fonts, 2)), count);
    EXPECT_TRUE(lines.empty() || lines.ends_with("\r\n"));

    TriggerRecorder* fired = bench.Watch(fonts, {0, 1, 2});
    bench.Feed(fonts, 0, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(fired->CountAt(0), 1);
    EXPECT_EQ(fired->CountAt(1), 1);
    EXPECT_EQ(fired->CountAt(2), 1);
}

}  // namespace
