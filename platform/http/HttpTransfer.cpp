/*
 * Drives one libcurl easy handle through a multi handle, so that another thread can wake the wait.
 * Run configures the request, publishes the multi handle for Cancel, then alternates between
 * performing work and polling until the transfer ends or the cancel flag is seen. Body bytes pass
 * through OnBody to the sink, with the byte limit kept in a Progress on Run's stack. The lock
 * guards the handle pointer and the flag, which stays set once raised.
 */
#include "platform/http/HttpTransfer.h"

#include <algorithm>

#include "platform/http/CurlApi.h"

namespace {

struct Progress {
    HttpTransfer* transfer;
    const HttpTransfer::Sink* sink;
    uint64_t limit;
    uint64_t received = 0;
    bool cutOff = false;
};

// Passes on what still fits under the limit. With a limit of 1000, 900 received and 300 offered,
// the sink gets 100 bytes, received becomes 1000 and the return value 0 makes libcurl fail the
// transfer. The count never exceeds the limit, so the subtraction cannot wrap. A limit of 0 cuts
// off at the first body byte.
size_t OnBody(char* bytes, size_t size, size_t count, void* context) {
    auto& progress = *static_cast<Progress*>(context);
    const uint64_t offered = static_cast<uint64_t>(size) * count;
    const uint64_t room = progress.limit - progress.received;
    const uint64_t taken = std::min(offered, room);
    if (taken > 0 && *progress.sink)
        (*progress.sink)(bytes, static_cast<size_t>(taken));
    progress.received += taken;
    if (taken < offered) {
        progress.cutOff = true;
        return 0;
    }
    return static_cast<size_t>(offered);
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes libcurl abort the transfer.
    return static_cast<Progress*>(context)->transfer->IsCancelled() ? 1 : 0;
}

// Owns the easy handle and its header list. The first failure, a null handle included, clears
// m_ok; later Set calls then do nothing, so the last result speaks for the whole sequence.
class EasyHandle {
public:
    explicit EasyHandle(const CurlApi& api) : m_api(api), m_handle(api.easyInit()) {}
    ~EasyHandle() {
        if (m_headers != nullptr)
            m_api.listFree(m_headers);
        if (m_handle != nullptr)
            m_api.easyCleanup(m_handle);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* Get() const { return m_handle; }

    template <typename T>
    bool Set(CURLoption option, T value) {
        return m_ok && (m_ok = m_api.easySetOption(m_handle, option, value) == CURLE_OK);
    }
    bool SetHeaders(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            curl_slist* extended = m_api.listAppend(m_headers, line.c_str());
            if (extended == nullptr)
                return m_ok = false;
            // Replaced only after a successful append: on failure the old list is still there for
            // the destructor to free.
            m_headers = extended;
        }
        return Set(CURLOPT_HTTPHEADER, m_headers);
    }

private:
    const CurlApi& m_api;
    CURL* m_handle;
    curl_slist* m_headers = nullptr;
    bool m_ok = m_handle != nullptr;
};

// Every option is required: a library that refuses one (too old to limit the
// protocols, say) gets no request at all.
bool Configure(EasyHandle& easy, const HttpRequest& request, Progress& progress) {
    easy.Set(CURLOPT_URL, request.url.c_str());
    easy.Set(CURLOPT_PROTOCOLS_STR, "http,https");
    easy.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    easy.Set(CURLOPT_FOLLOWLOCATION, 1L);
    easy.Set(CURLOPT_MAXREDIRS, HttpTransfer::kRedirectLimit);
    easy.Set(CURLOPT_SSL_VERIFYPEER, 1L);
    easy.Set(CURLOPT_SSL_VERIFYHOST, 2L);
    easy.Set(CURLOPT_CONNECTTIMEOUT_MS, HttpTransfer::kConnectLimitMs);
    easy.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    easy.Set(CURLOPT_LOW_SPEED_TIME, HttpTransfer::kStallSeconds);
    // Run may be on a background thread, where libcurl must not use signals for its timeouts.
    easy.Set(CURLOPT_NOSIGNAL, 1L);
    easy.Set(CURLOPT_USERAGENT, request.userAgent.c_str());
    easy.Set(CURLOPT_WRITEFUNCTION, &OnBody);
    easy.Set(CURLOPT_WRITEDATA, static_cast<void*>(&progress));
    easy.Set(CURLOPT_NOPROGRESS, 0L);
    easy.Set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    easy.Set(CURLOPT_XFERINFODATA, static_cast<void*>(&progress));
    if (request.post) {
        easy.Set(CURLOPT_POST, 1L);
        easy.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl keeps this pointer without copying, so the request must outlive the transfer.
        // The explicit size lets the body hold zero bytes.
        easy.Set(CURLOPT_POSTFIELDS, request.body.c_str());
    }
    return easy.SetHeaders(request.headers);
}

}  // namespace

bool HttpTransfer::IsCancelled() {
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

void HttpTransfer::Cancel() {
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    // Tested and used under the lock: Run clears the pointer under the same lock before it frees
    // the handle.
    if (m_multi != nullptr)
        GetCurlApi()->multiWakeup(static_cast<CURLM*>(m_multi));
}

HttpResponse HttpTransfer::Run(const HttpRequest& request, const Sink& sink) {
    HttpResponse response;
    const CurlApi* api = GetCurlApi();
    if (api == nullptr)
        return response;
    EasyHandle easy(*api);
    Progress progress{this, &sink, request.bodyLimit};
    CURLM* multi = api->multiInit();
    if (multi == nullptr || !Configure(easy, request, progress) || api->multiAdd(multi, easy.Get()) != CURLM_OK) {
        if (multi != nullptr)
            api->multiCleanup(multi);
        return response;
    }
    {
        std::lock_guard lock(m_lock);
        m_multi = multi;
    }
    // Stays in place if the loop ends before a done message arrives, so complete becomes false.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    // The flag is tested before the first perform, so a Cancel that came before the handle was
    // published still prevents the request.
    for (int running = 1; running > 0 && !IsCancelled();) {
        if (api->multiPerform(multi, &running) != CURLM_OK)
            break;
        int left = 0;
        while (CURLMsg* message = api->multiInfoRead(multi, &left))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        // Waits up to a second for activity. A wakeup sent just before the call still ends it at
        // once.
        if (running > 0)
            api->multiPoll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(m_lock);
        m_multi = nullptr;
        response.cancelled = m_cancelled;
    }
    long status = 0;
    curl_off_t length = -1;
    api->easyGetInfo(easy.Get(), CURLINFO_RESPONSE_CODE, &status);
    api->easyGetInfo(easy.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    api->multiRemove(multi, easy.Get());
    api->multiCleanup(multi);
    response.status = status;
    // libcurl reports -1 for an unknown length; that becomes 0 here.
    response.contentLength = length > 0 ? static_cast<int64_t>(length) : 0;
    response.cutOff = progress.cutOff;
    response.complete = result == CURLE_OK && !response.cancelled;
    return response;
}
