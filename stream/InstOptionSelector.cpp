/*
 * Shows a component's options as clickable tabs on its symbol, keeps track of the selected ones
 * and stores that choice with the component. A click runs from OnGuiMouse through ToggleOption to
 * the virtual SelectOption or DeselectOption, and loading ends in the same SelectOption, so a
 * derived class can act on both. m_singleSelect decides which state counts: m_selected alone, or
 * the byte marks in m_marks. Drawing and hit tests use the same column offsets and row constants
 * in grid units, so a change to the tab layout has to reach both.
 */
#include "stream/InstOptionSelector.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/StringHelpers.h"
#include "catalogue/GraphicsObj.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"

using namespace Gdiplus;

namespace {

// The first format version that stores the selection.
constexpr short kStoredSelectionVersion = 13;
// Row i's tab runs from 2.2 + 2i to 3.8 + 2i below the symbol's top, so 0.4 units stay free
// between tabs. Row 2, for instance, covers 6.2 to 7.8.
constexpr float kRowTop = 2.2f;
constexpr float kRowPitch = 2.0f;
constexpr float kTabHeight = 1.6f;
constexpr float kTitleHeight = 1.5f;
constexpr float kFontSize = 1.1f;
constexpr float kMeasureLayoutWidth = 1024.0f;
constexpr ARGB kShadowColour = 0x80808080;
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBlack = 0xFF000000;
constexpr ARGB kTabColour = 0xFF808080;
constexpr ARGB kUnavailableTabColour = 0xFF737373;
constexpr ARGB kUnavailableTextColour = 0xFFC0C0C0;
// Widths reach pin positions (shorts) and drawing sizes: kept far inside both.
constexpr float kLargestWidth = 30000.0f;

RectF Scaled(float left, float top, float width, float height, float zoom) {
    return {left * zoom, top * zoom, width * zoom, height * zoom};
}

// The outline of one tab: straight at the list's side, rounded at the other.
void AddTabPath(GraphicsPath& path, const RectF& tab, bool optionsOnLeft) {
    // The arcs' diameter is the tab height, so two quarter arcs make a half circle over the full
    // side. Angles run clockwise from the right: 270 to 360 is the upper right corner, 0 to 90 the
    // lower right.
    const float d = tab.Height;
    if (optionsOnLeft) {
        const RectF arc{tab.X + tab.Width - d, tab.Y, d, d};
        path.AddLine(tab.X, tab.Y, tab.X + tab.Width - d / 2, tab.Y);
        path.AddArc(arc, 270.0f, 90.0f);
        path.AddArc(arc, 0.0f, 90.0f);
        path.AddLine(tab.X + tab.Width - d / 2, tab.Y + d, tab.X, tab.Y + d);
    } else {
        // Here the outline starts at the bottom left, climbs the rounded side and then runs along
        // the top and down the straight side.
        const RectF arc{tab.X, tab.Y, d, d};
        path.AddArc(arc, 90.0f, 90.0f);
        path.AddArc(arc, 180.0f, 90.0f);
        path.AddLine(tab.X + d / 2, tab.Y, tab.X + tab.Width, tab.Y);
        path.AddLine(tab.X + tab.Width, tab.Y, tab.X + tab.Width, tab.Y + d);
    }
    // Closing adds the one edge not drawn above: the straight left side in the first branch, the
    // bottom in the second.
    path.CloseFigure();
}

// The size is in pixels and grows with the zoom, so the text keeps its proportion to the tabs.
std::unique_ptr<Font> MakeFont(float zoom, bool bold) {
    const std::unique_ptr<FontFamily> family = CreateFontFamily(u"Arial", u"Arial");
    return std::make_unique<Font>(*family, kFontSize * zoom, bold ? FontStyleBold : FontStyleRegular, UnitPixel);
}

}  // namespace

