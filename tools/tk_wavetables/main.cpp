// Writes the four band-limited wave-table cache files into a folder:
//   tk_wavetables --out DIR
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "asm/wavetables/WaveTables.h"

namespace {

struct Entry {
    BandLimitedTable which;
    const char* fileName;
};

constexpr Entry kEntries[] = {
    {BandLimitedTable::SawFloat, "tk_1024x2048_f_saw.dat"},
    {BandLimitedTable::SawDouble, "tk_1024x2048_d_saw.dat"},
    {BandLimitedTable::TriangleFloat, "tk_1024x2048_f_tri.dat"},
    {BandLimitedTable::TriangleDouble, "tk_1024x2048_d_tri.dat"},
};

int Usage() {
    std::fprintf(stderr, "usage: tk_wavetables --out DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--out") != 0)
        return Usage();
    const std::string folder = argv[2];
    for (const auto& entry : kEntries) {
        const std::size_t bytes = WaveTableByteSize(entry.which);
        std::unique_ptr<unsigned char[]> table(new unsigned char[bytes]());
        ComputeWaveTable(entry.which, table.get());
        const std::string path = folder + "/" + entry.fileName;
        if (!WriteWaveTableCache(path, entry.which, table.get())) {
            std::fprintf(stderr, "tk_wavetables: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
