// The panel's part of the view chain: drawing, previews, mouse records, item
// queries, redraws and the window area.
#include <cmath>

#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/Link.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/gdiplus/GraphicsPath.h"

using namespace Gdiplus;

namespace {

// Rectangles no wider or higher than this are empty.
constexpr float kEmptyExtent = 1.1920929e-7f;
constexpr float kPlainZoom = 8.0f;

// Rectangles that do not meet give a negative extent: spans 0 to 4 and 6 to 10 yield width -2,
// which IsEmptyRect reports as empty.
RectF IntersectRects(const RectF& a, const RectF& b) {
    const float left = std::max(a.X, b.X);
    const float top = std::max(a.Y, b.Y);
    const float right = std::min(a.X + a.Width, b.X + b.Width);
    const float bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    return RectF{left, top, right - left, bottom - top};
}

// Written as negated comparisons so that a NaN extent counts as empty too.
bool IsEmptyRect(const RectF& rect) { return !(rect.Width > kEmptyExtent) || !(rect.Height > kEmptyExtent); }

// Restores the clip and the world transform a block changed.
class DrawStateScope {
public:
    explicit DrawStateScope(Graphics& graphics) : m_graphics(graphics) {
        m_graphics.GetClip(m_clip);
        m_graphics.GetTransform(m_transform);
    }
    ~DrawStateScope() {
        // The transform goes back first, so that the clip is set under the same transform it was
        // read under.
        m_graphics.SetTransform(m_transform);
        m_graphics.SetClip(m_clip, CombineModeReplace);
    }
    DrawStateScope(const DrawStateScope&) = delete;
    DrawStateScope& operator=(const DrawStateScope&) = delete;

private:
    Graphics& m_graphics;
    Region m_clip;
    Matrix m_transform;
};

}  // namespace

// ---------------------------------------------------------------------------
// Drawing.

void CInstModuleGui::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                              const RectF* area) {
    if (!m_drawFlag || m_outputs.empty())
        return;
    // Without an engine the id check is skipped, as RenderPreview then passes the constant 1 for
    // every drawing.
    if (GetSynth() != nullptr && !IsNewTriggerId(id, m_lastHandledId))
        return;
    const PanelRect rect = GetGuiRect();
    RectF panel{rect.x * zoom, rect.y * zoom, rect.width * zoom, rect.height * zoom};
    if (area != nullptr) {
        panel = IntersectRects(panel, *area);
        if (IsEmptyRect(panel))
            return;
    }
    // x and y are the pixel offset of the visible part. With a panel at x 10, width 4, zoom 8 and
    // offset 16, the panel spans 80 to 112 and the clip starts at 64.
    RectF clip{panel.X - x, panel.Y - y, panel.Width, panel.Height};
    // Off the plain zoom, anti-aliased edges reach a pixel beyond the rectangle.
    if (zoom != kPlainZoom)
        clip = RectF{clip.X - 1, clip.Y - 1, clip.Width + 2, clip.Height + 2};
    // One more pixel keeps the right and bottom border lines: 32 pixels become 33 at the plain
    // zoom, and 35 at others, where the clip also starts a pixel earlier.
    clip.Width += 1;
    clip.Height += 1;
    Region saved;
    graphics.GetClip(saved);
    // Intersecting keeps the contents inside the clip of an enclosing panel as well.
    graphics.SetClip(clip, CombineModeIntersect);
    // The offset as seen from the panel's own origin. In the example above it is 16 - 80 = -64, so
    // a component at 0 below draws at pixel 64.
    const float originX = x - rect.x * zoom;
    const float originY = y - rect.y * zoom;
    if (area != nullptr) {
        const RectF relative{area->X - rect.x * zoom, area->Y - rect.y * zoom, area->Width, area->Height};
        m_outputs[0]->L2R_Draw(id, graphics, zoom, originX, originY, &relative);
    } else {
        m_outputs[0]->L2R_Draw(id, graphics, zoom, originX, originY, nullptr);
    }
    graphics.SetClip(saved, CombineModeReplace);
}

