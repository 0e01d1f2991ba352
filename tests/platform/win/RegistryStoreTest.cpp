/*
 * Exercises the Registry functions against real files: the user roots share one private file in
 * the user's configuration folder, while HKEY_LOCAL_MACHINE comes from a system file that is read
 * but not written. Each test sets up a TemporaryHome before its first registry call, then checks
 * returned codes and bytes, and often the stored text or the file system too. Callers pass strings
 * as Windows-1252 bytes, whereas the file holds UTF-8.
 */
#include "platform/win/Registry.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoreKey = "Software\\Kelvrin\\Tessark";

// A failed lookup is recorded without ending the test. Callers that do not care about the type
// leave typeOut null.
std::vector<BYTE> Query(HKEY root, std::string_view key, std::string_view name, DWORD* typeOut = nullptr) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    EXPECT_EQ(RegistryQueryValue(root, key, name, type, data), ERROR_SUCCESS) << name;
    if (typeOut != nullptr)
        *typeOut = type;
    return data;
}

TEST(RegistryStore, KeepsUserValuesInAPrivateSettingsFile) {
    TemporaryHome home;
    ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kStoreKey), ERROR_SUCCESS);
    const char text[] = "Caf\xE9 \x80";  // Windows-1252
    // The size of 7 includes the terminating zero, which the file text does not show but a query
    // must return.
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kStoreKey, "Name", REG_SZ, text, sizeof text), ERROR_SUCCESS);
    const std::int32_t number = 7;
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kStoreKey, "", REG_BINARY, &number, 4), ERROR_SUCCESS);

    const std::string file = home.ReadUserStore();
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark]\n"), std::string::npos) << file;
    // E9 becomes C3 A9 and 80, the euro sign, becomes E2 82 AC.
    EXPECT_NE(file.find("\"Name\"=\"Caf\xC3\xA9 \xE2\x82\xAC\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("@=hex:07,00,00,00\n"), std::string::npos) << file;
    // The file and the two folders above it must be closed to everyone but their owner.
    EXPECT_EQ(TemporaryHome::ModeOf(home.UserStore()), 0600u);
    EXPECT_EQ(TemporaryHome::ModeOf(home.UserStore().parent_path()), 0700u);
    EXPECT_EQ(TemporaryHome::ModeOf(home.UserStore().parent_path().parent_path()), 0700u);

    DWORD type = REG_NONE;
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "software\\KELVRIN\\tessark", "NAME", &type),
              std::vector<BYTE>(text, text + sizeof text));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kStoreKey, ""), (std::vector<BYTE>{7, 0, 0, 0}));
}

TEST(RegistryStore, FindsTheUserFileFromHomeWhenTheConfigFolderIsNotAbsolute) {
    TemporaryHome home;
    // A relative or empty setting must be ignored in favour of .config in the home folder. Each
    // pass creates a different key, so both can be looked for afterwards.
    for (const char* value : {"relative/config", ""}) {
        setenv("XDG_CONFIG_HOME", value, 1);
        ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, value[0] ? "A" : "B"), ERROR_SUCCESS);
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryOpenKey(HKEY_CURRENT_USER, "A"), ERROR_SUCCESS);
    EXPECT_EQ(RegistryOpenKey(HKEY_CURRENT_USER, "B"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(home.Home() / ".config/Kelvrin/Tessark/registry"));
    // Had the relative path been used, it would have appeared under the working directory.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(RegistryStore, ReadsNeverCreateFilesAndWritesNeedAnExistingKey) {
    TemporaryHome home;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::vector<std::string> names;
    EXPECT_EQ(RegistryOpenKey(HKEY_CURRENT_USER, kStoreKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistryQueryValue(HKEY_CURRENT_USER, kStoreKey, "x", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistryEnumSubKeys(HKEY_CURRENT_USER, kStoreKey, names), ERROR_FILE_NOT_FOUND);
    const int value = 1;
    // Setting a value does not create its key; RegistryCreateKey has to come first.
    EXPECT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kStoreKey, "x", REG_BINARY, &value, 4), ERROR_FILE_NOT_FOUND);
    // Even the failed write must leave no folder behind.
    EXPECT_FALSE(fs::exists(home.ConfigHome()));
}

TEST(RegistryStore, SeparatesTheRootsOfTheUserFile) {
    TemporaryHome home;
    const int one = 1;
    const int two = 2;
    // This also creates the parent "My.Prog", which the write to HKEY_CLASSES_ROOT below needs.
    ASSERT_EQ(RegistryCreateKey(HKEY_CLASSES_ROOT, "My.Prog\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(RegistryCreateKey(HKEY_USERS, "My.Prog"), ERROR_SUCCESS);
    ASSERT_EQ(RegistrySetValue(HKEY_CLASSES_ROOT, "My.Prog", "v", REG_BINARY, &one, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegistrySetValue(HKEY_USERS, "My.Prog", "v", REG_BINARY, &two, 4), ERROR_SUCCESS);
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "My.Prog", "v")[0], 1);
    EXPECT_EQ(Query(HKEY_USERS, "My.Prog", "v")[0], 2);
    // All these roots live in one file, so a key of one must not show up under another.
    EXPECT_EQ(RegistryOpenKey(HKEY_CURRENT_USER, "My.Prog"), ERROR_FILE_NOT_FOUND);
    std::vector<std::string> names;
    EXPECT_EQ(RegistryEnumSubKeys(HKEY_CLASSES_ROOT, "my.prog", names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"CLSID"});
    EXPECT_EQ(RegistryOpenKey(HKEY_CURRENT_CONFIG, ""), ERROR_INVALID_HANDLE);
}

TEST(RegistryStore, ReadsTheMachineFileAndNeverWritesIt) {
    TemporaryHome home;
    const fs::path first = home.Root() / "first";
    // The list is searched in order: the relative entry is skipped, and the search goes on past
    // "first", for which this test writes no file.
    setenv("XDG_CONFIG_DIRS", ("relative:" + first.string() + ":" + home.SystemConfig().string()).c_str(), 1);
    home.WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\Kelvrin\\Tessark]\n\"Install Folder\"=\"/opt/t\"\n");
    const std::string before = home.ReadUserStore();

    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kStoreKey, "Install Folder"), (std::vector<BYTE>{'/', 'o', 'p', 't', '/', 't', 0}));
    const int value = 1;
    EXPECT_EQ(RegistrySetValue(HKEY_LOCAL_MACHINE, kStoreKey, "x", REG_BINARY, &value, 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "Software\\New"), ERROR_ACCESS_DENIED);
    // An existing key needs no write, so this succeeds where creating a new one is denied.
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, kStoreKey), ERROR_SUCCESS);  // exists already
    EXPECT_EQ(RegistryOpenKey(HKEY_CURRENT_USER, kStoreKey), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryStore, KeepsLinesOfAHandEditedFile) {
    TemporaryHome home;
    // Opening an output stream does not create missing folders.
    fs::create_directories(home.UserStore().parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the registry reads it.
    std::ofstream(home.UserStore()) << "Windows Registry Editor Version 5.00\n\n"
                                       "[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark]\n"
                                       "; my note\n\"Odd\"=qword:1\n";
    const int value = 5;
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kStoreKey, "New", REG_BINARY, &value, 4), ERROR_SUCCESS);
    const std::string file = home.ReadUserStore();
    // The new value joins the end of its section, directly after the lines that were kept.
    EXPECT_NE(file.find("; my note\n\"Odd\"=qword:1\n\"New\"=hex:05,00,00,00\n"), std::string::npos) << file;
}

}  // namespace
