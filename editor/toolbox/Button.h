// Clickable drawing objects in pixels: the button base with its hot, checked,
// pressed and disabled states, and the two small icons the toolbox rows show.
#pragma once

#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/gdiplus/Gdiplus.h"

class CGOButton : public CGraphicsObj {
public:
    CGOButton(const Gdiplus::RectF& rect, bool visible);

    int GetType() const override { return 0; }

    // Setters answer whether the state changed.
    virtual bool SetHot(bool hot);
    virtual bool IsHot() const { return m_hot; }
    virtual bool SetChecked(bool checked);
    virtual bool IsChecked() const { return m_checked; }
    virtual bool SetPressed(bool pressed);
    virtual bool IsPressed() const { return m_pressed; }
    virtual bool SetDisabled(bool disabled);
    virtual bool IsDisabled() const { return m_disabled; }
    // Also lays the button out again in its rectangle.
    virtual bool SetFramed(bool framed);
    virtual bool IsFramed() const { return m_framed; }
    virtual void DrawBackground(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset);
    virtual void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset);

    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;

    float GetFrameWidth() const { return m_frameWidth; }

private:
    bool m_hot = false;
    bool m_checked = false;
    bool m_pressed = false;
    bool m_disabled = false;
    bool m_framed = true;
    float m_frameWidth = 1.0f;
};

// The fill alphas of a button background, from its states.
int ButtonFillAlpha(bool hot, bool checked, bool pressed);
int ButtonOutlineAlpha(bool hot, bool checked, bool pressed);

// An icon outlined in the object's colour and filled with its fill colour,
// which starts fully transparent. Icons scale with the zoom.
class CGOIcon : public CGraphicsObj {
public:
    CGOIcon(const Gdiplus::RectF& rect, Gdiplus::ARGB outline);
    bool SetFillColour(Gdiplus::ARGB colour);
    Gdiplus::ARGB GetFillColour() const { return m_fillColour; }

protected:
    Gdiplus::RectF PlacedRect(float zoom, const Gdiplus::PointF& offset) const;

private:
    Gdiplus::ARGB m_fillColour = 0x00FFFFFF;
};

// The ten corners of the star in a rectangle, from the top point clockwise.
std::vector<Gdiplus::PointF> FavouriteStarPoints(const Gdiplus::RectF& rect);

class CGOFavouriteIcon : public CGOIcon {
public:
    using CGOIcon::CGOIcon;
    int GetType() const override { return 37; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
};

// A luggage label with its hole.
class CGOTagIcon : public CGOIcon {
public:
    using CGOIcon::CGOIcon;
    int GetType() const override { return 69; }
    void OnDraw(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
};

// A plain element that a pane places and draws; what it shows is the host's.
class CGOPaneElement : public CGraphicsObj {
public:
    explicit CGOPaneElement(const Gdiplus::RectF& rect) : CGraphicsObj(rect) {}
};
