/*
 * Lays out and owns the panes around the schematic window: the toolbox to its right, and the
 * properties, navigator and status line stacked below it. Open builds them and then starts loading
 * modules; OnLoaded completes the toolbox once the loader reports back. Place repeats Open's
 * layout for a new size, PaneAt maps a frame point to a pane, and Close takes everything down in
 * dependency order.
 */
#include "tools/tessark-edit/EditPanes.h"

#include <algorithm>

#include "base/Folders.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/model/SidePanes.h"
#include "editor/toolbox/ToolboxFrame.h"
#include "editor/toolbox/ToolboxLoading.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"
#include "platform/win/WindowBackend.h"

// One line of text on the frame's plain background, under a grey rule.
class StatusLine {
public:
    explicit StatusLine(WindowBackend& backend) : m_window(backend) {}

    // Paints at once, so text set before the window existed shows up here.
    bool Create(NativeWindowId parent, const WindowBounds& bounds) {
        if (!m_window.Create(parent, bounds, true, kBackground))
            return false;
        Paint();
        return true;
    }
    void SetBounds(const WindowBounds& bounds) {
        m_window.SetBounds(bounds);
        Paint();
    }
    void SetText(const CString& text) {
        m_text = text;
        Paint();
    }
    const CString& Text() const { return m_text; }

private:
    // The same grey that Paint clears to, there with an alpha byte in front; change both together.
    static constexpr uint32_t kBackground = 0xF0F0F0;

    // Redraws the whole line from m_text; before Create it does nothing, and the text is simply
    // kept.
    void Paint() {
        if (!m_window.IsCreated())
            return;
        WindowGraphics target(m_window);
        Gdiplus::Graphics* graphics = target.Get();
        if (graphics == nullptr)
            return;
        graphics->Clear(0xFFF0F0F0);
        const Gdiplus::SolidBrush rule(0xFFA0A0A0);
        graphics->FillRectangle(rule, Gdiplus::RectF{0.0f, 0.0f, static_cast<float>(m_window.Bounds().width), 1.0f});
        const Gdiplus::FontFamily family(u"Arial");
        const Gdiplus::Font font(family, 12.0f, 0, Gdiplus::UnitPixel);
        const Gdiplus::SolidBrush ink(0xFF000000);
        const Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
        // The text is held in code page 1252 and converted for drawing. The layout rectangle has
        // no width or height, which GDI+ takes as unbounded, so it only gives the starting point.
        graphics->DrawString(Cp1252ToUtf16(m_text.View()), font, Gdiplus::RectF{4.0f, 3.0f, 0.0f, 0.0f}, &format, ink);
    }

    PlatformWindow m_window;
    CString m_text;
};

namespace {

// The right and bottom edges are outside: x 10 with width 5 covers 10 to 14, so adjoining panes
// never both claim a point.
bool Contains(const WindowBounds& b, int x, int y) {
    return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
}

}  // namespace

EditPanes::EditPanes(WindowBackend& backend) : m_backend(backend) {}

EditPanes::~EditPanes() { Close(); }

std::vector<CString> EditPanes::ModuleFolders() {
    std::vector<CString> bases{GetUserModulesFolder()};
    // When both settings name the same folder, differing at most in case, it is scanned once;
    // otherwise each module folder would be listed twice.
    if (GetModulesFolder().CompareNoCase(bases.front()) != 0)
        bases.push_back(GetModulesFolder());
    std::vector<CString> folders;
    for (const CString& base : bases) {
        std::vector<FolderEntry> entries = FindEntries(base + "\\*");
        // Sorted within each base, so the order doesn't depend on how the file system lists
        // entries; the user's modules still come before the others.
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (const FolderEntry& entry : entries)
            if (entry.isFolder && entry.name != "." && entry.name != ".." && entry.name != "Deleted Modules")
                folders.push_back(base + "\\" + entry.name);
    }
    return folders;
}

// On false, the panes made so far stay in place until Close, which copes with a partly built set.
bool EditPanes::Open(NativeWindowId frame, CSchematicWnd& window, int schematicWidth, int schematicHeight) {
    m_window = &window;
    m_toolbox = std::make_unique<CToolboxWnd>();
    m_loader = std::make_unique<CToolboxLoader>(*m_toolbox, ModuleFolders(), true);
    m_toolbox->SetSchematicWnd(&window);
    m_frame = std::make_unique<CToolboxFrame>(*m_toolbox, m_backend);
    // Set before Create, so the handler is already there for any placement made while the frame is
    // being created.
    m_frame->SetPlacedHandler([this] { UpdateListScreenRect(); });
    const int height = FrameHeight(schematicHeight);
    if (!m_frame->Create(frame, {schematicWidth, 0, kToolboxWidth, height}))
        return false;
    m_properties = std::make_unique<CPropertyPane>();
    if (!m_properties->CreateWindow(frame, {0, schematicHeight, schematicWidth, kPropertyHeight}, m_backend))
        return false;
    m_properties->SetModifier(&window.GetModifier());
    m_navigator = std::make_unique<CNavigatorPane>();
    if (!m_navigator->CreateWindow(frame, {0, schematicHeight + kPropertyHeight, schematicWidth, kNavigatorHeight},
                                   m_backend))
        return false;
    m_navigator->SetModifier(&window.GetModifier());
    m_status = std::make_unique<StatusLine>(m_backend);
    if (!m_status->Create(frame, {0, schematicHeight + kPropertyHeight + kNavigatorHeight, schematicWidth,
                                  kStatusHeight}))
        return false;
    // Started last, when every pane exists, so an Open that fails has begun no loading.
    m_loader->Start(GuiRunLoop(), [this] { OnLoaded(); });
    return true;
}

