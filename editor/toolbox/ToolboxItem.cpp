/*
 * Draws and arranges one row of the toolbox list: an optional preview picture above a line with a
 * mark, a star, a label, a shortcut badge and tags. The item wraps either a prototype or a module,
 * owns it, and answers name, tag and size questions from whichever it has. Layout has to run
 * first: it measures badge and label, picks the row height and calls SetRect, which places the
 * parts from those measurements for the draw methods to use. Insert count, check state and
 * disabled state are derived from the toolbox and not stored in the item.
 */
#include "editor/toolbox/ToolboxItem.h"

#include <algorithm>
#include <cmath>

#include "catalogue/PrimitiveNames.h"
#include "catalogue/PrimitiveSymbol.h"
#include "catalogue/ShortcutLetters.h"
#include "core/Inst.h"
#include "core/SymbolSwitches.h"
#include "drawing/BitmapResources.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/BrushKinds.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::ARGB;
using Gdiplus::PointF;
using Gdiplus::RectF;
using Gdiplus::SizeF;

namespace {

constexpr short kRubyId = 1110;
constexpr int kHatchWideDownwardDiagonal = 22;
constexpr float kLayoutWidth = 1000.0f;

RectF ItemMoved(const RectF& rect, const PointF& offset) {
    return RectF(rect.X + offset.X, rect.Y + offset.Y, rect.Width, rect.Height);
}

float Round(float value) {
    return std::round(value);
}

}  // namespace

ARGB IconButtonOutline(bool hot, bool pressed, bool checked) {
    // Hovering and pressing each add 50 to an opacity of 155: hovered gives 205, both give 255,
    // the most eight bits can hold.
    const ARGB alpha = std::min<ARGB>(155 + (hot ? 50 : 0) + (pressed ? 50 : 0), 255);
    return (alpha << 24) | (checked ? 0xB4A000u : 0xA0A0A0u);
}

ARGB IconButtonFill(bool checked) {
    return checked ? 0xFFFAF500 : 0xFFFFFFFF;
}

template <typename Icon, int Code>
void CGOIconButton<Icon, Code>::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    m_icon.SetColour(IconButtonOutline(IsHot(), IsPressed(), IsChecked()));
    m_icon.SetFillColour(IconButtonFill(IsChecked()));
    m_icon.OnDraw(g, zoom, offset);
}

// The method body above is visible only in this source, so each icon and code pair in use needs
// its instantiation here to link.
template class CGOIconButton<CGOFavouriteIcon, 66>;
template class CGOIconButton<CGOTagIcon, 68>;

CGOToolboxItemImage::CGOToolboxItemImage(CGOToolboxItem* item) : CGraphicsObj(RectF()), m_item(item) {
}

void CGOToolboxItemImage::OnDraw(Gdiplus::Graphics& g, float, const PointF& offset) {
    const RectF r = ItemMoved(GetRect(), offset);
    // The switch is not the item's own, so its former value is kept and put back once the preview
    // has been drawn with it off.
    const bool shadows = SymbolShadowSwitch.exchange(false);
    if (CModule* entry = m_item->GetModule())
        entry->DrawPreview(g, r);
    else if (CInst* prototype = m_item->GetPrototype())
        prototype->DrawFitted(g, r);
    SymbolShadowSwitch = shadows;
}

CGOToolboxItemTags::CGOToolboxItemTags(CGOToolboxItem* item) : CGraphicsObj(RectF()), m_item(item) {
}

void CGOToolboxItemTags::SetRect(const RectF& rect) {
    CGraphicsObj::SetRect(rect);
    m_addTag.SetRect(RectF(rect.X + rect.Width - 10.0f, rect.Y + (rect.Height - 10.0f) / 2.0f, 10.0f, 10.0f));
}

CGraphicsObj* CGOToolboxItemTags::HitTest(const PointF& point) {
    if (CGraphicsObj* hit = m_addTag.HitTest(point))
        return hit;
    return CGraphicsObj::HitTest(point);
}

