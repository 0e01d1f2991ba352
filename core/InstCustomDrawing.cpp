// A module's symbol (body, panel, error tag) and the drawing of its inside.
#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/ModulePorts.h"
#include "core/SymbolSwitches.h"
#include "core/WirelessMark.h"
#include "core/Link.h"
#include "drawing/BitmapResources.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"

using namespace Gdiplus;

namespace {

// Alpha is the top byte of an ARGB value: 0x80 leaves the body about half transparent, so what
// lies under it shows through, while the 0xff colours of the error tag cover it.
constexpr ARGB kBodyColour = 0x80808080;
constexpr ARGB kErrorFill = 0xffa01414;
constexpr ARGB kErrorOutline = 0xc4ffffff;
constexpr ARGB kErrorText = 0xffffffff;
// Below this many grid units of width the error tag is the short one.
constexpr float kNarrowModule = 15.0f;

// Run modes 1 and 2 count as operating the panels, and so does the override flag whatever the mode
// is. CInstCustomContents::Draw then leaves out links and components that are not modules.
bool IsOperatingPanels() {
    const int mode = RunMode.load();
    return mode == 1 || mode == 2 || RunModeOverride.load();
}

// Draws a tab two units high in the bottom left corner of the body. Its straight top edge is a
// long and the right arc adds two units, so a wide module gets a tag of 14 units and a narrow one
// of 2.25. DrawBody uses 14 and 2 units to move the sync marker aside, so change these lengths
// together.
void DrawErrorTag(Graphics& graphics, const RectF& body, float z) {
    const float bottom = body.Y + body.Height;
    const bool narrow = body.Width < kNarrowModule * z;
    const float a = narrow ? 0.25f * z : 12.0f * z;
    // A body narrower than 2.25 units would let even the short tag stick out on the right; the
    // clip cuts it at the body's edge.
    ClipScope clip(graphics, body);
    GraphicsPath path;
    path.AddArc(RectF{body.X, bottom - 2 * z, 2 * z, 2 * z}, 90, 90);
    path.AddLine(body.X, bottom - 2 * z, body.X + a, bottom - 2 * z);
    path.AddArc(RectF{body.X + a - z, bottom - 2 * z, 3 * z, 3 * z}, -90, 90);
    path.AddLine(body.X + a + 2 * z, bottom - 0.5f * z, body.X + a + 2 * z, bottom);
    path.CloseFigure();
    SolidBrush fill(kErrorFill);
    graphics.FillPath(fill, path);
    Pen outline(kErrorOutline, 0.2f * z);
    graphics.DrawPath(outline, path);
    const RectF layout{body.X + 0.75f * z, bottom - 1.625f * z, a + z, 2 * z};
    DrawStringInRectNamedFont(graphics, layout, narrow ? "!" : "! Error Inside Module", u"Arial", 1.1f * z,
                              FontStyleBold, kErrorText, 0, 0, true);
}

constexpr ARGB kPinLabelBox = 0xff8c8c8c;
constexpr ARGB kPinLabelText = 0xffffffff;
constexpr ARGB kWirelessActive = 0xff96ff96;
constexpr ARGB kWirelessIdle = 0xffd2d2d2;
constexpr ARGB kSyncMarker = 0x80ffffff;
constexpr ARGB kButtonDisc = 0xff878787;
constexpr ARGB kButtonRim = 0xff606060;
constexpr ARGB kButtonGlyph = 0xffe6e6e6;
constexpr ARGB kButtonPinHead = 0xffd2d2d2;
constexpr float kPinLabelLayoutWidth = 1024.0f;

// A module's frame hatched with a bitmap resource: a texture scaled by z/8,
// a pen a quarter grid unit wide, the rounded rectangle inset by half of it.
void DrawHatchedFrame(Graphics& graphics, int bitmapId, const RectF& body, float z) {
    const std::unique_ptr<Bitmap> hatch = LoadBitmapResource(bitmapId);
    // Without the bitmap there is nothing to tile, so the module simply stays without its frame.
    if (!hatch)
        return;
    TextureBrush brush(*hatch, WrapModeTile);
    // The texture grows with the zoom: at z = 8 the factor is 1 and the pen is 2 wide, at z = 16
    // both double.
    brush.ScaleTransform(0.125f * z, 0.125f * z);
    const Pen pen(brush, 0.25f * z);
    DrawRoundRect(graphics, pen, RectF{body.X + 0.125f * z, body.Y + 0.125f * z, body.Width - 0.25f * z, body.Height - 0.25f * z},
                  z);
}

// The box of a left pin label: square on the left, half round on the right.
void FillLeftLabelBox(Graphics& graphics, const Brush& brush, float x, float y, float w, float h) {
    // The box spans exactly x to x + w. Both arcs lie in the same square, since y + h - h is y
    // again, and together they make the half circle of diameter h that ends at x + w.
    GraphicsPath path;
    path.AddLine(x + h, y, x + w - h, y);
    path.AddArc(RectF{x + w - h, y, h, h}, 270, 90);
    path.AddArc(RectF{x + w - h, y + h - h, h, h}, 0, 90);
    path.AddLine(x + w - h, y + h, x, y + h);
    path.AddLine(x, y + h, x, y);
    path.CloseFigure();
    graphics.FillPath(brush, path);
}

// The box of a right pin label: half round on the left, square on the right.
void FillRightLabelBox(Graphics& graphics, const Brush& brush, float x, float y, float w, float h) {
    // The square end lies at x + w + h, so this box is h wider than the w it is given, unlike the
    // left one. DrawPinLabels allows for that extra h when it works out rightWidth.
    GraphicsPath path;
    path.AddLine(x + w + h, y, x + h, y);
    path.AddArc(RectF{x, y, h, h}, 270, -90);
    path.AddArc(RectF{x, y + h - h, h, h}, 180, -90);
    path.AddLine(x + h, y + h, x + w + h, y + h);
    path.AddLine(x + w + h, y + h, x + w + h, y);
    path.CloseFigure();
    graphics.FillPath(brush, path);
}

// Two arcs of 110 degrees start half a turn apart. Angles run clockwise from the right, so the
// first ends at the bottom middle and the second at the top middle, where the short arrows lead on
// to the left and to the right.
void DrawSyncMarker(Graphics& graphics, float left, float top, float z) {
    const Pen arcs(kSyncMarker, 0.18f * z);
    graphics.DrawArc(arcs, RectF{left, top, z, z}, -20, 110);
    graphics.DrawArc(arcs, RectF{left, top, z, z}, 160, 110);
    Pen arrows(kSyncMarker, 0.32f * z);
    arrows.SetEndCap(LineCapArrowAnchor);
    graphics.DrawLine(arrows, left + 0.68f * z, top, left + z, top);
    graphics.DrawLine(arrows, left + 0.32f * z, top + z, left, top + z);
}

}  // namespace

