// Stored bitmap arrays from untrusted schematics: a slot count, then per slot
// a flag byte and an encoded image block. Counts and lengths are checked
// before anything is allocated; what loaded saves, loads again and saves the
// same, empty slots in their places.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the array from files or the array from a bitmap.
    const int id = (data[0] & 1) != 0 ? 280 : 269;
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(id, std::span<const uint8_t>(data + 1, size - 1), 156);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    CInst* again = bench.LoadData(id, saved, 156);
    if (bench.SaveData(again) != saved)
        __builtin_trap();
    bench.PullEveryOutput(again);
    return 0;
}
