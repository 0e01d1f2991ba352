/*
 * Keeps the plug-in's program list, the current program and the table of host parameters, and
 * drives the preset components linked to output 0. Triggers on the inputs arrive in L2R_TriggerId,
 * which picks a handler; the handler pushes counts, programs, locks and saves through output 0 and
 * fires the other outputs. Program switches run inside an engine change bracket, which has to be
 * closed after output 5 has fired. Chunks go through the same reader twice, first to validate and
 * then to apply, and end in a program switch. Host parameter calls work only after
 * RebuildParameterTable has filled the table they index.
 */
#include "presets/InstPresetManager.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/InstPresetBase.h"
#include "presets/PresetChunk.h"

namespace {

// Positions in m_inputs. Inputs 6, 7 and 8 have no case in L2R_TriggerId; their values are pulled
// at the moment a change or a chunk needs them.
enum Input : int {
    kInProgramCount = 0,
    kInProgram = 1,
    kInName = 2,
    kInLock = 3,
    kInStore = 4,
    kInNames = 5,
    kInFlags = 6,
    kInLowestVersion = 7,
    kInHighestVersion = 8,
    kInResetCurrent = 9,
    kInResetAll = 10,
};

// Positions in m_outputs. Output 0 carries the calls to the preset components; the others are
// fired as triggers, and a receiver then reads the value back through R2L_GetInt or R2L_GetString.
enum Output : int {
    kOutPreset = 0,
    kOutProgram = 1,
    kOutName = 2,
    kOutNames = 3,
    kOutChangeBegins = 4,
    kOutChangeDone = 5,
    kOutChunkLoaded = 6,
    kOutChunkRefused = 7,
    kOutChunkVersion = 8,
};

constexpr int kNameInputLength = 24;
constexpr int kHostCodeAutomated = 2;
// Shares the value 2 with kHostCodeAutomated, but the two do not meet: this one is sent only in
// hosted authoring mode, where automation goes out as 7 instead.
constexpr int kHostCodePresetsChanged = 2;
constexpr int kHostedCodeAutomated = 7;
constexpr int kHostCodeGesture = 9;

// Both pointers lead to locals of the sending method, so the receiver has to finish with them
// before NotifyHost returns.
struct AutomationArgument {
    int32_t* index;
    float* value;
};

struct GestureArgument {
    int32_t* index;
    uint8_t* begins;
};

// Holds the global stream lock only when there is an engine.
class OptionalStreamLock {
public:
    // The choice is stored in m_held, so the destructor unlocks exactly when the constructor
    // locked.
    explicit OptionalStreamLock(bool take) : m_held(take) {
        if (m_held)
            LockStreamMutex();
    }
    ~OptionalStreamLock() {
        if (m_held)
            UnlockStreamMutex();
    }
    // A copy would unlock the mutex a second time.
    OptionalStreamLock(const OptionalStreamLock&) = delete;
    OptionalStreamLock& operator=(const OptionalStreamLock&) = delete;

private:
    bool m_held;
};

}  // namespace

// The latest claim wins: a second manager in the same module replaces the first one's reference.
void CInstPresetManager::ClaimModule() {
    if (m_parent)
        m_parent->m_presetManager = this;
}

bool CInstPresetManager::ManagesModule(const CInstCustom* module) const {
    return module != nullptr && module->m_presetManager == this;
}

// The comparison leaves the reference alone when another manager has claimed the module since. It
// also lets the destructor run this again after OnUnplug.
void CInstPresetManager::ReleaseModule() {
    if (m_parent && m_parent->m_presetManager == this)
        m_parent->m_presetManager = nullptr;
}

