// DSP code in (a file, or standard input), assembler text out. On a syntax error
// the exit code is 1 and the offset where parsing stopped goes to stderr.

#include "dsp/DspTranslator.h"
#include "platform/win/UserFile.h"
#include "tools/common/ToolMain.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

const ToolDescription Tool{"tessark-dsp2asm",
                           "usage: tessark-dsp2asm [FILE]\n"
                           "  translates DSP code (FILE, else standard input) to assembler text on standard output\n"
                           "exit codes: 0 translated, 1 syntax error (its offset on stderr), 2 wrong call or\n"
                           "unreadable file, 3 translation error\n"};

// Relies on main having let through at most one argument, since only the first is looked at. File
// bytes go into the string unchanged, with no decoding or line-end conversion.
std::string ReadInput(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (std::cin.bad())
            throw UserFileError("standard input", "read error");
        return text;
    }
    const std::vector<uint8_t> bytes = ReadUserFile(arguments.front());
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        // A single "-" passes this test and is taken as a file name, while "-x" is refused. With
        // two or more arguments, the last is the one named.
        if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0].size() > 1 && arguments[0][0] == '-'))
            throw ToolUsageError("unexpected argument " + arguments.back());
        const std::string text = ReadInput(arguments);
        DspTranslation result;
        // Two kinds of failure are kept apart: an exception ends the tool with code 3 and no
        // assembler text, while a syntax error comes back as accepted == false.
        try {
            result = TranslateDspCodeDetailed(text);
        } catch (const DspTranslateError& error) {
            throw ToolFailure(3, std::string("translation error: ") + error.what());
        }
        // Written before accepted is checked, so a syntax error still leaves the text produced for
        // it on standard output.
        std::fwrite(result.text.data(), 1, result.text.size(), stdout);
        if (!result.accepted) {
            // Pushes the text out first, so the message follows it when both streams go to the
            // same place.
            std::fflush(stdout);
            std::fprintf(stderr, "syntax error at offset %zu\n", static_cast<size_t>(result.stopOffset));
            return 1;
        }
        return 0;
    });
}
