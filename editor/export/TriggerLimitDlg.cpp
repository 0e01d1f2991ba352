/*
 * Loads the trigger limit preference into one check box and, on OK, stores the choice in the
 * preferences and passes it to the engine if there is one.
 */
#include "editor/export/TriggerLimitDlg.h"

#include "base/Preferences.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"

CTriggerLimitDlg::CTriggerLimitDlg(CSynth* engine) : ControlDialog(kTemplateId, "Trigger Limit"), m_engine(engine) {
    Add(kLimitCheck, Kind::Check, "Limit how deep a trigger may run through the same link");
}

// A stored value other than 1 shows as checked, so OK turns 50 into 1000.
void CTriggerLimitDlg::OnInitDialog() { FindControl(kLimitCheck)->checked = GetPreferences().m_triggerLimit != 1; }

bool CTriggerLimitDlg::OnOk() {
    const int value = IsChecked(kLimitCheck) ? 1000 : 1;
    GetPreferences().m_triggerLimit = value;
    if (m_engine != nullptr)
        m_engine->GetServices()->SetTriggerLimitMode(value);
    return true;
}
