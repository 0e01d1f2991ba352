// The any-type components that let values through unchanged and gate only
// the triggers that travel with them: CInstAllTriggerBlocker never passes a
// trigger on, CInstAllTriggerSwitch passes one on while its Boolean switch
// input is true. Neither keeps a value.
#pragma once

#include "components/generic/InstAllBase.h"

// Hands every value pull of an output on to input 0, with the pull id (and
// the zoom or extra argument), when the output's type is the pulled type;
// the answer, and whatever it points to, stays its source's.
class CInstAllPassThrough : public CInstAllBase {
public:
    using CInstAllBase::CInstAllBase;
    ~CInstAllPassThrough() override;

    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    Gdiplus::Font* R2L_GetFont(uint32_t id, double zoom, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;

private:
    // Input 0 when the output exists and has the type; null otherwise.
    CConnectorIn* SourceFor(int pin, int type) const;
};

class CInstAllTriggerBlocker : public CInstAllPassThrough {
public:
    CInstAllTriggerBlocker(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllTriggerBlocker() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    bool IsOutputTypeSettable(int pin) override;
    bool IsInputTypeSettable(int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;
};

class CInstAllTriggerSwitch : public CInstAllPassThrough {
public:
    CInstAllTriggerSwitch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllTriggerSwitch() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    bool IsOutputTypeSettable(int pin) override;
    bool IsInputTypeSettable(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    const TypeCombinations& GetTypeCombinations() const override;
};
