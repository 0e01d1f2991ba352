// Writes the four band-limited wave-table cache files into a folder:
//   tk_wavetables --out DIR
#include <cstdio>
#include <memory>
#include <string>

#include "asm/wavetables/WaveTables.h"
#include "tools/common/ToolMain.h"

namespace {

// Computes each table listed in kEntries in memory and writes it to a cache file in the folder
// given with --out. Entries are handled one at a time: the byte size is asked for first, a zeroed
// buffer of that size is filled, and the buffer is written out. A path is printed only after its
// write succeeded. A failed write ends the run with code 2 and leaves the files of earlier entries
// in place.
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

const ToolDescription Tool{"tk_wavetables",
                           "usage: tk_wavetables --out DIR\n"
                           "  writes the four band-limited wave-table cache files into DIR\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        const std::string& folder = OutValue(arguments, 0);
        for (const auto& entry : kEntries) {
            const std::size_t bytes = WaveTableByteSize(entry.which);
            std::unique_ptr<unsigned char[]> table(new unsigned char[bytes]());
            ComputeWaveTable(entry.which, table.get());
            const std::string path = folder + "/" + entry.fileName;
            std::string error;
            if (!WriteWaveTableCache(path, entry.which, table.get(), &error))
                throw ToolFailure(2, error);
            std::printf("%s\n", path.c_str());
        }
        return 0;
    });
}
