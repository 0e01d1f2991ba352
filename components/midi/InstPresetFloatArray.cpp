/*
 * Holds one float array per program and a working copy, m_values, that the outputs and the host
 * read. Values from the host or the inputs go into the working copy and, unless m_locked is set,
 * into the current program's array; selecting a program copies its array back into m_values. A
 * change is framed by kOutBefore and kOutAfter, with the value outputs between them. m_sending
 * marks a notification in progress, so that an echo from the host or the patch does not start
 * another round. Chunk, table text and stored data each have their own reader and writer, and the
 * readers cope with counts that differ from the arrays held.
 */
#include "components/midi/InstPresetFloatArray.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/mfc/Archive.h"
#include "presets/InstPresetManager.h"

namespace {

enum PresetFloatArrayInput : int {
    kInPreset = 0,
    kInSize = 1,
    kInSelect = 2,
    kInValue = 3,
    kInName = 4,
    kInDisplay = 5,
    kInLabel = 6,
    kInAutomatable = 7,
    kInIncluded = 8,
    kInDefault = 9,
    kInArray = 10,
    kInReset = 11,
    kInEditing = 12,
    kInOrderKey = 13,
};

enum PresetFloatArrayOutput : int {
    kOutValues = 0,
    kOutSelectedValue = 1,
    kOutSelected = 2,
    kOutBefore = 3,
    kOutAfter = 4,
};

// First versions of the stored data that contain each field. Version 100, for example, has the
// current values and an integer order key, since it lies between 83 and 147.
constexpr short kVersionValues = 72;
constexpr short kVersionIntOrderKey = 83;
constexpr short kVersionFloatOrderKey = 147;

// A chunk refuses values that are not numbers, so none is written.
float Storable(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// The count goes first so that ReadFloatList can fit a list of one length into an array of
// another.
void WriteFloatList(CArchive& archive, const std::vector<float>& values, size_t count, float defaultValue) {
    archive << static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i)
        archive << Storable(i < values.size() ? values[i] : defaultValue);
}

// A stored count: negative is a broken record.
int32_t ReadStoredSize(CArchive& archive) {
    int32_t count = 0;
    archive >> count;
    // Cast to size_t, a negative count would become an enormous length in the resizes that follow.
    if (count < 0)
        throw CArchiveException(CArchiveException::badIndex);
    return count;
}

// The element number that begins a table line: digits and a TAB.
bool StartsElementLine(const CString& text) {
    // The length test comes before the index, so a text of digits alone is never read past its
    // end. "12\t\t0.5" begins an element line; "12" and "Gain\t" do not.
    const int digits = static_cast<int>(text.SpanIncluding("0123456789").GetLength());
    return digits > 0 && digits < text.GetLength() && text[digits] == '\t';
}

}  // namespace

// m_programs is built from m_values, which works because the class declares m_values first. The
// result is one program without elements.
CInstPresetFloatArray::CInstPresetFloatArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstPresetBase(primitiveId, synth, parent, x, y), m_programs(1, m_values) {
    QueueInitAfterLoad();
}

int32_t CInstPresetFloatArray::GetPresetKind() { return kPresetKindFloatArray; }
CString CInstPresetFloatArray::GetTypeName() { return "Float Array"; }
int32_t CInstPresetFloatArray::GetProgramCount() { return static_cast<int32_t>(m_programs.size()); }
// The first program's length stands for all of them, and no programs means no values.
int32_t CInstPresetFloatArray::GetValueCount() {
    return m_programs.empty() ? 0 : static_cast<int32_t>(m_programs.front().size());
}
CString CInstPresetFloatArray::GetName() { return PullText(kInName); }
bool CInstPresetFloatArray::IsIncluded() { return IsSwitchOn(kInIncluded); }
bool CInstPresetFloatArray::IsAutomatable() { return IsSwitchOn(kInAutomatable); }

// The host's thread asks for it too: the pull runs under the stream lock,
// as every other pull does.
float CInstPresetFloatArray::GetDefaultValue() {
    StreamLockGuard lock;
    return m_inputs[kInDefault]->GetFloat(NewTriggerId());
}