// Fills chips from the right, next to the add icon, leftwards. With a part 100 wide, free starts
// at 87; a tag measured at 28 makes a chip 30 wide at x 57, and 55 remain for the next one.
std::vector<RectF> CGOToolboxItemTags::LayoutChips(Gdiplus::Graphics& g, const PointF& offset) {
    std::vector<RectF> chips;
    const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(14, 9.0f);
    if (!font)
        return chips;
    const RectF r = ItemMoved(GetRect(), offset);
    float free = m_addTag.GetRect().X - GetRect().X - 3.0f;
    for (const CString& tag : m_item->GetTags()) {
        const RectF measured = MeasureText(g, tag, *font, kLayoutWidth);
        const float width = measured.Width + 2.0f;
        const float height = measured.Height - 2.0f;
        // Stops at the first tag that does not fit instead of trying shorter ones after it, so
        // chip i belongs to tag i, which OnDraw relies on.
        if (width > free)
            break;
        chips.emplace_back(r.X + free - width, Round(r.Y + (r.Height - height) / 2.0f), width, height);
        free -= width + 2.0f;
    }
    return chips;
}

void CGOToolboxItemTags::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const std::vector<CString> tags = m_item->GetTags();
    const std::vector<RectF> chips = LayoutChips(g, offset);
    const std::unique_ptr<Gdiplus::Font> font = chips.empty() ? nullptr : CreateFontForStyle(14, 9.0f);
    if (font) {
        const Gdiplus::SolidBrush fill(0x64FFFFFF);
        const Gdiplus::Pen outline(0xC8DCDCDC, zoom);
        for (size_t i = 0; i < chips.size(); ++i) {
            FillRoundRect(g, fill, chips[i], 5.0f);
            DrawRoundRect(g, outline, chips[i], 5.0f);
            DrawStringInRect(g, chips[i], tags[i], *font, 0xFFA0A0A0, 1, 1, false);
        }
    }
    m_addTag.OnDraw(g, zoom, offset);
}

CGOToolboxItemLabel::CGOToolboxItemLabel(CGOToolboxItem* item) : CGraphicsObj(RectF()), m_item(item) {
}

const Gdiplus::Font* CGOToolboxItemLabel::GetFont() {
    if (!m_font)
        m_font = CreateFontForStyle(15, 10.0f);
    return m_font.get();
}

CString CGOToolboxItemLabel::GetShownText() const {
    const CString label = m_item->GetLabel();
    // A negative length stands for the whole label. The second test covers a label that has become
    // no longer than the cut since it was measured.
    if (m_shownLength < 0 || m_shownLength >= label.GetLength())
        return label;
    return label.Left(m_shownLength) + "...";
}

// Finds the longest form of the label that meets the limits, shortened ones ending in three dots,
// and remembers it for GetShownText. If none fits, the former measurement and cut stay in force.
SizeF CGOToolboxItemLabel::GetSize(Gdiplus::Graphics& g, std::optional<SizeF> minimum, std::optional<SizeF> maximum) {
    const Gdiplus::Font* font = GetFont();
    if (!font)
        return m_measured;
    const CString label = m_item->GetLabel();
    const int length = label.GetLength();
    const auto candidate = [&](int n) {
        return MeasureText(g, n == length ? label : label.Left(n) + "...", *font, kLayoutWidth);
    };
    const auto fits = [&](const RectF& size) {
        return !(minimum && (size.Width < minimum->Width || size.Height < minimum->Height)) &&
               !(maximum && (size.Width > maximum->Width || size.Height > maximum->Height));
    };
    int n = length;
    // Only a maximum: a shorter prefix is never wider, so the longest prefix
    // that fits is found by halving instead of one measure per character.
    if (!minimum && length > 8 && !fits(candidate(length))) {
        // low is a length that fits, or -1, and high one that does not. For 20 characters of which
        // 7 fit, the middles 9, 4, 6, 7 and 8 close in on low = 7.
        int low = -1;
        int high = length;
        while (high - low > 1) {
            const int middle = low + (high - low) / 2;
            (fits(candidate(middle)) ? low : high) = middle;
        }
        n = std::max(low, 0);
    }
    for (; n >= 0; --n) {
        const RectF size = candidate(n);
        if (!fits(size))
            continue;
        m_shownLength = n == length ? -1 : n;
        m_measured = SizeF{size.Width, size.Height};
        break;
    }
    return m_measured;
}

void CGOToolboxItemLabel::OnDraw(Gdiplus::Graphics& g, float, const PointF& offset) {
    if (const Gdiplus::Font* font = GetFont())
        DrawStringInRect(g, ItemMoved(GetRect(), offset), GetShownText(), *font, 0xFF202020, 0, 1, false);
}

