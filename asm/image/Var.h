#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mfc/String.h"

class CArchive;
class CConnectorBase;
class CInst;

// Tag of a code variable's class; also the first byte of its stored record.
enum VarType : std::int32_t {
    VarTypeNone = 0,
    VarTypeFloat = 1,
    VarTypeFloatArray = 2,
    VarTypeInt = 3,
    VarTypeDouble = 4,
    VarTypeDoubleArray = 5,
    VarTypeIntArray = 6,
    VarTypeMemRef = 7,
    VarTypeMemArrayRef = 8,
};

// One place in the stage code that holds a 32-bit displacement to a variable.
struct VarReference {
    std::int32_t offset = 0;
    std::uint8_t stage = 0;
    std::int32_t addend = 0;

    bool operator==(const VarReference&) const = default;
};

// A named piece of a sound process's data memory that generated code reads
// and writes. Every value exists four times, one per SSE lane (voice channel).
class CVar {
public:
    // Largest byte size of a variable: the biggest multiple of 16 below 2^31,
    // so sizes and the offsets laid out from them stay in int32.
    static constexpr std::int64_t kMaxByteSize = 2147483632;

    CVar(const CString& name, VarType type);
    virtual ~CVar();

    CVar(const CVar&) = delete;
    CVar& operator=(const CVar&) = delete;

    virtual void PlaceInMemory(CInst* component, void* dataMemory, int lane);
    virtual void SetConnector(CConnectorBase* connector);
    virtual void UpdateFromConnector(std::uint32_t triggerId);
    virtual void ClearMemory();
    virtual void SaveBin(CArchive& archive) const;
    virtual void LoadBin(CArchive& archive, std::int16_t version);
    virtual std::unique_ptr<CVar> Clone() const;
    virtual void* GetMemory() const;
    virtual void AddRelocation(std::int32_t offset, std::int32_t addend, std::int32_t stage);
    virtual const VarReference* GetRelocation(std::int32_t index) const;
    virtual std::int32_t GetRelocationCount() const;
    virtual std::int32_t GetElementSize() const;
    virtual std::int32_t GetByteSize() const;
    virtual CString GetText() const;
    virtual void SaveRelocations(CArchive& archive) const;
    virtual void LoadRelocations(CArchive& archive, std::int16_t version);
    virtual void CopyRelocations(CVar& target) const;
    virtual CString GetDescription() const;

    const CString& GetName() const { return m_name; }
    VarType GetType() const { return m_type; }
    std::int32_t GetDataOffset() const { return m_dataOffset; }
    void SetDataOffset(std::int32_t offset) { m_dataOffset = offset; }
    CConnectorBase* GetConnector() const { return m_connector; }
    const std::vector<VarReference>& GetReferences() const { return m_references; }

protected:
    // Sets the address to base + data offset; every PlaceInMemory starts so.
    void SetAddressFrom(void* dataMemory);
    std::uint8_t* Address() const { return m_address; }

    std::int32_t m_dataOffset = 0;
    CString m_name;
    VarType m_type = VarTypeNone;
    std::uint8_t* m_address = nullptr;
    std::vector<VarReference> m_references;
    CConnectorBase* m_connector = nullptr;
};

// Byte size of count elements of four lanes, or -1 when it is negative or
// above CVar::kMaxByteSize. Computed in 64 bits: counts come from text and files.
std::int64_t ArrayByteSize(std::int64_t count, std::int32_t elementSize);
