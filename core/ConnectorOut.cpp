/*
 * Serves the sending end of a link. Triggers, timed events and mouse events are spread over the
 * links, while pulls coming back from a link are answered by the owner for this pin. The output's
 * own type steers the scalar and text pulls: the owner is asked for a value of that type, which is
 * then converted to what the reader wants, whereas arrays, colours, bitmaps and bus members pass
 * unconverted. Outputs of value types also refresh a stream value after a trigger has gone out,
 * and the destructor signs off from the process that uses it.
 */
#include "core/ConnectorOut.h"
#include "core/ConnectorStreamRecords.h"

#include <algorithm>
#include <cfloat>
#include <limits>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/GraphState.h"
#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "core/Link.h"
#include "engine/Synth.h"
#include "stream/SoundProcess.h"
#include "engine/TimedEvent.h"
#include "base/StringHelpers.h"
#include "platform/crt/Crt.h"

namespace {

constexpr short kBoardPrimitiveId = 1074;

// Compares the whole text, ignoring the case of ASCII letters only, so the result does not depend
// on the locale. "on" and "Yes" are true; "yes " with a trailing space and "1" are not.
bool IsTextTrue(const CString& text) {
    std::string upper(text.View());
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

// Rounds half a ten-thousandth away from zero, then truncates; NaN and
// values beyond int32 give 0x80000000.
int32_t FloatValueToInt(float value) {
    // Widened to double first, because in float the small offset would vanish for larger values.
    // It lifts results that fell just short of a whole number: 2.999995 becomes 3.000005 and gives
    // 3, while 2.9 still gives 2.
    const double x = value;
    return DoubleToInt32(x >= 0.0 ? x + 0.00001 : x - 0.00001);
}

// A double beyond the float range becomes an infinity, not undefined behaviour.
float NarrowToFloat(double value) {
    // NaN fails both comparisons and reaches the cast, which keeps it NaN.
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// A null array counts as empty.
template <typename T>
int32_t CountOf(const std::vector<T>* values) {
    return values ? static_cast<int32_t>(values->size()) : 0;
}

// The answer of a type query that names no concrete type yet.
bool IsOpenType(int type) {
    return type == ConnectorType::None || type == ConnectorType::Template;
}

// The types whose stream value SendTrigger refreshes. Arrays and pure triggers are not among them.
bool FeedsStreamValue(int type) {
    return type == ConnectorType::String || type == ConnectorType::Float || type == ConnectorType::Int ||
           type == ConnectorType::Boolean || type == ConnectorType::Value;
}

}  // namespace

CConnectorOut::CConnectorOut(CInst* owner, int index, short x, short y) : CConnectorBase(owner, index, x, y) {}

CConnectorOut::~CConnectorOut() {
    // The process must not tell a deleted output to forget it.
    if (m_streamValue && m_streamValue->process)
        m_streamValue->process->RemoveConnector(this);
    DestroyLinks();
}

bool CConnectorOut::IsOfProcess(CSoundProcess* process) {
    return m_owner && m_owner->IsOutputProcess(process, m_index);
}

// ---------------------------------------------------------------------------
// Link list.

void CConnectorOut::RemoveLink(CLink* link) {
    // Does nothing for a link that is not in the list; the renumbering runs in either case.
    std::erase(m_links, link);
    RenumberLinks();
}

void CConnectorOut::NotifyLinksChanged() {
    if (!m_owner)
        return;
    // No value trigger is sent from this end: a newly linked input asks for its own in
    // CConnectorIn::NotifyLinksChanged.
    m_owner->OnOutputLinksChanged(m_index);
    L2R_SetStreamId(NewTriggerId());
}

// Takes the links out of the inputs' lists but leaves them in m_links, which ReplugLinks needs
// unchanged to restore them in reverse order.
void CConnectorOut::UnplugLinks() {
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UnplugFromInput();
}

void CConnectorOut::ReplugLinks() {
    // The reverse of the unplugging: each link goes back to the place in the
    // far pin's list and in the module's list that it left.
    for (size_t i = m_links.size(); i-- > 0;)
        m_links[i]->ReplugToInput();
}

// ---------------------------------------------------------------------------
// Sending.

void CConnectorOut::SendTrigger(uint32_t id) {
    ++m_triggerCount;
    CSynth* synth = m_owner ? m_owner->GetSynth() : nullptr;
    // Decided once before sending. A trigger may change the links on its way, and testing the
    // count again afterwards could leave the depth raised or lowered without its counterpart.
    const bool fanOut = synth && m_links.size() >= 2;
    if (fanOut)
        ++synth->m_fanOutDepth;
    // The size is read again on each round, so the loop does not run past the end if a trigger
    // shortens the list.
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->SendTrigger(id);
    // The test for a positive depth keeps the counter from dropping below zero if it was reset
    // while the triggers ran.
    if (fanOut && synth->m_fanOutDepth > 0)
        --synth->m_fanOutDepth;
    // Comes after the links, so the receivers have handled the trigger before the stream value is
    // renewed under the same id.
    if (m_owner && FeedsStreamValue(GetType()))
        RefreshStreamValue(id);
}

void CConnectorOut::ExecuteTimedEvent(CTimedEventBase* event) {
    // A single receiver gets the event as it is, without the before and after calls that surround
    // a delivery to several.
    if (m_links.size() == 1) {
        m_links.front()->T_Event(event);
    } else {
        event->OnBeforeExecute();
        for (size_t i = 0; i < m_links.size(); ++i) {
            // Despite its name this runs before each delivery, the first included. With two links
            // the order is OnBeforeExecute, OnAfterExecute, first link, OnAfterExecute, second
            // link.
            event->OnAfterExecute();
            m_links[i]->T_Event(event);
        }
    }
    // Narrower than the test in SendTrigger: only the Value type is refreshed here. This method is
    // given no trigger id, so a new one is drawn.
    if (m_owner && GetType() == ConnectorType::Value)
        RefreshStreamValue(NewTriggerId());
}

// Sends a call on through each link in list order. The assertion rejects a row with a return
// value, as there would be one answer per link and no rule for choosing between them.
#define TK_OUT_DOWN(ret, name, params, args, relayParams, relayArgs, body)              \
    ret CConnectorOut::name relayParams {                                               \
        static_assert(std::is_void_v<ret>, "a relay through every link has no answer"); \
        for (size_t i = 0; i < m_links.size(); ++i)                                     \
            m_links[i]->name relayArgs;                                                 \
    }
// Only group two is relayed this way. Calls that return something are written out below, each with
// its own rule for picking or merging the answers.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_OUT_DOWN, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW,
                   TK_IGNORE_ROW)
#undef TK_OUT_DOWN

MousePositionInfo* CConnectorOut::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point) {
    // Searched from the last link to the first, the same order in which L2R_Mouse delivers, so the
    // receiver found here is also among the first to get the event.
    for (size_t i = m_links.size(); i-- > 0;) {
        if (MousePositionInfo* info = m_links[i]->L2R_GetMousePositionInfo(id, point))
            return info;
    }
    return nullptr;
}

