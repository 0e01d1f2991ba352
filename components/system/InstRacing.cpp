/*
 * Runs a worker thread that waits for telemetry rows in shared memory, turns them into text and
 * posts them to the component as sync events. A true value at in 0 starts the worker, a false one
 * stops and joins it. The worker leaves m_connected, m_shownText and the outputs to OnSyncEvent
 * and Stop. Events carry the session number of their start, so those left over from a stopped
 * worker are ignored. m_startLock serialises starting and stopping, while m_stopLock guards the
 * flag that cuts the worker's sleep short.
 */
#include "components/system/InstRacing.h"

#include <chrono>
#include <vector>

#include "components/system/Telemetry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/SharedMemoryReader.h"

namespace {

// The values are output pin numbers and index m_outputs directly, so they must follow the order of
// the outputs.
enum RacingOutput { kRacingConnectedOut = 0,
                    kTextOut = 1 };

// Worker events remember the start they belong to.
class TelemetryTextEvent : public SyncEventString {
public:
    TelemetryTextEvent(const std::string& text, uint32_t session)
        : SyncEventString(CString(std::string_view(text)), CInstRacing::kTextEvent), m_session(session) {}
    uint32_t GetSession() const { return m_session; }

private:
    uint32_t m_session;
};

class TelemetryGoneEvent : public SyncEventBool {
public:
    explicit TelemetryGoneEvent(uint32_t session) : SyncEventBool(false, CInstRacing::kGoneEvent), m_session(session) {}
    uint32_t GetSession() const { return m_session; }

private:
    uint32_t m_session;
};

// Adapts the reader to the interface that TelemetryAccess reads through, and owns it, so the
// reader lives as long as the source does.
class SharedMemorySource : public TelemetrySource {
public:
    explicit SharedMemorySource(std::unique_ptr<SharedMemoryReader> reader) : m_reader(std::move(reader)) {}
    uint64_t GetSize() const override { return m_reader->GetSize(); }
    bool Read(uint64_t offset, void* out, size_t size) const override { return m_reader->Read(offset, out, size); }

private:
    std::unique_ptr<SharedMemoryReader> m_reader;
};

}  // namespace

// The component takes kPrimitiveId whatever id is passed in.
CInstRacing::CInstRacing(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CSyncInst(kPrimitiveId, synth, parent, x, y) {
    RegisterWithModule();
}

CInstRacing::~CInstRacing() {
    // Nothing fires from a component being destroyed.
    StopWorker();
    UnregisterFromModule();
}

void CInstRacing::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    const bool on = m_inputs[0]->GetBoolean(id);
    // m_connected turns true only with the first text, so until then a repeated true input calls
    // Start again, which returns at once while the worker is running.
    if (on && !m_connected)
        Start();
    else if (!on && (m_connected || m_workerRunning.load()))
        Stop(3000);
}

bool CInstRacing::R2L_GetBoolean(uint32_t, int pin) { return pin == kRacingConnectedOut && m_connected; }

CString CInstRacing::R2L_GetString(uint32_t, int pin) { return pin == kTextOut ? m_shownText : CString(); }

bool CInstRacing::TriggerOnLink(int) { return false; }

void CInstRacing::Unplug() {
    CSyncInst::Unplug();
    UnregisterFromModule();
}

void CInstRacing::Replug() {
    CSyncInst::Replug();
    RegisterWithModule();
}

void CInstRacing::OnUnplug() {
    CSyncInst::OnUnplug();
    Stop(3000);
}

void CInstRacing::OnSyncEvent(SyncEvent* event) {
    if (auto* text = dynamic_cast<TelemetryTextEvent*>(event)) {
        if (text->GetSession() != m_session.load())
            return;
        // The first text of a session is what marks the connection; the connected output then
        // fires ahead of the text output.
        if (!m_connected) {
            m_connected = true;
            m_outputs[kRacingConnectedOut]->SendTrigger(NewTriggerId());
        }
        m_shownText = *text->AsString();
        m_outputs[kTextOut]->SendTrigger(NewTriggerId());
        return;
    }
    // The worker has left its loop by itself. Stop joins it and reports the loss if a connection
    // had been shown; starting again takes another trigger at in 0.
    if (auto* gone = dynamic_cast<TelemetryGoneEvent*>(event); gone != nullptr && gone->GetSession() == m_session.load())
        Stop(100);
}

