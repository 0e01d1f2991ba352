// The Ruby component's snippet menu: built from the snippet folder on each
// press of "+", shown by the schematic window, and its commands: inserting a
// snippet (one undo step), saving the code as a snippet or as the default
// code, and opening the folder.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/FileUtilities.h"
#include "base/MessageBoxes.h"
#include "base/Preferences.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ShellOpen.h"
#include "ruby/InstRubyEdit.h"

namespace fs = std::filesystem;

namespace {

// Turns a press of "+" into a menu and the chosen index into an action on m_code. BuildSnippetList
// fills m_snippets, ShowSnippetMenu builds the menu from it, and RunSnippetCommand reads the same
// list again, so the list has to stay as it was between showing and choosing. An insertion passes
// a before and an after state to the schematic window and then opens the live editor at the new
// text. Saving writes m_code to a file and reports failures in a message box.
int CountLineFeeds(const CString& text) {
    const std::string_view bytes = text.View();
    return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Whether the path names something inside the folder once "..", "." and the
// links of what exists are resolved.
bool LiesInside(const CString& path, const CString& folder) {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(fs::path(ToNativePath(folder)), error);
    if (error)
        return false;
    const fs::path target = fs::weakly_canonical(fs::path(ToNativePath(path)), error);
    if (error || target == root)
        return false;
    // The comparison goes by path components, not characters, so "/a/snippets2" does not count as
    // inside "/a/snippets". The folder itself was already ruled out above.
    const auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return rootEnd == root.end();
}

// The dialog's default extension, for a name typed without one.
CString WithTextExtension(const CString& path) {
    // Any dot in the name counts as an extension: "Loop" becomes "Loop.txt", while "Loop.v2" stays
    // as typed.
    return GetFileNamePart(path).Find('.') >= 0 ? path : path + ".txt";
}

}  // namespace

void CInstRubyEdit::BuildSnippetList() {
    CopyInstalledSnippetsOnce();
    m_snippets = ReadSnippetTree(GetSnippetFolder());
}

// Uses m_parent without a test, so the caller must have checked it, as ShowSnippetMenu does.
POINT CInstRubyEdit::GetSnippetMenuPoint() const {
    const float zoom = m_parent->m_zoom;
    // Under the "+" button's bottom-left corner, or at (-1, -1) without one.
    double x = -1.0;
    double y = -1.0;
    if (m_height > 2.0f) {
        const Gdiplus::RectF button = GetMenuButtonRect();
        x = static_cast<double>(m_x) + double{button.X};
        y = static_cast<double>(m_y) + double{button.Y} + double{button.Height};
    }
    const auto pixel = [zoom](double at, float scroll) {
        const int32_t value = DoubleToInt32(at * double{zoom} + 0.5 - double{scroll});
        // A coordinate that does not fit 32 bits comes back as the indefinite value and is
        // replaced by 0.
        return value == kIntegerIndefinite32 ? 0 : value;
    };
    return POINT{static_cast<LONG>(pixel(x, m_parent->m_viewX)), static_cast<LONG>(pixel(y, m_parent->m_viewY))};
}

void CInstRubyEdit::ShowSnippetMenu() {
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine != nullptr ? engine->m_schematicWindow : nullptr;
    if (window == nullptr || m_parent == nullptr || m_disposed) {
        return;
    }
    HMENU bar = BuildSnippetMenu(m_snippets);
    const POINT at = GetSnippetMenuPoint();
    m_snippetMenuOpen = true;
    window->ShowPopupMenu(this, at, GetSubMenu(bar, 0));
    // Destroying the bar destroys its submenus too, so the popup's handle is good only until here.
    DestroyMenu(bar);
}

// The indices after the snippets are the fixed commands. With 5 texts, 0 to 4 insert, 5 saves the
// default code, 6 saves a snippet and 7 opens the folder; an empty text or any other index does
// nothing.
void CInstRubyEdit::RunSnippetCommand(int index) {
    const int count = static_cast<int>(m_snippets.texts.size());
    if (index == count) {
        if (SaveDefaultCode()) {
            AfxMessageBox(CString("Default code for Ruby Components has been updated"), MB_OK);
        } else {
            AfxMessageBox(CString("There was a problem updating the default code file"), MB_ICONWARNING);
        }
    } else if (index == count + 1) {
        SaveSnippetAs();
    } else if (index == count + 2) {
        OpenSnippetFolder();
    } else if (index >= 0 && index < count && !m_snippets.texts[static_cast<size_t>(index)].IsEmpty()) {
        InsertSnippet(m_snippets.texts[static_cast<size_t>(index)]);
    }
}

// The reason for a failure goes to the debug output; the caller learns just that it failed and
// tells the user.
bool CInstRubyEdit::SaveDefaultCode() {
    EnsureFolderExists(GetSnippetFolder());
    CString reason;
    if (WriteCodeFile(GetDefaultCodePath(), m_code, reason)) {
        return true;
    }
    OutputDebugStringA((CString("default code not written: ") + reason + "\n").GetString());
    return false;
}

bool CInstRubyEdit::SaveSnippetAs() {
    const CString root = GetSnippetFolder();
    EnsureFolderExists(root);
    CString start = GetPreferences().m_lastSnippetFolder;
    // The remembered folder is used if it is the snippet folder or lies below it. The equality
    // test is needed because LiesInside is false for the folder itself.
    if (start.IsEmpty() || (start != root && !LiesInside(start, root))) {
        start = root;
    }
    FileDialogRequest request;
    request.open = false;
    request.title = "Save Code Snippet";
    request.folder = start;
    request.fileName = "New Snippet";
    request.filter = "Snippet Files (*.txt)|*.txt|";
    request.defaultExtension = "txt";
    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLESIZING;
    DialogOwner owner;
    CSynth* engine = GetSynth();
    if (engine != nullptr && engine->m_schematicWindow != nullptr) {
        owner.window = engine->m_schematicWindow->GetSafeHwnd();
    }
    // The component may go away while the dialog is up, so after it returns this pointer is tested
    // before m_disposed or any other member is read.
    const std::weak_ptr<void> lifetime = Lifetime();
    owner.stillWanted = [lifetime, engine] {
        return !lifetime.expired() && (engine == nullptr || engine->m_tearingDown == 0);
    };
    CString chosen;
    if (!RunFileDialog(request, chosen, owner) || lifetime.expired() || m_disposed) {
        return false;
    }
    // The extension is added before the folder test, so the path that is tested is the path that
    // is written.
    const CString path = WithTextExtension(chosen);
    // Only what lies in the snippet folder ever shows in the menu.
    if (!LiesInside(path, root)) {
        AfxMessageBox(CString("Snippets are kept in the snippet folder and its sub-folders:\n") +
                          FromNativePath(ToNativePath(root)),
                      MB_ICONWARNING);
        return false;
    }
    // The folder is remembered even if the write below fails, and the next dialog starts there.
    GetPreferences().m_lastSnippetFolder = GetFolderPart(path);
    CString reason;
    if (!WriteCodeFile(path, m_code, reason)) {
        AfxMessageBox(CString("The snippet could not be saved.\n") + reason, MB_ICONWARNING);
        return false;
    }
    return true;
}

void CInstRubyEdit::OpenSnippetFolder() {
    const CString folder = GetSnippetFolder();
    EnsureFolderExists(folder);
    if (!ShellOpen(ToNativePath(folder))) {
        AfxMessageBox(CString("The snippet folder could not be opened: the program xdg-open did not start.\n") +
                          FromNativePath(ToNativePath(folder)),
                      MB_ICONWARNING);
    }
}

// Appends the snippet to the end of the code, after a blank line if there was code. The line
// counts are taken before m_code grows, because OpenLiveEditorAtSnippet needs the length of the
// old code.
void CInstRubyEdit::InsertSnippet(const CString& snippet) {
    CMultiLineStateData before;
    before.text = m_code;
    before.lineFlags = m_lineFlags;
    const bool hadCode = !m_code.IsEmpty();
    const CString inserted = hadCode ? CString("\r\n\r\n") + snippet : snippet;
    const int codeLines = CountLineFeeds(m_code);
    const int snippetLines = CountLineFeeds(inserted);
    m_code += inserted;
    // Copying the before state keeps the line flags; just the text differs between the two states.
    CMultiLineStateData after = before;
    after.text = m_code;
    LoadViewEditor();
    if (m_liveEditor.IsCreated()) {
        m_liveEditor.LoadState(after);
        m_liveEditor.Recolour();
    }
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine != nullptr ? engine->m_schematicWindow : nullptr;
    // The window records the change and applies it, which runs the code;
    // without a window the component runs it itself.
    if (window == nullptr || !CSchematicWnd::SendCodeChange(window, window->GetSafeHwnd(), this, false, before, after)) {
        ClearWatches();
        // This branch also serves a window that did not take the change: SendCodeChange returned
        // false, so the new code still has to be run.
        PostRun(true, true);
    }
    m_viewEditor.Recolour();
    m_viewEditorReady = true;
    // Without a window there is nothing to open the editor in, and a component disposed of by now
    // must not be touched further.
    if (window == nullptr || m_disposed) {
        return;
    }
    OpenLiveEditorAtSnippet(hadCode, codeLines, snippetLines);
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            input->R2L_Redraw(NewTriggerId());
        }
    }
}
