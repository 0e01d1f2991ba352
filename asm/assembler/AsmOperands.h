#pragma once
// Operand, declaration, label and fix-up records of the assembler.

#include <cstdint>
#include <string>

constexpr std::uint8_t kNoRegister = 255;

// Register numbers: 0 eax/rax/xmm0/st(0), 1 ecx/rcx/cl, 2 edx, 3 ebx, 4 esp, 5 ebp, 6 esi, 7 edi.
struct AsmMemOperand {
    AsmMemOperand();
    ~AsmMemOperand();

    std::string varName;
    std::uint8_t base = kNoRegister;
    std::uint8_t index = kNoRegister;
    char scale = '1';
    std::int32_t disp = 0;
    std::string externName;
};

void ResetMemOperand(AsmMemOperand& mem);
// Everything but the variable name, which a bracket after the name keeps.
void ResetMemAddress(AsmMemOperand& mem);

struct AsmOperands {
    std::uint8_t reg1 = kNoRegister;
    std::uint8_t reg2 = kNoRegister;
    std::uint8_t stIndex = kNoRegister;
    std::int64_t imm = 0;
    std::string immName;
    std::string labelRef;
    AsmMemOperand mem;
};

void ResetOperands(AsmOperands& ops);

struct AsmDecl {
    std::string name;
    std::string kind;
    std::string init[4] = {"0", "0", "0", "0"};
    std::string count = "1";
    std::string randLow;
    std::string randHigh;
    std::int32_t initKind = 0;
};

// Every field but the keyword.
void ResetAsmDecl(AsmDecl& decl);

struct AsmLabel {
    std::string name;
    std::int32_t offset = 0;
    std::int32_t stage = 0;
};

struct AsmJumpFixup {
    std::string name;
    std::int32_t offset = 0;
    std::int32_t stage = 0;
};
