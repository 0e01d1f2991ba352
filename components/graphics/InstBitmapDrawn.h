// Bitmaps made by drawing (the drawing components below a View output paint
// into them), resized, measured and read pixel by pixel.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/GdiplusFwd.h"

// A new transparent 32-bit straight ARGB bitmap; a bitmap object without
// image when the size is not positive or beyond the image caps (sizes come
// from pins).
std::unique_ptr<Gdiplus::Bitmap> MakeBlankBitmap(int64_t width, int64_t height);

// Sends a draw request with the bitmap's graphics from the View output, with
// high-quality smoothing for its duration. A bitmap without image is not painted.
void PaintBitmapThroughView(CInst& owner, int viewOutput, Gdiplus::Bitmap& bitmap, float zoom);

class CInstBitmapCreate : public CInst {
public:
    CInstBitmapCreate(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    Gdiplus::RectF m_viewArea{};
};

class CInstBitmapToView : public CInst {
public:
    CInstBitmapToView(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

class CInstBitmapResize : public CInst {
public:
    CInstBitmapResize(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

class CInstBitmapSize : public CInst {
public:
    CInstBitmapSize(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstGetPixel : public CInst {
public:
    CInstGetPixel(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;

private:
    Gdiplus::ARGB m_colour = 0xFF000000;
};
