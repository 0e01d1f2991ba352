// CInstPresetFloatArray: a float array per program; each element is a host
// parameter named "Name-1", "Name-2", ...
//
// The host calls SetParameter/GetParameter on its own thread while triggers
// resize the arrays on the GUI thread, so every change of a length, a value or
// the program list, every trigger handler and every host read happens under
// the global stream lock (recursive).
#pragma once

#include <cstdint>
#include <vector>

#include "presets/InstPresetBase.h"

class CInstPresetFloatArray : public CInstPresetBase {
public:
    CInstPresetFloatArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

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
    CString GetParamName(int32_t index) override;
    CString GetParamDisplay(int32_t index) override;
    CString GetParamLabel(int32_t index) override;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_SetNProgs(int count, int pin, bool clear) override;
    void L2R_SetCurrentProg(int program, int pin, bool force) override;
    void L2R_ClearCurrentProg(int pin, bool notify, CConnectorBase* connector) override;
    void L2R_SaveCurrentProg(int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    // Outputs 0 and 1 with the id, with an engine and no quiet change open.
    void FireOutputs(uint32_t id);

    const std::vector<float>& GetValues() const { return m_values; }
    const std::vector<std::vector<float>>& GetPrograms() const { return m_programs; }
    int32_t GetSelectedIndex() const { return m_selected; }
    bool IsEditing() const { return m_editing; }

private:
    float GetDefaultValue();
    bool IsSwitchOn(int pin);
    CString PullText(int pin);
    bool MayNotify();
    void FireOutput(int pin, uint32_t id);
    void RefreshManagers();
    // The current program's array; a PresetFailure without one.
    std::vector<float>& CurrentProgramArray();
    bool CanTakeValues();
    void ClampSelected();
    void SelectFromInput();
    void ReportAutomation(const std::vector<int32_t>& elements);

    void OnSizeInput(uint32_t id);
    void OnElementInput(uint32_t id);
    void OnArrayInput(uint32_t id);
    void OnResetInput(uint32_t id);
    void OnEditInput(uint32_t id);

    // Reads one float list into values: surplus floats are read past,
    // missing ones take the default.
    void ReadFloatList(CArchive& archive, std::vector<float>* values, float defaultValue);
    void ReadTableElements(CString& text, int32_t lines, bool isPreset);

    std::vector<float> m_values;
    std::vector<std::vector<float>> m_programs;
    bool m_editing = false;
    int32_t m_selected = 0;
    int32_t m_lastSelectId = -1;
};
