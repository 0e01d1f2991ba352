// The Create VST command and what surrounds it: the dialog, the id
// generator, folder trimming, target checks, the overwrite question and the
// device-library warnings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "editor/export/ExportCommands.h"
#include "editor/export/ExportExeDlg.h"
#include "editor/export/ExportVstDlg.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "support/ProcessState.h"
#include "support/TemporaryFolder.h"
#include "support/TemporaryHome.h"

namespace fs = std::filesystem;

namespace {

// Pairs a control id with the text the script puts into it, in the order given. An empty list is
// still an answer: it accepts the dialog unchanged. A default DialogAnswer{} declines it, as the
// overwrite cases below rely on.
DialogAnswer Steps(std::vector<std::pair<int, std::string>> controls) {
    DialogAnswer answer;
    answer.kind = DialogAnswer::Kind::Controls;
    answer.controls = std::move(controls);
    return answer;
}

// Picks the title out of records shaped "[dialog] TITLE -> ANSWER". The prefix is 9 characters
// long, so in "[dialog] DMX512 library -> ..." the arrow is found at 23 and 23 - 9 = 14 characters
// are kept. The order of the records is preserved, which lets tests compare whole sequences of
// dialogs.
std::vector<std::string> DialogTitles(const DiagnosticsCapture& capture) {
    std::vector<std::string> titles;
    for (const DiagnosticsRecord& record : capture.Records())
        if (record.text.starts_with("[dialog] "))
            titles.push_back(record.text.substr(9, record.text.find(" -> ") - 9));
    return titles;
}

// Selects by record kind, not by a text prefix as DialogTitles does, so a scripted dialog and a
// message box can be counted separately within one capture.
std::vector<std::string> MessageBoxes(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const DiagnosticsRecord& record : capture.Records())
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    return texts;
}

// A component that reports a device category.
class DeviceProbe : public CInst {
public:
    DeviceProbe(CInstCustom* parent, int category) : CInst(0, nullptr, parent, 0, 0), m_category(category) {}
    int GetDeviceCategory() override { return m_category; }

private:
    int m_category;
};