// An unlinked switch counts as on, so the component is included and automatable until something
// linked says otherwise.
bool CInstPresetFloatArray::IsSwitchOn(int pin) {
    CConnectorIn& input = *m_inputs[static_cast<size_t>(pin)];
    return input.GetLinkCount() == 0 || input.GetBoolean(NewTriggerId());
}

CString CInstPresetFloatArray::PullText(int pin) {
    return m_inputs[static_cast<size_t>(pin)]->GetString(NewTriggerId());
}

bool CInstPresetFloatArray::MayNotify() {
    // Gates the value outputs only. FireOutput itself doesn't ask, so kOutBefore and kOutAfter are
    // sent during a quiet change too.
    CSynth* engine = GetSynth();
    return engine && engine->m_quietChanges == 0;
}

void CInstPresetFloatArray::FireOutput(int pin, uint32_t id) {
    m_outputs[static_cast<size_t>(pin)]->SendTrigger(id);
}

void CInstPresetFloatArray::FireOutputs(uint32_t id) {
    if (!MayNotify())
        return;
    FireOutput(kOutValues, id);
    FireOutput(kOutSelectedValue, id);
}

void CInstPresetFloatArray::RefreshManagers() {
    if (CSynth* engine = GetSynth())
        engine->RefreshPresetManagers();
}

std::vector<float>& CInstPresetFloatArray::CurrentProgramArray() {
    // Handlers test HoldsCurrentProgram or CanTakeValues before they get here, so that a missing
    // program ends them quietly instead of throwing.
    if (!HoldsCurrentProgram())
        throw PresetFailure("the current program is not held");
    return m_programs[static_cast<size_t>(m_currentProgram)];
}

bool CInstPresetFloatArray::CanTakeValues() {
    return HoldsCurrentProgram() && GetValueCount() > 0;
}

void CInstPresetFloatArray::ClampSelected() {
    const int32_t count = GetValueCount();
    // An empty array needs its own case: std::clamp is undefined when the upper bound, here -1, is
    // below the lower one. If the length shrinks from 8 to 4, a selection of 6 becomes 3.
    m_selected = count == 0 ? 0 : std::clamp(m_selected, 0, count - 1);
}

void CInstPresetFloatArray::SelectFromInput() {
    m_selected = m_inputs[kInSelect]->GetInt(NewTriggerId());
    ClampSelected();
}

// ---------------------------------------------------------------------------
// Host parameters.

float CInstPresetFloatArray::GetParameter(int32_t index) {
    {
        StreamLockGuard lock;
        const int32_t local = GetLocalIndex(index);
        // An index that maps to no element falls through to the default value instead of failing.
        if (local >= 0 && static_cast<size_t>(local) < m_values.size())
            return m_values[static_cast<size_t>(local)];
    }
    return GetDefaultValue();
}

CString CInstPresetFloatArray::GetParamName(int32_t index) {
    StreamLockGuard lock;
    const int32_t local = GetLocalIndex(index);
    if (local < 0)
        return GetName();
    // Elements count from 0 inside and from 1 in names: element 0 of "Gain" is shown as "Gain-1".
    return FormatText("%s-%d", GetName().GetString(), local + 1);
}

CString CInstPresetFloatArray::GetParamDisplay(int32_t) {
    StreamLockGuard lock;
    // The index is ignored, so the elements share one display text.
    return PullText(kInDisplay);
}

CString CInstPresetFloatArray::GetParamLabel(int32_t) { return PullText(kInLabel); }

// Under the stream lock throughout: the host's thread and the trigger
// handlers on the GUI thread both fire the value outputs.
void CInstPresetFloatArray::SetParameter(int32_t index, float value) {
    StreamLockGuard lock;
    // While an own notification runs, the host may send the same value back; taking it would start
    // the cycle again. During editing, host values are ignored as well.
    if (m_sending || m_editing)
        return;
    const int32_t local = GetLocalIndex(index);
    // A NaN on either side counts as a change.
    if (local < 0 || static_cast<size_t>(local) >= m_values.size() || m_values[static_cast<size_t>(local)] == value)
        return;
    m_sending = true;
    const DeferredRedrawScope deferRedraws;
    const uint32_t id = NewTriggerId();
    // Recording the id lets L2R_TriggerId recognise this change if it travels through the patch
    // and comes back to an input.
    m_lastTriggerId = static_cast<int32_t>(id);
    FireOutput(kOutBefore, id);
    const auto element = static_cast<size_t>(local);
    // Receivers of kOutBefore have run by now and may have resized the array, so the bound is
    // tested again.
    if (element < m_values.size()) {
        m_values[element] = value;
        // With m_locked set the change stays in the working copy, and the stored program keeps its
        // value until L2R_SaveCurrentProg.
        if (!m_locked && HoldsCurrentProgram() && element < CurrentProgramArray().size())
            CurrentProgramArray()[element] = value;
    }
    FireOutputs(id);
    FireOutput(kOutAfter, id);
    m_sending = false;
}

