/*
 * Ties a component to the module that serves as its property editor, and keeps the layout of that
 * module's GUI panels. Giving the panel a module swaps the module's ports for property ports that
 * know this panel; values and triggers then pass between owner and module through the methods
 * here. The layout is a plain list matched to the module's panels and wireless inputs by position,
 * so both must be collected in the same order each time. It can be loaded before a module exists
 * and is applied once one is set.
 */
#include "core/PropertyPanel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiItems.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "core/PropertyPorts.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr const char* kPropertiesName = "Properties";
constexpr size_t kItemBytes = 24;
constexpr size_t kShortItemBytes = 16;
constexpr size_t kKeyBytes = 2;

[[noreturn]] void FailLayout(const CInst* owner, const char* what) {
    const int id = owner ? owner->GetPrimitiveId() : 0;
    throw SchematicLoadError(std::string("Schematic Load: the properties layout of component ") + std::to_string(id) +
                             " " + what);
}

int32_t ReadCount(CArchive& ar, size_t entryBytes, const CInst* owner) {
    int32_t count = 0;
    ar >> count;
    if (count < 0)
        FailLayout(owner, "has a negative count");
    // The product is formed in 64 bits, so a large count cannot wrap past the check. Three entries
    // of 24 bytes need 72 bytes left in the archive; with 71 the load fails before memory is
    // reserved for them.
    if (static_cast<ULONGLONG>(count) * entryBytes > ar.GetBytesLeft())
        FailLayout(owner, "counts more entries than it holds");
    return count;
}

float ReadPosition(CArchive& ar, const CInst* owner) {
    float value = 0.0f;
    ar >> value;
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand a NaN
    // straight through.
    if (!std::isfinite(value))
        FailLayout(owner, "has a position that is not a number");
    return std::clamp(value, -CInstModuleGui::kMaxGridUnits, CInstModuleGui::kMaxGridUnits);
}

float ReadViewSize(CArchive& ar, const CInst* owner) {
    float value = 0.0f;
    ar >> value;
    if (!std::isfinite(value))
        FailLayout(owner, "has a size that is not a number");
    return std::clamp(value, 0.0f, CInstModuleGui::kMaxGridUnits);
}

int32_t ReadOuterSize(CArchive& ar) {
    int32_t value = 0;
    ar >> value;
    return std::clamp(value, 0, static_cast<int32_t>(CInstModuleGui::kMaxGridUnits));
}

// The framed view area of a panel of that outer size, for records that
// stored no view size.
float FramedView(int32_t outer, float border) {
    // The floor matters for tiny panels: an outer size of 3 with a border of 4 gives 0, not -1.
    return std::max(0.0f, static_cast<float>(outer) - border);
}

void MoveOutputLinks(CInst& from, CInst& to) {
    // Works on a copy of the link list, so the loop stays valid while SetFrom attaches the links
    // elsewhere.
    const std::vector<CLink*> links = from.m_outputs[0]->GetLinks();
    for (CLink* link : links)
        link->SetFrom(to.m_outputs[0].get());
}

void MoveInputLinks(CInst& from, CInst& to) {
    const std::vector<CLink*> links = from.m_inputs[0]->GetLinks();
    for (CLink* link : links)
        link->SetTo(to.m_inputs[0].get());
}

// The new port takes the old one's place in the module's port list, beside
// the same module pin; the old one leaves the contents and is deleted.
template <typename NewPort, typename OldPort>
void ReplacePort(CInstCustom& module, OldPort* old, NewPort* port, std::vector<OldPort*>& ports, size_t position) {
    // The caller must have moved the links and copied the pin type and index already, because the
    // old port is gone when this returns. What is copied here is what both port kinds share.
    port->SetParent(&module);
    port->SetLabel(old->GetLabel());
    port->m_text = old->m_text;
    port->m_flags = old->m_flags;
    port->m_createdId = old->m_createdId;
    ports[position] = port;
    std::vector<CInst*>& contents = module.GetContents().m_insts;
    auto found = std::find(contents.begin(), contents.end(), old);
    // Taking over the old slot keeps the order of the contents; a port missing from the contents
    // is appended instead.
    if (found != contents.end())
        *found = port;
    else
        contents.push_back(port);
    module.GetContents().Renumber();
    // By now the port list and the contents slot hold the new port, so neither is left pointing at
    // the deleted one.
    old->SetParent(nullptr);
    delete old;
}

}  // namespace

