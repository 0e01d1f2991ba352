/*
 * Holds an editable list of integers, picks single elements out of integer or float lists, and
 * turns an integer list into a memory block. Triggers do the work and store the result; the R2L
 * getters answer from that stored state without pulling any input. State is updated before the
 * outputs are triggered, so a receiver that pulls back during the trigger gets the new result. The
 * outputs told of one change share one id derived from the incoming id.
 */
#include "components/values/InstIntArrays.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/StringHelpers.h"
#include "components/values/FloatLists.h"
#include "components/values/IndexedEdits.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

namespace list {
enum IntArraysPin : int {
    kIntArraysValuePin = 0,
    kIntArraysIndexPin = 1,
    kIntArraysSetPin = 2,
    kIntArraysClearPin = 3,
    kReplacePin = 4,
    kIntArraysInsertPin = 5,
    kRemovePin = 6,
};
enum IntArraysOutput : int {
    kArrayOutput = 0,
    kIntArraysChangedOutput = 1,
    kIntArraysSizeOutput = 2,
};
constexpr short kStoredListVersion = 89;
}  // namespace list

namespace element {
enum IntArraysPin : int {
    kArrayPin = 0,
    kIntArraysIndexPin = 1,
    kTriggerPin = 2,
};
constexpr short kStoredValueVersion = 94;
}  // namespace element

// Growth from pin values stops at the byte size limit; a growth that cannot
// be had changes nothing.
bool TryResizeInts(std::vector<int32_t>& items, int64_t length) {
    if (!FitsStorage(length, sizeof(int32_t)))
        return false;
    try {
        // Added places hold 0. If the allocation throws, the vector keeps its old size and items,
        // so false means that nothing changed.
        items.resize(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The size tested is the one after the insert. The position must be at most items.size(), where
// the value is appended.
bool TryInsertInt(std::vector<int32_t>& items, size_t position, int32_t value) {
    if (!FitsStorage(static_cast<int64_t>(items.size()) + 1, sizeof(int32_t)))
        return false;
    try {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstIntArray

// A negative stored count cannot be there.
void CInstIntArray::LoadBinData(CArchive& ar, short version) {
    // A record below version 89 holds no list, so neither the archive nor the list is touched.
    if (version < list::kStoredListVersion)
        return;
    const int32_t count = ReadStoredCount(ar, sizeof(int32_t), true);
    if (count < 0)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    // The items are read into a separate vector and moved in last; an exception part way leaves
    // the old list whole.
    std::vector<int32_t> loaded(static_cast<size_t>(count));
    for (int32_t& item : loaded)
        ArchiveReadInt32(ar, item);
    m_array = std::move(loaded);
}

// The count goes before the items, as LoadBinData expects; an empty list is stored as the single
// number 0.
void CInstIntArray::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_array.size()));
    for (const int32_t item : m_array)
        ArchiveWriteInt32(ar, item);
}

bool CInstIntArray::TriggerOnLink(int pin) {
    return pin == list::kReplacePin;
}

int32_t CInstIntArray::R2L_GetInt(uint32_t, int pin) {
    return pin == list::kIntArraysSizeOutput ? static_cast<int32_t>(m_array.size()) : 0;
}

// Each item ends with CR LF, the last one too: the list 1, -2 gives two full lines.
CString CInstIntArray::R2L_GetString(uint32_t, int) {
    CString text;
    for (const int32_t item : m_array)
        text += FormatText("%d\r\n", item);
    return text;
}

// Hands out the list itself, not a copy, so later triggers change what the caller sees. The list
// stays owned here. Replace compares this address to recognise its own list.
std::vector<int32_t>* CInstIntArray::R2L_GetIntArray(uint32_t, int) {
    return &m_array;
}

void CInstIntArray::L2R_TriggerId(uint32_t id, int pin) {
    // The size before the edit decides whether the size output is triggered: setting an item
    // inside the list keeps the size, while growing or inserting changes it.
    const size_t before = m_array.size();
    switch (pin) {
        case list::kIntArraysSetPin:
        case list::kIntArraysInsertPin:
            if (Set(pin == list::kIntArraysInsertPin))
                Send(id, true, m_array.size() != before);
            break;
        case list::kIntArraysClearPin:
            m_array.clear();
            // Clearing triggers the array and size outputs but not the changed output, even when
            // the list was already empty.
            Send(id, false, true);
            break;
        case list::kReplacePin:
            if (Replace())
                Send(id, true, true);
            break;
        case list::kRemovePin:
            if (Remove())
                Send(id, true, true);
            break;
        default:
            break;
    }
}

// An index past the end grows the list with zeros up to it; an insert before
// the end moves the rest up.
bool CInstIntArray::Set(bool insert) {
    const int32_t value = m_inputs[list::kIntArraysValuePin]->GetInt(NewTriggerId());
    const int32_t index = m_inputs[list::kIntArraysIndexPin]->GetInt(NewTriggerId());
    return SetOrInsertAt(m_array, index, value, insert, TryResizeInts, TryInsertInt);
}

// Copies the linked list. No list at the input empties this one and counts as a change; only a
// failed allocation returns false, and then no output is triggered.
bool CInstIntArray::Replace() {
    const std::vector<int32_t>* source = m_inputs[list::kReplacePin]->GetIntArray(NewTriggerId());
    if (!source) {
        m_array.clear();
        return true;
    }
    // The list's own output may lead back to this input. There is nothing to copy then, but the
    // change is still announced.
    if (source == &m_array)
        return true;
    try {
        m_array = *source;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CInstIntArray::Remove() {
    return RemoveAt(m_array, m_inputs[list::kIntArraysIndexPin]->GetInt(NewTriggerId()));
}

// The array output always goes first, then changed, then size. Callers must finish editing m_array
// before the call.
void CInstIntArray::Send(uint32_t id, bool changedOutput, bool sizeOutput) {
    const uint32_t send = NextTriggerId(id);
    m_outputs[list::kArrayOutput]->SendTrigger(send);
    if (changedOutput)
        m_outputs[list::kIntArraysChangedOutput]->SendTrigger(send);
    if (sizeOutput)
        m_outputs[list::kIntArraysSizeOutput]->SendTrigger(send);
}

// ---------------------------------------------------------------------------
// CInstElementGetAt

template <typename Element>
void CInstElementGetAt<Element>::LoadBinData(CArchive& ar, short version) {
    // Nothing is read from a record below version 94. The flag makes OnInit take the element from
    // the inputs, which is not possible while loading.
    if (version < element::kStoredValueVersion) {
        m_computeAtInit = true;
        QueueInitAfterLoad();
        return;
    }
    int32_t bits = 0;
    ArchiveReadInt32(ar, bits);
    m_value = std::bit_cast<Element>(bits);
}

// Either element type is stored as its 32 bits, so a float comes back exactly: 1.0f is written as
// 0x3F800000.
template <typename Element>
void CInstElementGetAt<Element>::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, std::bit_cast<int32_t>(m_value));
}

// When the value came from the record the flag is false, and the held element is not replaced by
// what the inputs give now.
template <typename Element>
void CInstElementGetAt<Element>::OnInit() {
    if (m_computeAtInit)
        Compute();
}

// Only the trigger input takes the element; the array and index inputs wait
// for it.
template <typename Element>
void CInstElementGetAt<Element>::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != element::kTriggerPin)
        return;
    Compute();
    const uint32_t send = NextTriggerId(id);
    m_outputs[0]->SendTrigger(send);
    m_outputs[1]->SendTrigger(send);
}

