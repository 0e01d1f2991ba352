/*
 * Carries one connection between an output pin (m_source) and an input pin (m_target): triggers
 * and mouse events are relayed to the target, value requests to the source, and a relay whose end
 * is unset returns a neutral result. Depth counters on triggers and pulls cut feedback loops short
 * and set overload bits, which in turn raise or clear the parent module's error flag. Detaching or
 * unplugging keeps both pin pointers and the remembered list places, so that reattaching can
 * restore the connection, whereas Destroy deletes the object. Loading looks up both ends by
 * position among the module's components, so these must be in place before their links are read.
 */
#include "core/Link.h"

#include <algorithm>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphMessages.h"
#include "core/GraphState.h"
#include "core/GuiMouseEvent.h"
#include "core/InstModuleGui.h"
#include "core/InstCustom.h"
#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "platform/mfc/Archive.h"

namespace {

// Stored as both coordinates of one extra bend entry, it carries the kStraight flag. It lies
// outside the range IsStoredCoordinate accepts, so it cannot be confused with a real point.
constexpr short kStraightMarker = -999;
constexpr short kLargestCoordinate = 1020;
constexpr int kLargestByte = 255;
constexpr Gdiplus::ARGB kNoSourceColour = 0x80000000;

// In other run modes the entries are still read from the archive, to keep the stream in step, but
// no points are stored.
bool KeepsBendPoints(int runMode) {
    return runMode == 0 || runMode == 3 || runMode == 4;
}

bool IsStoredCoordinate(short value) {
    return value >= 0 && value <= kLargestCoordinate;
}

// Gives -1 for a link that is not in the list.
int PositionIn(const std::vector<CLink*>& links, const CLink* link) {
    const auto found = std::find(links.begin(), links.end(), link);
    return found == links.end() ? -1 : static_cast<int>(found - links.begin());
}

}  // namespace

// ---------------------------------------------------------------------------
// Bend points.

void CLinkPointList::AddPoint(int x, int y) {
    // Points beyond the limit are dropped silently, so a caller that needs to know must compare
    // the point count itself.
    if (GetPointCount() >= kMaxPoints)
        return;
    InsertValues(GetPointCount(), x, y);
}

void CLinkPointList::InsertPoint(int i, int x, int y) {
    // The index must name an existing point, which the new one pushes back. Appending, or adding
    // the first point, goes through AddPoint.
    if (!HasPoint(i) || GetPointCount() >= kMaxPoints)
        return;
    InsertValues(i, x, y);
}

// Every change reallocates the array to its exact new size.
void CLinkPointList::InsertValues(int i, int x, int y) {
    // m_count counts shorts, not points, because x and y alternate in one array. Inserting at i =
    // 1 into two points (m_count 4) allocates 6, copies values 0 and 1, writes the new pair at 2
    // and 3, and moves the old pair from there to 4 and 5.
    auto values = std::make_unique<short[]>(m_count + 2);
    std::copy_n(m_values.get(), 2 * i, values.get());
    values[2 * i] = static_cast<short>(x);
    values[2 * i + 1] = static_cast<short>(y);
    std::copy(m_values.get() + 2 * i, m_values.get() + m_count, values.get() + 2 * i + 2);
    m_values = std::move(values);
    m_count = static_cast<short>(m_count + 2);
}

void CLinkPointList::RemovePoint(int i) {
    if (!HasPoint(i))
        return;
    // Removing the last point leaves m_values null and the count zero, the same state as after
    // Clear.
    const int count = m_count - 2;
    std::unique_ptr<short[]> values;
    if (count > 0) {
        values = std::make_unique<short[]>(count);
        std::copy_n(m_values.get(), 2 * i, values.get());
        std::copy(m_values.get() + 2 * i + 2, m_values.get() + m_count, values.get() + 2 * i);
    }
    m_values = std::move(values);
    m_count = static_cast<short>(count);
}

void CLinkPointList::SetPoint(int i, int x, int y) {
    if (!HasPoint(i))
        return;
    m_values[2 * i] = static_cast<short>(x);
    m_values[2 * i + 1] = static_cast<short>(y);
}

void CLinkPointList::Clear() {
    m_values.reset();
    m_count = 0;
}

