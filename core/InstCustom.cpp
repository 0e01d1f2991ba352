/*
 * Implements a component that is itself a container: it holds child components and links, and
 * shows the outside one pin for each port component within. Pins and ports are two parallel lists
 * paired by index; ArrangePorts sorts both in step and renumbers them, and the type resolving and
 * the relays depend on that pairing. Queries that reach an outer pin are handed to the matching
 * port's inner pin, while the error flag climbs the parent chain and is lowered the same way.
 * Loading reads the contents first, then the panels, and only then arranges the pins, settles
 * their types and fixes the size. Saving writes the same fields in the same order.
 */
#include "core/InstCustom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "core/AutoPanels.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/InstModuleGui.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "core/ProgressCounter.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/KeyState.h"
#include "platform/win/WindowInput.h"

namespace {

// A direct child with this id makes IsHighPriority answer false.
constexpr short kLowLevelId = 405;
// Values of the panel mode byte that GetGuiMode writes and ApplyGuiMode reads. The reader takes
// any value other than 0, 1 and 3 as the front panel mode.
constexpr uint8_t kGuiModeNone = 0;
constexpr uint8_t kGuiModePropertiesOnly = 1;
constexpr uint8_t kGuiModePropertiesWithFront = 3;
constexpr uint8_t kGuiModeFront = 254;
// This bit and the next belong to the byte after the panel size. The pinned, excluded and
// minimized bits belong to a later byte, so the shared value 0x01 does not clash.
constexpr uint8_t kSyncIdFollows = 0x01;
constexpr uint8_t kErrorFlagBit = 0x02;
constexpr uint8_t kPinnedBit = 0x01;
constexpr uint8_t kExcludedBit = 0x02;
// Readers that know only the two bits above pass over it.
constexpr uint8_t kMinimizedBit = 0x04;
constexpr int kHostLoadStepCode = 10;

// While set, ResolveInputTypes and ResolveOutputTypes leave a concrete type on a port without
// links instead of turning it back into Template. It is per thread, so a load does not change how
// another thread resolves types.
thread_local bool resolvingTypesAfterLoad = false;
thread_local int moduleLoadDepth = 0;

// Restores the earlier value rather than false, so an inner scope that ends does not switch the
// flag off for an outer one.
class AfterLoadTypingScope {
public:
    AfterLoadTypingScope() : m_previous(std::exchange(resolvingTypesAfterLoad, true)) {}
    ~AfterLoadTypingScope() { resolvingTypesAfterLoad = m_previous; }
    AfterLoadTypingScope(const AfterLoadTypingScope&) = delete;
    AfterLoadTypingScope& operator=(const AfterLoadTypingScope&) = delete;

private:
    bool m_previous;
};

// Bounds the recursion of nested module records.
class NestingScope {
public:
    NestingScope() {
        // The test comes before the increment: a constructor that throws gets no destructor call,
        // so counting first would leave the depth one too high for the rest of the thread's life.
        if (moduleLoadDepth >= kMaxModuleNesting)
            throw SchematicLoadError("Schematic Load: modules are nested too deeply");
        ++moduleLoadDepth;
    }
    ~NestingScope() { --moduleLoadDepth; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

// Ids 542 and 543 reach the base constructor as 1; any other id passes unchanged.
short ModulePrimitiveId(short id) {
    return id == 542 || id == 543 ? 1 : id;
}

// Below version 121 a coordinate takes one byte, from then on two. Reading the wrong width would
// shift every later field of the record.
short ReadPosition(CArchive& ar, short version) {
    if (version < 121) {
        uint8_t value = 0;
        ar >> value;
        return FoldPosition(value);
    }
    short value = 0;
    ar >> value;
    return FoldPosition(value);
}

template <typename Ports, typename Pins>
void DropNullEntries(Ports& ports, Pins& pins) {
    // Each list is compacted by itself, so the pairing by index holds afterwards only if a port
    // and its pin were null together.
    std::erase(ports, nullptr);
    std::erase(pins, nullptr);
}

// Stable insertion sort of the ports by their symbols' top, then left edge;
// the pins move with their ports.
template <typename Ports, typename Pins>
void SortPortsByPosition(Ports& ports, Pins& pins) {
    // Only indexes present in both lists are sorted; surplus entries at the end of the longer list
    // stay where they are.
    const size_t count = std::min(ports.size(), pins.size());
    for (size_t i = 1; i < count; ++i) {
        for (size_t j = i; j > 0; --j) {
            const Gdiplus::RectF a = ports[j - 1]->GetBoundsRect(1.0f);
            const Gdiplus::RectF b = ports[j]->GetBoundsRect(1.0f);
            // Strict comparisons leave ports with equal corners in their order. For example (top,
            // left) pairs (4,0), (2,6), (2,3) become (2,3), (2,6), (4,0).
            const bool before = b.Y < a.Y || (b.Y == a.Y && b.X < a.X);
            if (!before)
                break;
            std::swap(ports[j - 1], ports[j]);
            std::swap(pins[j - 1], pins[j]);
        }
    }
}

}  // namespace

bool IsResolvingTypesAfterLoad() {
    return resolvingTypesAfterLoad;
}

// ---------------------------------------------------------------------------
// Construction and destruction.

CInstCustom::CInstCustom(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(ModulePrimitiveId(primitiveId), synth, parent, x, y),
      m_synth(synth),
      m_contents(std::make_unique<CInstCustomContents>(this)),
      m_zoom(GetPreferences().m_defaultZoom),
      m_createdVersion(GetSchematicVersion()) {
    RegisterWithModule();
}

CInstCustom::~CInstCustom() {
    // Set before anything is torn down: a nested module destroyed along with this one tests the
    // flag on its parent and then skips its own unplug steps.
    m_destroying = true;
    if (CSynth* synth = GetSynth()) {
        synth->ForgetAppExportSettings(this);
        synth->ForgetPluginExportSettings(this);
    }
    if (!IsEngineClosing()) {
        // The list holds plain pointers, so an entry left behind would dangle once this module is
        // gone.
        if (CSynth* synth = GetSynth())
            std::erase(synth->m_initAfterLoad, static_cast<CInst*>(this));
        // The unplug steps: registered children are told, and a parent whose
        // error flag only this module kept up lowers it.
        if (m_parent == nullptr || !m_parent->m_destroying)
            CInstCustom::OnUnplug();
        UnregisterFromModule();
    }
    m_autoMGui.reset();
    m_autoPGui.reset();
    // The contents go first, while this module still answers for its links.
    m_contents->DeleteAll();
    // The panel list and the two panel pointers do not own what they point to; clearing them
    // deletes no panel.
    m_guis.clear();
    m_currentGui = nullptr;
    m_frontPanel = nullptr;
}

CSynth* CInstCustom::GetSynth() {
    return m_synth;
}

// Code below casts a child to CInstCustom on the strength of this answer, so a class that returns
// true must derive from CInstCustom.
bool CInstCustom::IsModule() {
    return true;
}

bool CInstCustom::HasError() {
    return m_errorFlag;
}

// ---------------------------------------------------------------------------
// Lifecycle.

namespace {

// Children follow their module's unplugging only where they registered (run
// modes 0, 3 and 4, with an engine).
bool ChildrenFollowPlugging(CSynth* synth) {
    const int runMode = RunMode.load();
    return synth && runMode != 1 && runMode != 2;
}

}  // namespace

// The base's removal from the engine's registries stays: a module whose redraw
// is queued must not be left there when it is deleted after unplugging.
void CInstCustom::OnUnplug() {
    CInst::OnUnplug();
    if (ChildrenFollowPlugging(GetSynth())) {
        // Works on a copy, so a child that changes m_unplugList during its call cannot invalidate
        // the loop.
        const std::vector<CInst*> children = m_unplugList;
        for (CInst* child : children)
            child->OnUnplug();
    }
    // The parent lowers its flag only if ContentsReportError finds nothing. This module's own flag
    // stays set, so the call has an effect only once the module is out of the parent's component
    // list.
    if (m_errorFlag && m_parent)
        m_parent->ClearErrorFlag();
}

void CInstCustom::OnReplug() {
    if (ChildrenFollowPlugging(GetSynth())) {
        const std::vector<CInst*> children = m_unplugList;
        for (CInst* child : children)
            child->OnReplug();
    }
    // The flag outlived the unplugging, so the parent chain is told of it again.
    if (m_errorFlag && m_parent)
        m_parent->RaiseErrorFlag();
}

// Starts a pass at each input whose port has a fixed stream; L2R_SetStreamId turns it round and
// sends the pin's type upstream. Each pin needs a fresh id because the module keeps one last id
// for all pins: with id 7 for both pin 0 and pin 2, pin 2 would be taken as handled and skipped.
void CInstCustom::StreamIdPass() {
    if (!GetSynth())
        return;
    const int count = std::min(GetInputCount(), static_cast<int>(m_inputPorts.size()));
    for (int i = 0; i < count; ++i) {
        CInstAllIn* port = m_inputPorts[i];
        if (port && port->HasFixedStream())
            L2R_SetStreamId(NewTriggerId(), i);
    }
}

void CInstCustom::OnInit() {
    CSynth* synth = GetSynth();
    // While the engine collects its init list, the children are not initialised from here; only
    // this module's own work below is done.
    if (!synth || !synth->m_collectInitList) {
        for (CInst* child : m_contents->m_insts)
            child->OnInit();
    }
    StreamIdPass();
    if (ShowsPropertiesPanel())
        NotifyEditors();
}

void CInstCustom::InitAll() {
    CSynth* synth = GetSynth();
    // Stays raised for the whole walk, and nested modules add to it: while a module directly
    // inside this one initialises, the depth is two above its starting value. It is back at that
    // value only when the outermost call returns.
    if (synth)
        ++synth->m_initDepth;
    for (CInst* child : m_contents->m_insts)
        child->InitAll();
    StreamIdPass();
    if (synth)
        --synth->m_initDepth;
}

void CInstCustom::Reset() {
    for (CInst* child : m_contents->m_insts) {
        // Only nested modules are called, so a plain component receives no Reset through this
        // walk.
        if (child->IsModule())
            child->Reset();
    }
}

void CInstCustom::OnGuiMouse(GuiMouseEvent* event) {
    if (m_currentGui)
        m_currentGui->OnGuiMouse(event);
}

// ---------------------------------------------------------------------------
// Pins and ports.

void CInstCustom::ArrangePorts() {
    // Nulls must go first, because the sorting and the loops below dereference each entry.
    DropNullEntries(m_inputPorts, m_inputs);
    DropNullEntries(m_outputPorts, m_outputs);
    SortPortsByPosition(m_inputPorts, m_inputs);
    // Sorting may have moved pins, so both sides get their new index. Input pins stand one unit
    // left of the panel at heights 2, 4, 6 and so on.
    for (int k = 0; k < GetInputCount(); ++k) {
        CConnectorIn& pin = *m_inputs[k];
        pin.SetIndex(k);
        if (k < static_cast<int>(m_inputPorts.size()))
            m_inputPorts[k]->SetInIndex(k);
        pin.m_x = -1;
        pin.m_y = static_cast<short>(2 * k + 2);
    }
    SortPortsByPosition(m_outputPorts, m_outputs);
    // Stored widths are untrusted: wide arithmetic, then the 16-bit offset.
    const int width = GetSymbolGui() != nullptr ? GetGuiWidth() : m_panelWidth;
    const short outputX = static_cast<short>(static_cast<int64_t>(width) - 1);
    for (int k = 0; k < GetOutputCount(); ++k) {
        CConnectorOut& pin = *m_outputs[k];
        pin.SetIndex(k);
        if (k < static_cast<int>(m_outputPorts.size()))
            m_outputPorts[k]->SetOutIndex(k);
        pin.m_x = outputX;
        pin.m_y = static_cast<short>(2 * k + 2);
    }
    // Leaves room below the last pin: three inputs and one output give 2 * 3 + 2 = 8, with the
    // lowest pin at 6.
    const int needed = 2 * std::max(GetInputCount(), GetOutputCount()) + 2;
    if (!GetSymbolGui()) {
        // The height only grows here; losing pins does not shrink the module.
        m_panelHeight = std::max(m_panelHeight, needed);
        return;
    }
    // GetSymbolGui() was not null, so it returned m_currentGui, which can be used directly. The
    // panel too only grows, and it is refitted only when its height changes.
    const float height = std::max(m_currentGui->GetPanelHeight(), static_cast<float>(needed));
    if (height != m_currentGui->GetPanelHeight()) {
        m_currentGui->SetPanelHeight(height);
        m_currentGui->FitInnerRect();
    }
}

// Sizes from files and gestures are untrusted: whole squares in the sheet's range.
namespace {
constexpr int kSheetLimit = 1024;
int WholeGridUnits(float value) {
    return std::clamp(FloatToInt32(value), -kSheetLimit, kSheetLimit);
}
}  // namespace

void CInstCustom::SetSize(float width, float height) {
    const int pinRows = 2 * std::max(GetInputCount(), GetOutputCount()) + 2;
    // The width passed in is two more than the one stored: 12 gives 10, and the result is never
    // below 2. Callers that start from a stored width must add 2, as LoadBin does.
    const int newWidth = std::max(WholeGridUnits(width) - 2, 2);
    CInstModuleGui* gui = GetSymbolGui();
    // Without a visible panel the height argument is ignored and 3 takes its place. The pin rows
    // set the lower bound either way: three inputs need 8, so a requested 5 becomes 8.
    const int newHeight = std::max(gui ? WholeGridUnits(height) : 3, pinRows);
    if (gui) {
        // Whole squares the panel already has keep their fraction.
        bool changed = false;
        if (FloatToInt32(gui->m_boxWidth) != newWidth) {
            gui->m_boxWidth = static_cast<float>(newWidth);
            changed = true;
        }
        if (FloatToInt32(gui->m_boxHeight) != newHeight) {
            gui->m_boxHeight = static_cast<float>(newHeight);
            changed = true;
        }
        if (changed)
            gui->FitInnerRect();
    } else {
        m_panelWidth = newWidth;
        m_panelHeight = newHeight;
    }
    // Must follow the new size, because the output pins are placed from the width.
    ArrangePorts();
}

bool CInstCustom::IsResizable() {
    return true;
}

void CInstCustom::BroadcastToContents() {
    for (CInst* child : m_contents->m_insts)
        child->BroadcastToContents();
}

// Null means the module is drawn without a panel, either because it has none or because its front
// panel is minimized. A properties panel ignores minimizing. Callers then use m_panelWidth and
// m_panelHeight.
CInstModuleGui* CInstCustom::GetSymbolGui() const {
    if (m_currentGui != nullptr && m_minimized && !m_currentGui->IsPropertiesPanel())
        return nullptr;
    return m_currentGui;
}

void CInstCustom::ToggleMinimize() {
    m_minimized = !m_minimized;
    // Minimizing switches between the panel's size and the module's own, so the output pins move.
    ArrangePorts();
}

Gdiplus::RectF RoundRectF(const Gdiplus::RectF& rect) {
    // Position and size are rounded separately, halves away from zero, so the right edge may
    // differ from the rounded sum: X 0.4 with width 0.4 gives 0 and 0, although 0.8 would round to
    // 1.
    auto round = [](float value) { return std::round(value); };
    return {round(rect.X), round(rect.Y), round(rect.Width), round(rect.Height)};
}

// Settles one type for each pair of outer pin and inner port pin and writes it to both. The inner
// pin's present type is the starting point; links on either side matter only when the port is a
// template or has a fixed stream.
void CInstCustom::ResolveInputTypes() {
    CSynth* synth = GetSynth();
    const size_t count = std::min(m_inputs.size(), m_inputPorts.size());
    for (size_t i = 0; i < count; ++i) {
        CInstAllIn* port = m_inputPorts[i];
        if (!port || port->m_outputs.empty() || !m_inputs[i])
            continue;
        CConnectorIn& outside = *m_inputs[i];
        CConnectorOut& inside = *port->m_outputs[0];
        int type = inside.GetType();
        if (port->IsOutputTemplate(0)) {
            // A template without a type takes one from the side that has links: the source outside
            // if the inside is unlinked, or the inputs it feeds inside if the outside is unlinked.
            // With links on both sides it stays Template here.
            if (type == ConnectorType::Template) {
                if (inside.GetLinkCount() == 0)
                    type = outside.GetLinkCount() > 0 && synth ? outside.GetSourceType() : ConnectorType::Template;
                else if (outside.GetLinkCount() == 0 && synth)
                    type = inside.L2R_GetInputType(NewTriggerId());
            } else if (inside.GetLinkCount() == 0 && outside.GetLinkCount() == 0 && !IsResolvingTypesAfterLoad()) {
                // A concrete type is given up when the last link on both sides is gone, and the
                // flags go with it, since they carry the flavour OnInputLinksChanged added. After
                // a load this is skipped, so a stored type lasts.
                type = ConnectorType::Template;
                port->m_flags = 0;
            }
        } else if (port->HasFixedStream()) {
            // A fixed stream type is not negotiated; it is announced to whatever feeds the outer
            // pin.
            outside.R2L_SetInOutType(NewTriggerId(), type);
        }
        // A type of 0 stands for no answer, for example from a query that found nothing, and must
        // not be stored in the pins.
        if (type == 0)
            type = ConnectorType::Template;
        outside.SetType(type);
        inside.SetType(type);
    }
}

// The mirror of ResolveInputTypes, with an extra case for ports that accept a generic stream:
// these start again from their generic type each time, so a narrower type from an earlier link
// does not stick.
void CInstCustom::ResolveOutputTypes() {
    CSynth* synth = GetSynth();
    const size_t count = std::min(m_outputs.size(), m_outputPorts.size());
    for (size_t j = 0; j < count; ++j) {
        CInstAllOut* port = m_outputPorts[j];
        if (!port || port->m_inputs.empty() || !m_outputs[j])
            continue;
        CConnectorOut& outside = *m_outputs[j];
        CConnectorIn& inside = *port->m_inputs[0];
        int type = inside.GetType();
        int streamType = 0;
        if (port->IsInputStream(0))
            streamType = ConnectorType::Stream;
        else if (port->IsInputStreamBoolean(0))
            streamType = ConnectorType::StreamBoolean;
        else if (port->IsInputStreamDouble(0))
            streamType = ConnectorType::StreamDouble;
        if (streamType != 0) {
            inside.SetType(streamType);
            outside.L2R_SetStreamId(NewTriggerId());
            // Read again because the pass just sent may have changed the inner pin's type.
            type = inside.GetType();
            // The type goes upstream inside the module only if nothing is linked outside or the
            // type is still the generic one.
            if ((outside.GetLinkCount() == 0 || type == streamType) && synth)
                inside.R2L_SetInOutType(NewTriggerId(), type);
        } else if (port->HasFixedStream()) {
            inside.R2L_SetInOutType(NewTriggerId(), type);
        }
        if (port->IsInputTemplate(0)) {
            if (type == ConnectorType::Template) {
                // The sides are reversed compared with the inputs: an unlinked inside asks the
                // inputs fed outside, and an unlinked outside takes the type of the source inside.
                if (inside.GetLinkCount() == 0)
                    type = outside.GetLinkCount() > 0 && synth ? outside.L2R_GetInputType(NewTriggerId())
                                                               : ConnectorType::Template;
                else if (outside.GetLinkCount() == 0 && synth)
                    type = inside.GetSourceType();
                else
                    type = ConnectorType::Template;
            } else if (inside.GetLinkCount() == 0 && outside.GetLinkCount() == 0 && !IsResolvingTypesAfterLoad()) {
                // As for inputs, a template port without links forgets its type and flavour,
                // except straight after a load.
                type = ConnectorType::Template;
                port->m_flags = 0;
            }
        }
        if (type == 0)
            type = ConnectorType::Template;
        outside.SetType(type);
        inside.SetType(type);
    }
}

// Searches by pointer because ArrangePorts may change a port's index. Returns null for an unknown
// port and for one whose index has no pin yet.
CConnectorIn* CInstCustom::GetInputForPort(const CInstAllIn* port) const {
    for (size_t i = 0; i < m_inputPorts.size(); ++i) {
        if (m_inputPorts[i] == port)
            return i < m_inputs.size() ? m_inputs[i].get() : nullptr;
    }
    return nullptr;
}

CConnectorOut* CInstCustom::GetOutputForPort(const CInstAllOut* port) const {
    for (size_t j = 0; j < m_outputPorts.size(); ++j) {
        if (m_outputPorts[j] == port)
            return j < m_outputs.size() ? m_outputs[j].get() : nullptr;
    }
    return nullptr;
}

bool CInstCustom::IsInstrumentShape() const {
    // The counts are tested first, since m_inputs[0] is read in the same condition.
    if (GetInputCount() != 1 || GetOutputCount() != 2 || m_inputs[0]->GetType() != ConnectorType::Midi)
        return false;
    return std::all_of(m_outputs.begin(), m_outputs.end(), [](const auto& pin) {
        return pin->GetType() == ConnectorType::Mono || pin->GetType() == ConnectorType::Stream;
    });
}

// A template port without a type takes that of its new source here, before resolving, because
// ResolveInputTypes sets types but adds no flavour flags. With a Mono source the inner pin becomes
// Mono and the flags are added. As long as the port still answers as a template, unlinking it with
// nothing linked inside turns it back into Template with flags 0.
void CInstCustom::OnInputLinksChanged(int pin) {
    if (IsInputTemplate(static_cast<short>(pin))) {
        CConnectorOut* inside = InputPortPin(pin, "OnInputLinksChanged");
        if (inside && pin < GetInputCount() && inside->GetType() == ConnectorType::Template) {
            const CConnectorIn& outside = *m_inputs[pin];
            const int type = outside.GetLinkCount() > 0 ? outside.GetSourceType() : 0;
            if (type != ConnectorType::Template && type != 0) {
                inside->SetType(type);
                m_inputPorts[pin]->m_flags |= PortFlavourForType(type);
            }
        }
    }
    ResolveInputTypes();
}

void CInstCustom::OnOutputLinksChanged(int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin] || pin >= GetOutputCount())
        return;
    CInstAllOut* port = m_outputPorts[pin];
    const short index = static_cast<short>(pin);
    int streamType = 0;
    if (IsOutputStream(index))
        streamType = ConnectorType::Stream;
    else if (IsOutputStreamBoolean(index))
        streamType = ConnectorType::StreamBoolean;
    else if (IsOutputStreamDouble(index))
        streamType = ConnectorType::StreamDouble;
    // A port for generic streams goes back to its generic type at each change of links, and the
    // method ends without ResolveOutputTypes.
    if (streamType != 0) {
        port->SetInputType(0, streamType);
        return;
    }
    if (IsOutputTemplate(index) && !port->m_inputs.empty()) {
        CConnectorIn& inside = *port->m_inputs[0];
        if (inside.GetType() == ConnectorType::Template) {
            // Asks the inputs that the outer pin feeds; Template or 0 means that they have no
            // concrete type to offer, and the port is left alone.
            const int type = m_outputs[pin]->L2R_GetInputType(NewTriggerId());
            if (type != ConnectorType::Template && type != 0) {
                inside.SetType(type);
                port->m_flags |= PortFlavourForType(type);
            }
        }
    }
    ResolveOutputTypes();
}

// ---------------------------------------------------------------------------
// Relays to the ports.

CConnectorOut* CInstCustom::InputPortPin(int pin, const char*) const {
    // The direction flips at the module's border: input i of the module is output 0 of its input
    // port, and an output of the module is input 0 of its output port. Null tells the relay that
    // there is nothing to pass on to.
    if (pin < 0 || pin >= static_cast<int>(m_inputPorts.size()) || !m_inputPorts[pin])
        return nullptr;
    CInstAllIn* port = m_inputPorts[pin];
    return port->m_outputs.empty() ? nullptr : port->m_outputs[0].get();
}

CConnectorIn* CInstCustom::OutputPortPin(int pin, const char*) const {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin])
        return nullptr;
    CInstAllOut* port = m_outputPorts[pin];
    return port->m_inputs.empty() ? nullptr : port->m_inputs[0].get();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TK_MODULE_DOWN(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_DEFINE(CInstCustom, InputPortPin, ret, name, params, relayArgs)
#define TK_MODULE_UP(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_DEFINE(CInstCustom, OutputPortPin, ret, name, params, relayArgs)
// Generates the relayed operations. The first kind of row gets no relay here; the next three kinds
// go to the input ports' inner pins and the last three to the output ports'. An operation put
// under the wrong kind would be sent to the wrong side of the module.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_MODULE_DOWN, TK_MODULE_DOWN, TK_MODULE_DOWN, TK_MODULE_UP, TK_MODULE_UP,
                   TK_MODULE_UP)
