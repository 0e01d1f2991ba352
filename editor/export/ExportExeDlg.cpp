/*
 * Edits the settings for a standalone export through a dialog whose controls mirror one settings
 * object. The constructor picks starting values, OnInitDialog copies them into the controls, and
 * OnOk reads them back and stores them. Name and start options are shown once but belong to both
 * targets, while folder, icon and export choice are kept per target. Icon choices bypass the
 * controls and go straight into the settings. After each change that matters, the enabling rules
 * are worked out again from the controls.
 */
#include "editor/export/ExportExeDlg.h"

#include <optional>
#include <vector>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "editor/export/ExportSupport.h"
#include "editor/export/ExportVstDlg.h"
#include "editor/export/IconFile.h"
#include "engine/Synth.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

// The component id that TakeDefaults searches the module's tree for, to read a name and folder
// from its inputs.
constexpr short kPluginInfoId = 427;

// Pairs a check box with the target field it edits, through a pointer to member, so one loop can
// serve all such options.
struct SharedCheck {
    int id;
    bool ExeExportTarget::*field;
};

// FillControls and ReadControls both loop over this table, so a new row is shown and read back
// without further code. Its control must also be added in the constructor, because FillControls
// uses the result of FindControl without a null test.
constexpr SharedCheck kSharedChecks[] = {
    {CExportExecutableDlg::kLaunch, &ExeExportTarget::m_launchOnCompletion},
    {CExportExecutableDlg::kFullScreen, &ExeExportTarget::m_startFullScreen},
    {CExportExecutableDlg::kDeviceMenu, &ExeExportTarget::m_showDeviceMenu},
    {CExportExecutableDlg::kContextMenu, &ExeExportTarget::m_showRightClickMenu},
    {CExportExecutableDlg::kStartAudio, &ExeExportTarget::m_startDefaultAudio},
    {CExportExecutableDlg::kEscapeQuits, &ExeExportTarget::m_allowEscapeToQuit},
    {CExportExecutableDlg::kLoadingScreen, &ExeExportTarget::m_showLoadingScreen},
    {CExportExecutableDlg::kPack, &ExeExportTarget::m_applyUpxCompression},
    {CExportExecutableDlg::kEmbed, &ExeExportTarget::m_embedAllDlls},
};

// Gives an empty text when the component has too few inputs: pin 4 needs at least five. Callers
// treat empty as not set.
CString InputText(CInst& component, int pin) {
    if (pin >= component.GetInputCount())
        return {};
    return component.m_inputs[static_cast<size_t>(pin)]->GetString(component.NewTriggerId());
}

}  // namespace

// A null module is accepted; the settings then come from the preferences alone.
CExportExecutableDlg::CExportExecutableDlg(CInstCustom* module)
    : ControlDialog(kTemplateId, "Create Standalone"), m_module(module) {
    Add(kWaveTables, Kind::Check, "Create wave-table files");
    Add(kName, Kind::Edit, "Name");
    Add(kExport32, Kind::Check, "32-bit application");
    Add(kFolder32, Kind::Edit, "32-bit folder");
    Add(kChooseFolder32, Kind::Button, "...");
    Add(kChooseIcon32, Kind::Button, "32-bit icon...");
    Add(kResetIcon32, Kind::Button, "Default icon");
    Add(kIconPreview32, Kind::Text, "32-bit icon");
    Add(kExport64, Kind::Check, "64-bit application");
    Add(kFolder64, Kind::Edit, "64-bit folder");
    Add(kChooseFolder64, Kind::Button, "...");
    Add(kChooseIcon64, Kind::Button, "64-bit icon...");
    Add(kResetIcon64, Kind::Button, "Default icon");
    Add(kIconPreview64, Kind::Text, "64-bit icon");
    Add(kLaunch, Kind::Check, "Launch when written");
    Add(kFullScreen, Kind::Check, "Start full screen");
    Add(kDeviceMenu, Kind::Check, "Audio and MIDI device menu");
    Add(kContextMenu, Kind::Check, "Right-click menu");
    Add(kStartAudio, Kind::Check, "Start the default audio device");
    Add(kEscapeQuits, Kind::Check, "Escape quits");
    Add(kLoadingScreen, Kind::Check, "Loading window");
    Add(kPack, Kind::Check, "Pack with the packer");
    Add(kEmbed, Kind::Check, "Embed the user libraries");
    // Fills only m_settings. The controls stay blank until OnInitDialog copies the values into
    // them.
    TakeDefaults();
}

// Static, so the export command can ask again after the dialog has closed. The folder is tested
// first, so no template path is looked up while it is empty.
bool CExportExecutableDlg::Has32BitTemplate() {
    return !GetExportTemplateFolder().IsEmpty() && PathExists(GetAppTemplatePath(false));
}

