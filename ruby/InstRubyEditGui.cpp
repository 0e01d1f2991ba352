// The Ruby component's GUI items: message boxes, drop lists and the edit
// box, all on the GUI thread.
#include "ruby/InstRubyEditGui.h"

#include <algorithm>
#include <cmath>

#include "components/graphics/InstGuiLists.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "base/MessageBoxes.h"
#include "base/RunMode.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Menu.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyHost.h"

namespace {

constexpr int kFirstCommand = 64000;
constexpr int kEditControlId = 4;
constexpr uint32_t kPasswordStyle = WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL;
constexpr uint32_t kMultiLineStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL;
constexpr uint32_t kSingleLineStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;

// Repaints after a drop-list choice. In run mode 2 without the override the whole schematic is
// redrawn through the engine; otherwise only the schematic window's back buffer is rebuilt, if
// there is a window.
void RedrawAfterChoice(CSynth* engine) {
    if (engine == nullptr) {
        return;
    }
    if (RunMode.load() == 2 && !RunModeOverride.load()) {
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    } else if (engine->m_schematicWindow != nullptr) {
        engine->m_schematicWindow->RebuildBackBuffer();
    }
}

// Items, depths and leaf map of a drop list's text, through the drop-list
// component's own rules.
struct DropListModel {
    CInstGuiDropList list{CInstGuiDropList::kId, nullptr, nullptr, 0, 0};
    explicit DropListModel(const CString& text) { list.SetItems(SplitRubyDropListItems(text)); }
};

}  // namespace

std::vector<CString> SplitRubyDropListItems(const CString& text) { return SplitItemText(text); }

// Turns the chosen index into its text. The leaf map holds an offset for each choosable item,
// which is added to the index to reach its place in the full item list: index 2 with an offset of
// 1 reads item 3. An index outside the map, or a place past the end of the list, gives an empty
// string.
CString RubyDropListItemText(const CString& items, int index) {
    DropListModel model(items);
    const auto& parts = model.list.GetItems();
    const auto& leafMap = model.list.GetLeafMap();
    if (index < 0 || static_cast<size_t>(index) >= leafMap.size()) {
        return CString();
    }
    const size_t position = static_cast<size_t>(index) + static_cast<size_t>(leafMap[static_cast<size_t>(index)]);
    return position < parts.size() ? parts[position] : CString();
}

// Returns the menu bar, which the caller must destroy. The popup to show is its first submenu.
HMENU BuildRubyDropListMenu(const CString& items, const CString& options, int32_t checked,
                            const std::vector<int32_t>& disabled) {
    DropListModel model(items);
    const int count = static_cast<int>(model.list.GetItems().size());
    int rows = 1;
    const bool breaks = CInstGuiDropList::ColumnRule(options, count, GetSystemMetrics(SM_CYMENUSIZE),
                                                     GetSystemMetrics(SM_CYSCREEN), rows);
    HMENU bar = model.list.BuildMenus(breaks, rows, checked);
    HMENU top = GetSubMenu(bar, 0);
    for (int32_t index : disabled) {
        // Script-supplied indexes outside 0 to count - 1 are ignored. Index 2, for example, grays
        // the command 64002.
        if (index >= 0 && index < count) {
            EnableMenuItem(top, static_cast<UINT>(kFirstCommand + index), MF_BYCOMMAND | MF_GRAYED);
        }
    }
    return bar;
}

// The words that the script's messageBoxFinished receives. An answer that is not listed becomes an
// empty string.
const char* RubyMessageBoxAnswerText(int answer) {
    switch (answer) {
        case IDOK:
            return "ok";
        case IDCANCEL:
            return "cancel";
        case IDABORT:
            return "abort";
        case IDRETRY:
            return "retry";
        case IDIGNORE:
            return "ignore";
        case IDYES:
            return "yes";
        case IDNO:
            return "no";
        default:
            return "";
    }
}

