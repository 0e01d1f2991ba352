/*
 * Writes x86 machine code into the current stage of the image from the operand record in
 * state.ops. The capture functions fill that record while a statement is read. EmitInstruction
 * then follows a recipe and puts out prefixes, opcode, ModRM with its address bytes and the
 * immediate, in the order the processor expects. Jump targets and names that cannot be resolved
 * yet get a zero dword, and their positions are kept in state.fixups and state.pendingNames. Each
 * position is taken before the placeholder is written, so it points at the field's first byte.
 */
#include "asm/assembler/AsmEncoder.h"

#include "asm/assembler/AsmNumberText.h"
#include "asm/language/NameTables.h"

#include <algorithm>
#include <charconv>

namespace {

bool IsHexLiteral(std::string_view text) {
    return text.size() > 2 && text[1] == 'x';
}

// Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF (4294967295) becomes -1.
std::int32_t WrapToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The SIB byte holds the scale as a power of two: '8' gives 3. The default covers '1' and an index
// written without a scale.
int ScaleCode(char scale) {
    switch (scale) {
        case '2':
            return 1;
        case '4':
            return 2;
        case '8':
            return 3;
        default:
            return 0;
    }
}

CString ToCString(const std::string& text) {
    return CString(text.c_str(), static_cast<int>(text.size()));
}

// Named constants and data offsets are the image's to resolve.
bool IsPredefinedName(const std::string& name) {
    return std::find(PredefinedConstantNames.begin(), PredefinedConstantNames.end(), name) != PredefinedConstantNames.end();
}

void EmitVariableField(AsmState& state, const std::string& name, std::int32_t addend) {
    CAsmMem& image = *state.image;
    const CString key = ToCString(name);
    if (image.FindVar(key) || IsPredefinedName(name)) {
        image.EmitSymbolRef(key, addend);
        return;
    }
    const int stage = image.GetStage();
    const VarReference reference{image.GetStageSize(stage), static_cast<std::uint8_t>(stage), addend};
    // One entry per name collects the places that use it, so a second use appends to the
    // references of the first.
    auto pending = std::find_if(state.pendingNames.begin(), state.pendingNames.end(),
                                [&](const AsmPendingName& p) { return p.name == name; });
    if (pending == state.pendingNames.end())
        state.pendingNames.push_back({name, {reference}});
    else
        pending->references.push_back(reference);
    image.EmitInt32(0);
}

void EmitMemoryField(AsmState& state, bool hasField) {
    const AsmMemOperand& mem = state.ops.mem;
    CAsmMem& image = *state.image;
    if (!mem.varName.empty())
        EmitVariableField(state, mem.varName, mem.disp);
    else if (!mem.externName.empty())
        image.AddRelocation32(ToCString(mem.externName), mem.disp);
    else if (mem.disp != 0)
        image.EmitInt32(mem.disp);
    else if (hasField || (mem.base == kNoRegister && mem.index == kNoRegister))
        image.EmitInt32(0);
}

// For [eax+ecx*4+8] with regField 2 the ModRM byte is 2*64 + 2*8 + 4 = 0x94, the SIB byte is 2*64
// + 1*8 + 0 = 0x88, and the displacement follows as the dword 8.
void EmitMemoryOperand(AsmState& state, int regField) {
    const AsmMemOperand& mem = state.ops.mem;
    CAsmMem& image = *state.image;
    bool hasField = !mem.varName.empty() || mem.disp != 0 || !mem.externName.empty();
    // Variables lie in the data memory that ebp/rbp points at.
    int base = mem.varName.empty() ? mem.base : 5;
    int mod = 0;
    if (hasField) {
        mod = base != kNoRegister ? 2 : 0;
    } else if (base == 5) {
        // Under mod 0 the base code 5 would mean no base at all, so [ebp] is written as [ebp+0]
        // with a zero dword.
        mod = 2;
        hasField = true;
    }
    // The r/m code 4 calls for a SIB byte. A base of esp has that same code and so takes the SIB
    // path even without an index.
    int rm = mem.index != kNoRegister ? 4 : (base == kNoRegister ? 5 : base);
    // Mod 0 with r/m 5 is relative to the next instruction in 64-bit code; the SIB
    // form without base or index is the absolute address in both modes.
    bool absoluteSib = base == kNoRegister && mem.index == kNoRegister && image.GetArchitecture() != 1;
    if (absoluteSib)
        rm = 4;
    image.EmitByte(mod * 64 + regField * 8 + rm);
    if (rm == 4) {
        int sibBase = base == kNoRegister ? 5 : base;
        // A SIB base of 5 under mod 0 is followed by a dword, which must be written even if it is
        // zero, as in [ecx*4].
        if (base == kNoRegister || base == 5)
            hasField = true;
        // Index code 4 means no index, which is why esp cannot be one.
        int sibIndex = mem.index == kNoRegister ? 4 : mem.index;
        image.EmitByte(ScaleCode(mem.scale) * 64 + sibIndex * 8 + sibBase);
    }
    EmitMemoryField(state, hasField);
}

bool WritesRexW(const AsmRecipe& recipe) {
    return recipe.rexW;
}

}  // namespace

std::int64_t ReadImmediateLiteral(std::string_view text) {
    if (text == "true")
        return -1;
    if (text == "false")
        return 0;
    if (IsHexLiteral(text))
        return static_cast<std::int64_t>(ReadHexSaturating(text.substr(2), 64));
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // std::from_chars accepts a minus but no plus, hence the strip above. The value stays 0 if the
    // number does not fit 64 bits.
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int32_t ReadDisplacementLiteral(std::string_view text) {
    if (IsHexLiteral(text))
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadHexSaturating(text.substr(2), 32)));
    return ReadDecimalInt32(text);
}