template <typename Element>
void CInstElementGetAt<Element>::Compute() {
    const std::vector<Element>* items = nullptr;
    if constexpr (std::is_same_v<Element, float>)
        items = m_inputs[element::kArrayPin]->GetFloatArray(NewTriggerId());
    else
        items = m_inputs[element::kArrayPin]->GetIntArray(NewTriggerId());
    const int32_t index = m_inputs[element::kIntArraysIndexPin]->GetInt(NewTriggerId());
    // A missing list, a negative index or one at or past the size gives 0: with three items, index
    // 2 reads the last and index 3 gives 0.
    const bool inside = items && index >= 0 && static_cast<size_t>(index) < items->size();
    m_value = inside ? (*items)[static_cast<size_t>(index)] : Element{};
}

// The member bodies are visible only in this source file, so both element types used by the
// derived classes are instantiated here.
template class CInstElementGetAt<int32_t>;
template class CInstElementGetAt<float>;

int32_t CInstIntGetAt::R2L_GetInt(uint32_t, int) {
    return m_value;
}

float CInstFloatGetAt::R2L_GetFloat(uint32_t, int) {
    return m_value;
}

// ---------------------------------------------------------------------------
// CInstIntArrayToMem

CInstIntArrayToMem::CInstIntArrayToMem(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y,
                                       bool asFloats)
    : CInst(primitiveId, synth, parent, x, y), m_asFloats(asFloats) {
    // This class does not save its block, so it asks for OnInit to build it again from the input.
    QueueInitAfterLoad();
}

void CInstIntArrayToMem::OnInit() {
    L2R_TriggerId(NewTriggerId(), 0);
}

MemBlock* CInstIntArrayToMem::R2L_GetMem(uint32_t, int) {
    return m_mem.block.get();
}

void CInstIntArrayToMem::L2R_TriggerId(uint32_t id, int) {
    const std::vector<int32_t>* items = m_inputs[0]->GetIntArray(id);
    OwnedMem next;
    if (items && !items->empty()) {
        // The size is in bytes: 3 integers need 12, in one channel. An int32_t and a float are
        // equally wide, so one size serves both branches.
        next = MakeMem(static_cast<int64_t>(items->size()) * static_cast<int64_t>(sizeof(int32_t)), 1);
        // A float holds integers exactly only up to 16777216 in magnitude; beyond that the value
        // is rounded, so 16777217 becomes 16777216. The other branch keeps every bit.
        if (next.block && m_asFloats)
            std::transform(items->begin(), items->end(), next.buffer.GetFloats(),
                           [](int32_t item) { return static_cast<float>(item); });
        else if (next.block)
            std::memcpy(next.buffer.GetData(), items->data(), items->size() * sizeof(int32_t));
    }
    const uint32_t send = NextTriggerId(id);
    // Declared before the swap and alive until after the trigger, so the old memory can be kept
    // while receivers move to the new block. A missing or empty list is announced too, with no
    // block.
    RetiredMemory retired(*this);
    ReplaceMem(m_mem, std::move(next), retired);
    m_outputs[0]->SendTrigger(send);
}
