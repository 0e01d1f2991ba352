/*
 * Turns a trigger on input 0 into a modal colour, file or folder dialog and the user's choice into
 * the component's stored value. A trigger handler reads the inputs it needs first, then hands a
 * closure to OpenOnGuiThread, which posts it to the GUI loop or runs it at once. The closure calls
 * Choose, which runs the dialog, checks that the component is still wanted, pushes the choice as a
 * state change and fires the confirming or cancelling output. SetData stores the value and
 * triggers output 0, whose readers fetch it through the R2L methods. Values are kept in an atomic
 * or under a mutex, since triggers may arrive off the GUI thread. The text helpers at the top
 * build filters and default extensions for the file dialog.
 */
#include "components/graphics/InstChoiceDialogs.h"

#include <string>
#include <string_view>

#include "base/MessageBoxes.h"
#include "base/ParsePath.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Types.h"

namespace {

constexpr const char* kAllFilesFilter = "All files (*.*)|*.*|";
// The same flags serve open and save; the overwrite prompt only has an effect in a save dialog.
constexpr unsigned kFileDialogFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLESIZING;

// The result is a view into the given text and lives no longer than that text. Once a first
// non-space character is found, the search for the last one cannot fail.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The tokens of a text separated by "|", read one at a time.
class TokenReader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit TokenReader(std::string_view text) : m_text(text) {}
    // False once the text is used up.
    bool Next(std::string& token) {
        if (m_used)
            return false;
        const size_t bar = m_text.find('|', m_position);
        const size_t end = bar == std::string_view::npos ? m_text.size() : bar;
        token = std::string(Trimmed(m_text.substr(m_position, end - m_position)));
        // The piece after the last bar is a token too, even when empty: "a|" gives "a" and then
        // "", and an empty text gives one empty token. Callers that read pairs must cope with that
        // last empty one.
        if (bar == std::string_view::npos)
            m_used = true;
        else
            m_position = bar + 1;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_position = 0;
    bool m_used = false;
};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsLinked(const std::unique_ptr<CConnectorIn>& input) { return input->GetLinkCount() > 0; }

// A folder text with neither a drive nor a root; an empty text and a bare
// name count too (a parsed path's relative folder would miss the bare name).
bool IsRelativeFolderText(std::string_view text) {
    if (text.size() >= 2 && text[1] == ':')
        return false;
    return text.empty() || (text.front() != '\\' && text.front() != '/');
}

}  // namespace

// Rebuilds the filter pair by pair. A description that is itself a pattern stands for both halves,
// so ".wav" gives "*.wav|*.wav|" and uses up one token only. A description without a pattern ends
// the loop and keeps the pairs built so far; this is also how the empty token after a closing bar
// is dropped, and why an empty text gives an empty form.
CString FileFilterForm(const CString& text) {
    std::string form;
    TokenReader reader(text.View());
    std::string description;
    std::string pattern;
    while (reader.Next(description)) {
        if (StartsWith(description, "."))
            description.insert(0, "*");
        if (StartsWith(description, "*.")) {
            form += description + "|" + description + "|";
            continue;
        }
        if (!reader.Next(pattern) || pattern.empty())
            break;
        if (StartsWith(pattern, "."))
            pattern.insert(0, "*");
        // A bare extension gets the wildcard here: "wav" becomes "*.wav", while "*.*" passes
        // unchanged.
        if (!StartsWith(pattern, "*."))
            pattern.insert(0, "*.");
        form += description + "|" + pattern + "|";
    }
    return CString(std::move(form));
}

// Expects the paired form that FileFilterForm builds, since it reads tokens two at a time.
CString DefaultExtensionOfFilter(const CString& form) {
    TokenReader reader(form.View());
    std::string description;
    std::string pattern;
    while (reader.Next(description) && reader.Next(pattern)) {
        if (!StartsWith(pattern, "*.") || StartsWith(pattern, "*.*"))
            continue;
        // For "*.wav;*.aif" the cut at the semicolon leaves "*.wav", and dropping two characters
        // gives "wav". A lone "*." names no extension, so the search moves on to the next pair.
        const std::string_view first = Trimmed(std::string_view(pattern).substr(0, pattern.find(';')));
        if (first.size() > 2)
            return CString(first.substr(2));
    }
    return CString();
}

// "*.wav" gives "wav", and "*.*" gives an empty text because each of its characters is stripped.
CString WithoutExtensionLead(const CString& extension) {
    std::string_view text = extension.View();
    while (!text.empty() && (text.front() == '|' || text.front() == '.' || text.front() == '*' || text.front() == '?'))
        text.remove_prefix(1);
    return CString(text);
}

// ---------------------------------------------------------------------------

CInstChoiceDialog::CInstChoiceDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

// Posted closures and dialog owners share the flag by reference count, so they can still read it
// after this object is freed.
CInstChoiceDialog::~CInstChoiceDialog() { m_alive->store(false); }

bool CInstChoiceDialog::TriggerOnLink(int) { return false; }

