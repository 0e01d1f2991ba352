// The hidden dialog (Ctrl+Shift+Alt+T in the schematic window) that switches
// how deep a trigger may re-enter a link: checked is 1000, unchecked 1.
#pragma once

#include "editor/export/ControlDialog.h"

class CSynth;

class CTriggerLimitDlg : public ControlDialog {
public:
    static constexpr int kTemplateId = 7300;
    static constexpr int kLimitCheck = 7301;

    explicit CTriggerLimitDlg(CSynth* engine);

protected:
    void OnInitDialog() override;
    bool OnOk() override;

private:
    CSynth* m_engine;
};
