/*
 * Maps voices that the host starts and stops onto voices in the graph. TriggerVoice makes a
 * record, then either takes over the channel of a sounding voice or announces a new voice at
 * output 0, where SetVoiceProcess must supply a process before that call returns. ReleaseVoice
 * ends a voice or gives its channel to one that was put aside. The records, the list of playing
 * voices and the list of pending ones are shared state, changed under the stream lock, and a
 * listed voice must have a record.
 */
#include "stream/InstFPVoices.h"

#include <algorithm>
#include <limits>

#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "stream/SoundProcess.h"

namespace {

// Pins of the catalogue entry.
constexpr int kLimitInput = 1;
// When set, a voice stolen at the limit waits in m_pending instead of being ended.
constexpr int kKeepStolenInput = 2;
// Chooses whether a steal is relayed as a voice start or as an update.
constexpr int kStealStartsInput = 3;
// The same choice for a pending voice that gets a channel back.
constexpr int kPendingStartsInput = 4;
// When set, a repeated key gets a new voice instead of taking over the old one's channel.
constexpr int kRetriggerInput = 5;

bool Contains(const std::vector<int32_t>& list, int32_t voice) {
    return std::find(list.begin(), list.end(), voice) != list.end();
}

}  // namespace

CInstFPVoices::CInstFPVoices(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), m_engine(engine) {
    Register();
}

CInstFPVoices::~CInstFPVoices() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    // Unregister takes the stream lock again, so the lock must allow nesting on one thread.
    Unregister();
    // Processes that outlive the component must not call it.
    for (auto& [voice, record] : m_records) {
        if (record.process == nullptr)
            continue;
        record.process->RemoveComponent(this);
        record.process->ForgetVoiceOwner(this);
    }
}

CString CInstFPVoices::GetHelpText() {
    return "Receives the voices that the host plays and hands them to the poly sections downstream.";
}

CString CInstFPVoices::GetTitle() {
    return "Host Voices";
}

void CInstFPVoices::Register() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    // The engine holds one such component: the last to register replaces the earlier one.
    m_engine->m_fpVoices = this;
}

void CInstFPVoices::Unregister() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    // Another component may have registered since; its entry must stay.
    if (m_engine->m_fpVoices == this)
        m_engine->m_fpVoices = nullptr;
}

void CInstFPVoices::OnUnplug() {
    Unregister();
    CInst::OnUnplug();
}

void CInstFPVoices::OnReplug() {
    Register();
}

void CInstFPVoices::OnInit() {
    CInst::OnInit();
    Register();
}

// A level of 0.5 gives 63.5 + 0.5 = velocity 64, and 1.0 gives 127.5, cut to 127. Pitch 0 cents
// becomes 72, and -1200 becomes 60. The clamp comes before the cast because converting an
// out-of-range float to an integer is undefined; not-a-number fails the comparison and gives 0.
CInstFPVoices::VoiceValues CInstFPVoices::ValuesOf(const HostVoiceParameters& parameters) {
    const float level = parameters.level * 127.0f + 0.5f;
    // The host's level may lie outside 0 .. 1 (or be no number at all).
    const float velocity = level >= 0.0f ? std::min(level, 127.0f) : 0.0f;
    return {parameters.pitchCents / 100.0f + 72.0f, parameters.tag, static_cast<uint8_t>(velocity)};
}

int32_t CInstFPVoices::NewRecord(const HostVoiceParameters& parameters, int32_t handle) {
    do {
        // Wraps to 1, since 0 means no voice to the callers; ids still in use are skipped.
        m_lastVoice = m_lastVoice == std::numeric_limits<int32_t>::max() ? 1 : m_lastVoice + 1;
    } while (m_records.count(m_lastVoice) != 0);
    VoiceRecord& record = m_records[m_lastVoice];
    record.handle = handle;
    record.parameters = parameters;
    return m_lastVoice;
}

CInstFPVoices::VoiceRecord* CInstFPVoices::Find(int32_t voice) {
    auto found = m_records.find(voice);
    return found == m_records.end() ? nullptr : &found->second;
}

