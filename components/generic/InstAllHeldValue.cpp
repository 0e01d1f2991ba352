/*
 * Answers value pulls of nine types from the one value in m_holder. Each getter hands its holder
 * kind and connector type to Answer, which tests the pin, runs BeforeAnswer and only then asks the
 * holder, so a refused pull never reaches the hook. Scalars and texts are copied out, with a
 * neutral value in place of null; the other getters pass on the pointer, null included.
 */
#include "components/generic/InstAllHeldValue.h"

#include <type_traits>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorOut.h"

CInstAllHeldValue::CInstAllHeldValue(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(primitiveId, synth, parent, x, y) {}

CInstAllHeldValue::~CInstAllHeldValue() = default;

void CInstAllHeldValue::BeforeAnswer(uint32_t) {}

// The return type is deduced from the body, so this definition has to stay above the getters that
// call it.
template <AllValueHolder::Kind K>
auto* CInstAllHeldValue::Answer(uint32_t id, int pin, int type) {
    using Value = std::remove_pointer_t<decltype(m_holder.Find<K>())>;
    // The range tests come first because they guard the index into m_outputs.
    if (pin < 0 || pin >= GetOutputCount() || m_outputs[pin]->GetType() != type)
        return static_cast<Value*>(nullptr);
    // An override may change the holder here, so Find must come after it.
    BeforeAnswer(id);
    return m_holder.Find<K>();
}

bool CInstAllHeldValue::R2L_GetBoolean(uint32_t id, int pin) {
    const bool* value = Answer<AllValueHolder::kBool>(id, pin, ConnectorType::Boolean);
    // A held false and a refused pull look alike to the caller.
    return value && *value;
}

int32_t CInstAllHeldValue::R2L_GetInt(uint32_t id, int pin) {
    const int32_t* value = Answer<AllValueHolder::kInt>(id, pin, ConnectorType::Int);
    return value ? *value : 0;
}

float CInstAllHeldValue::R2L_GetFloat(uint32_t id, int pin) {
    const float* value = Answer<AllValueHolder::kFloat>(id, pin, ConnectorType::Float);
    return value ? *value : 0.0f;
}

CString CInstAllHeldValue::R2L_GetString(uint32_t id, int pin) {
    const CString* value = Answer<AllValueHolder::kText>(id, pin, ConnectorType::String);
    return value ? *value : CString();
}

Gdiplus::RectF* CInstAllHeldValue::R2L_GetArea(uint32_t id, int pin) {
    return Answer<AllValueHolder::kArea>(id, pin, ConnectorType::Area);
}

Gdiplus::ARGB* CInstAllHeldValue::R2L_GetColor(uint32_t id, int pin, int) {
    return Answer<AllValueHolder::kColour>(id, pin, ConnectorType::Colour);
}

std::vector<int32_t>* CInstAllHeldValue::R2L_GetIntArray(uint32_t id, int pin) {
    return Answer<AllValueHolder::kIntArray>(id, pin, ConnectorType::IntArray);
}

std::vector<float>* CInstAllHeldValue::R2L_GetFloatArray(uint32_t id, int pin) {
    return Answer<AllValueHolder::kFloatArray>(id, pin, ConnectorType::FloatArray);
}

std::vector<CString>* CInstAllHeldValue::R2L_GetStringArray(uint32_t id, int pin) {
    return Answer<AllValueHolder::kTextArray>(id, pin, ConnectorType::StringArray);
}
