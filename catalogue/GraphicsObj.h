#pragma once

// Base of every drawing object: a rectangle in unit coordinates with colours,
// a visible flag and a shadow offset. Drawing multiplies (coordinates +
// position) by the zoom.

#include "platform/gdiplus/GdiplusFwd.h"

class CGraphicsObj {
public:
    virtual ~CGraphicsObj() = default;

    virtual int GetType() const { return 0; }

    // Setters answer whether the value changed; callers redraw on true.
    virtual bool SetVisible(bool visible);
    virtual bool IsVisible() const { return m_visible; }
    virtual void SetRect(const Gdiplus::RectF& rect) { m_rect = rect; }
    virtual Gdiplus::RectF GetRect() const { return m_rect; }
    // The base ignores the graphics; text objects measure with it.
    virtual Gdiplus::SizeF GetSize(Gdiplus::Graphics* g) const;
    virtual bool SetColour(const Gdiplus::ARGB& colour);
    virtual Gdiplus::ARGB GetColour() const { return m_colour; }
    virtual bool SetColour2(const Gdiplus::ARGB& colour);
    virtual Gdiplus::ARGB GetColour2() const { return m_colour2; }
    virtual bool SetShadowOffset(float offset);
    virtual float GetShadowOffset() const { return m_shadowOffset; }

    virtual void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position);
    virtual void Draw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position);
    // The object's own drawing in half-transparent grey, shifted by the offset.
    virtual void DrawShadow(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position);
    // Left and top edges hit, right and bottom edges do not.
    virtual CGraphicsObj* HitTest(const Gdiplus::PointF& point);

protected:
    explicit CGraphicsObj(const Gdiplus::RectF& rect);
    CGraphicsObj(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour);

private:
    bool m_visible = true;
    Gdiplus::RectF m_rect;
    Gdiplus::ARGB m_colour = 0xff000000;
    Gdiplus::ARGB m_colour2 = 0x80808080;
    float m_shadowOffset = 0.4f;
};

// A rectangle filled with the main colour, corners rounded by half a unit.
class CGORoundRectFilled : public CGraphicsObj {
public:
    CGORoundRectFilled(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour);
    int GetType() const override { return 11; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

// The grey rounded body of a standard primitive symbol.
class CGOStdPrimitiveBackground : public CGORoundRectFilled {
public:
    explicit CGOStdPrimitiveBackground(const Gdiplus::RectF& rect);
    int GetType() const override { return 20; }
};

// The process-wide colour of primitive bodies, read when a body is made.
Gdiplus::ARGB GetStdPrimitiveBackgroundColour();
void SetStdPrimitiveBackgroundColour(Gdiplus::ARGB colour);
