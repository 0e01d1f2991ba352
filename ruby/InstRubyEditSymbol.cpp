// The Ruby component's symbol: frame, coloured code, message panel with its
// texts and watches, the ON/OFF tab, the "+" button and the pin handles; the
// hit test and the gestures on them.

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "drawing/BitmapResources.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "ruby/InstRubyEdit.h"

using namespace Gdiplus;

namespace {

// Draws the component and answers the mouse on it, both from the same set of rectangles in grid
// units relative to the component. Draw lays the symbol down in layers and, through DrawPanel,
// measures the panel's text into m_panelTextHeight; the scrollbar, hit test and gestures then work
// with the height of the last paint. A press on a draggable part sets one of the m_drag flags and
// captures the mouse, moves are routed by that flag, and EndDrag clears them. Status, result and
// watch values are shared under m_textMutex and copied out before drawing.
constexpr ARGB kRunningBody = 0xFF600000;
constexpr ARGB kHaltedBody = 0xFF606060;
constexpr ARGB kCodeArea = 0xFFFFFFFF;
constexpr ARGB kShadow = 0x80808080;
constexpr ARGB kStatusColour = 0xFF600000;
constexpr ARGB kResultColour = 0xFF404040;
constexpr ARGB kCentredColour = 0xFFB4B4B4;
constexpr ARGB kSeparatorColour = 0xFFE0E0E0;
constexpr ARGB kThumbColour = 0x80000000;
constexpr ARGB kHandleOutline = 0xFF966464;
constexpr ARGB kWhite = 0xFFFFFFFF;

// Sizes here are in grid units; PanelFont multiplies the font sizes by the zoom.
constexpr float kPanelFont = 1.3f;
constexpr float kTabFont = 1.1f;
constexpr float kTextBoxHeight = 200.0f;
// A watch whose name is wider than this gets its value on the line below instead of beside it.
constexpr float kWideName = 10.0f;

// The left and top edges belong to the rectangle, the right and bottom ones do not, so of two
// rectangles that touch just one claims a point on the shared edge.
bool Inside(const RectF& rect, const PointF& point) {
    return point.X >= rect.X && point.X < rect.X + rect.Width && point.Y >= rect.Y && point.Y < rect.Y + rect.Height;
}

RectF Widened(const RectF& rect, float by) {
    return RectF{rect.X - by, rect.Y - by, rect.Width + 2.0f * by, rect.Height + 2.0f * by};
}

// A rectangle relative to the component, in pixels at (x, y).
RectF ToPixels(const RectF& rect, float x, float y, float zoom) {
    return RectF{(rect.X + x) * zoom, (rect.Y + y) * zoom, rect.Width * zoom, rect.Height * zoom};
}

std::unique_ptr<Font> PanelFont(float zoom, float size, int style) {
    const std::unique_ptr<FontFamily> family = CreateFontFamily(u"Arial", u"Liberation Sans");
    return std::make_unique<Font>(*family, size * zoom, style, UnitPixel);
}

// A panel text can be huge: only what a text box of kTextBoxHeight units
// could show is laid out, never the rest.
CString CutForPanel(const CString& text, float width) {
    // 200 / 1.3 gives 153 whole lines, plus 2 to spare. For a width of 12 units the columns are 12
    // / 0.25 = 48, so the limit is 155 * 49 = 7595 bytes.
    const auto lines = static_cast<size_t>(kTextBoxHeight / kPanelFont) + 2;
    // The clamp keeps a zero, negative or huge width within what the conversion to size_t can
    // take.
    const float columns = std::clamp(width / 0.25f, 1.0f, 1.0e6f);
    const size_t limit = lines * (static_cast<size_t>(columns) + 1);
    const std::string_view bytes(text.GetString(), static_cast<size_t>(text.GetLength()));
    size_t end = std::min(bytes.size(), limit);
    size_t breaks = 0;
    for (size_t i = 0; i < end; ++i) {
        // Text with many short lines is cut at the 155th line feed, well before the byte limit.
        if (bytes[i] == '\n' && ++breaks == lines) {
            end = i;
            break;
        }
    }
    return end == bytes.size() ? text : CString(std::string(bytes.substr(0, end)).c_str());
}

}  // namespace