// Later sources override earlier ones: preferences, then the module's label, then the inputs of
// the info component. Settings remembered for this module replace all of these and end the search.
void CExportExecutableDlg::TakeDefaults() {
    m_settings = GetPreferences().m_exeExport;
    CSynth* engine = m_module != nullptr ? m_module->GetSynth() : nullptr;
    if (engine != nullptr) {
        if (const ExeExportSettings* remembered = engine->FindAppExportSettings(m_module)) {
            m_settings = *remembered;
            return;
        }
    }
    if (m_module == nullptr)
        return;
    ExeExportTarget* both[] = {&m_settings.m_target32, &m_settings.m_target64};
    if (!m_module->GetLabel().IsEmpty())
        for (ExeExportTarget* target : both)
            target->m_name = m_module->GetLabel();
    CInst* info = FindFirstInTree(*m_module, kPluginInfoId);
    if (info == nullptr)
        return;
    const CString name = InputText(*info, 1);
    const CString folder = InputText(*info, 4);
    // An empty input keeps the earlier value. With the label "Amp", a name input of "Lead" gives
    // "Lead", and an empty one leaves "Amp".
    for (ExeExportTarget* target : both) {
        if (!name.IsEmpty())
            target->m_name = name;
        if (!folder.IsEmpty())
            target->m_folder = folder;
    }
}

// The order matters: the 32-bit choice must be cleared before FillControls copies it to its box,
// and the enabling rules read the controls, so they come last.
void CExportExecutableDlg::OnInitDialog() {
    if (!Has32BitTemplate())
        m_settings.m_target32.m_export = false;
    ShowIconPreview(m_settings.m_target32, kIconPreview32);
    ShowIconPreview(m_settings.m_target64, kIconPreview64);
    FillControls();
    ApplyEnablingRules();
}

// The shared name and options are shown from the 32-bit target. If the two targets differ there,
// ReadControls overwrites the 64-bit values with what is shown.
void CExportExecutableDlg::FillControls() {
    const ExeExportTarget& shared = m_settings.m_target32;
    FindControl(kWaveTables)->checked = m_settings.m_createWaveTableFiles;
    FindControl(kName)->text = shared.m_name;
    FindControl(kExport32)->checked = m_settings.m_target32.m_export;
    FindControl(kExport64)->checked = m_settings.m_target64.m_export;
    FindControl(kFolder32)->text = m_settings.m_target32.m_folder;
    FindControl(kFolder64)->text = m_settings.m_target64.m_folder;
    for (const SharedCheck& check : kSharedChecks)
        FindControl(check.id)->checked = shared.*check.field;
}

// Reads everything into the 32-bit target first, then copies that to the 64-bit one and puts its
// own folder, icon and export choice back.
void CExportExecutableDlg::ReadControls() {
    m_settings.m_createWaveTableFiles = IsChecked(kWaveTables);
    ExeExportTarget& shared = m_settings.m_target32;
    shared.m_name = GetText(kName);
    shared.m_export = IsChecked(kExport32);
    shared.m_folder = GetText(kFolder32);
    for (const SharedCheck& check : kSharedChecks)
        shared.*check.field = IsChecked(check.id);
    ExeExportTarget& other = m_settings.m_target64;
    const CString folder64 = GetText(kFolder64);
    // No control holds the icon path, so it must be saved here before the copy below overwrites
    // it.
    const CString icon64 = other.m_iconPath;
    const bool export64 = IsChecked(kExport64);
    // Copies the whole target, so a field added later is shared by default. One that should differ
    // per target must be saved before this line and restored after it.
    other = shared;
    other.m_folder = folder64;
    other.m_iconPath = icon64;
    other.m_export = export64;
}

// Works from the controls, not from m_settings, which lags behind them until OnOk.
void CExportExecutableDlg::ApplyEnablingRules() {
    const bool has32 = Has32BitTemplate();
    Enable(kExport32, has32);
    // Without the template a ticked 32-bit box counts as off, so it can neither enable its folder
    // and icon controls nor satisfy the OK rule.
    const bool export32 = has32 && IsChecked(kExport32);
    const bool export64 = IsChecked(kExport64);
    for (int id : {kFolder32, kChooseFolder32, kChooseIcon32, kResetIcon32})
        Enable(id, export32);
    for (int id : {kFolder64, kChooseFolder64, kChooseIcon64, kResetIcon64})
        Enable(id, export64);
    const bool named = !GetText(kName).IsEmpty();
    // OK needs a name, at least one target, and a folder for each chosen target. With only 64-bit
    // ticked, an empty 32-bit folder does not matter, but an empty 64-bit folder disables OK.
    EnableOk((export32 || export64) && named && (!export32 || !GetText(kFolder32).IsEmpty()) &&
             (!export64 || !GetText(kFolder64).IsEmpty()));
}

