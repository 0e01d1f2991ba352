/*
 * Draws and runs modal colour, file and folder dialogs on the window backend, with buttons and
 * lists painted by hand and text fields as child windows. Run opens the window, shuts off the
 * owner's input and turns the GUI loop; Ok and Cancel end the loop by setting flags, and Close
 * takes everything down afterwards. The base class calls down at fixed points: Build once the
 * window exists, PaintBody on each repaint, AcceptOk before an OK counts, Unbuild before the
 * fields are destroyed. File paths are kept native inside and converted where they meet fields,
 * labels or the caller.
 */
#include "platform/win/DialogWindows.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Menu.h"
#include "platform/win/MessageBoxWindow.h"
#include "platform/win/RunLoop.h"

namespace {

constexpr unsigned kKeyReturn = 0x0D;
constexpr unsigned kKeyEscape = 0x1B;
constexpr unsigned kKeyTab = 0x09;
constexpr float kDialogFontSize = 12.0f;
constexpr int kDialogButtonWidth = 80;
constexpr int kDialogButtonHeight = 24;
// A folder with more entries than this lists the first ones only.
constexpr size_t kMostEntries = 20000;

const Gdiplus::FontFamily& DialogFamily() {
    static const Gdiplus::FontFamily family(u"Arial");
    return family;
}

// Names sort without regard to ASCII case, whatever the process locale.
unsigned char LowerAsciiByte(char c) {
    // Works on the unsigned byte, so bytes above 0x7F sort after ASCII letters instead of as
    // negative numbers.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Right and bottom edges are outside: x 10 with width 22 takes 10 to 31, so rectangles that touch
// do not both claim a pixel.
bool Inside(const WindowBounds& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

Gdiplus::RectF RectOf(const WindowBounds& r) {
    return Gdiplus::RectF{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                          static_cast<float>(r.height)};
}

std::string Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string("/") : current.string();
}

bool IsFolder(const std::string& path) {
    // A failure, such as a missing path or no permission, reads as not a folder rather than as an
    // exception.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Lexically normal, without a trailing slash but for the root.
std::string NormalFolder(const std::string& path) {
    // Works on the text alone, so links are not resolved: "/music/loops/.." normalises to
    // "/music/" and then loses its slash, giving "/music". Going up from a linked folder thus
    // returns to the folder that holds the link.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal.empty() ? std::string("/") : normal;
}

// The innermost open dialog. Each dialog keeps the one it covers in m_outer, so together they form
// a stack.
ModalDialogWindow* g_activeDialog = nullptr;

}  // namespace

ModalDialogWindow* ActiveDialog() { return g_activeDialog; }

// ---------------------------------------------------------------------------
// The modal window.

ModalDialogWindow::ModalDialogWindow(WindowBackend& backend) : m_backend(backend), m_window(backend) {
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
}

ModalDialogWindow::~ModalDialogWindow() { Close(); }

bool ModalDialogWindow::Open(NativeWindowId owner) {
    const WindowBounds bounds = CentreOnWorkArea(m_backend.WorkArea(), ClientWidth(), ClientHeight());
    TopLevelOptions options;
    options.owner = owner;
    if (!m_window.CreateTopLevel(Title().c_str(), bounds, options))
        return false;
    // The window's close button only cancels; the window itself stays until Close, so handlers
    // still running have something to work on.
    m_backend.SetCloseHandler(m_window.Handle(), [this] { Cancel(); });
    m_done = false;
    m_accepted = false;
    // Fields are children of the window, so Build needs its handle; the first Repaint in turn
    // needs the buttons and fields that Build makes.
    Build();
    Repaint();
    m_window.Show(true);
    m_backend.Sync();
    for (auto& field : m_fields) {
        field->Paint();
        field->Window().Show(true);
    }
    if (!m_fields.empty())
        m_fields.front()->SetFocus();
    m_outer = g_activeDialog;
    m_active = true;
    g_activeDialog = this;
    return true;
}

void ModalDialogWindow::Close() {
    // The destructor calls Close again after Run has done so; m_active keeps the second call from
    // touching the stack of dialogs.
    if (m_active) {
        m_active = false;
        if (g_activeDialog == this)
            g_activeDialog = m_outer;
    }
    // Unbuild comes before the fields go: the colour dialog reads its three texts there, and the
    // raw pointers to fields are set to null.
    if (!m_fields.empty())
        Unbuild();
    for (auto& field : m_fields)
        field->DestroyWindow();
    m_fields.clear();
    m_buttons.clear();
    if (m_window.IsCreated())
        m_backend.SetCloseHandler(m_window.Handle(), nullptr);
    m_window.Destroy();
}

bool ModalDialogWindow::Run(const DialogOwner& owner) {
    RunLoop& loop = GuiRunLoop();
    // From another thread the whole call is repeated on the GUI thread and its result handed back;
    // the captures by reference hold because this thread waits for that result.
    if (!loop.IsGuiThread())
        return loop.Invoke([&] { return Run(owner); });
    if (!Open(owner.window))
        return false;
    const NativeWindowId ownerWindow = owner.window;
    // Shared with the popup callback by reference, so the callback must be unregistered before
    // this function returns.
    bool ownerGone = false;
    const uint64_t token = ownerWindow != 0 ? RegisterOwnedPopup(ownerWindow, [&ownerGone] { ownerGone = true; }) : 0;
    DisableWindowInput(ownerWindow);
    // Ends on an answer, on the owner's window going away, or when stillWanted turns false. The
    // backend is asked about the owner directly as well as through the callback.
    loop.RunUntil([&] {
        if (ownerWindow != 0 && !m_backend.IsWindow(ownerWindow))
            ownerGone = true;
        return m_done || ownerGone || (owner.stillWanted && !owner.stillWanted());
    });
    EnableWindowInput(ownerWindow);
    if (token != 0)
        UnregisterOwnedPopup(token);
    // Asked again after the loop: an OK counts only if the owner is there and still wants the
    // answer. Any other end reads as a cancel.
    const bool accepted = m_done && m_accepted && !ownerGone && (!owner.stillWanted || owner.stillWanted());
    Close();
    return accepted;
}

void ModalDialogWindow::Ok() {
    // A second OK after the first does nothing. When AcceptOk refuses, as for a typed pattern, the
    // flags stay unset and the dialog stays open.
    if (m_done || !AcceptOk())
        return;
    m_accepted = true;
    m_done = true;
}

void ModalDialogWindow::Cancel() {
    m_accepted = false;
    m_done = true;
    OnCancelled();
}

WindowBounds ModalDialogWindow::ButtonRect(const std::string& label) const {
    for (const Button& button : m_buttons)
        if (button.label == label)
            return button.rect;
    return {};
}

// The reference stays good while more fields are added, since the vector moves pointers and not
// the fields. Ids run from 1 in order of adding, which is also the Tab order.
DialogField& ModalDialogWindow::AddField(const WindowBounds& bounds, const std::string& text) {
    auto field = std::make_unique<DialogField>(*this, m_backend);
    field->Create(WS_CHILD, bounds, m_window.Handle(), static_cast<int>(m_fields.size()) + 1);
    field->SetFont(u"Arial", 14, 0);
    field->SetWindowText(text);
    m_fields.push_back(std::move(field));
    return *m_fields.back();
}

void ModalDialogWindow::AddButton(const WindowBounds& rect, const std::string& label, std::function<void()> action) {
    m_buttons.push_back(Button{rect, label, std::move(action)});
}

void ModalDialogWindow::FocusNextField(DialogField& from) {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].get() == &from) {
            // Wraps round: with three fields, index 2 leads to (2 + 1) % 3 = 0, and a single field
            // gets the focus again.
            m_fields[(i + 1) % m_fields.size()]->SetFocus();
            return;
        }
}

