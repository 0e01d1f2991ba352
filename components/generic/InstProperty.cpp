/*
 * Gives a component an optional property panel that hosts an editor module, and draws a small
 * badge on the component while the panel is shown. The panel is created on first toggle or on
 * load, and the module is put into it separately, so most methods test one or both before acting.
 * Toggling, plugging and unplugging register or unregister with the module and then relink the
 * wireless outputs that match a "Properties" view key. Saving and loading share one record layout:
 * two flag bytes, then the panel's own data if there is one.
 */
#include "components/generic/InstProperty.h"

#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "core/PropertyPanel.h"
#include "core/SymbolSwitches.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"

using namespace Gdiplus;

namespace {

constexpr ARGB kPropertyShadowColour = 0x80808080;
constexpr ARGB kSymbolColour = 0xFF606060;
constexpr ARGB kGlyphColour = 0xFFE6E6E6;
constexpr short kEditorModuleId = 1;

}  // namespace

CInstProperty::CInstProperty(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y) {}

CInstProperty::~CInstProperty() = default;

// A panel can exist without a module, since CreatePanel makes only the panel, so both pointers are
// tested.
bool CInstProperty::HasEditorModule() const {
    return m_panel && m_panel->m_module;
}

void CInstProperty::CreatePanel() {
    m_panel = std::make_unique<PropertyPanel>(this);
}

void CInstProperty::CreateEditorFrom(uint16_t resourceId) {
    if (!m_panel || m_panel->m_module)
        return;
    // The unique_ptr owns the module while it loads, so an exception there frees it; the panel
    // receives it only once loaded.
    auto module = std::make_unique<CInstCustom>(kEditorModuleId, GetSynth(), nullptr, 0, 0);
    module->LoadFromResource(resourceId);
    m_panel->SetModule(module.release());
}

void CInstProperty::LoadPropertyRecord(CArchive& ar, short version) {
    uint8_t shown = 0;
    uint8_t hasPanel = 0;
    // The byte order must match SavePropertyRecord. The flags are independent: a panel that was
    // opened and then hidden is stored as 0, 1 and still has its data read.
    ar >> shown >> hasPanel;
    m_panelShown = shown != 0;
    if (hasPanel == 0)
        return;
    CreatePanel();
    m_panel->LoadBin(ar, version);
    RegisterWithModule();
}

void CInstProperty::SavePropertyRecord(CArchive& ar) {
    ar << static_cast<uint8_t>(m_panelShown ? 1 : 0) << static_cast<uint8_t>(m_panel ? 1 : 0);
    if (m_panel)
        m_panel->SaveBin(ar);
}

void CInstProperty::LoadBinData(CArchive& ar, short version) {
    LoadPropertyRecord(ar, version);
}

void CInstProperty::SaveBinData(CArchive& ar) {
    SavePropertyRecord(ar);
}

void CInstProperty::Unplug() {
    CInst::Unplug();
    if (HasEditorModule())
        UnregisterFromModule();
}

void CInstProperty::Replug() {
    CInst::Replug();
    if (HasEditorModule())
        RegisterWithModule();
}

void CInstProperty::OnUnplug() {
    CInst::OnUnplug();
    if (GetSynth())
        RefreshPropertyLinks();
}

void CInstProperty::OnReplug() {
    CInst::OnReplug();
    if (GetSynth())
        RefreshPropertyLinks();
}

void CInstProperty::RefreshPropertyLinks() {
    if (HasEditorModule())
        RelinkPropertiesOutputs(*this);
}

void CInstProperty::RelinkPropertiesOutputs(CInst& component) {
    CInstCustom* parent = component.GetParent();
    if (!parent)
        return;
    // A temporary used only as a search pattern: its label and input type must be set before the
    // lookup.
    CInstWirelessOut key(kWirelessOutputId, component.GetSynth(), nullptr, 0, 0);
    key.SetLabel("Properties");
    key.SetInputType(0, ConnectorType::View);
    std::vector<CInstWirelessOut*> outputs;
    CInstCustom::FindWirelessOuts(parent, &key, -1, CString(), outputs);
    for (CInstWirelessOut* output : outputs)
        output->Relink();
}

