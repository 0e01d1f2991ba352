/*
 * Keeps an editable list of texts and converts between such lists and single texts.
 * CInstStringArray owns its list and changes it only on triggers or on loading; CInstStringGetAt
 * likewise holds one element between triggers. The find, split, join and cut components compute at
 * each pull instead, and those that answer with an array rebuild a member list under the stream
 * lock and return its address. The algorithms are free functions on plain lists, so they need no
 * component or links.
 */
#include "components/values/InstTextArrays.h"

#include <algorithm>
#include <optional>

#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "components/values/ForwardTrigger.h"
#include "components/values/IndexedEdits.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

// Records with a lower version carry no items, and loading one reads nothing from the archive.
constexpr short kStoredItemsVersion = 70;
// Records with a lower version carry no element, so CInstStringGetAt has to fetch it again from
// its inputs.
constexpr short kStoredElementVersion = 94;

namespace store {
// The two namespaces keep apart enums that share a type name and the name of the index pin.
enum TextArraysPin : int {
    kTextArraysValuePin = 0,
    kTextArraysIndexPin = 1,
    kSetPin = 2,
    kClearPin = 3,
    kLoadPin = 4,
    kInsertPin = 5,
    kRemovePin = 6,
};
enum TextArraysOutput : int {
    kItemsOutput = 0,
    kChangedOutput = 1,
    kCountOutput = 2,
};
}  // namespace store

namespace reader {
enum TextArraysPin : int {
    kArrayPin = 0,
    kTextArraysIndexPin = 1,
    kGetPin = 2,
};
}  // namespace reader

// Array answers are built under the stream lock, so code that holds it never
// sees one half-built.
class ArrayAnswerLock {
public:
    // A component without a synth goes unlocked; the optional is what lets the guard be left out.
    // The lock is held until the answering method returns.
    explicit ArrayAnswerLock(CInst& component) {
        if (component.GetSynth())
            m_guard.emplace();
    }

private:
    std::optional<StreamLockGuard> m_guard;
};

bool EqualFolded(std::string_view left, std::string_view right) {
    // The form with both end iterators also compares lengths, so "abc" does not equal "ABCD" and
    // neither view is read past its end.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return AsciiToUpper(a) == AsciiToUpper(b); });
}

// Adds to parts without clearing it. "abcdefg" with length 3 gives "abc", "def" and "g".
void AppendChunks(const CString& part, int32_t chunkLength, TextList& parts) {
    const int length = part.GetLength();
    // A length below 1 means no cutting, and it must not reach the loop, whose step would then not
    // advance. An empty part also ends here and adds one empty text.
    if (chunkLength < 1 || chunkLength >= length) {
        parts.push_back(part);
        return;
    }
    for (int start = 0; start < length; start += chunkLength)
        parts.push_back(part.Mid(start, chunkLength));
}

}  // namespace

// ---------------------------------------------------------------------------
// The converters' algorithms

int32_t FindInTexts(const TextList& items, const CString& sought, bool caseSensitive, bool fromEnd) {
    auto equal = [&](const CString& item) {
        return caseSensitive ? item == sought : EqualFolded(item.View(), sought.View());
    };
    if (fromEnd) {
        const auto found = std::find_if(items.rbegin(), items.rend(), equal);
        // Turns the reverse position into a forward index: in a list of 3 a match on the last item
        // gives 3 - 0 - 1 = 2.
        return found == items.rend() ? -1 : static_cast<int32_t>(items.rend() - found - 1);
    }
    const auto found = std::find_if(items.begin(), items.end(), equal);
    return found == items.end() ? -1 : static_cast<int32_t>(found - items.begin());
}

void TextsHead(const TextList& items, int32_t index, TextList& head) {
    // A negative index becomes 0 before the cast, which would otherwise make it huge. For 5 items,
    // index 2 gives items 0 and 1, index -1 none and index 9 all five.
    const size_t end = std::min(static_cast<size_t>(std::max(index, 0)), items.size());
    head.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(end));
}