const CInstFPVoices::VoiceRecord* CInstFPVoices::FindRecord(int32_t voice) const {
    auto found = m_records.find(voice);
    return found == m_records.end() ? nullptr : &found->second;
}

// Compares keys exactly and sees only live voices in m_voices, so pending, releasing and finished
// ones do not match. Returns 0 for no match.
int32_t CInstFPVoices::FindVoiceByKey(float key) const {
    for (int32_t voice : m_voices) {
        const VoiceRecord& record = m_records.at(voice);
        if (record.state == kLive && record.parameters.matchKey == key)
            return voice;
    }
    return 0;
}

void CInstFPVoices::TakeChannel(int32_t from, int32_t to) {
    VoiceRecord* old = Find(from);
    VoiceRecord* taker = Find(to);
    if (old == nullptr || taker == nullptr)
        return;
    taker->process = old->process;
    taker->channel = old->channel;
    // The process must carry the new id, or it would go on naming the old voice for this channel.
    if (taker->process != nullptr && taker->channel >= 0 && taker->channel < CSoundProcess::kChannels)
        taker->process->m_voiceId[taker->channel] = to;
    old->process = nullptr;
    old->channel = -1;
}

// Needs the record for the host's handle, so it must be called before Delete.
void CInstFPVoices::EndAtHost(int32_t voice) {
    const VoiceRecord* record = Find(voice);
    if (record != nullptr && m_shell != nullptr)
        m_shell->EndVoice(record->handle, 0);
}

void CInstFPVoices::Delete(int32_t voice) {
    std::erase(m_voices, voice);
    std::erase(m_pending, voice);
    m_records.erase(voice);
}

void CInstFPVoices::RelayStart(bool start, int32_t voice, const VoiceValues& values) {
    if (GetOutputCount() == 0)
        return;
    if (start)
        m_outputs[0]->L2R_NoteVoiceStart(NewTriggerId(), voice, values.pitch, 0.0f, values.tag, values.velocity);
    else
        m_outputs[0]->L2R_NoteVoiceUpdate(NewTriggerId(), voice, values.pitch, 0.0f, values.tag, values.velocity);
}

int32_t CInstFPVoices::TriggerVoice(const HostVoiceParameters& parameters, int32_t handle) {
    StreamLockGuard streamLock;
    const uint32_t id = NewTriggerId();
    const int32_t limit = GetInputCount() > kLimitInput ? m_inputs[kLimitInput]->GetInt(id) : 0;
    auto flag = [this, id](int pin) { return GetInputCount() > pin && m_inputs[pin]->GetBoolean(id); };
    const int32_t voice = NewRecord(parameters, handle);
    const VoiceValues values = ValuesOf(parameters);
    if (m_engine != nullptr)
        m_engine->AllowAudioReset();
    const int32_t same = FindVoiceByKey(parameters.matchKey);
    if (same != 0 && flag(kRetriggerInput)) {
        // The old voice gets an update with velocity 0, and the new one then goes through the
        // normal start below.
        RelayStart(false, same, {values.pitch, values.tag, 0});
    } else if (same != 0) {
        // Relayed under the old id, which the channel still carries until TakeChannel. The old
        // voice stays listed as finished, so the next lookup of this key finds the new one.
        RelayStart(true, same, values);
        TakeChannel(same, voice);
        Find(same)->state = kFinished;
        m_voices.push_back(voice);
        return voice;
    }
    // Zero or less means no limit. With a limit of 4 and 4 listed voices, the one listed longest
    // gives way.
    if (limit > 0 && static_cast<int32_t>(m_voices.size()) >= limit) {
        const int32_t oldest = m_voices.front();
        VoiceRecord& stolen = *Find(oldest);
        if (stolen.process != nullptr) {
            RelayStart(flag(kStealStartsInput), oldest, values);
            TakeChannel(oldest, voice);
            if (flag(kKeepStolenInput) && stolen.state != kReleasing) {
                // Kept as live so that it can match its key again once ReleaseVoice has moved it
                // back to m_voices.
                stolen.state = kLive;
                std::erase(m_voices, oldest);
                m_pending.push_back(oldest);
            } else {
                EndAtHost(oldest);
                Delete(oldest);
            }
            m_voices.push_back(voice);
            return voice;
        }
        // Without a process there is no channel to take over, so the old voice ends and the new
        // one starts afresh.
        EndAtHost(oldest);
        Delete(oldest);
    }
    m_voices.push_back(voice);
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_NoteVoiceNew(NewTriggerId(), voice, values.pitch, 0.0f, values.tag, values.velocity, this);
    // Looked up again because the call downstream may have removed the record. If no process took
    // the voice, it is dropped and the host gets 0.
    const VoiceRecord* started = Find(voice);
    if (started != nullptr && started->process != nullptr)
        return voice;
    Delete(voice);
    return 0;
}

