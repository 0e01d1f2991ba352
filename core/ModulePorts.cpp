/*
 * Pairs a port inside a module with a pin on the module's outside and carries types, stream passes
 * and calls between the two. Port and pin are added at the same place in two parallel lists of the
 * module, and ModulePin finds the pin through the stored index. An input port passes calls from
 * inside up to the module's input; an output port passes them down to the module's output. m_flags
 * tells fixed ports from templates, which adopt the type of what is linked to them, and its
 * flavour bits mark streams whose type may still be narrowed by a pass.
 */
#include "core/ModulePorts.h"

#include <algorithm>
#include <cstring>

#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphMessages.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

// The constructors hand these two ids to CInst whatever id the port was created with. The created
// id stays in m_createdId, where it selects the fixed type and decides how an old record is read.
constexpr short kInputPortId = 138;
constexpr short kOutputPortId = 139;
// From this version on both ports store the same record: a 32-bit type, the flags byte and the
// text, whatever the created id.
constexpr short kCurrentPortRecordVersion = 145;
constexpr const char* kStreamTextMarker = "{$ss$}";

struct FixedPort {
    short id;
    int type;
};

constexpr FixedPort kFixedPorts[] = {
    {2, ConnectorType::String},
    {4, ConnectorType::String},
    {3, ConnectorType::Float},
    {5, ConnectorType::Float},
    {91, ConnectorType::Int},
    {92, ConnectorType::Int},
    {73, ConnectorType::Midi},
    {74, ConnectorType::Midi},
    {23, ConnectorType::Poly},
    {24, ConnectorType::Poly},
    {75, ConnectorType::Mono},
    {9, ConnectorType::Mono},
    {10, ConnectorType::Mono},
    {76, ConnectorType::Mono},
    {60, ConnectorType::View},
    {61, ConnectorType::View},
    {82, ConnectorType::Area},
    {83, ConnectorType::Area},
    {112, ConnectorType::Trigger},
    {113, ConnectorType::Trigger},
    {80, ConnectorType::Colour},
    {81, ConnectorType::Colour},
    {114, ConnectorType::Bitmap},
    {115, ConnectorType::Bitmap},
    {135, ConnectorType::Bus},
    {136, ConnectorType::Bus},
    {122, ConnectorType::None},
    {123, ConnectorType::None},
};

// Connector types of old records that were renumbered.
int MapStoredType(int type) {
    // Both loaders pass every stored type through here, also one from a current record, so 26, 19
    // and 10 are taken as old numbers in any version.
    switch (type) {
        case 26:
            return ConnectorType::Poly;
        case 19:
            return ConnectorType::None;
        case 10:
            return ConnectorType::FloatArray;
        default:
            return type;
    }
}

// These types name only a stream's flavour; whether it is Poly or Mono is settled later by
// R2L_SetInOutType.
bool IsGenericStream(int type) {
    return type == ConnectorType::Stream || type == ConnectorType::StreamBoolean ||
           type == ConnectorType::StreamDouble;
}

// Call this only with at least one flavour bit set: flags without any also end at StreamDouble.
int GenericTypeOfFlavour(uint8_t flags) {
    if (flags & kPortFloatStream)
        return ConnectorType::Stream;
    if (flags & kPortBooleanStream)
        return ConnectorType::StreamBoolean;
    return ConnectorType::StreamDouble;
}

constexpr uint8_t kFlavourBits = kPortFloatStream | kPortBooleanStream | kPortDoubleStream;

