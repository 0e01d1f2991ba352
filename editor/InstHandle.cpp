/*
 * Wraps a component pointer so that the editor can query and change a component through one small
 * value. Most queries on an empty handle give a neutral answer such as zero, false or an empty
 * rectangle. Pins share one index range, inputs first and outputs after them, and GetPin turns
 * such an index into the connector that the other pin methods use. Geometry is kept in grid
 * squares: results are multiplied by the zoom on the way out, and points are divided by it or
 * compared with scaled rectangles on the way in. Mouse, wheel and file events all pass through
 * Deliver.
 */
#include "editor/InstHandle.h"

#include <algorithm>
#include <cmath>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstAllTeachingGoal.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "engine/StreamInterfaces.h"
#include "platform/crt/Crt.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"

namespace {

constexpr int kInvisiblePinType = 41;
constexpr Gdiplus::ARGB kNoColour = 0x80000000u;

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int RoundHalfAway(float value) {
    return DoubleToInt32(std::round(static_cast<double>(value)));
}

// Left and top edges count as inside, right and bottom edges do not, so two rectangles that share
// an edge never both claim a point on it.
bool Contains(const Gdiplus::RectF& rect, float x, float y) {
    return x >= rect.X && x < rect.X + rect.Width && y >= rect.Y && y < rect.Y + rect.Height;
}

}  // namespace

CInstHandle CInstHandle::GetParent() const {
    return m_inst ? CInstHandle(m_inst->GetParent()) : CInstHandle();
}

int CInstHandle::GetTypeId() const {
    return m_inst ? m_inst->GetPrimitiveId() : 0;
}

bool CInstHandle::IsModule() const {
    return m_inst && m_inst->IsModule();
}

// The cast is valid only because IsModule is tested first; it also rejects an empty handle.
bool CInstHandle::MayBeOpened() const { return IsModule() && static_cast<CInstCustom*>(m_inst)->m_mayBeOpened; }

// Covers both ids accepted by IsWirelessOutput, plus 402. An empty handle has type id 0 and
// matches none of them.
bool CInstHandle::IsWireless() const {
    const int id = GetTypeId();
    return id == 402 || id == 401 || id == 419;
}

bool CInstHandle::IsWirelessOutput() const {
    const int id = GetTypeId();
    return id == 401 || id == 419;
}

bool CInstHandle::IsPlainWirelessOutput() const {
    return GetTypeId() == 401;
}

bool CInstHandle::IsScopedWirelessOutput() const {
    return GetTypeId() == 419;
}

bool CInstHandle::HasExternalCode() const {
    return m_inst && m_inst->HasExternalCode();
}

bool CInstHandle::IsResizable() const {
    return m_inst && m_inst->IsResizable();
}

CString CInstHandle::GetLabel() const {
    return m_inst ? m_inst->GetLabel() : CString();
}

void CInstHandle::SetLabel(const CString& label) const {
    if (m_inst == nullptr)
        return;
    if (auto* goal = dynamic_cast<CInstAllTeachingGoal*>(m_inst))
        goal->SetLabel(label);
    else
        m_inst->SetLabel(label);
}

// A component without a parent has no module to be copied into, so the result is an empty handle.
CInstHandle CInstHandle::Duplicate() const {
    return DuplicateInto(GetParent());
}

CInstHandle CInstHandle::DuplicateInto(const CInstHandle& module) const {
    if (!m_inst || !module.IsModule())
        return {};
    return CInstHandle(m_inst->Duplicate(static_cast<CInstCustom*>(module.Get())));
}

void CInstHandle::Delete() {
    if (!m_inst)
        return;
    // The component is taken out of its parent's list before it is destroyed, or the list would
    // keep a dangling pointer. Renumbering follows the erase so that it sees the remaining
    // components.
    if (CInstCustom* parent = m_inst->GetParent()) {
        CInstCustomContents& contents = parent->GetContents();
        if (contents.Contains(m_inst)) {
            std::erase(contents.m_insts, m_inst);
            contents.Renumber();
        }
    }
    // Only this handle is cleared. Other handles to the same component still hold the old pointer
    // and must not be used afterwards.
    delete m_inst;
    m_inst = nullptr;
}