// A copy of the shared texts, taken under the lock so that drawing can go on without holding it.
struct CInstRubyEdit::PanelTexts {
    CString status;
    CString result;
    bool resultNotNil = false;
};

// ---------------------------------------------------------------------------
// Geometry.

float CInstRubyEdit::GetPanelHeight() const {
    // Each pin takes two units of height, and at least two units are kept free for pins above the
    // panel.
    const float pins = std::max(2.0f, 2.0f * static_cast<float>(std::max(GetInputCount(), GetOutputCount())));
    float height = m_panelHeight;
    // With height 10, three inputs and a wanted panel of 6, 10 is less than 6 + 6, so the panel
    // shows 4 units. m_panelHeight keeps the wish, and the panel grows back when there is room.
    if (m_height < m_panelHeight + pins) {
        height = m_height - pins;
    }
    return std::max(height, 0.0f);
}

void CInstRubyEdit::SetPanelHeights(float height, float altHeight) {
    m_panelHeight = height;
    m_panelAltHeight = altHeight;
}

// X starts at 1 because the body is two units wider than m_width, which leaves a one-unit border
// on both sides.
RectF CInstRubyEdit::GetEditorRect() const { return RectF{1.0f, 0.0f, m_width, m_height - GetPanelHeight()}; }

RectF CInstRubyEdit::GetDividerRect() const { return RectF{1.0f, m_height - GetPanelHeight(), m_width, 0.5f}; }

// The panel begins below the half-unit divider. For a zero panel the height would be -0.5, so the
// drawing and mouse code rule that case out first.
RectF CInstRubyEdit::GetPanelRect() const {
    const float panel = GetPanelHeight();
    return RectF{1.0f, m_height - panel + 0.5f, m_width, panel - 0.5f};
}

RectF CInstRubyEdit::GetOnOffRect() const { return RectF{m_width - 2.0f, m_height - 2.0f, 3.0f, 2.0f}; }

RectF CInstRubyEdit::GetMenuButtonRect() const { return RectF{m_width - 2.1f, -0.375f, 1.6f, 1.6f}; }

// The handle sits just below the last pin: with three inputs it starts at 6.25.
RectF CInstRubyEdit::GetInputHandleRect() const {
    return RectF{-0.5f, 2.0f * static_cast<float>(GetInputCount()) + 0.25f, 1.125f, 1.0f};
}

RectF CInstRubyEdit::GetOutputHandleRect() const {
    return RectF{m_width + 1.5f, 2.0f * static_cast<float>(GetOutputCount()) + 0.25f, 1.125f, 1.0f};
}

CInstRubyEdit::PanelScrollbar CInstRubyEdit::GetPanelScrollbar() const {
    const float panel = GetPanelHeight();
    const RectF area = GetPanelRect();
    PanelScrollbar bar;
    // Text that fits gives an empty bar, which also keeps the divisions below from dividing by
    // zero.
    if (!(m_panelTextHeight > panel)) {
        return bar;
    }
    bar.track = area.Height - 2.0f;
    bar.thumbHeight = bar.track * panel / m_panelTextHeight;
    // With panel 6 and text 24 the track is 3.5 and the thumb 3.5 * 6 / 24 = 0.875. At the largest
    // scroll, 18, the thumb starts 2.625 down and ends exactly at the end of the track.
    bar.thumbTop = area.Y + (bar.track - bar.thumbHeight) * m_panelScroll / (m_panelTextHeight - panel);
    return bar;
}

// Larger than the body, so that the label above it, the shadow and the pin handles at the sides
// fall inside the area.
RectF CInstRubyEdit::GetBoundsRect(float zoom) {
    return ScaleRect(RectF{static_cast<float>(m_x) - 1.0f, static_cast<float>(m_y) - 2.0f, m_width + 4.0f,
                           m_height + 3.0f},
                     zoom, true);
}

float CInstRubyEdit::GetFontHeight() { return 2.0f * (m_parent != nullptr ? m_parent->m_zoom : 1.0f); }

// ---------------------------------------------------------------------------
// Drawing.

