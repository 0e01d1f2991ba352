// Poly sections for tests: a start point that calls the end-point operations
// directly, and helpers to read the main and the voices' memory.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "base/StreamLock.h"
#include "stream/InstStreamPolyToMonoBase.h"
#include "stream/PolyInitRecord.h"
#include "tests/stream/StreamRig.h"

namespace polytest {

using streamtest::Rig;
using streamtest::TestStream;

// Primitive ids of the end points.
constexpr int kSum = 8;
constexpr int kPackedSum = 1173;
constexpr int kMaximum = 1113;
constexpr int kPackedMaximum = 1175;
constexpr int kMinimum = 1112;
constexpr int kPackedMinimum = 1174;
constexpr int kHop = 1165;
constexpr int kSelective = 1177;
constexpr int kImpulse = 36;
constexpr int kEnvelope = 481;
constexpr int kMonoToPoly = 1167;
constexpr int kHostVoices = 486;
constexpr int kAssemblerCode = 22;

// Outputs 0, 1 and 2 (Poly) are the voices' frequency, note and velocity
// slots. Every rebuild collects the end points downstream and has them
// compile; the processes it makes stay off the engine's list, so only the
// test decides when a lane runs.
class TestStartPoint : public CInstStreamBase, public IPolyStreamStartPoint {
public:
    TestStartPoint(CSynth* engine, CInstCustom* parent)
        : CInstStreamBase(0, engine, parent, 0, 0), IPolyStreamStartPoint(engine) {
        for (int i = 0; i < 3; ++i) {
            auto pin = std::make_unique<CConnectorOut>(this, i, 0, 0);
            pin->SetType(ConnectorType::Poly);
            m_outputs.push_back(std::move(pin));
        }
        Subscribe();
    }
    ~TestStartPoint() override {
        Unsubscribe();
        DeleteSoundProcesses();
    }

    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override {
        CInstStreamBase::R2L_InitSound(id, target, pin);
        if (target == nullptr || m_outOffsets.size() < 3)
            return;
        target->frequencyOffset = m_outOffsets[0];
        target->noteOffset = m_outOffsets[1];
        target->velocityOffset = m_outOffsets[2];
    }
    void OnStreamProgramBuilt(uint32_t passId) override {
        m_endPoints.clear();
        for (auto& output : m_outputs)
            output->L2R_GetPolyStreamEndPoints(passId, m_endPoints);
        std::erase_if(m_endPoints, [this](IPolyStreamEndPoint* endPoint) { return !endPoint->SetStartPoint(this); });
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->CompileAndInit(passId, nullptr);
    }
    void DeleteSoundProcesses() override {
        StreamLockGuard streamLock;
        while (!m_processes.empty()) {
            CSoundProcess* process = m_processes.back();
            m_processes.pop_back();
            process->DetachAndDelete(this);
        }
    }
    void OnProcessDetached(CSoundProcess* process) override { std::erase(m_processes, process); }

    // A process of the end points' size, attached to all of them.
    CSoundProcess* NewProcess() {
        StreamLockGuard streamLock;
        int32_t size = DataMemoryOffset::kFirstVariable;
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            size = std::max(size, endPoint->GetDataSize());
        auto* process = new CSoundProcess(GetSynth(), size);
        std::fill_n(process->IntLanes(DataMemoryOffset::kIsPolyProcess), 4, -1);
        m_processes.push_back(process);
        process->AddComponent(this);
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->AttachProcess(process);
        return process;
    }
    // A held voice on the lane, set up as an allocator does.
    void StartVoice(CSoundProcess* process, int lane, short note, short velocity) {
        StreamLockGuard streamLock;
        process->StartChannelVoice(static_cast<short>(lane), note, velocity, 0, 0.0f, 0.0f);
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->StartVoiceLane(NewTriggerId(), process, lane);
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->InitLane(NewTriggerId(), process, lane);
    }

    std::vector<IPolyStreamEndPoint*> m_endPoints;
    std::vector<CSoundProcess*> m_processes;
};

// A rig with the host output, a test start point and helpers.
class PolyRig : public Rig {
public:
    PolyRig() {
        m_engine.AddHostAudioInput(0);
        m_engine.AddHostAudioOutput(0);
        m_start = Add(new TestStartPoint(&m_engine, Top()));
    }
    // One more host output channel; its index.
    int AddOutputChannel() {
        const int channel = m_engine.GetHostOutputChannelCount();
        m_engine.AddHostAudioOutput(channel);
        return channel;
    }
    CInstStreamPolyToMonoBase* EndPoint(int id) { return dynamic_cast<CInstStreamPolyToMonoBase*>(Create(id)); }
    // A section component with a Poly input and output running `text`.
    TestStream* Section(const CString& key, const CString& text) {
        TestStream* component = AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
        component->UseCode(key, text);
        return component;
    }
    void Rebuild() { m_engine.RegenerateStreams(false); }
    CSoundProcess* MainProcess() { return HostOutput() != nullptr ? HostOutput()->GetProcess() : nullptr; }
    float* MainLanes(int32_t offset) { return MainProcess()->FloatLanes(offset); }
    // Renders count frames into m_out (resized), channel by channel.
    void Render(int count) {
        const int channels = std::max(1, m_engine.GetHostOutputChannelCount());
        m_out.assign(channels, std::vector<float>(count, 0.0f));
        std::vector<float> in(count, 0.0f);
        std::vector<float*> outputs;
        for (auto& channel : m_out)
            outputs.push_back(channel.data());
        float* inputs[1] = {in.data()};
        m_engine.Process(inputs, outputs.data(), 0, count, true);
    }

    TestStartPoint* m_start = nullptr;
    std::vector<std::vector<float>> m_out;
};

inline float Lane(const CSoundProcess* process, int32_t offset, int lane) {
    return process->FloatLanes(offset)[lane];
}

inline void SetLanes(CSoundProcess* process, int32_t offset, std::initializer_list<float> values) {
    int lane = 0;
    for (float value : values)
        process->FloatLanes(offset)[lane++] = value;
}

inline void SetMasks(CSoundProcess* process, std::initializer_list<bool> active) {
    int lane = 0;
    for (bool on : active)
        process->IntLanes(DataMemoryOffset::kChannelMask)[lane++] = on ? -1 : 0;
}

}  // namespace polytest
