// The drop-down list a GUI popup-list component opens over its area: a
// borderless popup placed so that the current choice lies over the area, the
// row under the pointer highlighted, scrolling while the pointer is held
// above or below it, the choice made by releasing the button.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "platform/win/Window.h"

// Told when the button is released inside the list; it reads the choice
// with GetSelectedText.
class IPopupListOwner {
public:
    virtual void OnItemChosen() = 0;

protected:
    ~IPopupListOwner() = default;
};

class CQVGuiPopupList {
public:
    static constexpr uintptr_t kScrollTimer = 1;
    static constexpr uint32_t kScrollPeriod = 100;
    static constexpr uint32_t kFrameColour = 0xFF696969;

    explicit CQVGuiPopupList(IPopupListOwner* owner);
    ~CQVGuiPopupList();
    CQVGuiPopupList(const CQVGuiPopupList&) = delete;
    CQVGuiPopupList& operator=(const CQVGuiPopupList&) = delete;

    // The item at the selected index; empty outside the list.
    CString GetSelectedText() const;
    // The first item equal to the text becomes selected and is brought to
    // the middle of the rows; without one nothing is selected.
    void SelectText(const CString& text);
    // Opens the list over the anchor (client pixels of the parent window).
    // False when the window cannot be made.
    bool Show(NativeWindowId parent, const RECT& anchor, const CString& faceName, int style);
    // Closes it without a choice (its owner or the parent window goes away).
    void Close();
    bool IsOpen() const { return m_window && m_window->IsCreated(); }

    // Messages, points in the list's client pixels.
    void OnMouseMove(int x, int y);
    void OnTimer();
    void OnLButtonUp();
    void Paint();

    NativeWindowId GetWindowHandle() const { return m_window ? m_window->Handle() : 0; }
    // Screen pixels.
    WindowBounds GetWindowBounds() const { return m_window ? m_window->Bounds() : WindowBounds{}; }
    bool IsScrollTimerRunning() const { return m_timer != 0; }

    IPopupListOwner* m_owner;
    std::vector<CString> m_items;
    int32_t m_itemHeight = 0;
    int32_t m_maxVisibleRows = 8;
    int32_t m_visibleRows = 8;
    int32_t m_firstVisibleRow = 0;
    int32_t m_selectedIndex = -1;
    bool m_mouseInside = true;
    int32_t m_scrollStep = 0;
    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_highlightBackColour = 0xC36932;
    COLORREF m_textColour = 0x000000;
    COLORREF m_highlightTextColour = 0xFFFFFF;

private:
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    void KeepFirstRowInRange();
    void OnMessage(const WindowMessage& message);
    void StartTimer();
    void KillTimer();
    void DropWindow();

    // Shared so that a window whose handler is running when the list closes
    // lives until the handler has returned.
    std::shared_ptr<PlatformWindow> m_window;
    CString m_faceName;
    int m_style = 0;
    float m_fontHeight = 0.0f;
    uintptr_t m_timer = 0;
    NativeWindowId m_parent = 0;
    uint64_t m_ownedToken = 0;
};