// True for a port whose concrete stream type was chosen outright. With kPortFixed alone, Poly
// counts; with kPortFloatStream set as well, the same Poly is just what a generic stream was
// narrowed to, and the answer is false.
bool IsFixedStream(uint8_t flags, int type, uint8_t flavour, std::initializer_list<int> types) {
    if (!(flags & kPortFixed) || (flags & flavour))
        return false;
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool HasFixedFloatStreamOf(uint8_t flags, int type) {
    return IsFixedStream(flags, type, kPortFloatStream, {ConnectorType::Poly, ConnectorType::Mono, ConnectorType::Mono4});
}

bool HasFixedBooleanStreamOf(uint8_t flags, int type) {
    return IsFixedStream(flags, type, kPortBooleanStream, {ConnectorType::PolyBoolean, ConnectorType::MonoBoolean});
}

bool HasFixedDoubleStreamOf(uint8_t flags, int type) {
    return IsFixedStream(flags, type, kPortDoubleStream,
                         {ConnectorType::PolyDouble, ConnectorType::MonoDouble, ConnectorType::Mono4Double});
}

// Both ports take their module pin out while unplugged. The pin leaves the
// module first, so that the notices of its links find the module's lists
// consistent; the outside links then let go of it.
template <typename Pin, typename Port>
void TakeModulePin(CInstCustom& module, std::vector<std::unique_ptr<Pin>>& pins, std::vector<Port*>& ports,
                   Port* port, int index, std::unique_ptr<Pin>& kept, void (CLink::*unplugOutside)()) {
    // An index outside the list leaves everything in place and `kept` as it was, so
    // RestoreModulePin has nothing to put back unless a pin was really taken.
    if (index < 0 || index >= static_cast<int>(pins.size()))
        return;
    // Ownership moves to the port, so the links that still point at the pin keep a valid address
    // while it is out of the module.
    kept = std::move(pins[static_cast<std::size_t>(index)]);
    pins.erase(pins.begin() + index);
    std::erase(ports, port);
    if (kept) {
        // The loop walks a copy, so it does not depend on m_links staying unchanged while the
        // links are being unplugged.
        const std::vector<CLink*> links = kept->m_links;
        for (CLink* link : links)
            (link->*unplugOutside)();
    }
    module.ArrangePorts();
}

// Puts the kept module pin back at its index (or the end) and relinks its
// outside links.
template <typename Pin, typename Port>
void RestoreModulePin(CInstCustom& module, std::vector<std::unique_ptr<Pin>>& pins, std::vector<Port*>& ports,
                      Port* port, int index, std::unique_ptr<Pin>& kept, void (CLink::*replugOutside)()) {
    if (index < 0 || !kept)
        return;
    // Taken before the move below, which leaves `kept` empty; the links are still reached through
    // this pointer.
    Pin* pin = kept.get();
    // The lists may have shrunk since the pin was taken: index 3 with two pins left gives 2, the
    // end. The port's place is clamped separately against its own list.
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(index), pins.size());
    pins.insert(pins.begin() + static_cast<std::ptrdiff_t>(at), std::move(kept));
    const std::size_t portAt = std::min<std::size_t>(static_cast<std::size_t>(index), ports.size());
    ports.insert(ports.begin() + static_cast<std::ptrdiff_t>(portAt), port);
    module.ArrangePorts();
    // The links come last, when the pin is back in the module and the ports are arranged. The copy
    // again guards the walk against changes to m_links.
    const std::vector<CLink*> links = pin->m_links;
    for (CLink* link : links)
        (link->*replugOutside)();
}

template <typename Pin>
void ReplugLinks(std::vector<std::unique_ptr<Pin>>& pins, void (CLink::*replug)()) {
    // Relinks the port's own pins, the ones inside the module; RestoreModulePin has dealt with the
    // outside links by then.
    for (auto& pin : pins) {
        const std::vector<CLink*> links = pin->m_links;
        for (CLink* link : links)
            (link->*replug)();
    }
}

// Splits "name{$ss$}rest" into the label and the port text.
void SplitStreamText(CString& label, CString& text) {
    // Without a marker both strings stay as they are, so a text already read from the record
    // survives. "gain{$ss$}abc" has its marker at 4, six characters long, so the text starts at
    // 10.
    const int marker = label.Find(kStreamTextMarker);
    if (marker < 0)
        return;
    // The text has to be cut out first, because the next statement shortens the label it comes
    // from.
    text = label.Mid(marker + static_cast<int>(std::strlen(kStreamTextMarker)));
    label = label.Left(marker);
}

void ShowMissingIndex(const char* className, const char* operation, const char* field) {
    ShowGraphMessage(FormatText("%s::%s> %s==-1", className, operation, field));
}

template <typename Port, typename Pin>
void CopyPortFlagsToDuplicate(Port* copy, uint8_t flags, Pin setType) {
    // The copy is retyped through the port's own setter, which sets its flags too. A generic
    // stream narrowed to Poly therefore starts again as Stream in the copy, and a template that
    // had adopted a type starts as Template. A port with kPortFixed alone needs no call here.
    if (!(flags & kPortFixed))
        setType(copy, ConnectorType::Template);
    else if (flags & kPortFloatStream)
        setType(copy, ConnectorType::Stream);
    else if (flags & kPortBooleanStream)
        setType(copy, ConnectorType::StreamBoolean);
    else if (flags & kPortDoubleStream)
        setType(copy, ConnectorType::StreamDouble);
}

}  // namespace

int FixedPortType(short createdId) {
    // Ids 138 and 139 are not in the table and give -1, for which the constructors set no type.
    for (const FixedPort& port : kFixedPorts) {
        if (port.id == createdId)
            return port.type;
    }
    return -1;
}

