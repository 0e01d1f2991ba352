#pragma once
// The index selector: a list of options from a comma-separated text, one of
// which the user picks by clicking it; it offers the index and the text of
// the pick. The list can be sorted and the pick driven by a text. Its
// properties panel is the drop-list editor module.

#include <cstdint>
#include <memory>

#include "core/PropertyPanel.h"
#include "stream/InstOptionSelector.h"

class CInstIndexSelector : public CInstOptionSelector {
public:
    static constexpr short kId = 408;
    static constexpr uint16_t kEditorResource = 4004;

    CInstIndexSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstIndexSelector() override;

    // CInst
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void SetData(CStateData* state) override;
    bool IsEditControl() override { return true; }
    void OnEditChanged(uint32_t id, uint8_t tag) override;
    int GetEditValue() override { return m_panelShown ? 1 : 0; }
    PropertyPanel* GetEditObject() override { return m_panel.get(); }
    void ToggleEdit() override;
    void CreateEditor() override;
    void NotifyEditor() override;
    void DestroyEditor() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // CInstOptionSelector
    void SelectOption(int index, bool notify) override;
    // The selected option cannot be unselected.
    void DeselectOption(int index) override;
    int GetMinHeight() override;

    void CreatePanel();
    // Rebuilds the list from input 0 when its text changed (or sorting is
    // off), repairs the selection and applies the select-by-text input.
    void RereadOptions();

    bool IsPanelShown() const { return m_panelShown; }
    PropertyPanel* GetPanel() const { return m_panel.get(); }

private:
    void RefreshPropertyLinks();
    // A fresh-id trigger at the panel module's input 3, then another at input 0.
    void RefreshPanel();

    bool m_panelShown = false;
    std::unique_ptr<PropertyPanel> m_panel;
    CString m_optionsText;
    bool m_changed = false;
};