CInstOptionSelector::CInstOptionSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y) {
    // SetSize takes the outer width, which is 2 more than m_width: 14 gives an m_width of 12.
    SetSize(14.0f, m_height);
}

CInstOptionSelector::~CInstOptionSelector() = default;

// ---------------------------------------------------------------------------
// Selection.

void CInstOptionSelector::SetOptionSelected(int index) {
    // Single mode takes the index unchecked, and -1 clears the selection. A derived class relies
    // on that to deselect without calling DeselectOption.
    if (m_singleSelect) {
        m_selected = index;
        return;
    }
    if (index < 0)
        return;
    // The marks grow on demand and may be shorter than the option list: marking option 5 when
    // there are 2 marks makes 6, the new ones in between unmarked.
    if (static_cast<size_t>(index) >= m_marks.size())
        m_marks.resize(static_cast<size_t>(index) + 1, 0);
    m_marks[static_cast<size_t>(index)] = 1;
}

void CInstOptionSelector::SelectOption(int index, bool) {
    SetOptionSelected(index);
}

// An index outside the marks would have been an exception escaping a click
// handler on the GUI thread; it changes nothing instead.
void CInstOptionSelector::DeselectOption(int index) {
    // Single mode ignores the index and clears whatever is selected.
    if (m_singleSelect) {
        m_selected = -1;
        return;
    }
    if (index >= 0 && static_cast<size_t>(index) < m_marks.size())
        m_marks[static_cast<size_t>(index)] = 0;
}

bool CInstOptionSelector::IsOptionUnavailable(int) {
    return false;
}

CString CInstOptionSelector::GetEmptyListText() {
    return "<no options>";
}

// Two units per option plus three for the title and the margin: 4 options need 11. The floor of 5
// leaves an empty list room for its placeholder text.
int CInstOptionSelector::GetMinHeight() {
    return std::max(2 * GetOptionCount() + 3, 5);
}

bool CInstOptionSelector::IsOptionSelected(int index) const {
    if (m_singleSelect)
        return index == m_selected;
    // An option past the end of the marks has never been selected, so it counts as unselected.
    if (index < 0 || static_cast<size_t>(index) >= m_marks.size())
        return false;
    return m_marks[static_cast<size_t>(index)] == 1;
}

int CInstOptionSelector::GetSelectedIndex() const {
    if (m_singleSelect)
        return m_selected;
    const auto first = std::find(m_marks.begin(), m_marks.end(), uint8_t{1});
    return first == m_marks.end() ? -1 : static_cast<int>(first - m_marks.begin());
}

int CInstOptionSelector::CountSelected() const {
    if (m_singleSelect)
        return m_selected != -1 ? 1 : 0;
    return static_cast<int>(std::count(m_marks.begin(), m_marks.end(), uint8_t{1}));
}

// The veto applies to selecting only: a selected option that has become unavailable can still be
// switched off.
void CInstOptionSelector::ToggleOption(int index) {
    if (IsOptionSelected(index))
        DeselectOption(index);
    else if (!IsOptionUnavailable(index))
        SelectOption(index, true);
}

// ---------------------------------------------------------------------------
// Geometry.

void CInstOptionSelector::SetSize(float width, float) {
    // NaN falls to the minimum.
    m_width = width - 2.0f >= kMinWidth ? std::min(width - 2.0f, kLargestWidth) : kMinWidth;
    // Output pins sit at the right edge on whole grid units, so a width of 12.7 puts them at 12.
    // The clamp to kLargestWidth keeps this cast within a short.
    const auto column = static_cast<short>(m_width);
    for (int i = 0; i < GetOutputCount(); ++i) {
        m_outputs[i]->SetIndex(i);
        m_outputs[i]->m_x = column;
    }
}

// The rectangle reaches one unit past the symbol on the left and on the right: at x 10 with width
// 12 it spans 9 to 23 before scaling.
RectF CInstOptionSelector::GetBoundsRect(float zoom) {
    return ScaleRect(RectF{static_cast<float>(m_x) - 1.0f, static_cast<float>(m_y), m_width + 2.0f,
                           static_cast<float>(GetMinHeight())},
                     zoom, true);
}

