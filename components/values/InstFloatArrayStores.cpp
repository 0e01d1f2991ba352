/*
 * Three components keep floats as their own state and change them when triggers arrive. Each
 * trigger handler maps the input number to one edit, which pulls its operands from the inputs,
 * changes the array and only then fires outputs, so a component that pulls in answer to the
 * trigger meets the new state. The element store remembers its index between triggers, so a value
 * lands wherever the last index trigger pointed. The list and the history hand out pointers to
 * their own vectors, not copies, so a receiver sees later edits through the same pointer.
 */
#include "components/values/InstFloatArrayStores.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/StringHelpers.h"
#include "components/values/FloatLists.h"
#include "components/values/IndexedEdits.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

constexpr short kStoredListVersion = 77;

namespace store {
// The values index m_inputs, and L2R_TriggerId receives the same numbers as its pin.
enum FloatArrayStoresPin : int {
    kSizePin = 0,
    kIndexPin = 1,
    kValuePin = 2,
};
// Linking never triggers: the store has no input of this index.
constexpr int kTriggerOnLinkPin = 4;
}  // namespace store

namespace list {
enum FloatArrayStoresPin : int {
    kValuePin = 0,
    kIndexPin = 1,
    kSetPin = 2,
    kClearPin = 3,
    kLoadPin = 4,
    kInsertPin = 5,
    kDeletePin = 6,
};
enum FloatArrayStoresOutput : int {
    kItemsOutput = 0,
    kChangedOutput = 1,
    kSizeOutput = 2,
};
}  // namespace list

namespace history {
enum FloatArrayStoresPin : int {
    kLengthPin = 0,
    kValuePin = 1,
    kAddPin = 2,
    kOldestFirstPin = 3,
};
}  // namespace history

}  // namespace

// ---------------------------------------------------------------------------
// CInstFloatArray

void CInstFloatArray::LoadBinData(CArchive& ar, short) {
    const int32_t count = ReadStoredCount(ar, sizeof(float), true);
    // The old block and its count go together before anything is read, so a stored count of 0 or
    // an exception further down leaves a consistent empty store.
    m_block.reset();
    m_count = 0;
    m_index = 0;
    if (count <= 0)
        return;
    std::unique_ptr<float[]> block = TryAllocateFloats(count);
    // Returning quietly here would leave the floats unread in the archive, and whatever follows
    // would be read from the wrong position.
    if (!block)
        AfxThrowMemoryException();
    ReadFloats(ar, block.get(), count);
    m_block = std::move(block);
    m_count = count;
}

void CInstFloatArray::SaveBinData(CArchive& ar) {
    // A bare count of 0 stands for having no block; LoadBinData returns right after reading it.
    if (!m_block || m_count == 0) {
        ArchiveWriteInt32(ar, 0);
        return;
    }
    ArchiveWriteInt32(ar, m_count);
    WriteFloats(ar, GetBlock());
}

bool CInstFloatArray::TriggerOnLink(int pin) {
    return pin == store::kTriggerOnLinkPin;
}

float CInstFloatArray::R2L_GetFloat(uint32_t, int) {
    return m_elementValue;
}

void CInstFloatArray::L2R_TriggerId(uint32_t id, int pin) {
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    switch (pin) {
        case store::kSizePin:
            Resize();
            break;
        case store::kIndexPin:
            // An index outside the block is still remembered, but nothing is read or sent. With 4
            // elements and index 6 this returns; once the block grows to 8, the next value trigger
            // writes element 6.
            if (!ReadIndex())
                return;
            // R2L_GetFloat returns this copy and never looks at the block, so it must be set
            // before the trigger goes out.
            m_elementValue = m_block[m_index];
            m_outputs[0]->SendTrigger(id);
            break;
        case store::kValuePin:
            WriteElement(id);
            break;
        default:
            break;
    }
}

// A negative size counts as 0; a size that cannot be had changes nothing.
void CInstFloatArray::Resize() {
    const int32_t count = std::max(m_inputs[store::kSizePin]->GetInt(NewTriggerId()), 0);
    if (count == m_count)
        return;
    std::unique_ptr<float[]> block;
    if (count > 0) {
        block = TryAllocateFloats(count);
        if (!block)
            return;
        // The elements both sizes share survive: going from 5 to 3 keeps the first three.
        if (m_block)
            std::memcpy(block.get(), m_block.get(), sizeof(float) * static_cast<size_t>(std::min(count, m_count)));
    }
    // For size 0 the new pointer is null, which drops the block. The index is left as it was,
    // since WriteElement checks it against the current count before each write.
    m_block = std::move(block);
    m_count = count;
}

bool CInstFloatArray::ReadIndex() {
    m_index = std::max(m_inputs[store::kIndexPin]->GetInt(NewTriggerId()), 0);
    return IndexInBlock();
}

