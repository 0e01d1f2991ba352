#pragma once
// The colour constant: a swatch on its symbol that opens the colour dialog,
// a colour editor module in its properties panel, and the colour on its
// output.

#include <atomic>
#include <cstdint>
#include <memory>

#include "components/generic/InstProperty.h"
#include "core/StateData.h"
#include "platform/gdiplus/GdiplusFwd.h"

// The editable state of a colour constant: a COLORREF (red in the low byte),
// without alpha.
class CColorEditStateData : public CStateData {
public:
    explicit CColorEditStateData(uint32_t rgb = 0) : m_rgb(rgb) {}
    CStateData* Clone() const override { return new CColorEditStateData(*this); }

    uint32_t m_rgb = 0;
};

class CInstColour : public CInstProperty {
public:
    static constexpr short kId = 403;
    static constexpr uint16_t kEditorResource = 4001;

    CInstColour(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstColour() override;

    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;
    void ToggleEdit() override;
    void NotifyEditor() override;
    void CreateEditor() override;
    void OnEditChanged(uint32_t id, uint8_t tag) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    Gdiplus::ARGB GetColour() const { return m_colour; }
    void SetColour(Gdiplus::ARGB colour) { m_colour = colour; }

private:
    void LoadChannels(CArchive& ar);
    void RedrawIfViewed(bool wholeSchematic);

    Gdiplus::ARGB m_colour = 0xFF000000;
    int32_t m_lastEditId = 0;
    int32_t m_guiItem = -1;
    // Set while the colour is pushed into the editor: what the editor reports
    // meanwhile is its echo, not the user's edit.
    bool m_refreshingEditor = false;
    // Cleared when the component goes: a dialog still open then gives up its choice.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
