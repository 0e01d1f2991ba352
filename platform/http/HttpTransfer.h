// One HTTP request over libcurl, run to its end on the calling thread and
// cancellable from any other. Whatever the request names, only http and
// https are spoken (also after a redirect), at most 10 redirects are
// followed, TLS peers and host names are verified, and the proxy comes from
// the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct HttpRequest {
    std::string url;
    std::string userAgent;
    // Whole header lines, without line ends.
    std::vector<std::string> headers;
    bool post = false;
    std::string body;
    // Response body bytes delivered at most; a longer body ends the transfer
    // as cut off.
    uint64_t bodyLimit = 0;
};

struct HttpResponse {
    // The response came and its body was read to the end.
    bool complete = false;
    bool cutOff = false;
    bool cancelled = false;
    // 0 when no response came.
    long status = 0;
    // 0 when the response named none.
    int64_t contentLength = 0;
};

class HttpTransfer {
public:
    static constexpr long kConnectLimitMs = 30000;
    // Less than one byte a second for this long ends the transfer.
    static constexpr long kStallSeconds = 30;
    static constexpr long kRedirectLimit = 10;

    using Sink = std::function<void(const char* bytes, size_t count)>;

    HttpTransfer() = default;
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Blocks until the transfer ends; the sink receives the body as it comes.
    HttpResponse Run(const HttpRequest& request, const Sink& sink);
    // Any thread: ends a running transfer at once and refuses a later Run.
    void Cancel();
    bool IsCancelled();

private:
    std::mutex m_lock;
    void* m_multi = nullptr;
    bool m_cancelled = false;
};
