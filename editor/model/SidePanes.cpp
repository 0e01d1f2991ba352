#include "editor/model/SidePanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/SchematicModifier.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::RectF;

namespace {

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

constexpr float kScrollBarHeight = 10.0f;

bool Overlaps(const RectF& a, float width, float height) {
    return a.X < width && a.X + a.Width > 0.0f && a.Y < height && a.Y + a.Height > 0.0f;
}

}  // namespace

CNavigatorPane::CNavigatorPane() = default;
CNavigatorPane::~CNavigatorPane() = default;

void CNavigatorPane::SetModifier(CSchematicModifier* modifier) {
    if (modifier == m_modifier)
        return;
    CSchematicModifier* old = m_modifier;
    m_modifier = modifier;
    m_calls.push_back(modifier ? "modifier" : "no modifier");
    // Attaching is mutual; the modifier ignores a pane it already has.
    if (old)
        old->SetNavigator(nullptr);
    if (modifier)
        modifier->SetNavigator(this);
    m_dirty = true;
}

void CNavigatorPane::RebuildLevels() {
    m_calls.push_back("rebuild");
    Layout();
    m_dirty = true;
}

void CNavigatorPane::ScrollToLevel(int level, bool animate) {
    m_calls.push_back("level " + std::to_string(level) + (animate ? " animated" : ""));
    if (level < 0 || level >= GetLevelCount())
        return;
    const float cell = static_cast<float>(GetCellWidth());
    const float x = cell * static_cast<float>(level) + 5.0f + std::trunc(m_offset);
    const float right = x + cell;
    float distance = 0.0f;
    if (right > m_width)
        distance = m_width - right;
    else if (x < 0.0f)
        distance = -x;
    if (distance == 0.0f)
        return;
    if (animate)
        ScrollAnimated(distance);
    else
        ScrollBy(distance);
    m_dirty = true;
}

void CNavigatorPane::Refresh(bool currentLevelOnly) {
    m_calls.push_back(currentLevelOnly ? "redraw current" : "redraw all");
    ScrollBy(0.0f);
    m_dirty = true;
}

void CNavigatorPane::SetTracking(bool tracking) {
    m_tracking = tracking;
    m_calls.push_back(tracking ? "tracking on" : "tracking off");
}

void CNavigatorPane::SetClientSize(float width, float height) {
    m_width = width;
    m_height = height;
    Layout();
}

int CNavigatorPane::GetLevelCount() const {
    return m_modifier ? static_cast<int>(m_modifier->GetModulePath().size()) : m_levelCount;
}

int CNavigatorPane::CurrentLevel() const {
    return m_modifier ? m_modifier->GetCurrentLevel() : 0;
}

int CNavigatorPane::GetCellWidth() const {
    return static_cast<int>(m_height * 1.33f);
}

RectF CNavigatorPane::GetCellRect(int level) const {
    const float cell = static_cast<float>(GetCellWidth());
    return RectF(cell * static_cast<float>(level) + 10.0f + std::trunc(m_offset), 15.0f, cell - 10.0f,
                 m_height - 23.0f);
}

RectF CNavigatorPane::GetLabelRect(int level) const {
    const float cell = static_cast<float>(GetCellWidth());
    return RectF(cell * static_cast<float>(level) + 5.0f + std::trunc(m_offset) + 5.0f, 0.0f, cell - 10.0f, 15.0f);
}

float CNavigatorPane::GetContentWidth() const {
    const float cell = static_cast<float>(GetCellWidth());
    return cell * static_cast<float>(GetLevelCount() - 1) + 5.0f + cell;
}

float CNavigatorPane::GetMinimumOffset() const {
    return std::min(0.0f, m_width - GetContentWidth() - 5.0f);
}