uint8_t PortFlagsForType(int type) {
    // Used when a type is chosen for a port: everything except Template fixes it. A concrete
    // stream such as Poly gets no flavour bit, which is how IsFixedStream later tells it from a
    // narrowed generic one.
    switch (type) {
        case ConnectorType::Template:
            return 0;
        case ConnectorType::Stream:
            return kPortFixed | kPortFloatStream;
        case ConnectorType::StreamBoolean:
            return kPortFixed | kPortBooleanStream;
        case ConnectorType::StreamDouble:
            return kPortFixed | kPortDoubleStream;
        default:
            return kPortFixed;
    }
}

uint8_t PortFlavourForType(int type) {
    // Used when a template adopts a type from its links. kPortFixed is left out on purpose of the
    // rule that such a port remains a template and can fall back; types that are no stream give 0.
    if (IsConnectorTypeOfKind(type, ConnectorTypeKind::FloatStream))
        return kPortFloatStream;
    if (IsConnectorTypeOfKind(type, ConnectorTypeKind::BooleanStream))
        return kPortBooleanStream;
    if (IsConnectorTypeOfKind(type, ConnectorTypeKind::DoubleStream))
        return kPortDoubleStream;
    return 0;
}

// ---------------------------------------------------------------------------
// Input port.

CInstAllIn::CInstAllIn(short createdId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kInputPortId, synth, parent, x, y), m_createdId(createdId) {
    const int fixedType = FixedPortType(createdId);
    if (fixedType >= 0 && createdId != kInputPortId) {
        // Naming the base setter bypasses the port's own, which would work out the flags anew and
        // might look for a module pin that does not exist yet.
        CInst::SetOutputType(0, fixedType);
        m_flags = kPortFixed;
        // Types are resolved only for a module that itself sits inside another one.
        if (parent && parent->GetParent())
            parent->ResolveInputTypes();
    }
    if (!parent)
        return;
    // The index is the number of ports before this one is added. With two ports present it is 2,
    // and the last argument of the pin below is 2 * 2 + 2 = 6.
    m_inIndex = static_cast<int32_t>(parent->m_inputPorts.size());
    auto pin = std::make_unique<CConnectorIn>(parent, m_inIndex, -1, static_cast<short>(2 * m_inIndex + 2));
    pin->SetType(GetPinType());
    // Pin and port are appended together so that they share a position; the destructor relies on
    // that when it erases the pin by the port's place.
    parent->m_inputs.push_back(std::move(pin));
    parent->m_inputPorts.push_back(this);
}

CInstAllIn::~CInstAllIn() {
    // A port deleted while it is placed takes its module pin along.
    CInstCustom* module = GetParent();
    if (!module)
        return;
    // An unplugged port is no longer in the list, and the function ends here; its pin is then
    // released with m_keptPin.
    const auto found = std::find(module->m_inputPorts.begin(), module->m_inputPorts.end(), this);
    if (found == module->m_inputPorts.end())
        return;
    const size_t position = static_cast<size_t>(found - module->m_inputPorts.begin());
    module->m_inputPorts.erase(found);
    if (position < module->m_inputs.size())
        module->m_inputs.erase(module->m_inputs.begin() + static_cast<std::ptrdiff_t>(position));
}

CString CInstAllIn::GetHelpText() {
    return LoadResourceString(20111);
}

CString CInstAllIn::GetTitle() {
    return LoadResourceString(20110);
}

int CInstAllIn::GetPinType() const {
    // The type comes from the pin inside the module; 0 stands for a port without pins.
    return m_outputs.empty() ? 0 : m_outputs[0]->GetType();
}

void CInstAllIn::LoadBinData(CArchive& ar, short version) {
    int32_t type = 0;
    uint8_t flags = 0;
    bool typeRead = false;
    // Three cases: a current record, an old record of a port created with id 138, and an old port
    // with another id. The last reads nothing from the archive and keeps the type its constructor
    // gave it.
    if (version >= kCurrentPortRecordVersion) {
        ar >> type >> flags >> m_text;
        typeRead = true;
    } else if (m_createdId == kInputPortId) {
        // Old input records hold the type in a single byte, unlike those of the output port, which
        // hold 32 bits. The flags follow from version 6 and the text from version 11.
        uint8_t byteType = 0;
        ar >> byteType;
        type = byteType;
        typeRead = true;
        if (version >= 6)
            ar >> flags;
        if (version >= 11)
            ar >> m_text;
    }
    if (!typeRead)
        return;
    // Before version 60 any flags value other than 0 meant just a fixed port, so a stored 3, for
    // example, must not be read as separate bits.
    if (version < 60 && flags != 0)
        flags = kPortFixed;
    m_flags = flags;
    // The pin is set directly, because SetOutputType would replace the flags just read.
    if (!m_outputs.empty())
        m_outputs[0]->SetType(MapStoredType(type));
    // Before version 127 the label and the text were stored the other way round, so they are
    // swapped. With an empty text the label stays.
    if (version < 127 && !m_text.IsEmpty()) {
        CString label = GetLabel();
        SetLabel(m_text);
        m_text = label;
    }
}

