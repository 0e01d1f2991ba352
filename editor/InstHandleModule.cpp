// CInstHandle: geometry, module state and tree edits.
#include <algorithm>
#include <cmath>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "platform/crt/Crt.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace {

// Guards the divisions by zoom. Zero, negative and infinite values are refused, and so is NaN,
// because comparing it with zero gives false.
bool HandleModuleUsableZoom(float zoom) {
    return zoom > 0.0f && std::isfinite(zoom);
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Rounding comes before the
// conversion so that no fraction is left for it to deal with.
int RoundedSteps(float value) {
    return DoubleToInt32(std::round(static_cast<double>(value)));
}

}  // namespace

// Starts from the scaled grid rectangle and trims it for a framed module with a symbol GUI: 3
// units of width and 1 of height, which at zoom 8 is 24 and 8. The top left corner stays where it
// was.
Gdiplus::RectF CInstHandle::GetSymbolRect(float zoom) const {
    Gdiplus::RectF rect = GetScaledGridRect(zoom);
    const CInstCustom* module = AsModule(m_inst);
    if (module != nullptr && module->GetSymbolGui() != nullptr && module->IsGuiFramed()) {
        rect.Width -= 3.0f * zoom;
        rect.Height -= zoom;
    }
    return rect;
}

// The module keeps its area unscaled, so the zoom is multiplied in on the way out and SetGuiArea
// divides it out again. A component that is not a module gives an empty rectangle.
Gdiplus::RectF CInstHandle::GetGuiArea(float zoom) const {
    const CInstCustom* module = AsModule(m_inst);
    if (module == nullptr)
        return {};
    const PanelRect area = module->GetGuiArea();
    Gdiplus::RectF rect{area.x, area.y, area.width, area.height};
    if (zoom != 1.0f)
        rect = {rect.X * zoom, rect.Y * zoom, rect.Width * zoom, rect.Height * zoom};
    return rect;
}

// Takes a rectangle in zoomed units and stores it unscaled: a width of 80 at zoom 8 is kept as 10.
// An unusable zoom leaves the stored area as it was. The method is const because only the module
// changes, not the handle.
void CInstHandle::SetGuiArea(const Gdiplus::RectF& rect, float zoom) const {
    CInstCustom* module = AsModule(m_inst);
    if (module == nullptr || (zoom != 1.0f && !HandleModuleUsableZoom(zoom)))
        return;
    Gdiplus::RectF area = rect;
    if (zoom != 1.0f)
        area = {rect.X / zoom, rect.Y / zoom, rect.Width / zoom, rect.Height / zoom};
    module->SetGuiArea(PanelRect{area.X, area.Y, area.Width, area.Height});
}

// The deltas are in grid steps and are rounded before they are added to the current size. Neither
// side goes below 2: a width of 5 with dx = -4.4 comes to 1 and is raised to 2.
void CInstHandle::ResizeBy(float dx, float dy) const {
    if (m_inst == nullptr)
        return;
    const GridRect grid = GetGridRect();
    const int width = std::max(RoundedSteps(dx) + grid.width, 2);
    const int height = std::max(RoundedSteps(dy) + grid.height, 2);
    m_inst->SetSize(static_cast<float>(width), static_cast<float>(height));
}

// The minimum is written back into the caller's rectangle, even for an empty handle, so the caller
// sees the size that was asked of the component. The position is not touched.
void CInstHandle::SetGridSize(GridRect& size) const {
    size.width = std::max(size.width, 2);
    size.height = std::max(size.height, 2);
    if (m_inst != nullptr)
        m_inst->SetSize(static_cast<float>(size.width), static_cast<float>(size.height));
}

bool CInstHandle::HitTestGui(const Gdiplus::PointF& point, float zoom) const {
    if (m_inst == nullptr || !HandleModuleUsableZoom(zoom))
        return false;
    // The component's position is unscaled, so the division by zoom has to come before the
    // subtraction. With x = 100, zoom 10 and m_x = 4, the local x is 6.
    return m_inst->HitTestGui({point.X / zoom - m_inst->m_x, point.Y / zoom - m_inst->m_y});
}

// A module's GUI starts 2 units in from the left, 16 at zoom 8. Other components have no offset.
Gdiplus::PointF CInstHandle::GetGuiOffset(float zoom) const {
    return IsModule() ? Gdiplus::PointF{2.0f * zoom, 0.0f} : Gdiplus::PointF{0.0f, 0.0f};
}

void CInstHandle::DrawAt(Gdiplus::Graphics& graphics, float zoom, const Gdiplus::PointF& origin) const {
    if (m_inst == nullptr)
        return;
    const Gdiplus::SmoothingMode smoothing = graphics.GetSmoothingMode();
    Gdiplus::Matrix saved;
    graphics.GetTransform(saved);
    // Shifts the transform already in force instead of replacing it, so a caller's own scaling or
    // scrolling still applies. The old transform and smoothing mode are put back afterwards, so
    // nothing drawn later inherits the changes made here.
    graphics.TranslateTransform(-origin.X, -origin.Y);
    m_inst->DrawAt(graphics, zoom, nullptr);
    graphics.SetTransform(saved);
    graphics.SetSmoothingMode(smoothing);
}

bool CInstHandle::HasGui() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->m_currentGui != nullptr;
}

// Components that are not modules have no stored zoom and answer a fixed 8.
float CInstHandle::GetGuiZoom() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr ? module->m_zoom : 8.0f;
}