// Tries ever longer beginnings of the text with two dots until one reaches the limit, then goes
// back one character. If "Cut.." is the first trial of "Cutoff" to reach it, k is 3 and the result
// is "Cu..". An empty result means that no useful part of the label fits.
CString ShortenPinLabel(const CString& text, float limit, const std::function<float(const CString&)>& measure) {
    const int length = text.GetLength();
    CString trial;
    for (int n = 1; n < length; ++n) {
        trial = text.Left(n) + "..";
        if (measure(trial) >= limit)
            break;
    }
    // The position of the dots is the number of characters kept in the last trial. A text of one
    // character or none never enters the loop, so the trial is empty, Find gives -1 and the result
    // is empty.
    const int k = trial.Find("..");
    if (k < 1)
        return CString();
    const CString shortened = trial.Left(k - 1) + "..";
    // When the very first trial is already too wide, k is 1 and nothing but the dots would be
    // left; the caller gets an empty string and draws no box.
    return shortened == ".." ? CString() : shortened;
}

// Input and output with the same index share one row. The left label is placed first and the right
// one gets what remains, so in a tight row the right label is the one shortened or dropped.
void CInstCustom::DrawPinLabels(Graphics& graphics, const RectF& body, float z) {
    if (body.Width < 2 * z)
        return;
    const int inputs = static_cast<int>(m_inputPorts.size());
    const int outputs = static_cast<int>(m_outputPorts.size());
    const std::unique_ptr<FontFamily> family = CreateFontFamily(u"Arial", u"Arial");
    const Font font(*family, 1.1f * z, FontStyleRegular, UnitPixel);
    const SolidBrush box(kPinLabelBox);
    // The font size is given in pixels and already holds the zoom, so measured widths compare
    // directly with rowWidth and the other lengths multiplied by z.
    auto measure = [&](const CString& text) { return MeasureText(graphics, text, font, kPinLabelLayoutWidth).Width; };
    for (int i = 0; i < std::max(inputs, outputs); ++i) {
        CString left = i < inputs && m_inputPorts[i] != nullptr ? m_inputPorts[i]->GetLabel() : CString();
        // An input labelled "<0>" is treated as having no label at all.
        if (left == "<0>")
            left.Empty();
        CString right = i < outputs && m_outputPorts[i] != nullptr ? m_outputPorts[i]->GetLabel() : CString();
        if (left.IsEmpty() && right.IsEmpty())
            continue;
        // This goes by the pin, not by its text: a row whose input has an empty label still keeps
        // the gap before the right label.
        const bool hasInput = i < inputs;
        const float x = body.X + 0.7f * z;
        const float y = body.Y + (2.0f * static_cast<float>(i) + 1.2f) * z;
        // Rows are 2 units apart and boxes 1.6 high, which leaves 0.4 between them. A row with an
        // output gives up one more unit on the right: in a body 10 units wide rowWidth is 7.5
        // units with an output and 8.5 without.
        const float rowWidth = i < outputs ? body.Width - 2.5f * z : body.Width - 1.5f * z;
        const float h = 1.6f * z;

        const float m = measure(left);
        // The left label may run wider when a right label exists, since that one can be dropped to
        // make room. With z = 8 and a rowWidth of 60 the limit is 54.8 for a left label alone and
        // 60.8 beside a right one.
        const float tooWide = right.IsEmpty() ? rowWidth - 0.65f * z : rowWidth + 0.1f * z;
        float leftWidth = 0;
        float rightX = 0;
        float rightWidth = 0;
        if (m >= tooWide) {
            left = ShortenPinLabel(left, rowWidth - 0.65f * z, measure);
            right.Empty();
            leftWidth = rowWidth;
        } else {
            const float b = m + 0.35f * z;
            // Less than one pixel after the left label means no right label. The 1.0 is not
            // multiplied by z, so this threshold stays the same at every zoom.
            if (rowWidth - b >= 1.0f && !right.IsEmpty()) {
                rightX = hasInput ? x + b + 0.7f * z : x + b - 0.8f * z;
                // Both cases put the right edge of the box at x + rowWidth + 1.5 z, counting the
                // extra h that FillRightLabelBox adds; that is 0.3 units inside the body.
                rightWidth = hasInput ? rowWidth - b - 0.8f * z : rowWidth - b + 0.7f * z;
                const float n = measure(right);
                // rightWidth can be negative here: with z = 10 and 5 pixels left after b it is -3.
                // ShortenPinLabel then stops at its first trial and returns an empty string, so no
                // box with a negative width is drawn.
                if (rightWidth <= n) {
                    right = ShortenPinLabel(right, rightWidth, measure);
                } else {
                    // The box shrinks to its text but keeps its right edge, because the start
                    // moves by the same amount as the width loses. The slack is rounded down to
                    // eighths of a pixel, so 10.3 becomes 10.25 and the text still fits.
                    const float slack = std::floor((rightWidth - n) * 8.0f) / 8.0f;
                    rightWidth -= slack;
                    rightX += slack;
                }
            } else {
                right.Empty();
            }
            // Adds up to the measured text plus one unit, which covers the text offset on the left
            // and the round end on the right.
            leftWidth = b + 0.65f * z;
        }
        if (!left.IsEmpty()) {
            FillLeftLabelBox(graphics, box, x, y, leftWidth, h);
            DrawStringInRect(graphics, RectF{x + 0.4f * z, y + 0.185f * z, rowWidth + 0.125f * z, h}, left, font,
                             kPinLabelText, 0, 1, false);
        }
        if (!right.IsEmpty()) {
            FillRightLabelBox(graphics, box, rightX, y, rightWidth, h);
            DrawStringInRect(graphics, RectF{rightX + 0.7f * z, y + 0.185f * z, rightWidth, h}, right, font,
                             kPinLabelText, 0, 1, false);
        }
    }
}

