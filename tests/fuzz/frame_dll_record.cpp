// Stored frame library components: path, function and a parameter count
// with its floats. A count beyond the bytes is refused before anything is
// allocated; what loads saves the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "catalogue/CreationTable.h"
#include "components/system/InstExternalDll.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterAllCreators();
    ComponentBench bench;
    CInst* loaded = nullptr;
    uint64_t left = 0;
    try {
        loaded = bench.LoadData(CInstFrameDll::kPrimitiveId, std::span<const uint8_t>(data, size), 0, &left);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    if (saved.size() != size - left || std::memcmp(saved.data(), data, saved.size()) != 0)
        __builtin_trap();
    return 0;
}
