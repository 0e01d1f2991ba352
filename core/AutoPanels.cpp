/*
 * Builds the panels a module supplies for itself and switches them on and off without rebuilding
 * them. Each record makes a panel and its wireless parts once, joined by links that it owns. SetOn
 * and Suspend then only plug and unplug those same objects. Loading and saving keep a fixed order
 * of parts, with the later parts depending on the record version.
 */
#include "core/AutoPanels.h"

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "platform/mfc/Archive.h"

namespace {

std::unique_ptr<CLink> MakeLink(CInstCustom* module, CConnectorOut* from, CConnectorIn* to) {
    auto link = std::make_unique<CLink>(module);
    link->SetFrom(from);
    link->SetTo(to);
    return link;
}

// The records' links are not the module's: re-attaching adds them to the
// module's list, so they leave it again at once.
void ReattachOwnLink(CInstCustom* module, CLink* link) {
    link->Reattach();
    module->GetContents().RemoveLink(link);
}

}  // namespace

// ---------------------------------------------------------------------------
// Automatic front panel.

CAutoMGUI::CAutoMGUI(CInstCustom* module, bool) : m_module(module) {
    CSynth* synth = module->GetSynth();
    m_gui = std::make_unique<CInstModuleGui>(CInstModuleGui::kFrontPanelId, synth, module, 0, 0, true);
    m_gui->m_hoverDefault = true;
    m_wirelessIn = std::make_unique<CInstWirelessIn>(kWirelessInputId, synth, module, 0, 0);
    m_wirelessOut = std::make_unique<CInstWirelessOut>(kWirelessOutputId, synth, module, 0, 0);
    // The chain runs from the wireless input through the panel to the wireless output, using the
    // first pin of each part.
    m_linkIn = MakeLink(module, m_wirelessIn->m_outputs[0].get(), m_gui->m_inputs[0].get());
    m_linkOut = MakeLink(module, m_gui->m_outputs[0].get(), m_wirelessOut->m_inputs[0].get());
    m_wirelessOut->SetInputType(0, ConnectorType::View);
    m_wirelessIn->SetOutputType(0, ConnectorType::View);
}

CAutoMGUI::~CAutoMGUI() {
    // A pin deletes the links still attached to it when it goes. Detaching first keeps the parts'
    // pins from deleting links that the record's own pointers also hold.
    m_linkIn->Detach(false);
    m_linkOut->Detach(false);
    m_gui.reset();
    m_wirelessIn.reset();
    m_wirelessOut.reset();
}

void CAutoMGUI::SetOn(bool on) {
    // No plugging is needed when the state already matches, but the suspended mark still goes.
    // SetOn(false) after Suspend therefore turns a pause into a plain off.
    if (on == m_on) {
        m_suspended = false;
        return;
    }
    if (on) {
        m_gui->Replug();
        m_wirelessIn->Replug();
        m_wirelessOut->Replug();
        ReattachOwnLink(m_module, m_linkIn.get());
        ReattachOwnLink(m_module, m_linkOut.get());
    } else {
        m_gui->Unplug();
        m_wirelessIn->Unplug();
        m_wirelessOut->Unplug();
        // The link objects stay owned by the record while detached, which lets a later SetOn(true)
        // reattach them.
        m_linkIn->Detach(true);
        m_linkOut->Detach(true);
    }
    m_on = on;
    m_suspended = false;
}

// Does the same unplugging as SetOn(false) but leaves m_suspended set, which tells a paused panel
// from one turned off. A panel that is already off keeps its mark as it was.
void CAutoMGUI::Suspend() {
    if (!m_on)
        return;
    m_gui->Unplug();
    m_wirelessIn->Unplug();
    m_wirelessOut->Unplug();
    m_linkIn->Detach(true);
    m_linkOut->Detach(true);
    m_on = false;
    m_suspended = true;
}

// Older records hold fewer parts: version 60 has the panel alone, version 80 adds the wireless
// input's order key, and version 101 also has the wireless output. Reading a part that is absent
// would shift everything after it in the archive.
void CAutoMGUI::LoadBin(CArchive& ar, short version) {
    m_gui->LoadBinData(ar, version);
    if (version > 60)
        m_wirelessIn->ReadOrderKey(ar);
    if (version > 100)
        m_wirelessOut->LoadBinData(ar, version);
}

// Writes all three parts in the order LoadBin reads them, so a change here needs a matching
// version test there.
void CAutoMGUI::SaveBin(CArchive& ar) {
    m_gui->SaveBinData(ar);
    ar << m_wirelessIn->m_orderKey;
    m_wirelessOut->SaveBinData(ar);
}

// ---------------------------------------------------------------------------
// Automatic properties panel.

CAutoPGUI::CAutoPGUI(CInstCustom* module, bool) : m_module(module) {
    CSynth* synth = module->GetSynth();
    m_gui = std::make_unique<CInstModuleGui>(CInstModuleGui::kPropertiesPanelId, synth, module, 0, 0, true);
    m_gui->m_hoverDefault = true;
    m_wirelessOut = std::make_unique<CInstWirelessOut>(kWirelessOutputId, synth, module, 0, 0);
    m_wirelessOut->SetLabel("Properties");
    // There is no wireless input on this side, so one link from the panel to the labelled output
    // is enough.
    m_link = MakeLink(module, m_gui->m_outputs[0].get(), m_wirelessOut->m_inputs[0].get());
    m_wirelessOut->SetInputType(0, ConnectorType::View);
}

CAutoPGUI::~CAutoPGUI() {
    // Detached before the parts go, for the same ownership reason as in the front panel.
    m_link->Detach(false);
    m_gui.reset();
    m_wirelessOut.reset();
}

void CAutoPGUI::SetOn(bool on) {
    if (on == m_on) {
        m_suspended = false;
        return;
    }
    if (on) {
        m_gui->Replug();
        m_wirelessOut->Replug();
        ReattachOwnLink(m_module, m_link.get());
    } else {
        m_gui->Unplug();
        m_wirelessOut->Unplug();
        m_link->Detach(true);
    }
    m_on = on;
    m_suspended = false;
}

void CAutoPGUI::Suspend() {
    if (!m_on)
        return;
    m_gui->Unplug();
    m_wirelessOut->Unplug();
    m_link->Detach(true);
    m_on = false;
    m_suspended = true;
}

// A record of version 100 or lower ends after the panel, and the wireless output then keeps its
// constructed state.
void CAutoPGUI::LoadBin(CArchive& ar, short version) {
    m_gui->LoadBinData(ar, version);
    if (version > 100)
        m_wirelessOut->LoadBinData(ar, version);
}

void CAutoPGUI::SaveBin(CArchive& ar) {
    m_gui->SaveBinData(ar);
    m_wirelessOut->SaveBinData(ar);
}
