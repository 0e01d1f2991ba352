/*
 * Checks the preferences record from its defaults, through saving and loading, to the output paths
 * and limits worked out from it. The tests look at the stored values from three sides: through a
 * second Preferences object, through the registry key itself, and through a tool run as another
 * process. RunMode decides whether anything is stored and under which key, so it has to be set
 * before the call it should affect. GetPreferences and GetMaxCodeSize keep what they first loaded,
 * and a test that wants the store read again must discard or reset that state first.
 */
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RegistryKey.h"
#include "base/RunMode.h"
#include "platform/exec/ChildProcess.h"
#include "support/ProcessState.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPreferencesKey = "Software\\Kelvrin\\Tessark";

// The members are built before SetUp and destroyed after TearDown, so both resets run while the
// temporary home exists.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessState(); }
    void TearDown() override { ResetProcessState(); }

    // Creates the key when it is missing, so a test can store values before any Save, but even a
    // call made only to read leaves a key behind. The check is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    RegistryKey& StoredKey() {
        EXPECT_TRUE(m_key.Open(kPreferencesKey, true, false));
        return m_key;
    }

    // Reads the preferences in a child process, so the result can only come from the store or the
    // defaults, not from this process's record. TESSARK_BINARY_DIR must be set.
    static std::map<std::string, std::string> Dump(int runMode) {
        const std::string tool = std::string(std::getenv("TESSARK_BINARY_DIR")) + "/tools/prefs-dump/prefs-dump";
        const std::string output = RunAndCapture({tool, {"--run-mode", std::to_string(runMode)}, {}});
        std::map<std::string, std::string> values;
        std::size_t start = 0;
        // Takes complete lines only; text after the last line break is ignored. Each line is cut
        // at its first " = ", so a value may contain that sequence itself, and lines without it
        // are skipped.
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = output.substr(start, end - start);
            const std::size_t equals = line.find(" = ");
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 3);
        }
        return values;
    }

    TemporaryHome m_home;
    RegistryKey m_key;
};

TEST_F(PreferencesTest, DefaultsNameTheUsersFolders) {
    const Preferences preferences;
    const CString home(m_home.Home().string().c_str());
    const ExeExportTarget& exe32 = preferences.m_exeExport.m_target32;
    const ExeExportTarget& exe64 = preferences.m_exeExport.m_target64;
    EXPECT_EQ(exe32.m_folder, home + "/Documents");
    // Building the record is enough to create this folder; nothing has been saved or loaded yet.
    EXPECT_TRUE(fs::is_directory(m_home.Home() / "Documents"));
    EXPECT_EQ(exe64.m_folder, exe32.m_folder);
    EXPECT_EQ(exe32.m_iconPath, GetInstallFolder() + "\\icon.ico");
    EXPECT_EQ(exe32.m_name, "Tessark Application");
    EXPECT_TRUE(exe32.m_export);
    EXPECT_FALSE(exe64.m_export);
    EXPECT_EQ(preferences.m_vst32.m_pluginName, "Tessark VST");
    EXPECT_EQ(preferences.m_vst64.m_vendorName, "Tessark");
    EXPECT_EQ(preferences.m_vst32.m_pluginsFolder, home + "/.vst");
    EXPECT_EQ(preferences.m_vst64.m_pluginsFolder, home + "/.vst");
    EXPECT_EQ(preferences.m_vst32.m_version, 1);
    EXPECT_TRUE(preferences.m_vst32.m_export);
    EXPECT_FALSE(preferences.m_vst64.m_export);
    EXPECT_EQ(preferences.m_filterTypes, "1111111111111110100100100100100000");
    EXPECT_EQ(preferences.m_rubyTimeout, 8000);
    EXPECT_EQ(preferences.m_lastMaxCodeSize, 500000);
    EXPECT_EQ(preferences.m_keyboardMidiChannel, 1);
}

TEST_F(PreferencesTest, ThePluginTouchesNoRegistryAndNoFolder) {
    // A value that differs from the default, so that a load from the registry would show up as 5
    // instead of 320 below.
    StoredKey().WriteInt("Toolbox Size", 5);
    const std::string before = m_home.ReadUserStore();
    // With the store's folder gone, any write to the registry would have to create it again, which
    // the checks below would notice.
    fs::remove_all(m_home.ConfigHome());
    RunMode = 2;
    Preferences& preferences = GetPreferences();
    preferences.m_hideDllWarning = 3;
    preferences.Save();
    EXPECT_EQ(preferences.m_toolboxSize, 320);
    EXPECT_EQ(preferences.m_exeExport.m_target32.m_folder, "");
    // The folder in front is empty in this mode, which leaves only the fixed end of the icon path.
    EXPECT_EQ(preferences.m_exeExport.m_target32.m_iconPath, "\\icon.ico");
    EXPECT_FALSE(fs::exists(m_home.ConfigHome()));
    EXPECT_FALSE(fs::exists(m_home.Home() / "Documents"));
    EXPECT_FALSE(fs::exists(m_home.Home() / ".local"));
    // The same holds for a fresh process in run mode 2, and the check after it shows that the tool
    // created nothing either.
    EXPECT_EQ(Dump(2)["Toolbox Size"], "320");
    EXPECT_FALSE(fs::exists(m_home.ConfigHome()));
}

