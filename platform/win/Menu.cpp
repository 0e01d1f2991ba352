/*
 * Keeps the program's menus in a table of live handles and runs popup tracking over them. Menus
 * are built by the create and append calls and looked up under one recursive mutex; layout and
 * tracking work on copies of the items, so the lock is not held while painting. A tracker opens
 * one window per menu level, and the top one receives the input for the whole chain. Pointer and
 * key messages move the highlight, open or close levels, or choose a command, which ends the modal
 * loop in TrackPopupMenu. One tracking runs at a time.
 */
#include "platform/win/Menu.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"

// Items stand in position order. A submenu is held as a handle and looked up again at each use, so
// one destroyed on its own leaves a handle that Find refuses, not a pointer that gets followed.
struct MenuObject {
    bool popup = false;
    std::vector<MenuItemInfo> items;
};

namespace {

constexpr int kCheckMargin = 20;
constexpr int kArrowMargin = 20;
constexpr int kTextPadding = 4;
constexpr float kMenuFontSize = 12.0f;
constexpr unsigned kMenuEscapeKey = 0x1B;
constexpr unsigned kMenuReturnKey = 0x0D;
constexpr unsigned kMenuLeftKey = 0x25;
constexpr unsigned kMenuUpKey = 0x26;
constexpr unsigned kMenuRightKey = 0x27;
constexpr unsigned kMenuDownKey = 0x28;

// Handles are checked against the live menus: a stale or made-up one is refused.
std::recursive_mutex g_menuMutex;
// The key is the object's own address, which is also the handle. Lookup compares addresses and
// never follows the handle passed in.
std::map<MenuObject*, std::unique_ptr<MenuObject>> g_menus;

// Call with g_menuMutex held. The pointer is good only while the lock is kept, since DestroyMenu
// may free the object afterwards.
MenuObject* Find(HMENU menu) {
    auto it = g_menus.find(menu);
    return it == g_menus.end() ? nullptr : it->second.get();
}

HMENU Make(bool popup) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    auto object = std::make_unique<MenuObject>();
    object->popup = popup;
    // The address is taken before the move, which leaves the local pointer empty. The object
    // itself stays where it is.
    MenuObject* handle = object.get();
    g_menus[handle] = std::move(object);
    return handle;
}

// Whether target is menu or lies below it.
bool Holds(MenuObject* menu, HMENU target, int depth) {
    if (menu == target)
        return true;
    // Nesting beyond this depth counts as a hit, so AppendMenuA refuses the submenu and the
    // recursion stays bounded.
    if (depth > 64)
        return true;
    for (const MenuItemInfo& item : menu->items) {
        if (item.submenu == nullptr)
            continue;
        if (MenuObject* sub = Find(item.submenu); sub != nullptr && Holds(sub, target, depth + 1))
            return true;
    }
    return false;
}

