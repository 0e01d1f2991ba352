// Test helpers for the network tests: free loopback ports, waits with
// deadlines, and a scriptable Python peer (socket_peer.py) driven through
// its standard input and output.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/PythonChild.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Lets a test exchange socket traffic with a second process by sending it one text line per
// request and blocking until one line comes back. The methods of SocketPeer build a command, pass
// it to Run and turn the words of the answer into numbers, states or bytes; payloads cross the
// pipes as hexadecimal through Hex and Unhex. Calls that take an id need one from an earlier
// answer, so listening, binding or connecting comes first. Nothing here locks, so one thread at a
// time may use a peer.
extern char** environ;

namespace socket_test {

// A port of 127.0.0.1 that nothing used a moment ago: bound with port 0, read
// back, and let go.
inline int FreePort(int type = SOCK_STREAM) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Polls the condition until it holds or the time is up; step runs between
// tries (a test drains worker events there).
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000,
                    const std::function<void()>& step = {}) {
    // The clock is read only after step and condition ran, so a timeout of 0 still tries once, and
    // a slow step or condition can overrun the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (step)
            step();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Two upper-case digits per byte, so the bytes 0A FF become "0AFF". Empty input becomes "-", which
// keeps a word in its place in a command line that is split at spaces.
inline std::string Hex(std::string_view bytes) {
    if (bytes.empty())
        return "-";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // The unsigned type matters: a negative char would shift to a negative index into kDigits.
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0xF];
    }
    return text;
}

// The reverse of Hex, with "-" giving no bytes. An odd last digit is ignored, and std::stoi throws
// when a pair does not start with a hexadecimal digit.
inline std::string Unhex(const std::string& text) {
    std::string bytes;
    if (text == "-")
        return bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

class SocketPeer {
public:
    // A peer script under the source folder, with its arguments.
    explicit SocketPeer(const std::string& scriptPath = "tests/support/socket_peer.py",
                        const std::vector<std::string>& arguments = {}) {
        const test_support::PythonChild child =
            test_support::SpawnPythonChild(scriptPath, arguments, "cannot start the socket peer");
        m_pid = child.pid;
        m_in = child.in;
        m_out = child.out;
    }

    // Asks the peer to quit and closes both pipes, then gives it about 2 s to exit before killing
    // it. Each path waits for the child, so no zombie stays behind.
    ~SocketPeer() {
        [[maybe_unused]] ssize_t written = ::write(m_in, "quit\n", 5);
        ::close(m_in);
        ::close(m_out);
        int status = 0;
        for (int i = 0; i < 2000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Zero means the child still runs. If the loop above already reaped it, this call returns
        // -1 and the kill is skipped, so the signal cannot hit a reused process id.
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }

    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    // One command and its answer, split into words.
    std::vector<std::string> Run(const std::string& command, int timeoutMs = 15000) {
        const std::string line = command + "\n";
        if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("socket peer gone");
        // One deadline for the whole answer: an answer arriving in pieces does not start the wait
        // anew.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before polling, because an earlier read may already have
            // brought this line. Only the line and its newline are removed; what follows stays for
            // the next call.
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::istringstream words(m_buffer.substr(0, end));
                m_buffer.erase(0, end + 1);
                std::vector<std::string> answer;
                for (std::string word; words >> word;)
                    answer.push_back(word);
                return answer;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            // The check for time left comes first because poll takes a negative timeout as no
            // limit. A remainder under 1 ms is cut to 0 and counts as expired.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("socket peer did not answer: " + command);
            char piece[65536];
            const ssize_t count = ::read(m_out, piece, sizeof(piece));
            if (count <= 0)
                throw std::runtime_error("socket peer ended: " + command);
            m_buffer.append(piece, static_cast<size_t>(count));
        }
    }

    // Convenience forms.
    std::pair<int, int> TcpListen(int receiveBuffer = 0) {
        // The first word is not checked here. An answer that is too short or not numeric makes at
        // or std::stoi throw, so a refused command ends in an exception, not in a pair.
        auto answer = Run(receiveBuffer > 0 ? "tcp_listen " + std::to_string(receiveBuffer) : "tcp_listen");
        return {std::stoi(answer.at(1)), std::stoi(answer.at(2))};
    }
    std::pair<int, int> UdpBind() {
        auto answer = Run("udp_bind");
        return {std::stoi(answer.at(1)), std::stoi(answer.at(2))};
    }
    // The peer's id, or -1 when the connect failed (error in *error).
    int TcpConnect(int port, std::string* error = nullptr) {
        auto answer = Run("tcp_connect " + std::to_string(port));
        if (answer.at(0) == "ok")
            return std::stoi(answer.at(1));
        // Run splits at white space, so only the first word of an error text arrives here. On
        // success *error is left untouched.
        if (error != nullptr)
            *error = answer.size() > 1 ? answer[1] : "";
        return -1;
    }
    // The peer does the waiting, so seconds should stay below the 15 s that Run allows by default;
    // otherwise Run throws before the peer reports its own timeout. The same holds for Receive and
    // ReceiveFrom.
    int Accept(int id, double seconds = 10) {
        auto answer = Run("accept " + std::to_string(id) + " " + std::to_string(seconds));
        return answer.at(0) == "ok" ? std::stoi(answer.at(1)) : -1;
    }
    bool Send(int id, std::string_view bytes) { return Run("send " + std::to_string(id) + " " + Hex(bytes))[0] == "ok"; }
    bool SendTo(int id, int port, std::string_view bytes) {
        return Run("sendto " + std::to_string(id) + " " + std::to_string(port) + " " + Hex(bytes))[0] == "ok";
    }
    // {state, bytes}: state is data, eof or timeout.
    std::pair<std::string, std::string> Receive(int id, size_t count, double seconds = 10) {
        auto answer = Run("recv " + std::to_string(id) + " " + std::to_string(count) + " " + std::to_string(seconds));
        // An answer of one word, such as a bare state, gives empty bytes, since "-" stands in for
        // the absent payload.
        return {answer.at(0), Unhex(answer.size() > 1 ? answer[1] : "-")};
    }
    // The datagram and its sender's port; nullopt-like empty state on timeout.
    std::pair<std::string, std::string> ReceiveFrom(int id, double seconds = 10) {
        auto answer = Run("recvfrom " + std::to_string(id) + " " + std::to_string(seconds));
        // The payload is decoded only for "data"; words after it are dropped.
        return {answer.at(0), answer.at(0) == "data" ? Unhex(answer.at(1)) : std::string()};
    }
    // The answer is ignored, but Run still waits for it, so the peer has replied before the test
    // goes on.
    void Close(int id) { Run("close " + std::to_string(id)); }
    void Reset(int id) { Run("reset " + std::to_string(id)); }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    // Output of the peer that no Run has consumed yet; it may hold part of a line.
    std::string m_buffer;
};

}  // namespace socket_test
