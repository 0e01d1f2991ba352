/*
 * Splits a bus into separate outputs by pairing output i with entry i of a name list read from the
 * names input. The list is cached; a names trigger reads it again, then adjusts, types and labels
 * the outputs and may recompile the streams. Value pulls and stream passes turn an output number
 * into a member name and go up through the bus input, while calls coming down the bus carry a name
 * that is matched against the list. Offsets must be laid out before code is compiled, because the
 * address of an output's slot is worked out from the base offset kept by that pass.
 */
#include "components/generic/InstBusEnd.h"

#include <algorithm>

#include "asm/templates/StreamCodeWriter.h"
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
#include "stream/InstStreamBase.h"
#include "stream/PolyInitRecord.h"

namespace {

constexpr UINT kTitleId = 20616;
constexpr UINT kHelpId = 20617;
constexpr int kNamesPin = 0;
constexpr int kBusPin = 1;
// The scratch slot, then one slot per stream output.
constexpr int32_t kSlotSize = 32;

bool IsStream(int type) {
    return IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream);
}

bool IsFloatStream(int type) {
    return IsConnectorTypeOfKind(type, ConnectorTypeKind::FloatStream);
}

// Outputs sit two rows apart, starting at row 3: index 0 gives 3, index 1 gives 5, index 2 gives
// 7.
short OutputRow(int index) {
    return static_cast<short>(2 * index + 3);
}

}  // namespace

// m_width holds the symbol width less 2, the same form that SetSize stores, so code that places
// pins or draws uses it without subtracting again.
CInstBusEnd::CInstBusEnd(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_width(BusSymbolWidth(*this) - 2.0f) {
    QueueInitAfterLoad();
}

CInstBusEnd::~CInstBusEnd() = default;

CString CInstBusEnd::GetHelpText() {
    return LoadResourceString(kHelpId);
}

CString CInstBusEnd::GetTitle() {
    return LoadResourceString(kTitleId);
}

// ---------------------------------------------------------------------------
// Stored data: one byte of output count, then the width from version 91.

void CInstBusEnd::SaveBinData(CArchive& ar) {
    // The check comes before the cast because the cast keeps just the low eight bits: 256 outputs
    // would be written as 0.
    CheckStoredByteCount(*this, GetOutputCount(), "bus outputs");
    ar << static_cast<uint8_t>(GetOutputCount());
    ar << m_width;
}

// Reads in the order SaveBinData writes. The width has to be known before the loop, since each new
// pin takes its x position from m_width. The pins start as Template and get their names and real
// types in OnInit.
void CInstBusEnd::LoadBinData(CArchive& ar, short version) {
    uint8_t count = 0;
    ar >> count;
    LoadBusWidth(ar, version, *this, m_width);
    for (int i = 0; i < count; ++i)
        AppendOutputPin(MakeOutputPin(GetOutputCount()), ConnectorType::Template);
}

// The names come first because the other two steps size and label the outputs by them. Nothing is
// trimmed here, so outputs loaded beyond the names stay in place and are labelled as not
// applicable.
void CInstBusEnd::OnInit() {
    LoadNames();
    RebuildMemberPins();
    UpdateMemberPins();
}

// ---------------------------------------------------------------------------
// Geometry.

Gdiplus::RectF CInstBusEnd::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom, m_width, 3);
}

// The request is raised to the symbol's own minimum before 2 is taken off: with a minimum of 12,
// asking for 5 stores 10 and asking for 30 stores 28. The height is ignored, and the outputs are
// moved because they sit at the new width.
void CInstBusEnd::SetSize(float width, float) {
    m_width = std::max(width, BusSymbolWidth(*this)) - 2.0f;
    PlaceOutputs();
}

void CInstBusEnd::PlaceOutputs() {
    PlaceBusOutputs(*this, m_width);
}

// ---------------------------------------------------------------------------
// Names and outputs.

