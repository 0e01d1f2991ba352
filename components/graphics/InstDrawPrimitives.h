// The primitive shapes drawn on a view: each pulls its inputs when a draw
// request arrives, draws with copies zoomed to the view, and passes the
// request on through its view output. A missing input draws nothing.
#pragma once

#include "components/generic/InstViewBase.h"

// Draws a line from the area's top-left to its bottom-right corner. Inputs: Area, Pen.
class CInstDrawLine : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws the area's outline. Inputs: Area, Pen. A request arriving at any input but the view input is dropped.
class CInstViewDrawRect : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws the area filled. Inputs: Area, Colour.
class CInstViewFillRect : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a rounded rectangle's outline. Inputs: Area, Pen, Float corner (1 unit unlinked).
class CInstDrawRRect : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a rounded rectangle filled. Inputs: Area, Colour, Float corner (1 unit unlinked).
class CInstDrawFRRect : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws the outline of the ellipse inscribed in the area. Inputs: Area, Pen.
class CInstDrawEllipse : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws that ellipse filled. Inputs: Area, Colour.
class CInstDrawFEllipse : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws an arc of that ellipse. Inputs: Area, Pen, Float start, Float sweep (degrees).
class CInstDrawArc : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a text laid out in the area. Inputs: Area, Colour, String, Font, StringFormat.
class CInstDrawText : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a whole bitmap into the area, or at its own size. Inputs: Area, Bitmap, Int alpha.
class CInstDrawBitmap : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a part of a bitmap into an area. Inputs: Bitmap, Area source (image pixels), Area destination, ColourMatrix.
class CInstDrawBitmapArea : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};

// Draws a whole bitmap through a colour matrix. Inputs: Area, Bitmap, ColourMatrix.
class CInstDrawBitmapRC : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
};
