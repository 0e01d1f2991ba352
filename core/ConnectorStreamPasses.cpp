// The stream passes of pins: mix slots and their glue on inputs, bus maps,
// and the four-lane slots of value outputs that feed streams.
#include <algorithm>
#include <cstring>

#include "asm/templates/CodeTemplates.h"
#include "asm/templates/StreamCodeWriter.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/ConnectorStreamRecords.h"
#include "core/Inst.h"
#include "core/Link.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "stream/InstStreamBase.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

namespace {

constexpr int32_t kMixSlotSize = 64;
// The first 32 bytes of a mix slot hold the finished mix that readers get. The second 32 bytes are
// where the sum is built up, so a half-made sum never stands at the offset handed to readers.
constexpr int32_t kMixScratch = 32;
constexpr int32_t kBusSlotSize = 32;
constexpr int32_t kValueSlotSize = 16;

// The records start with a stored id of -1, which reads as "no pass yet" for every id except
// 0xFFFFFFFF.
bool SamePass(uint32_t id, int32_t stored) {
    return static_cast<int32_t>(id) == stored;
}

bool TakesPartInStreams(int type) {
    return type == ConnectorType::None || type == ConnectorType::Template ||
           IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream);
}

bool IsValueType(int type) {
    return type == ConnectorType::String || type == ConnectorType::Float || type == ConnectorType::Int ||
           type == ConnectorType::Boolean || type == ConnectorType::Value;
}

// An owner that is null or has no synth counts as not poly, so callers need no null check of their
// own.
bool PolyLayout(CInst* owner) {
    CSynth* synth = owner ? owner->GetSynth() : nullptr;
    return synth != nullptr && synth->m_polyLayout != 0;
}

// The same 32-bit float in the four lanes of the slot; nothing outside the memory.
void WriteLanes(uint8_t* memory, std::size_t size, int32_t offset, float value) {
    // The sign is tested before the cast, because a negative offset would turn into a huge
    // unsigned number. With 32 bytes of memory, offset 16 is the last that fits (16 + 16 = 32);
    // offset 17 writes nothing.
    if (memory == nullptr || offset < 0 || static_cast<std::size_t>(offset) + kValueSlotSize > size)
        return;
    float* lanes = reinterpret_cast<float*>(memory + offset);
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Inputs.

BusMapRecord& CConnectorIn::BusMap() {
    if (!m_busMap)
        m_busMap = std::make_unique<BusMapRecord>();
    return *m_busMap;
}

// Decides whether the input owns a slot or simply passes its reader on to the source. A single
// link still needs a slot when the source's value kind differs from the pin's, since the glue then
// has to convert. Layout, offset lookup, compile and init all ask this, so links and types must
// stay unchanged between the passes of one build.
bool CConnectorIn::IsMixed() const {
    if (m_links.empty())
        return false;
    if (m_links.size() > 1)
        return true;
    return GetStreamValueKind(m_links.front()->GetSourceType()) != GetStreamValueKind(GetType());
}

void CConnectorIn::R2L_AllocateOffsets(uint32_t id, int& cursor) {
    if (SamePass(id, m_layoutPassId))
        return;
    // Marked before the links are followed, so a loop of links that comes back to this pin ends
    // here instead of recursing forever.
    m_layoutPassId = static_cast<int32_t>(id);
    if (!TakesPartInStreams(GetType()))
        return;
    // An unmixed input takes no memory: its only link lays out the source, and GetOffset later
    // returns that source's slot.
    if (!IsMixed()) {
        if (!m_links.empty())
            m_links.front()->R2L_AllocateOffsets(id, cursor);
        return;
    }
    // The input's own slot comes before those of its sources. With the cursor at 128 the mix lies
    // at 128 and its scratch half at 160, and the sources are laid out from the advanced cursor.
    Mix().mixOffset = cursor;
    AdvanceStreamOffset(cursor, kMixSlotSize);
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_AllocateOffsets(id, cursor);
}

// Must run after the layout pass, because the first answer for an id is cached and a later layout
// would not change it for that id. An unlinked input, or one outside the streams, gives 0.
int32_t CConnectorIn::GetOffset(uint32_t id) {
    if (SamePass(id, m_offsetPassId))
        return m_cachedOffset;
    m_offsetPassId = static_cast<int32_t>(id);
    int32_t offset = 0;
    if (TakesPartInStreams(GetType()) && !m_links.empty())
        offset = IsMixed() ? Mix().mixOffset : m_links.front()->R2L_GetOffset(id);
    m_cachedOffset = offset;
    return offset;
}

void CConnectorIn::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code) {
    // The stage indexes the four pass ids, so it is checked before they are read. Each stage has
    // its own id, which lets one pass compile the same pin once per stage.
    if (stage < 0 || stage > 3 || SamePass(id, m_compilePassIds[stage]))
        return;
    m_compilePassIds[stage] = static_cast<int32_t>(id);
    if (!TakesPartInStreams(GetType()))
        return;
    if (!IsMixed()) {
        if (!m_links.empty())
            m_links.front()->R2L_Compile(id, memory, stage, code);
        return;
    }
    // All sources emit their code before any glue, so their slots are filled by the time the glue
    // reads them. Three links give one load, two sums and one store: the load starts the scratch
    // half afresh, the sums add to it, and the store moves the total to the mix.
    const int32_t mix = Mix().mixOffset;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_Compile(id, memory, stage, code);
    const int type = GetType();
    for (size_t i = 0; i < m_links.size(); ++i) {
        CLink* link = m_links[i];
        const int32_t source = link->R2L_GetOffset(id);
        if (i == 0)
            code.AppendStreamLoad(link->GetSourceType(), type, source, mix + kMixScratch, stage);
        else
            code.AppendStreamSum(link->GetSourceType(), type, source, mix + kMixScratch, stage);
    }
    code.AppendStreamStore(type, mix, stage);
}