void TextsTail(const TextList& items, int32_t index, TextList& tail) {
    // Clamped just as in TextsHead, so head and tail for one index always make up the whole list:
    // index 2 of 5 leaves items 2 to 4 here.
    const size_t start = std::min(static_cast<size_t>(std::max(index, 0)), items.size());
    tail.assign(items.begin() + static_cast<std::ptrdiff_t>(start), items.end());
}

// The separator is applied first and each piece is then cut on its own, so a chunk never spans two
// pieces. "abcd,ef" with "," and length 3 gives "abc", "d" and "ef". With an empty separator the
// whole text is the only piece.
void CutText(const CString& text, const CString& separator, int32_t chunkLength, TextList& parts) {
    if (separator.IsEmpty()) {
        AppendChunks(text, chunkLength, parts);
        return;
    }
    TextList pieces;
    SplitString(text, pieces, separator, false, false);
    for (const CString& piece : pieces)
        AppendChunks(piece, chunkLength, parts);
}

// ---------------------------------------------------------------------------
// CInstStringArray

CString CInstStringArray::GetHelpText() {
    return LoadResourceString(25547);
}

CString CInstStringArray::GetTitle() {
    return LoadResourceString(25546);
}

void CInstStringArray::LoadBinData(CArchive& ar, short version) {
    if (version >= kStoredItemsVersion)
        ReadTextList(ar, m_items);
}

void CInstStringArray::SaveBinData(CArchive& ar) {
    WriteTextList(ar, m_items);
}

bool CInstStringArray::TriggerOnLink(int pin) {
    return pin == store::kLoadPin;
}

int32_t CInstStringArray::R2L_GetInt(uint32_t, int pin) {
    return pin == store::kCountOutput ? static_cast<int32_t>(m_items.size()) : 0;
}

// All items run together with nothing between them, whichever output is asked.
CString CInstStringArray::R2L_GetString(uint32_t, int) {
    CString text;
    JoinStrings(m_items, text, CString(), false);
    return text;
}

std::vector<CString>* CInstStringArray::R2L_GetStringArray(uint32_t, int) {
    // The live list, not a copy: a receiver that keeps the pointer sees later edits, and must not
    // keep references to items across them.
    return &m_items;
}

void CInstStringArray::L2R_TriggerId(uint32_t id, int pin) {
    // Lets a set tell whether it grew the list. In a list of 3, setting index 1 leaves the count
    // output silent, while setting index 5 makes 6 items and triggers it as well.
    const size_t before = m_items.size();
    switch (pin) {
        case store::kSetPin:
        case store::kInsertPin:
            if (Set(pin == store::kInsertPin))
                Send(id, true, true, m_items.size() != before);
            break;
        case store::kClearPin:
            m_items.clear();
            // The changed output stays silent on a clear, and the other two are triggered even if
            // the list was already empty.
            Send(id, true, false, true);
            break;
        case store::kLoadPin:
            Load();
            Send(id, true, true, true);
            break;
        case store::kRemovePin:
            // A removal that fails sends nothing, so receivers are not made to pull an unchanged
            // list.
            if (Remove())
                Send(id, true, true, true);
            break;
        default:
            break;
    }
}

// An index past the end grows the list with empty texts up to it; a growth
// that cannot be had changes nothing.
bool CInstStringArray::Set(bool insert) {
    // Value and index are pulled under new ids, not under the id of the trigger that caused the
    // edit.
    CString value = m_inputs[store::kTextArraysValuePin]->GetString(NewTriggerId());
    const int32_t index = m_inputs[store::kTextArraysIndexPin]->GetInt(NewTriggerId());
    // The two helpers passed in do the growing and inserting; a false result reaches the caller,
    // which then sends no trigger.
    return SetOrInsertAt(m_items, index, std::move(value), insert, TryGrowTexts, TryInsertText);
}

bool CInstStringArray::Remove() {
    return RemoveAt(m_items, m_inputs[store::kTextArraysIndexPin]->GetInt(NewTriggerId()));
}

