// Popup menus: the menu model (menus of items, submenus, separators, column
// breaks, check marks, disabled items) and modal tracking, shown as popup
// windows of our own drawn with GDI+. Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"
#include "platform/win/WindowBackend.h"

namespace Gdiplus {
class Graphics;
}
class PlatformWindow;
struct MenuObject;
using HMENU = MenuObject*;

enum : UINT {
    MF_STRING = 0x0000,
    MF_BYCOMMAND = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_MENUBARBREAK = 0x0020,
    MF_MENUBREAK = 0x0040,
    MF_OWNERDRAW = 0x0100,
    MF_BYPOSITION = 0x0400,
    MF_SEPARATOR = 0x0800,
};

enum : UINT {
    TPM_LEFTALIGN = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_RETURNCMD = 0x0100,
};

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CYMENUSIZE = 55,
};

// The menu row height in pixels (what the menu-button height metric answers).
inline constexpr int kMenuRowHeight = 19;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus. False for a handle that is no menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// MF_POPUP: item is the submenu's handle, which the menu then owns. False for
// a handle that is no menu and for a submenu that would hold its own parent.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, const char* text);
// The item with the command id, submenus searched too (or the position with
// MF_BYPOSITION): its previous check state, or -1 when there is none.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Greys (MF_GRAYED, MF_DISABLED) or enables the item as CheckMenuItem finds
// it: its previous state, or -1 when there is none.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT enable);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);

// An item its owner measures and draws (MF_OWNERDRAW); the menu draws
// nothing of it, not even the hot highlight.
class MenuItemPainter {
public:
    virtual ~MenuItemPainter() = default;
    // The item's size in pixels.
    virtual void Measure(Gdiplus::Graphics& graphics, int& width, int& height) const = 0;
    // Draws into rect (pixels of the menu's window, the column's width).
    virtual void Draw(Gdiplus::Graphics& graphics, const WindowBounds& rect) const = 0;
};

// One item as the model holds it.
struct MenuItemInfo {
    UINT flags = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::string text;
    std::shared_ptr<const MenuItemPainter> painter;
};
// An item drawn by the painter (MF_OWNERDRAW is added to the flags); it can
// be chosen unless MF_DISABLED or MF_GRAYED is among the flags.
BOOL AppendOwnerDrawnMenuItem(HMENU menu, UINT flags, UINT id, std::shared_ptr<const MenuItemPainter> painter);
// False when the menu or the position does not exist.
bool GetMenuItem(HMENU menu, int position, MenuItemInfo& info);

// Where the items of a menu lie in its window: columns start at each
// MF_MENUBARBREAK (or MF_MENUBREAK) item, every row is kMenuRowHeight high
// but an owner-drawn one, which is as high as its painter measures it.
struct MenuItemPlace {
    int column = 0;
    int row = 0;
    WindowBounds rect;  // client pixels
};
struct MenuLayout {
    int width = 0;
    int height = 0;
    std::vector<int> columnRows;
    std::vector<MenuItemPlace> items;
};
MenuLayout LayOutMenu(HMENU menu);

// Shows the menu at the screen point and tracks it modally: a nested run of
// the GUI loop keeps timers, posted work and other windows' painting going.
// A chosen command is answered with TPM_RETURNCMD, else posted to the owner
// as WM_COMMAND (and the answer is TRUE). No command: 0 with TPM_RETURNCMD,
// else TRUE. 0 also when the menu cannot be shown (another menu is being
// tracked, the pointer cannot be grabbed). The tracking ends without a
// command when the owner window is destroyed, parked or gone, on EndMenu,
// and when the GUI loop stops.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, PlatformWindow* owner, const RECT* ignored);
// TrackPopupMenu (TPM_RIGHTBUTTON) at a point of the window's client area:
// the chosen command is posted to the window. FALSE, and no menu, when the
// window is not created.
BOOL TrackPopupMenuAtClientPoint(HMENU menu, PlatformWindow& window, const POINT& point);
// Ends the menu being tracked, without a command.
BOOL EndMenu();

// What tests and the owner see of the menu being tracked: each open level,
// the top one first.
struct OpenMenuLevel {
    HMENU menu = nullptr;
    NativeWindowId window = 0;
    WindowBounds bounds;  // screen pixels
    MenuLayout layout;
    int hotItem = -1;
};
bool IsMenuTracking();
std::vector<OpenMenuLevel> OpenMenuLevels();

// SM_CXSCREEN and SM_CYSCREEN from the window system, SM_CYMENUSIZE the menu
// row height; 0 for any other index.
int GetSystemMetrics(int index);
