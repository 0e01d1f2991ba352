// CInstPresetFloat: one host-automatable value per program.
#pragma once

#include <cstdint>
#include <vector>

#include "presets/InstPresetBase.h"

// The save and load methods and the text methods work in pairs, so a change to what SaveChunkData,
// WriteText or SaveBinData puts out needs the matching change in LoadChunkData, ReadText or
// LoadBinData.
class CInstPresetFloat : public CInstPresetBase {
public:
    CInstPresetFloat(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    int32_t GetPresetKind() override;
    CString GetTypeName() override;
    int32_t GetProgramCount() override;
    int32_t GetValueCount() override;
    CString GetName() override;
    bool IsIncluded() override;
    void SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) override;
    void LoadChunkData(CArchive& archive, bool isPreset, int32_t format) override;
    void WriteText(CString& text, bool isPreset) override;
    void ReadText(CString& text, bool isPreset, bool fromTable) override;
    void ResetToDefault(bool isPreset) override;
    bool IsAutomatable() override;
    void SetParameter(int32_t index, float value) override;
    float GetParameter(int32_t index) override;
    CString GetParamDisplay(int32_t index) override;
    CString GetParamLabel(int32_t index) override;

    void OnInit() override;
    // In the L2R_ methods pin is the input at which something arrived; in the R2L_ methods it is
    // the output being read.
    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_SetNProgs(int count, int pin, bool clear) override;
    void L2R_SetCurrentProg(int program, int pin, bool force) override;
    void L2R_ClearCurrentProg(int pin, bool notify, CConnectorBase* connector) override;
    void L2R_SaveCurrentProg(int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    float GetValue() const { return m_value; }
    // Hands out a reference to the component's own vector, not a copy. A caller must not hold
    // element pointers or iterators across a change in the number of values, since a vector may
    // move its elements when it grows.
    const std::vector<float>& GetProgramValues() const { return m_programValues; }
    bool IsEditing() const { return m_editing; }

private:
    float GetDefaultValue();
    // Pulls a boolean switch input that reads true while unlinked.
    bool IsSwitchOn(int pin);
    CString PullText(int pin);
    // The program value the component shows; a PresetFailure without one.
    float& CurrentProgramValue();
    bool MayNotify();
    void OnValueInput(uint32_t id);
    void OnEditInput(uint32_t id);
    void FireOutput(int pin, uint32_t id);
    // Order and automation changes reach the managers' parameter tables.
    void RefreshManagers();

    float m_value = 0.0f;
    // Starts empty, so an index has to be checked against the size first; operator[] of a vector
    // does not do it.
    std::vector<float> m_programValues;
    bool m_editing = false;
    bool m_editingFromInputAtInit = false;
};
