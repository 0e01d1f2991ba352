#pragma once

// The basic shapes of symbols: arcs, ellipses, lines, paths, filled
// rectangles and one-line texts, each drawn in grid units scaled by the zoom.

#include <memory>

#include "catalogue/GraphicsObj.h"
#include "platform/mfc/String.h"

class CGOArc : public CGraphicsObj {
public:
    CGOArc(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour, float penWidth, float startAngle, float sweepAngle,
           int dashStyle);
    int GetType() const override { return 1; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

    float GetPenWidth() const { return m_penWidth; }
    float GetStartAngle() const { return m_startAngle; }
    float GetSweepAngle() const { return m_sweepAngle; }

private:
    float m_penWidth;
    float m_startAngle;
    float m_sweepAngle;
    int m_dashStyle;
};

class CGOEllipse : public CGraphicsObj {
public:
    CGOEllipse(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour, float penWidth, int dashStyle);
    int GetType() const override { return 3; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

private:
    float m_penWidth;
    int m_dashStyle;
};

class CGOEllipseFilled : public CGraphicsObj {
public:
    CGOEllipseFilled(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour);
    int GetType() const override { return 4; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

// A line from the rectangle's origin to origin + size; width and height may
// be negative.
class CGOLine : public CGraphicsObj {
public:
    CGOLine(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour, float penWidth, int dashStyle);
    int GetType() const override { return 5; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

    float GetPenWidth() const { return m_penWidth; }
    int GetDashStyle() const { return m_dashStyle; }

private:
    float m_penWidth;
    int m_dashStyle;
};

// A copy of the given path stretched into the rectangle, which stays the
// path's own bounds. A path without extent on an axis draws nothing.
class CGOPath : public CGraphicsObj {
public:
    CGOPath(const Gdiplus::GraphicsPath& path, const Gdiplus::ARGB& colour, float penWidth, int dashStyle);
    ~CGOPath() override;
    int GetType() const override { return 7; }
    void SetRect(const Gdiplus::RectF&) override {}
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

private:
    std::unique_ptr<Gdiplus::GraphicsPath> m_path;
    float m_penWidth;
    int m_dashStyle;
};

class CGOPathFilled : public CGraphicsObj {
public:
    CGOPathFilled(const Gdiplus::GraphicsPath& path, const Gdiplus::ARGB& colour);
    ~CGOPathFilled() override;
    int GetType() const override { return 8; }
    void SetRect(const Gdiplus::RectF&) override {}
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

private:
    std::unique_ptr<Gdiplus::GraphicsPath> m_path;
};

class CGORectFilled : public CGraphicsObj {
public:
    CGORectFilled(const Gdiplus::RectF& rect, const Gdiplus::ARGB& colour);
    int GetType() const override { return 10; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

// One line of text in a numbered text style, its size in grid units.
class CGOSingleLineText : public CGraphicsObj {
public:
    CGOSingleLineText(const Gdiplus::RectF& rect, const CString& text, int textStyle, float textSize,
                      const Gdiplus::ARGB& colour);
    int GetType() const override { return 14; }
    // Measured at 8 pixels per grid unit whatever the zoom; zero without a
    // graphics to measure with.
    Gdiplus::SizeF GetSize(Gdiplus::Graphics* g) const override;
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

    const CString& GetText() const { return m_text; }
    void SetText(const CString& text) { m_text = text; }
    int GetTextStyle() const { return m_textStyle; }
    float GetTextSize() const { return m_textSize; }
    int GetHorizontalAlignment() const { return m_horizontal; }
    void SetHorizontalAlignment(int alignment) { m_horizontal = alignment; }
    int GetVerticalAlignment() const { return m_vertical; }
    void SetVerticalAlignment(int alignment) { m_vertical = alignment; }

private:
    CString m_text;
    int m_textStyle;
    float m_textSize;
    int m_horizontal = 0;
    int m_vertical = 1;
};
