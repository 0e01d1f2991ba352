// Which output may be linked to which input, and the links the editor
// proposes by itself: beside a dropped or moved component, and for
// "Link Selected". Nothing here links; the window turns proposals into edits.
#include <algorithm>
#include <array>

#include "base/Preferences.h"
#include "catalogue/ConnectorTypes.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicModifier.h"
#include "editor/SelectionLinks.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
namespace T = ConnectorType;

namespace {

// The tables hold ConnectorType values while pins report plain ints, so the comparison goes across
// the two types.
template <typename E, size_t N>
bool IsOneOf(int type, const std::array<E, N>& types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The union of the mono, poly and generic families below. A new stream type has to be entered here
// and in its family, or IsStream and the family rows of the table disagree about it.
constexpr std::array kStreamTypes{T::Poly, T::Mono, T::PolyBoolean, T::Mono4,
                                  T::MonoBoolean, T::MonoInt, T::Stream, T::StreamBoolean,
                                  T::StreamDouble, T::PolyDouble, T::MonoDouble, T::Mono4Double};
constexpr std::array kMonoFamily{T::Mono, T::Mono4, T::MonoBoolean, T::MonoInt, T::MonoDouble, T::Mono4Double};
constexpr std::array kPolyFamily{T::Poly, T::PolyBoolean, T::PolyDouble};
constexpr std::array kGenericStreams{T::Stream, T::StreamBoolean, T::StreamDouble};
constexpr std::array kMemoryTypes{T::Mem, T::MemArray, T::MemStereo, T::MemMono};
constexpr std::array kPlainValues{T::String, T::Float, T::Int, T::Trigger, T::Boolean};
constexpr std::array kNumbersToStreams{T::Float, T::Int, T::Boolean, T::Value};
constexpr std::array kToString{T::Midi, T::Poly, T::FloatArray, T::IntArray, T::Preset, T::StringArray};
constexpr std::array kArrays{T::FloatArray, T::IntArray, T::StringArray};
constexpr std::array kArrayTargets{T::Boolean, T::Float, T::Int};
constexpr std::array kFromString{T::Area, T::Colour, T::Pen, T::Font,
                                 T::StringFormat, T::FloatArray, T::IntArray, T::StringArray};
// T::MemArray is missing from this list and the next, although IsMemory knows it: it links to its
// own type and to templates, not to the other memory types.
constexpr std::array kMemorySources{T::Mem, T::MemStereo, T::MemMono};
constexpr std::array kMemoryTargets{T::Trigger, T::Mem, T::MemStereo, T::MemMono};

bool IsStream(int type) {
    return IsOneOf(type, kStreamTypes);
}

bool IsMemory(int type) {
    return IsOneOf(type, kMemoryTypes);
}

bool LinkRulesShiftHeld() {
    // The high bit says the key is down; the low bit, which tells a toggled state, is masked off.
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

// A pin of one side's template list: the other side's type must be listed.
bool PassesTemplateList(const CInstHandle& source, int output, int outType, const CInstHandle& target, int input,
                        int inType) {
    // With a template on neither side there is no list to ask, and two templates accept each other
    // without one.
    if ((outType == T::Template) == (inType == T::Template))
        return true;
    const bool outputIsTemplate = outType == T::Template;
    const std::vector<int32_t> allowed =
        outputIsTemplate ? source.GetAllowedPinTypes(output) : target.GetAllowedPinTypes(input);
    // An empty list means that the template takes any type.
    if (allowed.empty())
        return true;
    const int other = outputIsTemplate ? inType : outType;
    return std::find(allowed.begin(), allowed.end(), other) != allowed.end();
}

// Only a poly pin against a template or generic stream pin: poly to poly is
// never tested when linking.
bool AppliesPolyBoundaryTest(int out, int in) {
    // Poly to Stream needs the test, Poly to Poly does not, and neither does Mono to Stream.
    const auto open = [](int type) { return type == T::Template || type == T::Stream; };
    return (IsOneOf(out, kPolyFamily) && open(in)) || (IsOneOf(in, kPolyFamily) && open(out));
}

// The type table of the link rule, without the template lists.
bool IsLinkTypePairAllowed(int out, int in) {
    // True when the input is neither a stream nor a memory type. Rows l and m use these two so
    // that a trigger reaches values and objects but not streams.
    const bool plainStreamEnd = !IsStream(in) && !IsMemory(in);
    const bool plainStreamStart = !IsStream(out) && !IsMemory(out);
    // One matching row is enough. The rows have a direction: Float to Mono passes by row e, while
    // Mono to Float matches none and is refused. Likewise Poly to String passes by row i, but Mono
    // to String does not.
    return out == in                                                     // a
           || in == T::Template                                          // b
           || out == T::Template                                         // c
           || (IsOneOf(out, kPlainValues) && IsOneOf(in, kPlainValues))  // d
           || (IsOneOf(out, kNumbersToStreams) && IsStream(in))          // e
           || (IsOneOf(out, kGenericStreams) &&
               (IsOneOf(in, kPolyFamily) || IsOneOf(in, kMonoFamily) || IsOneOf(in, kGenericStreams)))   // f
           || (IsOneOf(out, kPolyFamily) && (IsOneOf(in, kPolyFamily) || IsOneOf(in, kGenericStreams)))  // g
           || (IsOneOf(out, kMonoFamily) && (IsOneOf(in, kMonoFamily) || IsOneOf(in, kGenericStreams)))  // h
           || (IsOneOf(out, kToString) && in == T::String)                                               // i
           || (IsOneOf(out, kArrays) && IsOneOf(in, kArrayTargets))                                      // j
           || (out == T::String && IsOneOf(in, kFromString))                                             // k
           || (out == T::Trigger && plainStreamEnd)                                                      // l
           || (plainStreamStart && in == T::Trigger)                                                     // m
           || (IsOneOf(out, kMemorySources) && IsOneOf(in, kMemoryTargets));                             // n
}

}  // namespace

bool LinkProposal::operator==(const LinkProposal& other) const {
    return source == other.source && target == other.target && sourcePin == other.sourcePin &&
           targetPin == other.targetPin;
}

// The whole rule for one pair of pins, from the cheapest test to the dearest: pin numbers, type
// table, template lists, then the poly boundary.
bool CSchematicModifier::CanLink(const CInstHandle& source, int output, const CInstHandle& target, int input) const {
    // Held Shift accepts the pair before the pin numbers are looked at, so callers have to bring
    // pins that exist.
    if (LinkRulesShiftHeld())
        return true;
    if (!source.IsOutputIndex(output) || !target.IsInputIndex(input))
        return false;
    const int out = source.GetPinType(output);
    const int in = target.GetPinType(input);
    if (!IsLinkTypePairAllowed(out, in))
        return false;
    if (!PassesTemplateList(source, output, out, target, input, in))
        return false;
    // WouldMixPolyBoundaries is asked only for the pairs AppliesPolyBoundaryTest picks out; other
    // pairs are allowed at this point.
    return !AppliesPolyBoundaryTest(out, in) || !source.WouldMixPolyBoundaries(output, target, input);
}

// Finds the pins under two points of the sheet and hands them to CanLink. The first point must lie
// on the source's pin and the second on the target's; either one beside a component or a pin means
// no link.
bool CSchematicModifier::CanLinkAt(const PointF& from, const PointF& to, bool allowDuplicate) const {
    CInstHandle source;
    CInstHandle target;
    if (!HitTest(from, source) || !HitTest(to, target))
        return false;
    const float zoom = GetZoom();
    const int output = source.GetPinAt(from, zoom);
    const int input = target.GetPinAt(to, zoom);
    if (output < 0 || input < 0)
        return false;
    // Tested here because CanLink judges types alone and would accept a link that already exists.
    if (!allowDuplicate && target.FindLinkPosFrom(input, source, output) >= 0)
        return false;
    return CanLink(source, output, target, input);
}

// Looks for an output and an input at the same height, so that the proposed link runs level.
// Inputs are tried in pin order, and outputs in pin order for each. An empty source in the result
// means that nothing matched.
LinkProposal CSchematicModifier::FirstMatchingPair(const CInstHandle& source, const CInstHandle& target) const {
    const float zoom = GetZoom();
    for (int input = 0; input < target.GetInputCount(); ++input) {
        const float inputTop = target.GetPinRect(input, zoom).Y;
        for (int j = 0; j < source.GetOutputCount(); ++j) {
            // Pins are numbered with the inputs first: on a component with three inputs the second
            // output is pin 4.
            const int output = source.GetInputCount() + j;
            // An exact comparison: both tops are computed at the same zoom, and a pin that is
            // slightly off does not match.
            if (source.GetPinRect(output, zoom).Y != inputTop)
                continue;
            // Skips this very link only; an input fed from elsewhere can still get a proposal.
            if (target.FindLinkFrom(input, source, output) != nullptr)
                continue;
            if (CanLink(source, output, target, input))
                return {source, target, output, input};
        }
    }
    return {};
}

// Gives at most one proposal, from the first neighbour on the left that has a matching pair. The
// order in which FindLeftNeighbours lists the candidates therefore decides between several. A
// component without a parent module has no neighbours to search.
std::vector<LinkProposal> CSchematicModifier::FindAutoLinksForInputs(const CInstHandle& component) const {
    CInstCustom* module = component.IsEmpty() ? nullptr : component.Get()->GetParent();
    if (!module || component.GetInputCount() == 0)
        return {};
    std::vector<CInst*> candidates;
    module->GetContents().FindLeftNeighbours(component.Get(), candidates, GetPreferences().m_autoLinkProximity);
    for (CInst* candidate : candidates) {
        if (candidate->GetOutputCount() == 0)
            continue;
        const LinkProposal proposal = FirstMatchingPair(CInstHandle(candidate), component);
        if (!proposal.source.IsEmpty())
            return {proposal};
    }
    return {};
}

// The mirror of FindAutoLinksForInputs: neighbours on the right, with the component as the source.
std::vector<LinkProposal> CSchematicModifier::FindAutoLinksForOutputs(const CInstHandle& component) const {
    CInstCustom* module = component.IsEmpty() ? nullptr : component.Get()->GetParent();
    if (!module || component.GetOutputCount() == 0)
        return {};
    std::vector<CInst*> candidates;
    module->GetContents().FindRightNeighbours(component.Get(), candidates, GetPreferences().m_autoLinkProximity);
    for (CInst* candidate : candidates) {
        if (candidate->GetInputCount() == 0)
            continue;
        const LinkProposal proposal = FirstMatchingPair(component, CInstHandle(candidate));
        if (!proposal.source.IsEmpty())
            return {proposal};
    }
    return {};
}

// All proposals for inputs come before those for outputs. When A and B are both in the list and
// lie side by side, the same pair can come up twice, once from B's inputs and once from A's
// outputs.
std::vector<LinkProposal> CSchematicModifier::FindAutoLinks(const std::vector<CInstHandle>& components) const {
    std::vector<LinkProposal> proposals;
    for (const CInstHandle& component : components) {
        for (const LinkProposal& proposal : FindAutoLinksForInputs(component))
            proposals.push_back(proposal);
    }
    for (const CInstHandle& component : components) {
        for (const LinkProposal& proposal : FindAutoLinksForOutputs(component))
            proposals.push_back(proposal);
    }
    return proposals;
}

// Finds the lowest free output and the lowest free input. Types play no part beyond skipping
// invisible pins, and CanLink is not asked. The proposal is written only when the result is true.
bool CSchematicModifier::FindFirstFreePinPair(const CInstHandle& source, const CInstHandle& target,
                                              const std::vector<LinkProposal>& sofar, LinkProposal& proposal) const {
    if (source.GetOutputCount() == 0 || target.GetInputCount() == 0)
        return false;
    // Earlier proposals are not links yet, so IsPinLinked does not know of them and they have to
    // be searched here.
    const auto usedAsSource = [&](int pin) {
        return std::any_of(sofar.begin(), sofar.end(),
                           [&](const LinkProposal& p) { return p.source == source && p.sourcePin == pin; });
    };
    const auto usedAsTarget = [&](int pin) {
        return std::any_of(sofar.begin(), sofar.end(),
                           [&](const LinkProposal& p) { return p.target == target && p.targetPin == pin; });
    };
    for (int j = 0; j < source.GetOutputCount(); ++j) {
        const int output = source.GetInputCount() + j;
        if (source.GetPinType(output) == T::Invisible || source.IsPinLinked(output))
            continue;
        // A component's sole output may serve several proposals: one oscillating between three
        // targets in a column is not needed, it simply feeds all three. With two or more outputs
        // each is proposed once.
        if (source.GetOutputCount() > 1 && usedAsSource(output))
            continue;
        for (int input = 0; input < target.GetInputCount(); ++input) {
            if (target.GetPinType(input) == T::Invisible || target.IsPinLinked(input))
                continue;
            // The same exception for a sole input, which may collect several sources.
            if (target.GetInputCount() > 1 && usedAsTarget(input))
                continue;
            proposal = {source, target, output, input};
            return true;
        }
    }
    return false;
}

std::vector<LinkProposal> CSchematicModifier::LinkSelected() const {
    std::vector<CInstHandle> sorted;
    for (const CInstHandle& selected : m_selection) {
        if (!selected.IsEmpty())
            sorted.push_back(selected);
    }
    // The scan below relies on this order: it stops at the first component outside the column, so
    // members of a column must stand together. Being stable, the sort leaves equal positions in
    // selection order.
    std::stable_sort(sorted.begin(), sorted.end(), CompareByGridPosition);
    std::vector<LinkProposal> proposals;
    // Passes the list built so far, so each new proposal avoids the pins taken by those before it.
    const auto propose = [&](const CInstHandle& a, const CInstHandle& b) {
        LinkProposal proposal;
        if (FindFirstFreePinPair(a, b, proposals, proposal))
            proposals.push_back(proposal);
    };
    // Links each component to the nearest column on its right. Take A at x 0 with width 4, B at x
    // 2 with width 3, and C and D at x 10. B is passed over because it starts before A ends. C
    // sets the column and is linked from A; D is left to B, which starts under A and ends at 5,
    // short of the column.
    for (size_t a = 0; a < sorted.size(); ++a) {
        const GridRect first = sorted[a].GetGridRect();
        const int firstRight = first.x + first.width;
        bool columnSet = false;
        int column = 0;
        for (size_t b = a + 1; b < sorted.size(); ++b) {
            const GridRect other = sorted[b].GetGridRect();
            if (!columnSet) {
                // The comparison is strict: a component that starts exactly where the first one
                // ends does not count as lying to its right.
                if (!(firstRight < other.x))
                    continue;
                propose(sorted[a], sorted[b]);
                column = other.x;
                columnSet = true;
                continue;
            }
            // The next column is not this component's business; those in between link onwards to
            // it.
            if (other.x != column)
                break;
            if (a + 1 < sorted.size()) {
                // The component below A that reaches no further than the
                // column links the rest of it.
                const GridRect next = sorted[a + 1].GetGridRect();
                if (next.x < firstRight && next.x + next.width < column)
                    break;
            }
            propose(sorted[a], sorted[b]);
        }
    }
    return proposals;
}

// Wraps the links that GetLinksOfSet finds in handles, keeping their order.
std::vector<CLinkHandle> CSchematicModifier::GetLinksOf(const std::vector<CInstHandle>& components) const {
    std::vector<CLinkHandle> links;
    for (CLink* link : GetLinksOfSet(components))
        links.emplace_back(link);
    return links;
}

std::vector<CLinkHandle> CSchematicModifier::GetSelectionLinks() const {
    return GetLinksOf(m_selection);
}
