/*
 * Implements queues and stacks of floats, integers and texts as one template over a deque kept
 * oldest first; the order decides only which end is read, popped and listed first. Push, pop,
 * clear and load triggers change the deque, mark the contents vector stale and then fire the
 * outputs. Receivers pull back the head, the count or the contents, and an array pull rebuilds the
 * vector only when it is stale. Code that changes the deque must set the stale flag, or array
 * pulls go on answering the old items.
 */
#include "components/values/InstValueLists.h"

#include <new>
#include <optional>

#include "base/StreamLock.h"
#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

// The values index m_inputs and are compared with the pin a trigger arrives on, so they have to
// follow the order of the component's inputs.
enum ValueListsPin : int {
    kValueListsValuePin = 0,
    kPushPin = 1,
    kPopPin = 2,
    kValueListsClearPin = 3,
    kLoadPin = 4,
};
enum ValueListsOutput : int {
    kHeadOutput = 0,
    kValueListsCountOutput = 1,
    kContentsOutput = 2,
};

// How each element type is pulled and stored.
template <typename T>
struct Element;

template <>
struct Element<float> {
    // Has to agree with what Write stores for one element, since LoadBinData passes it to
    // ReadStoredCount.
    static constexpr int64_t kLeastStoredBytes = 4;
    static float Pull(CConnectorIn& input, uint32_t id) { return input.GetFloat(id); }
    static std::vector<float>* PullArray(CConnectorIn& input, uint32_t id) { return input.GetFloatArray(id); }
    static void Read(CArchive& ar, float& value) { ar >> value; }
    static void Write(CArchive& ar, float value) { ar << value; }
};

template <>
struct Element<int32_t> {
    static constexpr int64_t kLeastStoredBytes = 4;
    static int32_t Pull(CConnectorIn& input, uint32_t id) { return input.GetInt(id); }
    static std::vector<int32_t>* PullArray(CConnectorIn& input, uint32_t id) { return input.GetIntArray(id); }
    static void Read(CArchive& ar, int32_t& value) { ArchiveReadInt32(ar, value); }
    static void Write(CArchive& ar, int32_t value) { ArchiveWriteInt32(ar, value); }
};

template <>
struct Element<CString> {
    // The length prefix.
    static constexpr int64_t kLeastStoredBytes = 1;
    static CString Pull(CConnectorIn& input, uint32_t id) { return input.GetString(id); }
    static std::vector<CString>* PullArray(CConnectorIn& input, uint32_t id) { return input.GetStringArray(id); }
    static void Read(CArchive& ar, CString& value) { ArchiveReadString(ar, value); }
    static void Write(CArchive& ar, const CString& value) { ArchiveWriteString(ar, value); }
};

}  // namespace

// Only a reference to the member row is kept, so the row must outlive the component; the constexpr
// rows at namespace scope do.
template <typename T, ValueListOrder order>
CInstValueList<T, order>::CInstValueList(const ValueListMember& member, short primitiveId, CSynth* synth,
                                         CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_member(member) {}

template <typename T, ValueListOrder order>
CString CInstValueList<T, order>::GetHelpText() {
    return LoadResourceString(m_member.helpId);
}

template <typename T, ValueListOrder order>
CString CInstValueList<T, order>::GetTitle() {
    return LoadResourceString(m_member.titleId);
}

// Stored oldest first, whatever the order: a queue front first, a stack
// bottom first. Each element is taken as a push takes it.
template <typename T, ValueListOrder order>
void CInstValueList<T, order>::LoadBinData(CArchive& ar, short version) {
    // Returns before touching the archive, because an older record has no bytes for this component
    // and a read would eat into what follows. With 110 as the first stored version, 109 reads
    // nothing and 110 reads the count.
    if (version < m_member.firstStoredVersion)
        return;
    const int32_t count = ReadStoredCount(ar, Element<T>::kLeastStoredBytes);
    // Read into a local list first, so an exception halfway through the record leaves the held
    // items as they were.
    std::deque<T> loaded;
    for (int32_t i = 0; i < count; ++i) {
        T value{};
        Element<T>::Read(ar, value);
        loaded.push_back(std::move(value));
    }
    // Appended, not replaced: with 1 held and 2, 3 in the record, the items become 1, 2, 3.
    m_items.insert(m_items.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    m_contentsStale = true;
}

template <typename T, ValueListOrder order>
void CInstValueList<T, order>::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_items.size()));
    for (const T& value : m_items)
        Element<T>::Write(ar, value);
}