void CInstBusEnd::LoadNames() {
    // Pulls the text with a fresh id; with no names input the list becomes empty but still counts
    // as loaded.
    const CString text = GetInputCount() > kNamesPin ? m_inputs[kNamesPin]->GetString(NewTriggerId()) : CString();
    m_namesLoaded = true;
    m_names = SplitBusNames(text);
    // Keeps one last-seen id per name, in step with m_names. Starting again from -1 lets the next
    // trigger for a member through even if its previous id was the same.
    m_memberTriggerIds.assign(m_names.size(), -1);
}

// A separate flag is needed because an empty list is a valid result; testing m_names for emptiness
// would pull the text again on each call.
void CInstBusEnd::EnsureNames() {
    if (!m_namesLoaded)
        LoadNames();
}

// The bound is the number of names, not of outputs, so a caller that also indexes m_outputs must
// check that itself. The pointer leads into m_names and is good until LoadNames replaces the list.
const CString* CInstBusEnd::MemberOf(int output) {
    EnsureNames();
    return output >= 0 && output < NameCount() ? &m_names[output] : nullptr;
}

int CInstBusEnd::ExpectedType(CConnectorOut& output) {
    return output.L2R_GetInputType(NewTriggerId());
}

// Sends the type up the bus under a fresh id, so the repeat filters on the way do not take it for
// a pass already handled.
void CInstBusEnd::SetBusMemberType(const CString& member, int type) {
    if (GetInputCount() > kBusPin)
        m_inputs[kBusPin]->R2L_BusSetInOutType(member, NewTriggerId(), type);
}

void CInstBusEnd::ReleaseStreamMember(const CString& member) {
    SetBusMemberType(member, ConnectorType::Stream);
}

std::unique_ptr<CConnectorOut> CInstBusEnd::MakeOutputPin(int index) {
    return std::make_unique<CConnectorOut>(this, index, PinOffsetOfWidth(m_width), OutputRow(index));
}

// Number, position and type are all set again because a pin may come back from the pool with the
// values of an earlier place. The row follows from the new index, so the index must be taken
// before the pin is added.
void CInstBusEnd::AppendOutputPin(std::unique_ptr<CConnectorOut> pin, int type) {
    const int index = GetOutputCount();
    pin->SetIndex(index);
    pin->m_x = PinOffsetOfWidth(m_width);
    pin->m_y = OutputRow(index);
    pin->SetType(type);
    m_outputs.push_back(std::move(pin));
}

void CInstBusEnd::RebuildMemberPins() {
    // The 0 says that no other pins precede the member pins among the outputs; the bus group
    // passes 1 for its names input. A restored pin takes the type its links expect, or Template
    // when they expect none.
    RestorePooledPins(
        m_pinPool, m_outputs, 0, NameCount(),
        [this](CConnectorOut& pin) {
            const int expected = ExpectedType(pin);
            return expected != ConnectorType::None ? expected : ConnectorType::Template;
        },
        [this](int index) { return MakeOutputPin(index); },
        [this](std::unique_ptr<CConnectorOut> pin, int type) { AppendOutputPin(std::move(pin), type); });
}

void CInstBusEnd::TrimMemberPins() {
    PoolPinsBeyondNames(m_outputs, m_pinPool, 0, NameCount());
}

// Brings names and types of all outputs into line with the list. With names A and B and three
// outputs, the third becomes an unnamed Template pin, and its links are not asked for a type.
void CInstBusEnd::UpdateMemberPins() {
    for (int i = 0; i < GetOutputCount(); ++i) {
        CConnectorOut& output = *m_outputs[i];
        if (i >= NameCount()) {
            output.SetType(ConnectorType::Template);
            output.SetName(kNotApplicablePinName);
            continue;
        }
        output.SetName(m_names[i]);
        int type = ExpectedType(output);
        if (type == ConnectorType::None) {
            // The old type is read here, before SetType below overwrites it. An unlinked output
            // that still has a float stream type was the one holding the member to that type, so
            // the bus is told to go back to the generic stream.
            if (output.GetLinkCount() == 0 && IsFloatStream(output.GetType()))
                ReleaseStreamMember(m_names[i]);
            type = ConnectorType::Template;
        } else if (IsStream(type)) {
            // A stream type wanted downstream is also sent up the bus, so that the member's source
            // and this output agree on the format.
            SetBusMemberType(m_names[i], type);
        }
        output.SetType(type);
    }
}

