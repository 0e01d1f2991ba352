/*
 * Adds up the array at input 0 and answers the total as a float or an integer. Both pulls share
 * one total and one pull id, so the first pull with a new id reads the input and later pulls with
 * that id answer what it left. Triggers go to ForwardTriggerOnce and leave the total alone.
 */
#include "components/generic/InstAllSum.h"

#include <array>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ConnectorLetters.h"
#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "platform/crt/Arithmetic.h"
#include "platform/win/StringTable.h"

namespace {

using namespace ConnectorLetters;

constexpr std::array<std::array<uint8_t, 2>, 3> kSumRows = {{
    {T, T},
    {FA, F},
    {IA, I},
}};

constexpr FixedTypeId kSumFixed[] = {
    {148, {FA}, false},
};

constexpr AllClassIds kSumIds{1168, kSumFixed, 20149, 20148};

}  // namespace

// The base gets the generic id whatever primitiveId is; primitiveId goes only to ApplyFixedTypeId,
// whose result LoadBinData needs later.
CInstAllSum::CInstAllSum(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(kSumIds.genericId, synth, parent, x, y), m_loadTypes(ApplyFixedTypeId(kSumIds, primitiveId)) {}

CInstAllSum::~CInstAllSum() = default;

CString CInstAllSum::GetHelpText() {
    return LoadResourceString(kSumIds.helpId);
}

CString CInstAllSum::GetTitle() {
    return LoadResourceString(kSumIds.titleId);
}

void CInstAllSum::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(m_loadTypes, ar, version);
}

bool CInstAllSum::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllSum::GetTypeCombinations() const {
    return TypeCombinationsOf<kSumRows>();
}

float CInstAllSum::R2L_GetFloat(uint32_t id, int) {
    if (GetInputCount() == 0)
        return 0.0f;
    ArrayComputationLock lock(*this);
    if (m_pullId == static_cast<int32_t>(id))
        return m_sum;
    // The id is taken even when the input then gives no array, so repeated pulls with it answer 0
    // without asking again.
    m_pullId = static_cast<int32_t>(id);
    m_sum = 0.0f;
    if (const std::vector<float>* values = m_inputs[0]->GetFloatArray(id)) {
        for (const float value : *values)
            m_sum += value;
    }
    return m_sum;
}

// Exact only while every element and partial sum stays within 2^24; a total
// outside the int32 range gives the most negative integer.
int32_t CInstAllSum::R2L_GetInt(uint32_t id, int) {
    if (GetInputCount() == 0)
        return 0;
    ArrayComputationLock lock(*this);
    if (m_pullId != static_cast<int32_t>(id)) {
        m_pullId = static_cast<int32_t>(id);
        m_sum = 0.0f;
        // Adding in float rounds: the elements 16777216 and 1 total 16777216.
        if (const std::vector<int32_t>* values = m_inputs[0]->GetIntArray(id)) {
            for (const int32_t value : *values)
                m_sum += static_cast<float>(value);
        }
    }
    // A total left by a float pull with the same id is truncated here too: 2.75 answers 2.
    return FloatToInt32(m_sum);
}

void CInstAllSum::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
