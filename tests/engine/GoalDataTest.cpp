// The goal data of schematic files: the archive reader by version and count,
// and the file reader over the fixtures of tests/data/goals, whose script
// (make_goal_files.py) writes every file beside the texts it must give.
// The program runs with a 64 MB allocation cap: a reader that reserved what
// a damaged count announces fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/GoalData.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value's bytes as they lie in memory, so numbers are written in the machine's own
// byte order.
void Put(Bytes& bytes, const void* value, size_t size) {
    const auto* first = static_cast<const uint8_t*>(value);
    bytes.insert(bytes.end(), first, first + size);
}

Bytes Version(int16_t version) {
    Bytes bytes;
    Put(bytes, &version, sizeof version);
    return bytes;
}

// Returns the same buffer, which lets calls nest: the inner Text writes the label before the outer
// Int adds the flag.
Bytes& Int(Bytes& bytes, int32_t value) {
    Put(bytes, &value, sizeof value);
    return bytes;
}

Bytes& Text(Bytes& bytes, const std::string& text) {
    // The length is a single byte in front of the characters, so this helper suits only short
    // labels; a size above 255 would wrap.
    bytes.push_back(static_cast<uint8_t>(text.size()));
    Put(bytes, text.data(), text.size());
    return bytes;
}

// The bytes are taken by value because the memory file works on the buffer directly and needs it
// writable. The copy lives until the archive is done.
std::vector<CString> Read(Bytes bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    return ReadGoalData(archive);
}

// Two goals: "Intro" reached after 3725 s, "Outro" not reached.
Bytes TwoGoals(int16_t version) {
    Bytes bytes = Version(version);
    Int(bytes, 2);
    Int(Text(bytes, "Intro"), 1);
    // The seconds are present only after a flag of 1. The second goal has flag 0, and its record
    // ends there.
    Int(bytes, 3725);
    Int(Text(bytes, "Outro"), 0);
    return bytes;
}

std::filesystem::path FixtureFolder() {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests" / "data" / "goals";
}

std::vector<CString> ExpectedTexts(const std::filesystem::path& path) {
    // Binary mode keeps every byte of the expected lines as written, apart from the line feeds
    // that getline removes.
    std::ifstream file(path, std::ios::binary);
    std::vector<CString> lines;
    std::string line;
    while (std::getline(file, line))
        lines.emplace_back(line.c_str());
    return lines;
}

TEST(GoalData, VersionsAboveOneThirtyFiveHoldGoals) {
    const std::vector<CString> goals{"Intro,1,3725", "Outro,0"};
    struct Case {
        int16_t version;
        bool holdsGoals;
    };
    // The bytes hold two goals every time, so the version alone decides. The limit repeats in the
    // range above 5000: 5135 gives none, 5136 does. A negative version gives none.
    for (const Case& c : {Case{135, false}, Case{136, true}, Case{156, true}, Case{5135, false}, Case{5136, true},
                          Case{5140, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(Read(TwoGoals(c.version)), c.holdsGoals ? goals : std::vector<CString>{});
    }
}

TEST(GoalData, FlagsOtherThanOneCarryNoTime) {
    Bytes bytes = Version(156);
    Int(bytes, 3);
    // Flags 2 and -1 are kept in the text but have no seconds in the bytes. A reader that expected
    // seconds after them would take the next label's bytes and lose its place. Label bytes outside
    // ASCII and negative seconds must come through unchanged.
    Int(Text(bytes, ""), 2);
    Int(Text(bytes, "\xE9t\xE9"), -1);
    Int(Text(bytes, "last"), 1);
    Int(bytes, -5);
    EXPECT_EQ(Read(bytes), (std::vector<CString>{",2", "\xE9t\xE9,-1", "last,1,-5"}));
}

TEST(GoalData, CountsAreCheckedBeforeAnythingIsRead) {
    // A negative count gives an empty result without an exception, just as zero does.
    Bytes negative = Version(156);
    Int(negative, -1);
    EXPECT_TRUE(Read(negative).empty());
    Bytes none = Version(156);
    Int(none, 0);
    EXPECT_TRUE(Read(none).empty());
    // Each goal takes at least five bytes: a count the rest cannot hold ends the read.
    Bytes huge = Version(156);
    Int(huge, 0x7FFFFFFF);
    // Six bytes go to the version and the count, leaving 14 for a count of over two thousand
    // million goals.
    huge.resize(20, 0);
    EXPECT_THROW(Read(huge), CArchiveException);
    Bytes three = Version(156);
    Int(three, 3);
    // Three goals need at least 3 * 5 = 15 bytes, one more than the 14 present, so this is the
    // closest count that must be refused.
    three.resize(three.size() + 14, 0);
    EXPECT_THROW(Read(three), CArchiveException);
    Bytes cut = TwoGoals(156);
    // Here the count itself is plausible, and the data ends inside the last flag. The first goal
    // was complete, but the read still throws and gives no partial list.
    cut.pop_back();
    EXPECT_THROW(Read(cut), CArchiveException);
}

TEST(GoalData, AStoringArchiveIsRefused) {
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    EXPECT_THROW(ReadGoalData(archive), CArchiveException);
    // Ends the archive without the normal closing steps, which would write out what a storing
    // archive has buffered.
    archive.Abort();
}

TEST(GoalData, FilesGiveTheTextsTheirScriptPrinted) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FixtureFolder())) {
        if (entry.path().extension() != ".tkm")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".txt");
        // A fresh capture for each file, so a message logged for one is not charged to the next.
        DiagnosticsCapture capture;
        std::vector<CString> goals;
        EXPECT_NO_THROW(goals = ReadGoalDataFromFile(CString(entry.path().string().c_str())));
        EXPECT_EQ(goals, ExpectedTexts(expected));
        // Damaged files say why in the log.
        const bool damaged = entry.path().filename().string().starts_with("damaged_huge") ||
                             entry.path().filename().string().starts_with("damaged_label") ||
                             entry.path().filename().string().starts_with("damaged_bad");
        // The check works both ways: the named damaged files must log something, and the other
        // fixtures must log nothing.
        EXPECT_EQ(!capture.Records().empty(), damaged);
    }
    // Without this count, an empty fixture folder would let the test pass with nothing compared.
    EXPECT_EQ(files, 11);
}

TEST(GoalData, MissingFoldersAndUnreadableFilesGiveNoGoals) {
    const std::filesystem::path folder = FixtureFolder();
    // A missing file, a folder in place of a file and an empty path all give an empty list, with
    // no exception reaching the caller.
    for (const std::string& path : {(folder / "missing.tkm").string(), folder.string(), std::string()}) {
        SCOPED_TRACE(path);
        DiagnosticsCapture capture;
        EXPECT_TRUE(ReadGoalDataFromFile(CString(path.c_str())).empty());
    }
}

}  // namespace