// ---------------------------------------------------------------------------
// Triggers.

void CInstPresetFloatArray::OnInit() {
    StreamLockGuard lock;
    CInstPresetBase::OnInit();
    if (!GetSynth())
        return;
    // Editing state and selection are fetched before the outputs fire, so receivers that pull in
    // response see current values.
    m_editing = m_inputs[kInEditing]->GetBoolean(NewTriggerId());
    SelectFromInput();
    const uint32_t id = NewTriggerId();
    m_lastTriggerId = static_cast<int32_t>(id);
    FireOutputs(id);
}

void CInstPresetFloatArray::L2R_TriggerId(uint32_t id, int pin) {
    StreamLockGuard lock;
    // Selection keeps a last id of its own. One trigger that reaches both the select and the value
    // input is then handled by both, instead of the first using up the id for the second.
    if (pin == kInSelect) {
        if (!IsNewTriggerId(id, m_lastSelectId))
            return;
        SelectFromInput();
        FireOutput(kOutSelected, id);
        return;
    }
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    switch (pin) {
        case kInSize:
            OnSizeInput(id);
            break;
        case kInValue:
            OnElementInput(id);
            break;
        case kInArray:
            OnArrayInput(id);
            break;
        case kInReset:
            OnResetInput(id);
            break;
        case kInEditing:
            OnEditInput(id);
            break;
        case kInOrderKey:
            // The order key changes no value, so only the preset managers are told and no output
            // fires.
            m_orderKey = m_inputs[kInOrderKey]->GetFloat(id);
            RefreshManagers();
            break;
        default:
            break;
    }
}

// The exported application and the plug-in keep the stored size.
void CInstPresetFloatArray::OnSizeInput(uint32_t id) {
    if (!IsAuthoringRunMode())
        return;
    FireOutput(kOutBefore, id);
    const int64_t size = std::max(m_inputs[kInSize]->GetInt(NewTriggerId()), 0);
    const float defaultValue = GetDefaultValue();
    // Refused growth (beyond the system's byte size, or out of memory)
    // leaves the arrays as they were.
    const int64_t arrays = static_cast<int64_t>(m_programs.size()) + 1;
    // The extra array counted here is m_values. A size of 1000 with 16 programs needs 17 arrays,
    // 17000 floats.
    if (FitsStorage(size * arrays, sizeof(float))) {
        try {
            // The resizing is done on copies, since allocation can throw halfway through the
            // programs.
            std::vector<std::vector<float>> programs = m_programs;
            for (auto& program : programs)
                program.resize(static_cast<size_t>(size), defaultValue);
            std::vector<float> values = m_values;
            values.resize(static_cast<size_t>(size), defaultValue);
            StreamLockGuard lock;
            // Swapping does not allocate, so programs and working copy change together or not at
            // all.
            m_programs.swap(programs);
            m_values.swap(values);
            ClampSelected();
        } catch (const std::bad_alloc&) {
        }
    }
    // Sent after a refused size too, so each kOutBefore of this handler is followed by its
    // kOutAfter.
    FireOutputs(id);
    FireOutput(kOutAfter, id);
}

void CInstPresetFloatArray::ReportAutomation(const std::vector<int32_t>& elements) {
    if (!IsAutomatable() || m_sending)
        return;
    // Makes SetParameter return at once if the host answers the report by setting the parameter.
    m_sending = true;
    for (int32_t element : elements) {
        // The call to the host may lead to a shorter array, so the bound is tested on each step.
        // Callers pass ascending elements, hence the rest can be dropped at the first one out of
        // range.
        if (static_cast<size_t>(element) >= m_values.size())
            break;
        m_inputs[kInPreset]->R2L_PresetFloatAutomation(static_cast<uint32_t>(GetParamIndex(element)),
                                                       m_values[static_cast<size_t>(element)]);
    }
    m_sending = false;
}

