// The actions on links: making, removing and moving them, and their shape.
#include <algorithm>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/StateData.h"
#include "editor/undo/ActionSupport.h"
#include "editor/undo/SchematicActions.h"

namespace {

// Carries out and reverses edits on links, one action object per edit. The create, delete and move
// actions find their link by component handle and pin when they run, so each Undo relies on the
// schematic being as Do left it, with later edits undone first. A link taken out is held by
// pointer until it is reattached or the action is destroyed. Creating and deleting also record the
// pin types on both sides of the change, which the wireless relinking reads later. CloneForSync
// builds the same edit for a synchronised copy by translating the handles.
void RetriggerEnds(const CInstHandle& source, const CInstHandle& target) {
    source.RetriggerWirelessInput();
    target.RetriggerWirelessOutput();
}

// Puts a link back at its place in its module's list: moving it appends it.
void RestoreModulePlace(CLink* link, int place) {
    // A place of -1 means ModulePlace found nothing. It has to stop here: converted to size_t it
    // would be huge, and the clamp below would send the link to the end.
    if (!link || !link->m_parent || place < 0)
        return;
    std::vector<CLink*>& links = link->m_parent->GetContents().m_links;
    const auto at = std::find(links.begin(), links.end(), link);
    if (at == links.end())
        return;
    links.erase(at);
    // With L at place 1, [A, L, B] becomes [A, B, L] after a move; erasing gives [A, B] and
    // inserting at 1 gives [A, L, B] again. A place of 5 in a list of two is cut to 2, the end,
    // since inserting past the end is undefined.
    links.insert(links.begin() + std::min<size_t>(place, links.size()), link);
}

// A pin that takes its type from its links keeps the type of its first link
// while later ones come and go: put back by reattaching, it would take the
// type of the link put back instead of the one it showed before.
void RestoreEndTypes(CLink* link, int sourceType, int targetType) {
    // An end is set only if reattaching left it with another type, and a missing end is skipped.
    if (link->m_source && link->m_source->GetType() != sourceType)
        link->m_source->SetType(sourceType);
    if (link->m_target && link->m_target->GetType() != targetType)
        link->m_target->SetType(targetType);
}

// Gives the index in the parent module's list, or -1 for a null link, one without a parent or one
// not listed. It has to be read before a move, which puts the link last.
int ModulePlace(CLink* link) {
    if (!link || !link->m_parent)
        return -1;
    const std::vector<CLink*>& links = link->m_parent->GetContents().m_links;
    const auto at = std::find(links.begin(), links.end(), link);
    return at == links.end() ? -1 : static_cast<int>(at - links.begin());
}

}  // namespace

// ---------------------------------------------------------------------------

CActionCreateNewLink::CActionCreateNewLink(CSchematicModifier* modifier, const CInstHandle& source, int sourcePin,
                                           const CInstHandle& target, int input, bool joined, bool outputRelative)
    : CAction(modifier, joined), m_source(source), m_sourcePin(sourcePin), m_target(target), m_input(input), m_outputRelative(outputRelative) {
    // SourcePin() already works here, as the initialiser list has set the members it reads. The
    // types after start equal to those before, so they hold usable values even ahead of Do.
    m_sourceTypeBefore = m_source.GetPinType(SourcePin());
    m_targetTypeBefore = m_target.GetInputType(m_input);
    m_sourceTypeAfter = m_sourceTypeBefore;
    m_targetTypeAfter = m_targetTypeBefore;
    // Edit boxes give their value back when a link into them is undone.
    if (undo::KeepsValueOnLink(m_target))
        m_targetState = m_target.Get()->GetData();
}

// Once undone, the detached link belongs to this action; while the action is done, the link is in
// the schematic and must outlive it. The saved state is this action's own either way.
CActionCreateNewLink::~CActionCreateNewLink() {
    if (!m_done)
        delete m_removedLink;
    delete m_targetState;
}

// Pins count inputs first, then outputs: output 1 of a component with 3 inputs is pin 4. The sum
// is made afresh at each call, so it follows the present number of inputs.
int CActionCreateNewLink::SourcePin() const {
    return m_outputRelative ? m_sourcePin + m_source.GetInputCount() : m_sourcePin;
}

