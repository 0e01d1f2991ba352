// Stored multi-line text boxes from untrusted schematics: sizes, the text and
// a counted list of line flags in one of two forms by version. Counts are
// checked before anything is allocated; what loaded saves, loads again and
// saves the same, and draws.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/CreationTable.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A uint16 primitive id (25 picks the retired form), a uint16 version, the record.
    if (size < 4)
        return 0;
    const int id = (data[0] | data[1] << 8) == 25 ? 25 : 236;
    const auto version = static_cast<short>((data[2] | data[3] << 8) & 0x1FF);
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    CInst* loaded = nullptr;
    try {
        loaded = bench.LoadData(id, std::span<const uint8_t>(data + 4, size - 4), version);
    } catch (const CException&) {
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    const std::vector<uint8_t> saved = bench.SaveData(loaded);
    CInst* again = bench.LoadData(236, saved, 156);
    if (bench.SaveData(again) != saved)
        __builtin_trap();
    // Every conversion the text offers.
    auto* box = dynamic_cast<CInstMultiLineEdit*>(again);
    const uint32_t pullId = bench.NewTriggerId();
    box->R2L_GetBoolean(pullId, 0);
    box->R2L_GetArea(pullId, 0);
    box->R2L_GetColor(pullId, 0, 0);
    box->R2L_GetPen(pullId, 1.0, 0);
    box->R2L_GetFont(pullId, 1.0, 0);
    box->R2L_GetStringFormat(pullId, 0);
    box->R2L_GetFloatArray(pullId, 0);
    box->R2L_GetIntArray(pullId, 0);
    box->R2L_GetStringArray(pullId, 0);
    Gdiplus::Bitmap canvas(64, 64, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(canvas);
    again->Draw(graphics, 1.0f, 1.0f, 4.0f);
    return 0;
}