// Searches depth first in item order, so the first match wins: with a submenu holding id 7 placed
// before a plain item with id 7, the submenu's item is found. An item that opens a submenu is
// never matched itself. The result points into the menu's item vector, so it must be used before
// the lock is released or an item is appended.
MenuItemInfo* FindCommand(MenuObject* menu, UINT id, int depth) {
    if (depth > 64)
        return nullptr;
    for (MenuItemInfo& item : menu->items) {
        if (item.submenu != nullptr) {
            if (MenuObject* sub = Find(item.submenu))
                if (MenuItemInfo* found = FindCommand(sub, id, depth + 1))
                    return found;
            continue;
        }
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

bool StartsColumn(const MenuItemInfo& item) { return (item.flags & (MF_MENUBARBREAK | MF_MENUBREAK)) != 0; }

// This also decides whether an item's submenu may open, not only whether a command can be chosen.
bool IsSelectable(const MenuItemInfo& item) {
    return (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) == 0;
}

std::u16string TextOf(const std::string& text) { return Cp1252ToUtf16(text); }

// Built on first use and then shared by layout and painting, so text is measured in the family it
// is drawn with.
const Gdiplus::FontFamily& MenuFamily() {
    static const Gdiplus::FontFamily family(u"Arial");
    return family;
}

int MeasureText(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, const std::string& text) {
    if (text.empty())
        return 0;
    Gdiplus::RectF bounds{0, 0, 0, 0};
    // The wide layout rectangle leaves long text room on one line. The width is rounded up, 41.2
    // to 42, so that the column does not cut off the last fraction.
    graphics.MeasureString(TextOf(text), font, Gdiplus::RectF{0, 0, 4096.0f, 100.0f}, nullptr, bounds);
    return static_cast<int>(std::ceil(bounds.Width));
}

}  // namespace

HMENU CreateMenu() { return Make(false); }

HMENU CreatePopupMenu() { return Make(true); }

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    auto it = g_menus.find(menu);
    if (it == g_menus.end())
        return FALSE;
    // The object leaves the table before its submenus are destroyed, and the local pointer keeps
    // its items alive for the loop. The recursion takes the mutex again, which is why it is
    // recursive. A submenu attached twice is destroyed once; the second call finds no handle and
    // returns FALSE.
    std::unique_ptr<MenuObject> object = std::move(it->second);
    g_menus.erase(it);
    for (const MenuItemInfo& item : object->items) {
        if (item.submenu != nullptr)
            DestroyMenu(item.submenu);
    }
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    return Find(menu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    if (object == nullptr)
        return FALSE;
    MenuItemInfo info;
    info.flags = flags;
    if ((flags & MF_SEPARATOR) == 0 && text != nullptr)
        info.text = text;
    // With MF_POPUP the item argument carries a submenu handle, otherwise a command id.
    if ((flags & MF_POPUP) != 0) {
        const auto submenu = reinterpret_cast<HMENU>(item);
        MenuObject* sub = Find(submenu);
        // A submenu that is this menu, or already contains it, would close a cycle. If A holds B,
        // appending A to B is refused because Holds finds B below A.
        if (sub == nullptr || Holds(sub, menu, 0))
            return FALSE;
        info.submenu = submenu;
    } else {
        info.id = static_cast<UINT>(item);
    }
    object->items.push_back(std::move(info));
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    if (object == nullptr)
        return static_cast<DWORD>(-1);
    MenuItemInfo* target = nullptr;
    // By position only this menu's own items count; by command id the submenus are searched as
    // well.
    if ((check & MF_BYPOSITION) != 0) {
        if (item < object->items.size())
            target = &object->items[item];
    } else {
        target = FindCommand(object, item, 0);
    }
    if (target == nullptr)
        return static_cast<DWORD>(-1);
    // Only the check bit changes, and its earlier value is returned, so 0 means that the item was
    // unchecked. The value -1 is kept for a dead menu or an item not found.
    const DWORD previous = target->flags & MF_CHECKED;
    target->flags = (target->flags & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
    return previous;
}

DWORD EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    if (object == nullptr)
        return static_cast<DWORD>(-1);
    MenuItemInfo* target = nullptr;
    if ((enable & MF_BYPOSITION) != 0) {
        if (item < object->items.size())
            target = &object->items[item];
    } else {
        target = FindCommand(object, item, 0);
    }
    if (target == nullptr)
        return static_cast<DWORD>(-1);
    constexpr UINT kStates = MF_GRAYED | MF_DISABLED;
    const DWORD previous = target->flags & kStates;
    // Both state bits are replaced together: passing neither enables the item, and the other flags
    // stay as they were.
    target->flags = (target->flags & ~kStates) | (enable & kStates);
    return previous;
}

BOOL AppendOwnerDrawnMenuItem(HMENU menu, UINT flags, UINT id, std::shared_ptr<const MenuItemPainter> painter) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    if (object == nullptr || painter == nullptr)
        return FALSE;
    MenuItemInfo info;
    // The popup and separator flags are taken out because this item has a command id and no
    // submenu, and a separator flag would keep it from being highlighted or chosen.
    info.flags = (flags & ~static_cast<UINT>(MF_POPUP | MF_SEPARATOR)) | MF_OWNERDRAW;
    info.id = id;
    info.painter = std::move(painter);
    object->items.push_back(std::move(info));
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    if (object == nullptr || position < 0 || static_cast<size_t>(position) >= object->items.size())
        return nullptr;
    // An item without a submenu gives null too, the same answer as a bad menu or position.
    return object->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    return object == nullptr ? -1 : static_cast<int>(object->items.size());
}

