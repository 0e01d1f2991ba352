// The schematic window's gestures in the authoring view: panning, moving
// the selection (with auto-linking), dragging link ends, bending links,
// rubber bands and resizing. While a gesture runs the schematic is changed
// only for the time being; its release records at most one edit.
#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/SchematicActions.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr float kSheetUnits = 1024.0f;

bool Held(unsigned flags, unsigned bit) { return (flags & bit) != 0; }

bool LeftAltDown() { return (GetKeyState(VK_LMENU) & 0x8000) != 0; }

RectF Normalised(const PointF& a, const PointF& b) {
    return RectF{std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(b.X - a.X), std::fabs(b.Y - a.Y)};
}

// The smallest rectangle holding both; an empty one adds nothing.
RectF Joined(const RectF& a, const RectF& b) {
    if (!(a.Width > 0 && a.Height > 0))
        return b;
    if (!(b.Width > 0 && b.Height > 0))
        return a;
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    return RectF{left, top, std::max(a.X + a.Width, b.X + b.Width) - left, std::max(a.Y + a.Height, b.Y + b.Height) - top};
}

// The travel along one axis that keeps [low, high] inside [0, limit].
float LimitTravel(float travel, float low, float high, float limit) {
    travel = std::min(travel, limit - high);
    return std::max(travel, -low);
}

int GesturesTruncatedUnits(float pixels, float zoom) { return static_cast<int>(std::trunc(pixels / zoom)); }

}  // namespace

bool CSchematicWnd::BeginGesture(unsigned flags, int x, int y) {
    if (IsFrontPanelMode() || !IsAuthoringRunMode() || m_dragMode != 0)
        return false;
    if (!m_schematicEditing && !m_panelEditing)
        return false;
    const float zoom = m_modifier.GetZoom();
    if (m_modifier.GetShownModule() == nullptr || !(zoom > 0.0f) || !std::isfinite(zoom))
        return false;
    const PointF sheet = SheetPoint(x, y);
    m_gesture = GestureState{};
    m_gesture.press = sheet;
    m_gesture.last = sheet;
    if (m_schematicEditing && LeftAltDown()) {
        m_gesture.panPreviousMode = m_dragMode;
        m_gesture.panFrom = POINT{x, y};
        m_dragMode = 1;
        BuildSheetSnapshot();
        return true;
    }
    const bool shift = Held(flags, MK_SHIFT);
    CInstHandle hit;
    if (!m_modifier.HitTest(sheet, hit)) {
        if (PressOnLink(flags, sheet, true))
            return true;
        if (!shift && !m_modifier.GetSelection().empty()) {
            m_modifier.ClearSelection(true);
            Repaint();
        }
        // Each step repaints only the band's area over this base layer.
        RebuildBackBuffer();
        m_gesture.savedSelection = m_modifier.GetSelection();
        m_gesture.band = RectF{sheet.X, sheet.Y, 0, 0};
        m_gesture.bandShift = shift;
        m_captureTarget = nullptr;
        m_dragMode = 5;
        return true;
    }
    const bool onGrip = hit.IsOnResizeGrip(sheet, zoom);
    if (!onGrip && m_schematicEditing && StartLinkGesture(hit, sheet))
        return true;
    if (!onGrip && !m_modifier.IsSelected(hit) && PressOnLink(flags, sheet, false))
        return true;
    // A press on a label renames; it leaves the selection as it is.
    const int label = LabelAt(hit, sheet, Held(flags, MK_CONTROL));
    if (label == kNoLabel) {
        if (shift) {
            m_modifier.SetSelected(hit, false);
            Repaint();
        } else if (!m_modifier.IsSelected(hit)) {
            m_modifier.ClearSelection(true);
            m_modifier.AddToSelection(hit);
            Repaint();
        }
    }
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (!m_schematicEditing)
        return true;
    if (onGrip && selection.size() == 1) {
        m_gesture.resized = hit;
        m_gesture.resizeBefore = hit.GetGridRect();
        m_gesture.resizePrevious = m_gesture.press;
        m_dragMode = 6;
        return true;
    }
    if (label != kNoLabel) {
        StartRename(hit, label);
        return true;
    }
    if (hit.IsOnPanelToggle(sheet, zoom)) {
        TogglePropertiesPanels(hit, Held(flags, MK_CONTROL));
        return true;
    }
    if (selection.empty())
        return true;
    // The base layer without the selection, reused by every move.
    RebuildBackBuffer();
    m_modifier.SetNavigatorTracking(false);
    m_gesture.dragList = selection;
    m_gesture.pressBounds = m_modifier.GetBounds(selection, false, true, false);
    m_gesture.moveStarted = false;
    MarkDraggedModules(true);
    m_dragMode = 2;
    if (m_gesture.dragList.size() == 1)
        UpdateMoveProposals();
    return true;
}

