// Links and wireless partners through component handles.
#include <algorithm>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "core/WirelessSearch.h"
#include "editor/InstHandle.h"
#include "editor/LinkHandle.h"

namespace {

// Link orders are stored in one byte, so this is the highest place that can be recorded.
constexpr int kLargestOrder = 255;
constexpr int kPropertiesType = 7;

// Position 12 stays 12 and 300 becomes 255; a bare cast would wrap 300 to 44. Places from 255 up
// share one value. Callers pass only positions of 0 or more.
uint8_t OrderByte(int position) {
    return static_cast<uint8_t>(std::min(position, kLargestOrder));
}

}  // namespace

// Joins a global output index of this component to an input index of the target. The link goes
// into the module that holds this component, so a component without a parent gets null. A position
// of -1 records no order for that end.
CLink* CInstHandle::CreateLink(int output, const CInstHandle& target, int input, bool notify, int startPosition,
                               int endPosition) const {
    if (!IsOutputIndex(output) || !target.IsInputIndex(input) || !m_inst->GetParent())
        return nullptr;
    CConnectorOut* from = m_inst->m_outputs[output - GetInputCount()].get();
    CConnectorIn* to = target.m_inst->m_inputs[input].get();
    auto* link = new CLink(m_inst->GetParent());
    link->m_source = from;
    link->m_target = to;
    // A link given its places records them and its pins sort their lists by them.
    if (startPosition >= 0)
        link->m_sourceOrder = OrderByte(startPosition);
    from->AddLink(link, false, startPosition >= 0);
    if (endPosition >= 0)
        link->m_targetOrder = OrderByte(endPosition);
    to->AddLink(link, false, endPosition >= 0);
    m_inst->GetParent()->GetContents().AddLink(link);
    // With notify false neither pin is told about the link, which leaves that to the caller.
    if (notify) {
        to->NotifyLinksChanged();
        from->NotifyLinksChanged();
        to->NotifyLinksChanged();
    }
    return link;
}

// Matches on the connector object, not on its index. If the same two pins are linked more than
// once, the first link in the input's list is returned.
CLink* CInstHandle::FindLinkFrom(int input, const CInstHandle& source, int output) const {
    if (!IsInputIndex(input) || !source.IsOutputIndex(output))
        return nullptr;
    const CConnectorOut* from = source.m_inst->m_outputs[output - source.GetInputCount()].get();
    for (CLink* link : m_inst->m_inputs[input]->m_links) {
        if (link->m_source == from)
            return link;
    }
    return nullptr;
}

int CInstHandle::FindLinkPosFrom(int input, const CInstHandle& source, int output) const {
    CLink* link = FindLinkFrom(input, source, output);
    if (!link)
        return -1;
    const std::vector<CLink*>& links = m_inst->m_inputs[input]->m_links;
    // The search cannot miss, because FindLinkFrom took the link from this same list.
    return static_cast<int>(std::find(links.begin(), links.end(), link) - links.begin());
}

CLink* CInstHandle::DetachLinkFrom(int input, const CInstHandle& source, int output) const {
    CLink* link = FindLinkFrom(input, source, output);
    if (link)
        link->Detach(true);
    return link;
}

// Acts on the link at the back of the input's list, the same one GetLastLink reports. Null means
// the input had none and nothing changed.
CLink* CInstHandle::DetachLastLink(int input) const {
    CLink* link = GetLastLink(input).Get();
    if (link)
        link->Detach(true);
    return link;
}

CLinkHandle CInstHandle::GetLastLink(int input) const {
    if (!IsInputIndex(input) || m_inst->m_inputs[input]->m_links.empty())
        return {};
    return CLinkHandle(m_inst->m_inputs[input]->m_links.back());
}

