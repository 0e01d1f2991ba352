#pragma once
// The instruction set as data: each row is {mnemonics, operand form, recipe}, and the
// rows of one mnemonic are its forms in the order the grammar tries them.

#include <cstdint>
#include <span>
#include <string_view>

enum class AsmForm : std::uint8_t {
    r32_rm32,
    rm32_r32,
    rm32_cl,
    cl_rm32,
    r32_imm,
    rm32_imm8,
    rm32_imm,
    r32_rm32_imm,
    xmm_xmm,
    xmm_m,
    xmm_xmmm,
    m_xmm,
    rm32_xmm,
    xmm_rm32,
    xmmm_xmm,
    r32_xmmm,
    xmm_imm8,
    xmm_xmmm_pred,
    xmm_xmmm_imm8,
    st0_sti,
    sti_st0,
    sti,
    m,
    rm32,
    rm,
    imm,
    label,
    r64_rm64,
    rm64_r64,
    r64_imm64,
    rm64_imm,
    r64_rm32,
    rm_imm,
    r_rm,
    rm_r,
    none,
    Count
};

// Which operand syntax a row belongs to ("cmp" and "mov" have one list per syntax).
enum class AsmSyntax : std::uint8_t { Any,
                                      X64,
                                      X32 };

enum class AsmModRM : std::uint8_t {
    None,
    Reg1Reg2,  // /r: reg1 in the reg field, reg2 (or memory) as r/m
    Reg2Reg1,  // /r: reg2 in the reg field, reg1 (or memory) as r/m
    Reg1Reg1,  // /r with the one register in both fields
    Digit,     // /n: the digit in the reg field, reg1 (or memory) as r/m
    PlusReg,   // last opcode byte + reg1
    PlusSt,    // last opcode byte + stIndex
    PushPop,   // a register: opcode + reg1; memory: memoryOpcode /n
};

enum class AsmImm : std::uint8_t {
    None,
    Byte,      // ib: low byte of imm
    Dword,     // id: imm or a relocation of immName
    Qword,     // io: imm or a 64-bit relocation of immName
    Rel32,     // label fix-up
    BranchId,  // id of a relative branch: an external name there is an error
};

struct AsmRecipe {
    std::uint8_t prefix = 0;  // 0x66, 0xF2, 0xF3 or none
    bool rexW = false;
    bool escape0F = false;
    std::uint8_t opcode[2] = {};
    std::uint8_t opcodeLength = 1;
    AsmModRM modrm = AsmModRM::None;
    std::uint8_t digit = 0;
    AsmImm imm = AsmImm::None;
    std::uint8_t memoryOpcode = 0;  // PushPop
    std::int8_t predicate = -1;     // named compare: stored as the immediate first

    constexpr AsmRecipe() = default;
    constexpr explicit AsmRecipe(std::uint8_t op) { opcode[0] = op; }
    constexpr AsmRecipe(std::uint8_t op0, std::uint8_t op1) {
        opcode[0] = op0;
        opcode[1] = op1;
        opcodeLength = 2;
    }
    constexpr AsmRecipe Prefix(std::uint8_t p) const {
        AsmRecipe r = *this;
        r.prefix = p;
        return r;
    }
    constexpr AsmRecipe W() const {
        AsmRecipe r = *this;
        r.rexW = true;
        return r;
    }
    constexpr AsmRecipe Esc() const {
        AsmRecipe r = *this;
        r.escape0F = true;
        return r;
    }
    constexpr AsmRecipe R12() const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::Reg1Reg2;
        return r;
    }
    constexpr AsmRecipe R21() const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::Reg2Reg1;
        return r;
    }
    constexpr AsmRecipe R11() const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::Reg1Reg1;
        return r;
    }
    constexpr AsmRecipe N(std::uint8_t n) const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::Digit;
        r.digit = n;
        return r;
    }
    constexpr AsmRecipe PlusR() const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::PlusReg;
        return r;
    }
    constexpr AsmRecipe PlusI() const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::PlusSt;
        return r;
    }
    constexpr AsmRecipe OrMem(std::uint8_t op, std::uint8_t n) const {
        AsmRecipe r = *this;
        r.modrm = AsmModRM::PushPop;
        r.memoryOpcode = op;
        r.digit = n;
        return r;
    }
    constexpr AsmRecipe Ib() const {
        AsmRecipe r = *this;
        r.imm = AsmImm::Byte;
        return r;
    }
    constexpr AsmRecipe Id() const {
        AsmRecipe r = *this;
        r.imm = AsmImm::Dword;
        return r;
    }
    constexpr AsmRecipe Io() const {
        AsmRecipe r = *this;
        r.imm = AsmImm::Qword;
        return r;
    }
    constexpr AsmRecipe Rel() const {
        AsmRecipe r = *this;
        r.imm = AsmImm::Rel32;
        return r;
    }
    constexpr AsmRecipe Branch() const {
        AsmRecipe r = *this;
        r.imm = AsmImm::BranchId;
        return r;
    }
    constexpr AsmRecipe Pred(std::int8_t p) const {
        AsmRecipe r = *this;
        r.predicate = p;
        r.imm = AsmImm::Byte;
        return r;
    }
};

struct AsmInstructionRow {
    std::string_view mnemonics;  // aliases separated by single blanks
    AsmForm form;
    AsmSyntax syntax;
    AsmRecipe recipe;
};

std::span<const AsmInstructionRow> AsmInstructionRows();

// Row indexes of one mnemonic in the order its forms are tried; empty for a word
// that is no mnemonic.
std::span<const std::uint16_t> FindMnemonicRows(std::string_view mnemonic);