#undef TK_MODULE_DOWN
#undef TK_MODULE_UP
#pragma GCC diagnostic pop

bool CInstCustom::IsInputProcess(CSoundProcess* process, int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_inputPorts.size()) || !m_inputPorts[pin])
        return false;
    return m_inputPorts[pin]->IsOutputProcess(process, 0);
}

bool CInstCustom::IsOutputProcess(CSoundProcess* process, int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin])
        return false;
    return m_outputPorts[pin]->IsInputProcess(process, 0);
}

bool CInstCustom::IsInputTemplate(short pin) {
    if (pin < 0 || pin >= static_cast<int>(m_inputPorts.size()) || !m_inputPorts[pin])
        return false;
    return m_inputPorts[pin]->IsOutputTemplate(0);
}

bool CInstCustom::IsOutputTemplate(short pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin])
        return false;
    return m_outputPorts[pin]->IsInputTemplate(0);
}

bool CInstCustom::IsInputStream(short pin) {
    if (pin < 0 || pin >= static_cast<int>(m_inputPorts.size()) || !m_inputPorts[pin])
        return false;
    return m_inputPorts[pin]->IsOutputStream(0);
}

bool CInstCustom::IsOutputStream(short pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin])
        return false;
    return m_outputPorts[pin]->IsInputStream(0);
}