PropertyPanel::PropertyPanel(CInst* owner, CInstCustom* module) : m_owner(owner) {
    if (module)
        SetModule(module);
}

// The panel owns the module it holds at this point. One released earlier through SetModule with
// null is not deleted here.
PropertyPanel::~PropertyPanel() {
    delete m_module;
}

void PropertyPanel::SetModule(CInstCustom* module) {
    if (!module) {
        // The layout is captured while the module is still reachable, so the next module set can
        // receive it. The module itself is let go without being deleted.
        if (m_module)
            CaptureLayout();
        m_module = nullptr;
        return;
    }
    m_module = module;
    BindModule();
    // A stored layout wins over the module's own positions; with nothing stored, the module's
    // current state becomes the layout.
    if (!m_items.empty() || !m_keys.empty())
        RestoreLayout();
    else
        CaptureLayout();
}

void PropertyPanel::BindModule() {
    CInstCustom& module = *m_module;
    CSynth* synth = module.GetSynth();
    for (size_t i = 0; i < module.m_inputPorts.size(); ++i) {
        CInstAllIn* old = module.m_inputPorts[i];
        // Skipping ports that are already property ports makes a second binding of the same module
        // harmless to them.
        if (!old || old->IsPropertyPort())
            continue;
        auto* port = new CInstAllInProp(old->GetPrimitiveId(), synth, nullptr, old->m_x, old->m_y, this);
        // The type is set before the links move, so they arrive at a pin of the type they had.
        port->m_outputs[0]->SetType(old->m_outputs[0]->GetType());
        port->m_inIndex = old->m_inIndex;
        MoveOutputLinks(*old, *port);
        ReplacePort(module, old, static_cast<CInstAllIn*>(port), module.m_inputPorts, i);
    }
    for (size_t i = 0; i < module.m_outputPorts.size(); ++i) {
        CInstAllOut* old = module.m_outputPorts[i];
        if (!old || old->IsPropertyPort())
            continue;
        auto* port = new CInstAllOutProp(old->GetPrimitiveId(), synth, nullptr, old->m_x, old->m_y, this);
        port->m_inputs[0]->SetType(old->m_inputs[0]->GetType());
        port->m_outIndex = old->m_outIndex;
        MoveInputLinks(*old, *port);
        ReplacePort(module, old, static_cast<CInstAllOut*>(port), module.m_outputPorts, i);
    }
    module.ArrangePorts();
}

void PropertyPanel::SendTrigger(uint32_t id, int input) {
    if (m_module)
        m_module->L2R_TriggerId(id, input);
}

void PropertyPanel::NotifyOwner(uint32_t id) {
    if (m_owner)
        m_owner->OnEditChanged(id, 0);
}

bool PropertyPanel::GetBoolean(uint32_t id) {
    return m_module && m_module->R2L_GetBoolean(id, 0);
}

Gdiplus::ARGB* PropertyPanel::GetColor(uint32_t id) {
    return m_module ? m_module->R2L_GetColor(id, 0, 0) : nullptr;
}

float PropertyPanel::GetFloat(uint32_t id) {
    return m_module ? m_module->R2L_GetFloat(id, 0) : 0.0f;
}

int32_t PropertyPanel::GetInt(uint32_t id) {
    return m_module ? m_module->R2L_GetInt(id, 0) : 0;
}

CString PropertyPanel::GetString(uint32_t id) {
    return m_module ? m_module->R2L_GetString(id, 0) : CString();
}

