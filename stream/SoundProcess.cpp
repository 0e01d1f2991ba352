/*
 * Runs four voices, one per SSE lane, with their state split between arrays on the object and lane
 * cells in the data memory. StartChannelVoice or ActivateChannel takes a lane into use,
 * ReleaseChannelVoice lets it go into its release, and RetireReleasedChannels frees it once its
 * envelopes have finished. Envelopes are steered through release records, which hold plain
 * pointers to stage cells and so must be dropped before those cells go away. When the last lane is
 * free, the process unhooks itself from engine, components and outputs and deletes itself.
 */
#include "stream/SoundProcess.h"

#include "asm/image/DataMemoryOffsets.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "engine/Synth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Read as a float this pattern is a NaN, so a global id lane holding it compares equal to no id
// from the counter.
constexpr std::int32_t kAllBits = -1;

// The same memory holds ints and floats, so cells are copied with memcpy to stay within the
// aliasing rules.
void SetIntLane(std::uint8_t* data, std::int32_t offset, int lane, std::int32_t value) {
    std::memcpy(data + offset + 4 * lane, &value, sizeof value);
}

void SetFloatLane(std::uint8_t* data, std::int32_t offset, int lane, float value) {
    std::memcpy(data + offset + 4 * lane, &value, sizeof value);
}

float GetFloatLane(const std::uint8_t* data, std::int32_t offset, int lane) {
    float value;
    std::memcpy(&value, data + offset + 4 * lane, sizeof value);
    return value;
}

void SetAllBits(float* cell) {
    const std::int32_t bits = kAllBits;
    std::memcpy(cell, &bits, sizeof bits);
}

}  // namespace

void CSoundProcess::FreeAligned::operator()(std::uint8_t* data) const {
    std::free(data);
}

float& CSoundProcess::GlobalIdCounter() {
    static float counter = 0.0f;
    return counter;
}

CSoundProcess::CSoundProcess(CSynth* engine, std::size_t dataSize) : m_engine(engine) {
    // Has to come first, because it sets m_data, which the lane writes below go through.
    SetDataSize(dataSize);
    for (int lane = 0; lane < kChannels; ++lane) {
        SetIntLane(m_data, DataMemoryOffset::kChannelGate, lane, 0);
        SetFloatLane(m_data, DataMemoryOffset::kChannelTrigger, lane, 0.0f);
        SetIntLane(m_data, DataMemoryOffset::kChannelGlobalId, lane, kAllBits);
    }
}

CSoundProcess::~CSoundProcess() {
    // Outputs that still point here must not write into freed memory.
    std::vector<CConnectorOut*> outputs;
    // Swapping leaves the member empty, so a RemoveConnector call made from within ForgetProcess
    // could not disturb the loop.
    outputs.swap(m_valueOutputs);
    for (CConnectorOut* output : outputs)
        output->ForgetProcess(this);
    for (int list = 0; list < 2 * kChannels; ++list)
        DeleteReleaseList(list);
}

void CSoundProcess::SetDataSize(std::size_t size) {
    // The fixed region is always there, whatever the layout asked for.
    const std::size_t wanted = std::max<std::size_t>(size, DataMemoryOffset::kFirstVariable);
    // Rounds up to 16 and adds 16 spare bytes: a wanted size of 100 gives 112 + 16 = 128.
    const std::size_t rounded = (wanted + 15) / 16 * 16 + 16;
    std::unique_ptr<std::uint8_t, FreeAligned> memory(static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded)));
    if (!memory)
        throw std::bad_alloc();
    std::memset(memory.get(), 0, rounded);
    // The old block goes only after the new one is allocated and zeroed, so a bad_alloc leaves the
    // process as it was. Pointers taken into the old memory are stale from here on. m_size keeps
    // the size asked for, not the larger one allocated.
    m_memory = std::move(memory);
    m_data = m_memory.get();
    m_size = size;
}

void CSoundProcess::AddComponent(CInst* component) {
    // Null and duplicates are ignored, so a component added twice is told only once when the
    // process detaches.
    if (component != nullptr && std::find(m_components.begin(), m_components.end(), component) == m_components.end())
        m_components.push_back(component);
}

void CSoundProcess::RemoveComponent(CInst* component) {
    m_components.erase(std::remove(m_components.begin(), m_components.end(), component), m_components.end());
}

