// Runs a program without a shell and collects what it writes to its standard
// output and standard error (one pipe, so the two stay in the order written).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Splits an argument text as a Windows program's runtime would: blanks
// separate, double quotes group, 2n backslashes before a quote give n and
// open or close the quote, 2n+1 give n and a literal quote, "" inside quotes
// gives a literal quote, other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view text);

struct ChildProcessRequest {
    std::string program;                 // UTF-8 path, run as given (relative to our current folder)
    std::vector<std::string> arguments;  // argv[1...]; argv[0] is the program
    std::string workingFolder;           // empty: our current folder
    // A program name without a folder is looked up in PATH, as a user who
    // types a program name expects; a name with a folder is run as given.
    bool searchPath = false;
    // The child leads a session of its own (setsid): a program the user
    // launched outlives a terminal or host that closes.
    bool newSession = false;
};

// Starts the program with standard input from /dev/null and no other
// descriptor of ours, reads its output in pieces of 100 bytes until it closes
// it and returns the bytes. afterRead runs after each piece; whileWaiting, when
// given, also every kWaitingPeriod milliseconds while no output comes (the
// caller keeps its message loop turning there). A program that cannot start
// gives an empty text. The child is reaped once it exits, even when it
// outlives its output; the call never waits for that.
constexpr int kWaitingPeriod = 10;
std::string RunAndCapture(const ChildProcessRequest& request, const std::function<void()>& afterRead = {},
                          const std::function<void()>& whileWaiting = {});

// The same, waiting for the program to end once its output closed (for a
// tool whose result matters). exitStatus is its exit code, or -1 when it
// could not start or ended through a signal.
struct ChildProcessResult {
    std::string output;
    int exitStatus = -1;
};
ChildProcessResult RunAndWait(const ChildProcessRequest& request, const std::function<void()>& whileWaiting = {});

// Starts the program without waiting for it: standard input and output go to
// /dev/null, so nothing of ours stays open for it, and the child is reaped
// once it exits. False when it could not start.
bool StartDetached(const ChildProcessRequest& request);
