/*
 * Computes a result from inputs 0 and 1, either as one value or element by element over arrays. A
 * scalar pull reads both inputs and calls a Calc function at once. An array pull asks m_cache
 * first; on a miss a Build function takes both inputs into operand members, and CombineElements
 * runs the Calc function for each index. The operand members and the cache are shared between
 * pulls, so array work is done under a lock. Each Calc function also gets a valid flag per
 * operand, which tells a real value from the filler past an array's end.
 */
#include "components/generic/InstAllMaths.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"

namespace {

// The result is as long as the longer array operand; a scalar counts as
// length 0. An array operand past its end gives its scalar (0) and a false
// valid flag.
template <typename A, typename B, typename R, typename Calc>
void CombineElements(const ElementOperand<A>& a, const ElementOperand<B>& b, std::vector<R>& result, Calc calc) {
    // Two scalars give length 0 and so an empty result, as does a scalar beside an empty array.
    const std::size_t length = std::max(a.elements.size(), b.elements.size());
    result.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        const bool aInside = i < a.elements.size();
        const bool bInside = i < b.elements.size();
        // With a = {1, 2, 3} and b = {10}, index 1 calls calc(2, 0, true, false). Were b the
        // scalar 10, every index would get 10 with a true flag, since a scalar has no elements and
        // counts as valid by isArray alone.
        result[i] = calc(aInside ? a.elements[i] : a.scalar, bInside ? b.elements[i] : b.scalar,
                         aInside || !a.isArray, bInside || !b.isArray);
    }
}

// Operands are members reused from pull to pull, so all three fields are reset; elements left from
// an earlier array would otherwise lengthen the next result.
template <typename T>
void BeginOperand(ElementOperand<T>& operand, bool isArray) {
    operand.isArray = isArray;
    operand.scalar = T{};
    operand.elements.clear();
}

bool IsIntKind(int type) {
    return type == ConnectorType::Int || type == ConnectorType::IntArray;
}

}  // namespace

CInstAllMaths::CInstAllMaths(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(primitiveId, synth, parent, x, y) {}

CInstAllMaths::~CInstAllMaths() = default;

bool CInstAllMaths::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

// The range tests must precede the index into m_outputs.
bool CInstAllMaths::IsOutputOfType(int pin, int type) const {
    return pin >= 0 && pin < GetOutputCount() && m_outputs[pin]->GetType() == type;
}

// Only the upper bound is tested, so pin must not be negative. An absent input reads as None.
int CInstAllMaths::InputType(int pin) const {
    return pin < GetInputCount() ? m_inputs[pin]->GetType() : ConnectorType::None;
}

// ---------------------------------------------------------------------------
// Scalar pulls: computed anew every time, without a lock.

float CInstAllMaths::R2L_GetFloat(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::Float) || GetInputCount() < 2)
        return 0.0f;
    // Named locals fix the order of the pulls, input 0 before input 1; as call arguments their
    // order would be unspecified.
    const float a = m_inputs[0]->GetFloat(id);
    const float b = m_inputs[1]->GetFloat(id);
    return CalcFloats(a, b, true, true);
}

int32_t CInstAllMaths::R2L_GetInt(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::Int) || GetInputCount() < 2)
        return 0;
    const int32_t a = m_inputs[0]->GetInt(id);
    const int32_t b = m_inputs[1]->GetInt(id);
    return CalcInts(a, b, true, true);
}

CString CInstAllMaths::R2L_GetString(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::String) || GetInputCount() < 2)
        return CString();
    // Input 0 is tested first, so with two Int inputs it supplies the number and input 1 is read
    // as text.
    if (InputType(0) == ConnectorType::Int) {
        const int32_t n = m_inputs[0]->GetInt(id);
        return CalcIntString(n, m_inputs[1]->GetString(id), true, true);
    }
    if (InputType(1) == ConnectorType::Int) {
        // Input 0 is still pulled first, although CalcIntString takes the number as its first
        // argument.
        const CString s = m_inputs[0]->GetString(id);
        return CalcIntString(m_inputs[1]->GetInt(id), s, true, true);
    }
    const CString a = m_inputs[0]->GetString(id);
    return CalcStrings(a, m_inputs[1]->GetString(id), true, true);
}

