/*
 * Gathers named inputs into one bus output: input 0 supplies the name list and input k carries the
 * member called by entry k - 1. Requests from the bus arrive with a name, are matched against the
 * cached list and go on to the input found, while triggers and notices from an input leave through
 * output 0 under its name. A change of the names text rebuilds the member inputs before the
 * streams are recompiled. Sound initialisation spans several calls: restricted ones mark the
 * members they reach, and the following whole-bus call uses up those marks.
 */
#include "components/generic/InstBusGroup.h"

#include <algorithm>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/BusNames.h"
#include "components/generic/BusPinPool.h"
#include "components/generic/PinLimits.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"
#include "stream/PolyInitRecord.h"

namespace {

constexpr UINT kBusGroupTitleId = 20618;
constexpr UINT kBusGroupHelpId = 20619;

// Turns a missing source type into Template, so a member input without a known source stays open
// to any type.
int SourceTypeOrTemplate(const CConnectorIn& pin) {
    const int type = pin.GetSourceType();
    return type != ConnectorType::None ? type : ConnectorType::Template;
}

// Takes the input index, in which members start at 1: member 1 sits on row 5, member 2 on row 7.
short MemberRow(int index) {
    return static_cast<short>(2 * index + 3);
}

}  // namespace

CInstBusGroup::CInstBusGroup(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_width(BusSymbolWidth(*this) - 2.0f) {
    QueueInitAfterLoad();
}

CInstBusGroup::~CInstBusGroup() = default;

CString CInstBusGroup::GetHelpText() {
    return LoadResourceString(kBusGroupHelpId);
}

CString CInstBusGroup::GetTitle() {
    return LoadResourceString(kBusGroupTitleId);
}

// ---------------------------------------------------------------------------
// Stored data: one byte of member count, then the width from version 91.

void CInstBusGroup::SaveBinData(CArchive& ar) {
    // Input 0 holds the names and is not a member, so it is left out of the stored count. The
    // check guards the cast, which would write 256 as 0.
    const int members = GetInputCount() - 1;
    CheckStoredByteCount(*this, members, "bus members");
    ar << static_cast<uint8_t>(members);
    ar << m_width;
}

// Reads the count and width in the order they were saved. The stored count leaves out the names
// input, so new pins are numbered on from the inputs already present.
void CInstBusGroup::LoadBinData(CArchive& ar, short version) {
    uint8_t count = 0;
    ar >> count;
    LoadBusWidth(ar, version, *this, m_width);
    for (int i = 0; i < count; ++i)
        AppendMemberPin(MakeMemberPin(GetInputCount()), ConnectorType::Template);
    // The member inputs sit at x 0 whatever the width, but the output lies at the right edge and
    // must follow the width just read.
    PlaceOutputs();
}

// Names are needed before pins can be matched to them. Inputs beyond the names are not trimmed
// here but labelled as not applicable.
void CInstBusGroup::OnInit() {
    LoadNames();
    RebuildMemberPins();
    UpdateMemberPins();
}

// ---------------------------------------------------------------------------
// Geometry.

Gdiplus::RectF CInstBusGroup::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom, m_width, 2);
}

// The minimum applies before 2 is taken off: with a minimum of 12, a request for 8 stores 10. The
// height is ignored, and just the output side moves.
void CInstBusGroup::SetSize(float width, float) {
    m_width = std::max(width, BusSymbolWidth(*this)) - 2.0f;
    PlaceOutputs();
}

void CInstBusGroup::PlaceOutputs() {
    PlaceBusOutputs(*this, m_width);
}

// ---------------------------------------------------------------------------
// Names and member pins.

void CInstBusGroup::LoadNames() {
    // Without a names input the list is empty. The flag is set all the same, so EnsureNames does
    // not try again.
    const CString text = GetInputCount() > 0 ? m_inputs[0]->GetString(NewTriggerId()) : CString();
    m_namesLoaded = true;
    m_names = SplitBusNames(text);
}

void CInstBusGroup::EnsureNames() {
    if (!m_namesLoaded)
        LoadNames();
}

std::unique_ptr<CConnectorIn> CInstBusGroup::MakeMemberPin(int index) {
    return std::make_unique<CConnectorIn>(this, index, short{0}, MemberRow(index));
}

// A pin from the pool may carry the number and row of an earlier place, so both are set again from
// the current end of the inputs.
void CInstBusGroup::AppendMemberPin(std::unique_ptr<CConnectorIn> pin, int type) {
    const int index = GetInputCount();
    pin->SetIndex(index);
    pin->m_x = 0;
    pin->m_y = MemberRow(index);
    pin->SetType(type);
    m_inputs.push_back(std::move(pin));
}

