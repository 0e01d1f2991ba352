#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asm/image/ImageErrors.h"
#include "asm/image/Var.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/mfc/String.h"

class CArchive;

// A pin that the assembler text declares; its variable has the same name.
struct AsmPinDecl {
    CString name;
    std::int32_t connectorType = 0;
};

// A field of stage code that takes an absolute address, patched by name.
struct AsmRelocation {
    CString name;
    bool is64 = false;
    std::int32_t stage = 0;
    std::int32_t offset = 0;
    std::int32_t addend = 0;
};

// The machine code of one assembly: four stage buffers, the declared pins,
// the code variables and the relocations of external names. The image never
// executes anything; the engine copies its stage bytes into code buffers.
class CAsmMem {
public:
    enum Architecture : std::int32_t {
        ArchitectureX86_32 = 1,
        ArchitectureX86_64 = 2,
        ArchitectureBoth = 3,
    };

    static constexpr Architecture kBuildArchitecture = static_cast<Architecture>(::kBuildArchitecture);
    static constexpr int kStageCount = 4;
    static constexpr std::int16_t kFormatVersion = 156;

    CAsmMem();
    ~CAsmMem();
    CAsmMem(const CAsmMem&) = delete;
    CAsmMem& operator=(const CAsmMem&) = delete;

    void Reset();

    // Emitting appends to the buffer of the current stage (1 after a reset).
    void SetStage(int stage);
    int GetStage() const { return m_stage; }
    void EmitByte(int value);
    void EmitInt32(std::int32_t value);
    void EmitInt64(std::int64_t value);
    void AddRelocation32(const CString& name, std::int32_t addend);
    void AddRelocation64(const CString& name, std::int32_t addend);
    void EmitSymbolRef(const CString& name, std::int32_t addend);

    // Pins and variables, in declaration order.
    void AddInput(const CString& name, std::int32_t connectorType);
    void AddOutput(const CString& name, std::int32_t connectorType);
    const std::vector<AsmPinDecl>& GetInputs() const { return m_inputs; }
    const std::vector<AsmPinDecl>& GetOutputs() const { return m_outputs; }
    CVar* AddVar(std::unique_ptr<CVar> var);
    CVar* FindVar(const CString& name) const;
    int GetVarCount() const { return static_cast<int>(m_vars.size()); }
    CVar* GetVar(int index) const;
    const std::vector<std::unique_ptr<CVar>>& GetVars() const { return m_vars; }
    const std::vector<AsmRelocation>& GetRelocations() const { return m_relocations; }

    Architecture GetArchitecture() const { return m_architecture; }
    void SetArchitecture(Architecture architecture) { m_architecture = architecture; }
    bool HasError() const { return m_error; }
    void SetError(bool error) { m_error = error; }
    // Code a user wrote (or a file brought): it may form any data-memory
    // address at run time, so what it reads is not known from its variables.
    // Not stored.
    bool IsUserCode() const { return m_userCode; }
    void SetUserCode(bool userCode) { m_userCode = userCode; }

    // Layout, patching and program building (the engine's side).
    void SetVarOffset(const CString& name, std::int32_t offset);
    void SetExternalAddress(const CString& name, const void* address);
    std::uint8_t* GetStageCode(int stage);
    const std::uint8_t* GetStageCode(int stage) const;
    std::int32_t GetStageSize(int stage) const;
    std::int32_t CopyStageCode(void* destination, int stage) const;
    std::unique_ptr<CAsmMem> Clone() const;

    // Stored form inside the schematic stream, and the text dump.
    void SaveBin(CArchive& archive) const;
    void LoadBin(CArchive& archive, std::int16_t version);
    bool CanSaveBin() const;
    CString DumpText() const;

private:
    std::vector<std::uint8_t> StoredStage(int stage) const;
    void ReadImage(CArchive& archive, std::int16_t version);
    void ReadStages(CArchive& archive, std::int16_t version);
    void ReadRelocations(CArchive& archive, std::int16_t version);
    void CheckLoadedReferences() const;
    void PatchWaveTables();
    void WriteField(int stage, std::int32_t offset, const void* bytes, std::size_t size);

    std::vector<std::unique_ptr<CVar>> m_vars;
    std::vector<AsmPinDecl> m_inputs;
    std::vector<AsmPinDecl> m_outputs;
    std::vector<AsmRelocation> m_relocations;
    int m_stage = 1;
    std::vector<std::uint8_t> m_buffers[kStageCount];
    Architecture m_architecture = kBuildArchitecture;
    bool m_error = false;
    bool m_userCode = false;
};

// Fixed data-memory offsets that generated code may name; -1 for other names.
std::int32_t GetPredefinedConstant(const CString& name);
