/*
 * Connects one of several item inputs, chosen by the integer at in 0, to a single output. The
 * inputs are the index, the items and one spare that takes the next link, and items and output
 * share m_itemType, which the first concrete link decides. Values are pulled from the selected
 * item after reading the index again, and events go downstream only when they arrived at that
 * item. For stream types, layout and data passes visit the item inputs while compiling follows the
 * selected one; a switch tells downstream readers that offsets moved and relinks them. Pass ids
 * keep a pass from being handled twice.
 */
#include "components/system/InstSelector.h"

#include <algorithm>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/GrowingPins.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"
#include "stream/PolyInitRecord.h"

namespace {

// Two types match when both are float streams or both are boolean streams; a float and a boolean
// stream do not.
bool SameStreamFamily(int a, int b) {
    return (IsConnectorTypeOfKind(a, ConnectorTypeKind::FloatStream) &&
            IsConnectorTypeOfKind(b, ConnectorTypeKind::FloatStream)) ||
           (IsConnectorTypeOfKind(a, ConnectorTypeKind::BooleanStream) &&
            IsConnectorTypeOfKind(b, ConnectorTypeKind::BooleanStream));
}

}  // namespace

// Ids 137 and 444 make the same component, which always takes 137's entry.
CInstSelector::CInstSelector(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kSelectorId, synth, parent, x, y),
      m_itemType(ConnectorType::Template),
      m_items(this, m_inputs, kFirstItemPin, 0) {
    // The first selection reads in 0 through its link, which does not exist yet while the
    // component is being constructed, so it waits for OnInit.
    QueueInitAfterLoad();
}

CInstSelector::~CInstSelector() = default;

void CInstSelector::OnInit() {
    UpdateSelection(NewTriggerId());
}

Gdiplus::RectF CInstSelector::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom);
}

void CInstSelector::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (zoom == 0.0f)
        return;
    DrawPinRowsSymbol(*this, graphics, x, y, zoom, [&] {
        if (GetOutputCount() == 0)
            return;
        // Drawing needs just the number and no ordering against other data, so a relaxed read is
        // enough.
        const float item = static_cast<float>(m_selected.load(std::memory_order_relaxed));
        const Gdiplus::Pen pen(m_outputs[0]->GetColour(0), 0.4f * zoom);
        // The line runs from the selected item's pin to the output at height 3. Items lie 2 units
        // apart from height 5, so item 0 starts at 5 and item 2 at 9.
        graphics.DrawLine(pen, x * zoom, (y + 5 + 2 * item) * zoom, (x + 6) * zoom, (y + 3) * zoom);
    });
}

// ---------------------------------------------------------------------------
// Stored data: int32 number of items (the spare not counted), int32 item type.

void CInstSelector::SaveBinData(CArchive& ar) {
    // The index and the spare are left out: 5 inputs are stored as 3 items.
    ar << static_cast<int32_t>(GetInputCount() - 2);
    ar << static_cast<int32_t>(m_itemType);
}

void CInstSelector::LoadBinData(CArchive& ar, short) {
    int32_t count = 0;
    int32_t type = 0;
    ar >> count >> type;
    // The count and the type are both checked before the first input is added, so a refused record
    // leaves the items as they were.
    const int added = CheckStoredPinCount(count, GetInputCount());
    if (type != ConnectorType::None && GetConnectorTypeSymbol(type) == nullptr)
        throw SchematicLoadError("Schematic Load: a selector stores an unknown item type");
    // A stored None is read as Template, which lets the next link decide the type.
    m_itemType = type != ConnectorType::None ? type : ConnectorType::Template;
    for (int i = 0; i < added; ++i)
        m_items.AppendNew(m_itemType);
    ApplyItemType();
    // ApplyItemType has typed the spare along with the items, so the spare gets its template type
    // back last.
    m_items.SetSpareTemplate();
}

// ---------------------------------------------------------------------------
// The selection.

bool CInstSelector::IsStreamItems() const {
    return IsConnectorTypeOfKind(m_itemType, ConnectorTypeKind::AnyStream);
}

CConnectorIn& CInstSelector::SelectedInput() {
    // m_selected can be larger than the items allow after inputs were removed, so the pin is
    // limited to the last input. With 5 inputs selection 2 gives pin 3; with 3 inputs left it
    // gives pin 2, the spare.
    const int pin = std::min(m_selected + kFirstItemPin, GetInputCount() - 1);
    return *m_inputs[pin];
}