void CInstCustom::L2R_SetStreamId(uint32_t id, int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_inputPorts.size()) || !m_inputPorts[pin])
        return;
    CInstAllIn* port = m_inputPorts[pin];
    // A fixed stream stops the pass at the border: instead of going on inside, the pin's own type
    // is sent back upstream under a new id.
    if (port->HasFixedStream()) {
        if (static_cast<int32_t>(id) == m_lastStreamId || pin >= GetInputCount())
            return;
        // Stored before the call, so that the same id coming back through a loop of links ends at
        // the test above.
        m_lastStreamId = static_cast<int32_t>(id);
        m_inputs[pin]->R2L_SetInOutType(NewTriggerId(), m_inputs[pin]->GetType());
        return;
    }
    // Other ports hand the pass on with the same id, so components inside can still recognise a
    // repeat.
    if (!port->m_outputs.empty())
        port->m_outputs[0]->L2R_SetStreamId(id);
}

void CInstCustom::R2L_SetInOutType(uint32_t id, int type, int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin])
        return;
    m_outputPorts[pin]->R2L_SetInOutType(id, type, pin);
}

void CInstCustom::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputPorts.size()) || !m_outputPorts[pin])
        return;
    CInstAllOut* port = m_outputPorts[pin];
    // The port records the process even when it has no inner pin to pass the request to.
    port->m_soundProcess = process;
    if (!port->m_inputs.empty())
        port->m_inputs[0]->R2L_InitData(id, process);
}

