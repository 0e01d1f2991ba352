/*
 * Each download moves its body from a worker thread to the GUI thread. The worker appends bytes to
 * a locked buffer, stores the response and then raises an atomic flag. A GUI timer looks for
 * raised flags, takes those downloads off the list and passes them to the owner; it starts with a
 * new download and stops at a tick that leaves the list empty.
 */
#include "platform/http/HttpDownload.h"

#include <algorithm>

#include "platform/win/RunLoop.h"

HttpDownload::HttpDownload(HttpRequest request, uint32_t taskId)
    : m_request(std::move(request)), m_taskId(taskId), m_thread([this] { Work(); }) {}

HttpDownload::~HttpDownload() {
    // Without the cancel, the join would wait until the transfer ended by itself.
    m_transfer.Cancel();
    m_thread.join();
}

void HttpDownload::Work() {
    HttpResponse response = m_transfer.Run(m_request, [this](const char* bytes, size_t count) {
        std::lock_guard lock(m_lock);
        m_received.insert(m_received.end(), bytes, bytes + count);
    });
    m_response = response;
    // Stored after the response: whoever sees true through the acquire load in IsFinished also
    // sees the whole of m_response.
    m_finished.store(true, std::memory_order_release);
}

std::vector<uint8_t> HttpDownload::TakeReceived() {
    std::vector<uint8_t> bytes;
    std::lock_guard lock(m_lock);
    bytes.swap(m_received);
    return bytes;
}

bool IsDownloadWhole(long status, int64_t contentLength, int64_t size, bool readToEnd) {
    if (status != 200 && status != 206)
        return false;
    // With 1000 bytes announced, 999 received fail even if readToEnd is true.
    return contentLength != 0 ? contentLength == size : readToEnd;
}

HttpDownloadManager::~HttpDownloadManager() {
    StopMessageTimer();
    DeleteDownloads();
}

HttpDownload& HttpDownloadManager::CreateDownload(HttpRequest request) {
    m_downloads.push_back(std::make_unique<HttpDownload>(std::move(request), ++m_counter));
    if (m_timer == 0)
        m_timer = GuiRunLoop().SetTimer(0, kMessagePeriodMs, [this](uintptr_t, uint32_t) { OnMessageTimer(); });
    return *m_downloads.back();
}

HttpDownload* HttpDownloadManager::FindDownload(uint32_t taskId) {
    for (const auto& download : m_downloads)
        if (download->GetTaskId() == taskId)
            return download.get();
    return nullptr;
}

void HttpDownloadManager::DeleteDownloads() { m_downloads.clear(); }

void HttpDownloadManager::OnMessageTimer() {
    // The search restarts after each callback, because a changed list invalidates iterators.
    for (;;) {
        auto found = std::find_if(m_downloads.begin(), m_downloads.end(),
                                  [](const auto& download) { return download->IsFinished(); });
        if (found == m_downloads.end())
            break;
        // Out of the list first: the owner may start or delete downloads meanwhile.
        std::unique_ptr<HttpDownload> finished = std::move(*found);
        m_downloads.erase(found);
        OnDownloadFinished(*finished);
    }
    if (m_downloads.empty())
        StopMessageTimer();
}

void HttpDownloadManager::StopMessageTimer() {
    if (m_timer == 0)
        return;
    if (RunLoop* loop = FindGuiRunLoop())
        loop->KillTimer(m_timer);
    m_timer = 0;
}
