/*
 * Serves the receiving end of a link. Pulls go from here out through the links to the sources,
 * while triggers, mouse events, timed events and type queries that come in over a link are handed
 * to the owner together with the pin's index. Where several links meet in one input, numbers are
 * summed, booleans ORed, texts joined and arrays combined element by element; colours, bitmaps and
 * the source type come from the first link alone. The order of m_links is therefore part of the
 * result, and edits to the list renumber it. Combined arrays live in a MixRecord made on first
 * need, with a separate buffer for each pulling thread.
 */
#include "core/ConnectorIn.h"
#include "core/ConnectorStreamRecords.h"

#include <algorithm>
#include <optional>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/Inst.h"
#include "core/InstModuleGui.h"
#include "core/Link.h"
#include "platform/crt/Crt.h"

namespace {

// Numbers are added (integers wrapping around), texts appended.
int32_t CombineElements(int32_t a, int32_t b) {
    return WrappingAdd(a, b);
}

float CombineElements(float a, float b) {
    return a + b;
}

CString CombineElements(const CString& a, const CString& b) {
    return a + b;
}

}  // namespace

CConnectorIn::CConnectorIn(CInst* owner, int index, short x, short y) : CConnectorBase(owner, index, x, y) {}

// The links are destroyed here, not left to the base destructor, because virtual calls made
// meanwhile, such as RemoveLink, still reach this class's overrides.
CConnectorIn::~CConnectorIn() {
    DestroyLinks();
}

bool CConnectorIn::IsOfProcess(CSoundProcess* process) {
    return m_owner && m_owner->IsInputProcess(process, m_index);
}

// ---------------------------------------------------------------------------
// Link list.

void CConnectorIn::RemoveLink(CLink* link) {
    if (m_links.empty())
        return;
    const auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found != m_links.end())
        m_links.erase(found);
    // Runs even if the link was not found; after a removal the links behind the gap have each
    // moved up one place.
    RenumberLinks();
}

bool CConnectorIn::MoveLink(int from, int to) {
    // Both positions must be -1 or a valid index; anything else, or an empty list, is refused
    // before the list is touched.
    const int count = GetLinkCount();
    if (count == 0 || from < -1 || from >= count || to < -1 || to >= count)
        return false;
    if (from == -1)
        from = count - 1;
    if (to == from)
        return true;
    CLink* link = m_links[from];
    m_links.erase(m_links.begin() + from);
    // `to` counts in the list as it stands after the removal, so it is also the final index:
    // moving A from 0 to 2 in A B C D first leaves B C D, then gives B C A D.
    if (to == -1 || to == count - 1)
        m_links.push_back(link);
    else
        m_links.insert(m_links.begin() + to, link);
    RenumberLinks();
    return true;
}

void CConnectorIn::NotifyLinksChanged() {
    if (!m_owner || !m_owner->GetSynth())
        return;
    // Stream pins and pins still typed as a template get no value trigger, only the two notices at
    // the end.
    const int type = GetType();
    const bool takesTrigger =
        !IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream) && type != ConnectorType::Template;
    // A newly linked input reads its value at once.
    if (takesTrigger && m_owner->TriggerOnLink(m_index) && !m_links.empty())
        SendTrigger(NewTriggerId());
    // Unlike the trigger above, these calls are made for an empty list too, so the owner also
    // hears that its last link has gone.
    m_owner->OnInputLinksChanged(m_index);
    m_owner->L2R_SetStreamId(NewTriggerId(), m_index);
}

// Only the far ends are detached: the links stay in m_links, which ReplugLinks walks backwards.
// The list must not change between the two calls, or the links would return to the wrong places.
void CConnectorIn::UnplugLinks() {
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UnplugFromOutput();
}

void CConnectorIn::ReplugLinks() {
    // The reverse of the unplugging: each link goes back to the place in the
    // far pin's list and in the module's list that it left.
    for (size_t i = m_links.size(); i-- > 0;)
        m_links[i]->ReplugToOutput();
}

void CConnectorIn::SendTrigger(uint32_t id) {
    // Counted before the owner is told, and also when there is no owner.
    ++m_triggerCount;
    if (m_owner)
        m_owner->L2R_TriggerId(id, m_index);
}

