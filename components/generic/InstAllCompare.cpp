/*
 * Compares two inputs of one type, or watches one input for a change. For a comparison the
 * constructor turns the primitive id into a generic one, which later selects the relation
 * CompareInputs applies to freshly pulled values. For change detection an arriving trigger has
 * m_holder compare the input with the kept value and goes on only if they differ. A retype
 * refreshes that kept value as well, and saving appends it to the base record.
 */
#include "components/generic/InstAllCompare.h"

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

// The output is Boolean in every row, also while the inputs are undecided.
constexpr std::array<std::array<uint8_t, 3>, 8> kCompareRows = {{
    {T, T, B},
    {F, F, B},
    {I, I, B},
    {S, S, B},
    {B, B, B},
    {FA, FA, B},
    {IA, IA, B},
    {SA, SA, B},
}};

// C and A appear here but not in the comparison rows. Each row repeats one type, so the output has
// the type of the input.
constexpr std::array<std::array<uint8_t, 2>, 10> kChangedRows = {{
    {T, T},
    {F, F},
    {I, I},
    {S, S},
    {B, B},
    {C, C},
    {A, A},
    {FA, FA},
    {IA, IA},
    {SA, SA},
}};

// Each relation has its generic id; the retired ids fix input 0.
constexpr FixedTypeId kEqualFixed[] = {{95, {I}, true}, {313, {F}, true}, {314, {S}, true}};
// Only input 0 is listed; input 1 gets the same type from the row chosen in a later resolve.
constexpr FixedTypeId kLessFixed[] = {{208, {F}, true}, {309, {I}, true}};
constexpr FixedTypeId kLessOrEqualFixed[] = {{310, {I}, true}, {315, {F}, true}};
constexpr FixedTypeId kGreaterFixed[] = {{311, {I}, true}, {316, {F}, true}};
constexpr FixedTypeId kGreaterOrEqualFixed[] = {{312, {I}, true}, {317, {F}, true}};

// Title ids are the relation's word; the common word follows it.
constexpr AllClassIds kRelationIds[] = {
    {1048, kEqualFixed, 20087, 20097},
    {1049, kLessFixed, 20090, 20095},
    {1050, kLessOrEqualFixed, 20088, 20093},
    {1051, kGreaterFixed, 20091, 20096},
    {1052, kGreaterOrEqualFixed, 20089, 20094},
};
constexpr unsigned kCompareWordId = 20092;

// With no fixed-type ids, ApplyFixedTypeId finds no entry and sets no pin.
constexpr AllClassIds kChangedIds{1058, {}, 20085, 20086};

// Accepts a generic id or one of its fixed-type ids: 309 is found in kLessFixed and so gives the
// entry of 1049. An unknown id is treated as equal, the same fallback that GetRelation has.
const AllClassIds& RelationIdsOf(int primitiveId) {
    for (const AllClassIds& ids : kRelationIds) {
        if (ids.genericId == primitiveId || ids.Find(primitiveId))
            return ids;
    }
    return kRelationIds[0];
}

using Relation = CInstAllCompare::Relation;

// The test for single values. A comparison with a NaN is false for each of the five relations, so
// a single NaN does not hold, unlike a NaN in an array under an ordered relation.
template <typename T>
bool Holds(Relation relation, const T& a, const T& b) {
    switch (relation) {
        case Relation::kEqual:
            return a == b;
        case Relation::kLess:
            return a < b;
        case Relation::kLessOrEqual:
            return a <= b;
        case Relation::kGreater:
            return a > b;
        case Relation::kGreaterOrEqual:
            return a >= b;
    }
    return false;
}

