/*
 * Offers a choice from comma-separated items in two ways. The drop list builds a native popup menu
 * with nested levels and remembers the choice as an index; the popup list paints the chosen text
 * on the view, opens a list window below it and remembers the text. Both parse their items in
 * OnInit and again when the item text triggers. A choice comes back through OnMenuCommand or
 * OnItemChosen, which store it first and then trigger the outputs, so that receivers pull the new
 * value.
 */
#include "components/graphics/InstGuiLists.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "components/graphics/InstMouse.h"
#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"

namespace {

const char* const kSeparatorText = "-----";

// Pixel coordinates from areas and pins: numbers beyond int reach no window.
LONG TruncatedPixel(double value) {
    // A NaN or an infinity becomes 0, since converting it to an integer is undefined.
    if (!std::isfinite(value))
        return 0;
    // Cuts toward zero, 12.9 to 12 and -3.7 to -3. The limits leave room for callers to add or
    // subtract 1 without overflow.
    return static_cast<LONG>(std::clamp(std::trunc(value), -1073741824.0, 1073741824.0));
}

COLORREF ColourRefOf(const Gdiplus::ARGB* colour, COLORREF fallback) {
    return colour != nullptr ? ColorRefFromArgb(*colour) : fallback;
}

CString FamilyNameOf(const Gdiplus::Font& font) {
    // GDI+ keeps family names in UTF-16, while the lists hand the face name on as a code page 1252
    // string.
    const std::string name = Utf16ToCp1252(font.GetFamilyName());
    return CString(name.c_str());
}

}  // namespace

std::vector<CString> SplitItemText(const CString& text) {
    std::vector<CString> parts;
    SplitString(text, parts, ",", false, true);
    return parts;
}

// ---------------------------------------------------------------------------
// Drop list

// Both lists parse their items once a load has linked the item text.
CInstGuiDropList::CInstGuiDropList(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    QueueInitAfterLoad();
}

// The flag is cleared before the menu ends, so ShowMenu, when its modal call returns, knows not to
// touch the members.
CInstGuiDropList::~CInstGuiDropList() {
    *m_alive = false;
    // A menu still open for this list ends unchosen before the list goes.
    if (m_tracking)
        EndMenu();
}

bool CInstGuiDropList::IsInputLinked(int input) const {
    // An input the component doesn't have counts as unlinked, which also keeps the index in range.
    return input < GetInputCount() && m_inputs[static_cast<size_t>(input)]->GetLinkCount() > 0;
}

// "<<" and ">>" change the depth and are not items themselves. "A,<<,B,C,>>,D" gives the items A,
// B, C, D with depths 0, 1, 1, 0. A is a heading because a deeper item follows it; B, C and D are
// leaves. m_leafMap holds, for each leaf, the number of headings before it, here 1, 1, 1.
void CInstGuiDropList::SetItems(const std::vector<CString>& parts) {
    int depth = 0;
    int headings = 0;
    m_items.clear();
    m_depths.clear();
    m_leafMap.clear();
    for (const CString& part : parts) {
        if (part == "<<") {
            ++depth;
            continue;
        }
        if (part == ">>") {
            // A surplus ">>" stays at the top level.
            depth = std::max(0, depth - 1);
            continue;
        }
        // Deeper items stay at the deepest level: the menus cascade no
        // further than the menu model nests.
        const int level = std::min(depth, kMaxNesting);
        // Whether an item is a heading shows only when the next one arrives, so each pass decides
        // about the item before it.
        if (!m_items.empty()) {
            if (m_depths.back() < level)
                ++headings;
            else
                m_leafMap.push_back(headings);
        }
        m_items.push_back(part);
        m_depths.push_back(level);
    }
    // The last item has nothing after it and is therefore a leaf.
    if (!m_items.empty())
        m_leafMap.push_back(headings);
}

void CInstGuiDropList::ParseItems(bool takeSelection) {
    const CString text = GetInputCount() > 3 ? m_inputs[3]->GetString(NewTriggerId()) : CString();
    SetItems(SplitItemText(text));
    // The getters pass false: they only need the items and must leave the stored selection alone.
    if (!takeSelection)
        return;
    const int32_t wanted = GetInputCount() > 5 ? m_inputs[5]->GetInt(NewTriggerId()) : 0;
    // An index outside the list selects the first entry.
    m_selectedIndex = wanted >= 0 && wanted < static_cast<int32_t>(m_items.size()) ? wanted : 0;
}

