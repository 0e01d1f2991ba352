#pragma once

#include <cstdint>

#include "asm/image/Var.h"

class MemBlock;

// Describes the memory value on a Mem input in 48 bytes of data memory:
// data pointer, byte size, sample count, channel count (8 bytes each), then
// four floats holding the last frame index.
class CVarMemRef : public CVar {
public:
    static constexpr std::int32_t kBlockBytes = 48;

    explicit CVarMemRef(const CString& name);

    void PlaceInMemory(CInst* component, void* dataMemory, int lane) override;
    void UpdateFromConnector(std::uint32_t triggerId) override;
    void SaveBin(CArchive& archive) const override;
    void LoadBin(CArchive& archive, std::int16_t version) override;
    std::unique_ptr<CVar> Clone() const override;
    std::int32_t GetElementSize() const override { return 8; }
    std::int32_t GetByteSize() const override;
    CString GetText() const override;

    std::int32_t GetInputIndex() const { return m_inputIndex; }
    void SetInputIndex(std::int32_t index) { m_inputIndex = index; }

protected:
    CVarMemRef(const CString& name, VarType type);

    std::int32_t m_inputIndex = -1;
};

// Describes up to 256 memory values of a MemArray input: 64 bytes in data
// memory (count, count - 1, four table pointers) plus four owned tables.
class CVarMemArrayRef : public CVarMemRef {
public:
    static constexpr std::int32_t kBlockBytes = 64;
    static constexpr int kMaxBlocks = 256;

    explicit CVarMemArrayRef(const CString& name);
    ~CVarMemArrayRef() override;

    void UpdateFromConnector(std::uint32_t triggerId) override;
    std::unique_ptr<CVar> Clone() const override;
    std::int32_t GetByteSize() const override;
    CString GetText() const override;

    const std::int32_t* GetChannelTable() const { return m_channels; }
    const std::uint64_t* GetDataTable() const { return m_data; }
    const std::int32_t* GetSizeTable() const { return m_sizes; }
    const float* GetLastFrameTable() const { return m_lastFrames; }

private:
    void AllocateTables();
    void FreeTables() noexcept;

    std::int32_t* m_channels = nullptr;
    std::uint64_t* m_data = nullptr;
    std::int32_t* m_sizes = nullptr;
    float* m_lastFrames = nullptr;
};