RuleHolder* CConnectorOut::L2R_GetRule(uint32_t id) {
    return m_links.empty() ? nullptr : m_links.front()->L2R_GetRule(id);
}

bool CConnectorOut::L2R_StreamIsActive(uint32_t id) {
    // One active receiver is enough; the links after it are not asked.
    for (size_t i = 0; i < m_links.size(); ++i) {
        if (m_links[i]->L2R_StreamIsActive(id))
            return true;
    }
    return false;
}

int CConnectorOut::L2R_BusGetInputType(CString member, uint32_t id) {
    for (size_t i = 0; i < m_links.size(); ++i) {
        // Receivers that have no concrete type yet are passed over, so the first definite answer
        // decides. If none has one, the result is 0.
        const int type = m_links[i]->L2R_BusGetInputType(member, id);
        if (!IsOpenType(type))
            return type;
    }
    return 0;
}

int CConnectorOut::L2R_GetInputType(uint32_t id) {
    for (size_t i = 0; i < m_links.size(); ++i) {
        // An input without a type of its own asks its owner in turn, so this query can run on
        // through further components before an answer comes back.
        const int type = m_links[i]->L2R_GetInputType(id);
        if (!IsOpenType(type))
            return type;
    }
    return 0;
}

void CConnectorOut::L2R_Mouse(uint32_t id, GuiMouseEvent* event) {
    for (size_t i = m_links.size(); i-- > 0;) {
        // Tested before each link: a receiver that sets `stop` keeps the event from the links
        // before it in the list, and an event that arrives already stopped reaches nobody. A null
        // event is passed to all links.
        if (event && event->stop)
            return;
        m_links[i]->L2R_Mouse(id, event);
    }
}

