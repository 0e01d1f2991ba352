/*
 * Passes the engine's teaching goals on to a component's outputs, and reads a module's help text
 * from an input. The progress component announces itself to the engine when built or replugged and
 * withdraws when unplugged. Update stores the two counts and fires the outputs; readers then pull
 * the counts from those fields, while the report text is put together from the engine at each
 * pull.
 */
#include "components/generic/InstGoalProgress.h"

#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/win/StringTable.h"

// ---------------------------------------------------------------------------
// CInstGoalProgress

CInstGoalProgress::CInstGoalProgress(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    m_progressComponent = this;
    RegisterWithModule();
    if (CSynth* synth = GetSynth())
        synth->SetGoalProgress(this);
}

CString CInstGoalProgress::GetTitle() { return LoadResourceString(22231); }

CString CInstGoalProgress::GetHelpText() { return LoadResourceString(22232); }

// The module and the engine let go before the base unplugs; Replug runs the other way, base first.
void CInstGoalProgress::Unplug() {
    UnregisterFromModule();
    if (CSynth* synth = GetSynth())
        synth->ClearGoalProgress(this);
    CInst::Unplug();
}

void CInstGoalProgress::Replug() {
    CInst::Replug();
    if (CSynth* synth = GetSynth())
        synth->SetGoalProgress(this);
    RegisterWithModule();
}

void CInstGoalProgress::OnUnplug() {
    if (CSynth* synth = GetSynth())
        synth->ClearGoalProgress(this);
    CInst::OnUnplug();
}

void CInstGoalProgress::OnReplug() {
    if (CSynth* synth = GetSynth())
        synth->SetGoalProgress(this);
}

// Both counts are stored before SendCounts, because the triggered readers pull them through
// R2L_GetInt.
void CInstGoalProgress::Update() {
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return;
    m_goalCount = static_cast<int32_t>(synth->m_teachingGoals.size());
    m_reachedCount = synth->CountReachedGoals();
    SendCounts();
}

void CInstGoalProgress::SendCounts() {
    const uint32_t id = NewTriggerId();
    for (int output = 0; output < 3 && output < GetOutputCount(); ++output)
        m_outputs[output]->SendTrigger(id);
}

// The reset input.
void CInstGoalProgress::L2R_TriggerId(uint32_t, int) {
    // The count drops to 0 even without an engine, but the outputs then stay silent.
    m_reachedCount = 0;
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return;
    m_goalCount = static_cast<int32_t>(synth->m_teachingGoals.size());
    synth->ClearReachedGoals();
    SendCounts();
}

int32_t CInstGoalProgress::R2L_GetInt(uint32_t, int pin) {
    if (pin == 0)
        return m_goalCount;
    return pin == 1 ? m_reachedCount : 0;
}

CString CInstGoalProgress::R2L_GetString(uint32_t, int) {
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return CString();
    // Empty texts are skipped and the break goes between lines only: "a", "", "b" gives "a\r\nb",
    // with none at the end.
    CString report;
    for (const CString& line : synth->GetGoalTexts()) {
        if (line.IsEmpty())
            continue;
        if (!report.IsEmpty())
            report += "\r\n";
        report += line;
    }
    return report;
}

// ---------------------------------------------------------------------------
// CInstMHelp

CString CInstMHelp::GetTitle() { return LoadResourceString(23370); }

CString CInstMHelp::GetHelpText() { return LoadResourceString(23371); }

bool CInstMHelp::TriggerOnLink(int) { return false; }

CString CInstMHelp::ReadHelpText() {
    if (m_inputs.empty())
        return CString();
    CString text = m_inputs[0]->GetString(NewTriggerId());
    text.Replace("\\n", "\n");
    return text;
}
