/*
 * Runs the plug-in export options from defaults to stored settings. The constructor fills
 * m_settings through TakeDefaults, OnInitDialog copies them into the controls, and from then on
 * the controls hold the current state, which ApplyEnablingRules reads after changes. OnOk reads
 * the controls back and stores the result with the engine and in the preferences. The 32-bit
 * settings serve as the master copy: the 64-bit ones differ only in folder and export flag once
 * the controls have been read.
 */
#include "editor/export/ExportVstDlg.h"

#include <chrono>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "editor/export/ExportSupport.h"
#include "engine/Synth.h"
#include "platform/crt/Parse.h"
#include "platform/crt/Random.h"
#include "platform/win/CommonDialogs.h"

namespace {

constexpr short kExportVstDlgPluginInfoId = 427;

bool IsExcludedIdCharacter(char c) {
    return c == ' ' || c == '!' || c == '"' || c == '%' || c == '&' || c == '<' || c == '>';
}

// Exactly one MIDI input and two mono or stream outputs.
bool SchematicIsInstrument(CInstCustom& module) {
    int midiInputs = 0;
    for (auto& input : module.m_inputs)
        if (input->GetType() == static_cast<int>(ConnectorType::Midi))
            ++midiInputs;
    int audioOutputs = 0;
    for (auto& output : module.m_outputs) {
        const int type = output->GetType();
        if (type == static_cast<int>(ConnectorType::Mono) || type == static_cast<int>(ConnectorType::Stream))
            ++audioOutputs;
    }
    return midiInputs == 1 && audioOutputs == 2;
}

// Text of an input, or an empty string when the component has fewer inputs than asked for, which
// TakeDefaults treats as nothing given.
CString ExportVstDlgInputText(CInst& component, int pin) {
    if (pin >= component.GetInputCount())
        return {};
    return component.m_inputs[static_cast<size_t>(pin)]->GetString(component.NewTriggerId());
}

bool IsInputLinked(CInst& component, int pin) {
    return pin < component.GetInputCount() && component.m_inputs[static_cast<size_t>(pin)]->GetLinkCount() > 0;
}

}  // namespace

CString GeneratePluginId(unsigned seed) {
    CrtSrand(seed);
    // The digits only give the string its length of four; each is overwritten below.
    CString id = "1234";
    for (int i = 0; i < 4; ++i) {
        char c = 0;
        do {
            // The remainder is 0 to 92, so c lies in 32 to 124. A remainder of 5 gives 37, which
            // is "%", and is drawn again. The same seed therefore repeats the same id.
            c = static_cast<char>(CrtRand() % 93 + 32);
        } while (IsExcludedIdCharacter(c));
        id.SetAt(i, c);
    }
    return id;
}

CString GeneratePluginId() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const auto minute = (ms / 60000) % 60;
    const auto second = (ms / 1000) % 60;
    // Minute, second and millisecond take separate decimal places: 12 min 34 s 567 ms gives
    // 1234567. The hour is not part of it, so the same moment of another hour gives the same seed
    // and id.
    return GeneratePluginId(static_cast<unsigned>(minute * 100000 + second * 1000 + ms % 1000));
}

CString TrimTrailingSeparator(const CString& folder) {
    if (folder.GetLength() <= 1)
        return folder;
    const char last = folder[folder.GetLength() - 1];
    // Just one separator goes: "/plugins//" becomes "/plugins/".
    return last == '/' || last == '\\' ? folder.Left(folder.GetLength() - 1) : folder;
}

CExportVstDlg::CExportVstDlg(CInstCustom* module) : ControlDialog(kTemplateId, "Create VST/VSTi"), m_module(module) {
    Add(kWaveTables, Kind::Check, "Create wave-table files");
    Add(kName, Kind::Edit, "Name");
    Add(kExport32, Kind::Check, "32-bit plug-in");
    Add(kFolder32, Kind::Edit, "32-bit folder");
    Add(kChooseFolder32, Kind::Button, "...");
    Add(kExport64, Kind::Check, "64-bit plug-in");
    Add(kFolder64, Kind::Edit, "64-bit folder");
    Add(kChooseFolder64, Kind::Button, "...");
    Add(kPluginId, Kind::Edit, "Plug-in id");
    Add(kNewId, Kind::Button, "New id");
    Add(kEffect, Kind::Check, "Effect");
    Add(kInstrument, Kind::Check, "Instrument");
    Add(kVendor, Kind::Edit, "Vendor");
    Add(kVersion, Kind::Edit, "Version");
    Add(kEmbed, Kind::Check, "Embed the user libraries");
    AddConfirmingButton(kSecondOk, "OK (second)");
    // This touches m_settings alone; the controls stay unfilled until OnInitDialog.
    TakeDefaults();
}

