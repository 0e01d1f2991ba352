// The sequencer backend with real peers. Each peer's port exists before the
// backend lists the ports, as the snapshot rule asks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiDevices.h"
#include "engine/Synth.h"
#include "platform/midi/AlsaSeqMidiBackend.h"
#include "platform/midi/MidiDevices.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/MidiTestMessages.h"
#include "tests/support/ShellCommand.h"

namespace {

// Returns an empty text when the device opens for reading and writing, otherwise the reason, which
// SetUp shows in the skip message.
std::string WhySequencerIsMissing() {
    const int fd = open("/dev/snd/seq", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/snd/seq does not open (") + std::strerror(errno) + ")";
    close(fd);
    return std::string();
}

// A child whose standard output the test reads; ended by its process id.
class Child {
public:
    explicit Child(const std::vector<std::string>& command) {
        int pipeFds[2];
        // On failure m_pid and m_out keep their -1, so the destructor has nothing to end or close.
        if (pipe(pipeFds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // Descriptor 1 becomes a copy of the write end and stays open across execvp; the two
            // original descriptors are then no longer needed.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            std::vector<char*> argv;
            for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
            // execvp finds the end of the argument list by this null pointer.
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            // Reached only if execvp fails. _exit skips the exit handlers and the stdio buffers
            // that the child copied from the test process; 127 is the shell's code for a command
            // not found.
            _exit(127);
        }
        // The parent has to drop its write end, or the pipe would never report its end after the
        // child is gone.
        close(pipeFds[1]);
        m_out = pipeFds[0];
        // Without this flag a silent child would block read, and WaitFor could not time out.
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        // Also keeps a failed fork away from kill, where a pid of -1 would address every process
        // the test may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Collects the exit status, so that no zombie is left behind.
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads until the output holds text or the time is up.
    bool WaitFor(const std::string& text, int milliseconds) {
        // Counts only the sleeps, so the real wait can be somewhat longer than asked.
        for (int waited = 0; waited < milliseconds; waited += 10) {
            char buffer[4096];
            const ssize_t got = read(m_out, buffer, sizeof buffer);
            if (got > 0) m_output.append(buffer, static_cast<size_t>(got));
            // Searches everything collected so far, so a text split over two reads is found, and
            // so is one that an earlier call already took in.
            if (m_output.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    const std::string& Output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
};

// Returns the index of the first option with this name, or -1; the tests check for -1 before they
// toggle it.
int OptionNamed(const CInstOptionSelector& selector, const char* name) {
    for (int i = 0; i < selector.GetOptionCount(); ++i)
        if (selector.GetOptions()[static_cast<size_t>(i)] == name) return i;
    return -1;
}

class AlsaSequencer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = WhySequencerIsMissing();
        // A skip in SetUp also keeps the test body from running.
        if (!why.empty()) GTEST_SKIP() << "needs the ALSA sequencer: " << why;
    }
    // Runs after a failed body too, so the backend from UseSequencer does not outlast its test.
    void TearDown() override { SetMidiBackend(nullptr); }

    void UseSequencer() {
        std::string problem;
        std::shared_ptr<MidiBackend> backend = OpenAlsaSeqMidiBackend(problem);
        ASSERT_TRUE(backend) << problem;
        SetMidiBackend(backend);
    }
};

TEST_F(AlsaSequencer, APeersMessagesReachTheSelectorInOrder) {
    Child peer({SEQ_PEER, "--source", "Peer"});
    // The peer has to report ready before anything lists the ports, or its port would be missing
    // from the list.
    ASSERT_TRUE(peer.WaitFor("ready", 10000));
    EXPECT_NE(RunAndRead(std::string(TESSARK_PLAY) + " --list-devices").find("MIDI input: seq-peer:Peer"),
              std::string::npos);
    UseSequencer();
    ComponentBench bench;
    RunMode = 2;
    bench.Engine().BuildMidiTables();
    auto* selector = bench.Create<CInstMidiInputSelector>(144);
    MidiRecorder* out = bench.WatchMidi(selector);
    const int option = OptionNamed(*selector, "seq-peer:Peer");
    ASSERT_GE(option, 0);
    selector->ToggleOption(option);
    ASSERT_TRUE(selector->IsOptionSelected(option));
    // The peer is a separate process, so each round advances the bench and also sleeps in real
    // time. The loop ends at six arrivals or after about ten seconds.
    for (int waited = 0; waited < 10000 && out->arrivals.size() < 6; waited += 10) {
        bench.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Fatal, because the lines below index the arrivals up to 5.
    ASSERT_EQ(out->arrivals.size(), 6u);
    EXPECT_EQ(out->Texts()[0], "90 3C 64");
    EXPECT_EQ(out->Texts()[1], "B1 07 63");
    // Pitch bend sends its low seven bits first: 0x47 * 128 + 0x68 = 9192, which is 1000 above the
    // centre of 8192.
    EXPECT_EQ(out->Texts()[2], "E2 68 47");
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(out->arrivals[i].message.sysexLength, 1000u);
}

// The dump's lines of our messages without their source column, spaces
// collapsed; the System client's announcements are left out.
std::vector<std::string> EventLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string source;
        std::string word;
        std::string rest;
        words >> source;
        // A line of ours begins with client:port. The dump's opening text has no colon in its
        // first word and an empty line has no word at all, so both are dropped; 0:1 is the System
        // client's announcement port.
        if (source.find(':') == std::string::npos || source == "0:1") continue;
        while (words >> word) rest += (rest.empty() ? "" : " ") + word;
        lines.push_back(rest);
    }
    return lines;
}

TEST_F(AlsaSequencer, ASelectorSendsToTheDump) {
    Child dump({"aseqdump"});
    ASSERT_TRUE(dump.WaitFor("Waiting for data", 10000));
    UseSequencer();
    ComponentBench bench;
    RunMode = 2;
    bench.Engine().BuildMidiTables();
    auto* selector = bench.Create<CInstMidiOutputSelector>(330);
    BenchSource* midi = bench.Feed(selector, 0, ConnectorType::Midi);
    const int option = OptionNamed(*selector, "aseqdump:aseqdump");
    ASSERT_GE(option, 0);
    selector->ToggleOption(option);
    midi->SendMidiNow(miditest::Wire(0x90, 60, 100));
    midi->SendMidiNow(miditest::Wire(0xB0, 7, 99));
    midi->SendMidiNow(miditest::Sysex({0xF0, 0x01, 0x02, 0xF7}));
    // The exclusive message is sent last, so its line follows the other two. The result is not
    // checked here because the comparison below fails with the whole dump if the text never came.
    dump.WaitFor("System exclusive", 10000);
    EXPECT_EQ(EventLines(dump.Output()), (std::vector<std::string>{"Note on 0, note 60, velocity 100",
                                                                   "Control change 0, controller 7, value 99",
                                                                   "System exclusive F0 01 02 F7"}))
        << dump.Output();
}

}  // namespace
