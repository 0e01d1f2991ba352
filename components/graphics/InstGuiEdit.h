// The text field of a front panel: draws its text while idle; a click inside
// its area (or a trigger) opens an edit field over the area in the panel's
// window, and the text goes out on every change or once at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "components/generic/InPlaceEdit.h"
#include "components/generic/InstViewBase.h"
#include "core/GuiItems.h"

class CInstGuiEdit : public CInstViewBase {
public:
    static constexpr short kId = 193;
    static constexpr int kControlId = 4;

    CInstGuiEdit(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstGuiEdit() override;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;

    // Told by the edit field on every change of its text, and once at its end.
    void OnEditTextChanged();
    void OnEditEnd(const CString& startingText, const CString& finalText, bool byTab);
    virtual void SendText();

    // Opens the edit field over the area (nothing when it is open already).
    void OpenEditBox();
    bool IsEditing() const;
    const CString& GetText() const { return m_text; }
    CQVGuiEdit& EditWindow() { return *m_editWindow; }
    // What the last draw used: the em size in pixels and the string format's flags.
    float LastEmSize() const { return m_lastEmSize; }
    int LastFormatFlags() const { return m_lastFormatFlags; }

private:
    // The field goes without telling this component.
    void CloseEditBoxSilently();
    void RunOnGuiThread(std::function<void()> action);
    void FireOutput(int output);

    int32_t m_lastTextTrigger = -1;
    MousePositionInfo m_mouseInfo;
    std::unique_ptr<CQVGuiEdit> m_editWindow;
    CString m_text;
    uint8_t m_hold = 0;
    uint8_t m_sendAtEnd = 0;
    uint8_t m_ended = 1;
    float m_lastEmSize = 0.0f;
    int m_lastFormatFlags = 0;
    // Tells work posted to the GUI thread whether the component still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
