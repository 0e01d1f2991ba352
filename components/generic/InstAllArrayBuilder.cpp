/*
 * Converts between single values and one array, in both directions, with a shared class template
 * whose pin class decides which side has a variable number of pins. When links on that side
 * change, a spare pin is added, surplus pins are pooled and then the element type is adapted, in
 * that order. Data is pulled through the R2L calls, while triggers only announce a change
 * downstream. The last variable pin is the free one, so the loops over values, triggers and index
 * tabs stop one short of it. Loading appends to the pins already present and takes the types from
 * the archive, without consulting the links.
 */
#include "components/generic/InstAllArrayBuilder.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstAllBase.h"
#include "components/generic/PinLimits.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

namespace CT = ConnectorType;

constexpr int kBuilderId = 1059;
constexpr UINT kBuilderTitleId = 20429;
constexpr UINT kBuilderHelpId = 20430;
constexpr UINT kSplitterTitleId = 20083;
constexpr UINT kSplitterHelpId = 20084;
// Versions of the stored layouts.
constexpr short kFixedFirstVersion = 128;
// From this version on both components read flag, element type and count in the order SaveBinData
// writes them. Changing that order needs a new version and a further branch in both loaders.
constexpr short kCurrentLayoutVersion = 148;

// The retired builder ids and the element type each one fixes.
struct RetiredBuilder {
    short id;
    int elementType;
};
// A match fixes the type at construction: 1008, for example, gives Int inputs and an IntArray
// output. The current id 1059 is not listed, so a builder made from it starts undecided.
constexpr RetiredBuilder kRetiredBuilders[] = {{1007, CT::String}, {1008, CT::Int}, {1009, CT::Float}};

// Template is a valid choice because picking it is how SetElementType releases a fixed type.
const std::vector<int32_t>& ElementChoices() {
    static const std::vector<int32_t> choices{CT::Float, CT::Int, CT::String, CT::Template};
    return choices;
}

const std::vector<int32_t>& ArrayChoices() {
    static const std::vector<int32_t> choices{CT::FloatArray, CT::IntArray, CT::StringArray, CT::Template};
    return choices;
}

bool IsChoice(const std::vector<int32_t>& choices, int type) {
    return std::find(choices.begin(), choices.end(), type) != choices.end();
}

// Filters what linked pins report: Template, None or an array type must not decide the element
// type.
bool IsConcreteElement(int type) {
    return type == CT::String || type == CT::Float || type == CT::Int;
}

// Variable pins sit two rows apart starting at row 3: index 0 is at 3, index 1 at 5, index 2 at 7.
short VariableRow(int index) {
    return static_cast<short>(2 * index + 3);
}

}  // namespace

int ElementTypeOfArray(int arrayType) {
    switch (arrayType) {
        case CT::StringArray:
            return CT::String;
        case CT::FloatArray:
            return CT::Float;
        case CT::IntArray:
            return CT::Int;
        default:
            return CT::Template;
    }
}

int ArrayTypeOfElement(int elementType) {
    switch (elementType) {
        case CT::String:
            return CT::StringArray;
        case CT::Float:
            return CT::FloatArray;
        case CT::Int:
            return CT::IntArray;
        default:
            return CT::Template;
    }
}

// ---------------------------------------------------------------------------
// What the builder and the splitter share.

