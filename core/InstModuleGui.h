// CInstModuleGui: a module's front panel (1191) or properties panel (1192).
// This build keeps its geometry, its record and its place in the module;
// drawing and mouse routing come with the panel layer.
#pragma once

#include <memory>
#include <vector>

#include "core/Inst.h"

class CInstWirelessIn;

// Which edges of a rectangle a flag byte names: 1 left, 2 top, 4 right, 8 bottom.
class RectEdgeBool {
public:
    virtual ~RectEdgeBool() = default;
    uint8_t m_bits = 0;
};

struct PanelRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class CInstModuleGui : public CInst {
public:
    static constexpr short kFrontPanelId = 1191;
    static constexpr short kPropertiesPanelId = 1192;

    CInstModuleGui(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y, bool addToModule);
    ~CInstModuleGui() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void Replug() override;
    CInstModuleGui* R2L_GetViewTarget(uint32_t id, int pin) override;

    virtual bool IsPropertiesPanel();
    virtual bool IsHoverEnabled();
    virtual bool IsFramed();
    virtual bool IsEmpty();
    // The GUI items below the view pin (fresh id); true when there are any.
    virtual bool CollectGuiItems(std::vector<GuiItemRef*>& items);
    // When exactly one wireless output lies below the view pin (fresh id), it
    // is the result and its targets are appended; true when there are any.
    virtual bool GetWirelessTargets(std::vector<CInstWirelessIn*>& inputs, CInstWirelessOut*& result);
    virtual void FitInnerRect();
    // The rectangle rounded to whole grid units (ties to even) and kept in the
    // box; with update, the snap flags follow and, once the engine is ready,
    // the view below hears that its area changed.
    virtual void SetInnerRect(const PanelRect& rect, bool update);

    void ClampInnerRect();
    void RecomputeSnapFlags();
    PanelRect GetGuiRect();
    float GetPanelWidth() const { return m_inner.width; }
    float GetPanelHeight() const { return m_inner.height; }
    void SetPanelHeight(float height) { m_inner.height = height; }

    int32_t m_lastHandledId = -1;
    float m_boxWidth = 6.0f;
    float m_boxHeight = 3.0f;
    bool m_drawFlag = true;
    bool m_hoverDefault = false;
    RectEdgeBool m_snap;
    RectEdgeBool m_alignment;
    PanelRect m_inner{1.0f, 1.0f, 2.0f, 1.0f};
    std::unique_ptr<PanelRect> m_anchor;
    float m_positionX = 0.0f;
    float m_positionY = 0.0f;

private:
    struct Border {
        float left, top, right, bottom;
    };
    Border GetBorder();
};
