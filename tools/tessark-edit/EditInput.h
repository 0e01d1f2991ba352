// The two ways script input reaches the window.
#pragma once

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

private:
    // Keys go where the window system sends them: to a child with the
    // focus (the rename box), else to the window.
    NativeWindowId KeyTarget();

    HeadlessWindowBackend& m_backend;
    ManualMode& m_manual;
    NativeWindowId m_window;
};

// Through the X server's XTest extension, as a person's input would come;
// null with the reason when the display has no XTest.
std::unique_ptr<InputDriver> MakeX11Input(NativeWindowId window, std::string& reason);