template <typename Pin>
CInstAllArrayPins<Pin>::CInstAllArrayPins(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_elementType(CT::Template) {
}

template <typename Pin>
CInstAllArrayPins<Pin>::~CInstAllArrayPins() = default;

template <typename Pin>
std::vector<std::unique_ptr<Pin>>& CInstAllArrayPins<Pin>::Side() {
    // The branch must be chosen at compile time: m_inputs and m_outputs hold different pin
    // classes, so the other return would not compile.
    if constexpr (kBuilder)
        return m_inputs;
    else
        return m_outputs;
}

// Requires that pin 0 of the fixed side already exists.
template <typename Pin>
CConnectorBase& CInstAllArrayPins<Pin>::FixedPin() {
    if constexpr (kBuilder)
        return *m_outputs[0];
    else
        return *m_inputs[0];
}

template <typename Pin>
std::vector<int32_t> CInstAllArrayPins<Pin>::GetInputTypeChoices(int) {
    return kBuilder ? ElementChoices() : ArrayChoices();
}

template <typename Pin>
std::vector<int32_t> CInstAllArrayPins<Pin>::GetOutputTypeChoices(int) {
    return kBuilder ? ArrayChoices() : ElementChoices();
}

template <typename Pin>
Gdiplus::RectF CInstAllArrayPins<Pin>::GetBoundsRect(float zoom) {
    return GetPinRowsBoundsRect(*this, zoom, 6.0f, 0);
}

template <typename Pin>
void CInstAllArrayPins<Pin>::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    if (zoom == 0.0f)
        return;
    constexpr ArraySide side = kBuilder ? ArraySide::Builder : ArraySide::Splitter;
    DrawPinRowsSymbol(*this, graphics, x, y, zoom, [&] {
        const int tabs = static_cast<int>(Side().size()) - 1;
        for (int k = 0; k < tabs; ++k)
            DrawIndexTab(graphics, side, x, y, k, zoom);
    });
}

// The new pin belongs to the caller and has no element type yet; AppendPin puts it on the side and
// sets the type.
template <typename Pin>
std::unique_ptr<Pin> CInstAllArrayPins<Pin>::MakePin(int index) {
    return std::make_unique<Pin>(this, index, static_cast<short>(kBuilder ? 0 : 6), VariableRow(index));
}

// Index, row and type are set anew because the pin may come from the pool, and the component's
// type may have changed while it was there. The size before the push is the new pin's index.
template <typename Pin>
void CInstAllArrayPins<Pin>::AppendPin(std::unique_ptr<Pin> pin) {
    const int index = static_cast<int>(Side().size());
    pin->SetIndex(index);
    pin->m_y = VariableRow(index);
    pin->SetType(m_elementType);
    Side().push_back(std::move(pin));
}

// Pooled pins are left out on purpose: AppendPin gives them the current type when they return.
template <typename Pin>
void CInstAllArrayPins<Pin>::ApplyElementType(int type) {
    m_elementType = type;
    for (auto& pin : Side())
        pin->SetType(type);
    FixedPin().SetType(ArrayTypeOfElement(type));
}

// The pin index only has to be valid; the type goes to the whole component, whichever pin was
// named.
template <typename Pin>
void CInstAllArrayPins<Pin>::SetElementType(int pin, int type) {
    if (pin < 0 || pin >= GetVariablePinCount() || !IsChoice(ElementChoices(), type))
        return;
    // The flag has to be cleared before the handler below runs, since AdaptElementType returns at
    // once while it is set.
    m_fixed = type != CT::Template ? 1 : 0;
    if (type == CT::Template) {
        OnVariableLinksChanged(pin);
        return;
    }
    ApplyElementType(type);
}

// The type suggested from the fixed pin's far end: what the builder's output feeds, or what
// supplies the splitter's input. Anything but the three array types becomes Template, meaning no
// preference.
template <typename Pin>
int CInstAllArrayPins<Pin>::StartType(uint32_t id) {
    if constexpr (kBuilder)
        return ElementTypeOfArray(m_outputs[0]->L2R_GetInputType(id));
    else
        return ElementTypeOfArray(m_inputs[0]->GetSourceType());
}

template <typename Pin>
int CInstAllArrayPins<Pin>::LinkedType(Pin& pin, uint32_t id) {
    if constexpr (kBuilder)
        return pin.GetSourceType();
    else
        return pin.L2R_GetInputType(id);
}

