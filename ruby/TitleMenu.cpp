/*
 * Builds a popup menu with owner-drawn title and separator rows. Both kinds are the same Item
 * class, and an empty text marks a separator. Measure sets the row size from that text, and Draw
 * later tells the kinds apart by the height it is given, so the size constants and Draw's
 * threshold must be changed together. The object destroys its menu unless Detach has handed it
 * over.
 */
#include "ruby/TitleMenu.h"

#include <algorithm>
#include <cmath>

#include "drawing/LabelBox.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/StringTable.h"

namespace {

constexpr float kTitleFontHeight = 13.0f;
constexpr int kSeparatorWidth = 30;
constexpr int kSeparatorHeight = 12;
constexpr int kTitlePadding = 12;
constexpr int kBottomGap = 4;
constexpr int kTitleIndent = 8;
constexpr Gdiplus::ARGB kButtonFace = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kButtonHighlight = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kLight = 0xFFE3E3E3;
constexpr Gdiplus::ARGB kTitleInk = 0xFF000000;

// Shared by Measure and Draw so that the text is drawn in the font it was measured with. The size
// is in pixels, not points.
std::unique_ptr<Gdiplus::Font> TitleFont() {
    const std::unique_ptr<Gdiplus::FontFamily> family = CreateFontFamily(u"Tahoma", u"Liberation Sans");
    return std::make_unique<Gdiplus::Font>(*family, kTitleFontHeight, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
}

// The large layout area leaves room for a title to be measured on one line.
Gdiplus::RectF Measured(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::Font& font) {
    Gdiplus::RectF bounds{0, 0, 0, 0};
    graphics.MeasureString(Cp1252ToUtf16(text.View()), font, Gdiplus::RectF{0, 0, 4096.0f, 256.0f}, nullptr,
                           bounds);
    return bounds;
}

}  // namespace

CTitleMenu::CTitleMenu() : m_menu(CreatePopupMenu()) {}

CTitleMenu::~CTitleMenu() {
    if (m_menu != nullptr)
        DestroyMenu(m_menu);
}

// The caller becomes responsible for destroying the menu. Rows must be added before this, as
// m_menu is null afterwards.
HMENU CTitleMenu::Detach() {
    HMENU menu = m_menu;
    m_menu = nullptr;
    return menu;
}

void CTitleMenu::AddTitle(const CString& title) {
    // Keeps the title as given, even when the row shows a single space instead.
    m_title = title;
    // An empty title would measure as a separator.
    const CString shown = title.IsEmpty() ? CString(" ") : title;
    // Disabled and with command id 0, so the title cannot be picked as a command.
    AppendOwnerDrawnMenuItem(m_menu, MF_BYPOSITION | MF_DISABLED, 0, std::make_shared<Item>(shown));
}

void CTitleMenu::AddTitle(UINT titleId) { AddTitle(LoadResourceString(titleId)); }

void CTitleMenu::AppendSeparator() {
    AppendOwnerDrawnMenuItem(m_menu, MF_DISABLED, 0, std::make_shared<Item>(CString()));
}

void CTitleMenu::Item::Measure(Gdiplus::Graphics& graphics, int& width, int& height) const {
    if (m_title.IsEmpty()) {
        width = kSeparatorWidth;
        height = kSeparatorHeight;
        return;
    }
    const Gdiplus::RectF bounds = Measured(graphics, m_title, *TitleFont());
    // Rounded up so that a fraction of a pixel is not cut off: 57.2 becomes 58.
    width = static_cast<int>(std::ceil(bounds.Width));
    height = static_cast<int>(std::ceil(bounds.Height)) + kTitlePadding;
}

void CTitleMenu::Item::Draw(Gdiplus::Graphics& graphics, const WindowBounds& rect) const {
    // The bottom gap stays unpainted by this row, and a row shorter than the gap gives 0 instead
    // of a negative height.
    const int height = std::max(0, rect.height - kBottomGap);
    const auto left = static_cast<float>(rect.x);
    const auto top = static_cast<float>(rect.y);
    const auto width = static_cast<float>(rect.width);
    graphics.FillRectangle(Gdiplus::SolidBrush(kButtonFace),
                           Gdiplus::RectF{left, top, width, static_cast<float>(height)});
    // A separator measures 12 and loses the gap of 4, so it arrives here as 8. A title with text
    // 16 high measures 28 and leaves 24, well above the limit.
    if (height < 13) {
        // An etched line: two light rows, the upper one a shade darker.
        graphics.FillRectangle(Gdiplus::SolidBrush(kButtonHighlight), Gdiplus::RectF{left, top + 5.0f, width, 2.0f});
        // Must come second: it covers the upper of the two rows just painted, leaving only the
        // lower one in the highlight colour.
        graphics.FillRectangle(Gdiplus::SolidBrush(kLight), Gdiplus::RectF{left, top + 5.0f, width, 1.0f});
        return;
    }
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    graphics.DrawString(Cp1252ToUtf16(m_title.View()), *TitleFont(),
                        Gdiplus::RectF{left + kTitleIndent, top, width - kTitleIndent, static_cast<float>(height)},
                        &format, Gdiplus::SolidBrush(kTitleInk));
}