void EditPanes::SetStatus(const CString& text) {
    if (m_status)
        m_status->SetText(text);
}

const CString& EditPanes::Status() const {
    // The function returns a reference, so the text for a missing status line has to outlive the
    // call.
    static const CString empty;
    return m_status ? m_status->Text() : empty;
}

bool EditPanes::IsLoading() const { return m_loader && !m_loader->IsDone(); }

void EditPanes::FinishLoading() {
    if (m_loader)
        m_loader->Finish();
}

void EditPanes::OnLoaded() {
    // The tag files add their tags to the items; the recent list finds its
    // items in the full list.
    m_toolbox->ReadTagFiles();
    m_toolbox->ReadRecentList();
    // Runs after both reads, so the filter works on items that already have their tags and on the
    // recent list.
    m_toolbox->ApplyFilter();
    if (m_frame) {
        m_frame->RebuildTagButtons();
        m_frame->Relayout();
    }
}

void EditPanes::Resize(int frameWidth, int frameHeight) {
    // The schematic gets what the fixed-size panes leave, but at least 1 pixel each way. In a
    // frame narrower than the toolbox it is 1 wide, and the toolbox starts at x 1 and runs past
    // the frame's edge.
    Place(std::max(1, frameWidth - kToolboxWidth),
          std::max(1, frameHeight - kPropertyHeight - kNavigatorHeight - kStatusHeight));
}

// Must keep the same offsets as Open, since both compute the stacking separately.
void EditPanes::Place(int schematicWidth, int schematicHeight) {
    if (m_window == nullptr)
        return;
    m_window->SetSize(schematicWidth, schematicHeight);
    if (m_properties)
        m_properties->SetWindowBounds({0, schematicHeight, schematicWidth, kPropertyHeight});
    if (m_navigator)
        m_navigator->SetWindowBounds(
            {0, schematicHeight + kPropertyHeight, schematicWidth, kNavigatorHeight});
    if (m_status)
        m_status->SetBounds({0, schematicHeight + kPropertyHeight + kNavigatorHeight, schematicWidth, kStatusHeight});
    if (m_frame)
        m_frame->SetBounds({schematicWidth, 0, kToolboxWidth, FrameHeight(schematicHeight)});
}

// Tells the schematic window where the toolbox list is on the screen, or gives it an empty
// rectangle when the list is missing, hidden or can't be located.
void EditPanes::UpdateListScreenRect() {
    if (m_window == nullptr || !m_frame)
        return;
    PlatformWindow& list = m_frame->ListWindow();
    PointerPosition pointer;
    if (!list.IsCreated() || !list.IsVisible() || !m_backend.QueryPointer(list.Handle(), pointer)) {
        m_window->SetToolboxItemScreenRect(RECT{0, 0, 0, 0});
        return;
    }
    // The same pointer position in screen and in list coordinates differs by the list's origin:
    // screen 500 and client 20 put the left edge at 480, wherever the pointer is.
    const int left = pointer.screenX - pointer.clientX;
    const int top = pointer.screenY - pointer.clientY;
    m_window->SetToolboxItemScreenRect(
        RECT{left, top, left + list.Bounds().width, top + list.Bounds().height});
}

// Returns 0 when no pane is under the point, and then leaves paneX and paneY unset; the schematic
// window itself is not looked for.
NativeWindowId EditPanes::PaneAt(int x, int y, int& paneX, int& paneY) const {
    // The origin is where the window's parent lies in the frame. With origin 600 and b.x 5, a
    // point at x 650 becomes 45 in the pane. The outputs are written only on a hit.
    const auto hit = [&](const PlatformWindow* window, int originX, int originY) {
        if (window == nullptr || !window->IsCreated() || !window->IsVisible())
            return false;
        const WindowBounds& b = window->Bounds();
        if (!Contains(WindowBounds{b.x + originX, b.y + originY, b.width, b.height}, x, y))
            return false;
        paneX = x - originX - b.x;
        paneY = y - originY - b.y;
        return true;
    };
    if (m_navigator && hit(m_navigator->GetWindow(), 0, 0))
        return m_navigator->GetWindow()->Handle();
    if (m_properties && hit(m_properties->GetWindow(), 0, 0))
        return m_properties->GetWindow()->Handle();
    // This hit already stores the point relative to the toolbox frame, which is what the last
    // return relies on when no inner pane matches.
    if (!m_frame || !hit(&m_frame->Window(), 0, 0))
        return 0;
    const WindowBounds& toolbox = m_frame->Window().Bounds();
    PlatformWindow* panes[] = {&m_frame->GetSearchBar().Window(), &m_frame->TagBarWindow(), &m_frame->FilterWindow(),
                               &m_frame->ListWindow()};
    // The inner panes' bounds are relative to the toolbox frame, so its position is added; a hit
    // replaces the frame-relative point.
    for (PlatformWindow* pane : panes)
        if (hit(pane, toolbox.x, toolbox.y))
            return pane->Handle();
    return m_frame->Window().Handle();
}

// Can be called again or after a failed Open, as each step allows for a null pointer; the
// destructor relies on this.
void EditPanes::Close() {
    // The loader goes first because it was built on the toolbox and calls back into this object.
    m_loader.reset();
    if (m_navigator)
        m_navigator->SetModifier(nullptr);
    if (m_properties)
        m_properties->SetModifier(nullptr);
    m_navigator.reset();
    m_status.reset();
    m_properties.reset();
    // The frame was also built on the toolbox, so it has to go before m_toolbox does.
    m_frame.reset();
    if (m_toolbox)
        m_toolbox->SetSchematicWnd(nullptr);
    m_toolbox.reset();
    m_window = nullptr;
}
