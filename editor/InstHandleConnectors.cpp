// Connector editing through component handles: adding, detaching, putting
// back, moving and renaming the pins of components with dynamic pins.
#include <utility>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "editor/InstHandle.h"

namespace {

// The component type whose pin list starts one square down instead of three.
constexpr int kRubyTypeId = 1110;
// The type a new pin gets when its list is empty and there is no neighbour to copy it from.
constexpr int kStringType = 1;

// The first pin's vertical offset; the pins of a list stand two squares apart.
short FirstPinOffset(const CInstHandle& handle) {
    return handle.GetTypeId() == kRubyTypeId ? 1 : 3;
}

// Rewrites every pin's index and vertical offset from its place in the list, so it has to run
// after each insertion, removal or swap. With first = 3, three pins end up at 3, 5 and 7. The
// horizontal offset is left alone.
template <typename Connector>
void LayOut(std::vector<std::unique_ptr<Connector>>& pins, short first) {
    for (size_t i = 0; i < pins.size(); ++i) {
        pins[i]->SetIndex(static_cast<int>(i));
        pins[i]->m_y = static_cast<short>(first + 2 * static_cast<int>(i));
    }
}

}  // namespace

// Inserts behind input `after`: with three inputs and after = 1 the new pin becomes input 2 and
// the old input 2 becomes 3. The component's list owns the connector; the returned pointer only
// refers to it.
CConnectorIn* CInstHandle::AddInput(int after) const {
    if (!m_inst || (after != -1 && !IsInputIndex(after)))
        return nullptr;
    const int at = after + 1;
    // The component hears of the new index before the list grows, the same order ReinsertInput
    // keeps.
    m_inst->OnInputInserted(at);
    // In front of a list that has pins, the pin that becomes second gives the type.
    const int type = GetInputCount() == 0 ? kStringType : GetInputType(after < 0 ? 0 : after);
    const short first = FirstPinOffset(*this);
    auto connector = std::make_unique<CConnectorIn>(m_inst, at, 0, static_cast<short>(first + 2 * at));
    CConnectorIn* added = connector.get();
    m_inst->m_inputs.insert(m_inst->m_inputs.begin() + at, std::move(connector));
    // The type is set through the component by index, so the connector must already be in the
    // list.
    m_inst->SetInputType(at, type);
    LayOut(m_inst->m_inputs, first);
    return added;
}

// Here `after` is a global pin index: with two inputs, after = 3 names output 1 and the new pin
// becomes output 2. The marker -2 turns into output -1, which gives position 0.
CConnectorOut* CInstHandle::AddOutput(int after) const {
    if (!m_inst || (after != -2 && !IsOutputIndex(after)))
        return nullptr;
    const int output = after == -2 ? -1 : after - GetInputCount();
    const int at = output + 1;
    const GridRect grid = GetGridRect();
    m_inst->OnOutputInserted(at);
    // The type comes from the output in front, or from the current first output when inserting at
    // the start. It has to be read before the insertion shifts the list.
    const int type = GetOutputCount() == 0 ? kStringType : m_inst->m_outputs[output < 0 ? 0 : output]->GetType();
    const short first = FirstPinOffset(*this);
    // Outputs sit two squares in from the right edge, so a grid width of 8 puts them at 6.
    auto connector = std::make_unique<CConnectorOut>(m_inst, at, static_cast<short>(grid.width - 2),
                                                     static_cast<short>(first + 2 * at));
    CConnectorOut* added = connector.get();
    m_inst->m_outputs.insert(m_inst->m_outputs.begin() + at, std::move(connector));
    m_inst->SetOutputType(at, type);
    LayOut(m_inst->m_outputs, first);
    return added;
}

// Hands the connector to the caller, who owns it until ReinsertInput takes it back. The links are
// unplugged while the pin is still in its list.
std::unique_ptr<CConnectorIn> CInstHandle::DetachInput(int input) const {
    if (!IsInputIndex(input))
        return nullptr;
    m_inst->m_inputs[input]->UnplugLinks();
    m_inst->OnInputRemoved(input);
    // Moving the pointer out first leaves an empty slot, so the erase does not destroy the
    // connector.
    std::unique_ptr<CConnectorIn> detached = std::move(m_inst->m_inputs[input]);
    m_inst->m_inputs.erase(m_inst->m_inputs.begin() + input);
    // Only the remaining pins are renumbered; the detached one keeps its old index, which Reinsert
    // reads later.
    LayOut(m_inst->m_inputs, FirstPinOffset(*this));
    return detached;
}

std::unique_ptr<CConnectorOut> CInstHandle::DetachOutput(int pin) const {
    // The input count is the global index of the first output. Without outputs the range check
    // below turns it away.
    if (pin == -1)
        pin = GetInputCount();
    if (!IsOutputIndex(pin))
        return nullptr;
    const int output = pin - GetInputCount();
    m_inst->m_outputs[output]->UnplugLinks();
    m_inst->OnOutputRemoved(output);
    std::unique_ptr<CConnectorOut> detached = std::move(m_inst->m_outputs[output]);
    m_inst->m_outputs.erase(m_inst->m_outputs.begin() + output);
    LayOut(m_inst->m_outputs, FirstPinOffset(*this));
    return detached;
}

