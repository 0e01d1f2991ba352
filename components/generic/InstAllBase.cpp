/*
 * Keeps the pin types of one component in step with a table of permitted type rows. A link change,
 * a user's choice or a loaded record first puts wanted types on some pins; ResolvePinTypes then
 * weighs what the pins want, picks the best row and writes it back to the pins. Pins are addressed
 * by position, inputs first, while the two fixed lists hold indexes counted within their own side.
 * Link and user changes are reported through OnPinTypesChanged, whereas loading resolves silently.
 * The loader of the type lists must follow the order in which SaveBinData writes them.
 */
#include "components/generic/InstAllBase.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"

namespace {

// From this version a record holds a fixed flag and one type; from the next
// one the types and fixed pins of every pin.
constexpr short kTypeDataVersion = 128;
constexpr short kTypeListsVersion = 148;

constexpr int kTemplateWeight = 1;
constexpr int kPlainWeight = 3;
constexpr int kFixedWeight = 10;
constexpr int kPriorityWeight = 50;

// A stored count of int32 entries. One that is negative, or whose entries
// cannot be in what is left of the record, ends the load before anything
// is read or reserved.
int32_t ReadEntryCount(CArchive& ar) {
    int32_t count = 0;
    ArchiveReadInt32(ar, count);
    // Dividing the bytes left avoids the overflow that multiplying the count could bring. With 10
    // bytes left, 10 / 4 gives 2, so a count of 3 throws and a count of 2 passes.
    if (count < 0 || static_cast<ULONGLONG>(count) > ar.GetBytesLeft() / sizeof(int32_t))
        AfxThrowArchiveException(CArchiveException::endOfFile);
    return count;
}

bool Contains(const std::vector<int32_t>& list, int pin) {
    return std::find(list.begin(), list.end(), pin) != list.end();
}

// Keeps a fixed list free of duplicates, even when a stored record names a pin twice.
void AddOnce(std::vector<int32_t>& list, int pin) {
    if (!Contains(list, pin))
        list.push_back(pin);
}

void Remove(std::vector<int32_t>& list, int pin) {
    std::erase(list, pin);
}

}  // namespace

