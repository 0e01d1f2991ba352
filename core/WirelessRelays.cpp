// What crosses a linked wireless pair: the output's downstream relays to its
// targets, the input's upstream relays to its sources, the combination of
// several sources' values, and the stream passes that mix them.
#include <algorithm>
#include <optional>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/ConnectorStreamRecords.h"
#include "core/GraphState.h"
#include "core/InstWireless.h"
#include "core/InstModuleGui.h"
#include "base/StreamLock.h"
#include "platform/crt/Arithmetic.h"
#include "asm/templates/StreamCodeWriter.h"

namespace {

// Mix slot sizes in bytes: R2L_AllocateOffsets picks the double size for double streams and the
// relay size for the rest.
constexpr int32_t kRelayMixSlotSize = 16;
constexpr int32_t kDoubleMixSlotSize = 32;
// As wide as a double slot, since the bus layout hands out slots by name alone and never asks a
// member's type.
constexpr int32_t kRelayBusSlotSize = 32;

// Null for a missing target and for one without outputs, so each relay skips or neutralises both
// cases with one test. Only the first output counts.
CConnectorOut* TargetPin(CInstWirelessIn* target) {
    return target && !target->m_outputs.empty() ? target->m_outputs[0].get() : nullptr;
}

// The counterpart for sources: the pin is the first input of the source's output module, or null
// when either is absent.
CConnectorIn* SourcePin(const CInstWirelessIn::Source& source) {
    return source.output && !source.output->m_inputs.empty() ? source.output->m_inputs[0].get() : nullptr;
}

// Pass ids arrive unsigned but are stored signed. The cast makes large ids compare equal to their
// stamp: 0x80000001 is stored as -2147483647 and still matches.
bool SameRelayPass(uint32_t id, int32_t stored) {
    return static_cast<int32_t>(id) == stored;
}

// The overloads let CombineArrays combine its element types with one loop. This one avoids a plain
// +, whose signed overflow is undefined.
int32_t CombineRelayElements(int32_t a, int32_t b) {
    return WrappingAdd(a, b);
}

float CombineRelayElements(float a, float b) {
    return a + b;
}

// Not symmetric: the text gathered so far must be the left operand to keep the order of the
// sources.
CString CombineRelayElements(const CString& a, const CString& b) {
    return a + b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Downstream relays of the output, generated from its relay list.

#define TK_WIRELESS_OUT_DEFINE_NONE(ret, name, params, relayArgs)
// Calls the targets in list order. A missing pin skips that target without ending the loop, and
// the bound is read again on each step, so it follows the list if a relayed call changes its
// length. The assertion rejects table rows that return a value, because several answers could not
// be merged here.
#define TK_WIRELESS_OUT_DEFINE_EACH(ret, name, params, relayArgs)                    \
    ret CInstWirelessOut::name params {                                              \
        static_assert(std::is_void_v<ret>, "a relay to every target has no answer"); \
        (void)pin;                                                                   \
        for (size_t i = 0; i < m_targets.size(); ++i) {                              \
            if (CConnectorOut* targetPin = TargetPin(m_targets[i]))                  \
                targetPin->TK_RELAY_PIN_CALL(name) relayArgs;                        \
        }                                                                            \
    }
// Last target first: with three targets the indexes are 2, 1, 0. The test comes before the
// decrement takes effect in the body, so an empty list ends at once instead of wrapping the
// unsigned index.
#define TK_WIRELESS_OUT_DEFINE_REVERSE(ret, name, params, relayArgs)                 \
    ret CInstWirelessOut::name params {                                              \
        static_assert(std::is_void_v<ret>, "a relay to every target has no answer"); \
        (void)pin;                                                                   \
        for (size_t i = m_targets.size(); i-- > 0;) {                                \
            if (CConnectorOut* targetPin = TargetPin(m_targets[i]))                  \
                targetPin->name relayArgs;                                           \
        }                                                                            \
    }
// Asks from the last target to the first and stops at the first answer that is not null; the
// targets before it are then not asked. The return type has to be a pointer, as null stands for no
// answer.
#define TK_WIRELESS_OUT_DEFINE_REVERSE_ANSWER(ret, name, params, relayArgs)   \
    ret CInstWirelessOut::name params {                                       \
        (void)pin;                                                            \
        for (size_t i = m_targets.size(); i-- > 0;) {                         \
            CConnectorOut* targetPin = TargetPin(m_targets[i]);               \
            if (ret answer = targetPin ? targetPin->name relayArgs : nullptr) \
                return answer;                                                \
        }                                                                     \
        return nullptr;                                                       \
    }
// Only target 0 is asked. If it has no pin the result is the neutral value, even when a later
// target could have answered.
#define TK_WIRELESS_OUT_DEFINE_FIRST(ret, name, params, relayArgs)                        \
    ret CInstWirelessOut::name params {                                                   \
        (void)pin;                                                                        \
        CConnectorOut* targetPin = m_targets.empty() ? nullptr : TargetPin(m_targets[0]); \
        if (!targetPin)                                                                   \
            return NeutralValue<ret>();                                                   \
        return targetPin->name relayArgs;                                                 \
    }
// True as soon as one target says so, which leaves the later targets uncalled. A relay that must
// reach every target needs the EACH mode instead.
#define TK_WIRELESS_OUT_DEFINE_ANY(ret, name, params, relayArgs) \
    ret CInstWirelessOut::name params {                          \
        (void)pin;                                               \
        for (size_t i = 0; i < m_targets.size(); ++i) {          \
            CConnectorOut* targetPin = TargetPin(m_targets[i]);  \
            if (targetPin && targetPin->name relayArgs)          \
                return true;                                     \
        }                                                        \
        return false;                                            \
    }
// Pastes the mode found for the name onto the prefix, so a mode of EACH selects
// TK_WIRELESS_OUT_DEFINE_EACH. Four of the seven row columns are passed on. The mode NONE expands
// to nothing, so such a method gets no body from here and has to be written by hand if it is used.
#define TK_WIRELESS_OUT_RELAY(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_CAT(TK_WIRELESS_OUT_DEFINE_, TK_WIRELESS_MODE(TK_WIRELESS_OUT_, name))  \
    (ret, name, params, relayArgs)
// The row macros are matched to the table's groups by position. The output takes the second to
// fourth group, the input below the fifth to seventh, so no row is generated for both.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_WIRELESS_OUT_RELAY, TK_WIRELESS_OUT_RELAY, TK_WIRELESS_OUT_RELAY, TK_IGNORE_ROW,
                   TK_IGNORE_ROW, TK_IGNORE_ROW)
#undef TK_WIRELESS_OUT_RELAY

// ---------------------------------------------------------------------------
// Upstream relays of the input, generated from its relay list.

#define TK_WIRELESS_IN_DEFINE_NONE(ret, name, params, relayArgs)
#define TK_WIRELESS_IN_DEFINE_EACH(ret, name, params, relayArgs)                     \
    ret CInstWirelessIn::name params {                                               \
        static_assert(std::is_void_v<ret>, "a relay to every source has no answer"); \
        (void)pin;                                                                   \
        for (size_t i = 0; i < m_sources.size(); ++i) {                              \
            if (CConnectorIn* sourcePin = SourcePin(m_sources[i]))                   \
                sourcePin->TK_RELAY_PIN_CALL(name) TK_RELAY_ARGS(name, relayArgs);   \
        }                                                                            \
    }
#define TK_WIRELESS_IN_DEFINE_FIRST(ret, name, params, relayArgs)                        \
    ret CInstWirelessIn::name params {                                                   \
        (void)pin;                                                                       \
        CConnectorIn* sourcePin = m_sources.empty() ? nullptr : SourcePin(m_sources[0]); \
        if (!sourcePin)                                                                  \
            return NeutralValue<ret>();                                                  \
        return sourcePin->TK_RELAY_PIN_CALL(name) TK_RELAY_ARGS(name, relayArgs);        \
    }
#define TK_WIRELESS_IN_RELAY(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_CAT(TK_WIRELESS_IN_DEFINE_, TK_WIRELESS_MODE(TK_WIRELESS_IN_, name))   \
    (ret, name, params, relayArgs)
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_WIRELESS_IN_RELAY,
                   TK_WIRELESS_IN_RELAY, TK_WIRELESS_IN_RELAY)