// Shared walk of the two init passes. An unmixed input relays every call and leaves repeats to the
// pin behind the link. A mixed one relays once per id, and as both passes use the same initPassId,
// they need different ids or the second would be skipped.
template <typename Relay>
void CConnectorIn::RelayInitPass(uint32_t id, Relay relay) {
    if (!TakesPartInStreams(GetType()))
        return;
    if (!IsMixed()) {
        if (!m_links.empty())
            relay(m_links.front());
        return;
    }
    MixRecord& mix = Mix();
    if (SamePass(id, mix.initPassId))
        return;
    mix.initPassId = static_cast<int32_t>(id);
    for (size_t i = 0; i < m_links.size(); ++i)
        relay(m_links[i]);
}

void CConnectorIn::R2L_InitData(uint32_t id, CSoundProcess* process) {
    RelayInitPass(id, [&](CLink* link) { link->R2L_InitData(id, process); });
}

void CConnectorIn::R2L_InitSound(uint32_t id, PolyInitRecord* target) {
    RelayInitPass(id, [&](CLink* link) { link->R2L_InitSound(id, target); });
}

// Shares its pass id with R2L_AllocateOffsets, so one id lays the pin out once, whichever of the
// two is called first and whatever the member is.
void CConnectorIn::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor) {
    if (SamePass(id, m_layoutPassId))
        return;
    m_layoutPassId = static_cast<int32_t>(id);
    if (m_links.size() < 2) {
        if (!m_links.empty())
            m_links.front()->R2L_BusAllocateOffsets(member, id, cursor);
        return;
    }
    BusMapRecord& bus = BusMap();
    // The names come from all links, not just the member asked for, so a single call gives every
    // member of the bus its slot.
    std::vector<CString> names;
    for (size_t i = 0; i < m_links.size(); ++i) {
        m_links[i]->R2L_BusAllocateOffsets(member, id, cursor);
        m_links[i]->R2L_BusGetNames(id, names);
    }
    bus.baseOffset = cursor;
    AdvanceStreamOffset(cursor, kBusSlotSize);
    bus.members.clear();
    // Several sources may carry the same name, and they share a slot: emplace refuses the repeat
    // and the cursor stays put. For the names a, b, a only two slots are taken.
    for (const CString& name : names) {
        if (bus.members.emplace(name.GetString(), cursor).second)
            AdvanceStreamOffset(cursor, kBusSlotSize);
    }
}

// Keeps no pass id, unlike R2L_Compile, so several members can be compiled with the same id and
// stage. The sources again go before the glue that reads them.
void CConnectorIn::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code) {
    if (m_links.size() < 2) {
        if (!m_links.empty())
            m_links.front()->R2L_BusCompile(member, id, memory, stage, code);
        return;
    }
    BusMapRecord& bus = BusMap();
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusCompile(member, id, memory, stage, code);
    const int type = m_owner ? m_owner->L2R_BusGetInputType(member, id, m_index) : 0;
    AppendBusMemberMix(code, bus.members, member, type, bus.baseOffset, stage, m_links.size(),
                       [&](size_t i) { return m_links[i]->R2L_BusGetOffset(member, id); });
}