// ---------------------------------------------------------------------------
// Values of all links combined.

int32_t CConnectorIn::GetInt(uint32_t id) {
    // Summed in unsigned arithmetic: the sum wraps around without overflow.
    uint32_t sum = 0;
    // Without links the answer is 0. Two links giving 2147483647 and 1 yield -2147483648.
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += static_cast<uint32_t>(m_links[i]->R2L_GetInt(id));
    return static_cast<int32_t>(sum);
}

float CConnectorIn::GetFloat(uint32_t id) {
    float sum = 0.0f;
    // The first value is assigned, not added to zero, so that a single link's value passes through
    // unaltered: 0.0f + -0.0f would turn a negative zero into a positive one.
    for (size_t i = 0; i < m_links.size(); ++i)
        sum = i == 0 ? m_links[i]->R2L_GetFloat(id) : sum + m_links[i]->R2L_GetFloat(id);
    return sum;
}

bool CConnectorIn::GetBoolean(uint32_t id) {
    // Stops at the first true, so the links after it are not pulled at all for this id.
    for (size_t i = 0; i < m_links.size(); ++i) {
        if (m_links[i]->R2L_GetBoolean(id))
            return true;
    }
    return false;
}

// Texts follow each other in link order with no separator: "ab" and "cd" give "abcd".
CString CConnectorIn::GetString(uint32_t id) {
    CString text;
    for (size_t i = 0; i < m_links.size(); ++i)
        text += m_links[i]->R2L_GetString(id);
    return text;
}

// Made under the value lock: pulls on two threads may be the first.
CConnectorIn::MixRecord& CConnectorIn::Mix() {
    CInst::EngineValuesLock lock(m_owner);
    if (!m_mix)
        m_mix = std::make_unique<MixRecord>();
    // The reference is used after the lock has ended; that works because an existing record is
    // kept here and not replaced.
    return *m_mix;
}

// Element-wise combination of the links' arrays into the calling thread's
// own buffer of the pin: the result is as long as the longest answer; null
// answers are skipped. The pulls and the combination hold the stream lock,
// as array work does (an answer stays as it is only until the next pull of
// its source, from any thread); the value lock, which comes after it, is
// never held while a source is pulled.
template <typename T, typename Pull>
std::vector<T>* CConnectorIn::CombineArrays(PerThreadArrays<T> MixRecord::*cache, Pull pull) {
    // An optional, since the lock is taken only when the owner belongs to a synth. Declared at
    // function scope, it is held until the return, across all pulls.
    std::optional<StreamLockGuard> streamLock;
    if (m_owner != nullptr && m_owner->GetSynth() != nullptr)
        streamLock.emplace();
    MixRecord& mix = Mix();
    std::vector<T>* buffer = nullptr;
    {
        // Only the lookup of this thread's buffer needs the value lock; the inner braces end it
        // before the first pull.
        CInst::EngineValuesLock lock(m_owner);
        buffer = &(mix.*cache).ForThisThread();
    }
    std::vector<T>& result = *buffer;
    result.clear();
    for (size_t i = 0; i < m_links.size(); ++i) {
        const std::vector<T>* answer = pull(m_links[i]);
        if (!answer)
            continue;
        // Elements added by resize start as 0 or as an empty text, which leaves the other operand
        // unchanged. So {1, 2} and {10, 20, 30} combine to {11, 22, 30}.
        if (answer->size() > result.size())
            result.resize(answer->size());
        for (size_t j = 0; j < answer->size(); ++j)
            result[j] = CombineElements(result[j], (*answer)[j]);
    }
    // Never null: if all answers were null, the caller gets an empty array. The content lasts
    // until this thread next combines arrays of the same element type on this pin.
    return &result;
}

// With one link the source's own array is handed on, without a copy and without taking the stream
// lock here; a null answer then stays null. Only two or more links go through the pin's buffer.
std::vector<float>* CConnectorIn::GetFloatArray(uint32_t id) {
    if (m_links.empty())
        return nullptr;
    if (m_links.size() == 1)
        return m_links.front()->R2L_GetFloatArray(id);
    return CombineArrays(&MixRecord::floatCache, [id](CLink* link) { return link->R2L_GetFloatArray(id); });
}