void CInstAllIn::SaveBinData(CArchive& ar) {
    // The order and widths must match the branch for current records in LoadBinData. The type
    // written is the pin's present one, which may be adopted or narrowed; the flags keep that
    // knowledge.
    ar << static_cast<int32_t>(GetPinType()) << m_flags << m_text;
}

CInst* CInstAllIn::Duplicate(CInstCustom* module) {
    CInst* copy = CInst::Duplicate(module);
    // The cast also covers a null result from the base, in which case nothing is retyped.
    if (auto* port = dynamic_cast<CInstAllIn*>(copy))
        CopyPortFlagsToDuplicate(port, m_flags, [](CInstAllIn* p, int type) { p->SetOutputType(0, type); });
    return copy;
}

void CInstAllIn::Unplug() {
    CInst::Unplug();
    // The base unplugs first, then the module pin is taken out and parked in m_keptPin together
    // with its links.
    if (CInstCustom* module = GetParent())
        TakeModulePin(*module, module->m_inputs, module->m_inputPorts, this, m_inIndex, m_keptPin,
                      &CLink::UnplugFromOutput);
}

void CInstAllIn::Replug() {
    // The reverse order of Unplug: the module pin and its outside links first, then the links of
    // the port's own output.
    if (CInstCustom* module = GetParent())
        RestoreModulePin(*module, module->m_inputs, module->m_inputPorts, this, m_inIndex, m_keptPin,
                         &CLink::ReplugToOutput);
    ReplugLinks(m_outputs, &CLink::ReplugToInput);
}

void CInstAllIn::SetInIndex(int index) {
    m_inIndex = index;
}

bool CInstAllIn::IsOutputTemplate(short pin) {
    // A port without kPortFixed still counts as a template after it has adopted, say, Float, so
    // its type may change again.
    return CInst::IsOutputTemplate(pin) || !(m_flags & kPortFixed);
}

bool CInstAllIn::IsOutputStream(short pin) {
    // The flavour bit keeps the answer true after the pin's type has been narrowed to a concrete
    // one; the two tests below work the same way.
    return CInst::IsOutputStream(pin) || (m_flags & kPortFloatStream);
}

bool CInstAllIn::IsOutputStreamBoolean(short pin) {
    return CInst::IsOutputStreamBoolean(pin) || (m_flags & kPortBooleanStream);
}

bool CInstAllIn::IsOutputStreamDouble(short pin) {
    return CInst::IsOutputStreamDouble(pin) || (m_flags & kPortDoubleStream);
}

bool CInstAllIn::IsOutputTypeSettable(int) {
    return true;
}

std::vector<int32_t> CInstAllIn::GetOutputTypeChoices(int pin) {
    return pin == 0 ? GetSelectableConnectorTypes() : std::vector<int32_t>{};
}

bool CInstAllIn::IsPropertyPort() {
    return false;
}

PropertyPanel* CInstAllIn::GetPropertyPanel() {
    return nullptr;
}

bool CInstAllIn::HasFixedFloatStream() const {
    return HasFixedFloatStreamOf(m_flags, GetPinType());
}

bool CInstAllIn::HasFixedBooleanStream() const {
    return HasFixedBooleanStreamOf(m_flags, GetPinType());
}

bool CInstAllIn::HasFixedDoubleStream() const {
    return HasFixedDoubleStreamOf(m_flags, GetPinType());
}

bool CInstAllIn::HasFixedStream() const {
    return HasFixedFloatStream() || HasFixedBooleanStream() || HasFixedDoubleStream();
}

CConnectorIn* CInstAllIn::ModulePin(int, const char* operation) const {
    // An index of -1 is reported to the user, while a missing module or an index past the end just
    // gives null. Callers have to cope with null in either case. The pin number is ignored, since
    // a port stands for one module pin.
    if (m_inIndex == -1) {
        ShowMissingIndex("CInstAllIn", operation, "m_inIndex");
        return nullptr;
    }
    CInstCustom* module = GetParent();
    if (!module || m_inIndex < 0 || m_inIndex >= module->GetInputCount())
        return nullptr;
    return module->m_inputs[m_inIndex].get();
}