// ---------------------------------------------------------------------------
// Array pulls: once per pull id and kind, under the stream lock.

std::vector<float>* CInstAllMaths::R2L_GetFloatArray(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::FloatArray) || GetInputCount() < 2)
        return nullptr;
    // Held across the cache test and the build, because the build writes both the cache and the
    // shared operands.
    ArrayComputationLock lock(*this);
    if (!m_cache.Answers(id, AllResultCache::kFloats))
        BuildFloats(id);
    return m_cache.GetFloats();
}

std::vector<int32_t>* CInstAllMaths::R2L_GetIntArray(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::IntArray) || GetInputCount() < 2)
        return nullptr;
    ArrayComputationLock lock(*this);
    if (!m_cache.Answers(id, AllResultCache::kInts))
        BuildInts(id);
    return m_cache.GetInts();
}

std::vector<CString>* CInstAllMaths::R2L_GetStringArray(uint32_t id, int pin) {
    if (!IsOutputOfType(pin, ConnectorType::StringArray) || GetInputCount() < 2)
        return nullptr;
    ArrayComputationLock lock(*this);
    if (!m_cache.Answers(id, AllResultCache::kTexts)) {
        // Arrays and scalars both count here, so an Int beside a StringArray takes the mixed path.
        // If both inputs are integer kinds, input 1 is the text side and TakeTextOperand makes it
        // an empty text.
        if (IsIntKind(InputType(0)))
            BuildMixedTexts(id, 0);
        else if (IsIntKind(InputType(1)))
            BuildMixedTexts(id, 1);
        else
            BuildTexts(id);
    }
    return m_cache.GetTexts();
}

void CInstAllMaths::TakeFloatOperand(int pin, uint32_t id, ElementOperand<float>& operand) {
    CConnectorIn& input = *m_inputs[pin];
    switch (input.GetType()) {
        case ConnectorType::FloatArray:
            BeginOperand(operand, true);
            // A null array leaves an array operand without elements, so each index the other input
            // supplies sees 0 with a false flag.
            if (const std::vector<float>* values = input.GetFloatArray(id))
                operand.elements.assign(values->begin(), values->end());
            break;
        case ConnectorType::IntArray:
            BeginOperand(operand, true);
            if (const std::vector<int32_t>* values = input.GetIntArray(id)) {
                operand.elements.resize(values->size());
                std::transform(values->begin(), values->end(), operand.elements.begin(),
                               [](int32_t value) { return static_cast<float>(value); });
            }
            break;
        case ConnectorType::Float:
            BeginOperand(operand, false);
            operand.scalar = input.GetFloat(id);
            break;
        case ConnectorType::Int:
            BeginOperand(operand, false);
            operand.scalar = static_cast<float>(input.GetInt(id));
            break;
        default:
            // Any other type becomes a scalar 0 that counts as valid, unlike a missing array.
            BeginOperand(operand, false);
            break;
    }
}

// Only integer types are read; a Float or FloatArray input is not converted but becomes a valid
// scalar 0.
void CInstAllMaths::TakeIntOperand(int pin, uint32_t id, ElementOperand<int32_t>& operand) {
    CConnectorIn& input = *m_inputs[pin];
    switch (input.GetType()) {
        case ConnectorType::IntArray:
            BeginOperand(operand, true);
            if (const std::vector<int32_t>* values = input.GetIntArray(id))
                operand.elements.assign(values->begin(), values->end());
            break;
        case ConnectorType::Int:
            BeginOperand(operand, false);
            operand.scalar = input.GetInt(id);
            break;
        default:
            BeginOperand(operand, false);
            break;
    }
}

