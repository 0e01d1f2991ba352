// Components on a view chain that change what the chain below them does:
// rotation and scale (drawing turned or scaled, mouse positions mapped
// back), a clip, a loop that draws the chain below several times, a mouse
// area that passes mouse records below only inside its area, and an inert
// custom-draw placeholder.
#pragma once

#include <optional>

#include "components/generic/InstViewBase.h"
#include "core/GuiItems.h"

// Inputs: 1 centre x, 2 centre y, 3 angle in degrees (clockwise on screen).
class CInstDrawRotate : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;

private:
    struct Turn {
        float cx, cy, radians;
    };
    // None when the angle or the centre is not a number: no rotation then.
    std::optional<Turn> PullTurn();
};

// Inputs: 1 x factor, 2 y factor.
class CInstDrawScale : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;

private:
    // None when a factor is 0 or not finite: no position can be mapped back.
    std::optional<Gdiplus::PointF> PullFactors();
};

// Inputs: 1 area, 2 mode (0 and below intersect, 1 union, 2 complement,
// 3 exclude, 4 and above xor).
class CInstDrawClip : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
};

// Inputs: 1 start, 2 step, 3 end. Output 1 answers the value of the pass.
class CInstDrawLoop : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    static constexpr int kMaxPasses = 1001;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    float m_value = 0.0f;
};

// Inputs: 1 area, 2 hint. Output 0 is a Mouse output.
class CInstMouseArea : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;

private:
    MousePositionInfo m_info{this, -1, CString()};
};

// A placeholder: a draw request that reaches it stops there.
class CInstDrawCustom : public CInst {
public:
    using CInst::CInst;
};
