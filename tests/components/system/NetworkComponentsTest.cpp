// The TCP and UDP client and server components on the bench, against Python
// peers and socat on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstNetworkClient.h"
#include "components/system/InstNetworkServer.h"
#include "components/system/NetworkText.h"
#include "support/SocketPeer.h"
#include "support/TemporaryFolder.h"

using socket_test::FreePort;
using socket_test::SocketPeer;
using socket_test::WaitFor;

namespace {

std::string LogOf(ComponentBench& bench, CInst* component, int output) {
    return bench.PullString(component, output).Bytes();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A client with a source on every input.
struct Client {
    // The numbers given to Feed are the component's input positions, so they have to follow its
    // input order. Address and status are preset here; a test needs only a port and a protocol to
    // connect. The bench is held by reference and must outlive this helper.
    Client(ComponentBench& bench, int primitiveId = CInstNetworkClient::kPrimitiveId) : bench(bench) {
        component = bench.Create<CInstNetworkClient>(primitiveId);
        address = bench.Feed(component, 0, ConnectorType::String);
        port = bench.Feed(component, 1, ConnectorType::Int);
        localPort = bench.Feed(component, 2, ConnectorType::Int);
        protocol = bench.Feed(component, 3, ConnectorType::String);
        connect = bench.Feed(component, 4, ConnectorType::Trigger);
        disconnect = bench.Feed(component, 5, ConnectorType::Trigger);
        data = bench.Feed(component, 6, ConnectorType::String);
        hex = bench.Feed(component, 7, ConnectorType::Boolean);
        send = bench.Feed(component, 8, ConnectorType::Trigger);
        status = bench.Feed(component, 9, ConnectorType::Boolean);
        clear = bench.Feed(component, 10, ConnectorType::Trigger);
        outputs = bench.Watch(component, {0, 1, 2, 3});
        address->stringValue = "127.0.0.1";
        status->boolValue = true;
    }

    // The connect trigger carries no data, so port and protocol are set before it fires. Returns
    // false when the component is still not connected after ten seconds.
    bool Connect(int serverPort, const char* protocolText = "tcp") {
        port->intValue = serverPort;
        protocol->stringValue = protocolText;
        connect->Fire();
        // Advancing the bench between checks lets the result of the connection attempt reach the
        // component; without that step the wait could only run out.
        return WaitFor([&] { return component->IsConnected(); }, 10000, [&] { bench.Advance(10); });
    }
    // Sets the text first, then fires, and returns without waiting for the peer to receive
    // anything.
    void Send(const std::string& text) {
        data->stringValue = CString(std::string_view(text));
        send->Fire();
    }
    std::string Log() { return LogOf(bench, component, 3); }

    ComponentBench& bench;
    CInstNetworkClient* component;
    BenchSource *address, *port, *localPort, *protocol, *connect, *disconnect, *data, *hex, *send, *status, *clear;
    TriggerRecorder* outputs;
};

struct Server {
    // There is no local port input here, so from the protocol on each input number is one lower
    // than in Client. The port is chosen at construction, which lets a test pass it to a peer or
    // start the server in any order.
    Server(ComponentBench& bench, int primitiveId = CInstNetworkServer::kPrimitiveId) : bench(bench) {
        component = bench.Create<CInstNetworkServer>(primitiveId);
        address = bench.Feed(component, 0, ConnectorType::String);
        port = bench.Feed(component, 1, ConnectorType::Int);
        protocol = bench.Feed(component, 2, ConnectorType::String);
        start = bench.Feed(component, 3, ConnectorType::Trigger);
        stop = bench.Feed(component, 4, ConnectorType::Trigger);
        data = bench.Feed(component, 5, ConnectorType::String);
        hex = bench.Feed(component, 6, ConnectorType::Boolean);
        send = bench.Feed(component, 7, ConnectorType::Trigger);
        status = bench.Feed(component, 8, ConnectorType::Boolean);
        clear = bench.Feed(component, 9, ConnectorType::Trigger);
        outputs = bench.Watch(component, {0, 1, 2, 3, 4});
        address->stringValue = "127.0.0.1";
        status->boolValue = true;
        port->intValue = FreePort();
    }

    // Does not wait: the tests check IsRunning straight after it, so the start has to be finished
    // when the trigger returns.
    void Start(const char* protocolText = "tcp") {
        protocol->stringValue = protocolText;
        start->Fire();
    }
    void Send(const std::string& text) {
        data->stringValue = CString(std::string_view(text));
        send->Fire();
    }
    std::string Log() { return LogOf(bench, component, 4); }
    // The current slot listens again after an accept (-1: every slot holds a client).
    bool ListensIn(int slot) {
        // The slot number alone is not enough, the slot must hold an open socket too. For -1 there
        // is no slot to look at, and the test on slot < 0 keeps Slot(-1) from being called.
        return WaitFor(
            [&] { return component->CurrentSlot() == slot && (slot < 0 || component->Slot(slot).IsOpen()); }, 10000,
            [&] { bench.Advance(10); });
    }
    // A Python client connected to the slot that listens, once the server
    // listens in the next free slot (-1 for none).
    int Join(SocketPeer& peer, int slot, std::optional<int> nextSlot = {}) {
        const int id = peer.TcpConnect(port->intValue);
        // With ten slots, joining slot 3 expects slot 4 to listen next, and joining slot 9 expects
        // -1. A caller passes nextSlot when the free slots do not follow in order, as after a
        // client in the middle has left.
        const int next = nextSlot.value_or(slot + 1 < CInstNetworkServer::kSlotCount ? slot + 1 : -1);
        // A failed connect skips the ten second wait and its negative id is returned below, so
        // callers need only check for a result of 0 or more.
        if (id >= 0 && !ListensIn(next))
            return -1;
        return id;
    }

    ComponentBench& bench;
    CInstNetworkServer* component;
    BenchSource *address, *port, *protocol, *start, *stop, *data, *hex, *send, *status, *clear;
    TriggerRecorder* outputs;
};

class NetworkComponentsTest : public ::testing::Test {
protected:
    // Waits for a condition and advances the bench between checks. Every wait for something the
    // component does after socket activity goes through this or a similar step.
    bool Drain(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return WaitFor(condition, timeoutMs, [&] { m_bench.Advance(10); });
    }

    // What a Python peer receives while the bench delivers worker events (an
    // answer of the server leaves only from the GUI thread): up to count
    // bytes, until the connection ends or the time is up.
    std::string ReceiveWhileDraining(SocketPeer& peer, int id, size_t count, int timeoutMs = 10000) {
        std::string received;
        bool ended = false;
        WaitFor([&] { return received.size() >= count || ended; }, timeoutMs, [&] {
            m_bench.Advance(10);
            // Asks only for the bytes still missing, so anything beyond count stays in the socket
            // for a later receive. The wait is kept to 5 ms because this same thread has to
            // advance the bench again; one long receive would block the very answer it waits for.
            const auto [state, bytes] = peer.Receive(id, count - received.size(), 0.005);
            received += bytes;
            // A timeout is just an empty round and the loop goes on. Only the end of the
            // connection stops it early, and the caller then gets what arrived until then,
            // possibly fewer than count bytes.
            ended = state == "eof"; });
        return received;
    }

    ComponentBench m_bench;
};

TEST_F(NetworkComponentsTest, BothIdsOfEachPairMakeTheNewerComponent) {
    // The first number is the id asked for, the second the id the component reports afterwards:
    // 647 comes back as 1116 with 11 inputs and 4 outputs, 646 as 1115 with 10 and 5.
    struct Case {
        int id;
        short recorded;
        int inputs;
        int outputs;
    } cases[] = {{1116, 1116, 11, 4}, {647, 1116, 11, 4}, {1115, 1115, 10, 5}, {646, 1115, 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CInst* component = m_bench.Create(c.id);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->GetPrimitiveId(), c.recorded);
        EXPECT_EQ(component->GetInputCount(), c.inputs);
        EXPECT_EQ(component->GetOutputCount(), c.outputs);
    }
}

// Upper and lower case count as the same, and an empty text means TCP. Each round makes a new
// client, while the two peer sockets are shared by all rounds.
TEST_F(NetworkComponentsTest, ProtocolTextChoosesTcpOrUdp) {
    SocketPeer peer;
    auto [udpPort, udpId] = peer.UdpBind();
    auto [tcpPort, tcpId] = peer.TcpListen();
    struct Case {
        const char* protocol;
        bool tcp;
    } cases[] = {{"UDP", false}, {"udp", false}, {"", true}, {"tcp", true}, {"Tcp", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        Client client(m_bench);
        ASSERT_TRUE(client.Connect(c.tcp ? tcpPort : udpPort, c.protocol));
        EXPECT_EQ(client.component->IsTcp(), c.tcp);
        if (c.tcp) {
            EXPECT_TRUE(Contains(client.Log(), "Trying to connect...\r\nConnection established with server: 127.0.0.1 on port " +
                                                   std::to_string(tcpPort) + "\r\n"));
            // Accepting and closing at once ends the connection from the far side. No disconnect
            // trigger is fired, so the client has to notice the end by itself.
            peer.Close(peer.Accept(tcpId));
            ASSERT_TRUE(Drain([&] { return !client.component->IsConnected(); }));
            EXPECT_TRUE(Contains(client.Log(), "Connection with server terminated\r\nSocket closed\r\n"));
        } else {
            // A local port of 0 lets the system choose one.
            EXPECT_TRUE(Contains(client.Log(), "Socket created IP: 127.0.0.1, Port: "));
            // The log must name the port the system picked and not the 0 that was asked for.
            EXPECT_FALSE(Contains(client.Log(), "Port: 0\r\n"));
            // UDP has no connection to set up, so the TCP lines must be absent even though
            // IsConnected is true.
            EXPECT_FALSE(Contains(client.Log(), "Trying to connect"));
            client.Send("dgram");
            EXPECT_EQ(peer.ReceiveFrom(udpId).second, "dgram");
        }
    }
}

// The receiver is a separate process that writes to a file, so the full 262143 bytes can be
// compared with what was meant to go out.
TEST_F(NetworkComponentsTest, LongTextIsCutAtTheSendLimit) {
    TemporaryFolder folder;
    const std::string file = folder.Path("received").string();
    const int port = FreePort();
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
    const std::string out = "OPEN:" + file + ",creat,trunc";
    const pid_t socat = fork();
    if (socat == 0) {
        // With -u the data flows one way only, from the socket into the file.
        execl("/usr/bin/socat", "socat", "-u", listen.c_str(), out.c_str(), static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit ends the child at once, so it neither goes on with
        // the test nor runs the parent's exit handlers.
        _exit(127);
    }
    ASSERT_GT(socat, 0);
    Client client(m_bench);
    // socat listens once its port shows in the kernel's table.
    ASSERT_TRUE(WaitFor([&] {
        char needle[40];
        // Matches a table row by its local port in four hex digits, an empty remote address and
        // state 0A, which is listening. Port 8080 would give ":1F90 00000000:0000 0A". Connecting
        // as a probe would not do, as this socat takes a single connection.
        std::snprintf(needle, sizeof(needle), ":%04X 00000000:0000 0A", port);
        std::ifstream table("/proc/net/tcp");
        std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
        return Contains(text, needle);
    }));
    ASSERT_TRUE(client.Connect(port));
    std::string text(300000, ' ');
    // A repeating alphabet makes a lost or shifted block show up in the comparison, which a text
    // of equal characters would hide.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    client.Send(text);
    EXPECT_TRUE(Contains(client.Log(), "Sent 262143 bytes : \""));
    // The whole text counts as one send, however many pieces the socket takes it in.
    EXPECT_EQ(client.outputs->CountAt(2), 1);
    // Ending the connection gives socat its end of input, so it finishes the file and exits. The
    // comparison has to come after that.
    client.disconnect->Fire();
    int status = 0;
    // WNOHANG returns 0 while socat still runs, so a process that hangs runs into the wait's time
    // limit instead of blocking the test for good.
    ASSERT_TRUE(WaitFor([&] { return waitpid(socat, &status, WNOHANG) == socat; }));
    {
        // The enclosing block closes the stream, so the expected bytes are written out before cmp
        // opens the file.
        std::ofstream expected(folder.Path("expected"), std::ios::binary);
        expected.write(text.data(), 262143);
    }
    const std::string cmp = "cmp " + file + " " + folder.Path("expected").string();
    // cmp exits with 0 only when both files have the same content and length, so one byte more
    // than the limit would fail here too.
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

TEST_F(NetworkComponentsTest, HexModeDecodesPairsAndShowsReceivedBytes) {
    SocketPeer peer;
    auto [port, listener] = peer.TcpListen();
    Client client(m_bench);
    client.hex->boolValue = true;
    client.hex->Fire();
    ASSERT_TRUE(client.Connect(port));
    const int accepted = peer.Accept(listener);
    client.Send("1234567");  // the odd last character is ignored
    EXPECT_EQ(peer.Receive(accepted, 3).second, "\x12\x34\x56");
    // The count is in bytes and the quoted part is the text as given: seven characters, three
    // bytes.
    EXPECT_TRUE(Contains(client.Log(), "Sent 3 bytes : \"1234567\""));
    client.Send("1");  // no whole pair: nothing is sent and nothing fires
    // The count is still 1 from the send before, which shows that the single character fired
    // nothing.
    EXPECT_EQ(client.outputs->CountAt(2), 1);

    ASSERT_TRUE(peer.Send(accepted, "\x0A\xFF"));
    // Received bytes are shown as two upper-case hex digits each, with no separator, in both the
    // output and the log.
    ASSERT_TRUE(Drain([&] { return m_bench.PullString(client.component, 1).Bytes() == "0AFF"; }));
    EXPECT_TRUE(Contains(client.Log(), "Received 2 bytes : \"0AFF\"\r\n"));
}

TEST_F(NetworkComponentsTest, ServerAnswersHandshakesAndTellsClientsItStops) {
    Server server(m_bench);
    server.Start();
    ASSERT_TRUE(server.component->IsRunning());
    EXPECT_TRUE(Contains(server.Log(), "Server now running on: "));
    SocketPeer peer;
    const int first = server.Join(peer, 0);
    const int second = server.Join(peer, 1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    const std::string logBefore = server.Log();
    const int receivedBefore = server.outputs->CountAt(2);
    // Exactly this text is taken as a handshake. It is answered to both clients although one
    // asked, and it shows up neither in the log nor on output 2.
    ASSERT_TRUE(peer.Send(first, "@TK:HANDSHAKE@"));
    EXPECT_EQ(ReceiveWhileDraining(peer, first, 12), "@TK:RUNNING@");
    EXPECT_EQ(ReceiveWhileDraining(peer, second, 12), "@TK:RUNNING@");
    // One more round gives a stray log line or trigger the chance to appear before the two checks
    // that expect none.
    m_bench.Advance(10);
    EXPECT_EQ(server.Log(), logBefore);
    EXPECT_EQ(server.outputs->CountAt(2), receivedBefore);

    // One extra character turns the handshake into ordinary data: output 2 fires once, the text is
    // passed on whole, and the other client gets no answer.
    ASSERT_TRUE(peer.Send(first, "@TK:HANDSHAKE@\n"));
    ASSERT_TRUE(Drain([&] { return server.outputs->CountAt(2) == receivedBefore + 1; }));
    EXPECT_EQ(m_bench.PullString(server.component, 2).Bytes(), "@TK:HANDSHAKE@\n");
    EXPECT_EQ(peer.Receive(second, 1, 0.2).first, "timeout");

    server.stop->Fire();
    EXPECT_FALSE(server.component->IsRunning());
    for (int id : {first, second}) {
        // Asks for more than the 15 bytes of the farewell, so the receive runs on to the end of
        // the connection and both the message and the close are seen.
        const auto [state, bytes] = peer.Receive(id, 100);
        EXPECT_EQ(state, "eof");
        EXPECT_EQ(bytes, "@TK:NOTRUNNING@");
    }
    EXPECT_TRUE(Contains(server.Log(), "Server stopped running\r\n"));
}

TEST_F(NetworkComponentsTest, TenClientsFillTheSlotsAndTheEleventhWaits) {
    Server server(m_bench);
    server.Start();
    SocketPeer peer;
    std::vector<int> clients;
    for (int slot = 0; slot < CInstNetworkServer::kSlotCount; ++slot) {
        clients.push_back(server.Join(peer, slot));
        ASSERT_GE(clients.back(), 0) << slot;
    }
    EXPECT_TRUE(Contains(server.Log(), "Exceeded max number of sockets (10)"));
    std::string error;
    // With each slot holding a client no socket listens any more, so the connect is refused at
    // once and does not sit in a queue.
    EXPECT_EQ(peer.TcpConnect(server.port->intValue, &error), -1);
    EXPECT_EQ(error, "ECONNREFUSED");

    // A client that leaves frees its slot, and the server listens again in that same slot, here 3.
    peer.Close(clients[3]);
    ASSERT_TRUE(server.ListensIn(3));
    EXPECT_TRUE(Contains(server.Log(), "Client connection terminated"));
    // The other nine slots are still taken, so -1 is passed; the default would wait for slot 4 to
    // listen.
    EXPECT_GE(server.Join(peer, 3, -1), 0);
    EXPECT_TRUE(server.component->IsRunning());

    // Stopping with ten clients and starting again begins in slot 0.
    server.stop->Fire();
    server.Start();
    EXPECT_TRUE(server.component->IsRunning());
    // The slot count starts over and does not continue from 3, the slot filled last.
    EXPECT_EQ(server.component->CurrentSlot(), 0);
    EXPECT_GE(server.Join(peer, 0), 0);
}

TEST_F(NetworkComponentsTest, UdpServerAnswersOnlyPeersThatWrote) {
    Server server(m_bench);
    server.Start("udp");
    ASSERT_TRUE(server.component->IsRunning());
    SocketPeer peer;
    auto [quietPort, quiet] = peer.UdpBind();
    auto [talkerPort, talker] = peer.UdpBind();

    const int sentBefore = server.outputs->CountAt(3);
    server.Send("nobody");  // no peer yet: nothing goes out, output 3 still fires
    EXPECT_EQ(server.outputs->CountAt(3), sentBefore + 1);

    ASSERT_TRUE(peer.SendTo(talker, server.port->intValue, "hello"));
    // The reply below can go out only once the server has taken in this datagram and so knows the
    // talker's address.
    ASSERT_TRUE(Drain([&] { return m_bench.PullString(server.component, 2).Bytes() == "hello"; }));
    server.Send("reply");
    EXPECT_EQ(peer.ReceiveFrom(talker).second, "reply");
    // This peer is bound but never wrote, so the server has no reason to send to it; a short wait
    // is enough to show it.
    EXPECT_EQ(peer.ReceiveFrom(quiet, 0.2).first, "timeout");

    // An empty datagram is valid in UDP and does not mean the end of a connection, as a read of
    // zero bytes does in TCP. The server logs it and keeps running.
    ASSERT_TRUE(peer.SendTo(talker, server.port->intValue, ""));
    ASSERT_TRUE(Drain([&] { return Contains(server.Log(), "Message too small"); }));
    EXPECT_TRUE(server.component->IsRunning());
}

TEST_F(NetworkComponentsTest, StatusSwitchAndClearing) {
    Server server(m_bench);
    server.Start("udp");
    SocketPeer peer;
    auto [port, talker] = peer.UdpBind();
    ASSERT_TRUE(peer.SendTo(talker, server.port->intValue, "kept"));
    ASSERT_TRUE(Drain([&] { return m_bench.PullString(server.component, 2).Bytes() == "kept"; }));
    ASSERT_FALSE(server.Log().empty());

    // Switching off only empties the output. The lines come back when the switch is on again, so
    // the log itself was kept.
    server.status->boolValue = false;
    server.status->Fire();
    EXPECT_TRUE(server.Log().empty());
    server.status->boolValue = true;
    server.status->Fire();
    EXPECT_FALSE(server.Log().empty());

    // Clearing empties the log as well as the last received text on output 2.
    server.clear->Fire();
    EXPECT_TRUE(server.Log().empty());
    EXPECT_TRUE(m_bench.PullString(server.component, 2).IsEmpty());

    // The client's log output keeps what it collected while the switch is off.
    Client client(m_bench);
    client.Send("x");
    const std::string collected = client.Log();
    EXPECT_TRUE(Contains(collected, "No connection - cannot send data"));
    client.status->boolValue = false;
    // With the switch off this failed send adds no line, but the earlier lines stay readable. The
    // server's output went empty when its switch was turned off.
    client.Send("y");
    EXPECT_EQ(client.Log(), collected);
    client.clear->Fire();
    EXPECT_TRUE(client.Log().empty());
}

TEST(NetworkTextTest, HexPairsDecodeAsScanfReadsThem) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0AFF", {0x0A, 0xFF}},
        {"1234567", {0x12, 0x34, 0x56}},
        {" A0B", {0x0A, 0x0B}},
        {"GG01", {0x00, 0x01}},
        {"-1", {0xFF}},
        {"", {}},
    };
    // Each pair is read as a scanf hex number: " A" skips the blank and gives 0A, "GG" has no
    // digit and still yields a 00 byte, and "-1" takes the sign and wraps to FF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetworkSendBytes(CString(c.text), true), c.bytes);
    }
    EXPECT_EQ(NetworkSendBytes(CString(std::string(300000, 'a')), false).size(), 262143u);
    // The limit counts bytes, not characters: 600000 hex digits would make 300000 bytes, which are
    // cut to 262143.
    EXPECT_EQ(NetworkSendBytes(CString(std::string(600000, 'a')), true).size(), 262143u);
}

TEST(NetworkTextTest, StatusLogDropsItsOldestWholeLines) {
    NetworkStatusLog log;
    const std::string line(1000, 'x');
    for (int i = 0; i < 2000; ++i)
        log.Append(CString(std::string_view(std::to_string(i) + ":" + line)));
    EXPECT_LE(log.Size(), NetworkStatusLog::kLimit);
    // A line here is at most 1007 bytes long: four digits, a colon, 1000 letters and the line end.
    // Dropping one whole line at a time therefore leaves less than 1100 bytes unused.
    EXPECT_GT(log.Size(), NetworkStatusLog::kLimit - 1100);
    const std::string text = log.Text().Bytes();
    EXPECT_TRUE(text.ends_with("1999:" + line + "\r\n"));
    EXPECT_TRUE(text[0] >= '0' && text[0] <= '9');  // starts at a whole line
    log.Clear();
    EXPECT_EQ(log.Size(), 0u);
}

class NetworkComponentsMends : public NetworkComponentsTest {};

TEST_F(NetworkComponentsMends, ServerTakesClientsOneAfterAnother) {
    Server server(m_bench);
    server.Start();
    SocketPeer peer;
    const int first = server.Join(peer, 0);
    ASSERT_GE(first, 0);
    const int second = server.Join(peer, 1);  // refused without address reuse on the next listener
    ASSERT_GE(second, 0);
    EXPECT_TRUE(server.component->IsRunning());
    // One send goes to every connected client, so both peers get the same four bytes.
    server.Send("both");
    EXPECT_EQ(peer.Receive(first, 4).second, "both");
    EXPECT_EQ(peer.Receive(second, 4).second, "both");
}

TEST_F(NetworkComponentsMends, RepeatedStartKeepsRunning) {
    Server server(m_bench);
    server.Start();
    ASSERT_TRUE(server.component->IsRunning());
    server.Start();
    EXPECT_TRUE(server.component->IsRunning());
    // The server's own listener already holds the port at the second start, so the log is searched
    // for a failed start besides checking the running state.
    EXPECT_FALSE(Contains(server.Log(), "Could not start server"));
    SocketPeer peer;
    EXPECT_GE(server.Join(peer, 0), 0);
}

TEST_F(NetworkComponentsMends, StalledPeerDisconnectsTheClient) {
    SocketPeer peer;
    auto [port, listener] = peer.TcpListen(4096);
    Client client(m_bench);
    client.component->Socket().SetSendLimit(200);
    ASSERT_TRUE(client.Connect(port));
    ASSERT_GE(peer.Accept(listener), 0);  // and never reads
    // Blocks of the largest size a send lets through fill the socket buffers quickly, as the peer
    // never reads.
    const std::string block(262143, 'q');
    const std::string ended = "Connection with server terminated\r\n";
    // Sends stop once the socket layer reported the end: a send between its
    // report and the disconnect would log its line between the two.
    for (int i = 0; i < 200 && client.component->IsConnected() && !Contains(client.Log(), ended); ++i) {
        const auto start = std::chrono::steady_clock::now();
        client.Send(block);
        // A send to a stalled peer has to come back within this time, because it runs on the
        // calling thread.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        m_bench.Advance(10);
    }
    ASSERT_TRUE(Drain([&] { return !client.component->IsConnected(); }, 20000));
    EXPECT_FALSE(m_bench.PullBoolean(client.component, 0));
    const std::string log = client.Log();
    // On failure only the last 300 characters are printed, as the log also holds the huge blocks
    // that were sent.
    EXPECT_TRUE(Contains(log, ended + "Socket closed\r\n")) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
}

}  // namespace