CGOToolboxItemShortcut::CGOToolboxItemShortcut(CGOToolboxItem* item) : CGraphicsObj(RectF()), m_item(item) {
}

CString CGOToolboxItemShortcut::GetLetter() const {
    const char letter = PrimitiveIdToLetter(m_item->GetPrimitiveId());
    return letter ? CString(std::string(1, letter)) : CString();
}

bool CGOToolboxItemShortcut::IsVisible() const {
    // An item without a symbol reports id 0 and so shows no badge, nor does a primitive that has
    // no letter.
    return CGraphicsObj::IsVisible() && m_item->GetPrimitiveId() != 0 && !GetLetter().IsEmpty();
}

const Gdiplus::Font* CGOToolboxItemShortcut::GetFont() {
    if (!m_font)
        m_font = CreateFontForStyle(16, 9.0f);
    return m_font.get();
}

SizeF CGOToolboxItemShortcut::GetSize(Gdiplus::Graphics& g) {
    const Gdiplus::Font* font = GetFont();
    if (!IsVisible() || !font)
        return m_measured;
    const RectF size = MeasureText(g, GetLetter(), *font, kLayoutWidth);
    const float height = size.Height - 3.0f;
    // Never narrower than tall, so a slim letter gets a round badge: measured 6 by 15 it becomes
    // 12 by 12, while a width of 14 gives 18 by 12.
    m_measured = SizeF{std::max(size.Width + 4.0f, height), height};
    return m_measured;
}

void CGOToolboxItemShortcut::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = ItemMoved(GetRect(), offset);
    FillRoundRect(g, Gdiplus::SolidBrush(0x28000000), r, r.Height);
    DrawRoundRect(g, Gdiplus::Pen(0x1E000000, zoom), r, r.Height);
    if (const Gdiplus::Font* font = GetFont())
        DrawStringInRect(g, r, GetLetter(), *font, 0xFFFFFFFF, 1, 1, false);
}

CGOToolboxItemInsertCounter::CGOToolboxItemInsertCounter(CGOToolboxItem* item)
    : CGraphicsObj(RectF()), m_item(item) {
}

// The first insertion shows no number; the text begins at "+2".
CString CGOToolboxItemInsertCounter::GetText() const {
    const int count = m_item->GetInsertCount();
    if (count < 2)
        return {};
    CString text;
    text.Format("+%d", count);
    return text;
}

void CGOToolboxItemInsertCounter::OnDraw(Gdiplus::Graphics& g, float, const PointF& offset) {
    const RectF r = ItemMoved(m_item->GetRect(), offset);
    {
        // Both ellipses reach outside the row, the white one being centred on its top left corner,
        // so the clip leaves about a quarter of each. The last pixel row is kept out because
        // DrawBackground draws the separator there. The text comes after this block and is not
        // clipped by it.
        ClipScope clip(g, RectF(r.X, r.Y, r.Width, r.Height - 1.0f));
        g.FillEllipse(Gdiplus::SolidBrush(0x32000000), RectF(r.X - 24.0f, r.Y - 16.0f, 50.0f, 36.0f));
        g.FillEllipse(Gdiplus::SolidBrush(0xFFFFFFFF), RectF(r.X - 25.0f, r.Y - 18.0f, 50.0f, 36.0f));
    }
    if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(17, 10.0f))
        DrawStringAtPoint(g, PointF(r.X + 2.0f, r.Y), GetText(), *font, 0xFF787878, 0, 0);
}

CGOToolboxItemFlag::CGOToolboxItemFlag(int kind, const RectF& rect) : CGraphicsObj(rect), m_kind(kind) {
}

void CGOToolboxItemFlag::OnDraw(Gdiplus::Graphics& g, float, const PointF& offset) {
    // The hatch is loaded at the first draw; without it nothing is drawn and the next draw tries
    // again.
    if (!m_brush) {
        m_tile = LoadBitmapResource(m_kind == kXp ? kXpFlagHatch : kExcludedFromExportHatch);
        if (!m_tile)
            return;
        m_brush = std::make_unique<Gdiplus::TextureBrush>(*m_tile, Gdiplus::WrapModeTile);
    }
    g.FillRectangle(*m_brush, ItemMoved(GetRect(), offset));
}

