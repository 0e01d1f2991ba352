/*
 * Connects one data input to whichever output the selector input picks. UpdateSelection pulls the
 * selector, limits it and keeps it in m_selected. Value pulls refresh it through SelectFor and
 * reach the data input from the selected output, while others get zero, empty or null; triggers,
 * MIDI, mouse, drawing and voice calls go on to the selected output. For streams, an unselected
 * output reads the offset of m_zero, which R2L_AllocateOffsets must have placed first. The output
 * list changes with its links, keeps a spare at the end and shares one data type with the input.
 */
#include "components/generic/InstMultiplexer.h"

#include <algorithm>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/GrowingPins.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"
#include "stream/InstStreamBase.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

namespace {

constexpr UINT kMultiplexerTitleId = 23643;
constexpr UINT kMultiplexerHelpId = 23644;
constexpr short kOutputX = 6;

}  // namespace

CInstMultiplexer::CInstMultiplexer(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y),
      m_dataType(ConnectorType::Template),
      m_outputPins(this, m_outputs, 0, kOutputX),
      m_zero("zero", 0, 0, 0, 0) {
    QueueInitAfterLoad();
}

CInstMultiplexer::~CInstMultiplexer() = default;

CString CInstMultiplexer::GetHelpText() {
    return LoadResourceString(kMultiplexerHelpId);
}

CString CInstMultiplexer::GetTitle() {
    return LoadResourceString(kMultiplexerTitleId);
}

void CInstMultiplexer::OnInit() {
    UpdateSelection(NewTriggerId());
}

Gdiplus::RectF CInstMultiplexer::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom);
}

// ---------------------------------------------------------------------------
// Stored data: int32 number of outputs beyond the catalogue's, int32 data type.

void CInstMultiplexer::SaveBinData(CArchive& ar) {
    // Four outputs are stored as 3, because the one from the catalogue is there again before
    // LoadBinData runs.
    ar << static_cast<int32_t>(GetOutputCount() - 1);
    ar << static_cast<int32_t>(m_dataType);
}

void CInstMultiplexer::LoadBinData(CArchive& ar, short) {
    int32_t count = 0;
    int32_t type = 0;
    ar >> count >> type;
    // The stored count comes from the file, so it is checked against the outputs already there
    // before any pin is made.
    const int added = CheckStoredPinCount(count, GetOutputCount());
    m_dataType = type;
    for (int i = 0; i < added; ++i)
        m_outputPins.AppendNew(type != ConnectorType::None ? type : ConnectorType::Template);
    // RetypeAll gives the stored type to every output, the spare included, so the spare can be set
    // back to the template type only after it.
    RetypeAll();
    m_outputPins.SetSpareTemplate();
}

// ---------------------------------------------------------------------------
// The selection.

bool CInstMultiplexer::IsStreamData() const {
    // Decides whether the plain stream passes do anything here; with a value type they return
    // without using up their pass id.
    return IsConnectorTypeOfKind(m_dataType, ConnectorTypeKind::AnyStream);
}

// Null when there are no outputs, and also when the list has become shorter than the stored
// selection; callers have to test it.
CConnectorOut* CInstMultiplexer::SelectedOutput() {
    const int selected = GetSelectedOutput();
    return selected < GetOutputCount() ? m_outputs[selected].get() : nullptr;
}

// The selector, limited to the outputs before the spare. A change is drawn,
// and for a stream whose layout exists the outputs tell their readers that
// their offsets moved.
void CInstMultiplexer::UpdateSelection(uint32_t pullId) {
    // With four outputs the last selectable one is 2: a selector of 7 gives 2 and one of -3 gives
    // 0. A single output makes this -1, and the selection is still 0.
    const int lastBeforeSpare = GetOutputCount() - 2;
    const int32_t wanted = m_inputs[kSelectorPin]->GetInt(pullId);
    const int candidate = std::min<int32_t>(wanted, lastBeforeSpare);
    const int selection = candidate > 0 ? candidate : 0;
    // The exchange stores the new index and returns the old one in a single step, so if two
    // threads pull the same change, one of them goes on to redraw and notify and the other leaves
    // here.
    if (m_selected.exchange(selection, std::memory_order_relaxed) == selection)
        return;
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return;
    if (IsTopLevel())
        synth->RequestSymbolRedraw(this);
    if (IsStreamData() && m_layoutPassId >= 0)
        NotifyOffsetChange(pullId);
}

