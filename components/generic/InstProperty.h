// CInstProperty: the base of the components that carry an editor module of
// their own settings, shown in their module's properties panel.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Inst.h"

class PropertyPanel;

class CInstProperty : public CInst {
public:
    CInstProperty(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstProperty() override;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void SetData(CStateData* state) override;
    bool IsEditControl() override;
    int GetEditValue() override;
    PropertyPanel* GetEditObject() override;
    void ToggleEdit() override;
    void NotifyEditor() override;
    // Nothing while the panel's keep flag is set: an index path refers into
    // the editor.
    void DestroyEditor() override;

    // A new panel with no editor module and tag 0.
    virtual void CreatePanel();

    bool IsPanelShown() const { return m_panelShown; }
    PropertyPanel* GetPanel() const { return m_panel.get(); }

    // The properties badge in the box given in pixels.
    static void DrawPropertiesBadge(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box, float zoom, bool shadow);
    // The glyph drawn on the badge.
    static void DrawPropertiesGlyph(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box, float zoom);
    // The "Properties" wireless outputs that the component's parent module
    // finds recompute their targets (also for editor owners of other bases).
    static void RelinkPropertiesOutputs(CInst& component);

protected:
    // The property record: shown byte, has-panel byte, the panel's layout.
    void LoadPropertyRecord(CArchive& ar, short version);
    void SavePropertyRecord(CArchive& ar);
    // With a panel that has no editor module: the module built from the
    // "MODULE" resource.
    void CreateEditorFrom(uint16_t resourceId);
    // The parent's "Properties" wireless outputs find their targets again.
    void RefreshPropertyLinks();
    bool HasEditorModule() const;

    bool m_panelShown = false;
    std::unique_ptr<PropertyPanel> m_panel;
};