void CInstBusGroup::RebuildMemberPins() {
    // The 1 skips the names input, which comes before the members and must not be pooled or
    // counted as one. Each restored pin takes the type of its source.
    RestorePooledPins(
        m_pinPool, m_inputs, 1, static_cast<int>(m_names.size()), SourceTypeOrTemplate,
        [this](int index) { return MakeMemberPin(index); },
        [this](std::unique_ptr<CConnectorIn> pin, int type) { AppendMemberPin(std::move(pin), type); });
}

void CInstBusGroup::TrimMemberPins() {
    PoolPinsBeyondNames(m_inputs, m_pinPool, 1, static_cast<int>(m_names.size()));
}

// With names A and B and four inputs, inputs 1 and 2 become A and B, and input 3 becomes an
// unnamed Template pin.
void CInstBusGroup::UpdateMemberPins() {
    for (int k = 1; k < GetInputCount(); ++k) {
        CConnectorIn& pin = *m_inputs[k];
        if (k > static_cast<int>(m_names.size())) {
            pin.SetType(ConnectorType::Template);
            pin.SetName(kNotApplicablePinName);
            continue;
        }
        pin.SetName(m_names[k - 1]);
        // A new member takes its source's type once; later retypes come from
        // its own link changes and from the bus.
        if (pin.GetPreviousType() == ConnectorType::None)
            pin.SetType(SourceTypeOrTemplate(pin));
    }
}

// Names and pins can differ in number, so the smaller count wins: three names and five inputs give
// three, two names and five inputs give two. With no inputs the result is -1, and loops starting
// at 1 do not run.
int CInstBusGroup::NamedMemberCount() const {
    return std::min(static_cast<int>(m_names.size()), GetInputCount() - 1);
}

// If a name occurs twice the lower input wins. Null means no such member, and the pulls below turn
// it into an empty value. The pointer stays owned by m_inputs.
CConnectorIn* CInstBusGroup::FindFirstMember(const CString& member) {
    EnsureNames();
    const int count = NamedMemberCount();
    for (int k = 1; k <= count; ++k) {
        if (m_names[k - 1] == member)
            return m_inputs[k].get();
    }
    return nullptr;
}

// Visits all members with the name, duplicates included. emptyMatchesAll makes an empty name stand
// for the whole bus; without it, an empty name is compared like any other.
template <typename Visit>
void CInstBusGroup::ForEachMember(const CString& member, bool emptyMatchesAll, Visit visit) {
    EnsureNames();
    const bool all = emptyMatchesAll && member.IsEmpty();
    // The count is read again at each step, so a visit that shortens the names or inputs does not
    // lead the loop past their end.
    for (int k = 1; k <= NamedMemberCount(); ++k) {
        if (all || m_names[k - 1] == member)
            visit(*m_inputs[k], k);
    }
}

// Indexes after the live inputs go on into the pool: with three inputs and two pooled pins, 3 and
// 4 give the pooled ones and 5 gives null.
CConnectorIn* CInstBusGroup::GetInput(int index) {
    if (index < 0)
        return nullptr;
    if (index < GetInputCount())
        return m_inputs[index].get();
    const size_t pooled = static_cast<size_t>(index - GetInputCount());
    return pooled < m_pinPool.size() ? m_pinPool[pooled].get() : nullptr;
}

void CInstBusGroup::OnInputLinksChanged(int pin) {
    EnsureNames();
    // Input 0 carries no member, so its links do not alter the pins here; new names take effect
    // through its trigger.
    if (pin == 0)
        return;
    // Must be done here, because UpdateMemberPins takes a source's type just for pins that had no
    // type before.
    if (pin > 0 && pin < GetInputCount())
        m_inputs[pin]->SetType(SourceTypeOrTemplate(*m_inputs[pin]));
    RebuildMemberPins();
    TrimMemberPins();
    UpdateMemberPins();
}

void CInstBusGroup::OnOutputLinksChanged(int pin) {
    CInst::OnOutputLinksChanged(pin);
    EnsureNames();
    UpdateMemberPins();
}

// ---------------------------------------------------------------------------
// Triggers.

