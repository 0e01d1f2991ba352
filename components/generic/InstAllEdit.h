// CInstAllEdit: the edit box holding one String, Float, Int or Boolean value,
// which it also keeps as text. This form has the values, the pulls, the
// forwarding of input values and triggers, the text-changed step and the
// stored record; drawing, in-place editing and the properties panel come
// with the front panels.
#pragma once

#include <cstdint>

#include "core/Inst.h"
#include "platform/mfc/String.h"

class CInstAllEdit : public CInst {
public:
    // Ids 117, 118 and 119 become 88, 11 and 29; 11 is Float, 29 Int, 406
    // Boolean, every other id String.
    CInstAllEdit(short id, CSynth* synth, CInstCustom* parent, short x, short y);

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void SetData(CStateData* state) override;
    CStateData* GetData() override;
    void SetInputType(int pin, int type) override;
    void SetOutputType(int pin, int type) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // Switches the value type (1, 2, 3 or 15; others are ignored): the id,
    // the pins and the value follow; no trigger goes out.
    void SetValueType(int type);
    // The text-changed step: the display text becomes the value (numbers
    // through the expression evaluator, an Int truncated toward zero), the
    // text is refreshed from it, and unless suppressed output 0 sends a
    // trigger with a fresh id.
    void ApplyEditText();

    int GetValueType() const { return m_valueType; }
    const CString& GetText() const { return m_text; }
    float GetFloatValue() const { return m_floatValue; }
    int32_t GetIntValue() const { return m_intValue; }
    bool GetBoolValue() const { return m_boolValue; }
    const CString& GetTextValue() const { return m_textValue; }
    float GetWidth() const { return m_width; }

private:
    void RefreshDisplayText();
    void ReadInput(uint32_t id);
    // Steps 1 to 4 of a value pull: whether the field must be read again.
    bool PullReadsInput(uint32_t id);

    int32_t m_valueType = 20;
    float m_floatValue = 0.0f;
    bool m_boolValue = false;
    int32_t m_intValue = 0;
    CString m_textValue;
    // The edit base's part.
    CString m_text;
    bool m_suppressTrigger = false;
    int32_t m_lastTriggerId = -1;
    int32_t m_pullId = -1;
    float m_width = 10.0f;
    bool m_panelShown = false;
};