// The parts keep a pointer to this item, so it has to stay at its address for as long as they
// live.
CGOToolboxItem::CGOToolboxItem(CToolboxWnd* toolbox)
    : CGOButton(RectF(), true),
      m_toolbox(toolbox),
      m_image(this),
      m_tagsPart(this),
      m_label(this),
      m_shortcut(this),
      m_insertCounter(this) {
}

CGOToolboxItem::CGOToolboxItem(CToolboxWnd* toolbox, CInst* prototype) : CGOToolboxItem(toolbox) {
    m_prototype = prototype;
}

std::unique_ptr<CGOToolboxItem> CGOToolboxItem::ConstructForModule(CToolboxWnd* toolbox, CModule* entry) {
    std::unique_ptr<CGOToolboxItem> item(new CGOToolboxItem(toolbox));
    item->m_module.reset(entry);
    return item;
}

CGOToolboxItem::~CGOToolboxItem() {
    if (!m_prototype)
        return;
    // A script component leaves through its own disposal, which waits for
    // its interpreter thread.
    if (m_prototype->GetPrimitiveId() == kRubyId)
        m_prototype->Dispose();
    else
        delete m_prototype;
}

CPrimitiveSymbol* CGOToolboxItem::GetSymbol() const {
    return m_prototype ? m_prototype->GetSymbol() : nullptr;
}

// Tries the module's name, then the name looked up by symbol id, then the prototype's help text.
// GetName differs in the middle step: it takes the symbol's own name, even an empty one.
CString CGOToolboxItem::GetLabel() const {
    if (m_module)
        return m_module->GetName();
    if (CPrimitiveSymbol* symbol = GetSymbol()) {
        const CString name = GetPrimitiveName(symbol->GetId());
        if (!name.IsEmpty())
            return name;
    }
    return m_prototype ? m_prototype->GetHelpText() : CString();
}

CString CGOToolboxItem::GetName() const {
    if (m_module)
        return m_module->GetName();
    if (CPrimitiveSymbol* symbol = GetSymbol())
        return symbol->GetName();
    return m_prototype ? m_prototype->GetHelpText() : CString();
}

CString CGOToolboxItem::GetDescription() const {
    return m_prototype ? m_prototype->GetTitle() : CString();
}

CString CGOToolboxItem::GetCategory() const {
    if (m_module)
        return m_module->GetCategory();
    CPrimitiveSymbol* symbol = GetSymbol();
    if (!symbol || symbol->GetTagList().empty())
        return {};
    return symbol->GetTagList().back();
}

CString CGOToolboxItem::GetModuleText() const {
    return m_module ? m_module->GetDescription() : CString();
}

int CGOToolboxItem::GetPrimitiveId() const {
    CPrimitiveSymbol* symbol = GetSymbol();
    return symbol ? symbol->GetId() : 0;
}

bool CGOToolboxItem::IsMarkedModule() const {
    return m_module && m_module->IsHighPriority();
}

bool CGOToolboxItem::HasTag(const CString& tag) const {
    if (m_module) {
        const std::vector<CString> tags = m_module->GetTags();
        return std::find(tags.begin(), tags.end(), tag) != tags.end();
    }
    CPrimitiveSymbol* symbol = GetSymbol();
    return symbol && symbol->HasTag(tag);
}

bool CGOToolboxItem::IsBeta() const {
    CPrimitiveSymbol* symbol = GetSymbol();
    return symbol && (symbol->HasTag("beta") || symbol->HasTag("Beta"));
}

std::vector<CString> CGOToolboxItem::GetTags() const {
    if (m_module)
        return m_module->GetTags();
    if (CPrimitiveSymbol* symbol = GetSymbol())
        return symbol->GetTags();
    return {};
}

void CGOToolboxItem::SetTags(const std::vector<CString>& tags) {
    if (m_module) {
        for (const CString& tag : tags)
            m_module->AddTag(tag);
    } else if (CPrimitiveSymbol* symbol = GetSymbol()) {
        symbol->SetTags(tags);
    }
}

void CGOToolboxItem::UpdatePreviewImage() {
    if (m_module) {
        // Uses the picture's current rectangle, so the row has to be laid out before. A prototype
        // is drawn directly and has no preview to refresh.
        const RectF r = m_image.GetRect();
        m_module->UpdatePreview(r.Width, r.Height);
    }
}

