// The goal-progress component (1072) and the module help component (170).
#pragma once

#include <cstdint>

#include "core/Inst.h"
#include "engine/StreamInterfaces.h"
#include "platform/mfc/String.h"

// Reports the engine's teaching goals: output 0 the number of goals, output 1
// the reached ones, output 2 the goal report, one line per goal. Input 0
// clears every goal's reached flag. The engine keeps one such component and
// calls Update whenever its goals change (IGoalProgress comes first among the
// bases: the engine reads it while the component is being destroyed).
class CInstGoalProgress : public IGoalProgress, public CInst {
public:
    CInstGoalProgress(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

    // Recounts and fires the outputs with one fresh id.
    void Update() override;

private:
    void SendCounts();

    int32_t m_goalCount = 0;
    int32_t m_reachedCount = 0;
};

// Input 0: the help text of its module (CInstCustom::GetModuleHelpText).
// Linking a text to it sends nothing.
class CInstMHelp : public CInst {
public:
    using CInst::CInst;

    CString GetTitle() override;
    CString GetHelpText() override;
    bool TriggerOnLink(int pin) override;

    // The text at input 0, pulled with a fresh id, with every "\n" as typed
    // (backslash, n) turned into a line feed.
    CString ReadHelpText();
};
