/*
 * Three components that act on triggers: one passes on every n-th, one sends its trigger later
 * from an event it posts to itself, and one reports which input was triggered last. The last one
 * also manages its own inputs, keeping a free one at the end as links come and go. Inputs it trims
 * go to a spare list and are reused from there, so a link that undo puts back on a trimmed input
 * can be found again.
 */
#include "components/system/InstTriggerTools.h"

#include "catalogue/ConnectorTypes.h"
#include "components/generic/PinLimits.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr int kTriggerToolsCountPin = 0;
constexpr int kDivisorPin = 1;
// The code of the event a trigger thread posts for itself.
constexpr int32_t kRetriggerEvent = 1;

short InputRow(int index) {
    // Rows are two apart and begin at 3: input 0 sits at 3, input 1 at 5.
    return static_cast<short>(2 * index + 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstTriggerDiv

CInstTriggerDiv::CInstTriggerDiv(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstTriggerDiv::ReadDivisor() {
    m_divisor = GetInputCount() > kDivisorPin ? m_inputs[kDivisorPin]->GetInt(NewTriggerId()) : 1;
    // Reading the divisor also starts a new round, so triggers counted under the old one are
    // forgotten.
    m_count = 0;
}

void CInstTriggerDiv::OnInit() {
    ReadDivisor();
}

// A divisor of 1 or less lets every trigger through.
void CInstTriggerDiv::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kDivisorPin) {
        ReadDivisor();
        return;
    }
    if (pin != kTriggerToolsCountPin)
        return;
    // With a divisor of 3 the counts 1 and 2 are held back, and the third trigger passes and
    // resets the count.
    ++m_count;
    if (m_count < m_divisor)
        return;
    m_count = 0;
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}

void CInstTriggerDiv::OnInputLinksChanged(int pin) {
    // A changed link can bring another divisor, so it is handled like a trigger on that pin.
    if (pin == kDivisorPin)
        L2R_TriggerId(NewTriggerId(), kDivisorPin);
}

bool CInstTriggerDiv::TriggerOnLink(int pin) {
    return pin > 0;
}

// ---------------------------------------------------------------------------
// CInstTriggerThread

CInstTriggerThread::CInstTriggerThread(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CSyncInst(primitiveId, synth, parent, x, y) {}

void CInstTriggerThread::L2R_TriggerId(uint32_t, int) {
    // Nothing is sent from here; the output fires in OnSyncEvent, under a new id because the event
    // carries only its code.
    PostSyncEvent(new SyncEvent(kRetriggerEvent));
}

bool CInstTriggerThread::TriggerOnLink(int) {
    return false;
}

void CInstTriggerThread::OnSyncEvent(SyncEvent* event) {
    if (event->GetCode() == kRetriggerEvent && GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// CInstTriggerToIndex

CInstTriggerToIndex::~CInstTriggerToIndex() = default;

void CInstTriggerToIndex::L2R_TriggerId(uint32_t id, int pin) {
    // Stored before the trigger goes out, so a receiver that pulls at once gets this pin.
    m_lastIndex = static_cast<int16_t>(pin);
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}

int32_t CInstTriggerToIndex::R2L_GetInt(uint32_t, int) {
    return m_lastIndex;
}

bool CInstTriggerToIndex::AppendInput() {
    const int index = GetInputCount();
    if (index > kLargestPinIndex)
        return false;
    std::unique_ptr<CConnectorIn> input;
    if (!m_spares.empty()) {
        // The back of the list is the input trimmed last. Its index and row are set again because
        // it may return at another position.
        input = std::move(m_spares.back());
        m_spares.pop_back();
        input->SetIndex(index);
        input->m_y = InputRow(index);
    } else {
        input = std::make_unique<CConnectorIn>(this, index, 0, InputRow(index));
    }
    input->SetType(ConnectorType::Trigger);
    m_inputs.push_back(std::move(input));
    return true;
}

// Trimmed inputs enter the spare list highest index first. When a spare still
// carries a link (undo put one back), every spare below it, it and the one
// after it come back in rising index order.
void CInstTriggerToIndex::RestoreLinkedSpares() {
    // The scan starts at the highest trimmed index, so linked spares further back in the list
    // return as well.
    size_t linked = 0;
    while (linked < m_spares.size() && m_spares[linked]->GetLinkCount() == 0)
        ++linked;
    if (linked == m_spares.size())
        return;
    while (!m_spares.empty()) {
        if (!AppendInput())
            return;
        // If inputs 5, 4 and 3 were trimmed in that order and 4 is linked, linked is 1: inputs 3,
        // 4 and 5 return, and the loop stops once the list is shorter than 1. Input 5 then serves
        // as the free one.
        if (m_spares.size() < linked)
            return;
    }
}

void CInstTriggerToIndex::EnsureFreeInput(bool force) {
    RestoreLinkedSpares();
    if (!force && m_inputs.back()->GetLinkCount() == 0)
        return;
    AppendInput();
}

void CInstTriggerToIndex::TrimInputs() {
    // With only input 0 linked out of four, inputs 3 and 2 go and 1 stays free. At least one input
    // always remains, which EnsureFreeInput needs for its call of back().
    while (GetInputCount() >= 2 && m_inputs.back()->GetLinkCount() == 0 &&
           m_inputs[GetInputCount() - 2]->GetLinkCount() == 0) {
        // Moved and not destroyed: undo may still put a link on this very connector.
        m_spares.push_back(std::move(m_inputs.back()));
        m_inputs.pop_back();
    }
}

void CInstTriggerToIndex::OnInputLinksChanged(int) {
    EnsureFreeInput(false);
    TrimInputs();
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(NewTriggerId());
}

CConnectorIn* CInstTriggerToIndex::GetInputConnector(short pin) {
    if (pin < 0)
        return nullptr;
    // Inputs are added until the pin has a free one after it: pin 4 needs six inputs. Spares are
    // restored first in each round, since they may already reach far enough.
    while (pin >= GetInputCount() - 1) {
        RestoreLinkedSpares();
        // At the pin limit the loop gives up, but the pin may still exist as the last input, so
        // the lookup below decides.
        if (pin < GetInputCount() - 1 || !AppendInput())
            break;
    }
    return GetInput(pin);
}

// Stored: the number of inputs after the catalogue's one. Before version 148
// the count sits among fields nobody reads; before 128 it left out the free
// input.
void CInstTriggerToIndex::LoadBinData(CArchive& ar, short version) {
    int32_t stored = 0;
    int32_t ignored = 0;
    int64_t count = 0;
    if (version >= 148) {
        ar >> stored;
        count = stored;
    } else if (version >= 128) {
        uint8_t flag = 0;
        // The unused fields must be read too, or the archive would stand at the wrong place for
        // whatever follows.
        ar >> flag >> ignored >> stored >> ignored;
        count = stored;
    } else {
        ar >> stored >> ignored >> ignored;
        // Widened before adding 1, so the largest stored value cannot overflow.
        count = static_cast<int64_t>(stored) + 1;
    }
    const int added = CheckStoredPinCount(count, GetInputCount());
    for (int i = 0; i < added; ++i)
        AppendInput();
}

void CInstTriggerToIndex::SaveBinData(CArchive& ar) {
    // Four inputs are stored as 3, and loading appends those 3 to the one already there. Spares
    // are not saved.
    ar << static_cast<int32_t>(GetInputCount() - 1);
}

Gdiplus::RectF CInstTriggerToIndex::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom, 6.0f, 1);
}

void CInstTriggerToIndex::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (zoom == 0.0f)
        return;
    DrawPinRowsSymbol(*this, graphics, x, y, zoom, [&] {
        // The last input is the free one and gets no tab: four inputs draw tabs 0 to 2.
        for (int i = 0; i + 1 < GetInputCount(); ++i)
            DrawIndexTab(graphics, ArraySide::Builder, x, y, i, zoom);
    });
}
