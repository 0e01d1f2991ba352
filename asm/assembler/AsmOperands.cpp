/*
 * Puts operand and declaration records back to their empty state; the operand reset reaches the
 * address fields through the nested memory resets.
 */
#include "asm/assembler/AsmOperands.h"

AsmMemOperand::AsmMemOperand() {
    ResetMemOperand(*this);
}

AsmMemOperand::~AsmMemOperand() = default;

void ResetMemOperand(AsmMemOperand& mem) {
    mem.varName.clear();
    ResetMemAddress(mem);
}

void ResetMemAddress(AsmMemOperand& mem) {
    mem.base = kNoRegister;
    mem.index = kNoRegister;
    mem.scale = '1';
    mem.disp = 0;
    mem.externName.clear();
}

void ResetOperands(AsmOperands& ops) {
    ResetMemOperand(ops.mem);
    ops.reg1 = kNoRegister;
    ops.reg2 = kNoRegister;
    ops.stIndex = kNoRegister;
    ops.imm = 0;
    ops.immName.clear();
    ops.labelRef.clear();
}

void ResetAsmDecl(AsmDecl& decl) {
    // Saved before the assignment, which would otherwise replace the keyword with an empty string.
    std::string kind = std::move(decl.kind);
    decl = AsmDecl{};
    decl.kind = std::move(kind);
}
