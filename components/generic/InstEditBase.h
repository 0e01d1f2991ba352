// CInstEditBase: the base of the edit boxes: a green box with a white text
// field whose text the user edits in place, with a properties editor of its
// own and a redraw that waits for the GUI thread during MIDI delivery.
#pragma once

#include <cstdint>
#include <memory>

#include "components/generic/InstProperty.h"
#include "engine/EngineListeners.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/win/WindowBackend.h"

class CQVEdit;

class CInstEditBase : public CInstProperty, public ITimerCallback {
public:
    static constexpr uint16_t kEditorResource = 4000;
    static constexpr int kEditControlId = 1;

    CInstEditBase(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstEditBase() override;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void OnUnplug() override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    // The width is the symbol's; the height is fixed.
    void SetSize(float width, float height) override;
    bool IsResizable() override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void SetData(CStateData* state) override;
    CStateData* GetData() override;
    void CreateEditor() override;

    // The component slots the editor's Tab order reads: the Tab navigation
    // stops here, and starting to edit opens the field (StartEdit).
    bool IsEditBase() override;
    void EditBaseHook() override;
    virtual void StartEdit();
    // Unless suppressed, output 0 fires with a fresh id.
    virtual void SendTextTrigger();

    uint8_t OnTimerCallback() override;

    // From the edit window.
    void OnEditTextChanged();
    void PostEditChange(const CString& oldText, const CString& newText, bool byTab, bool byClickOutside);
    void OnEditWindowEnded(CQVEdit* window);

    // A redraw of the whole component, deferred to the GUI thread's timer
    // pass while MIDI is being delivered.
    void RequestRedraw();

    const CString& GetText() const { return m_text; }
    float GetWidth() const { return m_width; }
    CQVEdit* GetEditWindow() const { return m_editWindow.get(); }
    bool IsRedrawPending() const { return m_redrawPending; }
    // The text field in grid units relative to the symbol; false without one.
    bool GetEditArea(Gdiplus::RectF& area) const;

protected:
    // The edit-change notification to the schematic window, under the
    // suppress flag; nothing without an engine or a window.
    void NotifyEditChange(NativeWindowId sender, const CString& oldText, const CString& newText, bool byTab,
                          bool byClickOutside);
    // Ends an open edit window without a report.
    void DropEditWindow();
    void CancelDeferredRedraw();

    std::unique_ptr<CQVEdit> m_editWindow;
    CString m_text;
    bool m_suppressTrigger = false;
    int32_t m_lastSentId = -1;
    int32_t m_pullId = -1;
    bool m_redrawPending = false;
    int32_t m_editItem = -1;
    float m_width = 10.0f;

private:
    // A window that ended inside its own handler is released later.
    std::unique_ptr<CQVEdit> m_endedWindow;
    CSynth* m_redrawEngine = nullptr;
};