void ModalDialogWindow::OnFieldReturn(DialogField&) { Ok(); }

void ModalDialogWindow::DrawLabel(Gdiplus::Graphics& graphics, const std::string& text, float x, float y) const {
    const Gdiplus::Font font(DialogFamily(), kDialogFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    graphics.DrawString(Cp1252ToUtf16(text), font, Gdiplus::RectF{x, y, 4096.0f, kDialogFontSize * 1.5f}, nullptr,
                        Gdiplus::SolidBrush(0xFF000000));
}

void ModalDialogWindow::Repaint() {
    // Also called before the window exists, as when the file dialog's constructor enters its first
    // folder; then there is nothing to draw on.
    if (m_window.Surface() == nullptr)
        return;
    WindowGraphics window(m_window);
    Gdiplus::Graphics* graphics = window.Get();
    if (graphics == nullptr)
        return;
    graphics->Clear(0xFFF0F0F0);
    PaintBody(*graphics);
    const Gdiplus::Font font(DialogFamily(), kDialogFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    for (const Button& button : m_buttons) {
        const Gdiplus::RectF rect = RectOf(button.rect);
        graphics->FillRectangle(Gdiplus::SolidBrush(0xFFE1E1E1), rect);
        // Half a pixel in and one pixel less in size puts the 1-pixel pen exactly on the outer
        // pixels: a width of 80 is stroked from 0.5 to 79.5.
        graphics->DrawRectangle(Gdiplus::Pen(0xFFADADAD, 1.0f),
                                Gdiplus::RectF{rect.X + 0.5f, rect.Y + 0.5f, rect.Width - 1.0f, rect.Height - 1.0f});
        graphics->DrawString(Cp1252ToUtf16(button.label), font,
                             Gdiplus::RectF{rect.X + 8.0f, rect.Y + (rect.Height - kDialogFontSize * 1.15f) / 2.0f,
                                            rect.Width - 8.0f, rect.Height},
                             nullptr, Gdiplus::SolidBrush(0xFF000000));
    }
}

void ModalDialogWindow::OnMessage(const WindowMessage& message) {
    switch (message.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            for (const Button& button : m_buttons)
                if (Inside(button.rect, message.x, message.y)) {
                    // The action may rebuild the buttons: call a copy.
                    const std::function<void()> action = button.action;
                    action();
                    return;
                }
            OnClick(message.x, message.y, message.message == WM_LBUTTONDBLCLK);
            return;
        }
        case WM_MOUSEWHEEL:
            OnWheel(message.x, message.y, message.delta);
            return;
        case WM_KEYDOWN:
            if (message.key == kKeyReturn)
                Ok();
            else if (message.key == kKeyEscape)
                Cancel();
            return;
        default:
            return;
    }
}

void DialogField::WindowProc(const WindowMessage& message) {
    if (message.message == WM_KEYDOWN) {
        // The field takes these keys before normal editing sees them. Ok and Cancel leave the
        // fields alive until Close, so this object outlasts its own handler.
        switch (message.key) {
            case kKeyReturn:
                m_dialog.OnFieldReturn(*this);
                return;
            case kKeyEscape:
                m_dialog.Cancel();
                return;
            case kKeyTab:
                m_dialog.FocusNextField(*this);
                return;
            default:
                break;
        }
    }
    // A click in a field gives it the focus, as in any dialog.
    if (message.message == WM_LBUTTONDOWN && !HasFocus())
        SetFocus();
    // The same keys come again as characters; they are dropped so that the edit does not insert
    // them.
    if (message.message == WM_CHAR && (message.key == kKeyReturn || message.key == kKeyEscape || message.key == kKeyTab))
        return;
    DefaultProc(message);
}

// ---------------------------------------------------------------------------
// The colour dialog.

const uint32_t ColourDialogWindow::kBasicColours[kColumns * kRows] = {
    0x8080FF,
    0x80FFFF,
    0x80FF80,
    0x80FF00,
    0xFFFF80,
    0xFF8000,
    0xC080FF,
    0xFF80FF,
    0x0000FF,
    0x00FFFF,
    0x80FF00,
    0x40FF00,
    0xFFFF00,
    0xC08000,
    0xC08080,
    0xFF00FF,
    0x404080,
    0x4080FF,
    0x00FF00,
    0x808000,
    0x804000,
    0xFF8080,
    0x400080,
    0x8000FF,
    0x000080,
    0x0080FF,
    0x008000,
    0x408000,
    0xFF0000,
    0xA00000,
    0x800080,
    0xFF0080,
    0x000040,
    0x004080,
    0x004000,
    0x404000,
    0x800000,
    0x400000,
    0x400040,
    0x800040,
    0x000000,
    0x008080,
    0x408080,
    0x808080,
    0x808040,
    0xC0C0C0,
    0x400040,
    0xFFFFFF,
};

// Keeps only the three colour bytes, so the value can compare equal to table entries and to what
// the fields give back.
ColourDialogWindow::ColourDialogWindow(uint32_t initial, WindowBackend& backend)
    : ModalDialogWindow(backend), m_colour(initial & 0xFFFFFFu) {}

// Cells step by 26 and 24 but measure 22 by 20, which leaves 4-pixel gaps for the outlines; a
// click in a gap picks nothing.
WindowBounds ColourDialogWindow::CellRect(int index) {
    const int column = index % kColumns;
    const int row = index / kColumns;
    return WindowBounds{10 + column * 26, 10 + row * 24, 22, 20};
}

// Capping at each digit keeps the number from overflowing however long the text: "300" goes 3, 30,
// 255, and "1a2" reads as 12. An empty field is 0.
int ColourFieldValue(const std::string& text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            continue;
        value = std::min(255, value * 10 + (c - '0'));
    }
    return value;
}