bool GetMenuItem(HMENU menu, int position, MenuItemInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
    MenuObject* object = Find(menu);
    if (object == nullptr || position < 0 || static_cast<size_t>(position) >= object->items.size())
        return false;
    // The copy is made under the lock, so the caller may keep it after the menu changes or is
    // destroyed.
    info = object->items[static_cast<size_t>(position)];
    return true;
}

// Works in two passes: the first stacks the items and finds each column's widest one, the second
// gives every item its column's left edge and width. The rectangles leave out the window's
// one-pixel border. A dead handle gives an empty layout.
MenuLayout LayOutMenu(HMENU menu) {
    MenuLayout layout;
    std::vector<MenuItemInfo> items;
    {
        std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
        MenuObject* object = Find(menu);
        if (object == nullptr)
            return layout;
        // The items are copied so that the painters' Measure calls below run after this lock is
        // released.
        items = object->items;
    }
    // Nothing is drawn here; the one-pixel bitmap only gives the measuring calls a Graphics to
    // work with.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(scratch);
    const Gdiplus::Font font(MenuFamily(), kMenuFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    std::vector<int> columnWidths;
    std::vector<int> columnHeights;
    int column = -1;
    int row = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // The first item opens column 0 with or without a break flag, so a break on it leaves no
        // empty column in front.
        if (column < 0 || (StartsColumn(items[i]) && row > 0)) {
            ++column;
            row = 0;
            layout.columnRows.push_back(0);
            columnWidths.push_back(0);
            columnHeights.push_back(0);
        }
        MenuItemPlace place;
        place.column = column;
        place.row = row++;
        layout.columnRows.back() = row;
        // A text 50 pixels wide asks for 20 + 50 + 4 + 20 = 94 pixels.
        int width = kCheckMargin + MeasureText(graphics, font, items[i].text) + kTextPadding + kArrowMargin;
        int height = kMenuRowHeight;
        if (items[i].painter != nullptr) {
            items[i].painter->Measure(graphics, width, height);
            // A painter's answer is kept within bounds. The minimum height of 1 gives every item a
            // top edge of its own.
            width = std::clamp(width, 0, 4096);
            height = std::clamp(height, 1, 4096);
        }
        columnWidths.back() = std::max(columnWidths.back(), width);
        // Left edge and width stay 0 for now: a later item may still widen the column.
        place.rect = WindowBounds{0, columnHeights.back(), 0, height};
        columnHeights.back() += height;
        layout.items.push_back(place);
    }
    std::vector<int> columnLeft(columnWidths.size(), 0);
    int left = 0;
    for (size_t c = 0; c < columnWidths.size(); ++c) {
        // Columns 94 and 70 wide start at 0 and 94, and the menu is 164 wide.
        columnLeft[c] = left;
        left += columnWidths[c];
    }
    layout.width = left;
    for (MenuItemPlace& place : layout.items) {
        place.rect.x = columnLeft[static_cast<size_t>(place.column)];
        place.rect.width = columnWidths[static_cast<size_t>(place.column)];
    }
    for (int height : columnHeights)
        layout.height = std::max(layout.height, height);
    return layout;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return DefaultWindowBackend().ScreenWidth();
        case SM_CYSCREEN:
            return DefaultWindowBackend().ScreenHeight();
        case SM_CYMENUSIZE:
            return kMenuRowHeight;
        default:
            // An index not listed above answers 0.
            return 0;
    }
}

