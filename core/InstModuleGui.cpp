/*
 * Keeps a module panel's geometry and its place in the parent module: the inner rectangle within
 * its box, the binary record, and taking the panel out and putting it back. SetInnerRect derives
 * the snap bits from a rectangle, while FitInnerRect derives the rectangle from the bits; both
 * measure against GetBorder, which depends on the frame input. Unplug leaves a record in a locked
 * map that Replug consumes and the destructor clears. The CInst functions at the end ask whatever
 * lies below a component's first output, under a fresh trigger id.
 */
#include "core/InstModuleGui.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

// Records from this version on hold the box size as floats, followed by the alignment byte;
// earlier ones hold two 32-bit integers and no alignment.
constexpr short kAlignedRecordVersion = 155;
constexpr uint8_t kEdgeBits = 0x0F;
// Same value as kUnframedBit, but the two never meet: this one is stored in the alignment byte,
// the other in the snap byte.
constexpr uint8_t kAnchorFollows = 0x10;
constexpr uint8_t kUnframedBit = 0x10;
constexpr int kNoFrameInput = 2;

bool IsSize(float value) {
    return std::isfinite(value) && value >= 0.0f;
}

void CheckCoordinate(float value) {
    if (!std::isfinite(value))
        throw SchematicLoadError("Schematic Load: a panel position is not a number");
}

// NaN, infinity and negative sizes end the load; a size that is merely too large is cut, so 5000
// becomes 1020.
void CheckSize(float& value) {
    if (!IsSize(value))
        throw SchematicLoadError("Schematic Load: a panel size is not a size");
    // Preview images and fitting work from these sizes: keep them on the sheet.
    value = std::min(value, CInstModuleGui::kMaxGridUnits);
}

PanelRect ReadRect(CArchive& ar) {
    PanelRect rect;
    ar >> rect.x >> rect.y >> rect.width >> rect.height;
    // The checks must come before the clamps, since std::clamp lets NaN through unchanged.
    CheckCoordinate(rect.x);
    CheckCoordinate(rect.y);
    rect.x = std::clamp(rect.x, -CInstModuleGui::kMaxGridUnits, CInstModuleGui::kMaxGridUnits);
    rect.y = std::clamp(rect.y, -CInstModuleGui::kMaxGridUnits, CInstModuleGui::kMaxGridUnits);
    CheckSize(rect.width);
    CheckSize(rect.height);
    return rect;
}

void WriteRect(CArchive& ar, const PanelRect& rect) {
    ar << rect.x << rect.y << rect.width << rect.height;
}

// What an unplugged panel's module showed, and the panel's client area, so
// that putting it back (an undone delete) gives the module as it was: adding
// a panel to a module that shows none would show it and fit its area.
struct UnpluggedPanel {
    // Replug only tests this for null and never follows it, so the panel it names may be gone by
    // then.
    CInstModuleGui* shown = nullptr;
    PanelRect inner;
};

std::mutex g_unpluggedLock;
// Every access must hold g_unpluggedLock. Records are keyed by the panel's address.
std::map<const CInstModuleGui*, UnpluggedPanel>& Unplugged() {
    static std::map<const CInstModuleGui*, UnpluggedPanel> panels;
    return panels;
}

}  // namespace

CInstModuleGui::CInstModuleGui(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y,
                               bool addToModule)
    : CInst(primitiveId, synth, parent, x, y) {
    if (primitiveId == kPropertiesPanelId) {
        m_boxWidth = 20.0f;
        m_boxHeight = 8.0f;
    }
    // With all edges snapped, FitInnerRect fills the box: the 20 by 8 properties box gives an
    // inner size of 16 by 6 inside the framed borders.
    m_snap.m_bits = kEdgeBits;
    if (addToModule && parent)
        parent->AddGui(this);
}

CInstModuleGui::~CInstModuleGui() {
    {
        // A record left behind could be picked up by a later panel that is allocated at the same
        // address.
        std::lock_guard lock(g_unpluggedLock);
        Unplugged().erase(this);
    }
    if (CInstCustom* module = GetParent())
        module->RemoveGui(this);
}