void CLinkPointList::Offset(int dx, int dy) {
    for (int i = 0; i + 1 < m_count; i += 2) {
        m_values[i] = static_cast<short>(m_values[i] + dx);
        m_values[i + 1] = static_cast<short>(m_values[i + 1] + dy);
    }
}

short CLinkPointList::GetX(int i) const {
    return HasPoint(i) ? m_values[2 * i] : 0;
}

short CLinkPointList::GetY(int i) const {
    return HasPoint(i) ? m_values[2 * i + 1] : 0;
}

// ---------------------------------------------------------------------------
// Construction and wiring.

CLink::CLink(CInstCustom* parent) : m_parent(parent) {
    if (!parent)
        ShowGraphMessage("CLink::CLink>pParentInstCustom==NULL");
}

CLink::~CLink() = default;

CLinkPointList& CLink::Points() {
    if (!m_points)
        m_points = std::make_unique<CLinkPointList>();
    return *m_points;
}

void CLink::SetFrom(CConnectorOut* pin) {
    // The old pin lets go before the new one takes the link, so the link is never listed by both.
    // Passing null only unwires this end and leaves m_sourceOrder as it was.
    if (m_source)
        m_source->RemoveLink(this);
    m_source = pin;
    if (pin)
        m_sourceOrder = static_cast<uint8_t>(pin->AddLink(this, true, false));
}

void CLink::SetTo(CConnectorIn* pin) {
    if (m_target)
        m_target->RemoveLink(this);
    m_target = pin;
    if (pin)
        m_targetOrder = static_cast<uint8_t>(pin->AddLink(this, true, false));
}

// The module's list keeps the place a link left, so that putting links back
// in the reverse order of their leaving restores the list (and the saved
// record order) exactly.
void CLink::RemoveFromModule() {
    if (!m_parent)
        return;
    // The place is noted before the removal, since it cannot be found afterwards. A link that is
    // already out returns early and keeps the place it had noted.
    const int position = PositionIn(m_parent->GetContents().m_links, this);
    if (position < 0)
        return;
    m_moduleOrder = position;
    m_parent->GetContents().RemoveLink(this);
}

void CLink::AddToModule() {
    if (!m_parent)
        return;
    std::vector<CLink*>& links = m_parent->GetContents().m_links;
    // Take B, then C, out of A B C: both note place 1. Putting C back finds a list of size 1 and
    // appends, then B goes in at 1, which gives A B C again. A link that was never taken out must
    // not be added here, because presence is not checked.
    if (m_moduleOrder >= 0 && m_moduleOrder < static_cast<int>(links.size()))
        links.insert(links.begin() + m_moduleOrder, this);
    else
        m_parent->GetContents().AddLink(this);
}

void CLink::NotifyBothPins() {
    if (m_source)
        m_source->NotifyLinksChanged();
    if (m_target)
        m_target->NotifyLinksChanged();
}

bool CLink::IsOverloaded() const {
    return (m_flags & (kTriggerOverload | kPullOverload)) != 0;
}

// The object stays alive and keeps its pin pointers for Reattach. The capture has to be dropped
// first, because DropMouseCapture does nothing once kOutOfSource is set. With notify false,
// neither the pins nor the module hear of the change.
void CLink::Detach(bool notify) {
    DropMouseCapture();
    if (m_source)
        m_source->RemoveLink(this);
    if (m_target)
        m_target->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kOutOfTarget | kOutOfSource;
    if (!notify)
        return;
    NotifyBothPins();
    if (!IsOverloaded() || !m_parent)
        return;
    // The loop is gone: let the target read its inputs again.
    const uint32_t id = m_parent->NewTriggerId();
    if (m_target)
        m_target->SendTrigger(id);
    if (m_source)
        m_source->GetString(id);
    // The overload bits in m_flags stay set, which is how Reattach knows to raise the error flag
    // again.
    m_parent->ClearErrorFlag();
}

// The pins are notified last, when both pin lists, the module's list and the flags already agree
// that the link is back.
void CLink::Reattach() {
    if (m_source)
        m_source->InsertLinkAtOrder(this);
    if (m_target)
        m_target->InsertLinkAtOrder(this);
    AddToModule();
    m_flags &= static_cast<uint8_t>(~(kOutOfTarget | kOutOfSource));
    NotifyBothPins();
    if (IsOverloaded() && m_parent)
        m_parent->RaiseErrorFlag();
}