void CInstFPVoices::ReleaseVoice(int32_t voice) {
    {
        StreamLockGuard streamLock;
        if (Contains(m_pending, voice)) {
            EndAtHost(voice);
            Delete(voice);
        } else if (Contains(m_voices, voice) && m_pending.empty()) {
            Find(voice)->state = kReleasing;
            if (GetOutputCount() > 0)
                m_outputs[0]->L2R_NoteVoiceRelease(NewTriggerId(), voice);
        } else if (Contains(m_voices, voice)) {
            // The voice put aside last returns first: if A and then B were stolen, releasing C
            // gives its channel to B.
            const int32_t waiting = m_pending.back();
            m_pending.pop_back();
            const bool start = GetInputCount() > kPendingStartsInput &&
                               m_inputs[kPendingStartsInput]->GetBoolean(NewTriggerId());
            RelayStart(start, voice, ValuesOf(Find(waiting)->parameters));
            TakeChannel(voice, waiting);
            EndAtHost(voice);
            Delete(voice);
            m_voices.push_back(waiting);
        } else {
            QueueStreamMessage("Releasing a free voice");
            EndAtHost(voice);
            Delete(voice);
        }
    }
    // Called after the inner block has ended, so this method's lock is no longer held.
    FlushStreamMessages();
}

// Drops the voice without telling the host, unlike ReleaseVoice.
void CInstFPVoices::KillVoice(int32_t voice) {
    StreamLockGuard streamLock;
    Delete(voice);
}

void CInstFPVoices::SetVoiceProcess(CSoundProcess* process, int channel, int32_t voice) {
    StreamLockGuard streamLock;
    VoiceRecord* record = Find(voice);
    if (record == nullptr || process == nullptr || channel < 0 || channel >= CSoundProcess::kChannels)
        return;
    record->process = process;
    record->channel = static_cast<int16_t>(channel);
    // Joins the process's components so that it can report its end through OnProcessDetached; the
    // destructor undoes this.
    process->AddComponent(this);
}

void CInstFPVoices::ReleaseAllVoices() {
    StreamLockGuard streamLock;
    if (m_engine != nullptr && m_engine->m_tearingDown != 0) {
        // The host is told first, since EndAtHost reads the records that are cleared below.
        for (int32_t voice : m_voices)
            EndAtHost(voice);
        for (int32_t voice : m_pending)
            EndAtHost(voice);
        m_voices.clear();
        m_pending.clear();
        m_records.clear();
        return;
    }
    // Walks a copy, so the loop stays valid even if handling a voice changes m_voices.
    for (int32_t voice : std::vector<int32_t>(m_voices))
        OnVoiceReleased(voice);
}

void CInstFPVoices::OnVoiceReleased(int voice) {
    StreamLockGuard streamLock;
    // The voice stays listed and still counts towards the limit, but its key no longer matches.
    if (VoiceRecord* record = Find(voice))
        record->state = kFinished;
}

// Every record on the process loses it: the process is going away.
void CInstFPVoices::OnProcessDetached(CSoundProcess* process) {
    StreamLockGuard streamLock;
    for (auto& [voice, record] : m_records) {
        if (record.process != process)
            continue;
        // The voice itself stays listed; if it is later the oldest at the limit, TriggerVoice ends
        // it instead of taking its channel.
        record.process = nullptr;
        record.channel = -1;
    }
}