CString CInstModuleGui::GetTitle() {
    return LoadResourceString(IsPropertiesPanel() ? 23494 : 23492);
}

CString CInstModuleGui::GetHelpText() {
    return LoadResourceString(IsPropertiesPanel() ? 23495 : 23493);
}

bool CInstModuleGui::IsPropertiesPanel() {
    const short id = GetPrimitiveId();
    return id == kPropertiesPanelId || id == 400;
}

// A linked second input decides; without a link the stored default holds.
bool CInstModuleGui::IsHoverEnabled() {
    if (GetInputCount() > 1 && m_inputs[1]->GetLinkCount() > 0)
        return m_inputs[1]->GetBoolean(NewTriggerId());
    return m_hoverDefault;
}

bool CInstModuleGui::IsFramed() {
    if (IsPropertiesPanel())
        return true;
    if (GetInputCount() <= kNoFrameInput || m_inputs[kNoFrameInput]->GetLinkCount() == 0)
        return true;
    return !m_inputs[kNoFrameInput]->GetBoolean(NewTriggerId());
}

bool CInstModuleGui::IsEmpty() {
    return m_outputs.empty() || m_outputs[0]->GetLinkCount() == 0;
}

CInstModuleGui* CInstModuleGui::R2L_GetViewTarget(uint32_t, int) {
    return this;
}

// The unframed border reaches one unit past the left edge and stops one short of the right, so the
// inner width can still equal the box width.
CInstModuleGui::Border CInstModuleGui::GetBorder() {
    if (IsFramed())
        return {1.0f, 1.0f, 3.0f, 1.0f};
    return {-1.0f, 0.0f, 1.0f, 0.0f};
}

void CInstModuleGui::ClampInnerRect() {
    const Border border = GetBorder();
    PanelRect& r = m_inner;
    // An overhang on the left or top is cut off the size, so the opposite edge stays put. Framed
    // in a 6 by 3 box, x 0 and width 4 become x 1 and width 3; the room check below then reduces
    // the width to 2.
    if (r.x < border.left) {
        r.width -= border.left - r.x;
        r.x = border.left;
    }
    if (r.y < border.top) {
        r.height -= border.top - r.y;
        r.y = border.top;
    }
    // A rectangle wider than the room between the borders is not pushed
    // past the left or top border: it shrinks instead.
    r.x = std::max(std::min(r.x, m_boxWidth - border.right - r.width), border.left);
    r.y = std::max(std::min(r.y, m_boxHeight - border.bottom - r.height), border.top);
    // The minimum of one unit wins over the box, so in a very small box the rectangle may reach
    // past the right or bottom border.
    r.width = std::max(std::min(r.width, m_boxWidth - border.right - r.x), 1.0f);
    r.height = std::max(std::min(r.height, m_boxHeight - border.bottom - r.y), 1.0f);
}

// The comparisons are exact: an edge a fraction of a unit off its border does not count as
// snapped.
void CInstModuleGui::RecomputeSnapFlags() {
    const Border border = GetBorder();
    uint8_t bits = 0;
    if (m_inner.x == border.left)
        bits |= 1;
    if (m_inner.y == border.top)
        bits |= 2;
    if (m_inner.x + m_inner.width == m_boxWidth - border.right)
        bits |= 4;
    if (m_inner.y + m_inner.height == m_boxHeight - border.bottom)
        bits |= 8;
    m_snap.m_bits = bits;
}

// Only the right and bottom bits stretch the rectangle; the left and top edges are just held
// inside the border by the clamp.
void CInstModuleGui::FitInnerRect() {
    const Border border = GetBorder();
    if (m_snap.m_bits & 4)
        m_inner.width = m_boxWidth - m_inner.x - border.right;
    if (m_snap.m_bits & 8)
        m_inner.height = m_boxHeight - m_inner.y - border.bottom;
    ClampInnerRect();
    CSynth* synth = GetSynth();
    if (synth && synth->m_ready && !m_outputs.empty())
        m_outputs[0]->L2R_ViewAreaChanged(NewTriggerId());
}

