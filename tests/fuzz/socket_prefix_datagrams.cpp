// Address-prefix reads and writes over a fake datagram socket: the input
// scripts senders, lengths, receive errors and failing sends. The peer list
// stays unique, capped, and holds the last successful sender at its end.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/system/SocketComm.h"
#include "platform/net/SocketIo.h"

namespace {

// Past the end Byte() gives 0, so a step begun on the last byte still completes. The loop and
// FuzzIo draw from the same Script, so the order of socket calls decides what each byte means.
class Script {
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class FuzzIo : public SocketIo {
public:
    explicit FuzzIo(Script& script) : m_script(script) {}
    SocketWait Wait(int, bool, int, int) override { return SocketWait::Ready; }
    long ReceiveFrom(int, void* buffer, size_t size, SocketAddress* sender) override {
        // Multiples of 7 fail with a negative errno: 7 gives refused, 14 gives reset. An exhausted
        // script reads 0, so it also gives reset.
        const uint8_t kind = m_script.Byte();
        if (kind % 7 == 0)
            return kind % 2 ? -ECONNREFUSED : -ECONNRESET;
        sender->family = kAddressFamilyIPv4;
        // Forty ports and three addresses allow only 120 senders, so repeats are common and test
        // that the list stays unique.
        sender->port = static_cast<uint16_t>(m_script.Byte() % 40);
        sender->address = m_script.Byte() % 3;
        std::memset(sender->zero, m_script.Byte(), sizeof(sender->zero));  // the socket clears these
        const size_t length = std::min<size_t>(m_script.Byte(), size);
        std::memset(buffer, 'd', length);
        // Kept with cleared padding, the form the peer list is expected to hold. A failed receive
        // leaves the previous sender here.
        lastSender = *sender;
        std::memset(lastSender.zero, 0, sizeof(lastSender.zero));
        return static_cast<long>(length);
    }
    // Multiples of 5 fail, including the 0 of an exhausted script; otherwise the whole datagram
    // counts as sent.
    long SendTo(int, const void*, size_t size, const SocketAddress&) override {
        return m_script.Byte() % 5 == 0 ? -EHOSTUNREACH : static_cast<long>(size);
    }
    SocketAddress lastSender;

private:
    Script& m_script;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One socket serves every input, so its peers carry over from run to run and the checks must
    // hold for any starting list. Port 0 lets the system pick a free one.
    static CSocketComm* socket = [] {
        auto* made = new CSocketComm;
        made->SetAddressPrefixMode(true);
        if (!made->CreateBoundSocket("127.0.0.1", "0", kAddressFamilyIPv4, kSocketDatagram, 0))
            std::abort();
        return made;
    }();
    Script script(data, size);
    FuzzIo io(script);
    socket->SetSocketIo(&io);
    std::vector<uint8_t> area(64);
    while (!script.Done()) {
        const uint8_t step = script.Byte();
        if (step % 3 != 0) {
            // Step 11 reads into 8 bytes, step 1 into all 64; step 33 never gets here because
            // multiples of 3 write.
            const int areaSize = step % 11 == 0 ? 8 : static_cast<int>(area.size());
            const int count = socket->Read(area.data(), areaSize, -1);
            if (count >= CSocketComm::kAddressSize) {
                const std::vector<SocketAddress> peers = socket->GetPeers();
                // A sender already listed must have moved to the end, not kept its old place.
                if (peers.empty() || !peers.back().SameAs(io.lastSender))
                    std::abort();
            }
            continue;
        }
        std::vector<uint8_t> datagram(script.Byte() % 40);
        // This guard makes room for the address copied below; shorter datagrams go out as zeros
        // and must be refused with -1.
        if (datagram.size() >= CSocketComm::kAddressSize) {
            SocketAddress to;
            to.family = kAddressFamilyIPv4;
            to.address = script.Byte() % 2 ? kAllOnesAddress : 1;
            std::memcpy(datagram.data(), &to, sizeof(to));
        }
        const int written = socket->Write(datagram.data(), static_cast<int>(datagram.size()), -1);
        if (datagram.size() < CSocketComm::kAddressSize && written != -1)
            std::abort();
    }
    const std::vector<SocketAddress> peers = socket->GetPeers();
    if (peers.size() > CSocketComm::kMaxPeers)
        std::abort();
    for (size_t i = 0; i < peers.size(); ++i)
        for (size_t j = i + 1; j < peers.size(); ++j)
            if (peers[i].SameAs(peers[j]))
                std::abort();
    // The socket outlives io, which is on this stack frame, so it must let go before returning.
    socket->SetSocketIo(nullptr);
    return 0;
}
