// CToolTip: the editor's own tool tip, a popup of ours drawn with GDI+. A
// tip shows after the pointer rested in its hot rectangle for the show
// delay, and goes at the first movement after or when the hide delay ends.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "platform/win/Window.h"

class CToolTip {
public:
    static constexpr uint32_t kShowDelay = 1000;
    static constexpr uint32_t kHideDelay = 60000;
    static constexpr uintptr_t kShowTimer = 1;
    static constexpr uintptr_t kHideTimer = 2;

    // The owner's client coordinates are the hot rectangle's.
    explicit CToolTip(PlatformWindow& owner);
    ~CToolTip();
    CToolTip(const CToolTip&) = delete;
    CToolTip& operator=(const CToolTip&) = delete;

    // Creates the popup when the owner exists.
    void Create();
    void Destroy();
    // Lines at "\n" (empty ones dropped); the hot rectangle in the owner's
    // client pixels; then armed.
    void SetTip(const CString& text, const RECT& hot);
    void Arm();
    void Hide();
    // The owner's mouse messages (WindowInput.h), before it handles them.
    void RelayMouse(unsigned message);
    // The size the lines need; empty without a window.
    RECT Measure();

    bool IsArmed() const { return m_armed; }
    bool IsShown() const { return m_window.IsVisible(); }
    // The running timer: kShowTimer, kHideTimer or 0.
    uintptr_t CurrentTimer() const { return m_current; }
    const std::vector<CString>& Lines() const { return m_lines; }
    const RECT& HotRect() const { return m_hot; }
    // Where the tip is (screen pixels) while shown.
    const WindowBounds& Bounds() const { return m_window.Bounds(); }
    const PlatformWindow& Window() const { return m_window; }

private:
    void EnsureWindow();
    void CheckCursor();
    void StartTimer(uintptr_t which, uint32_t delay);
    void KillTimer();
    void OnTimer(uintptr_t which);
    void Paint();

    PlatformWindow& m_owner;
    PlatformWindow m_window;
    bool m_armed = false;
    uintptr_t m_current = 0;
    uintptr_t m_loopTimer = 0;
    RECT m_hot{0, 0, 0, 0};
    int m_armedX = 0;
    int m_armedY = 0;
    std::vector<CString> m_lines;
};
