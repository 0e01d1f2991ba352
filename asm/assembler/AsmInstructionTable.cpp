/*
 * Holds the assembler's table of x86 instructions and finds the rows for a mnemonic. A row joins
 * one or more spellings of an instruction to an operand form, an operand syntax and a recipe for
 * its machine code; small constexpr helpers build the recipes that recur. The first lookup turns
 * the table into a sorted index of single names, which later lookups search by bisection and never
 * change. Lookups give row numbers, not rows, and these count into the span that exposes the whole
 * table. The order of rows under one name is part of the data, since it survives indexing and
 * reaches the caller.
 */
#include "asm/assembler/AsmInstructionTable.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace {

using F = AsmForm;
using R = AsmRecipe;
// Only "cmp" and "mov" have rows bound to one operand syntax; the other mnemonics use Any
// throughout. The short names keep a row on one line.
constexpr AsmSyntax Any = AsmSyntax::Any;
constexpr AsmSyntax X64 = AsmSyntax::X64;
constexpr AsmSyntax X32 = AsmSyntax::X32;

// Builds a two-byte opcode, 0F and then op, with the first operand in the reg field of the ModRM
// byte and the second in its r/m field. Nothing in it is special to xmm registers, so the
// conditional moves use it as well. The result is a plain recipe that a row can extend, as
// "shufps" does with an immediate byte.
constexpr R Sse(std::uint8_t op) { return R(op).Esc().R12(); }
// In this part of the x86 opcode map the prefix is part of the opcode and picks a different
// instruction, so choosing the wrong helper still yields a valid but different operation. With
// opcode 0x5A the table has all four cases: no prefix is cvtps2pd, 66 is cvtpd2ps, F2 is cvtsd2ss
// and F3 is cvtss2sd.
constexpr R Sse66(std::uint8_t op) { return Sse(op).Prefix(0x66); }
constexpr R SseF2(std::uint8_t op) { return Sse(op).Prefix(0xF2); }
constexpr R SseF3(std::uint8_t op) { return Sse(op).Prefix(0xF3); }
// The mirror of Sse for moves whose destination is the r/m operand: the second operand goes into
// the reg field. Loads and stores have different opcodes, so both the opcode and the direction
// must change together: "movups" loads with 0x10 through Sse and stores with 0x11 through this. It
// sets no prefix; rows that need one add it themselves, such as F3 for the store of "movss".
constexpr R Store(std::uint8_t op) { return R(op).Esc().R21(); }
// For x87 instructions whose two bytes are complete as written, with no operand to merge in. The
// forms without operands that work on st(1) have the index already added: "fadd" alone is DE C1,
// which is the DE C0 of "faddp" plus 1.
constexpr R Fixed(std::uint8_t op0, std::uint8_t op1) { return R(op0, op1); }
// The second byte is a base to which the stack index 0 to 7 is added, so its low three bits must
// be zero. For "fadd st(3)" the base 0xC0 gives D8 C3. The base can depend on the direction:
// "fsub" uses 0xE0 after D8 but 0xE8 after DC, and "fsubr" has the two the other way round. That
// is how x87 encodes them, so these pairs must not be made alike.
constexpr R Sti(std::uint8_t op0, std::uint8_t op1) { return R(op0, op1).PlusI(); }