// Needs at least one output, which DrawPanelPreview checks beforehand.
void CInstModuleGui::DrawContentsDirectly(float x, float y, Graphics& graphics, float zoom, const RectF* clip) {
    DrawStateScope state(graphics);
    const RectF box{x * zoom, y * zoom, m_inner.width * zoom, m_inner.height * zoom};
    // The clip is set before the translation because the box is still in the caller's coordinates.
    graphics.SetClip(box, CombineModeIntersect);
    graphics.TranslateTransform(box.X, box.Y);
    m_outputs[0]->L2R_Draw(NewTriggerId(), graphics, zoom, 0.0f, 0.0f, clip);
}

void CInstModuleGui::DrawPanelPreview(float x, float y, Graphics& graphics, float zoom, const RectF* clip,
                                      bool image) {
    // The negated comparison refuses NaN along with zero and negative zooms; infinity needs its
    // own test.
    if (m_outputs.empty() || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    if (!image || !RenderPreview(zoom)) {
        DrawContentsDirectly(x, y, graphics, zoom, clip);
        return;
    }
    graphics.DrawImage(*m_preview, x * zoom, y * zoom);
    CSynth* synth = GetSynth();
    if (RunMode.load() != 2 || synth == nullptr)
        return;
    CInstCustom* module = GetParent();
    // In this mode the image stays cached only for a module lying directly in the viewed one.
    CInstCustom* shown = synth->m_viewedModule;
    // The plug-in keeps no image of a panel it does not show.
    if (module == nullptr || module->GetParent() != shown)
        m_preview.reset();
}

// Draws at the plain origin into a new image. The first output is used without a check, so callers
// must make sure there is one.
bool CInstModuleGui::RenderPreview(float zoom) {
    CSynth* synth = GetSynth();
    // With previews switched off nothing is drawn anew; an image made earlier is still used.
    if (synth != nullptr && !synth->m_panelPreviews)
        return m_preview != nullptr;
    m_preview.reset();
    // Truncating and adding one leaves room for a partly covered last pixel: 3 units at zoom 2.5
    // make 7.5, hence 8 pixels. Doubles let the limits be tested before the conversion to int.
    const double width = std::trunc(double{zoom} * m_inner.width) + 1;
    const double height = std::trunc(double{zoom} * m_inner.height) + 1;
    // Both limits matter: 16384 by 4096 is just allowed, while 16384 by 16384 passes the side
    // limit but has too many pixels. The negated test also refuses NaN.
    if (!(width >= 1 && height >= 1) || width > kMaxPreviewSide || height > kMaxPreviewSide ||
        width * height > static_cast<double>(kMaxPreviewPixels))
        return false;
    m_preview = std::make_unique<Bitmap>(static_cast<int>(width), static_cast<int>(height), PixelFormat32bppPARGB);
    // A failed bitmap is dropped at once, so that m_preview never holds an image that cannot be
    // drawn into.
    if (m_preview->GetLastStatus() != Ok) {
        m_preview.reset();
        return false;
    }
    Graphics graphics(*m_preview);
    SmoothingScope smoothing(graphics, false);
    graphics.SetClip(RectF{0, 0, zoom * m_inner.width, zoom * m_inner.height});
    m_outputs[0]->L2R_Draw(synth != nullptr ? NewTriggerId() : 1, graphics, zoom, 0.0f, 0.0f, nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// Mouse and item queries.

void CInstModuleGui::OnGuiMouse(GuiMouseEvent* event) {
    if (event == nullptr || m_outputs.empty())
        return;
    // Set before the hover test, so even a move that goes no further makes this the current panel,
    // which R2L_GetWndArea and IsCurrentPanelArea rely on.
    if (CSynth* synth = GetSynth())
        synth->m_currentPanel = this;
    if (event->kind == GuiMouseEvent::kMove && !IsHoverEnabled())
        return;
    const CInstCustom* module = GetParent();
    // Turns the position into panel coordinates: with the module at 20 and the inner x at 1, an
    // event at 23 arrives below as 2. The shift is kept in locals, so the same amount is added
    // back even if a handler moves the panel.
    const float dx = (module != nullptr ? module->m_x : 0) + m_inner.x;
    const float dy = (module != nullptr ? module->m_y : 0) + m_inner.y;
    event->x -= dx;
    event->y -= dy;
    m_outputs[0]->L2R_Mouse(NewTriggerId(), event);
    event->x += dx;
    event->y += dy;
}

void CInstModuleGui::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    // The id check comes last, so a hidden panel or one without an output does not reach it.
    if (event == nullptr || !m_drawFlag || m_outputs.empty() || !IsNewTriggerId(id, m_lastHandledId))
        return;
    // A copy, because a handler below may move the panel before the shift is undone.
    const PanelRect rect = GetGuiRect();
    event->x -= rect.x;
    event->y -= rect.y;
    switch (event->kind) {
        case GuiMouseEvent::kMove:
            if (IsHoverEnabled())
                m_outputs[0]->L2R_Mouse(id, event);
            break;
        case GuiMouseEvent::kLeftUpCaptured:
        case GuiMouseEvent::kMoveCaptured:
            // Captured events go only to the link that asked for the capture, wherever the pointer
            // is, so a drag can go on outside the panel.
            if (m_captureLink != nullptr)
                m_captureLink->L2R_Mouse(id, event);
            break;
        // No bounds test here: a drag that has left the panel must still be heard below, or a
        // component could not end its drag state.
        case GuiMouseEvent::kFileDragOver:
        case GuiMouseEvent::kFileDragLeave:
            m_outputs[0]->L2R_Mouse(id, event);
            break;
        default:
            // Left and top edges count as inside, right and bottom do not: in a panel 4 wide, 3.9
            // is passed on and 4 is not.
            if (event->x >= 0 && event->x < m_inner.width && event->y >= 0 && event->y < m_inner.height)
                m_outputs[0]->L2R_Mouse(id, event);
            break;
    }
    event->x += rect.x;
    event->y += rect.y;
}

MousePositionInfo* CInstModuleGui::L2R_GetMousePositionInfo(uint32_t id, const PointF& point, int) {
    if (!m_drawFlag || m_outputs.empty() || !IsNewTriggerId(id, m_lastHandledId))
        return nullptr;
    const PanelRect rect = GetGuiRect();
    return AskBelow(id, PointF{point.X - rect.x, point.Y - rect.y});
}

// Takes a point already relative to the panel. Unlike in L2R_Mouse, points exactly on the right
// and bottom edges are still asked about.
MousePositionInfo* CInstModuleGui::AskBelow(uint32_t id, const PointF& point) {
    if (point.X < 0 || point.X > m_inner.width || point.Y < 0 || point.Y > m_inner.height)
        return nullptr;
    return m_outputs[0]->L2R_GetMousePositionInfo(id, point);
}

// Tests against the panel's place on its module, so the point must be relative to the module and
// not to the panel.
bool CInstModuleGui::HitTestGui(const PointF& point) {
    return m_inner.x <= point.X && point.X < m_inner.x + m_inner.width && m_inner.y <= point.Y &&
           point.Y < m_inner.y + m_inner.height;
}

void CInstModuleGui::R2L_CaptureMouse(uint32_t id, CLink* link, int) {
    // Each panel on the way up remembers its own link, so captured events can come back down the
    // same path. ForgetLink must clear it when the link goes away.
    m_captureLink = link;
    if (!m_inputs.empty())
        m_inputs[0]->R2L_CaptureMouse(id);
}

void CInstModuleGui::R2L_ReleaseMouse(uint32_t id, int) {
    m_captureLink = nullptr;
    if (!m_inputs.empty())
        m_inputs[0]->R2L_ReleaseMouse(id);
}

void CInstModuleGui::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    if (!IsNewTriggerId(id, m_lastHandledId) || !m_drawFlag)
        return;
    // The panel reports itself and does not ask below, so items nested in it stay out of the list.
    // The reference is a member that each query refills.
    m_itemRef.m_panel = this;
    m_itemRef.m_chain.clear();
    items.push_back(&m_itemRef);
}

// m_drawFlag is not consulted, so wireless outputs below a hidden panel are found too.
void CInstModuleGui::L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outputs, int) {
    if (!IsNewTriggerId(id, m_lastHandledId) || m_outputs.empty())
        return;
    m_outputs[0]->L2R_GetWirelessOuts(id, outputs);
}

