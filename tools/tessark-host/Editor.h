#pragma once

#include "tools/tessark-host/PluginHost.h"

#include <memory>

// The plug-in's editor in a top-level window of ours (X11). Opening needs a
// display; without one Open throws EditorError.
class EditorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EditorSession {
public:
    virtual ~EditorSession() = default;
    // effEditGetRect, a window of that size, effEditOpen with its id.
    virtual void Open() = 0;
    // Handles pending window events and calls effEditIdle.
    virtual void Pump() = 0;
    // Performs a GUI command on the window's display, waits until the display
    // has it, then calls effEditIdle.
    virtual void PerformGui(const HostCommand& command) = 0;
    // Prints the parent's child windows; saves the screenshot when asked.
    virtual void Report() = 0;
    // effEditClose, then prints the child count.
    virtual void Close() = 0;
};

std::unique_ptr<EditorSession> MakeEditorSession(PluginHost& host, const HostOptions& options);