// In 0 limited to the items; with none, the spare.
void CInstSelector::UpdateSelection(uint32_t id) {
    // With 5 inputs the last item is 2, so an index of 7 selects 2 and an index of -1 selects 0.
    // With only the index and the spare it is -1, and the lower limit turns that into 0, the
    // position of the spare.
    const int lastItem = GetInputCount() - 3;
    const int32_t wanted = m_inputs[kIndexPin]->GetInt(id);
    const int selection = std::max(0, std::min<int32_t>(wanted, lastItem));
    if (selection == m_selected)
        return;
    // Changes only the stored number and asks for a redraw. Sending a trigger or relinking streams
    // is left to the caller, which is why callers compare the value before and after.
    m_selected = selection;
    CSynth* synth = GetSynth();
    if (synth != nullptr && IsTopLevel())
        synth->RequestSymbolRedraw(this);
}

// Reads the index first, so an event is judged by the present selection even if in 0 has sent no
// trigger since it changed.
bool CInstSelector::ArrivedAtSelected(uint32_t id, int pin) {
    UpdateSelection(id);
    return pin == m_selected + kFirstItemPin;
}

// Readers re-place variables in their code images on the notice, which a
// generation on another thread may be copying: the notice and the relink go
// under the stream lock together.
void CInstSelector::SwitchStream(uint32_t id) {
    CConnectorOut* output = Output();
    if (output == nullptr)
        return;
    StreamLockGuard streamLock;
    output->L2R_OffsetChange(id, this);
    CSynth* synth = GetSynth();
    // While rebuilding is suspended the readers get the notice alone. The relink runs under an id
    // of its own, apart from that of the notice.
    if (synth != nullptr && synth->m_rebuildSuspended == 0)
        output->L2R_ReLink(NewTriggerId());
}

void CInstSelector::L2R_TriggerId(uint32_t id, int pin) {
    const int before = m_selected;
    UpdateSelection(id);
    CConnectorOut* output = Output();
    if (pin == kIndexPin) {
        // A new index that ends in the same selection, such as 7 after 5 with three items, sends
        // nothing.
        if (m_selected == before || output == nullptr)
            return;
        // The output now shows another item, so readers are told under a fresh id; one that has
        // already handled the incoming id would otherwise take this for a repeat.
        output->SendTrigger(NewTriggerId());
        // Before the first layout pass no offsets have been given out, so there is nothing for
        // readers to move.
        if (IsStreamItems() && m_layoutPassId >= 0)
            SwitchStream(id);
        return;
    }
    // An item's own trigger passes with its id unchanged; triggers of the items not selected end
    // here.
    if (pin == m_selected + kFirstItemPin && output != nullptr)
        output->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// The item inputs.

void CInstSelector::ApplyItemType() {
    // Covers the spare too, so callers that want it open for another type have to reset it
    // afterwards.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->SetType(m_itemType);
    if (CConnectorOut* output = Output())
        output->SetType(m_itemType);
}

void CInstSelector::RetypeStreamItems(uint32_t id, int type) {
    // Stops before the spare. Each item takes the type itself and passes it on upstream, so the
    // sources change with the selector.
    for (int i = kFirstItemPin; i + 1 < GetInputCount(); ++i) {
        m_inputs[i]->SetType(type);
        m_inputs[i]->R2L_SetInOutType(id, type);
    }
    if (CConnectorOut* output = Output())
        output->SetType(type);
    m_itemType = type;
}

void CInstSelector::DropTypeWhenUnlinked() {
    CConnectorOut* output = Output();
    // Two inputs mean that only the index and the spare are left. With no link at the spare or the
    // output nothing depends on the type any longer, and the next link may choose a new one.
    if (GetInputCount() != 2 || m_inputs[kFirstItemPin]->GetLinkCount() > 0 ||
        (output != nullptr && output->GetLinkCount() > 0))
        return;
    m_itemType = ConnectorType::Template;
    ApplyItemType();
}

CConnectorIn* CInstSelector::GetInputConnector(short pin) {
    // New items needed to reach the pin are made with the present item type.
    return m_items.GrowTo(pin, m_itemType);
}

void CInstSelector::OnInputLinksChanged(int pin) {
    // Grows first, so that the pin test and the typing below see the inputs as they are after the
    // change.
    m_items.Grow(m_itemType);
    if (pin > kIndexPin) {
        const int source = pin < GetInputCount() ? m_inputs[pin]->GetSourceType() : ConnectorType::Template;
        // Only the first concrete source decides: once the items have a type, a later link of
        // another type does not change it. A link at the index never decides it.
        if (m_itemType == ConnectorType::Template && IsConcretePinType(source))
            m_itemType = source;
    }
    ApplyItemType();
    m_items.Trim();
    // Comes after Trim, because only trimming can bring the inputs down to the two that this test
    // looks for.
    DropTypeWhenUnlinked();
    // The number of items may have changed, so the index is limited anew.
    UpdateSelection(NewTriggerId());
}

void CInstSelector::OnOutputLinksChanged(int) {
    CConnectorOut* output = Output();
    // An untyped selector can also take its type from what its output is linked to.
    const int expected = output != nullptr ? output->L2R_GetInputType(NewTriggerId()) : ConnectorType::Template;
    if (m_itemType == ConnectorType::Template && IsConcretePinType(expected)) {
        m_itemType = expected;
        ApplyItemType();
    }
    DropTypeWhenUnlinked();
    UpdateSelection(NewTriggerId());
    m_items.SetSpareTemplate();
}

// ---------------------------------------------------------------------------
// Stream passes.

void CInstSelector::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // The type is tested first, so a selector without stream items does not record the pass id,
    // and m_layoutPassId also tells whether a layout has taken place.
    if (!IsStreamItems() || !IsNewTriggerId(id, m_layoutPassId))
        return;
    // Space is allocated for the unselected items as well, so a later switch finds their offsets
    // already in place.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_AllocateOffsets(id, cursor);
}