// The trims undo the extra unit of the bounds and cut off the side without tabs. With options on
// the left the area runs from the symbol's edge to m_width - 2, exactly where the tabs end;
// otherwise from 2 to m_width.
RECT CInstOptionSelector::GetOptionsRedrawRect(float zoom) {
    const RectF bounds = GetBoundsRect(zoom);
    const float left = bounds.X + (m_optionsOnLeft ? 1.0f : 3.0f) * zoom;
    const float right = bounds.X + bounds.Width - (m_optionsOnLeft ? 3.0f : 1.0f) * zoom;
    // The height comes from the option count and not from GetMinHeight, so a derived class with a
    // taller symbol still repaints just the tabs. Three options give 8 units, and the last tab
    // ends at 7.8.
    const float rows = static_cast<float>(std::max(2 * GetOptionCount() + 3, 5) - 1);
    return RECT{FloatToInt32(left), FloatToInt32(bounds.Y), FloatToInt32(right),
                FloatToInt32(bounds.Y + rows * zoom)};
}

void CInstOptionSelector::RedrawOptions() {
    CSynth* engine = GetSynth();
    if (engine == nullptr || !IsTopLevel() || m_parent == nullptr)
        return;
    const RECT area = GetOptionsRedrawRect(m_parent->m_zoom);
    engine->RedrawSchematic(this, true, &area, false, false);
}

// ---------------------------------------------------------------------------
// Mouse.

void CInstOptionSelector::OnGuiMouse(GuiMouseEvent* event) {
    if (event == nullptr || event->kind != GuiMouseEvent::kLeftDown)
        return;
    // The event has the coordinates of m_x and m_y, while GetGuiItemAt gets its point relative to
    // the symbol.
    const float left = static_cast<float>(m_x) + GetOptionColumnOffset();
    const float right = left + GetOptionColumnWidth();
    for (int i = 0; i < GetOptionCount(); ++i) {
        const float top = static_cast<float>(m_y) + kRowTop + kRowPitch * static_cast<float>(i);
        // The lower bounds belong to the tab and the upper ones do not. A click in the gap between
        // two rows matches neither and toggles nothing.
        if (event->x < left || event->x >= right || event->y < top || event->y >= top + kTabHeight)
            continue;
        ToggleOption(i);
        if (CSynth* engine = GetSynth())
            engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    }
}

GuiItem* CInstOptionSelector::GetGuiItemAt(const PointF& point) {
    if (m_options.empty())
        return nullptr;
    const float left = GetOptionColumnOffset();
    // The hit area is the whole column, from the first tab's top to the last tab's bottom: 5.6
    // units for 3 options. It includes the gaps, which is why OnGuiMouse tests each row again.
    const float height = kRowPitch * static_cast<float>(GetOptionCount() - 1) + kTabHeight;
    if (point.X < left || point.X >= left + GetOptionColumnWidth() || point.Y < kRowTop ||
        point.Y >= kRowTop + height)
        return nullptr;
    // The editor hands the item back unread: it only routes the click to OnGuiMouse.
    m_guiItem = -1;
    return reinterpret_cast<GuiItem*>(&m_guiItem);
}

// ---------------------------------------------------------------------------
// Drawing.

CString CInstOptionSelector::ShortenOptionText(const CString& text, float limit,
                                               const std::function<float(const CString&)>& measure) {
    if (measure(text) < limit)
        return text;
    const int length = text.GetLength();
    // If 4 letters plus dots reach the limit, tried stops at 4 and 3 letters are kept. If even one
    // letter is too wide, only the dots remain.
    int tried = 1;
    while (measure(text.Left(tried) + "...") < limit && tried < length - 1)
        ++tried;
    return text.Left(tried - 1) + "...";
}