void CSoundProcess::AddConnector(CConnectorOut* output) {
    if (output != nullptr && std::find(m_valueOutputs.begin(), m_valueOutputs.end(), output) == m_valueOutputs.end())
        m_valueOutputs.push_back(output);
}

void CSoundProcess::RemoveConnector(CConnectorOut* output) {
    m_valueOutputs.erase(std::remove(m_valueOutputs.begin(), m_valueOutputs.end(), output), m_valueOutputs.end());
}

void CSoundProcess::SetVoiceOwner(int channel, CInst* owner) {
    if (channel >= 0 && channel < kChannels)
        m_voiceOwners[channel] = owner;
}

CInst* CSoundProcess::GetVoiceOwner(int channel) const {
    return channel >= 0 && channel < kChannels ? m_voiceOwners[channel] : nullptr;
}

void CSoundProcess::ForgetVoiceOwner(CInst* owner) {
    // One owner may have voices in several lanes, so the scan does not stop at the first match.
    for (CInst*& laneOwner : m_voiceOwners) {
        if (laneOwner == owner)
            laneOwner = nullptr;
    }
}

void CSoundProcess::AddReleaseAddress(float* stageCell, short channel, bool firstSet, float* fastReleaseCell) {
    if (channel < 0 || channel >= kChannels || !m_collectReleaseAddresses)
        return;
    // Lists 0 to 3 are the first set and 4 to 7 the second, so channel 2 of the second set is list
    // 6. Only the first set decides when a lane may retire. The lists own their records, which
    // DeleteReleaseList frees.
    m_releaseLists[firstSet ? channel : channel + kChannels].push_back(new CReleaseAddress(stageCell, fastReleaseCell));
}

void CSoundProcess::DeleteReleaseAddresses() {
    for (int list = 0; list < 2 * kChannels; ++list)
        DeleteReleaseList(list);
}

int CSoundProcess::GetReleaseCount(int channel) const {
    if (channel < 0 || channel >= kChannels)
        return 0;
    return static_cast<int>(m_releaseLists[channel].size());
}

int CSoundProcess::FindFreeChannel() const {
    for (int channel = 0; channel < kChannels; ++channel) {
        if (m_free[channel] != 0)
            return channel;
    }
    return -1;
}

int CSoundProcess::FindChannelByVoiceId(std::int32_t id) const {
    for (int channel = 0; channel < kChannels; ++channel) {
        // Voice ids start at 0, so a search for 0 finds the lowest lane that has no id.
        if (m_voiceId[channel] == id)
            return channel;
    }
    return -1;
}

void CSoundProcess::NewGlobalId(short channel) {
    float& counter = GlobalIdCounter();
    counter += 1.0f;
    SetFloatLane(m_data, DataMemoryOffset::kChannelGlobalId, channel, counter);
    // A float counts in exact steps of 1 only up to 16777216, so the counter restarts before an
    // increment could be lost.
    if (counter > kGlobalIdWrap)
        counter = 0.0f;
}

void CSoundProcess::SetStages(short channel, float value) {
    // The cast gives both list numbers the type int, without which the braced list has no single
    // element type.
    for (int list : {static_cast<int>(channel), channel + kChannels}) {
        for (CReleaseAddress* record : m_releaseLists[list]) {
            if (record->m_stage != nullptr)
                *record->m_stage = value;
        }
    }
}

void CSoundProcess::OpenChannel(short channel) {
    // The mask stays set until the lane retires, while the gate drops on release; a releasing lane
    // therefore has its mask set and its gate clear.
    SetIntLane(m_data, DataMemoryOffset::kChannelMask, channel, kAllBits);
    SetIntLane(m_data, DataMemoryOffset::kChannelGate, channel, kAllBits);
}

// The voice's values, held and open.
void CSoundProcess::HoldChannelVoice(short channel, short note, short velocity, std::int32_t value, float pitch,
                                     float value2) {
    m_pitch[channel] = pitch;
    m_voiceValue2[channel] = value2;
    // The two flags encode three states: held 1 and free 0 is a held voice, 0 and 0 a releasing
    // one, 0 and 1 a free lane.
    m_held[channel] = 1;
    m_free[channel] = 0;
    m_velocity[channel] = velocity;
    m_voiceValue[channel] = static_cast<float>(value);
    m_note[channel] = note;
    OpenChannel(channel);
}

// The channel starts again: a new trigger count, a new global id, every stage on.
void CSoundProcess::RetriggerChannel(short channel) {
    SetFloatLane(m_data, DataMemoryOffset::kChannelTrigger, channel,
                 GetFloatLane(m_data, DataMemoryOffset::kChannelTrigger, channel) + 1.0f);
    NewGlobalId(channel);
    SetStages(channel, 1.0f);
}