uint32_t ColourDialogWindow::Colour() const {
    // m_red stands for all three fields. Before Build and after Unbuild the stored colour answers,
    // so a caller can still ask once Run has returned.
    if (m_red == nullptr)
        return m_colour;
    const auto value = [](const DialogField* field) {
        return static_cast<uint32_t>(ColourFieldValue(field->GetWindowText()));
    };
    // Red goes in the low byte: 255, 128 and 0 give 0x0080FF.
    return value(m_red) | (value(m_green) << 8) | (value(m_blue) << 16);
}

void ColourDialogWindow::SetFields(uint32_t colour) {
    m_red->SetWindowText(std::to_string(colour & 0xFFu));
    m_green->SetWindowText(std::to_string((colour >> 8) & 0xFFu));
    m_blue->SetWindowText(std::to_string((colour >> 16) & 0xFFu));
}

void ColourDialogWindow::Build() {
    m_red = &AddField({290, 10, 60, 22}, "");
    m_green = &AddField({290, 38, 60, 22}, "");
    m_blue = &AddField({290, 66, 60, 22}, "");
    SetFields(m_colour);
    for (DialogField* field : {m_red, m_green, m_blue})
        field->SetChangeHandler([this] { Repaint(); });
    AddButton({ClientWidth() - 2 * kDialogButtonWidth - 20, ClientHeight() - kDialogButtonHeight - 10, kDialogButtonWidth, kDialogButtonHeight},
              "OK", [this] { Ok(); });
    AddButton({ClientWidth() - kDialogButtonWidth - 10, ClientHeight() - kDialogButtonHeight - 10, kDialogButtonWidth, kDialogButtonHeight},
              "Cancel", [this] { Cancel(); });
}