// Gives each test a synth holding one module, a private install folder and private output folders.
// Much of what is set here is process-wide (backend, run mode, preferences, scripts, launcher), so
// what SetUp installs and what the tests script has to be undone in TearDown.
class ExportCommands : public ::testing::Test {
public:
    void SetUp() override {
        // The backend goes in before the engine is built and is taken out only after the engine is
        // gone, so both construction and destruction of the synth find it installed.
        SetWindowBackend(&m_backend);
        RunMode.store(0);
        RegisterAllCreators();
        m_install = m_folder.Path("install");
        fs::create_directories(m_install);
        // Only the 64-bit plug-in template is provided; tests that need plugrt32.so or apprt64 add
        // them. The link target has to be absolute, because a relative one would be resolved
        // against the install folder and not the working directory.
        fs::create_symlink(fs::absolute(BinaryPath("plugrt64.so")), m_install / "plugrt64.so");
        OverrideInstallFolder(m_install.string().c_str());
        m_engine = std::make_unique<CSynth>();
        m_module = new CInstCustom(1, m_engine.get(), m_engine->GetTopModule(), 10, 10);
        // The module is handed to the top module's contents and the fixture keeps a plain pointer
        // that it never deletes. Use m_module only while m_engine is alive.
        m_engine->GetTopModule()->GetContents().AddInst(m_module);
        Preferences& preferences = GetPreferences();
        // Both output folders lie inside the temporary folder but are not created here, so an
        // export into them also shows that a missing target folder is no obstacle.
        preferences.m_vst32.m_pluginsFolder = m_folder.Path("vst32").string().c_str();
        preferences.m_vst64.m_pluginsFolder = m_folder.Path("vst64").string().c_str();
        preferences.m_vst64.m_export = true;
    }
    void TearDown() override {
        // Tests install launchers that capture their own locals by reference. Those locals are
        // gone once the test body returns, so the launcher is dropped first.
        SetApplicationLauncher(nullptr);
        SetDialogScript({});
        SetMessageBoxScript({});
        // Reset by hand: left to the member destructors, the engine would be destroyed after the
        // backend had already been unset and the process state reset.
        m_engine.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // Run mode 0 reads and writes the settings file: never the real one.
    TemporaryHome m_home;
    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    TemporaryFolder m_folder;
    fs::path m_install;
    std::unique_ptr<CSynth> m_engine;
    CInstCustom* m_module = nullptr;
};

TEST(PluginIds, GeneratedIdsNeverHoldTheExcludedCharacters) {
    // The seed alone determines the call, so a failure can be repeated from the seed printed with
    // the assertion.
    for (unsigned seed = 0; seed < 100000; ++seed) {
        const CString id = GeneratePluginId(seed);
        ASSERT_EQ(id.GetLength(), 4) << seed;
        for (int i = 0; i < 4; ++i) {
            // Read as unsigned, a byte such as 0xC8 counts as 200 and not as a negative number.
            // The range test comes before strchr, which would otherwise match a zero byte against
            // the terminator of its search string.
            const auto c = static_cast<unsigned char>(id[i]);
            ASSERT_TRUE(c >= 35 && c <= 124 && std::strchr("%&<>", c) == nullptr) << seed << ": " << id.GetString();
        }
    }
}

TEST(PluginIds, OneTrailingSeparatorIsRemoved) {
    struct Case {
        const char* folder;
        const char* trimmed;
    };
    // Both slash styles count as separators, and just one goes per call: two trailing slashes
    // leave one. A lone "/" stays, since trimming it would turn the root folder into an empty
    // path.
    const Case cases[] = {
        {"/home/u/vst/", "/home/u/vst"},
        {"/home/u/vst//", "/home/u/vst/"},
        {"C:\\vst\\", "C:\\vst"},
        {"C:\\vst\\\\", "C:\\vst\\"},
        {"/", "/"},
        {"", ""},
        {"/home/u/vst", "/home/u/vst"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimTrailingSeparator(c.folder), c.trimmed) << c.folder;
}

// Runs the dialog once per row with scripted input and checks whether OK was possible. The 64-bit
// box starts checked because SetUp turned that preference on, so a row has to uncheck it to end up
// with no bitness.
TEST_F(ExportCommands, TheDialogWantsANameAFolderAndABitness) {
    // With both preference names empty and no label set on the module, the dialog has no name to
    // start from; the "no name" row depends on that.
    GetPreferences().m_vst32.m_pluginName = "";
    GetPreferences().m_vst64.m_pluginName = "";
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> steps;
        bool accepted;
    };
    const Case cases[] = {
        {"no name", {}, false},
        {"a name typed", {{CExportVstDlg::kName, "Synth"}}, true},
        {"both unchecked", {{CExportVstDlg::kName, "Synth"}, {CExportVstDlg::kExport64, "0"}}, false},
        {"no folder", {{CExportVstDlg::kName, "Synth"}, {CExportVstDlg::kFolder64, ""}}, false},
        // Without a 32-bit template its box cannot be checked.
        {"32-bit only", {{CExportVstDlg::kName, "Synth"}, {CExportVstDlg::kExport32, "1"}, {CExportVstDlg::kExport64, "0"}}, false},
    };
    for (const Case& c : cases) {
        // An accepted row stores its settings for the module, and a later dialog would start from
        // them. Forgetting them makes each row start from the preferences again.
        m_engine->ForgetPluginExportSettings(m_module);
        CExportVstDlg dialog(m_module);
        SetDialogScript({Steps(c.steps)});
        EXPECT_EQ(dialog.DoModal(), c.accepted) << c.what;
        // The install folder holds no plugrt32.so, so the box stays disabled whether or not the
        // row tried to check it.
        EXPECT_FALSE(dialog.IsEnabled(CExportVstDlg::kExport32)) << c.what;
        // Checked for refused rows as well: the id is filled in without waiting for a successful
        // OK.
        EXPECT_EQ(dialog.GetText(CExportVstDlg::kPluginId).GetLength(), 4) << "an empty id is filled in";
    }
}

// OK and the second confirming button both end the dialog accepted; the
// dialog tells which one did. A disabled OK disables the second button too,
// and steps after the button are never taken.
TEST_F(ExportCommands, EitherConfirmingButtonEndsTheDialogAndSaysWhichDid) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> steps;
        bool accepted;
        int closing;
    };
    // The closing index is 0 both for OK and for a refused dialog, so it has meaning only together
    // with the accepted flag. In the third row the step after the button would uncheck the 64-bit
    // box; the preference still being true afterwards shows that it was skipped.
    const Case cases[] = {
        {"OK", {}, true, 0},
        {"the second button", {{CExportVstDlg::kSecondOk, ""}}, true, 1},
        {"steps after it are not taken", {{CExportVstDlg::kSecondOk, ""}, {CExportVstDlg::kExport64, "0"}}, true, 1},
        {"both unchecked first", {{CExportVstDlg::kExport64, "0"}, {CExportVstDlg::kSecondOk, ""}}, false, 0},
    };
    for (const Case& c : cases) {
        m_engine->ForgetPluginExportSettings(m_module);
        // Accepted dialogs write their choices back to the preferences, so the starting value is
        // set again for each row.
        GetPreferences().m_vst64.m_export = true;
        CExportVstDlg dialog(m_module);
        SetDialogScript({Steps(c.steps)});
        EXPECT_EQ(dialog.DoModal(), c.accepted) << c.what;
        EXPECT_EQ(dialog.GetClosingButtonIndex(), c.closing) << c.what;
        // Covers the refused row too: its unchecked 64-bit box must not reach the preferences.
        EXPECT_EQ(GetPreferences().m_vst64.m_export, true) << c.what;
    }
    // The whole command: the second button exports as OK does.
    m_module->SetLabel("Second");
    // Drops what the last accepted row stored, so that the command starts from the new label and
    // writes "Second (64).so".
    m_engine->ForgetPluginExportSettings(m_module);
    SetDialogScript({Steps({{CExportVstDlg::kSecondOk, ""}})});
    m_module->CreateVst();
    EXPECT_TRUE(fs::exists(m_folder.Path("vst64") / "Second (64).so"));
}