// Climbs to the outermost module and marks the first property panel found among its direct
// children as kept. Nested modules are not searched, and a property port without a panel is passed
// over. The result is false when there is no such panel or the outermost component is not a
// module.
bool CInstHandle::KeepEditorModule() const {
    CInst* current = m_inst;
    if (!current)
        return false;
    while (current->GetParent())
        current = current->GetParent();
    if (!current->IsModule())
        return false;
    for (CInst* child : static_cast<CInstCustom*>(current)->GetContents().m_insts) {
        PropertyPanel* panel = nullptr;
        if (auto* in = dynamic_cast<CInstAllIn*>(child); in && in->IsPropertyPort())
            panel = in->GetPropertyPanel();
        else if (auto* out = dynamic_cast<CInstAllOut*>(child); out && out->IsPropertyPort())
            panel = out->GetPropertyPanel();
        if (panel) {
            panel->m_keep = true;
            return true;
        }
    }
    return false;
}

void CInstHandle::CountContents(int& items, int& total) const {
    items = 0;
    total = 0;
    if (!IsModule())
        return;
    SchematicStats stats;
    static_cast<CInstCustom*>(m_inst)->GetContents().CountContents(stats, true, true, true, true);
    const auto& f = stats.fields;
    // Items are modules and primitives, and the total adds the links. With 2 modules, 5 primitives
    // and 4 links, items is 7 and total is 11.
    items = f[SchematicStats::kModulesOutside] + f[SchematicStats::kModulesInside] +
            f[SchematicStats::kPrimitivesOutside] + f[SchematicStats::kPrimitivesInside];
    total = items + f[SchematicStats::kLinksOutside] + f[SchematicStats::kLinksInside];
}

int CInstHandle::GetInputCount() const {
    return m_inst ? m_inst->GetInputCount() : 0;
}

int CInstHandle::GetOutputCount() const {
    return m_inst ? m_inst->GetOutputCount() : 0;
}

int CInstHandle::GetPinCount() const {
    return GetInputCount() + GetOutputCount();
}

bool CInstHandle::IsInputIndex(int pin) const {
    return pin >= 0 && pin < GetInputCount();
}

// With 3 inputs and 2 outputs, pins 0 to 2 are inputs and 3 to 4 are outputs. An empty handle has
// no pins, so both index tests fail for it; that is why code behind them uses m_inst without a
// null test.
bool CInstHandle::IsOutputIndex(int pin) const {
    return pin >= GetInputCount() && pin < GetPinCount();
}

CConnectorBase* CInstHandle::GetPin(int pin) const {
    if (IsInputIndex(pin))
        return m_inst->m_inputs[pin].get();
    if (IsOutputIndex(pin))
        return m_inst->m_outputs[pin - GetInputCount()].get();
    return nullptr;
}

int CInstHandle::GetPinType(int pin) const {
    CConnectorBase* connector = GetPin(pin);
    return connector ? connector->GetType() : 0;
}

int CInstHandle::GetInputType(int input) const {
    return IsInputIndex(input) ? GetPinType(input) : 0;
}

// Takes the shared pin index, not the output's own number: with 3 inputs the first output is pin
// 3.
int CInstHandle::GetOutputType(int pin) const {
    return IsOutputIndex(pin) ? GetPinType(pin) : 0;
}

bool CInstHandle::IsPinLinked(int pin) const {
    CConnectorBase* connector = GetPin(pin);
    return connector && connector->GetLinkCount() > 0;
}

bool CInstHandle::IsInputLinked(int input) const {
    return IsInputIndex(input) && IsPinLinked(input);
}

// A primitive's connector supplies its own name, while a module's pin is named after the port
// component inside the module that stands for it.
CString CInstHandle::GetPinName(int pin) const {
    CConnectorBase* connector = GetPin(pin);
    if (!connector)
        return {};
    if (!IsModule())
        return connector->GetName();
    auto* module = static_cast<CInstCustom*>(m_inst);
    CInst* port = nullptr;
    CString text;
    if (IsInputIndex(pin) && pin < static_cast<int>(module->m_inputPorts.size())) {
        port = module->m_inputPorts[pin];
        text = port ? module->m_inputPorts[pin]->GetPortText() : CString();
    } else {
        const int output = pin - GetInputCount();
        if (output < static_cast<int>(module->m_outputPorts.size())) {
            port = module->m_outputPorts[output];
            text = port ? module->m_outputPorts[output]->GetPortText() : CString();
        }
    }
    if (!port)
        return {};
    // The port's label stands in when its text is empty.
    return text.IsEmpty() ? port->GetLabel() : text;
}

