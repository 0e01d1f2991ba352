// The any-type array tools: CInstAllArrayAppend joins two arrays,
// CInstAllLength gives the length of a text or an array, CInstAllSort gives
// a sorted copy of an array; each for float, integer and text arrays.
#pragma once

#include "components/generic/AllResultCache.h"
#include "components/generic/InstAllBase.h"

class CInstAllArrayAppend : public CInstAllBase {
public:
    CInstAllArrayAppend(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllArrayAppend() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    bool IsInputTypeSettable(int pin) override;
    // The joined array, owned by the component until its next rebuild.
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

    const AllResultCache& GetResultCache() const { return m_joined; }

private:
    // Joins input 0's array and input 1's, pulled with the id, by input 0's type.
    void Concatenate(uint32_t pullId);
    // Brings the joined array up to date for a pull of a kind.
    void Refresh(uint32_t pullId, AllResultCache::Kind kind);

    AllResultCache m_joined;
};

class CInstAllLength : public CInstAllBase {
public:
    CInstAllLength(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllLength() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    bool IsInputTypeSettable(int pin) override;
    // Computed on every pull, whatever the output index.
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;
};

class CInstAllSort : public CInstAllBase {
public:
    CInstAllSort(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllSort() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    bool IsInputTypeSettable(int pin) override;
    // Sorted once per pull id; owned by the component until its next sort.
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

    const AllResultCache& GetResultCache() const { return m_sorted; }

private:
    AllResultCache m_sorted;
    // Set when made from the generic id: only then are type data stored.
    bool m_readsBaseData;
};
