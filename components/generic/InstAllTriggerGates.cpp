/*
 * Two components that let values through unchanged but control triggers. Pulls on an output are
 * answered from input 0 by the shared base CInstAllPassThrough, which stores nothing, so each pull
 * asks the input again. CInstAllTriggerBlocker adds no trigger handling, so its output can be read
 * but never announces a change. CInstAllTriggerSwitch sends a trigger on only while the Boolean at
 * input 1 is true; that switch has no effect on pulls, which get the value even when it is off.
 */
#include "components/generic/InstAllTriggerGates.h"

#include <array>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/ConnectorLetters.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

namespace {

using namespace ConnectorLetters;

// The first column is the input and the second the output, with the same type in both because
// pulls are forwarded without conversion. There is no Tr row here, unlike in kSwitchRows.
constexpr std::array<std::array<uint8_t, 2>, 14> kBlockerRows = {{
    {T, T},
    {F, F},
    {I, I},
    {S, S},
    {B, B},
    {A, A},
    {C, C},
    {P, P},
    {Fo, Fo},
    {SF, SF},
    {Bm, Bm},
    {FA, FA},
    {IA, IA},
    {SA, SA},
}};

// Input 1 is the Boolean switch in every row; a Trigger row only gates.
constexpr std::array<std::array<uint8_t, 3>, 15> kSwitchRows = {{
    {T, B, T},
    {Tr, B, Tr},
    {F, B, F},
    {I, B, I},
    {S, B, S},
    {B, B, B},
    {A, B, A},
    {C, B, C},
    {P, B, P},
    {Fo, B, Fo},
    {SF, B, SF},
    {Bm, B, Bm},
    {FA, B, FA},
    {IA, B, IA},
    {SA, B, SA},
}};

// Each entry names only the type of input 0, which is enough to settle the row: {F} fits only {F,
// F}.
constexpr FixedTypeId kBlockerFixed[] = {
    {67, {F}, true},
    {561, {S}, true},
    {562, {I}, true},
    {563, {B}, true},
};
// Id 259 stands for the row {Tr, B, Tr}, in which there is no value to pull and the component only
// gates.
constexpr FixedTypeId kSwitchFixed[] = {
    {259, {Tr}, true},
};

constexpr AllClassIds kBlockerIds{1056, kBlockerFixed, 20171, 20172};
constexpr AllClassIds kSwitchIds{1060, kSwitchFixed, 20173, 20174};

// The values index m_inputs and follow the first two columns of kSwitchRows.
enum SwitchPin { kSwitchValueInput = 0,
                 kSwitchInput = 1 };

}  // namespace

// ---------------------------------------------------------------------------
// CInstAllPassThrough

CInstAllPassThrough::~CInstAllPassThrough() = default;

// Finds the input that answers a pull, or null when the pull cannot be served. The pin's range is
// tested before m_outputs is indexed, and the output must have exactly the type asked for: on a
// Float output an Int pull gets null here and answers 0, not a converted float. The source is
// input 0 whatever the pin. The returned pointer is borrowed; m_inputs keeps ownership.
CConnectorIn* CInstAllPassThrough::SourceFor(int pin, int type) const {
    if (pin < 0 || pin >= GetOutputCount() || m_outputs[pin]->GetType() != type || GetInputCount() == 0)
        return nullptr;
    return m_inputs[0].get();
}

// This and the pulls below share one pattern: SourceFor checks pin and type, the input is pulled
// with the same id, and without a source a neutral value is answered, here false.
bool CInstAllPassThrough::R2L_GetBoolean(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Boolean);
    return source && source->GetBoolean(id);
}

int32_t CInstAllPassThrough::R2L_GetInt(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Int);
    return source ? source->GetInt(id) : 0;
}

float CInstAllPassThrough::R2L_GetFloat(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Float);
    return source ? source->GetFloat(id) : 0.0f;
}

CString CInstAllPassThrough::R2L_GetString(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::String);
    return source ? source->GetString(id) : CString();
}

// From here on null also stands for no source, so callers have to test the pointer before using
// it.
Gdiplus::RectF* CInstAllPassThrough::R2L_GetArea(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Area);
    return source ? source->R2L_GetArea(id) : nullptr;
}

Gdiplus::StringFormat* CInstAllPassThrough::R2L_GetStringFormat(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::StringFormat);
    return source ? source->R2L_GetStringFormat(id) : nullptr;
}

// extra is handed on untouched, as is zoom in the pen and font pulls.
Gdiplus::ARGB* CInstAllPassThrough::R2L_GetColor(uint32_t id, int pin, int extra) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Colour);
    return source ? source->GetColor(id, extra) : nullptr;
}

