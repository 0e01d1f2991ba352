// The stored data of the MIDI select components from untrusted schematics:
// the first byte picks the component (even: input, odd: output), the next two
// the format version (little-endian), the rest is the record. Only the
// archive's typed exceptions may leave the load; what loads saves nothing.
// Devices stay closed (no backend).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "platform/mfc/Exceptions.h"
#include "platform/midi/MidiDevices.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int id = (data[0] & 1) != 0 ? 513 : 512;
    const short version = static_cast<short>(data[1] | data[2] << 8);
    const std::span<const uint8_t> record(data + 3, size - 3);
    RegisterAllCreators();
    SetMidiBackend(nullptr);
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    uint64_t left = 0;
    try {
        loaded = bench.LoadData(id, record, version, &left);
    } catch (const CException&) {
        return 0;
    }
    if (loaded == nullptr)
        return 0;
    const uint64_t read = record.size() - left;
    if (read != 0 && read != 12)
        __builtin_trap();
    if (!bench.SaveData(loaded).empty())
        __builtin_trap();
    return 0;
}
