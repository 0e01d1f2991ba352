// CInstAllBase: the base of the any-type components, whose pin types are
// chosen per instance from the rows of their class's type-combination table:
// from what is linked, from the types the user fixed and from what was
// stored. docs/components.md describes the family.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/StreamLock.h"
#include "components/generic/TypeCombinations.h"
#include "core/Inst.h"

// A primitive id that makes a class's generic component with inputs fixed
// to types (from input 0 on; 0 ends the list). When readsTypes is false the
// component reads no stored type data.
struct FixedTypeId {
    short id;
    std::array<uint8_t, 2> inputTypes;
    bool readsTypes;
};

// The primitive ids of one class: its generic id, which every other id maps
// to, and the ids that fix input types; and the string ids of its title and
// help text.
struct AllClassIds {
    short genericId;
    std::span<const FixedTypeId> fixedTypeIds;
    unsigned titleId;
    unsigned helpId;

    // The fixed-type entry of an id; null for the generic id and unknown ids.
    const FixedTypeId* Find(int id) const;
};

// Holds the global stream lock for an array result or a sum over an array
// while it lives, when the component has an engine.
class ArrayComputationLock {
public:
    explicit ArrayComputationLock(CInst& component) {
        if (component.GetSynth())
            m_guard.emplace();
    }

private:
    std::optional<StreamLockGuard> m_guard;
};

class CInstAllBase : public CInst {
public:
    CInstAllBase(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllBase() override;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    // Only for a pin the user may fix, and only to one of its choices;
    // Template unfixes the pin.
    void SetInputType(int pin, int type) override;
    void SetOutputType(int pin, int type) override;
    std::vector<int32_t> GetInputTypeChoices(int pin) override;
    std::vector<int32_t> GetOutputTypeChoices(int pin) override;

    virtual const TypeCombinations& GetTypeCombinations() const = 0;
    // Told after a retype changed any pin type.
    virtual void OnPinTypesChanged(uint32_t id);
    // Output 0, when there is one, sends a trigger with the id.
    virtual void TriggerFirstOutput(uint32_t id);

    // Sets every pin from the best row for the wanted types: the fixed pins'
    // types, and for the others the linked types (fromLinks) or their current
    // ones. priority is a position (inputs first, then outputs) or -1.
    // True when any pin type changed.
    bool ResolvePinTypes(bool fromLinks, int priority);
    // The weight of each wanted position: 1 for Template, 50 for the
    // priority position, 10 for a fixed pin, 3 otherwise.
    std::vector<int> GetPositionWeights(std::span<const int> wanted, int priority) const;
    // The row that fits the wanted types best; -1 when the table is empty.
    int ChooseTypeCombination(std::span<const int> wanted, int priority) const;

    const std::vector<int32_t>& GetFixedInputs() const { return m_fixedInputs; }
    const std::vector<int32_t>& GetFixedOutputs() const { return m_fixedOutputs; }
    bool IsInputFixed(int pin) const;
    bool IsOutputFixed(int pin) const;

protected:
    // What a component made from a fixed-type id starts with: the listed
    // inputs take their types and become fixed, input 0 first. Answers
    // whether the component reads stored type data.
    bool ApplyFixedTypeId(const AllClassIds& ids, int primitiveId);
    // The stored type data when loadTypes holds; otherwise nothing is read
    // and the pins take the row that fits the fixed inputs.
    void LoadTypesIf(bool loadTypes, CArchive& ar, short version);

private:
    int GetPinCount() const { return GetInputCount() + GetOutputCount(); }
    CConnectorBase& PinAt(int position) const;
    bool IsFixedAt(int position) const;
    void UnfixAt(int position);
    // The type a non-fixed pin wants from its links: the source type of an
    // input, what the linked inputs of an output expect; Template when that
    // is not among its choices.
    int LinkedTypeAt(int position);
    // Retypes after a link change on a pin that is not fixed.
    void RetypeFromLinks(int position);
    // Sets a settable pin's type and fixed state, then resolves with it first.
    bool SetPinType(int position, int type);
    void LoadOldTypeData(CArchive& ar);
    void LoadTypeData(CArchive& ar);

    std::vector<int32_t> m_fixedInputs;
    std::vector<int32_t> m_fixedOutputs;
};