namespace {

// The first image of an icon file; none when the file does not read or holds
// no image.
std::optional<IconImage> FirstIcon(const CString& path) {
    // The size limit passed here bounds what is read from a file the user picked. Failures that
    // throw become an empty result, so a bad icon does not stop the dialog.
    try {
        const std::vector<uint8_t> file = ReadUserFile(ToNativePath(path), kLargestIconImageBytes * 4);
        const std::vector<IconImage> images = ReadIconDirectory(file);
        if (!images.empty())
            return images.front();
    } catch (const std::exception&) {
        // The caller falls back to the default icon.
    }
    return std::nullopt;
}

}  // namespace

// An empty path, or a file without an icon, becomes the default icon; a
// default icon that does not read leaves the preview empty.
void CExportExecutableDlg::ShowIconPreview(ExeExportTarget& target, int previewId) {
    if (target.m_iconPath.IsEmpty())
        target.m_iconPath = GetDefaultIconPath();
    // The fallback changes the target itself, not just the preview, so OK stores the default path
    // in place of an icon that could not be read.
    std::optional<IconImage> icon = FirstIcon(target.m_iconPath);
    if (!icon) {
        target.m_iconPath = GetDefaultIconPath();
        icon = FirstIcon(target.m_iconPath);
    }
    CString text;
    // Shows the file name without its folder, for example "app.ico (32 x 32)".
    if (icon)
        text.Format("%s (%d x %d)", GetFileNamePart(target.m_iconPath).GetString(), icon->width, icon->height);
    FindControl(previewId)->text = text;
}

void CExportExecutableDlg::OnControlChanged(int) { ApplyEnablingRules(); }

// Trims just the two folder edits; leaving the name edit changes nothing.
void CExportExecutableDlg::OnFieldLeft(int id) {
    if (id != kFolder32 && id != kFolder64)
        return;
    Control* folder = FindControl(id);
    folder->text = TrimTrailingSeparator(folder->text);
    ApplyEnablingRules();
}

// Each 32-bit button has to be listed in is32, since any other id is treated as 64-bit. Icon
// buttons change m_settings at once, while folder buttons change only the edit's text, which
// ReadControls collects later.
void CExportExecutableDlg::OnButton(int id) {
    const bool is32 = id == kChooseIcon32 || id == kResetIcon32 || id == kChooseFolder32;
    ExeExportTarget& target = is32 ? m_settings.m_target32 : m_settings.m_target64;
    const int preview = is32 ? kIconPreview32 : kIconPreview64;
    if (id == kResetIcon32 || id == kResetIcon64) {
        target.m_iconPath = GetDefaultIconPath();
        ShowIconPreview(target, preview);
        return;
    }
    if (id == kChooseIcon32 || id == kChooseIcon64) {
        FileDialogRequest request;
        request.open = true;
        request.title = "Select an icon for your application";
        CString chosen;
        // A cancelled dialog or a path that does not exist keeps the icon chosen before.
        if (RunFileDialog(request, chosen, DialogOwner{}) && PathExists(chosen)) {
            target.m_iconPath = chosen;
            ShowIconPreview(target, preview);
        }
        return;
    }
    // The icon buttons have returned by now, which leaves the two folder buttons.
    const int field = id == kChooseFolder32 ? kFolder32 : kFolder64;
    CString chosen;
    if (!RunFolderDialog("Please select a folder and press 'OK'.", GetText(field), chosen, DialogOwner{}))
        return;
    // The text is set on the control directly, so the rules are run here by hand to update OK.
    FindControl(field)->text = chosen;
    ApplyEnablingRules();
}

// Trims again, so the stored folders do not depend on the edits having been left first, and does
// so before ReadControls copies them. The settings go to two places: the engine's copy is what
// this module finds next time, and the preferences are the starting point for modules with none
// remembered.
bool CExportExecutableDlg::OnOk() {
    FindControl(kFolder32)->text = TrimTrailingSeparator(GetText(kFolder32));
    FindControl(kFolder64)->text = TrimTrailingSeparator(GetText(kFolder64));
    ReadControls();
    if (CSynth* engine = m_module != nullptr ? m_module->GetSynth() : nullptr)
        engine->SetAppExportSettings(m_module, m_settings);
    GetPreferences().m_exeExport = m_settings;
    return true;
}