// The drawn dialog: the second button sits left of OK and, clicked, closes
// the dialog as OK does.
TEST_F(ExportCommands, TheDrawnDialogsSecondButtonClosesIt) {
    m_module->SetLabel("Drawn");
    SetDrawnDialogsOnHeadless(true);
    bool posted = false;
    // DoModal does not return until the dialog closes, so the click has to be queued beforehand.
    // The closure then runs from inside the modal loop, when there is an active dialog to find.
    GuiRunLoop().Post([&] {
        ModalDialogWindow* window = ActiveDialog();
        // A failing ASSERT leaves only this closure, not the test. The flag set on its last line
        // tells the test body whether every step was reached.
        ASSERT_NE(window, nullptr);
        const WindowBounds second = window->ButtonRect("OK (second)");
        const WindowBounds ok = window->ButtonRect("OK");
        ASSERT_GT(second.width, 0);
        // Comparing the right edge of one button with the left edge of the other rules out overlap
        // as well as wrong order.
        EXPECT_LE(second.x + second.width, ok.x);
        EXPECT_EQ(second.y, ok.y);
        m_backend.Press(window->Window().Handle(), 1, second.x + 10, second.y + 10);
        posted = true;
    });
    CExportVstDlg dialog(m_module);
    EXPECT_TRUE(dialog.DoModal());
    // The switch is process-wide and is turned off as soon as the dialog has closed, so that later
    // dialogs are answered from the script again.
    SetDrawnDialogsOnHeadless(false);
    EXPECT_TRUE(posted);
    EXPECT_EQ(dialog.GetClosingButtonIndex(), 1);
}