template <typename T, ValueListOrder order>
bool CInstValueList<T, order>::TriggerOnLink(int pin) {
    return pin == kLoadPin;
}

template <typename T, ValueListOrder order>
int32_t CInstValueList<T, order>::R2L_GetInt(uint32_t, int pin) {
    // The count is answered for every element type, the head only when the elements are integers.
    if (pin == kValueListsCountOutput)
        return static_cast<int32_t>(m_items.size());
    if constexpr (std::is_same_v<T, int32_t>) {
        if (pin == kHeadOutput)
            return Head();
    }
    return 0;
}

template <typename T, ValueListOrder order>
float CInstValueList<T, order>::R2L_GetFloat(uint32_t id, int pin) {
    // The test has to be made at compile time: with CString elements, Head() and 0.0f have no
    // common type and the line would not compile.
    if constexpr (std::is_same_v<T, float>)
        return pin == kHeadOutput ? Head() : 0.0f;
    return CInst::R2L_GetFloat(id, pin);
}

template <typename T, ValueListOrder order>
CString CInstValueList<T, order>::R2L_GetString(uint32_t id, int pin) {
    if constexpr (std::is_same_v<T, CString>)
        return pin == kHeadOutput ? Head() : CString();
    return CInst::R2L_GetString(id, pin);
}

template <typename T, ValueListOrder order>
std::vector<float>* CInstValueList<T, order>::R2L_GetFloatArray(uint32_t id, int pin) {
    // A null pointer means the wrong output; an empty list still answers a valid pointer, to an
    // empty vector.
    if constexpr (std::is_same_v<T, float>)
        return pin == kContentsOutput ? Contents() : nullptr;
    return CInst::R2L_GetFloatArray(id, pin);
}

template <typename T, ValueListOrder order>
std::vector<int32_t>* CInstValueList<T, order>::R2L_GetIntArray(uint32_t id, int pin) {
    if constexpr (std::is_same_v<T, int32_t>)
        return pin == kContentsOutput ? Contents() : nullptr;
    return CInst::R2L_GetIntArray(id, pin);
}

template <typename T, ValueListOrder order>
std::vector<CString>* CInstValueList<T, order>::R2L_GetStringArray(uint32_t id, int pin) {
    if constexpr (std::is_same_v<T, CString>)
        return pin == kContentsOutput ? Contents() : nullptr;
    return CInst::R2L_GetStringArray(id, pin);
}

// No test for an id already handled.
template <typename T, ValueListOrder order>
void CInstValueList<T, order>::L2R_TriggerId(uint32_t id, int pin) {
    bool changed = false;
    switch (pin) {
        case kPushPin:
            changed = Push(id);
            break;
        case kPopPin:
            changed = Pop();
            break;
        // Clearing reports a change even when the list was already empty, whereas a pop on an
        // empty list sends nothing.
        case kValueListsClearPin:
            m_items.clear();
            m_contentsStale = true;
            changed = true;
            break;
        case kLoadPin:
            changed = Load();
            break;
        default:
            break;
    }
    if (changed)
        Send(id);
}