namespace {

// One modal tracking: a popup window a level, the top level holding the
// pointer grab, so that every pointer input arrives there.
class MenuTracker {
public:
    MenuTracker(WindowBackend& backend, NativeWindowId owner, UINT flags)
        : m_backend(backend), m_owner(owner), m_flags(flags) {}
    // The owner registration goes first, because its callback captures this tracker and must not
    // run once it is gone.
    ~MenuTracker() {
        if (m_ownerToken != 0)
            UnregisterOwnedPopup(m_ownerToken);
        CloseLevelsFrom(0);
    }

    bool Open(HMENU menu, int x, int y) {
        if (m_owner != 0)
            m_ownerToken = RegisterOwnedPopup(m_owner, [this] {
                // The token is cleared here so that the destructor does not unregister a callback
                // that has already run.
                m_ownerToken = 0;
                m_ownerGone = true;
                m_done = true;
            });
        if (!OpenLevel(menu, x, y))
            return false;
        PlatformWindow& top = *m_levels.front().window;
        // Only the top window gets a handler. With the capture there, input over a submenu arrives
        // in the top window's coordinates, and OnMessage converts it.
        top.SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
        return top.SetCapture();
    }

    // The owner is looked at first: input that arrives after it went (with
    // the host's window) chooses nothing.
    bool IsDone() {
        // The window is also checked directly, which ends the menu even when the owner's callback
        // has not run.
        if (!m_ownerGone && m_owner != 0 && !m_backend.IsWindow(m_owner)) {
            m_ownerGone = true;
            m_done = true;
        }
        return m_done;
    }

    void End() { m_done = true; }
    UINT Command() const { return m_command; }
    bool OwnerGone() const { return m_ownerGone; }

    // The snapshot starts with the top menu and ends with the deepest open submenu.
    std::vector<OpenMenuLevel> Levels() const {
        std::vector<OpenMenuLevel> levels;
        for (const Level& level : m_levels) {
            OpenMenuLevel open;
            open.menu = level.menu;
            open.window = level.window->Handle();
            open.bounds = level.window->Bounds();
            open.layout = level.layout;
            open.hotItem = level.hot;
            levels.push_back(std::move(open));
        }
        return levels;
    }

private:
    // One open menu window with the items as they were when it opened; later changes to the menu
    // do not reach it. An index found in layout.items is used on items as well, so the two must
    // match in order. A hot value of -1 means no highlight.
    struct Level {
        HMENU menu = nullptr;
        std::vector<MenuItemInfo> items;
        MenuLayout layout;
        std::unique_ptr<PlatformWindow> window;
        int hot = -1;
    };

    bool OpenLevel(HMENU menu, int x, int y) {
        Level level;
        level.menu = menu;
        {
            std::lock_guard<std::recursive_mutex> lock(g_menuMutex);
            MenuObject* object = Find(menu);
            // An empty menu opens no window, just like a dead handle.
            if (object == nullptr || object->items.empty())
                return false;
            level.items = object->items;
        }
        level.layout = LayOutMenu(menu);
        WindowBackend& backend = m_backend;
        // The extra 2 pixels are the border, one on each side: a layout 164 wide gets a window 166
        // wide.
        const int width = level.layout.width + 2;
        const int height = level.layout.height + 2;
        // Kept on the screen, as the window system's menus are.
        const int screenWidth = backend.ScreenWidth();
        const int screenHeight = backend.ScreenHeight();
        // On a screen 1920 wide, a window 166 wide asked for at x 1900 moves to 1754. A menu wider
        // than the screen starts at 0, and a screen size of 0 skips the correction.
        if (screenWidth > 0 && x + width > screenWidth)
            x = std::max(0, screenWidth - width);
        if (screenHeight > 0 && y + height > screenHeight)
            y = std::max(0, screenHeight - height);
        level.window = std::make_unique<PlatformWindow>(backend);
        if (!level.window->CreatePopup(WindowBounds{x, y, width, height}))
            return false;
        // Growing the vector may move the levels already open, so a Level reference taken before
        // this call must not be used after it.
        m_levels.push_back(std::move(level));
        Paint(m_levels.back());
        m_levels.back().window->Show(true);
        return true;
    }

