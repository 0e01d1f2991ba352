// The COM port component and the serial layer against real pty pairs made by
// socat; the far end is a Python peer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <asm/ioctl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstComPortString.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/win/Registry.h"
#include "support/SocketPeer.h"
#include "support/TemporaryHome.h"

using socket_test::SocketPeer;
using socket_test::WaitFor;

// Handed to posix_spawn, so socat runs with the test's own environment.
extern char** environ;

namespace {

// Mapped by the fixture to socat's near pty and used by Port as the default number, so a plain
// Open() reaches a real device.
constexpr int kPortNumber = 5;

// socat's two linked ptys, ours and the peer's.
class PtyPair {
public:
    explicit PtyPair(const std::filesystem::path& folder)
        : m_ours((folder / "ours").string()), m_theirs((folder / "theirs").string()) {
        // With raw and echo=0 the pty passes bytes through unchanged and sends none back. The link
        // gives a fixed name to a device whose real name the kernel picks.
        const std::string left = "pty,raw,echo=0,link=" + m_ours;
        const std::string right = "pty,raw,echo=0,link=" + m_theirs;
        // The pointers refer into left and right, which must stay alive until the spawn call
        // returns. The closing nullptr ends the argument list.
        std::vector<char*> argv = {const_cast<char*>("/usr/bin/socat"), const_cast<char*>("-d"),
                                   const_cast<char*>("-d"), const_cast<char*>(left.c_str()),
                                   const_cast<char*>(right.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns its error instead of setting errno, and the pid is not meaningful
        // after a failure, so it goes back to -1 for the destructor to test.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // socat creates the links some time after it starts. The peer is constructed next and gets
        // the second path, so the constructor holds on until both names resolve.
        WaitFor([&] { return std::filesystem::exists(m_ours) && std::filesystem::exists(m_theirs); }, 10000);
    }
    ~PtyPair() {
        // Only a real child may be signalled: kill with -1 would reach every process the user may
        // signal. The waitpid reaps socat, so no zombie outlives the test.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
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

// Stores the device path as the registry value COMn, which is how a port number finds its pty.
// Mapping the same number again replaces the path. A failed ASSERT leaves only this helper; the
// calling test carries on.
void MapComPort(int number, const std::string& path) {
    ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kSerialPortsKey), ERROR_SUCCESS);
    const std::string name = "COM" + std::to_string(number);
    // REG_SZ data includes its terminating zero, hence the size plus one.
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kSerialPortsKey, name, REG_SZ, path.c_str(), path.size() + 1),
              ERROR_SUCCESS);
}

// A COM port component with a source on every input but the terminator's.
struct Port {
    explicit Port(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstComPortString>(CInstComPortString::kPrimitiveId);
        number = bench.Feed(component, 0, ConnectorType::Int);
        stopBits = bench.Feed(component, 2, ConnectorType::Int);
        parity = bench.Feed(component, 3, ConnectorType::Int);
        connect = bench.Feed(component, 5, ConnectorType::Trigger);
        close = bench.Feed(component, 6, ConnectorType::Trigger);
        data = bench.Feed(component, 7, ConnectorType::String);
        send = bench.Feed(component, 9, ConnectorType::Trigger);
        hex = bench.Feed(component, 10, ConnectorType::Boolean);
        logSwitch = bench.Feed(component, 11, ConnectorType::Boolean);
        noTrailingZero = bench.Feed(component, 13, ConnectorType::Boolean);
        outputs = bench.Watch(component, {0, 1, 2, 3, 4, 5, 6});
        logSwitch->boolValue = true;
        logSwitch->Fire();
        // Set without firing: the component takes the number when connect fires.
        number->intValue = kPortNumber;
    }