std::vector<int32_t> CInstHandle::GetAllowedPinTypes(int pin) const {
    if (IsInputIndex(pin))
        return m_inst->GetInputTypeChoices(pin);
    if (IsOutputIndex(pin))
        return m_inst->GetOutputTypeChoices(pin - GetInputCount());
    return {};
}

bool CInstHandle::CanModifyPin(int pin) const {
    if (IsInputIndex(pin))
        return m_inst->CanModifyInput(pin);
    if (IsOutputIndex(pin))
        return m_inst->CanModifyOutput(pin - GetInputCount());
    return false;
}

void CInstHandle::SetPinType(int pin, int type) const {
    if (IsInputIndex(pin))
        m_inst->SetInputType(pin, type);
    else if (IsOutputIndex(pin))
        m_inst->SetOutputType(pin - GetInputCount(), type);
}

int CInstHandle::GetPinAt(const Gdiplus::PointF& point, float zoom) const {
    if (!m_inst || !(zoom != 0.0f))
        return -1;
    const float x = point.X / zoom;
    const float y = point.Y / zoom;
    for (int pin = 0; pin < GetPinCount(); ++pin) {
        CConnectorBase* connector = GetPin(pin);
        // The first pin under the point decides. If it has the invisible type the search ends with
        // -1, even when a later pin also covers the point.
        if (Contains(connector->GetRect(), x, y))
            return connector->GetType() == kInvisiblePinType ? -1 : pin;
    }
    return -1;
}

CConnectorBase* CInstHandle::GetPinObjectAt(const Gdiplus::PointF& point, float zoom) const {
    // A miss gives -1, which fails both index tests in GetPin and so comes back as null.
    return GetPin(GetPinAt(point, zoom));
}

Gdiplus::PointF CInstHandle::GetPinPosition(int pin, float zoom) const {
    CConnectorBase* connector = GetPin(pin);
    if (!connector)
        return {};
    const Gdiplus::PointF position = connector->GetPosition();
    return {position.X * zoom, position.Y * zoom};
}

Gdiplus::RectF CInstHandle::GetPinRect(int pin, float zoom) const {
    CConnectorBase* connector = GetPin(pin);
    if (!connector)
        return {};
    const Gdiplus::RectF rect = connector->GetRect();
    return {rect.X * zoom, rect.Y * zoom, rect.Width * zoom, rect.Height * zoom};
}

// Tells whether linking the pin to the target's input would join stream end points of both kinds,
// observers and others. It collects the end points reachable from each side and looks for a
// mixture. Invalid pins and type pairs that do not involve the poly family give false without a
// walk.
bool CInstHandle::WouldMixPolyBoundaries(int pin, const CInstHandle& target, int input) const {
    CConnectorBase* from = GetPin(pin);
    if (!from || !target.IsInputIndex(input))
        return false;
    // One side must belong to the poly family, and the other may be of that family, a template or
    // a stream. The test below runs both ways round because either pin can be the poly one: a
    // stream output into a poly input passes only on the second try.
    const auto qualifies = [](int poly, int other) {
        return IsConnectorTypeOfKind(poly, ConnectorTypeKind::PolyFamily) &&
               (IsConnectorTypeOfKind(other, ConnectorTypeKind::PolyFamily) || other == ConnectorType::Template ||
                other == ConnectorType::Stream);
    };
    const int fromType = from->GetType();
    const int toType = target.GetPinType(input);
    if (!qualifies(fromType, toType) && !qualifies(toType, fromType))
        return false;
    // One walk id for both pins: a section reached from both is counted once.
    const uint32_t id = m_inst->NewTriggerId();
    std::vector<IPolyStreamEndPoint*> ends;
    // An output is followed right to left, back towards its sources, and an input left to right.
    // The index test also decides which connector class the cast may use. The target is known to
    // be an input, so it needs no such choice.
    if (IsOutputIndex(pin))
        static_cast<CConnectorOut*>(from)->R2L_GetPolyStreamEndPoints(id, ends);
    else
        static_cast<CConnectorIn*>(from)->L2R_GetPolyStreamEndPoints(id, ends);
    static_cast<CConnectorIn*>(target.GetPin(input))->L2R_GetPolyStreamEndPoints(id, ends);
    // Observers are the boundaries of kind 1, the others of kind 0.
    bool kindZero = false;
    bool kindOne = false;
    // The conditional selects which of the two flags is set, so both end up true only when both
    // kinds occur.
    for (IPolyStreamEndPoint* end : ends)
        (end->IsObserver() ? kindOne : kindZero) = true;
    return kindZero && kindOne;
}

