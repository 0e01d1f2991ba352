/*
 * Puts a text field on the schematic and edits its text in a child window laid over it. A left
 * press runs StartEdit, which builds the window from the symbol's edit area; OnEditTextChanged
 * then copies the typed text into m_text and fires output 0, and the finished edit is reported
 * through NotifyEditChange. m_suppressTrigger keeps the code's own changes from firing the output,
 * and m_width sets the drawing, the hit test and the output pins alike. The open window and a
 * pending timer callback both refer back to the component, so both are dropped on unplug and
 * destruction.
 */
#include "components/generic/InstEditBase.h"

#include <algorithm>
#include <cmath>

#include "catalogue/PrimitiveSymbol.h"
#include "components/generic/InPlaceEdit.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/PropertyPanel.h"
#include "core/StateData.h"
#include "core/SymbolSwitches.h"
#include "drawing/FontStyles.h"
#include "drawing/LabelBox.h"
#include "editor/SchematicWnd.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/WindowInput.h"

using namespace Gdiplus;

namespace {

// The one primitive whose edit window keeps its full width in StartEdit; the others give up one
// grid unit on the right.
constexpr short kStringBoxId = 88;
constexpr uint32_t kEditStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
constexpr ARGB kShadowColour = 0x80808080;
constexpr ARGB kBodyColour = 0xFF006000;
constexpr ARGB kFieldColour = 0xFFFFFFFF;
constexpr ARGB kTextColour = 0xFF000000;
constexpr int kArialStyle = 23;
// The stored versions from which the width, the shown flag and the panel record are present. They
// are cumulative: version 54 data holds all three, in this order.
constexpr short kWidthVersion = 4;
constexpr short kShownVersion = 53;
constexpr short kPanelVersion = 54;

RectF Scaled(const RectF& r, float zoom) {
    return {r.X * zoom, r.Y * zoom, r.Width * zoom, r.Height * zoom};
}

}  // namespace