SizeF CGOToolboxItem::GetNaturalSize() {
    // A width of -999 marks a size not yet asked for. It is worked out once at scale 1 and kept;
    // an item with neither module nor prototype stays at -999, which Layout treats as having no
    // picture.
    if (m_naturalSize.Width != -999.0f)
        return m_naturalSize;
    if (m_module) {
        m_naturalSize = SizeF{m_module->GetScaledWidth(1.0f), m_module->GetScaledHeight(1.0f)};
    } else if (m_prototype) {
        const RectF bounds = m_prototype->GetBoundsRect(1.0f);
        m_naturalSize = SizeF{bounds.Width, bounds.Height};
    }
    return m_naturalSize;
}

int CGOToolboxItem::GetInsertCount() const {
    return m_toolbox && m_toolbox->GetInsertItem() == this ? m_toolbox->GetInsertCount() : 0;
}

bool CGOToolboxItem::IsChecked() const {
    return GetInsertCount() > 0;
}

bool CGOToolboxItem::SetChecked(bool) {
    throw ToolboxItemStateError();
}

bool CGOToolboxItem::IsDisabled() const {
    return !CanPlaceToolboxItem(m_toolbox, this);
}

bool CGOToolboxItem::SetDisabled(bool) {
    throw ToolboxItemStateError();
}

void CGOToolboxItem::Layout(Gdiplus::Graphics& g, const PointF& position, float width, float imageScale) {
    m_imageHidden = true;
    float height = 21.0f;
    const SizeF natural = GetNaturalSize();
    if (imageScale > 0.0f && natural.Width > 0.0f && natural.Height > 0.0f) {
        // The picture shrinks to leave 24 pixels of the width free. In a row 224 wide at scale 1,
        // 400 by 100 comes out at scale 0.5, so 50 high, and the row becomes 80; one that ends
        // below 1 pixel is left out and the row stays 21.
        const float scale = natural.Width * imageScale > width - 24.0f ? (width - 24.0f) / natural.Width : imageScale;
        const float imageHeight = natural.Height * scale;
        if (imageHeight >= 1.0f) {
            m_imageHidden = false;
            height = Round(imageHeight) + 30.0f;
        }
    }
    float front = m_favourite.IsVisible() ? 13.0f : 0.0f;
    if (m_shortcut.IsVisible())
        front += m_shortcut.GetSize(g).Width + 5.0f;
    // Has to precede SetRect, which reads the measured label size. With a star and no badge the
    // label may take 224 - 34 - 13 = 177 pixels of that row.
    m_label.GetSize(g, std::nullopt, SizeF{width - 34.0f - front, height});
    SetRect(RectF(position.X, position.Y, width, height));
}

void CGOToolboxItem::SetRect(const RectF& r) {
    CGOButton::SetRect(r);
    RectF row = r;
    if (!m_imageHidden) {
        // Undoes the 30 Layout added. At height 80 the picture is 50 high from y 7, its width
        // follows from the natural proportions, and the text line takes the last 20 pixels. The
        // division relies on Layout showing a picture only for a natural height above 0.
        const float imageHeight = r.Height - 30.0f;
        const SizeF natural = GetNaturalSize();
        m_image.SetRect(RectF(r.X + 12.0f, r.Y + 7.0f, natural.Width * imageHeight / natural.Height, imageHeight));
        row.Y = r.Y + r.Height - 20.0f;
        row.Height = 20.0f;
    }
    m_image.SetVisible(!m_imageHidden);
    CPrimitiveSymbol* symbol = GetSymbol();
    if (!m_flag && (IsBeta() || (symbol && symbol->HasTag("xp")))) {
        const int kind = IsBeta() ? CGOToolboxItemFlag::kBeta : CGOToolboxItemFlag::kXp;
        m_flag = std::make_unique<CGOToolboxItemFlag>(kind, RectF(row.X, row.Y, 3.5f, row.Height));
    }
    row.X += 7.0f;
    row.Width -= 19.0f;
    if (m_favourite.IsVisible()) {
        m_favourite.SetRect(RectF(row.X, Round((row.Height - 12.0f) / 2.0f) + row.Y - 1.0f, 12.0f, 12.0f));
        row.X += 13.0f;
        row.Width -= 13.0f;
    }
    const SizeF label = m_label.GetMeasuredSize();
    m_label.SetRect(RectF(row.X, Round((row.Height - label.Height) / 2.0f) + row.Y, label.Width, label.Height));
    row.X += label.Width + 5.0f;
    row.Width -= label.Width + 5.0f;
    if (m_shortcut.IsVisible()) {
        const SizeF badge = m_shortcut.GetMeasuredSize();
        m_shortcut.SetRect(
            RectF(row.X - 4.0f, Round((row.Height - badge.Height) / 2.0f) + row.Y + 1.0f, badge.Width, badge.Height));
        row.X += badge.Width + 5.0f;
        row.Width -= badge.Width + 5.0f;
    }
    m_tagsPart.SetRect(row);
    m_insertCounter.SetRect(r);
}

