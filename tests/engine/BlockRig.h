// A host output whose output processing can be replaced, and components that
// hear every block as a buffered input and as a stream end point, with a
// registry of the live ones that catches a call reaching a deleted one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "core/Inst.h"
#include "engine/EngineListeners.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"

namespace blockrig {

class Processing : public IAudioOutputProcessing {
public:
    bool IsProgramReady() override { return true; }
    void Process(int32_t, int32_t count, int32_t) override { frames += count; }
    void BuildStreamProgram() override {}
    void InitStreamData(uint32_t) override {}
    void RunInitCode() override {}
    ISoundProcess* GetSoundProcess() override { return nullptr; }
    int32_t GetSampleCounter() override { return static_cast<int32_t>(frames.load()); }

    std::atomic<int64_t> frames{0};
};

// Registers itself with the engine as its host output, without pins.
class SwappableOutput : public CInst, public IHostAudioOutput {
public:
    explicit SwappableOutput(CSynth* engine)
        : CInst(0, engine, engine->GetTopModule(), 0, 0), m_engine(engine), m_processing(new Processing) {
        m_engine->SetVstOutput(this);
    }
    ~SwappableOutput() override {
        m_engine->ClearVstOutput(this);
        delete m_processing.load();
    }

    int AddAudioInputPin() override { return 0; }
    void SetReplacing(bool) override {}
    void SetHostOutputs(float**) override {}
    IAudioOutputProcessing* GetOutputProcessing() override { return m_processing.load(); }

    // A program rebuilt: the old processing is gone at once.
    void ReplaceProcessing() { delete m_processing.exchange(new Processing); }
    int64_t Frames() const { return m_processing.load()->frames.load(); }

private:
    CSynth* m_engine;
    std::atomic<Processing*> m_processing;
};

class LiveRegistry {
public:
    void Born(const void* listener) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.insert(listener);
    }
    void Died(const void* listener) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.erase(listener);
    }
    // Counts a call that reached a listener no longer alive.
    void Called(const void* listener) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_live.count(listener) == 0) ++m_callsToTheDead;
    }
    int CallsToTheDead() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callsToTheDead;
    }

private:
    mutable std::mutex m_mutex;
    std::set<const void*> m_live;
    int m_callsToTheDead = 0;
};

// Subscribes to both lists when made and leaves them when deleted.
class BlockListener : public CInst, public IStreamEndPoint, public IBufferedInput {
public:
    BlockListener(CSynth* engine, LiveRegistry& registry)
        : CInst(0, engine, engine->GetTopModule(), 0, 0),
          IStreamEndPoint(engine),
          IBufferedInput(engine),
          m_registry(registry) {
        m_registry.Born(this);
        IBufferedInput::Subscribe();
        IStreamEndPoint::Subscribe();
    }
    ~BlockListener() override {
        IStreamEndPoint::Unsubscribe();
        IBufferedInput::Unsubscribe();
        m_registry.Died(this);
    }

    void OnBlockStart(int32_t) override {
        m_registry.Called(this);
        ++starts;
        if (onBlockStart) onBlockStart();
    }
    void OnBlockDone(int32_t) override {
        m_registry.Called(this);
        ++dones;
        if (onBlockDone) onBlockDone();
    }

    std::atomic<int> starts{0};
    std::atomic<int> dones{0};
    std::function<void()> onBlockStart;
    std::function<void()> onBlockDone;

private:
    LiveRegistry& m_registry;
};

}  // namespace blockrig
