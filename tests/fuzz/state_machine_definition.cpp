// Definition texts of the state machine, then events. The input is a count n,
// the definition, and n event bytes (signed; -128 stands for a reset). The
// machine loads the text and takes the events; its current state must stay
// one of its own states.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstStateMachine.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

struct Station {
    ComponentBench bench;
    CInstStateMachine* machine = bench.Create<CInstStateMachine>(268);
    BenchSource* event = bench.Feed(machine, 0, ConnectorType::Int);
    BenchSource* definition = bench.Feed(machine, 1, ConnectorType::String);
    BenchSource* reset = bench.Feed(machine, 2, ConnectorType::Trigger);
};

bool OwnsCurrentState(const CInstStateMachine& machine) {
    if (!machine.GetCurrentState())
        return machine.GetStates().empty();
    for (const auto& state : machine.GetStates())
        if (state.get() == machine.GetCurrentState())
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static Station& station = *new Station;
    const size_t events = data[0] < size - 1 ? data[0] : size - 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1 - events);
    station.event->ClearPulls();
    station.definition->ClearPulls();
    station.definition->stringValue = CString(text);
    station.definition->Fire();
    for (size_t i = size - events; i < size; ++i) {
        const auto value = static_cast<int8_t>(data[i]);
        if (value == -128) {
            station.reset->Fire();
        } else {
            station.event->intValue = value;
            station.event->Fire();
        }
        if (!OwnsCurrentState(*station.machine))
            __builtin_trap();
    }
    return 0;
}