bool CInstCustom::IsHighPriority() {
    // Only direct children are examined; this test does not look inside nested modules.
    const auto lowLevel = [](CInst* child) { return child->GetPrimitiveId() == kLowLevelId; };
    if (std::any_of(m_contents->m_insts.begin(), m_contents->m_insts.end(), lowLevel))
        return false;
    return CInst::IsHighPriority();
}

// ---------------------------------------------------------------------------
// Error flag.

bool CInstCustom::ContentsReportError() const {
    // A nested module answers HasError from its own stored flag, so one level is enough and no
    // recursion is needed.
    const auto overloaded = [](const CLink* link) {
        return link && (link->m_flags & (CLink::kTriggerOverload | CLink::kPullOverload)) != 0;
    };
    if (std::any_of(m_contents->m_links.begin(), m_contents->m_links.end(), overloaded))
        return true;
    return std::any_of(m_contents->m_insts.begin(), m_contents->m_insts.end(),
                       [](CInst* component) { return component && component->HasError(); });
}

void CInstCustom::RequestWholeRedraw() {
    // Raising and lowering the flag call this at each level they pass, but only the top level
    // module queues the redraw, so the whole climb asks for one.
    if (IsTopLevel())
        GetSynth()->AddRedrawArea(this, Gdiplus::RectF{}, true);
}