void CInstPresetFloatArray::OnElementInput(uint32_t id) {
    if (!CanTakeValues())
        return;
    FireOutput(kOutBefore, id);
    // Pulled after kOutBefore, so a receiver of that output can still prepare the value.
    const float value = m_inputs[kInValue]->GetFloat(NewTriggerId());
    // The array may have become shorter since the selection was made.
    ClampSelected();
    const auto element = static_cast<size_t>(m_selected);
    {
        StreamLockGuard lock;
        if (element < m_values.size()) {
            m_values[element] = value;
            if (!m_locked && HoldsCurrentProgram())
                CurrentProgramArray()[element] = value;
        }
    }
    // If the value outputs lead back to this input, m_sending is already set. The value is still
    // stored, but the outputs aren't fired again, which ends the loop.
    if (!m_sending) {
        m_sending = true;
        FireOutputs(id);
        m_sending = false;
    }
    FireOutput(kOutAfter, id);
    // Needs m_sending cleared first, otherwise ReportAutomation would return without telling the
    // host.
    ReportAutomation({m_selected});
}

void CInstPresetFloatArray::OnArrayInput(uint32_t id) {
    if (!CanTakeValues())
        return;
    FireOutput(kOutBefore, id);
    const std::vector<float>* pulled = m_inputs[kInArray]->GetFloatArray(NewTriggerId());
    if (pulled == nullptr || pulled->empty())
        return;
    // Copied before anything else is pulled, because the pointer refers to storage this handler
    // does not own. R2L_GetFloatArray, for one, hands out a live member.
    std::vector<float> values = *pulled;
    {
        const float defaultValue = GetDefaultValue();
        StreamLockGuard lock;
        // The element count stays fixed and the input is fitted to it. With 4 elements and a
        // default of 0.5, an input of 1, 2 becomes 1, 2, 0.5, 0.5, and an input of 6 values loses
        // its last two.
        values.resize(static_cast<size_t>(GetValueCount()), defaultValue);
        m_values = values;
        if (!m_locked && HoldsCurrentProgram())
            CurrentProgramArray() = values;
    }
    FireOutputs(id);
    FireOutput(kOutAfter, id);
    std::vector<int32_t> elements(values.size());
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i] = static_cast<int32_t>(i);
    // Reports the elements one by one, including those whose value did not change.
    ReportAutomation(elements);
}

void CInstPresetFloatArray::OnResetInput(uint32_t id) {
    if (!CanTakeValues())
        return;
    FireOutput(kOutBefore, id);
    {
        const float defaultValue = GetDefaultValue();
        StreamLockGuard lock;
        // Fills in place, so the reset keeps the length and the selection stays valid.
        std::fill(m_values.begin(), m_values.end(), defaultValue);
        if (!m_locked && HoldsCurrentProgram())
            CurrentProgramArray() = m_values;
    }
    FireOutputs(id);
    FireOutput(kOutAfter, id);
    std::vector<int32_t> elements(m_values.size());
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i] = static_cast<int32_t>(i);
    ReportAutomation(elements);
}

void CInstPresetFloatArray::OnEditInput(uint32_t id) {
    m_editing = m_inputs[kInEditing]->GetBoolean(id);
    // The host hears of the start and end of editing for the selected element's parameter only.
    if (IsAutomatable())
        m_inputs[kInPreset]->R2L_PresetFloatAutomationRecording(static_cast<uint32_t>(GetParamIndex(m_selected)),
                                                                m_editing);
    RefreshManagers();
}

float CInstPresetFloatArray::R2L_GetFloat(uint32_t, int pin) {
    if (pin != kOutSelectedValue)
        return 0.0f;
    // Reached with an empty array, where the selection is 0 but there is no element 0.
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_values.size())
        return 0.0f;
    return m_values[static_cast<size_t>(m_selected)];
}

int32_t CInstPresetFloatArray::R2L_GetInt(uint32_t, int pin) {
    return pin == kOutSelected ? m_selected : 0;
}

