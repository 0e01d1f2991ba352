/*
 * Keeps one float parameter with a stored value for each program. m_value is the live value,
 * m_programValues holds the stored ones, and m_currentProgram links the two. Changes come from the
 * value pin through OnValueInput or from the host through SetParameter; both fire the before,
 * value and after outputs and write through to the stored value unless m_locked is set. m_sending
 * keeps a change from looping back between the two. The remaining methods move the values to and
 * from chunks, table text and stored files.
 */
#include "components/system/InstPresetFloat.h"

#include <algorithm>
#include <cmath>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/mfc/Archive.h"

namespace {

enum PresetFloatInput : int {
    kInPreset = 0,
    kInValue = 1,
    kInName = 2,
    kInDisplay = 3,
    kInLabel = 4,
    kInHostParameter = 5,
    kInProgramMember = 6,
    kInDefault = 7,
    kInEditing = 8,
    kInOrderKey = 9,
};

enum PresetFloatOutput : int { kOutValue = 0,
                               kOutBefore = 1,
                               kOutAfter = 2 };

// Stored files before these versions lack the field.
constexpr short kVersionLocked = 23;
constexpr short kVersionValue = 72;
// From version 83 up to 146 the order key is stored as an integer, from 147 on as a float;
// LoadBinData has to read the matching type to stay in step with the archive.
constexpr short kVersionIntOrderKey = 83;
constexpr short kVersionFloatOrderKey = 147;
constexpr short kVersionEditFlag = 101;

}  // namespace

CInstPresetFloat::CInstPresetFloat(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstPresetBase(primitiveId, synth, parent, x, y), m_programValues(1, m_value) {
}

int32_t CInstPresetFloat::GetPresetKind() { return kPresetKindFloat; }
CString CInstPresetFloat::GetTypeName() { return "Float"; }
int32_t CInstPresetFloat::GetProgramCount() { return static_cast<int32_t>(m_programValues.size()); }
int32_t CInstPresetFloat::GetValueCount() { return 1; }
CString CInstPresetFloat::GetName() { return PullText(kInName); }
bool CInstPresetFloat::IsIncluded() { return IsSwitchOn(kInProgramMember); }
bool CInstPresetFloat::IsAutomatable() { return IsSwitchOn(kInHostParameter); }
// The index is ignored here and in the other parameter methods, since GetValueCount is 1.
float CInstPresetFloat::GetParameter(int32_t) { return m_value; }
CString CInstPresetFloat::GetParamDisplay(int32_t) { return PullText(kInDisplay); }
CString CInstPresetFloat::GetParamLabel(int32_t) { return PullText(kInLabel); }

float CInstPresetFloat::GetDefaultValue() {
    return m_inputs[kInDefault]->GetFloat(NewTriggerId());
}

// A pin without links counts as on, so the parameter is included and automatable until something
// linked says otherwise.
bool CInstPresetFloat::IsSwitchOn(int pin) {
    CConnectorIn& input = *m_inputs[static_cast<size_t>(pin)];
    return input.GetLinkCount() == 0 || input.GetBoolean(NewTriggerId());
}

CString CInstPresetFloat::PullText(int pin) {
    return m_inputs[static_cast<size_t>(pin)]->GetString(NewTriggerId());
}

// Returns a reference so that callers can read or write the stored value. It throws when the
// current program is not held, so code that may meet that case asks HoldsCurrentProgram first.
float& CInstPresetFloat::CurrentProgramValue() {
    if (!HoldsCurrentProgram())
        throw PresetFailure("the current program is not held");
    return m_programValues[static_cast<size_t>(m_currentProgram)];
}

// Outputs stay quiet while the engine's m_quietChanges is not zero, or when there is no engine.
bool CInstPresetFloat::MayNotify() {
    CSynth* engine = GetSynth();
    return engine && engine->m_quietChanges == 0;
}

void CInstPresetFloat::FireOutput(int pin, uint32_t id) {
    m_outputs[static_cast<size_t>(pin)]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// Programs.

void CInstPresetFloat::L2R_SetNProgs(int count, int, bool clear) {
    const float defaultValue = GetDefaultValue();
    if (clear)
        m_programValues.clear();
    // Growing keeps the present values and gives the default only to new programs: from 3 to 5,
    // the last two get it. After a clear all of them do. A count of 0 still leaves one program.
    m_programValues.resize(static_cast<size_t>(std::max(count, 1)), defaultValue);
}

void CInstPresetFloat::L2R_SetCurrentProg(int program, int, bool force) {
    if (!IsIncluded() || program < 0 || program >= GetProgramCount())
        return;
    // With force the stored value is loaded again for the same program, which discards a live
    // value that was not saved.
    if (!force && program == m_currentProgram)
        return;
    m_currentProgram = program;
    m_value = m_programValues[static_cast<size_t>(program)];
    if (MayNotify())
        FireOutput(kOutValue, NewTriggerId());
}

void CInstPresetFloat::L2R_ClearCurrentProg(int, bool notify, CConnectorBase*) {
    if (!HoldsCurrentProgram())
        return;
    // The stored value is reset first and then copied to the live one, because ResetToDefault
    // leaves m_value alone.
    ResetToDefault(true);
    m_value = CurrentProgramValue();
    if (notify && MayNotify())
        FireOutput(kOutValue, NewTriggerId());
}

void CInstPresetFloat::L2R_SaveCurrentProg(int) {
    // Matters when m_locked is set: changes then stay in m_value, and this is the step that stores
    // them.
    if (HoldsCurrentProgram())
        CurrentProgramValue() = m_value;
}

float CInstPresetFloat::R2L_GetFloat(uint32_t, int) {
    return HoldsCurrentProgram() ? m_value : 0.0f;
}

// ---------------------------------------------------------------------------
// Triggers and host parameters.

void CInstPresetFloat::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kInValue:
            OnValueInput(id);
            break;
        case kInEditing:
            OnEditInput(id);
            break;
        case kInOrderKey:
            m_orderKey = m_inputs[kInOrderKey]->GetFloat(id);
            RefreshManagers();
            break;
        default:
            break;
    }
}