Gdiplus::ARGB CInstHandle::GetOutputColour(int pin, float amount) const {
    if (!IsOutputIndex(pin))
        return kNoColour;
    return GetPin(pin)->GetColour(amount);
}

GridRect CInstHandle::GetGridRect() const {
    if (!m_inst)
        return {};
    // Bounds are taken at zoom 1 and rounded to whole squares before any scaling, so the scaled
    // rectangle stays on the grid. A width of 4.6 becomes 5, which is 50 pixels at zoom 10 and not
    // 46.
    const Gdiplus::RectF bounds = m_inst->GetBoundsRect(1.0f);
    return {RoundHalfAway(bounds.X), RoundHalfAway(bounds.Y), RoundHalfAway(bounds.Width),
            RoundHalfAway(bounds.Height)};
}

Gdiplus::RectF CInstHandle::GetScaledGridRect(float zoom) const {
    const GridRect grid = GetGridRect();
    return {grid.x * zoom, grid.y * zoom, grid.width * zoom, grid.height * zoom};
}

Gdiplus::RectF CInstHandle::GetLabelRect(float zoom) const {
    if (!m_inst)
        return {};
    // Any graphics measures alike: a one-pixel bitmap's.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(scratch);
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(10, 1.1f * zoom);
    // A fixed word is measured so that an empty label still gets a box of one line's height.
    // Without a font the height is zero.
    const float lineHeight = font ? MeasureText(graphics, "Dummy", *font, 1000.0f).Height : 0.0f;
    const Gdiplus::RectF symbol = GetScaledGridRect(zoom);
    const float moduleShift = IsModule() ? 1.0f : 0.0f;
    // This is the box for an empty label. With m_y 10, zoom 10 and a line height of 15, its top is
    // 85 - 4.5 = 80.5 and its height is 21.
    Gdiplus::RectF box{(m_inst->m_x - moduleShift) * zoom, (m_inst->m_y - 1.5f) * zoom - 0.3f * lineHeight,
                       symbol.Width - 2.0f * zoom, 1.4f * lineHeight};
    const CString label = GetLabel();
    if (label.IsEmpty() || !font)
        return box;
    const Gdiplus::RectF text = MeasureText(graphics, label, *font, 1000.0f);
    float coveredWidth = 0.0f;
    if (IsModule())
        coveredWidth = static_cast<float>(static_cast<CInstCustom*>(m_inst)->GetGuiWidth()) * zoom;
    else if (m_inst->GetPrimitiveId() != 0)
        coveredWidth = symbol.Width;
    // Text wider than the part it covers is centred over it by moving the box left by half the
    // excess: text of 100 over 60 moves it by 20. Narrower text leaves the left edge alone. The
    // width then follows the text, with 0.6 of its height as padding.
    box.X -= std::max(text.Width - coveredWidth, 0.0f) / 2.0f;
    box.Width = 0.6f * text.Height + text.Width;
    return box;
}

bool CInstHandle::IsOnLabel(const Gdiplus::PointF& point, float zoom) const {
    if (!m_inst)
        return false;
    // The box's line is far below 2 squares high: rows away from the point
    // are passed over without measuring text.
    const float row = (m_inst->m_y - 1.5f) * zoom;
    // With m_y 10 and zoom 10 the row is 85, and points from 79 up to but not including 107 go on
    // to the full test. The negated form also turns away a coordinate that is not a number.
    if (!(point.Y >= row - 0.6f * zoom && point.Y < row + 2.2f * zoom))
        return false;
    const Gdiplus::RectF box = GetLabelRect(zoom);
    return point.X >= box.X && point.Y >= box.Y && point.X < box.X + box.Width && point.Y < box.Y + box.Height;
}

