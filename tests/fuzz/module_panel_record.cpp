// Module panel records from untrusted schematics: loading never reads out of
// bounds, sizes stay on the sheet, fitting and the preview image stay
// bounded, and a record that loads saves to one that loads the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/SchematicIO.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"

namespace {

// Compares with exact equality, since both panels should hold the same stored values. The inner x
// and width are left out when the snap bits are 15; otherwise they must match too.
bool SameGeometry(CInstModuleGui& a, CInstModuleGui& b) {
    return a.m_positionX == b.m_positionX && a.m_positionY == b.m_positionY && a.m_boxWidth == b.m_boxWidth &&
           a.m_boxHeight == b.m_boxHeight && a.m_snap.m_bits == b.m_snap.m_bits &&
           a.m_alignment.m_bits == b.m_alignment.m_bits && a.m_drawFlag == b.m_drawFlag &&
           (a.m_snap.m_bits == 15 || (a.m_inner.x == b.m_inner.x && a.m_inner.width == b.m_inner.width));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    // Runs once per process, on the first input of at least three bytes; later inputs reuse the
    // registered creators and GDI+.
    static const bool ready = [] {
        RegisterAllCreators();
        StartGdiPlus();
        return true;
    }();
    (void)ready;
    DiagnosticsCapture quiet;
    const short version = data[0] % 2 == 0 ? 154 : 155;
    // Zoom runs from 1 to 32 in whole steps: a byte of 40 leaves 8 and gives 9.
    const float zoom = 1.0f + static_cast<float>(data[1] % 32);
    const bool properties = (data[2] & 1) != 0;
    CSynth synth;
    CInstCustom& module = *synth.GetTopModule();
    const short id = properties ? CInstModuleGui::kPropertiesPanelId : CInstModuleGui::kFrontPanelId;
    auto* panel = static_cast<CInstModuleGui*>(CreateInstById(id, &synth, &module, 0, 0));
    if (panel == nullptr)
        return 0;
    module.GetContents().AddInst(panel);
    std::vector<uint8_t> bytes(data + 3, data + size);
    try {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        panel->LoadBinData(ar, version);
    } catch (const CArchiveException&) {
        // A panel that failed partway is dropped here, so the checks below only see complete
        // loads.
        return 0;
    } catch (const SchematicLoadError&) {
        return 0;
    }
    // The negated form also traps on a size that compares false with everything, as NaN does.
    if (!(panel->m_boxWidth <= CInstModuleGui::kMaxGridUnits) || !(panel->m_boxHeight <= CInstModuleGui::kMaxGridUnits))
        __builtin_trap();
    panel->RenderPreview(zoom);
    // Having no preview image is accepted; only one that exists must keep to the side limit.
    if (Gdiplus::Bitmap* image = panel->GetPreviewImage();
        image != nullptr && (image->GetWidth() > CInstModuleGui::kMaxPreviewSide ||
                             image->GetHeight() > CInstModuleGui::kMaxPreviewSide))
        __builtin_trap();

    CMemFile saved;
    {
        CArchive ar(&saved, CArchive::store);
        panel->SaveBinData(ar);
        // Flushes the buffered record into the file before it is rewound.
        ar.Close();
    }
    saved.SeekToBegin();
    auto* again = static_cast<CInstModuleGui*>(CreateInstById(id, &synth, &module, 0, 0));
    module.GetContents().AddInst(again);
    CArchive ar(&saved, CArchive::load);
    // Reads as version 155 even if the input was loaded as 154, because SaveBinData is given no
    // version. No handler surrounds it, so a saved record that raises an error fails the run.
    again->LoadBinData(ar, 155);
    if (!SameGeometry(*panel, *again))
        __builtin_trap();
    // Fitting comes after the comparison because it may change the inner rectangle that
    // SameGeometry reads. Its result is not checked, so only a crash or a sanitizer report counts
    // here.
    panel->FitInnerRect();
    panel->SetInnerRect(panel->m_inner, true);
    return 0;
}
