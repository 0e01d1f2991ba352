#pragma once
// The base of the components that list options on their symbol and let the
// user pick one (or several) of them with a click: the audio and MIDI device
// selectors, the index selector. It owns the list, the selection, the drawing
// of the option tabs and the stored selection; choosing an option goes
// through SelectOption, which a device selector overrides to open its device.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/DeviceSelection.h"
#include "core/Inst.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CInstOptionSelector : public CInst, public IOptionToggle {
public:
    static constexpr float kMinWidth = 6.0f;
    // No option list of the system comes near this; a stored index at or
    // above it is dropped at load.
    static constexpr int32_t kLargestStoredIndex = 65535;

    CInstOptionSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstOptionSelector() override;

    // Added operations.
    virtual void SelectOption(int index, bool byUser);
    virtual void DeselectOption(int index);
    // A derived class's veto against selecting an option.
    virtual bool IsOptionUnavailable(int index);
    virtual CString GetEmptyListText();
    // The symbol height in grid units.
    virtual int GetMinHeight();

    // IOptionToggle
    void ToggleOption(int index) override;

    // CInst
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    void OnGuiMouse(GuiMouseEvent* event) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;

    // The base selection without the virtual call: a derived class sets its
    // selection without opening a device.
    void SetOptionSelected(int index);
    bool IsOptionSelected(int index) const;
    // Single mode: the selected index; multi mode: the lowest marked one; -1 for none.
    int GetSelectedIndex() const;
    int CountSelected() const;
    // Asks the engine to repaint the option tabs, when the component lies in
    // the module the editor shows.
    void RedrawOptions();
    // The window rectangle RedrawOptions repaints at a zoom.
    RECT GetOptionsRedrawRect(float zoom);

    int GetOptionCount() const { return static_cast<int>(m_options.size()); }
    const std::vector<CString>& GetOptions() const { return m_options; }
    const std::vector<uint8_t>& GetMarks() const { return m_marks; }
    float GetWidth() const { return m_width; }
    float GetStoredHeight() const { return m_height; }
    bool IsSingleSelect() const { return m_singleSelect; }

    // The text drawn in a tab whose text `limit` pixels must not reach: the
    // whole text when it stays below, else the longest start followed by
    // "..." that the tab holds. `measure` gives a text's width in pixels.
    static CString ShortenOptionText(const CString& text, float limit,
                                     const std::function<float(const CString&)>& measure);

protected:
    void DrawOption(Gdiplus::Graphics& graphics, float x, float y, float zoom, int index);
    void DrawOptionText(Gdiplus::Graphics& graphics, const Gdiplus::RectF& tab, float zoom, int index,
                        bool selected);
    void DrawEmptyListText(Gdiplus::Graphics& graphics, float x, float y, float zoom);
    // Left edge of the option column relative to the symbol's position.
    float GetOptionColumnOffset() const { return m_optionsOnLeft ? 0.5f : 2.0f; }
    float GetOptionColumnWidth() const { return m_width - 2.5f; }

    float m_width = 12.0f;
    float m_height = 8.0f;
    std::vector<CString> m_options;
    std::vector<uint8_t> m_marks;
    int32_t m_selected = -1;
    bool m_optionsOnLeft = true;
    bool m_singleSelect = true;
    bool m_showRoute = true;
    Gdiplus::ARGB m_outlineColour = 0xFFFF8080;
    Gdiplus::ARGB m_fillColour = 0xFF600000;
    float m_textIndent = 0.0f;
    int32_t m_guiItem = -1;

private:
    int32_t ReadStoredIndex(CArchive& ar);
    void ApplyStoredIndex(int32_t index);
};
