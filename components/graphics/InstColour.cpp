#include "components/graphics/InstColour.h"

#include <cmath>

#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/PropertyPanel.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Types.h"

using namespace Gdiplus;

namespace {

// Before this version the record starts with the shown flag and the colour,
// and holds no layout; from it to kPropertyRecordVersion the has-panel flag
// and the layout follow the colour.
constexpr short kLayoutVersion = 54;
constexpr short kPropertyRecordVersion = 59;

// Marks the owner as pushing its state into the editor for one call.
class EditorRefresh {
public:
    explicit EditorRefresh(bool& flag) : m_flag(flag), m_saved(flag) { m_flag = true; }
    ~EditorRefresh() { m_flag = m_saved; }
    EditorRefresh(const EditorRefresh&) = delete;
    EditorRefresh& operator=(const EditorRefresh&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

}  // namespace

CInstColour::CInstColour(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstProperty(id, synth, parent, x, y) {}

CInstColour::~CInstColour() {
    m_alive->store(false);
}

ARGB* CInstColour::R2L_GetColor(uint32_t, int, int) {
    return &m_colour;
}

// ---------------------------------------------------------------------------
// Symbol and swatch.

void CInstColour::Draw(Graphics& graphics, float x, float y, float zoom) {
    CInstProperty::Draw(graphics, x, y, zoom);
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    FillRoundRect(graphics, SolidBrush(m_colour), RectF{(x + 1.25f) * zoom, (y + 2.0f) * zoom, 2.5f * zoom, 2.0f * zoom},
                  zoom);
    // The body is as wide as its title, which may leave the output pin
    // under the swatch: the pin stays on top.
    DrawPins(graphics, x, y, zoom, false);
}

GuiItem* CInstColour::GetGuiItemAt(const PointF& point) {
    if (point.X < 1.25f || point.X >= 3.75f || point.Y < 2.0f || point.Y >= 4.0f)
        return nullptr;
    // The editor hands the item back unread: it only routes the click to OnGuiMouse.
    m_guiItem = -1;
    return reinterpret_cast<GuiItem*>(&m_guiItem);
}

void CInstColour::OnGuiMouse(GuiMouseEvent* event) {
    if (event == nullptr || event->kind != GuiMouseEvent::kLeftDown)
        return;
    const PointF point{event->x - static_cast<float>(m_x), event->y - static_cast<float>(m_y)};
    if (GetGuiItemAt(point) == nullptr)
        return;
    uint32_t rgb = ColorRefFromArgb(m_colour);
    DialogOwner owner;
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    owner.stillWanted = [alive] { return alive->load(); };
    const bool chosen = RunColourDialog(rgb, owner);
    // The dialog runs the GUI loop: the component may have gone meanwhile.
    if (!chosen || !alive->load())
        return;
    PushStateChangeUndo(new CColorEditStateData(rgb));
    RedrawIfViewed(true);
}

void CInstColour::RedrawIfViewed(bool wholeSchematic) {
    CSynth* engine = GetSynth();
    if (engine == nullptr || engine->m_viewedModule != m_parent)
        return;
    engine->RedrawSchematic(wholeSchematic ? nullptr : this, false, nullptr, false, false);
}

// ---------------------------------------------------------------------------
// State and editor.

CStateData* CInstColour::GetData() {
    return new CColorEditStateData(ColorRefFromArgb(m_colour));
}

void CInstColour::SetData(CStateData* state) {
    const auto* colour = dynamic_cast<CColorEditStateData*>(state);
    if (colour == nullptr)
        return;
    m_colour = ArgbFromColorRef(colour->m_rgb);
    {
        EditorRefresh refresh(m_refreshingEditor);
        CInstProperty::SetData(state);
    }
    m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstColour::ToggleEdit() {
    EditorRefresh refresh(m_refreshingEditor);
    CInstProperty::ToggleEdit();
}

void CInstColour::NotifyEditor() {
    EditorRefresh refresh(m_refreshingEditor);
    CInstProperty::NotifyEditor();
}

void CInstColour::CreateEditor() {
    CreateEditorFrom(kEditorResource);
}

void CInstColour::OnEditChanged(uint32_t id, uint8_t) {
    if (!m_panel || m_refreshingEditor || !IsNewTriggerId(id, m_lastEditId))
        return;
    if (const ARGB* edited = m_panel->GetColor(id))
        m_colour = *edited;
    m_outputs[0]->SendTrigger(id);
    RedrawIfViewed(false);
}

// ---------------------------------------------------------------------------
// Stored data: one byte per field, the colour from alpha down.

void CInstColour::LoadChannels(CArchive& ar) {
    uint8_t alpha = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    ar >> alpha >> red >> green >> blue;
    m_colour = static_cast<ARGB>(alpha) << 24 | static_cast<ARGB>(red) << 16 | static_cast<ARGB>(green) << 8 | blue;
}

void CInstColour::LoadBinData(CArchive& ar, short version) {
    if (version >= kPropertyRecordVersion) {
        LoadPropertyRecord(ar, version);
        LoadChannels(ar);
        return;
    }
    uint8_t shown = 0;
    ar >> shown;
    m_panelShown = shown != 0;
    LoadChannels(ar);
    if (version < kLayoutVersion) {
        if (m_panelShown)
            CreatePanel();
        return;
    }
    uint8_t hasPanel = 0;
    ar >> hasPanel;
    if (hasPanel == 0)
        return;
    CreatePanel();
    m_panel->LoadBin(ar, version);
    RegisterWithModule();
}

void CInstColour::SaveBinData(CArchive& ar) {
    SavePropertyRecord(ar);
    ar << static_cast<uint8_t>(m_colour >> 24) << static_cast<uint8_t>(m_colour >> 16)
       << static_cast<uint8_t>(m_colour >> 8) << static_cast<uint8_t>(m_colour);
}
