// tk_asm --arch x86_32|x86_64|both [--dump|--hex] FILE
// Assembles an assembler text and prints the image's text dump (default) or the
// bytes of each stage buffer. On an error prints the debugger line on stderr and
// exits non-zero.
#include "asm/assembler/AsmCompiler.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/UserFile.h"
#include "tools/common/ToolMain.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const ToolDescription Tool{"tk_asm",
                           "usage: tk_asm --arch x86_32|x86_64|both [--dump|--hex] FILE\n"
                           "  assembles FILE and prints the image's text dump (--dump, the default) or the bytes\n"
                           "  of each stage buffer (--hex); an assembler error goes to stderr with exit code 1\n"};

int ArchitectureOf(const std::string& name) {
    if (name == "x86_32")
        return 1;
    if (name == "x86_64")
        return 2;
    if (name == "both")
        return 3;
    return 0;
}

void PrintHex(const CAsmMem& image) {
    // Buffers in the order the engine runs them: 0, then 2, 1 and 3.
    for (int buffer : {0, 2, 1, 3}) {
        const int size = image.GetStageSize(buffer);
        if (size == 0)
            continue;
        std::printf("buffer %d:", buffer);
        const std::uint8_t* code = image.GetStageCode(buffer);
        for (int i = 0; i < size; ++i)
            std::printf(" %02X", code[i]);
        std::printf("\n");
    }
}

int Assemble(const std::vector<std::string>& arguments) {
    int architecture = 0;
    bool hex = false;
    std::string path;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--arch" && i + 1 < arguments.size()) {
            architecture = ArchitectureOf(arguments[++i]);
            if (architecture == 0)
                throw ToolUsageError("unknown architecture " + arguments[i]);
        } else if (arg == "--hex") {
            hex = true;
        } else if (arg == "--dump") {
            hex = false;
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            throw ToolUsageError("unexpected argument " + arg);
        }
    }
    if (architecture == 0)
        throw ToolUsageError("no --arch given");
    if (path.empty())
        throw ToolUsageError("no file given");
    const std::vector<uint8_t> content = ReadUserFile(path);

    DiagnosticsCapture capture;
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    auto image = AssembleCode(CString(text), architecture);
    if (image->HasError()) {
        for (const auto& record : capture.Records()) {
            if (record.kind == DiagnosticsRecord::Kind::DebugOutput)
                std::cerr << record.text;
        }
        return 1;
    }
    if (hex)
        PrintHex(*image);
    else
        std::cout << image->DumpText().GetString();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, Assemble);
}