// The point is the top left corner of a cell of 2 by 2 units, in which the mark of 1 by 1.5 units
// sits centred.
void CInstCustom::DrawWirelessIndicator(Graphics& graphics, const PointF& q, float z, bool active) {
    DrawWirelessMark(graphics, RectF{q.X + 0.5f * z, q.Y + 0.25f * z, z, 1.5f * z}, false,
                     active ? kWirelessActive : kWirelessIdle, z);
}

// Draws the disc 0.3 units in from the right and bottom edges of the body. The glyph on it tells
// the state: a P while the properties panel is not shown, a pin while it is shown and kept open, a
// cross while it is shown but may close by itself.
void CInstCustom::DrawPanelButton(Graphics& graphics, float px, float py, float z) {
    const float w = BodyWidth();
    const float h = BodyHeight();
    const RectF disc{(w + px - 2.7f) * z, (h + py - 1.7f) * z, 1.4f * z, 1.4f * z};
    const SolidBrush discBrush(kButtonDisc);
    graphics.FillEllipse(discBrush, disc);
    const bool propertiesShown = m_currentGui != nullptr && m_currentGui->IsPropertiesPanel();
    // Turning off automatic closing in the preferences has the same effect as pinning the panel:
    // both give the rim and the pin glyph.
    const bool keptOpen = m_pinned || !GetPreferences().m_autoCloseProperties;
    if (propertiesShown && keptOpen) {
        const Pen rim(kButtonRim, 0.18f * z);
        graphics.DrawEllipse(rim, disc);
    }
    const Pen glyph(kButtonGlyph, 0.18f * z);
    if (propertiesShown) {
        const float i = (w + px - 2.325f) * z;
        const float j = (h + py - 1.325f) * z;
        const float size = 0.65f * z;
        if (keptOpen) {
            // A pin.
            const float k = size + 0.6f * z;
            // The pin is larger than the cross, 1.25 by 0.9 units against 0.65 square, so i and j
            // are shifted back to keep both glyphs on the centre of the disc.
            const float c = i - 0.3f * z + k / 2;
            const float t = size + 0.25f * z;
            const float top = j - 0.125f * z;
            const Pen needle(kButtonGlyph, 0.125f * z);
            graphics.DrawLine(needle, c, top + t / 2, c, top + t);
            const SolidBrush head(kButtonPinHead);
            graphics.FillRectangle(head, RectF{c - 0.15f * k, top, 0.3f * k, t / 2});
            graphics.FillRectangle(head, RectF{c - 0.2f * k, top, 0.4f * k, 0.15f * t});
            graphics.FillRectangle(head, RectF{c - 0.2f * k, top + 0.35f * t, 0.4f * k, 0.15f * t});
        } else {
            // A cross.
            graphics.DrawLine(glyph, i, j + size, i + size, j);
            graphics.DrawLine(glyph, i, j, i + size, j + size);
        }
        return;
    }
    // A letter P.
    const float l = (w + px - 2.175f) * z;
    const float t = (h + py - 1.35f) * z;
    GraphicsPath letter;
    letter.AddLine(l, t + 0.75f * z, l, t);
    letter.AddLine(l, t, l + 0.315f * z, t);
    // The bowl of the letter: the arc's box is centred on l + 0.315 z, where the line before it
    // ends and the line after it begins, so the outline has no break.
    letter.AddArc(RectF{l + 0.21f * z, t, 0.21f * z, 0.375f * z}, -90, 180);
    letter.AddLine(l + 0.315f * z, t + 0.375f * z, l, t + 0.375f * z);
    graphics.DrawPath(glyph, letter);
}

