/*
 * Writes the preset table as text, reads such a text back into the preset components, and lists
 * the components' names. Each class works only on its trigger pin: it pulls its inputs with the
 * incoming id, stores the result in a member and then fires its outputs. Receivers fetch that
 * member through R2L_GetString, so it must be complete before the first Fire.
 */
#include "components/midi/InstPresetText.h"

#include "base/StringHelpers.h"
#include "components/midi/PresetLoadBracket.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "presets/InstPresetBase.h"

namespace {

enum ToTextPin : int { kToTextNames = 0,
                       kToTextOneProgram = 1,
                       kToTextTrigger = 2 };
enum FromTextPin : int { kFromTextText = 0,
                         kFromTextFlags = 1,
                         kFromTextOneProgram = 2,
                         kFromTextTrigger = 3 };
enum ShowOrderPin : int { kShowOrderHostOrder = 0,
                          kShowOrderTrigger = 1 };

constexpr int kOutPreset = 0;
constexpr int kPresetTextOutText = 1;

// Takes a fresh id per call, so outputs fired one after the other count as separate passes.
void Fire(CInst& component, int pin) {
    component.m_outputs[static_cast<size_t>(pin)]->SendTrigger(component.NewTriggerId());
}

CString JoinLines(const std::vector<CString>& parts) {
    CString joined;
    JoinStrings(parts, joined, "\r\n", false);
    return joined;
}

}  // namespace

int32_t FirstPresetProgram(CInstPresetStorage& storage) {
    const std::vector<CInstPresetBase*> components = storage.GetPresetInsts();
    return components.empty() ? 0 : components.front()->GetCurrentProgram();
}

std::vector<CString> SplitProgramNames(const CString& text) {
    std::vector<CString> names;
    SplitString(text, names, ",", true, true);
    return names;
}

// With the names A, B, C and current program 1 the list becomes just B; with current program 5 it
// becomes "Program".
void KeepCurrentProgramName(CInstPresetStorage& storage, std::vector<CString>& names) {
    const std::vector<CInstPresetBase*> components = storage.GetPresetInstsByOrder();
    const int32_t current = components.empty() ? 0 : components.front()->GetCurrentProgram();
    const bool named = current >= 0 && static_cast<size_t>(current) < names.size();
    // The conditional yields a temporary copy, so assign does not read from the element it is
    // replacing.
    names.assign(1, named ? names[static_cast<size_t>(current)] : CString("Program"));
}

// ---------------------------------------------------------------------------

void CInstPresetToPlainText::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kToTextTrigger)
        return;
    std::vector<CString> names = SplitProgramNames(m_inputs[kToTextNames]->GetString(id));
    const bool isPreset = m_inputs[kToTextOneProgram]->GetBoolean(id);
    // A single-program table has one program to name, so the list is cut to that one entry.
    if (isPreset)
        KeepCurrentProgramName(*this, names);
    m_text.Empty();
    WritePresetTable(m_text, names, isPreset);
    // The text goes out before output 2, which therefore signals that the text has been delivered.
    Fire(*this, kPresetTextOutText);
    Fire(*this, 2);
}

CString CInstPresetToPlainText::R2L_GetString(uint32_t, int pin) {
    return pin == kPresetTextOutText ? m_text : CString();
}

// ---------------------------------------------------------------------------

void CInstPresetFromPlainText::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kFromTextTrigger)
        return;
    CString text = m_inputs[kFromTextText]->GetString(id);
    const bool isPreset = m_inputs[kFromTextOneProgram]->GetBoolean(id);
    const int32_t flags = m_inputs[kFromTextFlags]->GetInt(id);
    CSynth* engine = GetSynth();
    // The bracket opens before the table changes any component and ends after the last trigger.
    // Without an engine neither ShowProgram nor End is called.
    PresetLoadBracket bracket(engine, flags);
    m_names.Empty();
    std::vector<CString> names;
    const bool read = ReadPresetTable(text, names, isPreset);
    // After a failed read m_names stays empty, and output 3 fires below in place of output 2.
    if (read)
        m_names = JoinLines(names);
    // Asked after the read, so a program change made by it is taken into account.
    const int32_t program = FirstPresetProgram(*this);
    if (!engine)
        return;
    bracket.ShowProgram(*m_outputs[kOutPreset], program);
    Fire(*this, kPresetTextOutText);
    Fire(*this, read ? 2 : 3);
    bracket.End();
}

CString CInstPresetFromPlainText::R2L_GetString(uint32_t, int pin) {
    return pin == kPresetTextOutText ? m_names : CString();
}

// ---------------------------------------------------------------------------

void CInstPresetShowOrder::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kShowOrderTrigger)
        return;
    const bool hostOrder = m_inputs[kShowOrderHostOrder]->GetBoolean(id);
    // Both lists come from the same storage and differ in order only: by host parameter or by the
    // components' own order.
    const std::vector<CInstPresetBase*> components =
        hostOrder ? GetPresetInstsByParameterOrder() : GetPresetInstsByOrder();
    std::vector<CString> names;
    for (CInstPresetBase* component : components)
        names.push_back(component->GetName());
    m_names = JoinLines(names);
    Fire(*this, kPresetTextOutText);
}

CString CInstPresetShowOrder::R2L_GetString(uint32_t, int pin) {
    return pin == kPresetTextOutText ? m_names : CString();
}
