/*
 * Supplies the shared behaviour of graph components: pins built from the primitive's symbol,
 * registration with the engine and the parent module, binary saving and loading, and drawing. The
 * engine is reached through the parent, so a component without a parent falls back to engine-free
 * answers. Stream types settle in passes: an id goes out through the outputs, a type goes back
 * through the inputs, and m_lastPassId stops a pass that meets the same component twice running.
 * MIDI leaves at once or goes through the engine's event queue to T_Event.
 */
#include "core/Inst.h"

#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphMessages.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/ProgressCounter.h"
#include "core/StateData.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventValue.h"
#include "platform/crt/Crt.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace {

constexpr int kMonoOrPolyKind = 12;
constexpr int kAnyStreamKind = 0;
// SendMidi puts this code on the MIDI events it queues; T_Event takes the same value as its pin to
// mean that the message must go out now and not be queued again.
constexpr int kMidiEventPin = 99;
constexpr uint16_t kLargestPosition = 1020;

int InputPinCount(const CPrimitiveSymbol& symbol) {
    return static_cast<int>(symbol.GetInputs().size());
}

int OutputPinCount(const CPrimitiveSymbol& symbol) {
    return static_cast<int>(symbol.GetOutputs().size());
}

int TypeIdOf(const CInOutSymbol* symbol) {
    return symbol ? symbol->GetId() : 0;
}

bool IsGenericStreamType(int type) {
    return type == ConnectorType::Stream || type == ConnectorType::StreamBoolean ||
           type == ConnectorType::StreamDouble;
}

enum class StreamFamily { Poly,
                          Mono,
                          Generic };

// The concrete type a generic stream pin of declared type `declared` takes
// when a stream of type `incoming` reaches the component.
int RetypedStreamPin(int declared, int incoming) {
    // An incoming type of neither family leaves the pin at its declared generic type.
    StreamFamily family = StreamFamily::Generic;
    if (IsConnectorTypeOfKind(incoming, ConnectorTypeKind::PolyFamily))
        family = StreamFamily::Poly;
    else if (IsConnectorTypeOfKind(incoming, ConnectorTypeKind::MonoFamily))
        family = StreamFamily::Mono;
    // Tested before the family below, so four lanes win whatever family the type belongs to: a
    // StreamDouble pin that meets Mono4 becomes Mono4Double, and a Stream pin that meets
    // Mono4Double becomes Mono4. A StreamBoolean pin looks at the family alone.
    const bool fourLanes = incoming == ConnectorType::Mono4 || incoming == ConnectorType::Mono4Double;
    switch (declared) {
        case ConnectorType::StreamBoolean:
            if (family == StreamFamily::Poly)
                return ConnectorType::PolyBoolean;
            return family == StreamFamily::Mono ? ConnectorType::MonoBoolean : declared;
        case ConnectorType::StreamDouble:
            if (fourLanes)
                return ConnectorType::Mono4Double;
            if (family == StreamFamily::Poly)
                return ConnectorType::PolyDouble;
            return family == StreamFamily::Mono ? ConnectorType::MonoDouble : declared;
        default:
            if (fourLanes)
                return ConnectorType::Mono4;
            if (family == StreamFamily::Poly)
                return ConnectorType::Poly;
            return family == StreamFamily::Mono ? ConnectorType::Mono : declared;
    }
}

template <typename Pins>
bool PinHasType(const Pins& pins, short pin, int type) {
    // The range test comes first, so a negative or too large pin answers false instead of indexing
    // outside the list.
    return pin >= 0 && pin < static_cast<int>(pins.size()) && pins[pin]->GetType() == type;
}

// Categories whose components run at normal priority.
constexpr const char* kLowPriorityTags[] = {"low", "Element", "Maths", "Compare", "Convert", "Flow", "GUI",
                                            "Code", "Array", "Bitmap", "System", "Wave", "Other"};