void CInstAllIn::SetOutputType(int pin, int type) {
    // The flags follow the type asked for, not the one applied below: a template that takes over
    // Float from its links keeps flags 0 and stays a template.
    m_flags = PortFlagsForType(type);
    int applied = type;
    if (type == ConnectorType::Template && pin == 0 && !m_outputs.empty()) {
        // A template takes the type that the linked inputs inside the module expect, unless they
        // give 0 or are templates themselves.
        const int expected = m_outputs[0]->L2R_GetInputType(NewTriggerId());
        if (expected != 0 && expected != ConnectorType::Template)
            applied = expected;
    }
    CInst::SetOutputType(pin, applied);
    if (IsGenericStream(type) && pin == 0 && !m_outputs.empty()) {
        // The pass may narrow the pin by way of R2L_SetInOutType. Only if the type is unchanged
        // afterwards is the generic type itself sent on to the outside.
        m_outputs[0]->L2R_SetStreamId(NewTriggerId());
        if (m_outputs[0]->GetType() == type) {
            if (CConnectorIn* modulePin = ModulePin(pin, "SetOutputType"))
                modulePin->R2L_SetInOutType(NewTriggerId(), type);
        }
    }
    if (GetParent() && GetParent()->GetParent())
        GetParent()->ResolveInputTypes();
}

void CInstAllIn::OnOutputLinksChanged(int) {
    CInstCustom* module = GetParent();
    if (!module || m_outputs.empty())
        return;
    CConnectorIn* modulePin = module->GetInputForPort(this);
    CConnectorOut& pin = *m_outputs[0];
    if (pin.GetType() == ConnectorType::Template) {
        const int expected = pin.L2R_GetInputType(NewTriggerId());
        // Only the flavour bit is added, so the port remains unfixed and can return to Template
        // when its links go.
        if (expected != 0 && expected != ConnectorType::Template) {
            pin.SetType(expected);
            m_flags |= PortFlavourForType(expected);
        }
    } else if (pin.GetLinkCount() == 0) {
        // Once the last inside link has gone, a narrowed stream returns to its generic type:
        // PolyBoolean with kPortBooleanStream becomes StreamBoolean again. The module pin follows,
        // and the outside is told under a new id.
        if (m_flags & kFlavourBits) {
            const int generic = GenericTypeOfFlavour(m_flags);
            pin.SetType(generic);
            if (modulePin) {
                modulePin->SetType(generic);
                modulePin->R2L_SetInOutType(NewTriggerId(), generic);
            }
        } else if (!(m_flags & kPortFixed) && (!modulePin || modulePin->GetLinkCount() == 0)) {
            // Reached only when neither side has a link; while the module pin is still linked
            // outside, the adopted type stays.
            pin.SetType(ConnectorType::Template);
            m_flags = 0;
        }
    }
    if (module->GetParent())
        module->ResolveInputTypes();
}

void CInstAllIn::R2L_SetInOutType(uint32_t id, int type, int pin) {
    CConnectorIn* modulePin = ModulePin(pin, "R2L_SetInOutType");
    if (!modulePin || m_outputs.empty())
        return;
    // The incoming type is fitted to the port's flavour before it goes further up. A float stream
    // takes it as it is, a boolean one turns Poly into PolyBoolean, and whatever does not fit
    // falls back to the generic type.
    const int current = GetPinType();
    int applied = type;
    if (current == ConnectorType::Stream || (m_flags & kPortFloatStream)) {
        applied = type;
    } else if (current == ConnectorType::StreamBoolean || (m_flags & kPortBooleanStream)) {
        if (type == ConnectorType::Poly)
            applied = ConnectorType::PolyBoolean;
        else if (type == ConnectorType::Mono)
            applied = ConnectorType::MonoBoolean;
        else if (type != ConnectorType::PolyBoolean && type != ConnectorType::MonoBoolean)
            applied = ConnectorType::StreamBoolean;
    } else if (current == ConnectorType::StreamDouble || (m_flags & kPortDoubleStream)) {
        // Types from PolyDouble to Mono4Double, both included, pass unchanged, so the range test
        // depends on how these types are numbered.
        if (type == ConnectorType::Poly)
            applied = ConnectorType::PolyDouble;
        else if (type == ConnectorType::Mono)
            applied = ConnectorType::MonoDouble;
        else if (type < ConnectorType::PolyDouble || type > ConnectorType::Mono4Double)
            applied = ConnectorType::StreamDouble;
    } else {
        // A port that is no generic stream keeps its type and ends the pass here.
        return;
    }
    // Both sides get the fitted type before it is sent on with the same id, so the pins agree when
    // the upstream side reacts.
    m_outputs[0]->SetType(applied);
    modulePin->SetType(applied);
    modulePin->R2L_SetInOutType(id, applied);
}