bool CExportVstDlg::Has32BitTemplate() {
    return !GetExportTemplateFolder().IsEmpty() && PathExists(GetPluginTemplatePath(false));
}

// Later sources override earlier ones: the preferences, then the module's label and connectors,
// then the plug-in info component in the tree. Settings remembered for this module replace the
// preferences as a whole and end the search.
void CExportVstDlg::TakeDefaults() {
    const Preferences& preferences = GetPreferences();
    m_settings.m_createWaveTableFiles = preferences.m_exeExport.m_createWaveTableFiles;
    m_settings.m_target32 = preferences.m_vst32;
    m_settings.m_target64 = preferences.m_vst64;
    CSynth* engine = m_module != nullptr ? m_module->GetSynth() : nullptr;
    if (engine != nullptr) {
        if (const VstExportSettingsPair* remembered = engine->FindPluginExportSettings(m_module)) {
            // Returning here keeps what the user confirmed last time from being overwritten by the
            // label or the info component.
            m_settings = *remembered;
            return;
        }
    }
    if (m_module == nullptr)
        return;
    // Name, kind and the info values are written to both targets so that the two start out alike.
    VstExportSettings* both[] = {&m_settings.m_target32, &m_settings.m_target64};
    if (!m_module->GetLabel().IsEmpty())
        for (VstExportSettings* target : both)
            target->m_pluginName = m_module->GetLabel();
    if (SchematicIsInstrument(*m_module))
        for (VstExportSettings* target : both)
            target->m_kind = 1;
    CInst* info = FindFirstInTree(*m_module, kExportVstDlgPluginInfoId);
    if (info == nullptr)
        return;
    // A number has no empty value that could mean "not given", so the link decides. Without one,
    // the kind guessed from the connectors stands.
    if (IsInputLinked(*info, 0)) {
        const int kind = info->m_inputs[0]->GetInt(info->NewTriggerId()) != 0 ? 1 : 0;
        for (VstExportSettings* target : both)
            target->m_kind = kind;
    }
    // Text inputs need no link: any non-empty value counts. Pin 4 gives one folder to both
    // targets, although the dialog lets them differ afterwards.
    const struct {
        int pin;
        CString VstExportSettings::*field;
    } texts[] = {{1, &VstExportSettings::m_pluginName},
                 {2, &VstExportSettings::m_vendorName},
                 {4, &VstExportSettings::m_pluginsFolder},
                 {5, &VstExportSettings::m_pluginId}};
    for (const auto& text : texts) {
        const CString value = ExportVstDlgInputText(*info, text.pin);
        if (!value.IsEmpty())
            for (VstExportSettings* target : both)
                target->*text.field = value;
    }
    if (IsInputLinked(*info, 3)) {
        const int version = info->m_inputs[3]->GetInt(info->NewTriggerId());
        for (VstExportSettings* target : both)
            target->m_version = version;
    }
}

void CExportVstDlg::OnInitDialog() {
    // Cleared before FillControls, so the check box starts off when there is no 32-bit template,
    // even if the preferences or remembered settings had it on.
    if (!Has32BitTemplate())
        m_settings.m_target32.m_export = false;
    // Only the 32-bit id is tested because it is the one shown. Both targets get the same new id,
    // and an existing id is kept, so exporting again does not change it.
    if (m_settings.m_target32.m_pluginId.IsEmpty()) {
        const CString id = GeneratePluginId();
        m_settings.m_target32.m_pluginId = id;
        m_settings.m_target64.m_pluginId = id;
    }
    // The rules read the controls, not m_settings, so the controls must be filled first.
    FillControls();
    ApplyEnablingRules();
}

void CExportVstDlg::FillControls() {
    const VstExportSettings& shared = m_settings.m_target32;
    FindControl(kWaveTables)->checked = m_settings.m_createWaveTableFiles;
    FindControl(kName)->text = shared.m_pluginName;
    FindControl(kExport32)->checked = m_settings.m_target32.m_export;
    FindControl(kExport64)->checked = m_settings.m_target64.m_export;
    FindControl(kFolder32)->text = m_settings.m_target32.m_pluginsFolder;
    FindControl(kFolder64)->text = m_settings.m_target64.m_pluginsFolder;
    FindControl(kPluginId)->text = shared.m_pluginId;
    FindControl(kEffect)->checked = shared.m_kind == 0;
    // Any kind other than 0 shows as an instrument, which keeps exactly one of the two boxes
    // ticked.
    FindControl(kInstrument)->checked = shared.m_kind != 0;
    FindControl(kVendor)->text = shared.m_vendorName;
    FindControl(kVersion)->text.Format("%d", shared.m_version);
    FindControl(kEmbed)->checked = shared.m_embedAllDlls;
}

