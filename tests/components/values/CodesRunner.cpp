// Answers conversion requests for tests/oracles/codes.py through the value
// components on the bench. One request per line on standard input:
//   <operation> <argument> [<argument>]
// texts in hexadecimal ("-" for an empty text), numbers in decimal; one
// answer per line, in the same forms.
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/HexText.h"

namespace {

// One component with sources on its inputs.
struct Station {
    CInst* component = nullptr;
    BenchSource* inputs[4] = {};
};

}  // namespace

int main() {
    ComponentBench bench;
    auto make = [&bench](int id, std::initializer_list<int> types) {
        Station station;
        station.component = bench.Create(id);
        int pin = 0;
        for (const int type : types) {
            station.inputs[pin] = bench.Feed(station.component, pin, type);
            ++pin;
        }
        return station;
    };
    using namespace ConnectorType;
    std::map<std::string, Station> stations = {
        {"hexint", make(511, {String})},
        {"texthex", make(592, {String})},
        {"hextext", make(593, {String})},
        {"binhex", make(1000, {String})},
        {"hexbin", make(1001, {String})},
        {"note", make(267, {String})},
        {"shl", make(508, {Int, Int})},
        {"shr", make(509, {Int, Int})},
        {"find", make(435, {String, String, Boolean, Boolean})},
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream request(line);
        std::string operation;
        std::string first;
        std::string second;
        std::string flags;
        request >> operation >> first >> second >> flags;
        const auto found = stations.find(operation);
        if (found == stations.end()) {
            std::cout << "?\n";
            continue;
        }
        Station& station = found->second;
        if (operation == "shl" || operation == "shr") {
            station.inputs[0]->intValue = static_cast<int32_t>(std::stol(first));
            station.inputs[1]->intValue = static_cast<int32_t>(std::stol(second));
            std::cout << bench.PullInt(station.component, 0) << '\n';
            continue;
        }
        station.inputs[0]->stringValue = CString(FromHex(first));
        if (operation == "find") {
            // flags: case sensitive, then from the end, as "0"/"1" characters.
            station.inputs[1]->stringValue = CString(FromHex(second));
            station.inputs[2]->boolValue = flags.size() > 0 && flags[0] == '1';
            station.inputs[3]->boolValue = flags.size() > 1 && flags[1] == '1';
            std::cout << bench.PullInt(station.component, 0) << '\n';
        } else if (operation == "hexint") {
            std::cout << bench.PullInt(station.component, 0) << '\n';
        } else if (operation == "note") {
            // The reader holds its number until a trigger.
            station.inputs[0]->Fire();
            std::cout << bench.PullInt(station.component, 0) << '\n';
        } else {
            std::cout << ToHex(bench.PullString(station.component, 0).Bytes()) << '\n';
        }
    }
    return 0;
}