// Readers re-place variables in their code images on this notice, which a
// generation on another thread may be copying: only under the stream lock.
void CInstMultiplexer::NotifyOffsetChange(uint32_t id) {
    StreamLockGuard streamLock;
    // Every output is told, because a change moves two of them: the one left goes over to m_zero's
    // offset and the one chosen to the input's.
    for (int i = 0; i < GetOutputCount(); ++i)
        m_outputs[i]->L2R_OffsetChange(id, this);
}

void CInstMultiplexer::RelinkOutputs(uint32_t id) {
    for (int i = 0; i < GetOutputCount(); ++i) {
        // The lock is taken anew for each output and released in between, so that a long list does
        // not hold the stream up for the whole relink.
        StreamLockGuard streamLock;
        m_outputs[i]->L2R_ReLink(id);
    }
}

// Reads the selector before comparing, so a pull is answered by the selector's present value even
// if no trigger has announced a change.
bool CInstMultiplexer::SelectFor(uint32_t id, int pin) {
    UpdateSelection(id);
    return IsSelected(pin);
}

void CInstMultiplexer::L2R_TriggerId(uint32_t id, int pin) {
    // Taken before UpdateSelection overwrites it; the comparison below needs the old index.
    const int before = GetSelectedOutput();
    UpdateSelection(id);
    CConnectorOut* selected = SelectedOutput();
    // A trigger at the data input goes straight to the selected output, whether or not the
    // selection moved.
    if (pin != kSelectorPin) {
        if (selected)
            selected->SendTrigger(id);
        return;
    }
    // A selector trigger that leaves the index as it was stops here, so outputs are not fired for
    // nothing. When it moves from 1 to 2, output 2 fires and output 1 does not.
    if (GetSelectedOutput() == before)
        return;
    if (selected)
        selected->SendTrigger(id);
    CSynth* synth = GetSynth();
    // Stream readers have to be linked again to the other source, but only once a layout exists,
    // and not while the engine has rebuilding suspended.
    if (IsStreamData() && m_layoutPassId >= 0 && synth != nullptr && synth->m_rebuildSuspended == 0)
        RelinkOutputs(id);
}

// ---------------------------------------------------------------------------
// The output list.

void CInstMultiplexer::RetypeAll() {
    // Includes the spare, which is why LoadBinData and OnInputLinksChanged call SetSpareTemplate
    // after it.
    for (auto& output : m_outputs)
        output->SetType(m_dataType);
    DataInput().SetType(m_dataType);
}

CConnectorOut* CInstMultiplexer::GetOutputConnector(short pin) {
    return m_outputPins.GrowTo(pin, m_dataType);
}

// Returns to the template type once a single output is left and neither it nor the data input has
// a link. Until then the type stays fixed, so a remaining link never sees it change; afterwards
// the next link may choose a new one.
void CInstMultiplexer::DropTypeWhenUnlinked() {
    if (GetOutputCount() != 1 || DataInput().GetLinkCount() > 0 || m_outputs[0]->GetLinkCount() > 0)
        return;
    m_dataType = ConnectorType::Template;
    RetypeAll();
}

void CInstMultiplexer::OnInputLinksChanged(int) {
    // A type is taken over only while the component still has the template type and the source
    // offers a concrete one; a later source does not replace it.
    const int source = DataInput().GetSourceType();
    if (m_dataType == ConnectorType::Template && IsConcretePinType(source)) {
        m_dataType = source;
        RetypeAll();
    }
    // The order matters: the list gets its final length first, since DropTypeWhenUnlinked tests
    // for one output and UpdateSelection limits the selector by the count. The spare's type comes
    // last because the steps before may retype it.
    m_outputPins.Grow(m_dataType);
    m_outputPins.Trim();
    DropTypeWhenUnlinked();
    UpdateSelection(NewTriggerId());
    m_outputPins.SetSpareTemplate();
}

void CInstMultiplexer::OnOutputLinksChanged(int pin) {
    m_outputPins.Grow(m_dataType);
    // Without a source the type can also come from the reader just linked to this output. A pin
    // outside the list leaves the template type here, and nothing is taken over.
    int expected = ConnectorType::Template;
    if (pin >= 0 && pin < GetOutputCount())
        expected = m_outputs[pin]->L2R_GetInputType(NewTriggerId());
    if (m_dataType == ConnectorType::Template && IsConcretePinType(expected))
        m_dataType = expected;
    RetypeAll();
    m_outputPins.Trim();
    DropTypeWhenUnlinked();
    UpdateSelection(NewTriggerId());
}