void CInstProperty::Draw(Graphics& graphics, float x, float y, float zoom) {
    CInst::Draw(graphics, x, y, zoom);
    if (!m_panelShown)
        return;
    // Offsets are in unzoomed units and scaled last: x = 10, y = 20 at zoom 2 gives a box at
    // (24.4, 47.5) sized 5.6 by 5.
    const RectF box{(x + 2.2f) * zoom, (y + 3.75f) * zoom, 2.8f * zoom, 2.5f * zoom};
    DrawPropertiesBadge(graphics, box, zoom, SymbolShadowSwitch.load(std::memory_order_relaxed));
}

void CInstProperty::DrawPropertiesBadge(Graphics& graphics, const RectF& box, float zoom, bool shadow) {
    if (shadow) {
        SolidBrush shade(kPropertyShadowColour);
        graphics.FillEllipse(shade, RectF{box.X + 0.4f * zoom, box.Y + 0.4f * zoom, box.Width, box.Height});
    }
    SolidBrush body(kSymbolColour);
    graphics.FillEllipse(body, box);
    // Squares off the ellipse's sides in the second quarter of its height; for a height of 5 the
    // band runs from 1.25 to 2.5 below the top.
    graphics.FillRectangle(body, RectF{box.X, box.Y + 0.25f * box.Height, box.Width, 0.25f * box.Height});
    DrawPropertiesGlyph(graphics, box, zoom);
}

void CInstProperty::DrawPropertiesGlyph(Graphics& graphics, const RectF& box, float zoom) {
    Pen pen(kGlyphColour, 0.18f * zoom);
    const float px = box.X + 0.45f * box.Width;
    const float py = box.Y + 0.55f * box.Height;
    // This is the centre of the arc's box (0.075 + 0.075 / 2 = 0.1125), so the half circle starts
    // and ends exactly where the two horizontal strokes stop, closing the bowl of a "P".
    const float qx = px + 0.1125f * box.Width;
    graphics.DrawLine(pen, px, py + 0.3f * box.Height, px, py);
    graphics.DrawLine(pen, px, py, qx, py);
    graphics.DrawArc(pen, RectF{px + 0.075f * box.Width, py, 0.075f * box.Width, 0.15f * box.Height}, -90.0f,
                     180.0f);
    graphics.DrawLine(pen, qx, py + 0.15f * box.Height, px, py + 0.15f * box.Height);
}

// The state only gates the trigger and is not read; unlike NotifyEditor, a hidden panel is not
// triggered.
void CInstProperty::SetData(CStateData* state) {
    if (state && m_panelShown && m_panel)
        m_panel->SendTrigger(NewTriggerId(), 0);
}

bool CInstProperty::IsEditControl() {
    return true;
}

int CInstProperty::GetEditValue() {
    return m_panelShown ? 1 : 0;
}

PropertyPanel* CInstProperty::GetEditObject() {
    return m_panel.get();
}

// Hiding keeps the panel and its module, so showing again reuses them. The flag flips after the
// branch, which relies on its old value.
void CInstProperty::ToggleEdit() {
    if (m_panelShown) {
        UnregisterFromModule();
    } else {
        if (!m_panel)
            CreatePanel();
        if (!m_panel->m_module)
            CreateEditor();
        m_panel->SendTrigger(NewTriggerId(), 0);
        RegisterWithModule();
    }
    m_panelShown = !m_panelShown;
    RefreshPropertyLinks();
}

void CInstProperty::NotifyEditor() {
    if (m_panel)
        m_panel->SendTrigger(NewTriggerId(), 0);
}

void CInstProperty::DestroyEditor() {
    if (!m_panel || !m_panel->m_module || m_panel->m_keep)
        return;
    CInstCustom* module = m_panel->m_module;
    // The panel lets go of the module before it is deleted, so it never holds a dangling pointer;
    // m_keep leaves the module in place.
    m_panel->SetModule(nullptr);
    delete module;
}
