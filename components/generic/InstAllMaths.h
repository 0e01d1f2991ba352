// CInstAllMaths: the skeleton of the two-operand any-type arithmetic
// components. It answers the Float, Int and String pulls and the three array
// pulls of output 0 by calling the member's scalar operations, element by
// element for arrays, and keeps the array result per pull id.
#pragma once

#include <cstdint>
#include <vector>

#include "components/generic/AllResultCache.h"
#include "components/generic/InstAllBase.h"
#include "platform/mfc/String.h"

// One input of an element-wise computation: an array (a copy, so that pulling
// the other input cannot change it) or a scalar.
template <typename T>
struct ElementOperand {
    bool isArray = false;
    T scalar{};
    std::vector<T> elements;
};

class CInstAllMaths : public CInstAllBase {
public:
    CInstAllMaths(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllMaths() override;

    bool IsInputTypeSettable(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    // The component's own array, valid until its next rebuild.
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // The valid flags are false only for an element past the end of the
    // shorter array.
    virtual CString CalcIntString(int32_t n, const CString& s, bool nValid, bool sValid);
    virtual CString CalcStrings(const CString& a, const CString& b, bool aValid, bool bValid);
    // Converts to float, calls CalcFloats and truncates toward zero.
    virtual int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid);
    virtual float CalcFloats(float a, float b, bool aValid, bool bValid) = 0;

    const AllResultCache& GetResultCache() const { return m_cache; }

private:
    bool IsOutputOfType(int pin, int type) const;
    int InputType(int pin) const;
    void TakeFloatOperand(int pin, uint32_t id, ElementOperand<float>& operand);
    void TakeIntOperand(int pin, uint32_t id, ElementOperand<int32_t>& operand);
    void TakeTextOperand(int pin, uint32_t id, ElementOperand<CString>& operand);
    void BuildFloats(uint32_t id);
    void BuildInts(uint32_t id);
    void BuildTexts(uint32_t id);
    void BuildMixedTexts(uint32_t id, int intSide);

    AllResultCache m_cache;
    // The operands' storage, kept between rebuilds.
    ElementOperand<float> m_floatOperands[2];
    ElementOperand<int32_t> m_intOperands[2];
    ElementOperand<CString> m_textOperands[2];
};