CGraphicsObj* CGOToolboxItem::HitTest(const PointF& point) {
    // The star and the tag part lie inside the item's rectangle and are asked first, since the
    // base test would claim the point for the whole item.
    if (CGraphicsObj* hit = m_favourite.HitTest(point))
        return hit;
    if (CGraphicsObj* hit = m_tagsPart.HitTest(point))
        return hit;
    return CGOButton::HitTest(point);
}

void CGOToolboxItem::DrawBackground(Gdiplus::Graphics& g, float, const PointF& offset) {
    const RectF r = ItemMoved(GetRect(), offset);
    const bool checked = IsChecked();
    const ARGB top = checked ? LerpColour(0xFF0064FA, 0xFFFFFFFF, 0.93f) : LerpColour(0xFF000000, 0xFFFFFFFF, 0.98f);
    const ARGB bottom =
        checked ? LerpColour(0xFF0064FA, 0xFFFFFFFF, 0.95f) : LerpColour(0xFF000000, 0xFFFFFFFF, 0.992f);
    const Gdiplus::PixelOffsetMode saved = g.GetPixelOffsetMode();
    // Only the gradient is filled with the half-pixel offset; the caller's mode is back before the
    // separator line is drawn.
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.FillRectangle(Gdiplus::LinearGradientBrush(r, top, bottom, 90.0f, false), r);
    g.SetPixelOffsetMode(saved);
    const float bottomY = r.Y + r.Height - 1.0f;
    g.DrawLine(Gdiplus::Pen(0xFFE6E6E6, 1.0f), r.X, bottomY, r.X + r.Width, bottomY);
}

void CGOToolboxItem::DrawContent(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    if (!m_imageHidden) {
        SmoothingScope smoothing(g, false);
        m_image.OnDraw(g, zoom, offset);
    }
    // The hatch goes over the picture but under the label and icons, which stay readable on an
    // item that cannot be placed.
    if (IsDisabled()) {
        const Gdiplus::HatchBrush hatch(kHatchWideDownwardDiagonal, 0x78DCDCDC, 0x96DCDCDC);
        g.FillRectangle(hatch, ItemMoved(GetRect(), offset));
    }
    SmoothingScope smoothing(g, true);
    if (m_flag)
        m_flag->OnDraw(g, zoom, offset);
    if (m_favourite.IsVisible())
        m_favourite.OnDraw(g, zoom, offset);
    m_label.OnDraw(g, zoom, offset);
    if (m_shortcut.IsVisible())
        m_shortcut.OnDraw(g, zoom, offset);
    if (m_tagsPart.IsVisible())
        m_tagsPart.OnDraw(g, zoom, offset);
    // Drawn last because it covers the row's top left corner.
    if (m_toolbox && m_toolbox->GetInsertItem() == this && GetInsertCount() > 1)
        m_insertCounter.OnDraw(g, zoom, offset);
}

bool CInsertCounterReadout::SetInsertCounterRatio(float ratio) {
    // Compares the ratio as passed in, before clamping: 1.2 followed by 1.5 returns true although
    // both read 100.0%. NaN equals nothing, so it passes each time and shows as dashes.
    if (m_lastRatio && *m_lastRatio == ratio)
        return false;
    m_lastRatio = ratio;
    CString text = "---";
    float fraction = 0.0f;
    // A negative ratio means no value: the text stays at dashes and the fraction at 0. Otherwise
    // 0.256 reads 25.6%.
    const bool shown = ratio >= 0.0f;
    if (shown) {
        fraction = std::clamp(ratio, 0.0f, 1.0f);
        text.Format("%.1f%%", static_cast<double>(fraction) * 100.0);
    }
    if (m_text != text)
        m_text = text;
    if (m_fraction != fraction)
        m_fraction = fraction;
    m_shown = shown;
    return true;
}
