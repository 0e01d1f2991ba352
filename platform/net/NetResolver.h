// Names to addresses: the host's own name, IPv4 addresses of names and the
// ports of service names (/etc/services). An interface, so that tests can
// answer for the local host without touching the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class NetResolver {
public:
    virtual ~NetResolver() = default;

    virtual std::optional<std::string> HostName() const;
    // The official name of a host, when the system knows one.
    virtual std::optional<std::string> CanonicalName(const std::string& host) const;
    // The first IPv4 address of a name, in network order.
    virtual std::optional<uint32_t> FirstIPv4(const std::string& name) const;
    // The port of a service name for any protocol, in host order.
    virtual std::optional<uint16_t> ServicePort(const std::string& name) const;
};

const NetResolver& SystemResolver();

// A dotted IPv4 address as inet_aton reads it (255.255.255.255 included), in
// network order.
std::optional<uint32_t> ParseIPv4Literal(const std::string& text);