// ---------------------------------------------------------------------------
// Redraws, areas and the window.

void CInstModuleGui::R2L_Redraw(uint32_t id, int pin) {
    R2L_RedrawArea(id, RectF{0, 0, m_inner.width, m_inner.height}, pin);
}

// A redraw takes two routes: up the view input to an enclosing panel, and to the schematic if the
// module shows this panel there. For an area at x 2, a position of 10 sends 12 upward, while an
// inner x of 1 sends 3 to the module.
void CInstModuleGui::R2L_RedrawArea(uint32_t id, const RectF& area, int) {
    CSynth* synth = GetSynth();
    if (synth == nullptr || IsEmptyRect(area))
        return;
    if (m_drawFlag && !m_inputs.empty())
        m_inputs[0]->R2L_RedrawArea(id, RectF{area.X + m_positionX, area.Y + m_positionY, area.Width, area.Height});
    CInstCustom* module = GetParent();
    // The module's parent is tested for null first; otherwise a top-level module would match when
    // no module is viewed. The panel must also be the one its module shows.
    if (synth->m_schematicWindow == nullptr || module == nullptr || module->GetParent() == nullptr ||
        module->GetParent() != synth->m_viewedModule || synth->m_initDepth != 0 || module->m_currentGui != this)
        return;
    synth->AddRedrawArea(module, RectF{area.X + m_inner.x, area.Y + m_inner.y, area.Width, area.Height}, true);
}

