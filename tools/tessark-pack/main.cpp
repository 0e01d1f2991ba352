// tessark-pack: appends a schematic stream and user libraries to a copy of
// the plug-in run time.
//
//   tessark-pack [--arch x86_64|x86_32] --runtime <plugrt64.so> --stream <file> [--lib <path.so>]... --out <file>
//
// Everything is checked before anything is written: the run time must be a
// whole ELF shared object of the chosen architecture exporting VSTPluginMain,
// each library a whole shared object of the same architecture, and the stream
// must load as the plug-in would load it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/exec/ElfImage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"
#include "tools/common/SchematicFileKinds.h"
#include "tools/common/ToolMain.h"

namespace {

const ToolDescription Tool{"tessark-pack",
                           "usage: tessark-pack [--arch x86_64|x86_32] --runtime <plugrt64.so> --stream <file>\n"
                           "                    [--lib <path.so>]... --out <file>\n"
                           "  writes a plug-in: a copy of the run time with the schematic stream and the libraries\n"
                           "  appended; the output is replaced only by a whole plug-in. --arch (default: this\n"
                           "  build's) is what the run time and the libraries must be built for\n"};

struct Options {
    ElfArchitecture architecture = kBuildElfArchitecture;
    std::string runtime;
    std::string stream;
    std::vector<std::string> libraries;
    std::string out;
};

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name != "--arch" && name != "--runtime" && name != "--stream" && name != "--lib" && name != "--out")
            RefuseArgument(name);
        if (i + 1 >= arguments.size())
            throw ToolUsageError(name + " needs a value");
        const std::string& value = arguments[++i];
        if (name == "--arch") {
            if (value == "x86_64")
                options.architecture = ElfArchitecture::X86_64;
            else if (value == "x86_32")
                options.architecture = ElfArchitecture::I386;
            else
                throw ToolUsageError("--arch must be x86_64 or x86_32, not " + value);
        } else if (name == "--runtime")
            options.runtime = value;
        else if (name == "--stream")
            options.stream = value;
        else if (name == "--lib")
            options.libraries.push_back(value);
        else
            options.out = value;
    }
    if (options.runtime.empty() || options.stream.empty() || options.out.empty())
        throw ToolUsageError("--runtime, --stream and --out are needed");
    return options;
}

void CheckRuntime(const std::string& path, ElfArchitecture architecture) {
    const std::vector<uint8_t> bytes = ReadUserFile(path);
    if (const auto fault = FindElfImageFault(bytes, architecture))
        throw UserFileError(path, "not a plug-in run time: " + *fault);
    const std::vector<std::string> symbols = ReadElfDefinedSymbols(bytes, architecture);
    if (std::find(symbols.begin(), symbols.end(), "VSTPluginMain") == symbols.end())
        throw UserFileError(path, "not a plug-in run time: it exports no VSTPluginMain");
}

// The stream loads as the plug-in will load it; the engine is dropped again.
void CheckStream(const std::string& path, CMemFile& stream) {
    RegisterAllCreators();
    try {
        PluginHeaderLoad load = ReadPluginStream(stream, PluginStartup{});
    } catch (const std::exception& error) {
        throw UserFileError(path, std::string("does not load as a plug-in's schematic: ") + error.what());
    }
    stream.SeekToBegin();
}

const char* DescribeResult(int result) {
    switch (result) {
        case AppendedArchive::NoEntries:
            return "no entries";
        case AppendedArchive::CopyFailed:
            return "the run time could not be copied or the output not written";
        case AppendedArchive::AppendFailed:
            return "the entries could not be appended";
        case AppendedArchive::FileEntryFailed:
            return "a library could not be read";
        default:
            return "failed";
    }
}

int Pack(const std::vector<std::string>& arguments) {
    const Options options = ParseOptions(arguments);
    CheckRuntime(options.runtime, options.architecture);
    std::vector<uint8_t> bytes = ReadUserFile(options.stream);
    if (bytes.size() > UINT32_MAX)
        throw UserFileError(options.stream, "too large");
    // A schematic file as the editor saves it gets the header the export writes.
    RegisterAllCreators();
    try {
        bytes = ToPluginStream(bytes, std::filesystem::path(options.stream).stem().string());
    } catch (const std::exception& error) {
        throw UserFileError(options.stream, std::string("does not load as a plug-in's schematic: ") + error.what());
    }
    CMemFile stream;
    stream.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    CheckStream(options.stream, stream);

    AppendedArchive archive(FromNativePath(options.runtime));
    archive.AddStream(&stream, "mod.tks");
    for (const std::string& library : options.libraries) {
        const CString name = FromNativePath(library);
        if (GetArchiveEntryKind(name) != ArchiveEntryKind::Library)
            throw ToolUsageError("a library must end in .so or .dll: " + library);
        // A library of the other architecture would only fail when the plug-in loads it.
        if (const auto fault = FindElfImageFault(ReadUserFile(library), options.architecture))
            throw UserFileError(library, "not a library for the run time: " + *fault);
        if (!archive.AddFile(name))
            throw UserFileError(library, "cannot be added");
    }
    const int result = archive.Write(FromNativePath(options.out));
    if (result != AppendedArchive::Written) {
        if (!archive.GetErrorText().empty())
            throw ToolFailure(2, archive.GetErrorText());
        throw ToolFailure(2, options.out + ": " + DescribeResult(result));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, Pack);
}
