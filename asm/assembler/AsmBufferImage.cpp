/*
 * Gathers the output of an assembly in memory: code bytes in four stage buffers, beside lists of
 * relocations, variables and pins. The emit methods append to the buffer chosen by SetStage, and
 * the methods that record a position read the buffer's size before they write the field there. A
 * name used before its declaration gets an implicit variable, which a later declaration fills in
 * place so that its references are kept.
 */
#include "asm/assembler/AsmBufferImage.h"

#include <bit>

namespace {

const struct {
    const char* name;
    int value;
} kPredefinedOffsets[] = {
    {"TK_CHANNEL_GATE_OFFSET", 4112}, {"TK_CHANNEL_TRIGGER_OFFSET", 4128}, {"TK_SAMPLE_POS_OFFSET", 4144},
    {"TK_FRAME_POS_OFFSET", 4160},    {"TK_CHANNEL_MASK_OFFSET", 4176},    {"TK_CHANNEL_GLOBAL_ID_OFFSET", 4192},
    {"TK_IS_POLY_PROCESS", 4240},
};

} // namespace

int AsmElementSize(AsmVariableSpec::Class cls)
{
    switch (cls) {
    case AsmVariableSpec::Double:
    case AsmVariableSpec::DoubleArray:
    case AsmVariableSpec::MemRef:
    case AsmVariableSpec::MemArrayRef: return 8;
    default: return 4;
    }
}

void AsmBufferImage::Reset()
{
    m_error = false;
    m_stage = 1;
    for (auto& stage : m_stages)
        stage.clear();
    m_relocations.clear();
    m_variables.clear();
    m_inputs.clear();
    m_outputs.clear();
}

void AsmBufferImage::SetStage(int stage)
{
    // Clamping, as in 7 to 3 and -1 to 0, keeps the index valid for EmitByte, which does not check
    // it.
    m_stage = stage < 0 ? 0 : (stage > 3 ? 3 : stage);
}

int AsmBufferImage::GetStageSize(int stage) const
{
    return stage < 0 || stage > 3 ? 0 : static_cast<int>(m_stages[static_cast<std::size_t>(stage)].size());
}

std::uint8_t* AsmBufferImage::GetStageCode(int stage)
{
    // The pointer holds only until the stage grows, since appending may move the vector's storage.
    return stage < 0 || stage > 3 ? nullptr : m_stages[static_cast<std::size_t>(stage)].data();
}

void AsmBufferImage::EmitByte(int value)
{
    m_stages[static_cast<std::size_t>(m_stage)].push_back(static_cast<std::uint8_t>(value));
}

void AsmBufferImage::EmitInt32(std::int32_t value)
{
    // Unsigned bits shift without sign fill. The low byte goes first, so 0x01020304 is written as
    // 04 03 02 01.
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        EmitByte(static_cast<int>(bits >> (8 * i)));
}

void AsmBufferImage::EmitInt64(std::int64_t value)
{
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        EmitByte(static_cast<int>(bits >> (8 * i)));
}

void AsmBufferImage::AddRelocation32(const std::string& name, std::int32_t addend)
{
    // The offset is taken before EmitInt32 so that it marks the first byte of the field, which
    // holds the addend too.
    m_relocations.push_back({name, false, m_stage, GetStageSize(m_stage), addend});
    EmitInt32(addend);
}

void AsmBufferImage::AddRelocation64(const std::string& name, std::int32_t addend)
{
    m_relocations.push_back({name, true, m_stage, GetStageSize(m_stage), addend});
    EmitInt64(addend);
}

void AsmBufferImage::EmitSymbolRef(const std::string& name, std::int32_t addend)
{
    // Known variables are looked up first, so one declared under a predefined offset name wins
    // over the table.
    Variable* variable = FindVariable(name);
    if (!variable) {
        for (const auto& offset : kPredefinedOffsets) {
            if (name == offset.name) {
                EmitInt32(offset.value);
                return;
            }
        }
        Variable created;
        created.spec.name = name;
        created.implicit = true;
        // The lanes take IEEE bit patterns, not values converted to integers: PI is stored as
        // 0x40490FDB.
        if (name == "PI" || name == "E" || name == "SQRT2") {
            std::uint32_t bits = name == "PI" ? 0x40490FDB : name == "E" ? 0x402DF854 : 0x3FB504F3;
            for (auto& lane : created.spec.lanes)
                lane = bits;
            created.implicit = false;
        } else if (name == "DPI" || name == "DE" || name == "DSQRT2") {
            std::uint64_t bits = name == "DPI" ? 0x400921FB54442D18 : name == "DE" ? 0x4005BF0A8B145769 : 0x3FF6A09E667F3BCD;
            created.spec.cls = AsmVariableSpec::Double;
            for (auto& lane : created.spec.lanes)
                lane = bits;
            created.implicit = false;
        }
        m_variables.push_back(std::move(created));
        // Taken after the push, which may move the elements.
        variable = &m_variables.back();
    }
    variable->references.push_back({GetStageSize(m_stage), m_stage, addend});
    EmitInt32(0);
}

int AsmBufferImage::FindVarElementSize(const std::string& name) const
{
    const Variable* variable = FindVar(name);
    // 0 tells the caller that the name has no variable yet.
    return variable ? AsmElementSize(variable->spec.cls) : 0;
}

bool AsmBufferImage::HasImplicitVar(const std::string& name) const
{
    const Variable* variable = FindVar(name);
    return variable && variable->implicit;
}

void AsmBufferImage::DeclareVariable(const AsmVariableSpec& spec)
{
    Variable* existing = FindVariable(spec.name);
    if (existing && existing->implicit) {
        existing->spec = spec;
        existing->implicit = false;
        return;
    }
    m_variables.push_back({spec, false, {}});
}

const AsmBufferImage::Variable* AsmBufferImage::FindVar(const std::string& name) const
{
    for (const auto& variable : m_variables) {
        if (variable.spec.name == name)
            return &variable;
    }
    return nullptr;
}

AsmBufferImage::Variable* AsmBufferImage::FindVariable(const std::string& name)
{
    return const_cast<Variable*>(static_cast<const AsmBufferImage*>(this)->FindVar(name));
}
