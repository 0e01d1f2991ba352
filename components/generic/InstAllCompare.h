// Any-type comparison and change detection. CInstAllCompare offers on its
// Boolean output whether its two inputs, of one type, stand in the relation
// its primitive id names; CInstAllChanged passes a trigger on only when its
// input differs from the value it kept, which the schematic stores.
#pragma once

#include "components/generic/InstAllHeldValue.h"

class CInstAllCompare : public CInstAllBase {
public:
    enum class Relation { kEqual,
                          kLess,
                          kLessOrEqual,
                          kGreater,
                          kGreaterOrEqual };

    CInstAllCompare(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllCompare() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    bool IsInputTypeSettable(int pin) override;
    // Computed anew on every pull, input 1 pulled before input 0.
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

    // By the primitive id of the catalogue entry.
    Relation GetRelation() const;

private:
    bool CompareInputs(uint32_t id);
};

class CInstAllChanged : public CInstAllHeldValue {
public:
    CInstAllChanged(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllChanged() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool IsInputTypeSettable(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;
    // Keeps the new type's value at once, sending nothing.
    void OnPinTypesChanged(uint32_t id) override;

private:
    bool DetectChange(uint32_t id);
};
