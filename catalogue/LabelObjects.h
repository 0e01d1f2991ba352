#pragma once

// The title bar and the pin tabs of standard primitive symbols. Pin rows
// count from 0 per side; row i is centred on y = 2i + 3.

#include "catalogue/ShapeObjects.h"

// A grey tab beside one pin carrying its name.
class CGOStdPrimitiveLabel : public CGraphicsObj {
public:
    int GetType() const override { return 24; }
    // The text's measured size, 1.75 wider for the tab's ends.
    Gdiplus::SizeF GetSize(Gdiplus::Graphics* g) const override;
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
    virtual void DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) = 0;

    const CGOSingleLineText& GetText() const { return m_text; }
    int GetPinIndex() const { return m_pinIndex; }
    float GetLabelGap() const { return m_gap; }

protected:
    CGOStdPrimitiveLabel(int pinIndex, const CString& text, float gap, int horizontalAlignment);

    CGOSingleLineText m_text;

private:
    int m_pinIndex;
    float m_gap;
};

class CGOStdPrimitiveInputLabel : public CGOStdPrimitiveLabel {
public:
    CGOStdPrimitiveInputLabel(int pinIndex, const CString& text, float gap);
    int GetType() const override { return 25; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

class CGOStdPrimitiveOutputLabel : public CGOStdPrimitiveLabel {
public:
    CGOStdPrimitiveOutputLabel(int pinIndex, const CString& text, float gap);
    int GetType() const override { return 26; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

// A translucent tab shared by neighbouring pins.
class CGOStdPrimitiveGroupLabel : public CGraphicsObj {
public:
    int GetType() const override { return 21; }
    // The text's measured size, 1.5 wider.
    Gdiplus::SizeF GetSize(Gdiplus::Graphics* g) const override;
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
    virtual void DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) = 0;

    const CGOSingleLineText& GetText() const { return m_text; }
    int GetFirstPinIndex() const { return m_firstPin; }
    int GetPinCount() const { return m_pinCount; }

protected:
    CGOStdPrimitiveGroupLabel(int firstPin, int pinCount, const CString& text, int horizontalAlignment);

    CGOSingleLineText m_text;

private:
    int m_firstPin;
    int m_pinCount;
};

class CGOStdPrimitiveInputGroupLabel : public CGOStdPrimitiveGroupLabel {
public:
    CGOStdPrimitiveInputGroupLabel(int firstPin, int pinCount, const CString& text);
    int GetType() const override { return 22; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

class CGOStdPrimitiveOutputGroupLabel : public CGOStdPrimitiveGroupLabel {
public:
    CGOStdPrimitiveOutputGroupLabel(int firstPin, int pinCount, const CString& text);
    int GetType() const override { return 23; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawTab(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;
};

// The white title bar; a component that works only in the 32-bit build
// (full-build flag 0) shows a red "32" badge before its title.
class CGOStdPrimitiveTitle : public CGraphicsObj {
public:
    CGOStdPrimitiveTitle(const Gdiplus::RectF& rect, const CString& title, int fullBuild);
    int GetType() const override { return 27; }
    // The bar is always 1.5 high.
    void SetRect(const Gdiplus::RectF& rect) override;
    bool SetColour(const Gdiplus::ARGB& colour) override;
    // The text's measured size, 1 wider, 3 with the badge.
    Gdiplus::SizeF GetSize(Gdiplus::Graphics* g) const override;
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& position) override;

    const CGOSingleLineText& GetText() const { return m_text; }
    int GetFullBuild() const { return m_fullBuild; }

private:
    CGORoundRectFilled m_bar;
    CGOSingleLineText m_text;
    int m_fullBuild;
};