void CInstSelector::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int) {
    // Each stage has its own pass id, as the stages may run under the same id. The range test must
    // stay ahead of the array access.
    if (!IsStreamItems() || stage < 0 || stage > 3 || !IsNewTriggerId(id, m_compilePassIds[stage]))
        return;
    // Only this stage reads the index again; the others use the stored selection. If it moved,
    // readers are told under the stream lock that their offsets changed, but no relink is asked
    // for here.
    if (stage == 2) {
        const int before = m_selected;
        UpdateSelection(id);
        CConnectorOut* output = Output();
        if (m_selected != before && output != nullptr) {
            StreamLockGuard streamLock;
            output->L2R_OffsetChange(id, this);
        }
    }
    // Code is produced for the selected path alone, so unselected items add none through this
    // selector.
    SelectedInput().R2L_Compile(id, memory, stage, code);
}

// The other items take part in the pass without collecting, unless the pass
// is restricted to the selected paths.
void CInstSelector::R2L_InitSound(uint32_t id, PolyInitRecord* target, int) {
    if (!IsStreamItems() || !IsNewTriggerId(id, m_initSoundPassId))
        return;
    CConnectorIn& selected = SelectedInput();
    // The selected item goes first, with collecting as the caller set it. A source that answers a
    // pass once and also feeds another item would otherwise be met while collecting is off.
    selected.R2L_InitSound(id, target);
    // Without a record there is no collecting flag to switch off, and a record with reset set
    // stays with the selected path.
    if (target == nullptr || target->reset != 0)
        return;
    const uint8_t collecting = target->collecting;
    target->collecting = 0;
    for (int i = kFirstItemPin; i < GetInputCount(); ++i) {
        if (m_inputs[i].get() != &selected)
            m_inputs[i]->R2L_InitSound(id, target);
    }
    // The record belongs to the caller, so the flag is put back for whatever the pass visits next.
    target->collecting = collecting;
}

void CInstSelector::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    // Stored ahead of the tests, so a selector without stream items or one visited again still
    // learns the process.
    m_soundProcess = process;
    if (!IsStreamItems() || !IsNewTriggerId(id, m_initDataPassId))
        return;
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_InitData(id, process);
}

int32_t CInstSelector::R2L_GetOffset(uint32_t id, int) {
    // A reader asking for the offset gets that of the item the index names now, even before a
    // trigger has arrived.
    UpdateSelection(id);
    return SelectedInput().GetOffset(id);
}

void CInstSelector::R2L_SetInOutType(uint32_t id, int type, int) {
    if (!IsNewTriggerId(id, m_lastPassId))
        return;
    CConnectorOut* output = Output();
    // Only a change within one family is taken over, from one float stream type to another or
    // between boolean ones; other types leave the selector as it is.
    if (output != nullptr && SameStreamFamily(output->GetType(), type))
        RetypeStreamItems(id, type);
}