#undef TK_WIRELESS_IN_RELAY

// The answer owned by the engine's current panel wins at once; else the first answer.
CSchematicControlArea* CInstWirelessIn::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    CSynth* synth = GetSynth();
    CSchematicControlArea* first = nullptr;
    for (const Source& source : m_sources) {
        CConnectorIn* sourcePin = SourcePin(source);
        CSchematicControlArea* answer = sourcePin ? sourcePin->R2L_GetWndArea(id, area, zoom) : nullptr;
        if (answer == nullptr)
            continue;
        // Tested for each answer before falling back: if source 0 answers with an area of another
        // panel and source 1 with one of the current panel, source 1 wins.
        if (IsCurrentPanelArea(synth, answer))
            return answer;
        // Only remembered, not returned, because a later source may still own the current panel's
        // area.
        if (first == nullptr)
            first = answer;
    }
    return first;
}

// Capture travels on without the link that brought it.
void CInstWirelessIn::R2L_CaptureMouse(uint32_t id, CLink*, int) {
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sourcePin->R2L_CaptureMouse(id);
    }
}

// ---------------------------------------------------------------------------
// Values of all sources combined.

bool CInstWirelessIn::R2L_GetBoolean(uint32_t id, int) {
    // A logical or over the sources. The first true ends the walk, so the sources after it are not
    // pulled by this call; with no sources the result is false.
    for (const Source& source : m_sources) {
        CConnectorIn* sourcePin = SourcePin(source);
        if (sourcePin && sourcePin->GetBoolean(id))
            return true;
    }
    return false;
}