// Moves the target end of the input's last link to another input and keeps its source. Every
// refusal comes before the first change, so false means the link is untouched. Another input of
// the same component is allowed; the same pin is not.
bool CInstHandle::MoveLinkEnd(int input, const CInstHandle& target, int targetInput) const {
    if ((target == *this && input == targetInput) || !target.IsInputIndex(targetInput) ||
        !target.m_inst->GetParent())
        return false;
    CLink* link = GetLastLink(input).Get();
    if (!link)
        return false;
    CConnectorIn* from = m_inst->m_inputs[input].get();
    CConnectorIn* to = target.m_inst->m_inputs[targetInput].get();
    // The link leaves the old module's list while m_parent still names that module, since the
    // field is overwritten further down.
    if (link->m_parent)
        link->m_parent->GetContents().RemoveLink(link);
    from->RemoveLink(link);
    link->m_target = to;
    to->AddLink(link, false, false);
    // The link belongs to the module whose list holds it.
    link->m_parent = target.m_inst->GetParent();
    link->m_parent->GetContents().AddLink(link);
    // The pins are notified only after both pin lists, the target and the module list agree. The
    // source is told as well, as its link now leads elsewhere.
    from->NotifyLinksChanged();
    to->NotifyLinksChanged();
    if (link->m_source)
        link->m_source->NotifyLinksChanged();
    return true;
}

bool CInstHandle::MoveLinkOnInput(int input, int from, int to) const {
    if (!IsInputIndex(input))
        return false;
    CConnectorIn* pin = m_inst->m_inputs[input].get();
    // The pin decides whether the two places are valid; a refused move sends no notification.
    if (!pin->MoveLink(from, to))
        return false;
    pin->NotifyLinksChanged();
    return true;
}

// Returns a copy of the pins' lists, inputs first, so a caller may detach links while walking the
// result. A link from the component to itself is listed once when both sides are asked for, and
// still appears when only outputs are.
std::vector<CLink*> CInstHandle::GetLinks(bool inputs, bool outputs) const {
    std::vector<CLink*> links;
    if (!m_inst)
        return links;
    if (inputs) {
        for (const auto& pin : m_inst->m_inputs)
            links.insert(links.end(), pin->m_links.begin(), pin->m_links.end());
    }
    if (outputs) {
        for (const auto& pin : m_inst->m_outputs) {
            for (CLink* link : pin->m_links) {
                // Taken already from its input.
                if (inputs && link->m_target && link->m_target->GetOwner() == m_inst)
                    continue;
                links.push_back(link);
            }
        }
    }
    return links;
}

// ---------------------------------------------------------------------------
// Wireless partners.

namespace {

// A wireless input yields the outputs that feed it, a wireless output the inputs it feeds,
// anything else an empty list. The list is built anew on each call, and its order sets the steps
// of the partner walk. The component must not be null.
std::vector<CInst*> WirelessPartners(CInst* component) {
    std::vector<CInst*> partners;
    if (component->IsWirelessInput()) {
        std::vector<CInstWirelessOut*> sources;
        static_cast<CInstWirelessIn*>(component)->AppendWirelessOuts(sources);
        partners.assign(sources.begin(), sources.end());
    } else if (component->IsWirelessOutput()) {
        std::vector<CInstWirelessIn*> targets;
        static_cast<CInstWirelessOut*>(component)->AppendWirelessIns(targets);
        partners.assign(targets.begin(), targets.end());
    }
    return partners;
}

}  // namespace

// The component itself is one stop of the cycle: with partners A and B the walk goes from it to A,
// then B, then back to it. Without partners it answers itself. A `current` that is no longer a
// partner gives an empty handle, so a walk should start from the component.
CInstHandle CInstHandle::NextWirelessPartner(const CInstHandle& current) const {
    if (!IsWireless())
        return {};
    const std::vector<CInst*> partners = WirelessPartners(m_inst);
    if (partners.empty())
        return *this;
    if (current == *this)
        return CInstHandle(partners.front());
    const auto found = std::find(partners.begin(), partners.end(), current.m_inst);
    if (found == partners.end())
        return {};
    return found + 1 == partners.end() ? *this : CInstHandle(*(found + 1));
}

