// The socket layer against real peers on 127.0.0.1 (a Python peer) and
// against a fake socket where the system cannot be made to fail on cue.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/system/SyncInstSocket.h"
#include "platform/net/SocketIo.h"
#include "platform/win/RunLoop.h"
#include "support/SocketPeer.h"

using socket_test::FreePort;
using socket_test::SocketPeer;
using socket_test::WaitFor;

namespace {

// Answers for the local host as a test decides; other names resolve only
// when listed.
class FakeResolver : public NetResolver {
public:
    // An empty optional stands for a failed lookup; tests reset these members to reach the
    // fallback and failure paths.
    std::optional<std::string> hostName = "station";
    std::optional<std::string> canonicalName = "station.example";
    // Addresses are held in network order. On a little-endian machine 0x0302010A lies in memory as
    // 0A 01 02 03, and in host order it reads 0x0A010203.
    std::map<std::string, uint32_t> names = {{"station", 0x0302010A}};  // 10.1.2.3
    std::optional<std::string> HostName() const override { return hostName; }
    std::optional<std::string> CanonicalName(const std::string&) const override { return canonicalName; }
    std::optional<uint32_t> FirstIPv4(const std::string& name) const override {
        auto found = names.find(name);
        return found != names.end() ? std::optional<uint32_t>(found->second) : std::nullopt;
    }
    // The port is given in host order, and "echo" is the only service this resolver knows.
    std::optional<uint16_t> ServicePort(const std::string& name) const override {
        return name == "echo" ? std::optional<uint16_t>(7) : std::nullopt;
    }
};

struct Event {
    int32_t code;
    std::string text;
    // Set only for events that carry a state record, so check it before reading it.
    std::optional<SocketStateRecord> state;
};

class RecordingOwner : public CSyncInst {
public:
    RecordingOwner() : CSyncInst(0, nullptr, nullptr, 0, 0) {}
    std::vector<Event> events;
    // Code, text and state are copied into the list, so the tests can look at them after the
    // dispatch, without the event. Events are kept in order of arrival and are not cleared between
    // steps of a test.
    void OnSyncEvent(SyncEvent* event) override {
        Event kept{event->GetCode(), {}, {}};
        if (const CString* text = event->AsString())
            kept.text = text->Bytes();
        if (const SocketStateRecord* record = GetSocketStateRecord(*event))
            kept.state = *record;
        events.push_back(kept);
    }
    // An empty text matches any event with the code. The search covers everything recorded so far,
    // so an earlier event also satisfies it; waiting for a second event of the same code needs
    // Count().
    bool Has(int32_t code, const std::string& text = {}) const {
        for (const Event& event : events)
            if (event.code == code && (text.empty() || event.text == text))
                return true;
        return false;
    }
    int Count(int32_t code) const {
        int count = 0;
        for (const Event& event : events)
            count += event.code == code;
        return count;
    }
};

// Counts the threads under /proc/self/task or the descriptors under /proc/self/fd. The latter
// includes the descriptor that opendir itself holds, which cancels out when two counts are
// compared. A folder that cannot be opened counts as 0.
size_t CountEntries(const char* folder) {
    // A thread sanitizer starts its own helper thread with the first thread
    // a program makes; make it start before any count is taken.
    static const bool helperStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)helperStarted;
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        // Skipping names that start with a dot leaves out "." and "..".
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

SocketAddress Loopback(int port) {
    SocketAddress address;
    address.family = kAddressFamilyIPv4;
    address.port = HostToNetwork16(static_cast<uint16_t>(port));
    address.address = HostToNetwork32(0x7F000001);
    return address;
}

std::string PortText(int port) { return std::to_string(port); }

// The manual GUI loop makes the test thread the GUI thread: worker events
// arrive when the test drains them.
class SocketCommTest : public ::testing::Test {
protected:
    // Each round of the wait dispatches the queued events on this thread. Without that, events
    // posted by the worker threads would stay in the queue and the wait would run into its
    // timeout.
    bool WaitForEvent(RecordingOwner& owner, int32_t code, const std::string& text = {}, int timeoutMs = 10000) {
        return WaitFor([&] { return owner.Has(code, text); }, timeoutMs, [] { DispatchSyncEvents(); });
    }