bool AppendBusMemberMix(IStreamCodeWriter& code, const std::map<std::string, int32_t>& members, const CString& member,
                        int type, int32_t scratch, int stage, std::size_t sourceCount,
                        const std::function<int32_t(std::size_t)>& sourceOffset) {
    const auto found = members.find(member.GetString());
    if (found == members.end())
        return false;
    // The scratch slot serves all members in turn. Loading the first source, rather than adding
    // it, drops what the previous member left there.
    for (std::size_t i = 0; i < sourceCount; ++i) {
        if (i == 0)
            code.AppendStreamLoad(type, type, sourceOffset(i), scratch, stage);
        else
            code.AppendStreamSum(type, type, sourceOffset(i), scratch, stage);
    }
    code.AppendStreamStore(type, found->second, stage);
    return true;
}

int32_t CConnectorIn::R2L_BusGetOffset(CString member, uint32_t id) {
    if (m_links.empty())
        return 0;
    // Tests m_busMap directly, so a lookup does not create a map. Without a map or a slot for the
    // name, the answer is the first link's offset.
    if (m_links.size() >= 2 && m_busMap) {
        const auto found = m_busMap->members.find(member.GetString());
        if (found != m_busMap->members.end())
            return found->second;
    }
    return m_links.front()->R2L_BusGetOffset(member, id);
}

void CConnectorIn::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process) {
    if (m_links.size() < 2) {
        if (!m_links.empty())
            m_links.front()->R2L_BusInitData(member, id, process);
        return;
    }
    BusMapRecord& bus = BusMap();
    // Only the latest pair of id and name is remembered. A different member under the same id
    // still gets through, which a check on the id alone would prevent.
    if (SamePass(id, bus.lastPassId) && bus.lastName == member)
        return;
    bus.lastPassId = static_cast<int32_t>(id);
    bus.lastName = member;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusInitData(member, id, process);
}

void CConnectorIn::R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target) {
    if (m_links.size() < 2) {
        if (!m_links.empty())
            m_links.front()->R2L_BusInitSound(member, id, target);
        return;
    }
    Mix();
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusInitSound(member, id, target);
}

// ---------------------------------------------------------------------------
// Outputs.

void CConnectorOut::R2L_AllocateOffsets(uint32_t id, int& cursor) {
    if (SamePass(id, m_layoutPassId))
        return;
    m_layoutPassId = static_cast<int32_t>(id);
    if (!m_owner)
        return;
    if (!IsValueType(GetType())) {
        m_owner->R2L_AllocateOffsets(id, cursor, m_index);
        return;
    }
    // The record outlives the pass; later layouts only move its offsets. It is filled with the
    // current value at once, so it holds a usable number before any init pass has run.
    if (!m_streamValue) {
        m_streamValue = std::make_unique<StreamValueRecord>();
        m_streamValue->value = GetFloat(id);
    }
    m_streamValue->floatOffset = cursor;
    // In a poly layout both offsets name the same position. Otherwise polyOffset keeps its earlier
    // value, 0 at first, which RefreshStreamValue takes as having no poly slot.
    if (PolyLayout(m_owner))
        m_streamValue->polyOffset = cursor;
    AdvanceStreamOffset(cursor, kValueSlotSize);
}

void CConnectorOut::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor) {
    if (SamePass(id, m_layoutPassId))
        return;
    m_layoutPassId = static_cast<int32_t>(id);
    if (m_owner)
        m_owner->R2L_BusAllocateOffsets(member, id, cursor, m_index);
}

void CConnectorOut::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code) {
    if (stage < 0 || stage > 3 || SamePass(id, m_compilePassIds[stage]))
        return;
    m_compilePassIds[stage] = static_cast<int32_t>(id);
    if (m_owner)
        m_owner->R2L_Compile(id, memory, stage, code, m_index);
}

