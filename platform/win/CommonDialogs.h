// The colour, file and folder dialogs. Where the window system is real they
// are our own modal top-level windows on a nested run of the GUI loop
// (DialogWindows.h); on the headless backend they answer from the dialog
// script (Diagnostics.h), else cancel, and never block. Texts and paths are
// Windows-1252, as components see them: chosen paths come back through the
// file-system edge.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/mfc/String.h"
#include "platform/win/WindowBackend.h"

// File dialog flags (their Windows numbers).
enum : unsigned {
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_ENABLESIZING = 0x00800000,
};

// Who a dialog belongs to.
struct DialogOwner {
    // The owner's window (0 for none): the dialog stays above its top-level
    // window, input to it waits while the dialog is open, and the dialog
    // ends, cancelled, when the window is destroyed or parked.
    NativeWindowId window = 0;
    // Asked while the dialog is open: false ends it cancelled (the
    // component that opened it went, the engine is closing).
    std::function<bool()> stillWanted;
};

struct FileDialogRequest {
    bool open = true;
    CString title;
    // Empty for the current folder.
    CString folder;
    CString fileName;
    // Pairs of description and pattern, each followed by "|"; patterns may
    // hold several, separated by ";".
    CString filter;
    // Without the full stop; empty for none.
    CString defaultExtension;
    unsigned flags = 0;
};

// A COLORREF (red in the low byte) in and out; true on OK.
bool RunColourDialog(uint32_t& colour, const DialogOwner& owner);
// The full path chosen; true on OK.
bool RunFileDialog(const FileDialogRequest& request, CString& path, const DialogOwner& owner);
// The folder chosen; true on OK.
bool RunFolderDialog(const CString& title, const CString& folder, CString& chosen, const DialogOwner& owner);

// Whether dialogs answer from the script now (the headless backend) rather
// than wait for a user.
bool DialogsAnswerFromScript();

// Tests drive the drawn dialogs on the headless backend with injected input.
void SetDrawnDialogsOnHeadless(bool drawn);