    // As a member of the base fixture it is destroyed after the members of derived fixtures, so
    // the manual loop outlasts their sockets.
    ManualMode m_manual;
};

// A text that names no port still succeeds, with port 0; only a number above 65535 makes the call
// fail.
TEST_F(SocketCommTest, PortTextsGiveTheirPorts) {
    struct Case {
        const char* port;
        std::optional<int> expected;  // nullopt: refused
    } cases[] = {
        {"http", 80},             // /etc/services
        {"80x", 80},              // leading digits
        {"", 0},                  // empty
        {"nosuchservice", 0},     // unknown name
        {"-5", 0},                // a negative port is no number and no service
        {"65535", 65535},         // the largest port
        {"70000", std::nullopt},  // refused, not wrapped to 4464
        {"99999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        SocketAddress address;
        const bool made = MakeSockAddr(&address, nullptr, c.port, kAddressFamilyIPv4);
        ASSERT_EQ(made, c.expected.has_value());
        if (made) {
            EXPECT_EQ(NetworkToHost16(address.port), *c.expected);
            EXPECT_EQ(address.family, kAddressFamilyIPv4);
            EXPECT_EQ(address.address, 0u);  // a null host binds any address
        }
    }
}

TEST_F(SocketCommTest, HostTextsResolveOrAreRefused) {
    FakeResolver resolver;
    struct Case {
        const char* host;
        const char* port;
        std::optional<uint32_t> expected;  // host order; nullopt: refused
    } cases[] = {
        {"127.0.0.1", "9", 0x7F000001},
        {"station", "9", 0x0A010203},
        {"", "9", 0x0A010203},                 // empty: the local host's own name
        {"255.255.255.255", "9", 0xFFFFFFFF},  // the all-ones text stays valid
        {"no.such.host", "9", std::nullopt},   // a typo never broadcasts
        {"0.0.0.0", "0", std::nullopt},        // a host given, and address and port 0
        {"0.0.0.0", "9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SocketAddress address;
        const bool made = MakeSockAddr(&address, c.host, c.port, kAddressFamilyIPv4, resolver);
        ASSERT_EQ(made, c.expected.has_value());
        if (made) {
            EXPECT_EQ(NetworkToHost32(address.address), *c.expected);
        }
    }
    EXPECT_FALSE(ResolveIPv4("no.such.host", resolver).has_value());
    // Here a null host means the local host's own name, unlike in MakeSockAddr, where it gives
    // address 0.
    EXPECT_EQ(ResolveIPv4(nullptr, resolver), 0x0A010203u);
    EXPECT_EQ(ParsePortText("echo", resolver), 7);
}

TEST_F(SocketCommTest, LocalNameAndAddressFollowTheBufferRules) {
    FakeResolver resolver;
    char buffer[64];
    ASSERT_TRUE(GetLocalAddressText(buffer, sizeof(buffer), resolver));
    EXPECT_STREQ(buffer, "10.1.2.3");
    ASSERT_TRUE(GetLocalHostName(buffer, sizeof(buffer), resolver));
    EXPECT_STREQ(buffer, "station.example");
    // Without a canonical name the plain host name is the answer.
    resolver.canonicalName.reset();
    ASSERT_TRUE(GetLocalHostName(buffer, sizeof(buffer), resolver));
    EXPECT_STREQ(buffer, "station");

    // Clearing the error first makes sure that the code checked next comes from this call.
    SetLastSocketError(0);
    EXPECT_FALSE(GetLocalHostName(nullptr, 10, resolver));
    EXPECT_EQ(GetLastSocketError(), kSocketErrorInvalidParameter);
    EXPECT_FALSE(GetLocalAddressText(buffer, 0, resolver));
    EXPECT_EQ(GetLastSocketError(), kSocketErrorInvalidParameter);
    EXPECT_FALSE(GetLocalAddressText(buffer, 8, resolver));  // "10.1.2.3" and its terminator need 9
    EXPECT_EQ(GetLastSocketError(), kSocketErrorInsufficientBuffer);
    // Nine bytes are just enough: eight characters and the terminator.
    EXPECT_TRUE(GetLocalAddressText(buffer, 9, resolver));

    // The host name is still known but no longer resolves, so there is no address. With the host
    // name gone too, and the canonical name reset above, no name is left either.
    resolver.names.clear();
    EXPECT_FALSE(GetLocalAddressText(buffer, sizeof(buffer), resolver));
    resolver.hostName.reset();
    EXPECT_FALSE(GetLocalHostName(buffer, sizeof(buffer), resolver));
}

TEST_F(SocketCommTest, UnresolvableHostIsRefusedAndNothingIsSent) {
    SocketPeer peer;
    auto [port, listener] = peer.UdpBind();
    // Declared before the socket, the resolver is destroyed after it, so the pointer handed over
    // stays valid for the socket's whole life.
    FakeResolver resolver;
    CSyncInstSocket socket;  // no owner: the connect is made at once
    socket.SetResolver(&resolver);
    EXPECT_FALSE(socket.StartConnect("no.such.host", PortText(port).c_str(), "0", kAddressFamilyIPv4, kSocketDatagram));
    EXPECT_FALSE(socket.IsOpen());
    // Writing to a socket that is not open gives 0, not the -1 of a failed send.
    EXPECT_EQ(socket.Write("hello", 5, -1), 0);
    // The peer listens for 0.3 seconds, so a datagram that was sent in spite of the refusal would
    // show up here.
    EXPECT_EQ(peer.ReceiveFrom(listener, 0.3).first, "timeout");
}

TEST_F(SocketCommTest, NullHostBindsAnyAddressAndStartConnectLeavesAnOpenSocket) {
    CSocketComm socket;
    // Port "0" lets the system choose a free port, which is why the bound port is only known to be
    // non-zero.
    ASSERT_TRUE(socket.CreateBoundSocket(nullptr, "0", kAddressFamilyIPv4, kSocketDatagram, 0));
    SocketAddress bound;
    ASSERT_TRUE(socket.GetSocketAddress(&bound));
    EXPECT_EQ(bound.address, 0u);
    EXPECT_NE(bound.port, 0);

    // An open socket refuses a connect, even one of another type, and keeps its binding. The
    // second CreateBoundSocket below is refused in the same way.
    EXPECT_FALSE(socket.StartConnect("127.0.0.1", "9", "0", kAddressFamilyIPv4, kSocketStream));
    SocketAddress after;
    ASSERT_TRUE(socket.GetSocketAddress(&after));
    EXPECT_TRUE(after.SameAs(bound));
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_FALSE(socket.CreateBoundSocket(nullptr, "0", kAddressFamilyIPv4, kSocketDatagram, 0));
}

TEST_F(SocketCommTest, ClientConnectsReceivesAndReportsTheServerLeaving) {
    SocketPeer peer;
    auto [port, listener] = peer.TcpListen();
    RecordingOwner owner;
    CSyncInstSocket socket;
    socket.SetOwner(&owner);
    // Counted before the connect starts, so that the wait near the end shows that the threads
    // started from here on have finished.
    const size_t threadsBefore = CountEntries("/proc/self/task");
    ASSERT_TRUE(socket.StartConnect("127.0.0.1", PortText(port).c_str(), "0", kAddressFamilyIPv4, kSocketStream));
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventConnected));
    EXPECT_EQ(owner.events.front().code, kSocketEventTrying);
    EXPECT_EQ(owner.events.front().text, "Trying to connect...");
    // A connection does not start the watcher by itself, and the data and state events below
    // depend on it.
    ASSERT_TRUE(socket.StartWatchThread());
    // The peer may accept after the client has connected, since the system completes the handshake
    // for a listening socket.
    const int accepted = peer.Accept(listener);
    ASSERT_GE(accepted, 0);

    // The explicit length matters: without it the string would end at the zero byte, after "a".
    ASSERT_TRUE(peer.Send(accepted, std::string("a\0b", 3)));
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventData));
    EXPECT_EQ(owner.events.back().text, std::string("a\0b", 3));  // zero bytes stay

    EXPECT_EQ(socket.Write("ping", 4, -1), 4);
    EXPECT_EQ(peer.Receive(accepted, 4).second, "ping");

    peer.Close(accepted);
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventState));
    // The status text comes before the state event, so once the state has arrived the text is
    // already recorded and needs no wait, and the state is the last event in the list.
    ASSERT_TRUE(owner.Has(kSocketEventStatus, "Connection with server terminated"));
    const Event& state = owner.events.back();
    ASSERT_TRUE(state.state.has_value());
    EXPECT_EQ(state.state->type, CSocketComm::kConnectionEnded);
    EXPECT_EQ(state.state->socket, &socket);
    // The watcher ends by itself; the socket stays open until closed.
    EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/task") == threadsBefore; }));
    EXPECT_TRUE(socket.IsOpen());
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(SocketCommTest, ConnectToAClosedPortFails) {
    RecordingOwner owner;
    CSyncInstSocket socket;
    socket.SetOwner(&owner);
    // With an owner the connect runs in the background, so the start succeeds even though nothing
    // listens on the port. The failure arrives later as a status event.
    ASSERT_TRUE(socket.StartConnect("127.0.0.1", PortText(FreePort()).c_str(), "0", kAddressFamilyIPv4,
                                    kSocketStream));
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventStatus, "Could not connect to server"));
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(owner.Has(kSocketEventConnected));
}

