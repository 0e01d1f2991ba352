// The board component over a real pty pair made by socat, against the board
// peer (board_peer.py), which keeps every message it receives.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstComPortString.h"
#include "components/hardware/InstGripPeripherals.h"
#include "components/hardware/InstTessgrip.h"
#include "platform/serial/ComPorts.h"
#include "platform/win/Registry.h"
#include "support/SocketPeer.h"
#include "support/TemporaryHome.h"

using socket_test::SocketPeer;
using socket_test::WaitFor;

// Runs the board component over a serial link made of two linked pseudo-terminals, with a scripted
// peer playing the board at the far end. PtyPair starts socat and waits for both ends; the fixture
// then starts the peer on one end and enters the other in the registry as a COM port, which the
// component selects by name. Tests advance the bench in ticks while real time passes, and ask the
// peer which messages arrived. Those are the hex texts of whole messages without their end mark.
// The environment declared here is handed on to socat.
extern char** environ;

namespace {

constexpr int kPortNumber = 7;
// Given to the peer as an argument and expected back from the component once the version exchange
// is done.
constexpr int kRevision = 5;

class PtyPair {
public:
    explicit PtyPair(const std::filesystem::path& folder)
        : m_ours((folder / "ours").string()), m_theirs((folder / "theirs").string()) {
        const std::string left = "pty,raw,echo=0,link=" + m_ours;
        const std::string right = "pty,raw,echo=0,link=" + m_theirs;
        // posix_spawn wants non-const pointers and a null at the end. The strings left and right
        // must live until the call returns.
        std::vector<char*> argv = {const_cast<char*>("/usr/bin/socat"), const_cast<char*>(left.c_str()),
                                   const_cast<char*>(right.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The links appear only once socat has opened its terminals. The peer and the component
        // open them by path, so neither may start earlier.
        WaitFor([&] { return std::filesystem::exists(m_ours) && std::filesystem::exists(m_theirs); }, 10000);
    }
    ~PtyPair() {
        // A failed spawn leaves -1, and kill with -1 would signal every process the user may
        // signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waiting after the signal reaps the child, so no zombie is left behind.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    const std::string& Ours() const { return m_ours; }
    const std::string& Theirs() const { return m_theirs; }

private:
    std::string m_ours;
    std::string m_theirs;
    pid_t m_pid = -1;
};

class BoardSerial : public ::testing::Test {
protected:
    BoardSerial()
        : m_pair(m_home.Root()),
          m_peer("tests/hardware/board_peer.py", {m_pair.Theirs(), std::to_string(kRevision)}) {
        // The port must be in the registry before a test fires the connect input.
        EXPECT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kSerialPortsKey), ERROR_SUCCESS);
        const std::string name = "COM" + std::to_string(kPortNumber);
        const std::string path = m_pair.Ours();
        EXPECT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kSerialPortsKey, name, REG_SZ, path.c_str(), path.size() + 1),
                  ERROR_SUCCESS);
        m_board = m_bench.Create<CInstTessgrip>(CInstTessgrip::kPrimitiveId);
        m_connect = m_bench.Feed(m_board, 0, ConnectorType::Trigger);
        m_select = m_bench.Feed(m_board, 1, ConnectorType::String);
        // Lower case on purpose: the registry holds "COM7", and the selection must match in either
        // case.
        m_select->stringValue = CString(std::string_view("com" + std::to_string(kPortNumber)));
    }

