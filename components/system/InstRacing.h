// CInstRacing: live telemetry of a racing simulator on the same machine, one
// text per published data row.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/SyncEvent.h"

class CInstRacing : public CSyncInst {
public:
    static constexpr short kPrimitiveId = 1090;
    static constexpr const char* kMappingName = "Local\\IRSDKMemMapFileName";
    static constexpr int kWaitMs = 16;
    static constexpr int32_t kTextEvent = 2;
    static constexpr int32_t kGoneEvent = 3;

    CInstRacing(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstRacing() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnSyncEvent(SyncEvent* event) override;

    bool IsConnected() const { return m_connected; }
    bool IsWorkerRunning() const { return m_workerRunning.load(); }
    // For tests: the name of the published object, so that tests running
    // side by side each read their own.
    void SetMappingName(std::string name) { m_mappingName = std::move(name); }

private:
    void Start();
    // The wait the caller allows; the worker looks at its stop flag at least
    // every kWaitMs, so the join always comes within it.
    void Stop(int waitMs);
    void StopWorker();
    void Work(std::string mappingName, uint32_t session);
    // Sleeps up to the time unless a stop is asked for.
    void WaitUnlessStopped(int milliseconds);

    bool m_connected = false;
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_stopRequested = false;
    CString m_shownText;
    std::mutex m_startLock;
    std::string m_mappingName = kMappingName;
    // Events of an earlier start carry an older session and are dropped.
    std::atomic<uint32_t> m_session{0};
};