    void Drain() { bench.Advance(10); }
    // Keeps the bench advancing while it waits. The component connects and receives in the
    // background, so a wait that did not drain could miss the result it is waiting for.
    bool Until(const std::function<bool()>& condition) {
        return WaitFor(condition, 10000, [&] { Drain(); });
    }
    // Waits for the attempt to end either way, then tells success from failure by IsOpen. A
    // timeout also gives false. The number stays set for later triggers.
    bool Open(int port = kPortNumber) {
        number->intValue = port;
        connect->Fire();
        return Until([&] { return !component->IsConnecting(); }) && component->IsOpen();
    }
    void Send(const std::string& text) {
        data->stringValue = CString(std::string_view(text));
        send->Fire();
    }
    std::string Log() { return component->GetLog().Bytes(); }
    // Searches the whole log, so a line left by an earlier step satisfies it at once. To wait for
    // a repeated message, use some other sign, such as PeerRead.
    bool LogHas(const std::string& part) {
        return Until([&] { return Log().find(part) != std::string::npos; });
    }

    ComponentBench& bench;
    CInstComPortString* component;
    BenchSource *number, *stopBits, *parity, *connect, *close, *data, *send, *hex, *logSwitch, *noTrailingZero;
    TriggerRecorder* outputs;
};

// Each test gets its own folder, socat pair, Python peer and bench, with COM5 mapped to our end.
// Bytes sent by a component cross socat to the peer, which reports them as hex; PeerWrite goes the
// other way.
class ComPort : public ::testing::Test {
protected:
    ComPort() : m_pair(m_home.Root()), m_peer("tests/hardware/serial_peer.py", {m_pair.Theirs()}) {
        MapComPort(kPortNumber, m_pair.Ours());
    }
    // The seam is static and outlives the test. Clearing it here covers a test that stops early on
    // an ASSERT, whose lambda would otherwise keep references to dead locals.
    ~ComPort() override { CInstComPortString::SetConnectSeam(nullptr); }

    // Returns the peer's status and the hex it got, such as "data 61626300" for four bytes. If the
    // time runs out first, the status is "timeout" and the hex holds what did arrive.
    std::string PeerRead(size_t count, double seconds = 5) {
        auto answer = m_peer.Run("read " + std::to_string(count) + " " + std::to_string(seconds));
        return answer.at(0) + " " + answer.at(1);
    }
    void PeerWrite(const std::string& hex) { ASSERT_EQ(m_peer.Run("write " + hex).at(0), "ok"); }