// Pin types of components that draw, hold resources or edit; tested in this order.
constexpr int kLowPriorityPinTypes[] = {
    ConnectorType::View,
    ConnectorType::Area,
    ConnectorType::Mouse,
    ConnectorType::Colour,
    ConnectorType::Pen,
    ConnectorType::Font,
    ConnectorType::StringFormat,
    ConnectorType::Bitmap,
    ConnectorType::FloatArray,
    ConnectorType::IntArray,
    ConnectorType::Preset,
    ConnectorType::Mono4,
    ConnectorType::PointArray,
    ConnectorType::Rule,
    ConnectorType::BitmapArray,
    ConnectorType::StringArray,
    ConnectorType::Mem,
    ConnectorType::MemArray,
    ConnectorType::MemMono,
    ConnectorType::MemStereo,
    ConnectorType::MonoInt,
    ConnectorType::MonoBoolean,
};

}  // namespace

int NarrowGenericStreamType(int declared, int incoming) {
    return RetypedStreamPin(declared, incoming);
}

// Stored positions wrap into 0..1020 (1020 stays, 1021 becomes 1).
short FoldPosition(short stored) {
    // Read as unsigned, a negative value counts as large and is folded too: -1 becomes 65535, and
    // 65534 % 1020 + 1 gives 255.
    uint16_t value = static_cast<uint16_t>(stored);
    // Taking 1 off before the remainder and adding it after keeps folded values in 1..1020: 2040
    // gives 2039 % 1020 + 1 = 1020, not 0.
    if (value > kLargestPosition)
        value = static_cast<uint16_t>((value - 1) % kLargestPosition + 1);
    return static_cast<short>(value);
}

// ---------------------------------------------------------------------------
// Base bodies that do nothing or answer the neutral value.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TK_BODY_NEUTRAL(ret, name, params) \
    ret CInst::name params { return NeutralValue<ret>(); }
// Expands to nothing, which leaves the operation free to have a handwritten definition.
#define TK_BODY_OWN(ret, name, params)
#define TK_DEFINE_OPERATION(ret, name, params, body) TK_BODY_##body(ret, name, params)
#define TK_DEFINE_RELAYED(ret, name, params, args, relayParams, relayArgs, body) TK_BODY_##body(ret, name, params)
// The relay arguments play no part here, so one definer serves all six relayed kinds; only the
// body marker decides whether a neutral body is generated.
TK_INST_OPERATIONS(TK_DEFINE_OPERATION, TK_DEFINE_RELAYED, TK_DEFINE_RELAYED, TK_DEFINE_RELAYED, TK_DEFINE_RELAYED,
                   TK_DEFINE_RELAYED, TK_DEFINE_RELAYED)
#undef TK_DEFINE_OPERATION
#undef TK_DEFINE_RELAYED
#undef TK_BODY_NEUTRAL
#undef TK_BODY_OWN
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------
// Construction and destruction.

CInst::CInst(short primitiveId, CSynth*, CInstCustom* parent, short x, short y)
    : m_parent(parent), m_symbol(GetPrimitiveSymbol(primitiveId)), m_x(x), m_y(y), m_createdId(primitiveId) {
    // A module's pins come from its port components.
    if (m_symbol && primitiveId != 1) {
        // The connectors get this component as their owner while it is still being constructed, so
        // they can rely only on the members initialised above.
        CreateOutputConnectors(this, m_outputs);
        CreateInputConnectors(this, m_inputs);
    }
    // Looks at the connectors just made, so a module, which has none at this point, is not queued
    // from here.
    const bool hasStreamInput = std::any_of(m_inputs.begin(), m_inputs.end(), [](const auto& input) {
        return IsConnectorTypeOfKind(input->GetType(), kMonoOrPolyKind);
    });
    if (hasStreamInput)
        QueueInitAfterLoad();
}

// The engine's registrations and the events queued for the component or its
// outputs must not outlive it, nor its place in its module's unplug list (a
// component replaced while loading is deleted without unplugging); while the
// engine tears down, its lists and queue go with it.
CInst::~CInst() {
    // During teardown the engine's lists are left alone, since they are going away themselves.
    if (CSynth* synth = GetSynth(); synth != nullptr && synth->m_tearingDown == 0) {
        synth->RemoveEventsFor(this, false);
        synth->UnregisterComponent(this);
        UnregisterFromModule();
    }
    // Cleared by hand so that the inputs go before the outputs, whatever order the members are
    // declared in.
    m_inputs.clear();
    m_outputs.clear();
}

