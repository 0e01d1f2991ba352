/*
 * Three switches that bring one value of a selectable type to output 0 by way of the inherited
 * m_holder. CInstAllLSwitch fills the holder when a trigger arrives, and on a pull only while it
 * is still empty. CInstAllSelect fills it on a pull, and its triggers only decide whether to send
 * on. CInstAllTSwitch fills it when its sample input is triggered. Where a trigger fills the
 * holder, it does so before sending, so a pull set off by that trigger meets the new value. State
 * of their own is archived after the base's data and must be read back in the same order.
 */
#include "components/generic/InstAllSwitches.h"

#include <array>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ConnectorLetters.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

using namespace ConnectorLetters;

// The last column is the output and the others are the inputs. A row repeats one type throughout,
// since the value is handed on without conversion.
constexpr std::array<std::array<uint8_t, 3>, 10> kLSwitchRows = {{
    {T, T, T},
    {F, F, F},
    {I, I, I},
    {S, S, S},
    {B, B, B},
    {C, C, C},
    {A, A, A},
    {FA, FA, FA},
    {IA, IA, IA},
    {SA, SA, SA},
}};

// Input 2 is the Boolean selector in every row.
constexpr std::array<std::array<uint8_t, 4>, 10> kSelectRows = {{
    {T, T, B, T},
    {F, F, B, F},
    {I, I, B, I},
    {S, S, B, S},
    {B, B, B, B},
    {C, C, B, C},
    {A, A, B, A},
    {FA, FA, B, FA},
    {IA, IA, B, IA},
    {SA, SA, B, SA},
}};

// Input 1 is the Trigger input in every row.
constexpr std::array<std::array<uint8_t, 3>, 10> kTSwitchRows = {{
    {T, Tr, T},
    {F, Tr, F},
    {I, Tr, I},
    {S, Tr, S},
    {B, Tr, B},
    {C, Tr, C},
    {A, Tr, A},
    {FA, Tr, FA},
    {IA, Tr, IA},
    {SA, Tr, SA},
}};

constexpr FixedTypeId kLSwitchFixed[] = {
    {93, {I}, true},
    {97, {F}, true},
    {125, {S}, true},
    {404, {C}, true},
    {450, {FA}, true},
    {1016, {IA}, true},
    {1017, {SA}, true},
};
// Two types are listed, one for each value input; the selector is left out because its column is B
// throughout.
constexpr FixedTypeId kSelectFixed[] = {
    {94, {S, S}, true},
    {101, {F, F}, true},
    {293, {I, I}, true},
};
constexpr FixedTypeId kTSwitchFixed[] = {
    {90, {I}, true},
    {100, {F}, true},
    {104, {S}, true},
    {129, {A}, true},
    {496, {FA}, true},
    {497, {IA}, true},
    {498, {SA}, true},
};

constexpr AllClassIds kLSwitchIds{1054, kLSwitchFixed, 20144, 20145};
constexpr AllClassIds kSelectIds{1057, kSelectFixed, 20167, 20168};
constexpr AllClassIds kTSwitchIds{1053, kTSwitchFixed, 20175, 20176};

// The values index m_inputs and follow the columns of kSelectRows.
enum SelectPin { kFalseInput = 0,
                 kTrueInput = 1,
                 kSelectorInput = 2 };
enum TSwitchPin { kValueInput = 0,
                  kSampleInput = 1 };

// The sampled area is stored from this (passed-on) version on.
constexpr short kSampledAreaVersion = 128;

}  // namespace

// ---------------------------------------------------------------------------
// CInstAllLSwitch

CInstAllLSwitch::CInstAllLSwitch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllHeldValue(kLSwitchIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kLSwitchIds, primitiveId);
}

CInstAllLSwitch::~CInstAllLSwitch() = default;

CString CInstAllLSwitch::GetHelpText() {
    return LoadResourceString(kLSwitchIds.helpId);
}

