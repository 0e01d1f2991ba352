// The ports of a property editor module: they read the owning component's
// values and tell it when the user edits something.
#pragma once

#include "core/ModulePorts.h"

class PropertyPanel;

class CInstAllInProp : public CInstAllIn {
public:
    CInstAllInProp(short createdId, CSynth* synth, CInstCustom* parent, short x, short y, PropertyPanel* panel);
    ~CInstAllInProp() override;

    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    // Module pin 1 is the owner's label, 2 an empty text, any other the
    // owner's text at that index.
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    bool IsPropertyPort() override;
    PropertyPanel* GetPropertyPanel() override;

private:
    PropertyPanel* m_panel;
};

class CInstAllOutProp : public CInstAllOut {
public:
    CInstAllOutProp(short createdId, CSynth* synth, CInstCustom* parent, short x, short y, PropertyPanel* panel);
    ~CInstAllOutProp() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool IsPropertyPort() override;
    PropertyPanel* GetPropertyPanel() override;

private:
    PropertyPanel* m_panel;
};