void CInstRubyEdit::Draw(Graphics& graphics, float x, float y, float zoom) {
    // Written as a negation so that a NaN zoom is turned away together with zero and negative
    // ones.
    if (!(zoom > 0.0f) || !std::isfinite(zoom)) {
        return;
    }
    // Colouring is put off until a paint needs it; code that loads new text into the drawn editor
    // just clears the flag.
    if (!m_viewEditorReady) {
        m_viewEditor.Recolour();
        m_viewEditorReady = true;
    }
    const ARGB body = m_halted ? kHaltedBody : kRunningBody;
    const float panel = GetPanelHeight();
    const RectF bodyRect{x * zoom, (y - 0.4f) * zoom, (m_width + 2.0f) * zoom, (m_height + 0.8f) * zoom};
    if (SymbolShadowSwitch.load(std::memory_order_relaxed)) {
        const RectF shadow{bodyRect.X + 0.4f * zoom, bodyRect.Y + 0.4f * zoom, bodyRect.Width, bodyRect.Height};
        graphics.FillRectangle(SolidBrush(kShadow), shadow);
        // The pins' shadows go down before the body, which then covers the part of them that lies
        // under it.
        DrawPins(graphics, x, y, zoom, true);
    }
    graphics.FillRectangle(SolidBrush(body), bodyRect);
    graphics.FillRectangle(SolidBrush(kCodeArea), ToPixels(RectF{1.0f, 0.0f, m_width, m_height}, x, y, zoom));
    const RectF editor = ToPixels(GetEditorRect(), x, y, zoom);
    // The text is inset by one device pixel on each side, the same margin OpenLiveEditor gives its
    // window.
    const Rect pixels = DevicePixelsOfArea(graphics, editor);
    m_viewEditor.DrawToGraphics(graphics, Rect{pixels.X + 1, pixels.Y + 1, pixels.Width - 2, pixels.Height - 2},
                                zoom);
    if (GetSynth() != nullptr && m_decorations && m_height > 2.0f) {
        DrawEditorScrollMarks(graphics, editor, zoom, m_viewEditor.CanScrollDown(), m_viewEditor.GetTopLine() > 0);
    }
    // Reset on each paint, so a symbol without a panel, or with just a centred message, leaves 0
    // and gets no scrollbar.
    m_panelTextHeight = 0.0f;
    if (panel > 0.0f) {
        DrawPanel(graphics, x, y, zoom, body);
    }
    if (HasError()) {
        DrawHatchedOutline(graphics, kErrorHatch, bodyRect, zoom);
    }
    if (m_decorations) {
        DrawOnOffTab(graphics, x, y, zoom, body);
    }
    // While the live editor is open or the button slides, the symbol leaves the button out; the
    // slide draws it in its own frames.
    if (m_height > 2.0f && !m_liveEditor.IsCreated() && !IsButtonSliding()) {
        DrawMenuButton(graphics, x, y, zoom, body);
    }
    if (panel > 0.0f) {
        DrawPinHandles(graphics, x, y, zoom, body);
    }
    DrawPins(graphics, x, y, zoom, false);
    DrawLabelBox(graphics, GetLabel(), PointF{x, y - 1.5f}, std::trunc(m_width + 4.0f), zoom);
}