TEST_F(ExportCommands, TheDialogStartsFromTheLabelAndStoresWhatOkTook) {
    // A folder with the template's name is enough to enable the 32-bit box. It is no usable
    // template, but this test only runs the dialog and never exports.
    fs::create_directories(m_install / "plugrt32.so");
    m_module->SetLabel("Bass Synth");
    // Set on the 32-bit side only and expected on the 64-bit side further down: the dialog has one
    // id field, which serves both targets.
    GetPreferences().m_vst32.m_pluginId = "Prf1";
    CExportVstDlg dialog(m_module);
    // The folder carries two separators to exercise both trims: "/tmp/vst64//" becomes
    // "/tmp/vst64/" when the field is left and "/tmp/vst64" on OK. The version "12x" is read up to
    // the first character that is no digit, giving 12.
    SetDialogScript({Steps({{CExportVstDlg::kFolder64, "/tmp/vst64//"},
                            {CExportVstDlg::kExport32, "1"},
                            {CExportVstDlg::kVersion, "12x"},
                            {CExportVstDlg::kInstrument, "1"}})});
    ASSERT_TRUE(dialog.DoModal());
    const VstExportSettingsPair& settings = dialog.GetSettings();
    // One separator goes when the field is left, one more on OK.
    EXPECT_EQ(settings.m_target64.m_pluginsFolder, "/tmp/vst64");
    EXPECT_EQ(settings.m_target64.m_pluginName, "Bass Synth");
    EXPECT_EQ(settings.m_target64.m_pluginId, "Prf1");
    EXPECT_EQ(settings.m_target32.m_version, 12);
    EXPECT_EQ(settings.m_target64.m_kind, 1);
    EXPECT_TRUE(settings.m_target32.m_export);
    // An accepted dialog leaves its result in three places: its own settings, the engine's entry
    // for this module, and the preferences. All three must hold the trimmed folder.
    ASSERT_NE(m_engine->FindPluginExportSettings(m_module), nullptr);
    EXPECT_EQ(m_engine->FindPluginExportSettings(m_module)->m_target64.m_pluginsFolder, "/tmp/vst64");
    EXPECT_EQ(GetPreferences().m_vst64.m_pluginsFolder, "/tmp/vst64");

    // The next dialog for the module starts from what it stored.
    CExportVstDlg again(m_module);
    // With no answer in the script the dialog ends as cancelled, yet its fields can still be read
    // and changed afterwards. That makes it possible to look at the starting values.
    SetDialogScript({});
    EXPECT_FALSE(again.DoModal());
    EXPECT_EQ(again.GetText(CExportVstDlg::kFolder64), "/tmp/vst64");
    ASSERT_TRUE(again.SetText(CExportVstDlg::kFolder64, "/tmp/a//"));
    // Leaving the field trims a single separator, so "/tmp/a//" keeps one. The second trim belongs
    // to OK, which is not pressed here.
    again.LeaveField(CExportVstDlg::kFolder64);
    EXPECT_EQ(again.GetText(CExportVstDlg::kFolder64), "/tmp/a/");
}

// Counts questions and message boxes separately: an existing writable file leads to a question,
// while a target that cannot be written is refused with a box and no question.
TEST_F(ExportCommands, TargetsAreCheckedBeforeAnythingIsWritten) {
    const fs::path file = m_folder.Path("exists.so");
    WriteFileBytes(file, Bytes{1, 2, 3});
    const fs::path readOnly = m_folder.Path("read-only.so");
    WriteFileBytes(readOnly, Bytes{1});
    fs::permissions(readOnly, fs::perms::owner_read);
    const fs::path folder = m_folder.Path("a-folder.so");
    fs::create_directories(folder);
    struct Case {
        fs::path path;
        std::vector<DialogAnswer> script;
        bool accepted;
        int questions;
        int messages;
    };
    // The two rows for the writable file differ only in the answer: Steps({}) agrees to overwrite,
    // a default DialogAnswer declines. Of the last two paths, one has a plain file where a folder
    // is needed, and the other has a 5003-character name, beyond what the file system takes.
    const Case cases[] = {
        {m_folder.Path("missing.so"), {}, true, 0, 0},
        {file, {Steps({})}, true, 1, 0},
        {file, {DialogAnswer{}}, false, 1, 0},
        {readOnly, {}, false, 0, 1},
        {folder, {}, false, 0, 1},
        // lstat fails for another reason than a missing file: refused with a reason.
        {file / "inner.so", {}, false, 0, 1},
        {m_folder.Path(std::string(5000, 'n') + ".so"), {}, false, 0, 1},
    };
    for (const Case& c : cases) {
        SetDialogScript(c.script);
        // Created anew for each row, so the counts below cover one call only.
        DiagnosticsCapture capture;
        EXPECT_EQ(CheckVstTarget(c.path.string().c_str()), c.accepted) << c.path;
        EXPECT_EQ(DialogTitles(capture).size(), static_cast<size_t>(c.questions)) << c.path;
        const std::vector<std::string> boxes = MessageBoxes(capture);
        ASSERT_EQ(boxes.size(), static_cast<size_t>(c.messages)) << c.path;
        if (c.messages > 0) {
            // The user has to learn which target was refused, so the box must name the full path.
            EXPECT_NE(boxes.front().find(c.path.string()), std::string::npos) << boxes.front();
            // An application box, which the window system draws.
            for (const DiagnosticsRecord& record : capture.Records()) {
                if (record.kind == DiagnosticsRecord::Kind::MessageBox) {
                    EXPECT_EQ(record.caption, GetProductName().GetString());
                }
            }
        }
    }
}

