// The frame of every program in tools/: `--help` prints the usage on stdout
// and exits 0; a wrong call prints the reason and the usage on stderr; every
// error ends at main as "tool: message" with an exit code, never as an
// uncaught exception. Exit codes by default: 0 success, 1 what the tool
// itself reports as refused input (a syntax error, a schematic that does not
// load), 2 a wrong call, a file that cannot be read or written, anything else.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct ToolDescription {
    const char* name;
    const char* usage;  // whole lines, each ending in a newline
    int wrongCallCode = 2;
    int fileErrorCode = 2;
    int otherErrorCode = 2;
};

// A wrong call: the reason, then the usage.
class ToolUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure with an exit code of its own.
class ToolFailure : public std::runtime_error {
public:
    ToolFailure(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

using ToolBody = std::function<int(const std::vector<std::string>& arguments)>;

// Runs the body with the arguments after the program name and returns main's
// exit code. Standard output that cannot be written is an error too.
int RunTool(const ToolDescription& tool, int argc, char** argv, const ToolBody& body);

// True when the arguments ask for the usage ("--help" or "-h" anywhere).
bool AsksForHelp(const std::vector<std::string>& arguments);

// Whether an argument reads as an option; "-" alone does not.
bool LooksLikeOption(const std::string& argument);
// The wrong call for an argument the tool does not take: "unknown option
// --x" for what reads as an option, else "unexpected argument x".
[[noreturn]] void RefuseArgument(const std::string& argument);
// The value of "--out VALUE", which must be all the arguments from `first` on.
const std::string& OutValue(const std::vector<std::string>& arguments, size_t first);
