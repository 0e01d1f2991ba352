/*
 * Keeps the background colour of the exported panel and turns zoom and full-screen triggers into
 * integer frame codes. The colour travels by trigger or archive into the component, and an export
 * later finds it by searching the module tree. The codes go through SendFrameCommand, which drops
 * them when there is no engine or no schematic window.
 */
#include "components/graphics/InstAppWindow.h"

#include <algorithm>

#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"

namespace {

void SendFrameCommand(CSynth* engine, int32_t code) {
    if (engine == nullptr || engine->m_schematicWindow == nullptr)
        return;
    engine->m_schematicWindow->SendFrameCommand(code);
}

}  // namespace

CInstExeBackCol::CInstExeBackCol(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

void CInstExeBackCol::L2R_TriggerId(uint32_t id, int) {
    // A null colour from the input keeps the previous one.
    if (const Gdiplus::ARGB* colour = m_inputs[0]->GetColor(id, 0))
        m_colour = *colour;
}

void CInstExeBackCol::LoadBinData(CArchive& ar, short) {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    ar >> red >> green >> blue;
    // The archive holds no alpha, so it is set to opaque: bytes 12, 34, 56 (hex) give 0xFF123456.
    m_colour = 0xFF000000u | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}

void CInstExeBackCol::SaveBinData(CArchive& ar) {
    // Red, green, blue, the order LoadBinData reads; a translucent colour therefore comes back
    // opaque.
    ar << static_cast<uint8_t>(m_colour >> 16) << static_cast<uint8_t>(m_colour >> 8)
       << static_cast<uint8_t>(m_colour);
}

Gdiplus::ARGB FindExportedBackground(CSynth* engine) {
    CInstCustom* root = engine != nullptr ? engine->GetRootModule() : nullptr;
    return root != nullptr ? FindExportedBackground(*root) : CInstExeBackCol::kDefaultColour;
}

Gdiplus::ARGB FindExportedBackground(CInstCustom& module) {
    // The cast also turns a null search result into the default colour.
    if (auto* setting = dynamic_cast<CInstExeBackCol*>(module.FindInstByTypeId(CInstExeBackCol::kId)))
        return setting->Colour();
    return CInstExeBackCol::kDefaultColour;
}

CInstExeZoom::CInstExeZoom(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

// Level 3 gives 6 + 3 = 9; level 12 is clamped to 8 and gives 14; level -1 gives 6.
int32_t ZoomCommandCode(int32_t level) { return kFrameZoomBase + std::clamp(level, 0, kFrameZoomLevels - 1); }

void CInstExeZoom::L2R_TriggerId(uint32_t id, int pin) {
    CSynth* engine = GetSynth();
    // Read once, so that both range comparisons below see the same mode.
    const int32_t mode = RunMode.load();
    // The command is the authoring application's and the stand-alone one's.
    if (engine == nullptr || (mode >= 2 && mode <= 4) || pin != 1)
        return;
    SendFrameCommand(engine, ZoomCommandCode(m_inputs[0]->GetInt(id)));
}

CInstFullScreen::CInstFullScreen(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

void CInstFullScreen::L2R_TriggerId(uint32_t, int) {
    // Stricter than zoom: full screen needs mode 1 exactly, while zoom is refused just in modes 2
    // to 4.
    if (RunMode.load() == 1)
        SendFrameCommand(GetSynth(), kFrameFullScreen);
}

CInstFocusMode::CInstFocusMode(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

void CInstFocusMode::L2R_TriggerId(uint32_t, int) {}

bool CInstFocusMode::TriggerOnLink(int) { return false; }