// Builds the message box flags by looking for words anywhere in the text, so separators and order
// do not matter. Within each group the first match wins: "yesnocancel warning defbutton2" gives
// MB_YESNOCANCEL, MB_ICONEXCLAMATION and MB_DEFBUTTON2 together. Without any known word the result
// is a plain OK box.
unsigned RubyMessageBoxType(const CString& type) {
    const auto has = [&type](const char* word) { return type.Find(word) >= 0; };
    unsigned buttons = MB_OK;
    if (has("okcancel")) {
        buttons = MB_OKCANCEL;
    } else if (has("retrycancel")) {
        buttons = MB_RETRYCANCEL;
    } else if (has("yesnocancel")) {
        buttons = MB_YESNOCANCEL;
    } else if (has("yesno")) {
        buttons = MB_YESNO;
    } else if (has("abortretryignore")) {
        buttons = MB_ABORTRETRYIGNORE;
    }
    unsigned icon = 0;
    if (has("exclaimation") || has("warning")) {
        icon = MB_ICONEXCLAMATION;
    } else if (has("information")) {
        icon = MB_ICONINFORMATION;
    } else if (has("question")) {
        icon = MB_ICONQUESTION;
    } else if (has("stop") || has("error") || has("hand")) {
        icon = MB_ICONHAND;
    }
    unsigned defaultButton = 0;
    if (has("defbutton1")) {
        defaultButton = MB_DEFBUTTON1;
    } else if (has("defbutton2")) {
        defaultButton = MB_DEFBUTTON2;
    } else if (has("defbutton3")) {
        defaultButton = MB_DEFBUTTON3;
    } else if (has("defbutton4")) {
        defaultButton = MB_DEFBUTTON4;
    }
    return buttons | icon | defaultButton;
}

// Every text change is passed to the owner, but only while notifying is on and an owner is still
// set.
CQVGuiEditRuby::CQVGuiEditRuby(CInstRubyEdit* owner, WindowBackend& backend) : CInPlaceEdit(backend), m_owner(owner) {
    SetChangeHandler([this] {
        if (m_notify && m_owner != nullptr) {
            m_owner->OnEditBoxChanged();
        }
    });
}

// Reports the end of editing at most once, and before the base class ends the edit, because the
// owner's handler still reads the window's text. m_reported is set ahead of the call, so a second
// EndEdit arriving while the script method runs does not report again.
void CQVGuiEditRuby::EndEdit(bool byTab, bool byClickOutside) {
    if (!m_reported && m_notify && IsCreated()) {
        m_reported = true;
        if (m_owner != nullptr) {
            m_owner->OnEditBoxFinished();
        }
    }
    CInPlaceEdit::EndEdit(byTab, byClickOutside);
}

// ---------------------------------------------------------------------------

void CInstRubyEdit::RefreshCaptionCopies() {
    CString module;
    {
        std::lock_guard lock(m_pointerMutex);
        module = m_parent != nullptr ? m_parent->GetLabel() : CString();
    }
    std::lock_guard lock(m_textMutex);
    m_captionCopy = GetLabel();
    m_moduleCaptionCopy = module;
}

CString CInstRubyEdit::GetCaption() const {
    std::lock_guard lock(m_textMutex);
    return m_captionCopy;
}

CString CInstRubyEdit::GetModuleCaption() const {
    std::lock_guard lock(m_textMutex);
    return m_moduleCaptionCopy;
}

// Shows the box and, if report is set, hands the answer to the script's messageBoxFinished with
// the id it was opened under.
void CInstRubyEdit::ShowMessageBox(int32_t id, const CString& text, const CString& caption, unsigned type,
                                   bool report) {
    if (GetSynth() == nullptr || m_disposed) {
        return;
    }
    const int answer = ShowAppMessageBox(text, caption, type);
    // Tested again because the component may have been disposed while the box was open.
    if (!report || m_disposed) {
        return;
    }
    CallMethod("messageBoxFinished",
               {RubyValueRecord::Int(id), RubyValueRecord::String(CString(RubyMessageBoxAnswerText(answer)))});
}