// Sources without a pin add nothing, and an empty list gives 0.
int32_t CInstWirelessIn::R2L_GetInt(uint32_t id, int) {
    int32_t sum = 0;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sum = WrappingAdd(sum, sourcePin->GetInt(id));
    }
    return sum;
}

float CInstWirelessIn::R2L_GetFloat(uint32_t id, int) {
    float sum = 0.0f;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        CConnectorIn* sourcePin = SourcePin(m_sources[i]);
        if (!sourcePin)
            continue;
        const float value = sourcePin->GetFloat(id);
        // Source 0's value is taken as it is, since adding it to 0.0f would turn -0.0f into 0.0f.
        // If source 0 has no pin, the others are added to the initial 0.0f.
        sum = i == 0 ? value : sum + value;
    }
    return sum;
}

// Joined in list order, so the order of m_sources shows in the result: "ab" and "c" give "abc".
CString CInstWirelessIn::R2L_GetString(uint32_t id, int) {
    CString text;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            text += sourcePin->GetString(id);
    }
    return text;
}

float CInstWirelessIn::R2L_BusGetFloat(CString member, uint32_t id, int) {
    float sum = 0.0f;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        CConnectorIn* sourcePin = SourcePin(m_sources[i]);
        if (!sourcePin)
            continue;
        const float value = sourcePin->R2L_BusGetFloat(member, id);
        // Keeps the sign of a zero from source 0, as R2L_GetFloat does.
        sum = i == 0 ? value : sum + value;
    }
    return sum;
}

int32_t CInstWirelessIn::R2L_BusGetInt(CString member, uint32_t id, int) {
    int32_t sum = 0;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sum = WrappingAdd(sum, sourcePin->R2L_BusGetInt(member, id));
    }
    return sum;
}

// Every source is asked for the same member, and the texts are joined in list order.
CString CInstWirelessIn::R2L_BusGetString(CString member, uint32_t id, int) {
    CString text;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            text += sourcePin->R2L_BusGetString(member, id);
    }
    return text;
}

// Made under the value lock: pulls on two threads may be the first.
WirelessMixState& CInstWirelessIn::EnsureMixState() {
    // Covers both the test and the creation, so two threads cannot each make a state.
    // CombineArrays calls in with this lock already held, so it must be one that the same thread
    // can take again.
    EngineValuesLock lock(this);
    if (!m_mixState)
        m_mixState = std::make_unique<WirelessMixState>();
    return *m_mixState;
}

// Called by the bus passes that lay out, compile and initialise. R2L_BusGetOffset looks at
// m_busState directly, so merely asking for an offset does not create a state.
WirelessBusState& CInstWirelessIn::EnsureBusState() {
    if (!m_busState)
        m_busState = std::make_unique<WirelessBusState>();
    return *m_busState;
}