TEST_F(SocketCommTest, ServerModeAcceptsOneClientAndReportsItLeaving) {
    SocketPeer peer;
    RecordingOwner owner;
    CSyncInstSocket socket;
    socket.SetOwner(&owner);
    socket.SetServerMode(true);
    ASSERT_TRUE(socket.CreateBoundSocket("127.0.0.1", "0", kAddressFamilyIPv4, kSocketStream,
                                         CSocketComm::kOptionReuseAddress));
    // Binding to port "0" leaves the choice to the system, so the port must be read back before
    // the peer can connect.
    SocketAddress bound;
    ASSERT_TRUE(socket.GetSocketAddress(&bound));
    ASSERT_TRUE(socket.StartWatchThread());
    // The mode has to be set before the watcher starts; from then on the call has no effect.
    socket.SetServerMode(false);  // no change while the watcher runs
    EXPECT_TRUE(socket.IsServerMode());

    const int client = peer.TcpConnect(NetworkToHost16(bound.port));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventStatus, "Client connection established"));
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventState));
    EXPECT_EQ(owner.events.back().state->type, CSocketComm::kAccepted);
    SocketAddress remote;
    EXPECT_TRUE(socket.GetPeerAddress(&remote));  // the accepted connection took the listener's place

    peer.Close(client);
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventStatus, "Client connection terminated"));
    // Has() would already be satisfied by the state event of the accepted client, so the test
    // waits until a second one is counted.
    ASSERT_TRUE(WaitFor([&] { return owner.Count(kSocketEventState) == 2; }, 10000, [] { DispatchSyncEvents(); }));
    EXPECT_EQ(owner.events.back().state->type, CSocketComm::kConnectionEnded);
}