// Appends one connector per output pin of the symbol, with the pin's index as its number, so list
// position and pin number agree only if the list starts empty. Without a symbol nothing is added.
void CreateOutputConnectors(CInst* owner, std::vector<std::unique_ptr<CConnectorOut>>& outputs) {
    const CPrimitiveSymbol* symbol = owner->GetSymbol();
    if (!symbol)
        return;
    for (int i = 0; i < OutputPinCount(*symbol); ++i) {
        const PrimitivePin& pin = symbol->GetOutputs()[i];
        auto connector = std::make_unique<CConnectorOut>(owner, i, static_cast<short>(FloatToInt32(pin.x)),
                                                         static_cast<short>(FloatToInt32(pin.y)));
        connector->SetTypeSymbol(pin.type);
        outputs.push_back(std::move(connector));
    }
}

// Works as CreateOutputConnectors does, for the inputs, and likewise expects an empty list.
void CreateInputConnectors(CInst* owner, std::vector<std::unique_ptr<CConnectorIn>>& inputs) {
    const CPrimitiveSymbol* symbol = owner->GetSymbol();
    if (!symbol)
        return;
    for (int i = 0; i < InputPinCount(*symbol); ++i) {
        const PrimitivePin& pin = symbol->GetInputs()[i];
        auto connector = std::make_unique<CConnectorIn>(owner, i, static_cast<short>(FloatToInt32(pin.x)),
                                                        static_cast<short>(FloatToInt32(pin.y)));
        connector->SetTypeSymbol(pin.type);
        inputs.push_back(std::move(connector));
    }
}

// ---------------------------------------------------------------------------
// Registration helpers.

void CInst::QueueInitAfterLoad() {
    CSynth* synth = GetSynth();
    // The queue holds plain pointers and is filled only while the engine collects them. The
    // constructor calls this too, which works because m_parent, the way to the engine, is set in
    // the initialiser list.
    if (synth && synth->m_collectInitList)
        synth->m_initAfterLoad.push_back(this);
}

static bool KeepsUnplugList(CSynth* synth) {
    const int runMode = RunMode.load();
    // No list is kept without an engine or in run modes 1 and 2.
    return synth && runMode != 1 && runMode != 2;
}

void CInst::RegisterWithModule() {
    // The list does not own its entries, so whoever registers must be taken out again before being
    // deleted; the destructor does so unless the engine is tearing down.
    if (m_parent && KeepsUnplugList(GetSynth()))
        m_parent->m_unplugList.push_back(this);
}

// Whatever the run mode is now: one registered under another run mode must
// not be left in the list when it goes.
void CInst::UnregisterFromModule() {
    // Removes every entry for this component and does nothing when there is none, so calling it
    // twice does no harm.
    if (m_parent)
        std::erase(m_parent->m_unplugList, this);
}

bool CInst::IsEngineClosing() {
    CSynth* synth = GetSynth();
    return synth && synth->m_tearingDown;
}

void CInst::PushStateChangeUndo(CStateData* state) {
    CSynth* synth = GetSynth();
    // With an editor window the state is handed over and must not be used here afterwards; without
    // one this method owns it.
    if (synth && synth->m_schematicWindow) {
        synth->m_schematicWindow->RecordStateChange(this, state);
        return;
    }
    // Without an editor nothing records the change: it is applied all the
    // same, so that a choice is never dropped while reported as made.
    std::unique_ptr<CStateData> owned(state);
    // The state is freed when the method returns, so SetData must copy what it wants to keep. A
    // null state changes nothing.
    if (owned)
        SetData(owned.get());
}

// Holds the engine's value lock for the lifetime of this object. Without a component or an engine
// there is nothing to lock.
CInst::EngineValuesLock::EngineValuesLock(CInst* component) {
    CSynth* synth = component != nullptr ? component->GetSynth() : nullptr;
    if (synth == nullptr)
        return;
    // The lock is remembered rather than looked up again, so the destructor unlocks the very one
    // taken here even if the component has changed its parent meanwhile.
    m_lock = &synth->m_valueLock;
    m_lock->Lock();
}

CInst::EngineValuesLock::~EngineValuesLock() {
    if (m_lock != nullptr)
        m_lock->Unlock();
}

// ---------------------------------------------------------------------------
// Trigger ids.

uint32_t CInst::NewTriggerId() {
    // fetch_add returns the old value, hence the + 1: a counter at 7 becomes 8 and gives id 8.
    // Relaxed order is enough because ids need only differ; they do not publish other data.
    if (CSynth* synth = GetSynth())
        return synth->m_triggerId.fetch_add(1, std::memory_order_relaxed) + 1;
    return TakeEnginelessTriggerId();
}