// Numbers are not turned into text here: any type but String and StringArray gives an empty text
// that counts as valid.
void CInstAllMaths::TakeTextOperand(int pin, uint32_t id, ElementOperand<CString>& operand) {
    CConnectorIn& input = *m_inputs[pin];
    switch (input.GetType()) {
        case ConnectorType::StringArray:
            BeginOperand(operand, true);
            if (const std::vector<CString>* values = input.GetStringArray(id))
                operand.elements.assign(values->begin(), values->end());
            break;
        case ConnectorType::String:
            BeginOperand(operand, false);
            operand.scalar = input.GetString(id);
            break;
        default:
            BeginOperand(operand, false);
            break;
    }
}

// The result is rebuilt (and its pull id taken) before the inputs are pulled:
// a pull that comes back around a loop gets the emptied array instead of
// computing again.
void CInstAllMaths::BuildFloats(uint32_t id) {
    std::vector<float>& result = m_cache.RebuildFloats(id);
    TakeFloatOperand(0, id, m_floatOperands[0]);
    TakeFloatOperand(1, id, m_floatOperands[1]);
    // Runs only after both operands are complete, since the result length depends on both.
    CombineElements(m_floatOperands[0], m_floatOperands[1], result,
                    [this](float a, float b, bool aValid, bool bValid) { return CalcFloats(a, b, aValid, bValid); });
}

// Keeps the order of BuildFloats, with RebuildInts before either input is pulled, for the same
// loop case.
void CInstAllMaths::BuildInts(uint32_t id) {
    std::vector<int32_t>& result = m_cache.RebuildInts(id);
    TakeIntOperand(0, id, m_intOperands[0]);
    TakeIntOperand(1, id, m_intOperands[1]);
    CombineElements(m_intOperands[0], m_intOperands[1], result,
                    [this](int32_t a, int32_t b, bool aValid, bool bValid) { return CalcInts(a, b, aValid, bValid); });
}

void CInstAllMaths::BuildTexts(uint32_t id) {
    std::vector<CString>& result = m_cache.RebuildTexts(id);
    TakeTextOperand(0, id, m_textOperands[0]);
    TakeTextOperand(1, id, m_textOperands[1]);
    CombineElements(m_textOperands[0], m_textOperands[1], result,
                    [this](const CString& a, const CString& b, bool aValid, bool bValid) {
                        return CalcStrings(a, b, aValid, bValid);
                    });
}

// intSide must be 0 or 1, the input that gives the number; the other gives the text, so intSide 1
// makes textSide 0.
void CInstAllMaths::BuildMixedTexts(uint32_t id, int intSide) {
    std::vector<CString>& result = m_cache.RebuildTexts(id);
    const int textSide = 1 - intSide;
    // Pulls go in pin order whichever side holds the number, and each operand is stored under its
    // own pin index.
    for (int pin = 0; pin < 2; ++pin) {
        if (pin == intSide)
            TakeIntOperand(pin, id, m_intOperands[pin]);
        else
            TakeTextOperand(pin, id, m_textOperands[pin]);
    }
    // The number is passed first for either side, so CalcIntString is not told which input it came
    // from.
    CombineElements(m_intOperands[intSide], m_textOperands[textSide], result,
                    [this](int32_t n, const CString& s, bool nValid, bool sValid) {
                        return CalcIntString(n, s, nValid, sValid);
                    });
}

// ---------------------------------------------------------------------------

void CInstAllMaths::L2R_TriggerId(uint32_t id, int) {
    // Nothing is computed on a trigger; values are worked out when an output is pulled.
    ForwardTriggerOnce(*this, id);
}

// Where this body runs, a text array keeps its computed length but holds only empty texts.
CString CInstAllMaths::CalcIntString(int32_t, const CString&, bool, bool) {
    return CString();
}

CString CInstAllMaths::CalcStrings(const CString&, const CString&, bool, bool) {
    return CString();
}

// Integers go through CalcFloats with their flags unchanged. A float holds every whole number only
// up to 16777216, so an operand of 16777217 enters as 16777216.
int32_t CInstAllMaths::CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) {
    return FloatToInt32(CalcFloats(static_cast<float>(a), static_cast<float>(b), aValid, bValid));
}
