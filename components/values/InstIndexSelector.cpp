/*
 * Splits a comma-separated text into options, keeps one selected and gives its index and text on
 * two outputs. RereadOptions brings the selection into line with the inputs and leaves in
 * m_changed whether L2R_TriggerId has anything to send on. A choice can also come through
 * SelectOption or from the editor module in the properties panel, by way of OnEditChanged. The
 * panel is created on demand, kept when hidden, and told of changes by triggers.
 */
#include "components/values/InstIndexSelector.h"

#include <algorithm>

#include "components/generic/InstProperty.h"
#include "core/SymbolSwitches.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "base/StringHelpers.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"

namespace {

enum IndexSelectorPin { kOptionsPin = 0,
                        kSortPin = 1,
                        kSelectByTextPin = 2 };
enum OutputPin { kIndexPin = 0,
                 kTextPin = 1 };
// Asked by the properties panel's module: the options joined by commas.
constexpr int kJoinedOptionsPin = 3;
constexpr int kPanelRefreshInput = 0;
constexpr int kPanelOptionsInput = 3;

}  // namespace

CInstIndexSelector::CInstIndexSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstOptionSelector(id, synth, parent, x, y) {
    m_outlineColour = 0xFF80C080;
    m_fillColour = 0xFF004000;
    m_showRoute = false;
    m_textIndent = 0.5f;
    RereadOptions();
    QueueInitAfterLoad();
}

CInstIndexSelector::~CInstIndexSelector() = default;

// ---------------------------------------------------------------------------
// Options.

void CInstIndexSelector::RereadOptions() {
    const CString text = m_inputs[kOptionsPin]->GetString(NewTriggerId());
    m_changed = text != m_optionsText;
    if (m_changed) {
        m_options.clear();
        SplitString(text, m_options, ",", true, true);
        if (m_inputs[kSortPin]->GetBoolean(NewTriggerId())) {
            // Sorted before an index is chosen, so indexes count in sorted order: "pear,apple"
            // makes apple 0 and pear 1.
            std::stable_sort(m_options.begin(), m_options.end(),
                             [](const CString& a, const CString& b) { return a.View() < b.View(); });
            m_optionsText = text;
        }
    }
    // The selection is kept by position, not by text: index 2 stays 2 while there are at least
    // three options, falls back to 0 with fewer, and becomes -1 when the list is empty.
    const int old = GetSelectedIndex();
    if (m_options.empty())
        SetOptionSelected(-1);
    else if (old >= GetOptionCount() || old < 0)
        SetOptionSelected(0);
    if (m_inputs[kSelectByTextPin]->GetLinkCount() > 0) {
        const CString name = m_inputs[kSelectByTextPin]->GetString(NewTriggerId());
        const int selected = GetSelectedIndex();
        // Protects a choice among equal texts: with "a,b,a" and index 2 selected, the name "a"
        // keeps 2, where the search below would go back to 0.
        const bool keeps = selected >= 0 && selected < GetOptionCount() && m_options[selected] == name;
        // An empty or unknown name leaves the selection as it is.
        if (!name.IsEmpty() && !keeps) {
            const auto match = std::find(m_options.begin(), m_options.end(), name);
            if (match != m_options.end())
                SetOptionSelected(static_cast<int>(match - m_options.begin()));
        }
    }
    // A new name can move the selection while the options stay the same; that must count as a
    // change too.
    m_changed = m_changed || GetSelectedIndex() != old;
}

void CInstIndexSelector::L2R_TriggerId(uint32_t id, int pin) {
    RereadOptions();
    if (!m_changed)
        return;
    m_changed = false;
    if (CSynth* engine = GetSynth()) {
        if ((pin == kSortPin || pin == kSelectByTextPin) && engine->m_viewedModule == m_parent)
            engine->RedrawSchematic(this, false, nullptr, false, false);
        if (IsNewTriggerId(id, m_lastTriggerId)) {
            m_outputs[kIndexPin]->SendTrigger(id);
            m_outputs[kTextPin]->SendTrigger(id);
        }
    }
    if (m_panelShown && m_panel) {
        m_panel->SendTrigger(id, kPanelOptionsInput);
        m_panel->SendTrigger(id, kPanelRefreshInput);
    }
}

