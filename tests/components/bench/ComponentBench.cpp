/*
 * Puts single components into a live engine and watches what passes through their pins. Sources
 * and recorders are components too, placed in the root module next to the one under test: a source
 * answers pulls and counts them, a recorder stores what is pushed to it. Process state is reset
 * before the engine is built and again after it is destroyed, and the creators are registered in
 * between, before any component is made. Components are handed out as raw pointers, so one passed
 * to Delete must not be used again.
 */
#include "tests/components/bench/ComponentBench.h"

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/MemBlock.h"
#include "engine/EngineServices.h"
#include "engine/TimedEvent.h"
#include "platform/crt/Format.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/support/ProcessState.h"

// ---------------------------------------------------------------------------
// BenchSource

BenchSource::BenchSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
    m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
    m_outputs.back()->SetType(type);
}

int BenchSource::GetPullCount(uint32_t pullId) const {
    // Looking up with find keeps an unknown id out of the map: it reads as 0 and adds no entry.
    const auto found = m_pullsById.find(pullId);
    return found == m_pullsById.end() ? 0 : found->second;
}

void BenchSource::ClearPulls() {
    m_pulls = 0;
    m_pullsById.clear();
}

uint32_t BenchSource::Fire() {
    const uint32_t id = NewTriggerId();
    FireWith(id);
    return id;
}

void BenchSource::FireWith(uint32_t id) {
    m_outputs[0]->SendTrigger(id);
}

uint32_t BenchSource::SendMidiNow(const MidiMessage& message) {
    const uint32_t id = NewTriggerId();
    m_outputs[0]->L2R_Midi(id, message);
    return id;
}

// Nothing is sent yet. The event waits in the engine's queue, stamped as due now, and goes out
// when the clock is moved with Advance. It gets the bare address of the output, which m_outputs
// goes on owning.
void BenchSource::QueueMidi(const MidiMessage& message) {
    CSynth* engine = GetSynth();
    auto* event = new CTimedEventMIDI(this);
    event->m_message = message;
    event->m_time = engine->GetCurrentTime();
    event->m_targetPin = m_outputs[0].get();
    engine->QueueTimedEvent(event);
}

// A new id starts at 0 in the map, so its first pull makes it 1. Every value answer comes through
// here first, and so a pull that gets null is counted as well.
void BenchSource::Count(uint32_t id) {
    ++m_pulls;
    ++m_pullsById[id];
}

bool BenchSource::R2L_GetBoolean(uint32_t id, int) {
    Count(id);
    return boolValue;
}

int32_t BenchSource::R2L_GetInt(uint32_t id, int) {
    Count(id);
    return intValue;
}

float BenchSource::R2L_GetFloat(uint32_t id, int) {
    Count(id);
    return floatValue;
}

CString BenchSource::R2L_GetString(uint32_t id, int) {
    Count(id);
    return stringValue;
}

Gdiplus::RectF* BenchSource::R2L_GetArea(uint32_t id, int) {
    Count(id);
    return area ? &*area : nullptr;
}

Gdiplus::ARGB* BenchSource::R2L_GetColor(uint32_t id, int, int) {
    Count(id);
    return colour ? &*colour : nullptr;
}

std::vector<float>* BenchSource::R2L_GetFloatArray(uint32_t id, int) {
    Count(id);
    // Callers get the source's own vector, not a copy: what a component writes through the pointer
    // shows up in the next pull.
    return floatArray ? &*floatArray : nullptr;
}

std::vector<int32_t>* BenchSource::R2L_GetIntArray(uint32_t id, int) {
    Count(id);
    return intArray ? &*intArray : nullptr;
}

std::vector<CString>* BenchSource::R2L_GetStringArray(uint32_t id, int) {
    Count(id);
    return stringArray ? &*stringArray : nullptr;
}

MemBlock* BenchSource::R2L_GetMem(uint32_t id, int) {
    Count(id);
    return mem;
}

