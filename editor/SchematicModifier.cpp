/*
 * Paints the schematic's base layer back to front: the outside, the sheet with its grid, the
 * border, then the components that are not selected. DrawSheetView stops there, while RedrawArea
 * and RedrawComponentArea repaint a part and finish with the selection overlay. Zoom and origin
 * come from the engine's viewed module, and a view pixel is a sheet pixel minus the origin.
 */
#include "editor/SchematicModifier.h"

#include <algorithm>
#include <cmath>

#include "base/RunMode.h"
#include "components/graphics/InstAppWindow.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {

// A grid of more lines than this (a zoom read from a file near 0) is not drawn.
constexpr double kMaxGridLines = 4096;

RectF Intersect(const RectF& a, const RectF& b) {
    const float left = std::max(a.X, b.X);
    const float top = std::max(a.Y, b.Y);
    const float right = std::min(a.X + a.Width, b.X + b.Width);
    const float bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    // Rectangles that only touch count as empty. The negated comparisons also give the empty
    // result when a computed edge is not a number.
    if (!(right > left) || !(bottom > top))
        return RectF{};
    return RectF{left, top, right - left, bottom - top};
}

}  // namespace

bool IsExportedLook() { return RunMode.load() == 1 || RunModeOverride.load(); }

CInstCustom* CSchematicModifier::GetShownModule() const {
    return m_engine != nullptr ? m_engine->m_viewedModule : nullptr;
}

float CSchematicModifier::GetZoom() const {
    const CInstCustom* module = GetShownModule();
    return module != nullptr ? module->m_zoom : 8.0f;
}

PointF CSchematicModifier::GetViewOrigin() const {
    const CInstCustom* module = GetShownModule();
    return module != nullptr ? PointF{module->m_viewX, module->m_viewY} : PointF{};
}

void CSchematicModifier::DrawSheetView(Graphics& graphics, const RectF& view, bool) {
    SmoothingScope smoothing(graphics, false);
    // Read once, so that the outside, the sheet and the border of one paint agree even if the run
    // mode changes meanwhile.
    const bool exported = IsExportedLook();
    SolidBrush outside(exported ? FindExportedBackground(m_engine) : kOutsideColour);
    graphics.FillRectangle(outside, view);
    DrawSheet(graphics, view, exported);
    if (!exported)
        DrawBorder(graphics);
    DrawUnselected(graphics);
}

void CSchematicModifier::DrawUnselected(Graphics& graphics) {
    CInstCustom* shown = GetShownModule();
    if (shown == nullptr || !(shown->m_zoom > 0.0f) || !std::isfinite(shown->m_zoom))
        return;
    // Taken after the early return, so a paint with nothing to show does not wait for it, and held
    // until the contents are drawn.
    GuiLockGuard lock(m_engine, GuiLockGuard::Wait);
    // The contents are drawn in sheet pixels: with a view X of 160, sheet pixel 160 lands in
    // window column 0. The opposite move below restores the transform for whatever the caller
    // draws next.
    graphics.TranslateTransform(-shown->m_viewX, -shown->m_viewY);
    shown->GetContents().Draw(graphics, shown->m_zoom, {}, GetSelectedComponents(), nullptr);
    graphics.TranslateTransform(shown->m_viewX, shown->m_viewY);
}

void CSchematicModifier::RedrawArea(Graphics& graphics, const RectF& view, bool pinLabels) {
    {
        // The inner block ends this scope before the overlay, which is drawn without it.
        SmoothingScope smoothing(graphics, false);
        SolidBrush outside(kOutsideColour);
        graphics.FillRectangle(outside, view);
        DrawSheet(graphics, view, IsExportedLook());
        DrawBorder(graphics);
        DrawUnselected(graphics);
    }
    DrawSelectionOverlay(graphics, view, true, false, pinLabels);
}

void CSchematicModifier::RedrawComponentArea(Graphics& graphics, const RectF& view, const CInstHandle& component) {
    {
        // The component with the base layer's smoothing, so that it looks as a whole paint draws it.
        SmoothingScope smoothing(graphics, false);
        DrawSheet(graphics, view, IsExportedLook());
        // The component may sit in another module than the shown one, so its parent is checked. A
        // selected one is left to the overlay, which would otherwise draw it a second time.
        CInstCustom* shown = GetShownModule();
        if (shown != nullptr && !component.IsEmpty() && component.Get()->GetParent() == shown &&
            !IsSelected(component))
            shown->DrawViewOf(graphics, component.Get());
    }
    DrawSelectionOverlay(graphics, view, true, false, true);
}