// Starts with one name to match the initial program count of 1. The inputs are not read here; that
// happens in OnInit, through ApplyInputs.
CInstPresetManager::CInstPresetManager(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstPresetStorage(primitiveId, synth, parent, x, y), m_names{CString("Program 1")} {
    ClaimModule();
    if (CSynth* engine = GetSynth())
        engine->AddPresetManager(this);
    NotifyHostedPresetsChanged();
    RegisterWithModule();
    QueueInitAfterLoad();
}

CInstPresetManager::~CInstPresetManager() {
    ReleaseModule();
    if (CSynth* engine = GetSynth())
        engine->RemovePresetManager(this);
    NotifyHostedPresetsChanged();
    UnregisterFromModule();
}

// ---------------------------------------------------------------------------
// Host parameters.

bool CInstPresetManager::IsParameterIndex(int32_t index) const {
    return index >= 0 && index < m_automatableCount &&
           static_cast<size_t>(index) < m_parameterTable.size();
}

// The table has one entry per value, so the plug-in-wide index finds the component directly. That
// same index is passed on unchanged, not one counted from the component's first value.
void CInstPresetManager::SetParameter(int32_t index, float value) {
    if (IsParameterIndex(index))
        m_parameterTable[static_cast<size_t>(index)]->SetParameter(index, value);
}

float CInstPresetManager::GetParameter(int32_t index) {
    return IsParameterIndex(index) ? m_parameterTable[static_cast<size_t>(index)]->GetParameter(index) : 0.0f;
}

CString CInstPresetManager::GetParameterName(int32_t index) {
    return IsParameterIndex(index) ? m_parameterTable[static_cast<size_t>(index)]->GetParamName(index) : CString();
}

CString CInstPresetManager::GetParameterDisplay(int32_t index) {
    return IsParameterIndex(index) ? m_parameterTable[static_cast<size_t>(index)]->GetParamDisplay(index)
                                   : CString();
}

CString CInstPresetManager::GetParameterLabel(int32_t index) {
    return IsParameterIndex(index) ? m_parameterTable[static_cast<size_t>(index)]->GetParamLabel(index) : CString();
}

int32_t CInstPresetManager::CountAutomatableValues() {
    int32_t count = 0;
    for (CInstPresetBase* component : GetPresetInsts()) {
        if (component->IsAutomatable())
            count += component->GetValueCount();
    }
    return count;
}

// Before a table exists the count is taken live from the components, so a host can learn the
// number of parameters although the parameter calls still refuse every index.
int32_t CInstPresetManager::GetParameterCount() {
    return m_automatableCount >= 0 ? m_automatableCount : CountAutomatableValues();
}

// Lays the components' values out in one row and records where each component starts. With
// components of 3 and 2 automatable values and one of 4 that is not, in that order, the first
// indexes are 0, 3 and 5, the table has 9 entries and the host sees 0 to 4. The host range is
// simply the front of the table, so the ordering must put automatable components first.
void CInstPresetManager::RebuildParameterTable() {
    const std::vector<CInstPresetBase*> components = GetPresetInstsByParameterOrder();
    // Closes the table to the parameter calls while the indexes and entries disagree; the real
    // count is set only as the last step.
    m_automatableCount = -1;
    int32_t total = 0;
    int32_t automatable = 0;
    for (CInstPresetBase* component : components) {
        component->SetFirstParamIndex(total);
        // A negative value count is taken as 0 here and in the fill loop below; both must treat it
        // alike or the first indexes would no longer match the table.
        const int32_t values = std::max(component->GetValueCount(), 0);
        total += values;
        if (component->IsAutomatable())
            automatable += values;
    }
    m_parameterTable.clear();
    m_parameterTable.reserve(static_cast<size_t>(total));
    for (CInstPresetBase* component : components)
        m_parameterTable.insert(m_parameterTable.end(), static_cast<size_t>(std::max(component->GetValueCount(), 0)),
                                component);
    m_automatableCount = automatable;
}

// Called by a component when one of its values moves. An index of 0xFFFFFFFF, which is -1 after
// the cast, is refused by the range test.
void CInstPresetManager::R2L_PresetFloatAutomation(uint32_t index, float value, int) {
    int32_t parameter = static_cast<int32_t>(index);
    CSynth* engine = GetSynth();
    if (!engine || !IsParameterIndex(parameter))
        return;
    AutomationArgument argument{&parameter, &value};
    engine->NotifyHost(IsHostedAuthoringMode() ? kHostedCodeAutomated : kHostCodeAutomated,
                       reinterpret_cast<intptr_t>(&argument));
}

// Tells the host that a gesture on a parameter begins (1) or ends (0), under the same index rules
// as the automation call.
void CInstPresetManager::R2L_PresetFloatAutomationRecording(uint32_t index, bool recording, int) {
    int32_t parameter = static_cast<int32_t>(index);
    CSynth* engine = GetSynth();
    if (!engine || !IsParameterIndex(parameter))
        return;
    uint8_t begins = recording ? 1 : 0;
    GestureArgument argument{&parameter, &begins};
    engine->NotifyHost(kHostCodeGesture, reinterpret_cast<intptr_t>(&argument));
}

// Stays silent while the engine is closing, and outside hosted authoring mode, where the code
// would mean automation.
void CInstPresetManager::NotifyHostedPresetsChanged() {
    CSynth* engine = GetSynth();
    if (engine && IsHostedAuthoringMode() && !IsEngineClosing())
        engine->NotifyHost(kHostCodePresetsChanged);
}

// ---------------------------------------------------------------------------
// Programs.

CString CInstPresetManager::GetProgramName(int32_t index) const {
    if (index >= 0 && static_cast<size_t>(index) < m_names.size() && !m_names[static_cast<size_t>(index)].IsEmpty())
        return m_names[static_cast<size_t>(index)];
    return FormatText("Program %d", static_cast<int64_t>(index) + 1);
}

CString CInstPresetManager::GetCurrentProgramName() const {
    return GetProgramName(m_currentProgram);
}

// Grows the list as needed. Naming index 5 in a list of 2 leaves 2 to 4 empty, and GetProgramName
// shows those by their defaults. The program count is not consulted, so names beyond it can be
// held.
void CInstPresetManager::SetProgramName(int32_t index, const CString& name) {
    if (index < 0)
        return;
    if (static_cast<size_t>(index) >= m_names.size())
        m_names.resize(static_cast<size_t>(index) + 1);
    m_names[static_cast<size_t>(index)] = name;
}

void CInstPresetManager::SetCurrentProgramName(const CString& name, bool notify) {
    if (m_currentProgram < 0)
        return;
    SetProgramName(m_currentProgram, name);
    if (notify) {
        FireOutput(kOutName);
        FireOutput(kOutNames);
    }
}

// Selecting the program that is already current is not skipped: SetChunk and OnResetAllInput rely
// on this to send the program to the components again.
void CInstPresetManager::SetCurrentProgram(int32_t index, bool notify, bool redraw) {
    // The host's index is outside input: a program the manager does not
    // hold would leave the components showing another one.
    if (index < 0 || index >= m_programCount)
        return;
    CSynth* engine = GetSynth();
    uint8_t wasChanging = 0;
    if (engine) {
        // The old value is put back at the end, not 0, so that a switch started from within
        // another one leaves the flag raised for the outer switch.
        wasChanging = engine->GetServices()->m_programChanging;
        engine->GetServices()->m_programChanging = 1;
        BeginEngineChange(notify);
    }
    // Set before output 4 fires, so its handlers already read the new index from this manager,
    // while the components are told of the switch only afterwards.
    m_currentProgram = index;
    if (notify)
        FireOutputRemembered(kOutChangeBegins);
    m_outputs[kOutPreset]->L2R_SetCurrentProg(index, true);
    if (notify) {
        FireOutputRemembered(kOutProgram);
        FireOutputRemembered(kOutName);
        // Held until the handlers of output 5 have returned, and released before the bracket
        // closes.
        OptionalStreamLock lock(engine != nullptr);
        ReleaseRebuildHold();
        FireOutputRemembered(kOutChangeDone);
    }
    if (engine) {
        EndEngineChange(notify, redraw);
        engine->GetServices()->m_programChanging = wasChanging;
    }
}

// Output 5's handlers may ask for a rebuild, which waits while the bracket's
// hold is set; the caller holds the stream lock.
void CInstPresetManager::ReleaseRebuildHold() {
    if (CSynth* engine = GetSynth())
        engine->m_rebuildSuspended = 0;
}

int32_t CInstPresetManager::PullChangeFlags() {
    return m_inputs[kInFlags]->GetInt(NewTriggerId());
}

// Flags of input 6: bit 0 keeps the host out of the change (no audio pause),
// bit 1 keeps the streams, bit 2 asks for a relink instead of a full rebuild.
void CInstPresetManager::BeginEngineChange(bool notify) {
    const int32_t flags = PullChangeFlags();
    GetSynth()->BeginChange(notify, (flags & 1) == 0, (flags & 2) == 0);
}

// Pulls the flags anew, so bit 2 counts as it stands at the end of the change, while bits 0 and 1
// were taken at its start.
void CInstPresetManager::EndEngineChange(bool changed, bool redraw) {
    const int32_t flags = PullChangeFlags();
    GetSynth()->EndChange(changed, redraw, (flags & 4) == 0);
}

void CInstPresetManager::FireOutput(int pin) {
    m_outputs[static_cast<size_t>(pin)]->SendTrigger(NewTriggerId());
}

// The id must be stored before the trigger is sent: a link can lead straight back to an input of
// this manager, and L2R_TriggerId drops only an id it already knows.
void CInstPresetManager::FireOutputRemembered(int pin) {
    const uint32_t id = NewTriggerId();
    m_lastEventId = id;
    m_outputs[static_cast<size_t>(pin)]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// Chunks.

int32_t CInstPresetManager::OwnChunkStamp() {
    CSynth* engine = GetSynth();
    if (RunMode.load() != 2 || !engine || engine->m_vendorVersion <= 0)
        return 0;
    return engine->m_vendorVersion;
}

// Without a link on input 8 there is no upper limit. An upper limit below the lower one is raised
// to it: 5 and 2 accept only stamp 5.
void CInstPresetManager::GetAcceptedStamps(int32_t& lowest, int32_t& highest) {
    lowest = std::max(m_inputs[kInLowestVersion]->GetInt(NewTriggerId()), 0);
    highest = INT32_MAX;
    if (m_inputs[kInHighestVersion]->GetLinkCount() > 0)
        highest = std::max(lowest, m_inputs[kInHighestVersion]->GetInt(NewTriggerId()));
}

// Writes the header, then either the current program's name and values or those of the whole bank.
// Passing null for data gives just the size, though the buffer is still replaced.
int32_t CInstPresetManager::GetChunk(void** data, bool isPreset) {
    CMemFile file(1024);
    {
        CArchive archive(&file, CArchive::store, 4096);
        WriteChunkHeader(archive, OwnChunkStamp());
        std::vector<CString> names;
        if (isPreset) {
            names.push_back(GetCurrentProgramName());
        } else {
            for (int32_t i = 0; i < std::min(m_programCount, kMaxPrograms); ++i)
                names.push_back(GetProgramName(i));
        }
        WriteBankChunk(archive, names, isPreset, true);
        // Closing flushes the archive's 4096-byte buffer into the file; a length read before that
        // could miss the last bytes.
        archive.Close();
    }
    const size_t size = static_cast<size_t>(file.GetLength());
    // Detach hands the memory over and leaves the file empty, so the length is read first and the
    // block must be freed here.
    BYTE* block = file.Detach();
    std::vector<uint8_t> fresh(block, block + size);
    std::free(block);
    // The earlier buffer is replaced only once the new copy is complete.
    m_chunkBuffer.swap(fresh);
    if (data)
        *data = m_chunkBuffer.data();
    return static_cast<int32_t>(size);
}

// Shared by both passes so that they apply the same tests. With limits 5 to 8 and an own stamp of
// 12, stamps 5 to 8 and 12 are taken and 9 is refused. A chunk without a header skips the range
// test.
bool CInstPresetManager::ReadChunk(CArchive& archive, std::vector<CString>& names, bool isPreset,
                                   ChunkPass pass, int32_t& programIndex) {
    int32_t stamp = 0;
    if (ReadChunkHeader(archive, stamp)) {
        int32_t lowest = 0;
        int32_t highest = 0;
        GetAcceptedStamps(lowest, highest);
        if ((stamp < lowest || stamp > highest) && stamp != OwnChunkStamp())
            return false;
    }
    programIndex = ReadBankChunk(archive, names, isPreset, pass);
    if (programIndex < 0)
        return false;
    // Only the applying pass records the version, so AcceptsChunk leaves it as it was.
    m_loadedChunkVersion = pass == ChunkPass::Apply ? stamp : m_loadedChunkVersion;
    return true;
}

// Turns a refusal, bytes that end early and a missing current program into the same false.
bool CInstPresetManager::ValidateChunk(const void* data, int32_t size, bool isPreset) {
    try {
        // CMemFile takes a non-const pointer; the archive on it only loads.
        CMemFile file(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<UINT>(size));
        CArchive archive(&file, CArchive::load, 4096);
        std::vector<CString> names;
        int32_t programIndex = 0;
        return ReadChunk(archive, names, isPreset, ChunkPass::Validate, programIndex);
    } catch (const CException&) {
        return false;
    } catch (const PresetFailure&) {
        return false;
    }
}

bool CInstPresetManager::AcceptsChunk(const void* data, int32_t size, bool isPreset) {
    return data != nullptr && size > 0 && ValidateChunk(data, size, isPreset);
}

// Names are stored only after the whole chunk has been read. A single-program chunk renames just
// the current program and leaves programToSelect alone.
bool CInstPresetManager::ApplyChunk(const void* data, int32_t size, bool isPreset, int32_t& programToSelect) {
    std::vector<CString> names;
    int32_t programIndex = 0;
    try {
        CMemFile file(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<UINT>(size));
        CArchive archive(&file, CArchive::load, 4096);
        if (!ReadChunk(archive, names, isPreset, ChunkPass::Apply, programIndex))
            return false;
    } catch (const CException&) {
        return false;
    } catch (const PresetFailure&) {
        return false;
    }
    if (isPreset) {
        if (!names.empty())
            SetProgramName(m_currentProgram, names.front());
        return true;
    }
    for (size_t i = 0; i < names.size(); ++i)
        SetProgramName(static_cast<int32_t>(i), names[i]);
    // A chunk saved on program 7 and loaded where only 4 programs exist keeps the selection the
    // caller passed in.
    if (programIndex < m_programCount)
        programToSelect = programIndex;
    return true;
}

// Refused or not, with an engine present the call ends in a program switch and a trigger on output
// 3, followed by output 6 or 7.
bool CInstPresetManager::SetChunk(const void* data, int32_t size, bool isPreset) {
    CSynth* engine = GetSynth();
    if (engine)
        ++engine->m_initDepth;
    const int32_t remembered = m_currentProgram;
    int32_t programToSelect = remembered;
    m_loadedChunkVersion = 0;
    // The whole chunk is checked before any component takes a value, so a
    // refused chunk leaves every component as it was.
    bool taken = data != nullptr && size > 0 && ValidateChunk(data, size, isPreset);
    if (taken) {
        // Covers the applying pass only; SetCurrentProgram below takes the lock itself.
        OptionalStreamLock lock(engine != nullptr);
        taken = ApplyChunk(data, size, isPreset, programToSelect);
    }
    if (!taken) {
        programToSelect = remembered;
        m_loadedChunkVersion = 0;
    }
    if (engine) {
        SetCurrentProgram(programToSelect, true, true);
        FireOutput(kOutNames);
        if (taken) {
            // Fired ahead of output 6, so the version has already gone out when the handlers of
            // the load trigger run.
            FireOutput(kOutChunkVersion);
            FireOutput(kOutChunkLoaded);
        } else {
            FireOutput(kOutChunkRefused);
        }
        --engine->m_initDepth;
        // The change bracket's own redraw came while the depth was raised.
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    }
    return taken;
}

// ---------------------------------------------------------------------------
// Inputs.

void CInstPresetManager::ApplyInputs(bool quiet) {
    if (!GetSynth())
        return;
    const int32_t count = std::max(m_inputs[kInProgramCount]->GetInt(NewTriggerId()), 1);
    m_programCount = count;
    if (count > kMaxPrograms)
        return;
    m_outputs[kOutPreset]->L2R_SetNProgs(count, false);
    const int32_t program = m_inputs[kInProgram]->GetInt(NewTriggerId());
    if (program < 0 || program >= count)
        return;
    m_currentProgram = program;
    m_outputs[kOutPreset]->L2R_SetCurrentProg(program, !quiet);
}

void CInstPresetManager::L2R_TriggerId(uint32_t id, int pin) {
    // Input 4 has its own last id, so one trigger linked to both the program input and the store
    // input runs both handlers. Among the other inputs, the same id arriving twice in a row runs
    // only the first.
    uint32_t& last = pin == kInStore ? m_lastStoreEventId : m_lastEventId;
    if (id == last)
        return;
    last = id;
    const bool lock = m_inputs[kInLock]->GetBoolean(NewTriggerId());
    switch (pin) {
        case kInProgramCount:
            OnProgramCountInput();
            break;
        case kInProgram:
            OnProgramInput();
            break;
        case kInName:
            OnNameInput();
            break;
        case kInLock:
            OnLockInput(lock);
            break;
        case kInStore:
            OnStoreInput();
            break;
        case kInNames:
            OnNamesInput();
            break;
        case kInResetCurrent:
            OnResetCurrentInput();
            break;
        case kInResetAll:
            OnResetAllInput();
            break;
        default:
            break;
    }
}

void CInstPresetManager::OnProgramCountInput() {
    if (m_inputs[kInProgramCount]->GetLinkCount() == 0)
        return;
    const int32_t count = m_inputs[kInProgramCount]->GetInt(NewTriggerId());
    const int32_t previous = m_programCount;
    m_programCount = count;
    if (count < 1 || count > kMaxPrograms || count == previous)
        return;
    // Shrinking to 4 programs while program 7 is current moves the selection to 3. The new count
    // is already in m_programCount, which SetCurrentProgram tests against.
    const int32_t clamped = std::clamp(m_currentProgram, 0, count - 1);
    m_outputs[kOutPreset]->L2R_SetNProgs(count, false);
    if (clamped != m_currentProgram)
        SetCurrentProgram(clamped, true, true);
    FireOutput(kOutProgram);
    FireOutput(kOutName);
    FireOutput(kOutNames);
    NotifyHostedPresetsChanged();
}

void CInstPresetManager::OnProgramInput() {
    if (m_inputs[kInProgram]->GetLinkCount() == 0)
        return;
    const int32_t program = m_inputs[kInProgram]->GetInt(NewTriggerId());
    if (program >= 0 && program < m_programCount && program != m_currentProgram)
        SetCurrentProgram(program, true, true);
    NotifyHostedPresetsChanged();
}

void CInstPresetManager::OnNameInput() {
    if (m_inputs[kInName]->GetLinkCount() == 0)
        return;
    const CString name = m_inputs[kInName]->GetString(NewTriggerId()).Left(kNameInputLength);
    if (m_currentProgram == -1)
        return;
    const bool differs = name != GetCurrentProgramName();
    // Stored even when the shown name is unchanged, since the match may be with a default such as
    // "Program 3" rather than a stored name. The outputs fire only if the shown name changes.
    SetProgramName(m_currentProgram, name);
    if (!differs)
        return;
    FireOutput(kOutName);
    FireOutput(kOutNames);
    NotifyHostedPresetsChanged();
}

// Going from locked to unlocked first saves the current program, and the name if input 2 is
// linked, and only then passes the unlock on. m_locked is updated last because the test needs the
// old state; a repeated unlock saves nothing.
void CInstPresetManager::OnLockInput(bool lock) {
    if (m_locked && !lock) {
        m_outputs[kOutPreset]->L2R_SaveCurrentProg();
        if (m_inputs[kInName]->GetLinkCount() > 0)
            SetCurrentProgramName(m_inputs[kInName]->GetString(NewTriggerId()), true);
    }
    m_outputs[kOutPreset]->L2R_SetLock(lock ? 1 : 0);
    m_locked = lock;
}

void CInstPresetManager::OnStoreInput() {
    m_outputs[kOutPreset]->L2R_SaveCurrentProg();
    if (m_inputs[kInName]->GetLinkCount() == 0)
        return;
    const CString name = m_inputs[kInName]->GetString(NewTriggerId());
    if (name != GetCurrentProgramName())
        SetCurrentProgramName(name, true);
}

// The list may be shorter than the program count; programs past its end show their default names.
void CInstPresetManager::OnNamesInput() {
    if (m_inputs[kInNames]->GetLinkCount() == 0)
        return;
    m_names.clear();
    SplitString(m_inputs[kInNames]->GetString(NewTriggerId()), m_names, ",", true, true);
    FireOutput(kOutName);
    FireOutput(kOutNames);
    NotifyHostedPresetsChanged();
}

// Uses the same bracket and order as SetCurrentProgram, but clears the current program in the
// components instead of selecting one.
void CInstPresetManager::OnResetCurrentInput() {
    CSynth* engine = GetSynth();
    if (engine)
        BeginEngineChange(true);
    FireOutputRemembered(kOutChangeBegins);
    m_outputs[kOutPreset]->L2R_ClearCurrentProg(true, nullptr);
    {
        OptionalStreamLock lock(engine != nullptr);
        ReleaseRebuildHold();
        FireOutputRemembered(kOutChangeDone);
    }
    if (engine)
        EndEngineChange(true, true);
    NotifyHostedPresetsChanged();
}

void CInstPresetManager::OnResetAllInput() {
    // The count is the same as before; the true flag sets this call apart from those that only
    // announce a size. The current program is then sent again.
    m_outputs[kOutPreset]->L2R_SetNProgs(m_programCount, true);
    SetCurrentProgram(m_currentProgram, true, true);
    NotifyHostedPresetsChanged();
}

// ---------------------------------------------------------------------------
// CInst operations.

void CInstPresetManager::LoadBinData(CArchive& archive, short version) {
    m_names.clear();
    // Every name takes at least its one-byte length.
    const int32_t count = CInstPresetBase::ReadChunkCount(archive, 1);
    for (int32_t i = 0; i < count; ++i) {
        CString name;
        ArchiveReadString(archive, name);
        m_names.push_back(name);
    }
    if (version > 23)
        ArchiveReadBool(archive, m_locked);
    if (version >= 64)
        ArchiveReadInt32(archive, m_programCount);
}

// Names beyond the program count are dropped: 10 names with 4 programs write 4. The current
// program is not saved; ApplyInputs takes it from input 1 on init.
void CInstPresetManager::SaveBinData(CArchive& archive) {
    const int32_t count = std::min(static_cast<int32_t>(m_names.size()), m_programCount);
    const int32_t written = std::max(count, 0);
    ArchiveWriteInt32(archive, written);
    for (int32_t i = 0; i < written; ++i)
        ArchiveWriteString(archive, m_names[static_cast<size_t>(i)]);
    archive << static_cast<BYTE>(m_locked ? 1 : 0);
    ArchiveWriteInt32(archive, m_programCount);
}

void CInstPresetManager::OnInit() {
    ApplyInputs(true);
}

// Undoes the claim and the engine registration, which OnReplug makes again; the module
// registration is handled by Unplug and Replug.
void CInstPresetManager::OnUnplug() {
    CInstPresetStorage::OnUnplug();
    ReleaseModule();
    if (CSynth* engine = GetSynth())
        engine->RemovePresetManager(this);
    NotifyHostedPresetsChanged();
}

void CInstPresetManager::OnReplug() {
    CInstPresetStorage::OnReplug();
    ClaimModule();
    if (CSynth* engine = GetSynth())
        engine->AddPresetManager(this);
    NotifyHostedPresetsChanged();
}

void CInstPresetManager::Unplug() {
    CInstPresetStorage::Unplug();
    UnregisterFromModule();
}

void CInstPresetManager::Replug() {
    CInstPresetStorage::Replug();
    RegisterWithModule();
}

// Components linked just now have not heard the count or the lock state, so both are sent again
// whenever links change.
void CInstPresetManager::OnOutputLinksChanged(int) {
    if (m_outputs[kOutPreset]->GetLinkCount() == 0)
        return;
    m_outputs[kOutPreset]->L2R_SetNProgs(m_programCount, false);
    m_outputs[kOutPreset]->L2R_SetLock(m_locked ? 1 : 0);
}

// Making a link to a reset input must not itself clear program values.
bool CInstPresetManager::TriggerOnLink(int pin) {
    return pin != kInResetCurrent && pin != kInResetAll;
}

int32_t CInstPresetManager::R2L_GetInt(uint32_t, int pin) {
    if (pin == kOutPreset || pin == kOutProgram)
        return m_currentProgram;
    if (pin == kOutChunkVersion)
        return m_loadedChunkVersion;
    return 0;
}

CString CInstPresetManager::R2L_GetString(uint32_t, int pin) {
    switch (pin) {
        case kOutPreset:
            if (m_programCount < 1)
                return "PRESET no programs";
            // Indexes here are zero-based, unlike the default names: program 2 of 8 reads "PRESET
            // prog=2/7 total=8".
            return FormatText("PRESET prog=%d/%d total=%d", m_currentProgram, m_programCount - 1, m_programCount);
        case kOutName:
            return GetCurrentProgramName();
        case kOutNames: {
            std::vector<CString> names;
            // Goes through GetProgramName, so unnamed programs appear with their defaults and the
            // text has one line per program, up to kMaxPrograms.
            for (int32_t i = 0; i < std::min(m_programCount, kMaxPrograms); ++i)
                names.push_back(GetProgramName(i));
            CString joined;
            JoinStrings(names, joined, "\r\n", false);
            return joined;
        }
        default:
            return CString();
    }
}
