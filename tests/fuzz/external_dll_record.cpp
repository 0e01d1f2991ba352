// Stored user library components: path, function, rows of any type and name,
// an embedded image of any size. A record either loads with at most 255 pins
// and saves again, or is refused with nothing made; an embedded image that is
// not a library for this system never loads.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/CreationTable.h"
#include "components/system/InstExternalDll.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(CInstExternalDll::kPrimitiveId, std::span<const uint8_t>(data, size), 135);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    if (loaded == nullptr || loaded->GetInputCount() > CInstExternalDll::kMaxPins ||
        loaded->GetInputCount() != loaded->GetOutputCount())
        __builtin_trap();
    bench.SaveData(loaded);
    bench.PullEveryOutput(loaded);
    return 0;
}
