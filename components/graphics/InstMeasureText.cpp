/*
 * Measures a text with GDI+ when the area is pulled. The first pull of an event id runs Measure
 * and later pulls of that id get the stored box; a trigger is passed on without measuring. Callers
 * receive the address of m_area, so the next measurement changes what they point at.
 */
#include "components/graphics/InstMeasureText.h"

#include <optional>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"

Gdiplus::RectF* CInstMeasureText::R2L_GetArea(uint32_t id, int) {
    if (static_cast<int32_t>(id) != m_lastMeasureId) {
        m_lastMeasureId = static_cast<int32_t>(id);
        Measure(id);
    }
    return &m_area;
}

void CInstMeasureText::L2R_TriggerId(uint32_t id, int) {
    if (IsNewTriggerId(id, m_lastTriggerId) && !m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
}

// Measuring needs no window here, only a graphics; the rule that nothing is
// measured without the schematic window stays (the last area is kept).
void CInstMeasureText::Measure(uint32_t id) {
    CSynth* synth = GetSynth();
    if (synth == nullptr || synth->m_schematicWindow == nullptr)
        return;
    // Cleared before the next tests, so an empty text or an absent layout gives an empty box, not
    // the previous one.
    m_area = {0, 0, 0, 0};
    const CString text = m_inputs[0]->GetString(id);
    const Gdiplus::RectF* layout = m_inputs[1]->R2L_GetArea(id);
    if (layout == nullptr || text.IsEmpty())
        return;
    // One pixel is enough, as nothing is drawn on it.
    Gdiplus::Bitmap surface(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(surface);
    const Gdiplus::Font* font = m_inputs[2]->R2L_GetFont(id, 1.0);
    const Gdiplus::StringFormat* format = m_inputs[3]->R2L_GetStringFormat(id);
    // Declared outside the branches because font and format may point into these objects until
    // MeasureString returns.
    std::optional<Gdiplus::FontFamily> defaultFamily;
    std::optional<Gdiplus::Font> defaultFont;
    if (font == nullptr) {
        defaultFamily.emplace(u"Arial Black");
        defaultFont.emplace(*defaultFamily, 1.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        font = &*defaultFont;
    }
    std::optional<Gdiplus::StringFormat> centred;
    if (format == nullptr) {
        centred.emplace(0, 0);
        centred->SetAlignment(Gdiplus::StringAlignmentCenter);
        centred->SetLineAlignment(Gdiplus::StringAlignmentCenter);
        format = &*centred;
    }
    graphics.MeasureString(Cp1252ToUtf16(std::string_view(text.GetString(), text.GetLength())), *font, *layout,
                           format, m_area);
}
