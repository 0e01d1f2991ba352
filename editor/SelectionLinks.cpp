/*
 * Sorts the links around a selection by whether the owner at each end is a member, copies a
 * selection together with its inner wiring, and finds the wireless inputs a selection feeds. The
 * link queries all start from GetLinksOfSet, which gives each link once, and then filter that
 * list. Nothing is kept between calls. The link lists hold plain pointers to links owned
 * elsewhere, so they are good only as long as those links exist.
 */
#include "editor/SelectionLinks.h"

#include <algorithm>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "editor/LinkHandle.h"

namespace {

bool Contains(const std::vector<CLink*>& links, const CLink* link) {
    return std::find(links.begin(), links.end(), link) != links.end();
}

// A missing pin counts as outside the selection, so a link without a source is listed as incoming
// and one without a target as outgoing.
bool IsMember(CConnectorBase* pin, const std::vector<CInstHandle>& selection) {
    return pin && IndexOfHandle(CInstHandle(pin->GetOwner()), selection) >= 0;
}

template <typename Keep>
std::vector<CLink*> LinksWhere(const std::vector<CInstHandle>& selection, Keep keep) {
    std::vector<CLink*> links;
    for (CLink* link : GetLinksOfSet(selection)) {
        if (keep(*link))
            links.push_back(link);
    }
    return links;
}

// The links of `set`, each outside pin's links together in that pin's order.
template <typename OutsidePin>
std::vector<CLink*> GroupedByPin(const std::vector<CLink*>& set, OutsidePin outsidePin) {
    std::vector<CLink*> grouped;
    for (CLink* link : set) {
        // Already added together with an earlier link of the same pin.
        if (Contains(grouped, link))
            continue;
        CConnectorBase* pin = outsidePin(*link);
        // Without a pin there is nothing to group by, so the link stands alone at its own place.
        if (!pin) {
            grouped.push_back(link);
            continue;
        }
        // Walks all links of the pin but takes only those in the set. For a set a, b, c where a
        // and c share a pin that lists c before a, the result is c, a, b.
        for (CLink* sibling : pin->GetLinks()) {
            if (Contains(set, sibling) && !Contains(grouped, sibling))
                grouped.push_back(sibling);
        }
    }
    return grouped;
}

}  // namespace

// Gives the position of the first match, or -1. DuplicateSelection uses the position as an index
// into a second list that runs in step with the selection.
int IndexOfHandle(const CInstHandle& handle, const std::vector<CInstHandle>& selection) {
    const auto found = std::find(selection.begin(), selection.end(), handle);
    return found == selection.end() ? -1 : static_cast<int>(found - selection.begin());
}

// A link between two members turns up at both of them. Without the test it would be listed twice,
// and DuplicateSelection would copy it twice.
std::vector<CLink*> GetLinksOfSet(const std::vector<CInstHandle>& selection) {
    std::vector<CLink*> links;
    for (const CInstHandle& member : selection) {
        for (CLink* link : member.GetLinks(true, true)) {
            if (!Contains(links, link))
                links.push_back(link);
        }
    }
    return links;
}

std::vector<CLink*> GetInternalLinks(const std::vector<CInstHandle>& selection) {
    return LinksWhere(selection, [&](CLink& link) {
        return IsMember(link.m_source, selection) && IsMember(link.m_target, selection);
    });
}

// The source test is enough: the list holds only links that touch a member, so a link from outside
// must end inside.
std::vector<CLink*> GetIncomingLinks(const std::vector<CInstHandle>& selection) {
    return LinksWhere(selection, [&](CLink& link) { return !IsMember(link.m_source, selection); });
}

std::vector<CLink*> GetOutgoingLinks(const std::vector<CInstHandle>& selection) {
    return LinksWhere(selection, [&](CLink& link) { return !IsMember(link.m_target, selection); });
}

// Incoming links all come before outgoing ones. Grouping goes by the pin outside the selection,
// which is the source of an incoming link and the target of an outgoing one. It changes the order
// only, not which links are listed.
std::vector<CLink*> GetBoundaryLinks(const std::vector<CInstHandle>& selection, bool grouped) {
    std::vector<CLink*> incoming = GetIncomingLinks(selection);
    std::vector<CLink*> outgoing = GetOutgoingLinks(selection);
    if (grouped) {
        incoming = GroupedByPin(incoming, [](CLink& link) -> CConnectorBase* { return link.m_source; });
        outgoing = GroupedByPin(outgoing, [](CLink& link) -> CConnectorBase* { return link.m_target; });
    }
    incoming.insert(incoming.end(), outgoing.begin(), outgoing.end());
    return incoming;
}

