// Answers tests/oracles/state_machine.py through one state machine on the
// bench. One case per line on standard input:
//   <definition in hexadecimal, "-" for none> <events: values and R for a
//   reset, comma-separated, "-" for none>
// The machine loads the definition, takes the events, and one line answers:
//   valid=<0|1> initial=<index of the initial state or -> states=<dump>
//   reports=<state number reported after each event, comma-separated>
// with the states as "number:input>target,...|number:..." in list order.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstStateMachine.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/HexText.h"

namespace {

std::string Describe(const CInstStateMachine& machine) {
    std::string states;
    std::string initial = "-";
    int index = 0;
    for (const auto& state : machine.GetStates()) {
        if (state.get() == machine.GetInitialState())
            initial = std::to_string(index);
        if (index++ > 0)
            states += '|';
        states += std::to_string(state->m_number) + ':';
        for (size_t t = 0; t < state->m_transitions.size(); ++t) {
            if (t > 0)
                states += ',';
            states += std::to_string(state->m_transitions[t]->m_inputValue) + '>' +
                      std::to_string(state->m_transitions[t]->m_target);
        }
    }
    return "initial=" + initial + " states=" + states;
}

}  // namespace

int main() {
    ComponentBench bench;
    auto* machine = bench.Create<CInstStateMachine>(268);
    BenchSource* event = bench.Feed(machine, 0, ConnectorType::Int);
    BenchSource* definition = bench.Feed(machine, 1, ConnectorType::String);
    BenchSource* reset = bench.Feed(machine, 2, ConnectorType::Trigger);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string text;
        std::string events;
        fields >> text >> events;
        definition->stringValue = CString(FromHex(text));
        definition->Fire();
        const bool valid = bench.PullBoolean(machine, 1);
        std::string reports;
        std::istringstream list(events == "-" ? std::string() : events);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (item == "R") {
                reset->Fire();
            } else {
                event->intValue = static_cast<int32_t>(std::stol(item));
                event->Fire();
            }
            if (!reports.empty())
                reports += ',';
            reports += std::to_string(bench.PullInt(machine, 0));
        }
        std::cout << "valid=" << (valid ? 1 : 0) << ' ' << Describe(*machine) << " reports=" << reports << '\n';
    }
    return 0;
}
