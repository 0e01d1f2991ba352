/*
 * Checks reading and writing of registry values in a store file inside a temporary home. Values
 * are written through RegistryKey or put in raw with a chosen type and size, then read back with a
 * default that shows when a value was refused. Key objects hold a path and not the data, so they
 * see what other writers have since done to the file. The last test looks up program ids under the
 * classes root to turn them into GUIDs.
 */
#include "base/RegistryKey.h"
#include "stream/devices/Guid.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kKey = "Software\\Kelvrin\\Tessark";

class RegistryKeyTest : public ::testing::Test {
protected:
    // The first flag creates the key, which a fresh home does not have. A failed ASSERT in SetUp
    // keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(m_key.Open(kKey, true, false)); }

    // Goes past RegistryKey's own writers to store types and sizes they do not produce. A failed
    // ASSERT here only leaves this helper; the calling test goes on.
    void StoreRaw(const char* name, DWORD type, std::vector<BYTE> data) {
        ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kKey, name, type, data.data(), data.size()), ERROR_SUCCESS);
    }

    TemporaryHome m_home;
    RegistryKey m_key;
};

TEST_F(RegistryKeyTest, AcceptsOnlyTheFourRoots) {
    RegistryKey key;
    EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
    // A root outside the four is refused, and the one set before stays.
    EXPECT_FALSE(key.SetRoot(HKEY_CURRENT_CONFIG));
    EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER}) {
        EXPECT_TRUE(key.SetRoot(root));
        EXPECT_EQ(key.GetRoot(), root);
    }
}

TEST_F(RegistryKeyTest, OpensExistingKeysOrCreatesThem) {
    RegistryKey key;
    // The second argument decides whether a missing key is created. A failed Open leaves the key
    // path empty and the reason in GetLastError.
    EXPECT_FALSE(key.Open("Software\\Missing", false, true));
    EXPECT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.GetKeyPath(), "");
    EXPECT_TRUE(key.Open("Software\\Missing", true, false));
    EXPECT_EQ(key.GetKeyPath(), "Software\\Missing");
    // Key names are found regardless of case.
    EXPECT_TRUE(key.Open("software\\missing", false, false));
    // An empty path opens the root itself.
    EXPECT_TRUE(key.Open("", false, false));
    EXPECT_EQ(key.GetKeyPath(), "");
}

TEST_F(RegistryKeyTest, ReadsNumbersOfTheirSizeOrShorter) {
    EXPECT_TRUE(m_key.WriteInt("Int", -5));
    EXPECT_TRUE(m_key.WriteDouble("Double", 0.1f));
    StoreRaw("Short", REG_BINARY, {0x34, 0x12});
    StoreRaw("Dword", REG_DWORD, {2, 0, 0, 0});
    StoreRaw("Text", REG_SZ, {'a', 0});
    StoreRaw("Empty", REG_BINARY, {});
    StoreRaw("Nine", REG_BINARY, {0, 0, 0, 0, 0, 0, 0, 0, 1});
    struct Case {
        const char* name;
        int expected;
    };
    // The type is not looked at, only the size. Shorter data fills the low bytes, so 34 12 reads
    // as 0x1234 and the text "a" as 97, and no data at all reads as 0. The default of 77 appears
    // when the value is missing or too large, like the eight bytes of the double.
    const Case ints[] = {
        {"Int", -5},
        {"Short", 0x1234},
        {"Dword", 2},
        {"Text", 'a'},
        {"Empty", 0},
        {"Double", 77},
        {"Missing", 77},
    };
    for (const Case& c : ints)
        EXPECT_EQ(m_key.ReadInt(c.name, 77), c.expected) << c.name;
    EXPECT_EQ(m_key.ReadDouble("Double", 9.0), 0.10000000149011612);
    EXPECT_EQ(m_key.ReadDouble("Empty", 9.0), 0.0);
    // Nine bytes are one more than a double holds.
    EXPECT_EQ(m_key.ReadDouble("Nine", 9.0), 9.0);
    EXPECT_EQ(m_key.ReadDouble("Missing", 9.0), 9.0);

    EXPECT_TRUE(m_key.WriteInt("Two", 2));
    EXPECT_EQ(m_key.ReadBool("Two", 0), 2);  // the caller decides what is true
    EXPECT_EQ(m_key.GetValueType("Int"), REG_BINARY);
    EXPECT_EQ(m_key.GetValueType("Missing"), 0u);
}

