/*
 * Converts grid areas and pen widths to pixels for the drawing components and hands draw requests
 * on. PixelArea and ZoomedPenCopy both rest on the same single-value limit, so a caller has to
 * handle an empty result from either. Nothing here keeps state between calls.
 */
#include "components/graphics/ViewDrawing.h"

#include <cmath>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"

bool IsDrawablePixel(float value) {
    return std::isfinite(value) && std::fabs(value) <= kMaxDrawPixels;
}

// The far edges are tested too: an X and a Width of 800000 each pass alone, but their sum of
// 1600000 does not.
bool IsDrawableRect(const Gdiplus::RectF& rect) {
    return IsDrawablePixel(rect.X) && IsDrawablePixel(rect.Y) && IsDrawablePixel(rect.Width) &&
           IsDrawablePixel(rect.Height) && IsDrawablePixel(rect.X + rect.Width) &&
           IsDrawablePixel(rect.Y + rect.Height);
}

std::optional<Gdiplus::RectF> PixelArea(CInst& component, int input, uint32_t id, const ViewScale& scale) {
    const Gdiplus::RectF* area = component.m_inputs[input]->R2L_GetArea(id);
    if (area == nullptr)
        return std::nullopt;
    const Gdiplus::RectF rect = scale.Rect(*area);
    if (!IsDrawableRect(rect))
        return std::nullopt;
    return rect;
}

// The width is tested before cloning, so a refused width costs no copy, and the caller's pen keeps
// its own width.
std::unique_ptr<Gdiplus::Pen> ZoomedPenCopy(const Gdiplus::Pen& pen, float zoom) {
    const float width = pen.GetWidth() * zoom;
    if (!IsDrawablePixel(width))
        return nullptr;
    std::unique_ptr<Gdiplus::Pen> copy = pen.Clone();
    copy->SetWidth(width);
    return copy;
}

Gdiplus::ColorMatrix IdentityColourMatrix() {
    Gdiplus::ColorMatrix matrix{};
    for (int i = 0; i < 5; ++i)
        matrix.m[i][i] = 1.0f;
    return matrix;
}

void PassDrawOn(CInst& component, uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y,
                const Gdiplus::RectF* update) {
    if (!component.m_outputs.empty())
        component.m_outputs[0]->L2R_Draw(id, graphics, zoom, x, y, update);
}
