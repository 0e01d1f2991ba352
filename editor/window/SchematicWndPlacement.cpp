// Placing components by code: primitives, typed readouts and ports for a
// dragged link, and recording what was placed as one edit.
#include <algorithm>
#include <cmath>
#include <utility>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/ActionSupport.h"
#include "editor/undo/SchematicActions.h"
#include "engine/Synth.h"
#include "platform/win/WindowInput.h"

namespace {

constexpr int kRubyComponentId = 1110;
constexpr int kPlacementOutputPortId = 139;
// Codes below the negated base carry a pin type: -2007 asks for an output port of type 7.
constexpr int kPlacementPortCodeBase = 2000;

// Of the positive codes that GetReadoutCodeForPinType gives, just 130 is not in this list, so it
// is the one PlaceByCode moves up.
bool KeepsDropPoint(int id) { return id == 11 || id == 29 || id == 88 || id == 236 || id == 406; }

// The readout modules that placing by code takes from the toolbox.
const char* ToolboxLabelForCode(int code) {
    switch (code) {
        case -6:
        case -39:
            return "Mono Readout";
        case -16:
            return "Display Window";
        case -9:
            return "Trigger Counter";
        case -5:
            return "Poly Readout";
        default:
            return nullptr;
    }
}

}  // namespace

// A positive result is a component id, a negative one a special case for PlaceByCode, and 0 means
// the type has no readout. Type 2 gives component 11; type 5 gives -5, which leads to the toolbox
// entry "Poly Readout".
int CSchematicWnd::GetReadoutCodeForPinType(int type) {
    switch (type) {
        case 1:
            return 88;
        case 2:
            return 11;
        case 3:
            return 29;
        case 5:
            return -5;
        case 6:
            return -6;
        case 7:
            return -7;
        case 8:
            return 130;
        case 9:
            return -9;
        case 15:
            return 406;
        case 16:
            return -16;
        case 23:
        case 24:
        case 33:
            return 236;
        case 39:
            return -39;
        case 51:
            return -51;
        default:
            return 0;
    }
}

// Sorts the code into a component id, a retyped component, a port, or a toolbox module. The handle
// is empty when nothing could be placed; code 0 ends that way because it has no label.
CInstHandle CSchematicWnd::PlaceByCode(int code, const Gdiplus::PointF& point, const CInstHandle& target) {
    const float zoom = m_modifier.GetZoom();
    if (code > 0) {
        const Gdiplus::PointF at =
            KeepsDropPoint(code) ? point : Gdiplus::PointF{point.X, std::max(point.Y - 2.0f * zoom, 0.0f)};
        return m_modifier.PlaceComponentAt(at, code, target);
    }
    if (code == -51 || code == -7) {
        const CInstHandle made = m_modifier.PlaceComponentAt(point, kRubyComponentId, target);
        // The negated code is the pin type, so -51 sets type 51.
        made.SetPinType(0, -code);
        return made;
    }
    if (code < -kPlacementPortCodeBase) {
        CInstCustom* shown = m_modifier.GetShownModule();
        // A port needs a module around it, so nothing is placed on the root or when no module is
        // shown.
        if (!shown || CInstHandle(shown) == m_modifier.GetRootModule())
            return {};
        const CInstHandle made = m_modifier.PlaceComponentAt(point, kPlacementOutputPortId, target);
        made.SetPinType(0, -code - kPlacementPortCodeBase);
        return made;
    }
    const char* label = ToolboxLabelForCode(code);
    CGOToolboxItem* item = m_toolbox && label ? m_toolbox->FindItemByLabel(label) : nullptr;
    if (!item)
        return {};
    const ToolboxItem placed = MakePlacementItem(*item, true);
    return m_modifier.PlaceToolboxItem({point.X + zoom, point.Y - zoom}, &placed, target);
}

void CSchematicWnd::SetToolbox(CToolboxWnd* toolbox) {
    if (toolbox == m_toolbox)
        return;
    // The member changes before either toolbox is told. The previous one is detached only if it
    // still points to this window, so a link it has made to another window stays intact.
    CToolboxWnd* previous = std::exchange(m_toolbox, toolbox);
    if (previous && previous->GetSchematicWnd() == this)
        previous->SetSchematicWnd(nullptr);
    if (toolbox)
        toolbox->SetSchematicWnd(this);
}

void CSchematicWnd::RepaintToolboxList() {
    if (m_toolbox)
        m_toolbox->RepaintList();
}

// Leaves made and input untouched when nothing is placed, so the caller can tell by them. On
// success input is 0, the first pin of the new component.
void CSchematicWnd::CreateForPinType(const Gdiplus::PointF& point, float zoom, int type, CInstHandle& made,
                                     int& input) {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // With Shift, type 7 gives -2007 and so a port; without it, -7 and so a readout.
    const int code = shift ? -(kPlacementPortCodeBase + type) : GetReadoutCodeForPinType(type);
    if (code == 0)
        return;
    const CInstHandle placed = PlaceByCode(code, {point.X, point.Y - zoom});
    if (placed.IsEmpty())
        return;
    made = placed;
    input = 0;
    RecordDroppedItems({placed});
}

// Expects components that are already on the sheet. They get fresh sync ids before the action is
// made, and become the selection after it has run.
void CSchematicWnd::RecordDroppedItems(const std::vector<CInstHandle>& components) {
    if (components.empty())
        return;
    AssignFreshSyncIds(components);
    PerformAction(new CActionDropItems(&m_modifier, 0, 0, components));
    SetSelection(components);
    if (m_toolbox) {
        // Modules are skipped: the recent list is fed by primitive id.
        for (const CInstHandle& component : components) {
            if (!component.IsModule())
                m_toolbox->AddPrimitiveToRecent(component.Get()->GetPrimitiveId());
        }
    }
    Repaint();
    m_modifier.RefreshNavigator(false);
    RepaintToolboxList();
}

void CSchematicWnd::InsertToolboxItems(const std::vector<ToolboxItem>& items) {
    if (items.empty() || !CanEdit())
        return;
    NotifyParent(0);
    std::vector<CInstHandle> placed;
    // Items that cannot be placed are left out and the rest go into one edit. If none is left,
    // RecordDroppedItems returns at once.
    for (const ToolboxItem& item : items) {
        const CInstHandle made = m_modifier.PlaceToolboxItemAtPlacementPoint(ClientRect(), &item);
        if (made.IsEmpty())
            continue;
        undo::Reinit(made);
        // A module without a framed GUI loses the label it came with.
        if (made.IsModule() && !static_cast<CInstCustom*>(made.Get())->IsGuiFramed())
            made.Get()->SetLabel("");
        placed.push_back(made);
    }
    RecordDroppedItems(placed);
}