// One source answers with its own array; several are combined element by
// element into the calling thread's own buffer of the input. The pulls and
// the combination hold the stream lock, as array work does; the value lock,
// which comes after it, covers only finding the buffer.
template <typename T, typename Pull>
std::vector<T>* CInstWirelessIn::CombineArrays(PerThreadArrays<T> WirelessMixState::*buffer, Pull pull) {
    // No sources gives null rather than an empty array, so callers have to test the pointer.
    if (m_sources.empty())
        return nullptr;
    // The source's pointer is handed through without a copy, and so is its null.
    if (m_sources.size() == 1) {
        CConnectorIn* sourcePin = SourcePin(m_sources.front());
        return sourcePin ? pull(sourcePin) : nullptr;
    }
    // Optional because the lock is taken only when the input has a synth. Declared at this level,
    // it stays held through the pulls and the loop below until the return.
    std::optional<StreamLockGuard> streamLock;
    if (GetSynth() != nullptr)
        streamLock.emplace();
    std::vector<T>* own = nullptr;
    {
        EngineValuesLock lock(this);
        own = &(EnsureMixState().*buffer).ForThisThread();
    }
    std::vector<T>& result = *own;
    // Empties the sums of the previous pull. It also makes resize below create fresh elements (0,
    // 0.0f or an empty string), which are the neutral start for combining.
    result.clear();
    for (const Source& source : m_sources) {
        CConnectorIn* sourcePin = SourcePin(source);
        const std::vector<T>* answer = sourcePin ? pull(sourcePin) : nullptr;
        if (!answer)
            continue;
        // The result grows to the longest answer and shorter ones leave its tail alone: {1, 2, 3}
        // and {10, 20} give {11, 22, 3}.
        if (answer->size() > result.size())
            result.resize(answer->size());
        for (size_t j = 0; j < answer->size(); ++j)
            result[j] = CombineRelayElements(result[j], (*answer)[j]);
    }
    // Not null even if no source answered: the array is then empty. The buffer is reused, so the
    // thread's next combining pull of the same element type on this input overwrites it; use or
    // copy the result before that.
    return &result;
}

std::vector<int32_t>* CInstWirelessIn::R2L_GetIntArray(uint32_t id, int) {
    return CombineArrays(&WirelessMixState::intSum, [id](CConnectorIn* pin) { return pin->GetIntArray(id); });
}

std::vector<float>* CInstWirelessIn::R2L_GetFloatArray(uint32_t id, int) {
    return CombineArrays(&WirelessMixState::floatSum, [id](CConnectorIn* pin) { return pin->GetFloatArray(id); });
}

// Strings are joined index by index, not appended as further elements: {"a", "b"} and {"c"} give
// {"ac", "b"}.
std::vector<CString>* CInstWirelessIn::R2L_GetStringArray(uint32_t id, int) {
    return CombineArrays(&WirelessMixState::stringJoin, [id](CConnectorIn* pin) { return pin->GetStringArray(id); });
}

// Shares the intSum buffer with R2L_GetIntArray, so a result of one does not survive a combining
// call of the other on the same thread. The float and string pairs share theirs in the same way.
std::vector<int32_t>* CInstWirelessIn::R2L_BusGetIntArray(CString member, uint32_t id, int) {
    return CombineArrays(&WirelessMixState::intSum,
                         [&member, id](CConnectorIn* pin) { return pin->R2L_BusGetIntArray(member, id); });
}

std::vector<float>* CInstWirelessIn::R2L_BusGetFloatArray(CString member, uint32_t id, int) {
    return CombineArrays(&WirelessMixState::floatSum,
                         [&member, id](CConnectorIn* pin) { return pin->R2L_BusGetFloatArray(member, id); });
}

std::vector<CString>* CInstWirelessIn::R2L_BusGetStringArray(CString member, uint32_t id, int) {
    return CombineArrays(&WirelessMixState::stringJoin,
                         [&member, id](CConnectorIn* pin) { return pin->R2L_BusGetStringArray(member, id); });
}

// ---------------------------------------------------------------------------
// Stream passes. One source is relayed to; several share a mix slot that the
// generated code sums them into.