void CInstAllIn::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    // Remembered even if there is no module pin to pass it to.
    m_soundProcess = process;
    if (CConnectorIn* modulePin = ModulePin(pin, "R2L_InitData"))
        modulePin->R2L_InitData(id, process);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Builds a member that forwards an operation to the one of the same name on the pin ModulePin
// returns. Just the return type, name, parameters and relay arguments of a row are used.
#define TK_IN_PORT_RELAY(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_DEFINE(CInstAllIn, ModulePin, ret, name, params, relayArgs)
// The last three groups of operations are relayed to the outside of the module. R2L_SetInOutType
// and R2L_InitData are written out above because they do more than forward.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IN_PORT_RELAY, TK_IN_PORT_RELAY,
                   TK_IN_PORT_RELAY)
#undef TK_IN_PORT_RELAY
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------
// Output port.

CInstAllOut::CInstAllOut(short createdId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kOutputPortId, synth, parent, x, y), m_createdId(createdId) {
    const int fixedType = FixedPortType(createdId);
    if (fixedType >= 0 && createdId != kOutputPortId) {
        // As in the input port, the base setter avoids the port's own one, which could start a
        // stream pass before the module pin exists.
        CInst::SetInputType(0, fixedType);
        m_flags = kPortFixed;
        if (parent && parent->GetParent())
            parent->ResolveOutputTypes();
    }
    // This comes before the parent test, so a port without a module is queued as well; the
    // destructor of a placed port takes the entry out again.
    QueueInitAfterLoad();
    if (!parent)
        return;
    // The fourth port finds three others, gets index 3 and passes 2 * 3 + 2 = 8 to its pin. As
    // with inputs, pin and port must be appended together.
    m_outIndex = static_cast<int32_t>(parent->m_outputPorts.size());
    auto pin = std::make_unique<CConnectorOut>(parent, m_outIndex, 5, static_cast<short>(2 * m_outIndex + 2));
    pin->SetType(GetPinType());
    parent->m_outputs.push_back(std::move(pin));
    parent->m_outputPorts.push_back(this);
}

CInstAllOut::~CInstAllOut() {
    CInstCustom* module = GetParent();
    if (!module)
        return;
    // Otherwise the synth's list would go on holding a pointer to a deleted port.
    if (CSynth* synth = GetSynth())
        std::erase(synth->m_initAfterLoad, static_cast<CInst*>(this));
    const auto found = std::find(module->m_outputPorts.begin(), module->m_outputPorts.end(), this);
    if (found == module->m_outputPorts.end())
        return;
    const size_t position = static_cast<size_t>(found - module->m_outputPorts.begin());
    module->m_outputPorts.erase(found);
    if (position < module->m_outputs.size())
        module->m_outputs.erase(module->m_outputs.begin() + static_cast<std::ptrdiff_t>(position));
}

CString CInstAllOut::GetHelpText() {
    return LoadResourceString(20166);
}

CString CInstAllOut::GetTitle() {
    return LoadResourceString(20165);
}

int CInstAllOut::GetPinType() const {
    return m_inputs.empty() ? 0 : m_inputs[0]->GetType();
}

void CInstAllOut::LoadBinData(CArchive& ar, short version) {
    int32_t type = 0;
    uint8_t flags = 0;
    bool typeRead = false;
    if (version >= kCurrentPortRecordVersion) {
        ar >> type >> flags >> m_text;
        typeRead = true;
    } else if (m_createdId == kOutputPortId) {
        // An old output record starts with a 32-bit type and has no text. Ports created with an id
        // other than 139 read nothing before version 145.
        ar >> type;
        typeRead = true;
        if (version >= 6)
            ar >> flags;
    }
    if (typeRead) {
        if (version < 60 && flags != 0)
            flags = kPortFixed;
        m_flags = flags;
        if (!m_inputs.empty())
            m_inputs[0]->SetType(MapStoredType(type));
    }
    // Runs for every version, even if no record was read. A marker in the label replaces the text
    // taken from the record.
    CString label = GetLabel();
    SplitStreamText(label, m_text);
    SetLabel(label);
}

