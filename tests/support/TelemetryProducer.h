// The telemetry publisher of the telemetry tests (telemetry_producer.py) as a
// child process driven line by line; each test names its own object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/PythonChild.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Starts a child process and keeps it in step with the test: each command is one line, and the
// test continues only after the child has answered "ok". The constructor waits for a first "ok"
// that no command asked for, so the child is ready once the object exists. Run and the constructor
// share Answered, which collects pipe output in m_buffer and takes one line from it per call.
extern char** environ;

namespace telemetry_test {

// A name no other test of any process uses at the same time.
inline std::string UniqueObjectName(const std::string& tag) {
    // The process id separates test processes, and the counter separates calls within one. In
    // process 4321, the second call with the tag "ring" gives "tk_telemetry_4321_1_ring".
    static std::atomic<int> counter{0};
    return "tk_telemetry_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + tag;
}

class TelemetryProducer {
public:
    TelemetryProducer(const std::string& name, size_t size) {
        const test_support::PythonChild child = test_support::SpawnPythonChild(
            "tests/support/telemetry_producer.py", {name, std::to_string(size)}, "the telemetry producer did not start");
        m_pid = child.pid;
        m_in = child.in;
        m_out = child.out;
        if (!Answered())
            throw std::runtime_error("the telemetry producer did not start");
    }

    // Allows about 5 s for a normal exit before SIGKILL. The output pipe is closed last, so a
    // child still writing while it shuts down does not lose its reader.
    ~TelemetryProducer() {
        [[maybe_unused]] ssize_t written = ::write(m_in, "quit\n", 5);
        ::close(m_in);
        int status = 0;
        for (int i = 0; i < 5000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        ::close(m_out);
    }

    TelemetryProducer(const TelemetryProducer&) = delete;
    TelemetryProducer& operator=(const TelemetryProducer&) = delete;

    // Returns only after the child confirmed the command. A refusal, 15 s of silence and a closed
    // pipe all end in the same exception.
    void Run(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !Answered())
            throw std::runtime_error("the telemetry producer refused: " + command);
    }

private:
    bool Answered() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                // The whole line must be "ok"; "ok 1" would count as a refusal.
                const bool ok = m_buffer.substr(0, end) == "ok";
                m_buffer.erase(0, end + 1);
                return ok;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            // A negative timeout would make poll wait without limit, so expired time is caught
            // first.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char piece[256];
            const ssize_t count = ::read(m_out, piece, sizeof(piece));
            if (count <= 0)
                return false;
            m_buffer.append(piece, static_cast<size_t>(count));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

}  // namespace telemetry_test