RectF* CInstModuleGui::R2L_GetViewArea(uint32_t, int) {
    // The result points to a member that the next call rewrites, so callers should read it
    // straight away.
    m_viewRect = RectF{m_positionX, m_positionY, m_inner.width, m_inner.height};
    return &m_viewRect;
}

bool IsCurrentPanelArea(CSynth* synth, CSchematicControlArea* area) {
    // Without a current panel no answer can be its own: nothing is read.
    return synth != nullptr && synth->m_currentPanel != nullptr && area != nullptr &&
           area->GetOwner() != nullptr && static_cast<CInst*>(area->GetOwner()) == synth->m_currentPanel;
}

CSchematicControlArea* CInstModuleGui::R2L_GetWndArea(uint32_t id, const RectF* area, float zoom, int) {
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return nullptr;
    const RectF asked = area != nullptr ? *area : RectF{};
    // Enclosing panels are asked first, with the area moved into their coordinates. The current
    // panel skips this and answers for itself, since the mouse event came through it.
    if (synth->m_currentPanel != this && !m_inputs.empty()) {
        const RectF moved{asked.X + m_positionX, asked.Y + m_positionY, asked.Width, asked.Height};
        if (CSchematicControlArea* answer = m_inputs[0]->R2L_GetWndArea(id, &moved, zoom))
            return answer;
    }
    CInstCustom* module = GetParent();
    CInstCustom* shown = synth->m_viewedModule;
    if (synth->m_schematicWindow == nullptr || module == nullptr || shown == nullptr || module->GetParent() != shown)
        return nullptr;
    const float z = shown->m_zoom;
    // From panel units to window pixels: asked x 2, module at 20 and inner x 1 make 23; at zoom 8
    // that is 184, and a view offset of 24 leaves 160.
    const RectF window{(asked.X + module->m_x + m_inner.x) * z - shown->m_viewX,
                       (asked.Y + module->m_y + m_inner.y) * z - shown->m_viewY, asked.Width * z, asked.Height * z};
    // The one area object is reused, so each answer replaces the rectangle, zoom and parent of the
    // one before.
    m_windowArea.SetParent(synth->GetSchematicControlParent());
    m_windowArea.SetRect(window);
    // The scale factor the caller gave (1 from the controls); the rectangle
    // is in the shown module's pixels already.
    m_windowArea.SetZoom(zoom);
    return &m_windowArea;
}

// ---------------------------------------------------------------------------
// Geometry that follows the parent.