// A UDP server slot: prefix mode, any sender joins the peer list.
class PrefixSocketTest : public SocketCommTest {
protected:
    // Both modes are set before the socket is bound and before a test starts the watcher. The
    // watcher is left to the tests, because the one with the fake socket reads by itself.
    void SetUp() override {
        m_socket.SetOwner(&m_owner);
        m_socket.SetServerMode(true);
        m_socket.SetAddressPrefixMode(true);
        ASSERT_TRUE(m_socket.CreateBoundSocket("127.0.0.1", "0", kAddressFamilyIPv4, kSocketDatagram,
                                               CSocketComm::kOptionReuseAddress | CSocketComm::kOptionBroadcast));
        SocketAddress bound;
        ASSERT_TRUE(m_socket.GetSocketAddress(&bound));
        m_port = NetworkToHost16(bound.port);
    }

    // In prefix mode a buffer starts with the 16-byte address and the payload follows: "news"
    // makes 16 + 4 = 20 bytes. Write() takes the destination from this prefix and does not count
    // it in its result.
    std::vector<uint8_t> Prefixed(const SocketAddress& to, std::string_view payload) {
        std::vector<uint8_t> bytes(sizeof(to) + payload.size());
        std::memcpy(bytes.data(), &to, sizeof(to));
        std::memcpy(bytes.data() + sizeof(to), payload.data(), payload.size());
        return bytes;
    }

