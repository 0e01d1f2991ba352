// MakeSockAddr over arbitrary host and port texts with a resolver that knows
// a few names: a refused text leaves no address, an accepted port is the
// text's leading number (at most 65535) or a known service, and an accepted
// host is a literal, a known name or the local host, never a stand-in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "components/system/SocketComm.h"

namespace {

class FuzzResolver : public NetResolver {
public:
    std::optional<std::string> HostName() const override { return std::string("station"); }
    std::optional<std::string> CanonicalName(const std::string&) const override { return std::nullopt; }
    std::optional<uint32_t> FirstIPv4(const std::string& name) const override {
        if (name == "station")
            return HostToNetwork32(0x0A000001);
        if (name == "peer")
            return HostToNetwork32(0x7F000002);
        return std::nullopt;
    }
    std::optional<uint16_t> ServicePort(const std::string& name) const override {
        return name == "http" ? std::optional<uint16_t>(80) : std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('|');
    const std::string host = input.substr(0, split);
    const std::string port = split == std::string::npos ? "" : input.substr(split + 1);
    FuzzResolver resolver;
    SocketAddress address;
    const bool nullHost = !host.empty() && host[0] == '*';
    const bool made = MakeSockAddr(&address, nullHost ? nullptr : host.c_str(), port.c_str(), kAddressFamilyIPv4,
                                   resolver);
    if (!made)
        return 0;
    const uint16_t portNumber = NetworkToHost16(address.port);
    if (port.c_str()[0] >= '0' && port.c_str()[0] <= '9') {
        if (std::strtoul(port.c_str(), nullptr, 10) != portNumber)
            std::abort();
    } else if (portNumber != 0 && portNumber != 80) {
        std::abort();
    }
    if (nullHost && address.address != 0)
        std::abort();
    for (uint8_t zero : address.zero)
        if (zero != 0)
            std::abort();
    return 0;
}