void CSoundProcess::StartChannelVoice(short channel, short note, short velocity, std::int32_t value, float pitch,
                                      float value2) {
    if (channel < 0 || channel >= kChannels)
        return;
    HoldChannelVoice(channel, note, velocity, value, pitch, value2);
    RetriggerChannel(channel);
}

void CSoundProcess::UpdateChannelVoice(short channel, short note, short velocity, std::int32_t value, float pitch,
                                       float value2) {
    if (channel < 0 || channel >= kChannels)
        return;
    // Velocity 0 marks the fast-release cells of both sets and leaves note, pitch and flags
    // untouched, so the lane still counts as held.
    if (velocity == 0) {
        for (int list : {static_cast<int>(channel), channel + kChannels}) {
            for (CReleaseAddress* record : m_releaseLists[list]) {
                if (record->m_fastRelease != nullptr)
                    SetAllBits(record->m_fastRelease);
            }
        }
        return;
    }
    // Must be read before HoldChannelVoice overwrites both flags. A releasing voice starts its
    // envelopes again, while one still held takes the new values and carries on without a
    // retrigger.
    const bool wasReleasing = m_held[channel] == 0 && m_free[channel] == 0;
    HoldChannelVoice(channel, note, velocity, value, pitch, value2);
    if (!wasReleasing)
        return;
    RetriggerChannel(channel);
}

void CSoundProcess::ActivateChannel(short channel, bool addToEngine) {
    if (channel < 0 || channel >= kChannels)
        return;
    m_held[channel] = 1;
    m_free[channel] = 0;
    OpenChannel(channel);
    // The trigger count is set to 1 here rather than raised, and note, pitch, velocity and
    // envelope stages keep their values.
    SetFloatLane(m_data, DataMemoryOffset::kChannelTrigger, channel, 1.0f);
    NewGlobalId(channel);
    if (addToEngine && m_engine != nullptr) {
        StreamLockGuard streamLock;
        m_engine->AddSoundProcess(this);
    }
}

void CSoundProcess::ReleaseChannelVoice(short channel) {
    if (channel < 0 || channel >= kChannels)
        return;
    SetIntLane(m_data, DataMemoryOffset::kChannelGate, channel, 0);
    // The note is saved before it is zeroed, so m_previousNote still tells what was playing.
    m_previousNote[channel] = m_note[channel];
    m_note[channel] = 0;
    m_pitch[channel] = 0.0f;
    m_voiceValue2[channel] = 0.0f;
    m_voiceValue[channel] = 0.0f;
    m_held[channel] = 0;
    m_free[channel] = 0;
    for (int list : {static_cast<int>(channel), channel + kChannels}) {
        for (CReleaseAddress* record : m_releaseLists[list]) {
            float* stage = record->m_stage;
            // Stages such as 2.0 or 4.1 become 4.0, while 4.3 is already far enough on and stays.
            // A stage still at 1.0 is passed over here; RetireReleasedChannels moves it to 4.0
            // when it reaches that record.
            if (stage != nullptr && *stage < 4.2f && *stage != 1.0f)
                *stage = 4.0f;
        }
    }
}

void CSoundProcess::ForceChannelRelease(short channel) {
    // Acts only on a lane already in its release. Unlike ReleaseChannelVoice it also moves a stage
    // of 1.0 on to 4.0.
    if (channel < 0 || channel >= kChannels || m_held[channel] != 0 || m_free[channel] != 0)
        return;
    for (int list : {static_cast<int>(channel), channel + kChannels}) {
        for (CReleaseAddress* record : m_releaseLists[list]) {
            if (record->m_stage != nullptr && *record->m_stage < 4.0f)
                *record->m_stage = 4.0f;
        }
    }
}

void CSoundProcess::DeleteReleaseList(int list) {
    for (CReleaseAddress* record : m_releaseLists[list])
        delete record;
    m_releaseLists[list].clear();
}