void CInstChoiceDialog::OpenOnGuiThread(std::function<void()> open) {
    // A scripted answer never waits, so it needs no GUI loop; a user's does.
    const bool scripted = DialogsAnswerFromScript();
    RunLoop* loop = scripted ? FindGuiRunLoop() : &GuiRunLoop();
    // A modal dialog only on the GUI thread and never under a lock the GUI
    // or the audio path waits for: from elsewhere it is posted there. A
    // dialog that waits for a user is posted too: its nested loop may run the
    // engine's teardown, which must find no trigger of this component (nor
    // the links that carried it) on the stack below.
    if (loop != nullptr && (!loop->IsGuiThread() || !MayShowModalHere() || !scripted)) {
        // The closure holds the flag by its own reference because open captures the raw component
        // pointer, which may only be used while the flag is true.
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        loop->Post([alive, open = std::move(open)] {
            if (alive->load())
                open();
        });
        return;
    }
    // Reached only with a scripted answer: either there is no GUI loop, or this is the GUI thread
    // and a modal window may show.
    open();
}

DialogOwner CInstChoiceDialog::Owner() const {
    DialogOwner owner;
    CSynth* engine = const_cast<CInstChoiceDialog*>(this)->GetSynth();
    if (engine != nullptr && engine->m_schematicWindow != nullptr)
        owner.window = engine->m_schematicWindow->GetSafeHwnd();
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    // The lambda captures no component pointer, so it may be called after the component is gone.
    // The flag is tested first, so the engine pointer is not followed once it is false.
    owner.stillWanted = [alive, engine] { return alive->load() && (engine == nullptr || engine->m_tearingDown == 0); };
    return owner;
}

// With the document folder "C:\Docs", "Songs" becomes "C:\Docs\Songs", and an empty text leads to
// the document folder itself. Without an engine the text is returned unchanged.
CString CInstChoiceDialog::ResolveInitialFolder(const CString& folder, bool linked) {
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return folder;
    const CString documents = engine->GetDocumentFolder();
    CString resolved = folder;
    if (IsRelativeFolderText(folder.View()) && !documents.IsEmpty())
        resolved = CanonicalizePath(documents + "\\" + folder);
    // A linked input whose text still holds no folder part falls back to the document folder.
    if (linked && CParsePath(resolved).GetFolder().IsEmpty())
        resolved = documents;
    return resolved;
}

void CInstChoiceDialog::RedrawAll() {
    if (CSynth* engine = GetSynth())
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
}

// ---------------------------------------------------------------------------

CInstColourDialog::CInstColourDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstChoiceDialog(id, engine, parent, x, y) {}

void CInstColourDialog::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    // Black is the starting colour when the input gives none. The input is read now, during the
    // trigger, because the dialog may open later.
    uint32_t initial = 0;
    if (const Gdiplus::ARGB* colour = m_inputs[2]->GetColor(id, 0))
        initial = ColorRefFromArgb(*colour);
    OpenOnGuiThread([this, id, initial] { Choose(id, initial); });
}

void CInstColourDialog::Choose(uint32_t id, uint32_t initial) {
    uint32_t colour = initial;
    // The component may go while the dialog is open: ask the owner, not it.
    const DialogOwner owner = Owner();
    const bool chosen = RunColourDialog(colour, owner);
    // From here on members are touched, so this test must come before any of them, on the cancel
    // path too.
    if (!owner.stillWanted())
        return;
    if (!chosen) {
        m_outputs[2]->SendTrigger(id);
        return;
    }
    // The new state goes in before the confirming trigger, so that whoever reacts to it reads the
    // new colour.
    PushStateChangeUndo(new CColorDialogStateData(colour));
    m_outputs[1]->SendTrigger(NewTriggerId());
    RedrawAll();
}

Gdiplus::ARGB* CInstColourDialog::R2L_GetColor(uint32_t id, int, int) {
    BYTE alpha = 255;
    // Only the low byte of the alpha input counts: 256 gives 0 and -1 gives 255. Without a link
    // the colour is opaque.
    if (IsLinked(m_inputs[1]))
        alpha = static_cast<BYTE>(static_cast<uint32_t>(m_inputs[1]->GetInt(id)) & 0xFFu);
    m_output = ArgbFromColorRef(m_colour.load(), alpha);
    // Points at a member that the next call overwrites.
    return &m_output;
}

CStateData* CInstColourDialog::GetData() { return new CColorDialogStateData(m_colour.load()); }

void CInstColourDialog::SetData(CStateData* state) {
    auto* colour = dynamic_cast<CColorDialogStateData*>(state);
    if (colour == nullptr)
        return;
    // Keeps the three colour bytes, with red lowest as in a COLORREF, and drops the top byte.
    m_colour.store(colour->colour & 0xFFFFFFu);
    m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstColourDialog::LoadBinData(CArchive& ar, short) {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    ar >> red >> green >> blue;
    // Red 255, green 128 and blue 0 give 0x0080FF. SaveBinData writes the bytes in this same
    // order, so the two must change together.
    m_colour.store(uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16));
}