    // Closes the deepest level first and keeps the levels below index first; 0 closes them all.
    void CloseLevelsFrom(size_t first) {
        while (m_levels.size() > first) {
            m_levels.back().window->Destroy();
            m_levels.pop_back();
        }
    }

    // The level and item under a screen point; false outside every level.
    bool HitTest(int x, int y, size_t& levelIndex, int& item) const {
        // Deeper levels are tried first, because a submenu may overlap the window it was opened
        // from.
        for (size_t i = m_levels.size(); i-- > 0;) {
            const WindowBounds& bounds = m_levels[i].window->Bounds();
            if (x < bounds.x || y < bounds.y || x >= bounds.x + bounds.width || y >= bounds.y + bounds.height)
                continue;
            levelIndex = i;
            // Stays -1 on the border or in the blank part under a short column; the point still
            // counts as inside the level.
            item = -1;
            const int cx = x - bounds.x - 1;
            const int cy = y - bounds.y - 1;
            const auto& places = m_levels[i].layout.items;
            for (size_t k = 0; k < places.size(); ++k) {
                const WindowBounds& r = places[k].rect;
                if (cx >= r.x && cy >= r.y && cx < r.x + r.width && cy < r.y + r.height)
                    item = static_cast<int>(k);
            }
            return true;
        }
        return false;
    }

    // A separator is treated as no item. Grayed items do take the highlight, though they cannot be
    // chosen. Nothing is repainted when the highlight stays where it is.
    void SetHot(size_t levelIndex, int item) {
        Level& level = m_levels[levelIndex];
        if (item >= 0 && (level.items[static_cast<size_t>(item)].flags & MF_SEPARATOR) != 0)
            item = -1;
        if (level.hot == item)
            return;
        level.hot = item;
        Paint(level);
    }

    void OpenSubmenu(size_t levelIndex, int item) {
        const Level& level = m_levels[levelIndex];
        const MenuItemInfo& info = level.items[static_cast<size_t>(item)];
        // The submenu is already open, so it is left alone with its deeper levels; otherwise each
        // pointer move over its item would close and reopen it.
        if (m_levels.size() > levelIndex + 1 && m_levels[levelIndex + 1].menu == info.submenu)
            return;
        CloseLevelsFrom(levelIndex + 1);
        if (info.submenu == nullptr || !IsSelectable(info))
            return;
        const WindowBounds& bounds = level.window->Bounds();
        const WindowBounds& rect = level.layout.items[static_cast<size_t>(item)].rect;
        const MenuLayout sub = LayOutMenu(info.submenu);
        // A window at x 100 with one column 94 wide puts the submenu at 195, over the parent's
        // right border.
        int x = bounds.x + 1 + rect.x + rect.width;
        const int screenWidth = m_backend.ScreenWidth();
        // No room on the right: the submenu opens to the left.
        if (screenWidth > 0 && x + sub.width + 2 > screenWidth)
            x = std::max(0, bounds.x - sub.width - 2);
        // Both windows have a one-pixel border, so the submenu's first row lines up with the item
        // that opened it.
        OpenLevel(info.submenu, x, bounds.y + rect.y);
    }

    // With press and release both false this is a plain move. A press counts only outside the
    // levels, where it dismisses the menu; inside, it acts like a move.
    void OnPointer(int x, int y, bool press, bool release) {
        size_t levelIndex = 0;
        int item = -1;
        if (!HitTest(x, y, levelIndex, item)) {
            // A press outside every level dismisses the menu; a release there
            // (the button that opened it) does not.
            if (press)
                m_done = true;
            else if (!m_levels.empty() && m_levels.back().hot >= 0)
                SetHot(m_levels.size() - 1, -1);
            return;
        }
        SetHot(levelIndex, item);
        if (item < 0) {
            CloseLevelsFrom(levelIndex + 1);
            return;
        }
        const MenuItemInfo& info = m_levels[levelIndex].items[static_cast<size_t>(item)];
        // Submenus open as the pointer passes over them, and their items are never chosen as
        // commands.
        if (info.submenu != nullptr) {
            OpenSubmenu(levelIndex, item);
            return;
        }
        CloseLevelsFrom(levelIndex + 1);
        // Releasing over a grayed item chooses nothing and leaves the menu open.
        if (release && IsSelectable(info))
            Choose(info.id);
    }

