// The menus of an exported application: the device menu lists the options of
// every audio and MIDI device component of the schematic, the right-click
// menu holds it (when the device menu is asked for) and Quit. Choosing a
// device does what a click on its option on the component does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/Menu.h"

class CInstCustom;
class CInstOptionSelector;
class CSchematicWnd;

// A device component found in the schematic, with the heading of its submenu.
struct DeviceSelector {
    CInstOptionSelector* selector = nullptr;
    std::string heading;
};

// Depth-first, in list order: ASIO and DirectSound outputs and inputs, MIDI
// input and output selectors.
std::vector<DeviceSelector> FindDeviceSelectors(CInstCustom& root);

class ApplicationMenus {
public:
    static constexpr UINT kQuitCommand = 1;
    static constexpr UINT kFirstDeviceCommand = 1000;

    // options: the application header's option bits.
    ApplicationMenus(CInstCustom* root, int32_t options, std::function<void()> quit);
    ~ApplicationMenus();
    ApplicationMenus(const ApplicationMenus&) = delete;
    ApplicationMenus& operator=(const ApplicationMenus&) = delete;

    bool HasDeviceMenu() const;
    bool HasRightClickMenu() const;

    // Built afresh each time, so the check marks show the devices chosen
    // now; the caller destroys it. Null when the option is off.
    HMENU BuildDeviceMenu();
    HMENU BuildRightClickMenu();
    // A command of the last menu built; false for none of ours.
    bool Choose(UINT command);

    // Takes the panel window's right releases (right-click menu); all input
    // goes on to the panel first. The window must not outlive the menus.
    void Attach(CSchematicWnd& window);
    // The key handler's part: F10 opens the device menu.
    bool OnKey(unsigned key);

private:
    void FillDeviceMenu(HMENU menu);
    void Track(HMENU menu, int clientX, int clientY);

    CInstCustom* m_root;
    int32_t m_options;
    std::function<void()> m_quit;
    CSchematicWnd* m_window = nullptr;
    // The option of each device command, by command id - kFirstDeviceCommand.
    std::vector<std::pair<CInstOptionSelector*, int>> m_commands;
};
