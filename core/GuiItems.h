// The records that front-panel queries hand back up the view chain.
#pragma once

#include <memory>
#include <vector>

#include "core/GraphTypes.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/win/CursorServices.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowBackend.h"

// Carries a panel item's rectangle across a component that transforms the
// view below it: ToOuter maps a rectangle of the inner view to the outer one,
// ToInner the reverse.
class IGuiItemTransform {
public:
    virtual ~IGuiItemTransform() = default;
    virtual Gdiplus::RectF ToOuter(const Gdiplus::RectF& rect) = 0;
    virtual Gdiplus::RectF ToInner(const Gdiplus::RectF& rect) = 0;
};

// One panel found below a view output, with the transforms between it and
// the view that collected it, from the panel outward.
class GuiItemRef {
public:
    CInstModuleGui* m_panel = nullptr;
    std::vector<IGuiItemTransform*> m_chain;
};

// What lies under a point of a front panel: the component, the cursor code it
// asks for (1 to 14, 0 for the arrow) and its tool tip (may be empty).
class MousePositionInfo {
public:
    CInst* m_owner = nullptr;
    int m_cursor = 0;
    CString m_toolTip;
};

// Told the command of a popup menu it showed: the command id less 64000.
// A window that keeps the receiver until the command arrives holds its
// lifetime, so that a receiver destroyed meanwhile is never called.
class ITrackPopupMenu {
public:
    virtual void OnMenuCommand(int index) = 0;
    std::weak_ptr<void> Lifetime() const { return m_lifetime; }

protected:
    ITrackPopupMenu() = default;
    ~ITrackPopupMenu() = default;
    ITrackPopupMenu(const ITrackPopupMenu&) = delete;
    ITrackPopupMenu& operator=(const ITrackPopupMenu&) = delete;

private:
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// The window that panels place native controls in.
class ISchematicControlParent {
public:
    virtual ~ISchematicControlParent() = default;
    virtual NativeWindowId GetWnd() = 0;
    // Shows the menu at the client point; the chosen command reaches the
    // callback later. True when the menu was shown.
    virtual bool ShowPopupMenu(ITrackPopupMenu* /*callback*/, const POINT& /*point*/, HMENU /*menu*/) { return false; }
};