// Only the target's list and the module's list lose the link. The source goes on listing it, and
// m_target still points at the pin it left, so ReplugToInput can return it there.
void CLink::UnplugFromInput() {
    if (m_target)
        m_target->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kOutOfTarget;
    NotifyBothPins();
}

void CLink::UnplugFromOutput() {
    if (m_source)
        m_source->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kOutOfSource;
    NotifyBothPins();
}

void CLink::ReplugToInput() {
    if (m_target)
        m_target->InsertLinkAtOrder(this);
    // The flags tell whether the link has left the module's list. Without this test, a link that
    // is still in the module would be listed there twice.
    if (m_flags & (kOutOfTarget | kOutOfSource))
        AddToModule();
    m_flags &= static_cast<uint8_t>(~(kOutOfTarget | kOutOfSource));
    NotifyBothPins();
}

void CLink::ReplugToOutput() {
    if (m_source)
        m_source->InsertLinkAtOrder(this);
    if (m_flags & (kOutOfTarget | kOutOfSource))
        AddToModule();
    m_flags &= static_cast<uint8_t>(~(kOutOfTarget | kOutOfSource));
    NotifyBothPins();
}

// A panel that routes captured mouse events through this link must not keep it.
void CLink::DropMouseCapture() {
    // The source's owner is reached through the pin, so this has to run while the link is still
    // plugged into it.
    if (!(m_flags & kMouseCapture) || m_source == nullptr || (m_flags & kOutOfSource))
        return;
    m_flags &= static_cast<uint8_t>(~kMouseCapture);
    // Only an owner that is a CInstModuleGui keeps such a route. For other owners, clearing the
    // flag is enough.
    if (auto* panel = dynamic_cast<CInstModuleGui*>(m_source->GetOwner()))
        panel->ForgetLink(this);
}

// The flags are tested so that a pin which has already let go is not asked again. The link must
// have been created with new, and no caller may touch it after this returns.
void CLink::Destroy() {
    DropMouseCapture();
    if (m_source && !(m_flags & kOutOfSource))
        m_source->RemoveLink(this);
    if (m_target && !(m_flags & kOutOfTarget))
        m_target->RemoveLink(this);
    RemoveFromModule();
    delete this;
}

// ---------------------------------------------------------------------------
// Queries.

int CLink::GetSourceType() const {
    return m_source ? m_source->GetType() : 0;
}

Gdiplus::ARGB CLink::GetColour(float level) const {
    return m_source ? m_source->GetColour(level) : kNoSourceColour;
}

int CLink::GetInputPinIndex() const {
    return m_target ? m_target->GetIndex() : 0;
}

// Outputs are numbered after the owner's inputs: with 3 inputs, the output at index 1 gets number
// 4. A pin without an owner gives its bare index.
int CLink::GetOutputPinNumber() const {
    if (!m_source)
        return 0;
    const CInst* owner = m_source->GetOwner();
    return owner ? owner->GetInputCount() + m_source->GetIndex() : m_source->GetIndex();
}

// One excluded module at either end is enough. The owner is cast only after IsModule has confirmed
// its kind, and a missing pin or owner counts as not excluded.
bool CLink::TouchesExcludedModule() const {
    auto excluded = [](CConnectorBase* pin) {
        CInst* owner = pin ? pin->GetOwner() : nullptr;
        return owner && owner->IsModule() && static_cast<CInstCustom*>(owner)->m_excludedFromExport;
    };
    return excluded(m_target) || excluded(m_source);
}

bool CLink::SetOverloaded(bool on, bool pull) {
    UpdateOverload(pull ? kPullOverload : kTriggerOverload, on);
    return on;
}

// Trigger and pull overloads have separate bits, and the module is told only when a bit really
// changes. Repeating the same state therefore does not raise or clear the error flag a second
// time.
void CLink::UpdateOverload(uint8_t bit, bool overloaded) {
    const bool was = (m_flags & bit) != 0;
    if (overloaded)
        m_flags |= bit;
    else
        m_flags &= static_cast<uint8_t>(~bit);
    if (was == overloaded || !m_parent)
        return;
    if (overloaded)
        m_parent->RaiseErrorFlag();
    else
        m_parent->ClearErrorFlag();
}

