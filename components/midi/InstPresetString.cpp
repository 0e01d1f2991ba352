/*
 * Holds one text per program plus a working text, m_text, which the outputs deliver. Text that
 * arrives goes into the working text and, unless m_locked is set, also into the current program's
 * entry; a program change copies the entry back the other way. The chunk, table and stored-data
 * methods move the same texts through an archive or a tab-separated line, so each writer and its
 * reader must keep the same field order. Methods that need the current program either test
 * HoldsCurrentProgram() or let CurrentProgramText() throw.
 */
#include "components/midi/InstPresetString.h"

#include <algorithm>

#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "presets/InstPresetManager.h"

namespace {

enum PresetStringInput : int {
    kPresetStringInPreset = 0,
    kInText = 1,
    kPresetStringInName = 2,
    kPresetStringInDefault = 3,
    kPresetStringInOrderKey = 4,
    kPresetStringInIncluded = 5,
};

enum PresetStringOutput : int { kOutText = 0,
                                kPresetStringOutBefore = 1,
                                kPresetStringOutAfter = 2 };

// From this version on a stored record holds the order key as a float; lower versions hold a
// 32-bit integer. LoadBinData chooses by it.
constexpr short kPresetStringVersionFloatOrderKey = 147;

}  // namespace

// One empty program exists from the start, so index 0 has an entry before any program count
// arrives.
CInstPresetString::CInstPresetString(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstPresetBase(primitiveId, synth, parent, x, y), m_programs(1) {
}

int32_t CInstPresetString::GetPresetKind() { return kPresetKindString; }
CString CInstPresetString::GetTypeName() { return "String"; }
int32_t CInstPresetString::GetProgramCount() { return static_cast<int32_t>(m_programs.size()); }
int32_t CInstPresetString::GetValueCount() { return 1; }
CString CInstPresetString::GetName() { return m_inputs[kPresetStringInName]->GetString(NewTriggerId()); }

// An input without a link means included; only a link that delivers false excludes the component.
bool CInstPresetString::IsIncluded() {
    CConnectorIn& input = *m_inputs[kPresetStringInIncluded];
    return input.GetLinkCount() == 0 || input.GetBoolean(NewTriggerId());
}

CString CInstPresetString::GetDefaultText() {
    return m_inputs[kPresetStringInDefault]->GetString(NewTriggerId());
}

// While m_quietChanges is not zero, program changes and clears still alter the text but send no
// trigger.
bool CInstPresetString::MayNotify() {
    CSynth* engine = GetSynth();
    return engine && engine->m_quietChanges == 0;
}

// The reference points into m_programs and is lost once the list is resized or replaced. Callers
// that must not throw test HoldsCurrentProgram() first.
CString& CInstPresetString::CurrentProgramText() {
    if (!HoldsCurrentProgram())
        throw PresetFailure("the current program is not held");
    return m_programs[static_cast<size_t>(m_currentProgram)];
}

// ---------------------------------------------------------------------------
// Triggers and values.

void CInstPresetString::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kInText:
            OnTextInput(id);
            break;
        case kPresetStringInOrderKey:
            // The key is stored before the refresh, because the managers are not handed the new
            // value.
            m_orderKey = m_inputs[kPresetStringInOrderKey]->GetFloat(id);
            if (CSynth* engine = GetSynth())
                engine->RefreshPresetManagers();
            break;
        default:
            break;
    }
}

void CInstPresetString::OnTextInput(uint32_t id) {
    if (!IsNewTriggerId(id, m_lastTriggerId) || !HoldsCurrentProgram())
        return;
    // The "before" output fires while m_text still holds the old text, "after" once the new one is
    // stored and sent. All of them carry the incoming id.
    m_outputs[kPresetStringOutBefore]->SendTrigger(id);
    m_text = m_inputs[kInText]->GetString(id);
    // Tested again because the trigger and the GetString call above run other components, which
    // may change the program or the count. While locked, the new text stays in m_text only.
    if (!m_locked && HoldsCurrentProgram())
        CurrentProgramText() = m_text;
    m_outputs[kOutText]->SendTrigger(id);
    m_outputs[kPresetStringOutAfter]->SendTrigger(id);
}

CString CInstPresetString::R2L_GetString(uint32_t, int) {
    return HoldsCurrentProgram() ? m_text : CString();
}

// ---------------------------------------------------------------------------
// Programs.

void CInstPresetString::L2R_SetNProgs(int count, int, bool clear) {
    // Read before the lock is taken, so that the linked component's code does not run under it.
    const CString defaultText = GetDefaultText();
    StreamLockGuard lock;
    if (clear)
        m_programs.clear();
    // Without clear, present texts stay and only added entries get the default: going from 2 to 4
    // programs keeps 0 and 1 and fills 2 and 3. A count of 0 or less gives one program.
    m_programs.resize(static_cast<size_t>(std::max(count, 1)), defaultText);
}

void CInstPresetString::L2R_SetCurrentProg(int program, int, bool force) {
    // An excluded component ignores program changes and keeps its program and text.
    if (!IsIncluded() || program < 0 || program >= GetProgramCount())
        return;
    // With force the entry is copied again even for the same program, which discards a working
    // text that was not saved.
    if (!force && program == m_currentProgram)
        return;
    {
        StreamLockGuard lock;
        m_currentProgram = program;
        m_text = m_programs[static_cast<size_t>(program)];
    }
    // Sent after the lock's block has closed, when m_text and m_currentProgram already match.
    if (MayNotify())
        m_outputs[kOutText]->SendTrigger(NewTriggerId());
}