// Writes at the index taken by the last index trigger; the index input is not pulled again here.
void CInstFloatArray::WriteElement(uint32_t id) {
    if (!IndexInBlock())
        return;
    const float value = m_inputs[store::kValuePin]->GetFloat(NewTriggerId());
    m_elementValue = value;
    m_block[m_index] = value;
    m_outputs[0]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// CInstFloatArray2

void CInstFloatArray2::LoadBinData(CArchive& ar, short version) {
    // Older records hold no list, so nothing may be read from the archive for them.
    if (version < kStoredListVersion)
        return;
    std::vector<float> loaded;
    ReadFloatList(ar, loaded);
    m_items.insert(m_items.end(), loaded.begin(), loaded.end());
}

void CInstFloatArray2::SaveBinData(CArchive& ar) {
    WriteFloatList(ar, m_items);
}

int32_t CInstFloatArray2::R2L_GetInt(uint32_t, int pin) {
    return pin == list::kSizeOutput ? static_cast<int32_t>(m_items.size()) : 0;
}

CString CInstFloatArray2::R2L_GetString(uint32_t, int) {
    CString text;
    // Each item ends with its own line break, the last one too: 0.5 becomes "0.500000" and a line
    // break.
    for (const float item : m_items)
        text += FormatText("%f\r\n", static_cast<double>(item));
    return text;
}

std::vector<float>* CInstFloatArray2::R2L_GetFloatArray(uint32_t, int) {
    return &m_items;
}

void CInstFloatArray2::L2R_TriggerId(uint32_t id, int pin) {
    const uint32_t send = NextTriggerId(id);
    // Taken before the edit so that the size output fires for a set only when the list grew. With
    // 3 items, setting index 1 leaves the size output silent, while setting index 5 grows the list
    // to 6 and fires it.
    const size_t oldSize = m_items.size();
    switch (pin) {
        case list::kSetPin:
        case list::kInsertPin:
            if (Set(pin == list::kInsertPin))
                Send(send, true, true, m_items.size() != oldSize);
            break;
        case list::kDeletePin:
            if (Delete())
                Send(send, true, true, true);
            break;
        case list::kClearPin:
            m_items.clear();
            Send(send, true, false, true);
            break;
        case list::kLoadPin:
            Load();
            Send(send, true, true, true);
            break;
        default:
            break;
    }
}

// An index past the end grows the list with zeros up to it (a growth that
// cannot be had changes nothing); an insert before the end moves the rest up.
bool CInstFloatArray2::Set(bool insert) {
    // Value and index are pulled at the moment of the edit; triggers on those two inputs do
    // nothing by themselves.
    const float value = m_inputs[list::kValuePin]->GetFloat(NewTriggerId());
    const int32_t index = m_inputs[list::kIndexPin]->GetInt(NewTriggerId());
    // The two growth functions are handed in as the means to make room. A false result reaches
    // L2R_TriggerId, which then sends nothing.
    return SetOrInsertAt(m_items, index, value, insert, TryResizeFloats, TryInsertFloat);
}

bool CInstFloatArray2::Delete() {
    return RemoveAt(m_items, m_inputs[list::kIndexPin]->GetInt(NewTriggerId()));
}

// The input may be this list itself (a link from output 0): assigning a
// list to itself keeps it.
void CInstFloatArray2::Load() {
    std::vector<float>* loaded = m_inputs[list::kLoadPin]->GetFloatArray(NewTriggerId());
    if (!loaded) {
        m_items.clear();
        return;
    }
    // Running out of memory ends in an empty list instead of an exception passing through the
    // trigger chain. The caller fires all three outputs either way.
    try {
        m_items = *loaded;
    } catch (const std::bad_alloc&) {
        m_items.clear();
    }
}

void CInstFloatArray2::Send(uint32_t id, bool items, bool changed, bool size) {
    if (items)
        m_outputs[list::kItemsOutput]->SendTrigger(id);
    if (changed)
        m_outputs[list::kChangedOutput]->SendTrigger(id);
    if (size)
        m_outputs[list::kSizeOutput]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// CInstFloatArrayHistory

void CInstFloatArrayHistory::LoadBinData(CArchive& ar, short) {
    ReadFloatList(ar, m_history);
    m_reversed.clear();
}

void CInstFloatArrayHistory::SaveBinData(CArchive& ar) {
    WriteFloatList(ar, m_history);
}

std::vector<float>* CInstFloatArrayHistory::R2L_GetFloatArray(uint32_t id, int) {
    // Both orders are kept ready, so the switch only picks a pointer and a pull copies nothing.
    return m_inputs[history::kOldestFirstPin]->GetBoolean(id) ? &m_reversed : &m_history;
}

void CInstFloatArrayHistory::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == history::kLengthPin)
        ChangeLength(id);
    else if (pin == history::kAddPin)
        Add(id);
}

// A negative length counts as 0; a length that cannot be had changes nothing.
void CInstFloatArrayHistory::ChangeLength(uint32_t id) {
    const int32_t length = std::max(m_inputs[history::kLengthPin]->GetInt(id), 0);
    const auto size = static_cast<int64_t>(m_history.size());
    if (length > size) {
        if (!TryResizeFloats(m_history, length))
            return;
        RebuildReversed();
        m_outputs[0]->SendTrigger(id);
        return;
    }
    // The newest value is at the front, so shrinking drops the oldest: {3, 2, 1} cut to 2 becomes
    // {3, 2}.
    m_history.resize(static_cast<size_t>(length));
    RebuildReversed();
    // An unchanged length sends nothing.
    if (length < size)
        m_outputs[0]->SendTrigger(NextTriggerId(id));
}

void CInstFloatArrayHistory::Add(uint32_t id) {
    const float value = m_inputs[history::kValuePin]->GetFloat(id);
    if (!m_history.empty()) {
        // The ranges overlap, so the copy runs from the back; a forward copy would smear the first
        // value over the rest. Adding 4 to {3, 2, 1} gives {3, 3, 2} here and {4, 3, 2} after the
        // next line. A history of length 0 takes no value, yet its trigger is still sent.
        std::copy_backward(m_history.begin(), m_history.end() - 1, m_history.end());
        m_history.front() = value;
    }
    RebuildReversed();
    m_outputs[0]->SendTrigger(NextTriggerId(id));
}

// Must run after each edit and before the trigger, as a receiver may pull the reversed order at
// once. If memory runs out the reversed list is empty, while the history itself stays whole.
void CInstFloatArrayHistory::RebuildReversed() {
    try {
        m_reversed.assign(m_history.rbegin(), m_history.rend());
    } catch (const std::bad_alloc&) {
        m_reversed.clear();
    }
}
