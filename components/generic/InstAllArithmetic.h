// The two-operand any-type arithmetic components: addition, subtraction,
// multiplication, division, remainder, maximum, minimum, arc tangent of a
// point and hypotenuse. Each is made from its generic primitive id or from
// fixed-type ids that fix some inputs; it is saved under the generic id.
#pragma once

#include "components/generic/InstAllMaths.h"

// The tables of the family: the full table (numbers, texts and arrays), the
// numeric one (no texts) and the float one.
const TypeCombinations& GetFullArithmeticTypes();
const TypeCombinations& GetNumericArithmeticTypes();
const TypeCombinations& GetFloatArithmeticTypes();

class CInstAllAdd : public CInstAllMaths {
public:
    CInstAllAdd(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    const TypeCombinations& GetTypeCombinations() const override;
    CString CalcStrings(const CString& a, const CString& b, bool aValid, bool bValid) override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;

private:
    bool m_loadTypes;
};

class CInstAllSubtract : public CInstAllMaths {
public:
    CInstAllSubtract(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    const TypeCombinations& GetTypeCombinations() const override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;

private:
    bool m_loadTypes;
};

class CInstAllMultiply : public CInstAllMaths {
public:
    CInstAllMultiply(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    const TypeCombinations& GetTypeCombinations() const override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;

private:
    bool m_loadTypes;
};

// A zero divisor of either sign gives positive infinity (floats) or 0.
class CInstAllDivide : public CInstAllMaths {
public:
    CInstAllDivide(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    const TypeCombinations& GetTypeCombinations() const override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;
};

// The remainder with the sign of a; a zero divisor gives 0.
class CInstAllModulo : public CInstAllMaths {
public:
    CInstAllModulo(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    const TypeCombinations& GetTypeCombinations() const override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;

private:
    bool m_loadTypes;
};

// Maximum and minimum take the other operand where one is missing, and a
// where either is not a number.
class CInstAllMax : public CInstAllMaths {
public:
    CInstAllMax(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    const TypeCombinations& GetTypeCombinations() const override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;
};

class CInstAllMin : public CInstAllMaths {
public:
    CInstAllMin(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    const TypeCombinations& GetTypeCombinations() const override;
    int32_t CalcInts(int32_t a, int32_t b, bool aValid, bool bValid) override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;
};

// The angle in radians of the point (x = a, y = b).
class CInstAllAtan2 : public CInstAllMaths {
public:
    CInstAllAtan2(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    const TypeCombinations& GetTypeCombinations() const override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;
};

class CInstAllHypot : public CInstAllMaths {
public:
    CInstAllHypot(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    CString GetHelpText() override;
    CString GetTitle() override;
    const TypeCombinations& GetTypeCombinations() const override;
    float CalcFloats(float a, float b, bool aValid, bool bValid) override;
};