void CInstModuleGui::SetInnerRect(const PanelRect& rect, bool update) {
    m_inner = {std::nearbyint(rect.x), std::nearbyint(rect.y), std::nearbyint(rect.width), std::nearbyint(rect.height)};
    // The second pass settles a rectangle that the first moved against the other edge.
    ClampInnerRect();
    ClampInnerRect();
    // Without update the old snap bits stay, so a later FitInnerRect may still stretch the
    // rectangle by them.
    if (!update)
        return;
    RecomputeSnapFlags();
    CSynth* synth = GetSynth();
    if (synth && synth->m_ready && !m_outputs.empty())
        m_outputs[0]->L2R_ViewAreaChanged(NewTriggerId());
}

bool CInstModuleGui::CollectGuiItems(std::vector<GuiItemRef*>& items) {
    if (GetSynth() && !m_outputs.empty())
        m_outputs[0]->L2R_GetGuiItems(NewTriggerId(), items);
    // Items already in the vector count too, so pass it empty to learn about this panel alone.
    return !items.empty();
}

bool CInstModuleGui::GetWirelessTargets(std::vector<CInstWirelessIn*>& inputs, CInstWirelessOut*& result) {
    if (GetSynth() && !m_outputs.empty()) {
        std::vector<CInstWirelessOut*> outputs;
        m_outputs[0]->L2R_GetWirelessOuts(NewTriggerId(), outputs);
        // With no output or several, result is left untouched; the caller must initialise it.
        if (outputs.size() == 1) {
            result = outputs[0];
            inputs.insert(inputs.end(), result->m_targets.begin(), result->m_targets.end());
        }
    }
    return !inputs.empty();
}

// Combines the position in the enclosing panel with the inner size. m_inner.x and m_inner.y are
// not used here: they place the panel on its own module.
PanelRect CInstModuleGui::GetGuiRect() {
    if (!IsInModule())
        return {};
    return {m_positionX, m_positionY, m_inner.width, m_inner.height};
}

// The reading order must mirror SaveBinData, because optional rectangles are announced only by
// bits in the byte before them.
void CInstModuleGui::LoadBinData(CArchive& ar, short version) {
    ar >> m_positionX >> m_positionY;
    CheckCoordinate(m_positionX);
    CheckCoordinate(m_positionY);
    if (version >= kAlignedRecordVersion) {
        ar >> m_boxWidth >> m_boxHeight;
    } else {
        int32_t width = 0;
        int32_t height = 0;
        ar >> width >> height;
        m_boxWidth = static_cast<float>(width);
        m_boxHeight = static_cast<float>(height);
    }
    CheckSize(m_boxWidth);
    CheckSize(m_boxHeight);
    if (version >= kAlignedRecordVersion) {
        uint8_t alignment = 0;
        ar >> alignment;
        m_alignment.m_bits = alignment & kEdgeBits;
        if (alignment & kAnchorFollows)
            m_anchor = std::make_unique<PanelRect>(ReadRect(ar));
    }
    uint8_t snap = 0;
    ar >> snap;
    m_snap.m_bits = snap & kEdgeBits;
    // The rectangle is stored only when some edge is free; with all four snapped it follows from
    // the box size and the frame bit.
    if (m_snap.m_bits != kEdgeBits) {
        m_inner = ReadRect(ar);
    } else if (snap & kUnframedBit) {
        m_inner = {-1.0f, 0.0f, m_boxWidth, m_boxHeight};
    } else {
        // The framed borders take 1 + 3 across and 1 + 1 down. x and y are not touched and keep
        // the 1, 1 of a new panel.
        m_inner.width = m_boxWidth - 4.0f;
        m_inner.height = m_boxHeight - 2.0f;
    }
    uint8_t draw = 0;
    ar >> draw;
    m_drawFlag = draw != 0;
}