void CInstModuleGui::SetGuiRect(bool anchor, const PanelRect& rect) {
    const bool framed = IsFramed();
    m_positionX = rect.x;
    m_positionY = rect.y;
    m_inner.width = rect.width;
    m_inner.height = rect.height;
    // The box grows outward from the inner rectangle: framed, an inner x of 1 and a width of 4
    // give a box 8 wide.
    m_boxWidth = m_inner.x + rect.width + (framed ? 3.0f : 1.0f);
    m_boxHeight = m_inner.y + rect.height + (framed ? 1.0f : 0.0f);
    // Cleared so that fitting cannot stretch the new size by old bits; they are worked out again
    // once the layout has settled.
    m_snap.m_bits = 0;
    CInstCustom* module = GetParent();
    if (module != nullptr && module->m_currentGui == this)
        module->UpdateGuiLayout();
    else
        FitInnerRect();
    RecomputeSnapFlags();
    // With anchor set, only the reference for following the parent is renewed; the redraw and the
    // resize notice are skipped.
    if (anchor) {
        UpdateAnchor();
        return;
    }
    // The engine passes a root panel's new size on to the host's window.
    if (CSynth* synth = GetSynth()) {
        synth->RedrawSchematic(module, false, nullptr, false, false);
        synth->OnFrontPanelResized(this);
    }
}

void CInstModuleGui::SetEdgeAlignment(bool anchor, uint8_t bits, bool on) {
    if (on)
        m_alignment.m_bits = static_cast<uint8_t>(m_alignment.m_bits | (bits & 0x0F));
    else
        m_alignment.m_bits = static_cast<uint8_t>(m_alignment.m_bits & ~bits);
    if (anchor)
        UpdateAnchor();
}

// Stores the position relative to the parent's right and bottom edges: x 80 in a parent 100 wide
// is kept as -20. Without a parent area there is no anchor, and L2R_ViewAreaChanged then leaves
// the panel alone.
void CInstModuleGui::UpdateAnchor() {
    m_anchor.reset();
    if (m_inputs.empty())
        return;
    const RectF* parent = m_inputs[0]->R2L_GetViewArea(NewTriggerId());
    if (parent == nullptr)
        return;
    m_anchor = std::make_unique<PanelRect>(
        PanelRect{m_positionX - parent->Width, m_positionY - parent->Height, m_inner.width, m_inner.height});
}

namespace {

// One axis of following the parent: bit "near" is the left (top) edge, "far"
// the right (bottom) one.
void FollowAxis(bool nearEdge, bool farEdge, float parentSize, float anchorPos, float anchorSize, float& pos,
                float& size) {
    // A set bit ties that edge to the parent's far side. Take x 80, width 10 and anchor -20, with
    // the parent growing from 100 to 120: both bits move the panel to 100 and keep its width; with
    // neither bit nothing changes.
    if (nearEdge && farEdge) {
        pos = parentSize + anchorPos;
    } else if (nearEdge) {
        // Only the start moves and the end stays. In the same example the start would pass the end
        // at 90, so the size stops at 1 and the position at 89.
        const float end = pos + size;
        size = std::max(end - (parentSize + anchorPos), 1.0f);
        pos = end - size;
    } else if (farEdge) {
        // Only the end moves: -20 + 10 + 120 - 80 gives a width of 30.
        size = std::max(anchorPos + anchorSize + parentSize - pos, 1.0f);
    }
}

}  // namespace

void CInstModuleGui::L2R_ViewAreaChanged(uint32_t id, int) {
    if (!m_anchor || m_inputs.empty())
        return;
    const RectF* parent = m_inputs[0]->R2L_GetViewArea(id);
    if (parent == nullptr)
        return;
    const PanelRect before = GetGuiRect();
    PanelRect after = before;
    const uint8_t bits = m_alignment.m_bits;
    FollowAxis(bits & 1, bits & 4, parent->Width, m_anchor->x, m_anchor->width, after.x, after.width);
    FollowAxis(bits & 2, bits & 8, parent->Height, m_anchor->y, m_anchor->height, after.y, after.height);
    // Acting only on a real change avoids needless layout and redraws. The anchor is deliberately
    // not renewed, so a panel squeezed to the minimum size regains its width when the parent grows
    // again.
    if (after.x != before.x || after.y != before.y || after.width != before.width || after.height != before.height)
        SetGuiRect(false, after);
}
