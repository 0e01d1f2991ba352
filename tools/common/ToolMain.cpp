/*
 * Runs a tool's body and turns whatever it returns or throws into one exit code. RunTool copies
 * the arguments, answers a help request without calling the body, and otherwise lets Run choose
 * the code by exception type. Both paths end in CheckStandardOutput, so lost output turns a
 * success into a failure. OutValue and RefuseArgument throw ToolUsageError and belong inside the
 * body, where Run catches it.
 */
#include "tools/common/ToolMain.h"

#include "platform/win/UserFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int Report(const ToolDescription& tool, const std::string& message, int code) {
    // Flushing stdout first keeps earlier output ahead of the message when both streams share a
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool.name, message.c_str());
    return code;
}

// Output that never reached its file (a full disk, /dev/full) is a failure.
int CheckStandardOutput(const ToolDescription& tool, int code) {
    std::cout.flush();
    // Cleared so that an error left by an earlier call is not reported as the reason for this
    // flush.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0 && std::cout)
        return code;
    // An earlier flush failed: its errno is gone by now.
    const std::string reason = !flushed && error != 0 ? std::strerror(error) : "write error";
    std::fprintf(stderr, "%s: standard output: %s\n", tool.name, reason.c_str());
    // A body that already failed keeps its own code; only 0 is replaced.
    return code != 0 ? code : tool.fileErrorCode;
}

int Run(const ToolDescription& tool, const std::vector<std::string>& arguments, const ToolBody& body) {
    // ToolUsageError and ToolFailure derive from std::exception, so their handlers must stand
    // before its handler or their codes would be lost.
    try {
        return body(arguments);
    } catch (const ToolUsageError& error) {
        std::fprintf(stderr, "%s: %s\n%s", tool.name, error.what(), tool.usage);
        return tool.wrongCallCode;
    } catch (const ToolFailure& error) {
        return Report(tool, error.what(), error.Code());
    } catch (const UserFileError& error) {
        return Report(tool, error.what(), tool.fileErrorCode);
    } catch (const std::exception& error) {
        return Report(tool, error.what(), tool.otherErrorCode);
    } catch (...) {
        return Report(tool, "unexpected error", tool.otherErrorCode);
    }
}

}  // namespace

bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

bool LooksLikeOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

void RefuseArgument(const std::string& argument) {
    throw ToolUsageError((LooksLikeOption(argument) ? "unknown option " : "unexpected argument ") + argument);
}

const std::string& OutValue(const std::vector<std::string>& arguments, size_t first) {
    if (arguments.size() <= first)
        throw ToolUsageError("no --out given");
    if (arguments[first] != "--out")
        RefuseArgument(arguments[first]);
    if (arguments.size() == first + 1)
        throw ToolUsageError("--out needs a value");
    // With first = 1, the arguments "in --out x y" are refused for "y", at index 3.
    if (arguments.size() > first + 2)
        RefuseArgument(arguments[first + 2]);
    return arguments[first + 1];
}

int RunTool(const ToolDescription& tool, int argc, char** argv, const ToolBody& body) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (AsksForHelp(arguments)) {
        std::fputs(tool.usage, stdout);
        return CheckStandardOutput(tool, 0);
    }
    return CheckStandardOutput(tool, Run(tool, arguments, body));
}
