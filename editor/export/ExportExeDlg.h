// The options of "Create Standalone": name, the two target folders and
// icons, and how the application starts. OK stores them for the module and
// in the preferences; Cancel changes nothing.
#pragma once

#include "base/Preferences.h"
#include "editor/export/ControlDialog.h"

class CInstCustom;

class CExportExecutableDlg : public ControlDialog {
public:
    static constexpr int kTemplateId = 8700;
    static constexpr int kExport32 = 8707;
    static constexpr int kExport64 = 8708;
    // Each preview names the icon shown and its size; empty when none reads.
    static constexpr int kIconPreview32 = 8709;
    static constexpr int kIconPreview64 = 8710;
    static constexpr int kChooseIcon32 = 8711;
    static constexpr int kChooseIcon64 = 8712;
    static constexpr int kResetIcon32 = 8713;
    static constexpr int kResetIcon64 = 8714;
    static constexpr int kFolder32 = 8715;
    static constexpr int kFolder64 = 8716;
    static constexpr int kChooseFolder32 = 8717;
    static constexpr int kChooseFolder64 = 8718;
    static constexpr int kName = 8719;
    static constexpr int kFullScreen = 8720;
    static constexpr int kEscapeQuits = 8721;
    static constexpr int kContextMenu = 8722;
    static constexpr int kLaunch = 8723;
    static constexpr int kPack = 8724;
    static constexpr int kEmbed = 8725;
    static constexpr int kDeviceMenu = 8726;
    static constexpr int kWaveTables = 8727;
    static constexpr int kStartAudio = 8728;
    static constexpr int kLoadingScreen = 8729;

    explicit CExportExecutableDlg(CInstCustom* module);

    const ExeExportSettings& GetSettings() const { return m_settings; }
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
    void ShowIconPreview(ExeExportTarget& target, int previewId);

    CInstCustom* m_module;
    ExeExportSettings m_settings;
};