void CInstRubyEdit::DrawPanel(Graphics& graphics, float x, float y, float zoom, ARGB body) {
    PanelTexts texts;
    {
        std::lock_guard lock(m_textMutex);
        texts.status = m_statusText;
        texts.result = m_resultText;
        texts.resultNotNil = m_resultNotNil;
    }
    // Must come before m_watchLayout is read, since it brings the cached entries up to date with
    // the watches.
    UpdateWatchLayout(graphics, zoom);
    const bool hasWatches = !m_watchLayout.empty();
    CString text;
    ARGB colour = kCentredColour;
    bool fixed = false;
    // The first case that holds wins: a status text, then the halted state, then a result that is
    // not nil, then the all-clear message. The two fixed messages are centred and not measured.
    if (!texts.status.IsEmpty()) {
        text = texts.status;
        colour = kStatusColour;
    } else if (m_halted) {
        text = "Ruby Interpreter OFF";
        fixed = true;
    } else if (texts.resultNotNil) {
        text = texts.result;
        colour = kResultColour;
    } else {
        text = "No Errors Found";
        fixed = true;
    }

    // The divider with its grip.
    const RectF strip = Widened(ToPixels(GetDividerRect(), x, y, zoom), 2.0f);
    graphics.FillRectangle(SolidBrush(body), strip);
    const float s = zoom / 8.0f;
    const float centre = strip.X + strip.Width / 2.0f;
    const SolidBrush white(kWhite);
    for (int k = 1; k <= 7; ++k) {
        graphics.FillRectangle(white, RectF{centre - 5.5f * s + 2.0f * static_cast<float>(k) * s,
                                            strip.Y + (strip.Height - s) / 2.0f, s, s});
    }

    const RectF area = GetPanelRect();
    const RectF areaPixels = ToPixels(area, x, y, zoom);
    const SmoothingMode smoothing = graphics.GetSmoothingMode();
    graphics.SetSmoothingMode(SmoothingModeNone);
    {
        // The text box is 200 units high whatever the panel's height, so the clip is what keeps
        // its text inside the panel.
        ClipScope clip(graphics, areaPixels);
        // Scrolling moves the box up by m_panelScroll, and everything placed relative to it
        // follows.
        const RectF box{area.X + x + 0.625f, area.Y + y + 1.25f - m_panelScroll, m_width - 4.125f, kTextBoxHeight};
        const RectF boxPixels = ScaleRect(box, zoom, true);
        const std::unique_ptr<Font> regular = PanelFont(zoom, kPanelFont, FontStyleRegular);
        float next = box.Y;
        if (!fixed) {
            const CString shown = CutForPanel(text, box.Width);
            DrawStringInRect(graphics, boxPixels, shown, *regular, colour, 0, 0, true);
            const float height = MeasureText(graphics, shown, *regular, boxPixels.Width).Height / zoom;
            // Half a unit above and two below are added to the text, so a text 10 units high needs
            // a panel of 12.5 to show without scrolling.
            m_panelTextHeight = height + 0.5f + 2.0f;
            next = box.Y + height + 1.0f;
            if (hasWatches) {
                const float line = next - 0.25f;
                graphics.DrawLine(Pen(kSeparatorColour, zoom / 8.0f), (box.X - 0.5f) * zoom, line * zoom,
                                  (box.X + box.Width + 3.5f) * zoom, line * zoom);
                next += 1.0f;
            }
        } else if (!hasWatches) {
            DrawStringInRect(graphics, areaPixels, text, *regular, kCentredColour, 1, 1, true);
        }
        if (hasWatches) {
            const float bottom = DrawWatches(graphics, box, next, zoom, ScaleRect(areaPixels, 1.0f / zoom, true));
            // Both bottom and box.Y contain the scroll offset, so it cancels out and the height
            // does not change while scrolling.
            m_panelTextHeight = bottom - (box.Y - 0.5f) + 2.0f;
        }
    }
    graphics.SetSmoothingMode(smoothing);
    const float panel = GetPanelHeight();
    if (m_panelTextHeight > panel) {
        const PanelScrollbar bar = GetPanelScrollbar();
        const RectF thumb{area.X + area.Width - 1.25f, bar.thumbTop, 1.0f, bar.thumbHeight};
        FillRoundRect(graphics, SolidBrush(kThumbColour), ToPixels(thumb, x, y, zoom),
                      std::min(1.0f, bar.thumbHeight / 2.0f) * zoom);
    }
    // The text may have become shorter than the scroll position; the next paint then starts from
    // the top.
    if (m_panelScroll > m_panelTextHeight) {
        m_panelScroll = 0.0f;
    }
}

// Watch entries are measured once when they change; a paint walks the cached
// heights and draws only the entries inside the clip (grid units).
float CInstRubyEdit::DrawWatches(Graphics& graphics, const RectF& box, float top, float zoom, const RectF& clip) {
    const std::unique_ptr<Font> regular = PanelFont(zoom, kPanelFont, FontStyleRegular);
    const std::unique_ptr<Font> bold = PanelFont(zoom, kPanelFont, FontStyleBold);
    float position = top;
    float bottom = top;
    const float clipBottom = clip.Y + clip.Height;
    for (const auto& [name, entry] : m_watchLayout) {
        // Each entry's height includes half a unit of gap below it, which is taken off again for
        // the visibility test and for the returned bottom.
        bottom = position + entry.height - 0.5f;
        if (position < clipBottom && bottom > clip.Y) {
            // The cached value is whole; it is cut at each paint, with the same limit that was
            // used when it was measured.
            const CString value = CString("= ") + CutForPanel(entry.value, box.Width);
            const bool wide = entry.nameWidth > kWideName;
            DrawStringInRect(graphics, ScaleRect(RectF{box.X, position, box.Width, kTextBoxHeight}, zoom, true),
                             CutForPanel(name, box.Width), *bold, kResultColour, 0, 0, true);
            const RectF valueBox = wide ? RectF{box.X, position + entry.nameHeight, box.Width, kTextBoxHeight}
                                        : RectF{box.X + entry.nameWidth, position,
                                                std::max(box.Width - entry.nameWidth, 0.0f), kTextBoxHeight};
            DrawStringInRect(graphics, ScaleRect(valueBox, zoom, true), value, *regular, kResultColour, 0, 0, true);
        }
        position += entry.height;
    }
    // Walking on past the clip only adds cached heights.
    return m_watchLayout.empty() ? top : position - 0.5f;
}