void CInstGuiDropList::OnInit() { ParseItems(true); }

void CInstGuiDropList::L2R_TriggerId(uint32_t, int pin) {
    switch (pin) {
        case 3:
            ParseItems(true);
            break;
        case 4:
            ShowMenu();
            break;
        case 5:
            if (IsInputLinked(5)) {
                const int32_t value = m_inputs[5]->GetInt(NewTriggerId());
                // Here an index outside the list is ignored and the old selection stays, unlike in
                // ParseItems.
                if (value >= 0 && value < static_cast<int32_t>(m_items.size()))
                    m_selectedIndex = value;
            }
            break;
        default:
            break;
    }
}

int32_t CInstGuiDropList::R2L_GetInt(uint32_t, int pin) {
    // A value can be pulled while no items have been parsed yet, so they are fetched on demand.
    if (m_items.empty())
        ParseItems(false);
    if (pin == 1)
        return m_selectedIndex;
    if (pin == 2)
        return static_cast<int32_t>(m_items.size());
    return 0;
}

CString CInstGuiDropList::R2L_GetString(uint32_t, int pin) {
    if (pin != 0)
        return CString();
    if (m_items.empty())
        ParseItems(false);
    const int64_t count = static_cast<int64_t>(m_items.size());
    if (m_selectedIndex < 0 || m_selectedIndex >= count)
        return CString();
    int64_t index = m_selectedIndex;
    // The selection counts leaves, so the headings before it are added to reach the item. In
    // "A,<<,B,C,>>,D" selection 1 becomes 1 + 1 = 2, which is C. The tests keep both lookups
    // inside their vectors.
    if (static_cast<size_t>(m_selectedIndex) < m_leafMap.size() &&
        index + m_leafMap[static_cast<size_t>(m_selectedIndex)] < count)
        index += m_leafMap[static_cast<size_t>(m_selectedIndex)];
    return m_items[static_cast<size_t>(index)];
}

void CInstGuiDropList::LoadBinData(CArchive& ar, short) { ArchiveReadInt32(ar, m_selectedIndex); }

// Only the index is saved; the items are parsed again from the item text.
void CInstGuiDropList::SaveBinData(CArchive& ar) { ArchiveWriteInt32(ar, m_selectedIndex); }

// Decides whether a menu is split into columns and after how many rows. "Scroll" never splits, a
// positive number always splits at that many rows, and other text, including none, splits only
// when the items don't fit the screen.
bool CInstGuiDropList::ColumnRule(const CString& option, int itemCount, int rowHeight, int screenHeight, int& rows) {
    // A row height of 20 on a screen of 1080 gives 54 - 1 = 53 rows. A height of 0 must not reach
    // the division.
    rows = rowHeight > 0 ? screenHeight / rowHeight - 1 : 0;
    if (option == "Scroll")
        return false;
    // One row is added to the items: at height 20, 53 items need 54 * 20 = 1080 and just fit,
    // while 54 items split. The product is 64-bit so that a long list can't overflow it.
    bool breaks = (static_cast<int64_t>(itemCount) + 1) * rowHeight > screenHeight;
    if (option != "AutoCol" && !option.IsEmpty()) {
        // atol gives 0 for text that isn't a number, which leaves the automatic rule in force.
        const long value = std::atol(option.GetString());
        if (value > 0) {
            rows = static_cast<int>(std::min<long>(value, INT_MAX));
            breaks = true;
        }
    }
    // A screen lower than two rows would give columns of no rows.
    rows = std::max(rows, 1);
    return breaks;
}

