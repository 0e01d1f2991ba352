/*
 * Builds machine code in four stage buffers and patches it once addresses are known. Emission
 * appends bytes to the buffer of the current stage; where a field's value may change later, its
 * stage, position and addend are noted first, on the variable or in the relocation list, and then
 * the field is emitted. SetVarOffset and SetExternalAddress walk those notes and overwrite the
 * fields in place. The notes hold offsets into a buffer, not pointers, so they stay valid when a
 * buffer grows or the image is cloned.
 */
#include "asm/image/AsmMem.h"

#include <cstring>

#include "asm/image/VarScalar.h"
#include "asm/wavetables/WaveTables.h"

namespace {

constexpr std::size_t kMinimumBufferCapacity = 1024;

struct PredefinedOffset {
    const char* name;
    std::int32_t value;
};

constexpr PredefinedOffset kPredefinedOffsets[] = {
    {"TK_CHANNEL_GATE_OFFSET", 4112},
    {"TK_CHANNEL_TRIGGER_OFFSET", 4128},
    {"TK_SAMPLE_POS_OFFSET", 4144},
    {"TK_FRAME_POS_OFFSET", 4160},
    {"TK_CHANNEL_MASK_OFFSET", 4176},
    {"TK_CHANNEL_GLOBAL_ID_OFFSET", 4192},
    {"TK_IS_POLY_PROCESS", 4240},
};

// Bit patterns, so that the lanes are exactly the stored constants.
constexpr std::uint32_t kFloatPi = 0x40490FDB;
constexpr std::uint32_t kFloatE = 0x402DF854;
constexpr std::uint32_t kFloatSqrt2 = 0x3FB504F3;
constexpr std::uint64_t kDoublePi = 0x400921FB54442D18;
constexpr std::uint64_t kDoubleE = 0x4005BF0A8B145769;
constexpr std::uint64_t kDoubleSqrt2 = 0x3FF6A09E667F3BCD;

template <typename T, typename Bits>
T FromBits(Bits bits) {
    // The copy fills exactly sizeof(T) bytes from bits, so a size mismatch must not compile.
    static_assert(sizeof(T) == sizeof(Bits));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Supplies the variable for a name that code uses without a declaration. The six constant names
// get their value in all four lanes, as float or double; any other name becomes a float variable
// of four zeros, and no error is raised.
std::unique_ptr<CVar> MakeImplicitVar(const CString& name) {
    struct FloatConstant {
        const char* name;
        std::uint32_t bits;
    };
    struct DoubleConstant {
        const char* name;
        std::uint64_t bits;
    };
    static constexpr FloatConstant floats[] = {{"PI", kFloatPi}, {"E", kFloatE}, {"SQRT2", kFloatSqrt2}};
    static constexpr DoubleConstant doubles[] = {{"DPI", kDoublePi}, {"DE", kDoubleE}, {"DSQRT2", kDoubleSqrt2}};
    for (const auto& constant : floats) {
        if (name == constant.name) {
            const float value = FromBits<float>(constant.bits);
            return std::make_unique<CVarFloat>(name, value, value, value, value);
        }
    }
    for (const auto& constant : doubles) {
        if (name == constant.name) {
            const double value = FromBits<double>(constant.bits);
            return std::make_unique<CVarDouble>(name, value, value, value, value);
        }
    }
    return std::make_unique<CVarFloat>(name, 0.0f, 0.0f, 0.0f, 0.0f);
}

bool IsStage(int stage) {
    return stage >= 0 && stage < CAsmMem::kStageCount;
}

}  // namespace

std::int32_t GetPredefinedConstant(const CString& name) {
    for (const auto& entry : kPredefinedOffsets) {
        if (name == entry.name)
            return entry.value;
    }
    // The table holds no negative offset, so -1 can mean "not found"; EmitSymbolRef relies on this
    // with its >= 0 test.
    return -1;
}

CAsmMem::CAsmMem() {
    Reset();
}

CAsmMem::~CAsmMem() = default;

void CAsmMem::Reset() {
    m_architecture = kBuildArchitecture;
    m_error = false;
    for (auto& buffer : m_buffers) {
        // clear keeps the capacity, so a buffer that has already grown is reused without a new
        // allocation.
        buffer.clear();
        if (buffer.capacity() < kMinimumBufferCapacity)
            buffer.reserve(kMinimumBufferCapacity);
    }
    m_stage = 1;
    m_vars.clear();
    m_inputs.clear();
    m_outputs.clear();
    m_relocations.clear();
}

void CAsmMem::SetStage(int stage) {
    // Clamping (-1 gives 0, 7 gives 3) keeps m_stage a valid index, which the emitting methods use
    // unchecked.
    m_stage = stage < 0 ? 0 : (stage > 3 ? 3 : stage);
}

void CAsmMem::EmitByte(int value) {
    m_buffers[m_stage].push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Appends the low byte first: 0x12345678 becomes 78 56 34 12. The unsigned copy makes the shifts
// well defined for negative values, so -2 becomes FE FF FF FF.
void CAsmMem::EmitInt32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        EmitByte(static_cast<int>((bits >> shift) & 0xFF));
}

void CAsmMem::EmitInt64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8)
        EmitByte(static_cast<int>((bits >> shift) & 0xFF));
}

// The relocation must be recorded before the field is emitted, because the stage size at that
// moment is the field's offset. The field takes the low 32 bits of address plus addend; a name
// without a wave table counts as address 0, which leaves just the addend until SetExternalAddress
// patches it.
void CAsmMem::AddRelocation32(const CString& name, std::int32_t addend) {
    m_relocations.push_back({name, false, m_stage, GetStageSize(m_stage), addend});
    const auto address = reinterpret_cast<std::uintptr_t>(GetWaveTableAddress(name));
    EmitInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(address + static_cast<std::uintptr_t>(addend))));
}