void CInstCustom::RaiseErrorFlag() {
    // Stopping here relies on the parents of a flagged module being flagged already.
    if (m_errorFlag)
        return;
    m_errorFlag = true;
    if (m_parent)
        m_parent->RaiseErrorFlag();
    RequestWholeRedraw();
}

void CInstCustom::ClearErrorFlag() {
    // The flag stays up while another link or child still reports an error, so one recovered
    // component cannot hide the rest.
    if (!m_errorFlag || ContentsReportError())
        return;
    // Lowered before the parent is called, because the parent asks this module's HasError and
    // would otherwise keep its own flag.
    m_errorFlag = false;
    if (m_parent)
        m_parent->ClearErrorFlag();
    RequestWholeRedraw();
}

// ---------------------------------------------------------------------------
// Links.

CLink* CInstCustom::LinkPins(CConnectorOut* from, CConnectorIn* to) {
    // Takes the pins as given; LinkInsts is the variant that checks components and indexes and
    // returns null when they do not fit.
    auto* link = new CLink(this);
    link->SetTo(to);
    link->SetFrom(from);
    m_contents->AddLink(link);
    return link;
}

CLink* CInstCustom::LinkInsts(CInst* source, CInst* target, int output, int input) {
    if (!source || !target || output < 0 || output >= source->GetOutputCount() || input < 0 ||
        input >= target->GetInputCount())
        return nullptr;
    return LinkPins(source->m_outputs[output].get(), target->m_inputs[input].get());
}

