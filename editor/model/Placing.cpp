// Placing new components at a point or at the placement point, and making a
// module of a group of components, whose border links become module ports.
#include <algorithm>
#include <cmath>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicModifier.h"
#include "editor/SelectionLinks.h"
#include "editor/model/GroupBounds.h"
#include "platform/crt/Arithmetic.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Puts new components on a module's sheet and wraps a group of components into a new module.
// PlaceToolboxItem sends an item either to PlaceModuleAt, which loads saved module data, or to
// PlaceComponentAt, which creates a primitive; both pull the result back onto the sheet and return
// an empty handle when nothing was placed. Points come in as sheet pixels, that is grid units
// times zoom, while the placement point is kept in grid units. MakeModule builds on
// PlaceComponentAt, fills the module with duplicates and then rebuilds the border links through
// new ports.
constexpr short kModuleId = 1;
constexpr short kModuleInputId = 138;
constexpr short kModuleOutputId = 139;
constexpr int kSheetGridUnits = 1024;

// The duplicate of a link's inner end: same place in the group's order.
CInstHandle DuplicateOf(CInst* member, const std::vector<CInstHandle>& group,
                        const std::vector<CInstHandle>& duplicates) {
    // Relies on the duplicates standing in the same order as the group: the member at index 2 is
    // answered with duplicates[2]. A member outside the group gives an empty handle.
    const int index = IndexOfHandle(CInstHandle(member), group);
    if (index < 0 || index >= static_cast<int>(duplicates.size()))
        return {};
    return duplicates[index];
}

// The runs of links that share their outside pin, in order.
std::vector<std::vector<CLink*>> RunsByOutsidePin(const std::vector<CLink*>& links, bool incoming) {
    std::vector<std::vector<CLink*>> runs;
    const CConnectorBase* previous = nullptr;
    for (CLink* link : links) {
        const CConnectorBase* outside = incoming ? static_cast<const CConnectorBase*>(link->m_source)
                                                 : static_cast<const CConnectorBase*>(link->m_target);
        // Only neighbours are compared, so pins A, A, B give two runs but A, B, A gives three; the
        // links must arrive grouped. The empty test starts the first run even when its outside pin
        // is null and so equals the initial previous.
        if (runs.empty() || outside != previous)
            runs.emplace_back();
        runs.back().push_back(link);
        previous = outside;
    }
    return runs;
}

// A module item's data: a module record (primitive id 1, then the module) as
// a module save writes it. Null when the data does not load whole.
std::unique_ptr<CInstCustom> LoadModuleItem(const std::vector<uint8_t>& data, short version, CInstCustom& target,
                                            short x, short y) {
    if (data.size() < sizeof(short))
        return nullptr;
    CSynth* engine = target.GetSynth();
    // The data is const and CMemFile works on a writable buffer, so it gets a copy.
    std::vector<uint8_t> bytes = data;
    try {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive in(&file, CArchive::load, 4096);
        short id = 0;
        in >> id;
        if (id != kModuleId)
            return nullptr;
        // The depth stays raised while the module is built and loaded. The inner catch turns a
        // failed load into a null module, so that the matching decrement below still runs.
        if (engine)
            ++engine->m_initDepth;
        auto module = std::make_unique<CInstCustom>(kModuleId, engine, &target, x, y);
        // The index is the one the module will have once appended; it is not yet in the target's
        // list here.
        module->SetIndex(static_cast<short>(target.GetContents().m_insts.size()));
        try {
            // An item without a positive version is read as the current schematic version.
            module->LoadBin(in, version > 0 ? version : GetSchematicVersion());
        } catch (...) {
            module.reset();
        }
        if (engine)
            --engine->m_initDepth;
        if (module) {
            // Set again after the load, so the requested position wins over whatever the load left
            // there.
            module->m_x = x;
            module->m_y = y;
        }
        return module;
    } catch (...) {
        return nullptr;
    }
}

// Pulls a component that sticks out past the sheet's right or bottom edge back.
void KeepOnSheet(CInst* component) {
    // Works in grid units. A component at x 1020 with width 10 ends at 1030, 6 past the edge, and
    // is moved by -6. The left and top edges are not checked.
    const GridRect grid = CInstHandle(component).GetGridRect();
    const int overRight = std::max(0, grid.x + grid.width - kSheetGridUnits);
    const int overBottom = std::max(0, grid.y + grid.height - kSheetGridUnits);
    if (overRight > 0 || overBottom > 0)
        component->Offset(static_cast<short>(-overRight), static_cast<short>(-overBottom));
}

}  // namespace