std::vector<int32_t>* CConnectorIn::GetIntArray(uint32_t id) {
    if (m_links.empty())
        return nullptr;
    if (m_links.size() == 1)
        return m_links.front()->R2L_GetIntArray(id);
    return CombineArrays(&MixRecord::intCache, [id](CLink* link) { return link->R2L_GetIntArray(id); });
}

std::vector<CString>* CConnectorIn::GetStringArray(uint32_t id) {
    if (m_links.empty())
        return nullptr;
    if (m_links.size() == 1)
        return m_links.front()->R2L_GetStringArray(id);
    return CombineArrays(&MixRecord::stringCache, [id](CLink* link) { return link->R2L_GetStringArray(id); });
}

// Colours are not mixed: the first link decides, so MoveLink can change which source is seen.
Gdiplus::ARGB* CConnectorIn::GetColor(uint32_t id, int extra) {
    return m_links.empty() ? nullptr : m_links.front()->R2L_GetColor(id, extra);
}

Gdiplus::Bitmap* CConnectorIn::GetBitmap(uint32_t id, int extra) {
    return m_links.empty() ? nullptr : m_links.front()->R2L_GetBitmap(id, extra);
}

int CConnectorIn::GetSourceType() const {
    return m_links.empty() ? 0 : m_links.front()->GetSourceType();
}

// Each link is asked for the same bus member and the answers are summed as in GetFloat.
float CConnectorIn::R2L_BusGetFloat(CString member, uint32_t id) {
    float sum = 0.0f;
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += m_links[i]->R2L_BusGetFloat(member, id);
    return sum;
}

int32_t CConnectorIn::R2L_BusGetInt(CString member, uint32_t id) {
    uint32_t sum = 0;
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += static_cast<uint32_t>(m_links[i]->R2L_BusGetInt(member, id));
    return static_cast<int32_t>(sum);
}

CString CConnectorIn::R2L_BusGetString(CString member, uint32_t id) {
    CString text;
    for (size_t i = 0; i < m_links.size(); ++i)
        text += m_links[i]->R2L_BusGetString(member, id);
    return text;
}

std::vector<int32_t>* CConnectorIn::R2L_BusGetIntArray(CString member, uint32_t id) {
    if (m_links.empty())
        return nullptr;
    if (m_links.size() == 1)
        return m_links.front()->R2L_BusGetIntArray(member, id);
    // Shares intCache with GetIntArray, so either call overwrites the other's combined result on
    // the same thread. `member` can be captured by reference because the pulls are over before
    // CombineArrays returns.
    return CombineArrays(&MixRecord::intCache,
                         [&member, id](CLink* link) { return link->R2L_BusGetIntArray(member, id); });
}

std::vector<float>* CConnectorIn::R2L_BusGetFloatArray(CString member, uint32_t id) {
    if (m_links.empty())
        return nullptr;
    if (m_links.size() == 1)
        return m_links.front()->R2L_BusGetFloatArray(member, id);
    return CombineArrays(&MixRecord::floatCache,
                         [&member, id](CLink* link) { return link->R2L_BusGetFloatArray(member, id); });
}

std::vector<CString>* CConnectorIn::R2L_BusGetStringArray(CString member, uint32_t id) {
    if (m_links.empty())
        return nullptr;
    if (m_links.size() == 1)
        return m_links.front()->R2L_BusGetStringArray(member, id);
    return CombineArrays(&MixRecord::stringCache,
                         [&member, id](CLink* link) { return link->R2L_BusGetStringArray(member, id); });
}

// ---------------------------------------------------------------------------
// Upstream relays.

#define TK_IN_EACH(ret, name, params, args, relayParams, relayArgs, body)               \
    ret CConnectorIn::name relayParams {                                                \
        static_assert(std::is_void_v<ret>, "a relay through every link has no answer"); \
        for (size_t i = 0; i < m_links.size(); ++i)                                     \
            m_links[i]->name relayArgs;                                                 \
    }
// For operations with an answer: the first link alone is asked, and an unlinked input gives the
// neutral value of the return type.
#define TK_IN_FIRST(ret, name, params, args, relayParams, relayArgs, body) \
    ret CConnectorIn::name relayParams {                                   \
        if (m_links.empty())                                               \
            return NeutralValue<ret>();                                    \
        return m_links.front()->name relayArgs;                            \
    }