void CInstColourDialog::SaveBinData(CArchive& ar) {
    const uint32_t colour = m_colour.load();
    ar << static_cast<uint8_t>(colour) << static_cast<uint8_t>(colour >> 8) << static_cast<uint8_t>(colour >> 16);
}

// ---------------------------------------------------------------------------

CInstFileDialog::CInstFileDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstChoiceDialog(id, engine, parent, x, y) {}

// The steps build on each other: the filter can supply the extension, and the extension the file
// name. With the filter "Wave files|wav" and no other links, the extension is "wav", the name
// "filename.wav", and the dialog opens rather than saves.
FileDialogRequest CInstFileDialog::BuildRequest(uint32_t id) {
    FileDialogRequest request;
    request.filter = FileFilterForm(m_inputs[1]->GetString(id));
    if (request.filter.IsEmpty())
        request.filter = kAllFilesFilter;
    CString extension;
    if (IsLinked(m_inputs[6]))
        extension = m_inputs[6]->GetString(id);
    // Covers both an unlinked extension input and a linked one that is empty.
    if (extension.IsEmpty())
        extension = DefaultExtensionOfFilter(request.filter);
    request.defaultExtension = WithoutExtensionLead(extension);
    request.fileName = IsLinked(m_inputs[5]) ? m_inputs[5]->GetString(id) : CString("filename.") + request.defaultExtension;
    request.open = IsLinked(m_inputs[2]) ? m_inputs[2]->GetInt(id) != 0 : true;
    request.title = IsLinked(m_inputs[3]) ? m_inputs[3]->GetString(id) : CString("Choose File");
    const bool folderLinked = IsLinked(m_inputs[4]);
    request.folder = ResolveInitialFolder(folderLinked ? m_inputs[4]->GetString(id) : CString(), folderLinked);
    request.flags = kFileDialogFlags;
    return request;
}

void CInstFileDialog::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    // The request is built before the closure is handed over, so a posted dialog works from the
    // inputs as they were at the trigger.
    OpenOnGuiThread([this, request = BuildRequest(id)] { Choose(request); });
}

void CInstFileDialog::Choose(const FileDialogRequest& request) {
    CString path;
    const DialogOwner owner = Owner();
    const bool chosen = RunFileDialog(request, path, owner);
    if (!owner.stillWanted())
        return;
    if (chosen) {
        PushStateChangeUndo(new CFileDialogStateData(path));
        m_outputs[1]->SendTrigger(NewTriggerId());
    } else {
        // The request carries no trigger id, so both outcomes fire under a new one.
        m_outputs[2]->SendTrigger(NewTriggerId());
    }
    RedrawAll();
}

// Returns a copy made under the lock, so callers never hold a reference to the guarded text.
CString CInstFileDialog::Path() const {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_path;
}

CString CInstFileDialog::R2L_GetString(uint32_t, int) { return Path(); }

CStateData* CInstFileDialog::GetData() { return new CFileDialogStateData(Path()); }

void CInstFileDialog::SetData(CStateData* state) {
    auto* file = dynamic_cast<CFileDialogStateData*>(state);
    if (file == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pathMutex);
        m_path = file->path;
    }
    // Fired after the lock is released: a receiver may ask for the path at once, and R2L_GetString
    // takes the same mutex, which is not recursive.
    m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------

CInstFolderDialog::CInstFolderDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstChoiceDialog(id, engine, parent, x, y) {}

void CInstFolderDialog::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    const CString title = IsLinked(m_inputs[1]) ? m_inputs[1]->GetString(id) : CString("Choose Folder");
    const bool folderLinked = IsLinked(m_inputs[2]);
    const CString folder = ResolveInitialFolder(folderLinked ? m_inputs[2]->GetString(id) : CString(), folderLinked);
    // Title and folder are captured by value, resolved during the trigger, so the posted dialog
    // reads no inputs.
    OpenOnGuiThread([this, title, folder] { Choose(title, folder); });
}

void CInstFolderDialog::Choose(const CString& title, const CString& folder) {
    CString chosen;
    const DialogOwner owner = Owner();
    const bool ok = RunFolderDialog(title, folder, chosen, owner);
    // As with the other dialogs, the component may be gone by now, and the local owner is the only
    // thing to ask.
    if (!owner.stillWanted())
        return;
    if (ok) {
        PushStateChangeUndo(new CFolderDialogStateData(chosen));
        m_outputs[1]->SendTrigger(NewTriggerId());
    } else {
        m_outputs[2]->SendTrigger(NewTriggerId());
    }
    RedrawAll();
}

CString CInstFolderDialog::Folder() const {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_folder;
}

CString CInstFolderDialog::R2L_GetString(uint32_t, int) { return Folder(); }

CStateData* CInstFolderDialog::GetData() { return new CFolderDialogStateData(Folder()); }

void CInstFolderDialog::SetData(CStateData* state) {
    auto* folder = dynamic_cast<CFolderDialogStateData*>(state);
    if (folder == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pathMutex);
        m_folder = folder->path;
    }
    // The lock has ended here for the same reason as in the file dialog: receivers may call back
    // into Folder.
    m_outputs[0]->SendTrigger(NewTriggerId());
}