TEST_F(PreferencesTest, ValuesSavedByOneProcessShowInTheNext) {
    Preferences& preferences = GetPreferences();
    preferences.m_toolboxSize = 123;
    preferences.m_defaultZoom = 2.5f;
    preferences.m_filterTypes = "01";
    preferences.m_showBetaComponents = true;
    preferences.m_keyboardMidiChannel = 16;
    preferences.m_exeExport.m_target64.m_folder = "D:\\Exports (64)";
    preferences.m_vst32.m_pluginId = "Tsk1";
    preferences.Save();
    // The store can be read and written by its owner only.
    EXPECT_EQ(TemporaryHome::ModeOf(m_home.UserStore()), 0600u);

    auto dumped = Dump(0);
    EXPECT_EQ(dumped["Toolbox Size"], "123");
    EXPECT_EQ(dumped["Default Zoom"], "2.5");
    // The tool puts quotes around texts, but not around numbers and booleans.
    EXPECT_EQ(dumped["Filter Types"], "\"01\"");
    EXPECT_EQ(dumped["Show Beta Components"], "true");
    EXPECT_EQ(dumped["PC Kekbd MIDI Channel"], "16");
    EXPECT_EQ(dumped["Exe Folder (64)"], "\"D:\\Exports (64)\"");
    EXPECT_EQ(dumped["Last Plugins ID"], "\"Tsk1\"");
    // Not set above, so this is the default, saved along with the changed values.
    EXPECT_EQ(dumped["Link Curvature"], "0.5");
    EXPECT_EQ(dumped.size(), 88u);  // every load position, the window position among them
}

TEST_F(PreferencesTest, ReadsBackEveryKindOfValue) {
    Preferences saved;
    saved.m_triggerLimit = 1;
    saved.m_linkCurvature = 0.1f;
    saved.m_lastSnippetFolder = "C:\\snippets";
    saved.m_compileAsYouType = true;
    saved.m_tessgrip = "board-7";
    // Eleven values of four bytes make up the 44 that the first one, the length, gives. The -2 is
    // minimizedY and the last four are the normal rectangle, so the fields checked below lie in
    // different parts of the record.
    saved.m_windowPlacement = {44, 1, 3, -1, -2, 3, 4, 10, 20, 30, 40};
    saved.Save();

    Preferences loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_triggerLimit, 1);
    EXPECT_EQ(loaded.m_linkCurvature, 0.1f);
    // The float is stored as a double. Widening 0.1f is exact and gives this value, so narrowing
    // it again returns the same float.
    EXPECT_EQ(StoredKey().ReadDouble("Link Curvature", 0), 0.10000000149011612);
    EXPECT_EQ(loaded.m_lastSnippetFolder, "C:\\snippets");
    EXPECT_TRUE(loaded.m_compileAsYouType);
    EXPECT_EQ(loaded.m_tessgrip, "board-7");
    EXPECT_TRUE(loaded.m_placementLoaded);
    EXPECT_EQ(loaded.m_windowPlacement.normalBottom, 40);
    EXPECT_EQ(loaded.m_windowPlacement.minimizedY, -2);
}