// Width in whole grid units: a panel box of 12.9 counts as 12. The body, the button, the wireless
// mark and the error tag all take their edges from here and from BodyHeight, so they stay aligned.
float CInstCustom::BodyWidth() const {
    const CInstModuleGui* gui = GetSymbolGui();
    return gui != nullptr ? std::trunc(gui->m_boxWidth) : static_cast<float>(m_panelWidth);
}

float CInstCustom::BodyHeight() const {
    const CInstModuleGui* gui = GetSymbolGui();
    return gui != nullptr ? std::trunc(gui->m_boxHeight) : static_cast<float>(m_panelHeight);
}

void CInstCustomContents::Draw(Graphics& graphics, float zoom, const std::vector<CInst*>& include,
                               const std::vector<CInst*>& exclude, const RectF* clip) {
    DrawOptions options;
    options.clip = clip;
    options.linksOnTop = GetPreferences().m_linksOnTop;
    Draw(graphics, zoom, include, exclude, options);
}

// An include list that is not empty replaces the module's own components and makes the exclude
// list irrelevant; the exclude list counts just when include is empty.
void CInstCustomContents::Draw(Graphics& graphics, float zoom, const std::vector<CInst*>& include,
                               const std::vector<CInst*>& exclude, const DrawOptions& options) {
    const std::vector<CInst*>& candidates = include.empty() ? m_insts : include;
    // Read once for the whole pass, so links and components follow the same mode even if it
    // changes while drawing.
    const bool panelsOnly = IsOperatingPanels();
    auto listed = [](const std::vector<CInst*>& list, const CConnectorBase* pin) {
        return pin != nullptr && std::find(list.begin(), list.end(), pin->GetOwner()) != list.end();
    };
    // Links stay out of the run modes that only operate panels.
    auto drawLinks = [&] {
        if (panelsOnly || options.noLinks)
            return;
        for (CLink* link : m_links) {
            // With an include list a link is kept when at least one end belongs to a listed
            // component. With an exclude list one excluded end is enough to drop it.
            if (options.filterLinks) {
                if (!include.empty() && !listed(include, link->m_source) && !listed(include, link->m_target))
                    continue;
                if (include.empty() && (listed(exclude, link->m_source) || listed(exclude, link->m_target)))
                    continue;
            }
            link->Draw(graphics, zoom, false, PointF{0, 0}, 0.0f);
        }
    };
    // Whatever is drawn later covers what came before, so drawing the links first or last is what
    // puts them under or over the components.
    if (!options.linksOnTop)
        drawLinks();
    for (CInst* component : candidates) {
        if (component == nullptr || (include.empty() && std::find(exclude.begin(), exclude.end(), component) !=
                                                            exclude.end()))
            continue;
        if (panelsOnly && !component->IsModule())
            continue;
        // The module test has to come before the cast, as the list holds components of other kinds
        // too.
        if (options.pinsOnlyForFramed && !panelsOnly && component->IsModule() &&
            static_cast<CInstCustom*>(component)->IsGuiFramed())
            component->DrawPinsAt(graphics, zoom);
        else
            component->DrawAt(graphics, zoom, options.clip);
    }
    if (options.linksOnTop)
        drawLinks();
}

