// Cost of one device message on its way in: the decoded bytes of a note-on
// read by the source's assembler, handed to the engine, and queued by the
// input select as a timed event of its output. The queued events are taken
// away outside the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "components/midi/InstMidiDevices.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "engine/TimedEventScheduler.h"
#include "platform/midi/FakeMidiBackend.h"

namespace {

void DeviceMessageToTimedEvent(benchmark::State& state) {
    RegisterAllCreators();
    RunMode.store(2);
    auto backend = std::make_shared<FakeMidiBackend>();
    backend->inNames = {"Keys"};
    SetMidiBackend(backend);
    {
        CSynth engine;
        auto root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
        auto* select = static_cast<CInstMidiInSelect*>(CreateInstById(512, &engine, root.get(), 0, 0));
        root->GetContents().AddInst(select);
        select->SelectDevice(0);
        const std::vector<uint8_t> noteOn{0x90, 0x3C, 0x40};
        int64_t queued = 0;
        for (auto _ : state) {
            backend->InjectBytes(0, noteOn);
            if (++queued % 1024 == 0) {
                state.PauseTiming();
                engine.GetScheduler()->RemoveEventsFor(select, true);
                state.ResumeTiming();
            }
        }
        engine.GetScheduler()->RemoveEventsFor(select, true);
        root.reset();
    }
    SetMidiBackend(nullptr);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(DeviceMessageToTimedEvent)->Unit(benchmark::kNanosecond);
