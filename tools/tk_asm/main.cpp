// tk_asm --arch x86_32|x86_64|both [--dump|--hex|--list] FILE
// Assembles an assembler text and prints the image's text dump (default), the
// bytes of each stage buffer or the code listing of each stage buffer. On an error prints the debugger line on stderr and
// exits non-zero.
#include "asm/assembler/AsmCompiler.h"
#include "asm/listing/CodeListing.h"
#include "platform/crt/HexText.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/UserFile.h"
#include "tools/common/ToolMain.h"

#include <cstdio>
#include <iostream>
#include <span>
#include <string>

namespace {

// Turns one source text into an assembled image and writes a single rendering of it to stdout.
// Assemble parses the arguments and rejects bad ones before it reads the file, then starts a
// diagnostics capture ahead of the assembler so that error text can be replayed afterwards. The
// hex and listing printers walk the same buffer order and skip empty buffers, while the text dump
// comes from the image itself. RunTool receives the result of Assemble: 0 after printing, 1 when
// the image reports an error.
const ToolDescription Tool{"tk_asm",
                           "usage: tk_asm --arch x86_32|x86_64|both [--dump|--hex|--list] FILE\n"
                           "  assembles FILE and prints the image's text dump (--dump, the default), the bytes\n"
                           "  of each stage buffer (--hex) or their code listing (--list); an assembler error\n"
                           "  goes to stderr with exit code 1\n"};

// The results work as bits: 1 and 2 combine to 3 for both, which leaves 0 free to mean an unknown
// name. Assemble turns that 0 into a usage error.
int ArchitectureOf(const std::string& name) {
    if (name == "x86_32")
        return 1;
    if (name == "x86_64")
        return 2;
    if (name == "both")
        return 3;
    return 0;
}

// Buffers in the order the engine runs them: 0, then 2, 1 and 3.
constexpr int kBufferOrder[] = {0, 2, 1, 3};

void PrintHex(const CAsmMem& image) {
    for (int buffer : kBufferOrder) {
        const int size = image.GetStageSize(buffer);
        // An empty buffer prints no line at all. With code only in buffers 1 and 2, the output
        // shows buffer 2 first, then buffer 1.
        if (size == 0)
            continue;
        const std::span<const std::uint8_t> code(image.GetStageCode(buffer), static_cast<std::size_t>(size));
        std::printf("buffer %d: %s\n", buffer, BytesToHexText(code, HexCase::Upper, " ").c_str());
    }
}

// Code for both architectures lists as the build's own.
void PrintListing(const CAsmMem& image, int architecture) {
    const int listed = architecture == CAsmMem::ArchitectureBoth ? CAsmMem::kBuildArchitecture : architecture;
    for (int buffer : kBufferOrder) {
        const int size = image.GetStageSize(buffer);
        if (size == 0)
            continue;
        std::printf("buffer %d:\n", buffer);
        std::fputs(FormatCodeListing(image.GetStageCode(buffer), size, 0, size, listed).GetString(), stdout);
    }
}

enum class Output { Dump,
                    Hex,
                    List };

int Assemble(const std::vector<std::string>& arguments) {
    int architecture = 0;
    Output output = Output::Dump;
    std::string path;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // An --arch in last place has no value, fails this test and ends in the unexpected
        // argument error, because its dash also keeps it from being taken as the path.
        if (arg == "--arch" && i + 1 < arguments.size()) {
            architecture = ArchitectureOf(arguments[++i]);
            if (architecture == 0)
                throw ToolUsageError("unknown architecture " + arguments[i]);
        } else if (arg == "--hex") {
            output = Output::Hex;
        } else if (arg == "--dump") {
            output = Output::Dump;
        } else if (arg == "--list") {
            output = Output::List;
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            // Only the first plain argument becomes the path; a second one, or an empty one, is
            // refused below.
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

    // Must exist before AssembleCode runs, since the error branch reads the assembler's messages
    // from its records.
    DiagnosticsCapture capture;
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    auto image = AssembleCode(CString(text), architecture);
    if (image->HasError()) {
        // Records of other kinds are dropped, and nothing has gone to stdout at this point.
        for (const auto& record : capture.Records()) {
            if (record.kind == DiagnosticsRecord::Kind::DebugOutput)
                std::cerr << record.text;
        }
        return 1;
    }
    if (output == Output::Hex)
        PrintHex(*image);
    else if (output == Output::List)
        PrintListing(*image, architecture);
    else
        std::cout << image->DumpText().GetString();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, Assemble);
}