    // The order matters: the pair needs the folder and the peer needs the pair. Destruction runs
    // backwards, so the bench and its components go before the peer, socat and the folder.
    TemporaryHome m_home;
    PtyPair m_pair;
    SocketPeer m_peer;
    ComponentBench m_bench;
};

TEST_F(ComPort, OpenSendReceiveCloseLogInOrder) {
    Port port(m_bench);
    ASSERT_TRUE(port.Open());
    port.Send("abc");
    // The fourth byte is the trailing zero added on sending; the log still counts 3.
    EXPECT_EQ(PeerRead(4), "data 61626300");
    ASSERT_TRUE(port.LogHas("Sent 3 bytes : \"abc\"\r\n"));
    port.noTrailingZero->boolValue = true;
    port.noTrailingZero->Fire();
    port.Send("abc");
    // Asks for one byte more than expected. The timeout with only 616263 shows that no trailing
    // zero followed.
    EXPECT_EQ(PeerRead(4, 0.3), "timeout 616263");
    // "hi" and a zero; the zero completes the message and is not part of it.
    PeerWrite("686900");
    ASSERT_TRUE(port.Until([&] { return port.component->GetLastMessage() == "hi"; }));
    port.close->Fire();
    // Checked without draining: the port must count as closed as soon as the trigger returns.
    EXPECT_FALSE(port.component->IsOpen());
    EXPECT_EQ(port.Log(),
              "Trying to connect to COM5\r\n"
              "COM5:Open\r\n"
              "Sent 3 bytes : \"abc\"\r\n"
              "Sent 3 bytes : \"abc\"\r\n"
              "Received 2 bytes : \"hi\"\r\n"
              "Trying to close COM5\r\n"
              "COM5:Closed\r\n");
    EXPECT_GE(port.outputs->CountAt(2), 2);
}

TEST_F(ComPort, TriggersOnWrongStatesOnlyLog) {
    Port port(m_bench);
    port.close->Fire();
    port.Send("x");
    ASSERT_TRUE(port.Open());
    port.connect->Fire();
    port.number->intValue = 7;
    port.connect->Fire();
    // Compared without waiting, since refusals are logged while the trigger runs. The refused
    // connect to COM7 leaves COM5 open.
    EXPECT_EQ(port.Log(),
              "Trying to close but No COM port open\r\n"
              "Cannot send data as port is not open\r\n"
              "Trying to connect to COM5\r\n"
              "COM5:Open\r\n"
              "COM5 already open\r\n"
              "Close COM5 before opening COM7\r\n");
}

TEST_F(ComPort, FailedConnectIsLogged) {
    // The number is mapped but its path does not exist, so the failure comes from opening the
    // device and not from the lookup.
    MapComPort(9, (m_home.Root() / "no-such-port").string());
    Port port(m_bench);
    EXPECT_FALSE(port.Open(9));
    EXPECT_EQ(port.Log(), "Trying to connect to COM9\r\nConnect Failed on COM9\r\n");
    EXPECT_FALSE(port.component->IsConnecting());
}

TEST_F(ComPort, CloseDuringConnectMakesTheResultStale) {
    MapComPort(9, (m_home.Root() / "no-such-port").string());
    struct Case {
        int number;
        const char* ignored;
    };
    for (const Case& c : {Case{kPortNumber, "Ignored: connect success COM5\r\n"},
                          Case{9, "Ignored: connect failed COM9\r\n"}}) {
        // A promise can be fulfilled only once, so each round makes a new one. The lambda copies
        // the shared future but refers to held, which must outlive the seam.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> held{false};
        // Must be set before connect fires. It stops the connect attempt at a known point, so the
        // test can act while the component is still connecting.
        CInstComPortString::SetConnectSeam([&, released](int) {
            held = true;
            released.wait();
        });
        Port port(m_bench);
        port.number->intValue = c.number;
        port.connect->Fire();
        ASSERT_TRUE(WaitFor([&] { return held.load(); }));
        // The refused attempt on COM8 must not disturb the running one: the final log line still
        // names the original port.
        port.number->intValue = 8;
        port.connect->Fire();
        // Nothing is open yet, so the log says so, but the close still makes the pending result
        // stale. Even the successful connect to COM5 then leaves the component closed.
        port.close->Fire();
        release.set_value();
        ASSERT_TRUE(port.Until([&] { return !port.component->IsConnecting(); }));
        // Cleared before held and the promise go out of scope at the end of the round.
        CInstComPortString::SetConnectSeam(nullptr);
        EXPECT_FALSE(port.component->IsOpen());
        EXPECT_EQ(port.Log(), "Trying to connect to COM" + std::to_string(c.number) +
                                  "\r\n"
                                  "Cannot connect to COM8 while connecting to another port\r\n"
                                  "Trying to close but No COM port open\r\n" +
                                  c.ignored);
    }
}

// A connect thread that finishes after its component was deleted finds it
// gone and closes its port; nothing is delivered for the component.
TEST_F(ComPort, ComponentDeletedDuringConnect) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    CInstComPortString::SetConnectSeam([&, released](int) {
        held = true;
        released.wait();
    });
    Port port(m_bench);
    port.connect->Fire();
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    // The release comes from another thread, so the test would not deadlock if Delete waited for
    // the connect thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    m_bench.Delete(port.component);
    releaser.join();
    // Gives a late result several chances to be delivered to the deleted component.
    for (int i = 0; i < 5; ++i)
        m_bench.Advance(10);
    // The port the late thread opened is closed again: it opens anew.
    std::unique_ptr<SerialPort> again = SerialPort::Open(m_pair.Ours());
    EXPECT_NE(again, nullptr);
}