// ---------------------------------------------------------------------------
// Stream passes.

void CInstMultiplexer::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // Several outputs can bring the same pass here. Only the first call with an id goes on; a
    // second would place the source and m_zero again and move the cursor twice.
    if (!IsStreamData() || !IsNewTriggerId(id, m_layoutPassId))
        return;
    // The source takes its places first and m_zero follows at the cursor, which then moves on by
    // m_zero's size so that the next variable does not overlap it.
    DataInput().R2L_AllocateOffsets(id, cursor);
    m_zero.SetDataOffset(cursor);
    AdvanceStreamOffset(cursor, m_zero.GetByteSize());
}

void CInstMultiplexer::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int) {
    // The stage is checked before it is used as an index: there are pass ids for stages 0 to 3.
    // Each stage has its own, so running stage 0 does not block stage 1 under the same id.
    if (!IsStreamData() || stage < 0 || stage > 3 || !IsNewTriggerId(id, m_compilePassIds[stage]))
        return;
    DataInput().R2L_Compile(id, memory, stage, code);
}

void CInstMultiplexer::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    // Kept before the tests, so the process is up to date even for value data or a repeated pass.
    m_soundProcess = process;
    if (!IsStreamData() || !IsNewTriggerId(id, m_initDataPassId))
        return;
    DataInput().R2L_InitData(id, process);
    // A null process is still passed to the input above, but there is no data memory in which to
    // place m_zero.
    if (process == nullptr)
        return;
    for (int lane = 0; lane < 4; ++lane)
        m_zero.PlaceInMemory(this, process->GetDataMemory(), lane);
}

// An unselected output takes part in the pass without collecting.
void CInstMultiplexer::R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) {
    if (!IsStreamData())
        return;
    // This runs once for each output that asks, so m_zero is looked up first and enters the
    // record's list a single time.
    if (target != nullptr && std::find(target->variables.begin(), target->variables.end(), &m_zero) ==
                                 target->variables.end())
        target->variables.push_back(&m_zero);
    // The selector is pulled with an id of its own, separate from the id of the running pass.
    UpdateSelection(NewTriggerId());
    const bool selected = IsSelected(pin);
    // Without a record there is nothing to hold back, so the pass goes through from any output.
    if (target == nullptr || selected) {
        DataInput().R2L_InitSound(id, target);
        return;
    }
    // A resetting pass from an unselected output ends here and does not reach the source.
    if (target->reset != 0)
        return;
    // The flag is cleared just for the call to the input. The old value is put back instead of 1,
    // so a record that was not collecting stays that way.
    const uint8_t collecting = target->collecting;
    target->collecting = 0;
    DataInput().R2L_InitSound(id, target);
    target->collecting = collecting;
}

// Unselected outputs point their readers at m_zero instead of the source. After a selection change
// the answer differs, which is why NotifyOffsetChange makes the readers ask again.
int32_t CInstMultiplexer::R2L_GetOffset(uint32_t id, int pin) {
    UpdateSelection(NewTriggerId());
    return IsSelected(pin) ? DataInput().GetOffset(id) : m_zero.GetDataOffset();
}

void CInstMultiplexer::R2L_SetInOutType(uint32_t id, int type, int) {
    if (!IsNewTriggerId(id, m_lastPassId))
        return;
    // Stops before the last output, so the spare keeps its own type: with four outputs, 0 to 2 are
    // set.
    for (int i = 0; i + 1 < GetOutputCount(); ++i)
        m_outputs[i]->SetType(type);
    DataInput().SetType(type);
    DataInput().R2L_SetInOutType(id, type);
    m_dataType = type;
}

// The search spreads both ways, so neighbours can lead it back here. This and the two methods
// below share m_endPointPassId, which ends such a return and keeps end points from being gathered
// twice. All outputs are asked, selected or not, since any of them may become the selected one.
void CInstMultiplexer::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsStreamData() || !IsNewTriggerId(id, m_endPointPassId))
        return;
    DataInput().R2L_GetPolyStreamEndPoints(id, points);
    for (int i = 0; i < GetOutputCount(); ++i)
        m_outputs[i]->L2R_GetPolyStreamEndPoints(id, points);
}