    void Choose(UINT id) {
        m_command = id;
        m_done = true;
    }

    void OnMessage(const WindowMessage& message) {
        if (IsDone() || m_levels.empty())
            return;
        const WindowBounds& top = m_levels.front().window->Bounds();
        // Message coordinates are relative to the top window: with that window at x 300, a message
        // x of 150 is screen x 450, which may lie in a submenu.
        const int x = top.x + message.x;
        const int y = top.y + message.y;
        switch (message.message) {
            case WM_MOUSEMOVE:
                OnPointer(x, y, false, false);
                break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK:
            case WM_MBUTTONDOWN:
                OnPointer(x, y, true, false);
                break;
            case WM_LBUTTONUP:
                OnPointer(x, y, false, true);
                break;
            case WM_RBUTTONUP:
                // The right button chooses only when the caller passed TPM_RIGHTBUTTON; without
                // it, its release is handled as a move.
                OnPointer(x, y, false, (m_flags & TPM_RIGHTBUTTON) != 0);
                break;
            case WM_KEYDOWN:
                OnKey(message.key);
                break;
            default:
                break;
        }
    }

    void OnKey(unsigned key) {
        switch (key) {
            case kMenuEscapeKey:
                // Escape steps back one level and ends the tracking only at the top menu. Left
                // steps back too, but does nothing there.
                if (m_levels.size() > 1)
                    CloseLevelsFrom(m_levels.size() - 1);
                else
                    m_done = true;
                return;
            case kMenuDownKey:
            case kMenuUpKey:
                MoveHot(m_levels.size() - 1, key == kMenuDownKey ? 1 : -1);
                return;
            case kMenuLeftKey:
                if (m_levels.size() > 1)
                    CloseLevelsFrom(m_levels.size() - 1);
                return;
            case kMenuRightKey:
            case kMenuReturnKey:
                break;
            default:
                return;
        }
        // Right and Return go on from here, acting on the highlighted item of the deepest level.
        const size_t levelIndex = m_levels.size() - 1;
        const Level& level = m_levels.back();
        if (level.hot < 0)
            return;
        const MenuItemInfo& info = level.items[static_cast<size_t>(level.hot)];
        if (info.submenu != nullptr) {
            OpenSubmenu(levelIndex, level.hot);
            // A grayed item or a failed window opens no level, so the count is checked before the
            // new level gets its first highlight.
            if (m_levels.size() > levelIndex + 1)
                MoveHot(levelIndex + 1, 1);
            return;
        }
        // Right on a plain item does nothing; only Return chooses it.
        if (key == kMenuReturnKey && IsSelectable(info))
            Choose(info.id);
    }

    // The next item of the level in that direction, round its end;
    // separators are passed over.
    void MoveHot(size_t levelIndex, int step) {
        const Level& level = m_levels[levelIndex];
        const int count = static_cast<int>(level.items.size());
        int item = level.hot;
        for (int tried = 0; tried < count; ++tried) {
            // Without a highlight, down starts at the first item and up at the last. Adding count
            // keeps the remainder from going negative: in 5 items, up from 0 gives (0 - 1 + 5) % 5
            // = 4.
            item = item < 0 ? (step > 0 ? 0 : count - 1) : (item + step + count) % count;
            if ((level.items[static_cast<size_t>(item)].flags & MF_SEPARATOR) == 0) {
                SetHot(levelIndex, item);
                return;
            }
        }
    }

