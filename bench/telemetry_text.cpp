// Cost of the telemetry text of one data row with 300 variables of every
// type (counts 1 to 4), as the worker builds it for each published row: with
// the layout already read, and with the header and variable headers read
// again from the published bytes first.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/system/Telemetry.h"

namespace {

// Times the building of text from a made-up data row. Published prepares the same variables in two
// forms: a ready layout with its row, and a byte image holding header, variable records and row.
// One benchmark uses the ready layout, the other parses the image in each iteration; both take the
// values from the separate row, so their difference is the cost of reading the layout.
constexpr int kVariables = 300;

struct Published {
    Published() {
        const int32_t variablesAt = 144;
        int32_t rowLength = 0;
        for (int i = 0; i < kVariables; ++i) {
            TelemetryVariable variable;
            variable.type = i % 6;
            variable.count = variable.type == kTelemetryText ? 32 : 1 + i % 4;
            variable.offset = rowLength;
            variable.name = "Variable" + std::to_string(i);
            static constexpr int32_t kSizes[] = {1, 1, 4, 4, 4, 8};
            // Variables are packed without padding, so the running length is also the next offset;
            // type 5 with a count of 4 adds 32 bytes.
            rowLength += kSizes[variable.type] * variable.count;
            layout.variables.push_back(variable);
        }
        row.resize(static_cast<size_t>(rowLength));
        // Every seventh byte is zero, so a 32-byte text field is sure to contain a terminator.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i % 7 == 6 ? 0 : 'a' + i % 26);
        const size_t rowsAt = variablesAt + 144 * kVariables;
        // The zero fill also ends the names, which are copied below without a terminator.
        bytes.assign(rowsAt + row.size(), 0);
        const int32_t header[] = {kVariables, variablesAt, 1, rowLength};
        std::memcpy(bytes.data() + 24, header, sizeof(header));
        const int32_t slot[] = {1, static_cast<int32_t>(rowsAt)};
        std::memcpy(bytes.data() + 48, slot, sizeof(slot));
        // Records are 144 bytes apart, with the name 16 bytes in: variable 2 starts at 432 and its
        // name at 448.
        for (size_t i = 0; i < layout.variables.size(); ++i) {
            const TelemetryVariable& variable = layout.variables[i];
            const int32_t fields[] = {variable.type, variable.offset, variable.count};
            std::memcpy(bytes.data() + variablesAt + 144 * i, fields, sizeof(fields));
            std::memcpy(bytes.data() + variablesAt + 144 * i + 16, variable.name.data(), variable.name.size());
        }
        std::memcpy(bytes.data() + rowsAt, row.data(), row.size());
    }

    TelemetryLayout layout;
    std::vector<uint8_t> row;
    std::vector<uint8_t> bytes;
};

void TelemetryText(benchmark::State& state) {
    const Published published;
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildTelemetryText(&published.layout, published.row));
    // The rate counts variables, not rows: one iteration adds 300.
    state.SetItemsProcessed(state.iterations() * kVariables);
}

void TelemetryTextWithLayoutRead(benchmark::State& state) {
    const Published published;
    const TelemetryBytes source(published.bytes);
    for (auto _ : state) {
        const std::optional<TelemetryLayout> layout = ReadTelemetryLayout(source);
        benchmark::DoNotOptimize(BuildTelemetryText(layout ? &*layout : nullptr, published.row));
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}

}  // namespace

BENCHMARK(TelemetryText)->Unit(benchmark::kMicrosecond);
BENCHMARK(TelemetryTextWithLayoutRead)->Unit(benchmark::kMicrosecond);