bool CInstWirelessIn::TakesPartInStreams() const {
    // The None and Template types pass as well as the stream types. For other types the plain
    // stream passes below do nothing; the bus passes do not ask this.
    const int type = GetPinType();
    return type == ConnectorType::None || type == ConnectorType::Template ||
           IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream);
}

// A double stream's four lanes take 32 bytes; the others 16.
void CInstWirelessIn::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    if (!TakesPartInStreams() || m_sources.empty())
        return;
    // A single source needs no mix slot: its own slot is used, and R2L_GetOffset reports that one.
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_AllocateOffsets(id, cursor);
        return;
    }
    WirelessMixState& mix = EnsureMixState();
    // Several readers can reach this input in one pass. A second visit would reserve another slot
    // and move mixOffset away from the one already given out.
    if (SameRelayPass(id, mix.layoutPassId))
        return;
    // Stamped before the sources are visited, so a path that leads back to this input in the same
    // pass stops at the test above.
    mix.layoutPassId = static_cast<int32_t>(id);
    // The slot is taken ahead of the sources' own. With the cursor at 48, a double stream gets
    // offset 48 and the sources go on from 80; other streams leave them 64.
    mix.mixOffset = cursor;
    const bool doubles = IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::DoubleStream);
    cursor += doubles ? kDoubleMixSlotSize : kRelayMixSlotSize;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sourcePin->R2L_AllocateOffsets(id, cursor);
    }
}

void CInstWirelessIn::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int) {
    if (!TakesPartInStreams() || m_sources.empty())
        return;
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_Compile(id, memory, stage, code);
        return;
    }
    WirelessMixState& mix = EnsureMixState();
    // The range test must come first, as the stage indexes compilePassIds. Each of the stages 0 to
    // 3 has its own stamp, because one pass id has to get through once per stage.
    if (stage < 0 || stage > 3 || SameRelayPass(id, mix.compilePassIds[stage]))
        return;
    mix.compilePassIds[stage] = static_cast<int32_t>(id);
    // The sources' code must be emitted ahead of the mix, which reads the slots that this code
    // fills.
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sourcePin->R2L_Compile(id, memory, stage, code);
    }
    const int type = GetPinType();
    bool first = true;
    for (const Source& source : m_sources) {
        CConnectorIn* sourcePin = SourcePin(source);
        if (!sourcePin)
            continue;
        // With sources at offsets 64 and 80 and the mix slot at 48, the code loads 64, adds 80 and
        // stores to 48. A flag rather than the index marks the load, since source 0 may have no
        // pin.
        const int32_t offset = sourcePin->GetOffset(id);
        if (first)
            code.AppendStreamLoad(type, type, offset, -1, stage);
        else
            code.AppendStreamSum(type, type, offset, -1, stage);
        first = false;
    }
    code.AppendStreamStore(type, mix.mixOffset, stage);
}

void CInstWirelessIn::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    if (!TakesPartInStreams() || m_sources.empty())
        return;
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_InitData(id, process);
        return;
    }
    // Set before the pass test, so a repeated call with the same id still updates the process.
    // With a single source the process is only relayed.
    m_soundProcess = process;
    WirelessMixState& mix = EnsureMixState();
    // R2L_InitSound tests and sets this same stamp. For both calls to reach the sources, their ids
    // must differ.
    if (SameRelayPass(id, mix.initPassId))
        return;
    mix.initPassId = static_cast<int32_t>(id);
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sourcePin->R2L_InitData(id, process);
    }
}

void CInstWirelessIn::R2L_InitSound(uint32_t id, PolyInitRecord* target, int) {
    if (!TakesPartInStreams() || m_sources.empty())
        return;
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_InitSound(id, target);
        return;
    }
    WirelessMixState& mix = EnsureMixState();
    if (SameRelayPass(id, mix.initPassId))
        return;
    mix.initPassId = static_cast<int32_t>(id);
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sourcePin->R2L_InitSound(id, target);
    }
}

int32_t CInstWirelessIn::R2L_GetOffset(uint32_t id, int) {
    if (!TakesPartInStreams() || m_sources.empty())
        return 0;
    if (m_sources.size() == 1) {
        CConnectorIn* sourcePin = SourcePin(m_sources.front());
        return sourcePin ? sourcePin->GetOffset(id) : 0;
    }
    // Whatever the last layout stored; the id is not compared. R2L_AllocateOffsets therefore has
    // to run before anyone asks for the offset.
    return EnsureMixState().mixOffset;
}

