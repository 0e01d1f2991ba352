// Graphs of values inside an area, and gradient fills, drawn on a view as
// the primitive shapes are: pulled at drawing time, passed on afterwards.
#pragma once

#include "components/generic/InstViewBase.h"

// Draws a float array as dots across the area. Inputs: FloatArray, Area, Colour, Float dot radius, Boolean bipolar (bipolar while unlinked).
class CInstDrawGraphDots : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a float array as a line or curve, optionally filled down to its baseline. Inputs: FloatArray, Area, Pen, Boolean bipolar, Boolean logarithmic, Boolean curve, Int fill. A request arriving at any input but the view input is dropped.
class CInstDrawGraphLines : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a point array (axes 0 to 1, or -1 to 1 when bipolar) as a line or curve. Inputs: Area, PointArray, Pen, Boolean bipolar, Boolean curve.
class CInstDrawPALines : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws the area's rectangle, or its ellipse when the shape text holds "ell", with a linear gradient. Inputs: Area, String shape, Colour start, Colour end, Float angle.
class CInstFillLinearGradRect : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws the area's ellipse, or its rectangle when the shape text holds "rect", with a gradient from a centre. Inputs: Area, String shape, Colour centre, Colour surround, Float centre x and y, Float focus x and y.
class CInstFillRadialGradRect : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};