void CInstRacing::Start() {
    std::lock_guard lock(m_startLock);
    if (m_workerRunning.load())
        return;
    // A worker that ended by itself is joined before the next one starts.
    if (m_worker.joinable())
        m_worker.join();
    {
        std::lock_guard stopLock(m_stopLock);
        m_stopRequested = false;
    }
    // A start and a stop each raise the number. If this start makes it 1, the stop makes it 2, so
    // a late event carrying 1 no longer matches, and the next start uses 3.
    const uint32_t session = ++m_session;
    // Set before the thread exists; set afterwards, it could overwrite the false of a worker that
    // ended at once.
    m_workerRunning.store(true);
    // The name is copied into the thread, so a later SetMappingName does not touch the string the
    // worker is using.
    m_worker = std::thread([this, name = m_mappingName, session] { Work(name, session); });
}

void CInstRacing::StopWorker() {
    std::lock_guard lock(m_startLock);
    if (m_worker.joinable()) {
        {
            // Changed under the lock the worker waits with, so the request cannot fall between its
            // test of the flag and its going to sleep and be missed.
            std::lock_guard stopLock(m_stopLock);
            m_stopRequested = true;
        }
        m_stopSignal.notify_all();
        m_worker.join();
    }
    // What the stopped worker still had queued is dropped.
    ++m_session;
}

void CInstRacing::Stop(int) {
    StopWorker();
    if (m_connected) {
        m_connected = false;
        m_outputs[kRacingConnectedOut]->SendTrigger(NewTriggerId());
    }
}

void CInstRacing::WaitUnlessStopped(int milliseconds) {
    std::unique_lock lock(m_stopLock);
    // The condition is tested before sleeping as well, so a stop requested earlier returns at
    // once, and a spurious wake-up does not end the wait.
    m_stopSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stopRequested; });
}

void CInstRacing::Work(std::string mappingName, uint32_t session) {
    TelemetryAccess access(
        [&mappingName]() -> std::unique_ptr<TelemetrySource> {
            std::unique_ptr<SharedMemoryReader> reader = SharedMemoryReader::Open(mappingName);
            return reader ? std::make_unique<SharedMemorySource>(std::move(reader)) : nullptr;
        },
        [this](int milliseconds) { WaitUnlessStopped(milliseconds); });
    std::vector<uint8_t> buffer;
    std::string text;
    auto stopped = [this] {
        std::lock_guard lock(m_stopLock);
        return m_stopRequested;
    };
    while (!stopped()) {
        const TelemetryAccess::Wait wait = access.WaitForNewData(kWaitMs, &buffer);
        if (wait.newData && wait.copied) {
            const std::optional<TelemetryLayout> layout = access.ReadLayout();
            text = BuildTelemetryText(layout ? &*layout : nullptr, buffer);
            PostSyncEvent(new TelemetryTextEvent(text, session));
        } else if (wait.newData) {
            // A new row length: this row is skipped while the buffer is made.
            buffer.assign(static_cast<size_t>(wait.rowLength), 0);
            // No row was copied in this round, so the previous text is posted again, empty if
            // there was none; the component still turns connected by it.
            PostSyncEvent(new TelemetryTextEvent(text, session));
        } else if (!access.IsConnected()) {
            PostSyncEvent(new TelemetryGoneEvent(session));
            break;
        }
    }
    access.Close();
    // Cleared last, after the source is closed. The thread object stays joinable until Start or
    // StopWorker joins it.
    m_workerRunning.store(false);
}
