#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/ShellCommand.h"

// The pointer, the keyboard focus and the stacking of windows belong to a
// whole display: tests that play gestures beside each other on one display
// move each other's pointer and cover each other's windows. So a test process
// that plays them gets an X server of its own. Xvfb picks a free display
// number itself (-displayfd), so two started at once never reach for the
// same one, and it ends with the process.
namespace private_x_server {

struct Server {
    pid_t pid = -1;
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The display name, or "" when Xvfb does not start.
inline std::string Start(Server& server) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string writeFd = std::to_string(fds[1]);
    // -noreset: a server resets when its last client goes, and refuses
    // connections meanwhile; a test's clients come and go.
    const char* argv[] = {"Xvfb", "-displayfd", writeFd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                          "tcp", "-noreset", nullptr};
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Gone with the test, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        if (quiet >= 0) {
            dup2(quiet, STDIN_FILENO);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(fds[1]);
    if (quiet >= 0)
        close(quiet);
    if (pid < 0) {
        close(fds[0]);
        return "";
    }
    server.pid = pid;
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char chunk[16];
    while (number.find('\n') == std::string::npos && poll(&ready, 1, 30000) == 1) {
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        number.append(chunk, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return "";
    return ":" + number.substr(0, number.find('\n'));
}

}  // namespace private_x_server

// Points DISPLAY, for this process and what it starts, at an X server of the
// process's own, started by the first call. Without Xvfb the display the
// process was given serves (a desktop's, shared). False when neither is there.
inline bool UsePrivateDisplay() {
    static private_x_server::Server server;
    static const bool started = [] {
        if (!HasTool("Xvfb"))
            return std::getenv("DISPLAY") != nullptr;
        const std::string display = private_x_server::Start(server);
        return !display.empty() && setenv("DISPLAY", display.c_str(), 1) == 0;
    }();
    return started;
}