void CInstModuleGui::SaveBinData(CArchive& ar) {
    ar << m_positionX << m_positionY << m_boxWidth << m_boxHeight;
    // Low four bits are edges, the next one announces the anchor: right and left aligned (5) with
    // an anchor is written as 0x15.
    ar << static_cast<uint8_t>((m_alignment.m_bits & kEdgeBits) | (m_anchor ? kAnchorFollows : 0));
    if (m_anchor)
        WriteRect(ar, *m_anchor);
    const uint8_t snap = m_snap.m_bits & kEdgeBits;
    // Storing the frame state lets the loader choose the rectangle without asking the frame input.
    ar << static_cast<uint8_t>(snap | (IsFramed() ? 0 : kUnframedBit));
    if (snap != kEdgeBits)
        WriteRect(ar, m_inner);
    ar << static_cast<uint8_t>(m_drawFlag ? 1 : 0);
}

void CInstModuleGui::Unplug() {
    CInst::Unplug();
    if (CInstCustom* module = GetParent()) {
        {
            // The record is taken while the module still holds the panel, and the lock is released
            // before calling into the module.
            std::lock_guard lock(g_unpluggedLock);
            Unplugged()[this] = UnpluggedPanel{module->m_currentGui, m_inner};
        }
        module->RemoveGui(this);
    }
}

void CInstModuleGui::Replug() {
    CInst::Replug();
    CInstCustom* module = GetParent();
    if (module == nullptr)
        return;
    module->AddGui(this);
    UnpluggedPanel before;
    {
        std::lock_guard lock(g_unpluggedLock);
        const auto found = Unplugged().find(this);
        // Without a record, the state AddGui left stands.
        if (found == Unplugged().end())
            return;
        before = found->second;
        Unplugged().erase(found);
    }
    // A module that showed no panel shows none again; otherwise the panel
    // waits behind the shown one, as any panel put back does.
    if (before.shown == nullptr && module->m_currentGui == this)
        module->m_currentGui = nullptr;
    // Set after AddGui so that any fitting done there is overridden, and before the ports are
    // arranged.
    m_inner = before.inner;
    module->ArrangePorts();
}

// ---------------------------------------------------------------------------
// Panels below a component's view output.

namespace {

// The pointers are borrowed: a panel hands out the address of its own member, so the list must not
// be kept beyond the panel's life.
std::vector<GuiItemRef*> GuiItemsBelow(CInst& component) {
    std::vector<GuiItemRef*> items;
    if (!component.m_outputs.empty())
        component.m_outputs[0]->L2R_GetGuiItems(component.NewTriggerId(), items);
    return items;
}

}  // namespace

MousePositionInfo* CInst::QueryGuiItemAt(const Gdiplus::PointF& point) {
    if (m_outputs.empty())
        return nullptr;
    return m_outputs[0]->L2R_GetMousePositionInfo(NewTriggerId(), point);
}

void CInst::CollectGuiRects(std::vector<Gdiplus::RectF>& rects) {
    for (GuiItemRef* item : GuiItemsBelow(*this)) {
        if (item->m_panel == nullptr)
            continue;
        const PanelRect r = item->m_panel->GetGuiRect();
        rects.push_back({r.x, r.y, r.width, r.height});
    }
}

// The smallest rectangle around all panels, or all zeros when there are none. Rectangles {0, 0, 4,
// 2} and {3, 1, 5, 4} give {0, 0, 8, 5}.
Gdiplus::RectF CInst::GetGuiBounds() {
    std::vector<Gdiplus::RectF> rects;
    CollectGuiRects(rects);
    if (rects.empty())
        return {};
    float left = rects[0].X;
    float top = rects[0].Y;
    float right = rects[0].X + rects[0].Width;
    float bottom = rects[0].Y + rects[0].Height;
    for (const Gdiplus::RectF& r : rects) {
        left = std::min(left, r.X);
        top = std::min(top, r.Y);
        right = std::max(right, r.X + r.Width);
        bottom = std::max(bottom, r.Y + r.Height);
    }
    return {left, top, right - left, bottom - top};
}

// Compares by identity; a null panel would match an item that has no panel.
bool CInst::HasGuiItem(const CInstModuleGui* panel) {
    const std::vector<GuiItemRef*> items = GuiItemsBelow(*this);
    return std::any_of(items.begin(), items.end(), [panel](const GuiItemRef* item) { return item->m_panel == panel; });
}
