/*
 * Declares a variable that keeps one value in four lanes, with the element type and its type tag
 * fixed as template arguments. The shared behaviour sits in the template, and the three classes at
 * the end bind it to float, 32-bit integer and double and inherit its constructors.
 */
#pragma once

#include <array>
#include <cstdint>

#include "asm/image/Var.h"

// A variable of one element: four lane values of type T.
template <typename T, VarType Tag>
class CVarScalar : public CVar {
public:
    using Lanes = std::array<T, 4>;

    CVarScalar(const CString& name, T lane0, T lane1, T lane2, T lane3)
        : CVar(name, Tag), m_lanes{lane0, lane1, lane2, lane3} {}
    CVarScalar(const CString& name, const Lanes& lanes) : CVar(name, Tag), m_lanes(lanes) {}

    void PlaceInMemory(CInst* component, void* dataMemory, int lane) override;
    void SaveBin(CArchive& archive) const override;
    void LoadBin(CArchive& archive, std::int16_t version) override;
    std::unique_ptr<CVar> Clone() const override;
    std::int32_t GetElementSize() const override { return static_cast<std::int32_t>(sizeof(T)); }
    CString GetText() const override;

    const Lanes& GetLanes() const { return m_lanes; }
    // The mask keeps the index within the array by wrapping it: lane 5 reads lane 1, and lane -1
    // reads lane 3.
    T GetLane(int lane) const { return m_lanes[static_cast<std::size_t>(lane & 3)]; }
    void SetLanes(const Lanes& lanes) { m_lanes = lanes; }

private:
    Lanes m_lanes;
};

class CVarFloat : public CVarScalar<float, VarTypeFloat> {
public:
    using CVarScalar::CVarScalar;
};

class CVarInt : public CVarScalar<std::int32_t, VarTypeInt> {
public:
    using CVarScalar::CVarScalar;
};

class CVarDouble : public CVarScalar<double, VarTypeDouble> {
public:
    using CVarScalar::CVarScalar;
};
