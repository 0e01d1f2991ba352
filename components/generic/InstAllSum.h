// The any-type sum of the elements of a float or integer array, accumulated
// in single precision in element order; an integer sum is that float sum
// truncated toward zero. Computed once per pull id.
#pragma once

#include "components/generic/InstAllBase.h"

class CInstAllSum : public CInstAllBase {
public:
    CInstAllSum(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllSum() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    bool IsInputTypeSettable(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

private:
    // The float and the integer pull share the pull id and the sum.
    int32_t m_pullId = -1;
    float m_sum = 0.0f;
    bool m_loadTypes;
};