    RecordingOwner m_owner;
    CSyncInstSocket m_socket;
    int m_port = 0;
};

TEST_F(PrefixSocketTest, EmptyDatagramIsTooSmallAndDataLosesItsPrefix) {
    ASSERT_TRUE(m_socket.StartWatchThread());
    SocketPeer peer;
    auto [peerPort, sender] = peer.UdpBind();
    // UDP does carry datagrams without a payload, so this one arrives and is reported as a state
    // instead of being lost.
    ASSERT_TRUE(peer.SendTo(sender, m_port, ""));
    ASSERT_TRUE(WaitForEvent(m_owner, kSocketEventStatus, "Message too small"));
    ASSERT_TRUE(WaitForEvent(m_owner, kSocketEventState));
    EXPECT_EQ(m_owner.events.back().state->type, CSocketComm::kMessageTooSmall);

    ASSERT_TRUE(peer.SendTo(sender, m_port, "\x0A\xFF"));
    ASSERT_TRUE(WaitForEvent(m_owner, kSocketEventData));
    // The event holds the two payload bytes alone; the sender's address goes to the peer list
    // instead.
    EXPECT_EQ(m_owner.events.back().text, "\x0A\xFF");
    const std::vector<SocketAddress> peers = m_socket.GetPeers();
    // The same sender wrote twice and is listed once.
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_TRUE(peers[0].SameAs(Loopback(peerPort)));
}

TEST_F(PrefixSocketTest, AllOnesWriteReachesEveryPeerThatWrote) {
    ASSERT_TRUE(m_socket.StartWatchThread());
    SocketPeer peer;
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(peer.UdpBind().second);
        ASSERT_TRUE(peer.SendTo(ids.back(), m_port, "hi"));
    }
    // No events are dispatched in this wait: the watcher thread fills the peer list itself.
    ASSERT_TRUE(WaitFor([&] { return m_socket.GetPeers().size() == 3; }));

    SocketAddress everyone;
    // The all-ones address does not go out as a network broadcast. Write() sends to each listed
    // peer in turn, which is why the port can be 0.
    ASSERT_TRUE(MakeSockAddr(&everyone, "255.255.255.255", "0", kAddressFamilyIPv4));
    const std::vector<uint8_t> datagram = Prefixed(everyone, "news");
    // The result is the payload length, 4, counted once although three datagrams go out.
    EXPECT_EQ(m_socket.Write(datagram.data(), static_cast<int>(datagram.size()), -1), 4);
    for (int id : ids)
        EXPECT_EQ(peer.ReceiveFrom(id).second, "news");

    // One named peer gets one datagram.
    const SocketAddress first = m_socket.GetPeers().front();
    const std::vector<uint8_t> single = Prefixed(first, "one");
    EXPECT_EQ(m_socket.Write(single.data(), static_cast<int>(single.size()), -1), 3);

    // Under 16 bytes there is no destination.
    SetLastSocketError(0);
    EXPECT_EQ(m_socket.Write(datagram.data(), 15, -1), -1);
    EXPECT_EQ(GetLastSocketError(), kSocketErrorInvalidUserBuffer);
    uint8_t small[15];
    // Reading needs room for the prefix as well, so a buffer of 15 bytes is refused.
    EXPECT_EQ(m_socket.Read(small, sizeof(small), 0), -1);
}