bool CSchematicWnd::StartLinkGesture(const CInstHandle& component, const PointF& sheet) {
    const float zoom = m_modifier.GetZoom();
    const int pin = component.GetPinAt(sheet, zoom);
    if (pin < 0)
        return false;
    if (component.IsOutputIndex(pin)) {
        m_gesture.source = component;
        m_gesture.sourcePin = pin;
        m_gesture.pulledLink = false;
    } else {
        if (!component.IsInputLinked(pin))
            return false;
        const CLinkHandle top = component.GetLastLink(pin);
        if (top.IsEmpty())
            return false;
        m_gesture.source = top.GetStartHandle();
        m_gesture.sourcePin = top.GetStartPin();
        m_gesture.pulledLink = true;
    }
    m_gesture.pressed = component;
    m_gesture.pressedPin = pin;
    m_gesture.fixedEnd = m_gesture.source.GetPinPosition(m_gesture.sourcePin, zoom);
    m_gesture.moveEnd = sheet;
    m_gesture.canLink = false;
    DropLinkPreview();
    if (m_rebuild)
        RebuildBackBuffer();
    m_toolTip.Hide();
    m_dragMode = 3;
    return true;
}

bool CSchematicWnd::PressOnLink(unsigned flags, const PointF& sheet, bool ctrlShiftBends) {
    if (!m_schematicEditing)
        return false;
    const float zoom = m_modifier.GetZoom();
    CLinkHandle link;
    for (const CLinkHandle& candidate : m_modifier.GetModuleLinks()) {
        if (candidate.HitTest(sheet, zoom)) {
            link = candidate;
            break;
        }
    }
    if (link.IsEmpty())
        return false;
    const bool ctrl = Held(flags, MK_CONTROL);
    const bool shift = Held(flags, MK_SHIFT);
    if (ctrl && !shift) {
        PerformAction(new CActionDeleteLink(&m_modifier, link.GetStartHandle(), link.GetStartPin(),
                                            link.GetEndHandle(), link.GetEndPin()));
        Repaint();
        return true;
    }
    if (shift && !ctrl) {
        // Straightening: the bend points go, as one edit.
        std::vector<PointF> before = link.GetBendPoints(zoom);
        if (!before.empty()) {
            std::vector<PointF> after;
            PerformAction(new CActionChangeLinkPoints(&m_modifier, link, before, after));
            Repaint();
        }
        return true;
    }
    if (ctrl && shift && !ctrlShiftBends)
        return false;
    if (m_rebuild)
        RebuildBackBuffer();
    m_modifier.ClearSelection(true);
    m_gesture.bentLink = link;
    m_gesture.bendBefore = link.GetBendPoints(zoom);
    PointF at{0, 0};
    int index = link.HitBendPoint(sheet, zoom / 2.0f, zoom, at);
    if (index < 0)
        index = link.AddBendPoint(sheet, zoom);
    m_gesture.bendIndex = index;
    m_dragMode = 4;
    Repaint();
    return true;
}

void CSchematicWnd::ContinueGesture(unsigned flags, int x, int y) {
    const PointF sheet = SheetPoint(x, y);
    switch (m_dragMode) {
        case 1: {
            const PointF delta{static_cast<float>(m_gesture.panFrom.x - x),
                               static_cast<float>(m_gesture.panFrom.y - y)};
            const RectF client = ClientRect();
            const float extent = kSheetUnits * m_modifier.GetZoom();
            m_modifier.ScrollClamped(
                PointF{client.Width > extent ? 0.0f : delta.X, client.Height > extent ? 0.0f : delta.Y});
            m_gesture.panFrom = POINT{x, y};
            Repaint();
            m_modifier.RefreshNavigator(true);
            break;
        }
        case 2:
            if (!MoveOverToolbox(x, y))
                ContinueMove(sheet);
            break;
        case 3:
            ContinueLinkDrag(flags, sheet);
            break;
        case 4:
            if (m_gesture.bendIndex >= 0) {
                m_gesture.bentLink.MoveBendPoint(m_gesture.bendIndex, sheet, m_modifier.GetZoom());
                Repaint();
            }
            break;
        case 5:
            ContinueBand(sheet);
            break;
        case 6:
            ContinueResize(sheet);
            break;
        case 7:
        case 8:
        case 11:
        case 12:
            ContinuePanelGesture(flags, sheet);
            break;
        default:
            break;
    }
    m_gesture.last = sheet;
}