CInstHandle CSchematicModifier::PlaceComponentAt(const PointF& sheetPoint, int primitiveId,
                                                 const CInstHandle& targetModule) {
    // A handle that is not a module, the empty one included, means the shown module.
    CInstCustom* target = targetModule.IsModule() ? static_cast<CInstCustom*>(targetModule.Get()) : GetShownModule();
    // NaN has to be refused here, because std::clamp would hand it through unchanged.
    if (!target || !std::isfinite(sheetPoint.X) || !std::isfinite(sheetPoint.Y))
        return {};
    const float targetZoom = target->m_zoom;
    const float sheet = kSheetUnits * GetZoom();
    // Keeps x at least one grid unit of the target from the left edge, while y may be 0.
    const float x = static_cast<float>(FloatToInt32(std::clamp(sheetPoint.X, targetZoom, sheet)));
    const float y = static_cast<float>(FloatToInt32(std::clamp(sheetPoint.Y, 0.0f, sheet)));
    CInst* component = target->CreateInstAt(x, y, static_cast<short>(primitiveId), targetZoom);
    if (!component)
        return {};
    // Has to follow the creation, since the check needs the component's own width and height.
    KeepOnSheet(component);
    return CInstHandle(component);
}

CInstHandle CSchematicModifier::PlaceModuleAt(const PointF& sheetPoint, const ToolboxItem* item,
                                              const CInstHandle& targetModule) {
    CInstCustom* target = targetModule.IsModule() ? static_cast<CInstCustom*>(targetModule.Get()) : GetShownModule();
    if (!target || !item || item->moduleData.empty() || !std::isfinite(sheetPoint.X) || !std::isfinite(sheetPoint.Y))
        return {};
    const float targetZoom = target->m_zoom;
    // The zoom is a divisor in the conversion below. The negated comparison also refuses NaN.
    if (!(targetZoom > 0.0f) || !std::isfinite(targetZoom))
        return {};
    const float sheet = kSheetUnits * GetZoom();
    // Loaded modules keep two grid units from the left edge, where PlaceComponentAt keeps one.
    const float x = static_cast<float>(FloatToInt32(std::clamp(sheetPoint.X, 2.0f * targetZoom, sheet)));
    const float y = static_cast<float>(FloatToInt32(std::clamp(sheetPoint.Y, 0.0f, sheet)));
    // Pixels to grid units as the module's own placement converts them.
    const auto grid = [targetZoom](float pixels) {
        // Adds a half before the conversion: 100 pixels at zoom 8 are 12.5 units, which become 13.
        return static_cast<short>(DoubleToInt32(static_cast<double>(pixels / targetZoom) + 0.5));
    };
    std::unique_ptr<CInstCustom> module = LoadModuleItem(item->moduleData, item->version, *target, grid(x), grid(y));
    if (!module)
        return {};
    // The unique_ptr gives up the module here, and the target's contents hold the raw pointer from
    // then on.
    CInstCustom* placed = module.release();
    target->GetContents().AddInst(placed);
    KeepOnSheet(placed);
    return CInstHandle(placed);
}

CInstHandle CSchematicModifier::PlaceToolboxItem(const PointF& sheetPoint, const ToolboxItem* item,
                                                 const CInstHandle& targetModule) {
    if (!item)
        return {};
    if (item->IsModuleItem())
        return PlaceModuleAt(sheetPoint, item, targetModule);
    return PlaceComponentAt(sheetPoint, item->primitiveId, targetModule);
}

CInstHandle CSchematicModifier::PlaceToolboxItemAtPlacementPoint(const RectF& client, const ToolboxItem* item,
                                                                 const CInstHandle& targetModule) {
    const float zoom = GetZoom();
    const RectF visible = GetVisibleSheetRect(client);
    // Grid units to sheet pixels at the current zoom, to compare with the visible area.
    PointF point{m_placementPoint.X * zoom, m_placementPoint.Y * zoom};
    const auto insideX = [&] { return point.X >= visible.X && point.X < visible.X + visible.Width; };
    const auto insideY = [&] { return point.Y >= visible.Y && point.Y < visible.Y + visible.Height; };
    if (!insideX() || !insideY()) {
        // Works like a line break: a point past the side returns to 6 units from the left edge and
        // goes down 10 units. The lambdas read point by reference, so the test of Y below sees the
        // lowered value and can send it back to the top.
        if (!insideX()) {
            point.X = visible.X + 6.0f * zoom;
            point.Y += 10.0f * zoom;
        }
        if (!insideY())
            point.Y = visible.Y + 6.0f * zoom;
    }
    const CInstHandle placed = PlaceToolboxItem(point, item, targetModule);
    // A failed placement leaves the placement point where it was.
    if (!placed.IsEmpty() && zoom > 0.0f) {
        const float width = static_cast<float>(placed.GetGridRect().width) * zoom;
        // Leaves a gap of 4 units after the new component. At zoom 8, a point at 48 pixels and a
        // width of 10 units give (48 + 80 + 32) / 8 = 20 units for the next one.
        m_placementPoint = {(point.X + width + 4.0f * zoom) / zoom, point.Y / zoom};
    }
    return placed;
}

