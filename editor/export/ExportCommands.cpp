/*
 * Takes a module from its export dialog to written files, for a plug-in or a standalone
 * application. Both commands follow one order: dialog, device-library warnings, checks of the
 * wanted targets, writing, report. A cancelled dialog or a refused target ends the command before
 * anything is written. The checks and warnings read and change the shared preferences, which is
 * how a ticked box silences later questions. While files are written, a scope object holds the
 * engine's progress flag and the wait cursor.
 */
#include "editor/export/ExportCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/Folders.h"
#include "base/MessageBoxes.h"
#include "base/Preferences.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "editor/export/ExportExeDlg.h"
#include "editor/export/ExportSupport.h"
#include "editor/export/ExportTexts.h"
#include "editor/export/ExportVstDlg.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/exec/ChildProcess.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/StringTable.h"
#include "platform/win/Window.h"

namespace {

// One row ties a device category bit to its dialog. The same bit marks the category as hidden in
// m_hideDllWarning.
struct DeviceWarning {
    int bit;
    int templateId;
    const char* title;
    const char* text;
};

// Each row needs its own power of two, as the bits are tested and stored as masks. Renumbering one
// would change what a stored m_hideDllWarning hides. Template ids do not follow the bit order: bit
// 1 has 7503, bit 256 has 7500.
constexpr DeviceWarning kDeviceWarnings[] = {
    {1, 7503, "Image libraries", "This schematic uses image components: their libraries must be installed where it runs."},
    {2, 7505, "Phidgets library", "This schematic uses Phidgets devices: the Phidgets library must be installed where it runs."},
    {4, 7507, "Game controllers", "This schematic uses game controllers: SDL2 must be installed where it runs."},
    {8, 7506, "Video libraries", "This schematic uses the video input: its libraries must be installed where it runs."},
    {16, 7501, "LabJack library", "This schematic uses LabJack devices: the LabJack library must be installed where it runs."},
    {32, 7508, "Camera library", "This schematic uses the camera: its library must be installed where it runs."},
    {64, 7502, "ZigBee library", "This schematic uses ZigBee devices: their library must be installed where it runs."},
    {128, 7504, "OWL library", "This schematic uses the OWL device: its library must be installed where it runs."},
    {256, 7500, "DMX512 library", "This schematic uses DMX512: its library must be installed where it runs."},
};

// Walks the tree depth first and appends each category bit once, in the order first met, which
// becomes the order of the warnings. A child with category 5 adds 1 and then 4; a later child with
// category 4 adds nothing.
void CollectCategories(CInstCustom& module, std::vector<int>& order) {
    for (CInst* child : module.GetContents().m_insts) {
        const int category = child->GetDeviceCategory();
        for (const DeviceWarning& warning : kDeviceWarnings) {
            if ((category & warning.bit) == 0)
                continue;
            bool seen = false;
            for (int bit : order)
                seen = seen || bit == warning.bit;
            if (!seen)
                order.push_back(warning.bit);
        }
        // A nested module has had its own category tested above before its contents are walked.
        // The module the walk starts from is not tested itself.
        if (child->IsModule())
            CollectCategories(*static_cast<CInstCustom*>(child), order);
    }
}

// Compares for equality, not as a mask: a combined value such as 3 matches no row and gives null.
const DeviceWarning* FindWarning(int bit) {
    for (const DeviceWarning& warning : kDeviceWarnings)
        if (warning.bit == bit)
            return &warning;
    return nullptr;
}

bool CheckTarget(const CString& path, UINT inUseText) {
    RegisterExportTexts();
    const std::string native = ToNativePath(path);
    struct stat status {};
    // lstat looks at a symbolic link itself, not at what it points to. A link therefore counts as
    // existing, fails the regular-file test below and is refused, even when its target is missing.
    if (lstat(native.c_str(), &status) != 0) {
        // Copied at once, because building the message below may change errno.
        const int error = errno;
        // A missing parent folder also gives ENOENT, so true does not promise that the folder
        // exists.
        if (error == ENOENT)
            return true;
        // Refused, and the user told why (a drawn box where there is a window
        // system): a silent refusal looks like nothing happened.
        const std::string text = "The export cannot write " + std::string(path.GetString()) + ": " +
                                 std::strerror(error) + ".";
        AfxMessageBox(CString(text.c_str()), MB_OK | MB_ICONWARNING);
        return false;
    }
    // The mode bits too: root may write any file, but a read-only one was
    // made so on purpose.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222) != 0 && access(native.c_str(), W_OK) == 0)
        return ConfirmOverwriteFile(path);
    // Reached by folders, links, devices and read-only files alike. The text loaded for inUseText
    // is a format that takes the path as its only argument.
    CString text;
    text.Format(LoadResourceString(inUseText).GetString(), path.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    return false;
}

// The engine's export-in-progress flag and the wait cursor over its
// schematic window, both put back on every path.
class ExportInProgressScope {
public:
    // Accepts a null engine, or one without services, and then leaves the flag alone. The old flag
    // value is kept instead of assuming 0, so a scope inside another one does not clear the flag
    // early.
    explicit ExportInProgressScope(CSynth* engine)
        : m_engine(engine),
          m_services(engine != nullptr ? engine->GetServices() : nullptr),
          m_previous(m_services != nullptr ? m_services->m_exportInProgress : 0) {
        if (m_services != nullptr)
            m_services->m_exportInProgress = 1;
        if (PlatformWindow* window = SchematicWindow()) {
            m_previousCursor = window->Cursor();
            window->SetCursor(kWaitCursor);
        }
    }
    ~ExportInProgressScope() {
        if (m_services != nullptr)
            m_services->m_exportInProgress = m_previous;
        // The window may have gone while the export ran.
        if (PlatformWindow* window = SchematicWindow())
            window->SetCursor(m_previousCursor < 0 ? 0 : m_previousCursor);
    }
    ExportInProgressScope(const ExportInProgressScope&) = delete;
    ExportInProgressScope& operator=(const ExportInProgressScope&) = delete;

private:
    static constexpr int kWaitCursor = 32514;

    // Looked up afresh on each call and never stored, since the window can disappear between
    // construction and destruction. Null also covers a window object whose window is not created.
    PlatformWindow* SchematicWindow() const {
        if (m_engine == nullptr || m_engine->m_schematicWindow == nullptr)
            return nullptr;
        PlatformWindow& window = m_engine->m_schematicWindow->Window();
        return window.IsCreated() ? &window : nullptr;
    }

    CSynth* m_engine;
    // Must stay declared before m_previous: members are initialised in declaration order, and
    // m_previous is read through this pointer.
    EngineServices* m_services;
    uint8_t m_previous;
    // -1 means no cursor was saved because there was no window at the start; the destructor then
    // sets 0.
    int m_previousCursor = -1;
};

}  // namespace

namespace {

// A local static is built on first use, so it is ready even if another file's static initialiser
// calls in. An empty function means that no replacement is set.
ApplicationLauncher& Launcher() {
    static ApplicationLauncher launcher;
    return launcher;
}

}  // namespace

void SetApplicationLauncher(ApplicationLauncher launcher) { Launcher() = std::move(launcher); }

// A replacement launcher gets the path as given; the real one converts it to a native path first.
bool LaunchApplication(const CString& path) {
    if (Launcher())
        return Launcher()(path);
    ChildProcessRequest request;
    request.program = ToNativePath(path);
    request.newSession = true;
    return StartDetached(request);
}

int DeviceWarningTemplate(int categoryBit) {
    const DeviceWarning* warning = FindWarning(categoryBit);
    return warning != nullptr ? warning->templateId : 0;
}

COverwriteFileDlg::COverwriteFileDlg(const CString& path) : ControlDialog(kTemplateId, "Overwrite") {
    Add(kPath, Kind::Text, "The file exists already:").text = path;
    Add(kDoNotAsk, Kind::Check, "Do not ask again");
}

namespace {

const char* WarningTitle(int templateId) {
    for (const DeviceWarning& warning : kDeviceWarnings)
        if (warning.templateId == templateId)
            return warning.title;
    return "Device libraries";
}

}  // namespace

// A template id without a row still gives a usable dialog, with the general title and only the
// check box.
CDLLWarningDlg::CDLLWarningDlg(int templateId) : ControlDialog(templateId, WarningTitle(templateId)) {
    for (const DeviceWarning& warning : kDeviceWarnings)
        if (warning.templateId == templateId)
            Add(kLink, Kind::Text, warning.text);
    Add(kDoNotShow, Kind::Check, "Do not show this again");
}

// Bits already hidden are skipped, and each ticked box adds its bit: starting from 0, ticking the
// dialogs for 2 and 8 leaves 10. The tick counts however the dialog was closed, as the result of
// DoModal is not used.
void WarnAboutDeviceLibraries(CInstCustom& module) {
    std::vector<int> order;
    CollectCategories(module, order);
    Preferences& preferences = GetPreferences();
    // Kept for comparison, so the preferences are saved at most once, and not at all when no box
    // was ticked.
    const int before = preferences.m_hideDllWarning;
    for (int bit : order) {
        if ((preferences.m_hideDllWarning & bit) != 0)
            continue;
        CDLLWarningDlg dialog(DeviceWarningTemplate(bit));
        dialog.DoModal();
        if (dialog.IsChecked(CDLLWarningDlg::kDoNotShow))
            preferences.m_hideDllWarning |= bit;
    }
    if (preferences.m_hideDllWarning != before)
        preferences.Save();
}

bool ConfirmOverwriteFile(const CString& path) {
    Preferences& preferences = GetPreferences();
    if (!preferences.m_warnOverwrites)
        return true;
    COverwriteFileDlg dialog(path);
    const bool accepted = dialog.DoModal();
    if (dialog.IsChecked(COverwriteFileDlg::kDoNotAsk))
        preferences.m_warnOverwrites = false;
    return accepted;
}

namespace {

// Where the export went, so nobody has to search for it.
void ReportWritten(const char* kind, const CString& first, const CString& second) {
    // Callers pass an empty path for a target that was not wanted or not written. With both empty
    // there is nothing to report and no box appears.
    if (first.IsEmpty() && second.IsEmpty())
        return;
    std::string text = std::string("The ") + kind + " was written to:";
    for (const CString& path : {first, second}) {
        if (!path.IsEmpty())
            text += std::string("\n") + path.GetString();
    }
    ShowAppMessageBox(CString(text.c_str()), GetProductName(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

bool CheckExeTarget(const CString& path) { return CheckTarget(path, 19202); }

bool CheckVstTarget(const CString& path) { return CheckTarget(path, 19203); }

// Both targets are checked before either is written, so refusing the 64-bit file leaves the 32-bit
// one untouched too. The suffix passed to GetOutputPath is what tells the two outputs apart when
// name and folder are the same.
void CInstCustom::CreateVst() {
    TimerPauseScope paused;
    CExportVstDlg dialog(this);
    if (!dialog.DoModal())
        return;
    WarnAboutDeviceLibraries(*this);
    const VstExportSettingsPair settings = dialog.GetSettings();
    const bool want32 = settings.m_target32.m_export && CExportVstDlg::Has32BitTemplate();
    const bool want64 = settings.m_target64.m_export;
    const CString target32 = settings.m_target32.GetOutputPath("");
    const CString target64 = settings.m_target64.GetOutputPath(" (64)");
    // The first refusal ends the test, so the user is not asked about the second file after
    // declining the first.
    if ((want32 && !CheckVstTarget(target32)) || (want64 && !CheckVstTarget(target64)))
        return;
    const int closingButton = dialog.GetClosingButtonIndex();
    // Created only after the questions, so they are not shown under the wait cursor. It stays in
    // force to the end of the function.
    ExportInProgressScope busy(GetSynth());
    const bool written32 = want32 && ExportPlugin(target32, settings.m_target32, false, closingButton);
    // Does not depend on written32: a failed 32-bit export does not stop the 64-bit one, and the
    // report names just what was written.
    const bool written64 = want64 && ExportPlugin(target64, settings.m_target64, true, closingButton);
    ReportWritten("plug-in", written32 ? target32 : CString(), written64 ? target64 : CString());
}

// Runs the same sequence as CreateVst, then starts what was written if asked to. Keep the two in
// step when changing the order of the checks.
void CInstCustom::CreateStandalone() {
    TimerPauseScope paused;
    CExportExecutableDlg dialog(this);
    if (!dialog.DoModal())
        return;
    WarnAboutDeviceLibraries(*this);
    const ExeExportSettings settings = dialog.GetSettings();
    const bool want32 = settings.m_target32.m_export && CExportExecutableDlg::Has32BitTemplate();
    const bool want64 = settings.m_target64.m_export;
    const CString target32 = settings.m_target32.GetOutputPath("");
    const CString target64 = settings.m_target64.GetOutputPath(" (64)");
    if ((want32 && !CheckExeTarget(target32)) || (want64 && !CheckExeTarget(target64)))
        return;
    ExportInProgressScope busy(GetSynth());
    const bool written32 = want32 && ExportApplication(target32, settings.m_target32, false);
    const bool written64 = want64 && ExportApplication(target64, settings.m_target64, true);
    ReportWritten("application", written32 ? target32 : CString(), written64 ? target64 : CString());
    // Tests written32 rather than want32, so a failed export never starts an older file left at
    // that path. With both targets written and the option on, both applications start.
    if (written32 && settings.m_target32.m_launchOnCompletion)
        LaunchApplication(target32);
    if (written64 && settings.m_target64.m_launchOnCompletion)
        LaunchApplication(target64);
}