void CInstOptionSelector::Draw(Graphics& graphics, float x, float y, float zoom) {
    // The negated comparison also turns away a NaN zoom, which a plain test for zoom <= 0 would
    // let through.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    const auto height = static_cast<float>(GetMinHeight());
    // Painting goes from back to front: shadow, body, tabs, pins, title strip. Moving the body
    // further down would cover the tabs.
    if (SymbolShadowSwitch.load(std::memory_order_relaxed)) {
        FillRoundRect(graphics, SolidBrush(kShadowColour), Scaled(x + 0.4f, y + 0.4f, m_width, height, zoom), zoom);
        DrawPins(graphics, x, y, zoom, true);
    }
    FillRoundRect(graphics, SolidBrush(GetStdPrimitiveBackgroundColour()), Scaled(x, y, m_width, height, zoom), zoom);
    if (m_options.empty()) {
        DrawEmptyListText(graphics, x, y, zoom);
    } else {
        for (int i = 0; i < GetOptionCount(); ++i)
            DrawOption(graphics, x, y, zoom, i);
    }
    DrawPins(graphics, x, y, zoom, false);
    FillRoundRect(graphics, SolidBrush(kWhite), Scaled(x, y, m_width, kTitleHeight, zoom), zoom);
    if (m_symbol != nullptr) {
        const std::unique_ptr<Font> font = MakeFont(zoom, false);
        DrawStringInRect(graphics, Scaled(x, y + 0.125f, m_width, kTitleHeight, zoom), m_symbol->GetName(), *font,
                         kBlack, 1, 1, false);
    }
    DrawLabelBox(graphics, GetLabel(), PointF{x, y - 1.5f}, m_width + 2.0f, zoom);
}

void CInstOptionSelector::DrawOption(Graphics& graphics, float x, float y, float zoom, int index) {
    const bool selected = IsOptionSelected(index);
    const float left = x + GetOptionColumnOffset();
    const float width = GetOptionColumnWidth();
    const float rowOffset = kRowPitch * static_cast<float>(index);
    // The route line leaves the tab's end at the row's middle and meets the right edge at height
    // 3: for row 2 it runs from 7 up to 3. The tab is painted afterwards and hides the 0.25 units
    // of overlap.
    if (selected && m_showRoute && m_singleSelect) {
        const Pen route(m_outlineColour, 0.4f * zoom);
        graphics.DrawLine(route, (left + width - 0.25f) * zoom, (y + 3.0f + rowOffset) * zoom, (x + m_width) * zoom,
                          (y + 3.0f) * zoom);
    }
    // Availability is asked only for unselected tabs, so a selected option keeps its selected
    // colour even when it is vetoed.
    ARGB fill = m_fillColour;
    if (!selected)
        fill = IsOptionUnavailable(index) ? kUnavailableTabColour : kTabColour;
    const RectF tab = Scaled(left, y + kRowTop + rowOffset, width, kTabHeight, zoom);
    GraphicsPath path;
    AddTabPath(path, tab, m_optionsOnLeft);
    graphics.FillPath(SolidBrush(fill), path);
    DrawOptionText(graphics, tab, zoom, index, selected);
    if (selected)
        graphics.DrawPath(Pen(m_outlineColour, 0.25f * zoom), path);
}

void CInstOptionSelector::DrawOptionText(Graphics& graphics, const RectF& tab, float zoom, int index,
                                         bool selected) {
    // The indent lies at the tab's straight side, on the left or on the right, and the text is
    // aligned to that side.
    const float indent = ((selected ? 0.5f : 0.25f) + m_textIndent) * zoom;
    const RectF area{m_optionsOnLeft ? tab.X + indent : tab.X, tab.Y + 0.1f * zoom, tab.Width - indent, tab.Height};
    const ARGB colour = !selected && IsOptionUnavailable(index) ? kUnavailableTextColour : kWhite;
    // Measuring uses the font that draws, bold for a selected tab, so a name may be shortened more
    // once it is selected.
    const std::unique_ptr<Font> font = MakeFont(zoom, selected);
    auto measure = [&](const CString& text) { return MeasureText(graphics, text, *font, kMeasureLayoutWidth).Width; };
    const CString text = ShortenOptionText(m_options[static_cast<size_t>(index)], area.Width - 0.25f * zoom, measure);
    DrawStringInRect(graphics, area, text, *font, colour, m_optionsOnLeft ? 0 : 2, 1, false);
}