void CExportVstDlg::ReadControls() {
    m_settings.m_createWaveTableFiles = IsChecked(kWaveTables);
    VstExportSettings& shared = m_settings.m_target32;
    shared.m_pluginName = GetText(kName);
    shared.m_export = IsChecked(kExport32);
    shared.m_pluginsFolder = GetText(kFolder32);
    shared.m_pluginId = GetText(kPluginId);
    shared.m_kind = IsChecked(kInstrument) ? 1 : 0;
    shared.m_vendorName = GetText(kVendor);
    shared.m_version = CrtAtol(GetText(kVersion));
    shared.m_embedAllDlls = IsChecked(kEmbed);
    VstExportSettings& other = m_settings.m_target64;
    const CString folder64 = GetText(kFolder64);
    const bool export64 = IsChecked(kExport64);
    // The copy overwrites the whole 64-bit target, so its own folder and export flag are put back
    // afterwards. A field added for the 64-bit target alone needs the same treatment.
    other = shared;
    other.m_pluginsFolder = folder64;
    other.m_export = export64;
}

void CExportVstDlg::ApplyEnablingRules() {
    const bool has32 = Has32BitTemplate();
    Enable(kExport32, has32);
    // A ticked box does not count without a template, so OK cannot be enabled for a 32-bit export
    // that has nothing to build from.
    const bool export32 = has32 && IsChecked(kExport32);
    const bool export64 = IsChecked(kExport64);
    Enable(kFolder32, export32);
    Enable(kChooseFolder32, export32);
    Enable(kFolder64, export64);
    Enable(kChooseFolder64, export64);
    const bool named = !GetText(kName).IsEmpty();
    // At least one target, a name, and a folder for each ticked target. With only 64-bit ticked,
    // an empty 32-bit folder does not matter.
    const bool ok = (export32 || export64) && named && (!export32 || !GetText(kFolder32).IsEmpty()) &&
                    (!export64 || !GetText(kFolder64).IsEmpty());
    EnableOk(ok);
}

void CExportVstDlg::OnControlChanged(int id) {
    // The type is a radio group: one of the two.
    if (id == kEffect || id == kInstrument) {
        // Works for ticking and unticking alike: unticking Effect makes instrument true, and
        // unticking Instrument makes it false, so the other box takes over.
        const bool instrument = id == kInstrument ? IsChecked(kInstrument) : !IsChecked(kEffect);
        FindControl(kEffect)->checked = !instrument;
        FindControl(kInstrument)->checked = instrument;
    }
    ApplyEnablingRules();
}

// Trimming waits until the field is left, so a separator typed in the middle of a path is not
// removed at once.
void CExportVstDlg::OnFieldLeft(int id) {
    if (id != kFolder32 && id != kFolder64)
        return;
    Control* folder = FindControl(id);
    folder->text = TrimTrailingSeparator(folder->text);
    ApplyEnablingRules();
}

void CExportVstDlg::OnButton(int id) {
    if (id == kNewId) {
        ReadControls();
        const CString generated = GeneratePluginId();
        // The new id goes into the control only; m_settings takes it over when OnOk reads the
        // controls.
        FindControl(kPluginId)->text = generated;
        return;
    }
    if (id != kChooseFolder32 && id != kChooseFolder64)
        return;
    const int field = id == kChooseFolder32 ? kFolder32 : kFolder64;
    CString chosen;
    // Cancelling the folder dialog leaves the field as it was.
    if (!RunFolderDialog("Please select a folder and press 'OK'.", GetText(field), chosen, DialogOwner{}))
        return;
    FindControl(field)->text = chosen;
    ApplyEnablingRules();
}

bool CExportVstDlg::OnOk() {
    // Trimmed again because the dialog may be confirmed without OnFieldLeft having run. This must
    // come before ReadControls, which takes the folders from the controls.
    FindControl(kFolder32)->text = TrimTrailingSeparator(GetText(kFolder32));
    FindControl(kFolder64)->text = TrimTrailingSeparator(GetText(kFolder64));
    ReadControls();
    if (CSynth* engine = m_module != nullptr ? m_module->GetSynth() : nullptr)
        engine->SetPluginExportSettings(m_module, m_settings);
    // The preferences are updated even without a module or engine, and become the starting values
    // for modules that have no remembered settings.
    Preferences& preferences = GetPreferences();
    preferences.m_exeExport.m_createWaveTableFiles = m_settings.m_createWaveTableFiles;
    preferences.m_vst32 = m_settings.m_target32;
    preferences.m_vst64 = m_settings.m_target64;
    return true;
}