// ---------------------------------------------------------------------------
// Guarded relays.

void CLink::SendTrigger(uint32_t id) {
    if (!m_target)
        return;
    // The counter grows when a trigger comes back through this link before the first call has
    // returned. With a limit of 10 and a grace of 2, depths 10 and 11 set the overload bit but
    // still pass, and depth 12 is cut off. The bit is not revised while the calls unwind, so it
    // outlasts the loop until a later trigger at a lower depth clears it.
    const int depth = ++m_triggerDepth;
    const int limit = GetReentryLimit();
    UpdateOverload(kTriggerOverload, depth >= limit);
    if (depth < limit + GetReentryGrace())
        m_target->SendTrigger(id);
    --m_triggerDepth;
}

// Works like SendTrigger, but towards the source and with m_pullDepth, which array pulls share. A
// pull that is cut off, or has no source, yields a value-initialized result such as 0, false or an
// empty string.
template <typename Pull>
auto CLink::GuardScalarPull(Pull pull) -> decltype(pull()) {
    using Result = decltype(pull());
    if (!m_source)
        return Result{};
    const int depth = ++m_pullDepth;
    const int limit = GetReentryLimit();
    UpdateOverload(kPullOverload, depth >= limit);
    Result result{};
    if (depth < limit + GetReentryGrace())
        result = pull();
    --m_pullDepth;
    return result;
}

// Array pulls are delivered one level deeper than scalar pulls, and their
// overload bit is decided once, when the outermost pull ends.
template <typename Pull>
auto CLink::GuardArrayPull(Pull pull) -> decltype(pull()) {
    if (!m_source)
        return nullptr;
    // The depth before this call is what gets compared, so entry 0 marks the outermost pull.
    const int entry = m_pullDepth;
    const int limit = GetReentryLimit();
    m_pullDepth = static_cast<int16_t>(entry + 1);
    decltype(pull()) result = nullptr;
    if (entry < limit + GetReentryGrace()) {
        result = pull();
        // Levels at or past the limit leave their count behind as evidence of the loop. With a
        // limit of 10 and a grace of 2, a simple loop climbs to entry 12, which is refused with
        // the depth at 13. Only entries 9 down to 0 subtract again, leaving 3 at the end, while a
        // pull without a loop ends at 0.
        if (entry < limit)
            --m_pullDepth;
    }
    // Inner levels leave the verdict to the outermost one, which alone sees the final count.
    if (entry != 0)
        return result;
    const bool overloaded = m_pullDepth > 0;
    // The leftover count has to be wiped, or the next pull would start partway to the limit.
    m_pullDepth = 0;
    UpdateOverload(kPullOverload, overloaded);
    return result;
}

bool CLink::R2L_GetBoolean(uint32_t id) {
    return GuardScalarPull([&] { return m_source->GetBoolean(id); });
}

int32_t CLink::R2L_GetInt(uint32_t id) {
    return GuardScalarPull([&] { return m_source->GetInt(id); });
}

float CLink::R2L_GetFloat(uint32_t id) {
    return GuardScalarPull([&] { return m_source->GetFloat(id); });
}

CString CLink::R2L_GetString(uint32_t id) {
    return GuardScalarPull([&] { return m_source->GetString(id); });
}

std::vector<int32_t>* CLink::R2L_GetIntArray(uint32_t id) {
    return GuardArrayPull([&] { return m_source->GetIntArray(id); });
}

std::vector<float>* CLink::R2L_GetFloatArray(uint32_t id) {
    return GuardArrayPull([&] { return m_source->GetFloatArray(id); });
}

std::vector<CString>* CLink::R2L_GetStringArray(uint32_t id) {
    return GuardArrayPull([&] { return m_source->GetStringArray(id); });
}

