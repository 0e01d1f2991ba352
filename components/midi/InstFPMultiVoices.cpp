/*
 * Turns one host voice call into several sounding rows, one per matching zone, and stays within a
 * voice limit by taking lanes from the rows at the front of the list. TriggerVoice creates the
 * rows, SetVoiceProcess gives each its process and lane while the start call is still running, and
 * ReleaseVoice either releases those lanes or hands them to rows that lost theirs. Rows leave
 * through FreeRow, which tells the shell once a handle is empty, or through DropRow, which stays
 * silent. Changes to the tables happen under the stream lock, which is taken again by calls that
 * arrive while a trigger holds it.
 */
#include "components/midi/InstFPMultiVoices.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "components/midi/VoiceIds.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "stream/SoundProcess.h"

namespace {

// Pins of the catalogue entry.
constexpr int kLimitInput = 0;
constexpr int kFirstZoneInput = 1;
constexpr int kLastZoneInput = 4;
constexpr int kRememberStolenInput = 5;
constexpr int kStealAttacksInput = 6;
constexpr int kHandBackAttacksInput = 7;
constexpr int kRestrikeReleaseInput = 8;

bool Contains(const std::vector<int32_t>& list, int32_t row) {
    return std::find(list.begin(), list.end(), row) != list.end();
}

// level × 127 + 0.5 truncated, low 8 bits; a level beyond the integers (or
// no number at all) must not reach the conversion.
uint8_t VelocityOf(float level) {
    // A level of 0.8 gives 101.6 + 0.5 = 102.1, so 102, and 1.0 gives 127. Past the byte range the
    // value wraps: 2.1 gives 267, whose low 8 bits are 11.
    const double scaled = static_cast<double>(level) * 127.0 + 0.5;
    if (!std::isfinite(scaled) || scaled <= std::numeric_limits<int32_t>::min() ||
        scaled >= std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

}  // namespace

CInstFPMultiVoices::CInstFPMultiVoices(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstFPVoices(id, engine, parent, x, y) {}

CInstFPMultiVoices::~CInstFPMultiVoices() {
    if (GetSynth() == nullptr)
        return;
    StreamLockGuard streamLock;
    // Processes that outlive the component must not call it.
    for (auto& [id, row] : m_rows) {
        if (row.process == nullptr)
            continue;
        row.process->RemoveComponent(this);
        row.process->ForgetVoiceOwner(this);
    }
}

CString CInstFPMultiVoices::GetHelpText() {
    return "";
}

CString CInstFPMultiVoices::GetTitle() {
    return "";
}

void CInstFPMultiVoices::OnInit() {
    CInstFPVoices::OnInit();
    for (int pin = kFirstZoneInput; pin <= kLastZoneInput; ++pin)
        ReadZones(pin);
}

void CInstFPMultiVoices::L2R_TriggerId(uint32_t, int pin) {
    // Only the zone lists are cached on a trigger; the limit and the flags are read from their
    // inputs at the moment they are needed.
    if (pin >= kFirstZoneInput && pin <= kLastZoneInput)
        ReadZones(pin);
}

void CInstFPMultiVoices::ReadZones(int pin) {
    if (pin >= GetInputCount())
        return;
    // The list is fetched before the lock is taken. Storing it needs the lock because TriggerVoice
    // matches against m_zones under it. Pins 1 to 4 fill lists 0 to 3.
    const std::vector<int32_t>* values = m_inputs[pin]->GetIntArray(NewTriggerId());
    StreamLockGuard streamLock;
    m_zones.Set(pin - kFirstZoneInput, values);
}

bool CInstFPMultiVoices::ReadFlag(int pin) {
    // An input the component does not have reads as false.
    return pin < GetInputCount() && m_inputs[pin]->GetBoolean(NewTriggerId());
}

CInstFPMultiVoices::Values CInstFPMultiVoices::ValuesOf(const HostVoiceParameters& parameters) {
    // Zero cents is pitch 72, and -1200 cents is -12 + 72 = 60.
    return {parameters.pitchCents / 100.0f + 72.0f, static_cast<float>(parameters.tag), VelocityOf(parameters.level)};
}

CInstFPMultiVoices::Row* CInstFPMultiVoices::Find(int32_t row) {
    auto found = m_rows.find(row);
    return found == m_rows.end() ? nullptr : &found->second;
}

const CInstFPMultiVoices::Row* CInstFPMultiVoices::FindRow(int32_t row) const {
    auto found = m_rows.find(row);
    return found == m_rows.end() ? nullptr : &found->second;
}

const CInstFPMultiVoices::Handle* CInstFPMultiVoices::FindHandle(int32_t handle) const {
    auto found = m_handles.find(handle);
    return found == m_handles.end() ? nullptr : &found->second;
}

int32_t CInstFPMultiVoices::NewHandle(int32_t hostTag) {
    // Ids run from 1 and wrap from 2147483647 back to 1, skipping those still in the table. Zero
    // is never issued, so it can stand for "no handle" in rows and in answers to the shell.
    do {
        m_lastHandle = m_lastHandle == std::numeric_limits<int32_t>::max() ? 1 : m_lastHandle + 1;
    } while (m_handles.count(m_lastHandle) != 0);
    m_handles[m_lastHandle].hostTag = hostTag;
    return m_lastHandle;
}

// Row ids share the MIDI allocators' counter: lanes of a shared process
// never see two voices with one id.
int32_t CInstFPMultiVoices::NewRow(const HostVoiceParameters& parameters, int32_t zone, int32_t handle) {
    int32_t id = 0;
    // Zero, negative values and ids still in the table are passed over.
    do {
        id = static_cast<int32_t>(NewMidiVoiceId());
    } while (id <= 0 || m_rows.count(id) != 0);
    Row& row = m_rows[id];
    row.parameters = parameters;
    row.zone = zone;
    row.handle = handle;
    // The handle must already exist, or this lookup would create an empty one. The caller adds the
    // row to m_voiceList itself.
    m_handles[handle].rows.push_back(id);
    return id;
}

void CInstFPMultiVoices::TakeLane(Row& from, int32_t to) {
    Row* taker = Find(to);
    if (taker == nullptr)
        return;
    // The taker gets whatever the giver had, including no process at all. The lane is then renamed
    // to the taker's id, and the giver is left without a lane, so freeing it later does not touch
    // the sound.
    taker->process = from.process;
    taker->lane = from.lane;
    if (taker->process != nullptr && taker->lane >= 0 && taker->lane < CSoundProcess::kChannels)
        taker->process->m_voiceId[static_cast<std::size_t>(taker->lane)] = to;
    from.process = nullptr;
    from.lane = -1;
}

void CInstFPMultiVoices::DropRow(int32_t id) {
    std::erase(m_voiceList, id);
    std::erase(m_stolenList, id);
    Row* row = Find(id);
    if (row == nullptr)
        return;
    // The row is erased last because its handle field is still needed to find the handle. A row
    // with handle 0 finds none and is simply removed.
    auto handle = m_handles.find(row->handle);
    if (handle != m_handles.end())
        std::erase(handle->second.rows, id);
    m_rows.erase(id);
}

void CInstFPMultiVoices::FreeRow(int32_t id) {
    Row* row = Find(id);
    if (row == nullptr)
        return;
    // DropRow destroys the row, so the handle id is copied first.
    const int32_t handleId = row->handle;
    DropRow(id);
    // A killed handle's rows tell nothing: the host already ended that voice.
    auto handle = m_handles.find(handleId);
    if (handle == m_handles.end() || !handle->second.rows.empty() || GetHostShell() == nullptr)
        return;
    const CSynth* engine = GetSynth();
    // The handle stays in the table after the shell has been told; KillVoice is what removes it.
    // The second argument is 0 while the engine is tearing down and 1 otherwise.
    GetHostShell()->EndVoice(handle->second.hostTag, engine != nullptr && engine->m_tearingDown != 0 ? 0 : 1);
}

void CInstFPMultiVoices::SendStart(bool attack, int32_t row, const Values& values, int32_t zone) {
    if (GetOutputCount() == 0)
        return;
    // Both calls carry the same values. The caller's flag decides whether the lane gets a new
    // start or only an update.
    if (attack)
        m_outputs[0]->L2R_NoteVoiceStart(NewTriggerId(), row, values.pitch, values.second, zone, values.velocity);
    else
        m_outputs[0]->L2R_NoteVoiceUpdate(NewTriggerId(), row, values.pitch, values.second, zone, values.velocity);
}

int32_t CInstFPMultiVoices::TriggerVoice(const HostVoiceParameters& parameters, int32_t hostTag) {
    int32_t handle = 0;
    {
        const int64_t limit = GetInputCount() > kLimitInput ? m_inputs[kLimitInput]->GetInt(NewTriggerId()) : 0;
        const Values values = ValuesOf(parameters);
        const bool restrike = ReadFlag(kRestrikeReleaseInput);
        StreamLockGuard streamLock;
        if (CSynth* engine = GetSynth())
            engine->AllowAudioReset();
        // One entry per matching zone. The reference stays valid through the trigger because
        // ReadZones needs the same lock to replace a list.
        const std::vector<int32_t>& zones = m_zones.AllMatches(values.pitch, static_cast<float>(values.velocity));
        const auto zoneCount = static_cast<int64_t>(zones.size());

        if (restrike) {
            // Rows already sounding with the same match key get an update with velocity 0 before
            // the new rows start.
            std::vector<int32_t> same;
            for (int32_t id : m_voiceList) {
                if (m_rows.at(id).parameters.matchKey == parameters.matchKey)
                    same.push_back(id);
            }
            const auto count = static_cast<int64_t>(m_voiceList.size());
            const int64_t room = limit - count;
            bool otherFirst = false;
            // Looks at the rows the coming steals would take. With limit 4, 3 rows playing and 2
            // zones, 3 - 4 + 2 = 1, so only the front row is examined.
            for (int64_t i = 0; i < count - limit + zoneCount && i < count; ++i)
                otherFirst = otherFirst || m_rows.at(m_voiceList[static_cast<std::size_t>(i)]).parameters.matchKey !=
                                               parameters.matchKey;
            // The update is skipped when some rows must be stolen and all of those already have
            // this key, since they are about to be reused anyway. It is sent when everything fits,
            // when the limit is already exceeded, or when a row of another key is among the
            // victims.
            if (!same.empty() && (room < 0 || room >= zoneCount || otherFirst)) {
                for (int32_t id : same)
                    SendStart(false, id, {values.pitch, values.second, 0}, m_rows.at(id).zone);
            }
        }

        std::size_t next = 0;
        // While there is room, each zone starts a fresh voice. The handle is made with the first
        // row, so a call that matches no zone creates none.
        for (; next < zones.size() && static_cast<int64_t>(m_voiceList.size()) < limit; ++next) {
            if (handle == 0)
                handle = NewHandle(hostTag);
            const int32_t id = NewRow(parameters, zones[next], handle);
            m_voiceList.push_back(id);
            if (GetOutputCount() > 0)
                m_outputs[0]->L2R_NoteVoiceNew(NewTriggerId(), id, values.pitch, values.second, zones[next],
                                               values.velocity, this);
            // The row is looked up again because OnVoiceReleased may have dropped it during the
            // call. A row left without a process was refused and is removed without telling the
            // host.
            const Row* placed = Find(id);
            if (placed == nullptr || placed->process == nullptr)
                DropRow(id);
        }
        // The remaining zones each take the lane of the front row, so the number of playing rows
        // does not grow. With an empty list there is nothing to steal and the zones are left out.
        for (; next < zones.size() && !m_voiceList.empty(); ++next) {
            const int32_t victimId = m_voiceList.front();
            if (handle == 0)
                handle = NewHandle(hostTag);
            // The new row joins its handle before the victim is freed. When one call has more
            // zones than the limit, it steals from itself, and this order keeps its handle from
            // looking finished.
            const int32_t id = NewRow(parameters, zones[next], handle);
            Row& victim = m_rows.at(victimId);
            if (victim.process == nullptr)
                QueueStreamMessage("Stolen note with no process");
            // Sent under the victim's id while the lane still carries that id; TakeLane renames it
            // afterwards.
            SendStart(ReadFlag(kStealAttacksInput), victimId, values, zones[next]);
            TakeLane(victim, id);
            // A remembered victim keeps its row and waits in m_stolenList for a lane. A row
            // already releasing has nothing to come back to, so it is freed.
            if (ReadFlag(kRememberStolenInput) && victim.state != kReleasing) {
                victim.state = kLive;
                m_voiceList.erase(m_voiceList.begin());
                m_stolenList.push_back(victimId);
            } else {
                FreeRow(victimId);
            }
            m_voiceList.push_back(id);
        }
        // If every row was refused, the handle is removed and the shell gets 0 instead of an id
        // with nothing behind it.
        auto made = m_handles.find(handle);
        if (made != m_handles.end() && made->second.rows.empty()) {
            m_handles.erase(made);
            handle = 0;
        }
    }
    // Messages queued under the lock are flushed only after its scope has ended.
    FlushStreamMessages();
    return handle;
}

void CInstFPMultiVoices::ReleaseVoice(int32_t handleId) {
    if (handleId == 0)
        return;
    {
        StreamLockGuard streamLock;
        auto found = m_handles.find(handleId);
        if (found == m_handles.end())
            return;
        found->second.released = true;
        if (found->second.rows.empty()) {
            QueueStreamMessage("Releasing a free voice");
            if (GetHostShell() != nullptr)
                GetHostShell()->EndVoice(found->second.hostTag, 1);
        } else {
            // The lists change as rows are freed: walk a copy.
            const std::vector<int32_t> rows = found->second.rows;
            // Waiting rows of this handle go first, so the loop below cannot hand a lane back to a
            // note that is itself being released.
            for (int32_t id : rows) {
                if (Contains(m_stolenList, id))
                    FreeRow(id);
            }
            const bool handBackAttacks = ReadFlag(kHandBackAttacksInput);
            for (int32_t id : rows) {
                Row* row = Find(id);
                if (row == nullptr)
                    continue;
                // With nobody waiting, the row keeps its lane and is asked to release; it stays in
                // the table until OnVoiceReleased or a steal frees it.
                if (m_stolenList.empty()) {
                    row->state = kReleasing;
                    if (GetOutputCount() > 0)
                        m_outputs[0]->L2R_NoteVoiceRelease(NewTriggerId(), id);
                    continue;
                }
                // The row stolen last returns first. With 7 and 9 waiting, releasing row 12 puts 9
                // on its lane with 9's own pitch, velocity and zone.
                const int32_t waiting = m_stolenList.back();
                m_stolenList.pop_back();
                const Row& taker = m_rows.at(waiting);
                SendStart(handBackAttacks, id, ValuesOf(taker.parameters), taker.zone);
                TakeLane(*row, waiting);
                // A returned row goes to the front of the list, so it is the next to be stolen.
                m_voiceList.insert(m_voiceList.begin(), waiting);
                FreeRow(id);
            }
        }
    }
    FlushStreamMessages();
}

// The rows play on until they finish, but no longer name the handle.
void CInstFPMultiVoices::KillVoice(int32_t handleId) {
    StreamLockGuard streamLock;
    auto found = m_handles.find(handleId);
    if (found == m_handles.end())
        return;
    for (int32_t id : found->second.rows) {
        // With handle 0, FreeRow finds no handle later and does not call EndVoice for a voice the
        // shell has given up.
        if (Row* row = Find(id))
            row->handle = 0;
    }
    m_handles.erase(found);
}

void CInstFPMultiVoices::SetVoiceProcess(CSoundProcess* process, int channel, int32_t voice) {
    StreamLockGuard streamLock;
    Row* row = Find(voice);
    if (row == nullptr || process == nullptr || channel < 0 || channel >= CSoundProcess::kChannels)
        return;
    row->process = process;
    row->lane = static_cast<int16_t>(channel);
    // Registered with the process, which the destructor undoes for rows that still have one.
    process->AddComponent(this);
}

void CInstFPMultiVoices::ReleaseAllVoices() {
    StreamLockGuard streamLock;
    // FreeRow takes the id out of the list, which ends the loop. This relies on every listed id
    // having a row.
    while (!m_voiceList.empty())
        FreeRow(m_voiceList.front());
    while (!m_stolenList.empty())
        FreeRow(m_stolenList.front());
}

// A row that was never placed is the poly section refusing it while it is
// being started: the trigger drops it without a word to the host.
void CInstFPMultiVoices::OnVoiceReleased(int voice) {
    StreamLockGuard streamLock;
    const Row* row = Find(voice);
    if (row == nullptr)
        return;
    // Stolen rows have no process either, so membership of m_stolenList tells them from rows that
    // were never placed.
    if (row->process == nullptr && !Contains(m_stolenList, voice))
        DropRow(voice);
    else
        FreeRow(voice);
}

void CInstFPMultiVoices::OnProcessDetached(CSoundProcess* process) {
    StreamLockGuard streamLock;
    for (auto& [id, row] : m_rows) {
        if (row.process != process)
            continue;
        // The row stays in its list without a lane, and no pointer to the departing process is
        // kept.
        row.process = nullptr;
        row.lane = -1;
    }
}