// A closing window's placement is what the next start reads; a later save of
// the preferences keeps it rather than writing back the one loaded.
TEST_F(PreferencesTest, AClosingWindowsPlacementIsReadBackAtTheNextStart) {
    Preferences before;
    before.m_windowPlacement = NormalWindowPlacement(1, 2, 3, 4);
    before.Save();
    RunMode = 0;
    GetPreferences();
    // The arguments are left, top, width and height, while the record keeps edges: right is 120 +
    // 1024 = 1144 and bottom is 80 + 700 = 780.
    RememberWindowPlacement(NormalWindowPlacement(120, 80, 1024, 700));
    GetPreferences().Save();

    // Makes the next GetPreferences read the store; otherwise it would return the record already
    // in memory.
    DiscardPreferences();
    const Preferences& next = GetPreferences();
    ASSERT_TRUE(next.m_placementLoaded);
    const StoredWindowPlacement& placement = next.m_windowPlacement;
    EXPECT_EQ(placement.length, 44u);
    EXPECT_EQ(placement.showCommand, 1u);
    EXPECT_EQ(placement.normalLeft, 120);
    EXPECT_EQ(placement.normalTop, 80);
    EXPECT_EQ(placement.normalRight, 1144);
    EXPECT_EQ(placement.normalBottom, 780);

    // Run modes 1 and 2 (a plug-in, an application) store nothing.
    RunMode = 2;
    RememberWindowPlacement(NormalWindowPlacement(5, 5, 5, 5));
    // Back to mode 0 before reading, so that the check sees the placement stored for that mode and
    // finds 120, not 5.
    RunMode = 0;
    StoredWindowPlacement stored;
    ASSERT_TRUE(ReadWindowPlacement(stored));
    EXPECT_EQ(stored.normalLeft, 120);
}

TEST_F(PreferencesTest, SkipsValuesThatAreNotStoredAsTheirType) {
    RegistryKey& key = StoredKey();
    key.WriteInt("Show Toolbox", 2);  // a bool is true only when it is 1
    key.WriteInt("Show Navigator", 1);
    // A number where a text is expected is passed over, and the default filter text stays.
    key.WriteInt("Filter Types", 5);
    const BYTE multi[] = {'a', 0, 0};
    RegistrySetValue(HKEY_CURRENT_USER, kPreferencesKey, "Last Schematic Folder", REG_MULTI_SZ, multi, sizeof multi);
    key.WriteString("Tessgrip", "");
    // Five bytes cannot fill a placement of 44, so the value is ignored and m_placementLoaded
    // stays false.
    key.WriteBinary("Window Position", "short", 5);

    Preferences loaded;
    // Set against the stored 1, so that true after Load can only come from the registry.
    loaded.m_showNavigator = false;
    loaded.Load();
    EXPECT_FALSE(loaded.m_showToolbox);
    EXPECT_TRUE(loaded.m_showNavigator);
    EXPECT_EQ(loaded.m_filterTypes, "1111111111111110100100100100100000");
    EXPECT_EQ(loaded.m_lastSchematicFolder, "");
    EXPECT_FALSE(loaded.m_placementLoaded);
}

TEST_F(PreferencesTest, KeepsTheStoredTextWhenANewOneIsTooLong) {
    Preferences preferences;
    preferences.m_lastSchematicFolder = "C:\\kept";
    preferences.Save();
    // One character more than the 254 a stored text may have. The write is refused and the earlier
    // value stays in place.
    preferences.m_lastSchematicFolder = CString('x', 255);
    preferences.Save();
    Preferences loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_lastSchematicFolder, "C:\\kept");
}

// Some 64-bit fields have no stored value of their own and are filled from the 32-bit record on
// loading. Changes made to them alone are lost: the launch flag comes back true and the version 1.
// The export flag is stored separately and survives.
TEST_F(PreferencesTest, TheSixtyFourBitRecordSharesTheThirtyTwoBitValues) {
    Preferences preferences;
    preferences.Load();
    preferences.m_exeExport.m_target64.m_launchOnCompletion = false;
    preferences.m_vst64.m_version = 9;
    preferences.m_exeExport.m_target64.m_export = true;  // has its own value
    preferences.Save();
    Preferences loaded;
    loaded.Load();
    EXPECT_TRUE(loaded.m_exeExport.m_target64.m_launchOnCompletion);
    EXPECT_EQ(loaded.m_vst64.m_version, 1);
    EXPECT_TRUE(loaded.m_exeExport.m_target64.m_export);
}

TEST_F(PreferencesTest, SavesWhatIsNotObviousToStore) {
    Preferences preferences;
    preferences.m_showTagBar = false;
    preferences.m_tagBarHiddenByFilter = true;
    preferences.Save();
    RegistryKey& key = StoredKey();
    EXPECT_EQ(key.ReadInt("Show Tag Bar", -1), 1);       // hidden only by a search filter: stored as shown
    EXPECT_EQ(key.GetValueType("Tessgrip"), 0u);         // saved only when not empty
    EXPECT_EQ(key.GetValueType("Window Position"), 0u);  // no placement yet
    // Booleans are stored as binary values, not as REG_DWORD.
    EXPECT_EQ(key.GetValueType("Show Toolbox"), REG_BINARY);
    EXPECT_EQ(key.GetValueType("Last Exe Name"), REG_SZ);
}

