// Server and path texts (split at the first '|') through the POST
// component's host, port and path steps: the path always starts with '/',
// and a URL is made only from a plain host and a port in range, with nothing
// in it that could end the request line or change its target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/system/InstHttpPost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('|');
    const std::string server = input.substr(0, split);
    const std::string path = split == std::string::npos ? "" : input.substr(split + 1);
    const HttpPostTarget target = ParseHttpPostTarget(server, path);
    if (target.path.empty() || target.path[0] != '/')
        std::abort();
    if (target.port < 0 || target.port > 65536)
        std::abort();
    const std::string url = MakeHttpPostUrl(target);
    if (url.empty())
        return 0;
    if (url.rfind("http://" + target.host + ":", 0) != 0 || target.host.empty())
        std::abort();
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7F || c == '#')
            std::abort();
    }
    for (const char c : target.host)
        if (c == '@' || c == '/' || c == '?' || c == ':' || c == '[')
            std::abort();
    return 0;
}