void ColourDialogWindow::Unbuild() {
    // Reads the fields while they exist. This happens after a cancel too, so Run's result, not the
    // colour, says whether to use it.
    m_colour = Colour();
    m_red = m_green = m_blue = nullptr;
}

void ColourDialogWindow::PaintBody(Gdiplus::Graphics& graphics) {
    const uint32_t current = Colour();
    for (int i = 0; i < kColumns * kRows; ++i) {
        const Gdiplus::RectF rect = RectOf(CellRect(i));
        graphics.FillRectangle(Gdiplus::SolidBrush(ArgbFromColorRef(kBasicColours[i])), rect);
        // The mark follows the fields, not the last click, so typing the numbers of a table colour
        // outlines its cell.
        const bool chosen = kBasicColours[i] == current;
        graphics.DrawRectangle(Gdiplus::Pen(chosen ? 0xFF000000 : 0xFF808080, chosen ? 2.0f : 1.0f),
                               Gdiplus::RectF{rect.X - 0.5f, rect.Y - 0.5f, rect.Width + 1.0f, rect.Height + 1.0f});
    }
    DrawLabel(graphics, "Red", 230, 13);
    DrawLabel(graphics, "Green", 230, 41);
    DrawLabel(graphics, "Blue", 230, 69);
    const Gdiplus::RectF swatch{230, 98, 120, 50};
    graphics.FillRectangle(Gdiplus::SolidBrush(ArgbFromColorRef(current)), swatch);
    graphics.DrawRectangle(Gdiplus::Pen(0xFF000000, 1.0f), swatch);
}