void CInstRubyEdit::UpdateWatchLayout(Graphics& graphics, float zoom) {
    std::vector<std::pair<CString, CString>> changed;
    {
        std::lock_guard lock(m_textMutex);
        // Cached sizes were measured with fonts of one zoom, so a new zoom measures all watches
        // again, as does a cleared list.
        const bool rebuild = m_watchesCleared || zoom != m_watchLayoutZoom;
        if (rebuild) {
            changed.assign(m_watches.begin(), m_watches.end());
        } else {
            for (const CString& name : m_changedWatches) {
                // A name that was reported as changed but is no longer among the watches is
                // skipped.
                if (const auto found = m_watches.find(name); found != m_watches.end()) {
                    changed.emplace_back(name, found->second);
                }
            }
        }
        // Reset under the same lock that copied the values, so a change arriving during the
        // measuring below is kept for the next paint.
        m_changedWatches.clear();
        m_watchesCleared = false;
        if (rebuild) {
            m_watchLayout.clear();
            m_watchLayoutHeight = 0.0f;
            m_watchLayoutZoom = zoom;
        }
    }
    if (changed.empty()) {
        return;
    }
    const float width = m_width - 4.125f;
    const std::unique_ptr<Font> regular = PanelFont(zoom, kPanelFont, FontStyleRegular);
    const std::unique_ptr<Font> bold = PanelFont(zoom, kPanelFont, FontStyleBold);
    for (auto& [name, value] : changed) {
        MeasuredWatch entry;
        const RectF nameSize = MeasureText(graphics, CutForPanel(name, width), *bold, width * zoom);
        entry.nameWidth = nameSize.Width / zoom;
        entry.nameHeight = nameSize.Height / zoom;
        const bool wide = entry.nameWidth > kWideName;
        // With a text width of 9.875 and a name 4 wide, the value wraps in the remaining 5.875. A
        // name wider than 10 leaves it the full width on its own line.
        const float valueWidth = wide ? width : std::max(width - entry.nameWidth, 0.0f);
        entry.valueHeight =
            MeasureText(graphics, CString("= ") + CutForPanel(value, width), *regular, valueWidth * zoom).Height / zoom;
        entry.height = (wide ? entry.nameHeight + entry.valueHeight : std::max(entry.nameHeight, entry.valueHeight)) +
                       0.5f;
        entry.value = std::move(value);
        ++m_measuredWatches;
        auto [at, inserted] = m_watchLayout.try_emplace(name, entry);
        // An entry that was already there gives back its old height first, so m_watchLayoutHeight
        // stays the sum of the cached heights.
        if (!inserted) {
            m_watchLayoutHeight -= at->second.height;
            at->second = std::move(entry);
        }
        m_watchLayoutHeight += at->second.height;
    }
}