// The same search entered from the input side; it also asks the input, so that the result does not
// depend on where the search began.
void CInstMultiplexer::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsStreamData() || !IsNewTriggerId(id, m_endPointPassId))
        return;
    for (int i = 0; i < GetOutputCount(); ++i)
        m_outputs[i]->L2R_GetPolyStreamEndPoints(id, points);
    DataInput().R2L_GetPolyStreamEndPoints(id, points);
}

void CInstMultiplexer::R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                     std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsNewTriggerId(id, m_endPointPassId))
        return;
    DataInput().R2L_BusGetPolyStreamEndPoints(member, id, points);
    for (int i = 0; i < GetOutputCount(); ++i)
        m_outputs[i]->L2R_BusGetPolyStreamEndPoints(member, id, points);
}

// ---------------------------------------------------------------------------
// Always relayed, whatever output asks.

void CInstMultiplexer::R2L_ReleaseMouse(uint32_t id, int) {
    // R2L_CaptureMouse is let through for the selected output only, but the selector may move
    // before the release. Testing the selection here could leave the source holding the mouse.
    DataInput().R2L_ReleaseMouse(id);
}

void CInstMultiplexer::R2L_BusGetNames(uint32_t id, std::vector<CString>& names, int) {
    DataInput().R2L_BusGetNames(id, names);
}

// Any output gets the source's offset for the member; m_zero does not stand in here as it does in
// R2L_GetOffset.
int32_t CInstMultiplexer::R2L_BusGetOffset(CString member, uint32_t id, int) {
    return DataInput().R2L_BusGetOffset(member, id);
}

// No pass id is kept for the bus passes, so each call goes on to the input. A test by id alone
// would be wrong here, because one pass may ask for several members under the same id.
void CInstMultiplexer::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int) {
    DataInput().R2L_BusAllocateOffsets(member, id, cursor);
}

void CInstMultiplexer::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                                      int) {
    DataInput().R2L_BusCompile(member, id, memory, stage, code);
}

void CInstMultiplexer::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int) {
    DataInput().R2L_BusInitData(member, id, process);
}

void CInstMultiplexer::R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target, int) {
    DataInput().R2L_BusInitSound(member, id, target);
}

// ---------------------------------------------------------------------------
// Value and bus pulls: the selected output's through the data input.

CSchematicControlArea* CInstMultiplexer::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom,
                                                        int pin) {
    // Callers at an unselected output get null from this and the other pointer pulls below, and
    // have to allow for it.
    return SelectFor(id, pin) ? DataInput().R2L_GetWndArea(id, area, zoom) : nullptr;
}

bool CInstMultiplexer::R2L_GetBoolean(uint32_t id, int pin) {
    return SelectFor(id, pin) && DataInput().GetBoolean(id);
}

// With output 1 selected, a pull at pin 1 gives the input's value and a pull at pin 0 gives 0
// without asking the data input.
int32_t CInstMultiplexer::R2L_GetInt(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().GetInt(id) : 0;
}

float CInstMultiplexer::R2L_GetFloat(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().GetFloat(id) : 0.0f;
}

CString CInstMultiplexer::R2L_GetString(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().GetString(id) : CString();
}

// The pointer is handed on as the source gave it; nothing is copied, owned or released here, which
// holds for the other pointer pulls too.
Gdiplus::RectF* CInstMultiplexer::R2L_GetArea(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetArea(id) : nullptr;
}

Gdiplus::StringFormat* CInstMultiplexer::R2L_GetStringFormat(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetStringFormat(id) : nullptr;
}

PointArray* CInstMultiplexer::R2L_GetPointArray(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetPointArray(id) : nullptr;
}

Gdiplus::ARGB* CInstMultiplexer::R2L_GetColor(uint32_t id, int pin, int extra) {
    return SelectFor(id, pin) ? DataInput().GetColor(id, extra) : nullptr;
}

Gdiplus::Pen* CInstMultiplexer::R2L_GetPen(uint32_t id, double zoom, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetPen(id, zoom) : nullptr;
}

Gdiplus::Font* CInstMultiplexer::R2L_GetFont(uint32_t id, double zoom, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetFont(id, zoom) : nullptr;
}

Gdiplus::Bitmap* CInstMultiplexer::R2L_GetBitmap(uint32_t id, int pin, int extra) {
    return SelectFor(id, pin) ? DataInput().GetBitmap(id, extra) : nullptr;
}

MemBlock* CInstMultiplexer::R2L_GetMem(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetMem(id) : nullptr;
}