// At a zoom of at most 4 the whole sheet (and a grid step of margin) is
// drawn once; every pan step then only copies the visible part of it.
void CSchematicWnd::BuildSheetSnapshot() {
    const float zoom = m_modifier.GetZoom();
    if (m_sheetSnapshot || !(zoom > 0.0f) || zoom > 4.0f)
        return;
    const int side = static_cast<int>(std::ceil((kSheetUnits + 2.0f) * zoom));
    auto snapshot = std::make_unique<Gdiplus::Bitmap>(side, side, Gdiplus::PixelFormat32bppPARGB);
    if (snapshot->GetLastStatus() != Gdiplus::Ok)
        return;
    {
        Gdiplus::Graphics graphics(*snapshot);
        GuiLockGuard lock(GetEngine(), GuiLockGuard::Wait);
        m_modifier.DrawWholeSheet(graphics, true);
    }
    m_sheetSnapshot = std::move(snapshot);
}

// Dragged modules show no sync marker and count no synchronised copies.
void CSchematicWnd::MarkDraggedModules(bool dragged) {
    for (const CInstHandle& component : m_gesture.dragList)
        if (component.IsModule())
            static_cast<CInstCustom*>(component.Get())->m_pressed = dragged;
}

void CSchematicWnd::ContinueMove(const PointF& sheet) {
    if (sheet.X == m_gesture.last.X && sheet.Y == m_gesture.last.Y)
        return;
    const float zoom = m_modifier.GetZoom();
    const RectF& bounds = m_gesture.pressBounds;
    const float limit = kSheetUnits * zoom;
    const float dx = LimitTravel(sheet.X - m_gesture.press.X, bounds.X, bounds.X + bounds.Width, limit);
    const float dy = LimitTravel(sheet.Y - m_gesture.press.Y, bounds.Y, bounds.Y + bounds.Height, limit);
    const int unitsX = GesturesTruncatedUnits(dx, zoom);
    const int unitsY = GesturesTruncatedUnits(dy, zoom);
    if (unitsX == m_gesture.unitsX && unitsY == m_gesture.unitsY)
        return;
    const RectF before = m_modifier.GetSelectionArea(true);
    m_modifier.MoveComponentsByUnits(m_gesture.dragList, unitsX - m_gesture.unitsX, unitsY - m_gesture.unitsY);
    m_gesture.unitsX = unitsX;
    m_gesture.unitsY = unitsY;
    m_gesture.moveStarted = true;
    if (m_gesture.dragList.size() == 1)
        UpdateMoveProposals();
    // Only the moving layer is drawn again: the union of where it was and is.
    const RectF after = m_modifier.GetSelectionArea(true);
    const PointF origin = m_modifier.GetViewOrigin();
    const RectF client = ClientRect();
    const float left = std::max(std::min(before.X, after.X) - origin.X, 0.0f);
    const float top = std::max(std::min(before.Y, after.Y) - origin.Y, 0.0f);
    const float right = std::min(std::max(before.X + before.Width, after.X + after.Width) - origin.X, client.Width);
    const float bottom = std::min(std::max(before.Y + before.Height, after.Y + after.Height) - origin.Y, client.Height);
    if (!(right > left && bottom > top))
        return;
    const int x = static_cast<int>(std::floor(left));
    const int y = static_cast<int>(std::floor(top));
    RepaintArea(Gdiplus::Rect{x, y, static_cast<int>(std::ceil(right)) - x, static_cast<int>(std::ceil(bottom)) - y});
}

