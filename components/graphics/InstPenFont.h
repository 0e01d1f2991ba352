// Pens and fonts made anew at every pull, scaled by the factor the puller
// passes; each component owns what its last pull made.
#pragma once

#include <memory>

#include "components/generic/ValueTextForms.h"
#include "core/Inst.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"

// Inputs: Colour, Float thickness, String dash style.
class CInstPen : public CInst {
public:
    using CInst::CInst;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    std::unique_ptr<Gdiplus::Pen> m_pen;
};

// Inputs: String family, Float size, String style, String fallback families.
class CInstFont : public CInst {
public:
    using CInst::CInst;
    Gdiplus::Font* R2L_GetFont(uint32_t id, double zoom, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const CString& GetFamilyInUse() const { return m_family; }

private:
    std::unique_ptr<Gdiplus::Font> m_font;
    CString m_family = "Arial";
};

// The name when installed, else the first installed fallback (a comma list),
// else "Arial".
CString ResolveFontFamily(const CString& name, const CString& fallbacks);
// Pen widths and em sizes: value x scale when that is a positive number,
// else the fallback x scale.
float ScaledOrFallback(float value, double scale, double fallback);

// The largest em size a font is made with, in pixels.
constexpr float kMaxFontPixels = 16384.0f;