// The notify flag governs only the output triggers; a visible panel is refreshed either way. It
// gets no options trigger, since the list itself has not changed. One id serves all the sends, so
// they belong to the same event.
void CInstIndexSelector::SelectOption(int index, bool notify) {
    CInstOptionSelector::SelectOption(index, notify);
    const uint32_t id = NewTriggerId();
    if (notify) {
        m_outputs[kIndexPin]->SendTrigger(id);
        m_outputs[kTextPin]->SendTrigger(id);
    }
    if (m_panelShown && m_panel)
        m_panel->SendTrigger(id, kPanelRefreshInput);
}

// A request to deselect is ignored, so the current option stays selected.
void CInstIndexSelector::DeselectOption(int) {}

int CInstIndexSelector::GetMinHeight() {
    // Leaves two units per input plus three: three inputs need at least 2 * 3 + 3 = 9.
    return std::max(CInstOptionSelector::GetMinHeight(), 2 * GetInputCount() + 3);
}

int32_t CInstIndexSelector::R2L_GetInt(uint32_t, int pin) {
    if (pin != kIndexPin)
        return 0;
    // No selection (-1) reads as 0, the same as the first option; the text output is empty in that
    // case.
    return std::max(GetSelectedIndex(), 0);
}

CString CInstIndexSelector::R2L_GetString(uint32_t, int pin) {
    if (pin == kTextPin) {
        const int selected = GetSelectedIndex();
        return selected >= 0 && selected < GetOptionCount() ? m_options[selected] : CString();
    }
    if (pin == kJoinedOptionsPin && m_panelShown && !m_options.empty()) {
        CString joined = m_options.front();
        for (size_t i = 1; i < m_options.size(); ++i)
            joined += "," + m_options[i];
        return joined;
    }
    return CString();
}

// ---------------------------------------------------------------------------
// Properties panel.

void CInstIndexSelector::CreatePanel() {
    m_panel = std::make_unique<PropertyPanel>(this, nullptr);
}

void CInstIndexSelector::CreateEditor() {
    if (!m_panel || m_panel->m_module != nullptr)
        return;
    // Owned here while the resource loads, then handed to the panel as a raw pointer, which
    // DestroyEditor later deletes.
    auto module = std::make_unique<CInstCustom>(1, GetSynth(), nullptr, 0, 0);
    module->LoadFromResource(kEditorResource);
    m_panel->SetModule(module.release());
}

// Nothing while an index path refers into the editor (the keep flag).
void CInstIndexSelector::DestroyEditor() {
    if (!m_panel || !m_panel->m_module || m_panel->m_keep)
        return;
    CInstCustom* module = m_panel->m_module;
    // Detached before the delete, so that the panel does not keep a pointer to a dead module.
    m_panel->SetModule(nullptr);
    delete module;
}

void CInstIndexSelector::RefreshPanel() {
    // Needs an existing panel; the callers check or create it first.
    m_panel->SendTrigger(NewTriggerId(), kPanelOptionsInput);
    m_panel->SendTrigger(NewTriggerId(), kPanelRefreshInput);
}

void CInstIndexSelector::ToggleEdit() {
    if (m_panelShown) {
        // Hiding keeps the panel and its editor, so the next showing reuses them.
        UnregisterFromModule();
    } else {
        if (!m_panel)
            CreatePanel();
        if (m_panel->m_module == nullptr)
            CreateEditor();
        RegisterWithModule();
    }
    // Flipped before the refresh: R2L_GetString gives the joined options only while m_panelShown
    // is set, so an earlier refresh would make the editor read an empty list.
    m_panelShown = !m_panelShown;
    if (m_panelShown)
        RefreshPanel();
    RefreshPropertyLinks();
}

