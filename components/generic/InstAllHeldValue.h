// CInstAllHeldValue: the any-type components that answer value pulls from an
// AllValueHolder (change detection and the value switches). A pull answers
// only through an existing output whose type is the pulled type, and only
// from a holder of that type's kind; otherwise false, 0, an empty text or
// nothing. Area, colour and array answers are the holder's own value, valid
// until the holder next changes.
#pragma once

#include "components/generic/AllValueHolder.h"
#include "components/generic/InstAllBase.h"

class CInstAllHeldValue : public CInstAllBase {
public:
    CInstAllHeldValue(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllHeldValue() override;

    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;

    const AllValueHolder& GetHolder() const { return m_holder; }

protected:
    // Runs after the pin-type test, before the holder answers.
    virtual void BeforeAnswer(uint32_t id);

    AllValueHolder m_holder;

private:
    // The holder's value of a kind for a pull through an output of a type.
    template <AllValueHolder::Kind K>
    auto* Answer(uint32_t id, int pin, int type);
};
