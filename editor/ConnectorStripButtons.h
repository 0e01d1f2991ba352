// The buttons of the connector strip and their icons. They work in pixels
// (the strip draws them at zoom 1); the icons scale with the zoom like every
// drawing object.
#pragma once

#include <memory>

#include "editor/toolbox/Button.h"

class CGOConnectorIcon : public CGraphicsObj {
public:
    CGOConnectorIcon(int connectorType, const Gdiplus::RectF& rect, bool visible);
    ~CGOConnectorIcon() override;
    int GetType() const override { return 49; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;

    int GetConnectorType() const { return m_connectorType; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    void SetGreyness(float greyness) { m_greyness = greyness; }
    float GetGreyness() const { return m_greyness; }
    // The symbol picture kept from the last draw; null before it or without a symbol.
    Gdiplus::Bitmap* CachedBitmap() const { return m_bitmap.get(); }
    int BitmapBuilds() const { return m_bitmapBuilds; }

private:
    int m_connectorType;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    int m_bitmapBuilds = 0;
    float m_opacity = 1.0f;
    float m_greyness = 0.0f;
};

// A triangle pointing up (direction 0) or down (1).
class CGOMoveConnectorIcon : public CGraphicsObj {
public:
    CGOMoveConnectorIcon(int direction, const Gdiplus::RectF& rect, Gdiplus::ARGB outline);
    int GetType() const override { return 57; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    void SetFillColour(Gdiplus::ARGB colour) { m_fillColour = colour; }
    Gdiplus::ARGB GetFillColour() const { return m_fillColour; }
    int GetDirection() const { return m_direction; }

private:
    Gdiplus::ARGB m_fillColour = 0x00FFFFFF;
    int m_direction;
};

// A letter N, taller than wide.
class CGORenameConnectorIcon : public CGraphicsObj {
public:
    CGORenameConnectorIcon(const Gdiplus::RectF& rect, Gdiplus::ARGB outline);
    int GetType() const override { return 58; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
};

// A plus.
class CGOAddConnectorIcon : public CGraphicsObj {
public:
    CGOAddConnectorIcon(const Gdiplus::RectF& rect, Gdiplus::ARGB outline);
    int GetType() const override { return 59; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
};

// A cross.
class CGORemoveConnectorIcon : public CGraphicsObj {
public:
    CGORemoveConnectorIcon(const Gdiplus::RectF& rect, Gdiplus::ARGB outline);
    int GetType() const override { return 60; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
};

// Changes the connector to its type.
class CGOIOModifierConnectorBtn : public CGOButton {
public:
    CGOIOModifierConnectorBtn(int connectorType, const Gdiplus::RectF& rect, bool visible);
    int GetType() const override { return 51; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    int GetConnectorType() const { return m_icon.GetConnectorType(); }
    CGOConnectorIcon& Icon() { return m_icon; }

private:
    CGOConnectorIcon m_icon;
};

// The add, delete and rename buttons: an icon centred in the button, in a
// share of its size that depends on the frame.
template <class Icon, int TypeCode>
class CGOIOModifierIconBtn : public CGOButton {
public:
    CGOIOModifierIconBtn(const Gdiplus::RectF& rect, bool visible);
    int GetType() const override { return TypeCode; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    Icon& GetIcon() { return m_icon; }

private:
    Icon m_icon;
};

using CGOIOModifierAddBtn = CGOIOModifierIconBtn<CGOAddConnectorIcon, 52>;
using CGOIOModifierRemoveBtn = CGOIOModifierIconBtn<CGORemoveConnectorIcon, 53>;
using CGOIOModifierRenameBtn = CGOIOModifierIconBtn<CGORenameConnectorIcon, 54>;

class CGOIOModifierMoveBtn : public CGOButton {
public:
    CGOIOModifierMoveBtn(int direction, const Gdiplus::RectF& rect, bool visible);
    int GetType() const override { return m_icon.GetDirection() == 0 ? 55 : 56; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    CGOMoveConnectorIcon& Icon() { return m_icon; }

private:
    CGOMoveConnectorIcon m_icon;
};

class CGOIOModifierMoveUpBtn : public CGOIOModifierMoveBtn {
public:
    CGOIOModifierMoveUpBtn(const Gdiplus::RectF& rect, bool visible) : CGOIOModifierMoveBtn(0, rect, visible) {}
};

class CGOIOModifierMoveDownBtn : public CGOIOModifierMoveBtn {
public:
    CGOIOModifierMoveDownBtn(const Gdiplus::RectF& rect, bool visible) : CGOIOModifierMoveBtn(1, rect, visible) {}
};

// The icon's opacity and greyness for a connector button's states.
struct ConnectorIconLook {
    float opacity;
    float greyness;
};
ConnectorIconLook ConnectorButtonLook(bool disabled, bool hot, bool checkedOrPressed);