    // Redraws the whole window for any change. The inner block ends the Graphics before the
    // surface is presented.
    static void Paint(Level& level) {
        PlatformWindow& window = *level.window;
        Gdiplus::Bitmap* surface = window.Surface();
        if (surface == nullptr)
            return;
        {
            Gdiplus::Graphics graphics(*surface);
            const float width = static_cast<float>(window.Bounds().width);
            const float height = static_cast<float>(window.Bounds().height);
            graphics.FillRectangle(Gdiplus::SolidBrush(0xFFF0F0F0), Gdiplus::RectF{0, 0, width, height});
            // The half-pixel offset centres the one-pixel pen on the outermost pixels, the border
            // that layout leaves out.
            graphics.DrawRectangle(Gdiplus::Pen(0xFF979797, 1.0f),
                                   Gdiplus::RectF{0.5f, 0.5f, width - 1.0f, height - 1.0f});
            const Gdiplus::Font font(MenuFamily(), kMenuFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
            for (size_t i = 0; i < level.items.size(); ++i)
                PaintItem(graphics, font, level, i);
        }
        window.Present(WindowBounds{0, 0, window.Bounds().width, window.Bounds().height});
    }

    static void PaintItem(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, const Level& level, size_t index) {
        const MenuItemInfo& item = level.items[index];
        const MenuItemPlace& place = level.layout.items[index];
        // Adds the border back to the layout coordinates, the counterpart of the subtraction in
        // HitTest.
        const float left = static_cast<float>(place.rect.x + 1);
        const float top = static_cast<float>(place.rect.y + 1);
        const float width = static_cast<float>(place.rect.width);
        const float height = static_cast<float>(place.rect.height);
        // The first item of each later column draws the dividing line for the full menu height. It
        // comes before the painter's early return, so owner-drawn columns get it too.
        if (place.column > 0 && place.row == 0) {
            const float columnHeight = static_cast<float>(level.layout.height);
            graphics.DrawLine(Gdiplus::Pen(0xFFBDBDBD, 1.0f), left - 0.5f, 1.0f, left - 0.5f, columnHeight);
        }
        // A painter draws its item alone: highlight, tick and arrow below are skipped.
        if (item.painter != nullptr) {
            item.painter->Draw(graphics, WindowBounds{place.rect.x + 1, place.rect.y + 1, place.rect.width,
                                                      place.rect.height});
            return;
        }
        if ((item.flags & MF_SEPARATOR) != 0) {
            const float middle = top + height / 2.0f;
            graphics.DrawLine(Gdiplus::Pen(0xFFBDBDBD, 1.0f), left + kCheckMargin, middle, left + width - 2.0f, middle);
            return;
        }
        const bool hot = level.hot == static_cast<int>(index);
        const bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (hot)
            graphics.FillRectangle(Gdiplus::SolidBrush(0xFF91C9F7), Gdiplus::RectF{left, top, width, height});
        const Gdiplus::SolidBrush ink(grayed ? 0xFF6D6D6D : 0xFF000000);
        if ((item.flags & MF_CHECKED) != 0) {
            // A tick of two strokes in the check margin.
            const Gdiplus::Pen tick(grayed ? 0xFF6D6D6D : 0xFF000000, 1.5f);
            graphics.DrawLine(tick, left + 6.0f, top + height / 2.0f, left + 9.0f, top + height / 2.0f + 3.0f);
            graphics.DrawLine(tick, left + 9.0f, top + height / 2.0f + 3.0f, left + 14.0f, top + height / 2.0f - 4.0f);
        }
        // Centres a text line of 12 × 1.15 = 13.8 pixels: a row 22 high leaves 4.1 above it.
        const float textTop = top + (height - kMenuFontSize * 1.15f) / 2.0f;
        graphics.DrawString(TextOf(item.text), font,
                            Gdiplus::RectF{left + kCheckMargin, textTop, width - kCheckMargin, height}, nullptr, ink);
        if (item.submenu != nullptr) {
            // The submenu arrow: a small filled triangle pointing right.
            const float ax = left + width - 12.0f;
            const float ay = top + height / 2.0f;
            const Gdiplus::PointF points[3] = {{ax, ay - 4.0f}, {ax + 4.0f, ay}, {ax, ay + 4.0f}};
            Gdiplus::GraphicsPath path;
            path.AddPolygon(points, 3);
            graphics.FillPath(ink, path);
        }
    }

    WindowBackend& m_backend;
    NativeWindowId m_owner;
    UINT m_flags;
    // 0 means that no owner callback is registered.
    uint64_t m_ownerToken = 0;
    std::vector<Level> m_levels;
    bool m_done = false;
    bool m_ownerGone = false;
    // 0 means that nothing was chosen.
    UINT m_command = 0;
};

// Points at a local of TrackPopupMenu and is set only while that call runs; a non-null value also
// refuses a second tracking.
MenuTracker* g_tracker = nullptr;

}  // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, PlatformWindow* owner, const RECT*) {
    RunLoop& loop = GuiRunLoop();
    // A call from another thread is run on the GUI thread and its result is passed back. The
    // unnamed parameters are ignored, hence the 0 and nullptr.
    if (!loop.IsGuiThread())
        return loop.Invoke([&] { return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr); });
    if (g_tracker != nullptr || !IsMenu(menu))
        return FALSE;
    // The handle is read before the loop, since the owner may be gone when the loop returns.
    const NativeWindowId ownerHandle = owner != nullptr ? owner->Handle() : 0;
    // The menu lives where its owner does.
    MenuTracker tracker(owner != nullptr ? owner->Backend() : DefaultWindowBackend(), ownerHandle, flags);
    g_tracker = &tracker;
    const bool opened = tracker.Open(menu, x, y);
    if (opened)
        loop.RunUntil([&tracker] { return tracker.IsDone(); });
    g_tracker = nullptr;
    if (!opened)
        return FALSE;
    const UINT command = tracker.Command();
    // An owner that went away meanwhile is not touched: the menu ended for it.
    if (tracker.OwnerGone())
        return (flags & TPM_RETURNCMD) != 0 ? 0 : TRUE;
    // The chosen id is the result itself, with 0 for a dismissed menu, and no message is posted.
    if ((flags & TPM_RETURNCMD) != 0)
        return static_cast<BOOL>(command);
    // Without TPM_RETURNCMD the owner learns the choice as WM_COMMAND with the id in key.
    // Dismissal posts nothing and still returns TRUE.
    if (command != 0 && owner != nullptr && ownerHandle != 0) {
        WindowMessage message;
        message.message = WM_COMMAND;
        message.key = command;
        owner->PostMessage(message);
    }
    return TRUE;
}

BOOL TrackPopupMenuAtClientPoint(HMENU menu, PlatformWindow& window, const POINT& point) {
    if (!window.IsCreated())
        return FALSE;
    // The client origin on the screen, from where the pointer lies in both.
    PointerPosition pointer;
    int x = point.x;
    int y = point.y;
    if (window.Backend().QueryPointer(window.Handle(), pointer)) {
        // A pointer at screen (500, 400) and client (120, 80) puts the client origin at (380,
        // 320), so client point (10, 20) becomes (390, 340).
        x += pointer.screenX - pointer.clientX;
        y += pointer.screenY - pointer.clientY;
    }
    return TrackPopupMenu(menu, TPM_RIGHTBUTTON, x, y, 0, &window, nullptr);
}

// Only marks the tracking as done. The windows close when TrackPopupMenu leaves its loop and the
// tracker is destroyed.
BOOL EndMenu() {
    if (g_tracker == nullptr)
        return FALSE;
    g_tracker->End();
    return TRUE;
}

bool IsMenuTracking() { return g_tracker != nullptr; }

std::vector<OpenMenuLevel> OpenMenuLevels() {
    if (g_tracker == nullptr)
        return {};
    return g_tracker->Levels();
}