// In run mode 3 the window values go to a subkey, while values such as the MRU list size stay in
// the main key and are shared with the other modes.
TEST_F(PreferencesTest, HostedModesKeepWindowValuesInTheirOwnKey) {
    RunMode = 3;
    Preferences preferences;
    preferences.m_toolboxSize = 44;
    preferences.m_showTagBar = false;
    preferences.m_tagBarHiddenByFilter = true;
    preferences.m_mruListSize = 4;
    preferences.Save();
    RegistryKey hosted;
    // Opened without permission to create, so this succeeds only if Save made the subkey.
    ASSERT_TRUE(hosted.Open(CString(kPreferencesKey) + "\\FLStudio", false, true));
    EXPECT_EQ(hosted.ReadInt("Toolbox Size", 0), 44);
    // Here the tag bar is stored as it is, hidden; the exception for a search filter made in the
    // default mode does not apply.
    EXPECT_EQ(hosted.ReadInt("Show Tag Bar", -1), 0);
    EXPECT_EQ(StoredKey().GetValueType("Toolbox Size"), 0u);
    EXPECT_EQ(StoredKey().ReadInt("MRU List Size", 0), 4);

    Preferences loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_toolboxSize, 44);
    RunMode = 0;
    Preferences authoring;
    authoring.Load();
    // The 44 lies in the subkey, which mode 0 does not read, so the default is left.
    EXPECT_EQ(authoring.m_toolboxSize, 320);
    EXPECT_EQ(authoring.m_mruListSize, 4);
}

// Characters that Windows forbids in file names are removed from the name, so "my/app:1" becomes
// "myapp1". A name with nothing left turns into "noname".
TEST_F(PreferencesTest, BuildsCleanOutputPaths) {
    ExeExportTarget exe;
    exe.m_folder = "/out";
    exe.m_name = "my/app:1";
    EXPECT_EQ(exe.GetOutputPath(" (64)"), "/out/myapp1 (64)");
    exe.m_name = "";
    EXPECT_EQ(exe.GetOutputPath(" (64)"), "/out/noname (64)");
    exe.m_name = "<?*>";
    // The suffix is cleaned as well, so the bar does not reach the path.
    EXPECT_EQ(exe.GetOutputPath("|"), "/out/noname");
    exe.m_folder = "/";
    // No second separator is added when the folder already ends in one; the same goes for the
    // backslash of "C:\vst\" below.
    EXPECT_EQ(exe.GetOutputPath(""), "/noname");
    VstExportSettings vst;
    vst.m_pluginsFolder = "/home/u/.vst";
    vst.m_pluginName = "Synth \"One\"";
    EXPECT_EQ(vst.GetOutputPath(""), "/home/u/.vst/Synth One.so");
    vst.m_pluginsFolder = "C:\\vst\\";
    vst.m_pluginName = "a/b:c";
    EXPECT_EQ(vst.GetOutputPath(" (64)"), "C:\\vst\\abc (64).so");
}

TEST_F(PreferencesTest, LimitsTheRecentToolboxList) {
    Preferences preferences;
    EXPECT_EQ(preferences.GetRecentToolboxItemsLimit(), 20);
    preferences.m_recentToolboxItemsSize = 500;
    // The limit is applied when the value is asked for, so 500 counts as 100.
    EXPECT_EQ(preferences.GetRecentToolboxItemsLimit(), 100);
}

// The first call takes the limit from the preferences and keeps it, so later changes to the
// preference have no effect. SetMaxCodeSize replaces the kept value under the same rules: zero and
// negative sizes become 500000, and sizes above 256 MiB are cut to it.
TEST_F(PreferencesTest, MaxCodeSizeComesFromThePreferenceOrThePluginHeaderWithinLimits) {
    StoredKey().WriteInt("Last max code size", 750000);
    EXPECT_EQ(GetMaxCodeSize(), 750000);
    GetPreferences().m_lastMaxCodeSize = 1;
    EXPECT_EQ(GetMaxCodeSize(), 750000);  // cached

    struct Case {
        int given;
        int used;
    };
    const Case cases[] = {
        {123456, 123456},
        {0, 500000},
        {-7, 500000},
        {256 * 1024 * 1024, 256 * 1024 * 1024},
        {256 * 1024 * 1024 + 1, 256 * 1024 * 1024},
        {INT32_MAX, 256 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        SetMaxCodeSize(c.given);
        EXPECT_EQ(GetMaxCodeSize(), c.used) << c.given;
    }
    // Drops the kept limit and the loaded preferences, without which the -1 stored next would not
    // be read.
    ResetProcessState();
    StoredKey().WriteInt("Last max code size", -1);
    EXPECT_EQ(GetMaxCodeSize(), 500000);
}

}  // namespace