// A pin that takes its type from its links may change once the link exists, so this has to run
// after CreateLink.
void CActionCreateNewLink::ReadTypesAfter() {
    m_sourceTypeAfter = m_source.GetPinType(SourcePin());
    m_targetTypeAfter = m_target.GetInputType(m_input);
}

void CActionCreateNewLink::Do() {
    m_source.CreateLink(SourcePin(), m_target, m_input, true);
    ReadTypesAfter();
}

void CActionCreateNewLink::Undo() {
    // Takes the last link on the input, which is the one Do made only while no later link is left
    // there.
    m_removedLink = m_target.DetachLastLink(m_input);
    // The value goes back after the link is gone. The handle is checked because Get() is used
    // straight away.
    if (m_targetState && !m_target.IsEmpty())
        m_target.Get()->SetData(m_targetState);
}

// Puts the same link object back instead of making a second one. The pointer is cleared only on
// success, since from then on the schematic holds the link.
void CActionCreateNewLink::Redo() {
    if (m_removedLink && CLinkHandle::Reattach(m_removedLink))
        m_removedLink = nullptr;
}

// Passes the raw pin and the flag, not the result of SourcePin(), so that the copy adds its own
// input count.
CAction* CActionCreateNewLink::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionCreateNewLink(m_modifier, TranslateHandle(m_source, source, target), m_sourcePin,
                                    TranslateHandle(m_target, source, target), m_input, m_joined, m_outputRelative);
}

// A pin index that no longer fits counts as needing a rebuild. Otherwise types from both sides of
// the step matter, as a link can turn a pin into a stream type or back.
bool CActionCreateNewLink::NeedsRebuild() const {
    if (!m_target.IsInputIndex(m_input) || !m_source.IsOutputIndex(SourcePin()))
        return true;
    return IsStreamRelevantType(m_sourceTypeBefore) || IsStreamRelevantType(m_targetTypeBefore) ||
           IsStreamRelevantType(m_sourceTypeAfter) || IsStreamRelevantType(m_targetTypeAfter);
}

void CActionCreateNewLink::Refresh(bool, bool, bool) { RetriggerEnds(m_source, m_target); }

void CActionCreateNewLink::RelinkWireless(bool, bool, bool afterUndo) {
    undo::RelinkIfWireless(m_source, undo::TypeBeforeStep(afterUndo, m_sourceTypeBefore, m_sourceTypeAfter));
    undo::RelinkIfWireless(m_target, undo::TypeBeforeStep(afterUndo, m_targetTypeBefore, m_targetTypeAfter));
}

// ---------------------------------------------------------------------------

CActionDeleteLink::CActionDeleteLink(CSchematicModifier* modifier, const CInstHandle& source, int sourcePin,
                                     const CInstHandle& target, int input)
    : CAction(modifier, false), m_source(source), m_sourcePin(sourcePin), m_target(target), m_input(input) {
    // First values only: Do reads the types again, as they may have changed since construction.
    m_sourceTypeBefore = m_sourceTypeAfter = m_source.GetPinType(m_sourcePin);
    m_targetTypeBefore = m_targetTypeAfter = m_target.GetInputType(m_input);
}

// The reverse of the create action: here the link is out of the schematic while the action is
// done, so that is when it must be freed.
CActionDeleteLink::~CActionDeleteLink() {
    if (m_done)
        delete m_removedLink;
}

void CActionDeleteLink::Do() {
    // The types before must be read ahead of the detaching, and those after it once the link is
    // gone.
    m_sourceTypeBefore = m_source.GetPinType(m_sourcePin);
    m_targetTypeBefore = m_target.GetInputType(m_input);
    // Naming the source pin as well as the input picks the right link where several end on one
    // input.
    m_removedLink = m_target.DetachLinkFrom(m_input, m_source, m_sourcePin);
    m_sourceTypeAfter = m_source.GetPinType(m_sourcePin);
    m_targetTypeAfter = m_target.GetInputType(m_input);
}

void CActionDeleteLink::Undo() {
    if (m_removedLink && CLinkHandle::Reattach(m_removedLink)) {
        // Must follow the reattaching, which may change the types, and come before the pointer is
        // cleared.
        RestoreEndTypes(m_removedLink, m_sourceTypeBefore, m_targetTypeBefore);
        m_removedLink = nullptr;
    }
}