void CSchematicWnd::UpdateMoveProposals() {
    const Preferences& preferences = GetPreferences();
    if (!preferences.m_enableAutoLink)
        return;
    std::vector<LinkProposal> proposals = m_modifier.FindAutoLinks(m_gesture.dragList);
    if (preferences.m_autoComplete) {
        m_blinkCount = 0;
        StartProposalTimer(kProposalDelayTimer, static_cast<uint32_t>(std::max(0, preferences.m_completeDelay)));
    }
    if (proposals != m_shownProposals) {
        RepaintProposals();
        m_shownProposals = std::move(proposals);
        RepaintProposals();
    }
}

void CSchematicWnd::MakeProposedLinksNow() {
    if (m_dragMode != 2 || !m_schematicEditing)
        return;
    KillWindowTimer(m_proposalTimerId);
    CommitProposals();
}

void CSchematicWnd::UndoDoneLinks() {
    for (auto it = m_gesture.doneLinks.rbegin(); it != m_gesture.doneLinks.rend(); ++it) {
        (*it)->Undo();
        delete *it;
    }
    m_gesture.doneLinks.clear();
}

void CSchematicWnd::EndMove(const PointF& sheet, bool overToolbox) {
    if (overToolbox) {
        m_modifier.MoveComponentsByUnits(m_gesture.dragList, -m_gesture.unitsX, -m_gesture.unitsY);
        m_gesture.unitsX = 0;
        m_gesture.unitsY = 0;
    } else {
        ContinueMove(sheet);
    }
    EndDragImage();
    const float zoom = m_modifier.GetZoom();
    const int unitsX = m_gesture.unitsX;
    const int unitsY = m_gesture.unitsY;
    std::vector<LinkProposal> links = std::move(m_gesture.doneProposals);
    m_gesture.doneProposals.clear();
    UndoDoneLinks();
    m_modifier.MoveComponentsByUnits(m_gesture.dragList, -unitsX, -unitsY);
    m_gesture.unitsX = 0;
    m_gesture.unitsY = 0;
    m_dragMode = 0;
    if (unitsX != 0 || unitsY != 0)
        PerformAction(new CActionOffsetSelected(&m_modifier, static_cast<float>(unitsX) * zoom,
                                                static_cast<float>(unitsY) * zoom));
    bool joined = false;
    for (const LinkProposal& link : links) {
        PerformAction(
            new CActionCreateNewLink(&m_modifier, link.source, link.sourcePin, link.target, link.targetPin, joined));
        joined = true;
    }
    if (overToolbox && m_toolbox != nullptr)
        m_toolbox->AddToToolbox(m_gesture.dragList);
    MarkDraggedModules(false);
    m_gesture.dragList.clear();
    m_modifier.SetNavigatorTracking(true);
}

void CSchematicWnd::ContinueLinkDrag(unsigned flags, const PointF& sheet) {
    const float zoom = m_modifier.GetZoom();
    m_gesture.moveEnd = sheet;
    m_gesture.canLink = true;
    CInstHandle over;
    bool onPin = false;
    if (m_modifier.HitTest(sheet, over)) {
        const int pin = over.GetPinAt(sheet, zoom);
        onPin = pin >= 0;
        if (pin >= 0 && over.IsInputIndex(pin)) {
            const bool samePin = over == m_gesture.pressed && pin == m_gesture.pressedPin;
            const CInstHandle& source = m_gesture.source;
            const bool duplicate = !samePin && over.FindLinkPosFrom(pin, source, m_gesture.sourcePin) >= 0;
            if (!duplicate && m_modifier.CanLink(source, m_gesture.sourcePin, over, pin))
                m_gesture.moveEnd = over.GetPinPosition(pin, zoom);
            else
                m_gesture.canLink = false;
        } else if (pin >= 0) {
            m_gesture.canLink = false;
        }
    }
    UpdateLinkPreview(onPin);
    // The pressed component went away (deleted, or taken out of its module):
    // the drag ends here as a release would.
    CInstCustom* home = m_gesture.pressed.IsEmpty() ? nullptr : m_gesture.pressed.Get()->GetParent();
    const bool gone = home == nullptr || !home->GetContents().Contains(m_gesture.pressed.Get());
    if (gone) {
        m_gesture.last = sheet;
        EndLinkDrag(flags);
        Repaint();
        return;
    }
    Repaint();
}