// The negation of the opposite relation, so that an ordered relation never
// fails on a pair holding a NaN; equal fails on every unequal pair.
template <typename T>
bool PairFails(Relation relation, const T& a, const T& b) {
    // Less on the pair NaN and 1 asks NaN >= 1, which is false, so the pair does not fail. Equal
    // asks !(NaN == 1), which is true, so it does.
    switch (relation) {
        case Relation::kEqual:
            return !(a == b);
        case Relation::kLess:
            return a >= b;
        case Relation::kLessOrEqual:
            return a > b;
        case Relation::kGreater:
            return b >= a;
        case Relation::kGreaterOrEqual:
            return b > a;
    }
    return true;
}

// The relation must hold index by index: {1, 5} is not less than {2, 4}, because 5 >= 4 fails. Two
// empty arrays hold under each relation, less included, since there is no pair to fail. A null
// array or a difference in length gives false.
template <typename T, typename Fails>
bool EveryPairHolds(const std::vector<T>* a, const std::vector<T>* b, Fails fails) {
    if (!a || !b || a->size() != b->size())
        return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
        if (fails((*a)[i], (*b)[i]))
            return false;
    }
    return true;
}

// Texts by the sign of their ordinal comparison, against 0.
bool TextHolds(Relation relation, const CString& a, const CString& b) {
    // Only the sign counts: for A less than B the ordinal result is below 0, and Holds then tests
    // that number against 0.
    return Holds(relation, CompareOrdinal(a, b), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstAllCompare

CInstAllCompare::CInstAllCompare(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(RelationIdsOf(primitiveId).genericId, synth, parent, x, y) {
    // The base was given the generic id, so the id passed in is looked up again here to fix input
    // 0. Id 313 becomes 1048 with input 0 fixed to Float.
    ApplyFixedTypeId(RelationIdsOf(primitiveId), primitiveId);
}

CInstAllCompare::~CInstAllCompare() = default;

// Needs no case for the fixed-type ids, because the constructor has already replaced them by
// generic ones; 1048 takes the default.
CInstAllCompare::Relation CInstAllCompare::GetRelation() const {
    switch (GetPrimitiveId()) {
        case 1049:
            return Relation::kLess;
        case 1050:
            return Relation::kLessOrEqual;
        case 1051:
            return Relation::kGreater;
        case 1052:
            return Relation::kGreaterOrEqual;
        default:
            return Relation::kEqual;
    }
}

CString CInstAllCompare::GetHelpText() {
    return LoadResourceString(RelationIdsOf(GetPrimitiveId()).helpId);
}

CString CInstAllCompare::GetTitle() {
    const CString word = LoadResourceString(RelationIdsOf(GetPrimitiveId()).titleId);
    const CString common = LoadResourceString(kCompareWordId);
    // If one of the texts is missing, the other stands alone without a stray space.
    if (word.IsEmpty() || common.IsEmpty())
        return word + common;
    return word + " " + common;
}

void CInstAllCompare::LoadBinData(CArchive& ar, short version) {
    // The base expects type lists from version 148 on. Passing 147 for versions 148 to 151 makes
    // it read one flag and one type instead, so 152 is the first version whose lists are read
    // here.
    CInstAllBase::LoadBinData(ar, version >= 148 && version <= 151 ? 147 : version);
}

bool CInstAllCompare::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllCompare::GetTypeCombinations() const {
    return TypeCombinationsOf<kCompareRows>();
}

bool CInstAllCompare::R2L_GetBoolean(uint32_t id, int) {
    // Both inputs must exist before CompareInputs takes them by index.
    return GetInputCount() >= 2 && CompareInputs(id);
}

bool CInstAllCompare::CompareInputs(uint32_t id) {
    CConnectorIn& a = *m_inputs[0];
    CConnectorIn& b = *m_inputs[1];
    const Relation relation = GetRelation();
    // The rows give both inputs the same type, so looking at input 0 is enough. The second value
    // goes into a local first, because C++ leaves open the order in which the arguments of a call
    // are evaluated.
    switch (a.GetType()) {
        case ConnectorType::Float: {
            const float second = b.GetFloat(id);
            return Holds(relation, a.GetFloat(id), second);
        }
        case ConnectorType::Int: {
            const int32_t second = b.GetInt(id);
            return Holds(relation, a.GetInt(id), second);
        }
        case ConnectorType::Boolean: {
            const bool second = b.GetBoolean(id);
            return Holds(relation, a.GetBoolean(id), second);
        }
        case ConnectorType::String: {
            const CString second = b.GetString(id);
            return TextHolds(relation, a.GetString(id), second);
        }
        case ConnectorType::FloatArray: {
            // Arrays are compared through the pointers the pulls return, without a copy. Either
            // may be null, which EveryPairHolds answers with false.
            const std::vector<float>* second = b.GetFloatArray(id);
            return EveryPairHolds(a.GetFloatArray(id), second,
                                  [relation](float x, float y) { return PairFails(relation, x, y); });
        }
        case ConnectorType::IntArray: {
            const std::vector<int32_t>* second = b.GetIntArray(id);
            return EveryPairHolds(a.GetIntArray(id), second,
                                  [relation](int32_t x, int32_t y) { return PairFails(relation, x, y); });
        }
        case ConnectorType::StringArray: {
            const std::vector<CString>* second = b.GetStringArray(id);
            return EveryPairHolds(a.GetStringArray(id), second, [relation](const CString& x, const CString& y) {
                return PairFails(relation, CompareOrdinal(x, y), 0);
            });
        }
        // Undecided inputs compare as false, without being pulled.
        default:
            return false;
    }
}

// Nothing is compared here; the result is worked out when the output is pulled.
void CInstAllCompare::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

// ---------------------------------------------------------------------------
// CInstAllChanged

namespace {

// The kept value is stored from this version on.
constexpr short kKeptValueVersion = 132;

}  // namespace

CInstAllChanged::CInstAllChanged(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllHeldValue(kChangedIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kChangedIds, primitiveId);
}

CInstAllChanged::~CInstAllChanged() = default;

CString CInstAllChanged::GetHelpText() {
    return LoadResourceString(kChangedIds.helpId);
}

CString CInstAllChanged::GetTitle() {
    return LoadResourceString(kChangedIds.titleId);
}

bool CInstAllChanged::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllChanged::GetTypeCombinations() const {
    return TypeCombinationsOf<kChangedRows>();
}

bool CInstAllChanged::DetectChange(uint32_t id) {
    return GetInputCount() > 0 && m_holder.TakeIfChanged(*m_inputs[0], id);
}

// The answer is dropped because only the effect on the kept value matters: the next trigger then
// compares against a value of the new type.
void CInstAllChanged::OnPinTypesChanged(uint32_t id) {
    DetectChange(id);
}

// No repeated-id guard: a second arrival of an id finds the value unchanged.
void CInstAllChanged::L2R_TriggerId(uint32_t id, int) {
    // DetectChange is evaluated first, so the kept value moves along even when there is no output
    // to trigger.
    if (!DetectChange(id) || GetOutputCount() == 0)
        return;
    m_outputs[0]->SendTrigger(NextTriggerId(id));
}

void CInstAllChanged::LoadBinData(CArchive& ar, short version) {
    // Versions 148 and 149 are read as 147, in the layout of one flag and one type. Since 147 is
    // still at least 132, their kept value is read too.
    const short passedOn = version == 148 || version == 149 ? 147 : version;
    CInstAllBase::LoadBinData(ar, passedOn);
    // Must follow the base load, because the kept value is read by the type of the input and that
    // type is settled only there.
    if (passedOn >= kKeptValueVersion && GetInputCount() > 0)
        m_holder.Load(ar, m_inputs[0]->GetType());
}

void CInstAllChanged::SaveBinData(CArchive& ar) {
    CInstAllBase::SaveBinData(ar);
    // The input test matches the one in LoadBinData; if they differed, whatever follows in the
    // archive would be read from the wrong place.
    if (GetInputCount() > 0)
        m_holder.Save(ar, m_inputs[0]->GetType());
}