void CInstSelector::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsStreamItems() || !IsNewTriggerId(id, m_endPointPassId))
        return;
    // The search spreads in both directions from here. This method, its downstream counterpart and
    // the bus version share m_endPointPassId, so a search coming back from a neighbour ends
    // instead of circling.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_GetPolyStreamEndPoints(id, points);
    if (CConnectorOut* output = Output())
        output->L2R_GetPolyStreamEndPoints(id, points);
}

void CInstSelector::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsStreamItems() || !IsNewTriggerId(id, m_endPointPassId))
        return;
    if (CConnectorOut* output = Output())
        output->L2R_GetPolyStreamEndPoints(id, points);
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_GetPolyStreamEndPoints(id, points);
}

void CInstSelector::R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                  std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsNewTriggerId(id, m_endPointPassId))
        return;
    // There is no test for stream items here, since a bus can hold stream members without being a
    // stream type itself.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_BusGetPolyStreamEndPoints(member, id, points);
    if (CConnectorOut* output = Output())
        output->L2R_BusGetPolyStreamEndPoints(member, id, points);
}

// ---------------------------------------------------------------------------
// Bus passes through every item; the rest through the selected one.

void CInstSelector::R2L_ReleaseMouse(uint32_t id, int) {
    UpdateSelection(id);
    SelectedInput().R2L_ReleaseMouse(id);
}

void CInstSelector::R2L_BusGetNames(uint32_t id, std::vector<CString>& names, int) {
    // Names from all the items land in one list, in pin order, whichever item is selected.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_BusGetNames(id, names);
}

int32_t CInstSelector::R2L_BusGetOffset(CString member, uint32_t id, int) {
    // Reads the index again, unlike R2L_BusCompile, and asks only the selected item for the
    // member.
    UpdateSelection(id);
    return SelectedInput().R2L_BusGetOffset(member, id);
}

void CInstSelector::R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int) {
    // The shared cursor moves on from item to item, so the members of different items get separate
    // space.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_BusAllocateOffsets(member, id, cursor);
}

// The stored selection: a compile does not read in 0.
void CInstSelector::R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                                   int) {
    SelectedInput().R2L_BusCompile(member, id, memory, stage, code);
}

void CInstSelector::R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int) {
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_BusInitData(member, id, process);
}

void CInstSelector::R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target, int) {
    // Leaves the collecting flag as the caller set it for all the items, unlike R2L_InitSound.
    for (int i = kFirstItemPin; i < GetInputCount(); ++i)
        m_inputs[i]->R2L_BusInitSound(member, id, target);
}

// ---------------------------------------------------------------------------
// Value and bus pulls through the selected item's input; an unlinked input
// (the spare) answers the empty value.

#define TK_SELECTED(call) \
    UpdateSelection(id);  \
    return SelectedInput().call

// TK_SELECTED expands to two statements ending in a return, so it has to be the whole body of a
// method with a parameter named id. A pointer comes back just as the selected input gave it;
// nothing is copied or kept here.
CSchematicControlArea* CInstSelector::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    TK_SELECTED(R2L_GetWndArea(id, area, zoom));
}
bool CInstSelector::R2L_GetBoolean(uint32_t id, int) { TK_SELECTED(GetBoolean(id)); }
int32_t CInstSelector::R2L_GetInt(uint32_t id, int) { TK_SELECTED(GetInt(id)); }
float CInstSelector::R2L_GetFloat(uint32_t id, int) { TK_SELECTED(GetFloat(id)); }
CString CInstSelector::R2L_GetString(uint32_t id, int) { TK_SELECTED(GetString(id)); }
Gdiplus::RectF* CInstSelector::R2L_GetArea(uint32_t id, int) { TK_SELECTED(R2L_GetArea(id)); }
Gdiplus::StringFormat* CInstSelector::R2L_GetStringFormat(uint32_t id, int) {
    TK_SELECTED(R2L_GetStringFormat(id));
}
PointArray* CInstSelector::R2L_GetPointArray(uint32_t id, int) { TK_SELECTED(R2L_GetPointArray(id)); }
// Arguments beyond the id, such as extra here or zoom for pens and fonts, go on unchanged; the
// output pin is dropped, as there is just one output.
Gdiplus::ARGB* CInstSelector::R2L_GetColor(uint32_t id, int, int extra) { TK_SELECTED(GetColor(id, extra)); }
Gdiplus::Pen* CInstSelector::R2L_GetPen(uint32_t id, double zoom, int) { TK_SELECTED(R2L_GetPen(id, zoom)); }
Gdiplus::Font* CInstSelector::R2L_GetFont(uint32_t id, double zoom, int) { TK_SELECTED(R2L_GetFont(id, zoom)); }
Gdiplus::Bitmap* CInstSelector::R2L_GetBitmap(uint32_t id, int, int extra) { TK_SELECTED(GetBitmap(id, extra)); }
MemBlock* CInstSelector::R2L_GetMem(uint32_t id, int) { TK_SELECTED(R2L_GetMem(id)); }
std::vector<int32_t>* CInstSelector::R2L_GetIntArray(uint32_t id, int) { TK_SELECTED(GetIntArray(id)); }
std::vector<float>* CInstSelector::R2L_GetFloatArray(uint32_t id, int) { TK_SELECTED(GetFloatArray(id)); }
std::vector<CString>* CInstSelector::R2L_GetStringArray(uint32_t id, int) { TK_SELECTED(GetStringArray(id)); }
std::vector<Gdiplus::Bitmap*>* CInstSelector::R2L_GetBitmapArray(uint32_t id, int) {
    TK_SELECTED(R2L_GetBitmapArray(id));
}
std::vector<MemBlock*>* CInstSelector::R2L_GetMemArray(uint32_t id, int) { TK_SELECTED(R2L_GetMemArray(id)); }
Gdiplus::RectF* CInstSelector::R2L_GetViewArea(uint32_t id, int) { TK_SELECTED(R2L_GetViewArea(id)); }
Gdiplus::ColorMatrix* CInstSelector::R2L_GetColourMatrix(uint32_t id, int) { TK_SELECTED(R2L_GetColourMatrix(id)); }
CInstModuleGui* CInstSelector::R2L_GetViewTarget(uint32_t id, int) { TK_SELECTED(R2L_GetViewTarget(id)); }