// Mouse events of kinds 2 and 4 belong to the link that holds the capture.
void CLink::L2R_Mouse(uint32_t id, GuiMouseEvent* event) {
    if (!m_target)
        return;
    // A null event gets kind -1, which matches no special case, so it is passed on as it is.
    const int kind = event ? event->kind : -1;
    if (kind == GuiMouseEvent::kLeftUpCaptured || kind == GuiMouseEvent::kMoveCaptured) {
        if (!(m_flags & kMouseCapture))
            return;
    } else if (kind == GuiMouseEvent::kLeftDown) {
        // A new press ends any earlier capture. The target has to ask again through
        // R2L_CaptureMouse, which may happen during the relay below, so the flag is cleared before
        // it.
        m_flags &= static_cast<uint8_t>(~kMouseCapture);
    }
    m_target->L2R_Mouse(id, event);
}

void CLink::R2L_CaptureMouse(uint32_t id) {
    // The link passes itself along, so the receiver knows which of its links the captured events
    // should come back through.
    m_flags |= kMouseCapture;
    if (m_source)
        m_source->R2L_CaptureMouse(id, this);
}

void CLink::R2L_ReleaseMouse(uint32_t id) {
    m_flags &= static_cast<uint8_t>(~kMouseCapture);
    if (m_source)
        m_source->R2L_ReleaseMouse(id);
}

// Lets a walk with a given id through once, which ends it when the links form a loop. Both
// directions share the one remembered id. Only the latest is kept, so after ids 5 and 6, a second
// 5 passes again.
bool CLink::TakePass(uint32_t id) {
    if (static_cast<int32_t>(id) == m_lastPassId)
        return false;
    m_lastPassId = static_cast<int32_t>(id);
    return true;
}

void CLink::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    // The id is used up even when there is no target. A refused pass leaves points untouched, so
    // end points gathered earlier in the walk survive.
    if (TakePass(id) && m_target)
        m_target->L2R_GetPolyStreamEndPoints(id, points);
}

void CLink::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    if (TakePass(id) && m_source)
        m_source->R2L_GetPolyStreamEndPoints(id, points);
}

// ---------------------------------------------------------------------------
// Plain relays.

#define TK_LINK_DOWN(ret, name, params, args, relayParams, relayArgs, body) \
    ret CLink::name relayParams {                                           \
        if (!m_target)                                                      \
            return NeutralValue<ret>();                                     \
        return m_target->name relayArgs;                                    \
    }
// The same relay towards the source. Both macros take the same columns, so each fits any row kind
// of the table, and they use only the return type, the name and the two relay lists.
#define TK_LINK_UP(ret, name, params, args, relayParams, relayArgs, body) \
    ret CLink::name relayParams {                                         \
        if (!m_source)                                                    \
            return NeutralValue<ret>();                                   \
        return m_source->name relayArgs;                                  \
    }
// Expands the shared operation table into member functions. A new row of a relayed kind gets its
// definition here without further code, while ignored row kinds produce nothing.
TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_LINK_DOWN, TK_LINK_DOWN, TK_IGNORE_ROW, TK_LINK_UP, TK_LINK_UP, TK_IGNORE_ROW)
#undef TK_LINK_DOWN
#undef TK_LINK_UP

int CLink::L2R_GetInputType(uint32_t id) {
    return m_target ? m_target->L2R_GetInputType(id) : 0;
}

// Unlike the version without a member name, this one does not go through TakePass, so a repeated
// id is forwarded again.
void CLink::L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    if (m_target)
        m_target->L2R_BusGetPolyStreamEndPoints(member, id, points);
}

void CLink::T_Event(CTimedEventBase* event) {
    if (m_target)
        m_target->T_Event(event);
}

// Null also stands for a missing source, so callers have to test the result.
CSchematicControlArea* CLink::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom) {
    return m_source ? m_source->R2L_GetWndArea(id, area, zoom) : nullptr;
}

// Without a source the cursor keeps its value, and the caller's numbering carries on as if this
// link took no space.
void CLink::R2L_AllocateOffsets(uint32_t id, int& cursor) {
    if (m_source)
        m_source->R2L_AllocateOffsets(id, cursor);
}

void CLink::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor) {
    if (m_source)
        m_source->R2L_BusAllocateOffsets(member, id, cursor);
}

void CLink::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code) {
    if (m_source)
        m_source->R2L_Compile(id, memory, stage, code);
}

