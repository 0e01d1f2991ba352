// The any-type absolute value of a number or of every element of an array.
// The most negative integer stays as it is.
#pragma once

#include "components/generic/AllResultCache.h"
#include "components/generic/InstAllBase.h"

class CInstAllAbs : public CInstAllBase {
public:
    CInstAllAbs(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllAbs() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    bool IsInputTypeSettable(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    // The component's own array, valid until its next rebuild.
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

    const AllResultCache& GetResultCache() const { return m_cache; }

private:
    bool IsOutputOfType(int pin, int type) const;

    AllResultCache m_cache;
    bool m_loadTypes;
};