// The bus pulls choose the item in the same way and pass the member name along, so one index
// switches the whole bus.
float CInstSelector::R2L_BusGetFloat(CString member, uint32_t id, int) { TK_SELECTED(R2L_BusGetFloat(member, id)); }
int32_t CInstSelector::R2L_BusGetInt(CString member, uint32_t id, int) { TK_SELECTED(R2L_BusGetInt(member, id)); }
CString CInstSelector::R2L_BusGetString(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetString(member, id));
}
Gdiplus::RectF* CInstSelector::R2L_BusGetArea(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetArea(member, id));
}
Gdiplus::ARGB* CInstSelector::R2L_BusGetColor(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetColor(member, id));
}
Gdiplus::Pen* CInstSelector::R2L_BusGetPen(CString member, uint32_t id, double zoom, int) {
    TK_SELECTED(R2L_BusGetPen(member, id, zoom));
}
std::vector<int32_t>* CInstSelector::R2L_BusGetIntArray(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetIntArray(member, id));
}
std::vector<float>* CInstSelector::R2L_BusGetFloatArray(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetFloatArray(member, id));
}
std::vector<CString>* CInstSelector::R2L_BusGetStringArray(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetStringArray(member, id));
}
Gdiplus::ColorMatrix* CInstSelector::R2L_BusGetColourMatrix(CString member, uint32_t id, int) {
    TK_SELECTED(R2L_BusGetColourMatrix(member, id));
}

// Requests that return nothing use the same macro: C++ lets a void method return a void call.
void CInstSelector::R2L_CaptureMouse(uint32_t id, CLink*, int) { TK_SELECTED(R2L_CaptureMouse(id)); }
void CInstSelector::R2L_Redraw(uint32_t id, int) { TK_SELECTED(R2L_Redraw(id)); }
void CInstSelector::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int) {
    TK_SELECTED(R2L_RedrawArea(id, area));
}
// Retypes the member in the selected item only, while RetypeStreamItems changes all the items of a
// plain stream.
void CInstSelector::R2L_BusSetInOutType(CString member, uint32_t id, int type, int) {
    TK_SELECTED(R2L_BusSetInOutType(member, id, type));
}
void CInstSelector::R2L_PresetFloatAutomation(uint32_t id, float value, int) {
    TK_SELECTED(R2L_PresetFloatAutomation(id, value));
}
void CInstSelector::R2L_PresetFloatAutomationRecording(uint32_t id, bool recording, int) {
    TK_SELECTED(R2L_PresetFloatAutomationRecording(id, recording));
}

#undef TK_SELECTED

// ---------------------------------------------------------------------------
// Downstream: out 0 relays what arrived at the selected item's input.

#define TK_FROM_SELECTED(call)                           \
    CConnectorOut* output = Output();                    \
    if (output != nullptr && ArrivedAtSelected(id, pin)) \
    output->call

