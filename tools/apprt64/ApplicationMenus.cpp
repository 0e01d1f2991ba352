/*
 * Builds the popup menus from the schematic's device components and turns a chosen entry back into
 * a toggle on its component. Filling the device menu walks the module tree for selectors, appends
 * one item per option and records the selector and option index in m_commands, which Choose later
 * indexes by command id. The ids therefore hold only until the next menu is built. Attach has to
 * run before F10 or a right release can open a menu, because Track needs the panel window to place
 * it.
 */
#include "tools/apprt64/ApplicationMenus.h"

#include <utility>

#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/EngineListeners.h"
#include "package/ApplicationHeader.h"
#include "platform/win/Window.h"
#include "platform/win/WindowInput.h"
#include "stream/InstOptionSelector.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"

namespace {

constexpr unsigned kF10Key = 0x79;

// The heading of a device component's submenu; empty for a component that is
// no device selector.
std::string DeviceHeading(CInst* component) {
    if (dynamic_cast<CInstStreamAsioOut*>(component) != nullptr)
        return "ASIO output";
    if (dynamic_cast<CInstStreamAsioIn*>(component) != nullptr)
        return "ASIO input";
    if (dynamic_cast<CInstStreamDirectSoundOut*>(component) != nullptr)
        return "Audio output";
    if (dynamic_cast<CInstStreamDirectSoundIn*>(component) != nullptr)
        return "Audio input";
    // An option selector that listens to neither MIDI input nor MIDI output falls through to the
    // empty heading at the end, which keeps ordinary selectors out of the device menu.
    if (dynamic_cast<CInstOptionSelector*>(component) == nullptr)
        return {};
    if (dynamic_cast<IMidiInputListener*>(component) != nullptr)
        return "MIDI input";
    if (dynamic_cast<IMidiOutputListener*>(component) != nullptr)
        return "MIDI output";
    return {};
}

void CollectDeviceSelectors(CInstCustom& module, std::vector<DeviceSelector>& found) {
    for (CInst* component : module.GetContents().m_insts) {
        std::string heading = DeviceHeading(component);
        if (!heading.empty()) {
            // An ASIO output labelled Main becomes "ASIO output (Main)", which tells two
            // components of the same kind apart.
            if (!component->GetLabel().IsEmpty())
                heading += std::string(" (") + component->GetLabel().GetString() + ")";
            // The cast is unchecked, so every class that DeviceHeading names must derive from
            // CInstOptionSelector.
            found.push_back({static_cast<CInstOptionSelector*>(component), std::move(heading)});
        } else if (component->IsModule()) {
            CollectDeviceSelectors(*static_cast<CInstCustom*>(component), found);
        }
    }
}

}  // namespace

std::vector<DeviceSelector> FindDeviceSelectors(CInstCustom& root) {
    std::vector<DeviceSelector> found;
    CollectDeviceSelectors(root, found);
    return found;
}

ApplicationMenus::ApplicationMenus(CInstCustom* root, int32_t options, std::function<void()> quit)
    : m_root(root), m_options(options), m_quit(std::move(quit)) {}

ApplicationMenus::~ApplicationMenus() = default;

bool ApplicationMenus::HasDeviceMenu() const { return (m_options & kAppDeviceMenu) != 0; }
bool ApplicationMenus::HasRightClickMenu() const { return (m_options & kAppRightClickMenu) != 0; }