void CLink::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code) {
    if (m_source)
        m_source->R2L_BusCompile(member, id, memory, stage, code);
}

void CLink::R2L_InitSound(uint32_t id, PolyInitRecord* target) {
    if (m_source)
        m_source->R2L_InitSound(id, target);
}

void CLink::R2L_InitData(uint32_t id, CSoundProcess* process) {
    if (m_source)
        m_source->R2L_InitData(id, process);
}

void CLink::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process) {
    if (m_source)
        m_source->R2L_BusInitData(member, id, process);
}

void CLink::R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target) {
    if (m_source)
        m_source->R2L_BusInitSound(member, id, target);
}

// Relays to the pin's GetOffset, although the bus version below calls a method of its own name.
int32_t CLink::R2L_GetOffset(uint32_t id) {
    return m_source ? m_source->GetOffset(id) : 0;
}

int32_t CLink::R2L_BusGetOffset(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetOffset(member, id) : 0;
}

float CLink::R2L_BusGetFloat(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetFloat(member, id) : 0.0f;
}

int32_t CLink::R2L_BusGetInt(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetInt(member, id) : 0;
}

CString CLink::R2L_BusGetString(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetString(member, id) : CString();
}

// As with the other bus array requests, a missing source gives null rather than an empty array.
std::vector<int32_t>* CLink::R2L_BusGetIntArray(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetIntArray(member, id) : nullptr;
}

std::vector<float>* CLink::R2L_BusGetFloatArray(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetFloatArray(member, id) : nullptr;
}

std::vector<CString>* CLink::R2L_BusGetStringArray(CString member, uint32_t id) {
    return m_source ? m_source->R2L_BusGetStringArray(member, id) : nullptr;
}

void CLink::R2L_SetInOutType(uint32_t id, int type) {
    if (m_source)
        m_source->R2L_SetInOutType(id, type);
}

// Forwarded on each call, without the TakePass test that guards the plain version.
void CLink::R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points) {
    if (m_source)
        m_source->R2L_BusGetPolyStreamEndPoints(member, id, points);
}

// ---------------------------------------------------------------------------
// The link record.

void CLink::LoadBin(CArchive& ar, short version) {
    // The read order is the record's layout: bend entries, both ends, then the orders. The whole
    // record is consumed before the ends are looked up, so a link that cannot be resolved does not
    // put the following records out of step.
    ReadBendEntries(ar, version);
    short sourcePosition = 0;
    uint8_t sourcePin = 0;
    short targetPosition = 0;
    uint8_t targetPin = 0;
    ar >> sourcePosition >> sourcePin >> targetPosition >> targetPin;
    // Records before version 62 hold no orders. Their links are then added without asking the pins
    // to sort.
    const bool storedOrders = version >= 62;
    if (storedOrders)
        ar >> m_sourceOrder >> m_targetOrder;
    ResolveEnds(sourcePosition, sourcePin, targetPosition, targetPin, storedOrders);
}

void CLink::ReadBendEntries(CArchive& ar, short version) {
    uint8_t count = 0;
    ar >> count;
    const bool keep = KeepsBendPoints(RunMode.load());
    // Created before the loop, which uses m_points directly. A record holding only the straight
    // marker also gets a list, though an empty one, and SaveBin needs it to write the marker
    // again.
    if (count > 0 && keep)
        Points();
    for (int i = 0; i < count; ++i) {
        // Versions before 126 store each coordinate in one byte and have no straight marker.
        if (version < 126) {
            uint8_t x = 0;
            uint8_t y = 0;
            ar >> x >> y;
            if (keep)
                m_points->AddPoint(x, y);
            continue;
        }
        short x = 0;
        short y = 0;
        ar >> x >> y;
        // An entry with the marker in x is never a point. It sets the flag only if y matches, and
        // does so whether or not points are being kept.
        if (x == kStraightMarker) {
            if (y == kStraightMarker)
                m_flags |= kStraight;
            continue;
        }
        // A point with either coordinate outside 0 to 1020 is left out, while the rest of the link
        // still loads.
        if (keep && IsStoredCoordinate(x) && IsStoredCoordinate(y))
            m_points->AddPoint(x, y);
    }
}