std::vector<float>* CInstPresetFloatArray::R2L_GetFloatArray(uint32_t, int) {
    // This is the live member, not a copy: a caller sees later changes, and writing through the
    // pointer would skip both the stored program and the outputs.
    return &m_values;
}

// ---------------------------------------------------------------------------
// Programs.

void CInstPresetFloatArray::L2R_SetNProgs(int count, int, bool clear) {
    // At least one program is kept, even for a count of 0 or less.
    const auto programs = static_cast<size_t>(std::max(count, 1));
    const float defaultValue = GetDefaultValue();
    StreamLockGuard lock;
    // Taken before the list is cleared, since GetValueCount reads the first program and would then
    // give 0.
    const auto length = static_cast<size_t>(GetValueCount());
    if (clear) {
        m_programs.clear();
    } else if (m_programs.size() >= programs) {
        // Going from 16 programs to 8 drops the last 8. The remaining arrays and the working copy
        // are untouched.
        m_programs.resize(programs);
        return;
    }
    m_programs.resize(programs, std::vector<float>(length, defaultValue));
    // Cleared with a length of 0: the current values follow the new arrays.
    m_values.resize(length, defaultValue);
    ClampSelected();
}

void CInstPresetFloatArray::L2R_SetCurrentProg(int program, int, bool force) {
    if (!IsIncluded() || program < 0 || program >= GetProgramCount())
        return;
    // Selecting the program again without force keeps working values that were never saved to it.
    if (!force && program == m_currentProgram)
        return;
    StreamLockGuard lock;
    m_currentProgram = program;
    // Replaces the working copy, so values changed under m_locked are lost unless
    // L2R_SaveCurrentProg ran before.
    m_values = m_programs[static_cast<size_t>(program)];
    ClampSelected();
    FireOutputs(NewTriggerId());
}

void CInstPresetFloatArray::L2R_ClearCurrentProg(int, bool notify, CConnectorBase*) {
    StreamLockGuard lock;
    if (!HoldsCurrentProgram())
        return;
    // Resets only the stored array, which is why the working copy is taken from it afterwards.
    // m_locked is not consulted here.
    ResetToDefault(true);
    m_values = CurrentProgramArray();
    if (notify && MayNotify())
        FireOutput(kOutValues, NewTriggerId());
}

void CInstPresetFloatArray::L2R_SaveCurrentProg(int) {
    StreamLockGuard lock;
    // The route by which values changed under m_locked reach their program.
    if (HoldsCurrentProgram())
        CurrentProgramArray() = m_values;
}

// ---------------------------------------------------------------------------
// Chunk, table text and defaults.

void CInstPresetFloatArray::SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) {
    StreamLockGuard lock;
    // A single preset is the working copy as one list. A bank is the number of programs followed
    // by one list for each.
    if (isPreset) {
        WriteFloatList(archive, m_values, m_values.size(), 0.0f);
        return;
    }
    archive << static_cast<int32_t>(m_programs.size());
    for (size_t i = 0; i < m_programs.size(); ++i) {
        // With liveValues the current program is written from the working copy, which can differ
        // from its stored array while m_locked is set.
        const bool live = liveValues && static_cast<int32_t>(i) == m_currentProgram;
        const std::vector<float>& values = live ? m_values : m_programs[i];
        WriteFloatList(archive, values, values.size(), 0.0f);
    }
}

void CInstPresetFloatArray::ReadFloatList(CArchive& archive, std::vector<float>* values, float defaultValue) {
    int32_t left = ReadChunkCount(archive, sizeof(float));
    if (values != nullptr) {
        // The array keeps its length whatever the list holds. A list of 3 read into 5 elements
        // fills the first three and gives the last two the default.
        for (float& value : *values) {
            if (left > 0) {
                archive >> value;
                --left;
            } else {
                value = defaultValue;
            }
        }
    }
    // Surplus floats must be consumed, or the next read would begin in the middle of this list.
    // With null for values the whole list is skipped this way.
    for (; left > 0; --left) {
        float surplus = 0.0f;
        archive >> surplus;
    }
}

