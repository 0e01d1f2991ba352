// The local HTTP server of the HTTP tests (http_peer.py) as a child process:
// its port, and the lines it prints about the requests it saw.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/PythonChild.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The constructor starts the child and blocks until it has announced its port, so a finished
// object can build URLs at once. From then on all of the child's output passes through NextLine,
// which cuts the pipe's bytes into lines and records each one. WaitForLine and Lines both read
// through it, so they consume the same stream and share one record. The destructor closes the
// child's input first, then waits for it to exit.
extern char** environ;

namespace http_test {

class HttpPeer {
public:
    // With a certificate and key the server speaks TLS.
    explicit HttpPeer(const std::string& pngOut, const std::string& certificate = {}, const std::string& key = {}) {
        std::vector<std::string> arguments = {pngOut};
        if (!certificate.empty())
            arguments.insert(arguments.end(), {certificate, key});
        const test_support::PythonChild child =
            test_support::SpawnPythonChild("tests/support/http_peer.py", arguments, "cannot start the HTTP peer");
        m_pid = child.pid;
        m_in = child.in;
        m_out = child.out;
        const std::string first = NextLine(15000);
        if (first.rfind("port ", 0) != 0)
            throw std::runtime_error("the HTTP peer did not start: " + first);
        // The number starts after the five characters of "port ", so "port 8080" gives 8080.
        m_port = std::stoi(first.substr(5));
    }

    ~HttpPeer() {
        ::close(m_in);
        int status = 0;
        // Gives the child about two seconds to end, in 2000 steps of 1 ms, after its input has
        // closed.
        for (int i = 0; i < 2000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Zero means the child is still running. If the loop above already reaped it, this call
        // returns -1, and no signal goes to a process id that may since have been reused.
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        ::close(m_out);
    }

    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // The next line, or "" when none came in time.
    std::string NextLine(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before the clock is read, so even a timeout of 0 returns a
            // line that has already arrived.
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_seen.push_back(line);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            // The clamp matters: a negative timeout would make poll wait without limit.
            if (::poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0)
                return {};
            char piece[4096];
            const ssize_t count = ::read(m_out, piece, sizeof(piece));
            if (count <= 0)
                return {};
            // A read may end mid-line: after "a\nb" the next pass returns "a" and "b" stays until
            // its newline comes.
            m_buffer.append(piece, static_cast<size_t>(count));
        }
    }

    // Reads lines until one equals the text.
    bool WaitForLine(const std::string& text, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // Lines that do not match are consumed, but Lines still reports them.
            if (NextLine(static_cast<int>(left.count())) == text)
                return true;
        }
    }

    // Every line read so far, after reading what is waiting.
    const std::vector<std::string>& Lines() {
        // Stops at the first empty result; the port line from startup is in the record too.
        while (!NextLine(0).empty()) {
        }
        return m_seen;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_buffer;
    std::vector<std::string> m_seen;
};

}  // namespace http_test
