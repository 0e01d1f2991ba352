// The stored records of the looping-ring device's input and output
// components from untrusted schematics: the first byte picks the component
// (even: input, odd: output), the rest is its record. Only the archive's
// typed exceptions may leave the load; a loaded record saves and loads again
// to the same bytes. Devices stay closed (run mode 2) and the device lists
// come from fake devices.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "platform/audio/FakeSoundDevices.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

FakeSoundDevices& Devices() {
    static FakeSoundDevices devices([] {
        FakeSoundDevices::Config config;
        config.outputs = {{"", "Default"}, {"hw:1", "Speakers"}};
        config.captures = {{"", "Default"}};
        return config;
    }());
    return devices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int id = (data[0] & 1) != 0 ? 169 : 552;
    const std::span<const uint8_t> record(data + 1, size - 1);
    RegisterAllCreators();
    SetSoundDevices(&Devices());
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
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    CInst* again = bench.LoadData(id, saved, GetSchematicVersion());
    if (bench.SaveData(again) != saved)
        __builtin_trap();
    return 0;
}