TEST_F(PrefixSocketTest, PeerListKeepsTheMostRecentTwoHundredFiftySix) {
    ASSERT_TRUE(m_socket.StartWatchThread());
    SocketPeer peer;
    int lastPort = 0;
    // Batches that the receive buffer holds whole, each waited for.
    for (int batch = 1; batch <= 10; ++batch) {
        auto answer = peer.Run("udp_burst " + std::to_string(m_port) + " 100");
        // The burst's answer names the port of its last sender, which must end up as the newest
        // entry of the list.
        lastPort = std::stoi(answer.at(1));
        // The count runs on over the batches, so batch 3 waits for 300 events. After ten batches
        // 1000 datagrams have arrived, far more than the 256 places.
        ASSERT_TRUE(WaitFor([&] { return m_owner.Count(kSocketEventData) == batch * 100; }, 10000,
                            [] { DispatchSyncEvents(); }));
    }
    const std::vector<SocketAddress> peers = m_socket.GetPeers();
    ASSERT_EQ(peers.size(), CSocketComm::kMaxPeers);
    // The newest sender stands at the back, so the oldest entries are the ones dropped from the
    // front.
    EXPECT_TRUE(peers.back().SameAs(Loopback(lastPort)));
    for (size_t i = 0; i < peers.size(); ++i)
        for (size_t j = i + 1; j < peers.size(); ++j)
            ASSERT_FALSE(peers[i].SameAs(peers[j]));
}

// A datagram socket whose senders, results and errors the test scripts.
class FakeDatagramIo : public SocketIo {
public:
    struct Incoming {
        SocketAddress sender;
        std::string bytes;
        // Zero delivers the bytes; any other value is returned in their place, as a negative
        // errno.
        long error = 0;
    };
    std::vector<Incoming> incoming;
    std::vector<std::pair<SocketAddress, std::string>> sent;
    std::vector<uint16_t> failingPorts;

    // Always ready, so the tests' unlimited timeouts of -1 do not block.
    SocketWait Wait(int, bool, int, int) override { return SocketWait::Ready; }
    // Each call uses up one scripted entry. A test must queue an entry before every read, since
    // front() on an empty vector is undefined.
    long ReceiveFrom(int, void* buffer, size_t size, SocketAddress* sender) override {
        const Incoming next = incoming.front();
        incoming.erase(incoming.begin());
        if (next.error != 0)
            return next.error;
        *sender = next.sender;
        // Whatever does not fit the buffer is cut off, as with a real datagram socket.
        const size_t count = std::min(size, next.bytes.size());
        std::memcpy(buffer, next.bytes.data(), count);
        return static_cast<long>(count);
    }
    long SendTo(int, const void* data, size_t size, const SocketAddress& to) override {
        // Recorded before the failing ports are checked, so `sent` holds the attempts, including
        // those that fail.
        sent.push_back({to, std::string(static_cast<const char*>(data), size)});
        for (uint16_t port : failingPorts)
            if (NetworkToHost16(to.port) == port)
                return -EHOSTUNREACH;
        return static_cast<long>(size);
    }
};