bool CInstRubyEdit::ShowDropList(int pin, int32_t id, Gdiplus::PointF point, const CString& items, int32_t checked,
                                 const CString& options, const std::vector<int32_t>& disabled) {
    CSynth* engine = GetSynth();
    if (engine == nullptr || m_disposed || pin < 0 || pin >= GetInputCount()) {
        return false;
    }
    // Remembered here because the menu's answer carries only an index; OnDropListChosen sends this
    // id along with it.
    m_guiItemId = id;
    // Only the position matters, so a 1 by 1 area at the point is converted to window coordinates.
    const Gdiplus::RectF asked{point.X, point.Y, 1.0f, 1.0f};
    CSchematicControlArea* area = m_inputs[static_cast<size_t>(pin)]->R2L_GetWndArea(NewTriggerId(), &asked, 1.0f);
    if (area == nullptr || area->GetParent() == nullptr) {
        return false;
    }
    // Kept until the choice arrives, since the chosen text is looked up from the index then.
    m_dropListItems = items;
    m_snippetMenuOpen = false;
    HMENU bar = BuildRubyDropListMenu(items, options, checked, disabled);
    HMENU top = GetSubMenu(bar, 0);
    const Gdiplus::RectF rect = area->GetRect();
    const POINT at{static_cast<LONG>(DoubleToInt32(double{rect.X} + 0.5)),
                   static_cast<LONG>(DoubleToInt32(double{rect.Y} + 0.5))};
    // Set before the popup is shown, so that a choice delivered while it is still up is already
    // recognised as belonging to the drop list.
    m_dropListOpen = true;
    const bool shown = area->GetParent()->ShowPopupMenu(this, at, top);
    // Destroying the bar also destroys its submenus, including the popup, so top needs no call of
    // its own.
    DestroyMenu(bar);
    return shown;
}

// Menu answers for both the snippet menu and script drop lists arrive here, and the open flags
// decide between them. The snippet flag is tested first, which is why ShowDropList clears it. With
// neither flag set the command is ignored.
void CInstRubyEdit::OnMenuCommand(int index) {
    if (m_disposed) {
        return;
    }
    if (m_snippetMenuOpen) {
        m_snippetMenuOpen = false;
        RunSnippetCommand(index);
    } else if (m_dropListOpen) {
        OnDropListChosen(index);
    }
}

// The stored items are cleared last because the text is taken from them first. The script is told
// before the redraw, so the repaint can show what it changed in response.
void CInstRubyEdit::OnDropListChosen(int index) {
    m_dropListOpen = false;
    const CString text = RubyDropListItemText(m_dropListItems, index);
    CallMethod("dropListFinished",
               {RubyValueRecord::Int(m_guiItemId), RubyValueRecord::Int(index), RubyValueRecord::String(text)});
    RedrawAfterChoice(GetSynth());
    m_dropListItems = CString();
}

// The object may outlive its window: ShowEditBox reuses an existing one, so only a created window
// counts as open.
bool CInstRubyEdit::IsEditBoxOpen() const { return m_editBox != nullptr && m_editBox->IsCreated(); }