void CInstPresetFloat::OnValueInput(uint32_t id) {
    // A trigger id that was already handled is ignored, so one change arriving by several links
    // acts once.
    if (!IsNewTriggerId(id, m_lastTriggerId) || !HoldsCurrentProgram())
        return;
    // Fires while m_value is still the old one; kOutAfter fires when the new value is in place.
    FireOutput(kOutBefore, id);
    m_value = m_inputs[kInValue]->GetFloat(id);
    if (!m_locked)
        CurrentProgramValue() = m_value;
    // If the value output leads back to this pin, the nested call finds m_sending set and does not
    // fire the value output again.
    if (!m_sending) {
        m_sending = true;
        FireOutput(kOutValue, id);
        m_sending = false;
    }
    FireOutput(kOutAfter, id);
    // A nested call made while an outer one is sending does not tell the host. During the call
    // below the flag is set again, so a SetParameter that the host sends straight back is ignored.
    if (IsAutomatable() && !m_sending) {
        m_sending = true;
        m_inputs[kInPreset]->R2L_PresetFloatAutomation(static_cast<uint32_t>(m_firstParamIndex), m_value);
        m_sending = false;
    }
}

void CInstPresetFloat::OnEditInput(uint32_t id) {
    m_editing = m_inputs[kInEditing]->GetBoolean(id);
    if (IsAutomatable())
        m_inputs[kInPreset]->R2L_PresetFloatAutomationRecording(static_cast<uint32_t>(m_firstParamIndex), m_editing);
    RefreshManagers();
}

void CInstPresetFloat::RefreshManagers() {
    if (CSynth* engine = GetSynth())
        engine->RefreshPresetManagers();
}

void CInstPresetFloat::SetParameter(int32_t, float value) {
    // Host changes are refused while the component is sending, while the edit flag is on, and when
    // the value is already the live one.
    if (m_sending || m_editing || value == m_value)
        return;
    m_sending = true;
    const DeferredRedrawScope deferRedraws;
    const uint32_t id = NewTriggerId();
    // Recorded before the outputs fire, so that this same trigger coming back to the value pin
    // counts as already handled.
    m_lastTriggerId = static_cast<int32_t>(id);
    FireOutput(kOutBefore, id);
    m_value = value;
    if (!m_locked && HoldsCurrentProgram())
        CurrentProgramValue() = value;
    FireOutput(kOutValue, id);
    FireOutput(kOutAfter, id);
    m_sending = false;
}

// ---------------------------------------------------------------------------
// Chunk, table text and defaults.

// A chunk refuses values that are not numbers, so none is written: the
// plug-in's own state must always read back.
void CInstPresetFloat::SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) {
    const auto stored = [](float value) { return std::isfinite(value) ? value : 0.0f; };
    if (isPreset) {
        archive << stored(m_value);
        return;
    }
    archive << static_cast<int32_t>(m_programValues.size());
    for (size_t i = 0; i < m_programValues.size(); ++i) {
        // With liveValues the current program is written from m_value, which may differ from the
        // stored value while locked. With 3 programs and program 1 current, the record is the
        // count 3, stored 0, live, stored 2.
        const bool live = liveValues && static_cast<int32_t>(i) == m_currentProgram;
        archive << stored(live ? m_value : m_programValues[i]);
    }
}