void CInstAllOut::SaveBinData(CArchive& ar) {
    ar << static_cast<int32_t>(GetPinType()) << m_flags << m_text;
}

CInst* CInstAllOut::Duplicate(CInstCustom* module) {
    CInst* copy = CInst::Duplicate(module);
    if (auto* port = dynamic_cast<CInstAllOut*>(copy))
        CopyPortFlagsToDuplicate(port, m_flags, [](CInstAllOut* p, int type) { p->SetInputType(0, type); });
    return copy;
}

void CInstAllOut::Unplug() {
    CInst::Unplug();
    // Mirrors the input port: the pin taken here is one of the module's outputs, so the opposite
    // unplug call is used for its outside links.
    if (CInstCustom* module = GetParent())
        TakeModulePin(*module, module->m_outputs, module->m_outputPorts, this, m_outIndex, m_keptPin,
                      &CLink::UnplugFromInput);
}

void CInstAllOut::Replug() {
    // The module pin has to return first; the links into the port's own input follow.
    if (CInstCustom* module = GetParent())
        RestoreModulePin(*module, module->m_outputs, module->m_outputPorts, this, m_outIndex, m_keptPin,
                         &CLink::ReplugToInput);
    ReplugLinks(m_inputs, &CLink::ReplugToOutput);
}

void CInstAllOut::SetOutIndex(int index) {
    m_outIndex = index;
}

bool CInstAllOut::IsInputTemplate(short pin) {
    return CInst::IsInputTemplate(pin) || !(m_flags & kPortFixed);
}

bool CInstAllOut::IsInputStream(short pin) {
    return CInst::IsInputStream(pin) || (m_flags & kPortFloatStream);
}

bool CInstAllOut::IsInputStreamBoolean(short pin) {
    return CInst::IsInputStreamBoolean(pin) || (m_flags & kPortBooleanStream);
}

bool CInstAllOut::IsInputStreamDouble(short pin) {
    return CInst::IsInputStreamDouble(pin) || (m_flags & kPortDoubleStream);
}

bool CInstAllOut::IsInputTypeSettable(int) {
    return true;
}

std::vector<int32_t> CInstAllOut::GetInputTypeChoices(int pin) {
    return pin == 0 ? GetSelectableConnectorTypes() : std::vector<int32_t>{};
}

bool CInstAllOut::IsPropertyPort() {
    return false;
}

PropertyPanel* CInstAllOut::GetPropertyPanel() {
    return nullptr;
}

bool CInstAllOut::HasFixedFloatStream() const {
    return HasFixedFloatStreamOf(m_flags, GetPinType());
}

bool CInstAllOut::HasFixedBooleanStream() const {
    return HasFixedBooleanStreamOf(m_flags, GetPinType());
}

bool CInstAllOut::HasFixedDoubleStream() const {
    return HasFixedDoubleStreamOf(m_flags, GetPinType());
}

bool CInstAllOut::HasFixedStream() const {
    return HasFixedFloatStream() || HasFixedBooleanStream() || HasFixedDoubleStream();
}

CConnectorOut* CInstAllOut::ModulePin(int, const char* operation) const {
    // Follows the rule of the input port: a message for -1, a silent null for any other index that
    // does not fit.
    if (m_outIndex == -1) {
        ShowMissingIndex("CInstAllOut", operation, "m_outIndex");
        return nullptr;
    }
    CInstCustom* module = GetParent();
    if (!module || m_outIndex < 0 || m_outIndex >= module->GetOutputCount())
        return nullptr;
    return module->m_outputs[m_outIndex].get();
}

void CInstAllOut::SetInputType(int pin, int type) {
    RetypeInput(pin, type, true);
}

void CInstAllOut::RetypeInput(int pin, int type, bool setFlags) {
    // With setFlags false the pin changes its type while the port keeps its fixed and flavour
    // bits.
    if (setFlags)
        m_flags = PortFlagsForType(type);
    CInst::SetInputType(pin, type);
    if (type == ConnectorType::Template && pin == 0 && !m_inputs.empty()) {
        CConnectorIn& input = *m_inputs[0];
        // A template input takes the type of its source; without a link it stays Template.
        const int source = input.GetLinkCount() > 0 ? input.GetSourceType() : ConnectorType::Template;
        input.SetType(source);
    }
    if (IsGenericStream(type)) {
        // Starts a downstream pass from the module's output, under a new id, so that the connected
        // side can narrow the generic type.
        if (CConnectorOut* modulePin = ModulePin(pin, "SetInputType"))
            modulePin->L2R_SetStreamId(NewTriggerId());
    }
    if (GetParent() && GetParent()->GetParent())
        GetParent()->ResolveOutputTypes();
}

