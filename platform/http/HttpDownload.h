// Background downloads: each runs one HttpTransfer on a thread of its own
// and collects the body in a receive buffer; the manager hands finished
// downloads to its owner on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/HttpTransfer.h"

class HttpDownload {
public:
    // Starts at once.
    HttpDownload(HttpRequest request, uint32_t taskId);
    // Cancels a running transfer and waits for its thread.
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    uint32_t GetTaskId() const { return m_taskId; }
    // The bytes received since the last call; the buffer is left empty.
    std::vector<uint8_t> TakeReceived();
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    // Valid once finished.
    const HttpResponse& GetResponse() const { return m_response; }

private:
    void Work();

    const HttpRequest m_request;
    const uint32_t m_taskId;
    HttpTransfer m_transfer;
    std::mutex m_lock;
    std::vector<uint8_t> m_received;
    HttpResponse m_response;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// Whether a finished download is whole: status 200 or 206, and the size the
// response announced, or, without one, a body read to its end.
bool IsDownloadWhole(long status, int64_t contentLength, int64_t size, bool readToEnd);

class HttpDownloadManager {
public:
    static constexpr uint32_t kMessagePeriodMs = 20;

    HttpDownloadManager() = default;
    // Deletes every listed download. GUI thread, as every call here.
    virtual ~HttpDownloadManager();
    HttpDownloadManager(const HttpDownloadManager&) = delete;
    HttpDownloadManager& operator=(const HttpDownloadManager&) = delete;

    // Starts a download with the next task id and lists it.
    HttpDownload& CreateDownload(HttpRequest request);
    HttpDownload* FindDownload(uint32_t taskId);
    void DeleteDownloads();
    size_t GetDownloadCount() const { return m_downloads.size(); }
    uint32_t GetDownloadCounter() const { return m_counter; }

protected:
    // A listed download finished; it is removed and deleted afterwards.
    virtual void OnDownloadFinished(HttpDownload& download) = 0;

private:
    void OnMessageTimer();
    void StopMessageTimer();

    std::vector<std::unique_ptr<HttpDownload>> m_downloads;
    uint32_t m_counter = 0;
    uintptr_t m_timer = 0;
};