// The grip is the last grid square in the bottom right corner plus one pixel beyond it. With the
// right edge at 200 and zoom 10, x from 190 up to but not including 201 hits.
bool CInstHandle::IsOnResizeGrip(const Gdiplus::PointF& point, float zoom) const {
    if (!m_inst || !IsResizable())
        return false;
    const Gdiplus::RectF rect = GetScaledGridRect(zoom);
    const float right = rect.X + rect.Width;
    const float bottom = rect.Y + rect.Height;
    return point.X >= right - zoom && point.X < right + 1.0f && point.Y >= bottom - zoom && point.Y < bottom + 1.0f;
}

bool CInstHandle::IsOnPanelToggle(const Gdiplus::PointF& point, float zoom) const {
    if (!IsModule() || !static_cast<const CInstCustom*>(m_inst)->HasPropertiesPanel())
        return false;
    const Gdiplus::RectF rect = GetScaledGridRect(zoom);
    // The toggle is two squares wide and high, one square in from the right edge and flush with
    // the bottom. For a corner at (200, 100) and zoom 10 it spans x 170 to 190 and y 80 to 100.
    const float left = rect.X + rect.Width - 3.0f * zoom;
    const float top = rect.Y + rect.Height - 2.0f * zoom;
    return point.X >= left && point.X < left + 2.0f * zoom && point.Y >= top && point.Y < top + 2.0f * zoom;
}

namespace {

// A zoom the window may divide by.
bool UsableZoom(float zoom) {
    // Zero, negative and infinite zooms fail, and so does NaN, because its comparison with zero is
    // false.
    return zoom > 0.0f && std::isfinite(zoom);
}

// Completes an event whose kind and payload the caller has set, then hands it to the component.
// The position is in sheet squares and not relative to the component. The component answers by
// setting the handled flag, which is returned; with no component or an unusable zoom nothing is
// sent.
bool Deliver(CInst* component, GuiMouseEvent& event, const Gdiplus::PointF& point, float zoom) {
    if (component == nullptr || !UsableZoom(zoom))
        return false;
    event.x = point.X / zoom;
    event.y = point.Y / zoom;
    event.zoom = zoom;
    component->OnGuiMouse(&event);
    return event.handled;
}

}  // namespace

GuiItem* CInstHandle::GetGuiItemAt(const Gdiplus::PointF& point, float zoom) const {
    if (!m_inst || !UsableZoom(zoom))
        return nullptr;
    // Unlike the events sent by Deliver, this lookup takes a point relative to the component's own
    // position, in grid squares.
    return m_inst->GetGuiItemAt({point.X / zoom - m_inst->m_x, point.Y / zoom - m_inst->m_y});
}

bool CInstHandle::SendGuiMouse(int kind, const Gdiplus::PointF& point, float zoom) const {
    GuiMouseEvent event;
    event.kind = kind;
    return Deliver(m_inst, event, point, zoom);
}

// The sign of the delta is kept: 120 gives 1 and -60 gives -0.5.
bool CInstHandle::SendGuiWheel(int kind, int delta, const Gdiplus::PointF& point, float zoom) const {
    GuiMouseEvent event;
    event.kind = kind;
    // Notches; finer wheels give fractions.
    event.wheel = static_cast<float>(delta) / 120.0f;
    return Deliver(m_inst, event, point, zoom);
}

bool CInstHandle::SendGuiFiles(int kind, const std::vector<std::string>& files, const Gdiplus::PointF& point,
                               float zoom) const {
    GuiMouseEvent event;
    event.kind = kind;
    event.files = files;
    return Deliver(m_inst, event, point, zoom);
}

// The kind is checked before the static cast, so a null pointer or a component that is not a
// module gives null.
CInstCustom* AsModule(CInst* component) {
    return component != nullptr && component->IsModule() ? static_cast<CInstCustom*>(component) : nullptr;
}

CInstCustom* AsModule(const CInstHandle& handle) {
    return handle.IsModule() ? static_cast<CInstCustom*>(handle.Get()) : nullptr;
}