uint32_t CInst::NextTriggerId(uint32_t& id) {
    CSynth* synth = GetSynth();
    // In mode 1, or without an engine, the caller's id is passed on unchanged. Otherwise a fresh
    // id is both returned and written back, so the caller's variable changes too.
    if (!synth || synth->GetServices()->GetTriggerLimitMode() == 1)
        return id;
    id = NewTriggerId();
    return id;
}

bool CInst::UsesFreshTriggerIds() {
    if (CSynth* synth = GetSynth())
        return synth->GetServices()->GetTriggerLimitMode() != 1;
    // Without an engine the preference decides, whereas NextTriggerId keeps the old id in that
    // case.
    return GetPreferences().m_triggerLimit != 1;
}

bool CInst::InTriggerFanOut() {
    CSynth* synth = GetSynth();
    // A component without an engine counts as being inside a fan-out.
    return !synth || synth->m_fanOutDepth > 0;
}

// Remembers only the latest id: 7, 7, 8, 7 answers true, false, true, true. The comparison is
// signed because the stored value is, and equality is not affected by the cast.
bool IsNewTriggerId(uint32_t id, int32_t& last) {
    const int32_t value = static_cast<int32_t>(id);
    if (value == last)
        return false;
    last = value;
    return true;
}

// ---------------------------------------------------------------------------
// Engine and placement.

void CInst::Dispose() { delete this; }

// Accepts null. The base Dispose deletes the object, so the pointer must not be used after this.
void ReleaseInst(CInst* component) {
    if (component != nullptr)
        component->Dispose();
}

CSynth* CInst::GetSynth() {
    // The answer depends on the component's place in the tree: with no parent there is no engine,
    // and the callers in this file test for null.
    return m_parent ? m_parent->GetSynth() : nullptr;
}

// The range is checked first, so IsInputTypeSettable is asked only about pins that exist; the
// output version does the same.
bool CInst::CanModifyInput(int pin) { return pin >= 0 && pin < GetInputCount() && IsInputTypeSettable(pin); }

bool CInst::CanModifyOutput(int pin) { return pin >= 0 && pin < GetOutputCount() && IsOutputTypeSettable(pin); }

bool CInst::IsTopLevel() {
    CSynth* synth = GetSynth();
    // The engine test also covers a missing parent, so two null pointers are never taken for a
    // match.
    return synth && synth->GetRootModule() == m_parent;
}

bool CInst::IsInModule() {
    // A parent alone does not prove membership: it is set at construction, while the component
    // joins the contents later, as in Duplicate.
    return GetSynth() && m_parent && m_parent->GetContents().Contains(this);
}

