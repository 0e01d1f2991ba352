// A module's symbol (body, panel, error tag) and the drawing of its inside.
#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "engine/DrawingHelpers.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using namespace Gdiplus;

namespace {

constexpr ARGB kBodyColour = 0x80808080;
constexpr ARGB kErrorFill = 0xffa01414;
constexpr ARGB kErrorOutline = 0xc4ffffff;
constexpr ARGB kErrorText = 0xffffffff;
// Below this many grid units of width the error tag is the short one.
constexpr float kNarrowModule = 15.0f;
constexpr float kDefaultBodyWidth = 6.0f;
constexpr float kDefaultBodyHeight = 3.0f;

bool IsOperatingPanels() {
    const int mode = RunMode.load();
    return mode == 1 || mode == 2 || RunModeOverride.load();
}

void DrawErrorTag(Graphics& graphics, const RectF& body, float z) {
    const float bottom = body.Y + body.Height;
    const bool narrow = body.Width < kNarrowModule * z;
    const float a = narrow ? 0.25f * z : 12.0f * z;
    ClipScope clip(graphics, body);
    GraphicsPath path;
    path.AddArc(RectF{body.X, bottom - 2 * z, 2 * z, 2 * z}, 90, 90);
    path.AddLine(body.X, bottom - 2 * z, body.X + a, bottom - 2 * z);
    path.AddArc(RectF{body.X + a - z, bottom - 2 * z, 3 * z, 3 * z}, -90, 90);
    path.AddLine(body.X + a + 2 * z, bottom - 0.5f * z, body.X + a + 2 * z, bottom);
    path.CloseFigure();
    SolidBrush fill(kErrorFill);
    graphics.FillPath(fill, path);
    Pen outline(kErrorOutline, 0.2f * z);
    graphics.DrawPath(outline, path);
    const RectF layout{body.X + 0.75f * z, bottom - 1.625f * z, a + z, 2 * z};
    DrawStringInRectNamedFont(graphics, layout, narrow ? "!" : "! Error Inside Module", u"Arial", 1.1f * z,
                              FontStyleBold, kErrorText, 0, 0, true);
}

}  // namespace

void CInstCustomContents::Draw(Graphics& graphics, float zoom, const std::vector<CInst*>& include,
                               const std::vector<CInst*>& exclude, const RectF*) {
    const std::vector<CInst*>& candidates = include.empty() ? m_insts : include;
    const bool panelsOnly = IsOperatingPanels();
    for (CInst* component : candidates) {
        if (component == nullptr || (include.empty() && std::find(exclude.begin(), exclude.end(), component) !=
                                                            exclude.end()))
            continue;
        if (panelsOnly && !component->IsModule())
            continue;
        component->DrawAt(graphics, zoom, 0);
    }
}

void CInstCustom::DrawBody(Graphics& graphics, float x, float y, float z) {
    CInstModuleGui* gui = m_currentGui;
    const float width = gui != nullptr ? gui->m_boxWidth : kDefaultBodyWidth;
    const float height = gui != nullptr ? gui->m_boxHeight : kDefaultBodyHeight;
    const RectF body{(x - 1) * z, y * z, width * z, height * z};
    SolidBrush brush(kBodyColour);
    if (gui == nullptr || gui->IsPropertiesPanel()) {
        FillRoundRect(graphics, brush, body, z);
        return;
    }
    if (!gui->IsFramed()) {
        if (gui->IsEmpty() && width > 2) {
            Pen dashed(kBodyColour, 0.125f * z);
            const float pattern[] = {4.0f, 1.0f};
            dashed.SetDashPattern(pattern, 2);
            DrawRoundRect(graphics, dashed, body, z);
        }
        return;
    }
    if (RunMode.load() == 1)
        return;
    const PanelRect& inner = gui->m_inner;
    Region saved;
    graphics.GetClip(saved);
    graphics.SetClip(RectF{(inner.x + x) * z, (inner.y + y) * z, inner.width * z, inner.height * z},
                     CombineModeExclude);
    FillRoundRect(graphics, brush, body, z);
    graphics.SetClip(saved, CombineModeReplace);
}

void CInstCustom::Draw(Graphics& graphics, float x, float y, float z) {
    if (!(z > 0.0f) || !std::isfinite(z))
        return;
    CSynth* synth = GetSynth();
    const bool decorations = synth == nullptr || !synth->m_plainDrawing;
    DrawBody(graphics, x, y, z);
    if (m_currentGui != nullptr) {
        const PanelRect& inner = m_currentGui->m_inner;
        m_currentGui->DrawPanelPreview(inner.x + x, inner.y + y, graphics, z, nullptr, decorations);
    }
    if (RunMode.load() == 0 && m_errorFlag) {
        const float width = m_currentGui != nullptr ? m_currentGui->m_boxWidth : kDefaultBodyWidth;
        const float height = m_currentGui != nullptr ? m_currentGui->m_boxHeight : kDefaultBodyHeight;
        DrawErrorTag(graphics, RectF{(x - 1) * z, y * z, width * z, height * z}, z);
    }
}

void CInstCustom::DrawView(Graphics& graphics) {
    if (!(m_zoom > 0.0f) || !std::isfinite(m_zoom))
        return;
    GuiLockGuard lock(GetSynth(), GuiLockGuard::Wait);
    graphics.TranslateTransform(-m_viewX, -m_viewY);
    m_contents->Draw(graphics, m_zoom, {}, {}, nullptr);
    graphics.TranslateTransform(m_viewX, m_viewY);
}
