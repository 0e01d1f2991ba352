/*
 * Answers name questions with the blocking calls of the C library and turns every failure into an
 * empty optional, without saying why it failed. The object holds no state, so one shared const
 * instance serves all callers.
 */
#include "platform/net/NetResolver.h"

#include <arpa/inet.h>
#include <climits>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>
#include <vector>

namespace {

// Frees the result of getaddrinfo on every return path, so strings and addresses must be copied
// out before it leaves scope.
struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list != nullptr)
            ::freeaddrinfo(list);
    }
};

}  // namespace

std::optional<std::string> NetResolver::HostName() const {
    // The call is given one byte less than the array, so the last byte stays zero and the name is
    // terminated even if it was cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return std::nullopt;
    return std::string(name);
}

std::optional<std::string> NetResolver::CanonicalName(const std::string& host) const {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    AddressList found;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found.list) != 0 || found.list == nullptr ||
        found.list->ai_canonname == nullptr)
        return std::nullopt;
    // getaddrinfo puts the canonical name in the first entry only.
    return std::string(found.list->ai_canonname);
}

std::optional<uint32_t> NetResolver::FirstIPv4(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    AddressList found;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found.list) != 0)
        return std::nullopt;
    for (const addrinfo* entry = found.list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
            return reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
    }
    return std::nullopt;
}

std::optional<uint16_t> NetResolver::ServicePort(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    servent entry{};
    servent* result = nullptr;
    std::vector<char> buffer(4096);
    // An unknown service returns 0 with a null result, so both are tested.
    if (::getservbyname_r(name.c_str(), nullptr, &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr)
        return std::nullopt;
    return ntohs(static_cast<uint16_t>(result->s_port));
}

const NetResolver& SystemResolver() {
    static const NetResolver resolver;
    return resolver;
}

std::optional<uint32_t> ParseIPv4Literal(const std::string& text) {
    in_addr address{};
    if (::inet_aton(text.c_str(), &address) == 0)
        return std::nullopt;
    return address.s_addr;
}
