/*
 * Spawns programs without a shell, gathers their output through a pipe and sees that they are
 * reaped. The three entry points share one path: Spawn builds the descriptor, folder and signal
 * setup, the parent closes its own copy of the output descriptor, and ReadAll, where output is
 * wanted, collects bytes until end of file. They differ in the end: RunAndWait blocks for the exit
 * status, while RunAndCapture and StartDetached make one non-blocking check and hand a child that
 * still runs to a shared background reaper. Splitting a command line is separate and touches no
 * process.
 */
#include "platform/exec/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t kReadPiece = 100;

// Children that closed their output but have not exited yet are waited for
// here, so none stays a zombie and no caller blocks on one.
class ChildReaper {
public:
    ~ChildReaper() {
        {
            // Set under the lock because Run holds it from testing m_stopping until it waits;
            // otherwise the wake-up could fall between the two and be missed. Children still
            // pending at this point are no longer waited for.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Starts the thread on demand and lets it end when nothing is pending. A pid added while it
    // runs needs no wake-up, as the next pass, at most about 50 ms later, picks it up.
    void Adopt(pid_t pid) {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(pid);
        if (m_running)
            return;
        // Joining with the mutex held cannot deadlock: m_running is cleared under the same mutex
        // as the thread's last act, so a thread found finished here needs the lock no more.
        if (m_thread.joinable())
            m_thread.join();  // finished: it cleared m_running before leaving
        m_running = true;
        m_thread = std::thread([this] { Run(); });
    }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_stopping && !m_pending.empty()) {
            // Asks for each pid by number, so the host's other children keep their exit statuses.
            // A failure other than EINTR, such as ECHILD when the child was already reaped
            // elsewhere, drops the pid, or the loop would never end.
            std::erase_if(m_pending, [](pid_t pid) {
                int status = 0;
                const pid_t result = waitpid(pid, &status, WNOHANG);
                return result == pid || (result < 0 && errno != EINTR);
            });
            if (!m_pending.empty())
                m_wake.wait_for(lock, std::chrono::milliseconds(50));
        }
        m_running = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<pid_t> m_pending;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopping = false;
};

ChildReaper& Reaper() {
    static ChildReaper reaper;
    return reaper;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(int outputFd, const std::string& workingFolder, bool newSession) {
        // The child performs these actions in order. The output descriptor must be duplicated to 1
        // and 2 before everything from 3 up is closed, since it is normally among those closed.
        bool ok = posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0 && posix_spawn_file_actions_adddup2(&m_actions, outputFd, 1) == 0 && posix_spawn_file_actions_adddup2(&m_actions, outputFd, 2) == 0 && posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0;
        if (ok && !workingFolder.empty())
            ok = posix_spawn_file_actions_addchdir_np(&m_actions, workingFolder.c_str()) == 0;
        // The host may block or ignore signals; the child starts clean.
        sigset_t none;
        // Ignored signals stay ignored across exec, unlike handlers, so these four are reset by
        // name. The empty mask is needed too, as a blocked set is inherited.
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        sigaddset(&defaults, SIGCHLD);
        return ok && posix_spawnattr_setsigmask(&m_attributes, &none) == 0 && posix_spawnattr_setsigdefault(&m_attributes, &defaults) == 0 && posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (newSession ? POSIX_SPAWN_SETSID : 0)) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

class Pipe {
public:
    Pipe() {
        // Close-on-exec keeps the ends out of programs started by other threads. A stray copy of
        // the write end would hold back the end of file that ReadAll waits for.
        if (pipe2(m_fds, O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe() {
        CloseReadEnd();
        CloseWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool IsOpen() const { return m_fds[0] >= 0; }
    int ReadEnd() const { return m_fds[0]; }
    int WriteEnd() const { return m_fds[1]; }
    void CloseReadEnd() { Close(m_fds[0]); }
    void CloseWriteEnd() { Close(m_fds[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0)
            close(fd);
        // Marks the end closed, so the destructor does not close the number again after the system
        // may have given it to another file.
        fd = -1;
    }
    int m_fds[2] = {-1, -1};
};

// A relative program is found from our folder, not from the child's.
std::string ProgramPath(const std::string& program) {
    if (program.empty() || program.front() == '/')
        return program;
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return program;
    // With current folder /srv, bin/tool becomes /srv/bin/tool. This must be settled here, because
    // the child changes its folder before it looks for the program.
    return std::string(buffer) + "/" + program;
}

// Whether the descriptor has something to read (or hit its end); runs
// whileWaiting after each quiet period.
bool WaitReadable(int fd, const std::function<void()>& whileWaiting) {
    // Without a callback the blocking read in ReadAll does the waiting.
    if (!whileWaiting)
        return true;
    while (true) {
        pollfd watched = {fd, POLLIN, 0};
        const int ready = poll(&watched, 1, kWaitingPeriod);
        if (ready > 0)
            return true;
        // An interrupted poll counts as a quiet period and polls again; any other failure makes
        // ReadAll return what it has so far.
        if (ready < 0 && errno != EINTR)
            return false;
        whileWaiting();
    }
}

std::string ReadAll(int fd, const std::function<void()>& afterRead, const std::function<void()>& whileWaiting) {
    std::string output;
    char piece[kReadPiece];
    // Waiting output of 250 bytes arrives as pieces of 100, 100 and 50, with afterRead run three
    // times. End of file comes only when every holder of the write end has closed it, including
    // programs the child itself started.
    while (true) {
        if (!WaitReadable(fd, whileWaiting))
            return output;
        const ssize_t count = read(fd, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return output;
        output.append(piece, static_cast<std::size_t>(count));
        if (afterRead)
            afterRead();
    }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t pos = 0;
    auto isBlank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (true) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            return arguments;
        std::string argument;
        bool quoted = false;
        // One pass takes a run of backslashes and then a quote or an ordinary character. Quotes
        // may open in mid-argument, so a"b c"d is the single argument ab cd; an unclosed quote
        // runs to the end of the text.
        while (pos < text.size() && (quoted || !isBlank(text[pos]))) {
            std::size_t backslashes = 0;
            while (pos < text.size() && text[pos] == '\\') {
                ++backslashes;
                ++pos;
            }
            if (pos < text.size() && text[pos] == '"') {
                // Two backslashes and a quote give one backslash and toggle quoting; three give
                // one backslash and a literal quote.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
                    argument += '"';
                    ++pos;
                } else {
                    quoted = !quoted;
                }
                ++pos;
                continue;
            }
            argument.append(backslashes, '\\');
            if (pos < text.size() && (quoted || !isBlank(text[pos])))
                argument += text[pos++];
        }
        // Pushed even when empty, so a bare "" outside other text still counts as an argument.
        arguments.push_back(std::move(argument));
    }
}

namespace {

// The child's pid, or -1 when it could not start.
pid_t Spawn(const ChildProcessRequest& request, int outputFd) {
    SpawnSetup setup;
    if (request.program.empty() || !setup.Prepare(outputFd, request.workingFolder, request.newSession))
        return -1;
    // A slash anywhere in the name turns the PATH search off. Without a search, even a bare name
    // is taken from our current folder through ProgramPath.
    const bool search = request.searchPath && request.program.find('/') == std::string::npos;
    const std::string program = search ? request.program : ProgramPath(request.program);
    std::vector<char*> argv;
    // The array only borrows these strings; program and request both outlive the spawn call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = search ? posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                                            environ)
                             : posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                                           environ);
    // The spawn functions return their error number, so errno says nothing here.
    return error == 0 ? pid : -1;
}

void ReapOrAdopt(pid_t pid) {
    int status = 0;
    pid_t reaped;
    do {
        // Zero means the child still runs, and only then is it adopted. Its own pid means it is
        // reaped already, and an error leaves nothing to wait for.
        reaped = waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        Reaper().Adopt(pid);
}

}  // namespace

std::string RunAndCapture(const ChildProcessRequest& request, const std::function<void()>& afterRead,
                          const std::function<void()>& whileWaiting) {
    Pipe pipe;
    if (!pipe.IsOpen())
        return {};
    const pid_t pid = Spawn(request, pipe.WriteEnd());
    // Our copy of the write end must go before reading starts, or the pipe would never reach its
    // end and ReadAll would hang.
    pipe.CloseWriteEnd();
    if (pid < 0)
        return {};
    std::string output = ReadAll(pipe.ReadEnd(), afterRead, whileWaiting);
    pipe.CloseReadEnd();
    ReapOrAdopt(pid);
    return output;
}

ChildProcessResult RunAndWait(const ChildProcessRequest& request, const std::function<void()>& whileWaiting) {
    ChildProcessResult result;
    Pipe pipe;
    if (!pipe.IsOpen())
        return result;
    const pid_t pid = Spawn(request, pipe.WriteEnd());
    pipe.CloseWriteEnd();
    if (pid < 0)
        return result;
    result.output = ReadAll(pipe.ReadEnd(), {}, whileWaiting);
    // Closed before the blocking wait: if reading stopped on an error, a child still writing gets
    // a broken pipe instead of blocking for ever on a full one.
    pipe.CloseReadEnd();
    int status = 0;
    pid_t reaped;
    // whileWaiting does not run during this wait, so a program that closes its output early and
    // works on keeps the caller blocked here.
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

bool StartDetached(const ChildProcessRequest& request) {
    const int nullDevice = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nullDevice < 0)
        return false;
    const pid_t pid = Spawn(request, nullDevice);
    // The child holds its own duplicates by now, so closing ours does not affect it.
    close(nullDevice);
    if (pid < 0)
        return false;
    ReapOrAdopt(pid);
    return true;
}