CString CInstAllLSwitch::GetTitle() {
    return LoadResourceString(kLSwitchIds.titleId);
}

bool CInstAllLSwitch::IsInputTypeSettable(int pin) {
    return pin == 0 || pin == 1;
}

const TypeCombinations& CInstAllLSwitch::GetTypeCombinations() const {
    return TypeCombinationsOf<kLSwitchRows>();
}

// A pin past the inputs leaves the holder as it was. m_selectedInput is restored from a plain
// archive byte, and this test keeps a 7, say, from indexing m_inputs.
void CInstAllLSwitch::Latch(uint32_t id, int pin) {
    if (pin < 2 && pin < GetInputCount())
        m_holder.Take(*m_inputs[pin], id);
}

// The held value is not archived here, only the selected input, so the first pull after a load
// fetches the value from the restored input.
void CInstAllLSwitch::BeforeAnswer(uint32_t id) {
    if (m_holder.GetKind() == AllValueHolder::kNone)
        Latch(id, m_selectedInput);
}

// A repeated id switches only when it reaches the other input. With renewed
// ids, whatever arrives while this sends (a trigger back through a loop) is
// dropped.
void CInstAllLSwitch::L2R_TriggerId(uint32_t id, int pin) {
    const bool isNew = IsNewTriggerId(id, m_lastTriggerId);
    // With id 5 arriving at input 0, then twice at input 1, the first two switch and the third is
    // dropped, because input 1 is already selected.
    if ((!isNew && pin == m_selectedInput) || m_sendingDepth != 0)
        return;
    m_selectedInput = static_cast<uint8_t>(pin);
    Latch(id, pin);
    const uint32_t next = NextTriggerId(id);
    if (GetOutputCount() == 0)
        return;
    // The depth stays 0 on this path, so a trigger that comes back during the send is judged by
    // its id and pin alone.
    if (!UsesFreshTriggerIds()) {
        m_outputs[0]->SendTrigger(next);
        return;
    }
    // A returning trigger may carry an id not seen before, which the repeated-id test would let
    // through; the raised depth stops it until SendTrigger returns.
    ++m_sendingDepth;
    m_outputs[0]->SendTrigger(next);
    --m_sendingDepth;
}

void CInstAllLSwitch::LoadBinData(CArchive& ar, short version) {
    CInstAllBase::LoadBinData(ar, version);
    ArchiveReadByte(ar, m_selectedInput);
}

void CInstAllLSwitch::SaveBinData(CArchive& ar) {
    CInstAllBase::SaveBinData(ar);
    ar << m_selectedInput;
}

// ---------------------------------------------------------------------------
// CInstAllSelect

CInstAllSelect::CInstAllSelect(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllHeldValue(kSelectIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kSelectIds, primitiveId);
}

CInstAllSelect::~CInstAllSelect() = default;

CString CInstAllSelect::GetHelpText() {
    return LoadResourceString(kSelectIds.helpId);
}

CString CInstAllSelect::GetTitle() {
    return LoadResourceString(kSelectIds.titleId);
}

bool CInstAllSelect::IsInputTypeSettable(int pin) {
    return pin == kFalseInput || pin == kTrueInput;
}

const TypeCombinations& CInstAllSelect::GetTypeCombinations() const {
    return TypeCombinationsOf<kSelectRows>();
}

// Without a third input the selector reads false, which chooses input 0.
bool CInstAllSelect::ReadSelector(uint32_t id) {
    return GetInputCount() > kSelectorInput && m_inputs[kSelectorInput]->GetBoolean(id);
}