// A chunk gives back exactly what the writer stored: a schematic may set a
// host parameter outside 0..1, and only the host's own setParameter clamps.
void CInstPresetFloat::LoadChunkData(CArchive& archive, bool isPreset, int32_t) {
    const auto take = [&](float& target) { archive >> target; };
    // Only the stored value changes; m_value follows when the program is next taken up, for
    // instance by a forced L2R_SetCurrentProg.
    if (isPreset) {
        take(CurrentProgramValue());
        return;
    }
    const float defaultValue = GetDefaultValue();
    // The record may hold another number of programs than the component. With 2 values for 3
    // programs the third gets the default; with 5 values for 3 programs the last two are read and
    // dropped, which leaves the archive at the next record.
    int32_t left = ReadChunkCount(archive, sizeof(float));
    for (float& value : m_programValues) {
        if (left > 0) {
            take(value);
            --left;
        } else {
            value = defaultValue;
        }
    }
    // Values for programs the component does not hold belong to this record.
    for (; left > 0; --left) {
        float surplus = 0.0f;
        archive >> surplus;
    }
}

void CInstPresetFloat::WriteText(CString& text, bool isPreset) {
    if (isPreset) {
        AppendFloatText(text, m_value);
        return;
    }
    for (size_t i = 0; i < m_programValues.size(); ++i) {
        // Tabs go between the values only, so the line does not end in one.
        if (i > 0)
            text += '\t';
        AppendFloatText(text, m_programValues[i]);
    }
}

void CInstPresetFloat::ReadText(CString& text, bool isPreset, bool) {
    const float defaultValue = GetDefaultValue();
    if (isPreset) {
        ReadFloatField(text, CurrentProgramValue(), defaultValue);
    } else {
        for (float& value : m_programValues)
            ReadFloatField(text, value, defaultValue);
    }
    // Takes what is left of the line, such as columns for programs that are not held, so the next
    // reader does not find it.
    CString rest;
    ReadLineField(text, rest, CString());
}

// Changes stored values only; a caller that wants the live value to follow has to copy it, as
// L2R_ClearCurrentProg does.
void CInstPresetFloat::ResetToDefault(bool isPreset) {
    const float defaultValue = GetDefaultValue();
    if (isPreset) {
        CurrentProgramValue() = defaultValue;
        return;
    }
    for (float& value : m_programValues)
        value = defaultValue;
}

// ---------------------------------------------------------------------------
// Stored data.

void CInstPresetFloat::SaveBinData(CArchive& archive) {
    // The order of fields is fixed by LoadBinData: count, values, lock, live value, order key,
    // edit flag.
    archive << static_cast<int32_t>(m_programValues.size());
    for (float value : m_programValues)
        archive << value;
    archive << static_cast<BYTE>(m_locked ? 1 : 0) << m_value << m_orderKey
            << static_cast<BYTE>(m_editing ? 1 : 0);
}

void CInstPresetFloat::LoadBinData(CArchive& archive, short version) {
    const int32_t count = ReadChunkCount(archive, sizeof(float));
    m_programValues.assign(static_cast<size_t>(count), 0.0f);
    for (float& value : m_programValues)
        archive >> value;
    if (version >= kVersionLocked)
        ArchiveReadBool(archive, m_locked);
    // Files older than this have no live value, so it is taken from the current program if that is
    // held, and otherwise left as it is.
    if (version >= kVersionValue)
        archive >> m_value;
    else if (HoldsCurrentProgram())
        m_value = m_programValues[static_cast<size_t>(m_currentProgram)];
    if (version >= kVersionFloatOrderKey) {
        archive >> m_orderKey;
    } else if (version >= kVersionIntOrderKey) {
        int32_t key = 0;
        archive >> key;
        m_orderKey = static_cast<float>(key);
    }
    if (version >= kVersionEditFlag) {
        ArchiveReadBool(archive, m_editing);
    } else {
        // Without a stored edit flag the pin has to supply it, and that read is put off until
        // OnInit.
        m_editingFromInputAtInit = true;
        QueueInitAfterLoad();
    }
}

void CInstPresetFloat::OnInit() {
    CInstPresetBase::OnInit();
    if (m_editingFromInputAtInit)
        m_editing = m_inputs[kInEditing]->GetBoolean(NewTriggerId());
}