// Each copy stays paired with the member it was made from, so that a member
// that cannot be copied takes no link of the others with it.
std::vector<CInstHandle> DuplicateSelection(const std::vector<CInstHandle>& selection, const CInstHandle& target) {
    std::vector<CInstHandle> copyOf;
    copyOf.reserve(selection.size());
    // Every member is copied before any link is made, since a link can join any two of them. A
    // failed copy stays in the list as an empty handle to keep the positions in step.
    for (const CInstHandle& member : selection)
        copyOf.push_back(member.DuplicateInto(target));
    for (CLink* link : GetInternalLinks(selection)) {
        const CLinkHandle original(link);
        // GetInternalLinks lets through only links with both ends in the selection, so the
        // positions are used without a test for -1. In a selection A, B, C a link from A to C
        // gives 0 and 2 and joins the copies at those places.
        const int a = IndexOfHandle(original.GetStartHandle(), selection);
        const int b = IndexOfHandle(original.GetEndHandle(), selection);
        const CInstHandle& from = copyOf[static_cast<size_t>(a)];
        const CInstHandle& to = copyOf[static_cast<size_t>(b)];
        if (from.IsEmpty() || to.IsEmpty())
            continue;
        CLinkHandle copy(from.CreateLink(original.GetStartPin(), to, original.GetEndPin(), true,
                                         original.GetStartPosition(), original.GetEndPosition()));
        if (copy.IsEmpty())
            continue;
        // Read and written at the same zoom of 1, so the bends carry over unscaled whatever the
        // view shows.
        std::vector<Gdiplus::PointF> bends = original.GetBendPoints(1.0f);
        if (!bends.empty())
            copy.SetBendPoints(bends, 1.0f);
        // This is a toggle and not a setter, so it relies on a newly made link not being straight
        // yet.
        if (original.IsStraight())
            copy.ToggleStraight();
    }
    // Failed copies drop out only now. The returned list can be shorter than the selection, so its
    // positions need not match it.
    std::vector<CInstHandle> copies;
    for (const CInstHandle& copy : copyOf) {
        if (!copy.IsEmpty())
            copies.push_back(copy);
    }
    return copies;
}

namespace {

// A null module gives an empty list. GetWirelessInsFedBy counts on this when it passes on a parent
// without checking it.
std::vector<CInst*> WirelessInputsIn(CInstCustom* module) {
    std::vector<CInst*> inputs;
    if (module)
        module->CollectInstsByTypeId(inputs, kWirelessInputId);
    return inputs;
}

// The casts are unchecked: callers must pass only wireless inputs and a wireless output. An input
// fed by two outputs is appended once for each, so the result may hold duplicates.
void AppendFed(const std::vector<CInst*>& inputs, CInst* output, std::vector<CInstHandle>& fed) {
    for (CInst* input : inputs) {
        if (static_cast<CInstWirelessIn*>(input)->IsFedBy(*static_cast<CInstWirelessOut*>(output)))
            fed.emplace_back(input);
    }
}

}  // namespace

// Searches two levels. Plain outputs in the selection and the outer outputs inside selected
// modules are matched with the inputs of the given module, scoped outputs with those of its
// parent. A handle that is no module gives an empty list.
std::vector<CInstHandle> GetWirelessInsFedBy(const CInstHandle& module, const std::vector<CInstHandle>& selection) {
    std::vector<CInstHandle> fed;
    if (!module.IsModule())
        return fed;
    auto* home = static_cast<CInstCustom*>(module.Get());
    const std::vector<CInst*> inputs = WirelessInputsIn(home);
    if (!inputs.empty()) {
        std::vector<CInst*> outputs;
        for (const CInstHandle& member : selection) {
            // A module with template outputs is represented by its direct children of the outer
            // output kind, not by itself. Deeper levels are not searched.
            if (member.IsModule() && static_cast<CInstCustom*>(member.Get())->HasTemplateWirelessOut()) {
                for (CInst* child : static_cast<CInstCustom*>(member.Get())->GetContents().m_insts) {
                    if (child->GetPrimitiveId() == kOuterWirelessOutputId)
                        outputs.push_back(child);
                }
            } else if (member.IsPlainWirelessOutput()) {
                outputs.push_back(member.Get());
            }
        }
        for (CInst* output : outputs)
            AppendFed(inputs, output, fed);
    }
    // Runs even if the module itself has no wireless inputs, because scoped outputs are looked up
    // one level further out.
    const std::vector<CInst*> outerInputs = WirelessInputsIn(home->GetParent());
    for (const CInstHandle& member : selection) {
        if (member.IsScopedWirelessOutput())
            AppendFed(outerInputs, member.Get(), fed);
    }
    return fed;
}
