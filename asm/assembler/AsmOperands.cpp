#include "asm/assembler/AsmOperands.h"

AsmMemOperand::AsmMemOperand()
{
    ResetMemOperand(*this);
}

AsmMemOperand::~AsmMemOperand() = default;

void ResetMemOperand(AsmMemOperand& mem)
{
    mem.varName.clear();
    ResetMemAddress(mem);
}

void ResetMemAddress(AsmMemOperand& mem)
{
    mem.base = kNoRegister;
    mem.index = kNoRegister;
    mem.scale = '1';
    mem.disp = 0;
    mem.externName.clear();
}

void ResetOperands(AsmOperands& ops)
{
    ResetMemOperand(ops.mem);
    ops.reg1 = kNoRegister;
    ops.reg2 = kNoRegister;
    ops.stIndex = kNoRegister;
    ops.imm = 0;
    ops.immName.clear();
    ops.labelRef.clear();
}

void ResetAsmDecl(AsmDecl& decl)
{
    decl.name.clear();
    for (auto& lane : decl.init)
        lane = "0";
    decl.count = "1";
    decl.randLow.clear();
    decl.randHigh.clear();
    decl.initKind = 0;
}