void ColourDialogWindow::OnClick(int x, int y, bool doubleClick) {
    for (int i = 0; i < kColumns * kRows; ++i) {
        if (!Inside(CellRect(i), x, y))
            continue;
        SetFields(kBasicColours[i]);
        Repaint();
        if (doubleClick)
            Ok();
        return;
    }
}

// ---------------------------------------------------------------------------
// The file and folder dialogs.

std::vector<std::pair<std::string, std::string>> FilterPairs(const std::string& form) {
    // "Text|*.txt||" splits into "Text", "*.txt" and an empty part; the pairing takes the first
    // two and drops the odd one. An empty form gives no pairs.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < form.size()) {
        const size_t bar = form.find('|', start);
        const size_t end = bar == std::string::npos ? form.size() : bar;
        parts.push_back(form.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

bool MatchesPatternList(const std::string& name, const std::string& patterns) {
    // In "*.wav; *.aif" the space is trimmed and each pattern is tried in turn. An empty list or a
    // stray semicolon matches nothing by itself.
    size_t start = 0;
    while (start <= patterns.size()) {
        const size_t semicolon = patterns.find(';', start);
        const size_t end = semicolon == std::string::npos ? patterns.size() : semicolon;
        const std::string pattern = Trimmed(std::string_view(patterns).substr(start, end - start));
        // "*.*" names every file, with or without a full stop.
        if (pattern == "*" || pattern == "*.*")
            return true;
        // Case is ignored, so "*.wav" takes "A.WAV"; FNM_PERIOD makes a leading full stop need one
        // in the pattern.
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0)
            return true;
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    return false;
}

std::string CombineChosenName(const std::string& folder, const CString& typed, const CString& defaultExtension,
                              bool appendExtension) {
    std::string name = ToNativePath(typed);
    std::filesystem::path path(name);
    if (!path.is_absolute())
        path = std::filesystem::path(folder) / path;
    path = path.lexically_normal();
    // The default extension goes only on a name with no full stop at all: "song" becomes
    // "song.wav", "song.v2" stays. The last test is needed for ".song", which the library counts
    // as having no extension.
    if (appendExtension && !defaultExtension.IsEmpty() && path.has_filename() && !path.has_extension() &&
        path.filename().string().find('.') == std::string::npos)
        path += "." + ToNativePath(defaultExtension);
    return path.string();
}

FileDialogWindow::FileDialogWindow(const FileDialogRequest& request, Mode mode, WindowBackend& backend)
    : ModalDialogWindow(backend), m_request(request), m_mode(mode) {
    // Filters come first because EnterFolder lists the folder and matches against them. There must
    // be at least one, as MatchesFilter indexes the list unchecked.
    m_filters = FilterPairs(request.filter.GetString());
    if (m_filters.empty())
        m_filters.emplace_back("All files (*.*)", "*.*");
    const std::string folder = request.folder.IsEmpty() ? std::string() : ToNativePath(request.folder);
    if (!EnterFolder(folder))
        EnterFolder(CurrentFolder());
}

std::string FileDialogWindow::Title() const {
    if (!m_request.title.IsEmpty())
        return m_request.title.GetString();
    return m_mode == Mode::Folder ? "Choose Folder" : m_mode == Mode::Save ? "Save As"
                                                                           : "Open";
}

bool FileDialogWindow::EnterFolder(const std::string& nativeFolder) {
    // Nothing changes on failure, so the old folder and its list stay; callers use the result to
    // put the field back or to try another folder.
    if (!IsFolder(nativeFolder))
        return false;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(nativeFolder, error);
    if (error)
        return false;
    m_folder = NormalFolder(absolute.string());
    // Selection and scroll are indexes into the old entries and would point at unrelated rows in
    // the new list.
    m_selected = -1;
    m_firstRow = 0;
    List();
    if (m_folderField != nullptr)
        m_folderField->SetWindowText(FromNativePath(m_folder).GetString());
    Repaint();
    return true;
}

void FileDialogWindow::ChooseFilter(size_t index) {
    if (index >= m_filters.size())
        return;
    m_filterIndex = index;
    // Picking a filter ends the hold of a typed pattern, which otherwise wins over it in
    // MatchesFilter.
    m_typedPattern.clear();
    m_selected = -1;
    m_firstRow = 0;
    List();
    Repaint();
}

bool FileDialogWindow::MatchesFilter(const std::string& name) const {
    const std::string& patterns = m_typedPattern.empty() ? m_filters[m_filterIndex].second : m_typedPattern;
    return MatchesPatternList(name, patterns);
}

void FileDialogWindow::List() {
    m_entries.clear();
    std::vector<Entry> folders;
    std::vector<Entry> files;
    std::error_code error;
    std::filesystem::directory_iterator it(m_folder, std::filesystem::directory_options::skip_permission_denied,
                                           error);
    // Stops at the first error and keeps what was read; a folder that cannot be opened lists
    // nothing of its own. The limit counts the entries kept, in directory order, before sorting.
    for (; !error && it != std::filesystem::directory_iterator() && folders.size() + files.size() < kMostEntries;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code kindError;
        // A link to a folder lists as a folder.
        if (it->is_directory(kindError))
            folders.push_back(Entry{name, true});
        else if (m_mode != Mode::Folder && MatchesFilter(name))
            files.push_back(Entry{name, false});
    }
    const auto byName = [](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return LowerAsciiByte(x) < LowerAsciiByte(y); });
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // Leads the list, ahead of the sorted folders and then the files; the root has no parent to
    // offer.
    if (m_folder != "/")
        m_entries.push_back(Entry{"..", true});
    m_entries.insert(m_entries.end(), folders.begin(), folders.end());
    m_entries.insert(m_entries.end(), files.begin(), files.end());
}

WindowBounds FileDialogWindow::ListRect() const { return WindowBounds{10, 38, ClientWidth() - 20, 230}; }

int FileDialogWindow::VisibleRows() const { return (ListRect().height - 2) / kRowHeight; }

WindowBounds FileDialogWindow::RowRect(int row) const {
    const WindowBounds list = ListRect();
    return WindowBounds{list.x + 1, list.y + 1 + row * kRowHeight, list.width - 2, kRowHeight};
}

void FileDialogWindow::Build() {
    m_folderField = &AddField({70, 8, ClientWidth() - 80, 22}, FromNativePath(m_folder).GetString());
    // A folder dialog has no name field and no filter button, so m_nameField stays null there and
    // its users test the pointer or the mode first.
    if (m_mode != Mode::Folder) {
        m_nameField = &AddField({90, 278, ClientWidth() - 100, 22}, m_request.fileName.GetString());
        m_nameField->SetSel(0, -1);
        AddButton({ClientWidth() - kDialogButtonWidth - 10, 306, kDialogButtonWidth, kDialogButtonHeight}, "Type",
                  [this] { ShowFilterMenu(); });
    }
    const int buttonsTop = ClientHeight() - kDialogButtonHeight - 10;
    AddButton({ClientWidth() - 2 * kDialogButtonWidth - 20, buttonsTop, kDialogButtonWidth, kDialogButtonHeight}, "OK", [this] { Ok(); });
    AddButton({ClientWidth() - kDialogButtonWidth - 10, buttonsTop, kDialogButtonWidth, kDialogButtonHeight}, "Cancel",
              [this] { Cancel(); });
}

void FileDialogWindow::Unbuild() {
    m_folderField = nullptr;
    m_nameField = nullptr;
}

void FileDialogWindow::PaintBody(Gdiplus::Graphics& graphics) {
    DrawLabel(graphics, "Folder:", 10, 12);
    const WindowBounds list = ListRect();
    graphics.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), RectOf(list));
    graphics.DrawRectangle(Gdiplus::Pen(0xFF7A7A7A, 1.0f), Gdiplus::RectF{list.x + 0.5f, list.y + 0.5f,
                                                                          list.width - 1.0f, list.height - 1.0f});
    const int rows = VisibleRows();
    for (int row = 0; row < rows; ++row) {
        const int index = m_firstRow + row;
        if (index >= static_cast<int>(m_entries.size()))
            break;
        const Entry& entry = m_entries[static_cast<size_t>(index)];
        const WindowBounds rect = RowRect(row);
        if (index == m_selected)
            graphics.FillRectangle(Gdiplus::SolidBrush(0xFFCCE8FF), RectOf(rect));
        if (entry.folder)
            graphics.FillRectangle(Gdiplus::SolidBrush(0xFFE8C05A),
                                   Gdiplus::RectF{rect.x + 4.0f, rect.y + 4.0f, 12.0f, 10.0f});
        DrawLabel(graphics, FromNativePath(entry.name).GetString(), static_cast<float>(rect.x + 22),
                  static_cast<float>(rect.y + 2));
    }
    if (m_mode != Mode::Folder) {
        DrawLabel(graphics, "File name:", 10, 282);
        DrawLabel(graphics, "Type:", 10, 311);
        DrawLabel(graphics, m_typedPattern.empty() ? m_filters[m_filterIndex].first : m_typedPattern, 90, 311);
    }
}