// Starts with the fixed pin's suggestion and lets each linked variable pin confirm it or fill it
// in. With no suggestion and links of Float and Float the result is Float; with Float and Int the
// method returns early and the previous type stays.
template <typename Pin>
void CInstAllArrayPins<Pin>::AdaptElementType() {
    if (m_fixed != 0)
        return;
    const uint32_t id = NewTriggerId();
    int type = StartType(id);
    for (auto& pin : Side()) {
        if (pin->GetLinkCount() == 0)
            continue;
        const int linked = LinkedType(*pin, id);
        if (!IsConcreteElement(linked))
            continue;
        if (type == CT::None || type == CT::Template)
            type = linked;
        else if (type != linked)
            return;
    }
    // Reached with Template when no link gives a concrete type, which puts an unfixed component
    // back to undecided.
    ApplyElementType(type);
}

// A pooled pin linked again (an undone unlink) comes back with the pins
// pooled after it and the one pooled just before it.
template <typename Pin>
void CInstAllArrayPins<Pin>::RestorePooledPins() {
    // The pool is filled from the end of the side, so its front holds the highest index. The first
    // linked pin found is therefore the one furthest out, and bringing it back also brings back
    // any other linked ones.
    const auto linked =
        std::find_if(m_pool.begin(), m_pool.end(), [](const auto& pin) { return pin->GetLinkCount() > 0; });
    if (linked == m_pool.end())
        return;
    const size_t position = static_cast<size_t>(linked - m_pool.begin());
    // With pins 6, 5, 4, 3 pooled in that order and pin 4 linked, position is 2: pins 3, 4 and 5
    // return, 5 as the free pin, and 6 stays. At position 0 the size test always holds, so the
    // empty test ends the loop.
    while (!m_pool.empty() && m_pool.size() >= position) {
        std::unique_ptr<Pin> pin = std::move(m_pool.back());
        m_pool.pop_back();
        AppendPin(std::move(pin));
    }
}

// No pin is made beyond the last index a link can name.
template <typename Pin>
void CInstAllArrayPins<Pin>::AddOnePin() {
    // The back of the pool is the pin that last left the side, so taking it first restores the
    // former order, and new pins are made only once the pool is empty.
    if (!m_pool.empty()) {
        std::unique_ptr<Pin> pin = std::move(m_pool.back());
        m_pool.pop_back();
        AppendPin(std::move(pin));
        return;
    }
    if (GetVariablePinCount() <= kLargestPinIndex)
        AppendPin(MakePin(GetVariablePinCount()));
}

// Needs at least one pin on the side, which TrimSparePins preserves by never removing the last
// one.
template <typename Pin>
void CInstAllArrayPins<Pin>::AddSparePin(bool force) {
    RestorePooledPins();
    if (!force && Side().back()->GetLinkCount() == 0)
        return;
    AddOnePin();
}

// Works only from the end, so unlinked pins between linked ones keep their index. With pins 0 to 4
// and only pin 1 linked, 4 and 3 are pooled and 2 stays as the free pin.
template <typename Pin>
void CInstAllArrayPins<Pin>::TrimSparePins() {
    auto& side = Side();
    while (side.size() >= 2 && side.back()->GetLinkCount() == 0 && side[side.size() - 2]->GetLinkCount() == 0) {
        m_pool.push_back(std::move(side.back()));
        side.pop_back();
    }
}

// A lookup can therefore create pins: asking for pin 3 when two exist grows the side to five, with
// pin 4 free. Even asking for the present free pin adds another behind it. A negative index gives
// null.
template <typename Pin>
Pin* CInstAllArrayPins<Pin>::GrowTo(int pin) {
    if (pin < 0)
        return nullptr;
    while (pin >= GetVariablePinCount() - 1) {
        const int before = GetVariablePinCount();
        RestorePooledPins();
        AddOnePin();
        // No growth means the index limit is reached; without this exit the loop would not end.
        if (GetVariablePinCount() == before)
            break;
    }
    return pin < GetVariablePinCount() ? Side()[pin].get() : nullptr;
}

