/*
 * Runs each dialog in one of two ways, chosen on every call by AnswersFromScript. On the headless
 * backend the next scripted answer is taken on the calling thread; otherwise a dialog window is
 * built and run on the GUI thread. The in-out and result parameters are written only on OK, so a
 * cancelled dialog leaves the caller's value as it was.
 */
#include "platform/win/CommonDialogs.h"

#include <atomic>
#include <string_view>

#include "platform/win/DialogWindows.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

namespace {

std::atomic<bool> g_drawnOnHeadless{false};

// Nobody can answer a drawn dialog on the headless backend.
bool AnswersFromScript(const WindowBackend& backend) {
    return std::string_view(backend.Name()) == "headless" && !g_drawnOnHeadless.load();
}

// Drawn dialogs run on the GUI thread; from another thread the caller waits.
template <typename Function>
bool OnGuiThread(Function&& function) {
    RunLoop& loop = GuiRunLoop();
    if (loop.IsGuiThread())
        return function();
    try {
        return loop.Invoke(function);
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace

bool RunColourDialog(uint32_t& colour, const DialogOwner& owner) {
    WindowBackend& backend = DefaultWindowBackend();
    if (AnswersFromScript(backend)) {
        const DialogAnswer answer = NextDialogAnswer(DialogAnswer::Kind::Colour, "Colour");
        // An answer of any other kind counts as cancel.
        if (answer.kind != DialogAnswer::Kind::Colour)
            return false;
        // Keeps the three colour bytes: 0xFF123456 becomes 0x123456.
        colour = answer.colour & 0xFFFFFFu;
        return true;
    }
    return OnGuiThread([&] {
        ColourDialogWindow dialog(colour, backend);
        if (!dialog.Run(owner))
            return false;
        colour = dialog.Colour();
        return true;
    });
}

bool RunFileDialog(const FileDialogRequest& request, CString& path, const DialogOwner& owner) {
    WindowBackend& backend = DefaultWindowBackend();
    if (AnswersFromScript(backend)) {
        const DialogAnswer answer = NextDialogAnswer(DialogAnswer::Kind::Path, request.title.GetString());
        if (answer.kind != DialogAnswer::Kind::Path)
            return false;
        path = CString(answer.path.c_str());
        return true;
    }
    return OnGuiThread([&] {
        FileDialogWindow dialog(request, request.open ? FileDialogWindow::Mode::Open : FileDialogWindow::Mode::Save,
                                backend);
        if (!dialog.Run(owner))
            return false;
        path = dialog.PathName();
        return true;
    });
}

bool RunFolderDialog(const CString& title, const CString& folder, CString& chosen, const DialogOwner& owner) {
    WindowBackend& backend = DefaultWindowBackend();
    if (AnswersFromScript(backend)) {
        const DialogAnswer answer = NextDialogAnswer(DialogAnswer::Kind::Folder, title.GetString());
        if (answer.kind != DialogAnswer::Kind::Folder)
            return false;
        chosen = CString(answer.path.c_str());
        return true;
    }
    return OnGuiThread([&] {
        // The folder picker is the file dialog window in another mode, so only title and starting
        // folder are filled in.
        FileDialogRequest request;
        request.title = title;
        request.folder = folder;
        FileDialogWindow dialog(request, FileDialogWindow::Mode::Folder, backend);
        if (!dialog.Run(owner))
            return false;
        chosen = dialog.PathName();
        return true;
    });
}

bool DialogsAnswerFromScript() { return AnswersFromScript(DefaultWindowBackend()); }

// Takes effect from the next dialog; one already open has made its choice.
void SetDrawnDialogsOnHeadless(bool drawn) { g_drawnOnHeadless.store(drawn); }