// Settles the changed output first, while its old type still shows whether the member must be
// released. Once it is Template, UpdateMemberPins does not release it a second time. The pins are
// then rebuilt and trimmed before the final naming.
void CInstBusEnd::OnOutputLinksChanged(int pin) {
    EnsureNames();
    if (pin >= 0 && pin < GetOutputCount()) {
        CConnectorOut& output = *m_outputs[pin];
        int type = ExpectedType(output);
        if (type == ConnectorType::None) {
            if (output.GetLinkCount() == 0 && IsFloatStream(output.GetType()) && pin < NameCount())
                ReleaseStreamMember(m_names[pin]);
            type = ConnectorType::Template;
        }
        output.SetType(type);
    }
    RebuildMemberPins();
    TrimMemberPins();
    UpdateMemberPins();
}

// ---------------------------------------------------------------------------
// Triggers.

void CInstBusEnd::SendFromNamedOutputs(uint32_t id) {
    // Either count can be the larger one: outputs beyond the names carry no member, and names may
    // still lack an output.
    const int count = std::min(NameCount(), GetOutputCount());
    for (int i = 0; i < count; ++i)
        m_outputs[i]->SendTrigger(id);
}

// A trigger on the bus input goes straight to the named outputs. One on the names input first
// rebuilds the outputs, so that receivers pulling a value in answer already meet the new names.
void CInstBusEnd::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kBusPin) {
        EnsureNames();
        SendFromNamedOutputs(id);
        return;
    }
    if (pin != kNamesPin)
        return;
    LoadNames();
    RebuildMemberPins();
    TrimMemberPins();
    UpdateMemberPins();
    SendFromNamedOutputs(id);
    CSynth* synth = GetSynth();
    if (synth == nullptr || synth->m_rebuildSuspended != 0)
        return;
    // Template counts as a stream here because such an output has no settled type yet. If all
    // outputs have plain value types, the new names cannot affect stream code and the recompile is
    // skipped.
    const bool carriesStreams = std::any_of(m_outputs.begin(), m_outputs.end(), [](const auto& output) {
        return IsStream(output->GetType()) || output->GetType() == ConnectorType::Template;
    });
    if (!carriesStreams)
        return;
    // The guard is held until the function returns, so it covers the whole recompile.
    StreamLockGuard streamLock;
    synth->RecompileAllStreams();
}

void CInstBusEnd::L2R_BusTriggerId(CString member, uint32_t id, int) {
    // Does not stop at the first match, so two outputs with the same member name both send the
    // trigger.
    EnsureNames();
    const int count = std::min(NameCount(), static_cast<int>(m_memberTriggerIds.size()));
    for (int i = 0; i < count; ++i) {
        if (m_names[i] != member || m_memberTriggerIds[i] == static_cast<int32_t>(id))
            continue;
        // The id is stored before sending, so a trigger that loops back here with the same id is
        // dropped instead of going round again.
        m_memberTriggerIds[i] = static_cast<int32_t>(id);
        if (i < GetOutputCount())
            m_outputs[i]->SendTrigger(id);
    }
}

// ---------------------------------------------------------------------------
// Value pulls: up the bus by the output's member name.

int32_t CInstBusEnd::R2L_GetInt(uint32_t id, int pin) {
    // A pin without a name gives the type's empty value, here 0, without touching the bus. The
    // other value pulls follow the same pattern, with null for those that return pointers.
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetInt(*member, id) : 0;
}

// Booleans travel the bus as integers, so any value other than 0 reads as true.
bool CInstBusEnd::R2L_GetBoolean(uint32_t id, int pin) {
    return R2L_GetInt(id, pin) != 0;
}

float CInstBusEnd::R2L_GetFloat(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetFloat(*member, id) : 0.0f;
}

CString CInstBusEnd::R2L_GetString(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetString(*member, id) : CString();
}

Gdiplus::RectF* CInstBusEnd::R2L_GetArea(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetArea(*member, id) : nullptr;
}