void CInstOptionSelector::DrawEmptyListText(Graphics& graphics, float x, float y, float zoom) {
    const float left = x + GetOptionColumnOffset();
    const RectF area = Scaled(m_optionsOnLeft ? left + m_textIndent : left - 0.5f, y + 2.3f,
                              GetOptionColumnWidth() + 0.5f - m_textIndent, kTabHeight, zoom);
    const std::unique_ptr<Font> font = MakeFont(zoom, false);
    auto measure = [&](const CString& text) { return MeasureText(graphics, text, *font, kMeasureLayoutWidth).Width; };
    const CString text = ShortenOptionText(GetEmptyListText(), area.Width - 0.25f * zoom, measure);
    DrawStringInRect(graphics, area, text, *font, kWhite, 1, 1, false);
}

// ---------------------------------------------------------------------------
// Stored data.

void CInstOptionSelector::SaveBinData(CArchive& ar) {
    ar << m_width << m_height;
    if (m_singleSelect) {
        ar << m_selected;
        return;
    }
    // The count must equal the number of indexes written below, because loading reads exactly that
    // many. Both test the marks for the value 1.
    ar << static_cast<int32_t>(CountSelected());
    for (size_t i = 0; i < m_marks.size(); ++i)
        if (m_marks[i] == 1)
            ar << static_cast<int32_t>(i);
}

int32_t CInstOptionSelector::ReadStoredIndex(CArchive& ar) {
    int32_t index = 0;
    ar >> index;
    return index;
}

// A vetoed option leaves the selection as it was. A stored -1 also arrives here in single mode, so
// an override of SelectOption has to cope with it.
void CInstOptionSelector::ApplyStoredIndex(int32_t index) {
    if (!IsOptionUnavailable(index))
        SelectOption(index, false);
}

void CInstOptionSelector::LoadBinData(CArchive& ar, short version) {
    // Older data holds neither size nor selection; reading on would consume bytes that belong to
    // whatever follows.
    if (version < kStoredSelectionVersion)
        return;
    float width = 0.0f;
    float height = 0.0f;
    ar >> width >> height;
    if (m_singleSelect) {
        ApplyStoredIndex(ReadStoredIndex(ar));
    } else {
        int32_t count = 0;
        ar >> count;
        // The count is checked against what is left before any index is read.
        if (count < 0)
            AfxThrowArchiveException(CArchiveException::badIndex);
        // Dividing the bytes left avoids an overflow in count * 4. With 10 bytes left, 2 indexes
        // are accepted and 3 are refused.
        if (static_cast<uint64_t>(count) > ar.GetBytesLeft() / sizeof(int32_t))
            AfxThrowArchiveException(CArchiveException::endOfFile);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t index = ReadStoredIndex(ar);
            // A multi-mode index grows the marks to index + 1 bytes: far
            // indexes are dropped rather than allocated.
            if (index < 0 || index > kLargestStoredIndex) {
                OutputDebugStringA(FormatText("CInstOptionSelector: stored option %d ignored\n", index).GetString());
                continue;
            }
            ApplyStoredIndex(index);
        }
    }
    // Kept for the next save only: nothing draws with it.
    m_height = height;
    // The stored width is the inner one, so 2 is added for SetSize to take off again. Calling it
    // last also clamps the stored width and moves output pins made during the selection to the
    // final column.
    SetSize(width + 2.0f, height);
}