void CConnectorOut::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    if (!IsConnectorTypeOfKind(GetType(), ConnectorTypeKind::AnyStream))
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->L2R_GetPolyStreamEndPoints(id, points);
}

void CConnectorOut::L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                  std::vector<IPolyStreamEndPoint*>& points) {
    // Bus members are searched only from a pin that is itself a bus; for other types `points`
    // stays as it is.
    if (GetType() != ConnectorType::Bus)
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->L2R_BusGetPolyStreamEndPoints(member, id, points);
}

// ---------------------------------------------------------------------------
// Upstream calls answered by the owner for this pin.

#define TK_OUT_UP(ret, name, params, args, relayParams, relayArgs, body) \
    ret CConnectorOut::name relayParams {                                \
        if (!m_owner)                                                    \
            return NeutralValue<ret>();                                  \
        const int pin = m_index;                                         \
        return m_owner->name args;                                       \
    }
// The owner answers both upstream groups here. The difference between them lies at the input,
// which sends group five through all its links and group six through the first only.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_OUT_UP, TK_OUT_UP, TK_IGNORE_ROW)
#undef TK_OUT_UP

CSchematicControlArea* CConnectorOut::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom) {
    return m_owner ? m_owner->R2L_GetWndArea(id, area, zoom, m_index) : nullptr;
}

void CConnectorOut::R2L_CaptureMouse(uint32_t id, CLink* link) {
    // The link is passed along so that the owner can tell which connection asked for the mouse.
    if (m_owner)
        m_owner->R2L_CaptureMouse(id, link, m_index);
}

void CConnectorOut::R2L_ReleaseMouse(uint32_t id) {
    if (m_owner)
        m_owner->R2L_ReleaseMouse(id, m_index);
}

void CConnectorOut::R2L_SetInOutType(uint32_t id, int type) {
    // Ignored on an output without links, so a type is set only while something is connected.
    if (m_owner && !m_links.empty())
        m_owner->R2L_SetInOutType(id, type, m_index);
}

void CConnectorOut::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    if (!m_owner || !IsConnectorTypeOfKind(GetType(), ConnectorTypeKind::AnyStream))
        return;
    // After the owner has added its points, the search turns back downstream over all links of
    // this output, including the one the call may have come from. CConnectorIn does the same in
    // the other direction.
    m_owner->R2L_GetPolyStreamEndPoints(id, points, m_index);
    L2R_GetPolyStreamEndPoints(id, points);
}

void CConnectorOut::R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                  std::vector<IPolyStreamEndPoint*>& points) {
    if (!m_owner || GetType() != ConnectorType::Bus)
        return;
    // The bus version of the search above: the owner first, then the links, with the member name
    // carried along.
    m_owner->R2L_BusGetPolyStreamEndPoints(member, id, points, m_index);
    L2R_BusGetPolyStreamEndPoints(member, id, points);
}

// Bus pulls are handed to the owner without looking at the pin's type. Without an owner they give
// 0, an empty text or null, depending on the return type.
float CConnectorOut::R2L_BusGetFloat(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetFloat(member, id, m_index) : 0.0f;
}

int32_t CConnectorOut::R2L_BusGetInt(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetInt(member, id, m_index) : 0;
}