void FileDialogWindow::ShowFilterMenu() {
    HMENU menu = CreatePopupMenu();
    // Ids start at 1 because TrackPopupMenu with TPM_RETURNCMD gives 0 when nothing is picked: the
    // second filter has id 2, which ChooseFilter gets back as index 1.
    for (size_t i = 0; i < m_filters.size(); ++i)
        AppendMenuA(menu, MF_STRING | (i == m_filterIndex ? UINT{MF_CHECKED} : UINT{0}), static_cast<UINT_PTR>(i + 1),
                    m_filters[i].first.c_str());
    const WindowBounds bounds = Window().Bounds();
    // 330 is the lower edge of the Type button, 306 + 24, and the x is its left edge, so the menu
    // opens right below it.
    const UINT command =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, bounds.x + ClientWidth() - kDialogButtonWidth - 10, bounds.y + 330, 0, &Window(), nullptr));
    DestroyMenu(menu);
    if (command > 0)
        ChooseFilter(command - 1);
}

void FileDialogWindow::OnClick(int x, int y, bool doubleClick) {
    if (!Inside(ListRect(), x, y))
        return;
    // Undoes RowRect: the 1 is the list's top border, and m_firstRow turns the row on screen into
    // an entry index.
    const int index = m_firstRow + (y - ListRect().y - 1) / kRowHeight;
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    const Entry entry = m_entries[static_cast<size_t>(index)];
    if (doubleClick && entry.folder) {
        EnterFolder(NormalFolder(m_folder + "/" + entry.name));
        return;
    }
    m_selected = index;
    if (!entry.folder && m_nameField != nullptr)
        m_nameField->SetWindowText(FromNativePath(entry.name).GetString());
    Repaint();
    if (doubleClick)
        Ok();
}

