// What the any-type tests share: pin types in position order, sources linked
// as the editor links them, and test members of the arithmetic skeleton.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstAllArithmetic.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "tests/components/bench/ComponentBench.h"

namespace generic_test {

constexpr int T = ConnectorType::Template;
constexpr int S = ConnectorType::String;
constexpr int F = ConnectorType::Float;
constexpr int I = ConnectorType::Int;
constexpr int FA = ConnectorType::FloatArray;
constexpr int IA = ConnectorType::IntArray;
constexpr int SA = ConnectorType::StringArray;

constexpr int32_t kIntMin = -2147483647 - 1;
constexpr int32_t kIntMax = 2147483647;

// Inputs first, then outputs.
inline std::vector<int> PinTypes(const CInst* component) {
    std::vector<int> types;
    for (const auto& pin : component->m_inputs)
        types.push_back(pin->GetType());
    for (const auto& pin : component->m_outputs)
        types.push_back(pin->GetType());
    return types;
}

// A source of a type linked to an input as the editor links it, so the
// component hears of the new link.
inline BenchSource* LinkSource(ComponentBench& bench, CInst* target, int input, int type) {
    BenchSource* source = bench.AddSource(type);
    bench.Link(source, 0, target, input);
    return source;
}

// A test member placed in the bench's root module, made for the generic
// addition id (two inputs, one output).
template <typename T>
T* Place(ComponentBench& bench) {
    auto* component = new T(1042, &bench.Engine(), &bench.Root(), 0, 0);
    bench.Root().GetContents().AddInst(component);
    return component;
}

// A member of the arithmetic skeleton with the addition's table that counts
// its type changes and keeps every call of its float operation.
class RecordingMaths : public CInstAllMaths {
public:
    struct Call {
        float a;
        float b;
        bool aValid;
        bool bValid;
    };

    using CInstAllMaths::CInstAllMaths;

    const TypeCombinations& GetTypeCombinations() const override { return GetFullArithmeticTypes(); }
    float CalcFloats(float a, float b, bool aValid, bool bValid) override {
        calls.push_back({a, b, aValid, bValid});
        return a + b;
    }
    void OnPinTypesChanged(uint32_t id) override { typeChanges.push_back(id); }

    std::vector<Call> calls;
    std::vector<uint32_t> typeChanges;
};

// The same with an output the user may fix.
class SettableOutputMaths : public RecordingMaths {
public:
    using RecordingMaths::RecordingMaths;
    bool IsOutputTypeSettable(int pin) override { return pin == 0; }
};

}  // namespace generic_test