Gdiplus::ARGB* CInstBusEnd::R2L_GetColor(uint32_t id, int pin, int) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetColor(*member, id) : nullptr;
}

Gdiplus::Pen* CInstBusEnd::R2L_GetPen(uint32_t id, double zoom, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetPen(*member, id, zoom) : nullptr;
}

std::vector<int32_t>* CInstBusEnd::R2L_GetIntArray(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetIntArray(*member, id) : nullptr;
}

std::vector<float>* CInstBusEnd::R2L_GetFloatArray(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetFloatArray(*member, id) : nullptr;
}

std::vector<CString>* CInstBusEnd::R2L_GetStringArray(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetStringArray(*member, id) : nullptr;
}

Gdiplus::ColorMatrix* CInstBusEnd::R2L_GetColourMatrix(uint32_t id, int pin) {
    const CString* member = MemberOf(pin);
    return member ? m_inputs[kBusPin]->R2L_BusGetColourMatrix(*member, id) : nullptr;
}

// ---------------------------------------------------------------------------
// Stream passes.

void CInstBusEnd::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // Called through each stream output, but one layout serves them all, so later calls with the
    // same id leave the cursor alone.
    if (static_cast<int32_t>(id) == m_layoutId)
        return;
    m_layoutId = static_cast<int32_t>(id);
    m_baseOffset = cursor;
    const auto streams = std::count_if(m_outputs.begin(), m_outputs.end(),
                                       [](const auto& output) { return IsStream(output->GetType()); });
    // Reserves the scratch slot and one slot per stream output. With the cursor at 64 and two
    // stream outputs, the base is 64, the block takes 96 bytes, and the sources are laid out from
    // 160.
    AdvanceStreamOffset(cursor, kSlotSize + kSlotSize * static_cast<std::int64_t>(streams));
    // The empty name asks the bus group to lay out all its members, not just the one behind this
    // pin.
    m_inputs[kBusPin]->R2L_BusAllocateOffsets(CString(), id, cursor);
}

int32_t CInstBusEnd::R2L_GetOffset(uint32_t, int pin) {
    // Counts the stream outputs before this one. With base 64 and outputs of type stream, integer,
    // stream, output 0 is at 96 and output 2 at 128. The count is made afresh on each call, so
    // output types must not change between layout and compile. The clamp keeps the end iterator
    // within m_outputs.
    const int before = std::clamp(pin, 0, GetOutputCount());
    const auto streams = std::count_if(m_outputs.begin(), m_outputs.begin() + before,
                                       [](const auto& output) { return IsStream(output->GetType()); });
    return static_cast<int32_t>(m_baseOffset + kSlotSize + kSlotSize * static_cast<std::int64_t>(streams));
}

// The member's source is compiled first; then its value is copied from where
// the bus keeps it into the output's own slot.
void CInstBusEnd::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) {
    const CString* member = MemberOf(pin);
    if (member == nullptr || pin >= GetOutputCount())
        return;
    CConnectorIn& bus = *m_inputs[kBusPin];
    bus.R2L_BusCompile(*member, id, memory, stage, code);
    // Outputs that carry no stream have no slot, so their work ends once the source has been
    // compiled.
    const int type = m_outputs[pin]->GetType();
    if (!IsStream(type))
        return;
    code.AppendStreamLoad(type, type, bus.R2L_BusGetOffset(*member, id), -1, stage);
    code.AppendStreamStore(type, R2L_GetOffset(id, pin), stage);
}

void CInstBusEnd::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    m_soundProcess = process;
    if (const CString* member = MemberOf(pin))
        m_inputs[kBusPin]->R2L_BusInitData(*member, id, process);
}

void CInstBusEnd::R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) {
    const CString* member = MemberOf(pin);
    if (member == nullptr)
        return;
    // With reset set, just this member is initialised and the bus group marks it. Otherwise, and
    // for a null target, the empty name asks for the whole bus, where those marks decide who
    // collects.
    const bool restricted = target != nullptr && target->reset != 0;
    m_inputs[kBusPin]->R2L_BusInitSound(restricted ? *member : CString(), id, target);
}