void CInstPresetString::L2R_ClearCurrentProg(int, bool notify, CConnectorBase*) {
    if (!HoldsCurrentProgram())
        return;
    // This resets the program's entry only; m_text has to be copied from it afterwards or the
    // output would still deliver the old text.
    ResetToDefault(true);
    m_text = CurrentProgramText();
    if (notify && MayNotify())
        m_outputs[kOutText]->SendTrigger(NewTriggerId());
}

void CInstPresetString::L2R_SaveCurrentProg(int) {
    // Does not look at m_locked: this is how a text received while locked reaches its program.
    if (HoldsCurrentProgram())
        CurrentProgramText() = m_text;
}

// ---------------------------------------------------------------------------
// Chunk, table text and defaults.

void CInstPresetString::SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) {
    // A preset chunk is the bare working text, without a count; LoadChunkData relies on that.
    if (isPreset) {
        ArchiveWriteString(archive, m_text);
        return;
    }
    archive << static_cast<int32_t>(m_programs.size());
    for (size_t i = 0; i < m_programs.size(); ++i) {
        // With liveValues the working text stands in for the current entry: with three programs
        // and program 1 current, entry 0, m_text and entry 2 are written.
        const bool live = liveValues && static_cast<int32_t>(i) == m_currentProgram;
        ArchiveWriteString(archive, live ? m_text : m_programs[i]);
    }
}

void CInstPresetString::LoadChunkData(CArchive& archive, bool isPreset, int32_t) {
    const CString defaultText = GetDefaultText();
    StreamLockGuard lock;
    if (isPreset) {
        // Fills the program's entry and leaves m_text alone; a forced L2R_SetCurrentProg brings
        // the two together.
        ArchiveReadString(archive, CurrentProgramText());
        return;
    }
    // Every text takes at least its one-byte length.
    int32_t left = ReadChunkCount(archive, 1);
    // The number of programs does not change here: a record of 2 texts loaded into 4 programs
    // fills 0 and 1 and sets 2 and 3 to the default.
    for (CString& text : m_programs) {
        if (left > 0) {
            ArchiveReadString(archive, text);
            --left;
        } else {
            text = defaultText;
        }
    }
    // Texts for programs the component does not hold belong to this record.
    for (CString surplus; left > 0; --left)
        ArchiveReadString(archive, surplus);
}

void CInstPresetString::WriteText(CString& text, bool isPreset) {
    if (isPreset) {
        AppendEscapedText(text, m_text);
        return;
    }
    // Tabs stand between entries, with none after the last. Unlike the preset form, this writes
    // the stored entries, not an unsaved working text.
    for (size_t i = 0; i < m_programs.size(); ++i) {
        if (i > 0)
            text += '\t';
        AppendEscapedText(text, m_programs[i]);
    }
}

void CInstPresetString::ReadText(CString& text, bool isPreset, bool) {
    const CString defaultText = GetDefaultText();
    StreamLockGuard lock;
    if (isPreset) {
        ReadTabField(text, CurrentProgramText(), defaultText);
    } else {
        for (CString& program : m_programs)
            ReadTabField(text, program, defaultText);
    }
    // Whatever remains of the line, such as fields for programs not held here, is read and
    // dropped.
    CString rest;
    ReadLineField(text, rest, CString());
}

// Touches the stored entries only; callers that show the text must refresh m_text themselves.
void CInstPresetString::ResetToDefault(bool isPreset) {
    const CString defaultText = GetDefaultText();
    StreamLockGuard lock;
    if (isPreset) {
        CurrentProgramText() = defaultText;
        return;
    }
    std::fill(m_programs.begin(), m_programs.end(), defaultText);
}

// ---------------------------------------------------------------------------
// Stored data.

void CInstPresetString::SaveBinData(CArchive& archive) {
    // LoadBinData reads the fields in this order: count, texts, lock byte, working text, order
    // key.
    archive << static_cast<int32_t>(m_programs.size());
    for (const CString& text : m_programs)
        ArchiveWriteString(archive, text);
    archive << static_cast<BYTE>(m_locked ? 1 : 0);
    ArchiveWriteString(archive, m_text);
    archive << m_orderKey;
}

void CInstPresetString::LoadBinData(CArchive& archive, short version) {
    int32_t programs = 0;
    archive >> programs;
    // Tested before the casts below, which would turn a negative count into a huge one.
    if (programs < 0)
        throw CArchiveException(CArchiveException::badIndex);
    // Every text takes at least its one-byte length; the manager never sends
    // more programs than it numbers.
    if (programs > CInstPresetManager::kMaxPrograms || static_cast<ULONGLONG>(programs) > archive.GetBytesLeft())
        throw CArchiveException(CArchiveException::endOfFile);
    // Everything is read into locals first, so an exception halfway through the record leaves the
    // component as it was.
    std::vector<CString> stored(static_cast<size_t>(programs));
    for (CString& text : stored)
        ArchiveReadString(archive, text);
    bool locked = false;
    ArchiveReadBool(archive, locked);
    CString current;
    ArchiveReadString(archive, current);
    float orderKey = m_orderKey;
    if (version >= kPresetStringVersionFloatOrderKey) {
        archive >> orderKey;
    } else {
        int32_t key = 0;
        archive >> key;
        orderKey = static_cast<float>(key);
    }
    // The lock is needed only for this exchange, not while the archive is read.
    StreamLockGuard lock;
    m_programs = std::move(stored);
    m_locked = locked;
    m_text = current;
    m_orderKey = orderKey;
}