// The parent of the first member stands for the whole group. The originals are not removed here;
// their links are still read below to find what crosses the border.
CInstHandle CSchematicModifier::MakeModule(const std::vector<CInstHandle>& group) {
    if (group.empty() || group.front().IsEmpty() || !group.front().Get()->GetParent())
        return {};
    CInstCustom* outer = group.front().Get()->GetParent();
    const float z = outer->m_zoom;
    const RectF bounds = GroupBounds(group, z).value_or(RectF{});
    const CInstHandle made =
        PlaceComponentAt({bounds.X + bounds.Width / 2.0f - 4.0f * z, bounds.Y}, kModuleId, CInstHandle(outer));
    if (!made.IsModule())
        return {};
    auto* module = static_cast<CInstCustom*>(made.Get());
    const std::vector<CInstHandle> duplicates = DuplicateSelection(group, made);
    // In whole units of the group's own zoom: the module shown may be another
    // (a synchronised copy makes its module while the first is shown).
    MoveComponentsByUnits(duplicates, FloatToInt32((20.0f * z - bounds.X) / z), FloatToInt32((3.0f * z - bounds.Y) / z));
    // Measured after the move, because the ports are set beside the moved group. With z 8 and a
    // left edge at 400, the move is (160 - 400) / 8 = -30 units, which puts the edge at unit 20
    // and the inputs at unit 4.
    const RectF moved = GroupBounds(duplicates, z).value_or(RectF{});
    const float inputX = std::max(z, moved.X - 16.0f * z);
    const float outputX = std::min(moved.X + moved.Width + 10.0f * z, 1000.0f * z);
    float inputY = 4.0f * z;
    float outputY = 4.0f * z;

    // Grouped: the links of one outside pin stand together.
    std::vector<CLink*> incoming;
    std::vector<CLink*> outgoing;
    for (CLink* link : GetBoundaryLinks(group, true)) {
        // A border link with its end in the group feeds it from outside; otherwise its start is
        // the inner side.
        const bool endsInside = IndexOfHandle(CLinkHandle(link).GetEndHandle(), group) >= 0;
        (endsInside ? incoming : outgoing).push_back(link);
    }
    // One input port serves each outside pin, so an outside output that feeds three members needs
    // a single module input.
    for (const std::vector<CLink*>& run : RunsByOutsidePin(incoming, true)) {
        const CInstHandle port(module->CreateInstAt(inputX, inputY, kModuleInputId, z));
        inputY += 4.0f * z;
        if (port.IsEmpty())
            continue;
        for (CLink* link : run) {
            const CLinkHandle crossing(link);
            const CInstHandle inner = DuplicateOf(crossing.GetEndHandle().Get(), group, duplicates);
            port.CreateLink(port.GetInputCount(), inner, crossing.GetEndPin(), true, -1, crossing.GetEndPosition());
        }
        const CLinkHandle first(run.front());
        // The port just created is taken to be the module's last input, so this link must be made
        // before the next pass adds another. The first link stands for the run, as all of them
        // share the outside pin.
        first.GetStartHandle().CreateLink(first.GetStartPin(), made, made.GetInputCount() - 1, true);
    }
    // The mirror of the loop above: an inner pin that feeds two outside pins gets two output
    // ports, while several inner pins that feed one outside pin share a port.
    for (const std::vector<CLink*>& run : RunsByOutsidePin(outgoing, false)) {
        const CInstHandle port(module->CreateInstAt(outputX, outputY, kModuleOutputId, z));
        outputY += 4.0f * z;
        if (port.IsEmpty())
            continue;
        for (CLink* link : run) {
            const CLinkHandle crossing(link);
            const CInstHandle inner = DuplicateOf(crossing.GetStartHandle().Get(), group, duplicates);
            inner.CreateLink(crossing.GetStartPin(), port, 0, true, crossing.GetStartPosition(), -1);
        }
        const CLinkHandle first(run.front());
        // The newest output is taken to be the module's last pin, so the order matters here as
        // well.
        made.CreateLink(made.GetPinCount() - 1, first.GetEndHandle(), first.GetEndPin(), true);
    }
    module->SetSize(static_cast<float>(module->m_panelWidth + 2), 0.0f);
    return made;
}