// Defines the rows of groups five and six, the same two that TK_IN_UP declares in the header. The
// group positions must stay the same in both places, or declarations and definitions no longer
// match.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IN_EACH, TK_IN_FIRST,
                   TK_IGNORE_ROW)
#undef TK_IN_EACH
#undef TK_IN_FIRST

// The answer owned by the engine's current panel wins at once (a control
// shown in several panels goes where the user works); else the first answer.
CSchematicControlArea* CConnectorIn::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom) {
    CSynth* synth = m_owner != nullptr ? m_owner->GetSynth() : nullptr;
    CSchematicControlArea* first = nullptr;
    for (size_t i = 0; i < m_links.size(); ++i) {
        CSchematicControlArea* answer = m_links[i]->R2L_GetWndArea(id, area, zoom);
        if (answer == nullptr)
            continue;
        // Returns without asking the remaining links; an area of another panel is only remembered
        // as a fallback.
        if (IsCurrentPanelArea(synth, answer))
            return answer;
        if (first == nullptr)
            first = answer;
    }
    return first;
}

void CConnectorIn::R2L_CaptureMouse(uint32_t id) {
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_CaptureMouse(id);
}

void CConnectorIn::R2L_ReleaseMouse(uint32_t id) {
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_ReleaseMouse(id);
}

void CConnectorIn::R2L_SetInOutType(uint32_t id, int type) {
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_SetInOutType(id, type);
}

void CConnectorIn::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    // A pin that carries no stream ends the search here and leaves `points` as it is.
    if (!IsConnectorTypeOfKind(GetType(), ConnectorTypeKind::AnyStream))
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_GetPolyStreamEndPoints(id, points);
}

void CConnectorIn::R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                 std::vector<IPolyStreamEndPoint*>& points) {
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusGetPolyStreamEndPoints(member, id, points);
}

// ---------------------------------------------------------------------------
// Downstream arrivals.

#define TK_IN_DOWN(ret, name, params, args, relayParams, relayArgs, body) \
    ret CConnectorIn::name relayParams {                                  \
        if (!m_owner)                                                     \
            return NeutralValue<ret>();                                   \
        const int pin = m_index;                                          \
        return m_owner->name args;                                        \
    }
// Defines groups two and three, as declared by TK_IN_DOWN in the header. The body declares `pin`
// right before expanding the row's args, so that an argument list can refer to the pin's index by
// that name.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IN_DOWN, TK_IN_DOWN, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW,
                   TK_IGNORE_ROW)
#undef TK_IN_DOWN

void CConnectorIn::L2R_Mouse(uint32_t id, GuiMouseEvent* event) {
    if (m_owner)
        m_owner->L2R_Mouse(id, event, m_index);
}

int CConnectorIn::L2R_GetInputType(uint32_t id) {
    // A pin with a concrete type answers for itself. An untyped or template pin passes the
    // question to its owner, which may look further downstream; without an owner the answer is 0.
    const int type = GetType();
    if (type != ConnectorType::None && type != ConnectorType::Template)
        return type;
    return m_owner ? m_owner->L2R_GetInputType(id, m_index) : 0;
}

void CConnectorIn::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    if (!m_owner || !IsConnectorTypeOfKind(GetType(), ConnectorTypeKind::AnyStream))
        return;
    // The search spreads both ways: once the owner has added its points, the pin's sources are
    // visited too, under the same id.
    m_owner->L2R_GetPolyStreamEndPoints(id, points, m_index);
    R2L_GetPolyStreamEndPoints(id, points);
}

void CConnectorIn::L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                 std::vector<IPolyStreamEndPoint*>& points) {
    if (m_owner)
        m_owner->L2R_BusGetPolyStreamEndPoints(member, id, points, m_index);
}

void CConnectorIn::T_Event(CTimedEventBase* event) {
    // Timed events go straight to the owner and do not raise m_triggerCount, as SendTrigger does.
    if (m_owner)
        m_owner->T_Event(event, m_index);
}

// A link keeps one position for each of its ends; this is its place among the links of the input,
// and CConnectorOut returns the one for the output.
uint8_t& CConnectorIn::LinkOrder(CLink& link) {
    return link.m_targetOrder;
}