float CNavigatorPane::ScrollBy(float dx) {
    // A NaN would stay in the offset for good.
    if (!std::isfinite(dx))
        return 0.0f;
    const float old = m_offset;
    const float minimum = GetMinimumOffset();
    m_offset = std::min(std::max(m_offset + dx, minimum), 0.0f);
    m_positionRatio = minimum == 0.0f ? 0.0f : std::clamp(m_offset / minimum, 0.0f, 1.0f);
    if (m_offset != old)
        m_dirty = true;
    return m_offset - old;
}

void CNavigatorPane::ScrollAnimated(float distance) {
    m_steps.clear();
    // An infinite distance never halves below a pixel.
    if (!std::isfinite(distance))
        return;
    float step = distance;
    bool last = false;
    while (!last) {
        last = std::fabs(step) <= 1.0f;
        if (!last)
            step *= 0.5f;
        m_steps.push_back(step);
        ScrollBy(step);
        if (m_dirty)
            Render();
    }
}

void CNavigatorPane::Layout() {
    m_scrollBar = RectF(0.0f, m_height - kScrollBarHeight, m_width, kScrollBarHeight);
    const float content = GetContentWidth();
    m_visibleFraction = content > 0.0f ? std::clamp(m_width / content, 0.0f, 1.0f) : 1.0f;
}

void CNavigatorPane::Render() {
    const int width = static_cast<int>(m_width);
    const int height = static_cast<int>(m_height);
    m_dirty = false;
    if (width < 1 || height < 1) {
        m_backBuffer.reset();
        return;
    }
    if (!m_backBuffer || static_cast<int>(m_backBuffer->GetWidth()) != width ||
        static_cast<int>(m_backBuffer->GetHeight()) != height)
        m_backBuffer = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(*m_backBuffer);
    g.FillRectangle(Gdiplus::SolidBrush(0xFFF0F0F0), RectF(0.0f, 0.0f, m_width, m_height));
    const int current = CurrentLevel();
    const Gdiplus::Pen frame(0xFFD7D7D7, 1.0f);
    for (int level = 0; level < GetLevelCount(); ++level) {
        const RectF cell = GetCellRect(level);
        if (!Overlaps(cell, m_width, m_height))
            continue;
        g.FillRectangle(Gdiplus::SolidBrush(level == current ? 0xFFFAFAFA : 0xFFE6E6E6), cell);
        g.DrawRectangle(frame, RectF(cell.X - 1.0f, cell.Y - 1.0f, cell.Width + 1.0f, cell.Height + 1.0f));
    }
    const RectF currentCell = GetCellRect(current);
    if (Overlaps(currentCell, m_width, m_height))
        g.DrawRectangle(Gdiplus::Pen(0xFF6496DC, 1.0f), RectF(currentCell.X - 1.0f, currentCell.Y - 1.0f,
                                                              currentCell.Width + 1.0f, currentCell.Height + 1.0f));
}

float ZoomPosition(float zoom) {
    const double inner = (static_cast<double>(zoom) - 1.0) / 199.0 * 99.0 + 1.0;
    if (!std::isfinite(inner) || inner <= 0.0)
        return 0.0f;
    return std::clamp(static_cast<float>(std::log(inner) / std::log(100.0)), 0.0f, 1.0f);
}

void CPropertyPane::SetModifier(CSchematicModifier* modifier) {
    if (modifier == m_modifier)
        return;
    CSchematicModifier* old = m_modifier;
    m_modifier = modifier;
    m_calls.push_back(modifier ? "modifier" : "no modifier");
    if (old)
        old->SetPropertyPanel(nullptr);
    if (modifier)
        modifier->SetPropertyPanel(this);
}

void CPropertyPane::SetZoom(float zoom) {
    m_calls.push_back("zoom " + Number(zoom));
    m_zoomPosition = ZoomPosition(zoom);
}

void CPropertyPane::SetItem(int item, int frontPanelEdit) {
    m_calls.push_back("item " + std::to_string(item) + " " + std::to_string(frontPanelEdit));
}