void CInstBusEnd::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) {
    if (const CString* member = MemberOf(pin))
        m_inputs[kBusPin]->R2L_BusGetPolyStreamEndPoints(*member, id, points);
}

void CInstBusEnd::R2L_SetInOutType(uint32_t id, int type, int pin) {
    if (static_cast<int32_t>(id) == m_retypeId)
        return;
    // Stored before anything is passed on, so a retype that returns here with the same id ends.
    m_retypeId = static_cast<int32_t>(id);
    if (pin >= 0 && pin < GetOutputCount())
        m_outputs[pin]->SetType(type);
    // An empty list although the names input is linked may have been read too early, so it is read
    // once more before the member is looked up.
    if (m_names.empty() && m_inputs[kNamesPin]->GetLinkCount() > 0) {
        LoadNames();
        RebuildMemberPins();
        UpdateMemberPins();
    }
    if (const CString* member = MemberOf(pin))
        m_inputs[kBusPin]->R2L_BusSetInOutType(*member, id, type);
}

// The first output with the name answers, even if its answer is None; further outputs with that
// name are not asked.
int CInstBusEnd::L2R_BusGetInputType(CString member, uint32_t id, int) {
    EnsureNames();
    const int count = std::min(NameCount(), GetOutputCount());
    for (int i = 0; i < count; ++i) {
        if (m_names[i] == member)
            return m_outputs[i]->L2R_GetInputType(id);
    }
    return ConnectorType::None;
}

void CInstBusEnd::L2R_BusOffsetChange(uint32_t id, CInst* component, CString member, int) {
    EnsureNames();
    const int count = std::min(NameCount(), GetOutputCount());
    for (int i = 0; i < count; ++i) {
        if (m_names[i] == member)
            m_outputs[i]->L2R_OffsetChange(id, component);
    }
}

// The member name is not used: a relink of any member is passed to all float stream outputs.
void CInstBusEnd::L2R_BusReLink(CString, uint32_t id, int) {
    for (const auto& output : m_outputs) {
        if (IsFloatStream(output->GetType()))
            output->L2R_ReLink(id);
    }
}

void CInstBusEnd::L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                std::vector<IPolyStreamEndPoint*>& points, int) {
    EnsureNames();
    const int count = std::min(NameCount(), GetOutputCount());
    for (int i = 0; i < count; ++i) {
        // An empty member name stands for the whole bus here, unlike in the type and offset
        // lookups above.
        if (member.IsEmpty() || m_names[i] == member)
            m_outputs[i]->L2R_GetPolyStreamEndPoints(id, points);
    }
}

bool CInstBusEnd::L2R_StreamIsActive(uint32_t id, int) {
    if (static_cast<int32_t>(id) == m_streamActiveId)
        return m_streamActive;
    m_streamActiveId = static_cast<int32_t>(id);
    // The answer is set to false before the outputs are asked, so a loop that comes back with the
    // same id gets false and does not recurse.
    m_streamActive = false;
    for (const auto& output : m_outputs) {
        const int type = output->GetType();
        if (!IsFloatStream(type) && type != ConnectorType::Template)
            continue;
        if (output->L2R_StreamIsActive(id)) {
            m_streamActive = true;
            break;
        }
    }
    return m_streamActive;
}

void CInstBusEnd::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    // At zoom 0 nothing would be visible, so drawing stops before any rectangle is worked out.
    if (zoom == 0.0f)
        return;
    DrawPinRowsSymbol(
        *this, graphics, x, y, zoom,
        [&] {
            if (!(m_width > 2))
                return;
            for (int i = 0; i < GetOutputCount(); ++i) {
                // Reads the cached names as they are and does not call EnsureNames, so painting
                // does not pull text through the schematic.
                const bool named = i < static_cast<int>(m_names.size());
                const CString text = GetBusTagText(named ? m_names[static_cast<size_t>(i)] : CString(), named);
                if (!text.IsEmpty())
                    DrawBusTag(graphics, BusSide::End, GetBusTagRect(BusSide::End, x, y, m_width, i, zoom), text,
                               zoom);
            }
        },
        m_width);
}