void FileDialogWindow::OnWheel(int, int, int delta) {
    // With 25 entries and 12 visible rows the last first row is 13, so a step down from 12 stops
    // at 13 and not 15. A short list gives 0 and cannot scroll.
    const int most = std::max(0, static_cast<int>(m_entries.size()) - VisibleRows());
    m_firstRow = std::clamp(m_firstRow + (delta > 0 ? -3 : 3), 0, most);
    Repaint();
}

void FileDialogWindow::OnFieldReturn(DialogField& field) {
    if (&field == m_folderField) {
        // A folder typed into the folder field is listed, not chosen.
        const std::string typed = ToNativePath(CString(field.GetWindowText().c_str()));
        // A relative text is taken from the folder shown. On failure the field goes back to that
        // folder; on success EnterFolder has rewritten it.
        if (!EnterFolder(std::filesystem::path(typed).is_absolute() ? typed : m_folder + "/" + typed))
            field.SetWindowText(FromNativePath(m_folder).GetString());
        return;
    }
    Ok();
}

bool FileDialogWindow::AcceptOk() {
    if (m_mode == Mode::Folder) {
        std::string folder = m_folder;
        // The selected subfolder wins over the folder being shown; ".." does not count, so with it
        // selected the shown folder is chosen.
        if (m_selected >= 0 && m_entries[static_cast<size_t>(m_selected)].name != "..")
            folder = NormalFolder(m_folder + "/" + m_entries[static_cast<size_t>(m_selected)].name);
        m_chosen = FromNativePath(folder);
        return true;
    }
    const CString typed(Trimmed(m_nameField->GetWindowText()).c_str());
    if (typed.IsEmpty())
        return false;
    const std::string typedText = typed.GetString();
    if (typedText.find_first_of("*?") != std::string::npos) {
        // A pattern lists what matches it.
        m_typedPattern = typedText;
        m_selected = -1;
        m_firstRow = 0;
        List();
        Repaint();
        return false;
    }
    const bool save = m_mode == Mode::Save;
    // Tried first without the default extension: typing "loops" for a folder of that name must
    // open it, even when saving would make it "loops.wav".
    std::string path = CombineChosenName(m_folder, typed, CString(), false);
    if (IsFolder(path)) {
        EnterFolder(path);
        // Cleared so that the next OK does not ask for the same name inside the new folder.
        m_nameField->SetWindowText("");
        return false;
    }
    path = CombineChosenName(m_folder, typed, m_request.defaultExtension, save);
    std::error_code error;
    // Only saving with OFN_OVERWRITEPROMPT asks; the test uses the path with its extension, the
    // one that is handed back.
    if (save && (m_request.flags & OFN_OVERWRITEPROMPT) != 0 && std::filesystem::exists(path, error)) {
        const std::string question =
            FromNativePath(std::filesystem::path(path).filename().string()).GetString() +
            std::string(" already exists.\nDo you want to replace it?");
        // Drawn over the dialog on X11; headless the box is scripted and logged.
        constexpr unsigned kFlags = MB_YESNO | MB_ICONWARNING;
        const int answer = std::string_view(Backend().Name()) == "x11"
                               ? RunMessageBoxWindow(Backend(), question.c_str(), Title().c_str(), kFlags, Window().Handle())
                               : ShowMessageBox(question.c_str(), Title().c_str(), kFlags);
        // Anything but Yes returns to the dialog with the name still typed.
        if (answer != IDYES)
            return false;
    }
    m_chosen = FromNativePath(path);
    return true;
}