void CInstBusGroup::L2R_TriggerId(uint32_t id, int pin) {
    // New names change which input each bus request reaches, so the pins are brought up to date
    // before the streams are recompiled. No member trigger is sent from this branch.
    if (pin == 0) {
        LoadNames();
        RebuildMemberPins();
        TrimMemberPins();
        UpdateMemberPins();
        CSynth* synth = GetSynth();
        // While rebuilding is suspended the names and pins still change, but the recompile is left
        // out.
        if (synth != nullptr && synth->m_rebuildSuspended == 0) {
            StreamLockGuard streamLock;
            synth->RecompileAllStreams();
        }
        return;
    }
    if (pin < 0 || pin >= GetInputCount() || GetOutputCount() == 0)
        return;
    // The pin's own name is sent, so it has to match the list; UpdateMemberPins keeps the two in
    // step.
    m_outputs[0]->L2R_BusTriggerId(m_inputs[pin]->GetName(), id);
}

// ---------------------------------------------------------------------------
// Member pulls: each with a fresh id.

float CInstBusGroup::R2L_BusGetFloat(CString member, uint32_t, int) {
    // The caller's id is dropped for a new one. An unknown member gives 0, and of two members with
    // the same name the first answers; the pulls below work alike.
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetFloat(NewTriggerId()) : 0.0f;
}

int32_t CInstBusGroup::R2L_BusGetInt(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetInt(NewTriggerId()) : 0;
}

CString CInstBusGroup::R2L_BusGetString(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetString(NewTriggerId()) : CString();
}

Gdiplus::RectF* CInstBusGroup::R2L_BusGetArea(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->R2L_GetArea(NewTriggerId()) : nullptr;
}

Gdiplus::ARGB* CInstBusGroup::R2L_BusGetColor(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetColor(NewTriggerId(), 0) : nullptr;
}

Gdiplus::Pen* CInstBusGroup::R2L_BusGetPen(CString member, uint32_t, double zoom, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->R2L_GetPen(NewTriggerId(), zoom) : nullptr;
}

std::vector<int32_t>* CInstBusGroup::R2L_BusGetIntArray(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetIntArray(NewTriggerId()) : nullptr;
}

std::vector<float>* CInstBusGroup::R2L_BusGetFloatArray(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetFloatArray(NewTriggerId()) : nullptr;
}

std::vector<CString>* CInstBusGroup::R2L_BusGetStringArray(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetStringArray(NewTriggerId()) : nullptr;
}

Gdiplus::ColorMatrix* CInstBusGroup::R2L_BusGetColourMatrix(CString member, uint32_t, int) {
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->R2L_GetColourMatrix(NewTriggerId()) : nullptr;
}

void CInstBusGroup::R2L_BusGetNames(uint32_t, std::vector<CString>& names, int) {
    EnsureNames();
    // Appends without clearing, so a caller can collect the names of several buses in one list.
    // Duplicates are kept.
    names.insert(names.end(), m_names.begin(), m_names.end());
}

// ---------------------------------------------------------------------------
// Stream passes, routed by member.

void CInstBusGroup::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int) {
    // An empty name lays out all members on one running cursor, which is how a bus end calls it.
    ForEachMember(member, true, [&](CConnectorIn& pin, int) { pin.R2L_AllocateOffsets(id, cursor); });
}

void CInstBusGroup::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                                   int) {
    // All members with the name are compiled, but an empty name does not stand for the whole bus.
    ForEachMember(member, false, [&](CConnectorIn& pin, int) { pin.R2L_Compile(id, memory, stage, code); });
}

int32_t CInstBusGroup::R2L_BusGetOffset(CString member, uint32_t id, int) {
    // Answers for the first match alone, so with duplicate names the bus end copies from the
    // lowest input even though each of them was compiled.
    CConnectorIn* pin = FindFirstMember(member);
    return pin ? pin->GetOffset(id) : 0;
}

void CInstBusGroup::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int) {
    ForEachMember(member, false, [&](CConnectorIn& pin, int) { pin.R2L_InitData(id, process); });
}

void CInstBusGroup::R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                  std::vector<IPolyStreamEndPoint*>& points, int) {
    ForEachMember(member, true, [&](CConnectorIn& pin, int) { pin.R2L_GetPolyStreamEndPoints(id, points); });
}

void CInstBusGroup::R2L_BusSetInOutType(CString member, uint32_t id, int type, int) {
    ForEachMember(member, false, [&](CConnectorIn& pin, int) {
        // The input takes the type before the call goes to its source, so a source that asks this
        // pin back sees the new type.
        pin.SetType(type);
        pin.R2L_SetInOutType(id, type);
    });
}

// Members count from 1 and marks from 0, so member 1 uses mark 0. A member outside the marks
// counts as unmarked.
bool CInstBusGroup::IsMarked(int member) const {
    const size_t bit = static_cast<size_t>(member - 1);
    return member >= 1 && bit < m_memberMarks.size() && m_memberMarks[bit];
}