void CSoundProcess::RetireReleasedChannels(std::int32_t) {
    for (short channel = 0; channel < kChannels; ++channel) {
        if (m_free[channel] != 0)
            continue;
        const bool held = m_held[channel] != 0;
        std::vector<CReleaseAddress*>& first = m_releaseLists[channel];
        bool retire = false;
        // Without envelopes there is no release to wait for, so the lane retires as soon as it is
        // not held.
        if (first.empty()) {
            retire = !held;
        } else {
            retire = true;
            // Every record has to reach 4.5 on a lane that is not held. With stages 4.6 and 2.0
            // the first passes, the second is set to 4.0 and keeps the lane. The scan stops there,
            // so records behind it wait for a later call.
            for (CReleaseAddress* record : first) {
                float* stage = record->m_stage;
                // A record without a stage cell counts as finished and cannot block the lane.
                const float value = stage != nullptr ? *stage : 4.5f;
                if (!held && value < 4.0f && stage != nullptr)
                    *stage = 4.0f;
                if (!(value >= 4.5f && !held)) {
                    retire = false;
                    break;
                }
            }
        }
        if (!retire)
            continue;
        // Puts mask, trigger and id back to their idle values, so the lane looks unused to the
        // generated code.
        SetIntLane(m_data, DataMemoryOffset::kChannelMask, channel, 0);
        SetFloatLane(m_data, DataMemoryOffset::kChannelTrigger, channel, 0.0f);
        SetIntLane(m_data, DataMemoryOffset::kChannelGlobalId, channel, kAllBits);
        if (m_voiceOwners[channel] != nullptr && m_voiceId[channel] != 0) {
            // The owner is told while the id is still in place. Outside hosted authoring mode the
            // id stays, so FindChannelByVoiceId can still match this lane.
            m_voiceOwners[channel]->OnVoiceReleased(m_voiceId[channel]);
            if (IsHostedAuthoringMode())
                m_voiceId[channel] = 0;
        }
        m_free[channel] = 1;
        DeleteReleaseList(channel);
    }
    // This may delete the object, so nothing may follow it here, and a caller must not touch the
    // process afterwards unless it knows a lane is still in use.
    if (std::all_of(m_free.begin(), m_free.end(), [](std::uint8_t isFree) { return isFree != 0; }))
        DetachAndDelete(nullptr);
}

void CSoundProcess::RebaseSamplePositions(std::uint32_t mark, std::int32_t amount) {
    // A process reached twice in one rebase is shifted once. The stored mark starts at 0, so a
    // first mark of 0 changes nothing.
    if (mark == m_rebaseMark)
        return;
    m_rebaseMark = mark;
    for (int lane = 0; lane < kChannels; ++lane) {
        std::int32_t position;
        std::memcpy(&position, m_data + DataMemoryOffset::kSamplePosition + 4 * lane, sizeof position);
        // The program subtracts in 32-bit wrapping arithmetic; so does this.
        position = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) - static_cast<std::uint32_t>(amount));
        SetIntLane(m_data, DataMemoryOffset::kSamplePosition, lane, position);
    }
}

// With an engine, the caller must hold the stream lock. The lists are swapped out before the
// callbacks, so components and outputs may take themselves off without upsetting the loops. The
// component given as except is dropped without being told, and voice owners are left to
// DetachAndDelete.
void CSoundProcess::DetachLocked(CInst* except) {
    if (m_engine != nullptr)
        m_engine->RemoveSoundProcess(this);
    std::vector<CInst*> components;
    components.swap(m_components);
    for (CInst* component : components) {
        if (component != except)
            component->OnProcessDetached(this);
    }
    std::vector<CConnectorOut*> outputs;
    outputs.swap(m_valueOutputs);
    for (CConnectorOut* output : outputs)
        output->ForgetProcess(this);
    for (int list = 0; list < 2 * kChannels; ++list)
        DeleteReleaseList(list);
}

void CSoundProcess::DetachAll(CInst* except) {
    if (m_engine == nullptr) {
        DetachLocked(except);
        return;
    }
    StreamLockGuard streamLock;
    DetachLocked(except);
}

// Ends in delete this, so the process must have been created with new. Voice owners are told after
// the detach but still under the lock, and the memory is freed only after the unlock.
void CSoundProcess::DetachAndDelete(CInst* except) {
    {
        // A process without an engine skips the lock, nothing else.
        if (m_engine != nullptr)
            LockStreamMutex();
        DetachLocked(except);
        for (int channel = 0; channel < kChannels; ++channel) {
            if (m_voiceOwners[channel] != nullptr && m_voiceId[channel] != 0)
                m_voiceOwners[channel]->OnVoiceReleased(m_voiceId[channel]);
        }
        if (m_engine != nullptr)
            UnlockStreamMutex();
    }
    delete this;
}
