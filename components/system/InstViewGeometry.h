// Components that read the size of a view, give the chain below them a
// scaled or moved and limited coordinate system, or resize the panel behind
// a view.
#pragma once

#include "components/generic/InstViewBase.h"
#include "core/GuiItems.h"

// 420: out 0 the view area of in 0 at (0, 0).
class CInstViewArea : public CInst {
public:
    using CInst::CInst;

    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;

private:
    Gdiplus::RectF m_area{};
};

// 421: out 0 the width and out 1 the height of the view area of in 0.
class CInstViewSize : public CInst {
public:
    using CInst::CInst;

    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;
};

// 1109: the view below is scaled by |in 1| (0, NaN and infinity count as 1).
class CInstViewScale : public CInstViewBase, public IGuiItemTransform {
public:
    using CInstViewBase::CInstViewBase;

    Gdiplus::RectF ToOuter(const Gdiplus::RectF& rect) override;
    Gdiplus::RectF ToInner(const Gdiplus::RectF& rect) override;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    float GetScale();

private:
    Gdiplus::RectF m_area{};
};

// 84: the view below starts at (in 1, in 2) of this one and is limited to
// in 3 wide and in 4 high when those are linked.
class CInstViewSection : public CInstViewBase, public IGuiItemTransform {
public:
    using CInstViewBase::CInstViewBase;

    Gdiplus::RectF ToOuter(const Gdiplus::RectF& rect) override;
    Gdiplus::RectF ToInner(const Gdiplus::RectF& rect) override;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    void L2R_TriggerId(uint32_t, int) override {}

private:
    struct Limits {
        float x = 0.0f;
        float y = 0.0f;
        // Negative: the input is unlinked (or not a number) and limits nothing.
        float width = -1.0f;
        float height = -1.0f;
    };
    Limits PullLimits(uint32_t id);
    // The rectangle moved by the section's position and cut to its size.
    Gdiplus::RectF ToWindow(uint32_t id, const Gdiplus::RectF& rect);

    Gdiplus::RectF m_area{};
};

// 12: a trigger at in 3 sets the size of the panel behind the view to
// (in 1, in 2).
class CInstViewResize : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
};