// A push that cannot get memory changes nothing and sends nothing.
template <typename T, ValueListOrder order>
bool CInstValueList<T, order>::Push(uint32_t id) {
    const uint32_t pullId = m_member.pushPullsIncomingId ? id : NewTriggerId();
    T value = Element<T>::Pull(*m_inputs[kValueListsValuePin], pullId);
    // The pull stays outside the try, so only a failure to store the value is caught here. A
    // failed push_back leaves the deque unchanged, which is why no rollback is needed.
    try {
        m_items.push_back(std::move(value));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_contentsStale = true;
    return true;
}

template <typename T, ValueListOrder order>
bool CInstValueList<T, order>::Pop() {
    if (m_items.empty())
        return false;
    // Removes the item that output 0 shows: after pushes of 1, 2, 3 a queue drops 1 and a stack
    // drops 3.
    if constexpr (order == ValueListOrder::kQueue)
        m_items.pop_front();
    else
        m_items.pop_back();
    m_contentsStale = true;
    return true;
}

// Element 0 of the array becomes the front of a queue and the top of a
// stack, so the contents repeat the array either way. The array may be this
// component's own contents.
template <typename T, ValueListOrder order>
bool CInstValueList<T, order>::Load() {
    const std::vector<T>* array = Element<T>::PullArray(*m_inputs[kLoadPin], NewTriggerId());
    if (!array)
        return false;
    try {
        // Built aside and swapped in, so running out of memory keeps the old items. A stack stores
        // the array reversed: 7, 8, 9 is held as 9, 8, 7, which puts 7 at the back, the top, and
        // makes Contents() list 7, 8, 9 again.
        std::deque<T> loaded;
        if constexpr (order == ValueListOrder::kQueue)
            loaded.assign(array->begin(), array->end());
        else
            loaded.assign(array->rbegin(), array->rend());
        m_items.swap(loaded);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_contentsStale = true;
    return true;
}

template <typename T, ValueListOrder order>
void CInstValueList<T, order>::Send(uint32_t id) {
    // All the outputs fire with one id, even if a value did not change, as when a push lands
    // behind the front of a queue.
    const uint32_t send = NextTriggerId(id);
    m_outputs[kHeadOutput]->SendTrigger(send);
    m_outputs[kValueListsCountOutput]->SendTrigger(send);
    m_outputs[kContentsOutput]->SendTrigger(send);
}

template <typename T, ValueListOrder order>
T CInstValueList<T, order>::Head() const {
    if (m_items.empty())
        return T{};
    if constexpr (order == ValueListOrder::kQueue)
        return m_items.front();
    else
        return m_items.back();
}

// Rebuilt under the stream lock, so code that holds it never sees the
// contents half-built. Contents that cannot get memory answer empty until
// the next pull.
template <typename T, ValueListOrder order>
std::vector<T>* CInstValueList<T, order>::Contents() {
    // The optional holds the lock to the end of the function, and only for a component that has a
    // synth. The caller gets a pointer to the member itself, so a later rebuild changes what it
    // points to.
    std::optional<StreamLockGuard> lock;
    if (GetSynth())
        lock.emplace();
    if (!m_contentsStale)
        return &m_contents;
    try {
        if constexpr (order == ValueListOrder::kQueue)
            m_contents.assign(m_items.begin(), m_items.end());
        else
            m_contents.assign(m_items.rbegin(), m_items.rend());
        // Cleared only after the assignment succeeded; on a memory failure the flag stays set, and
        // the next pull tries the rebuild again.
        m_contentsStale = false;
    } catch (const std::bad_alloc&) {
        m_contents.clear();
    }
    return &m_contents;
}

// The member functions are defined in this file only, so another combination of element type and
// order needs a line here and a matching extern line in the header, or it will not link.
template class CInstValueList<float, ValueListOrder::kQueue>;
template class CInstValueList<float, ValueListOrder::kStack>;
template class CInstValueList<int32_t, ValueListOrder::kQueue>;
template class CInstValueList<int32_t, ValueListOrder::kStack>;
template class CInstValueList<CString, ValueListOrder::kQueue>;
template class CInstValueList<CString, ValueListOrder::kStack>;
