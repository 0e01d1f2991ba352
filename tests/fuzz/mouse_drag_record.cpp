// Stored values of the accumulating drags: one float (x or y drag) or two
// (both axes), any bits. What loaded saves the same bits, and a drag over
// it (NaN and infinities included) stays within whatever it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const int kIds[] = {110, 108, 111};
    const int id = kIds[data[0] % 3];
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(id, std::span<const uint8_t>(data + 1, size - 1), 0);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    const size_t stored = id == 111 ? 8 : 4;
    if (saved.size() != stored || std::memcmp(saved.data(), data + 1, stored) != 0)
        __builtin_trap();
    // A drag over the loaded value with limits taken from the bytes too.
    for (int input = 1; input < loaded->GetInputCount(); ++input) {
        BenchSource* source = bench.Feed(loaded, input, loaded->m_inputs[input]->GetType());
        float value = 0.0f;
        if (size >= 1 + stored + 4 * static_cast<size_t>(input))
            std::memcpy(&value, data + stored + 4 * (input - 1) + 1, 4);
        source->floatValue = value;
        source->intValue = 0;
    }
    for (int kind : {GuiMouseEvent::kLeftDown, GuiMouseEvent::kMoveCaptured, GuiMouseEvent::kLeftUpCaptured}) {
        GuiMouseEvent event;
        event.kind = kind;
        event.x = event.y = static_cast<float>(kind);
        loaded->L2R_Mouse(bench.NewTriggerId(), &event, 0);
    }
    bench.PullEveryOutput(loaded);
    return 0;
}
