// The stored arrays of the panel-edited float arrays (a count, then the
// floats) from untrusted schematics: the count is checked against the bytes
// left before anything is allocated; what loaded saves, loads again and
// saves the same. The tail of the input then drives strokes and resizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/graphics/InstPanelArrays.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the component.
    const int id = (data[0] & 1) != 0 ? CInstFloatArrayDraw::kId : CInstCustomGraph::kId;
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    uint64_t left = 0;
    try {
        loaded = bench.LoadData(id, std::span<const uint8_t>(data + 1, size - 1), 156, &left);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    CInst* again = bench.LoadData(id, saved, 156);
    if (bench.SaveData(again) != saved)
        __builtin_trap();

    // What the record left unread: pen positions and sizes, 9 bytes a step.
    BenchSource* sizeIn = bench.Feed(again, 0, ConnectorType::Int);
    BenchSource* index = bench.Feed(again, 1, ConnectorType::Int);
    BenchSource* value = bench.Feed(again, 2, ConnectorType::Float);
    BenchSource* pen = id == CInstFloatArrayDraw::kId ? bench.Feed(again, 3, ConnectorType::Boolean) : nullptr;
    const uint8_t* tail = data + size - left;
    for (size_t at = 0; at + 9 <= left && at < 9 * 64; at += 9) {
        int32_t number = 0;
        std::memcpy(&number, tail + at + 1, 4);
        float amount = 0.0f;
        std::memcpy(&amount, tail + at + 5, 4);
        const uint8_t op = tail[at];
        if ((op & 3) == 0) {
            // Sizes stay small enough for the fuzzer's memory.
            sizeIn->intValue = number % 4096;
            again->L2R_TriggerId(again->NewTriggerId(), 0);
            continue;
        }
        index->intValue = number;
        value->floatValue = amount;
        if (pen != nullptr)
            pen->boolValue = (op & 4) != 0;
        again->L2R_TriggerId(again->NewTriggerId(), id == CInstFloatArrayDraw::kId ? 4 : 3);
    }
    bench.PullEveryOutput(again);
    return 0;
}
