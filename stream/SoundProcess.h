#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/StreamInterfaces.h"
#include "platform/mfc/Object.h"

class CConnectorOut;
class CInst;
class CSynth;

// Two float cells of one envelope instance in one channel: its stage
// (1.0 start, 4.0 and above release, 4.5 and above finished) and its
// fast-release cell.
class CReleaseAddress : public CObject {
public:
    CReleaseAddress(float* stage, float* fastRelease) : m_stage(stage), m_fastRelease(fastRelease) {}
    float* m_stage;
    float* m_fastRelease;
};

// The run-time state of one stream program: the data memory the generated
// code works on (16-byte aligned, zero-filled), four channels in the four
// SSE lanes and what ties components, value outputs and envelopes to them.
class CSoundProcess : public CObject, public ISoundProcess {
public:
    static constexpr int kChannels = 4;
    // Ids run 1 .. kGlobalIdWrap + 1, then start again at 1.
    static constexpr float kGlobalIdWrap = 16500000.0f;

    CSoundProcess(CSynth* engine, std::size_t dataSize);
    explicit CSoundProcess(std::size_t dataSize) : CSoundProcess(nullptr, dataSize) {}
    ~CSoundProcess() override;
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    // Frees the old block; throws std::bad_alloc when the new one cannot be had.
    void SetDataSize(std::size_t size);
    std::uint8_t* GetDataMemory() const { return m_data; }
    std::size_t GetDataSize() const { return m_size; }
    CSynth* GetEngine() const { return m_engine; }

    void AddComponent(CInst* component);
    // A component that goes before the process takes itself off the list.
    void RemoveComponent(CInst* component);
    // A value output whose slot lives in this memory; it is told to forget
    // the process when the process goes.
    void AddConnector(CConnectorOut* output);
    // An output that goes before the process takes itself off the list.
    void RemoveConnector(CConnectorOut* output);
    // Records nothing while m_collectReleaseAddresses is off.
    void AddReleaseAddress(float* stageCell, short channel, bool firstSet, float* fastReleaseCell);

    // Drops every lane's release records (a relink registers them anew).
    void DeleteReleaseAddresses();
    // The records of the channel's first release list.
    int GetReleaseCount(int channel) const;

    int FindFreeChannel() const;
    int FindChannelByVoiceId(std::int32_t id) const;
    void StartChannelVoice(short channel, short note, short velocity, std::int32_t value, float pitch, float value2);
    void UpdateChannelVoice(short channel, short note, short velocity, std::int32_t value, float pitch, float value2);
    void ActivateChannel(short channel, bool addToEngine);
    void ReleaseChannelVoice(short channel);
    void ForceChannelRelease(short channel);

    // ISoundProcess. A process whose four channels are all free afterwards
    // deletes itself.
    void RetireReleasedChannels(std::int32_t sampleCount) override;
    void DetachAll() override { DetachAll(nullptr); }
    void DetachAll(CInst* except);
    // Detaches, tells the voice owner of every channel's voice and deletes the process.
    void DetachAndDelete(CInst* except);

    // Moves the four voice start positions back by amount (the output's
    // counter went back as much), once per mark.
    void RebaseSamplePositions(std::uint32_t mark, std::int32_t amount);

    // Each lane reports its voice's end to the allocator that placed the
    // voice there: two allocators may share a process.
    void SetVoiceOwner(int channel, CInst* owner);
    CInst* GetVoiceOwner(int channel) const;
    // An owner that goes before the process is no longer told.
    void ForgetVoiceOwner(CInst* owner);

    // Lanes of the fixed region.
    std::int32_t* IntLanes(std::int32_t offset) const { return reinterpret_cast<std::int32_t*>(m_data + offset); }
    float* FloatLanes(std::int32_t offset) const { return reinterpret_cast<float*>(m_data + offset); }

    // The process-wide channel id counter; changed only under the stream lock.
    static float& GlobalIdCounter();

    std::array<std::int16_t, kChannels> m_note{1, 1, 1, 1};
    std::array<std::int16_t, kChannels> m_previousNote{};
    std::array<std::int32_t, kChannels> m_voiceId{};
    // Off while a pass relays through a part whose addresses must not count.
    bool m_collectReleaseAddresses = true;
    std::array<std::int16_t, kChannels> m_velocity{100, 100, 100, 100};
    std::array<float, kChannels> m_pitch{};
    std::array<float, kChannels> m_voiceValue2{};
    std::array<float, kChannels> m_voiceValue{};
    std::array<float, kChannels> m_laneNumber{};
    std::array<std::uint8_t, kChannels> m_held{};
    std::array<std::uint8_t, kChannels> m_setUp{};
    std::array<std::uint8_t, kChannels> m_free{1, 1, 1, 1};

private:
    struct FreeAligned {
        void operator()(std::uint8_t* data) const;
    };

    void OpenChannel(short channel);
    void HoldChannelVoice(short channel, short note, short velocity, std::int32_t value, float pitch, float value2);
    void RetriggerChannel(short channel);
    void NewGlobalId(short channel);
    void SetStages(short channel, float value);
    void DeleteReleaseList(int list);
    void DetachLocked(CInst* except);

    std::array<std::vector<CReleaseAddress*>, 2 * kChannels> m_releaseLists;
    std::array<CInst*, kChannels> m_voiceOwners{};
    CSynth* m_engine = nullptr;
    std::unique_ptr<std::uint8_t, FreeAligned> m_memory;
    std::uint8_t* m_data = nullptr;
    std::vector<CInst*> m_components;
    std::vector<CConnectorOut*> m_valueOutputs;
    std::size_t m_size = 0;
    std::uint32_t m_rebaseMark = 0;
};