void CaptureImmediate(AsmState& state, std::string_view text) {
    state.ops.imm = ReadImmediateLiteral(text);
}

void CaptureDisplacement(AsmState& state, std::string_view text) {
    AsmMemOperand& mem = state.ops.mem;
    std::int64_t disp = ReadDisplacementLiteral(text);
    if (!mem.varName.empty() && !state.byteDisp) {
        const CVar* var = state.image->FindVar(ToCString(mem.varName));
        // An unknown name counts as having elements of 4 bytes, so an index of 2 becomes 8. The
        // product is formed in 64 bits and wrapped below.
        disp *= var ? var->GetElementSize() : 4;
    }
    mem.disp = WrapToInt32(disp);
}

void BeginMemOperand(AsmState& state) {
    // The grammar tries several orders of address terms and runs this at the start of each, so
    // that captures of an order that failed do not leak into the next.
    ResetMemAddress(state.ops.mem);
    state.byteDisp = false;
}

void EmitModRM(AsmState& state, int regField, int rm) {
    if (rm != kNoRegister) {
        // Mod 3 selects a register operand: regField 3 with rm 1 gives 0xC0 + 24 + 1 = 0xD9.
        state.image->EmitByte(0xC0 + regField * 8 + rm);
        return;
    }
    EmitMemoryOperand(state, regField);
}

void EmitImm32(AsmState& state) {
    // With an external name the immediate is the addend of the relocation.
    if (!state.ops.immName.empty())
        state.image->AddRelocation32(ToCString(state.ops.immName), WrapToInt32(state.ops.imm));
    else
        state.image->EmitInt32(WrapToInt32(state.ops.imm));
}

void AddJumpFixup(AsmState& state) {
    int stage = state.image->GetStage();
    // fixups and fixupTextPositions run in parallel: entry i of one belongs to entry i of the
    // other.
    state.fixups.push_back({state.ops.labelRef, state.image->GetStageSize(stage), stage});
    state.fixupTextPositions.push_back(state.labelRefBegin);
    state.image->EmitInt32(0);
}

void EmitInstruction(AsmState& state, const AsmRecipe& recipe) {
    AsmOperands& ops = state.ops;
    CAsmMem& image = *state.image;
    // 48 in 32-bit code is "dec eax" and changes the next instruction.
    if (WritesRexW(recipe) && image.GetArchitecture() != 2) {
        state.Fail(state.statementBegin);
        return;
    }
    // A relocated absolute address in a PC-relative field lands elsewhere.
    if (recipe.imm == AsmImm::BranchId && !ops.immName.empty()) {
        state.Fail(state.statementBegin);
        return;
    }
    // A predicate fixed by the recipe replaces the captured immediate; a negative one means that
    // there is none.
    if (recipe.predicate >= 0)
        ops.imm = recipe.predicate;

    if (recipe.prefix != 0)
        image.EmitByte(recipe.prefix);
    // The REX byte must stand directly before the 0F escape or the opcode, after any other prefix,
    // or the processor ignores it.
    if (recipe.rexW)
        image.EmitByte(0x48);
    if (recipe.escape0F)
        image.EmitByte(0x0F);
    // The last opcode byte is held back because some layouts add a register number to it.
    int last = recipe.opcodeLength - 1;
    for (int i = 0; i < last; ++i)
        image.EmitByte(recipe.opcode[i]);

    switch (recipe.modrm) {
        case AsmModRM::None:
            image.EmitByte(recipe.opcode[last]);
            break;
        case AsmModRM::PlusReg:
            image.EmitByte(recipe.opcode[last] + ops.reg1);
            break;
        case AsmModRM::PlusSt:
            image.EmitByte(recipe.opcode[last] + ops.stIndex);
            break;
        case AsmModRM::PushPop:
            if (ops.reg1 != kNoRegister) {
                image.EmitByte(recipe.opcode[last] + ops.reg1);
            } else {
                // The memory form has an opcode of its own, with the recipe's digit in the reg
                // field.
                image.EmitByte(recipe.memoryOpcode);
                EmitModRM(state, recipe.digit, kNoRegister);
            }
            break;
        case AsmModRM::Reg1Reg2:
            // The second operand goes to the r/m field, the only one that can name memory; the
            // next case swaps the two for a memory destination.
            image.EmitByte(recipe.opcode[last]);
            EmitModRM(state, ops.reg1, ops.reg2);
            break;
        case AsmModRM::Reg2Reg1:
            image.EmitByte(recipe.opcode[last]);
            EmitModRM(state, ops.reg2, ops.reg1);
            break;
        case AsmModRM::Reg1Reg1:
            image.EmitByte(recipe.opcode[last]);
            EmitModRM(state, ops.reg1, ops.reg1);
            break;
        case AsmModRM::Digit:
            image.EmitByte(recipe.opcode[last]);
            EmitModRM(state, recipe.digit, ops.reg1);
            break;
    }

    switch (recipe.imm) {
        case AsmImm::None:
            break;
        case AsmImm::Byte:
            image.EmitByte(static_cast<int>(ops.imm & 0xFF));
            break;
        case AsmImm::Dword:
        case AsmImm::BranchId:
            EmitImm32(state);
            break;
        case AsmImm::Qword:
            // The field is 64 bits wide, but the addend of a relocation is still cut to 32 bits.
            if (!ops.immName.empty())
                image.AddRelocation64(ToCString(ops.immName), WrapToInt32(ops.imm));
            else
                image.EmitInt64(ops.imm);
            break;
        case AsmImm::Rel32:
            // The field ends the instruction, which is the point a rel32 distance is counted from.
            AddJumpFixup(state);
            break;
    }
}