void CInstPresetFloatArray::LoadChunkData(CArchive& archive, bool isPreset, int32_t) {
    const float defaultValue = GetDefaultValue();
    StreamLockGuard lock;
    if (isPreset) {
        // Only the stored array is filled and m_values stays as it was; L2R_SetCurrentProg with
        // force brings the loaded values into use.
        ReadFloatList(archive, &CurrentProgramArray(), defaultValue);
        return;
    }
    int32_t left = ReadChunkCount(archive, sizeof(int32_t));
    for (auto& program : m_programs) {
        if (left > 0) {
            ReadFloatList(archive, &program, defaultValue);
            --left;
        } else {
            // Programs the chunk has no list for get the default, so nothing of the earlier bank
            // remains in them.
            std::fill(program.begin(), program.end(), defaultValue);
        }
    }
    // Lists for programs the component does not hold belong to this record.
    for (; left > 0; --left)
        ReadFloatList(archive, nullptr, defaultValue);
}

void CInstPresetFloatArray::WriteText(CString& text, bool isPreset) {
    const float defaultValue = GetDefaultValue();
    StreamLockGuard lock;
    const int32_t count = GetValueCount();
    text += FormatText("(%d)", count);
    if (isPreset) {
        for (size_t k = 0; k < m_values.size(); ++k) {
            // The two tabs match the bank layout with one program, where one tab follows the
            // number and another precedes the value. The first element at 0.5 gives "1", two tabs
            // and the value.
            text += FormatText("\r\n%d\t\t", static_cast<int>(k + 1));
            AppendFloatText(text, m_values[k]);
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        text += FormatText("\r\n%d\t", i + 1);
        for (const auto& program : m_programs) {
            text += '\t';
            const auto element = static_cast<size_t>(i);
            AppendFloatText(text, element < program.size() ? program[element] : defaultValue);
        }
    }
}

void CInstPresetFloatArray::ReadText(CString& text, bool isPreset, bool) {
    text.TrimLeft(" \t");
    if (text.IsEmpty() || text[0] != '(')
        throw PresetFailure("a float array row without its (count)");
    text.Delete(0, 1);
    int32_t lines = 0;
    ReadIntField(text, lines, 0);
    if (text.IsEmpty() || text[0] != ')')
        throw PresetFailure("a float array row without its (count)");
    text.Delete(0, 1);
    // Tested before any element is read, so the row is refused as a whole and not after part of it
    // was stored.
    if (isPreset && !HoldsCurrentProgram())
        throw PresetFailure("the current program is not held");
    ReadTableElements(text, lines, isPreset);
}

void CInstPresetFloatArray::ReadTableElements(CString& text, int32_t lines, bool isPreset) {
    const float defaultValue = GetDefaultValue();
    StreamLockGuard lock;
    CString rest;
    for (int32_t i = 0; i < GetValueCount(); ++i) {
        const auto element = static_cast<size_t>(i);
        // The table has fewer lines than the array has elements. The remaining elements take the
        // default, in a preset only for the current program.
        if (lines <= 0) {
            for (size_t p = 0; p < m_programs.size(); ++p) {
                if (!isPreset || static_cast<int32_t>(p) == m_currentProgram)
                    m_programs[p][element] = defaultValue;
            }
            continue;
        }
        text.TrimLeft(" \t\r\n\v\f");
        int32_t number = 0;
        // The number is read and dropped: lines are matched to elements by position, so renumbered
        // lines still load in their order.
        ReadIntField(text, number, 0);
        if (isPreset) {
            ReadFloatField(text, CurrentProgramArray()[element], defaultValue);
        } else {
            for (auto& program : m_programs)
                ReadFloatField(text, program[element], defaultValue);
        }
        --lines;
        // Takes what is left of the line, such as columns for programs not held, so the next
        // element starts on a fresh line.
        ReadLineField(text, rest, CString());
    }
    // Element lines beyond the array belong to this row, not to the next one.
    for (; lines > 0; --lines) {
        // Looks ahead on a copy. If the line isn't an element line, text remains untouched for the
        // next row, even when the count promised more lines.
        CString ahead = text;
        ahead.TrimLeft(" \t\r\n\v\f");
        if (!StartsElementLine(ahead))
            break;
        text = ahead;
        ReadLineField(text, rest, CString());
    }
}

void CInstPresetFloatArray::ResetToDefault(bool isPreset) {
    const float defaultValue = GetDefaultValue();
    StreamLockGuard lock;
    // Neither branch touches m_values; a caller that wants the reset to be visible copies the
    // array itself, as L2R_ClearCurrentProg does.
    if (isPreset) {
        std::vector<float>& program = CurrentProgramArray();
        std::fill(program.begin(), program.end(), defaultValue);
        return;
    }
    for (auto& program : m_programs)
        std::fill(program.begin(), program.end(), defaultValue);
}

// ---------------------------------------------------------------------------
// Stored data.

void CInstPresetFloatArray::SaveBinData(CArchive& archive) {
    StreamLockGuard lock;
    const auto count = static_cast<size_t>(GetValueCount());
    // One count is written for all programs, so each must supply exactly that many floats. Longer
    // arrays are cut and shorter ones filled up.
    const bool ragged = std::any_of(m_programs.begin(), m_programs.end(),
                                    [count](const std::vector<float>& program) { return program.size() != count; });
    // The default is pulled only if some array differs in length, which spares an ordinary save
    // the pull through the patch.
    const float defaultValue = ragged ? GetDefaultValue() : 0.0f;
    // LoadBinData reads in this same order: counts, program values, lock flag, current values,
    // order key. A change here has to be matched there.
    archive << static_cast<int32_t>(m_programs.size()) << static_cast<int32_t>(count);
    for (const auto& program : m_programs) {
        for (size_t i = 0; i < count; ++i)
            archive << (i < program.size() ? program[i] : defaultValue);
    }
    archive << static_cast<BYTE>(m_locked ? 1 : 0);
    for (size_t i = 0; i < count; ++i)
        archive << (i < m_values.size() ? m_values[i] : 0.0f);
    archive << m_orderKey;
}

void CInstPresetFloatArray::LoadBinData(CArchive& archive, short version) {
    // Everything is read into locals first, so an exception from a short archive leaves the
    // component as it was.
    const int32_t programs = ReadStoredSize(archive);
    const int32_t length = ReadStoredSize(archive);
    // Every count is checked against the bytes that follow before anything
    // is allocated; the manager never sends more programs than it numbers.
    const int64_t arrays = static_cast<int64_t>(programs) + (version >= kVersionValues ? 1 : 0);
    // Order matters: the size test comes before the multiplication by sizeof(float). With 16
    // programs of 100 elements at version 80, 17 arrays make 1700 floats, and 6800 bytes must
    // still be left.
    if (programs > CInstPresetManager::kMaxPrograms || !FitsStorage(arrays * length, sizeof(float)) ||
        static_cast<ULONGLONG>(arrays * length) * sizeof(float) > archive.GetBytesLeft())
        throw CArchiveException(CArchiveException::endOfFile);
    // No prototype array: with no programs stored the length is unchecked.
    std::vector<std::vector<float>> stored(static_cast<size_t>(programs));
    for (auto& program : stored) {
        program.resize(static_cast<size_t>(length));
        for (float& value : program)
            archive >> value;
    }
    bool locked = false;
    ArchiveReadBool(archive, locked);
    std::vector<float> values;
    // Data older than version 72 has no current values, so the first program's array serves as the
    // working copy.
    if (!stored.empty()) {
        values = stored.front();
        values.resize(static_cast<size_t>(length), 0.0f);
    }
    if (version >= kVersionValues) {
        std::vector<float> current(static_cast<size_t>(length));
        for (float& value : current)
            archive >> value;
        if (length > 0)
            values = std::move(current);
    }
    // Before version 83 no key is stored, and the component keeps the one it has.
    float orderKey = m_orderKey;
    if (version >= kVersionFloatOrderKey) {
        archive >> orderKey;
    } else if (version >= kVersionIntOrderKey) {
        int32_t key = 0;
        archive >> key;
        orderKey = static_cast<float>(key);
    }
    // From here on the fields are replaced together under the lock, so the host's thread can't see
    // new programs beside old values.
    StreamLockGuard lock;
    m_programs = std::move(stored);
    // Without programs there are no values: the value count is 0.
    values.resize(static_cast<size_t>(GetValueCount()), 0.0f);
    m_values = std::move(values);
    m_locked = locked;
    m_orderKey = orderKey;
    // The selection may point past the end of the arrays just loaded.
    ClampSelected();
}