// The input may be this list itself (a link from output 0).
void CInstStringArray::Load() {
    const TextList* loaded = m_inputs[store::kLoadPin]->GetStringArray(NewTriggerId());
    // The copy goes into a separate list, so the source stays whole while it is read even if it is
    // m_items. Without an array at the input nothing is copied.
    RebuildTexts(m_items, [loaded](TextList& fresh) {
        if (loaded)
            fresh = *loaded;
    });
}

void CInstStringArray::Send(uint32_t id, bool items, bool changed, bool count) {
    // One id serves all outputs of an edit, which are triggered in the order items, changed,
    // count.
    const uint32_t send = NextTriggerId(id);
    if (items)
        m_outputs[store::kItemsOutput]->SendTrigger(send);
    if (changed)
        m_outputs[store::kChangedOutput]->SendTrigger(send);
    if (count)
        m_outputs[store::kCountOutput]->SendTrigger(send);
}

// ---------------------------------------------------------------------------
// CInstStringGetAt

CString CInstStringGetAt::GetHelpText() {
    return LoadResourceString(25561);
}

CString CInstStringGetAt::GetTitle() {
    return LoadResourceString(25560);
}

void CInstStringGetAt::LoadBinData(CArchive& ar, short version) {
    if (version >= kStoredElementVersion) {
        ArchiveReadString(ar, m_element);
        return;
    }
    // The inputs are not pulled while the archive is being read; the queued OnInit does it later
    // through Update.
    m_recompute = true;
    QueueInitAfterLoad();
}

void CInstStringGetAt::SaveBinData(CArchive& ar) {
    ArchiveWriteString(ar, m_element);
}

void CInstStringGetAt::OnInit() {
    if (m_recompute)
        Update();
}

CString CInstStringGetAt::R2L_GetString(uint32_t, int) {
    // The element as last fetched: changes to the array or the index show only after the next get
    // trigger.
    return m_element;
}

void CInstStringGetAt::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != reader::kGetPin)
        return;
    // Must come before the triggers, because receivers pull m_element, which would still hold the
    // previous text.
    Update();
    const uint32_t send = NextTriggerId(id);
    m_outputs[0]->SendTrigger(send);
    m_outputs[1]->SendTrigger(send);
}

