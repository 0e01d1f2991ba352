// The stored records of the ASIO input and output components from untrusted
// schematics: the first byte picks the component (even: input, odd: output),
// the rest is its record (the selection, then the channel pin count). Only
// the archive's typed exceptions may leave the load; a loaded record saves
// and loads again to the same bytes. Devices stay closed (run mode 2).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int id = (data[0] & 1) != 0 ? 160 : 158;
    const std::span<const uint8_t> record(data + 1, size - 1);
    RegisterAllCreators();
    RunMode.store(2);
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(id, record, GetSchematicVersion());
    } catch (const CException&) {
        return 0;
    }
    if (loaded == nullptr)
        return 0;
    if (loaded->GetInputCount() > 32 || loaded->GetOutputCount() > 33)
        __builtin_trap();
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    CInst* again = bench.LoadData(id, saved, GetSchematicVersion());
    if (bench.SaveData(again) != saved)
        __builtin_trap();
    return 0;
}