TEST_F(PrefixSocketTest, FakePeersAreForgottenOnFailedSendsAndResets) {
    FakeDatagramIo io;
    // No watcher runs in this test; it would take entries from the script and disturb the order of
    // the reads.
    m_socket.SetSocketIo(&io);
    for (int port : {1001, 1002, 1003, 1002})
        io.incoming.push_back({Loopback(port), "x"});
    std::vector<uint8_t> area(CSocketComm::kReadSize + CSocketComm::kAddressSize);
    // Each read gives 16 bytes of sender address and the one byte "x", 17 in all.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m_socket.Read(area.data(), static_cast<int>(area.size()), -1), 17);
    std::vector<SocketAddress> peers = m_socket.GetPeers();
    // The senders 1001, 1002, 1003, 1002 leave the order 1001, 1003, 1002, because hearing 1002
    // again moves it behind 1003.
    ASSERT_EQ(peers.size(), 3u);  // heard again: moved to the end, never twice
    EXPECT_EQ(NetworkToHost16(peers[0].port), 1001);
    EXPECT_EQ(NetworkToHost16(peers[2].port), 1002);

    io.failingPorts = {1003};
    SocketAddress everyone;
    MakeSockAddr(&everyone, "255.255.255.255", "0", kAddressFamilyIPv4);
    const std::vector<uint8_t> datagram = Prefixed(everyone, "abc");
    // The failed send to 1003 neither stops the round nor changes the result: all three peers are
    // tried, the payload length comes back, and only 1003 leaves the list.
    EXPECT_EQ(m_socket.Write(datagram.data(), static_cast<int>(datagram.size()), -1), 3);
    ASSERT_EQ(io.sent.size(), 3u);
    EXPECT_EQ(NetworkToHost16(io.sent[0].first.port), 1001);
    peers = m_socket.GetPeers();
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(NetworkToHost16(peers[0].port), 1001);
    EXPECT_EQ(NetworkToHost16(peers[1].port), 1002);

    // A refused connection (the reset of the other platform) clears a single
    // peer only.
    io.incoming.push_back({{}, {}, -ECONNREFUSED});
    EXPECT_EQ(m_socket.Read(area.data(), static_cast<int>(area.size()), -1), -1);
    // With two peers the error does not say which one refused, so both stay.
    EXPECT_EQ(m_socket.GetPeers().size(), 2u);
    // Failing 1001 leaves 1002 alone in the list, and the next refusal can then only concern that
    // peer.
    io.failingPorts = {1001};
    m_socket.Write(datagram.data(), static_cast<int>(datagram.size()), -1);
    ASSERT_EQ(m_socket.GetPeers().size(), 1u);
    io.incoming.push_back({{}, {}, -ECONNREFUSED});
    EXPECT_EQ(m_socket.Read(area.data(), static_cast<int>(area.size()), -1), -1);
    EXPECT_TRUE(m_socket.GetPeers().empty());
    // The fake is a local of this body and is destroyed before the fixture's socket, so the socket
    // must let go of it first.
    m_socket.SetSocketIo(nullptr);
}

// In hex each byte becomes two capital digits with no separator, so 0x0A keeps its leading zero.
// As text the bytes pass unchanged, zeros included.
TEST(SocketTextTest, ReceivedBytesBecomeTextOrHex) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x41};
    EXPECT_EQ(SocketBytesToText(bytes, 2, true).Bytes(), "0AFF");
    EXPECT_EQ(SocketBytesToText(bytes, 4, true).Bytes(), "0AFF0041");
    EXPECT_EQ(SocketBytesToText(bytes, 4, false).Bytes(), std::string("\x0A\xFF\x00\x41", 4));
    EXPECT_TRUE(SocketBytesToText(bytes, 0, true).IsEmpty());
    // The flag selects the wording for the server's or the client's side of the same state; a
    // state without a text gives an empty string.
    EXPECT_STREQ(SocketStateText(2, true), "Client connection terminated");
    EXPECT_STREQ(SocketStateText(2, false), "Connection with server terminated");
    EXPECT_STREQ(SocketStateText(7, false), "");
}

// Faults the layer mends.
class SocketCommMends : public SocketCommTest {};

TEST_F(SocketCommMends, SendToAResetPeerRaisesNoSignal) {
    SocketPeer peer;
    auto [port, listener] = peer.TcpListen();
    CSyncInstSocket socket;
    // Without an owner the connect is complete when the call returns, so the test needs no events.
    ASSERT_TRUE(socket.StartConnect("127.0.0.1", PortText(port).c_str(), "0", kAddressFamilyIPv4, kSocketStream));
    const int accepted = peer.Accept(listener);
    ASSERT_GE(accepted, 0);
    peer.Reset(accepted);
    // The first send after the reset fails with ECONNRESET, the ones after
    // it with EPIPE, which would raise SIGPIPE without MSG_NOSIGNAL.
    int failures = 0;
    // At least two failures are required, because only a send after the first failed one reaches
    // the EPIPE case. A raised SIGPIPE would by default end the whole test process.
    for (int i = 0; i < 20; ++i)
        failures += socket.Write("data", 4, -1) == -1;
    EXPECT_GE(failures, 2);
}