// Each row is the mnemonics, the operand form, the syntax and the recipe. Spellings with the same
// encoding share a row and are split at single blanks when the index is built. Rows of one name
// need not be adjacent, but their order matters where forms overlap: "add" of two registers fits
// both /r rows, and swapping them would change its opcode from 0x03 to 0x01. N gives the opcode
// extension in the reg field of ModRM, which alone separates the immediate forms of "add" (0),
// "or" (1), "and" (4), "sub" (5), "xor" (6) and "cmp" (7), all on opcode 0x81.
constexpr AsmInstructionRow kRows[] = {
    // Integer arithmetic and logic: the register pair takes the first /r form.
    {"add", F::rm32_imm, Any, R(0x81).N(0).Id()},
    {"add", F::r32_rm32, Any, R(0x03).R12()},
    {"add", F::rm32_r32, Any, R(0x01).R21()},
    {"and", F::rm32_imm, Any, R(0x81).N(4).Id()},
    {"and", F::r32_rm32, Any, R(0x23).R12()},
    {"and", F::rm32_r32, Any, R(0x21).R21()},
    {"or", F::rm32_imm, Any, R(0x81).N(1).Id()},
    {"or", F::r32_rm32, Any, R(0x0B).R12()},
    {"or", F::rm32_r32, Any, R(0x09).R21()},
    {"sub", F::rm32_imm, Any, R(0x81).N(5).Id()},
    {"sub", F::r32_rm32, Any, R(0x2B).R12()},
    {"sub", F::rm32_r32, Any, R(0x29).R21()},
    {"xor", F::rm32_imm, Any, R(0x81).N(6).Id()},
    {"xor", F::r32_rm32, Any, R(0x33).R12()},
    {"xor", F::rm32_r32, Any, R(0x31).R21()},
    {"cmp", F::rm32_imm, X64, R(0x81).N(7).Id()},
    {"cmp", F::r32_rm32, X64, R(0x3B).R12()},
    {"cmp", F::rm32_r32, X64, R(0x39).R21()},
    {"cmp", F::rm64_imm, X64, R(0x81).W().N(7).Id()},
    {"cmp", F::r64_rm64, X64, R(0x3B).W().R12()},
    {"cmp", F::rm64_r64, X64, R(0x39).W().R21()},
    {"cmp", F::rm_imm, X32, R(0x81).N(7).Id()},
    {"cmp", F::r_rm, X32, R(0x3B).R12()},
    {"cmp", F::rm_r, X32, R(0x39).R21()},
    {"test", F::rm32_imm, Any, R(0xF7).N(0).Id()},
    {"test", F::rm32_r32, Any, R(0x85).R21()},
    {"inc", F::rm32, Any, R(0xFF).N(0)},
    {"dec", F::rm32, Any, R(0xFF).N(1)},
    {"mul", F::rm32, Any, R(0xF7).N(4)},
    {"idiv", F::rm32, Any, R(0xF7).N(7)},
    {"imul", F::rm32, Any, R(0xF7).N(5)},
    {"imul", F::r32_imm, Any, R(0x69).R11().Id()},
    {"imul", F::r32_rm32, Any, R(0xAF).Esc().R12()},
    {"imul", F::r32_rm32_imm, Any, R(0x69).R12().Id()},
    {"cdq", F::none, Any, R(0x99)},
    {"rdtsc", F::none, Any, R(0x31).Esc()},
    {"ret", F::none, Any, R(0xC3)},
    {"sal shl", F::rm32_imm8, Any, R(0xC1).N(4).Ib()},
    {"sal shl", F::rm32_cl, Any, R(0xD3).N(4)},
    {"shr", F::rm32_imm8, Any, R(0xC1).N(5).Ib()},
    {"shr", F::rm32_cl, Any, R(0xD3).N(5)},
    {"sar", F::rm32_imm8, Any, R(0xC1).N(7).Ib()},
    {"sar", F::rm32_cl, Any, R(0xD3).N(7)},
    {"xchg", F::r32_rm32, Any, R(0x87).R12()},
    {"xchg", F::rm32_r32, Any, R(0x87).R21()},
    {"xchg", F::r64_rm64, Any, R(0x87).W().R12()},
    {"xchg", F::rm64_r64, Any, R(0x87).W().R21()},
    {"movsxd", F::r64_rm32, Any, R(0x63).W().R12()},
    {"movzx", F::rm64_imm, Any, R(0xC7).W().N(0).Id()},
    {"push", F::imm, Any, R(0x68).Id()},
    {"push", F::rm, Any, R(0x50).OrMem(0xFF, 6)},
    {"pop", F::rm, Any, R(0x58).OrMem(0x8F, 0)},

    // "mov": the byte moves of cl first, then one list per operand syntax.
    {"mov", F::cl_rm32, Any, R(0x8A).R12()},
    {"mov", F::rm32_cl, Any, R(0x88).R21()},
    {"mov", F::rm32_imm, X64, R(0xC7).N(0).Id()},
    {"mov", F::r32_rm32, X64, R(0x8B).R12()},
    {"mov", F::rm32_r32, X64, R(0x89).R21()},
    {"mov", F::r64_imm64, X64, R(0xB8).W().PlusR().Io()},
    {"mov", F::r64_rm64, X64, R(0x8B).W().R12()},
    {"mov", F::rm64_r64, X64, R(0x89).W().R21()},
    {"mov", F::rm_imm, X32, R(0xC7).N(0).Id()},
    {"mov", F::r_rm, X32, R(0x8B).R12()},
    {"mov", F::rm_r, X32, R(0x89).R21()},

    // Calls and jumps: near forms with a 32-bit distance only.
    {"call", F::label, Any, R(0xE8).Rel()},
    {"call", F::imm, Any, R(0xE8).Branch()},
    {"call", F::rm, Any, R(0xFF).N(2)},
    {"jmp", F::label, Any, R(0xE9).Rel()},
    {"jmp", F::imm, Any, R(0xE9).Branch()},
    {"jmp", F::rm32, Any, R(0xFF).N(4)},
    {"jo", F::label, Any, R(0x80).Esc().Rel()},
    {"jo", F::imm, Any, R(0x80).Esc().Branch()},
    {"jno", F::label, Any, R(0x81).Esc().Rel()},
    {"jno", F::imm, Any, R(0x81).Esc().Branch()},
    {"jb jc jnae", F::label, Any, R(0x82).Esc().Rel()},
    {"jb jc jnae", F::imm, Any, R(0x82).Esc().Branch()},
    {"jae jnb jnc", F::label, Any, R(0x83).Esc().Rel()},
    {"jae jnb jnc", F::imm, Any, R(0x83).Esc().Branch()},
    {"je jz", F::label, Any, R(0x84).Esc().Rel()},
    {"je jz", F::imm, Any, R(0x84).Esc().Branch()},
    {"jne jnz", F::label, Any, R(0x85).Esc().Rel()},
    {"jne jnz", F::imm, Any, R(0x85).Esc().Branch()},
    {"jbe jna", F::label, Any, R(0x86).Esc().Rel()},
    {"jbe jna", F::imm, Any, R(0x86).Esc().Branch()},
    {"ja jnbe", F::label, Any, R(0x87).Esc().Rel()},
    {"ja jnbe", F::imm, Any, R(0x87).Esc().Branch()},
    {"js", F::label, Any, R(0x88).Esc().Rel()},
    {"js", F::imm, Any, R(0x88).Esc().Branch()},
    {"jns", F::label, Any, R(0x89).Esc().Rel()},
    {"jns", F::imm, Any, R(0x89).Esc().Branch()},
    {"jp", F::label, Any, R(0x8A).Esc().Rel()},
    {"jp", F::imm, Any, R(0x8A).Esc().Branch()},
    {"jnp", F::label, Any, R(0x8B).Esc().Rel()},
    {"jnp", F::imm, Any, R(0x8B).Esc().Branch()},
    {"jl jnge", F::label, Any, R(0x8C).Esc().Rel()},
    {"jl jnge", F::imm, Any, R(0x8C).Esc().Branch()},
    {"jge jnl", F::label, Any, R(0x8D).Esc().Rel()},
    {"jge jnl", F::imm, Any, R(0x8D).Esc().Branch()},
    {"jle jng", F::label, Any, R(0x8E).Esc().Rel()},
    {"jle jng", F::imm, Any, R(0x8E).Esc().Branch()},
    {"jg jnle", F::label, Any, R(0x8F).Esc().Rel()},
    {"jg jnle", F::imm, Any, R(0x8F).Esc().Branch()},

    // Conditional moves.
    {"cmovo", F::r32_rm32, Any, Sse(0x40)},
    {"cmovno", F::r32_rm32, Any, Sse(0x41)},
    {"cmovb cmovnae cmovc", F::r32_rm32, Any, Sse(0x42)},
    {"cmovae cmovnb cmovnc", F::r32_rm32, Any, Sse(0x43)},
    {"cmove cmovz", F::r32_rm32, Any, Sse(0x44)},
    {"cmovne cmovnz", F::r32_rm32, Any, Sse(0x45)},
    {"cmovbe cmovna", F::r32_rm32, Any, Sse(0x46)},
    {"cmova cmovnbe", F::r32_rm32, Any, Sse(0x47)},
    {"cmovs", F::r32_rm32, Any, Sse(0x48)},
    {"cmovns", F::r32_rm32, Any, Sse(0x49)},
    {"cmovp cmovpe", F::r32_rm32, Any, Sse(0x4A)},
    {"cmovpo cmovnp", F::r32_rm32, Any, Sse(0x4B)},
    {"cmovl cmovnge", F::r32_rm32, Any, Sse(0x4C)},
    {"cmovge cmovnl", F::r32_rm32, Any, Sse(0x4D)},
    {"cmovle cmovng", F::r32_rm32, Any, Sse(0x4E)},
    {"cmovg cmovnle", F::r32_rm32, Any, Sse(0x4F)},

    // SSE and SSE2 arithmetic, logic and integer operations on xmm, xmm/m.
    {"addps", F::xmm_xmmm, Any, Sse(0x58)},
    {"addpd", F::xmm_xmmm, Any, Sse66(0x58)},
    {"subps", F::xmm_xmmm, Any, Sse(0x5C)},
    {"subpd", F::xmm_xmmm, Any, Sse66(0x5C)},
    {"mulps", F::xmm_xmmm, Any, Sse(0x59)},
    {"mulpd", F::xmm_xmmm, Any, Sse66(0x59)},
    {"divps", F::xmm_xmmm, Any, Sse(0x5E)},
    {"divpd", F::xmm_xmmm, Any, Sse66(0x5E)},
    {"minps", F::xmm_xmmm, Any, Sse(0x5D)},
    {"minpd", F::xmm_xmmm, Any, Sse66(0x5D)},
    {"maxps", F::xmm_xmmm, Any, Sse(0x5F)},
    {"maxpd", F::xmm_xmmm, Any, Sse66(0x5F)},
    {"sqrtps", F::xmm_xmmm, Any, Sse(0x51)},
    {"sqrtpd", F::xmm_xmmm, Any, Sse66(0x51)},
    {"rcpps", F::xmm_xmmm, Any, Sse(0x53)},
    {"andps", F::xmm_xmmm, Any, Sse(0x54)},
    {"andpd", F::xmm_xmmm, Any, Sse66(0x54)},
    {"andnps", F::xmm_xmmm, Any, Sse(0x55)},
    {"andnpd", F::xmm_xmmm, Any, Sse66(0x55)},
    {"orps", F::xmm_xmmm, Any, Sse(0x56)},
    {"orpd", F::xmm_xmmm, Any, Sse66(0x56)},
    {"xorps", F::xmm_xmmm, Any, Sse(0x57)},
    {"xorpd", F::xmm_xmmm, Any, Sse66(0x57)},
    {"unpcklps", F::xmm_xmmm, Any, Sse(0x14)},
    {"unpckhps", F::xmm_xmmm, Any, Sse(0x15)},
    {"comis", F::xmm_xmmm, Any, Sse(0x2F)},
    {"comid", F::xmm_xmmm, Any, Sse66(0x2F)},
    {"ucomis", F::xmm_xmmm, Any, Sse(0x2E)},
    {"ucomid", F::xmm_xmmm, Any, Sse66(0x2E)},
    {"paddd", F::xmm_xmmm, Any, Sse66(0xFE)},
    {"psubd", F::xmm_xmmm, Any, Sse66(0xFA)},
    {"pand", F::xmm_xmmm, Any, Sse66(0xDB)},
    {"pandn", F::xmm_xmmm, Any, Sse66(0xDF)},
    {"por", F::xmm_xmmm, Any, Sse66(0xEB)},
    {"pxor", F::xmm_xmmm, Any, Sse66(0xEF)},
    {"pcmpeqd", F::xmm_xmmm, Any, Sse66(0x76)},
    {"pcmpgtd", F::xmm_xmmm, Any, Sse66(0x66)},
    {"pmuludq", F::xmm_xmmm, Any, Sse66(0xF4)},
    {"pslld", F::xmm_xmmm, Any, Sse66(0xF2)},
    {"pslld", F::xmm_imm8, Any, R(0x72).Esc().Prefix(0x66).N(6).Ib()},
    {"psrld", F::xmm_xmmm, Any, Sse66(0xD2)},
    {"psrld", F::xmm_imm8, Any, R(0x72).Esc().Prefix(0x66).N(2).Ib()},
    {"psrad", F::xmm_xmmm, Any, Sse66(0xE2)},
    {"psrad", F::xmm_imm8, Any, R(0x72).Esc().Prefix(0x66).N(4).Ib()},
    {"shufps", F::xmm_xmmm_imm8, Any, Sse(0xC6).Ib()},
    {"shufpd", F::xmm_xmmm_imm8, Any, Sse66(0xC6).Ib()},

    // Packed compares: a named predicate is stored, then the general form runs.
    {"cmpps", F::xmm_xmmm_pred, Any, Sse(0xC2).Ib()},
    {"cmppd", F::xmm_xmmm_pred, Any, Sse66(0xC2).Ib()},
    {"cmpeqps", F::xmm_xmmm, Any, Sse(0xC2).Pred(0)},
    {"cmpltps", F::xmm_xmmm, Any, Sse(0xC2).Pred(1)},
    {"cmpleps", F::xmm_xmmm, Any, Sse(0xC2).Pred(2)},
    {"cmpunordps", F::xmm_xmmm, Any, Sse(0xC2).Pred(3)},
    {"cmpneqps", F::xmm_xmmm, Any, Sse(0xC2).Pred(4)},
    {"cmpnltps cmpgteps", F::xmm_xmmm, Any, Sse(0xC2).Pred(5)},
    {"cmpnleps cmpgtps", F::xmm_xmmm, Any, Sse(0xC2).Pred(6)},
    {"cmpordps", F::xmm_xmmm, Any, Sse(0xC2).Pred(7)},
    {"cmpeqpd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(0)},
    {"cmpltpd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(1)},
    {"cmplepd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(2)},
    {"cmpunordpd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(3)},
    {"cmpneqpd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(4)},
    {"cmpnltpd cmpgtepd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(5)},
    {"cmpnlepd cmpgtpd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(6)},
    {"cmpordpd", F::xmm_xmmm, Any, Sse66(0xC2).Pred(7)},

    // Conversions: destination in the reg field.
    {"cvtdq2ps", F::xmm_xmmm, Any, Sse(0x5B)},
    {"cvtps2dq", F::xmm_xmmm, Any, Sse66(0x5B)},
    {"cvttps2dq", F::xmm_xmmm, Any, SseF3(0x5B)},
    {"cvtdq2pd", F::xmm_xmmm, Any, SseF3(0xE6)},
    {"cvtpd2dq", F::xmm_xmmm, Any, SseF2(0xE6)},
    {"cvttpd2dq", F::xmm_xmmm, Any, Sse66(0xE6)},
    {"cvtps2pd", F::xmm_xmmm, Any, Sse(0x5A)},
    {"cvtpd2ps", F::xmm_xmmm, Any, Sse66(0x5A)},
    {"cvtss2sd", F::xmm_xmmm, Any, SseF3(0x5A)},
    {"cvtsd2ss", F::xmm_xmmm, Any, SseF2(0x5A)},
    {"cvtsi2ss", F::xmm_rm32, Any, SseF3(0x2A)},
    {"cvtsi2sd", F::xmm_rm32, Any, SseF2(0x2A)},
    {"cvtss2si", F::r32_xmmm, Any, SseF3(0x2D)},
    {"cvttss2si", F::r32_xmmm, Any, SseF3(0x2C)},
    {"cvtsd2si", F::r32_xmmm, Any, SseF2(0x2D)},
    {"cvttsd2si", F::r32_xmmm, Any, SseF2(0x2C)},

    // SSE moves: loads take /r (reg1, reg2), stores /r (reg2, reg1).
    {"movss", F::xmm_xmmm, Any, SseF3(0x10)},
    {"movss", F::xmmm_xmm, Any, Store(0x11).Prefix(0xF3)},
    {"movsd", F::xmm_xmmm, Any, SseF2(0x10)},
    {"movsd", F::m_xmm, Any, Store(0x11).Prefix(0xF2)},
    {"movd", F::xmm_rm32, Any, Sse66(0x6E)},
    {"movd", F::rm32_xmm, Any, Store(0x7E).Prefix(0x66)},
    {"movups", F::xmm_xmmm, Any, Sse(0x10)},
    {"movups", F::xmmm_xmm, Any, Store(0x11)},
    {"movupd", F::xmm_xmmm, Any, Sse66(0x10)},
    {"movupd", F::xmmm_xmm, Any, Store(0x11).Prefix(0x66)},
    {"movaps", F::xmm_xmmm, Any, Sse(0x28)},
    {"movaps", F::xmmm_xmm, Any, Store(0x29)},
    {"movapd", F::xmm_xmmm, Any, Sse66(0x28)},
    {"movapd", F::xmmm_xmm, Any, Store(0x29).Prefix(0x66)},
    {"movlps", F::xmm_m, Any, Sse(0x12)},
    {"movlps", F::m_xmm, Any, Store(0x13)},
    {"movlpd", F::xmm_m, Any, Sse66(0x12)},
    {"movlpd", F::m_xmm, Any, Store(0x13).Prefix(0x66)},
    {"movhps", F::xmm_m, Any, Sse(0x16)},
    {"movhps", F::m_xmm, Any, Store(0x17)},
    {"movhpd", F::xmm_m, Any, Sse66(0x16)},
    {"movhpd", F::m_xmm, Any, Store(0x17).Prefix(0x66)},
    {"movlhps", F::xmm_xmm, Any, Sse(0x16)},
    {"movhlps", F::xmm_xmm, Any, Sse(0x12)},

    // x87 arithmetic with five forms; without operands the popping form on st(1).
    {"fadd dfadd", F::none, Any, Fixed(0xDE, 0xC1)},
    {"fadd dfadd", F::sti, Any, Sti(0xD8, 0xC0)},
    {"fadd dfadd", F::st0_sti, Any, Sti(0xD8, 0xC0)},
    {"fadd dfadd", F::sti_st0, Any, Sti(0xDC, 0xC0)},
    {"fadd", F::m, Any, R(0xD8).N(0)},
    {"dfadd", F::m, Any, R(0xDC).N(0)},
    {"fmul dfmul", F::none, Any, Fixed(0xDE, 0xC9)},
    {"fmul dfmul", F::sti, Any, Sti(0xD8, 0xC8)},
    {"fmul dfmul", F::st0_sti, Any, Sti(0xD8, 0xC8)},
    {"fmul dfmul", F::sti_st0, Any, Sti(0xDC, 0xC8)},
    {"fmul", F::m, Any, R(0xD8).N(1)},
    {"dfmul", F::m, Any, R(0xDC).N(1)},
    {"fsub dfsub", F::none, Any, Fixed(0xDE, 0xE9)},
    {"fsub dfsub", F::sti, Any, Sti(0xD8, 0xE0)},
    {"fsub dfsub", F::st0_sti, Any, Sti(0xD8, 0xE0)},
    {"fsub dfsub", F::sti_st0, Any, Sti(0xDC, 0xE8)},
    {"fsub", F::m, Any, R(0xD8).N(4)},
    {"dfsub", F::m, Any, R(0xDC).N(4)},
    {"fsubr dfsubr", F::none, Any, Fixed(0xDE, 0xE1)},
    {"fsubr dfsubr", F::sti, Any, Sti(0xD8, 0xE8)},
    {"fsubr dfsubr", F::st0_sti, Any, Sti(0xD8, 0xE8)},
    {"fsubr dfsubr", F::sti_st0, Any, Sti(0xDC, 0xE0)},
    {"fsubr", F::m, Any, R(0xD8).N(5)},
    {"dfsubr", F::m, Any, R(0xDC).N(5)},
    {"fdiv dfdiv", F::none, Any, Fixed(0xDE, 0xF9)},
    {"fdiv dfdiv", F::sti, Any, Sti(0xD8, 0xF0)},
    {"fdiv dfdiv", F::st0_sti, Any, Sti(0xD8, 0xF0)},
    {"fdiv dfdiv", F::sti_st0, Any, Sti(0xDC, 0xF8)},
    {"fdiv", F::m, Any, R(0xD8).N(6)},
    {"dfdiv", F::m, Any, R(0xDC).N(6)},
    {"fdivr dfdivr", F::none, Any, Fixed(0xDE, 0xF1)},
    {"fdivr dfdivr", F::sti, Any, Sti(0xD8, 0xF8)},
    {"fdivr dfdivr", F::st0_sti, Any, Sti(0xD8, 0xF8)},
    {"fdivr dfdivr", F::sti_st0, Any, Sti(0xDC, 0xF0)},
    {"fdivr", F::m, Any, R(0xD8).N(7)},
    {"dfdivr", F::m, Any, R(0xDC).N(7)},

    // x87 arithmetic that pops.
    {"faddp dfaddp", F::none, Any, Fixed(0xDE, 0xC1)},
    {"faddp dfaddp", F::sti_st0, Any, Sti(0xDE, 0xC0)},
    {"fmulp dfmulp", F::none, Any, Fixed(0xDE, 0xC9)},
    {"fmulp dfmulp", F::sti_st0, Any, Sti(0xDE, 0xC8)},
    {"fsubp dfsubp", F::none, Any, Fixed(0xDE, 0xE9)},
    {"fsubp dfsubp", F::sti_st0, Any, Sti(0xDE, 0xE8)},
    {"fsubrp dfsubrp", F::none, Any, Fixed(0xDE, 0xE1)},
    {"fsubrp dfsubrp", F::sti_st0, Any, Sti(0xDE, 0xE0)},
    {"fdivp dfdivp", F::none, Any, Fixed(0xDE, 0xF9)},
    {"fdivp dfdivp", F::sti_st0, Any, Sti(0xDE, 0xF8)},
    {"fdivrp dfdivrp", F::none, Any, Fixed(0xDE, 0xF1)},
    {"fdivrp dfdivrp", F::sti_st0, Any, Sti(0xDE, 0xF0)},

    // x87 on a 32-bit integer in memory.
    {"fiadd", F::m, Any, R(0xDA).N(0)},
    {"fimul", F::m, Any, R(0xDA).N(1)},
    {"fisub", F::m, Any, R(0xDA).N(4)},
    {"fisubr", F::m, Any, R(0xDA).N(5)},
    {"fidiv", F::m, Any, R(0xDA).N(6)},
    {"fidivr", F::m, Any, R(0xDA).N(7)},
    {"fild", F::m, Any, R(0xDB).N(0)},
    {"fisttp", F::m, Any, R(0xDB).N(1)},
    {"fist", F::m, Any, R(0xDB).N(2)},
    {"fistp", F::m, Any, R(0xDB).N(3)},

    // x87 load, store, exchange and compare.
    {"fld dfld", F::sti, Any, Sti(0xD9, 0xC0)},
    {"fld", F::m, Any, R(0xD9).N(0)},
    {"dfld", F::m, Any, R(0xDD).N(0)},
    {"fst dfst", F::sti, Any, Sti(0xDD, 0xD0)},
    {"fst", F::m, Any, R(0xD9).N(2)},
    {"dfst", F::m, Any, R(0xDD).N(2)},
    {"fstp dfstp", F::sti, Any, Sti(0xDD, 0xD8)},
    {"fstp", F::m, Any, R(0xD9).N(3)},
    {"dfstp", F::m, Any, R(0xDD).N(3)},
    {"fxch", F::none, Any, Fixed(0xD9, 0xC9)},
    {"fxch", F::sti, Any, Sti(0xD9, 0xC8)},
    {"fcomi", F::sti, Any, Sti(0xDB, 0xF0)},
    {"fcomi", F::st0_sti, Any, Sti(0xDB, 0xF0)},
    {"fucomi", F::sti, Any, Sti(0xDB, 0xE8)},
    {"fucomi", F::st0_sti, Any, Sti(0xDB, 0xE8)},
    {"fcomip", F::sti, Any, Sti(0xDF, 0xF0)},
    {"fcomip", F::st0_sti, Any, Sti(0xDF, 0xF0)},
    {"fucomip", F::sti, Any, Sti(0xDF, 0xE8)},
    {"fucomip", F::st0_sti, Any, Sti(0xDF, 0xE8)},

    // x87 without operands.
    {"fld1", F::none, Any, Fixed(0xD9, 0xE8)},
    {"fldl2t", F::none, Any, Fixed(0xD9, 0xE9)},
    {"fldl2e", F::none, Any, Fixed(0xD9, 0xEA)},
    {"fldpi", F::none, Any, Fixed(0xD9, 0xEB)},
    {"fldlg2", F::none, Any, Fixed(0xD9, 0xEC)},
    {"fldln2", F::none, Any, Fixed(0xD9, 0xED)},
    {"fldz", F::none, Any, Fixed(0xD9, 0xEE)},
    {"f2xm1", F::none, Any, Fixed(0xD9, 0xF0)},
    {"fyl2x", F::none, Any, Fixed(0xD9, 0xF1)},
    {"fptan", F::none, Any, Fixed(0xD9, 0xF2)},
    {"fxtract", F::none, Any, Fixed(0xD9, 0xF4)},
    {"fprem1", F::none, Any, Fixed(0xD9, 0xF5)},
    {"fprem", F::none, Any, Fixed(0xD9, 0xF8)},
    {"fyl2xp1", F::none, Any, Fixed(0xD9, 0xF9)},
    {"fsqrt", F::none, Any, Fixed(0xD9, 0xFA)},
    {"fsincos", F::none, Any, Fixed(0xD9, 0xFB)},
    {"frndint", F::none, Any, Fixed(0xD9, 0xFC)},
    {"fscale", F::none, Any, Fixed(0xD9, 0xFD)},
    {"fsin", F::none, Any, Fixed(0xD9, 0xFE)},
    {"fcos", F::none, Any, Fixed(0xD9, 0xFF)},
};

// Two parallel lists: rows[i] belongs to names[i], so they must grow together. Each name occurs
// once and has at least one row. The names are views into the string literals of the table, which
// live as long as the process, so nothing is copied.
struct MnemonicIndex {
    std::vector<std::string_view> names;           // sorted
    std::vector<std::vector<std::uint16_t>> rows;  // per name, in table order
};

// Builds the index on the first call and returns the same object afterwards. The initialisation of
// a local static runs once even when several threads arrive together, and the object is const from
// then on, so concurrent lookups need no lock.
const MnemonicIndex& Index() {
    static const MnemonicIndex index = [] {
        // One pair for each spelling and row. A row with aliases gives several pairs, and a name
        // found in several rows gives one for each of them.
        std::vector<std::pair<std::string_view, std::uint16_t>> pairs;
        for (std::size_t row = 0; row < std::size(kRows); ++row) {
            // Cuts the aliases apart. "jb jc jnae" gives "jb", leaves "jc jnae", gives "jc",
            // leaves "jnae", and the last round takes that whole and ends the loop. Exactly one
            // blank may stand between names: a second one in a row, or one at the front, would put
            // an empty name into the index.
            std::string_view names = kRows[row].mnemonics;
            while (!names.empty()) {
                std::size_t blank = names.find(' ');
                // Without a blank the position is npos, and substr then takes all that is left.
                // Row numbers are kept in 16 bits, so the table must stay within 65536 rows or the
                // cast would wrap and point at wrong ones.
                pairs.emplace_back(names.substr(0, blank), static_cast<std::uint16_t>(row));
                // The test for npos is what ends the loop: npos + 1 wraps to 0, so substr would
                // return the same text again and the loop would never finish.
                names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
            }
        }
        // The sort compares names only and has to be stable, because equal names must keep the
        // order in which their rows were added. With a plain sort the rows of "mov" could come out
        // in any order, and its cl forms would lose their place at the front.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        MnemonicIndex built;
        for (const auto& [name, row] : pairs) {
            // After sorting, equal names are neighbours, so comparing with the last name is enough
            // to detect a new one. The first pair always opens a group, which also makes the
            // back() calls valid. "fadd" gathers the four rows it shares with "dfadd" and then its
            // own memory row; "dfadd" gets the same four and a different memory row.
            if (built.names.empty() || built.names.back() != name) {
                built.names.push_back(name);
                built.rows.emplace_back();
            }
            built.rows.back().push_back(row);
        }
        return built;
    }();
    return index;
}

}  // namespace

// A view of the constexpr table itself, valid for the whole run. Its positions are the numbers
// that FindMnemonicRows returns, so a caller uses such a number directly as a subscript here.
std::span<const AsmInstructionRow> AsmInstructionRows() {
    return kRows;
}

// Returns the row numbers of one mnemonic in table order, or an empty span for an unknown name.
// The match is exact and the table is in lower case, so "ADD" finds nothing unless the caller
// folds it first. Rows are not filtered by syntax: "cmp" yields all nine, six for X64 and three
// for X32, and the caller has to check each row's syntax.
std::span<const std::uint16_t> FindMnemonicRows(std::string_view mnemonic) {
    const MnemonicIndex& index = Index();
    auto it = std::lower_bound(index.names.begin(), index.names.end(), mnemonic);
    // lower_bound gives the first name not less than the one sought, which need not be equal:
    // "cmpp" lands on "cmppd". A name beyond the last entry gives end(), which must be ruled out
    // before the iterator is read.
    if (it == index.names.end() || *it != mnemonic)
        return {};
    // The position among the names selects the matching list of rows. The span points into the
    // static index, so it stays valid after the return and the caller owns nothing.
    return index.rows[static_cast<std::size_t>(it - index.names.begin())];
}