void CSchematicWnd::EndLinkDrag(unsigned flags) {
    m_dragMode = 0;
    DropLinkPreview();
    const float zoom = m_modifier.GetZoom();
    const PointF at = m_gesture.last;
    const bool ctrl = Held(flags, MK_CONTROL);
    const GestureState& g = m_gesture;
    if (g.canLink && !g.source.IsEmpty() && !g.pressed.IsEmpty()) {
        CInstHandle over;
        int pin = -1;
        if (m_modifier.HitTest(at, over))
            pin = over.GetPinAt(at, zoom);
        const bool onInput = pin >= 0 && over.IsInputIndex(pin);
        const int sourceType = g.source.GetPinType(g.sourcePin);
        if (!g.pulledLink) {
            if (onInput) {
                PerformAction(new CActionCreateNewLink(&m_modifier, g.source, g.sourcePin, over, pin));
            } else if (pin < 0 && ctrl) {
                CInstHandle made;
                int input = -1;
                CreateForPinType(at, zoom, sourceType, made, input);
                if (input >= 0)
                    PerformAction(new CActionCreateNewLink(&m_modifier, g.source, g.sourcePin, made, input));
            }
        } else if (onInput && over == g.pressed && pin == g.pressedPin) {
            PerformAction(new CActionMoveLinkPos(&m_modifier, g.pressed, pin, -1, 0));
        } else if (onInput) {
            PerformAction(new CActionMoveLink(&m_modifier, g.pressed, g.pressedPin, over, pin));
        } else if (pin < 0) {
            CInstHandle made;
            int input = -1;
            if (ctrl)
                CreateForPinType(at, zoom, sourceType, made, input);
            if (input >= 0)
                PerformAction(new CActionMoveLink(&m_modifier, g.pressed, g.pressedPin, made, input));
            else
                PerformAction(new CActionDeleteTopLink(&m_modifier, g.pressed, g.pressedPin));
        }
    }
    m_gesture.pressed = CInstHandle();
    m_gesture.source = CInstHandle();
    EndReadouts();
}

void CSchematicWnd::ContinueBand(const PointF& sheet) {
    GuiLockGuard lock(GetEngine(), GuiLockGuard::Wait);
    const RectF before = BandStepArea();
    const PointF& from = m_gesture.press;
    m_gesture.band = RectF{from.X, from.Y, sheet.X - from.X, sheet.Y - from.Y};
    m_modifier.ClearSelection(false);
    for (const CInstHandle& component : m_gesture.savedSelection)
        m_modifier.AddToSelection(component);
    const RectF area = Normalised(from, sheet);
    const bool keep = m_gesture.bandShift;
    const bool enclosing = m_gesture.band.Width >= 0.0f;
    m_gesture.bandList = m_modifier.ComponentsInRect(area, enclosing);
    if (enclosing)
        m_modifier.SelectInRect(area, keep);
    else
        m_modifier.SelectTouchingRect(area, keep);
    const RECT repaint = RoundedViewRect(Joined(before, BandStepArea()));
    RepaintArea(Gdiplus::Rect{repaint.left, repaint.top, repaint.right - repaint.left, repaint.bottom - repaint.top});
}

// What one band step can change: the band with its pen, and the selection.
RectF CSchematicWnd::BandStepArea() const {
    RectF band = Normalised(m_gesture.press, PointF{m_gesture.press.X + m_gesture.band.Width,
                                                    m_gesture.press.Y + m_gesture.band.Height});
    band = RectF{band.X - 2, band.Y - 2, band.Width + 4, band.Height + 4};
    return Joined(band, m_modifier.GetSelectionArea(true));
}

