// HidDevice: one USB HID device for a component, reports exchanged as
// hexadecimal text. It lists the devices that open for reading and writing,
// opens one by its place in that list, and runs a worker that writes one
// queued report and then waits for one report from the device, so a single
// report is in flight. The worker reads in bounded waits and checks its stop
// flag between them: closing stops and joins it, no thread is killed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/hid/HidTransport.h"
#include "platform/win/OwnedThread.h"
#include "platform/mfc/String.h"

// Bytes 1 to n-1 of a report (byte 0, the report id, skipped), each as two
// upper-case hexadecimal digits.
CString HidReportText(std::span<const uint8_t> report);
// The 65-byte report of a text: byte 0 the report id 0, then one byte per
// digit pair of the first 128 characters, each read as "%X" reads it (a pair
// without a number gives 0); a last odd character is ignored, the rest is zero.
std::vector<uint8_t> HidReportFromText(const CString& text);

class HidDevice {
public:
    // Texts beyond this many waiting in the queue are dropped with a log line.
    static constexpr size_t kQueueLimit = 256;
    // The worker's longest wait in one read: how long closing may take.
    static constexpr int kReadWaitMilliseconds = 50;

    explicit HidDevice(HidTransport& transport = GetHidTransport());
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Fills the three lists (and the device list) with the devices that open
    // for reading and writing, in the library's order.
    void Enumerate(std::vector<CString>& products, std::vector<CString>& manufacturers,
                   std::vector<CString>& hardwareIds);
    // False when the index is outside the list or the device it names is gone;
    // true otherwise, also when the open failed (IsOpen tells).
    bool Open(int index);
    // Opens when closed, then starts the worker. Returns the open flag.
    bool Start(int index);
    // Stops and joins the worker, closes the device and empties the received
    // text and the queue. Safe on a closed device; GUI thread.
    void Close();
    void CloseIfFailed();
    // Writes one report now. False when closed, while a reply is awaited, or
    // when the write fails.
    bool Write(const CString& text);
    void QueueSend(const CString& text);
    // Takes every queued text that contains the fragment out of the queue.
    void RemoveQueued(const CString& fragment);
    CString GetReceived();
    int32_t GetLoopCount();
    bool IsOpen() const { return m_open; }
    bool HasFailed() const { return m_failed; }
    void SetFailed() { m_failed = true; }
    bool IsAwaitingReply() const { return m_awaitingReply; }
    size_t GetQueuedCount();
    bool HasWorker() const { return m_worker.IsStarted(); }

private:
    void WorkerLoop();
    bool WriteReport(const CString& text, bool fromWorker);

    HidTransport& m_transport;
    OwnedThread m_worker;
    std::atomic<bool> m_stop{false};
    // Set before the worker starts and reset only after it is joined.
    std::unique_ptr<HidConnection> m_connection;
    std::mutex m_writeLock;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};
    std::vector<int32_t> m_deviceList;
    std::atomic<bool> m_awaitingReply{false};
    std::mutex m_receivedLock;
    std::mutex m_queueLock;
    std::mutex m_counterLock;
    int32_t m_loopCount = 0;
    std::deque<CString> m_queue;
    CString m_received;
};