void CInstRubyEdit::DrawOnOffTab(Graphics& graphics, float x, float y, float zoom, ARGB body) {
    const float left = x + m_width - 2.125f;
    const float right = x + 1.0f + m_width + 0.125f;
    const float bottom = y + m_height;
    // The clip keeps the tab's thick outline out of the body's left border and limits it on the
    // right to about the code area's edge.
    ClipScope clip(graphics, RectF{(x + 1.0f) * zoom, (bottom - 2.0f) * zoom, m_width * zoom + 1.0f, 3.0f * zoom});
    GraphicsPath path;
    path.AddLine(right * zoom, (bottom + 0.125f) * zoom, right * zoom, (bottom - 2.0f) * zoom);
    // A quarter circle running backwards from the top to the left side; it rounds the tab's top
    // left corner with a radius of 1.5 units.
    path.AddArc(RectF{left * zoom, (bottom - 2.0f) * zoom, 3.0f * zoom, 3.0f * zoom}, -90.0f, -90.0f);
    path.AddLine(left * zoom, bottom * zoom, left * zoom, (bottom + 0.125f) * zoom);
    path.CloseFigure();
    graphics.FillPath(SolidBrush(body), path);
    graphics.DrawPath(Pen(body, 0.2f * zoom), path);
    const std::unique_ptr<Font> font = PanelFont(zoom, kTabFont, FontStyleBold);
    DrawStringInRect(graphics, RectF{(x - 0.25f + m_width - 2.125f) * zoom, (bottom - 2.0f + 0.375f) * zoom, 4.125f * zoom, 2.0f * zoom},
                     CString(m_halted ? "OFF" : "ON"), *font, kWhite, 1, 0, false);
}

// The caller decides the height through y: the slide passes a y reduced by its lift, while Draw
// passes the component's own.
void CInstRubyEdit::DrawMenuButton(Graphics& graphics, float x, float y, float zoom, ARGB body) {
    const RectF button = ToPixels(GetMenuButtonRect(), x, y, zoom);
    const float w = button.Width;
    const SolidBrush fill(body);
    FillRoundRect(graphics, fill, button, 0.8f * w);
    // A square fill over the upper half hides the rounding there, so just the bottom corners look
    // round.
    graphics.FillRectangle(fill, RectF{button.X, button.Y, w, button.Height / 2.0f});
    const SolidBrush white(kWhite);
    graphics.FillRectangle(white, RectF{button.X + w / 2.0f - zoom / 8.0f, button.Y + w / 4.0f, zoom / 4.0f, w / 2.0f});
    graphics.FillRectangle(white, RectF{button.X + w / 4.0f, button.Y + w / 2.0f - zoom / 8.0f, w / 2.0f, zoom / 4.0f});
}

