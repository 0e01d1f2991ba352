// tessark-bench-load: loads a schematic the way the plug-in does (zip
// container, plug-in header, root module) and reports how long it took.
//
//   tessark-bench-load FILE.tks [--repeat N]
//
// Prints "components C" and "load ms M" (the median of the runs). Under
// callgrind, LoadOnce alone holds the load's instructions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/ZipStream.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/mfc/File.h"
#include "platform/win/RunLoop.h"

namespace {

// Modules count as components themselves and add their contents by recursion, while the module
// passed in is not counted: a root holding one module with ten plain components gives 11.
size_t CountComponents(CInstCustom& module) {
    size_t count = 0;
    for (CInst* component : module.GetContents().m_insts) {
        ++count;
        if (component->IsModule())
            count += CountComponents(*static_cast<CInstCustom*>(component));
    }
    return count;
}

// Kept out of line so that a profiler sees the load as a function of its own rather than as part
// of main.
__attribute__((noinline)) PluginHeaderLoad LoadOnce(CMemFile& stream) {
    // The same stream serves all the runs, and both main's Write and an earlier load leave its
    // position elsewhere.
    stream.SeekToBegin();
    ZippedSchematicStream zipped(&stream, true);
    PluginHeaderLoad load = ReadPluginHeader(zipped.GetArchive(), PluginStartup{});
    zipped.Close();
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--repeat") == 0)) {
        std::fprintf(stderr, "usage: tessark-bench-load FILE.tks [--repeat N]\n");
        return 1;
    }
    // Zero, negative or non-numeric counts become one run, so the median below has at least one
    // element to pick.
    const int repeat = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no characters, so it ends here just as an empty one
    // does.
    if (bytes.empty()) {
        std::fprintf(stderr, "tessark-bench-load: cannot read %s\n", argv[1]);
        return 2;
    }
    // Registration happens once, before the clock first starts, and so stays out of the measured
    // time.
    RegisterAllCreators();
    RunMode.store(2);
    ManualMode manual;
    CMemFile stream;
    stream.Write(bytes.data(), static_cast<UINT>(bytes.size()));

    std::vector<double> milliseconds;
    size_t components = 0;
    try {
        for (int run = 0; run < repeat; ++run) {
            const auto start = std::chrono::steady_clock::now();
            // The result lives until the end of the loop body. Its components are counted and it
            // is destroyed after the second clock reading, so neither adds to the load time.
            PluginHeaderLoad load = LoadOnce(stream);
            const auto end = std::chrono::steady_clock::now();
            milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            components = CountComponents(*load.engine->GetRootModule());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessark-bench-load: %s\n", error.what());
        return 2;
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // With an even number of runs this takes the upper of the two middle values: 4 runs pick index
    // 2, the third smallest; 5 runs pick index 2 as well, the true middle.
    std::printf("components %zu\nload ms %.3f\n", components, milliseconds[milliseconds.size() / 2]);
    return 0;
}
