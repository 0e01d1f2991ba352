/*
 * Computes absolute values on demand for one input, as a number or an array. The constructor
 * applies any input type that the primitive id fixes, and the type table then ties the output to
 * the input's type. Each pull checks the output's type before touching the input; array pulls also
 * go through a result cache keyed by pull id.
 */
#include "components/generic/InstAllAbs.h"

#include <array>
#include <cmath>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ConnectorLetters.h"
#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"
#include "platform/win/StringTable.h"

namespace {

using namespace ConnectorLetters;

// Each row is an input type and its output type, which are equal: the absolute value never changes
// the type.
constexpr std::array<std::array<uint8_t, 2>, 5> kAbsRows = {{
    {T, T},
    {F, F},
    {I, I},
    {FA, FA},
    {IA, IA},
}};

constexpr FixedTypeId kAbsFixed[] = {
    {302, {I}, false},
    {304, {F}, false},
    {547, {FA}, false},
};

constexpr AllClassIds kAbsIds{1166, kAbsFixed, 20147, 20146};

// Plain negation of -2147483648 would overflow, which is undefined in C++; the wrapping one gives
// the same value back. -5 gives 5.
int32_t WrappingAbs(int32_t value) {
    return value < 0 ? WrappingNeg(value) : value;
}

}  // namespace

CInstAllAbs::CInstAllAbs(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(kAbsIds.genericId, synth, parent, x, y), m_loadTypes(ApplyFixedTypeId(kAbsIds, primitiveId)) {}

CInstAllAbs::~CInstAllAbs() = default;

CString CInstAllAbs::GetHelpText() {
    return LoadResourceString(kAbsIds.helpId);
}

CString CInstAllAbs::GetTitle() {
    return LoadResourceString(kAbsIds.titleId);
}

void CInstAllAbs::LoadBinData(CArchive& ar, short version) {
    LoadTypesIf(m_loadTypes, ar, version);
}

bool CInstAllAbs::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllAbs::GetTypeCombinations() const {
    return TypeCombinationsOf<kAbsRows>();
}

// The input count is tested too, because callers index m_inputs[0] straight after a true result.
bool CInstAllAbs::IsOutputOfType(int pin, int type) const {
    return pin >= 0 && pin < GetOutputCount() && m_outputs[pin]->GetType() == type && GetInputCount() > 0;
}

float CInstAllAbs::R2L_GetFloat(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::Float))
        return 0.0f;
    return std::fabs(m_inputs[0]->GetFloat(id));
}

int32_t CInstAllAbs::R2L_GetInt(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::Int))
        return 0;
    return WrappingAbs(m_inputs[0]->GetInt(id));
}

// The array is emptied (and takes the pull id) before the input is pulled, so
// a pull that comes back around a loop finds it empty.
std::vector<float>* CInstAllAbs::R2L_GetFloatArray(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::FloatArray))
        return nullptr;
    ArrayComputationLock lock(*this);
    // A second pull with the same id gets the stored array, without pulling the input again.
    if (m_cache.Answers(id, AllResultCache::kFloats))
        return m_cache.GetFloats();
    std::vector<float>& result = m_cache.RebuildFloats(id);
    // A null input array leaves the result empty, so callers get an empty array here and null only
    // for a wrong pin or type. {-1.5, 2} becomes {1.5, 2}.
    if (const std::vector<float>* values = m_inputs[0]->GetFloatArray(id)) {
        result.reserve(values->size());
        for (const float value : *values)
            result.push_back(std::fabs(value));
    }
    return &result;
}

// Follows the same steps as the float version, in the same order, with wrapping negation for each
// element.
std::vector<int32_t>* CInstAllAbs::R2L_GetIntArray(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::IntArray))
        return nullptr;
    ArrayComputationLock lock(*this);
    if (m_cache.Answers(id, AllResultCache::kInts))
        return m_cache.GetInts();
    std::vector<int32_t>& result = m_cache.RebuildInts(id);
    if (const std::vector<int32_t>* values = m_inputs[0]->GetIntArray(id)) {
        result.reserve(values->size());
        for (const int32_t value : *values)
            result.push_back(WrappingAbs(value));
    }
    return &result;
}

void CInstAllAbs::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