Gdiplus::Pen* CInstAllPassThrough::R2L_GetPen(uint32_t id, double zoom, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Pen);
    return source ? source->R2L_GetPen(id, zoom) : nullptr;
}

Gdiplus::Font* CInstAllPassThrough::R2L_GetFont(uint32_t id, double zoom, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Font);
    return source ? source->R2L_GetFont(id, zoom) : nullptr;
}

Gdiplus::Bitmap* CInstAllPassThrough::R2L_GetBitmap(uint32_t id, int pin, int extra) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::Bitmap);
    return source ? source->GetBitmap(id, extra) : nullptr;
}

// The array pulls hand on the pointer the input gave; this component has no array of its own, so
// how long it stays valid depends on the source.
std::vector<int32_t>* CInstAllPassThrough::R2L_GetIntArray(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::IntArray);
    return source ? source->GetIntArray(id) : nullptr;
}

std::vector<float>* CInstAllPassThrough::R2L_GetFloatArray(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::FloatArray);
    return source ? source->GetFloatArray(id) : nullptr;
}

std::vector<CString>* CInstAllPassThrough::R2L_GetStringArray(uint32_t id, int pin) {
    CConnectorIn* source = SourceFor(pin, ConnectorType::StringArray);
    return source ? source->GetStringArray(id) : nullptr;
}

// ---------------------------------------------------------------------------
// CInstAllTriggerBlocker: every trigger ends at CInst's handler.

CInstAllTriggerBlocker::CInstAllTriggerBlocker(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                               short y)
    : CInstAllPassThrough(kBlockerIds.genericId, synth, parent, x, y) {
    // The base was given the generic id 1056; primitiveId serves only to look up a preset type,
    // such as Int for 562.
    ApplyFixedTypeId(kBlockerIds, primitiveId);
}

CInstAllTriggerBlocker::~CInstAllTriggerBlocker() = default;

CString CInstAllTriggerBlocker::GetHelpText() {
    return LoadResourceString(kBlockerIds.helpId);
}

CString CInstAllTriggerBlocker::GetTitle() {
    return LoadResourceString(kBlockerIds.titleId);
}

// Input and output are both settable, and since the rows pair equal types, a choice on one side
// decides the other. A negative pin or one past the count is refused.
bool CInstAllTriggerBlocker::IsOutputTypeSettable(int pin) {
    return pin >= 0 && pin < GetOutputCount();
}

bool CInstAllTriggerBlocker::IsInputTypeSettable(int pin) {
    return pin >= 0 && pin < GetInputCount();
}

const TypeCombinations& CInstAllTriggerBlocker::GetTypeCombinations() const {
    return TypeCombinationsOf<kBlockerRows>();
}

// ---------------------------------------------------------------------------
// CInstAllTriggerSwitch

CInstAllTriggerSwitch::CInstAllTriggerSwitch(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                             short y)
    : CInstAllPassThrough(kSwitchIds.genericId, synth, parent, x, y) {
    ApplyFixedTypeId(kSwitchIds, primitiveId);
}

CInstAllTriggerSwitch::~CInstAllTriggerSwitch() = default;

CString CInstAllTriggerSwitch::GetHelpText() {
    return LoadResourceString(kSwitchIds.helpId);
}

CString CInstAllTriggerSwitch::GetTitle() {
    return LoadResourceString(kSwitchIds.titleId);
}

bool CInstAllTriggerSwitch::IsOutputTypeSettable(int pin) {
    return pin >= 0 && pin < GetOutputCount();
}

// Input 1 is excluded because it is B in every row, which leaves nothing to choose.
bool CInstAllTriggerSwitch::IsInputTypeSettable(int pin) {
    return pin == kSwitchValueInput;
}

const TypeCombinations& CInstAllTriggerSwitch::GetTypeCombinations() const {
    return TypeCombinationsOf<kSwitchRows>();
}

// Every arrival is judged anew; an unlinked switch reads false.
void CInstAllTriggerSwitch::L2R_TriggerId(uint32_t id, int pin) {
    // A trigger at the switch input is dropped, so turning the switch on sends nothing by itself;
    // the next trigger at input 0 does. The count test also guards the index below: with one
    // input, 1 <= 1 returns.
    if (pin != kSwitchValueInput || GetInputCount() <= kSwitchInput)
        return;
    // The switch is pulled with the arriving id, and the same id is sent on, not a renewed one.
    // The pull comes first in the condition, so it happens even when there is no output.
    if (m_inputs[kSwitchInput]->GetBoolean(id) && GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}
