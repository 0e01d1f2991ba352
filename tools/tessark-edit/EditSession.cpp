/*
 * Runs one editing session: loads a schematic into an engine, shows it in a frame with its panes,
 * carries out the script's commands and writes the result. Open builds engine, frame, window and
 * panes in that order, and Close unlinks and destroys them again. Run offers each command to
 * PerformInput, which drives the input source, and passes what that declines to Perform, through
 * m_onGui when it is set. The window reports back through callbacks that hold this session. Its
 * modified flag decides the title and the question on closing, while m_closed, m_discarded and
 * m_savedOnClose carry the outcome to Run and Finish.
 */
#include "tools/tessark-edit/EditSession.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "base/Preferences.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "package/PluginHeader.h"
#include "engine/Synth.h"
#include "core/ZipStream.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/SchematicActions.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Codepage.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/MessageBoxWindow.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Types.h"
#include "platform/win/UserFile.h"
#include "platform/win/Window.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "platform/win/WindowRegistry.h"
#include "stream/devices/DeviceErrorHold.h"
#include "tools/common/SchematicFileKinds.h"
#include "tools/common/ToolMain.h"
#include "tools/tessark-edit/EditPanes.h"

namespace {

using Kind = EditCommand::Kind;

// The owner notification that carries a status hint.
constexpr int kStatusHintCode = 99999999;
// The virtual key code of a letter is its upper-case ASCII code.
constexpr unsigned kKeyP = 'P';
constexpr unsigned kKeyS = 'S';
constexpr unsigned kKeyY = 'Y';
constexpr unsigned kKeyZ = 'Z';

// GetKeyState reports a held key in the high bit of its 16-bit result; the low bit is the toggle
// state and must not count.
bool IsDown(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

struct AnswerName {
    const char* word;
    int answer;
};

// The numbers are the Win32 button ids from IDOK to IDNO, so an answer can stand in for a message
// box's result as it is.
constexpr AnswerName kBoxAnswers[] = {{"ok", 1}, {"cancel", 2}, {"abort", 3}, {"retry", 4}, {"ignore", 5}, {"yes", 6}, {"no", 7}};

}  // namespace

EditSession::EditSession(const EditOptions& options) : m_options(options) {}

// Closes the log without asking whether its writes failed. CloseLog reports that by throwing,
// which a destructor must not do.
EditSession::~EditSession() {
    if (m_log)
        m_log->Close();
}

// Throws ToolFailure when the log, the schematic or a window cannot be had. Parts made before that
// stay in their members, and Close copes with whichever of them exist.
void EditSession::Open(WindowBackend& backend) {
    // The devices a schematic starts while it loads report their errors once
    // the window is up.
    const DeviceErrorHold deviceErrors;
    if (!m_options.log.empty()) {
        try {
            m_log = std::make_unique<EditLog>(m_options.log);
        } catch (const UserFileError& error) {
            throw ToolFailure(1, error.what());
        }
    }
    std::vector<uint8_t> bytes = ReadSchematicFileBytes(m_options.file);
    // The reader may return other bytes than the file holds, as for a schematic taken out of a
    // plug-in library. The comparison notes this, and SaveTarget then does not offer the opened
    // file for overwriting.
    m_fromLibrary = bytes != ReadUserFile(m_options.file);
    // OpenPluginStream passes the size on as a 32-bit UINT, which a larger file would not fit.
    if (bytes.size() > UINT32_MAX)
        throw ToolFailure(1, m_options.file + ": too large");
    // "PK" opens a zip archive. The size is tested first so that an empty or one-byte file is not
    // read past its end; the flag also makes SavedBytes zip again.
    m_zipped = bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
    std::string schematicError;
    // The first try takes the bytes for a plain schematic. An exception is not final here: its
    // text is kept, and the empty m_engine sends the bytes on to OpenPluginStream.
    try {
        m_engine = std::make_unique<CSynth>();
        std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(m_zipped ? UnzipSchematicBytes(bytes) : bytes, m_engine.get());
        // As the plug-in loads it: the root joins the top module, then the
        // wireless outputs take their stored targets.
        m_root = root.get();
        // release() hands the module over, so m_root is from here on a plain pointer that must not
        // outlive the engine.
        m_engine->GetTopModule()->GetContents().AddInst(root.release());
        m_engine->m_rootModule = m_root;
        m_engine->RelinkWirelessOutputs();
    } catch (const std::exception& error) {
        schematicError = error.what();
        // This leaves m_root stale as well; OpenPluginStream either sets it anew or throws.
        m_engine.reset();
    }
    if (!m_engine)
        OpenPluginStream(bytes, schematicError);
    m_engine->m_viewedModule = m_root;
    // Components that asked to initialise once the schematic is whole do so,
    // as in the plug-in.
    m_engine->RunPendingInits();
    m_engine->m_initAfterLoad.clear();
    // A zoom of 0 or less leaves the one stored in the schematic.
    if (m_options.zoom > 0)
        m_root->m_zoom = m_options.zoom;

    m_backend = &backend;
    // Starting from the bare name, the UpdateTitle call below logs a title only if the schematic
    // already counts as modified.
    m_title = std::filesystem::path(m_options.file).filename().string();
    m_frame = backend.CreateTopLevel(m_title.c_str(),
                                     WindowBounds{0, 0, EditPanes::FrameWidth(m_options.width),
                                                  EditPanes::FrameHeight(m_options.height)},
                                     TopLevelOptions{});
    if (m_frame == 0)
        throw ToolFailure(1, "the window system gives no window");
    backend.SetCloseHandler(m_frame, [this] { RequestClose(); });
    backend.SetResizeHandler(m_frame, [this](int width, int height) {
        // The frame exists before the panes do and outlives them in Close, so a resize can arrive
        // when there are none.
        if (m_panes)
            m_panes->Resize(width, height);
    });
    m_window = std::make_unique<CSchematicWnd>();
    m_window->SetEditing(true, true);
    m_window->BindEngine(m_engine.get());
    // The engine holds a bare pointer to the window, which Close resets before it destroys the
    // window.
    m_engine->m_schematicWindow = m_window.get();
    m_window->SetOwnerNotification([this](int code, int field, const CString& title, const CString& body) {
        OnOwnerNotification(code, field, title, body);
    });
    m_window->SetAcceleratorHandler([this](unsigned key) { return OnAccelerator(key); });
    if (!m_window->CreateEx(0, "tessark-edit", CSchematicWnd::kChildVisibleStyle, 0, 0, m_options.width,
                            m_options.height, m_frame))
        throw ToolFailure(1, "the window system gives no window");
    m_panes = std::make_unique<EditPanes>(backend);
    if (!m_panes->Open(m_frame, *m_window, m_options.width, m_options.height))
        throw ToolFailure(1, "the window system gives no window for the panes");
    backend.Show(m_frame, true);
    UpdateTitle();
    m_window->Repaint();
}

// Each part is tested before it is taken down, so this also works after an Open that failed
// half-way, and a second call does nothing. The panes go first because they are linked to the
// window, the engine last because the window is bound to it.
void EditSession::Close() {
    if (m_panes) {
        m_panes->Close();
        m_panes.reset();
    }
    if (m_engine)
        m_engine->m_schematicWindow = nullptr;
    if (m_window) {
        m_window->DestroyWindow();
        m_window.reset();
    }
    if (m_frame != 0 && m_backend != nullptr) {
        // The bounds can be asked for only while the frame exists. If the backend gives none, the
        // remembered placement stays as it was.
        WindowBounds placed;
        if (m_backend->GetScreenBounds(m_frame, placed))
            RememberWindowPlacement(NormalWindowPlacement(placed.x, placed.y, placed.width, placed.height));
        // Both handlers capture this session, so they are taken off before the frame goes.
        m_backend->SetCloseHandler(m_frame, nullptr);
        m_backend->SetResizeHandler(m_frame, nullptr);
        m_backend->Destroy(m_frame);
        m_frame = 0;
    }
    m_engine.reset();
}

// Does nothing without a log, so callers need not check for one. The line break is added here.
void EditSession::Log(const std::string& line) {
    if (m_log)
        m_log->Write(line + "\n");
}

void EditSession::CloseLog() {
    if (!m_log)
        return;
    // The log is closed before its failure is asked for, so that an error in the last write counts
    // too. Log itself does not look for errors; they surface here as a ToolFailure.
    m_log->Close();
    if (const UserFileError* failure = m_log->Failure())
        throw ToolFailure(1, failure->what());
}

// A status hint is kept for assert-hint, logged and shown in the status line. Other notifications
// are logged by their two numbers, and the pair 1 and 1 also brings the title up to date.
void EditSession::OnOwnerNotification(int code, int field, const CString& title, const CString& body) {
    if (code == kStatusHintCode) {
        m_hintTitle = title;
        m_hintBody = body;
        Log(std::string("hint \"") + title.GetString() + "\" \"" + body.GetString() + "\"");
        if (m_panes) {
            CString line = title;
            // The colon appears only between two texts: "Gain" and "Level" give "Gain: Level",
            // while a title or body alone stands without it.
            if (!title.IsEmpty() && !body.IsEmpty())
                line += ": ";
            line += body;
            m_panes->SetStatus(line);
        }
        return;
    }
    Log("notify " + std::to_string(code) + " " + std::to_string(field));
    if (code == 1 && field == 1)
        UpdateTitle();
}

// Marks unsaved changes with a star, so "a.x" becomes "a.x *". An unmodified title that is already
// set returns early; a starred one is set on the frame again at each call but logged only when it
// changes. Before the window exists the schematic counts as unmodified.
void EditSession::UpdateTitle() {
    const bool modified = m_window && m_window->GetModifier().IsModified();
    const std::string title = std::filesystem::path(m_options.file).filename().string() + (modified ? " *" : "");
    if (title == m_title && m_frame != 0 && !modified)
        return;
    if (title != m_title)
        Log("title \"" + title + "\"");
    m_title = title;
    m_backend->SetTitle(m_frame, m_title.c_str());
}

// Returns true when the key was used. Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+Shift+P
// starts the painter and Ctrl+S saves.
bool EditSession::OnAccelerator(unsigned key) {
    // Alt rules a shortcut out because AltGr arrives as Ctrl+Alt on Windows, where it types
    // characters.
    if (!IsDown(VK_CONTROL) || IsDown(VK_MENU))
        return false;
    const bool shift = IsDown(VK_SHIFT);
    if (key == kKeyZ && !shift) {
        m_window->UndoLast();
    } else if (key == kKeyY || (key == kKeyZ && shift)) {
        m_window->RedoLast();
    } else if (key == kKeyP && shift) {
        StartPainter();
    } else if (key == kKeyS && !shift) {
        const std::string target = SaveTarget();
        if (target.empty())
            Log("save: no --save path, and a plug-in is never written back");
        else
            Save(target);
    } else {
        return false;
    }
    m_window->Repaint();
    return true;
}

// The synchronise painter, with the selected module as its source.
void EditSession::StartPainter() {
    if (!m_window->StartSyncPainter())
        Log("painter: select one module first");
}

// A plug-in's stream (or a plug-in's appended one): the header is kept and
// written again in front of the edited tree.
void EditSession::OpenPluginStream(std::vector<uint8_t>& bytes, const std::string& schematicError) {
    try {
        CMemFile stream(bytes.data(), static_cast<UINT>(bytes.size()));
        PluginHeaderLoad load = ReadPluginStream(stream, PluginStartup{});
        // A header that is set is what tells SavedBytes to write the plug-in form later.
        m_pluginHeader = std::make_unique<PluginHeader>(load.header);
        m_engine = std::move(load.engine);
        m_root = m_engine->GetRootModule();
    } catch (const std::exception& error) {
        // Both reasons are given, since this was the last try and the file may have been meant as
        // either form.
        throw ToolFailure(1, m_options.file + ": does not load: neither a schematic (" + schematicError +
                                 ") nor a plug-in's schematic stream (" + error.what() + ")");
    }
}

// Writes the form that was opened: a plain schematic, or the kept plug-in header followed by the
// tree, and either of them zipped if the opened bytes were.
std::vector<uint8_t> EditSession::SavedBytes() {
    if (!m_pluginHeader) {
        std::vector<uint8_t> bytes = SaveSchematicBytes(*m_root);
        return m_zipped ? ZipSchematicBytes(bytes) : bytes;
    }
    CMemFile file;
    if (m_zipped) {
        ZippedSchematicStream zipped(&file, false);
        m_pluginHeader->Write(zipped.GetArchive(), m_engine->m_imageList, *m_root);
        // Has to come before the bytes are taken from the file, like the archive's Close in the
        // other branch.
        zipped.Close();
    } else {
        CArchive archive(&file, CArchive::store);
        m_pluginHeader->Write(archive, m_engine->m_imageList, *m_root);
        // An archive buffers what it stores; the file has its full length only after this flushes
        // it.
        archive.Close();
    }
    // The buffer belongs to the local file object, so the bytes are copied out before it ends.
    return std::vector<uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

// The modified flag is cleared only once the write has returned, so a write that throws leaves the
// changes counted as unsaved. This holds for any path, not just the opened file. The title follows
// last, as it reads the flag.
void EditSession::Save(const std::string& path) {
    WriteUserFile(path, SavedBytes());
    Log("saved \"" + path + "\"");
    // What is on disk now holds every change.
    if (m_window) {
        m_window->GetModifier().SetModified(false);
        UpdateTitle();
    }
}

// Repaints first so the picture shows the current state, and encodes in memory, so a failed
// encoding writes no file. The picture is that of the schematic window alone, without the panes.
void EditSession::Screenshot(const std::string& path) {
    m_window->Repaint();
    std::vector<uint8_t> png;
    Gdiplus::Bitmap* surface = m_window->Window().Surface();
    if (surface == nullptr || !surface->SavePng(png))
        throw ToolFailure(1, path + ": the window's picture could not be encoded");
    WriteUserFile(path, png);
}

// On a display the question is a box over the frame, which a person answers;
// headless it is written out and answered from the script.
int EditSession::Ask(const std::string& text, unsigned flags) {
    // The string_view makes this a comparison of the text; two plain char pointers would compare
    // addresses.
    if (std::string_view(m_backend->Name()) != "x11")
        return ShowMessageBox(text.c_str(), "tessark-edit", flags);
    // The lambda may capture by reference, because Invoke returns the box's answer and so has to
    // wait for it.
    return GuiRunLoop().Invoke(
        [&] { return RunMessageBoxWindow(*m_backend, text.c_str(), "tessark-edit", flags, m_frame); });
}

// Unsaved changes are never dropped without a word: Save, Discard or Cancel.
void EditSession::RequestClose() {
    // Once closing is settled, a further request asks nothing.
    if (m_closed)
        return;
    if (!m_window || !m_window->GetModifier().IsModified()) {
        m_closed = true;
        Log("closed");
        return;
    }
    const std::string name = std::filesystem::path(m_options.file).filename().string();
    const std::string question = "Save the changes to " + name +
                                 " before closing?\n\n"
                                 "Yes saves, No discards the changes, Cancel goes on editing.";
    const int answer = Ask(question, MB_YESNOCANCEL | MB_ICONQUESTION);
    // m_closed stays false, so Run goes on with the next command.
    if (answer == IDCANCEL) {
        Log("close: cancelled");
        return;
    }
    if (answer == IDYES) {
        const std::string target = SaveTarget();
        // Yes without a place to save keeps the session open, so the answer does not cost the user
        // the changes.
        if (target.empty()) {
            Ask(
                "There is no file to save to: the schematic came from a plug-in. Start tessark-edit "
                "with --save OUT to save it.",
                MB_OK | MB_ICONWARNING);
            Log("close: no file to save to");
            return;
        }
        Save(target);
        // Finish would otherwise write the same --save file a second time.
        m_savedOnClose = true;
    } else {
        // The window still counts as modified after a discard. This flag keeps Finish from writing
        // the --save file and makes HasUnsavedChanges answer false.
        m_discarded = true;
        Log("close: discarded");
    }
    m_closed = true;
    Log("closed");
}

// --save, else the opened file unless it is a plug-in library.
std::string EditSession::SaveTarget() const {
    if (!m_options.save.empty())
        return m_options.save;
    // Empty tells the callers there is nowhere to save. The script's save command names its own
    // path and does not ask here.
    return m_fromLibrary ? std::string() : m_options.file;
}

bool EditSession::HasUnsavedChanges() const {
    return m_window && m_window->GetModifier().IsModified() && !m_discarded;
}

// The picture the window with the keyboard focus holds (the search field,
// the rename box, a value box), as the drawing layer made it.
void EditSession::FocusPicture(const EditCommand& command) {
    PlatformWindow* focused = FindPlatformWindow(m_backend->FocusWindow());
    if (focused == nullptr || focused->Surface() == nullptr)
        Fail(command, "no window of ours has the keyboard focus");
    std::vector<uint8_t> png;
    if (!focused->Surface()->SavePng(png))
        throw ToolFailure(1, command.text + ": the picture could not be encoded");
    WriteUserFile(command.text, png);
    Log("focus-picture \"" + command.text + "\" " + std::to_string(focused->Bounds().width) + "x" +
        std::to_string(focused->Bounds().height));
}

// Meant for the end of the script but before Close, since saving and the picture need the engine
// and the window. The --save file is written even when nothing changed, though not after a discard
// or when closing has already saved.
void EditSession::Finish() {
    if (!m_options.save.empty() && !m_discarded && !m_savedOnClose)
        Save(m_options.save);
    if (!m_options.screenshot.empty())
        Screenshot(m_options.screenshot);
}

// Always throws, so the code after a call can rely on the condition that was tested. An
// expectation that is not met goes another way, as kExpectFailed.
void EditSession::Fail(const EditCommand& command, const std::string& message) {
    throw ToolFailure(1, m_options.script + ": line " + std::to_string(command.line) + ": " + message);
}

// Sets the replies for dialogs and message boxes that later commands bring up. The first word
// decides: colour, path, folder and dialog-cancel script one dialog, and otherwise each word is a
// box button, so "yes ok" answers two boxes. The parser has made sure there is at least one word.
void EditSession::Answer(const EditCommand& command) {
    const std::vector<std::string>& words = command.words;
    const std::string& first = words[0];
    if (first == "colour" || first == "path" || first == "folder" || first == "dialog-cancel") {
        DialogAnswer answer;
        if (first == "colour") {
            char* end = nullptr;
            const unsigned long rgb = words.size() == 2 ? std::strtoul(words[1].c_str(), &end, 16) : 0;
            // end is set only when there are two words, so the count has to be tested before end
            // is followed.
            if (words.size() != 2 || *end != '\0' || words[1].size() != 6)
                Fail(command, "answer colour takes RRGGBB");
            answer.kind = DialogAnswer::Kind::Colour;
            // A COLORREF keeps red in its low byte while RRGGBB has it on top, hence the
            // conversion: ff8000 corresponds to 0x0080ff.
            answer.colour = ColorRefFromArgb(static_cast<uint32_t>(rgb));
        } else if (first == "dialog-cancel") {
            answer.kind = DialogAnswer::Kind::Cancel;
        } else {
            // The words were split at blanks, so a path with a blank in it counts as two and fails
            // here.
            if (words.size() != 2)
                Fail(command, "answer " + first + " takes one path");
            answer.kind = first == "path" ? DialogAnswer::Kind::Path : DialogAnswer::Kind::Folder;
            answer.path = words[1];
        }
        SetDialogScript({answer});
        return;
    }
    std::vector<int> answers;
    for (const std::string& word : words) {
        const auto* found = std::find_if(std::begin(kBoxAnswers), std::end(kBoxAnswers),
                                         [&](const AnswerName& name) { return word == name.word; });
        // An unknown word fails before any answer is set, so a list is never taken in part.
        if (found == std::end(kBoxAnswers))
            Fail(command, "not an answer: " + word);
        answers.push_back(found->answer);
    }
    SetMessageBoxScript(answers);
}

// Lets time pass in animation steps until a connector or link readout is active and fully opaque.
// It looks before it ticks, so a readout that is already opaque costs no time. False means the
// limit ran out.
bool EditSession::WaitForReadout() {
    const auto opaque = [this] {
        const auto& connector = m_window->GetConnectorReadout();
        const auto& link = m_window->GetLinkReadout();
        return (connector.active && CSchematicWnd::ReadoutAlpha(connector.phase) >= 1.0f) ||
               (link.active && CSchematicWnd::ReadoutAlpha(link.phase) >= 1.0f);
    };
    constexpr uint32_t kLimit = 30000;
    for (uint32_t waited = 0; waited <= kLimit; waited += CSchematicWnd::kAnimationPeriod) {
        // m_onGui passes an int back, so the test travels as 1 or 0. Only the look goes through
        // it; the tick is given outside.
        const bool done = m_onGui ? m_onGui([&] { return opaque() ? 1 : 0; }) != 0 : opaque();
        if (done)
            return true;
        m_input->Tick(CSchematicWnd::kAnimationPeriod);
    }
    return false;
}

bool EditSession::WaitForToolbox() {
    // A session without panes counts as filled, as there is nothing to wait for.
    const auto loading = [this] { return m_panes && m_panes->IsLoading() ? 1 : 0; };
    constexpr uint32_t kLimit = 30000;
    constexpr uint32_t kStep = 50;
    // Looks at 0, 50 and so on up to 30000 ms, which makes 601 looks, with a tick after each that
    // still finds it loading.
    for (uint32_t waited = 0; waited <= kLimit; waited += kStep) {
        if ((m_onGui ? m_onGui(loading) : loading()) == 0)
            return true;
        m_input->Tick(kStep);
    }
    return false;
}

// One write for the whole list: each write replaces the log file.
void EditSession::LogToolboxList() {
    CToolboxWnd* toolbox = m_panes ? m_panes->Toolbox() : nullptr;
    if (toolbox == nullptr || !m_log)
        return;
    int rank = 0;
    std::string lines;
    for (const CGOToolboxItem* item : toolbox->GetShownItems()) {
        char line[64];
        // The label is joined outside this buffer, so its length is not bound by the 64 bytes. A
        // whole entry reads: toolbox 1 5 module "Gain", with the position counted from 1 and then
        // the search rank.
        std::snprintf(line, sizeof line, "toolbox %d %d %s ", ++rank, item->GetSearchRank(),
                      item->GetModule() ? "module" : "component");
        lines += line + ("\"" + Cp1252ToUtf8(item->GetLabel().View()) + "\"\n");
    }
    m_log->Write(lines);
}

// Performs the commands in order and stops at the first that fails or closes the session. Closing
// counts as success, and commands after it are not run. A ToolFailure passes through to the
// caller.
int EditSession::Run(const std::vector<EditCommand>& commands) {
    for (const EditCommand& command : commands) {
        int result = kDone;
        try {
            // Input commands stay outside m_onGui; the two waits among them go through it
            // themselves for each look. What is left works on the window directly and is run
            // through it whole.
            if (!PerformInput(command))
                result = m_onGui ? m_onGui([&] { return Perform(command); }) : Perform(command);
        } catch (const ExpectFailed& failure) {
            std::fprintf(stderr, "tessark-edit: %s: line %d: %s\n", m_options.script.c_str(), failure.line,
                         failure.what());
            return kExpectFailed;
        }
        // Comes before the result is examined, so an expectation that failed in Perform is settled
        // too; one thrown by a wait has already returned above.
        m_input->Settle();
        if (result != kDone)
            return result;
        if (m_closed)
            break;
    }
    return kDone;
}

// Returns false for a command that is not input, which sends Run on to Perform. The number lists
// are indexed unchecked because the parser has fixed their lengths.
bool EditSession::PerformInput(const EditCommand& command) {
    const std::vector<int>& n = command.numbers;
    // Either step may come up with 0, for an unknown name or a symbol without a virtual key; both
    // fail the command.
    const auto keyOf = [&](const std::string& name) {
        const uint32_t symbol = KeysymFromName(name);
        const unsigned key = symbol == 0 ? 0 : VirtualKeyForKeysym(symbol);
        if (key == 0)
            Fail(command, "no virtual key for the keysym " + name);
        return KeyStroke{symbol, key};
    };
    // The position is remembered because press, release, click and wheel name none and act where
    // the last move or drag ended.
    const auto moveTo = [&](int x, int y) {
        m_pointerX = x;
        m_pointerY = y;
        m_input->Move(x, y, m_modifiers);
    };
    switch (command.kind) {
        case Kind::Move:
            moveTo(n[0], n[1]);
            return true;
        case Kind::Press:
        case Kind::Release:
            m_input->Button(n[0], command.kind == Kind::Press, m_pointerX, m_pointerY, m_modifiers);
            return true;
        case Kind::Click:
        case Kind::DoubleClick:
            // A double click is two full press and release pairs at one point, with no tick
            // between them.
            for (int i = command.kind == Kind::Click ? 1 : 2; i > 0; --i) {
                m_input->Button(n[0], true, m_pointerX, m_pointerY, m_modifiers);
                m_input->Button(n[0], false, m_pointerX, m_pointerY, m_modifiers);
            }
            return true;
        case Kind::Drag:
            moveTo(n[0], n[1]);
            m_input->Button(1, true, n[0], n[1], m_modifiers);
            // Multiplying before dividing makes the last step land exactly on the target: from 0
            // to 10 in 4 steps x runs through 2, 5, 7 and 10.
            for (int step = 1; step <= n[4]; ++step)
                moveTo(n[0] + (n[2] - n[0]) * step / n[4], n[1] + (n[3] - n[1]) * step / n[4]);
            m_input->Button(1, false, n[2], n[3], m_modifiers);
            return true;
        case Kind::Key: {
            const KeyStroke key = keyOf(command.text);
            m_input->Key(key, true, m_modifiers);
            m_input->Key(key, false, m_modifiers);
            return true;
        }
        case Kind::KeyDown:
        case Kind::KeyUp:
            m_input->Key(keyOf(command.text), command.kind == Kind::KeyDown, m_modifiers);
            return true;
        case Kind::Type:
            m_input->Type(command.text);
            return true;
        case Kind::Mods:
            // Replaces the whole set and sends no key event itself. The bits go along with later
            // input, and select reads shift from them.
            m_modifiers = static_cast<unsigned>(n[0]);
            return true;
        case Kind::Wheel:
            m_input->Wheel(n[0], m_pointerX, m_pointerY, m_modifiers);
            return true;
        case Kind::Tick:
            m_input->Tick(static_cast<uint32_t>(n[0]));
            return true;
        case Kind::WaitReadout:
            if (!WaitForReadout())
                throw ExpectFailed(command, "no readout became opaque within 30 s");
            return true;
        case Kind::WaitToolbox:
            if (!WaitForToolbox())
                throw ExpectFailed(command, "the toolbox was not filled within 30 s");
            return true;
        default:
            return false;
    }
}

// Carries out the commands that act on the window or the session without going through input. An
// expectation that is not met is written to stderr and returned as kExpectFailed; a command that
// cannot be done throws through Fail.
int EditSession::Perform(const EditCommand& command) {
    const std::vector<int>& n = command.numbers;
    switch (command.kind) {
        case Kind::Undo:
            m_window->UndoLast();
            break;
        case Kind::Redo:
            m_window->RedoLast();
            break;
        case Kind::UndoAll:
            while (m_window->CanUndo())
                m_window->UndoLast();
            break;
        case Kind::RedoAll:
            while (m_window->CanRedo())
                m_window->RedoLast();
            break;
        case Kind::Painter:
            StartPainter();
            break;
        case Kind::ToolboxList:
            LogToolboxList();
            break;
        case Kind::Close:
            RequestClose();
            break;
        case Kind::FocusPicture:
            FocusPicture(command);
            break;
        case Kind::Save:
            Save(command.text);
            break;
        case Kind::Screenshot:
            Screenshot(command.text);
            break;
        case Kind::ExpectDone:
        case Kind::ExpectUndone: {
            const bool done = command.kind == Kind::ExpectDone;
            CUndoStack& stack = m_window->GetUndoStack();
            const size_t count = done ? stack.DoneActions().size() : stack.UndoneActions().size();
            // The max keeps a negative number from turning huge in the cast. With -1 and an empty
            // stack both sides are 0, and only the second test makes the command fail.
            if (count == static_cast<size_t>(std::max(n[0], 0)) && n[0] >= 0)
                break;
            std::fprintf(stderr, "tessark-edit: %s: line %d: %d %s actions expected, %zu found\n",
                         m_options.script.c_str(), command.line, n[0], done ? "done" : "undone", count);
            return kExpectFailed;
        }
        case Kind::Answer:
            Answer(command);
            break;
        case Kind::AssertHint:
            // The text must equal the whole title or the whole body of the latest hint; a part of
            // either is not enough.
            if (command.text == m_hintTitle.GetString() || command.text == m_hintBody.GetString())
                break;
            std::fprintf(stderr, "tessark-edit: %s: line %d: the hint is \"%s\" \"%s\", not \"%s\"\n",
                         m_options.script.c_str(), command.line, m_hintTitle.GetString(), m_hintBody.GetString(),
                         command.text.c_str());
            return kExpectFailed;
        case Kind::Place: {
            // The script gives window pixels, which have to be turned into sheet coordinates at
            // the current view.
            const Gdiplus::PointF sheet = m_window->GetModifier().ViewToSheet(
                Gdiplus::PointF{static_cast<float>(n[1]), static_cast<float>(n[2])});
            // Where editing is not allowed, place does nothing and still counts as done.
            if (!m_window->CanEdit())
                break;
            const CInstHandle placed = m_window->PlaceByCode(n[0], sheet);
            if (placed.IsEmpty())
                Fail(command, "nothing was placed for code " + std::to_string(n[0]));
            m_window->RecordDroppedItems({placed});
            // Dividing the zoom out again makes the log independent of it: a left edge of 80 at
            // zoom 2 is logged as 40.
            const float z = m_window->GetModifier().GetZoom();
            const Gdiplus::RectF bounds = placed.GetScaledGridRect(z);
            char line[160];
            std::snprintf(line, sizeof line, "placed %d at %g,%g size %gx%g", n[0], bounds.X / z, bounds.Y / z,
                          bounds.Width / z, bounds.Height / z);
            Log(line);
            break;
        }
        case Kind::Select: {
            const Gdiplus::PointF sheet = m_window->GetModifier().ViewToSheet(
                Gdiplus::PointF{static_cast<float>(n[0]), static_cast<float>(n[1])});
            const bool toggle = (m_modifiers & kInputShift) != 0;
            // A plain select that hits nothing clears the selection; with shift set the selection
            // stays.
            if (!m_window->GetModifier().SelectAt(sheet, toggle) && !toggle)
                m_window->GetModifier().ClearSelection(true);
            m_window->Repaint();
            break;
        }
        case Kind::Offset:
            // Stops a script whose select missed its module, instead of offsetting nothing.
            if (m_window->GetModifier().GetSelection().empty())
                Fail(command, "nothing is selected");
            m_window->PerformAction(new CActionOffsetSelected(&m_window->GetModifier(), static_cast<float>(n[0]),
                                                              static_cast<float>(n[1])));
            m_window->Repaint();
            break;
        case Kind::Action: {
            // As the component menu's pick: only a button the bar shows runs.
            const std::vector<int> buttons = m_window->GetModifier().GetActionButtons();
            // The script names the button's number, but DoActionButton takes its position on the
            // bar: with 5, 9 and 12 shown, action 9 runs position 1. A number that is not shown is
            // only logged.
            const auto found = std::find(buttons.begin(), buttons.end(), n[0]);
            if (found == buttons.end()) {
                Log("action " + std::to_string(n[0]) + ": not on the bar");
                break;
            }
            m_window->DoActionButton(static_cast<int>(found - buttons.begin()));
            m_window->Repaint();
            break;
        }
        // The input kinds do not get here, since PerformInput has returned true for them.
        default:
            break;
    }
    return kDone;
}
