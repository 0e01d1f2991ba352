/*
 * Declares an AsmImageSink that keeps what it is given in vectors and adds read access to them, so
 * a caller can inspect the result after assembly. Emission goes to the current stage, and recorded
 * offsets count bytes from the start of the stage named beside them. Reset empties the lists and
 * buffers but leaves the architecture as it was.
 */
#pragma once
// A plain in-memory image: stage buffers, relocations, variables and pins.

#include "asm/assembler/AsmImageSink.h"

#include <array>
#include <vector>

class AsmBufferImage : public AsmImageSink {
public:
    // The field at the offset is eight bytes wide when is64 is set and four otherwise; the addend
    // is also written into it.
    struct Relocation {
        std::string name;
        bool is64 = false;
        int stage = 0;
        int offset = 0;
        std::int32_t addend = 0;
    };
    // Marks a four-byte field that EmitSymbolRef fills with zero, so the addend is kept only here.
    struct Reference {
        int offset = 0;
        int stage = 0;
        std::int32_t addend = 0;
    };
    struct Variable {
        AsmVariableSpec spec;
        // True while the name has been used but not declared; the built-in constants are created
        // with it false.
        bool implicit = false;
        std::vector<Reference> references;
    };
    struct Pin {
        std::string name;
        int connectorType = 0;
    };

    explicit AsmBufferImage(int architecture = 2) : m_architecture(architecture) {}

    int GetArchitecture() const override { return m_architecture; }
    void SetArchitecture(int architecture) override { m_architecture = architecture; }
    void Reset() override;
    void SetError(bool error) override { m_error = error; }
    bool GetError() const { return m_error; }

    void SetStage(int stage) override;
    int GetStage() const override { return m_stage; }
    int GetStageSize(int stage) const override;
    std::uint8_t* GetStageCode(int stage) override;
    // An index outside 0 to 3 throws std::out_of_range here, while GetStageSize answers 0.
    const std::vector<std::uint8_t>& Stage(int stage) const { return m_stages.at(static_cast<std::size_t>(stage)); }

    void EmitByte(int value) override;
    void EmitInt32(std::int32_t value) override;
    void EmitInt64(std::int64_t value) override;
    void AddRelocation32(const std::string& name, std::int32_t addend) override;
    void AddRelocation64(const std::string& name, std::int32_t addend) override;
    void EmitSymbolRef(const std::string& name, std::int32_t addend) override;

    int FindVarElementSize(const std::string& name) const override;
    bool HasImplicitVar(const std::string& name) const override;
    void DeclareVariable(const AsmVariableSpec& spec) override;
    int GetInputCount() const override { return static_cast<int>(m_inputs.size()); }
    void AddInput(const std::string& name, int connectorType) override { m_inputs.push_back({name, connectorType}); }
    void AddOutput(const std::string& name, int connectorType) override { m_outputs.push_back({name, connectorType}); }

    // Null when absent. The pointer must not be kept across an added variable or a Reset.
    const Variable* FindVar(const std::string& name) const;
    const std::vector<Variable>& Variables() const { return m_variables; }
    const std::vector<Relocation>& Relocations() const { return m_relocations; }
    const std::vector<Pin>& Inputs() const { return m_inputs; }
    const std::vector<Pin>& Outputs() const { return m_outputs; }

private:
    Variable* FindVariable(const std::string& name);

    int m_architecture;
    bool m_error = false;
    // Stays within 0 to 3, which EmitByte relies on.
    int m_stage = 1;
    std::array<std::vector<std::uint8_t>, 4> m_stages;
    std::vector<Relocation> m_relocations;
    std::vector<Variable> m_variables;
    std::vector<Pin> m_inputs;
    std::vector<Pin> m_outputs;
};

// Element size of a variable class: 8 for doubles and memory references, else 4.
int AsmElementSize(AsmVariableSpec::Class cls);
