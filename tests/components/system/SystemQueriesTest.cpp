// The machine's answers on the bench: adapter addresses and the drive
// serial against what the system's own tools print, key texts over the
// headless key state, and folder searches in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstSystemQueries.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ShellCommand.h"
#include "support/TemporaryFolder.h"

namespace {

// Compares what four components and MacAddressText answer with an independent source: sysfs for
// adapter addresses, stat for the drive serial, and files and key events made by the tests
// themselves. The fixture gives each test a fresh bench, on which a component is created by its
// number, fed through its inputs and then pulled or watched at its outputs. The key test also goes
// through a global window backend and key state, which it has to put back at its end.
std::string ReadLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Each interface's address from sysfs, upper-cased with dashes, in index
// order, all-zero ones left out and each once.
std::string SysfsMacText() {
    std::map<int, std::string> addresses;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        std::string address = ReadLine(entry.path() / "address");
        // Six pairs of hex digits and five colons make 17 characters; interfaces with an empty or
        // longer hardware address are left out.
        if (address.size() != 17 || address == "00:00:00:00:00:00")
            continue;
        for (char& c : address)
            c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The map sorts by the interface index as a number, so 10 comes after 2, whatever order
        // the directory gives.
        addresses[std::stoi(ReadLine(entry.path() / "ifindex"))] = address;
    }
    std::string text;
    // An address holds no comma and all have the same length, so the search can only match a whole
    // earlier entry, not a part spanning two.
    for (const auto& [index, address] : addresses)
        if (text.find(address) == std::string::npos)
            text += (text.empty() ? "" : ",") + address;
    return text;
}

class SystemQueriesTest : public ::testing::Test {
protected:
    ComponentBench bench;
};

