// The drawn message box: a top-level window of our own with the text
// wrapped, the caption, an icon and the buttons of the MB_ type, modal as a
// nested run of the GUI loop. Return presses the focused button (at first
// the default one), Escape and the close box answer the cancelling choice
// where the box has one (Cancel, or OK alone), Tab and the arrows move the
// focus. Everything runs on the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WindowBackend.h"

// Where the parts of a box lie, in client pixels.
struct MessageBoxLayout {
    int width = 0;
    int height = 0;
    // The text wrapped to the box's width (Windows-1252), one entry a line.
    std::vector<std::string> lines;
    WindowBounds text;
    // Width 0 without an icon.
    WindowBounds icon;
    // The buttons left to right, with the answer each gives.
    std::vector<int> answers;
    std::vector<WindowBounds> buttons;
    // The button that has the focus first (MB_DEFBUTTONn within the buttons).
    int defaultButton = 0;
};

MessageBoxLayout LayOutMessageBox(const char* text, unsigned flags);

// The answer Escape and the close box give: IDCANCEL where the box has
// Cancel, IDOK for a box with OK alone, else 0 (they do nothing).
int EscapeAnswer(unsigned flags);

// Shows the box centred on the work area (transient for the owner's
// top-level window when there is one) and runs the GUI loop until it is
// answered. A box that cannot be made, or whose loop ends first, answers
// its cancelling choice. On the GUI thread only.
int RunMessageBoxWindow(WindowBackend& backend, const char* text, const char* caption, unsigned flags,
                        NativeWindowId owner = 0);

// What tests and owners see of the boxes open now, the innermost last.
struct OpenMessageBox {
    NativeWindowId window = 0;
    WindowBounds bounds;  // screen pixels
    MessageBoxLayout layout;
    int focus = 0;
};
std::vector<OpenMessageBox> OpenMessageBoxes();
// Ends the open boxes from the one at that place of OpenMessageBoxes on
// (every box by default) with their cancelling choice: what they answer
// for went away.
void EndOpenMessageBoxes(size_t first = 0);
