// Answers float requests for tests/oracles/floatmaths.py through the float
// components on the bench. One request per line on standard input:
//   <function> <x> [<y>]
// with the function 410 .. 418, log, pow (x the exponent, y the base), inv,
// invert or pitch<rate>, and floats as the eight hexadecimal digits of their
// bits; one answer per line in the same form. Input 0 is triggered and the
// output pulled with that trigger's id, so every caching rule computes.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

struct Station {
    CInst* component = nullptr;
    BenchSource* inputs[2] = {};
    int32_t sampleRate = 0;
};

float FromBits(const std::string& text) {
    return std::bit_cast<float>(static_cast<uint32_t>(std::stoul(text, nullptr, 16)));
}

}  // namespace

int main() {
    ComponentBench bench;
    std::map<std::string, Station> stations;
    auto add = [&](const std::string& name, int id, int32_t sampleRate = 0) {
        Station station;
        station.component = bench.Create(id);
        for (int pin = 0; pin < station.component->GetInputCount(); ++pin)
            station.inputs[pin] = bench.Feed(station.component, pin, ConnectorType::Float);
        station.sampleRate = sampleRate;
        stations[name] = station;
    };
    for (int id = 410; id <= 418; ++id)
        add(std::to_string(id), id);
    add("log", 240);
    add("pow", 99);
    add("inv", 305);
    add("invert", 306);
    for (const int32_t rate : {22050, 44100, 48000, 96000})
        add("pitch" + std::to_string(rate), 283, rate);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream request(line);
        std::string function;
        std::string x;
        std::string y;
        request >> function >> x >> y;
        const auto found = stations.find(function);
        if (found == stations.end() || x.empty()) {
            std::cout << "?\n";
            continue;
        }
        Station& station = found->second;
        if (station.sampleRate != 0) bench.Engine().SetSampleRate(station.sampleRate, false);
        station.inputs[0]->floatValue = FromBits(x);
        if (station.inputs[1] != nullptr) station.inputs[1]->floatValue = y.empty() ? 0.0f : FromBits(y);
        const uint32_t id = station.inputs[0]->Fire();
        const float answer = station.component->m_outputs[0]->GetFloat(id);
        char text[16];
        std::snprintf(text, sizeof text, "%08X", std::bit_cast<uint32_t>(answer));
        std::cout << text << '\n';
    }
    return 0;
}