void ApplicationMenus::FillDeviceMenu(HMENU menu) {
    // Cleared before the early returns, so ids of an earlier menu no longer resolve even when this
    // one lists nothing.
    m_commands.clear();
    if (m_root == nullptr)
        return;
    const std::vector<DeviceSelector> selectors = FindDeviceSelectors(*m_root);
    if (selectors.empty()) {
        AppendMenuA(menu, MF_STRING | MF_GRAYED, 0, "No audio or MIDI devices");
        return;
    }
    for (const DeviceSelector& device : selectors) {
        HMENU submenu = CreatePopupMenu();
        const std::vector<CString>& names = device.selector->GetOptions();
        if (names.empty())
            AppendMenuA(submenu, MF_STRING | MF_GRAYED, 0, device.selector->GetEmptyListText().GetString());
        for (size_t option = 0; option < names.size(); ++option) {
            const auto index = static_cast<int>(option);
            // Ids run on across the submenus: if the first device has two options (1000 and 1001),
            // the second device starts at 1002. The size must be read before the entry is added,
            // so that id minus kFirstDeviceCommand is its position.
            const UINT command = kFirstDeviceCommand + static_cast<UINT>(m_commands.size());
            m_commands.emplace_back(device.selector, index);
            UINT flags = MF_STRING;
            // The check mark wins over greying: a selected option that has become unavailable
            // stays enabled and can still be toggled.
            if (device.selector->IsOptionSelected(index))
                flags |= MF_CHECKED;
            else if (device.selector->IsOptionUnavailable(index))
                flags |= MF_GRAYED;
            AppendMenuA(submenu, flags, command, names[option].GetString());
        }
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), device.heading.c_str());
    }
}

HMENU ApplicationMenus::BuildDeviceMenu() {
    if (!HasDeviceMenu())
        return nullptr;
    HMENU menu = CreatePopupMenu();
    FillDeviceMenu(menu);
    return menu;
}

HMENU ApplicationMenus::BuildRightClickMenu() {
    if (!HasRightClickMenu())
        return nullptr;
    HMENU menu = CreatePopupMenu();
    // Needed here too, since FillDeviceMenu does not run when the device menu is off.
    m_commands.clear();
    if (HasDeviceMenu()) {
        HMENU devices = CreatePopupMenu();
        FillDeviceMenu(devices);
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(devices), "Audio and MIDI devices");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuA(menu, MF_STRING, kQuitCommand, "Quit");
    return menu;
}

bool ApplicationMenus::Choose(UINT command) {
    if (command == kQuitCommand) {
        if (m_quit)
            m_quit();
        return true;
    }
    // The lower bound is tested first because the subtraction is unsigned and would wrap for
    // smaller ids. With five recorded options, 1000 to 1004 pass.
    if (command < kFirstDeviceCommand || command - kFirstDeviceCommand >= m_commands.size())
        return false;
    const auto& [selector, option] = m_commands[command - kFirstDeviceCommand];
    selector->ToggleOption(option);
    return true;
}

void ApplicationMenus::Attach(CSchematicWnd& window) {
    m_window = &window;
    window.Window().SetMessageHandler([this](const WindowMessage& message) {
        CSchematicWnd* panel = m_window;
        panel->OnMessage(message);
        // A component that shows a menu of its own on the press keeps it.
        if (message.message == WM_RBUTTONUP && HasRightClickMenu() && !IsMenuTracking())
            Track(BuildRightClickMenu(), message.x, message.y);
    });
}

bool ApplicationMenus::OnKey(unsigned key) {
    if (key != kF10Key || !HasDeviceMenu() || m_window == nullptr)
        return false;
    Track(BuildDeviceMenu(), 0, 0);
    return true;
}

void ApplicationMenus::Track(HMENU menu, int clientX, int clientY) {
    if (menu == nullptr || m_window == nullptr)
        return;
    PlatformWindow& window = m_window->Window();
    int x = clientX;
    int y = clientY;
    PointerPosition pointer;
    if (window.Backend().QueryPointer(window.Handle(), pointer)) {
        // Screen minus client position of the same pointer reading is the window's origin on the
        // screen. A pointer at 900 on the screen and 100 in the window gives 800, so a click at
        // client x 100 opens the menu at 900. If the query fails, the client coordinates are used
        // as they are.
        x += pointer.screenX - pointer.clientX;
        y += pointer.screenY - pointer.clientY;
    }
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed. The menu
    // can be destroyed before Choose runs, because the id is looked up in m_commands and not in
    // the menu.
    const BOOL command = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, 0, &window, nullptr);
    DestroyMenu(menu);
    if (command > 0)
        Choose(static_cast<UINT>(command));
}