CString CConnectorOut::R2L_BusGetString(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetString(member, id, m_index) : CString();
}

std::vector<int32_t>* CConnectorOut::R2L_BusGetIntArray(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetIntArray(member, id, m_index) : nullptr;
}

std::vector<float>* CConnectorOut::R2L_BusGetFloatArray(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetFloatArray(member, id, m_index) : nullptr;
}

std::vector<CString>* CConnectorOut::R2L_BusGetStringArray(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetStringArray(member, id, m_index) : nullptr;
}

void CConnectorOut::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code) {
    // Without an owner nothing is compiled and `code` is left untouched.
    if (m_owner)
        m_owner->R2L_BusCompile(member, id, memory, stage, code, m_index);
}

void CConnectorOut::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process) {
    if (m_owner)
        m_owner->R2L_BusInitData(member, id, process, m_index);
}

void CConnectorOut::R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target) {
    if (m_owner)
        m_owner->R2L_BusInitSound(member, id, target, m_index);
}

int32_t CConnectorOut::R2L_BusGetOffset(CString member, uint32_t id) {
    return m_owner ? m_owner->R2L_BusGetOffset(member, id, m_index) : 0;
}

// ---------------------------------------------------------------------------
// Value pulls, converted from the output's own type.

bool CConnectorOut::GetBoolean(uint32_t id) {
    if (!m_owner)
        return false;
    switch (GetType()) {
        case ConnectorType::String:
            // Only the words known to IsTextTrue count; digits are not interpreted here.
            return IsTextTrue(m_owner->R2L_GetString(id, m_index));
        case ConnectorType::Float:
            // NaN differs from zero and therefore reads as true.
            return m_owner->R2L_GetFloat(id, m_index) != 0.0f;
        case ConnectorType::Int:
            return m_owner->R2L_GetInt(id, m_index) != 0;
        case ConnectorType::Trigger:
            return false;
        case ConnectorType::FloatArray:
            // An array is true when it has at least one element, whatever the elements are; a null
            // array is false.
            return CountOf(m_owner->R2L_GetFloatArray(id, m_index)) > 0;
        case ConnectorType::StringArray:
            return CountOf(m_owner->R2L_GetStringArray(id, m_index)) > 0;
        default:
            return m_owner->R2L_GetBoolean(id, m_index);
    }
}

int32_t CConnectorOut::GetInt(uint32_t id) {
    if (!m_owner)
        return 0;
    // The board component answers its unique numbers itself, whatever the type.
    if (m_owner->GetPrimitiveId() == kBoardPrimitiveId && GetName().Left(6) == "Unique")
        return m_owner->R2L_GetInt(id, m_index);
    switch (GetType()) {
        case ConnectorType::String: {
            const CString text = m_owner->R2L_GetString(id, m_index);
            // The words are tried before the number, as text such as "yes" holds no digits to
            // convert. "on" gives 1 and "12" gives 12.
            return IsTextTrue(text) ? 1 : CrtAtol(text.GetString());
        }
        case ConnectorType::Float:
            return FloatValueToInt(m_owner->R2L_GetFloat(id, m_index));
        case ConnectorType::Trigger:
            return 0;
        case ConnectorType::Boolean:
            return m_owner->R2L_GetBoolean(id, m_index) ? 1 : 0;
        case ConnectorType::FloatArray:
            // An array read as a number gives its length, so {5, 7, 9} reads as 3.
            return CountOf(m_owner->R2L_GetFloatArray(id, m_index));
        case ConnectorType::StringArray:
            return CountOf(m_owner->R2L_GetStringArray(id, m_index));
        default:
            return m_owner->R2L_GetInt(id, m_index);
    }
}

