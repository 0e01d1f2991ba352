#pragma once
// What the assembler needs of the machine-code image it fills.

#include <cstdint>
#include <string>

// A declared variable, its values already read from the text.
struct AsmVariableSpec {
    enum Class { Float, Int, Double, FloatArray, IntArray, DoubleArray, MemRef, MemArrayRef };
    Class cls = Float;
    std::string name;
    std::int32_t count = 1;
    std::int32_t initKind = 0;
    std::uint64_t lanes[4] = {}; // bit patterns: float and int in the low 32 bits
    std::uint64_t low = 0;       // rand bounds, bit patterns as the lanes
    std::uint64_t high = 0;
    std::int32_t inputIndex = -1;
};

class AsmImageSink {
public:
    virtual ~AsmImageSink() = default;

    virtual int GetArchitecture() const = 0;
    virtual void SetArchitecture(int architecture) = 0;
    virtual void Reset() = 0;
    virtual void SetError(bool error) = 0;

    virtual void SetStage(int stage) = 0;
    virtual int GetStage() const = 0;
    virtual int GetStageSize(int stage) const = 0;
    virtual std::uint8_t* GetStageCode(int stage) = 0;

    virtual void EmitByte(int value) = 0;
    virtual void EmitInt32(std::int32_t value) = 0;
    virtual void EmitInt64(std::int64_t value) = 0;
    virtual void AddRelocation32(const std::string& name, std::int32_t addend) = 0;
    virtual void AddRelocation64(const std::string& name, std::int32_t addend) = 0;
    virtual void EmitSymbolRef(const std::string& name, std::int32_t addend) = 0;

    // Element size of the named variable; 0 when the image has none of that name.
    virtual int FindVarElementSize(const std::string& name) const = 0;
    // True when the image made the variable itself for an undeclared name.
    virtual bool HasImplicitVar(const std::string& name) const = 0;
    // Appends the variable, or puts it in the place of the implicit variable of its
    // name, taking over that variable's references.
    virtual void DeclareVariable(const AsmVariableSpec& spec) = 0;
    virtual int GetInputCount() const = 0;
    virtual void AddInput(const std::string& name, int connectorType) = 0;
    virtual void AddOutput(const std::string& name, int connectorType) = 0;
};