void CLink::ResolveEnds(short sourcePosition, uint8_t sourcePin, short targetPosition, uint8_t targetPin,
                        bool storedOrders) {
    if (!m_parent)
        return;
    const std::vector<CInst*>& insts = m_parent->GetContents().m_insts;
    const int count = static_cast<int>(insts.size());
    // Both positions are checked before either is used, because they come straight from the
    // archive as signed values and index m_insts.
    if (sourcePosition < 0 || sourcePosition >= count || targetPosition < 0 || targetPosition >= count) {
        ShowGraphMessage(FormatLinkPositionMessage(m_parent->GetLabel()));
        return;
    }
    CInst* source = insts[sourcePosition];
    CInst* target = insts[targetPosition];
    if (!source)
        ShowGraphMessage(FormatText("CLink::LoadBin> pStart==NULL startArrayPosition=%d", sourcePosition));
    if (!target) {
        const CString sourceLabel = source ? source->GetLabel() : CString();
        ShowGraphMessage(FormatText("CLink::LoadBin> pEnd==NULL startCaption=%s endArrayPosition=%d",
                                    sourceLabel.GetString(), targetPosition));
    }
    // Each missing end has been reported separately by now, so a record that lacks both gives two
    // messages.
    if (!source || !target)
        return;
    // Both ends through the components' own operations: those that grow
    // their pin lists, or keep pooled pins, answer pins beyond their counts.
    m_target = target->GetInput(targetPin);
    if (!m_target)
        return;
    m_source = source->GetOutputConnector(sourcePin);
    // Neither pin lists the link until both have been found, so a failed lookup leaves no
    // half-made connection in a pin's list.
    if (!m_source)
        return;
    // With stored orders each pin sorts its links by them, so the saved order
    // comes back however the records are arranged.
    m_source->AddLink(this, false, storedOrders);
    m_target->AddLink(this, false, storedOrders);
}

void CLink::SaveBin(CArchive& ar) {
    // Everything is checked first: a link that does not fit the record
    // writes nothing, so the records after it still parse.
    if (!m_source || !m_target || !m_source->GetOwner() || !m_target->GetOwner())
        throw LinkSaveError("a link without both ends cannot be saved");
    const int points = m_points ? m_points->GetPointCount() : 0;
    // The straight flag is saved only when a point list exists, even an empty one.
    const bool straight = m_points && (m_flags & kStraight);
    // The marker takes up one of the 255 entries the count byte can express, so a straight link
    // has room for 254 points.
    const int entries = points + (straight ? 1 : 0);
    const int sourceIndex = m_source->GetOwnerIndex();
    const int targetIndex = m_target->GetOwnerIndex();
    const int sourceOrder = PositionIn(m_source->m_links, this);
    const int targetOrder = PositionIn(m_target->m_links, this);
    if (entries > kLargestByte)
        throw LinkSaveError("a link has more bend points than its record holds");
    // A negative index means that the owner does not stand in the module's list, so no position
    // could be written for it.
    if (sourceIndex < 0 || targetIndex < 0)
        throw LinkSaveError("a link joins a component that is not in its module");
    if (m_source->GetIndex() < 0 || m_source->GetIndex() > kLargestByte || m_target->GetIndex() < 0 ||
        m_target->GetIndex() > kLargestByte)
        throw LinkSaveError("a link joins a pin whose index does not fit its record");
    if (sourceOrder > kLargestByte || targetOrder > kLargestByte)
        throw LinkSaveError("a link stands at a place in its pin's list that does not fit its record");

    // Coordinates are written as shorts, the layout read for version 126 and later. Two points
    // plus the marker give a count of 3 and a record of 21 bytes: 1 for the count, 12 for the
    // entries, 6 for the ends and 2 for the orders.
    ar << static_cast<uint8_t>(entries);
    for (int i = 0; i < points; ++i)
        ar << m_points->GetX(i) << m_points->GetY(i);
    if (straight)
        ar << kStraightMarker << kStraightMarker;
    ar << static_cast<short>(sourceIndex) << static_cast<uint8_t>(m_source->GetIndex());
    ar << static_cast<short>(targetIndex) << static_cast<uint8_t>(m_target->GetIndex());
    ar << m_sourceOrder << m_targetOrder;
}