// The first call asks and is answered with the box ticked, which clears the preference. The second
// call has no scripted answer left, so it can succeed only by not asking.
TEST_F(ExportCommands, DoNotAskAgainSuppressesTheOverwriteQuestion) {
    SetDialogScript({Steps({{COverwriteFileDlg::kDoNotAsk, "1"}})});
    EXPECT_TRUE(ConfirmOverwriteFile("/tmp/x.so"));
    EXPECT_FALSE(GetPreferences().m_warnOverwrites);
    DiagnosticsCapture capture;
    EXPECT_TRUE(ConfirmOverwriteFile("/tmp/x.so"));
    EXPECT_TRUE(DialogTitles(capture).empty());
}

TEST_F(ExportCommands, EachDeviceCategoryIsWarnedAboutOnce) {
    // The probes form a small tree: category 2 directly in the module, 256 one level down, then 2
    // again. This shows both that nested modules are searched and that a repeated category gives
    // no second dialog.
    auto* inner = new CInstCustom(1, m_engine.get(), m_module, 0, 0);
    m_module->GetContents().AddInst(new DeviceProbe(m_module, 2));
    m_module->GetContents().AddInst(inner);
    inner->GetContents().AddInst(new DeviceProbe(inner, 256));
    m_module->GetContents().AddInst(new DeviceProbe(m_module, 2));
    {
        DiagnosticsCapture capture;
        // One answer for two dialogs: the tick goes to the first, the Phidgets warning, and the
        // second finds the script used up.
        SetDialogScript({Steps({{CDLLWarningDlg::kDoNotShow, "1"}})});
        WarnAboutDeviceLibraries(*m_module);
        EXPECT_EQ(DialogTitles(capture), (std::vector<std::string>{"Phidgets library", "DMX512 library"}));
    }
    // The stored value equals the category whose box was ticked. Category 256 was not ticked, so
    // its warning appears again in the second run while the other stays hidden.
    EXPECT_EQ(GetPreferences().m_hideDllWarning, 2);
    DiagnosticsCapture capture;
    WarnAboutDeviceLibraries(*m_module);
    EXPECT_EQ(DialogTitles(capture), (std::vector<std::string>{"DMX512 library"}));
}