bool PropertyPanel::GetOwnerBoolean(uint32_t id) {
    return m_owner && !m_owner->m_outputs.empty() && m_owner->m_outputs[0]->GetBoolean(id);
}

Gdiplus::ARGB* PropertyPanel::GetOwnerColor(uint32_t id) {
    if (!m_owner || m_owner->m_outputs.empty())
        return nullptr;
    return m_owner->m_outputs[0]->GetColor(id, 0);
}

float PropertyPanel::GetOwnerFloat(uint32_t id) {
    if (!m_owner || m_owner->m_outputs.empty())
        return 0.0f;
    return m_owner->m_outputs[0]->GetFloat(id);
}

int32_t PropertyPanel::GetOwnerInt(uint32_t id) {
    if (!m_owner || m_owner->m_outputs.empty())
        return 0;
    return m_owner->m_outputs[0]->GetInt(id);
}

CString PropertyPanel::GetOwnerString(uint32_t id, int portIndex) {
    // Port 0 is read through the owner's first output pin, like the other owner getters; other
    // indexes go straight to the owner's own string operation. No owner, or no output for port 0,
    // gives an empty string.
    if (!m_owner)
        return {};
    if (portIndex != 0)
        return m_owner->R2L_GetString(id, portIndex);
    if (m_owner->m_outputs.empty())
        return {};
    return m_owner->m_outputs[0]->GetString(id);
}

CString PropertyPanel::GetOwnerLabel() const {
    return m_owner ? m_owner->GetLabel() : CString();
}

void PropertyPanel::CollectGuiItems(std::vector<CInstModuleGui*>& panels, std::vector<CInstWirelessIn*>& inputs) {
    panels.clear();
    inputs.clear();
    if (!m_module)
        return;
    // A temporary wireless output stands in as the asker: it is linked to the module's matching
    // wireless inputs and then queried for their GUI items. It has no parent, so it never joins
    // the module's contents.
    CInstWirelessOut probe(kWirelessOutputId, m_module->GetSynth(), nullptr, 0, 0);
    probe.SetLabel(kPropertiesName);
    probe.SetInputType(0, ConnectorType::View);
    CInstCustom::CollectWirelessIns(m_module, &probe);
    std::vector<GuiItemRef*> items;
    const uint32_t id = m_owner ? m_owner->NewTriggerId() : m_module->NewTriggerId();
    probe.L2R_GetGuiItems(id, items, 0);
    for (GuiItemRef* item : items) {
        // Items without a panel are dropped, so layout positions count panels alone.
        if (item && item->m_panel)
            panels.push_back(item->m_panel);
    }
    // The inputs are read from the probe's links, so this has to precede UnlinkAll, which in turn
    // must run before the probe goes out of scope.
    probe.AppendWirelessIns(inputs);
    probe.UnlinkAll();
}

void PropertyPanel::ClearLayout() {
    m_items.clear();
    m_keys.clear();
}

void PropertyPanel::CaptureLayout() {
    ClearLayout();
    // Without a module the stored layout ends up empty, which is why callers holding a layout to
    // keep check for a module first.
    if (!m_module)
        return;
    std::vector<CInstModuleGui*> panels;
    std::vector<CInstWirelessIn*> inputs;
    CollectGuiItems(panels, inputs);
    for (CInstModuleGui* panel : panels) {
        // Outer sizes are cut to whole units, so a box width of 120.7 is kept as 120; the view
        // size is taken as the panel reports it.
        m_items.push_back({panel->m_positionX, panel->m_positionY, static_cast<int32_t>(panel->m_boxWidth),
                           static_cast<int32_t>(panel->m_boxHeight), panel->GetPanelWidth(),
                           panel->GetPanelHeight()});
    }
    for (CInstWirelessIn* input : inputs)
        m_keys.push_back(input->m_orderKey);
}

