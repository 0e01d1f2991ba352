// The any-type value switches: CInstAllLSwitch holds the value of the input
// triggered last, CInstAllSelect the input a Boolean selector chooses, and
// CInstAllTSwitch samples its value input when its trigger input fires.
#pragma once

#include "components/generic/InstAllHeldValue.h"

class CInstAllLSwitch : public CInstAllHeldValue {
public:
    CInstAllLSwitch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllLSwitch() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool IsInputTypeSettable(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

    int GetSelectedInput() const { return m_selectedInput; }

protected:
    // The first pull latches the selected input; later ones answer what the
    // last trigger latched.
    void BeforeAnswer(uint32_t id) override;

private:
    void Latch(uint32_t id, int pin);

    uint8_t m_selectedInput = 0;
    // Non-zero while a trigger with a renewed id is being sent.
    uint8_t m_sendingDepth = 0;
};

class CInstAllSelect : public CInstAllHeldValue {
public:
    CInstAllSelect(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllSelect() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool IsInputTypeSettable(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;

    bool GetLastSelectorState() const { return m_lastSelectorState; }

protected:
    // Captures the chosen input once per pull id.
    void BeforeAnswer(uint32_t id) override;

private:
    bool ReadSelector(uint32_t id);

    int32_t m_pullId = -1;
    bool m_lastSelectorState = false;
};

class CInstAllTSwitch : public CInstAllHeldValue {
public:
    CInstAllTSwitch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllTSwitch() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool IsInputTypeSettable(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;
};
