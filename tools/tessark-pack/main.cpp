// tessark-pack: appends a schematic stream and user libraries to a copy of
// the plug-in run time.
//
//   tessark-pack --runtime <plugrt64.so> --stream <file> [--lib <path.so>]... --out <file>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/AppendedArchive.h"
#include "platform/win/FileSystem.h"

namespace {

struct Options {
    std::string runtime;
    std::string stream;
    std::vector<std::string> libraries;
    std::string out;
};

int Usage(const char* problem) {
    std::fprintf(stderr,
                 "tessark-pack: %s\nusage: tessark-pack --runtime <plugrt64.so> --stream <file> "
                 "[--lib <path.so>]... --out <file>\n",
                 problem);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (std::strcmp(argv[i - 1], "--runtime") == 0)
            options.runtime = value;
        else if (std::strcmp(argv[i - 1], "--stream") == 0)
            options.stream = value;
        else if (std::strcmp(argv[i - 1], "--lib") == 0)
            options.libraries.emplace_back(value);
        else if (std::strcmp(argv[i - 1], "--out") == 0)
            options.out = value;
        else
            return false;
    }
    return !options.runtime.empty() && !options.stream.empty() && !options.out.empty();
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options))
        return Usage("missing or unknown arguments");

    CFile streamFile;
    if (!streamFile.Open(FromNativePath(options.stream), CFile::modeRead | CFile::typeBinary))
        return Usage(("cannot open the stream " + options.stream).c_str());
    CMemFile stream;
    std::vector<BYTE> bytes(static_cast<size_t>(streamFile.GetLength()));
    if (streamFile.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size())
        return Usage(("cannot read the stream " + options.stream).c_str());
    stream.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    stream.SeekToBegin();

    AppendedArchive archive(FromNativePath(options.runtime));
    archive.AddStream(&stream, "mod.tks");
    for (const std::string& library : options.libraries) {
        const CString name = FromNativePath(library);
        if (GetArchiveEntryKind(name) != ArchiveEntryKind::Library)
            return Usage(("a library must end in .so or .dll: " + library).c_str());
        if (!archive.AddFile(name))
            return Usage(("cannot open the library " + library).c_str());
    }
    const int result = archive.Write(FromNativePath(options.out));
    if (result != AppendedArchive::Written) {
        std::fprintf(stderr, "tessark-pack: %s (code %d)\n", DescribeResult(result), result);
        return 1;
    }
    return 0;
}