// Written out because a null result is needed when there is no output or the item is not selected,
// while the macro ends in an if without a value.
MousePositionInfo* CInstSelector::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) {
    CConnectorOut* output = Output();
    return output != nullptr && ArrivedAtSelected(id, pin) ? output->L2R_GetMousePositionInfo(id, point) : nullptr;
}
// The macro expects parameters named id and pin and declares a local named output, so a method
// using it must not have its own. The output is tested first; without one the index is not read.
void CInstSelector::L2R_BusTriggerId(CString member, uint32_t id, int pin) {
    TK_FROM_SELECTED(L2R_BusTriggerId(member, id));
}
void CInstSelector::L2R_Midi(uint32_t id, const MidiMessage& message, int pin) {
    TK_FROM_SELECTED(L2R_Midi(id, message));
}
void CInstSelector::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) {
    TK_FROM_SELECTED(L2R_GetGuiItems(id, items));
}
void CInstSelector::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    TK_FROM_SELECTED(L2R_Mouse(id, event));
}
void CInstSelector::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                             const Gdiplus::RectF* area) {
    TK_FROM_SELECTED(L2R_Draw(id, graphics, zoom, x, y, area));
}
// The voice calls share this test, so when the index changes between attack and release, the
// release of the former item is not passed on.
void CInstSelector::L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner,
                                 int pin) {
    TK_FROM_SELECTED(L2R_VoiceNew(id, voice, note, velocity, tag, owner));
}
void CInstSelector::L2R_VoiceAttack(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) {
    TK_FROM_SELECTED(L2R_VoiceAttack(id, voice, note, velocity, tag));
}
void CInstSelector::L2R_VoiceUpdate(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) {
    TK_FROM_SELECTED(L2R_VoiceUpdate(id, voice, note, velocity, tag));
}
void CInstSelector::L2R_VoiceRelease(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) {
    TK_FROM_SELECTED(L2R_VoiceRelease(id, voice, note, velocity, tag));
}
void CInstSelector::L2R_BusOffsetChange(uint32_t id, CInst* component, CString member, int pin) {
    TK_FROM_SELECTED(L2R_BusOffsetChange(id, component, member));
}
void CInstSelector::L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id,
                                                  std::vector<IPolyStreamEndPoint*>& points, int) {
    // The search goes on whichever item it arrived at, selected or not, and does not turn back
    // into the other items.
    if (CConnectorOut* output = Output())
        output->L2R_BusGetPolyStreamEndPoints(member, id, points);
}

#undef TK_FROM_SELECTED

void CInstSelector::T_Event(CTimedEventBase* event, int32_t pin) {
    CConnectorOut* output = Output();
    // A timed event brings no trigger id, so a new one is made for reading the index.
    if (output != nullptr && ArrivedAtSelected(NewTriggerId(), pin))
        output->ExecuteTimedEvent(event);
}

void CInstSelector::L2R_OffsetChange(uint32_t id, CInst*, int pin) {
    if (!IsNewTriggerId(id, m_offsetChangePassId))
        return;
    CConnectorOut* output = Output();
    // Passes itself on as the component whose offsets changed, in place of the one upstream that
    // sent the notice.
    if (output != nullptr && ArrivedAtSelected(id, pin))
        output->L2R_OffsetChange(id, this);
}

void CInstSelector::L2R_ReLink(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_relinkPassId))
        return;
    CSynth* synth = GetSynth();
    CConnectorOut* output = Output();
    // Does nothing without an output, before a first layout, or while rebuilding is suspended.
    if (output == nullptr || m_layoutPassId < 0 || synth == nullptr || synth->m_rebuildSuspended != 0)
        return;
    StreamLockGuard streamLock;
    // The notice goes ahead of the relink so that readers know the offsets have moved by the time
    // they link again; both happen under one hold of the lock.
    output->L2R_OffsetChange(id, this);
    output->L2R_ReLink(id);
}

bool CInstSelector::L2R_StreamIsActive(uint32_t id, int) {
    // Asked again with the same id, it returns the stored answer without walking downstream a
    // second time.
    if (static_cast<int32_t>(id) == m_streamActiveId)
        return m_streamActive;
    // Recorded before asking downstream, so a path that leads back here gets the stored answer
    // instead of recursing without end.
    m_streamActiveId = static_cast<int32_t>(id);
    CConnectorOut* output = Output();
    // With no output nothing can be listening, so the stream counts as inactive.
    m_streamActive = output != nullptr && output->L2R_StreamIsActive(id);
    return m_streamActive;
}
