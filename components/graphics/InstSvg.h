// The SVG component: an SVG drawing kept as text in the schematic, parsed
// once into shapes of cubic Bézier paths and rendered into a bitmap of a
// chosen size whenever a size or mode input changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "components/graphics/SvgModel.h"
#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"

// The bitmap size, offset and scales that fit a drawing to the inputs.
struct SvgFit {
    float width = 1.0f;
    float height = 1.0f;
    float sx = 1.0f;
    float sy = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
    float strokeScale = 1.0f;
};

// width and height are the inputs when linked (else the drawing's size);
// the modes compare lower-cased with "fit" and "aspect".
SvgFit FitSvgDrawing(float drawingWidth, float drawingHeight, float width, float height, const CString& modeX,
                     const CString& modeY);

// The drawing rendered at the fit; a bitmap object without image when the
// size is beyond the image caps.
std::unique_ptr<Gdiplus::Bitmap> RenderSvgDrawing(const SvgDrawing& drawing, const SvgFit& fit);

class CInstSvg : public CInst {
public:
    CInstSvg(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    int32_t GetTextLength() const { return m_svgLength; }
    const SvgDrawing* GetDrawing() const { return m_image.get(); }
    int GetParseCount() const { return m_parses; }

private:
    void Load();
    bool Parse();
    void Render();

    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    // The stored bytes, followed by a zero byte of our own that is not
    // counted or saved: a stored text may lack its own.
    std::vector<char> m_svgText;
    int32_t m_svgLength = 0;
    std::unique_ptr<SvgDrawing> m_image;
    int m_parses = 0;
};