// ---------------------------------------------------------------------------
// Sync ids.

void CInstCustom::ClearSyncIds() {
    m_syncId = 0;
    for (CInst* child : m_contents->m_insts) {
        if (child->IsModule())
            static_cast<CInstCustom*>(child)->ClearSyncIds();
    }
}

// Adds to the counter without resetting it, so the caller must set the start value. Ids of 0 or
// less match nothing. The skipped module is left out with everything inside it, not just by
// itself.
void CInstCustom::CountModulesWithSyncId(short id, CInst* module, const CInst* skip, int& counter) {
    if (id <= 0 || !module || !module->IsModule() || module == skip)
        return;
    auto* custom = static_cast<CInstCustom*>(module);
    if (custom->m_syncId == id)
        ++counter;
    for (CInst* child : custom->m_contents->m_insts)
        CountModulesWithSyncId(id, child, skip, counter);
}

// Walks like CountModulesWithSyncId but stops at the first match.
bool CInstCustom::HasModuleWithSyncId(short id, CInst* module, const CInst* skip) {
    if (id < 1 || !module || !module->IsModule() || module == skip)
        return false;
    auto* custom = static_cast<CInstCustom*>(module);
    if (custom->m_syncId == id)
        return true;
    return std::any_of(custom->m_contents->m_insts.begin(), custom->m_contents->m_insts.end(),
                       [&](CInst* child) { return HasModuleWithSyncId(id, child, skip); });
}

bool CInstCustom::HasSyncedCopies() {
    CSynth* synth = GetSynth();
    if (!synth || m_syncId < 1)
        return false;
    // The search starts at the top module and leaves out this one. With id 5 here and on a module
    // elsewhere the answer is true; if the second is nested inside this one, it is false.
    return HasModuleWithSyncId(m_syncId, synth->GetTopModule(), this);
}

// ---------------------------------------------------------------------------
// Editors.

void CInstCustom::CreateAllEditors() {
    CSynth* synth = GetSynth();
    uint8_t* internalBuild = synth ? &synth->m_internalBuild : nullptr;
    // The flag is 1 during the walk and then gets its old value back. Nested calls find 1 and
    // restore 1, so only the outermost call really ends the state.
    const uint8_t previous = internalBuild ? std::exchange(*internalBuild, uint8_t{1}) : 0;
    for (CInst* child : m_contents->m_insts) {
        // A component with an edit value gets its editor; only one without is considered as a
        // module to descend into.
        if (child->GetEditValue())
            child->CreateEditor();
        else if (child->IsModule())
            static_cast<CInstCustom*>(child)->CreateAllEditors();
    }
    if (internalBuild)
        *internalBuild = previous;
}

void CInstCustom::NotifyEditors() {
    for (CInst* child : m_contents->m_insts) {
        if (child->GetEditValue())
            child->NotifyEditor();
        else if (child->IsModule())
            static_cast<CInstCustom*>(child)->NotifyEditors();
    }
}

// ---------------------------------------------------------------------------
// Panels.

void CInstCustom::AddGui(CInstModuleGui* gui) {
    // Null deselects the panels without removing them from m_guis, so FirstGui can still find
    // them.
    if (!gui) {
        m_currentGui = nullptr;
        m_frontPanel = nullptr;
        ArrangePorts();
        return;
    }
    const bool properties = gui->IsPropertiesPanel();
    // A panel of the same kind being added suspends the automatic one. RemoveGui looks for the
    // suspended state to bring it back.
    if (!properties && m_autoMGui && m_autoMGui->m_on)
        m_autoMGui->Suspend();
    if (properties && m_autoPGui && m_autoPGui->m_on)
        m_autoPGui->Suspend();
    m_guis.push_back(gui);
    // A properties panel is only listed when another panel is already shown; a front panel always
    // takes over.
    if (properties && m_currentGui)
        return;
    m_currentGui = gui;
    if (!properties)
        m_frontPanel = gui;
    UpdateGuiLayout();
}

void CInstCustom::RemoveGui(CInstModuleGui* gui) {
    const bool properties = gui->IsPropertiesPanel();
    // A suspended automatic panel returns when another panel of its kind is removed, but not when
    // the removed panel is its own.
    if (m_autoMGui && m_autoMGui->m_gui.get() != gui && !properties && m_autoMGui->m_suspended)
        m_autoMGui->SetOn(true);
    if (m_autoPGui && m_autoPGui->m_gui.get() != gui && properties && m_autoPGui->m_suspended)
        m_autoPGui->SetOn(true);
    if (gui == m_currentGui)
        m_currentGui = nullptr;
    std::erase(m_guis, gui);
    // Removing a panel other than the front one brings the front panel back into view, or leaves
    // none if there is none. Removing the front panel leaves a properties panel that is being
    // shown in place.
    if (gui == m_frontPanel)
        m_frontPanel = nullptr;
    else
        m_currentGui = m_frontPanel;
}