// Draws what lies under the panel and the pins. Without a panel, or with the properties panel, the
// body is solid; a frameless front panel gets at most a dashed outline; a framed one gets a body
// with a hole for the panel.
void CInstCustom::DrawBody(Graphics& graphics, float x, float y, float z) {
    CInstModuleGui* gui = GetSymbolGui();
    const float width = BodyWidth();
    const float height = BodyHeight();
    // The body starts one unit left of the module's x, while m_inner is measured from x itself;
    // hence x - 1 here but inner.x + x for the hole below.
    const RectF body{(x - 1) * z, y * z, width * z, height * z};
    SolidBrush brush(kBodyColour);
    if (gui == nullptr || gui->IsPropertiesPanel()) {
        FillRoundRect(graphics, brush, body, z);
        if (gui == nullptr)
            DrawPinLabels(graphics, body, z);
    } else if (!gui->IsFramed()) {
        if (gui->IsEmpty() && width > 2) {
            Pen dashed(kBodyColour, 0.125f * z);
            // Dash lengths count in pen widths, so this gives dashes of 0.5 units with gaps of
            // 0.125.
            const float pattern[] = {4.0f, 1.0f};
            dashed.SetDashPattern(pattern, 2);
            DrawRoundRect(graphics, dashed, body, z);
        }
    } else if (RunMode.load() != 1) {
        const PanelRect& inner = gui->m_inner;
        // The caller may have set a clip of its own, so it is saved before the panel area is cut
        // out and put back afterwards. Without the hole the half transparent body would also lie
        // behind the panel.
        Region saved;
        graphics.GetClip(saved);
        graphics.SetClip(RectF{(inner.x + x) * z, (inner.y + y) * z, inner.width * z, inner.height * z},
                         CombineModeExclude);
        FillRoundRect(graphics, brush, body, z);
        graphics.SetClip(saved, CombineModeReplace);
    }

    if (m_excludedFromExport)
        DrawHatchedFrame(graphics, kExcludedFromExportHatch, body, z);

    CSynth* synth = GetSynth();
    // The search through the whole schematic stands last, so it runs just for modules that have a
    // sync id and pass the cheaper tests.
    if (!m_pressed && m_syncId > 0 && synth != nullptr &&
        HasModuleWithSyncId(m_syncId, synth->GetTopModule(), this)) {
        float left = body.X + 0.5f * z;
        float top = body.Y + body.Height - 1.5f * z;
        // Out of the error tag's way at the bottom left.
        if (m_errorFlag) {
            if (HasFrontPanel()) {
                // With a front panel the marker moves up, by two units at most and never out of
                // the top: a body 10 units high gives -2, one of 3 units gives -1 and one of 2 or
                // less gives 0.
                top += std::min(0.0f, std::max(-2 * z, 2 * z - body.Height));
            } else {
                const float a = body.Width < kNarrowModule * z ? 2 * z : 14 * z;
                // Otherwise the marker moves right past the tag, but stops while it is still half
                // a unit inside the body. A width of 20 units gives a shift of 14; a width of 3
                // gives 1 instead of 2.
                left += std::max(0.0f, std::min(a, body.Width - 2 * z));
            }
        }
        DrawSyncMarker(graphics, left, top, z);
    }

    if (SymbolLabelSwitch.load(std::memory_order_relaxed))
        DrawLabelBox(graphics, m_label, PointF{x - 1, y - 1.5f}, width, z);
}

