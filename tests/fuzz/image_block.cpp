// Encoded image blocks from untrusted schematics, as the sample-and-hold
// component stores them: a flag byte, a length and image file bytes. Lengths
// beyond the input end the archive, headers beyond the size caps or unread
// give no image, and what loaded saves, loads again and saves the same.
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
    constexpr int kSampleAndHold = 281;
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    std::vector<uint8_t> record = {1};
    const uint32_t length = static_cast<uint32_t>(size);
    for (int shift = 0; shift < 32; shift += 8)
        record.push_back(static_cast<uint8_t>(length >> shift));
    record.insert(record.end(), data, data + size);
    // The first half: a block whose length is the input's; the second: the input as a record.
    for (const std::span<const uint8_t> bytes : {std::span<const uint8_t>(record), std::span<const uint8_t>(data, size)}) {
        CInst* loaded = nullptr;
        try {
            loaded = bench.LoadData(kSampleAndHold, bytes, 156);
        } catch (const CException&) {
            continue;
        } catch (const SchematicLoadError&) {
            continue;
        }
        const std::vector<uint8_t> saved = bench.SaveData(loaded);
        CInst* again = bench.LoadData(kSampleAndHold, saved, 156);
        if (bench.SaveData(again) != saved)
            __builtin_trap();
    }
    return 0;
}