// A restricted pass marks the members it reached; the whole-bus pass that
// follows lets only those collect (none when nothing was marked).
void CInstBusGroup::R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target, int) {
    EnsureNames();
    // The first restricted call of a pass starts a fresh set of marks; later ones with the same id
    // add to it. If outputs for members A and B call in turn with id 7, both end up marked.
    if (target != nullptr && static_cast<int32_t>(id) != m_initSoundId && target->reset != 0) {
        m_initSoundId = static_cast<int32_t>(id);
        m_memberMarks.assign(static_cast<size_t>(GetInputCount()), false);
    }
    if (member.IsEmpty()) {
        InitSoundWholeBus(id, target);
        return;
    }
    ForEachMember(member, false, [&](CConnectorIn& pin, int k) {
        pin.R2L_InitSound(id, target);
        const size_t bit = static_cast<size_t>(k - 1);
        // The marks can be shorter than the members, or empty when no restricted pass has begun,
        // so the mark is set only where there is room.
        if (bit < m_memberMarks.size())
            m_memberMarks[bit] = true;
    });
}

void CInstBusGroup::InitSoundWholeBus(uint32_t id, PolyInitRecord* target) {
    // Marks left from a different pass say nothing about this one, so they are dropped and no
    // member collects.
    if (target != nullptr && target->passId != m_initSoundId)
        m_memberMarks.clear();
    for (int k = 1; k <= NamedMemberCount(); ++k) {
        CConnectorIn& pin = *m_inputs[k];
        // A null target has nothing to collect into, so all members are initialised plainly.
        if (target == nullptr || (!m_memberMarks.empty() && IsMarked(k))) {
            pin.R2L_InitSound(id, target);
            continue;
        }
        // Unmarked members are still initialised, but with collecting switched off. The old value
        // is put back after each, so the next marked member and the caller find it unchanged.
        const uint8_t collecting = target->collecting;
        target->collecting = 0;
        pin.R2L_InitSound(id, target);
        target->collecting = collecting;
    }
    // The marks serve one whole-bus pass. A second one with the same id, from another output of
    // the bus end, then collects nothing twice.
    m_memberMarks.clear();
}

// ---------------------------------------------------------------------------
// Notices from a member input, passed on by its name.

void CInstBusGroup::L2R_ReLink(uint32_t id, int pin) {
    // One notice per id is enough for a bus end, which ignores the name and relinks all its float
    // stream outputs.
    if (static_cast<int32_t>(id) == m_relinkId)
        return;
    m_relinkId = static_cast<int32_t>(id);
    EnsureNames();
    if (pin >= 1 && pin <= static_cast<int>(m_names.size()) && GetOutputCount() > 0)
        m_outputs[0]->L2R_BusReLink(m_names[pin - 1], id);
}

void CInstBusGroup::L2R_OffsetChange(uint32_t id, CInst* component, int pin) {
    EnsureNames();
    // The names input and inputs beyond the list have no member name, so nothing is passed on for
    // them.
    if (pin >= 1 && pin <= static_cast<int>(m_names.size()) && GetOutputCount() > 0)
        m_outputs[0]->L2R_BusOffsetChange(id, component, m_names[pin - 1]);
}

void CInstBusGroup::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) {
    EnsureNames();
    if (pin >= 1 && pin <= static_cast<int>(m_names.size()) && GetOutputCount() > 0)
        m_outputs[0]->L2R_BusGetPolyStreamEndPoints(m_names[pin - 1], id, points);
}

bool CInstBusGroup::L2R_StreamIsActive(uint32_t id, int) {
    // Activity is asked for the bus as a whole: one active receiver behind the output makes all
    // members count as active.
    return GetOutputCount() > 0 && m_outputs[0]->L2R_StreamIsActive(id);
}

void CInstBusGroup::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (zoom == 0.0f)
        return;
    DrawPinRowsSymbol(
        *this, graphics, x, y, zoom,
        [&] {
            // Written as a negated comparison so that a width that is not a number also skips the
            // tags.
            if (!(m_width > 2))
                return;
            for (int k = 1; k < GetInputCount(); ++k) {
                // Starts at input 1, past the names input, and uses the cached list without
                // loading it, so painting pulls no text.
                const bool named = k <= static_cast<int>(m_names.size());
                const CString text = GetBusTagText(named ? m_names[static_cast<size_t>(k - 1)] : CString(), named);
                if (!text.IsEmpty())
                    DrawBusTag(graphics, BusSide::Group, GetBusTagRect(BusSide::Group, x, y, m_width, k, zoom), text,
                               zoom);
            }
        },
        m_width);
}
