// One schematic opened in an authoring window: loading and saving the file,
// the window and its frame, the owner's notifications and accelerators, and
// the script commands performed on the window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/SchematicWnd.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "tools/tessark-edit/EditLog.h"
#include "tools/tessark-edit/EditScript.h"

class CInstCustom;
class CSynth;
class EditPanes;
class HeadlessWindowBackend;
struct PluginHeader;
class ManualMode;
class WindowBackend;

struct EditOptions {
    std::string file;
    bool headless = false;
    int width = 800;
    int height = 600;
    float zoom = 0.0f;
    std::string script;
    std::string save;
    bool discard = false;
    std::string screenshot;
    std::string log;
};

// A key of the script: its X keysym and the virtual key it gives.
struct KeyStroke {
    uint32_t keysym = 0;
    unsigned virtualKey = 0;
};

// 0 for a name that is no X keysym.
uint32_t KeysymFromName(const std::string& name);

// Events go to the window either injected (headless) or through the display.
class InputDriver {
public:
    virtual ~InputDriver() = default;
    virtual void Move(int x, int y, unsigned modifiers) = 0;
    virtual void Button(int button, bool down, int x, int y, unsigned modifiers) = 0;
    virtual void Wheel(int notches, int x, int y, unsigned modifiers) = 0;
    virtual void Key(const KeyStroke& key, bool down, unsigned modifiers) = 0;
    // The characters of the text, typed into the window with the focus.
    virtual void Type(const std::string& text) = 0;
    // Lets time pass: the manual clock headless, the run loop on a display.
    virtual void Tick(uint32_t milliseconds) = 0;
    // Runs what the events posted.
    virtual void Settle() = 0;
};

class EditSession {
public:
    // Exit codes of the script.
    static constexpr int kDone = 0;
    static constexpr int kExpectFailed = 2;

    explicit EditSession(const EditOptions& options);
    ~EditSession();
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    // Loads the file and opens the window on the backend (GUI thread).
    void Open(WindowBackend& backend);
    void SetInput(InputDriver* input) { m_input = input; }
    // Runs window work on the GUI thread; without one, on the calling thread.
    using GuiCaller = std::function<int(const std::function<int()>&)>;
    void SetGuiCaller(GuiCaller caller) { m_onGui = std::move(caller); }
    // Runs the commands in order; kExpectFailed stops at the failed expect.
    // Other failures throw ToolFailure with code 1.
    int Run(const std::vector<EditCommand>& commands);
    // --save and --screenshot at the end.
    void Finish();
    // The window and the engine go (GUI thread).
    void Close();
    // After Close: the log is written whole; a write of it that failed at
    // any time throws ToolFailure (code 1).
    void CloseLog();

    CSchematicWnd* Window() { return m_window.get(); }
    // The toolbox, property and navigator panes beside the window.
    EditPanes* Panes() { return m_panes.get(); }
    NativeWindowId Frame() const { return m_frame; }
    bool IsClosed() const { return m_closed; }
    // The frame's close box and the script's close: asks about unsaved changes.
    void RequestClose();
    // A question to the person: a drawn box on a display, the script's answer headless.
    int Ask(const std::string& text, unsigned flags);
    // Modified and neither saved nor discarded.
    bool HasUnsavedChanges() const;

private:
    // Input goes through the driver on the calling thread; the rest is
    // window work.
    bool PerformInput(const EditCommand& command);
    // Ticks until a readout is opaque; false after 30 s.
    bool WaitForReadout();
    // Ticks until the toolbox is filled; false after 30 s.
    bool WaitForToolbox();
    // The toolbox's shown list into the log, best first.
    void LogToolboxList();
    struct ExpectFailed : std::runtime_error {
        ExpectFailed(const EditCommand& command, const std::string& message)
            : std::runtime_error(message), line(command.line) {}
        int line;
    };
    int Perform(const EditCommand& command);
    void StartPainter();
    void OpenPluginStream(std::vector<uint8_t>& bytes, const std::string& schematicError);
    std::vector<uint8_t> SavedBytes();
    std::string SaveTarget() const;
    void Save(const std::string& path);
    void Screenshot(const std::string& path);
    void Answer(const EditCommand& command);
    void FocusPicture(const EditCommand& command);
    bool OnAccelerator(unsigned key);
    void OnOwnerNotification(int code, int field, const CString& title, const CString& body);
    void UpdateTitle();
    void Log(const std::string& line);
    [[noreturn]] void Fail(const EditCommand& command, const std::string& message);

    EditOptions m_options;
    std::unique_ptr<CSynth> m_engine;
    CInstCustom* m_root = nullptr;
    bool m_zipped = false;
    // The header of a plug-in's stream, written again on save; null for a schematic file.
    std::unique_ptr<PluginHeader> m_pluginHeader;
    WindowBackend* m_backend = nullptr;
    NativeWindowId m_frame = 0;
    std::unique_ptr<CSchematicWnd> m_window;
    std::unique_ptr<EditPanes> m_panes;
    InputDriver* m_input = nullptr;
    GuiCaller m_onGui;
    std::unique_ptr<EditLog> m_log;
    std::string m_title;
    CString m_hintTitle;
    CString m_hintBody;
    unsigned m_modifiers = 0;
    int m_pointerX = 0;
    int m_pointerY = 0;
    bool m_closed = false;
    bool m_discarded = false;
    bool m_savedOnClose = false;
    // Opened from a plug-in library's appended stream: never written back there.
    bool m_fromLibrary = false;
};
