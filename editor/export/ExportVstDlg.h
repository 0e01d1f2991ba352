// The options of "Create VST/VSTi": name, id, type, vendor, version, the two
// target folders and what goes along. OK, or the second confirming button,
// stores them for the module and in the preferences; Cancel changes nothing.
#pragma once

#include "base/Preferences.h"
#include "editor/export/ControlDialog.h"

class CInstCustom;

class CExportVstDlg : public ControlDialog {
public:
    static constexpr int kTemplateId = 8800;
    static constexpr int kExport32 = 8807;
    static constexpr int kExport64 = 8808;
    static constexpr int kName = 8809;
    static constexpr int kEffect = 8810;
    static constexpr int kInstrument = 8811;
    static constexpr int kVendor = 8812;
    static constexpr int kVersion = 8813;
    static constexpr int kFolder32 = 8814;
    static constexpr int kFolder64 = 8815;
    static constexpr int kChooseFolder32 = 8816;
    static constexpr int kChooseFolder64 = 8817;
    static constexpr int kPluginId = 8818;
    static constexpr int kNewId = 8819;
    static constexpr int kWaveTables = 8820;
    static constexpr int kEmbed = 8821;
    // The second button that confirms the dialog as OK does.
    static constexpr int kSecondOk = 8822;

    explicit CExportVstDlg(CInstCustom* module);

    const VstExportSettingsPair& GetSettings() const { return m_settings; }
    // Which confirming button closed it: 0 for OK, 1 for the second one.
    int GetClosingButtonIndex() const { return GetClosingButton() == kSecondOk ? 1 : 0; }
    // Whether the install folder holds a 32-bit template (else its check box
    // stays off and disabled).
    static bool Has32BitTemplate();

protected:
    void OnInitDialog() override;
    void OnControlChanged(int id) override;
    void OnFieldLeft(int id) override;
    void OnButton(int id) override;
    bool OnOk() override;

private:
    void TakeDefaults();
    void FillControls();
    void ReadControls();
    void ApplyEnablingRules();
    void GenerateId();

    CInstCustom* m_module;
    VstExportSettingsPair m_settings;
};

// Four characters from 35..124 without "%", "&", "<" and ">", drawn with the
// C library's generator seeded from the clock.
CString GeneratePluginId();
// The same from a given seed, for tests.
CString GeneratePluginId(unsigned seed);

// One trailing "/" or "\" less; "/" alone stays.
CString TrimTrailingSeparator(const CString& folder);