// No repeated-id guard, and the held value stays as it is.
void CInstAllSelect::L2R_TriggerId(uint32_t id, int pin) {
    // The selector is pulled with the trigger's own id for whichever pin fired, so the decision
    // uses its present state and not the stored one.
    const bool selector = ReadSelector(id);
    bool passes = false;
    switch (pin) {
        case kFalseInput:
            passes = !selector;
            break;
        case kTrueInput:
            passes = selector;
            break;
        case kSelectorInput:
            // A selector trigger goes on only if the state differs from the one at the last
            // selector trigger. Triggers at the value inputs do not update that state: if it is
            // false and input 1 passes under a true selector, the next selector trigger still
            // counts as a change.
            passes = selector != m_lastSelectorState;
            m_lastSelectorState = selector;
            break;
        default:
            break;
    }
    if (passes && GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}

// The pull id is taken before the inputs are pulled, so a pull that comes
// back around a loop answers the holder as it is.
void CInstAllSelect::BeforeAnswer(uint32_t id) {
    if (m_pullId == static_cast<int32_t>(id))
        return;
    m_pullId = static_cast<int32_t>(id);
    const int chosen = ReadSelector(id) ? kTrueInput : kFalseInput;
    // Only the chosen input is pulled. If it does not exist, the holder keeps its earlier value,
    // and the id still counts as answered.
    if (chosen < GetInputCount())
        m_holder.Take(*m_inputs[chosen], id);
}

void CInstAllSelect::LoadBinData(CArchive& ar, short version) {
    // The base sees version 148 as 147 and other versions unchanged; the state flag after it is
    // read for every version.
    CInstAllBase::LoadBinData(ar, version == 148 ? 147 : version);
    ArchiveReadBool(ar, m_lastSelectorState);
}

void CInstAllSelect::SaveBinData(CArchive& ar) {
    CInstAllBase::SaveBinData(ar);
    // Stored so that the first selector trigger after a load is compared with the state from
    // before the save.
    ArchiveWriteBool(ar, m_lastSelectorState);
}

// ---------------------------------------------------------------------------
// CInstAllTSwitch

CInstAllTSwitch::CInstAllTSwitch(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllHeldValue(kTSwitchIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kTSwitchIds, primitiveId);
}

CInstAllTSwitch::~CInstAllTSwitch() = default;

CString CInstAllTSwitch::GetHelpText() {
    return LoadResourceString(kTSwitchIds.helpId);
}

CString CInstAllTSwitch::GetTitle() {
    return LoadResourceString(kTSwitchIds.titleId);
}

bool CInstAllTSwitch::IsInputTypeSettable(int pin) {
    return pin == kValueInput;
}

const TypeCombinations& CInstAllTSwitch::GetTypeCombinations() const {
    return TypeCombinationsOf<kTSwitchRows>();
}

// No repeated-id guard: every trigger at the sample input samples and sends.
void CInstAllTSwitch::L2R_TriggerId(uint32_t id, int pin) {
    // A trigger at the value input ends here, so a changed value stays unseen until the next
    // sample.
    if (pin != kSampleInput || GetInputCount() == 0)
        return;
    // The sample is taken even when there is no output to send to.
    m_holder.Take(*m_inputs[kValueInput], id);
    const uint32_t next = NextTriggerId(id);
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(next);
}

void CInstAllTSwitch::LoadBinData(CArchive& ar, short version) {
    // Versions 148 to 150 are passed on as 147, which still lies above kSampledAreaVersion, so
    // their area is read: 149 becomes 147, and 147 >= 128.
    const short passedOn = version >= 148 && version <= 150 ? 147 : version;
    CInstAllBase::LoadBinData(ar, passedOn);
    // The base is loaded first because the holder is read according to the value input's type.
    // SaveBinData skips the holder under the same condition, a component without inputs, which
    // keeps both sides in step.
    if (GetInputCount() > 0)
        m_holder.Load(ar, m_inputs[kValueInput]->GetType(), passedOn >= kSampledAreaVersion);
}

void CInstAllTSwitch::SaveBinData(CArchive& ar) {
    CInstAllBase::SaveBinData(ar);
    if (GetInputCount() > 0)
        m_holder.Save(ar, m_inputs[kValueInput]->GetType());
}