void CInstRubyEdit::DrawPinHandles(Graphics& graphics, float x, float y, float zoom, ARGB body) {
    const float s = zoom / 8.0f;
    const SolidBrush fill(body);
    const SolidBrush white(kWhite);
    const std::pair<RectF, bool> handles[2] = {{GetInputHandleRect(), m_dragInputs},
                                               {GetOutputHandleRect(), m_dragOutputs}};
    for (const auto& [rect, dragged] : handles) {
        const RectF full = ToPixels(rect, x, y, zoom);
        // The outline and the grip dots are placed against this slightly smaller rectangle, while
        // the hit test uses the full one.
        const RectF handle{full.X, full.Y, full.Width - zoom / 8.0f, full.Height - zoom / 4.0f};
        graphics.FillRectangle(fill, handle);
        graphics.DrawRectangle(Pen(dragged ? body : kHandleOutline, zoom / 8.0f), handle);
        for (const float top : {1.5f, 3.5f}) {
            for (const float left : {1.5f, 3.5f, 5.5f}) {
                graphics.FillRectangle(white, RectF{handle.X + left * s, handle.Y + top * s, s, s});
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Hit test and gestures.

GuiItem* CInstRubyEdit::GetGuiItemAt(const PointF& point) {
    const float panel = GetPanelHeight();
    // The tab and the button can overlap the code area, so they are tested before it; OnLeftDown
    // keeps the same order.
    if (Inside(GetOnOffRect(), point) || (m_height > 2.0f && Inside(GetMenuButtonRect(), point))) {
        m_cursorId = 3;
    } else if (Inside(GetEditorRect(), point)) {
        m_cursorId = 1;
    } else if (panel <= 0.0f) {
        return nullptr;
    } else if (Inside(GetDividerRect(), point)) {
        m_cursorId = 9;
    } else if (Inside(GetInputHandleRect(), point) || Inside(GetOutputHandleRect(), point)) {
        m_cursorId = 7;
    } else if (Inside(GetPanelRect(), point) && panel < m_panelTextHeight && point.X > m_width - 0.5f) {
        m_cursorId = 2;
    } else {
        return nullptr;
    }
    // The address of m_cursorId serves as the item, so it must not be used as a real GuiItem.
    // Where nothing is hit, m_cursorId keeps its former value.
    return reinterpret_cast<GuiItem*>(&m_cursorId);
}

void CInstRubyEdit::OnGuiMouse(GuiMouseEvent* event) {
    if (event == nullptr || GetSynth() == nullptr) {
        return;
    }
    // The gesture methods take points relative to the component, like the rectangles.
    const PointF point{event->x - static_cast<float>(m_x), event->y - static_cast<float>(m_y)};
    switch (event->kind) {
        case GuiMouseEvent::kLeftDown:
            OnLeftDown(point, event->zoom);
            break;
        case GuiMouseEvent::kMoveCaptured:
            OnMovePressed(point);
            break;
        case GuiMouseEvent::kLeftUpCaptured:
            EndDrag();
            break;
        case GuiMouseEvent::kLeftDoubleClick:
            OnDoubleClick(point);
            break;
        default:
            break;
    }
}

void CInstRubyEdit::OnLeftDown(const PointF& point, float zoom) {
    if (Inside(GetOnOffRect(), point)) {
        SetHalted(!m_halted, false);
        RedrawSymbol();
        return;
    }
    if (m_height > 2.0f && Inside(GetMenuButtonRect(), point)) {
        BuildSnippetList();
        ShowSnippetMenu();
        return;
    }
    if (Inside(GetEditorRect(), point)) {
        // OpenLiveEditor expects schematic coordinates, so the component's position is added back.
        OpenLiveEditor(PointF{point.X + static_cast<float>(m_x), point.Y + static_cast<float>(m_y)});
        return;
    }
    const float panel = GetPanelHeight();
    if (panel <= 0.0f) {
        return;
    }
    // The divider can be grabbed two pixels beyond its edges, as wide as it is drawn: 0.25 units
    // at zoom 8. Along the code area the upper margin has already gone to the editor test above.
    const float pixel = zoom > 0.0f && std::isfinite(zoom) ? 2.0f / zoom : 0.0f;
    if (Inside(Widened(GetDividerRect(), pixel), point)) {
        StartDrag(m_dragDivider);
        RedrawSymbol();
        return;
    }
    if (Inside(GetInputHandleRect(), point) || Inside(GetOutputHandleRect(), point)) {
        const bool inputs = Inside(GetInputHandleRect(), point);
        StartDrag(inputs ? m_dragInputs : m_dragOutputs);
        m_dragRemainder = 0.0f;
        // Chosen so that the travel in DragPins starts at two units per pin: three inputs pressed
        // at 6.5 give 0.5, a travel of 6 and so a step of 0.
        m_dragOrigin = point.Y - 2.0f * static_cast<float>(inputs ? GetInputCount() : GetOutputCount());
        RedrawSymbol();
        return;
    }
    const RectF area = GetPanelRect();
    if (!(m_panelTextHeight > panel) || !Inside(area, point) || point.X < area.X + area.Width - 1.5f) {
        return;
    }
    const PanelScrollbar bar = GetPanelScrollbar();
    if (point.Y >= bar.thumbTop && point.Y < bar.thumbTop + bar.thumbHeight) {
        StartDrag(m_dragScroll);
        m_dragOrigin = point.Y;
        // For a scroll drag m_dragRemainder holds the scroll position at the press, which
        // OnMovePressed adds to the movement.
        m_dragRemainder = m_panelScroll;
    } else if (point.Y < bar.thumbTop) {
        m_panelScroll = std::max(m_panelScroll - panel, 0.0f);
    } else {
        // A press beside the thumb pages by one panel height and stops at either end of the text.
        m_panelScroll = std::min(m_panelScroll + panel, m_panelTextHeight - panel);
    }
    RedrawSymbol();
}

void CInstRubyEdit::OnMovePressed(const PointF& point) {
    const float pins = std::max(2.0f, 2.0f * static_cast<float>(std::max(GetInputCount(), GetOutputCount())));
    if (m_dragDivider) {
        // At least half a unit remains, enough for the divider itself, but the room for the pins
        // wins if the two limits conflict.
        const float height = std::min(m_height - pins, std::max(0.5f, m_height - point.Y));
        if (height != m_panelHeight) {
            m_panelHeight = height;
            RedrawSymbol();
        }
        if (GetPanelHeight() >= m_panelTextHeight) {
            m_panelScroll = 0.0f;
        }
        return;
    }
    if (m_dragInputs || m_dragOutputs) {
        DragPins(point);
        return;
    }
    const float panel = GetPanelHeight();
    if (m_dragScroll && panel > 0.0f) {
        const float scroll =
            std::clamp((point.Y - m_dragOrigin) * m_panelTextHeight / panel + m_dragRemainder, 0.0f,
                       std::max(m_panelTextHeight - panel, 0.0f));
        if (scroll != m_panelScroll) {
            m_panelScroll = scroll;
            RedrawSymbol();
        }
    }
}

// Every two units dragged down add a pin after the last one, every two up
// remove the last one, each through the editor so that it is recorded.
void CInstRubyEdit::DragPins(const PointF& point) {
    const int count = m_dragInputs ? GetInputCount() : GetOutputCount();
    const float travel = std::clamp(point.Y - m_dragOrigin, 0.0f, std::max(m_height - 1.0f, 0.0f));
    float step = travel - 2.0f * static_cast<float>(count);
    // The step snaps: under half a unit counts as none, over one and a half as a whole pin. With
    // three inputs a travel of 7.6 gives 1.6, which becomes 2 and adds a pin; the count is then
    // four, 7.6 - 8 is -0.4, and the next move adds nothing.
    if (std::fabs(step) < 0.5f)
        step = 0.0f;
    else if (std::fabs(step) > 1.5f)
        step = step > 0.0f ? 2.0f : -2.0f;
    m_dragRemainder = step;
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine != nullptr ? engine->m_schematicWindow : nullptr;
    if (window == nullptr)
        return;
    const CInstHandle self(this);
    // Outputs are numbered after the inputs: with two inputs and three outputs the last output is
    // 4. No inputs gives -1 and no outputs -2, so the two empty cases stay distinct.
    const int last = m_dragInputs ? count - 1 : (count > 0 ? GetInputCount() + count - 1 : -2);
    if (step >= 2.0f) {
        window->DoConnectorCommand(self, last, "*Add");
        RedrawSymbol();
    } else if (step <= -2.0f && count > 0) {
        window->DoConnectorCommand(self, last, "*Delete");
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    }
}

void CInstRubyEdit::OnDoubleClick(const PointF& point) {
    if (GetPanelHeight() <= 0.0f || !Inside(GetDividerRect(), point)) {
        return;
    }
    // A panel too short for its text first grows to fit it. Otherwise it trades places with the
    // other height: 12 and 0.5 become 0.5 and 12.
    if (m_panelHeight < m_panelTextHeight) {
        m_panelHeight = m_panelTextHeight;
    } else {
        std::swap(m_panelHeight, m_panelAltHeight);
    }
    if (m_panelTextHeight <= m_panelHeight) {
        m_panelScroll = 0.0f;
    }
    RedrawSymbol();
}

// The caller passes the flag of the part being dragged. Capture and waiter are both undone in
// EndDrag, so a drag started here has to end there.
void CInstRubyEdit::StartDrag(bool& flag) {
    flag = true;
    if (CSynth* engine = GetSynth()) {
        engine->CaptureMouse();
        engine->AddMouseUpWaiter(this);
    }
}

void CInstRubyEdit::EndDrag() {
    CSynth* engine = GetSynth();
    if (engine != nullptr) {
        engine->ReleaseMouseCapture();
        engine->RemoveMouseUpWaiter(this);
    }
    if (m_dragDivider) {
        // After a drag the other height becomes the collapsed one, so a double click can fold the
        // panel away. A drag that itself ended at 0.5 keeps the earlier value, which leaves a
        // height to return to.
        if (m_panelHeight != 0.5f) {
            m_panelAltHeight = 0.5f;
        }
        if (m_panelHeight >= m_panelTextHeight) {
            m_panelScroll = 0.0f;
        }
    }
    // Cleared even without an engine, so no later move is taken for part of this drag.
    m_dragDivider = m_dragInputs = m_dragOutputs = m_dragScroll = false;
    m_dragRemainder = 0.0f;
    if (engine != nullptr) {
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    }
}

void CInstRubyEdit::RedrawSymbol() {
    if (CSynth* engine = GetSynth()) {
        engine->RedrawComponentArea(this, true, false);
    }
}