TEST_F(ComPort, FramingFollowsTheTerminatorLinks) {
    {
        Port port(m_bench);
        ASSERT_TRUE(port.Open());
        // With input 8 unlinked a zero ends the message: 61 62 is reported as "ab", and 63 stays
        // behind as the start of an unfinished one.
        PeerWrite("61620063");
        ASSERT_TRUE(port.LogHas("Received 2 bytes : \"ab\"\r\n"));
        EXPECT_EQ(port.component->GetLastMessage(), "ab");
        // Port has no destructor that closes, and its component stays in the bench, so COM5 must
        // be released here for the second component to open it.
        port.close->Fire();
    }
    Port port(m_bench);
    BenchSource* terminator = m_bench.Feed(port.component, 8, ConnectorType::Int);
    terminator->intValue = 13;
    port.hex->boolValue = true;
    port.hex->Fire();
    ASSERT_TRUE(port.Open());
    // With input 8 linked, 0A and 00 are logged as two separate one-byte messages, although
    // neither equals 13. Waiting for the second means the first is already in the log.
    PeerWrite("0A00");
    ASSERT_TRUE(port.LogHas("Received 1 byte of hex : \"00\"\r\n"));
    EXPECT_NE(port.Log().find("Received 1 byte of hex : \"0A\"\r\n"), std::string::npos);
    // Five hex digits make two whole bytes, 41 and 42; the odd last digit is not sent, though the
    // log shows the text as given.
    port.Send("41420");
    EXPECT_EQ(PeerRead(2), "data 4142");
    ASSERT_TRUE(port.LogHas("Sent 2 bytes of hex : \"41420\"\r\n"));
}