// NaN needs its own test because std::max(zoom, 1.0f) would hand it back: NaN < 1 is false. A zoom
// of 0.25 is stored as 1.
void CInstHandle::SetGuiZoom(float zoom) const {
    // A zoom the views divide by: never below 1, never not a number.
    if (CInstCustom* module = AsModule(m_inst))
        module->m_zoom = std::isnan(zoom) ? 1.0f : std::max(zoom, 1.0f);
}

Gdiplus::PointF CInstHandle::GetViewOrigin() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr ? Gdiplus::PointF{module->m_viewX, module->m_viewY} : Gdiplus::PointF{};
}

void CInstHandle::SetViewOrigin(const Gdiplus::PointF& origin) const {
    if (CInstCustom* module = AsModule(m_inst)) {
        module->m_viewX = origin.X;
        module->m_viewY = origin.Y;
    }
}

bool CInstHandle::HasFrontPanel() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->CountFrontPanels() > 0;
}

bool CInstHandle::HasPropertiesPanel() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->HasPropertiesPanel();
}

bool CInstHandle::ShowsPropertiesPanel() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->ShowsPropertiesPanel();
}

void CInstHandle::ToggleMinimize() const {
    if (CInstCustom* module = AsModule(m_inst))
        module->ToggleMinimize();
}

bool CInstHandle::IsMinimized() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->IsMinimized();
}

// The flag alone is not enough. TogglePanelEditMode flips it without looking for a GUI, so it can
// be set on a module that has none, and that module must not count as being edited.
bool CInstHandle::IsInPanelEditMode() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->m_currentGui != nullptr && module->m_panelEditMode;
}

void CInstHandle::TogglePanelEditMode() const {
    if (CInstCustom* module = AsModule(m_inst))
        module->m_panelEditMode = !module->m_panelEditMode;
}

bool CInstHandle::GetPanelState() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->m_pinned;
}

void CInstHandle::SetPanelState(bool pinned) const {
    if (CInstCustom* module = AsModule(m_inst))
        module->m_pinned = pinned;
}

bool CInstHandle::IsGuiFramed() const {
    const CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->IsGuiFramed();
}

// Type 0 counts as untyped. At least one input and one output are required, so a module with pins
// on one side only answers false.
bool CInstHandle::HasOnlyUntypedPins() const {
    const CInstCustom* module = AsModule(m_inst);
    if (module == nullptr || module->m_inputs.empty() || module->m_outputs.empty())
        return false;
    for (const auto& input : module->m_inputs)
        if (input->GetType() != 0)
            return false;
    for (const auto& output : module->m_outputs)
        if (output->GetType() != 0)
            return false;
    return true;
}

// Which pointer decides depends on the properties panel: m_currentGui while that panel is not
// shown, m_frontPanel while it is. This is not the negation of HasFrontPanel, since both answer
// false for a component that is not a module.
bool CInstHandle::HasNoFrontPanel() const {
    const CInstCustom* module = AsModule(m_inst);
    if (module == nullptr)
        return false;
    if (!module->ShowsPropertiesPanel())
        return module->m_currentGui == nullptr;
    return module->m_frontPanel == nullptr;
}

bool CInstHandle::IsEmptyModule() const {
    CInstCustom* module = AsModule(m_inst);
    return module != nullptr && module->GetContents().m_insts.empty();
}

// Ports are arranged first, so that the input and output types are resolved on the new
// arrangement. A component without a parent has nothing to rebuild.
void CInstHandle::RebuildParentPorts() const {
    CInstCustom* parent = m_inst != nullptr ? m_inst->GetParent() : nullptr;
    if (parent == nullptr)
        return;
    parent->ArrangePorts();
    parent->ResolveInputTypes();
    parent->ResolveOutputTypes();
}

void CInstHandle::RemoveFromParent() const {
    CInstCustom* parent = m_inst != nullptr ? m_inst->GetParent() : nullptr;
    if (parent == nullptr)
        return;
    // RebuildParentPorts reads the parent from the component again, so it has an effect here only
    // while RemoveInst leaves that pointer in place. ReinsertIntoParent needs the pointer too.
    parent->GetContents().RemoveInst(m_inst);
    RebuildParentPorts();
    // The extra 2 units match the offset GetGuiOffset gives a module's GUI, so a GUI 10 wide makes
    // the module 12 wide. The sum is done in 64 bits so that it cannot overflow a 32-bit width.
    parent->SetSize(static_cast<float>(static_cast<int64_t>(parent->GetGuiWidth()) + 2),
                    static_cast<float>(parent->GetGuiHeight()));
}

// Undoes the removal in the tree and rebuilds the ports, but does not set the parent's size as
// RemoveFromParent does.
void CInstHandle::ReinsertIntoParent() const {
    CInstCustom* parent = m_inst != nullptr ? m_inst->GetParent() : nullptr;
    if (parent == nullptr)
        return;
    parent->GetContents().ReinsertInst(m_inst);
    RebuildParentPorts();
}

void CInstHandle::Reinit() const {
    if (m_inst == nullptr)
        return;
    // The engine holds its own regeneration back meanwhile.
    CSynth* synth = m_inst->GetSynth();
    // The previous value is kept and restored, not simply cleared, so that a caller who had
    // already suspended rebuilding still has it suspended afterwards.
    const uint8_t saved = synth != nullptr ? synth->m_rebuildSuspended : uint8_t{0};
    if (synth != nullptr)
        synth->m_rebuildSuspended = 1;
    m_inst->InitAll();
    if (synth != nullptr)
        synth->m_rebuildSuspended = saved;
}
