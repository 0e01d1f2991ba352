// tessark-edit FILE [--headless] [--size WxH] [--zoom Z] [--script S]
// [--save OUT] [--screenshot PNG] [--log LOG]: opens a schematic file in an
// authoring window (run mode 0, schematic and panel editing on), on X11 for
// a person or headless for tests, and runs the script's lines on it.
// docs/tessark-edit.md describes the script.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UserFile.h"
#include "platform/win/WindowBackend.h"
#include "tools/common/ToolMain.h"
#include "tools/common/ToolOptions.h"
#include "tools/tessark-edit/EditInput.h"
#include "tools/tessark-edit/EditPanes.h"
#include "tools/tessark-edit/EditScript.h"
#include "tools/tessark-edit/EditSession.h"

namespace {

// Every failure but a failed expect is 1; 2 is kept for that.
const ToolDescription Tool{
    "tessark-edit",
    "usage: tessark-edit FILE [--headless] [--size WxH] [--zoom Z] [--script S] [--save OUT]\n"
    "                    [--discard] [--screenshot PNG] [--log LOG]\n"
    "  opens a schematic file, a plug-in's schematic stream or a plug-in for editing; the\n"
    "  script's lines run on the window; headless, changes left unsaved at the end need\n"
    "  --save OUT or --discard\n"
    "exit codes: 0 done, 1 a wrong call, a file or script error, 2 a failed expect\n",
    1, 1, 1};

// Options may stand before or after the file: a word that matches none of the names falls through
// to TakeFile. The numbers of --size and --zoom are checked here, so a bad one ends the run before
// a window opens.
EditOptions ParseOptions(const std::vector<std::string>& arguments) {
    EditOptions options;
    OptionReader reader(arguments);
    while (reader.Next()) {
        if (reader.Is("--headless"))
            options.headless = true;
        else if (reader.Is("--size"))
            ParseSizeOption(reader.Value(), options.width, options.height);
        else if (reader.Is("--zoom"))
            options.zoom = static_cast<float>(ParseNumberOption(
                reader.Value(), [](double zoom) { return zoom >= 1.0 && zoom <= 64.0; },
                "--zoom takes a number from 1 to 64"));
        else if (reader.Is("--script"))
            options.script = reader.Value();
        else if (reader.Is("--save"))
            options.save = reader.Value();
        else if (reader.Is("--discard"))
            options.discard = true;
        else if (reader.Is("--screenshot"))
            options.screenshot = reader.Value();
        else if (reader.Is("--log"))
            options.log = reader.Value();
        else
            reader.TakeFile(options.file);
    }
    if (options.file.empty())
        throw ToolUsageError("no file given");
    return options;
}

// Gives no commands when --script is absent. A parse error comes out as a ToolFailure of code 1
// with the script's path in front, because the parser gets only the text and cannot name the file.
std::vector<EditCommand> ReadScript(const EditOptions& options) {
    if (options.script.empty())
        return {};
    const std::vector<uint8_t> bytes = ReadUserFile(options.script);
    try {
        return ParseEditScript(std::string(bytes.begin(), bytes.end()));
    } catch (const EditScriptError& error) {
        throw ToolFailure(1, options.script + ": " + error.what());
    }
}

// Everything runs on the calling thread. The backend is declared before the session and so
// outlives it. A failed expect comes back as kExpectFailed, not as an exception, and then neither
// the unsaved check nor Finish runs: nothing is saved and no screenshot is taken.
int RunHeadless(const EditOptions& options, const std::vector<EditCommand>& script) {
    // The calling thread is the GUI thread; time moves only with the script.
    ManualMode manual;
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    EditSession session(options);
    int result = EditSession::kDone;
    try {
        session.Open(backend);
        // The clock moves only with the script: the toolbox is filled now.
        if (session.Panes())
            session.Panes()->FinishLoading();
        // The input needs the window's handle, so it can only be made after Open. It lives inside
        // the try block and is gone before either Close below.
        HeadlessInput input(backend, manual, session.Window()->GetSafeHwnd());
        // Looks the panes up on each call; with no panes it answers window 0.
        input.SetPaneRouter([&session](int x, int y, int& paneX, int& paneY) {
            return session.Panes() ? session.Panes()->PaneAt(x, y, paneX, paneY) : NativeWindowId{0};
        });
        session.SetInput(&input);
        input.Settle();
        result = session.Run(script);
        // Makes a forgotten --save an error with code 1. It is asked only after a finished script,
        // so that a failed expect keeps its own code 2.
        if (result == EditSession::kDone && options.save.empty() && !options.discard && session.HasUnsavedChanges())
            throw ToolFailure(1, options.file + ": the changes are not saved: give --save OUT, or --discard to drop them");
        if (result == EditSession::kDone)
            session.Finish();
    } catch (...) {
        // The window goes while its backend is still set, and only then is the backend taken away.
        // CloseLog is not called here, as it can throw too and would replace the failure on its
        // way out.
        session.Close();
        SetWindowBackend(nullptr);
        throw;
    }
    session.Close();
    SetWindowBackend(nullptr);
    // Comes after Close, as CloseLog requires. A log that could not be written throws here, so the
    // run ends with code 1 even where the result was 2.
    session.CloseLog();
    return result;
}

// The GUI thread owns the window, and this thread drives it. Open, Finish and Close are therefore
// handed over through onGui, while the script's input is sent from here.
int RunOnDisplay(const EditOptions& options, const std::vector<EditCommand>& script) {
    WindowBackend& backend = DefaultWindowBackend();
    if (std::string(backend.Name()) != "x11")
        throw ToolFailure(1, "no X display (use --headless)");
    RunLoop& loop = GuiRunLoop();
    EditSession session(options);
    const auto onGui = [&loop](const std::function<int()>& work) { return loop.Invoke([&] { return work(); }); };
    int result = EditSession::kDone;
    try {
        onGui([&] {
            session.Open(backend);
            return 0;
        });
        std::unique_ptr<InputDriver> input;
        if (!script.empty()) {
            std::string reason;
            input = MakeX11Input(session.Window()->GetSafeHwnd(), reason);
            if (!input)
                throw ToolFailure(1, "the script cannot run: " + reason);
            session.SetInput(input.get());
            // From here on Run hands its window work to the GUI thread; without the caller it
            // would do it on this one.
            session.SetGuiCaller(onGui);
            input->Settle();
            result = session.Run(script);
        }
        // Without a script the person edits until the window closes.
        while (script.empty() && !onGui([&] { return session.IsClosed() ? 1 : 0; }))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Without a script the result is still kDone, so --save and --screenshot also work after a
        // person has closed the window.
        if (result == EditSession::kDone)
            onGui([&] {
                session.Finish();
                return 0;
            });
    } catch (...) {
        // Close needs the GUI thread, so it has to be invoked before the loop is stopped.
        onGui([&] {
            session.Close();
            return 0;
        });
        StopGuiRunLoop();
        throw;
    }
    onGui([&] {
        session.Close();
        return 0;
    });
    StopGuiRunLoop();
    session.CloseLog();
    return result;
}

int Run(const std::vector<std::string>& arguments) {
    const EditOptions options = ParseOptions(arguments);
    // The script is read and parsed in full first: a mistake in its last line is reported before a
    // window opens or a command has run.
    const std::vector<EditCommand> script = ReadScript(options);
    // Before the catalogue: what it holds depends on the run mode.
    RunMode.store(0);
    RegisterAllCreators();
    return options.headless ? RunHeadless(options, script) : RunOnDisplay(options, script);
}

}  // namespace

int main(int argc, char** argv) { return RunTool(Tool, argc, argv, Run); }