namespace {

// Back at the index the connector recorded, or at the end.
template <typename Connector, typename Notify>
Connector* Reinsert(std::vector<std::unique_ptr<Connector>>& pins, std::unique_ptr<Connector> connector,
                    Notify notify, short first) {
    // A recorded index of 1 in a list of three goes back to 1, while 5 goes to the end at 3.
    // Putting several pins back in the reverse order of their detaching therefore restores each
    // one's place.
    const int recorded = connector->GetIndex();
    const int size = static_cast<int>(pins.size());
    const int at = recorded >= 0 && recorded < size ? recorded : size;
    notify(at);
    Connector* inserted = connector.get();
    pins.insert(pins.begin() + at, std::move(connector));
    LayOut(pins, first);
    return inserted;
}

}  // namespace

// Accepts only a connector that belongs to this component. The parameter owns the connector, so a
// refused one is destroyed on return.
void CInstHandle::ReinsertInput(std::unique_ptr<CConnectorIn> connector) const {
    if (!m_inst || !connector || !connector->IsOwnedBy(m_inst))
        return;
    CConnectorIn* inserted = Reinsert(
        m_inst->m_inputs, std::move(connector), [this](int at) { m_inst->OnInputInserted(at); },
        FirstPinOffset(*this));
    // Links are plugged back last, when the pin is in the list and carries its final index.
    inserted->ReplugLinks();
}

void CInstHandle::ReinsertOutput(std::unique_ptr<CConnectorOut> connector) const {
    if (!m_inst || !connector || !connector->IsOwnedBy(m_inst))
        return;
    CConnectorOut* inserted = Reinsert(
        m_inst->m_outputs, std::move(connector), [this](int at) { m_inst->OnOutputInserted(at); },
        FirstPinOffset(*this));
    inserted->ReplugLinks();
}

// Inputs and outputs are checked as separate lists, so a pin cannot cross over: with two inputs,
// pin 2 is the first output and cannot move up.
bool CInstHandle::CanMoveConnector(int pin, bool up) const {
    if (IsInputIndex(pin))
        return up ? pin > 0 : pin < GetInputCount() - 1;
    if (IsOutputIndex(pin)) {
        const int output = pin - GetInputCount();
        return up ? output > 0 : output < GetOutputCount() - 1;
    }
    return false;
}

void CInstHandle::MoveConnector(int pin, bool up) const {
    if (!CanMoveConnector(pin, up))
        return;
    const int step = up ? -1 : 1;
    if (IsInputIndex(pin)) {
        m_inst->OnInputMoved(pin, up);
        // Only the owning pointers change places; the connector objects stay where they are in
        // memory, so pointers to them remain valid.
        std::swap(m_inst->m_inputs[pin], m_inst->m_inputs[pin + step]);
        LayOut(m_inst->m_inputs, FirstPinOffset(*this));
        return;
    }
    const int output = pin - GetInputCount();
    m_inst->OnOutputMoved(output, up);
    std::swap(m_inst->m_outputs[output], m_inst->m_outputs[output + step]);
    LayOut(m_inst->m_outputs, FirstPinOffset(*this));
}

namespace {

// A module's pin shows, and the file keeps, the name of the port behind it;
// null for other components and pins out of range.
CString* PortNameBehind(const CInstHandle& handle, int pin) {
    if (!handle.IsModule() || !(handle.IsInputIndex(pin) || handle.IsOutputIndex(pin)))
        return nullptr;
    auto* module = static_cast<CInstCustom*>(handle.Get());
    if (handle.IsInputIndex(pin)) {
        // The port list may be shorter than the pin list or hold a null entry. Null then makes the
        // callers fall back to the connector's own name.
        CInstAllIn* port = pin < static_cast<int>(module->m_inputPorts.size()) ? module->m_inputPorts[pin] : nullptr;
        return port ? &port->m_text : nullptr;
    }
    const int output = pin - handle.GetInputCount();
    CInstAllOut* port =
        output < static_cast<int>(module->m_outputPorts.size()) ? module->m_outputPorts[output] : nullptr;
    return port ? &port->m_text : nullptr;
}

}  // namespace

// Writes straight into the port's text when there is a port; the connector itself is not touched
// in that case.
void CInstHandle::RenameConnector(int pin, const CString& name) const {
    if (CString* portName = PortNameBehind(*this, pin)) {
        *portName = name;
        return;
    }
    if (CConnectorBase* connector = GetPin(pin))
        connector->SetName(name);
}

CString CInstHandle::GetStoredPinName(int pin) const {
    if (const CString* portName = PortNameBehind(*this, pin))
        return *portName;
    return GetPinName(pin);
}
