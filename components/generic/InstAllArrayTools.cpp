/*
 * Joins, measures and sorts arrays whose type is chosen on the component, using tables of allowed
 * pin types and of retired ids. The join and the sort keep their result in a cache tagged with a
 * pull id and a kind, while the length is computed anew for each pull. The join does its work when
 * a trigger arrives and then lets downstream pulls read the kept array; the sort works on demand.
 * Both rely on the cache taking the pull id before any input is pulled, which is what ends a pull
 * running round a loop.
 */
#include "components/generic/InstAllArrayTools.h"

#include <array>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ConnectorLetters.h"
#include "components/generic/ValueOrder.h"
#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

namespace {

using namespace ConnectorLetters;

// Each row is one allowed combination, the two inputs followed by the output. All three entries
// agree, so Concatenate can pick the kind from input 0 alone.
constexpr std::array<std::array<uint8_t, 3>, 4> kAppendRows = {{
    {T, T, T},
    {FA, FA, FA},
    {IA, IA, IA},
    {SA, SA, SA},
}};

// Input, then output: the output type is the same in every row, whatever is measured.
constexpr std::array<std::array<uint8_t, 2>, 5> kLengthRows = {{
    {T, I},
    {S, I},
    {FA, I},
    {IA, I},
    {SA, I},
}};

constexpr std::array<std::array<uint8_t, 2>, 4> kSortRows = {{
    {T, T},
    {FA, FA},
    {IA, IA},
    {SA, SA},
}};

// Retired ids that stand for one array type each; the constructor passes the table to
// ApplyFixedTypeId with the id it was made from.
constexpr FixedTypeId kAppendFixed[] = {{1010, {FA}, true}, {1011, {SA}, true}, {1012, {IA}, true}};
constexpr FixedTypeId kLengthFixed[] = {{434, {S}, true}};
// Made from a retired id, a sort reads no stored type data.
constexpr FixedTypeId kSortFixed[] = {{147, {FA}, false}, {277, {SA}, false}};

constexpr AllClassIds kAppendIds{1171, kAppendFixed, 22566, 22565};
constexpr AllClassIds kLengthIds{1172, kLengthFixed, 21784, 21783};
constexpr AllClassIds kSortIds{1169, kSortFixed, 20151, 20150};

// The append and length components store type data from this version on.
constexpr short kArrayToolTypesVersion = 152;

// Types that are not arrays, an undecided one included, map to kNone, which makes Concatenate drop
// its result.
AllResultCache::Kind ArrayKindOf(int type) {
    switch (type) {
        case ConnectorType::FloatArray:
            return AllResultCache::kFloats;
        case ConnectorType::IntArray:
            return AllResultCache::kInts;
        case ConnectorType::StringArray:
            return AllResultCache::kTexts;
        default:
            return AllResultCache::kNone;
    }
}

// Guards the typed pulls: an output index out of range, or an output currently set to another
// type, makes them answer null. The range is tested before the pin is touched.
bool IsOutputOfType(const CInst& component, int pin, int type) {
    return pin >= 0 && pin < component.GetOutputCount() && component.m_outputs[pin]->GetType() == type;
}

// Appends what a pull delivered (none counts as empty). A pull that came back
// around a loop may answer the joined array itself, which adds nothing.
template <typename T>
void AppendArray(std::vector<T>& joined, const std::vector<T>* delivered) {
    // The self test is also needed for the insert itself, since a vector must not be given
    // iterators into itself as the source range.
    if (delivered && delivered != &joined)
        joined.insert(joined.end(), delivered->begin(), delivered->end());
}

// The first array is copied before the second input is pulled, so it does not matter if that pull
// changes the vector the first one pointed to. Arrays 1, 2 and 3 give 1, 2, 3 when the first holds
// two elements.
template <typename T, typename Pull>
void Join(std::vector<T>& joined, CConnectorIn& first, CConnectorIn& second, Pull pull) {
    AppendArray(joined, pull(first));
    AppendArray(joined, pull(second));
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstAllArrayAppend

CInstAllArrayAppend::CInstAllArrayAppend(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(kAppendIds.genericId, synth, parent, x, y) {
    // The base already received the generic id, so the original id is used here to apply the type
    // a retired one implies.
    ApplyFixedTypeId(kAppendIds, primitiveId);
}

CInstAllArrayAppend::~CInstAllArrayAppend() = default;

CString CInstAllArrayAppend::GetHelpText() {
    return LoadResourceString(kAppendIds.helpId);
}

CString CInstAllArrayAppend::GetTitle() {
    return LoadResourceString(kAppendIds.titleId);
}

void CInstAllArrayAppend::LoadBinData(CArchive& ar, short version) {
    // Data older than this version holds no types for this component, so the condition keeps the
    // load from taking bytes that belong to something else.
    LoadTypesIf(version >= kArrayToolTypesVersion, ar, version);
}

bool CInstAllArrayAppend::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllArrayAppend::GetTypeCombinations() const {
    return TypeCombinationsOf<kAppendRows>();
}

// The array takes the pull id before the inputs are pulled, so a pull that
// comes back around a loop answers it instead of joining again.
void CInstAllArrayAppend::Concatenate(uint32_t pullId) {
    ArrayComputationLock lock(*this);
    // Without both inputs there is nothing to join, and the earlier result is dropped rather than
    // left to be answered again.
    if (GetInputCount() < 2) {
        m_joined.Release();
        return;
    }
    CConnectorIn& first = *m_inputs[0];
    CConnectorIn& second = *m_inputs[1];
    switch (ArrayKindOf(first.GetType())) {
        case AllResultCache::kFloats:
            // The rebuilt vector is obtained as an argument, so the cache has taken the id and
            // kind before Join makes its first pull.
            Join(m_joined.RebuildFloats(pullId), first, second,
                 [pullId](CConnectorIn& input) { return input.GetFloatArray(pullId); });
            break;
        case AllResultCache::kInts:
            Join(m_joined.RebuildInts(pullId), first, second,
                 [pullId](CConnectorIn& input) { return input.GetIntArray(pullId); });
            break;
        case AllResultCache::kTexts:
            Join(m_joined.RebuildTexts(pullId), first, second,
                 [pullId](CConnectorIn& input) { return input.GetStringArray(pullId); });
            break;
        case AllResultCache::kNone:
            // An untyped component still records the id, though it keeps no array.
            m_joined.SetPullId(pullId);
            m_joined.Release();
            break;
    }
}

// A trigger builds the array; a pull of the kept kind rebuilds it only for a
// new id that is not the last trigger's and arrives inside a fan-out. Every
// other pull answers what the last join built.
void CInstAllArrayAppend::Refresh(uint32_t pullId, AllResultCache::Kind kind) {
    // A kept array of another kind cannot serve this pull, so the join runs whatever the id or
    // trigger state.
    if (m_joined.GetKind() != kind) {
        Concatenate(pullId);
        return;
    }
    // A repeated pull with the same id, such as from a second receiver, gets the kept array.
    if (m_joined.GetPullId() == static_cast<int32_t>(pullId))
        return;
    // Suppose a trigger with id 7 has just joined the arrays and sent on the next id. Receivers
    // pull with that next id, which equals m_lastTriggerId, so the array is not joined twice; the
    // cache merely adopts the id.
    if (static_cast<int32_t>(pullId) != m_lastTriggerId && InTriggerFanOut())
        Concatenate(pullId);
    else
        m_joined.SetPullId(pullId);
}

std::vector<float>* CInstAllArrayAppend::R2L_GetFloatArray(uint32_t id, int pin) {
    if (!IsOutputOfType(*this, pin, ConnectorType::FloatArray))
        return nullptr;
    // Concatenate takes the same lock again while this one is held, so the lock has to allow
    // nesting.
    ArrayComputationLock lock(*this);
    Refresh(id, AllResultCache::kFloats);
    return m_joined.GetFloats();
}

std::vector<int32_t>* CInstAllArrayAppend::R2L_GetIntArray(uint32_t id, int pin) {
    if (!IsOutputOfType(*this, pin, ConnectorType::IntArray))
        return nullptr;
    ArrayComputationLock lock(*this);
    Refresh(id, AllResultCache::kInts);
    return m_joined.GetInts();
}

std::vector<CString>* CInstAllArrayAppend::R2L_GetStringArray(uint32_t id, int pin) {
    if (!IsOutputOfType(*this, pin, ConnectorType::StringArray))
        return nullptr;
    ArrayComputationLock lock(*this);
    Refresh(id, AllResultCache::kTexts);
    return m_joined.GetTexts();
}

void CInstAllArrayAppend::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    // The join comes first so that receivers reading during SendTrigger find the new contents.
    Concatenate(id);
    const uint32_t next = NextTriggerId(id);
    // Must be set before sending: Refresh compares the receivers' pull id with it to recognise
    // pulls caused by this trigger.
    m_lastTriggerId = static_cast<int32_t>(next);
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(next);
}

// ---------------------------------------------------------------------------
// CInstAllLength

CInstAllLength::CInstAllLength(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(kLengthIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kLengthIds, primitiveId);
}

CInstAllLength::~CInstAllLength() = default;

CString CInstAllLength::GetHelpText() {
    return LoadResourceString(kLengthIds.helpId);
}

CString CInstAllLength::GetTitle() {
    return LoadResourceString(kLengthIds.titleId);
}

void CInstAllLength::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(version >= kArrayToolTypesVersion, ar, version);
}

bool CInstAllLength::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllLength::GetTypeCombinations() const {
    return TypeCombinationsOf<kLengthRows>();
}

namespace {

// An input that delivers no array counts as length 0.
template <typename T>
int32_t LengthOf(const std::vector<T>* values) {
    return values ? static_cast<int32_t>(values->size()) : 0;
}

}  // namespace

int32_t CInstAllLength::R2L_GetInt(uint32_t id, int) {
    if (GetInputCount() == 0)
        return 0;
    CConnectorIn& input = *m_inputs[0];
    // The input's current type selects which pull is made. An undecided input is not pulled at all
    // and gives 0.
    switch (input.GetType()) {
        case ConnectorType::String:
            // For text this is the CString length without the terminator, so "abc" gives 3.
            return input.GetString(id).GetLength();
        case ConnectorType::FloatArray:
            return LengthOf(input.GetFloatArray(id));
        case ConnectorType::IntArray:
            return LengthOf(input.GetIntArray(id));
        case ConnectorType::StringArray:
            return LengthOf(input.GetStringArray(id));
        default:
            return 0;
    }
}

// Nothing is measured here; a receiver that wants the new length pulls it through R2L_GetInt.
void CInstAllLength::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

// ---------------------------------------------------------------------------
// CInstAllSort

CInstAllSort::CInstAllSort(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(kSortIds.genericId, synth, parent, x, y), m_readsBaseData(ApplyFixedTypeId(kSortIds, primitiveId)) {}

CInstAllSort::~CInstAllSort() = default;

CString CInstAllSort::GetHelpText() {
    return LoadResourceString(kSortIds.helpId);
}

CString CInstAllSort::GetTitle() {
    return LoadResourceString(kSortIds.titleId);
}

void CInstAllSort::LoadBinData(CArchive& ar, short version) {
    // Unlike the append and length components, the condition is the id the component was made from
    // and not the version, so the flag has to be set by the constructor before loading.
    LoadTypesIf(m_readsBaseData, ar, version);
}

bool CInstAllSort::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllSort::GetTypeCombinations() const {
    return TypeCombinationsOf<kSortRows>();
}

namespace {

// A sorted copy of what input 0 delivered; empty when it delivered nothing.
// A pull that came back around a loop answers the emptied array itself.
template <typename T, typename SortArray>
void SortCopy(std::vector<T>& sorted, const std::vector<T>* values, SortArray sort) {
    // Returning early leaves the vector as RebuildFloats, RebuildInts or RebuildTexts handed it
    // over, which is empty. The self test also keeps assign from reading the vector it is
    // overwriting.
    if (!values || values == &sorted)
        return;
    // Sorting a copy leaves the array owned by the upstream component in its own order.
    sorted.assign(values->begin(), values->end());
    sort(sorted);
}

}  // namespace

// The sorted array takes the pull id before input 0 is pulled, so a pull
// that comes back around a loop answers it instead of sorting again.
std::vector<float>* CInstAllSort::R2L_GetFloatArray(uint32_t id, int pin) {
    // A missing input gives null, whereas an input that delivers nothing gives an empty array.
    if (!IsOutputOfType(*this, pin, ConnectorType::FloatArray) || GetInputCount() == 0)
        return nullptr;
    ArrayComputationLock lock(*this);
    // One sort serves all pulls with the same id and kind. A new id always sorts again, even if
    // the input has not changed.
    if (!m_sorted.Answers(id, AllResultCache::kFloats)) {
        std::vector<float>& sorted = m_sorted.RebuildFloats(id);
        SortCopy(sorted, m_inputs[0]->GetFloatArray(id), SortFloats);
    }
    return m_sorted.GetFloats();
}

std::vector<int32_t>* CInstAllSort::R2L_GetIntArray(uint32_t id, int pin) {
    if (!IsOutputOfType(*this, pin, ConnectorType::IntArray) || GetInputCount() == 0)
        return nullptr;
    ArrayComputationLock lock(*this);
    if (!m_sorted.Answers(id, AllResultCache::kInts)) {
        // Taking the vector first marks the cache with this id, so the order of this line and the
        // pull below must stay.
        std::vector<int32_t>& sorted = m_sorted.RebuildInts(id);
        SortCopy(sorted, m_inputs[0]->GetIntArray(id), SortInts);
    }
    return m_sorted.GetInts();
}

std::vector<CString>* CInstAllSort::R2L_GetStringArray(uint32_t id, int pin) {
    if (!IsOutputOfType(*this, pin, ConnectorType::StringArray) || GetInputCount() == 0)
        return nullptr;
    ArrayComputationLock lock(*this);
    // The kind is part of the test, so a cache still holding numbers under the same id is not
    // mistaken for texts.
    if (!m_sorted.Answers(id, AllResultCache::kTexts)) {
        std::vector<CString>& sorted = m_sorted.RebuildTexts(id);
        SortCopy(sorted, m_inputs[0]->GetStringArray(id), SortTexts);
    }
    return m_sorted.GetTexts();
}

// The trigger does no sorting; the next pull with a new id does it.
void CInstAllSort::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