    // One 10 ms tick; the sleep keeps ticks from outrunning the peer's 20 ms
    // status stream, so a loaded machine's slow peer does not look silent.
    void Tick() {
        m_bench.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The condition is tested before each tick and once more after the last. With 5 ms of sleep
    // per tick, the default of 2000 allows at least 10 seconds.
    bool TickUntil(const std::function<bool()>& condition, int ticks = 2000) {
        for (int i = 0; i < ticks; ++i) {
            if (condition())
                return true;
            Tick();
        }
        return condition();
    }
    bool Connected() { return m_board->R2L_GetBoolean(0, 0); }
    bool Connect() {
        m_connect->Fire();
        return TickUntil([&] { return Connected(); });
    }
    // Ticks until the peer holds at least count more messages; all it took.
    std::vector<std::string> Collect(size_t count, int ticks = 1000) {
        std::vector<std::string> messages;
        // The peer is asked on every fourth tick only. The result can hold more than count
        // messages, or fewer when the ticks run out, so callers check its size.
        for (int i = 0; i < ticks && messages.size() < count; ++i) {
            Tick();
            if (i % 4 != 3)
                continue;
            const std::vector<std::string> answer = m_peer.Run("take 0 0");
            // The first word of the answer is no message, and "-" after it stands for an empty
            // list.
            if (answer.size() > 1 && answer[1] != "-")
                messages.insert(messages.end(), answer.begin() + 1, answer.end());
        }
        return messages;
    }
    // Collects until a message equal to the text came; true when it did.
    bool PeerGot(const std::string& message, int ticks = 1000) {
        // Works in rounds of up to 40 ticks, 25 of them by default. Messages that do not match are
        // dropped, and so are those collected together with the match, so a later call cannot find
        // them.
        for (int i = 0; i < ticks; i += 40) {
            for (const std::string& got : Collect(1, 40))
                if (got == message)
                    return true;
        }
        return false;
    }

    // The order matters: the pair needs the folder and the peer needs the pair's path. Destruction
    // runs backwards, so the bench goes while the link and the peer still exist.
    TemporaryHome m_home;
    PtyPair m_pair;
    SocketPeer m_peer;
    ComponentBench m_bench;
    CInstTessgrip* m_board = nullptr;
    BenchSource* m_connect = nullptr;
    BenchSource* m_select = nullptr;
};

TEST_F(BoardSerial, ConnectionSendsVersionThenResetThenTheInputs) {
    ASSERT_TRUE(Connect());
    EXPECT_EQ(m_board->GetTransport(), CInstTessgrip::kSerial);
    EXPECT_EQ(m_board->GetBoardNumber(), 1);
    EXPECT_EQ(m_board->R2L_GetString(0, 1).Bytes(),
              "Bluetooth Acquired (no other version info available when using Bluetooth)");
    std::vector<std::string> messages = Collect(6);
    // Checked before the longer length below, so that the first two messages are still compared
    // when later ones are missing.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "2356");
    EXPECT_EQ(messages[1], "2352");
    ASSERT_GE(messages.size(), 6u) << ::testing::PrintToString(messages) << m_board->GetRevision();
    EXPECT_EQ(messages[2], "234C00");
    // 0x63 is 99, the common value of an unlinked input; then follows one record per channel,
    // number first, value 0.
    std::string channels = "23500063";
    for (int channel = 0; channel < 8; ++channel)
        channels += "23530" + std::to_string(channel) + "0000";
    EXPECT_EQ(messages[3], channels);
    EXPECT_EQ(messages[4], "23500063");
    // The peer's "V" reply was answered with "#H", whose reply is the revision.
    EXPECT_EQ(messages[5], "2348");
    EXPECT_TRUE(TickUntil([&] { return m_board->GetRevision() == kRevision; }));
}

TEST_F(BoardSerial, SilentBoardIsReconnectedAfterTheStallLimit) {
    ASSERT_TRUE(Connect());
    ASSERT_FALSE(Collect(2).empty());
    ASSERT_EQ(m_peer.Run("silent 1").at(0), "ok");
    // Let a status already on its way arrive.
    for (int i = 0; i < 10; ++i)
        Tick();
    // It goes on the poll where the count of silent polls passes the limit.
    int ticks = 0;
    // Read before each tick, so at the end it holds the count just before the tick that closed the
    // link. It must equal the limit, since only going past it closes.
    int lastStall = 0;
    while (Connected() && ticks < 1000) {
        lastStall = m_board->GetStallCount();
        Tick();
        ++ticks;
    }
    EXPECT_FALSE(Connected());
    EXPECT_EQ(lastStall, CInstTessgrip::kSerialStallLimit);
    // The 30 allows for silent polls already counted during the settling ticks above.
    EXPECT_GE(ticks, CInstTessgrip::kSerialStallLimit - 30);
    // Empties the peer's list, so that the "2356" found below belongs to the new connection.
    m_peer.Run("take 0 0");
    // It connects again on its own and starts over once the board answers.
    ASSERT_EQ(m_peer.Run("silent 0").at(0), "ok");
    // The connect input is not fired again here; the component has to retry by itself.
    ASSERT_TRUE(TickUntil([&] { return Connected(); }));
    EXPECT_TRUE(PeerGot("2356"));
    // And stays connected while the board streams.
    for (int i = 0; i < CInstTessgrip::kSerialStallLimit + 50; ++i)
        Tick();
    EXPECT_TRUE(Connected());
}

TEST_F(BoardSerial, PeripheralRecordsArriveAsSent) {
    ASSERT_TRUE(Connect());
    auto* seven = m_bench.Create<CInstGrip7SegLED>(CInstGrip7SegLED::kPrimitiveId);
    BenchSource* value = m_bench.Feed(seven, 1, ConnectorType::Int);
    BenchSource* point = m_bench.Feed(seven, 2, ConnectorType::Boolean);
    m_bench.Link(m_board, 15, seven, 0);
    ASSERT_TRUE(seven->IsAttached());
    auto* display = m_bench.Create<CInstGrip8x8LED>(CInstGrip8x8LED::kPrimitiveId);
    BenchSource* text = m_bench.Feed(display, 2, ConnectorType::String);
    BenchSource* show = m_bench.Feed(display, 3, ConnectorType::Trigger);
    // Output 15 is claw 1 and output 16 is claw 2, as the records below show in their third byte.
    m_bench.Link(m_board, 16, display, 0);
    value->intValue = 12;
    point->boolValue = true;
    // One trigger sends both inputs: claw 01, type 00, then 12 as 0C and the point as 01.
    value->Fire();
    EXPECT_TRUE(PeerGot("234301000C01"));
    // The announcements go in one batch.
    EXPECT_TRUE(PeerGot("2358010023580203"));
    EXPECT_EQ(m_peer.Run("types"), (std::vector<std::string>{"types", "1:0", "2:3"}));
    // Serial carries 60 characters of a longer text.
    text->stringValue = CString(std::string(70, 'a'));
    show->Fire();
    // Claw 02, type 03, then 00 and the length, 0x3C for 60; each "a" follows as 61.
    std::string expected = "23430203003C";
    for (int i = 0; i < 60; ++i)
        expected += "61";
    EXPECT_TRUE(PeerGot(expected));
}

}  // namespace