TEST_F(RegistryKeyTest, ReadsOnlyTextValuesThatFit) {
    StoreRaw("Dword", REG_DWORD, {1, 0, 0, 0});
    StoreRaw("Binary", REG_BINARY, {'a', 0});
    StoreRaw("Multi", REG_MULTI_SZ, {'a', 0, 0});
    StoreRaw("Expand", REG_EXPAND_SZ, {'%', 'H', 'O', 'M', 'E', '%', 0});
    // With its closing zero this takes 255 bytes, the largest size that is read; the next value
    // takes 256 and gives the default.
    std::vector<BYTE> longest(254, 'x');
    longest.push_back(0);
    StoreRaw("Longest", REG_SZ, longest);
    std::vector<BYTE> tooLong(255, 'y');
    tooLong.push_back(0);
    StoreRaw("Too long", REG_SZ, tooLong);
    struct Case {
        const char* name;
        CString expected;
    };
    // Only REG_SZ and REG_EXPAND_SZ count as text, and the variable in the latter is returned
    // unexpanded.
    const Case cases[] = {
        {"Dword", "default"},
        {"Binary", "default"},
        {"Multi", "default"},
        {"Expand", "%HOME%"},
        {"Longest", CString('x', 254)},
        {"Too long", "default"},
        {"Missing", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_key.ReadString(c.name, "default"), c.expected) << c.name;
}

TEST_F(RegistryKeyTest, WritesTextsOfAtMost254Characters) {
    const CString accepted('a', 254);
    EXPECT_TRUE(m_key.WriteString("Text", accepted));
    // The refused write must leave the earlier text untouched, as the next line checks.
    EXPECT_FALSE(m_key.WriteString("Text", CString('b', 255)));
    EXPECT_EQ(m_key.ReadString("Text", ""), accepted);
    // Bytes above 0x7F have to come back unchanged.
    EXPECT_TRUE(m_key.WriteString("Ansi", "Caf\xE9 \x80"));
    EXPECT_EQ(m_key.ReadString("Ansi", ""), "Caf\xE9 \x80");
    EXPECT_EQ(m_key.GetValueType("Ansi"), REG_SZ);
}

TEST_F(RegistryKeyTest, WritesFailWithoutAWritableKey) {
    RegistryKey machine;
    machine.SetRoot(HKEY_LOCAL_MACHINE);
    // No key was opened under this root, so there is nowhere to write.
    EXPECT_FALSE(machine.WriteInt("x", 1));
    RegistryKey stale;
    ASSERT_TRUE(stale.Open("Software\\Gone", true, false));
    // Another writer replacing the file without the key makes the stored path stale.
    std::ofstream(m_home.UserStore()) << "";
    // The write does not bring the lost key back, and the read after it falls back to its default.
    EXPECT_FALSE(stale.WriteInt("x", 1));
    EXPECT_EQ(stale.ReadInt("x", 9), 9);
}

// Each write re-reads the file under the lock, so two processes writing at
// once keep every value of both.
TEST_F(RegistryKeyTest, TwoProcessesWritingAtOnceKeepEachOthersValues) {
    constexpr int kValuesEach = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            // Each child opens a key object of its own and writes under its own prefix, so the two
            // meet only in the file.
            RegistryKey key;
            bool ok = key.Open(kKey, false, false);
            for (int i = 0; i < kValuesEach && ok; ++i)
                ok = key.WriteInt(CString(child == 0 ? "A" : "B") + std::to_string(i).c_str(), i);
            // Ends the child at once: it must not return into the test, run the fixture's teardown
            // or flush test output it inherited from the parent.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code means something only when the child ended normally, so a child killed by a
        // signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* prefix : {"A", "B"}) {
        // Read through the key opened before the fork, which therefore has to see what the
        // children wrote later.
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(m_key.ReadInt(CString(prefix) + std::to_string(i).c_str(), -1), i) << prefix << i;
    }
}

TEST_F(RegistryKeyTest, GuidsReadFromBracesOrRegisteredProgramIds) {
    const GUID expected = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    RegistryKey classes;
    classes.SetRoot(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.Open("My.Program\\CLSID", true, false));
    // The empty name is the key's default value, where a program id keeps its class id.
    ASSERT_TRUE(classes.WriteString("", "{01234567-89ab-cdef-0123-456789ABCDEF}"));
    struct Case {
        const char* text;
        bool parses;
    };
    // A text in braces must have exactly the GUID form, with hex digits in either case. Other
    // texts are looked up as program ids, regardless of case, so a GUID without braces fails, as
    // does a path leading through subkeys.
    const Case cases[] = {
        {"{01234567-89AB-CDEF-0123-456789ABCDEF}", true},
        {"{01234567-89ab-cdef-0123-456789abcdef}", true},
        {"My.Program", true},
        {"my.program", true},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", false},
        {"{01234567-89AB-CDEF-0123-456789ABCDE}", false},
        {"{01234567-89AB-CDEF-0123-456789ABCDEG}", false},
        {"{01234567+89AB-CDEF-0123-456789ABCDEF}", false},
        {"Other.Program", false},
        {"My.Program\\CLSID\\..", false},
        {"", false},
    };
    for (const Case& c : cases) {
        GUID guid{};
        EXPECT_EQ(StringToGuid(c.text, guid), c.parses) << c.text;
        if (c.parses) {
            EXPECT_TRUE(guid == expected) << c.text;
        }
    }
    // Written out, the digits are upper case, whatever case was read.
    EXPECT_EQ(GuidText(expected), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

}  // namespace