void CInstStringGetAt::Update() {
    // Emptied first, so a missing array or an index outside it leaves an empty text and not the
    // element fetched before.
    m_element.Empty();
    const TextList* items = m_inputs[reader::kArrayPin]->GetStringArray(NewTriggerId());
    const int32_t index = m_inputs[reader::kTextArraysIndexPin]->GetInt(NewTriggerId());
    // The sign is tested before the cast, since a negative index would turn into a large unsigned
    // one. The text is assigned to a member, so the element outlasts later edits of the array.
    if (items && index >= 0 && static_cast<size_t>(index) < items->size())
        m_element = (*items)[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------
// CInstStringArrayFind

CString CInstStringArrayFind::GetHelpText() {
    return LoadResourceString(25549);
}

CString CInstStringArrayFind::GetTitle() {
    return LoadResourceString(25548);
}

int32_t CInstStringArrayFind::R2L_GetInt(uint32_t id, int) {
    const TextList* items = m_inputs[0]->GetStringArray(id);
    const CString sought = m_inputs[1]->GetString(id);
    const bool caseSensitive = m_inputs[2]->GetBoolean(id);
    const bool fromEnd = m_inputs[3]->GetBoolean(id);
    // A missing array gives the same -1 as a text that is not found.
    return items ? FindInTexts(*items, sought, caseSensitive, fromEnd) : -1;
}

void CInstStringArrayFind::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

// ---------------------------------------------------------------------------
// CInstStringArraySplit

CString CInstStringArraySplit::GetHelpText() {
    return LoadResourceString(25551);
}

CString CInstStringArraySplit::GetTitle() {
    return LoadResourceString(25550);
}

std::vector<CString>* CInstStringArraySplit::R2L_GetStringArray(uint32_t id, int pin) {
    // Taken before the inputs are pulled, so the upstream array is also fetched and read under the
    // lock.
    ArrayAnswerLock lock(*this);
    const TextList* items = m_inputs[0]->GetStringArray(id);
    const int32_t index = m_inputs[1]->GetInt(id);
    if (!items)
        return nullptr;
    if (pin == 0) {
        // Head and tail have a list each, so pulling one output leaves the array handed out by the
        // other intact. The next pull of the same output rebuilds its list.
        RebuildTexts(m_head, [&](TextList& head) { TextsHead(*items, index, head); });
        return &m_head;
    }
    RebuildTexts(m_tail, [&](TextList& tail) { TextsTail(*items, index, tail); });
    return &m_tail;
}

void CInstStringArraySplit::L2R_TriggerId(uint32_t id, int) {
    const uint32_t send = NextTriggerId(id);
    m_outputs[0]->SendTrigger(send);
    m_outputs[1]->SendTrigger(send);
}

// ---------------------------------------------------------------------------
// CInstStringArrayToString, CInstStringArrayToString2

CString CInstStringArrayToString::GetHelpText() {
    return LoadResourceString(25553);
}

CString CInstStringArrayToString::GetTitle() {
    return LoadResourceString(25552);
}

CString CInstStringArrayToString::R2L_GetString(uint32_t id, int) {
    CString text;
    // A missing array gives an empty text, as an empty array does.
    if (const TextList* items = m_inputs[0]->GetStringArray(id))
        JoinStrings(*items, text, CString(), false);
    return text;
}

void CInstStringArrayToString::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

CString CInstStringArrayToString2::GetHelpText() {
    return LoadResourceString(25555);
}

CString CInstStringArrayToString2::GetTitle() {
    return LoadResourceString(25554);
}

CString CInstStringArrayToString2::R2L_GetString(uint32_t id, int) {
    // The separator is pulled even if there is no array to join.
    const TextList* items = m_inputs[0]->GetStringArray(id);
    const CString separator = m_inputs[1]->GetString(id);
    CString text;
    if (items)
        JoinStrings(*items, text, separator, false);
    return text;
}

void CInstStringArrayToString2::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

// ---------------------------------------------------------------------------
// CInstStringToStringArray, CInstStringToStringArray2

CString CInstStringToStringArray::GetHelpText() {
    return LoadResourceString(25578);
}

CString CInstStringToStringArray::GetTitle() {
    return LoadResourceString(25577);
}

std::vector<CString>* CInstStringToStringArray::R2L_GetStringArray(uint32_t id, int) {
    ArrayAnswerLock lock(*this);
    const CString text = m_inputs[0]->GetString(id);
    // One text per byte: "abc" gives "a", "b" and "c", and an empty text gives no items. A
    // character encoded in several bytes is spread over as many items.
    RebuildTexts(m_result, [&text](TextList& bytes) {
        bytes.reserve(static_cast<size_t>(text.GetLength()));
        for (const char byte : text.View())
            bytes.emplace_back(byte);
    });
    return &m_result;
}

void CInstStringToStringArray::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

CString CInstStringToStringArray2::GetHelpText() {
    return LoadResourceString(25580);
}

CString CInstStringToStringArray2::GetTitle() {
    return LoadResourceString(25579);
}

std::vector<CString>* CInstStringToStringArray2::R2L_GetStringArray(uint32_t id, int) {
    ArrayAnswerLock lock(*this);
    const CString text = m_inputs[0]->GetString(id);
    const CString separator = m_inputs[1]->GetString(id);
    const int32_t chunkLength = m_inputs[2]->GetInt(id);
    // The result is rebuilt at every pull. "abcde" with no separator and length 2 gives "ab", "cd"
    // and "e"; with length 0 it stays one item.
    RebuildTexts(m_result, [&](TextList& parts) { CutText(text, separator, chunkLength, parts); });
    return &m_result;
}

void CInstStringToStringArray2::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