CAction* CActionDeleteLink::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionDeleteLink(m_modifier, TranslateHandle(m_source, source, target), m_sourcePin,
                                 TranslateHandle(m_target, source, target), m_input);
}

bool CActionDeleteLink::NeedsRebuild() const {
    if (!m_target.IsInputIndex(m_input))
        return true;
    return IsStreamRelevantType(m_target.GetInputType(m_input));
}

void CActionDeleteLink::Refresh(bool, bool, bool) { RetriggerEnds(m_source, m_target); }

void CActionDeleteLink::RelinkWireless(bool, bool, bool afterUndo) {
    undo::RelinkIfWireless(m_source, undo::TypeBeforeStep(afterUndo, m_sourceTypeBefore, m_sourceTypeAfter));
    undo::RelinkIfWireless(m_target, undo::TypeBeforeStep(afterUndo, m_targetTypeBefore, m_targetTypeAfter));
}

// ---------------------------------------------------------------------------

CActionDeleteTopLink::CActionDeleteTopLink(CSchematicModifier* modifier, const CInstHandle& component, int input)
    : CAction(modifier, false), m_component(component), m_input(input) {
    // The source end is kept now because, once the link is removed, the input no longer leads to
    // it.
    const CLinkHandle link = m_component.GetLastLink(m_input);
    m_sourceEnd = link.GetStartHandle();
    m_sourceTypeBefore = m_sourceTypeAfter = link.GetStartType();
    m_targetTypeBefore = m_targetTypeAfter = link.GetEndType();
}

CActionDeleteTopLink::~CActionDeleteTopLink() {
    if (m_done)
        delete m_removedLink;
}

void CActionDeleteTopLink::Do() {
    const CLinkHandle link = m_component.GetLastLink(m_input);
    m_sourceTypeBefore = link.GetStartType();
    m_targetTypeBefore = link.GetEndType();
    m_removedLink = m_component.DetachLastLink(m_input);
    // With no link to remove, the types after keep their earlier values and there is nothing to
    // read below.
    if (!m_removedLink)
        return;
    // The detached link still points at its two connectors, so their new types can be read through
    // it. A missing end counts as type 0.
    m_sourceTypeAfter = m_removedLink->m_source ? m_removedLink->m_source->GetType() : 0;
    m_targetTypeAfter = m_removedLink->m_target ? m_removedLink->m_target->GetType() : 0;
}

void CActionDeleteTopLink::Undo() {
    if (m_removedLink && CLinkHandle::Reattach(m_removedLink)) {
        RestoreEndTypes(m_removedLink, m_sourceTypeBefore, m_targetTypeBefore);
        m_removedLink = nullptr;
    }
}

// Only the component is translated; the copy's constructor looks up the last link on its own
// input.
CAction* CActionDeleteTopLink::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionDeleteTopLink(m_modifier, TranslateHandle(m_component, source, target), m_input);
}

bool CActionDeleteTopLink::NeedsRebuild() const {
    if (!m_component.IsInputIndex(m_input))
        return true;
    return IsStreamRelevantType(m_component.GetInputType(m_input));
}

void CActionDeleteTopLink::Refresh(bool, bool, bool) { RetriggerEnds(m_sourceEnd, m_component); }

void CActionDeleteTopLink::RelinkWireless(bool, bool, bool afterUndo) {
    undo::RelinkIfWireless(m_sourceEnd, undo::TypeBeforeStep(afterUndo, m_sourceTypeBefore, m_sourceTypeAfter));
    undo::RelinkIfWireless(m_component, undo::TypeBeforeStep(afterUndo, m_targetTypeBefore, m_targetTypeAfter));
}

// ---------------------------------------------------------------------------

CActionMoveLink::CActionMoveLink(CSchematicModifier* modifier, const CInstHandle& from, int fromInput,
                                 const CInstHandle& to, int toInput)
    : CAction(modifier, false), m_from(from), m_fromInput(fromInput), m_to(to), m_toInput(toInput) {}

void CActionMoveLink::Do() {
    // The place must be read before the move, which appends the link to its module's list.
    CLink* link = m_from.GetLastLink(m_fromInput).Get();
    m_modulePlace = ModulePlace(link);
    m_from.MoveLinkEnd(m_fromInput, m_to, m_toInput);
}

