// The side panes of the authoring window: the toolbox at the right of the
// schematic window, the property pane and the navigator below it. The
// toolbox is filled from the module folders and the primitive catalogue,
// with the recent list and the tag files read back, and the schematic window
// learns where the toolbox's item list lies whenever the layout changes.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/WindowBackend.h"

class CNavigatorPane;
class CPropertyPane;
class CSchematicWnd;
class CToolboxFrame;
class CToolboxLoader;
class CToolboxWnd;
class PlatformWindow;
class StatusLine;

class EditPanes {
public:
    static constexpr int kToolboxWidth = 300;
    static constexpr int kPropertyHeight = 32;
    static constexpr int kNavigatorHeight = 120;
    static constexpr int kStatusHeight = 20;

    explicit EditPanes(WindowBackend& backend);
    ~EditPanes();
    EditPanes(const EditPanes&) = delete;
    EditPanes& operator=(const EditPanes&) = delete;

    // The frame's client size for a schematic window of the given size.
    static int FrameWidth(int schematicWidth) { return schematicWidth + kToolboxWidth; }
    static int FrameHeight(int schematicHeight) {
        return schematicHeight + kPropertyHeight + kNavigatorHeight + kStatusHeight;
    }
    // The module folders the toolbox lists: each category folder of
    // "Modules" in the per-user data folder and in the install folder.
    static std::vector<CString> ModuleFolders();

    // Creates the panes in the frame beside the window, which lies at the
    // frame's top left, and starts filling the toolbox on the GUI loop (GUI
    // thread).
    bool Open(NativeWindowId frame, CSchematicWnd& window, int schematicWidth, int schematicHeight);
    // Whether the toolbox is still being filled; FinishLoading fills the
    // rest now, for a headless script whose clock moves only with its ticks.
    bool IsLoading() const;
    void FinishLoading();
    // The frame's client size changed: the window and the panes follow.
    void Resize(int frameWidth, int frameHeight);
    // Unlinks the panes from the window and destroys them.
    void Close();

    // The pane window under a point of the frame's client area and the
    // point in its own coordinates; 0 when no pane lies there.
    NativeWindowId PaneAt(int x, int y, int& paneX, int& paneY) const;

    CToolboxWnd* Toolbox() const { return m_toolbox.get(); }
    CToolboxFrame* Frame() const { return m_frame.get(); }
    CNavigatorPane* Navigator() const { return m_navigator.get(); }
    CPropertyPane* Properties() const { return m_properties.get(); }
    // The status line below the navigator: the last hint of the window.
    void SetStatus(const CString& text);
    const CString& Status() const;

private:
    void Place(int schematicWidth, int schematicHeight);
    // The item list's screen rectangle for the window's drags of modules.
    void UpdateListScreenRect();
    // The loader's last step: the tag files and the recent list, which need
    // the whole list, and the tag buttons of the tags read.
    void OnLoaded();

    WindowBackend& m_backend;
    CSchematicWnd* m_window = nullptr;
    std::unique_ptr<CToolboxWnd> m_toolbox;
    std::unique_ptr<CToolboxFrame> m_frame;
    std::unique_ptr<CToolboxLoader> m_loader;
    std::unique_ptr<CNavigatorPane> m_navigator;
    std::unique_ptr<CPropertyPane> m_properties;
    std::unique_ptr<StatusLine> m_status;
};