void CInstWirelessIn::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int) {
    if (m_sources.empty())
        return;
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_BusAllocateOffsets(member, id, cursor);
        return;
    }
    WirelessBusState& bus = EnsureBusState();
    // The stamp holds the pass alone, not the member: the first call of a pass lays out a slot for
    // every name gathered below.
    if (SameRelayPass(id, bus.lastLayoutPassId))
        return;
    bus.lastLayoutPassId = static_cast<int32_t>(id);
    std::vector<CString> names;
    for (const Source& source : m_sources) {
        CConnectorIn* sourcePin = SourcePin(source);
        if (!sourcePin)
            continue;
        // The sources reserve their space first, so the cursor has moved past it when this input's
        // slots are handed out.
        sourcePin->R2L_BusAllocateOffsets(member, id, cursor);
        sourcePin->R2L_BusGetNames(id, names);
    }
    // Example: with the cursor at 64 and the names a, b, a, the scratch slot is at 64, a at 96 and
    // b at 128, and the cursor ends at 160.
    bus.scratchOffset = cursor;
    cursor += kRelayBusSlotSize;
    // Drops the previous layout; otherwise a name seen before would keep its old offset, as
    // emplace does not replace entries.
    bus.memberOffsets.clear();
    for (const CString& name : names) {
        // The cursor moves only when the name was new, so sources that carry the same member share
        // one slot for its sum.
        if (bus.memberOffsets.emplace(name.GetString(), cursor).second)
            cursor += kRelayBusSlotSize;
    }
}

void CInstWirelessIn::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                                     int) {
    if (m_sources.empty())
        return;
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_BusCompile(member, id, memory, stage, code);
        return;
    }
    WirelessBusState& bus = EnsureBusState();
    // Holds only the pins that exist, so the count and the index passed to the mix have no gaps.
    std::vector<CConnectorIn*> pins;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source)) {
            sourcePin->R2L_BusCompile(member, id, memory, stage, code);
            pins.push_back(sourcePin);
        }
    }
    CConnectorOut* output = m_outputs.empty() ? nullptr : m_outputs[0].get();
    // The member's type is asked of the downstream side, through this input's own output; without
    // an output it is 0.
    const int type = output ? output->L2R_BusGetInputType(member, id) : 0;
    // Uses the scratch slot and member offsets of the bus layout, so R2L_BusAllocateOffsets must
    // have run for these sources.
    AppendBusMemberMix(code, bus.memberOffsets, member, type, bus.scratchOffset, stage, pins.size(),
                       [&](size_t i) { return pins[i]->R2L_BusGetOffset(member, id); });
}

int32_t CInstWirelessIn::R2L_BusGetOffset(CString member, uint32_t id, int) {
    if (m_sources.empty())
        return 0;
    // The count is tested too, because a state from a time with several sources may remain after
    // the list shrinks to one. A single source, a missing layout and an unknown member all fall
    // through to the first source's own offset.
    if (m_sources.size() > 1 && m_busState) {
        const auto found = m_busState->memberOffsets.find(member.GetString());
        if (found != m_busState->memberOffsets.end())
            return found->second;
    }
    CConnectorIn* sourcePin = SourcePin(m_sources.front());
    return sourcePin ? sourcePin->R2L_BusGetOffset(member, id) : 0;
}

void CInstWirelessIn::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int) {
    if (m_sources.empty())
        return;
    if (m_sources.size() == 1) {
        if (CConnectorIn* sourcePin = SourcePin(m_sources.front()))
            sourcePin->R2L_BusInitData(member, id, process);
        return;
    }
    WirelessBusState& bus = EnsureBusState();
    // The name is compared along with the id, because one pass may initialise several members: a
    // and then b under the same id must both reach the sources.
    if (SameRelayPass(id, bus.lastInitPassId) && bus.lastInitName == member)
        return;
    bus.lastInitPassId = static_cast<int32_t>(id);
    bus.lastInitName = member;
    for (const Source& source : m_sources) {
        if (CConnectorIn* sourcePin = SourcePin(source))
            sourcePin->R2L_BusInitData(member, id, process);
    }
}