int32_t CConnectorOut::GetOffset(uint32_t id) {
    if (SamePass(id, m_offsetPassId))
        return m_cachedOffset;
    m_offsetPassId = static_cast<int32_t>(id);
    int32_t offset = 0;
    if (m_owner && IsValueType(GetType())) {
        // A value output that was never laid out gets a fresh record here, whose offsets are both
        // 0.
        if (!m_streamValue) {
            m_streamValue = std::make_unique<StreamValueRecord>();
            m_streamValue->value = GetFloat(id);
        }
        offset = PolyLayout(m_owner) ? m_streamValue->polyOffset : m_streamValue->floatOffset;
    } else if (m_owner) {
        offset = m_owner->R2L_GetOffset(id, m_index);
    }
    m_cachedOffset = offset;
    return offset;
}

void CConnectorOut::R2L_InitData(uint32_t id, CSoundProcess* process) {
    if (!m_owner)
        return;
    if (!IsValueType(GetType())) {
        m_owner->R2L_InitData(id, process, m_index);
        return;
    }
    // The record must come from an earlier layout or offset call; without one there is no slot to
    // fill. The same passId is used by R2L_InitSound, so the two passes need different ids.
    if (!m_streamValue || SamePass(id, m_streamValue->passId))
        return;
    StreamValueRecord& record = *m_streamValue;
    record.passId = static_cast<int32_t>(id);
    record.value = GetFloat(id);
    if (process == nullptr)
        return;
    // The output is listed with one process at a time: it leaves the old one before joining the
    // new. The pointer is not owned, and ForgetProcess clears it.
    if (process != record.process) {
        if (record.process)
            record.process->RemoveConnector(this);
        record.process = process;
        process->AddConnector(this);
    }
    // Written on every new pass, so a rebuild into the same process sees the value too.
    WriteLanes(process->GetDataMemory(), process->GetDataSize(), record.floatOffset, record.value);
}

void CConnectorOut::R2L_InitSound(uint32_t id, PolyInitRecord* target) {
    if (!m_owner)
        return;
    if (!IsValueType(GetType())) {
        m_owner->R2L_InitSound(id, target, m_index);
        return;
    }
    if (!m_streamValue) {
        m_streamValue = std::make_unique<StreamValueRecord>();
        m_streamValue->value = GetFloat(id);
    }
    StreamValueRecord& record = *m_streamValue;
    // Either match leaves the output out, so a pin reached over several links in one pass is
    // listed once in valueOutputs.
    if (target == nullptr || SamePass(id, record.passId) || record.passId == target->passId)
        return;
    record.passId = static_cast<int32_t>(id);
    target->valueOutputs.push_back(this);
    // Kept so that RefreshStreamValue can reach the start point later. It is a bare pointer that
    // may go stale, hence the lookup in the synth's list there.
    record.startPoint = target->startPoint;
}

void CConnectorOut::RefreshStreamValue(uint32_t id) {
    CSynth* synth = m_owner ? m_owner->GetSynth() : nullptr;
    if (synth == nullptr || !m_streamValue)
        return;
    // Worked out before the lock is taken, so the audio thread does not wait for GetFloat.
    const float value = GetFloat(id);
    // The audio thread reads these lanes and may delete the process or a
    // start point between blocks: check and write under the stream lock.
    StreamLockGuard lock;
    if (!m_streamValue)
        return;
    StreamValueRecord& record = *m_streamValue;
    record.value = value;
    if (record.process)
        WriteLanes(record.process->GetDataMemory(), record.process->GetDataSize(), record.floatOffset, value);
    if (record.polyOffset <= 0 || record.startPoint == nullptr)
        return;
    const auto& listed = synth->m_polyStartPoints;
    // Only the address is compared, so a deleted start point is never dereferenced; it is written
    // to only while the synth still lists it.
    if (std::find(listed.begin(), listed.end(), record.startPoint) != listed.end())
        record.startPoint->SetFloatAtOffset(record.polyOffset, value);
}

// Copies the value last recorded without asking GetFloat again. No size is passed, so the caller
// must supply memory that reaches at least 16 bytes past the chosen offset.
void CConnectorOut::WriteStreamValue(void* memory, bool poly) {
    if (!m_streamValue || memory == nullptr)
        return;
    const int32_t offset = poly ? m_streamValue->polyOffset : m_streamValue->floatOffset;
    if (offset < 0)
        return;
    float* lanes = reinterpret_cast<float*>(static_cast<uint8_t*>(memory) + offset);
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = m_streamValue->value;
}

void CConnectorOut::ForgetProcess(CSoundProcess* process) {
    // A call for a process the output has already left changes nothing, so the link to its present
    // process survives.
    if (m_streamValue && m_streamValue->process == process)
        m_streamValue->process = nullptr;
}