// The whole command, from the dialog's answers to the files it leaves.
TEST_F(ExportCommands, CreateVstWritesWhatWasChosenAndNothingWhenATargetIsRefused) {
    const fs::path out32 = m_folder.Path("vst32");
    const fs::path out64 = m_folder.Path("vst64");
    m_module->SetLabel("Cmd");
    struct Case {
        const char* what;
        enum { None,
               File,
               Folder } template32;
        bool readOnly32;
        bool expect32;
        bool expect64;
    };
    // Targets are checked before either export starts, so a refused 32-bit target also prevents
    // the 64-bit file. An export that fails after the checks affects only its own bitness.
    const Case cases[] = {
        {"no 32-bit template: only the (64) target", Case::None, false, false, true},
        {"a read-only 32-bit target stops both", Case::File, true, false, false},
        {"a failing 32-bit export does not stop the 64-bit one", Case::Folder, false, false, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(out32);
        fs::remove_all(out64);
        fs::remove_all(m_install / "plugrt32.so");
        // Four bytes are enough for the template to count as present. The command stops at the
        // read-only target, so the content is never needed for an export.
        if (c.template32 == Case::File)
            WriteFileBytes(m_install / "plugrt32.so", Bytes{0x7f, 'E', 'L', 'F'});
        if (c.template32 == Case::Folder)
            fs::create_directories(m_install / "plugrt32.so");
        if (c.readOnly32) {
            // Puts a file that may not be written exactly where the 32-bit export would go; that
            // target has no " (64)" in its name.
            fs::create_directories(out32);
            WriteFileBytes(out32 / "Cmd.so", Bytes{1});
            fs::permissions(out32 / "Cmd.so", fs::perms::owner_read);
        }
        m_engine->ForgetPluginExportSettings(m_module);
        // Only the 32-bit box is scripted, as the 64-bit one is already on. In the row without a
        // template the step has no effect, because the box is disabled.
        SetDialogScript({Steps({{CExportVstDlg::kExport32, "1"}})});
        g_timerPause = 0;
        m_module->CreateVst();
        EXPECT_EQ(g_timerPause.load(), 0) << c.what;
        EXPECT_EQ(m_engine->GetServices()->m_exportInProgress, 0) << c.what;
        // In the read-only row the file was there before the command ran, so its existence proves
        // nothing and is not counted as a written target.
        EXPECT_EQ(fs::exists(out32 / "Cmd.so") && !c.readOnly32, c.expect32) << c.what;
        EXPECT_EQ(fs::exists(out64 / "Cmd (64).so"), c.expect64) << c.what;
    }
}

TEST_F(ExportCommands, TheTimerPauseIsPutBackWhateverTheCommandDoes) {
    // Starting from 1 as well as 0 tells restoring the earlier value apart from simply clearing
    // the pause. The empty script makes both runs end at the dialog.
    for (uint8_t before : {0, 1}) {
        g_timerPause = before;
        SetDialogScript({});
        m_module->CreateVst();
        EXPECT_EQ(g_timerPause.load(), before);
    }
    bool pausedDuringExport = false;
    // Queued before the command and run while it is under way, so it samples the pause from the
    // inside. The pause starts at 0, so a nonzero reading can come only from the command; if the
    // closure never ran, the flag would stay false and the test would fail.
    GuiRunLoop().Post([&] { pausedDuringExport = g_timerPause.load() != 0; });
    g_timerPause = 0;
    SetDialogScript({Steps({})});
    m_module->CreateVst();
    EXPECT_TRUE(pausedDuringExport);
    EXPECT_EQ(g_timerPause.load(), 0);
}

// The application is launched only once it was written, and only when asked.
TEST_F(ExportCommands, CreateStandaloneLaunchesOnlyWhatItWrote) {
    std::vector<std::string> launched;
    // Replaces the real launcher, so nothing is started and each requested path is recorded
    // instead.
    SetApplicationLauncher([&](const CString& path) {
        launched.push_back(path.GetString());
        return true;
    });
    m_module->SetLabel("Tool");
    Preferences& preferences = GetPreferences();
    preferences.m_exeExport.m_target64.m_folder = m_folder.Path("apps").string().c_str();
    preferences.m_exeExport.m_target64.m_export = true;
    preferences.m_exeExport.m_target32.m_applyUpxCompression = false;
    // Applications get the same " (64)" mark as plug-ins but no file extension.
    const std::string target = m_folder.Path("apps").string() + "/Tool (64)";
    struct Case {
        const char* what;
        bool haveTemplate;
        const char* launch;
        size_t launches;
    };
    const Case cases[] = {
        {"written and asked", true, "1", 1},
        {"written, not asked", true, "0", 0},
        {"not written", false, "1", 0},
    };
    for (const Case& c : cases) {
        launched.clear();
        // Template and output are removed for each row, so a file left by an earlier row cannot
        // pass for a fresh export.
        fs::remove_all(m_install / "apprt64");
        fs::remove_all(m_folder.Path("apps"));
        if (c.haveTemplate)
            fs::copy_file("/bin/true", m_install / "apprt64");
        m_engine->ForgetAppExportSettings(m_module);
        SetDialogScript({Steps({{CExportExecutableDlg::kLaunch, c.launch}, {CExportExecutableDlg::kPack, "0"}})});
        g_timerPause = 0;
        m_module->CreateStandalone();
        EXPECT_EQ(g_timerPause.load(), 0) << c.what;
        // Whether the file exists depends on the template alone; the launch box must make no
        // difference to what is written.
        EXPECT_EQ(fs::exists(target), c.haveTemplate) << c.what;
        EXPECT_EQ(launched.size(), c.launches) << c.what;
        if (c.launches == 1) {
            EXPECT_EQ(launched.front(), target);
        }
    }
    // Cancel: nothing written, nothing launched, the pause put back.
    launched.clear();
    SetDialogScript({});
    m_module->CreateStandalone();
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(g_timerPause.load(), 0);
}

// Each command ends with a box: where the file went, or that nothing was
// made, worded for what was asked (an application is no plug-in).
TEST_F(ExportCommands, EachExportEndsWithABoxSayingWhereTheFileWentOrThatItWasNotMade) {
    m_module->SetLabel("Tool");
    Preferences& preferences = GetPreferences();
    preferences.m_exeExport.m_target64.m_folder = m_folder.Path("apps").string().c_str();
    preferences.m_exeExport.m_target64.m_export = true;
    const std::string plugin = m_folder.Path("vst64").string() + "/Tool (64).so";
    const std::string application = m_folder.Path("apps").string() + "/Tool (64)";
    struct Case {
        const char* what;
        bool standalone;
        bool haveTemplate;
        std::string box;
        const char* otherKind;
    };
    // The last column is a word the box must not contain. The search covers the whole text
    // including the path, so the label and folder names used here have to stay free of those
    // words.
    const Case cases[] = {
        {"a plug-in written", false, true, "The plug-in was written to:\n" + plugin, "application"},
        {"a plug-in not made", false, false, "Couldn't create VST!\n", "application"},
        {"an application written", true, true, "The application was written to:\n" + application, "plug-in"},
        {"an application not made", true, false, "Couldn't create the application!\n", "VST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_folder.Path("vst64"));
        fs::remove_all(m_folder.Path("apps"));
        fs::remove_all(m_install / "apprt64");
        // Removes the link made in SetUp, not the library behind it: remove_all does not follow
        // symbolic links.
        fs::remove_all(m_install / "plugrt64.so");
        if (c.haveTemplate && c.standalone)
            fs::copy_file("/bin/true", m_install / "apprt64");
        if (c.haveTemplate && !c.standalone)
            fs::create_symlink(fs::absolute(BinaryPath("plugrt64.so")), m_install / "plugrt64.so");
        m_engine->ForgetPluginExportSettings(m_module);
        m_engine->ForgetAppExportSettings(m_module);
        DiagnosticsCapture capture;
        if (c.standalone) {
            SetDialogScript({Steps({{CExportExecutableDlg::kLaunch, "0"}, {CExportExecutableDlg::kPack, "0"}})});
            m_module->CreateStandalone();
        } else {
            SetDialogScript({Steps({})});
            m_module->CreateVst();
        }
        EXPECT_EQ(fs::exists(c.standalone ? application : plugin), c.haveTemplate);
        // Exactly one box is expected, so a failing export may not report its reason in a box of
        // its own and then add the closing one. Only the beginning of the text is compared, which
        // leaves room for details after the first line.
        const std::vector<std::string> boxes = MessageBoxes(capture);
        ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back());
        EXPECT_TRUE(boxes.front().starts_with(c.box)) << boxes.front();
        EXPECT_EQ(boxes.front().find(c.otherKind), std::string::npos) << boxes.front();
    }
}

// The icon previews: an icon file is shown by its first image; an empty
// path, a file without an image or a missing file falls back to the default
// icon, and a default that does not read leaves the preview empty.
TEST_F(ExportCommands, IconPreviewsFallBackToTheDefaultIcon) {
    const fs::path good = m_folder.Path("good.ico");
    const fs::path none = m_folder.Path("none.ico");
    const std::string maker = "/usr/bin/python3 " + SourcePath("tests/data/make_ico.py").string() + " ";
    ASSERT_EQ(RunCommand(maker + "'" + good.string() + "' three"), 0);
    ASSERT_EQ(RunCommand(maker + "'" + none.string() + "' zero_count"), 0);
    const std::string fallback = GetDefaultIconPath().GetString();
    struct Case {
        std::string path;
        bool defaultReads;
        std::string shownPath;
        const char* preview;
    };
    // The good icon is tried without a default present, to show that none is needed. In the last
    // row the settings hold the default path even though that file is missing; only the preview
    // stays empty.
    const Case cases[] = {
        {good.string(), false, good.string(), "good.ico (16 x 16)"},
        {none.string(), true, fallback, "icon.ico (16 x 16)"},
        {"", true, fallback, "icon.ico (16 x 16)"},
        {m_folder.Path("missing.ico").string(), false, fallback, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove(m_install / "icon.ico");
        // The default is a copy of the good icon, so the file name in the preview text is what
        // tells the two apart.
        if (c.defaultReads)
            fs::copy_file(good, m_install / "icon.ico");
        m_engine->ForgetAppExportSettings(m_module);
        GetPreferences().m_exeExport.m_target64.m_iconPath = c.path.c_str();
        CExportExecutableDlg dialog(m_module);
        // The dialog is cancelled at once, so the preview and the replaced path must come from
        // opening it and not from pressing OK.
        SetDialogScript({});
        EXPECT_FALSE(dialog.DoModal());
        EXPECT_EQ(dialog.GetText(CExportExecutableDlg::kIconPreview64), c.preview);
        EXPECT_EQ(std::string(dialog.GetSettings().m_target64.m_iconPath.GetString()), c.shownPath);
    }
}

// The schematic window shows the wait cursor while the export runs (the
// launch is its last step) and its own cursor again afterwards.
TEST_F(ExportCommands, TheWaitCursorShowsWhileTheExportRuns) {
    StartGdiPlus();
    CSchematicWnd window;
    window.BindEngine(m_engine.get());
    // The engine gets a plain pointer to a window on this test's stack. It is cleared on the last
    // line, because the window is destroyed at the end of the body while the engine lives on until
    // TearDown.
    m_engine->m_schematicWindow = &window;
    ASSERT_TRUE(window.CreateEx(0, "edit", CSchematicWnd::kChildVisibleStyle, 0, 0, 320, 200, 0x7e570007));
    window.Window().SetCursor(5011);
    std::vector<int> cursors;
    SetApplicationLauncher([&](const CString&) {
        // The launcher is called from within the command, which makes it a point where the cursor
        // can be read before the command puts it back.
        cursors.push_back(window.Window().Cursor());
        return true;
    });
    fs::copy_file("/bin/true", m_install / "apprt64");
    Preferences& preferences = GetPreferences();
    preferences.m_exeExport.m_target64.m_folder = m_folder.Path("apps").string().c_str();
    preferences.m_exeExport.m_target64.m_export = true;
    SetDialogScript({Steps({{CExportExecutableDlg::kLaunch, "1"}, {CExportExecutableDlg::kPack, "0"}})});
    m_module->CreateStandalone();
    EXPECT_EQ(cursors, std::vector<int>{32514});
    EXPECT_EQ(window.Window().Cursor(), 5011);
    HeadlessWindowState state;
    // The cursor is read twice, from the window object and from the backend's own record, so a
    // restore that never reached the backend would be noticed.
    ASSERT_TRUE(m_backend.Find(window.GetSafeHwnd(), state));
    EXPECT_EQ(state.cursor, 5011);
    m_engine->m_schematicWindow = nullptr;
}

// The real launcher: an argument vector, no shell, its own session.
TEST_F(ExportCommands, TheLauncherNeedsNoShell) {
    // Spaces and parentheses in the path would be split or rejected by a shell if the path were
    // passed as an unquoted command line.
    const fs::path folder = m_folder.Path("a (b) c");
    fs::create_directories(folder);
    const fs::path marker = folder / "ran";
    const fs::path program = folder / "my app";
    WriteFileBytes(program, Bytes{});
    {
        std::FILE* file = std::fopen(program.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "#!/bin/sh\ncut -d' ' -f6 /proc/$$/stat > '%s'\n", marker.c_str());
        // Closed before the launch, since Linux can refuse to execute a file that is still open
        // for writing.
        std::fclose(file);
    }
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(LaunchApplication(program.string().c_str()));
    // The launcher does not wait for the program, so the test polls for up to 200 x 10 ms, about
    // two seconds. The redirection creates the marker before anything is written to it, hence the
    // wait for a nonzero size; testing existence first keeps file_size from throwing on a missing
    // file.
    for (int i = 0; i < 200 && (!fs::exists(marker) || fs::file_size(marker) == 0); ++i)
        usleep(10000);
    ASSERT_TRUE(fs::exists(marker));
    const Bytes sid = ReadFileBytes(marker);
    // The marker ends with a newline, which stoi ignores because it stops at the first character
    // that is no digit.
    EXPECT_NE(std::stoi(std::string(sid.begin(), sid.end())), static_cast<int>(getsid(0)));
}

}  // namespace