TEST_F(ComPort, PortListIsFreshOnEveryPull) {
    Port port(m_bench);
    std::vector<int32_t>* list = port.component->R2L_GetIntArray(0, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(std::find(list->begin(), list->end(), kPortNumber), list->end());
    // The entry stays in the registry but its path no longer exists, so the next pull must leave
    // the number out.
    MapComPort(kPortNumber, (m_home.Root() / "gone").string());
    list = port.component->R2L_GetIntArray(0, 4);
    EXPECT_EQ(std::find(list->begin(), list->end(), kPortNumber), list->end());
}

// A peer that never reads: the pty fills, writes wait, and neither the
// triggers nor the close wait for them.
TEST_F(ComPort, PeerThatNeverReadsBlocksNothing) {
    Port port(m_bench);
    ASSERT_TRUE(port.Open());
    const std::string kilobyte(1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    // 1100 sends of 1024 characters are over a megabyte, enough to overrun the send queue with
    // nobody reading. The loop never drains, so the drop must be logged by the trigger itself.
    for (int i = 0; i < 1100; ++i)
        port.Send(kilobyte);
    EXPECT_NE(port.Log().find("Send queue full: data dropped\r\n"), std::string::npos);
    for (int i = 0; i < 20; ++i)
        port.Drain();
    // Closes with data still unsent; the time limit below covers the sends, the drains and this
    // close together.
    port.close->Fire();
    EXPECT_FALSE(port.component->IsOpen());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(port.component->GetCharactersWaiting(), 0);
}

// The count includes "." and "..", and for /proc/self/fd the descriptor opened for the listing.
// These extras are the same in every call, so only differences between counts mean anything.
size_t CountEntries(const char* folder) {
    size_t count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

TEST_F(ComPort, OpenCloseCyclesLeaveNoThreadsOrDescriptors) {
    Port port(m_bench);
    // One cycle runs before the baseline, so whatever is set up once on first use is not taken for
    // a leak.
    ASSERT_TRUE(port.Open());
    port.close->Fire();
    const size_t tasks = CountEntries("/proc/self/task");
    const size_t descriptors = CountEntries("/proc/self/fd");
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(port.Open()) << i;
        port.close->Fire();
    }
    port.logSwitch->boolValue = false;
    // No wait comes before these counts, so the threads and descriptors of the last cycle must be
    // gone when close returns.
    EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
}

// What the line settings make of the termios we set. A pty keeps only the
// rate and the stop bits of them, so the rest is checked on the settings
// handed to tcsetattr.
TEST_F(ComPort, LineSettingsMakeTheirFlags) {
    // The bits in set must all be on and those in clear all off; a bit named in neither is not
    // checked. Rejected rows use only line and accepted.
    struct Case {
        SerialLine line;
        bool accepted;
        tcflag_t set;
        tcflag_t clear;
        speed_t rate;  // 0: not checked
    };
    // The parity rows run none, odd, even, mark, space for 0 to 4. Stop bits value 1 is accepted
    // with 5 data bits and refused with 8. 250000 has no B constant in termios, so it shows that
    // arbitrary rates work.
    const Case cases[] = {
        {{9600, 0, 0, 8}, true, CS8, CSTOPB | PARENB, 9600},
        {{115200, 2, 2, 7}, true, CS7 | CSTOPB | PARENB, PARODD | CMSPAR, 115200},
        {{250000, 0, 1, 8}, true, CS8 | PARENB | PARODD, CMSPAR, 250000},
        {{9600, 0, 3, 8}, true, CS8 | PARENB | PARODD | CMSPAR, 0, 0},
        {{9600, 0, 4, 6}, true, CS6 | PARENB | CMSPAR, PARODD, 0},
        {{9600, 1, 0, 5}, true, CS5 | CSTOPB, 0, 0},
        {{0, 0, 0, 8}, false, 0, 0, 0},
        {{-9600, 0, 0, 8}, false, 0, 0, 0},
        {{9600, 1, 0, 8}, false, 0, 0, 0},
        {{9600, 3, 0, 8}, false, 0, 0, 0},
        {{9600, 0, 5, 8}, false, 0, 0, 0},
        {{9600, 0, -1, 8}, false, 0, 0, 0},
        {{9600, 0, 0, 4}, false, 0, 0, 0},
        {{9600, 0, 0, 9}, false, 0, 0, 0},
    };
    std::unique_ptr<SerialPort> port = SerialPort::Open(m_pair.Ours());
    ASSERT_NE(port, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line.baudRate) + " " + std::to_string(c.line.stopBits) + " " +
                     std::to_string(c.line.parity) + " " + std::to_string(c.line.byteSize));
        termios settings{};
        ASSERT_EQ(::tcgetattr(port->Descriptor(), &settings), 0);
        // Turned on first because the pty is already raw; otherwise the later check that they are
        // off would prove nothing.
        settings.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(MakeSerialLineSettings(settings, c.line), c.accepted);
        ASSERT_EQ(port->Configure(c.line), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(settings.c_cflag & c.set, c.set);
        EXPECT_EQ(settings.c_cflag & c.clear, 0u);
        // The data size is a field of several bits, so it is compared whole. CS8 contains the bit
        // of CS7 and CS5 is zero, so the set check alone would let a wrong size through.
        EXPECT_EQ(settings.c_cflag & CSIZE, c.set & CSIZE);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
        termios kept{};
        ASSERT_EQ(::tcgetattr(port->Descriptor(), &kept), 0);
        EXPECT_EQ(kept.c_cflag & CSTOPB, c.set & CSTOPB);
        EXPECT_EQ(kept.c_lflag & (ICANON | ECHO), 0u);
        if (c.rate != 0) {
            // The kernel's own record of the rate, in numbers.
            struct {
                // Mirrors the kernel's termios2, which holds the speeds as plain numbers. _IOR
                // encodes the struct's size in the request, so the layout must stay at 44 bytes:
                // 16 + 1 + 19 + 4 + 4.
                tcflag_t flags[4];
                cc_t line;
                cc_t cc[19];
                speed_t input;
                speed_t output;
            } kernel{};
            ASSERT_EQ(::ioctl(port->Descriptor(), _IOR('T', 0x2A, decltype(kernel)), &kernel), 0);
            EXPECT_EQ(kernel.output, c.rate);
        }
    }
}

TEST_F(ComPort, SecondOpenOfAnOpenPortFails) {
    std::unique_ptr<SerialPort> first = SerialPort::Open(m_pair.Ours());
    ASSERT_NE(first, nullptr);
    // Linux lets a privileged process open a terminal that is in exclusive mode, so the refusal
    // can only be expected when not running as root.
    if (::geteuid() != 0) {
        EXPECT_EQ(SerialPort::Open(m_pair.Ours()), nullptr);
    }
    EXPECT_EQ(SerialPort::Open((m_home.Root() / "none").string()), nullptr);
}

}  // namespace