void CActionMoveLink::Undo() {
    // The pointer is fetched first, because after the move the link is no longer on this input.
    // The place is restored only if the move worked.
    CLink* link = m_to.GetLastLink(m_toInput).Get();
    if (m_to.MoveLinkEnd(m_toInput, m_from, m_fromInput))
        RestoreModulePlace(link, m_modulePlace);
}

CAction* CActionMoveLink::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionMoveLink(m_modifier, TranslateHandle(m_from, source, target), m_fromInput,
                               TranslateHandle(m_to, source, target), m_toInput);
}

bool CActionMoveLink::NeedsRebuild() const {
    return IsStreamRelevantType(m_from.GetInputType(m_fromInput)) ||
           IsStreamRelevantType(m_to.GetInputType(m_toInput));
}

// Both components are target ends of the link, so both get the call that RetriggerEnds makes for a
// target.
void CActionMoveLink::Refresh(bool, bool, bool) {
    m_from.RetriggerWirelessOutput();
    m_to.RetriggerWirelessOutput();
}

// No types are recorded for a move, so a wireless end is relinked without comparing any.
void CActionMoveLink::RelinkWireless(bool, bool, bool) {
    if (m_from.IsWireless())
        m_from.RelinkWirelessAfterTypeChange();
    if (m_to.IsWireless())
        m_to.RelinkWirelessAfterTypeChange();
}

// ---------------------------------------------------------------------------

CActionMoveLinkPos::CActionMoveLinkPos(CSchematicModifier* modifier, const CInstHandle& component, int input,
                                       int from, int to)
    : CAction(modifier, false), m_component(component), m_input(input), m_from(from), m_to(to) {}

void CActionMoveLinkPos::Do() { m_component.MoveLinkOnInput(m_input, m_from, m_to); }

// The same call with the places swapped: a move from 0 to 2 is undone by one from 2 to 0.
void CActionMoveLinkPos::Undo() { m_component.MoveLinkOnInput(m_input, m_to, m_from); }

CAction* CActionMoveLinkPos::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionMoveLinkPos(m_modifier, TranslateHandle(m_component, source, target), m_input, m_from, m_to);
}

bool CActionMoveLinkPos::NeedsRebuild() const {
    return IsStreamRelevantType(m_component.GetInputType(m_input));
}

// ---------------------------------------------------------------------------

CActionChangeLinkPoints::CActionChangeLinkPoints(CSchematicModifier* modifier, const CLinkHandle& link,
                                                 std::vector<Gdiplus::PointF>& before,
                                                 std::vector<Gdiplus::PointF>& after)
    : CAction(modifier, false), m_link(link), m_before(std::move(before)), m_after(std::move(after)), m_zoom(undo::ZoomOf(m_homeModule)) {
    // A moved-from vector has no promised content, so clearing makes sure that the caller gets
    // both lists back empty.
    before.clear();
    after.clear();
}

CActionChangeLinkPoints::CActionChangeLinkPoints(CSchematicModifier* modifier, const CLinkHandle& link,
                                                 const std::vector<Gdiplus::PointF>& before,
                                                 const std::vector<Gdiplus::PointF>& after, float zoom)
    : CAction(modifier, false), m_link(link), m_before(before), m_after(after), m_zoom(zoom) {}

// SetBendPoints gets a copy to use up, so the stored list stays whole for the next undo or redo.
// The stored zoom goes with it, as the points are pixels at that zoom.
void CActionChangeLinkPoints::Apply(const std::vector<Gdiplus::PointF>& points) {
    std::vector<Gdiplus::PointF> consumed = points;
    m_link.SetBendPoints(consumed, m_zoom);
}

void CActionChangeLinkPoints::Do() { Apply(m_after); }

void CActionChangeLinkPoints::Undo() { Apply(m_before); }

// Finds the copy's own link by translating both ends and searching between the same two pins.
CAction* CActionChangeLinkPoints::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    const CInstHandle start = TranslateHandle(m_link.GetStartHandle(), source, target);
    const CInstHandle end = TranslateHandle(m_link.GetEndHandle(), source, target);
    const CLinkHandle link(end.FindLinkFrom(m_link.GetEndPin(), start, m_link.GetStartPin()));
    // Passing the zoom selects the private constructor, which copies the lists; the public one
    // would empty those of this action.
    return new CActionChangeLinkPoints(m_modifier, link, m_before, m_after, m_zoom);
}