CInstEditBase::CInstEditBase(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstProperty(id, synth, parent, x, y) {}

CInstEditBase::~CInstEditBase() {
    DropEditWindow();
    CancelDeferredRedraw();
}

// Copies the symbol's area and leaves `area` untouched on failure. The callers here take position
// and height from it but use m_width for the width, since the box can be resized and the symbol's
// area cannot.
bool CInstEditBase::GetEditArea(RectF& area) const {
    const RectF* found = m_symbol ? m_symbol->FindArea("editArea") : nullptr;
    if (!found)
        return false;
    area = *found;
    return true;
}

void CInstEditBase::LoadBinData(CArchive& ar, short version) {
    if (version >= kWidthVersion) {
        // SetSize expects the outer width and takes 4 off again, so a stored 50 goes in as 54 and
        // m_width ends at 50. A stored 2000 is first cut to 1020.
        float width = 0.0f;
        ar >> width;
        // Stored widths below one grid unit, and NaN, load as one.
        SetSize((width >= 1.0f ? std::min(width, 1020.0f) : 1.0f) + 4.0f, 0.0f);
    }
    if (version >= kShownVersion) {
        uint8_t shown = 0;
        ar >> shown;
        m_panelShown = shown != 0;
    }
    if (version >= kPanelVersion) {
        uint8_t hasPanel = 0;
        ar >> hasPanel;
        if (hasPanel != 0) {
            CreatePanel();
            m_panel->LoadBin(ar, version);
            RegisterWithModule();
        }
    } else if (version == kShownVersion && m_panelShown) {
        // Version 53 stored the flag without a panel record, so a shown panel starts out new
        // instead of being read.
        CreatePanel();
    }
}

void CInstEditBase::SaveBinData(CArchive& ar) {
    // The bare field width, without the 4 units that LoadBinData adds before it calls SetSize.
    ar << m_width;
    SavePropertyRecord(ar);
}

void CInstEditBase::Unplug() {
    CInstProperty::Unplug();
}

void CInstEditBase::OnUnplug() {
    CInstProperty::OnUnplug();
    DropEditWindow();
    CancelDeferredRedraw();
}

// The owner is forgotten before EndEdit: a call back into OnEditWindowEnded would move
// m_editWindow away while it is still in use here. The window parked by an earlier edit is let go
// as well, as it too was made with this component as owner.
void CInstEditBase::DropEditWindow() {
    if (m_editWindow) {
        m_editWindow->ForgetOwner();
        m_editWindow->EndEdit(false, false);
        m_editWindow.reset();
    }
    if (m_endedWindow) {
        m_endedWindow->ForgetOwner();
        m_endedWindow.reset();
    }
}

// Takes the callback off the engine that RequestRedraw registered it with, not the one GetSynth
// gives now, which may have changed in between.
void CInstEditBase::CancelDeferredRedraw() {
    if (!m_redrawPending)
        return;
    m_redrawPending = false;
    if (m_redrawEngine && m_redrawEngine->GetServices())
        m_redrawEngine->GetServices()->RemoveTimerCallback(this);
    m_redrawEngine = nullptr;
}

RectF CInstEditBase::GetBoundsRect(float zoom) {
    if (!m_symbol)
        return {};
    return Scaled(RectF{m_x + m_symbol->GetOriginX(), m_y + m_symbol->GetOriginY(), m_width + 4.0f,
                        m_symbol->GetHeight()},
                  zoom);
}

// `width` is the outer width. 54 gives a field of 50 and puts the outputs at x 52; anything below
// 5, and NaN, gives a field of 1. The height is ignored.
void CInstEditBase::SetSize(float width, float) {
    const float field = width - 4.0f;
    m_width = field >= 1.0f ? field : 1.0f;
    const auto x = static_cast<short>(std::trunc(m_width + 2.0f));
    for (size_t k = 0; k < m_outputs.size(); ++k) {
        m_outputs[k]->SetIndex(static_cast<int>(k));
        m_outputs[k]->m_x = x;
    }
}

bool CInstEditBase::IsResizable() {
    return true;
}

void CInstEditBase::OnGuiMouse(GuiMouseEvent* event) {
    if (event && event->kind == GuiMouseEvent::kLeftDown)
        StartEdit();
}

// `point` is relative to the symbol; the left and top edges count as inside, the right and bottom
// ones do not. The result is the address of m_editItem, a plain integer, so it serves as a mark to
// compare and must not be read as a GuiItem.
GuiItem* CInstEditBase::GetGuiItemAt(const PointF& point) {
    RectF area;
    if (!GetEditArea(area))
        return nullptr;
    if (point.X < area.X || point.X >= area.X + m_width || point.Y < area.Y || point.Y >= area.Y + area.Height)
        return nullptr;
    m_editItem = 1;
    return reinterpret_cast<GuiItem*>(&m_editItem);
}

void CInstEditBase::SetData(CStateData* state) {
    auto* edit = dynamic_cast<CEditBaseStateData*>(state);
    if (!edit)
        return;
    m_text = edit->text;
    SendTextTrigger();
}

// A new object on each call, holding the current text; no pointer to it is kept here. SetData
// takes the same type back and ignores others.
CStateData* CInstEditBase::GetData() {
    return new CEditBaseStateData(m_text);
}

void CInstEditBase::CreateEditor() {
    CreateEditorFrom(kEditorResource);
}

bool CInstEditBase::IsEditBase() {
    return true;
}

void CInstEditBase::EditBaseHook() {
    StartEdit();
}

// Does nothing while a window is open, or without an edit area, a schematic window or a parent
// module.
void CInstEditBase::StartEdit() {
    RectF area;
    if (!GetEditArea(area) || m_editWindow)
        return;
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine ? engine->m_schematicWindow : nullptr;
    if (!window || !m_parent)
        return;
    // Grid units become window pixels by zoom and view offset. With m_x 10, area.X 2, zoom 8 and
    // m_viewX 30, l is 12 * 8 - 30 = 66 and the window starts at pixel 67, inside the drawn
    // border.
    const float zoom = m_parent->m_zoom;
    const float l = (m_x + area.X) * zoom - m_parent->m_viewX;
    const float t = (m_y + area.Y) * zoom - m_parent->m_viewY;
    const float w = m_width * zoom;
    const float h = area.Height * zoom;
    float right = l + w - 0.5f;
    if (GetPrimitiveId() != kStringBoxId)
        right -= zoom;
    const float left = l + 1.5f;
    const float top = t + 1.5f;
    const float bottom = t + h - 0.5f;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return;
    // Converting a float beyond the int range is undefined, hence the clamp; NaN was turned away
    // above. The size comes from the truncated edges and is never negative, even where the insets
    // exceed a tiny field.
    const auto pixel = [](float value) { return static_cast<int>(std::clamp(value, -1.0e6f, 1.0e6f)); };
    const WindowBounds bounds{pixel(left), pixel(top), std::max(0, pixel(right) - pixel(left)),
                              std::max(0, pixel(bottom) - pixel(top))};
    m_endedWindow.reset();
    m_editWindow = std::make_unique<CQVEdit>(this);
    if (!m_editWindow->Create(kEditStyle, bounds, window->GetWnd(), kEditControlId)) {
        m_editWindow.reset();
        return;
    }
    // Filling the window counts as a text change, which would otherwise come back through
    // OnEditTextChanged and fire the output for text that has not changed.
    m_suppressTrigger = true;
    m_editWindow->SetWindowText(std::string_view(m_text.GetString(), m_text.GetLength()));
    m_editWindow->SetFocus();
    m_editWindow->SetSel(0, -1);
    m_suppressTrigger = false;
}

void CInstEditBase::SendTextTrigger() {
    if (m_suppressTrigger)
        return;
    m_lastSentId = static_cast<int32_t>(NewTriggerId());
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(static_cast<uint32_t>(m_lastSentId));
}

// Runs for every change while typing, so m_text and the output follow the window before the edit
// is finished.
void CInstEditBase::OnEditTextChanged() {
    if (!m_editWindow || m_suppressTrigger)
        return;
    m_text = CString(std::string_view(m_editWindow->GetWindowText()));
    SendTextTrigger();
    CSynth* engine = GetSynth();
    if (engine && EffectiveNavigatorUpdates() == 0)
        engine->RefreshSchematicNavigator(false);
}

void CInstEditBase::PostEditChange(const CString& oldText, const CString& newText, bool byTab, bool byClickOutside) {
    if (!m_editWindow)
        return;
    // Once the native window is gone its handle can no longer be asked for, so the sender kept by
    // the editor stands in.
    const NativeWindowId sender =
        m_editWindow->Window().IsCreated() ? m_editWindow->Window().Handle() : m_editWindow->GetSender();
    NotifyEditChange(sender, oldText, newText, byTab, byClickOutside);
}

// The record lives on the stack. That works because WindowProc is called directly and returns
// before the record goes; a posted message would find it gone.
void CInstEditBase::NotifyEditChange(NativeWindowId sender, const CString& oldText, const CString& newText,
                                     bool byTab, bool byClickOutside) {
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine ? engine->m_schematicWindow : nullptr;
    if (!window)
        return;
    EditFinishedNotification record{sender, CSchematicWnd::kEditFinishedControl, 1, this, oldText, newText, byTab,
                                    byClickOutside};
    // The earlier value is put back rather than false, so a call made under an outer suppression
    // does not end it.
    const bool before = m_suppressTrigger;
    m_suppressTrigger = true;
    window->WindowProc(CSchematicWnd::kNotifyMessage, CSchematicWnd::kEditFinishedControl, reinterpret_cast<intptr_t>(&record));
    m_suppressTrigger = before;
}

// Moving the window keeps it alive while its own handler may still be running, and empties
// m_editWindow so that StartEdit can open the next one. A window other than the current one is
// ignored.
void CInstEditBase::OnEditWindowEnded(CQVEdit* window) {
    if (m_editWindow.get() == window)
        m_endedWindow = std::move(m_editWindow);
}

// Outside MIDI delivery the area is added at once. During delivery the first request registers one
// timer callback and later ones join it through m_redrawPending.
void CInstEditBase::RequestRedraw() {
    CSynth* engine = GetSynth();
    if (!engine || MidiDeliveryFlag.load() == 0) {
        if (engine)
            engine->AddRedrawArea(this, RectF{}, false);
        return;
    }
    if (m_redrawPending || !engine->GetServices())
        return;
    m_redrawPending = true;
    m_redrawEngine = engine;
    engine->GetServices()->AddTimerCallback(this);
}

// Redraws only if the module on view is the one holding this component. The pending state is
// cleared either way, or later requests would be swallowed.
uint8_t CInstEditBase::OnTimerCallback() {
    CSynth* engine = GetSynth();
    if (engine && engine->m_viewedModule == m_parent)
        engine->RedrawSchematic(this, false, nullptr, false, false);
    m_redrawPending = false;
    m_redrawEngine = nullptr;
    return 1;
}

void CInstEditBase::Draw(Graphics& graphics, float x, float y, float zoom) {
    RectF ea;
    if (!GetEditArea(ea)) {
        if (m_symbol)
            DrawLabelBox(graphics, m_label, PointF{x + m_symbol->GetOriginX(), y + m_symbol->GetOriginY() - 1.5f},
                         m_width + 4.0f, zoom);
        return;
    }
    const float w = m_width;
    // The green body reaches 1 unit past the field on the left and right and 0.4 above and below:
    // a field 10 wide gets a body 12 wide, and the white field drawn later leaves the rest as a
    // border.
    const RectF body{(x + ea.X - 1.0f) * zoom, (y + ea.Y - 0.4f) * zoom, (w + 2.0f) * zoom,
                     (ea.Height + 0.8f) * zoom};
    // The badge ends at the body's right edge and is centred on its bottom edge, so half of it
    // hangs below.
    const RectF badge{body.X + body.Width - 2.8f * zoom, body.Y + body.Height - 1.25f * zoom, 2.8f * zoom,
                      2.5f * zoom};
    // Shadows come first, 0.4 units down and right, so that the body and pins painted afterwards
    // cover them.
    if (SymbolShadowSwitch.load(std::memory_order_relaxed)) {
        SolidBrush shade(kShadowColour);
        const float d = 0.4f * zoom;
        if (m_panelShown)
            graphics.FillEllipse(shade, RectF{badge.X + d, badge.Y + d, badge.Width, badge.Height});
        graphics.FillRectangle(shade, RectF{body.X + d, body.Y + d, body.Width, body.Height});
        DrawPins(graphics, x, y, zoom, true);
    }
    SolidBrush green(kBodyColour);
    if (m_panelShown)
        graphics.FillEllipse(green, badge);
    graphics.FillRectangle(green, body);
    DrawPins(graphics, x, y, zoom, false);
    graphics.FillRectangle(SolidBrush(kFieldColour), Scaled(RectF{x + ea.X, y + ea.Y, w, ea.Height}, zoom));
    if (m_panelShown)
        DrawPropertiesGlyph(graphics, badge, zoom);
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    graphics.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
    // Whole pixels for the font height; at a zoom so small that this comes to 0 the text is left
    // out.
    const float pixels = std::trunc((ea.Height - 0.4f) * zoom);
    if (pixels > 0.0f) {
        if (std::unique_ptr<Font> font = CreateFontForStyle(kArialStyle, pixels)) {
            StringFormat format(StringFormatFlagsNoWrap);
            format.SetAlignment(StringAlignmentNear);
            format.SetLineAlignment(StringAlignmentNear);
            graphics.DrawString(Cp1252ToUtf16(std::string_view(m_text.GetString(), m_text.GetLength())), *font,
                                Scaled(RectF{x + ea.X, y + ea.Y + 0.125f, w, ea.Height - 0.125f}, zoom), &format,
                                SolidBrush(kTextColour));
        }
    }
    // m_symbol needs no test here, as GetEditArea succeeds only with a symbol.
    DrawLabelBox(graphics, m_label, PointF{x + m_symbol->GetOriginX(), y + m_symbol->GetOriginY() - 1.5f},
                 std::trunc(w + 4.0f), zoom);
}