TEST_F(SocketCommMends, StalledPeerEndsTheConnectionWithinTheSendLimit) {
    SocketPeer peer;
    auto [port, listener] = peer.TcpListen(4096);
    RecordingOwner owner;
    CSyncInstSocket socket;
    socket.SetOwner(&owner);
    socket.SetSendLimit(200);
    ASSERT_TRUE(socket.StartConnect("127.0.0.1", PortText(port).c_str(), "0", kAddressFamilyIPv4, kSocketStream));
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventConnected));
    ASSERT_TRUE(socket.StartWatchThread());
    ASSERT_GE(peer.Accept(listener), 0);  // and never reads

    const std::vector<uint8_t> block(CSocketComm::kReadSize - 1, 'z');
    int result = 0;
    // The first writes succeed while the system's buffers still take data; once they are full, a
    // write has to wait and then fails at the send limit. The 200 rounds only keep the loop
    // finite.
    for (int i = 0; i < 200 && result >= 0; ++i) {
        const auto start = std::chrono::steady_clock::now();
        result = socket.Write(block.data(), static_cast<int>(block.size()), -1);
        // Each write is timed by itself, with a bound loose enough for a slow machine but one that
        // a write without a limit would break.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    ASSERT_EQ(result, -1);
    // A failed write is reported with the same status and state as a server that closes the
    // connection.
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventStatus, "Connection with server terminated"));
    ASSERT_TRUE(WaitForEvent(owner, kSocketEventState));
    EXPECT_EQ(owner.events.back().state->type, CSocketComm::kConnectionEnded);
}

TEST_F(SocketCommMends, ConnectAndCloseCyclesLeaveNoThreadOrDescriptor) {
    SocketPeer peer;
    auto [port, listener] = peer.TcpListen();
    peer.Run("drain " + std::to_string(listener));
    RecordingOwner owner;
    // Taken after the peer and its listener exist and before the first socket, so the difference
    // at the end comes from the cycles alone.
    const size_t threadsBefore = CountEntries("/proc/self/task");
    const size_t descriptorsBefore = CountEntries("/proc/self/fd");
    {
        CSyncInstSocket socket;
        socket.SetOwner(&owner);
        // The pattern repeats every ten cycles. Cycle 0 connects twice without waiting and closes
        // at once, cycle 1 waits and watches, cycle 2 closes a single connect early, and cycle 5
        // connects again after the first connection is open and watched.
        for (int cycle = 0; cycle < 500; ++cycle) {
            ASSERT_TRUE(socket.StartConnect("127.0.0.1", PortText(port).c_str(), "0", kAddressFamilyIPv4,
                                            kSocketStream));
            if (cycle % 2 == 1) {
                // Connected and watching, or closed while the connect runs.
                ASSERT_TRUE(WaitFor([&] { return socket.IsOpen(); }));
                socket.StartWatchThread();
            }
            if (cycle % 5 == 0) {
                // A second connect while the first runs replaces it.
                socket.StartConnect("127.0.0.1", PortText(port).c_str(), "0", kAddressFamilyIPv4, kSocketStream);
            }
            socket.Close();
            DispatchSyncEvents();
        }
    }
    // The socket is gone at the end of the inner block; this clears what it still had queued
    // before the counts are compared.
    DispatchSyncEvents();
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptorsBefore);
}

TEST_F(SocketCommMends, DroppedStateEventFreesItsRecord) {
    auto owner = std::make_unique<RecordingOwner>();
    // Taken while the owner lives, so its own handle is included; that is why the test ends with
    // one less.
    const int32_t handles = SyncOwnerHandle::LiveCount();
    owner->PostSyncEvent(new SyncEventSocketState(std::make_unique<SocketStateRecord>(SocketStateRecord{2, nullptr}),
                                                  kSocketEventState));
    // The owner goes while the event is still queued, so the dispatch finds no receiver and has to
    // release the event and its record.
    owner.reset();
    DispatchSyncEvents();  // dropped: LeakSanitizer finds the record if the event did not own it
    EXPECT_EQ(SyncOwnerHandle::LiveCount(), handles - 1);
}

}  // namespace