// The same cycle backwards: from the component to B, then A, then back to it.
CInstHandle CInstHandle::PreviousWirelessPartner(const CInstHandle& current) const {
    if (!IsWireless())
        return {};
    const std::vector<CInst*> partners = WirelessPartners(m_inst);
    if (partners.empty())
        return *this;
    if (current == *this)
        return CInstHandle(partners.back());
    const auto found = std::find(partners.begin(), partners.end(), current.m_inst);
    if (found == partners.end())
        return {};
    return found == partners.begin() ? *this : CInstHandle(*(found - 1));
}

// The component counts as 0 and its partners from 1, so with partners A, B and C the answer for B
// is 2 and count is 3. The component is not part of count. For a stranger the result is -1, but
// count and isInput are still filled in.
int CInstHandle::GetWirelessPartnerIndex(const CInstHandle& other, int& count, bool& isInput) const {
    count = 0;
    isInput = false;
    if (!IsWireless())
        return -1;
    const std::vector<CInst*> partners = WirelessPartners(m_inst);
    count = static_cast<int>(partners.size());
    isInput = m_inst->IsWirelessInput();
    if (other == *this)
        return 0;
    const auto found = std::find(partners.begin(), partners.end(), other.m_inst);
    return found == partners.end() ? -1 : static_cast<int>(found - partners.begin()) + 1;
}

// ---------------------------------------------------------------------------
// Wireless relinking.

void CInstHandle::RelinkWireless(int previousType) const {
    if (m_inst && m_inst->GetParent())
        m_inst->GetParent()->RelinkWireless(m_inst, previousType, m_inst->GetLabel());
}

void CInstHandle::RelinkWirelessAfterTypeChange() const {
    if (!m_inst || !m_inst->IsInModule())
        return;
    CConnectorBase* first = GetPin(0);
    if (!first)
        first = GetPin(GetInputCount());
    // An unchanged type is reported as 0, as is a component without pins. Going from type 3 to 5
    // passes 3, while 5 to 5 passes 0.
    int previous = first ? first->GetPreviousType() : 0;
    if (first && previous == first->GetType())
        previous = 0;
    RelinkWireless(previous);
}

void CInstHandle::RelinkWirelessAfterRename(const CString& oldName) const {
    if (m_inst && m_inst->GetParent())
        m_inst->GetParent()->RelinkWireless(m_inst, GetPinType(0), oldName);
}

// Sends a trigger with a new id out of the first output, so whatever is linked there runs again.
// Without links nothing is sent and no id is used up.
void CInstHandle::RetriggerWirelessInput() const {
    if (!m_inst || !m_inst->IsWirelessInput() || m_inst->m_outputs.empty())
        return;
    CConnectorOut* output = m_inst->m_outputs[0].get();
    if (!output->m_links.empty())
        output->SendTrigger(m_inst->NewTriggerId());
}

// The counterpart for a wireless output: the new id is handed to the component itself instead of
// being sent from a connector, and only if its first input is linked.
void CInstHandle::RetriggerWirelessOutput() const {
    if (!m_inst || !m_inst->IsWirelessOutput() || m_inst->m_inputs.empty())
        return;
    if (!m_inst->m_inputs[0]->m_links.empty())
        m_inst->L2R_TriggerId(m_inst->NewTriggerId(), 0);
}

namespace {

// Finds the outputs by type and the fixed name together, so the same name with another type does
// not match. The module must not be null.
std::vector<CInstWirelessOut*> PropertiesOutputsInScope(CInstCustom* module) {
    std::vector<CInstWirelessOut*> found;
    FindWirelessOutsByKey(module, kPropertiesType, CString("Properties"), found);
    return found;
}

}  // namespace

void CInstHandle::UnlinkPropertiesWireless() const {
    if (!IsModule())
        return;
    for (CInstWirelessOut* output : PropertiesOutputsInScope(static_cast<CInstCustom*>(m_inst)))
        output->UnlinkAll();
}

// Searches again instead of reusing what UnlinkPropertiesWireless found, so outputs added or
// removed between the two calls are accounted for.
void CInstHandle::RelinkPropertiesWireless() const {
    if (!IsModule())
        return;
    for (CInstWirelessOut* output : PropertiesOutputsInScope(static_cast<CInstCustom*>(m_inst)))
        output->Relink();
}