bool CInstRubyEdit::ShowEditBox(int pin, int32_t id, const Gdiplus::RectF& area, const CString& text,
                                const Gdiplus::Font* font, uint32_t textColour, uint32_t backColour, bool multiLine,
                                bool password) {
    // A request while a box is open changes nothing: the open box keeps
    // reporting under its own id.
    if (GetSynth() == nullptr || m_disposed || pin < 0 || pin >= GetInputCount() || IsEditBoxOpen()) {
        return false;
    }
    m_guiItemId = id;
    CSchematicControlArea* windowArea = m_inputs[static_cast<size_t>(pin)]->R2L_GetWndArea(NewTriggerId(), &area, 1.0f);
    if (windowArea == nullptr || windowArea->GetParent() == nullptr) {
        return false;
    }
    if (m_editBox == nullptr) {
        m_editBox = std::make_unique<CQVGuiEditRuby>(this);
    }
    const Gdiplus::RectF rect = windowArea->GetRect();
    // The box is inset by one unit on each side, with a further half added before conversion: for
    // X = 10 and a width of 100 the values converted are 11.5 and 109.5.
    const int32_t left = DoubleToInt32(double{rect.X} + 1.5);
    const int32_t top = DoubleToInt32(double{rect.Y} + 1.5);
    const int32_t right = DoubleToInt32(double{rect.X} + rect.Width - 0.5);
    const int32_t bottom = DoubleToInt32(double{rect.Y} + rect.Height - 0.5);
    for (int32_t value : {left, top, right, bottom}) {
        // A coordinate that does not fit a 32-bit integer converts to this marker. Such an area is
        // refused before the subtractions below use it.
        if (value == kIntegerIndefinite32) {
            return false;
        }
    }
    // Password wins over multi-line, so a request for both gives a single-line masked box.
    const uint32_t style = password ? kPasswordStyle : multiLine ? kMultiLineStyle
                                                                 : kSingleLineStyle;
    // An area smaller than the insets would give a negative size, so width and height stop at
    // zero.
    const WindowBounds bounds{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    // BeginOpening must be matched by EndOpening on every way out, as in the failure branch below;
    // a new early return in between needs it too.
    m_editBox->BeginOpening();
    if (!m_editBox->Create(style, bounds, windowArea->GetParent()->GetWnd(), kEditControlId)) {
        m_editBox->EndOpening();
        return false;
    }
    if (font != nullptr) {
        const CString face(Utf16ToCp1252(font->GetFamilyName()).c_str());
        // Grid units to pixels: the displayed module's zoom times the area's scale factor.
        const float zoom = GetSynth() != nullptr ? GetSynth()->GetViewedZoom() : 8.0f;
        // For example, size 1 at a viewed zoom of 8 and an area zoom of 1 gives (1 + 0.25) * 8 =
        // 10.
        m_editBox->SetEditFont(face, font->GetStyle(), (font->GetSize() + 0.25f) * zoom * windowArea->GetZoom());
    } else {
        m_editBox->SetEditFont(CString("Arial"), 0, 0.0f);
    }
    m_editBox->SetTextColour(ColorRefFromArgb(textColour));
    m_editBox->SetBackColour(ColorRefFromArgb(backColour));
    m_editBox->SetWindowText(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    m_editBox->SetFocus();
    // Selects the whole text, so that typing replaces it.
    m_editBox->SetSel(0, -1);
    m_editBox->EndOpening();
    return true;
}

// Closes the box without an editFinished call. The owner is forgotten before the window is
// destroyed, because destroying it first could still call back into the component. Does nothing
// when no box was ever made.
void CInstRubyEdit::CloseEditBoxSilently() {
    if (m_editBox == nullptr) {
        return;
    }
    m_editBox->ForgetOwner();
    if (m_editBox->IsCreated()) {
        m_editBox->DestroyWindow();
    }
    m_editBox.reset();
}

void CInstRubyEdit::OnEditBoxChanged() {
    if (m_disposed || m_editBox == nullptr) {
        return;
    }
    CallMethod("editChanged",
               {RubyValueRecord::Int(m_guiItemId), RubyValueRecord::String(CString(m_editBox->GetWindowText()))});
}

// Called from the box's EndEdit while its window still exists, so the final text can be read. The
// schematic is redrawn after the script has handled it.
void CInstRubyEdit::OnEditBoxFinished() {
    if (m_disposed || m_editBox == nullptr) {
        return;
    }
    CallMethod("editFinished",
               {RubyValueRecord::Int(m_guiItemId), RubyValueRecord::String(CString(m_editBox->GetWindowText()))});
    if (CSynth* engine = GetSynth()) {
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    }
}

// The windowless half: the view editor takes the code state again and the
// symbol is redrawn; the module's error flag follows the status text, and the
// message panel shows it also when the poster could not repaint it (a draw
// handed over, an error of a later item).
void CInstRubyEdit::RefreshEditors() {
    LoadViewEditor();
    // The caret goes to the error's line, clamped to the last line.
    if (const int line = GetErrorLine(); line >= 0) {
        for (CMultiLineEditor* editor : {&m_viewEditor, &m_liveEditor}) {
            if (editor == &m_liveEditor && !m_liveEditor.IsCreated()) {
                continue;
            }
            const size_t start = editor->LineStart(std::min(line, std::max(0, editor->GetLineCount() - 1)));
            editor->SetSelection(start, start);
        }
    }
    UpdateModuleErrorFlag();
    RefreshPanel();
    CSynth* engine = GetSynth();
    // While the engine is being torn down, nothing of the schematic may be asked to redraw.
    if (engine == nullptr || engine->m_tearingDown != 0) {
        return;
    }
    CInstCustom* parent = nullptr;
    {
        // The lock covers only the copy. Afterwards the pointer is just compared with the viewed
        // module and not followed, so it does no harm if the parent changes in between.
        std::lock_guard lock(m_pointerMutex);
        parent = m_parent;
    }
    if (parent != nullptr && parent == engine->m_viewedModule) {
        engine->RedrawComponentArea(this, true, false);
    }
}

// Reloads the view editor from the stored code and line flags. The present top line is carried
// over, so a reload does not scroll the view back to the start.
void CInstRubyEdit::LoadViewEditor() {
    CMultiLineStateData state;
    state.text = m_code;
    state.lineFlags = m_lineFlags;
    state.topLine = m_viewEditor.GetTopLine();
    m_viewEditor.LoadState(state);
    m_viewEditorReady = false;
}

// Stores and displays the code but does not run it; a caller that wants it evaluated has to post a
// run as well.
void CInstRubyEdit::SetCode(const CString& code) {
    m_code = code;
    LoadViewEditor();
}

// Setting a label again replaces its text. The name is also noted as changed under the same lock,
// so the next layout knows which entries need measuring again.
void CInstRubyEdit::SetWatch(const CString& label, const CString& text) {
    const CString name = label.IsEmpty() ? CString("Quick Watch") : label;
    std::lock_guard lock(m_textMutex);
    m_watches[name] = text;
    m_changedWatches.insert(name);
}

void CInstRubyEdit::ClearWatches() {
    std::lock_guard lock(m_textMutex);
    m_watches.clear();
    m_changedWatches.clear();
    // The changed names are dropped along with the entries, so this flag is what tells the
    // painting side that the entries went away.
    m_watchesCleared = true;
}

// Returns a copy, so the caller can go through it without holding the lock while scripts set
// further watches.
std::map<CString, CString> CInstRubyEdit::GetWatches() const {
    std::lock_guard lock(m_textMutex);
    return m_watches;
}

// Reads the area afresh when called off the Ruby thread, or on it while the GUI thread is the
// waiting poster. Otherwise the answer is the last remembered area, because asking the View from
// the Ruby thread would then run alongside the GUI thread.
std::optional<Gdiplus::RectF> CInstRubyEdit::GetViewAreaOf(int pin) {
    RubyHost& host = RubyHost::GetInstance();
    if (!host.IsRubyThread() || host.CurrentPosterIsGuiThread()) {
        RememberViewArea(pin);
    }
    std::lock_guard lock(m_viewAreaMutex);
    const auto found = m_viewAreas.find(pin);
    if (found == m_viewAreas.end()) {
        return std::nullopt;
    }
    return found->second;
}

void CInstRubyEdit::RememberViewArea(int pin) {
    if (pin < 0 || pin >= GetInputCount() || m_inputs[static_cast<size_t>(pin)]->GetType() != ConnectorType::View) {
        return;
    }
    // Asked before the lock is taken, so m_viewAreaMutex is not held during a call that leaves
    // this component.
    const Gdiplus::RectF* area = m_inputs[static_cast<size_t>(pin)]->R2L_GetViewArea(NewTriggerId());
    std::lock_guard lock(m_viewAreaMutex);
    if (area != nullptr) {
        m_viewAreas[pin] = *area;
    } else {
        // A View that no longer reports an area loses its entry, so GetViewAreaOf answers with
        // nothing instead of an outdated rectangle.
        m_viewAreas.erase(pin);
    }
}