std::vector<int32_t>* CInstMultiplexer::R2L_GetIntArray(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().GetIntArray(id) : nullptr;
}

std::vector<float>* CInstMultiplexer::R2L_GetFloatArray(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().GetFloatArray(id) : nullptr;
}

std::vector<CString>* CInstMultiplexer::R2L_GetStringArray(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().GetStringArray(id) : nullptr;
}

std::vector<Gdiplus::Bitmap*>* CInstMultiplexer::R2L_GetBitmapArray(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetBitmapArray(id) : nullptr;
}

std::vector<MemBlock*>* CInstMultiplexer::R2L_GetMemArray(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetMemArray(id) : nullptr;
}

Gdiplus::RectF* CInstMultiplexer::R2L_GetViewArea(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetViewArea(id) : nullptr;
}

Gdiplus::ColorMatrix* CInstMultiplexer::R2L_GetColourMatrix(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetColourMatrix(id) : nullptr;
}

CInstModuleGui* CInstMultiplexer::R2L_GetViewTarget(uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_GetViewTarget(id) : nullptr;
}

// The selection applies to the whole bus and not to single members: the member name travels on
// unchanged, and an unselected output gives 0 for every name.
float CInstMultiplexer::R2L_BusGetFloat(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetFloat(member, id) : 0.0f;
}

int32_t CInstMultiplexer::R2L_BusGetInt(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetInt(member, id) : 0;
}

CString CInstMultiplexer::R2L_BusGetString(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetString(member, id) : CString();
}

Gdiplus::RectF* CInstMultiplexer::R2L_BusGetArea(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetArea(member, id) : nullptr;
}

Gdiplus::ARGB* CInstMultiplexer::R2L_BusGetColor(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetColor(member, id) : nullptr;
}

Gdiplus::Pen* CInstMultiplexer::R2L_BusGetPen(CString member, uint32_t id, double zoom, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetPen(member, id, zoom) : nullptr;
}

std::vector<int32_t>* CInstMultiplexer::R2L_BusGetIntArray(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetIntArray(member, id) : nullptr;
}

std::vector<float>* CInstMultiplexer::R2L_BusGetFloatArray(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetFloatArray(member, id) : nullptr;
}

std::vector<CString>* CInstMultiplexer::R2L_BusGetStringArray(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetStringArray(member, id) : nullptr;
}

Gdiplus::ColorMatrix* CInstMultiplexer::R2L_BusGetColourMatrix(CString member, uint32_t id, int pin) {
    return SelectFor(id, pin) ? DataInput().R2L_BusGetColourMatrix(member, id) : nullptr;
}

// ---------------------------------------------------------------------------
// View and preset calls from one output.

void CInstMultiplexer::R2L_CaptureMouse(uint32_t id, CLink*, int pin) {
    // The caller's link is not handed on; the request continues from the data input.
    if (SelectFor(id, pin))
        DataInput().R2L_CaptureMouse(id);
}

void CInstMultiplexer::R2L_Redraw(uint32_t id, int pin) {
    // L2R_Draw goes to the selected output alone, so a redraw asked for from another output has
    // nothing to show and is dropped.
    if (SelectFor(id, pin))
        DataInput().R2L_Redraw(id);
}

void CInstMultiplexer::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) {
    if (SelectFor(id, pin))
        DataInput().R2L_RedrawArea(id, area);
}

// Sets one member's type upstream. Unlike R2L_SetInOutType it leaves m_dataType and the pins
// alone, as the component still carries a bus.
void CInstMultiplexer::R2L_BusSetInOutType(CString member, uint32_t id, int type, int pin) {
    if (SelectFor(id, pin))
        DataInput().R2L_BusSetInOutType(member, id, type);
}

void CInstMultiplexer::R2L_PresetFloatAutomation(uint32_t id, float value, int pin) {
    // The selector gets a fresh id while the preset call keeps its own, which the source receives
    // unchanged.
    if (SelectFor(NewTriggerId(), pin))
        DataInput().R2L_PresetFloatAutomation(id, value);
}

void CInstMultiplexer::R2L_PresetFloatAutomationRecording(uint32_t id, bool recording, int pin) {
    if (SelectFor(NewTriggerId(), pin))
        DataInput().R2L_PresetFloatAutomationRecording(id, recording);
}

// ---------------------------------------------------------------------------
// Downstream: the selected output relays.