int CInstCustom::GetGuiWidth() const {
    // Ignores minimizing, unlike GetSymbolGui; ArrangePorts therefore checks that first.
    return m_currentGui ? FloatToInt32(m_currentGui->GetPanelWidth()) : m_panelWidth;
}

int CInstCustom::GetGuiHeight() const {
    return m_currentGui ? FloatToInt32(m_currentGui->m_boxHeight) : m_panelHeight;
}

void CInstCustom::UpdateGuiLayout() {
    if (m_currentGui)
        m_currentGui->FitInnerRect();
    ArrangePorts();
}

PanelRect CInstCustom::GetGuiArea() const {
    return m_currentGui ? m_currentGui->m_inner : PanelRect{};
}

// Of several panels of one kind, the one added first is chosen.
CInstModuleGui* CInstCustom::FirstGui(bool propertiesPanel) const {
    for (CInstModuleGui* gui : m_guis) {
        if (gui->IsPropertiesPanel() == propertiesPanel)
            return gui;
    }
    return nullptr;
}

bool CInstCustom::ShowsPropertiesPanel() const {
    return m_currentGui && m_currentGui->IsPropertiesPanel();
}

// Does nothing when a front panel is already listed, so a caller that needs the automatic one must
// check IsAutoMGUIOn() afterwards, as ReadPanelRecords does.
void CInstCustom::EnsureAutoMGUI() {
    if (FirstGui(false))
        return;
    if (m_autoMGui)
        m_autoMGui->SetOn(true);
    else
        m_autoMGui = std::make_unique<CAutoMGUI>(this, true);
}

void CInstCustom::EnsureAutoPGUI() {
    if (FirstGui(true))
        return;
    if (m_autoPGui)
        m_autoPGui->SetOn(true);
    else
        m_autoPGui = std::make_unique<CAutoPGUI>(this, true);
}

void CInstCustom::SwitchOffAutoMGUI() {
    if (!m_autoMGui || !m_autoMGui->m_on)
        return;
    m_autoMGui->SetOn(false);
    UpdateGuiLayout();
}

void CInstCustom::SwitchOffAutoPGUI() {
    if (!m_autoPGui || !m_autoPGui->m_on)
        return;
    m_autoPGui->SetOn(false);
    UpdateGuiLayout();
}

bool CInstCustom::CanAutoMGUI() const {
    return IsAutoMGUIOn() || !FirstGui(false);
}

bool CInstCustom::CanAutoPGUI() const {
    return IsAutoPGUIOn() || !FirstGui(true);
}

bool CInstCustom::IsAutoMGUIOn() const {
    return m_autoMGui && m_autoMGui->m_on;
}

bool CInstCustom::IsAutoPGUIOn() const {
    return m_autoPGui && m_autoPGui->m_on;
}

// ---------------------------------------------------------------------------
// The module record.

