// Own-data records of components from untrusted schematics. The input is a
// primitive id (uint16), a format version (uint16) and the record. The
// component made from the id loads the record; only the archive's typed
// exceptions (or the loader's error, for components that hold schematics)
// may leave the load. What loaded saves, loads again at the current version
// and saves to the same bytes; then it initialises and every output is pulled.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/CreationTable.h"
#include "tests/components/bench/ComponentBench.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const int id = data[0] | (data[1] << 8);
    const auto version = static_cast<short>(data[2] | (data[3] << 8));
    const std::span<const uint8_t> record(data + 4, size - 4);
    RegisterAllCreators();
    if (!GetFactoryEntry(id))
        return 0;
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(id, record, version);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    if (!loaded)
        return 0;
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    // What we wrote must load again, to the same fields.
    CInst* again = bench.LoadData(id, saved, GetSchematicVersion());
    if (bench.SaveData(again) != saved)
        __builtin_trap();
    again->InitAll();
    bench.PullEveryOutput(again);
    return 0;
}