float CConnectorOut::GetFloat(uint32_t id) {
    if (!m_owner)
        return 0.0f;
    switch (GetType()) {
        case ConnectorType::String: {
            const CString text = m_owner->R2L_GetString(id, m_index);
            // The same order as in GetInt: words first, then the number, narrowed with care
            // because the parsed double may exceed the float range.
            return IsTextTrue(text) ? 1.0f : NarrowToFloat(CrtAtof(text.GetString()));
        }
        case ConnectorType::Int:
            // Exact up to 16777216; beyond that float has gaps, and 16777217 arrives as 16777216.
            return static_cast<float>(m_owner->R2L_GetInt(id, m_index));
        case ConnectorType::Trigger:
            return 0.0f;
        case ConnectorType::Boolean:
            return m_owner->R2L_GetBoolean(id, m_index) ? 1.0f : 0.0f;
        case ConnectorType::FloatArray:
            return static_cast<float>(CountOf(m_owner->R2L_GetFloatArray(id, m_index)));
        case ConnectorType::IntArray:
            return static_cast<float>(CountOf(m_owner->R2L_GetIntArray(id, m_index)));
        case ConnectorType::StringArray:
            return static_cast<float>(CountOf(m_owner->R2L_GetStringArray(id, m_index)));
        default:
            return m_owner->R2L_GetFloat(id, m_index);
    }
}

CString CConnectorOut::GetString(uint32_t id) {
    if (!m_owner)
        return CString();
    switch (GetType()) {
        case ConnectorType::Float:
            return FormatFloatText(m_owner->R2L_GetFloat(id, m_index));
        case ConnectorType::Int:
            return FormatText("%d", m_owner->R2L_GetInt(id, m_index));
        case ConnectorType::Trigger:
            return CString();
        case ConnectorType::Boolean:
            return CString(m_owner->R2L_GetBoolean(id, m_index) ? "True" : "False");
        case ConnectorType::FloatArray: {
            CString text;
            // Each element is followed by a line break, the last one too: {"a", "b"} becomes a
            // text of two complete lines. Null and empty arrays both give an empty text. The two
            // array cases below follow the same pattern.
            if (const std::vector<float>* values = m_owner->R2L_GetFloatArray(id, m_index)) {
                for (float value : *values)
                    text += FormatFloatText(value) + "\r\n";
            }
            return text;
        }
        case ConnectorType::IntArray: {
            CString text;
            if (const std::vector<int32_t>* values = m_owner->R2L_GetIntArray(id, m_index)) {
                for (int32_t value : *values)
                    text += FormatText("%d\r\n", value);
            }
            return text;
        }
        case ConnectorType::StringArray: {
            CString text;
            if (const std::vector<CString>* values = m_owner->R2L_GetStringArray(id, m_index)) {
                for (const CString& value : *values)
                    text += value + "\r\n";
            }
            return text;
        }
        default:
            return m_owner->R2L_GetString(id, m_index);
    }
}

// Array pulls are not converted: the owner is asked for the requested element type whatever the
// pin's type is, and its pointer is handed on without a copy.
std::vector<int32_t>* CConnectorOut::GetIntArray(uint32_t id) {
    return m_owner ? m_owner->R2L_GetIntArray(id, m_index) : nullptr;
}

std::vector<float>* CConnectorOut::GetFloatArray(uint32_t id) {
    return m_owner ? m_owner->R2L_GetFloatArray(id, m_index) : nullptr;
}

std::vector<CString>* CConnectorOut::GetStringArray(uint32_t id) {
    return m_owner ? m_owner->R2L_GetStringArray(id, m_index) : nullptr;
}

Gdiplus::ARGB* CConnectorOut::GetColor(uint32_t id, int extra) {
    // The owner takes the pin index before `extra`, unlike most other calls here, where the index
    // comes last.
    return m_owner ? m_owner->R2L_GetColor(id, m_index, extra) : nullptr;
}

Gdiplus::Bitmap* CConnectorOut::GetBitmap(uint32_t id, int extra) {
    return m_owner ? m_owner->R2L_GetBitmap(id, m_index, extra) : nullptr;
}

// The counterpart of CConnectorIn::LinkOrder: the link's place among the links of its source,
// independent of its place at the input.
uint8_t& CConnectorOut::LinkOrder(CLink& link) {
    return link.m_sourceOrder;
}