namespace {

bool ShiftOrControlHeld() {
    // The high bit means the key is down at this moment; the other bits are ignored.
    return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0 || (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

}  // namespace

// Reads the fields in the order SaveBin writes them. The leading short with the value 1 is not
// read here, so it must already have been taken from the archive. Any change to a field has to be
// made in both methods.
void CInstCustom::LoadBin(CArchive& ar, short version) {
    if (ProgressCounter* counter = GetSynth() != nullptr ? GetSynth()->m_progress : nullptr) {
        // A half-read module must not stay: a cancelled load ends as a failed one.
        if (counter->IsAborted())
            throw SchematicLoadError("Schematic Load: cancelled");
        // Holding Shift or Control leaves out the progress step; the test for a cancelled load
        // above still runs.
        if (!ShiftOrControlHeld())
            counter->Step(true);
    }
    NestingScope nesting;
    if (CSynth* synth = GetSynth()) {
        // Modes 3 and 4 notify the host only when a context is set; mode 1 passes the context on
        // even if it is null. Other modes notify nobody.
        const int runMode = RunMode.load();
        if ((runMode == 3 || runMode == 4) && synth->m_hostCallback && synth->m_hostContext)
            synth->m_hostCallback(synth->m_hostContext, kHostLoadStepCode, 0);
        else if (runMode == 1 && synth->m_hostCallback)
            synth->m_hostCallback(synth->m_hostContext, kHostLoadStepCode, 0);
    }
    ar >> m_zoom >> m_viewX >> m_viewY >> m_label;
    m_zoom = UsableViewZoom(m_zoom);
    m_x = ReadPosition(ar, version);
    m_y = ReadPosition(ar, version);
    // Read before the panel records, because ReadPanelRecords has to know which panels the module
    // already holds.
    m_contents->LoadBin(ar, version);

    uint8_t flags = 0;
    ar >> m_panelWidth >> m_panelHeight >> flags;
    // Without the bit no id is in the record, and m_syncId keeps the value it had.
    if (flags & kSyncIdFollows)
        ar >> m_syncId;
    m_errorFlag = (flags & kErrorFlagBit) != 0;
    uint8_t guiMode = 0;
    // The mode is stored ahead of the panel records but applied after them, since it selects from
    // panels that those records may add.
    ar >> guiMode;
    ReadPanelRecords(ar, version);
    ApplyGuiMode(guiMode);

    uint8_t panelFlags = 0;
    ar >> panelFlags;
    m_pinned = (panelFlags & kPinnedBit) != 0;
    m_excludedFromExport = (panelFlags & kExcludedBit) != 0;
    m_minimized = (panelFlags & kMinimizedBit) != 0;
    // The shift is present only for a shown properties panel, as in SaveBin. ApplyGuiMode must
    // have run by now, or the answer would differ from the one at saving and the reading would go
    // out of step.
    if (ShowsPropertiesPanel())
        ar >> m_shiftX >> m_shiftY;

    // Sorts and pairs ports and pins before the types are resolved, which work by index.
    ArrangePorts();
    {
        AfterLoadTypingScope typing;
        ResolveInputTypes();
        ResolveOutputTypes();
    }
    // SetSize takes 2 off the width, so 2 is added first: a box width of 10.5 is passed as 12 and
    // compared as 10. For the stored integer the sum is made in 64 bits, so a huge value cannot
    // overflow.
    if (CInstModuleGui* gui = GetSymbolGui())
        SetSize(std::trunc(gui->m_boxWidth) + 2.0f, std::trunc(gui->m_boxHeight));
    else
        SetSize(static_cast<float>(static_cast<int64_t>(m_panelWidth) + 2), static_cast<float>(m_panelHeight));
    // Older records end before this byte; reading it there would consume the start of whatever
    // follows.
    if (version >= 101) {
        uint8_t needsInit = 0;
        ar >> needsInit;
        if (needsInit && GetSynth())
            QueueInitAfterLoad();
    }
}

void CInstCustom::ReadPanelRecords(CArchive& ar, short version) {
    uint8_t frontOn = 0;
    ar >> frontOn;
    if (frontOn) {
        EnsureAutoMGUI();
        if (IsAutoMGUIOn()) {
            m_autoMGui->LoadBin(ar, version);
        } else {
            // The module holds a front panel of its own: read the record
            // into a scratch record so the stream stays aligned.
            CInstCustom scratch(1, nullptr, nullptr, 0, 0);
            CAutoMGUI discarded(&scratch, true);
            discarded.LoadBin(ar, version);
        }
    }
    uint8_t propertiesOn = 0;
    ar >> propertiesOn;
    if (propertiesOn) {
        EnsureAutoPGUI();
        if (IsAutoPGUIOn()) {
            m_autoPGui->LoadBin(ar, version);
        } else {
            CInstCustom scratch(1, nullptr, nullptr, 0, 0);
            // Declared after the scratch module and therefore destroyed before it, while the
            // module it was given still exists.
            CAutoPGUI discarded(&scratch, true);
            discarded.LoadBin(ar, version);
        }
    }
}

void CInstCustom::ApplyGuiMode(uint8_t mode) {
    switch (mode) {
        case kGuiModeNone:
            m_currentGui = nullptr;
            m_frontPanel = nullptr;
            break;
        case kGuiModePropertiesOnly:
        case kGuiModePropertiesWithFront:
            m_currentGui = FirstGui(true);
            if (mode == kGuiModePropertiesWithFront)
                m_frontPanel = FirstGui(false);
            // A properties panel shows the children's editors, so they are built as soon as it is
            // selected.
            CreateAllEditors();
            break;
        // Covers 254 and any unknown value. Without a front panel both pointers become null, as in
        // mode 0.
        default:
            m_currentGui = FirstGui(false);
            m_frontPanel = m_currentGui;
            break;
    }
}

uint8_t CInstCustom::GetGuiMode() const {
    if (!m_currentGui)
        return kGuiModeNone;
    if (!m_currentGui->IsPropertiesPanel())
        return kGuiModeFront;
    return m_frontPanel ? kGuiModePropertiesWithFront : kGuiModePropertiesOnly;
}

// The two reasons match what OnInit does beyond its children: refreshing the editors of a
// properties panel and running StreamIdPass for ports with a fixed stream.
bool CInstCustom::NeedsInitAfterLoad() {
    if (ShowsPropertiesPanel())
        return true;
    if (!GetSynth())
        return false;
    return std::any_of(m_inputPorts.begin(), m_inputPorts.end(),
                       [](CInstAllIn* port) { return port && port->HasFixedStream(); });
}

void CInstCustom::SaveBin(CArchive& ar) {
    // When the progress step answers false, nothing of this module is written, not even its id.
    if (!StepProgress(GetSynth(), true))
        return;
    ar << static_cast<short>(1) << m_zoom << m_viewX << m_viewY << m_label;
    // The byte form keeps only the low eight bits: 300 is stored as 44. ReadPosition expects it
    // only below version 121, so the setting has to agree with the version of the file.
    if (GetPreferences().m_savePositionsAsBytes)
        ar << static_cast<uint8_t>(m_x & 0xFF) << static_cast<uint8_t>(m_y & 0xFF);
    else
        ar << m_x << m_y;
    m_contents->SaveBin(ar);
    uint8_t flags = m_errorFlag ? kErrorFlagBit : 0;
    // An id of 0 is not written, and the cleared bit tells LoadBin to expect none.
    if (m_syncId != 0)
        flags |= kSyncIdFollows;
    ar << m_panelWidth << m_panelHeight << flags;
    if (m_syncId != 0)
        ar << m_syncId;
    ar << GetGuiMode();
    // The byte says whether a record follows; a suspended or switched off automatic panel is not
    // saved.
    ar << static_cast<uint8_t>(IsAutoMGUIOn() ? 1 : 0);
    if (IsAutoMGUIOn())
        m_autoMGui->SaveBin(ar);
    ar << static_cast<uint8_t>(IsAutoPGUIOn() ? 1 : 0);
    if (IsAutoPGUIOn())
        m_autoPGui->SaveBin(ar);
    ar << static_cast<uint8_t>((m_pinned ? kPinnedBit : 0) | (m_excludedFromExport ? kExcludedBit : 0) |
                               (m_minimized ? kMinimizedBit : 0));
    if (ShowsPropertiesPanel())
        ar << m_shiftX << m_shiftY;
    ar << static_cast<uint8_t>(NeedsInitAfterLoad() ? 1 : 0);
}

float UsableViewZoom(float stored) {
    // Zero, negative, infinite and NaN values are refused; NaN already fails the comparison. The
    // preference must pass the same test, so a stored 0 with a preference of -1 gives 8.
    if (stored > 0.0f && std::isfinite(stored))
        return stored;
    const float preferred = GetPreferences().m_defaultZoom;
    return preferred > 0.0f && std::isfinite(preferred) ? preferred : 8.0f;
}