bool CInst::IsInsideModule(const CInstCustom* module) const {
    // Starts at the parent, so a module is not inside itself; any depth of nesting counts. A null
    // module gives false.
    for (const CInstCustom* parent = m_parent; parent; parent = parent->m_parent) {
        if (parent == module)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Persistence.

void CInst::LoadBin(CArchive& ar, short version) {
    // A cancelled load throws, because the caller could not go on reading from the middle of a
    // component. The stored id comes before this data and must already have been read.
    if (!StepProgress(GetSynth(), false))
        throw SchematicLoadError("Schematic Load: cancelled");
    short x = 0;
    short y = 0;
    // Streams up to version 120 hold each coordinate in one byte, later ones in a short. Reading
    // the wrong width would shift everything that follows.
    if (version <= 120) {
        BYTE byteX = 0;
        BYTE byteY = 0;
        ar >> byteX >> byteY;
        x = byteX;
        y = byteY;
    } else {
        ar >> x >> y;
    }
    m_x = FoldPosition(x);
    m_y = FoldPosition(y);
    ar >> m_label;
    LoadBinData(ar, version);
}

void CInst::SaveBin(CArchive& ar) {
    // On cancel nothing at all is written for this component, not even its id.
    if (!StepProgress(GetSynth(), false))
        return;
    ar << GetStoredId();
    if (GetPreferences().m_savePositionsAsBytes)
        ar << static_cast<BYTE>(m_x & 0xFF) << static_cast<BYTE>(m_y & 0xFF);
    else
        ar << m_x << m_y;
    ar << m_label;
    SaveBinData(ar);
}

CInst* CInst::Duplicate(CInstCustom* module) {
    if (!module || !m_symbol)
        return nullptr;
    // The number is the step by which the memory file grows, not a limit on its size.
    CMemFile file(100000);
    {
        // The archive buffers its output, so it is closed, and its scope ended, before the file is
        // rewound and read.
        CArchive out(&file, CArchive::store, 4096);
        SaveBin(out);
        out.Close();
    }
    file.SeekToBegin();
    // While the unique_ptr holds the copy, an exception from the load deletes it.
    std::unique_ptr<CInst> copy(CreateInstById(GetPrimitiveId(), module->GetSynth(), module, m_x, m_y));
    if (!copy)
        return nullptr;
    // The copy joins the module only once it has loaded: a load that throws
    // must not leave a half-read component in the schematic.
    CArchive in(&file, CArchive::load, 4096);
    // SaveBin writes the id first but LoadBin starts at the position, so the id is read here and
    // dropped.
    short storedId = 0;
    in >> storedId;
    copy->LoadBin(in, GetSchematicVersion());
    copy->SetLabel(m_label);
    CInst* result = copy.release();
    module->GetContents().AddInst(result);
    return result;
}

// ---------------------------------------------------------------------------
// Lifecycle.

void CInst::Unplug() {
    // Inputs first, then outputs, each from the first pin to the last; Replug undoes this in
    // exactly the opposite order, so a change here needs its mirror there. The hook runs last in
    // both.
    for (auto& input : m_inputs)
        input->UnplugLinks();
    for (auto& output : m_outputs)
        output->UnplugLinks();
    OnUnplug();
}

// The reverse of Unplug, so that every link goes back to its place.
void CInst::Replug() {
    for (auto output = m_outputs.rbegin(); output != m_outputs.rend(); ++output)
        (*output)->ReplugLinks();
    for (auto input = m_inputs.rbegin(); input != m_inputs.rend(); ++input)
        (*input)->ReplugLinks();
    OnReplug();
}

void CInst::OnUnplug() {
    // An override that does not come back to this body leaves the component registered with the
    // engine while it is unplugged.
    if (CSynth* synth = GetSynth())
        synth->UnregisterComponent(this);
}

void CInst::InitAll() {
    CSynth* synth = GetSynth();
    // The depth is a count, not a flag, so that nested initialisation does not end the outer one
    // early. The engine pointer is read once, which keeps the increment and the decrement on the
    // same engine.
    if (synth)
        ++synth->m_initDepth;
    OnInit();
    if (synth)
        --synth->m_initDepth;
}

void CInst::OnInit() {
    for (int i = 0; i < GetInputCount(); ++i) {
        // Every mono or poly input starts a typing pass with its own id; with a shared id,
        // L2R_SetStreamId would drop all but the first as repeats.
        if (IsConnectorTypeOfKind(m_inputs[i]->GetType(), kMonoOrPolyKind))
            L2R_SetStreamId(NewTriggerId(), i);
    }
}

// ---------------------------------------------------------------------------
// Drawing and geometry.

void CInst::DrawAt(Gdiplus::Graphics& graphics, float zoom, const Gdiplus::RectF*) {
    Draw(graphics, m_x, m_y, zoom);
}

void CInst::DrawPinsAt(Gdiplus::Graphics& graphics, float zoom) {
    DrawPins(graphics, m_x, m_y, zoom, false);
}

Gdiplus::RectF CInst::GetBoundsRect(float zoom) {
    if (!m_symbol)
        return {-999.0f, -999.0f, -999.0f, -999.0f};
    const Gdiplus::RectF bounds = m_symbol->GetBounds();
    // The position is added before scaling: a symbol edge at 2 on a component at 10 lands at 96
    // with zoom 8.
    return {(bounds.X + m_x) * zoom, (bounds.Y + m_y) * zoom, bounds.Width * zoom, bounds.Height * zoom};
}

short CInst::GetX() {
    return m_x;
}

short CInst::GetY() {
    return m_y;
}

void CInst::Offset(short dx, short dy) {
    // The sum is narrowed back to short but not folded, so a move may leave 0..1020; folding
    // happens only on loading.
    m_x = static_cast<short>(m_x + dx);
    m_y = static_cast<short>(m_y + dy);
}

void CInst::DrawFitted(Gdiplus::Graphics& graphics, const Gdiplus::RectF& target) {
    const Gdiplus::RectF bounds = GetBoundsRect(1.0f);
    // Written as a negated test so that a NaN height is refused along with zero and negative ones,
    // which keeps the division below valid.
    if (!(bounds.Height > 0.0f))
        return;
    // Height alone sets the zoom: a target 40 high and bounds 5 high give 8. A wide component may
    // therefore reach past the target's width.
    const float zoom = target.Height / bounds.Height;
    Draw(graphics, target.X / zoom - bounds.X, target.Y / zoom - bounds.Y, zoom);
}

// ---------------------------------------------------------------------------
// Editing, state and typing.

CStateData* CInst::GetData() {
    // The base has no state to hand out; callers must be ready for null after the message.
    ShowGraphMessage(kGetDataErrorText);
    return nullptr;
}

bool CInst::IsInputProcess(CSoundProcess* process, int) {
    // The first test keeps a null process from matching a component that has none.
    return m_soundProcess && m_soundProcess == process;
}

bool CInst::IsOutputProcess(CSoundProcess* process, int) {
    return m_soundProcess && m_soundProcess == process;
}

bool CInst::HasTag(const CString& tag) {
    return m_symbol && m_symbol->HasTag(tag);
}

bool CInst::HasPinOfType(int type) const {
    return m_symbol && m_symbol->HasPinOfType(type);
}

bool CInst::HasOnlyAudioOrMidiPins() const {
    // Both sides are needed: a component with only inputs or only outputs answers false.
    if (m_inputs.empty() || m_outputs.empty())
        return false;
    // Tests the connectors' current types, so a Stream pin narrowed to Mono still passes, while
    // one narrowed to Poly does not.
    auto audioOrMidi = [](int type) {
        return type == ConnectorType::Mono || type == ConnectorType::Stream || type == ConnectorType::Midi;
    };
    for (const auto& input : m_inputs)
        if (!audioOrMidi(input->GetType()))
            return false;
    for (const auto& output : m_outputs)
        if (!audioOrMidi(output->GetType()))
            return false;
    return true;
}

CString CInst::GetCategoryTag() const {
    return m_symbol ? m_symbol->GetLastTag() : CString();
}

short CInst::GetPrimitiveId() const {
    return m_symbol ? static_cast<short>(m_symbol->GetId()) : 0;
}

short CInst::GetStoredId() const {
    // Without a symbol the id given at construction is written, so saving does not turn an unknown
    // primitive into 0.
    return m_symbol ? GetPrimitiveId() : m_createdId;
}

bool CInst::IsInputTemplate(short pin) {
    return PinHasType(m_inputs, pin, ConnectorType::Template);
}

bool CInst::IsOutputTemplate(short pin) {
    return PinHasType(m_outputs, pin, ConnectorType::Template);
}

bool CInst::IsInputStream(short pin) {
    // Compares the current type, not the declared one: once a pass has narrowed the pin to Mono
    // this answers false. The other type queries of this group work the same way.
    return PinHasType(m_inputs, pin, ConnectorType::Stream);
}

bool CInst::IsOutputStream(short pin) {
    return PinHasType(m_outputs, pin, ConnectorType::Stream);
}

bool CInst::IsInputStreamBoolean(short pin) {
    return PinHasType(m_inputs, pin, ConnectorType::StreamBoolean);
}

bool CInst::IsOutputStreamBoolean(short pin) {
    return PinHasType(m_outputs, pin, ConnectorType::StreamBoolean);
}

bool CInst::IsInputStreamDouble(short pin) {
    return PinHasType(m_inputs, pin, ConnectorType::StreamDouble);
}

bool CInst::IsOutputStreamDouble(short pin) {
    return PinHasType(m_outputs, pin, ConnectorType::StreamDouble);
}

void CInst::SetInputType(int pin, int type) {
    // A pin out of range is ignored without notice.
    if (pin >= 0 && pin < GetInputCount())
        m_inputs[pin]->SetType(type);
}

void CInst::SetOutputType(int pin, int type) {
    if (pin >= 0 && pin < GetOutputCount())
        m_outputs[pin]->SetType(type);
}

void CInst::OnMemBlockReleased(MemBlock&) {
}

bool CInst::TriggerOnLink(int) {
    return true;
}

CConnectorIn* CInst::GetInput(int index) {
    return index >= 0 && index < GetInputCount() ? m_inputs[index].get() : nullptr;
}

CConnectorIn* CInst::GetInputConnector(short pin) {
    return GetInput(pin);
}

CConnectorOut* CInst::GetOutputConnector(short pin) {
    return pin >= 0 && pin < GetOutputCount() ? m_outputs[pin].get() : nullptr;
}

bool CInst::IsHighPriority() {
    // The order of the tests matters. No symbol means high, and a "high" tag beats everything
    // after it, so a component tagged both "high" and "GUI" is high. After that a single low tag,
    // listed pin type or Bus pin is enough to make it low.
    if (!m_symbol)
        return true;
    if (m_symbol->HasTag("high"))
        return true;
    for (const char* tag : kLowPriorityTags) {
        if (m_symbol->HasTag(tag))
            return false;
    }
    for (int type : kLowPriorityPinTypes) {
        if (m_symbol->HasPinOfType(type))
            return false;
    }
    return !m_symbol->HasPinOfType(ConnectorType::Bus);
}

void CInst::OnOutputLinksChanged(int pin) {
    // The pin must exist both in the symbol and among the connectors, as the two lists may differ
    // in length.
    if (!m_symbol || pin < 0 || pin >= OutputPinCount(*m_symbol) || pin >= GetOutputCount())
        return;
    CConnectorOut& output = *m_outputs[pin];
    // Only the loss of the last link resets types; while one remains, the stream it carries still
    // decides.
    if (output.GetLinkCount() > 0)
        return;
    const int declared = TypeIdOf(m_symbol->GetOutputs()[pin].type);
    // Nothing to undo when the pin is not generic or already has its declared type.
    if (!IsGenericStreamType(declared) || output.GetType() == declared)
        return;
    // One id serves the whole reset, so a component reached by several routes can recognise the
    // repeat.
    const uint32_t id = NewTriggerId();
    output.SetType(declared);
    const int inputs = std::min(InputPinCount(*m_symbol), GetInputCount());
    for (int j = 0; j < inputs; ++j) {
        const int type = TypeIdOf(m_symbol->GetInputs()[j].type);
        if (IsGenericStreamType(type) && m_inputs[j]->GetType() != type) {
            // The type is set before the neighbours are told, so a call that finds its way back
            // sees the new value.
            m_inputs[j]->SetType(type);
            m_inputs[j]->R2L_SetInOutType(id, type);
        }
    }
    const int outputs = std::min(OutputPinCount(*m_symbol), GetOutputCount());
    // Every generic output goes back to its declared type, not just the one that lost its link.
    for (int j = 0; j < outputs; ++j) {
        const int type = TypeIdOf(m_symbol->GetOutputs()[j].type);
        if (IsGenericStreamType(type))
            m_outputs[j]->SetType(type);
    }
    // A loop of its own, so that the id goes out only after all pins have their types.
    for (auto& each : m_outputs) {
        if (IsGenericStreamType(each->GetType()))
            each->L2R_SetStreamId(id);
    }
}

// ---------------------------------------------------------------------------
// MIDI and timed events.

void CInst::SendMidi(const MidiMessage& message, int pin, int extra) {
    if (QueueMidiAsEvent(message, pin, extra)) {
        if (CSynth* synth = GetSynth()) {
            auto event = std::make_unique<CTimedEventMIDI>(this);
            event->m_code = kMidiEventPin;
            event->m_message = message;
            // Stamped with the engine's present time, so the event is not put off to a later
            // moment.
            event->m_time = synth->GetCurrentTime();
            // The queue takes over the event, hence release.
            synth->QueueGuiEvent(event.release());
            return;
        }
    }
    // Reached when the message is not to be queued, or when it is but there is no engine to queue
    // it in.
    L2R_Midi(NewTriggerId(), message, pin);
}

void CInst::T_Event(CTimedEventBase* event, int32_t pin) {
    // Handles script values that hold MIDI and MIDI events; null, other values and other kinds are
    // dropped.
    if (!event)
        return;
    // A value event carrying MIDI (a script's Midi sent as a value) goes out
    // as the message the event owns; no script object is read here.
    if (event->GetKind() == CTimedEventBase::kKindScriptValue) {
        const ScriptValue& value = static_cast<const CTimedEventValue&>(*event).m_value;
        if (value.Is(ScriptValue::Kind::Midi))
            SendMidi(value.AsMidi(), pin, 0);
        return;
    }
    if (event->GetKind() != CTimedEventBase::kKindMidi)
        return;
    const auto& midi = static_cast<const CTimedEventMIDI&>(*event);
    if (pin == kMidiEventPin) {
        // The copy stays valid even if handling the message leads to the event being freed.
        const MidiMessage copy(midi.m_message);
        L2R_Midi(NewTriggerId(), copy, kMidiEventPin);
        return;
    }
    SendMidi(midi.m_message, pin, 0);
}

// ---------------------------------------------------------------------------
// Stream typing passes.

void CInst::L2R_SetStreamId(uint32_t id, int pin) {
    // Ends the pass when a loop of links brings the same id back. The id is stored before the
    // outputs are called, since they may lead here again at once.
    if (static_cast<int32_t>(id) == m_lastPassId)
        return;
    m_lastPassId = static_cast<int32_t>(id);
    for (auto& output : m_outputs)
        output->L2R_SetStreamId(id);
    if (pin < 0 || pin >= GetInputCount())
        return;
    CConnectorIn& input = *m_inputs[pin];
    // The type goes back under a new id, because this component and those already visited would
    // ignore the old one. If id 41 came in, the answer may travel as 42.
    if (IsConnectorTypeOfKind(input.GetType(), kMonoOrPolyKind))
        input.R2L_SetInOutType(NewTriggerId(), input.GetType());
}

void CInst::R2L_SetInOutType(uint32_t id, int type, int) {
    // Shares m_lastPassId with L2R_SetStreamId, so an id handled in one direction is also ignored
    // in the other.
    if (static_cast<int32_t>(id) == m_lastPassId)
        return;
    m_lastPassId = static_cast<int32_t>(id);
    // A type outside this kind changes no pin, yet its id is already noted and a repeat stops
    // above.
    if (!IsConnectorTypeOfKind(type, kAnyStreamKind))
        return;
    RetypeGenericStreamPins(id, type);
}

void CInst::RetypeGenericStreamPins(uint32_t id, int type) {
    if (!m_symbol)
        return;
    // The smaller of the two counts keeps both lists within bounds.
    const int inputs = std::min(InputPinCount(*m_symbol), GetInputCount());
    for (int j = 0; j < inputs; ++j) {
        const int declared = TypeIdOf(m_symbol->GetInputs()[j].type);
        if (!IsGenericStreamType(declared))
            continue;
        // Starts from the declared type, not the current one, so a pin narrowed to Mono earlier
        // can still become Poly when a poly stream arrives.
        const int result = RetypedStreamPin(declared, type);
        m_inputs[j]->SetType(result);
        // Inputs pass their own result on, which may differ from the type received: a
        // StreamBoolean input reached by Poly passes on PolyBoolean. Outputs are only set.
        m_inputs[j]->R2L_SetInOutType(id, result);
    }
    const int outputs = std::min(OutputPinCount(*m_symbol), GetOutputCount());
    for (int j = 0; j < outputs; ++j) {
        const int declared = TypeIdOf(m_symbol->GetOutputs()[j].type);
        if (IsGenericStreamType(declared))
            m_outputs[j]->SetType(RetypedStreamPin(declared, type));
    }
}

// ---------------------------------------------------------------------------

int GetCursorResourceId(int cursorCode) {
    struct Entry {
        int code;
        int resource;
    };
    static constexpr Entry kCursors[] = {
        {1, 5000},
        {2, 0},
        {3, 5007},
        {4, 5012},
        {5, 5018},
        {6, 5021},
        {7, 5008},
        {8, 5022},
        {9, 5023},
        {10, 5006},
        {11, 5005},
        {12, 5003},
        {13, 5004},
        {14, 5019},
    };
    // Code 2 is listed with resource 0, so callers must tell that 0 apart from a real resource;
    // codes not in the table, 0 among them, get 5011.
    for (const Entry& entry : kCursors) {
        if (entry.code == cursorCode)
            return entry.resource;
    }
    return 5011;
}