// Walks the items once with a stack of open menus and the entry count of each. Only leaves take a
// command number, so a command minus kFirstCommand counts leaves in the same way as m_leafMap.
HMENU CInstGuiDropList::BuildMenus(bool columnBreaks, int rows, int checkItem) const {
    HMENU top = CreatePopupMenu();
    std::vector<HMENU> open{top};
    std::vector<int> counts{0};
    UINT command = kFirstCommand;
    const size_t count = m_items.size();
    for (size_t i = 0; i < count; ++i) {
        UINT flags = MF_STRING;
        if (columnBreaks && counts.back() > 0 && counts.back() % rows == 0)
            flags |= MF_MENUBARBREAK;
        // A separator still uses up a command number, as SetItems also counts it among the leaves;
        // otherwise the numbers after it would shift.
        if (m_items[i] == kSeparatorText)
            flags |= MF_SEPARATOR;
        if (i > 0 && m_depths[i] < m_depths[i - 1]) {
            // A jump from depth 0 to 2 opens one submenu, yet the way back asks for two to be
            // closed. The size test keeps the top menu on the stack.
            for (int close = m_depths[i - 1] - m_depths[i]; close > 0 && open.size() > 1; --close) {
                open.pop_back();
                counts.pop_back();
            }
        }
        ++counts.back();
        // The same test for a heading as in SetItems: the next item is deeper.
        if (i + 1 < count && m_depths[i + 1] > m_depths[i]) {
            HMENU submenu = CreatePopupMenu();
            // The submenu is attached while still empty; it is added by handle, so entries
            // appended later appear in it.
            AppendMenuA(open.back(), MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), m_items[i].GetString());
            open.push_back(submenu);
            counts.push_back(0);
        } else {
            AppendMenuA(open.back(), flags, command++, m_items[i].GetString());
        }
    }
    if (checkItem >= 0 && checkItem < static_cast<int>(count))
        CheckMenuItem(top, static_cast<UINT>(kFirstCommand + checkItem), MF_BYCOMMAND | MF_CHECKED);
    // The bar only serves as owner: ShowMenu takes the popup out with GetSubMenu, and destroying
    // the bar destroys the popup and its submenus too.
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(top), "Dummy");
    return bar;
}

void CInstGuiDropList::ShowMenu() {
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    // Menus live on the GUI thread: a show triggered elsewhere goes there.
    RunLoop& loop = GuiRunLoop();
    if (!loop.IsGuiThread()) {
        std::weak_ptr<bool> alive = m_alive;
        loop.Post([this, alive] {
            // Both tests are needed: a ShowMenu still running holds a reference of its own, so the
            // flag can exist while its value is already false.
            std::shared_ptr<bool> still = alive.lock();
            if (still && *still)
                ShowMenu();
        });
        return;
    }
    // Messages still run during the modal menu, so a second trigger may arrive meanwhile; it is
    // ignored. Seven inputs are needed because the column option is input 6.
    if (m_tracking || GetInputCount() < 7)
        return;
    const float x = m_inputs[1]->GetFloat(NewTriggerId());
    const float y = m_inputs[2]->GetFloat(NewTriggerId());
    // Only the position matters, so an area of one unit by one is asked for.
    const Gdiplus::RectF asked{x, y, 1.0f, 1.0f};
    CSchematicControlArea* area = m_inputs[0]->R2L_GetWndArea(NewTriggerId(), &asked, 1.0f);
    if (area == nullptr || area->GetParent() == nullptr)
        return;
    // With input 5 unlinked the value stays -1 and BuildMenus sets no check mark.
    int checkItem = -1;
    if (IsInputLinked(5))
        checkItem = m_inputs[5]->GetInt(NewTriggerId());
    // Parsed anew at each opening, so that the menu shows the current item text.
    ParseItems(true);
    const CString option = m_inputs[6]->GetString(NewTriggerId());
    int rows = 1;
    const bool breaks = ColumnRule(option, static_cast<int>(m_items.size()), GetSystemMetrics(SM_CYMENUSIZE),
                                   GetSystemMetrics(SM_CYSCREEN), rows);
    HMENU bar = BuildMenus(breaks, rows, checkItem);
    HMENU top = GetSubMenu(bar, 0);
    const Gdiplus::RectF rect = area->GetRect();
    // Adding 0.5 before the cut rounds a positive coordinate to the nearest pixel: 100.6 becomes
    // 101.
    const POINT point{TruncatedPixel(static_cast<double>(rect.X) + 0.5),
                      TruncatedPixel(static_cast<double>(rect.Y) + 0.5)};
    ISchematicControlParent* parent = area->GetParent();
    // The modal run may destroy this component (the engine closes): only
    // locals are touched after it unless it still exists.
    const std::shared_ptr<bool> alive = m_alive;
    m_tracking = true;
    parent->ShowPopupMenu(this, point, top);
    if (*alive)
        m_tracking = false;
    // The handle is a local, so the menus are freed even when the component is gone.
    DestroyMenu(bar);
}

void CInstGuiDropList::OnMenuCommand(int index) {
    // Tested against the present items, as the list may have been parsed again since the menu was
    // built.
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    m_selectedIndex = index;
    if (GetOutputCount() > 1) {
        m_outputs[0]->SendTrigger(NewTriggerId());
        m_outputs[1]->SendTrigger(NewTriggerId());
    }
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    if (RunMode.load() == 2 && !RunModeOverride.load())
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    else if (engine->m_schematicWindow != nullptr)
        engine->m_schematicWindow->RebuildBackBuffer();
}