// Each move resizes by the grid steps between the previous and the current
// point. Growing waits while the pointer is still inside the symbol on that
// axis: a pointer that went past the smallest size grows the symbol again
// only from its edge on.
void CSchematicWnd::ContinueResize(const PointF& sheet) {
    const float zoom = m_modifier.GetZoom();
    if (m_gesture.resized.IsEmpty() || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    const RectF now = m_gesture.resized.GetScaledGridRect(zoom);
    const PointF previous = m_gesture.resizePrevious;
    // Growing counts from the edge, less the half square the grip lies inside it.
    auto step = [zoom](float pointer, float from, float edge) {
        if (pointer <= from)
            return std::round(pointer / zoom) - std::round(from / zoom);
        if (pointer < edge)
            return 0.0f;
        return std::round(pointer / zoom) - std::round(std::max(from, edge - zoom / 2) / zoom);
    };
    const float dx = step(sheet.X, previous.X, now.X + now.Width);
    const float dy = step(sheet.Y, previous.Y, now.Y + now.Height);
    m_gesture.resizePrevious = sheet;
    if (dx == 0.0f && dy == 0.0f)
        return;
    const GridRect before = m_gesture.resized.GetGridRect();
    m_gesture.resized.ResizeBy(dx, dy);
    if (m_gesture.resized.GetGridRect() == before)
        return;
    Repaint();
}

void CSchematicWnd::EndGesture(unsigned flags, int x, int y) {
    const PointF sheet = SheetPoint(x, y);
    switch (m_dragMode) {
        case 1: {
            m_dragMode = m_gesture.panPreviousMode;
            m_sheetSnapshot.reset();
            const PointF origin = m_modifier.GetViewOrigin();
            m_modifier.SetViewOrigin(PointF{std::round(origin.X), std::round(origin.Y)});
            break;
        }
        case 2:
            EndMove(sheet, IsOverToolboxItems(x, y) && DragListHasModule());
            break;
        case 3:
            ContinueGesture(flags, x, y);
            // The last step may have ended the drag already.
            if (m_dragMode == 3)
                EndLinkDrag(flags);
            break;
        case 4: {
            m_dragMode = 0;
            CLinkHandle link = m_gesture.bentLink;
            const float zoom = m_modifier.GetZoom();
            std::vector<PointF> after = link.GetBendPoints(zoom);
            std::vector<PointF> before = m_gesture.bendBefore;
            if (after != before) {
                std::vector<PointF> restore = before;
                link.SetBendPoints(restore, zoom);
                PerformAction(new CActionChangeLinkPoints(&m_modifier, link, before, after));
            }
            m_gesture.bendIndex = -1;
            m_gesture.bentLink = CLinkHandle();
            break;
        }
        case 5:
            ContinueBand(sheet);
            m_gesture.band = RectF{0, 0, 0, 0};
            m_gesture.savedSelection.clear();
            m_gesture.bandList.clear();
            m_dragMode = 0;
            break;
        case 6: {
            ContinueResize(sheet);
            m_dragMode = 0;
            const GridRect before = m_gesture.resizeBefore;
            const GridRect after = m_gesture.resized.GetGridRect();
            if (!(before == after)) {
                GridRect restore = before;
                m_gesture.resized.SetGridSize(restore);
                PerformAction(new CActionResizeSelected(&m_modifier, before, after));
                m_modifier.RefreshNavigator(true);
            }
            m_gesture.resized = CInstHandle();
            break;
        }
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            EndPanelGesture(flags, sheet);
            break;
        default:
            return;
    }
    if (m_dragMode == 0) {
        KillWindowTimer(m_proposalTimerId);
        m_shownProposals.clear();
    }
    Repaint();
}

void CSchematicWnd::CancelGesture() {
    switch (m_dragMode) {
        case 1:
            EndGesture(0, m_gesture.panFrom.x, m_gesture.panFrom.y);
            return;
        case 2:
            m_gesture.doneProposals.clear();
            UndoDoneLinks();
            m_modifier.MoveComponentsByUnits(m_gesture.dragList, -m_gesture.unitsX, -m_gesture.unitsY);
            MarkDraggedModules(false);
            m_gesture.dragList.clear();
            m_modifier.SetNavigatorTracking(true);
            EndDragImage();
            break;
        case 4:
            if (!m_gesture.bentLink.IsEmpty()) {
                std::vector<PointF> restore = m_gesture.bendBefore;
                m_gesture.bentLink.SetBendPoints(restore, m_modifier.GetZoom());
            }
            break;
        case 5:
            m_modifier.ClearSelection(false);
            for (const CInstHandle& component : m_gesture.savedSelection)
                m_modifier.AddToSelection(component);
            break;
        case 6:
            if (!m_gesture.resized.IsEmpty()) {
                GridRect restore = m_gesture.resizeBefore;
                m_gesture.resized.SetGridSize(restore);
            }
            break;
        case 3:
            DropLinkPreview();
            break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            CancelPanelGesture();
            break;
        default:
            return;
    }
    m_gesture = GestureState{};
    m_dragMode = 0;
    KillWindowTimer(m_proposalTimerId);
    m_shownProposals.clear();
    Repaint();
}