void CSchematicModifier::DrawSheet(Graphics& graphics, const RectF& view, bool exportedLook) {
    const float z = GetZoom();
    const PointF origin = GetViewOrigin();
    // In view pixels: at zoom 8 and origin X 100 the sheet runs from -100 to 8092.
    const RectF sheet{-origin.X, -origin.Y, kSheetUnits * z, kSheetUnits * z};
    const RectF part = Intersect(view, sheet);
    if (part.Width <= 0 || part.Height <= 0)
        return;
    if (exportedLook) {
        SolidBrush background(FindExportedBackground(m_engine));
        graphics.FillRectangle(background, part);
        return;
    }
    SolidBrush sheetBrush(kSheetColour);
    graphics.FillRectangle(sheetBrush, part);
    // DrawGrid's lines reach 2 pixels beyond the rectangle it is given; the clip keeps them off
    // the outside area.
    ClipScope clip(graphics, part);
    DrawGrid(graphics, part, origin);
}

void CSchematicModifier::DrawBorder(Graphics& graphics) {
    const float z = GetZoom();
    const PointF origin = GetViewOrigin();
    // The inset pen draws inwards from a rectangle enlarged by its own width, so the frame lies
    // around the sheet. At zoom 8 the width is 16 and the left stroke covers -15.5 to 0.5 from the
    // sheet's edge. The colour is translucent, so a second pass without a fresh fill would darken
    // it.
    const float width = 1.5f * z + 4;
    Pen pen(kBorderColour, width);
    pen.SetAlignment(PenAlignmentInset);
    const float side = 2 * width + kSheetUnits * z - 1;
    graphics.DrawRectangle(pen, RectF{-origin.X + 0.5f - width, -origin.Y + 0.5f - width, side, side});
}

void CSchematicModifier::DrawGrid(Graphics& graphics, const RectF& view, const PointF& origin) {
    const float step = m_engine != nullptr ? GetZoom() : 8.0f;
    if (!(step > 0) || !std::isfinite(step))
        return;
    const double left = double{view.X} - 2 + origin.X;
    const double top = double{view.Y} - 2 + origin.Y;
    const double right = double{view.X} + view.Width + 2 + origin.X;
    const double bottom = double{view.Y} + view.Height + 2 + origin.Y;
    // One sum tests all four edges, since an infinite or not-a-number edge makes it non-finite.
    // The limit bounds the loops below: a whole sheet at zoom 0.001 spans 1.024 + 4 pixels, or
    // 5024 steps, and gets no grid.
    if (!std::isfinite(left + top + right + bottom) || (right - left) / step > kMaxGridLines ||
        (bottom - top) / step > kMaxGridLines)
        return;
    Pen light(kGridColour, 1.0f);
    Pen dark(kGridFifthColour, 1.0f);
    auto penFor = [&](double position) -> Pen& {
        // The 0.1 absorbs rounding from the repeated additions: at step 8 a position of 39.9999
        // still gives index 5, a dark line, where plain truncation would give 4.
        const long long index = static_cast<long long>(position / step + 0.1);
        return index % 5 == 0 ? dark : light;
    };
    // Starts at the first multiple of the step beyond the left edge, 16 for a left of 13 and a
    // step of 8. Counting in sheet pixels keeps the lines fixed to the sheet while it scrolls.
    for (double x = std::floor(left / step + 1) * step; x <= right; x += step) {
        const float viewX = static_cast<float>(x - origin.X);
        graphics.DrawLine(penFor(x), viewX, static_cast<float>(top - origin.Y), viewX,
                          static_cast<float>(bottom - origin.Y));
    }
    for (double y = std::floor(top / step + 1) * step; y <= bottom; y += step) {
        const float viewY = static_cast<float>(y - origin.Y);
        graphics.DrawLine(penFor(y), static_cast<float>(left - origin.X), viewY, static_cast<float>(right - origin.X),
                          viewY);
    }
}