// ---------------------------------------------------------------------------
// Popup list

CInstGuiPopupList::CInstGuiPopupList(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstViewBase(id, engine, parent, x, y) {
    m_mouseInfo.m_cursor = -1;
    QueueInitAfterLoad();
}

CInstGuiPopupList::~CInstGuiPopupList() {
    // The list window ends unchosen with its owner.
    m_list.Close();
}

void CInstGuiPopupList::Unplug() {
    // The list window is closed before the base class unplugs the component.
    m_list.Close();
    CInstViewBase::Unplug();
}

bool CInstGuiPopupList::IsInputLinked(int input) const {
    return input < GetInputCount() && m_inputs[static_cast<size_t>(input)]->GetLinkCount() > 0;
}

void CInstGuiPopupList::ParseItems() {
    const CString text = GetInputCount() > 5 ? m_inputs[5]->GetString(NewTriggerId()) : CString();
    m_items = SplitItemText(text);
    // The list window works on its own copy, which has to follow each parse.
    m_list.m_items = m_items;
    // The choice is kept as text, so it survives a change of order. If the text is gone, the first
    // item takes over, or an empty text when there are no items.
    if (std::find(m_items.begin(), m_items.end(), m_selectedText) == m_items.end())
        m_selectedText = m_items.empty() ? CString() : m_items.front();
}

void CInstGuiPopupList::OnInit() { ParseItems(); }

void CInstGuiPopupList::L2R_TriggerId(uint32_t, int pin) {
    if (pin == 5) {
        ParseItems();
        return;
    }
    if (pin != 7 || !IsInputLinked(7))
        return;
    const int32_t value = m_inputs[7]->GetInt(NewTriggerId());
    if (value < 0 || value >= static_cast<int32_t>(m_items.size()))
        return;
    // Index and text are set together, so the list window and the painted text show the same item.
    m_list.m_selectedIndex = value;
    m_selectedText = m_items[static_cast<size_t>(value)];
}

void CInstGuiPopupList::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    CSynth* engine = GetSynth();
    const bool held = engine != nullptr && engine->m_mouseCaptureInst != nullptr;
    if (event == nullptr || event->kind != GuiMouseEvent::kLeftDown || held || GetInputCount() < 2) {
        CInstViewBase::L2R_Mouse(id, event, pin);
        return;
    }
    // The area is pulled only after the event has proved to be a free left press.
    const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(NewTriggerId());
    if (area == nullptr || !IsInsideArea(*area, event->x, event->y)) {
        CInstViewBase::L2R_Mouse(id, event, pin);
        return;
    }
    event->handled = true;
    OpenList();
    if (!m_inputs.empty())
        m_inputs[0]->R2L_CaptureMouse(NewTriggerId());
}

void CInstGuiPopupList::OpenList() {
    // Inputs up to index 7 belong to a complete list, and an open window isn't opened twice.
    if (GetSynth() == nullptr || GetInputCount() < 8 || m_list.IsOpen())
        return;
    const Gdiplus::RectF* areaPointer = m_inputs[1]->R2L_GetArea(NewTriggerId());
    if (areaPointer == nullptr)
        return;
    // Copied so that the rectangle doesn't depend on the input's pointer during the next pull.
    const Gdiplus::RectF area = *areaPointer;
    CSchematicControlArea* window = m_inputs[0]->R2L_GetWndArea(NewTriggerId(), &area, 1.0f);
    if (window == nullptr)
        return;
    CString face = "Arial";
    int style = 0;
    if (Gdiplus::Font* font = m_inputs[2]->R2L_GetFont(NewTriggerId(), 1.0)) {
        face = FamilyNameOf(*font);
        style = font->GetStyle();
    }
    m_list.m_textColour = ColourRefOf(m_inputs[3]->GetColor(NewTriggerId(), 0), 0x000000);
    m_list.m_backColour = ColourRefOf(m_inputs[4]->GetColor(NewTriggerId(), 0), 0xFFFFFF);
    // A linked count is raised to at least 1 row; unlinked, up to 8 rows show.
    m_list.m_maxVisibleRows = IsInputLinked(6) ? std::max(1, m_inputs[6]->GetInt(NewTriggerId())) : 8;
    const Gdiplus::RectF rect = window->GetRect();
    const double x = rect.X;
    const double y = rect.Y;
    // A rectangle at X 10, Y 20 with Width 100 and Height 16 gives left 10, top 21, right 111 and
    // bottom 35: a pixel wider on the right, and drawn in at top and bottom.
    const RECT anchor{TruncatedPixel(x), TruncatedPixel(y + 0.5) + 1, TruncatedPixel(x + rect.Width) + 1,
                      TruncatedPixel(y + rect.Height + 0.5) - 1};
    NativeWindowId parent = 0;
    if (window->GetParent() != nullptr)
        parent = window->GetParent()->GetWnd();
    m_list.m_items = m_items;
    // Comes after the items are set, so that the selection is made in the current list.
    m_list.SelectText(m_selectedText);
    m_list.Show(parent, anchor, face, style);
}

