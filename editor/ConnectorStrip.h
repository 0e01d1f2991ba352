// CIOModifierWnd: the connector strip, the small popup a right click on an
// editable pin opens. One button per connector type the pin may take and,
// for components with external code, a column that adds, deletes, renames
// and moves connectors. A click hands the command to the schematic window
// (one undo step) and closes the strip.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "editor/InstHandle.h"
#include "editor/ToolTip.h"
#include "platform/mfc/String.h"
#include "platform/win/Window.h"

class CGOButton;
class CSchematicWnd;
class CSynth;

class CIOModifierWnd {
public:
    static constexpr Gdiplus::ARGB kFill = 0xffd8d8d8;
    static constexpr Gdiplus::ARGB kCommandColumn = 0xffe6e6e6;
    static constexpr Gdiplus::ARGB kLines = 0xffc8c8c8;
    static constexpr Gdiplus::ARGB kOutline = 0xff787878;
    static constexpr int kCommandColumnWidth = 23;

    // Lays out the buttons for the pin and marks its current type.
    CIOModifierWnd(const CInstHandle& component, int pin);
    ~CIOModifierWnd();
    CIOModifierWnd(const CIOModifierWnd&) = delete;
    CIOModifierWnd& operator=(const CIOModifierWnd&) = delete;

    // The popup at the screen point, moved left and up to stay on the screen
    // (and never before its top left); it takes the pointer and the keys.
    // False when the owner has no window or the window system refuses.
    bool Create(CSchematicWnd& owner, int screenX, int screenY);
    // Ends the popup; nothing runs afterwards. The object stays until its
    // owner deletes it.
    void Close();
    bool IsOpen() const { return m_window.IsCreated(); }

    // The strip the schematic window opened last (it owns it): a new one
    // replaces it. Null when the strip could not be made.
    static CIOModifierWnd* Open(CSchematicWnd& owner, const CInstHandle& component, int pin, int screenX,
                                int screenY);
    static CIOModifierWnd* Current();
    // A component leaving its engine closes every strip open on it.
    static void ForgetComponent(const CInst* component);

    // Marks every type button of the type and keeps it as the chosen one.
    void SelectType(int type);
    int GetSelectedType() const { return m_selectedType; }

    // Layout, in client pixels.
    const std::vector<std::unique_ptr<CGOButton>>& Buttons() const { return m_buttons; }
    const std::vector<float>& Separators() const { return m_separators; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool HasExternalCode() const { return m_hasExternalCode; }
    const PlatformWindow& Window() const { return m_window; }
    CToolTip& ToolTip() { return m_toolTip; }

    // Hover hints go here (the status line of the editor); none while unset.
    using HintReceiver = std::function<void(const CString& hint)>;
    void SetHintReceiver(HintReceiver receiver) { m_hints = std::move(receiver); }
    const CString& TipText() const { return m_tipText; }

    void Paint(Gdiplus::Graphics& graphics);
    void OnMessage(const WindowMessage& message);

private:
    void AddCommandColumn();
    void AddTypeButtons(const std::vector<int32_t>& allowed);
    CGOButton* ButtonAt(int x, int y) const;
    void UpdateHover(int x, int y);
    void ShowHint(const CGOButton* hovered);
    void Redraw();
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void Run(CGOButton& button);
    // The owner went away, lost its engine, or another engine shows.
    bool IsStale() const;

    CInstHandle m_component;
    int m_pin;
    bool m_hasExternalCode;
    std::vector<std::unique_ptr<CGOButton>> m_buttons;
    std::vector<float> m_separators;
    int m_selectedType = 20;
    int m_width = 0;
    int m_height = 0;

    CSchematicWnd* m_owner = nullptr;
    CSynth* m_engine = nullptr;
    uint64_t m_ownedToken = 0;
    NativeWindowId m_previousFocus = 0;
    PlatformWindow m_window;
    CToolTip m_toolTip{m_window};
    CString m_tipText;
    HintReceiver m_hints;
    CGOButton* m_pressed = nullptr;
    int m_downX = -999;
    int m_downY = -999;
};