void PropertyPanel::RestoreLayout() {
    if (!m_module)
        return;
    std::vector<CInstModuleGui*> panels;
    std::vector<CInstWirelessIn*> inputs;
    CollectGuiItems(panels, inputs);
    // Stops at the shorter list: three stored items and two panels set two panels, and surplus
    // panels keep their own placement.
    for (size_t i = 0; i < m_items.size() && i < panels.size(); ++i) {
        const LayoutItem& item = m_items[i];
        CInstModuleGui& panel = *panels[i];
        panel.m_positionX = item.x;
        panel.m_positionY = item.y;
        panel.m_boxWidth = static_cast<float>(item.outerWidth);
        panel.m_boxHeight = static_cast<float>(item.outerHeight);
        // The layout holds no view origin, so the panel's present one is kept and just the size is
        // replaced.
        const PanelRect view = panel.m_inner;
        panel.SetInnerRect({view.x, view.y, item.viewWidth, item.viewHeight}, true);
        if (CInstCustom* module = panel.GetParent())
            module->UpdateGuiLayout();
    }
    for (size_t i = 0; i < m_keys.size() && i < inputs.size(); ++i)
        inputs[i]->m_orderKey = m_keys[i];
}

void PropertyPanel::LoadBin(CArchive& ar, short version) {
    // The old layout goes first and new values are gathered in locals, so a load that throws
    // leaves an empty layout, never a half-read one.
    ClearLayout();
    const bool button = m_owner && m_owner->GetPrimitiveId() == kButtonTriggerId;
    std::vector<LayoutItem> items;
    std::vector<int16_t> keys;
    if (version >= kLayoutVersion) {
        const bool sixValues = version >= kViewSizeVersion;
        const size_t itemBytes = sixValues ? kItemBytes : kShortItemBytes;
        // Records from before kCountsVersion carry no count: a button trigger has one entry, other
        // owners two. The keys below follow the same rule.
        const int32_t count = version >= kCountsVersion ? ReadCount(ar, itemBytes, m_owner) : (button ? 1 : 2);
        items.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            LayoutItem item;
            item.x = ReadPosition(ar, m_owner);
            item.y = ReadPosition(ar, m_owner);
            item.outerWidth = ReadOuterSize(ar);
            item.outerHeight = ReadOuterSize(ar);
            if (sixValues) {
                item.viewWidth = ReadViewSize(ar, m_owner);
                item.viewHeight = ReadViewSize(ar, m_owner);
            } else {
                // Short records hold four values of 4 bytes, without a view size. It is derived
                // from the outer size: 100 by 50 gives a view of 96 by 48.
                item.viewWidth = FramedView(item.outerWidth, 4.0f);
                item.viewHeight = FramedView(item.outerHeight, 2.0f);
            }
            items.push_back(item);
        }
    }
    if (version >= kKeysVersion) {
        const int32_t count = version >= kCountsVersion ? ReadCount(ar, kKeyBytes, m_owner) : (button ? 1 : 2);
        keys.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            int16_t key = 0;
            ar >> key;
            keys.push_back(key);
        }
    }
    m_items = std::move(items);
    m_keys = std::move(keys);
    // With no module yet, the values wait in the lists until SetModule applies them.
    if (m_module)
        RestoreLayout();
}

void PropertyPanel::SaveBin(CArchive& ar) {
    // Refreshes the lists from the live module; without one, the layout loaded or captured earlier
    // is written unchanged.
    if (m_module)
        CaptureLayout();
    // Writes the fullest form LoadBin reads: a count, six values per item, then a count and the
    // keys. Two items and two keys take 4 + 48 + 4 + 4 = 60 bytes.
    ar << static_cast<int32_t>(m_items.size());
    for (const LayoutItem& item : m_items)
        ar << item.x << item.y << item.outerWidth << item.outerHeight << item.viewWidth << item.viewHeight;
    ar << static_cast<int32_t>(m_keys.size());
    for (int16_t key : m_keys)
        ar << key;
}
