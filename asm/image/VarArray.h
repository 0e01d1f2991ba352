#pragma once

#include <array>
#include <cstdint>

#include "asm/image/Var.h"

// How PlaceInMemory fills an array; stored as one byte. Other stored values
// are kept as read and fill nothing.
enum ArrayInitKind : std::uint8_t {
    ArrayInitZero = 0,
    ArrayInitValues = 1,
    ArrayInitRandom = 2,
    ArrayInitFromInput = 3,
};

// An array of count elements of four lanes each, element-major: element j
// of lane i lies at (j * 4 + i) * sizeof(T).
template <typename T, VarType Tag>
class CVarArray : public CVar {
public:
    using Lanes = std::array<T, 4>;

    // Throws std::length_error when the byte size is beyond CVar::kMaxByteSize
    // (the assembler checks with ArrayByteSize before it declares). Counts
    // above 6,000,000 raise the large-array warning once per process.
    CVarArray(const CString& name, std::int32_t count);

    void PlaceInMemory(CInst* component, void* dataMemory, int lane) override;
    void UpdateFromConnector(std::uint32_t triggerId) override;
    void SaveBin(CArchive& archive) const override;
    void LoadBin(CArchive& archive, std::int16_t version) override;
    std::unique_ptr<CVar> Clone() const override;
    std::int32_t GetElementSize() const override { return static_cast<std::int32_t>(sizeof(T)); }
    std::int32_t GetByteSize() const override;
    CString GetText() const override;

    void FillLaneFromConnector(int lane, std::uint32_t triggerId);

    std::int32_t GetCount() const { return m_count; }
    std::uint8_t GetInitKind() const { return m_initKind; }
    void SetInitKind(std::uint8_t kind) { m_initKind = kind; }
    const Lanes& GetLaneValues() const { return m_laneValues; }
    void SetLaneValues(const Lanes& values) { m_laneValues = values; }
    T GetLow() const { return m_low; }
    T GetHigh() const { return m_high; }
    void SetRange(T low, T high) {
        m_low = low;
        m_high = high;
    }
    std::int32_t GetInputIndex() const { return m_inputIndex; }
    void SetInputIndex(std::int32_t index) { m_inputIndex = index; }

    static T DefaultLow();
    static T DefaultHigh();

private:
    T& Element(std::int64_t element, int lane) const;
    void FillLane(int lane, T value);
    void FillLaneRandom(int lane);
    template <typename Source>
    void CopyIntoLane(int lane, const Source* values, std::int64_t count);

    std::int32_t m_count = 0;
    std::uint8_t m_initKind = ArrayInitZero;
    Lanes m_laneValues{};
    T m_low;
    T m_high;
    std::int32_t m_inputIndex = -1;
};

class CVarFloatArray : public CVarArray<float, VarTypeFloatArray> {
public:
    using CVarArray::CVarArray;
};

class CVarDoubleArray : public CVarArray<double, VarTypeDoubleArray> {
public:
    using CVarArray::CVarArray;
};

class CVarIntArray : public CVarArray<std::int32_t, VarTypeIntArray> {
public:
    using CVarArray::CVarArray;
};
