/*
 * Builds GDI+ pens and fonts from the input values each time one is pulled, scaled by the puller's
 * zoom. Sizes that are not positive finite numbers take a default, and font names are checked
 * against the installed families. A trigger on an input is only passed on; the building waits for
 * the next pull.
 */
#include "components/graphics/InstPenFont.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Codepage.h"

namespace {

constexpr Gdiplus::ARGB kOpaqueBlack = 0xFF000000;
constexpr double kDefaultPenWidth = 0.2;

// The comparison is exact, so a name in another case does not match.
bool IsInstalledFamily(const CString& name) {
    const std::u16string wanted = Cp1252ToUtf16(std::string_view(name.GetString(), name.GetLength()));
    const std::vector<std::u16string>& installed = Gdiplus::InstalledFontFamilies();
    return std::find(installed.begin(), installed.end(), wanted) != installed.end();
}

}  // namespace

// A thickness of 0 at zoom 2 with the fallback 0.2 gives 0.4, so the default grows with the zoom
// too.
float ScaledOrFallback(float value, double scale, double fallback) {
    const double scaled = value * scale;
    // Infinity and NaN are not sizes: they take the fallback.
    if (scaled > 0 && std::isfinite(scaled))
        return static_cast<float>(scaled);
    return static_cast<float>(fallback * scale);
}

CString ResolveFontFamily(const CString& name, const CString& fallbacks) {
    if (IsInstalledFamily(name))
        return name;
    std::vector<CString> parts;
    if (!fallbacks.IsEmpty())
        SplitString(fallbacks, parts, ",", true, true);
    for (const CString& part : parts) {
        if (IsInstalledFamily(part))
            return part;
    }
    return "Arial";
}

Gdiplus::Pen* CInstPen::R2L_GetPen(uint32_t id, double zoom, int) {
    const Gdiplus::ARGB* colour = m_inputs[0]->GetColor(id, 0);
    const float thickness = m_inputs[1]->GetFloat(id);
    const CString style = m_inputs[2]->GetString(id);
    // The pen of the previous pull dies here; a caller must not keep the pointer across pulls.
    m_pen.reset();
    m_pen = std::make_unique<Gdiplus::Pen>(colour ? *colour : kOpaqueBlack,
                                           ScaledOrFallback(thickness, zoom, kDefaultPenWidth), Gdiplus::UnitWorld);
    m_pen->SetDashStyle(DashStyleFromText(style));
    return m_pen.get();
}

void CInstPen::L2R_TriggerId(uint32_t id, int) {
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
}

Gdiplus::Font* CInstFont::R2L_GetFont(uint32_t id, double zoom, int) {
    const CString name = m_inputs[0]->GetString(id);
    const float size = m_inputs[1]->GetFloat(id);
    const CString style = m_inputs[2]->GetString(id);
    const CString fallbacks = m_inputs[3]->GetString(id);
    const CString requested = name.IsEmpty() ? m_family : name;
    // Installed families are searched only when the name differs from the family in use. After a
    // fallback was taken they still differ, so the next pull searches again.
    if (!(requested == m_family))
        m_family = ResolveFontFamily(requested, fallbacks);
    m_font.reset();
    const Gdiplus::FontFamily family(Cp1252ToUtf16(std::string_view(m_family.GetString(), m_family.GetLength())));
    float emSize = ScaledOrFallback(size, zoom, 1.0);
    // Written negated so that NaN enters too: an infinite size becomes the cap, while a NaN, as
    // from a NaN zoom, becomes 0.
    if (!(emSize < kMaxFontPixels))
        emSize = std::isnan(emSize) ? 0.0f : kMaxFontPixels;
    m_font = std::make_unique<Gdiplus::Font>(family, emSize, FontStyleFromText(style), Gdiplus::UnitPixel);
    return m_font.get();
}

void CInstFont::L2R_TriggerId(uint32_t id, int) {
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
}