template <typename Pin>
void CInstAllArrayPins<Pin>::LoadPins(bool fixed, int32_t elementType, std::int64_t count) {
    // The count is the number of pins to append, not the total, matching the one subtracted in
    // SaveBinData: four pins are stored as 3.
    const int added = CheckStoredPinCount(count, GetVariablePinCount());
    m_fixed = fixed ? 1 : 0;
    m_elementType = elementType;
    Side().back()->SetType(elementType);
    for (int i = 0; i < added; ++i)
        AppendPin(MakePin(GetVariablePinCount()));
    FixedPin().SetType(ArrayTypeOfElement(elementType));
}

template <typename Pin>
void CInstAllArrayPins<Pin>::SaveBinData(CArchive& ar) {
    ar << static_cast<uint8_t>(m_fixed != 0 ? 1 : 0);
    ar << static_cast<int32_t>(m_elementType);
    ar << static_cast<int32_t>(GetVariablePinCount() - 1);
}

// The member definitions are in this source file, so the two pin classes in use have to be
// instantiated here for other files to link.
template class CInstAllArrayPins<CConnectorIn>;
template class CInstAllArrayPins<CConnectorOut>;

// ---------------------------------------------------------------------------
// The builder.

CInstAllArrayBuilder::CInstAllArrayBuilder(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllArrayPins(kBuilderId, synth, parent, x, y) {
    // The base was given the current id, so primitiveId matters only here. SetInputType also marks
    // the type as fixed, and it needs input 0 to exist already.
    for (const RetiredBuilder& retired : kRetiredBuilders) {
        if (retired.id == primitiveId)
            SetInputType(0, retired.elementType);
    }
}

CInstAllArrayBuilder::~CInstAllArrayBuilder() = default;

CString CInstAllArrayBuilder::GetHelpText() {
    return LoadResourceString(kBuilderHelpId);
}

CString CInstAllArrayBuilder::GetTitle() {
    return LoadResourceString(kBuilderTitleId);
}

void CInstAllArrayBuilder::LoadBinData(CArchive& ar, short version) {
    uint8_t fixed = 0;
    int32_t type = CT::Template;
    int32_t count = 0;
    int32_t skipped = 0;
    if (version >= kCurrentLayoutVersion) {
        ar >> fixed >> type >> count;
        LoadPins(fixed != 0, type, count);
    } else if (version >= kFixedFirstVersion) {
        // The fourth field is not used but must be read, so that the archive stands at the next
        // component's data.
        ar >> fixed >> type >> count >> skipped;
        LoadPins(fixed != 0, type, count);
    } else {
        // The oldest layout has no flag and always counts as fixed. Its count is one lower than
        // the pins to append: 3 gives 4. The sum is done in 64 bits so that the largest stored
        // value cannot overflow.
        ar >> count >> skipped >> type;
        LoadPins(true, type, static_cast<std::int64_t>(count) + 1);
    }
}

void CInstAllArrayBuilder::OnInputLinksChanged(int) {
    // Pins are restored before adapting, so a pooled pin that was linked again also has its say in
    // the type.
    AddSparePin(false);
    TrimSparePins();
    AdaptElementType();
}

void CInstAllArrayBuilder::OnOutputLinksChanged(int pin) {
    if (pin == 0)
        AdaptElementType();
}

void CInstAllArrayBuilder::SetInputType(int pin, int type) {
    SetElementType(pin, type);
}

// An array type chosen on the output is applied through input 0, so both sides stay matched:
// FloatArray makes the inputs Float, and Template releases the type.
void CInstAllArrayBuilder::SetOutputType(int pin, int type) {
    if (pin == 0 && IsChoice(ArrayChoices(), type))
        SetInputType(0, ElementTypeOfArray(type));
}

CConnectorIn* CInstAllArrayBuilder::GetInputConnector(short pin) {
    return GrowTo(pin);
}

std::vector<int32_t>* CInstAllArrayBuilder::R2L_GetIntArray(uint32_t id, int) {
    ArrayComputationLock lock(*this);
    m_ints.clear();
    // Unlinked inputs between linked ones still add an element, which keeps element k equal to
    // input k. With only the free pin present the array is empty.
    for (int i = 0; i + 1 < GetInputCount(); ++i)
        m_ints.push_back(m_inputs[i]->GetInt(id));
    return &m_ints;
}

std::vector<float>* CInstAllArrayBuilder::R2L_GetFloatArray(uint32_t id, int) {
    ArrayComputationLock lock(*this);
    m_floats.clear();
    for (int i = 0; i + 1 < GetInputCount(); ++i)
        m_floats.push_back(m_inputs[i]->GetFloat(id));
    return &m_floats;
}

std::vector<CString>* CInstAllArrayBuilder::R2L_GetStringArray(uint32_t id, int) {
    ArrayComputationLock lock(*this);
    m_strings.clear();
    for (int i = 0; i + 1 < GetInputCount(); ++i)
        m_strings.push_back(m_inputs[i]->GetString(id));
    return &m_strings;
}

// Passes the trigger on with the same id and builds nothing; the array is made when a receiver
// pulls it.
void CInstAllArrayBuilder::L2R_TriggerId(uint32_t id, int) {
    if (IsNewTriggerId(id, m_lastTriggerId) && GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// The splitter.

CInstAllArraySplit::CInstAllArraySplit(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllArrayPins(primitiveId, synth, parent, x, y) {
}

CInstAllArraySplit::~CInstAllArraySplit() = default;

CString CInstAllArraySplit::GetHelpText() {
    return LoadResourceString(kSplitterHelpId);
}

CString CInstAllArraySplit::GetTitle() {
    return LoadResourceString(kSplitterTitleId);
}

void CInstAllArraySplit::LoadBinData(CArchive& ar, short version) {
    // The oldest layout stores no flag, so the component's present one is kept in that case.
    uint8_t fixed = m_fixed;
    int32_t type = CT::Template;
    int32_t count = 0;
    int32_t skipped = 0;
    if (version >= kCurrentLayoutVersion)
        ar >> fixed >> type >> count;
    else if (version >= kFixedFirstVersion)
        ar >> fixed >> skipped >> count >> type;
    else
        ar >> count >> type;
    LoadPins(fixed != 0, type, count);
}

// A new source array can decide the element type, so the outputs may change type when input 0 is
// linked.
void CInstAllArraySplit::OnInputLinksChanged(int pin) {
    if (pin == 0)
        AdaptElementType();
}

void CInstAllArraySplit::OnOutputLinksChanged(int) {
    AddSparePin(false);
    TrimSparePins();
    AdaptElementType();
}

void CInstAllArraySplit::SetInputType(int pin, int type) {
    if (pin == 0 && IsChoice(ArrayChoices(), type))
        SetOutputType(0, ElementTypeOfArray(type));
}

void CInstAllArraySplit::SetOutputType(int pin, int type) {
    SetElementType(pin, type);
}

CConnectorOut* CInstAllArraySplit::GetOutputConnector(short pin) {
    return GrowTo(pin);
}

// Each call pulls the whole array. Outputs past its end, or a pull that delivers no array, give 0:
// with two elements, output 2 reads 0.
int32_t CInstAllArraySplit::R2L_GetInt(uint32_t id, int pin) {
    const std::vector<int32_t>* values = m_inputs[0]->GetIntArray(id);
    return values && pin >= 0 && static_cast<size_t>(pin) < values->size() ? (*values)[pin] : 0;
}

float CInstAllArraySplit::R2L_GetFloat(uint32_t id, int pin) {
    const std::vector<float>* values = m_inputs[0]->GetFloatArray(id);
    return values && pin >= 0 && static_cast<size_t>(pin) < values->size() ? (*values)[pin] : 0.0f;
}

CString CInstAllArraySplit::R2L_GetString(uint32_t id, int pin) {
    const std::vector<CString>* values = m_inputs[0]->GetStringArray(id);
    return values && pin >= 0 && static_cast<size_t>(pin) < values->size() ? (*values)[pin] : CString();
}

// Outputs fire in index order with the incoming id, and the free one is left out.
void CInstAllArraySplit::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    for (int i = 0; i + 1 < GetOutputCount(); ++i)
        m_outputs[i]->SendTrigger(id);
}