void CInstCustom::DrawAt(Graphics& graphics, float zoom, const RectF* clip) {
    Draw(graphics, m_x, m_y, zoom, clip);
}

void CInstCustom::Draw(Graphics& graphics, float x, float y, float z) {
    Draw(graphics, x, y, z, nullptr);
}

// Paints from back to front: body, panel, wireless mark and button, error tag, pins. Moving a step
// changes what covers what.
void CInstCustom::Draw(Graphics& graphics, float x, float y, float z, const RectF* clip) {
    // Written as a negated comparison so that a NaN zoom is refused along with zero and negative
    // ones.
    if (!(z > 0.0f) || !std::isfinite(z))
        return;
    CSynth* synth = GetSynth();
    const bool decorations = synth == nullptr || !synth->m_plainDrawing;
    DrawBody(graphics, x, y, z);
    if (CInstModuleGui* gui = GetSymbolGui()) {
        const PanelRect& inner = gui->m_inner;
        if (clip == nullptr) {
            gui->DrawPanelPreview(inner.x + x, inner.y + y, graphics, z, nullptr, decorations);
        } else {
            // Only the part of the panel inside the repainted area, relative to the panel.
            const RectF panel{inner.x * z, inner.y * z, inner.width * z, inner.height * z};
            // The clip is moved from drawing coordinates to ones relative to the module, then cut
            // with the panel. With z = 10, x = 5, a panel from 1 to 9 and a clip from 100 to 150,
            // the area is 50 to 100, the overlap 50 to 90, and visible starts at 40 with a width
            // of 40.
            const RectF area{clip->X - z * x, clip->Y - z * y, clip->Width, clip->Height};
            const float left = std::max(panel.X, area.X);
            const float top = std::max(panel.Y, area.Y);
            const float right = std::min(panel.X + panel.Width, area.X + area.Width);
            const float bottom = std::min(panel.Y + panel.Height, area.Y + area.Height);
            const RectF visible{left - panel.X, top - panel.Y, right - left, bottom - top};
            gui->DrawPanelPreview(inner.x + x, inner.y + y, graphics, z, &visible, decorations);
        }
    }
    const int runMode = RunMode.load();
    if (decorations && runMode != 1) {
        // The null test protects the use of m_currentGui after it, which is relied on to be set
        // whenever GetSymbolGui returns a panel.
        if (GetSymbolGui() == nullptr || !m_currentGui->IsPropertiesPanel()) {
            bool found = false;
            bool active = false;
            for (CInst* child : m_contents->m_insts) {
                if (child == nullptr || child->GetPrimitiveId() != kOuterWirelessOutputId)
                    continue;
                found = true;
                // One wireless output with a target is enough to show the mark as active.
                active = active || !static_cast<CInstWirelessOut*>(child)->m_targets.empty();
            }
            if (found) {
                // The properties button occupies the bottom right corner, so a module that has one
                // carries the mark at the top right instead.
                const float o = HasPropertiesPanel() ? 0.0f : BodyHeight() - 2;
                DrawWirelessIndicator(graphics, PointF{(BodyWidth() + x - 3) * z, (o + y) * z}, z, active);
            }
        }
        if (HasPropertiesPanel())
            DrawPanelButton(graphics, x, y, z);
    }
    // Not tied to the decorations: in run mode 0 the tag appears in plain drawing as well. Its
    // rectangle must match the body in DrawBody.
    if (runMode == 0 && m_errorFlag)
        DrawErrorTag(graphics, RectF{(x - 1) * z, y * z, BodyWidth() * z, BodyHeight() * z}, z);
    if (decorations && runMode != 1)
        DrawPins(graphics, x, y, z, false);
}

