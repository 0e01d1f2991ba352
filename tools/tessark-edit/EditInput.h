// The two ways script input reaches the window.
#pragma once

#include <functional>
#include <memory>

#include "platform/win/Types.h"
#include "tools/tessark-edit/EditSession.h"

class HeadlessWindowBackend;
class ManualMode;

// Injected into the headless backend; time is the manual clock's.
class HeadlessInput : public InputDriver {
public:
    HeadlessInput(HeadlessWindowBackend& backend, ManualMode& manual, NativeWindowId window)
        : m_backend(backend), m_manual(manual), m_window(window) {}
    void Move(int x, int y, unsigned modifiers) override;
    void Button(int button, bool down, int x, int y, unsigned modifiers) override;
    void Wheel(int notches, int x, int y, unsigned modifiers) override;
    void Key(const KeyStroke& key, bool down, unsigned modifiers) override;
    void Type(const std::string& text) override;
    void Tick(uint32_t milliseconds) override;
    void Settle() override;
    // The pane under a point of the frame outside the window, and the point
    // in the pane; 0 for none.
    using PaneRouter = std::function<NativeWindowId(int x, int y, int& paneX, int& paneY)>;
    void SetPaneRouter(PaneRouter router) { m_router = std::move(router); }

private:
    // Pointer input goes to the window, or, outside it and with no grab
    // under way, to the pane under the point, in the pane's coordinates.
    NativeWindowId PointerTarget(int& x, int& y);
    // Keys go where the window system sends them: to the window of the
    // frame with the focus (the rename box, the toolbox's search field),
    // else to the window.
    NativeWindowId KeyTarget();

    HeadlessWindowBackend& m_backend;
    ManualMode& m_manual;
    NativeWindowId m_window;
    PaneRouter m_router;
    unsigned m_buttons = 0;
};

// Through the X server's XTest extension, as a person's input would come;
// null with the reason when the display has no XTest.
std::unique_ptr<InputDriver> MakeX11Input(NativeWindowId window, std::string& reason);