void CInstGuiPopupList::OnItemChosen() {
    // Stored before the triggers, because R2L_GetString and R2L_GetInt both answer from
    // m_selectedText.
    m_selectedText = m_list.GetSelectedText();
    if (GetOutputCount() > 2) {
        m_outputs[1]->SendTrigger(NewTriggerId());
        m_outputs[2]->SendTrigger(NewTriggerId());
    }
    if (CSynth* engine = GetSynth()) {
        engine->RefreshSchematicNavigator(false);
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    }
}

void CInstGuiPopupList::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                                 const Gdiplus::RectF* update) {
    if (GetInputCount() < 4)
        return;
    const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(NewTriggerId());
    if (area == nullptr)
        return;
    const float e = zoom / 8.0f;
    const Gdiplus::RectF layout{area->X * zoom - x, area->Y * zoom - y + e, area->Width * zoom,
                                area->Height * zoom - e};
    // An area 2 units high at zoom 8 has a layout of 16 - 1 = 15 pixels, and the text size becomes
    // 15 - 4 + 1 = 12.
    const float emSize = layout.Height - zoom / 2.0f + e;
    // An empty choice paints nothing, but the request is still passed on below.
    if (IsDrawableRect(layout) && emSize > 0.0f && IsDrawablePixel(emSize) && !m_selectedText.IsEmpty()) {
        CString face = "Arial";
        int style = Gdiplus::FontStyleRegular;
        // Only family and style are taken from the font; its size is ignored, as the text follows
        // the height of the area.
        if (Gdiplus::Font* font = m_inputs[2]->R2L_GetFont(NewTriggerId(), zoom)) {
            face = FamilyNameOf(*font);
            style = font->GetStyle();
        }
        const Gdiplus::ARGB* colour = m_inputs[3]->GetColor(NewTriggerId(), 0);
        const Gdiplus::SolidBrush brush(colour != nullptr ? *colour : 0xFF000000);
        const Gdiplus::FontFamily family(Cp1252ToUtf16(std::string_view(face.GetString(), face.GetLength())));
        const Gdiplus::Font font(family, emSize, style, Gdiplus::UnitPixel);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        graphics.DrawString(
            Cp1252ToUtf16(std::string_view(m_selectedText.GetString(), m_selectedText.GetLength())), font, layout,
            &format, brush);
    }
    CInstViewBase::L2R_Draw(id, graphics, zoom, x, y, pin, update);
}

MousePositionInfo* CInstGuiPopupList::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) {
    // An answer from the base class takes precedence over this list's own.
    if (MousePositionInfo* answer = CInstViewBase::L2R_GetMousePositionInfo(id, point, pin))
        return answer;
    if (GetInputCount() < 2)
        return nullptr;
    const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(NewTriggerId());
    if (area == nullptr || !IsInsideArea(*area, point.X, point.Y))
        return nullptr;
    m_mouseInfo.m_owner = this;
    m_mouseInfo.m_cursor = 0;
    return &m_mouseInfo;
}

CString CInstGuiPopupList::R2L_GetString(uint32_t, int pin) { return pin == 1 ? m_selectedText : CString(); }

int32_t CInstGuiPopupList::R2L_GetInt(uint32_t, int pin) {
    if (pin != 2)
        return 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // The index is looked up from the text, so among equal items the first one is reported,
        // and 0 when none matches.
        if (m_items[i] == m_selectedText)
            return static_cast<int32_t>(i);
    }
    return 0;
}

void CInstGuiPopupList::LoadBinData(CArchive& ar, short) { ArchiveReadString(ar, m_selectedText); }

// The text is saved and not its index; ParseItems checks it against the items after loading.
void CInstGuiPopupList::SaveBinData(CArchive& ar) { ArchiveWriteString(ar, m_selectedText); }
