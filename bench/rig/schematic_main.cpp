// tessark-bench-schematic: writes the schematics the benchmarks use.
//
//   tessark-bench-schematic --passthrough --out FILE.tks
//   tessark-bench-schematic --code TEXT.txt [--cutoff] --out FILE.tks
//   tessark-bench-schematic --values N --out FILE.tks
//
// Exit codes: 0 written, 1 usage, 2 failure, 5 a component this build lacks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/rig/BenchSchematic.h"

namespace {

// Returns the exit code for wrong usage, so main can end with it directly.
int Usage() {
    std::fprintf(stderr,
                 "usage: tessark-bench-schematic (--passthrough | --code TEXT.txt [--cutoff] | --values N) "
                 "--out FILE.tks\n");
    return 1;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened throws, which main turns
// into exit code 2; an empty file gives an empty string and no error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind, argument, out;
    bool cutoff = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--passthrough") {
            kind = option;
        } else if (option == "--cutoff") {
            cutoff = true;
        } else if ((option == "--code" || option == "--values" || option == "--out") && i + 1 < argc) {
            (option == "--out" ? out : argument) = argv[++i];
            // --out leaves the kind alone, so it may stand before or after the others. If several
            // kinds are given the last one wins: "--values 5 --code a.txt" builds code from a.txt.
            if (option != "--out")
                kind = option;
        } else {
            // Reached by an unknown option and also by --code, --values or --out as the last word,
            // with no value behind it.
            return Usage();
        }
    }
    if (kind.empty() || out.empty())
        return Usage();
    try {
        // Constructed inside the try block, so that an exception from its constructor also ends in
        // one of the exit codes below.
        BenchSchematic schematic;
        if (kind == "--passthrough") {
            schematic.BuildPassThrough();
        } else if (kind == "--code") {
            schematic.BuildCode(ReadText(argument), cutoff);
        } else {
            const int count = std::atoi(argument.c_str());
            // atoi gives 0 for text that is no number, so such a count ends as wrong usage, before
            // the output is written.
            if (count <= 0)
                return Usage();
            schematic.BuildValues(count);
        }
        schematic.Write(out);
    } catch (const MissingComponent& missing) {
        // This handler has to stand before the general one: MissingComponent derives from
        // std::runtime_error, so the other would catch it and exit with 2 instead of 5.
        std::fprintf(stderr, "tessark-bench-schematic: %s\n", missing.what());
        return 5;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessark-bench-schematic: %s\n", error.what());
        return 2;
    }
    return 0;
}