void CInstCustom::DrawView(Graphics& graphics) { DrawViewOf(graphics, nullptr); }

void CInstCustom::DrawContents(Graphics& graphics, const std::vector<CInst*>& include,
                               const std::vector<CInst*>& exclude, const CInstCustomContents::DrawOptions& options) {
    DrawContentsAt(graphics, m_zoom, PointF{m_viewX, m_viewY}, include, exclude, options);
}

void CInstCustom::DrawContentsAt(Graphics& graphics, float zoom, const PointF& offset,
                                 const std::vector<CInst*>& include, const std::vector<CInst*>& exclude,
                                 const CInstCustomContents::DrawOptions& options) {
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    GuiLockGuard lock(GetSynth(), GuiLockGuard::Wait);
    // Components multiply their positions by the zoom themselves, so the offset is in zoomed
    // units. The opposite translation below gives the caller's transform back.
    graphics.TranslateTransform(-offset.X, -offset.Y);
    m_contents->Draw(graphics, zoom, include, exclude, options);
    graphics.TranslateTransform(offset.X, offset.Y);
}

void CInstCustom::DrawViewOf(Graphics& graphics, CInst* only) {
    if (!(m_zoom > 0.0f) || !std::isfinite(m_zoom))
        return;
    GuiLockGuard lock(GetSynth(), GuiLockGuard::Wait);
    graphics.TranslateTransform(-m_viewX, -m_viewY);
    // A single component goes in as an include list; two empty lists stand for the whole contents.
    if (only != nullptr)
        m_contents->Draw(graphics, m_zoom, {only}, {}, nullptr);
    else
        m_contents->Draw(graphics, m_zoom, {}, {}, nullptr);
    graphics.TranslateTransform(m_viewX, m_viewY);
}