void CInstIndexSelector::SetData(CStateData*) {
    if (m_panelShown && m_panel)
        RefreshPanel();
}

void CInstIndexSelector::NotifyEditor() {
    if (m_panelShown && m_panel && GetSynth() != nullptr)
        RefreshPanel();
}

void CInstIndexSelector::OnEditChanged(uint32_t id, uint8_t) {
    if (!m_panel)
        return;
    // The editor module's value is not checked against the options.
    const int32_t index = m_panel->GetInt(id);
    if (index < 0 || index >= GetOptionCount())
        return;
    // The outputs are triggered but the panel is not, as the value has just come from it.
    SetOptionSelected(index);
    m_outputs[kIndexPin]->SendTrigger(id);
    m_outputs[kTextPin]->SendTrigger(id);
    CSynth* engine = GetSynth();
    if (engine != nullptr && engine->m_viewedModule == m_parent)
        RedrawOptions();
}

void CInstIndexSelector::RefreshPropertyLinks() {
    if (!m_panel || m_panel->m_module == nullptr || m_parent == nullptr)
        return;
    CInstProperty::RelinkPropertiesOutputs(*this);
}

void CInstIndexSelector::OnUnplug() {
    CInstOptionSelector::OnUnplug();
    if (GetSynth() != nullptr)
        RefreshPropertyLinks();
}

void CInstIndexSelector::OnReplug() {
    CInstOptionSelector::OnReplug();
    if (GetSynth() != nullptr)
        RefreshPropertyLinks();
}

// The unplug of CInst runs OnUnplug (and the replug OnReplug).
void CInstIndexSelector::Unplug() {
    CInstOptionSelector::Unplug();
    if (m_panel && m_panel->m_module != nullptr)
        UnregisterFromModule();
}

void CInstIndexSelector::Replug() {
    CInstOptionSelector::Replug();
    if (m_panel && m_panel->m_module != nullptr)
        RegisterWithModule();
}

void CInstIndexSelector::OnInit() {
    // The constructor queued this for after the load; links made since then can now supply the
    // options and the name.
    RereadOptions();
}

void CInstIndexSelector::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    CInstOptionSelector::Draw(graphics, x, y, zoom);
    if (!m_panelShown)
        return;
    // Flush with the right edge and centred on the bottom one: the 2.5 units of height lie half
    // above and half below it, all scaled by the zoom.
    const Gdiplus::RectF box{(x + m_width - 2.8f) * zoom, (y + static_cast<float>(GetMinHeight()) - 1.25f) * zoom,
                             2.8f * zoom, 2.5f * zoom};
    CInstProperty::DrawPropertiesBadge(graphics, box, zoom, SymbolShadowSwitch.load(std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------
// Stored data.

void CInstIndexSelector::SaveBinData(CArchive& ar) {
    CInstOptionSelector::SaveBinData(ar);
    // Two flag bytes, shown and panel present, come before the panel's own data, which is written
    // only if there is a panel. LoadBinData must read in the same order, or everything after it in
    // the archive shifts.
    ar << static_cast<uint8_t>(m_panelShown ? 1 : 0) << static_cast<uint8_t>(m_panel ? 1 : 0);
    if (m_panel)
        m_panel->SaveBin(ar);
}

void CInstIndexSelector::LoadBinData(CArchive& ar, short version) {
    CInstOptionSelector::LoadBinData(ar, version);
    uint8_t shown = 0;
    uint8_t hasPanel = 0;
    ar >> shown >> hasPanel;
    m_panelShown = shown != 0;
    if (hasPanel == 0)
        return;
    // The panel has to exist before it can read its data, even if it was saved hidden.
    CreatePanel();
    m_panel->LoadBin(ar, version);
    RegisterWithModule();
}