std::vector<MemBlock*>* BenchSource::R2L_GetMemArray(uint32_t id, int) {
    Count(id);
    return memArray ? &*memArray : nullptr;
}

// ---------------------------------------------------------------------------
// TriggerRecorder

TriggerRecorder::TriggerRecorder(CInstCustom* parent, int inputs) : CInst(0, nullptr, parent, 0, 0) {
    for (int i = 0; i < inputs; ++i) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, i, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Trigger);
    }
}

std::vector<int> TriggerRecorder::Pins() const {
    std::vector<int> pins;
    for (const Arrival& arrival : arrivals)
        pins.push_back(arrival.pin);
    return pins;
}

std::vector<uint32_t> TriggerRecorder::Ids() const {
    std::vector<uint32_t> ids;
    for (const Arrival& arrival : arrivals)
        ids.push_back(arrival.id);
    return ids;
}

int TriggerRecorder::CountAt(int pin) const {
    int count = 0;
    for (const Arrival& arrival : arrivals)
        count += arrival.pin == pin ? 1 : 0;
    return count;
}

void TriggerRecorder::L2R_TriggerId(uint32_t id, int pin) {
    // The arrival is stored before the callback runs, so the callback finds it last in the list,
    // and a trigger it feeds back is stored after it.
    arrivals.push_back({id, pin});
    if (onArrival)
        onArrival(id, pin);
}

// ---------------------------------------------------------------------------
// MidiRecorder

MidiRecorder::MidiRecorder(CInstCustom* parent, int inputs) : CInst(0, nullptr, parent, 0, 0) {
    for (int i = 0; i < inputs; ++i) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, i, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Midi);
    }
}

std::string MidiText(const MidiMessage& message) {
    std::vector<uint8_t> bytes;
    // A message with a system-exclusive buffer is written from that buffer alone; otherwise the
    // three short-message bytes are used, even where a message needs fewer. Status 0x90 with data
    // 60 and 100 on port 2 gives "90 3C 64 port 2".
    if (message.sysexData != nullptr)
        bytes.assign(message.sysexData.get(), message.sysexData.get() + message.sysexLength);
    else
        bytes = {message.GetStatusByte(), message.data1, message.data2};
    std::string text;
    for (const uint8_t byte : bytes)
        text += (text.empty() ? "" : " ") + CrtFormat("%02X", byte);
    if (message.port != -1)
        text += " port " + std::to_string(message.port);
    return text;
}

std::vector<std::string> MidiRecorder::Texts() const {
    std::vector<std::string> texts;
    for (const Arrival& arrival : arrivals)
        texts.push_back(MidiText(arrival.message));
    return texts;
}

void MidiRecorder::L2R_Midi(uint32_t id, const MidiMessage& message, int pin) {
    CSynth* engine = GetSynth();
    arrivals.push_back({id, message, pin, engine != nullptr ? engine->GetCurrentTime() : 0.0});
    if (onArrival)
        onArrival(message, pin);
}

// ---------------------------------------------------------------------------
// ComponentBench

