// The 16-byte IPv4 socket address the socket layer passes around: family,
// port in network order, address in network order, eight zero bytes. It has
// the layout of the system's sockaddr_in, so it goes to the system as it is.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int kAddressFamilyIPv4 = 2;
constexpr int kSocketStream = 1;
constexpr int kSocketDatagram = 2;
constexpr uint32_t kAllOnesAddress = 0xFFFFFFFFu;

struct SocketAddress {
    uint16_t family = 0;
    uint16_t port = 0;     // network order
    uint32_t address = 0;  // network order
    uint8_t zero[8] = {};

    // Addresses are equal when family, port and address are.
    bool SameAs(const SocketAddress& other) const { return std::memcmp(this, &other, 8) == 0; }
};
static_assert(sizeof(SocketAddress) == 16);

uint16_t HostToNetwork16(uint16_t value);
uint32_t HostToNetwork32(uint32_t value);
uint16_t NetworkToHost16(uint16_t value);
uint32_t NetworkToHost32(uint32_t value);