// The result points into the table behind fixedTypeIds, so the caller has nothing to free.
const FixedTypeId* AllClassIds::Find(int id) const {
    for (const FixedTypeId& entry : fixedTypeIds) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

CInstAllBase::CInstAllBase(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

CInstAllBase::~CInstAllBase() = default;

void CInstAllBase::OnInit() {}

// ---------------------------------------------------------------------------
// Positions: the inputs first, then the outputs.

CConnectorBase& CInstAllBase::PinAt(int position) const {
    // The position must lie between 0 and GetPinCount() - 1; nothing is checked here. With two
    // inputs and one output, position 2 is output 2 - 2 = 0.
    if (position < GetInputCount())
        return *m_inputs[position];
    return *m_outputs[position - GetInputCount()];
}

bool CInstAllBase::IsInputFixed(int pin) const {
    return Contains(m_fixedInputs, pin);
}

bool CInstAllBase::IsOutputFixed(int pin) const {
    return Contains(m_fixedOutputs, pin);
}

bool CInstAllBase::IsFixedAt(int position) const {
    if (position < GetInputCount())
        return IsInputFixed(position);
    return IsOutputFixed(position - GetInputCount());
}

// Does nothing when the pin was not fixed, so ResolvePinTypes can call it for each pin it retypes.
void CInstAllBase::UnfixAt(int position) {
    if (position < GetInputCount())
        Remove(m_fixedInputs, position);
    else
        Remove(m_fixedOutputs, position - GetInputCount());
}

// ---------------------------------------------------------------------------
// Choosing a row.

std::vector<int> CInstAllBase::GetPositionWeights(std::span<const int> wanted, int priority) const {
    // Example: wanted types {Float, Int, Template} with input 0 fixed and priority 1 give the
    // weights {10, 50, 1}.
    std::vector<int> weights(wanted.size());
    for (std::size_t position = 0; position < wanted.size(); ++position) {
        const int at = static_cast<int>(position);
        // Tested first, because Template asks for no particular type: even the priority pin counts
        // only 1 while it is undecided.
        if (wanted[position] == ConnectorType::Template)
            weights[position] = kTemplateWeight;
        else if (at == priority)
            weights[position] = kPriorityWeight;
        else if (at < GetPinCount() && IsFixedAt(at))
            weights[position] = kFixedWeight;
        else
            weights[position] = kPlainWeight;
    }
    return weights;
}

int CInstAllBase::ChooseTypeCombination(std::span<const int> wanted, int priority) const {
    return GetTypeCombinations().FindBestRow(wanted, GetPositionWeights(wanted, priority));
}

// Filtering here keeps a linked type that the table does not allow at this position out of the
// wanted types; the pin then counts as undecided.
int CInstAllBase::LinkedTypeAt(int position) {
    int type = 0;
    if (position < GetInputCount())
        type = m_inputs[position]->GetSourceType();
    else
        type = m_outputs[position - GetInputCount()]->L2R_GetInputType(NewTriggerId());
    return GetTypeCombinations().Allows(position, type) ? type : ConnectorType::Template;
}

// Works in two passes. The first moves the pins that are not fixed to their linked types, if asked
// to, and collects what each pin wants; the second writes the chosen row back. Either pass can
// make the result true, so a pin that goes to its linked type and back again also counts as
// changed.
bool CInstAllBase::ResolvePinTypes(bool fromLinks, int priority) {
    bool changed = false;
    std::vector<int> wanted(GetPinCount());
    for (int position = 0; position < GetPinCount(); ++position) {
        CConnectorBase& pin = PinAt(position);
        if (fromLinks && !IsFixedAt(position)) {
            const int type = LinkedTypeAt(position);
            if (type != pin.GetType()) {
                pin.SetType(type);
                changed = true;
            }
        }
        wanted[position] = pin.GetType();
    }
    const int row = ChooseTypeCombination(wanted, priority);
    const TypeRow types = row >= 0 ? GetTypeCombinations().GetRow(row) : TypeRow();
    for (int position = 0; position < GetPinCount(); ++position) {
        // A position that the row does not cover falls back to Template.
        const int type = position < static_cast<int>(types.size()) ? int{types[position]} : int{ConnectorType::Template};
        CConnectorBase& pin = PinAt(position);
        if (pin.GetType() == type)
            continue;
        pin.SetType(type);
        changed = true;
        // A fixed pin overruled by the row loses its fixed state; otherwise it would hold on to a
        // type the user did not choose.
        UnfixAt(position);
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Links and the user's choices.

void CInstAllBase::RetypeFromLinks(int position) {
    CConnectorBase& pin = PinAt(position);
    const int before = pin.GetType();
    pin.SetType(ConnectorType::Template);
    const bool changed = ResolvePinTypes(true, -1);
    // The pin was cleared before the resolve, which therefore cannot see its old type. If a Float
    // pin loses its link and stays Template, the resolve may report no change, and only the
    // comparison with the earlier type makes the retype known.
    if (changed || pin.GetType() != before)
        OnPinTypesChanged(NewTriggerId());
}

// A fixed pin keeps its type whatever is linked to it, so the change is ignored.
void CInstAllBase::OnInputLinksChanged(int pin) {
    if (pin < 0 || pin >= GetInputCount() || IsInputFixed(pin))
        return;
    RetypeFromLinks(pin);
}

void CInstAllBase::OnOutputLinksChanged(int pin) {
    if (pin < 0 || pin >= GetOutputCount() || IsOutputFixed(pin))
        return;
    RetypeFromLinks(GetInputCount() + pin);
}

// Needs a valid position and a permitted type, which both callers check. Example with rows {Float,
// Float} and {Int, Int}: input 0 is fixed to Float and the user sets input 1 to Int. The weights
// are 10 and 50, so the Int row fits better; input 0 becomes Int and is no longer fixed.
bool CInstAllBase::SetPinType(int position, int type) {
    CConnectorBase& pin = PinAt(position);
    const int before = pin.GetType();
    pin.SetType(type);
    const bool input = position < GetInputCount();
    std::vector<int32_t>& fixed = input ? m_fixedInputs : m_fixedOutputs;
    const int index = input ? position : position - GetInputCount();
    // The fixed list must be up to date before the resolve, which would otherwise replace the new
    // type by the linked one. Choosing Template frees the pin, so there the linked type is wanted.
    if (type == ConnectorType::Template)
        Remove(fixed, index);
    else
        AddOnce(fixed, index);
    const bool changed = ResolvePinTypes(true, position);
    return changed || pin.GetType() != before;
}

void CInstAllBase::SetInputType(int pin, int type) {
    // The range tests come first, so the table is not asked about a pin that does not exist.
    if (pin < 0 || pin >= GetInputCount() || !IsInputTypeSettable(pin) || !GetTypeCombinations().Allows(pin, type))
        return;
    if (SetPinType(pin, type))
        OnPinTypesChanged(NewTriggerId());
}

void CInstAllBase::SetOutputType(int pin, int type) {
    const int position = GetInputCount() + pin;
    if (pin < 0 || pin >= GetOutputCount() || !IsOutputTypeSettable(pin) ||
        !GetTypeCombinations().Allows(position, type))
        return;
    if (!SetPinType(position, type))
        return;
    // One id serves both the retype and the trigger that follows it. SetInputType sends no trigger
    // of its own.
    const uint32_t id = NewTriggerId();
    OnPinTypesChanged(id);
    TriggerFirstOutput(id);
}

std::vector<int32_t> CInstAllBase::GetInputTypeChoices(int pin) {
    if (pin < 0 || pin >= GetInputCount())
        return {};
    return GetTypeCombinations().GetChoices(pin);
}

std::vector<int32_t> CInstAllBase::GetOutputTypeChoices(int pin) {
    if (pin < 0 || pin >= GetOutputCount())
        return {};
    return GetTypeCombinations().GetChoices(GetInputCount() + pin);
}

void CInstAllBase::OnPinTypesChanged(uint32_t) {}

void CInstAllBase::TriggerFirstOutput(uint32_t id) {
    if (GetOutputCount() > 0)
        m_outputs[0]->SendTrigger(id);
}

// No entry means a generic id, which has no preset types and does read stored data. In {95, {I},
// true} the second type is 0, so the loop fixes input 0 and stops. Only the listed inputs are set;
// the other pins are settled by a later resolve.
bool CInstAllBase::ApplyFixedTypeId(const AllClassIds& ids, int primitiveId) {
    const FixedTypeId* entry = ids.Find(primitiveId);
    if (!entry)
        return true;
    const int inputs = std::min(GetInputCount(), static_cast<int>(entry->inputTypes.size()));
    for (int pin = 0; pin < inputs && entry->inputTypes[pin] != ConnectorType::None; ++pin) {
        m_inputs[pin]->SetType(entry->inputTypes[pin]);
        AddOnce(m_fixedInputs, pin);
    }
    return entry->readsTypes;
}

// ---------------------------------------------------------------------------
// Stored data.

void CInstAllBase::LoadOldTypeData(CArchive& ar) {
    BYTE fixedFlag = 0;
    int32_t type = 0;
    ArchiveReadByte(ar, fixedFlag);
    ArchiveReadInt32(ar, type);
    const TypeCombinations& table = GetTypeCombinations();
    // The one stored type is offered to each pin, and a pin that does not allow it keeps what it
    // has. For a comparison stored as Float both inputs take Float, while the output, Boolean in
    // every row, is left alone.
    for (int pin = 0; pin < GetInputCount(); ++pin) {
        if (!table.Allows(pin, type))
            continue;
        m_inputs[pin]->SetType(type);
        if (fixedFlag != 0 && IsInputTypeSettable(pin))
            AddOnce(m_fixedInputs, pin);
    }
    for (int pin = 0; pin < GetOutputCount(); ++pin) {
        if (table.Allows(GetInputCount() + pin, type))
            m_outputs[pin]->SetType(type);
    }
}

// Stored entries that no pin takes are read and dropped.
void CInstAllBase::LoadTypeData(CArchive& ar) {
    const TypeCombinations& table = GetTypeCombinations();
    // The four lists come in the order SaveBinData writes them, each led by its count. The loops
    // run over the stored count and not the pin count, because surplus entries must be consumed
    // too for the next list to start at the right place.
    const int32_t inputTypes = ReadEntryCount(ar);
    for (int32_t pin = 0; pin < inputTypes; ++pin) {
        int32_t type = 0;
        ArchiveReadInt32(ar, type);
        if (pin < GetInputCount() && table.Allows(pin, type))
            m_inputs[pin]->SetType(type);
    }
    const int32_t outputTypes = ReadEntryCount(ar);
    for (int32_t pin = 0; pin < outputTypes; ++pin) {
        int32_t type = 0;
        ArchiveReadInt32(ar, type);
        if (pin < GetOutputCount() && table.Allows(GetInputCount() + pin, type))
            m_outputs[pin]->SetType(type);
    }
    const int32_t fixedInputs = ReadEntryCount(ar);
    for (int32_t entry = 0; entry < fixedInputs; ++entry) {
        int32_t pin = 0;
        ArchiveReadInt32(ar, pin);
        if (pin >= 0 && pin < GetInputCount() && IsInputTypeSettable(pin))
            AddOnce(m_fixedInputs, pin);
    }
    const int32_t fixedOutputs = ReadEntryCount(ar);
    for (int32_t entry = 0; entry < fixedOutputs; ++entry) {
        int32_t pin = 0;
        ArchiveReadInt32(ar, pin);
        if (pin >= 0 && pin < GetOutputCount() && IsOutputTypeSettable(pin))
            AddOnce(m_fixedOutputs, pin);
    }
}

// Records older than the type data keep what the constructor set, fixed
// inputs of a fixed-type id included.
void CInstAllBase::LoadBinData(CArchive& ar, short version) {
    if (version >= kTypeDataVersion) {
        // Stored data replaces the preset fixed inputs; without clearing, a pin the user had freed
        // would come back fixed.
        m_fixedInputs.clear();
        m_fixedOutputs.clear();
        if (version < kTypeListsVersion)
            LoadOldTypeData(ar);
        else
            LoadTypeData(ar);
    }
    // Links have no say here, only the types the pins now hold. A stored combination that matches
    // no row is brought back to one, and OnPinTypesChanged is not called.
    ResolvePinTypes(false, -1);
}

void CInstAllBase::LoadTypesIf(bool loadTypes, CArchive& ar, short version) {
    // The call names the class so that it does not go to a derived override, which may itself have
    // called this method.
    if (loadTypes)
        CInstAllBase::LoadBinData(ar, version);
    else
        ResolvePinTypes(false, -1);
}

// Writes the layout that LoadTypeData reads. Each count is written even when it is zero, since the
// loader expects all four.
void CInstAllBase::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, GetInputCount());
    for (const auto& pin : m_inputs)
        ArchiveWriteInt32(ar, pin->GetType());
    ArchiveWriteInt32(ar, GetOutputCount());
    for (const auto& pin : m_outputs)
        ArchiveWriteInt32(ar, pin->GetType());
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_fixedInputs.size()));
    for (const int32_t pin : m_fixedInputs)
        ArchiveWriteInt32(ar, pin);
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_fixedOutputs.size()));
    for (const int32_t pin : m_fixedOutputs)
        ArchiveWriteInt32(ar, pin);
}