namespace {

void ReadEveryByte(const MemBlock* block) {
    if (!block || !block->m_data)
        return;
    // Reading through volatile makes each access count as a visible effect, so the compiler may
    // not drop the loop although the sum is thrown away.
    const auto* bytes = static_cast<const volatile uint8_t*>(block->m_data);
    uint8_t sum = 0;
    for (int32_t i = 0; i < block->m_size; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    static_cast<void>(sum);
}

// While it lives the engine is loading a schematic: components that ask for
// OnInit after the load queue themselves, and components that tell a load
// from a paste see a load.
class LoadingScope {
public:
    // The earlier value is kept and put back rather than zero, so a scope inside another leaves
    // the outer load in force. The destructor does this when a load throws too.
    explicit LoadingScope(CSynth& engine) : m_engine(engine), m_previous(engine.m_collectInitList) {
        engine.m_collectInitList = 1;
    }
    ~LoadingScope() { m_engine.m_collectInitList = m_previous; }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    CSynth& m_engine;
    uint8_t m_previous;
};

}  // namespace

// The manual clock, declared before the engine, is already in place when the body runs. The engine
// is made in the body and not in the initializer list, so that the state reset and the creators
// come first.
ComponentBench::ComponentBench(uint64_t startMilliseconds) : m_manual(startMilliseconds) {
    ResetProcessState();
    RegisterAllCreators();
    m_engine = std::make_unique<CSynth>();
}

ComponentBench::~ComponentBench() {
    // Members are destroyed after the destructor body, so without this explicit reset the process
    // state would be cleared while the engine was still alive. The manual clock goes last, after
    // both.
    m_engine.reset();
    ResetProcessState();
}

template <typename T>
T* ComponentBench::Place(T* component) {
    if (component)
        Root().GetContents().AddInst(component);
    return component;
}

CInst* ComponentBench::Create(int primitiveId) {
    return Place(CreateInstById(primitiveId, m_engine.get(), &Root(), 0, 0));
}

CInst* ComponentBench::CreateAsLoaded(int primitiveId) {
    LoadingScope loading(*m_engine);
    return Create(primitiveId);
}

void ComponentBench::RunPendingInits() {
    m_engine->RunPendingInits();
    // Emptying the list keeps a second call from finding components that were already initialised
    // or have since been deleted.
    m_engine->m_initAfterLoad.clear();
}

void ComponentBench::Delete(CInst* component) {
    // The component leaves the list and the rest are renumbered while it is still alive; releasing
    // it first would leave a dead pointer in the root module's contents.
    std::erase(Root().GetContents().m_insts, component);
    Root().GetContents().Renumber();
    ReleaseInst(component);
}

BenchSource* ComponentBench::AddSource(int type) {
    return Place(new BenchSource(&Root(), type));
}

BenchSource* ComponentBench::Feed(CInst* target, int input, int type) {
    BenchSource* source = AddSource(type);
    Join(source, 0, target, input);
    return source;
}

TriggerRecorder* ComponentBench::AddRecorder(int inputs) {
    return Place(new TriggerRecorder(&Root(), inputs));
}

TriggerRecorder* ComponentBench::Watch(CInst* component, std::initializer_list<int> outputs) {
    // Inputs follow the order of the list, not the output numbers: for {2, 0}, arrivals from
    // output 2 show pin 0 and those from output 0 show pin 1.
    TriggerRecorder* recorder = AddRecorder(static_cast<int>(outputs.size()));
    int input = 0;
    for (const int output : outputs)
        Join(component, output, recorder, input++);
    return recorder;
}

MidiRecorder* ComponentBench::WatchMidi(CInst* component, int output) {
    MidiRecorder* recorder = Place(new MidiRecorder(&Root(), 1));
    Join(component, output, recorder, 0);
    return recorder;
}

CLink* ComponentBench::Join(CInst* source, int output, CInst* target, int input) {
    return Root().LinkInsts(source, target, output, input);
}

CLink* ComponentBench::Link(CInst* source, int output, CInst* target, int input) {
    CLink* link = Join(source, output, target, input);
    // The pins are told only after the link exists, the source first. A null link is returned
    // without telling either.
    if (link) {
        link->m_source->NotifyLinksChanged();
        link->m_target->NotifyLinksChanged();
    }
    return link;
}

void ComponentBench::Unlink(CLink* link) {
    link->Detach(true);
    delete link;
}

std::vector<uint8_t> ComponentBench::SaveData(CInst* component) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        component->SaveBinData(ar);
        // Close flushes what the archive still buffers, so the file length read below covers the
        // whole record.
        ar.Close();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

CInst* ComponentBench::LoadData(int primitiveId, std::span<const uint8_t> bytes, short version, uint64_t* bytesLeft) {
    LoadingScope loading(*m_engine);
    // Until the load has succeeded the component belongs to this pointer alone and is not in the
    // root module, so any early exit deletes it.
    std::unique_ptr<CInst> component(CreateInstById(primitiveId, m_engine.get(), &Root(), 0, 0));
    if (!component)
        return nullptr;
    // The memory file reads a copy in place; a loading archive never writes it.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // One extra byte keeps the pointer valid for an empty record. The file is given the real size,
    // so the archive never sees the byte.
    copy.push_back(0);
    CMemFile file(copy.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        component->LoadBinData(ar, version);
    } catch (...) {
        // Creation or loading may already have queued the component for OnInit. The entry has to
        // go before the exception unwinds and deletes the component, or RunPendingInits would meet
        // a dead pointer.
        std::erase(m_engine->m_initAfterLoad, component.get());
        throw;
    }
    // Set only after a complete load; when creation fails or the load throws, the caller's
    // variable keeps its old value.
    if (bytesLeft)
        *bytesLeft = ar.GetBytesLeft();
    return Place(component.release());
}

void ComponentBench::SetTriggerLimitMode(int mode) {
    m_engine->GetServices()->SetTriggerLimitMode(mode);
}

uint32_t ComponentBench::NewTriggerId() {
    return Root().NewTriggerId();
}

bool ComponentBench::PullBoolean(CInst* component, int output) {
    // The output number indexes m_outputs directly, here and in the other pulls, so it must name
    // an existing pin.
    return component->m_outputs[output]->GetBoolean(NewTriggerId());
}

int32_t ComponentBench::PullInt(CInst* component, int output) {
    return component->m_outputs[output]->GetInt(NewTriggerId());
}

float ComponentBench::PullFloat(CInst* component, int output) {
    return component->m_outputs[output]->GetFloat(NewTriggerId());
}

CString ComponentBench::PullString(CInst* component, int output) {
    return component->m_outputs[output]->GetString(NewTriggerId());
}

std::vector<float>* ComponentBench::PullFloatArray(CInst* component, int output) {
    return component->m_outputs[output]->GetFloatArray(NewTriggerId());
}

MemBlock* ComponentBench::PullMem(CInst* component, int output) {
    return component->m_outputs[output]->R2L_GetMem(NewTriggerId());
}

std::vector<MemBlock*>* ComponentBench::PullMemArray(CInst* component, int output) {
    return component->m_outputs[output]->R2L_GetMemArray(NewTriggerId());
}

std::vector<int32_t>* ComponentBench::PullIntArray(CInst* component, int output) {
    return component->m_outputs[output]->GetIntArray(NewTriggerId());
}

std::vector<CString>* ComponentBench::PullStringArray(CInst* component, int output) {
    return component->m_outputs[output]->GetStringArray(NewTriggerId());
}

void ComponentBench::PullEveryOutput(CInst* component) {
    for (int i = 0; i < component->GetOutputCount(); ++i) {
        CConnectorOut& output = *component->m_outputs[i];
        const uint32_t id = NewTriggerId();
        switch (output.GetType()) {
            case ConnectorType::Boolean:
                output.GetBoolean(id);
                break;
            case ConnectorType::Int:
                output.GetInt(id);
                break;
            case ConnectorType::Float:
                output.GetFloat(id);
                break;
            case ConnectorType::String:
                output.GetString(id);
                break;
            case ConnectorType::Area:
                output.R2L_GetArea(id);
                break;
            case ConnectorType::Colour:
                output.GetColor(id, 0);
                break;
            case ConnectorType::FloatArray:
                output.GetFloatArray(id);
                break;
            case ConnectorType::IntArray:
                output.GetIntArray(id);
                break;
            case ConnectorType::StringArray:
                output.GetStringArray(id);
                break;
            case ConnectorType::Mem:
                ReadEveryByte(output.R2L_GetMem(id));
                break;
            case ConnectorType::MemArray:
                // Both a null list and null entries in it are accepted: the first is tested here,
                // the second in ReadEveryByte.
                if (const std::vector<MemBlock*>* blocks = output.R2L_GetMemArray(id)) {
                    for (const MemBlock* block : *blocks)
                        ReadEveryByte(block);
                }
                break;
            default:
                break;
        }
    }
}