MousePositionInfo* CInstMultiplexer::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int) {
    // In the downstream calls the selector is read before the output is looked up, so a change
    // takes effect with the very call that finds it.
    UpdateSelection(id);
    CConnectorOut* selected = SelectedOutput();
    return selected ? selected->L2R_GetMousePositionInfo(id, point) : nullptr;
}

void CInstMultiplexer::L2R_BusTriggerId(CString member, uint32_t id, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_BusTriggerId(member, id);
}

// The output is chosen when the message arrives, message by message.
void CInstMultiplexer::L2R_Midi(uint32_t id, const MidiMessage& message, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_Midi(id, message);
}

void CInstMultiplexer::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_GetGuiItems(id, items);
}

void CInstMultiplexer::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_Mouse(id, event);
}

void CInstMultiplexer::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                                const Gdiplus::RectF* area) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_Draw(id, graphics, zoom, x, y, area);
}

void CInstMultiplexer::L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_GetWirelessOuts(id, outs);
}

void CInstMultiplexer::L2R_ViewAreaChanged(uint32_t id, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_ViewAreaChanged(id);
}

// The four voice calls each read the selector again: the output is chosen per call and is not
// remembered per voice.
void CInstMultiplexer::L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner,
                                    int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_VoiceNew(id, voice, note, velocity, tag, owner);
}

void CInstMultiplexer::L2R_VoiceAttack(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_VoiceAttack(id, voice, note, velocity, tag);
}

void CInstMultiplexer::L2R_VoiceUpdate(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_VoiceUpdate(id, voice, note, velocity, tag);
}

void CInstMultiplexer::L2R_VoiceRelease(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) {
    UpdateSelection(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_VoiceRelease(id, voice, note, velocity, tag);
}

void CInstMultiplexer::L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                     std::vector<IPolyStreamEndPoint*>& points, int) {
    UpdateSelection(NewTriggerId());
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_BusGetPolyStreamEndPoints(member, id, points);
}

void CInstMultiplexer::T_Event(CTimedEventBase* event, int32_t pin) {
    // Events at the selector are not passed on; only those at the data input are. An event comes
    // without an id, so the selector is pulled with a new one.
    if (pin != kDataPin)
        return;
    UpdateSelection(NewTriggerId());
    if (CConnectorOut* selected = SelectedOutput())
        selected->ExecuteTimedEvent(event);
}

void CInstMultiplexer::L2R_ReLink(uint32_t id, int) {
    if (static_cast<int32_t>(id) == m_relinkPassId)
        return;
    UpdateSelection(id);
    // Stored before the call goes on, so that a relink coming back round through a loop of links
    // is stopped by the test above. Only the selected output is relinked here, whereas
    // RelinkOutputs covers all of them.
    m_relinkPassId = static_cast<int32_t>(id);
    if (CConnectorOut* selected = SelectedOutput())
        selected->L2R_ReLink(id);
}

bool CInstMultiplexer::L2R_StreamIsActive(uint32_t id, int) {
    // The answer is kept per id, so inputs asking in the same pass do not search everything
    // downstream again.
    if (static_cast<int32_t>(id) == m_streamActiveId)
        return m_streamActive;
    // The id and a false answer are stored before the outputs are asked. If the links lead back
    // here, the inner call returns false at once instead of recursing without end.
    m_streamActiveId = static_cast<int32_t>(id);
    m_streamActive = false;
    // Any output with an active reader is enough, selected or not, as the source must keep running
    // for an output that may be selected next.
    for (int i = 0; i < GetOutputCount(); ++i) {
        if (m_outputs[i]->L2R_StreamIsActive(id)) {
            m_streamActive = true;
            break;
        }
    }
    return m_streamActive;
}

void CInstMultiplexer::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (zoom == 0.0f)
        return;
    DrawPinRowsSymbol(*this, graphics, x, y, zoom, [&] {
        // m_outputs[0] supplies the colour, so an empty list has to leave first. The line shows
        // the stored selection; drawing does not pull the selector.
        if (GetOutputCount() == 0)
            return;
        const SelectionLine line = GetSelectionLine(x, y, GetSelectedOutput(), zoom);
        // The line is 0.4 grid units thick and scales with the zoom: 4 pixels at zoom 10.
        const Gdiplus::Pen pen(m_outputs[0]->GetColour(0), 0.4f * zoom);
        graphics.DrawLine(pen, line.from.X, line.from.Y, line.to.X, line.to.Y);
    });
}