void CInstAllOut::OnInputLinksChanged(int) {
    CInstCustom* module = GetParent();
    if (!module || m_inputs.empty())
        return;
    CConnectorOut* modulePin = module->GetOutputForPort(this);
    CConnectorIn& pin = *m_inputs[0];
    // Adopts the source's type and adds just its flavour bit, so the port stays a template. A
    // source that gives 0 or Template changes nothing.
    if (pin.GetType() == ConnectorType::Template) {
        const int source = pin.GetLinkCount() > 0 ? pin.GetSourceType() : 0;
        if (source != 0 && source != ConnectorType::Template) {
            pin.SetType(source);
            m_flags |= PortFlavourForType(source);
        }
    } else if (!(m_flags & kPortFixed) && pin.GetLinkCount() == 0 &&
               (!modulePin || modulePin->GetLinkCount() == 0)) {
        // An unfixed port becomes a template again when both sides are without links. Unlike the
        // input port, this one does not return to a generic type here, even with a flavour bit
        // set.
        pin.SetType(ConnectorType::Template);
        m_flags = 0;
    }
    if (module->GetParent())
        module->ResolveOutputTypes();
}

void CInstAllOut::OnInit() {
    // For a fixed stream L2R_SetStreamId does not go downstream but sends the port's own type up
    // through its input.
    if (GetSynth() && HasFixedStream())
        L2R_SetStreamId(NewTriggerId(), 0);
}

void CInstAllOut::R2L_SetInOutType(uint32_t id, int type, int) {
    // Answers to one pass can arrive over several links of the module pin; the stored id lets the
    // first through and stops the rest, and a loop as well.
    if (static_cast<int32_t>(id) == m_retypePassId)
        return;
    m_retypePassId = static_cast<int32_t>(id);
    if (m_inputs.empty())
        return;
    // Only a generic stream, or one narrowed from it, may be retyped by a pass.
    if (!IsGenericStream(GetPinType()) && !(m_flags & kFlavourBits))
        return;
    m_inputs[0]->SetType(type);
    // Without an index only the port's own pin is retyped.
    CInstCustom* module = GetParent();
    // The range is tested here rather than through ModulePin, which would show a message for -1.
    if (module && m_outIndex >= 0 && m_outIndex < module->GetOutputCount())
        module->m_outputs[m_outIndex]->SetType(type);
    m_inputs[0]->R2L_SetInOutType(id, type);
}

void CInstAllOut::L2R_SetStreamId(uint32_t id, int pin) {
    CConnectorOut* modulePin = ModulePin(pin, "L2R_SetStreamId");
    if (!modulePin)
        return;
    // One pass is handled once, however many routes lead to this port. The id is kept separately
    // from the one for retyping, so the two directions do not block each other.
    if (static_cast<int32_t>(id) == m_lastPassId)
        return;
    m_lastPassId = static_cast<int32_t>(id);
    if (!HasFixedStream()) {
        modulePin->L2R_SetStreamId(id);
        return;
    }
    // A fixed stream ends the downstream pass and answers with its concrete type, under a new id
    // because this is a separate upstream pass.
    if (!m_inputs.empty())
        m_inputs[0]->R2L_SetInOutType(NewTriggerId(), GetPinType());
}

bool CInstAllOut::L2R_StreamIsActive(uint32_t id, int pin) {
    // Further questions in the same pass get the stored answer instead of another walk downstream.
    if (static_cast<int32_t>(id) == m_activityPassId)
        return m_activity != 0;
    // Stored before the walk, so a route that leads back here returns at once with the previous
    // answer instead of recursing without end.
    m_activityPassId = static_cast<int32_t>(id);
    CConnectorOut* modulePin = ModulePin(pin, "L2R_StreamIsActive");
    m_activity = modulePin && modulePin->L2R_StreamIsActive(id) ? 1 : 0;
    return m_activity != 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TK_OUT_PORT_RELAY(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_PORT_DEFINE(CInstAllOut, ModulePin, ret, name, params, relayArgs)
// Here the second to fourth groups are relayed, towards the module's output. L2R_SetStreamId and
// L2R_StreamIsActive are written out above, since they need their pass ids.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_OUT_PORT_RELAY, TK_OUT_PORT_RELAY, TK_OUT_PORT_RELAY, TK_IGNORE_ROW,
                   TK_IGNORE_ROW, TK_IGNORE_ROW)
#undef TK_OUT_PORT_RELAY
#pragma GCC diagnostic pop