void CAsmMem::AddRelocation64(const CString& name, std::int32_t addend) {
    m_relocations.push_back({name, true, m_stage, GetStageSize(m_stage), addend});
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(GetWaveTableAddress(name)));
    // Widening through the signed type keeps a negative addend negative: -8 moves the address back
    // by 8.
    EmitInt64(static_cast<std::int64_t>(address + static_cast<std::uint64_t>(static_cast<std::int64_t>(addend))));
}

// Resolves a name in a fixed order: an existing variable, then a predefined offset, then a new
// implicit variable. A variable therefore hides a predefined offset of the same name.
void CAsmMem::EmitSymbolRef(const CString& name, std::int32_t addend) {
    CVar* var = FindVar(name);
    if (var == nullptr) {
        const std::int32_t predefined = GetPredefinedConstant(name);
        // A predefined offset is final, so it is emitted directly and leaves no reference to
        // patch.
        if (predefined >= 0) {
            EmitInt32(predefined);
            return;
        }
        var = AddVar(MakeImplicitVar(name));
    }
    // Noted before the placeholder goes out, while the stage size still is the field's start.
    // SetVarOffset later replaces the zero.
    var->AddRelocation(GetStageSize(m_stage), addend, m_stage);
    EmitInt32(0);
}

void CAsmMem::AddInput(const CString& name, std::int32_t connectorType) {
    m_inputs.push_back({name, connectorType});
}

void CAsmMem::AddOutput(const CString& name, std::int32_t connectorType) {
    m_outputs.push_back({name, connectorType});
}

CVar* CAsmMem::AddVar(std::unique_ptr<CVar> var) {
    if (!var)
        return nullptr;
    m_vars.push_back(std::move(var));
    return m_vars.back().get();
}

// Returns the first match. AddVar does not look for duplicates, so a later variable of the same
// name cannot be reached by name.
CVar* CAsmMem::FindVar(const CString& name) const {
    for (const auto& var : m_vars) {
        if (var->GetName() == name)
            return var.get();
    }
    return nullptr;
}

CVar* CAsmMem::GetVar(int index) const {
    if (index < 0 || index >= GetVarCount())
        return nullptr;
    return m_vars[static_cast<std::size_t>(index)].get();
}

void CAsmMem::WriteField(int stage, std::int32_t offset, const void* bytes, std::size_t size) {
    // Fields recorded by emission always fit; a stored entry that does not
    // fit is refused at load, and this check keeps any other from writing.
    if (!IsStage(stage) || offset < 0)
        return;
    auto& buffer = m_buffers[stage];
    // The first test keeps the subtraction from wrapping. With 10 bytes in the buffer, offset 8
    // and size 4, only 2 bytes remain and nothing is written.
    if (static_cast<std::size_t>(offset) > buffer.size() || size > buffer.size() - static_cast<std::size_t>(offset))
        return;
    std::memcpy(buffer.data() + offset, bytes, size);
}

// Computes each field from offset and addend, never from its old content, so it can be called
// again with another offset. Offset 12528 with addend 4 gives 12532, stored as F4 30 00 00.
void CAsmMem::SetVarOffset(const CString& name, std::int32_t offset) {
    CVar* var = FindVar(name);
    if (var == nullptr)
        return;
    var->SetDataOffset(offset);
    for (std::int32_t i = 0; i < var->GetRelocationCount(); ++i) {
        const VarReference* reference = var->GetRelocation(i);
        const auto value = static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(reference->addend);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        WriteField(reference->stage, reference->offset, bytes, sizeof bytes);
    }
}

void CAsmMem::SetExternalAddress(const CString& name, const void* address) {
    const auto base = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    // One name may have several relocations, so the loop goes on after a match. A 32-bit field
    // gets the low four of the eight bytes.
    for (const auto& relocation : m_relocations) {
        if (!(relocation.name == name))
            continue;
        const std::uint64_t value = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(relocation.addend));
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        WriteField(relocation.stage, relocation.offset, bytes, relocation.is64 ? 8 : 4);
    }
}

std::uint8_t* CAsmMem::GetStageCode(int stage) {
    return IsStage(stage) ? m_buffers[stage].data() : nullptr;
}

const std::uint8_t* CAsmMem::GetStageCode(int stage) const {
    return IsStage(stage) ? m_buffers[stage].data() : nullptr;
}

std::int32_t CAsmMem::GetStageSize(int stage) const {
    return IsStage(stage) ? static_cast<std::int32_t>(m_buffers[stage].size()) : 0;
}

// The destination needs room for GetStageSize(stage) bytes, since no size is passed in. Returns
// the number of bytes copied, 0 for an invalid or empty stage.
std::int32_t CAsmMem::CopyStageCode(void* destination, int stage) const {
    if (!IsStage(stage) || m_buffers[stage].empty())
        return 0;
    std::memcpy(destination, m_buffers[stage].data(), m_buffers[stage].size());
    return GetStageSize(stage);
}

std::unique_ptr<CAsmMem> CAsmMem::Clone() const {
    auto copy = std::make_unique<CAsmMem>();
    for (int stage = 0; stage < kStageCount; ++stage)
        copy->m_buffers[stage] = m_buffers[stage];
    copy->m_inputs = m_inputs;
    copy->m_outputs = m_outputs;
    // Variables are owned through unique_ptr and need their own deep copy; the offsets they record
    // fit the copied buffers unchanged.
    for (const auto& var : m_vars)
        copy->AddVar(var->Clone());
    copy->m_relocations = m_relocations;
    copy->m_architecture = m_architecture;
    copy->m_stage = m_stage;
    copy->m_error = m_error;
    copy->m_userCode = m_userCode;
    return copy;
}