TEST_F(SystemQueriesTest, MacAddressesAreTheSystemsNonZeroOnes) {
    auto* mac = bench.Create<CInstMAC>(530);
    ASSERT_NE(mac, nullptr);
    TriggerRecorder* fired = bench.Watch(mac, {0});
    bench.Feed(mac, 0, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(fired->CountAt(0), 1);
    EXPECT_EQ(std::string(bench.PullString(mac, 0).View()), SysfsMacText());
}

// A system whose interface list cannot be read answers "Not Supported"; one
// without an adapter answers nothing.
TEST_F(SystemQueriesTest, MacAddressesOfASystemWithoutTheListOrWithoutAdapters) {
    struct Case {
        InterfaceListReader read;
        const char* text;
    };
    // The first reader fails; the second succeeds with a null list, which must not be taken for a
    // failure.
    const Case cases[] = {
        {[](ifaddrs**) { return -1; }, "Not Supported"},
        {[](ifaddrs** list) {
             *list = nullptr;
             return 0;
         },
         ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(MacAddressText(c.read).View()), c.text);
}

TEST_F(SystemQueriesTest, DriveSerialIsTheLowHalfOfTheRootFileSystemsId) {
    const std::string id = RunAndRead("stat -f --format=%i /");
    ASSERT_GE(id.size(), 8u) << id;
    // `stat -f` prints the id's words most significant first.
    std::string low = id.substr(0, id.find_first_of("\r\n"));
    // The last 8 hex digits are the low 32 bits: 1a2b3c4d00ab12cd gives 00ab12cd. Printing through
    // %X then drops leading zeros, so the expected text is AB12CD.
    low = low.size() > 8 ? low.substr(low.size() - 8) : low;
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(std::stoul(low, nullptr, 16)));
    auto* serial = bench.Create<CInstHDSerial>(531);
    ASSERT_NE(serial, nullptr);
    bench.Feed(serial, 0, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(std::string(bench.PullString(serial, 0).View()), text);
}

TEST_F(SystemQueriesTest, KeyTextsTestTheirKeys) {
    HeadlessWindowBackend headless;
    // The global backend points at a local object, so it is set back to null before headless goes
    // out of scope.
    SetWindowBackend(&headless);
    auto* component = bench.Create<CInstIsKeyPressed>(253);
    ASSERT_NE(component, nullptr);
    BenchSource* key = bench.Feed(component, 0, ConnectorType::String);
    using Kind = WindowInput::Kind;
    const WindowInput control{Kind::KeyDown, 0, 0, 0, 0, 0x11, 0, kInputControl, 0};
    const WindowInput letterA{Kind::KeyDown, 0, 0, 0, 0, 0x41, 0, 0, 0};
    const WindowInput letterX{Kind::KeyDown, 0, 0, 0, 0, 0x58, 0, 0, 0};
    const WindowInput digitOne{Kind::KeyDown, 0, 0, 0, 0, 0x31, 0, 0, 0};
    const WindowInput leftButton{Kind::ButtonDown, 1, 0, 0, 0, 0, 0, 0, 0};
    struct Row {
        WindowInput held;
        const char* key;
        bool down;
    };
    // A number is a key code: 65 is 0x41, the A key, and 1 is the left mouse button, not the digit
    // key 0x31, which "!" finds instead. 17.9 counts as 17, the control key, and -17 matches
    // nothing. For "ctrl+x" only the control key counts: holding it alone is enough, holding X
    // alone is not.
    const Row rows[] = {
        {letterA, "65", true},
        {letterA, "a", true},
        {letterA, "A", true},
        {letterA, "b", false},
        {control, "ctrl+x", true},
        {letterX, "ctrl+x", false},
        {control, "Control", true},
        {control, "shift", false},
        {leftButton, "1", true},
        {digitOne, "1", false},
        {digitOne, "!", true},
        {control, "17.9", true},
        {control, "-17", false},
        {control, "", false},
        {letterA, ";", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // Without the reset the key of the row before would still be held and could make a false
        // row true.
        ResetKeyState();
        UpdateKeyState(row.held);
        key->stringValue = row.key;
        EXPECT_EQ(bench.PullBoolean(component, 0), row.down);
    }
    ResetKeyState();
    SetWindowBackend(nullptr);
}

TEST_F(SystemQueriesTest, TriggersPassThroughTheKeyTest) {
    auto* component = bench.Create<CInstIsKeyPressed>(253);
    ASSERT_NE(component, nullptr);
    TriggerRecorder* passed = bench.Watch(component, {0});
    bench.Feed(component, 1, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(passed->CountAt(0), 1);
}

TEST_F(SystemQueriesTest, FolderSearchesListDotsFirstThenNamesWithoutCase) {
    TemporaryFolder folder;
    for (const char* name : {"beta.txt", "Alpha.TXT", "gamma.wav"})
        std::ofstream(folder.Path(name)) << "x";
    std::filesystem::create_directory(folder.Path("Delta"));
    auto* find = bench.Create<CInstFindFiles>(271);
    ASSERT_NE(find, nullptr);
    BenchSource* pattern = bench.Feed(find, 0, ConnectorType::String);
    BenchSource* search = bench.Feed(find, 1, ConnectorType::Trigger);
    TriggerRecorder* fired = bench.Watch(find, {0, 1, 2});
    // The folder as a stored path would give it, with backslashes.
    std::string base = folder.Path("x").parent_path().string() + "/";
    std::replace(base.begin(), base.end(), '/', '\\');
    struct Row {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Names are ordered without case, so Delta comes after beta, although capitals sort first by
    // byte value. "?ELTA.*" finds Delta, which has no dot: a trailing ".*" also matches a name
    // without an extension.
    const Row rows[] = {
        {"*", {".", "..", "Alpha.TXT", "beta.txt", "Delta", "gamma.wav"}},
        {"*.txt", {"Alpha.TXT", "beta.txt"}},
        {"?ELTA.*", {"Delta"}},
        {"*.mid", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        pattern->stringValue = CString(base + row.pattern);
        // One count serves all three outputs, since every search fires each of them once, even one
        // that finds nothing.
        const int before = fired->CountAt(2);
        search->Fire();
        EXPECT_EQ(fired->CountAt(0), before + 1);
        EXPECT_EQ(fired->CountAt(1), before + 1);
        EXPECT_EQ(fired->CountAt(2), before + 1);
        std::vector<std::string> names;
        for (const CString& name : *bench.PullStringArray(find, 0))
            names.emplace_back(name.View());
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(bench.PullInt(find, 1), static_cast<int32_t>(row.names.size()));
        std::string lines;
        for (const std::string& name : row.names)
            lines += name + "\r\n";
        EXPECT_EQ(std::string(bench.PullString(find, 0).View()), lines);
    }
}

}  // namespace
