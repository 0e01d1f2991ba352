/*
 * Turns the machine instruction at a cursor into assembler text and leaves the cursor behind it.
 * DecodeInstruction examines the first byte, handles prefixes and opcodes with a register in their
 * low bits, and otherwise looks up a table row. A row pairs a mnemonic with an operand form, from
 * which FormatOperandForm reads the ModRM byte, address parts and immediates in encoding order.
 * The cursor's rex field carries register extension bits from the prefix to the operand code.
 * Undecodable bytes mark the cursor as failed and yield an error text.
 */
#include "asm/listing/InstructionDecoder.h"

#include "asm/assembler/AsmOperands.h"
#include "asm/assembler/AsmTextHelpers.h"
#include "platform/crt/HexText.h"

#include <span>

// The tables below are written from the decoding rules, not derived from the
// assembler's encoder rows: each side checks the other in the tests.

namespace {

using F = OperandForm;

// The first kind applies to the register in the reg field of ModRM, the second to the register or
// memory operand in its rm field.
constexpr GeneralRegisterKinds kPlain{AsmRegisterGeneral32, AsmRegisterGeneral32};
constexpr GeneralRegisterKinds kBytes{AsmRegisterByte, AsmRegisterByte};
constexpr GeneralRegisterKinds kWide{AsmRegisterGeneral64, AsmRegisterGeneral64};
// movsxd widens: a 64-bit destination in reg, a 32-bit source in rm.
constexpr GeneralRegisterKinds kWideReg{AsmRegisterGeneral64, AsmRegisterGeneral32};
// Push, pop, call and jmp through a register use the stack and address width.
constexpr GeneralRegisterKinds kNative{AsmRegisterGeneral32, -1};

// A row with form None returns its text whole, so that text carries its own semicolon. For the
// other forms the operand formatter adds it.
struct DecodeRow {
    const char* text = nullptr;  // the mnemonic and its blank; the whole text of a row without operands
    OperandForm form = F::None;
    GeneralRegisterKinds kinds = kPlain;
};

struct OpcodeRow {
    std::uint8_t opcode;
    DecodeRow row;
};

// A row chosen by the reg field of the ModRM byte; an empty text is the error block.
struct GroupRow {
    std::uint8_t opcode;
    DecodeRow byReg[8];
};

// Opcodes without a prefix. The ranges 50 to 5F and D8 to DF and the prefix bytes are handled in
// DecodeInstruction before this table is searched, so a row for one of them here would have no
// effect.
constexpr OpcodeRow kOneByte[] = {
    {0x01, {"add ", F::RM_R}},
    {0x03, {"add ", F::R_RM}},
    {0x09, {"or ", F::RM_R}},
    {0x0B, {"or ", F::R_RM}},
    {0x21, {"and ", F::RM_R}},
    {0x23, {"and ", F::R_RM}},
    {0x29, {"sub ", F::RM_R}},
    {0x2B, {"sub ", F::R_RM}},
    {0x31, {"xor ", F::RM_R}},
    {0x33, {"xor ", F::R_RM}},
    {0x39, {"cmp ", F::RM_R}},
    {0x3B, {"cmp ", F::R_RM}},
    {0x68, {"push ", F::I32}},
    {0x69, {"imul ", F::R_RM_I32}},
    {0x85, {"test ", F::RM_R}},
    {0x87, {"xchg ", F::R_RM}},
    {0x88, {"mov ", F::RM_R, kBytes}},
    {0x89, {"mov ", F::RM_R}},
    {0x8A, {"mov ", F::R_RM, kBytes}},
    {0x8B, {"mov ", F::R_RM}},
    {0x99, {"cdq;", F::None}},
    {0xC3, {"ret;", F::None}},
    {0xE8, {"call ", F::I32}},
    {0xE9, {"jmp ", F::I32}},
};

// The position in the braces is the reg value, so empty braces must stay to keep later entries in
// place. For C1 E0, the reg field of E0 is 4, which selects shl.
constexpr GroupRow kOneByteGroups[] = {
    {0x81, {{"add ", F::RM_I32}, {"or ", F::RM_I32}, {}, {}, {"and ", F::RM_I32}, {"sub ", F::RM_I32}, {"xor ", F::RM_I32}, {"cmp ", F::RM_I32}}},
    {0x8F, {{"pop ", F::RM, kNative}}},
    {0xC1, {{}, {}, {}, {}, {"shl ", F::RM_I8}, {"shr ", F::RM_I8}, {}, {"sar ", F::RM_I8}}},
    {0xC7, {{"mov ", F::RM_I32}}},
    {0xD3, {{}, {}, {}, {}, {"shl ", F::RM_CL}, {"shr ", F::RM_CL}, {}, {"sar ", F::RM_CL}}},
    {0xF7, {{"test ", F::RM_I32}, {}, {}, {}, {"mul ", F::RM}, {"imul ", F::RM}, {}, {"idiv ", F::RM}}},
    {0xFF, {{"inc ", F::RM}, {"dec ", F::RM}, {"call ", F::RM, kNative}, {}, {"jmp ", F::RM, kNative}, {}, {"push ", F::RM, kNative}}},
};

// The REX.W forms that the assembler emits in x86_64 code (prefix 48).
constexpr OpcodeRow kRexW[] = {
    {0x39, {"cmp ", F::RM_R, kWide}},
    {0x3B, {"cmp ", F::R_RM, kWide}},
    {0x63, {"movsxd ", F::R_RM, kWideReg}},
    {0x87, {"xchg ", F::R_RM, kWide}},
    {0x89, {"mov ", F::RM_R, kWide}},
    {0x8B, {"mov ", F::R_RM, kWide}},
};

// Kept apart from the groups without a prefix because the rows name 64-bit registers and fewer reg
// values are accepted: 48 FF C0 is inc, while 48 FF C8 has reg 1 and gives the error block.
constexpr GroupRow kRexWGroups[] = {
    // The span loop's glue: its counters, the stack it leaves and the save
    // area of the registers that keep variables.
    {0x81, {{"add ", F::RM_I32, kWide}, {}, {}, {}, {}, {"sub ", F::RM_I32, kWide}, {}, {"cmp ", F::RM_I32, kWide}}},
    {0x83, {{"add ", F::RM_I8, kWide}}},
    {0xC7, {{"mov ", F::RM_I32, kWide}}},
    {0xFF, {{"inc ", F::RM, kWide}}},
};

// Indexed by the byte after 0F. Opcodes 12 and 16 are absent because their mnemonic depends on the
// ModRM byte; DecodeTwoByte treats them before it searches here.
constexpr OpcodeRow kTwoByte[] = {
    {0x10, {"movups ", F::X_XM}},
    {0x11, {"movups ", F::XM_X}},
    {0x13, {"movlps ", F::XM_X}},
    {0x14, {"unpcklps ", F::X_XM}},
    {0x15, {"unpckhps ", F::X_XM}},
    {0x17, {"movhps ", F::XM_X}},
    {0x28, {"movaps ", F::X_XM}},
    {0x29, {"movaps ", F::XM_X}},
    {0x2E, {"ucomiss ", F::X_XM}},
    {0x2F, {"comiss ", F::X_XM}},
    {0x31, {"rdtsc;", F::None}},
    {0x40, {"cmovo ", F::R_RM}},
    {0x41, {"cmovno ", F::R_RM}},
    {0x42, {"cmovb ", F::R_RM}},
    {0x43, {"cmovae ", F::R_RM}},
    {0x44, {"cmove ", F::R_RM}},
    {0x45, {"cmovne ", F::R_RM}},
    {0x46, {"cmovna ", F::R_RM}},
    {0x47, {"cmova ", F::R_RM}},
    {0x48, {"cmovs ", F::R_RM}},
    {0x49, {"cmovns ", F::R_RM}},
    {0x4A, {"cmovp ", F::R_RM}},
    {0x4B, {"cmovpo ", F::R_RM}},
    {0x4C, {"cmovl ", F::R_RM}},
    {0x4D, {"cmovnl ", F::R_RM}},
    {0x4E, {"cmovle ", F::R_RM}},
    {0x4F, {"cmovg ", F::R_RM}},
    {0x51, {"sqrtps ", F::X_XM}},
    {0x53, {"rcpps ", F::X_XM}},
    {0x54, {"andps ", F::X_XM}},
    {0x55, {"andnps ", F::X_XM}},
    {0x56, {"orps ", F::X_XM}},
    {0x57, {"xorps ", F::X_XM}},
    {0x58, {"addps ", F::X_XM}},
    {0x59, {"mulps ", F::X_XM}},
    {0x5A, {"cvtps2pd ", F::X_XM}},
    {0x5B, {"cvtdq2ps ", F::X_XM}},
    {0x5C, {"subps ", F::X_XM}},
    {0x5D, {"minps ", F::X_XM}},
    {0x5E, {"divps ", F::X_XM}},
    {0x5F, {"maxps ", F::X_XM}},
    {0x80, {"jo ", F::I32}},
    {0x81, {"jno ", F::I32}},
    {0x82, {"jc ", F::I32}},
    {0x83, {"jae ", F::I32}},
    {0x84, {"je ", F::I32}},
    {0x85, {"jne ", F::I32}},
    {0x86, {"jbe ", F::I32}},
    {0x87, {"ja ", F::I32}},
    {0x88, {"js ", F::I32}},
    {0x89, {"jns ", F::I32}},
    {0x8A, {"jp ", F::I32}},
    {0x8B, {"jnp ", F::I32}},
    {0x8C, {"jl ", F::I32}},
    {0x8D, {"jge ", F::I32}},
    {0x8E, {"jle ", F::I32}},
    {0x8F, {"jg ", F::I32}},
    {0xAF, {"imul ", F::R_RM}},
    {0xC2, {"cmpps ", F::X_XM_I8}},
    {0xC6, {"shufps ", F::X_XM_I8}},
};

// The byte after 66 0F. The two movd rows differ in direction: 6E loads an xmm register from a
// general register or memory, and 7E stores it back.
constexpr OpcodeRow kPrefix66[] = {
    {0x10, {"movupd ", F::X_XM}},
    {0x11, {"movupd ", F::XM_X}},
    {0x12, {"movlpd ", F::X_XM}},
    {0x13, {"movlpd ", F::XM_X}},
    {0x16, {"movhpd ", F::X_XM}},
    {0x17, {"movhpd ", F::XM_X}},
    {0x28, {"movapd ", F::X_XM}},
    {0x29, {"movapd ", F::XM_X}},
    {0x2E, {"ucomisd ", F::X_XM}},
    {0x2F, {"comisd ", F::X_XM}},
    {0x51, {"sqrtpd ", F::X_XM}},
    {0x54, {"andpd ", F::X_XM}},
    {0x55, {"andnpd ", F::X_XM}},
    {0x56, {"orpd ", F::X_XM}},
    {0x57, {"xorpd ", F::X_XM}},
    {0x58, {"addpd ", F::X_XM}},
    {0x59, {"mulpd ", F::X_XM}},
    {0x5A, {"cvtpd2ps ", F::X_XM}},
    {0x5B, {"cvtps2dq ", F::X_XM}},
    {0x5C, {"subpd ", F::X_XM}},
    {0x5D, {"minpd ", F::X_XM}},
    {0x5E, {"divpd ", F::X_XM}},
    {0x5F, {"maxpd ", F::X_XM}},
    {0x66, {"pcmpgtd ", F::X_XM}},
    {0x6E, {"movd ", F::X_RM}},
    {0x76, {"pcmpeqd ", F::X_XM}},
    {0x7E, {"movd ", F::RM_X}},
    {0xC2, {"cmppd ", F::X_XM_I8}},
    {0xC6, {"shufpd ", F::X_XM_I8}},
    {0xD2, {"psrld ", F::X_XM}},
    {0xDB, {"pand ", F::X_XM}},
    {0xDF, {"pandn ", F::X_XM}},
    {0xE2, {"psrad ", F::X_XM}},
    {0xE6, {"cvttpd2dq ", F::X_XM}},
    {0xEB, {"por ", F::X_XM}},
    {0xEF, {"pxor ", F::X_XM}},
    {0xF2, {"pslld ", F::X_XM}},
    {0xF4, {"pmuludq ", F::X_XM}},
    {0xFA, {"psubd ", F::X_XM}},
    {0xFE, {"paddd ", F::X_XM}},
};

// Shifts by an immediate count. The reg field selects the operation, so the shifted xmm register
// is in the rm field.
constexpr GroupRow kPrefix66Groups[] = {
    {0x72, {{}, {}, {"psrld ", F::XM_I8}, {}, {"psrad ", F::XM_I8}, {}, {"pslld ", F::XM_I8}}},
};

// The byte after F2 0F. Conversions to an integer name a general register in reg, and conversions
// from one name it in rm, hence the different forms.
constexpr OpcodeRow kPrefixF2[] = {
    {0x10, {"movsd ", F::X_XM}},
    {0x11, {"movsd ", F::XM_X}},
    {0x2A, {"cvtsi2sd ", F::X_RM}},
    {0x2C, {"cvttsd2si ", F::R_XM}},
    {0x2D, {"cvtsd2si ", F::R_XM}},
    {0x5A, {"cvtsd2ss ", F::X_XM}},
    {0xE6, {"cvtpd2dq ", F::X_XM}},
};

// The byte after F3 0F. The same opcode can mean something else under another prefix: 5B is
// cvttps2dq here, cvtps2dq after 66 and cvtdq2ps without a prefix.
constexpr OpcodeRow kPrefixF3[] = {
    {0x10, {"movss ", F::X_XM}},
    {0x11, {"movss ", F::XM_X}},
    {0x2A, {"cvtsi2ss ", F::X_RM}},
    {0x2C, {"cvttss2si ", F::R_XM}},
    {0x2D, {"cvtss2si ", F::R_XM}},
    {0x5A, {"cvtss2sd ", F::X_XM}},
    {0x5B, {"cvttps2dq ", F::X_XM}},
    {0xE6, {"cvtdq2pd ", F::X_XM}},
};

// An x87 row matches its first byte and either the second byte in [low, high]
// or, when reg is not negative, the second byte's reg field.
struct X87Row {
    std::uint8_t first;
    std::uint8_t low;
    std::uint8_t high;
    // A value of -1 selects the range test; 0 to 7 selects the reg test, and low and high are then
    // ignored.
    std::int8_t reg;
    DecodeRow row;
};

// A range of one byte, for instructions whose second byte is part of the opcode and names no
// operand.
constexpr X87Row Exact(std::uint8_t first, std::uint8_t second, const char* text) {
    return {first, second, second, -1, {text, F::None}};
}

// Eight consecutive second bytes, one for each stack register: low C8 covers C8 to CF, and CA
// means st(2).
constexpr X87Row Eight(std::uint8_t first, std::uint8_t low, const char* text, OperandForm form) {
    return {first, low, static_cast<std::uint8_t>(low + 7), -1, {text, form}};
}

// Tests reg without looking at mod, so the row matches memory operands and also register operands
// that no earlier row has taken.
constexpr X87Row Reg(std::uint8_t first, int reg, const char* text) {
    return {first, 0, 0, static_cast<std::int8_t>(reg), {text, F::ST}};
}

// In order: the first row that matches decides.
constexpr X87Row kX87[] = {
    Reg(0xD8, 0, "fadd "),
    Reg(0xD8, 1, "fmul "),
    Reg(0xD8, 4, "fsub "),
    Reg(0xD8, 5, "fsubr "),
    Reg(0xD8, 6, "fdiv "),
    Reg(0xD8, 7, "fdivr "),
    Exact(0xD9, 0xC9, "fxch;"),
    Exact(0xD9, 0xE8, "fld1;"),
    Exact(0xD9, 0xE9, "fldl2t;"),
    Exact(0xD9, 0xEA, "fldl2e;"),
    Exact(0xD9, 0xEB, "fldpi;"),
    Exact(0xD9, 0xEC, "fldlg2;"),
    Exact(0xD9, 0xED, "fldln2;"),
    Exact(0xD9, 0xEE, "fldz;"),
    Exact(0xD9, 0xF0, "f2xm1;"),
    Exact(0xD9, 0xF1, "fyl2x;"),
    Exact(0xD9, 0xF2, "fptan;"),
    Exact(0xD9, 0xF4, "fxtract;"),
    Exact(0xD9, 0xF5, "fprem1;"),
    Exact(0xD9, 0xF8, "fprem;"),
    Exact(0xD9, 0xF9, "fyl2xp1;"),
    Exact(0xD9, 0xFA, "fsqrt;"),
    Exact(0xD9, 0xFB, "fsincos;"),
    Exact(0xD9, 0xFC, "frndint;"),
    Exact(0xD9, 0xFD, "fscale;"),
    Exact(0xD9, 0xFE, "fsin;"),
    Exact(0xD9, 0xFF, "fcos;"),
    Eight(0xD9, 0xC8, "fxch ", F::ST),
    Reg(0xD9, 0, "fld "),
    Reg(0xD9, 2, "fst "),
    Reg(0xD9, 3, "fstp "),
    Reg(0xDA, 0, "fiadd "),
    Reg(0xDA, 1, "fimul "),
    Reg(0xDA, 4, "fisub "),
    Reg(0xDA, 5, "fisubr "),
    Reg(0xDA, 6, "fidiv "),
    Reg(0xDA, 7, "fidivr "),
    Eight(0xDB, 0xF0, "fcomi ", F::ST),
    Eight(0xDB, 0xE8, "fucomi ", F::ST),
    Reg(0xDB, 0, "fild "),
    Reg(0xDB, 1, "fisttp "),
    Reg(0xDB, 2, "fist "),
    Reg(0xDB, 3, "fistp "),
    Eight(0xDC, 0xC0, "fadd ", F::ST_ST0),
    Eight(0xDC, 0xC8, "fmul ", F::ST_ST0),
    Eight(0xDC, 0xE0, "fsubr ", F::ST_ST0),
    Eight(0xDC, 0xE8, "fsub ", F::ST_ST0),
    Eight(0xDC, 0xF0, "fdivr ", F::ST_ST0),
    Eight(0xDC, 0xF8, "fdiv ", F::ST_ST0),
    Reg(0xDC, 0, "dfadd "),
    Reg(0xDC, 1, "dfmul "),
    Reg(0xDC, 4, "dfsub "),
    Reg(0xDC, 5, "dfsubr "),
    Reg(0xDC, 6, "dfdiv "),
    Reg(0xDC, 7, "dfdivr "),
    Eight(0xDD, 0xD0, "fst ", F::ST),
    Eight(0xDD, 0xD8, "fstp ", F::ST),
    Reg(0xDD, 0, "dfld "),
    Reg(0xDD, 2, "dfst "),
    Reg(0xDD, 3, "dfstp "),
    Exact(0xDE, 0xC1, "faddp;"),
    Exact(0xDE, 0xC9, "fmulp;"),
    Exact(0xDE, 0xE1, "fsubrp;"),
    Exact(0xDE, 0xE9, "fsubp;"),
    Exact(0xDE, 0xF1, "fdivrp;"),
    Exact(0xDE, 0xF9, "fdivp;"),
    Eight(0xDE, 0xC0, "faddp ", F::ST_ST0),
    Eight(0xDE, 0xC8, "fmulp ", F::ST_ST0),
    Eight(0xDE, 0xE0, "fsubrp ", F::ST_ST0),
    Eight(0xDE, 0xE8, "fsubp ", F::ST_ST0),
    Eight(0xDE, 0xF0, "fdivrp ", F::ST_ST0),
    Eight(0xDE, 0xF8, "fdivp ", F::ST_ST0),
    Eight(0xDF, 0xF0, "fcomip ", F::ST),
    Eight(0xDF, 0xE8, "fucomip ", F::ST),
};

// A linear search that returns a pointer into the static table, or null when the opcode has no
// row.
const DecodeRow* FindRow(std::span<const OpcodeRow> rows, std::uint8_t opcode) {
    for (const OpcodeRow& entry : rows) {
        if (entry.opcode == opcode)
            return &entry.row;
    }
    return nullptr;
}

const GroupRow* FindGroup(std::span<const GroupRow> groups, std::uint8_t opcode) {
    for (const GroupRow& group : groups) {
        if (group.opcode == opcode)
            return &group;
    }
    return nullptr;
}

// The order of the table settles overlaps. DC C0 and DC 00 both have reg 0, but the range row for
// C0 to C7 comes first, so DC C0 becomes fadd on registers and DC 00 falls through to dfadd.
// Likewise D9 C9 gives the bare fxch before the range row can match.
const DecodeRow* FindX87Row(std::uint8_t first, std::uint8_t second) {
    const int reg = (second >> 3) & 7;
    for (const X87Row& entry : kX87) {
        if (entry.first != first)
            continue;
        bool matches = entry.reg >= 0 ? entry.reg == reg : second >= entry.low && second <= entry.high;
        if (matches)
            return &entry.row;
    }
    return nullptr;
}

bool IsWideCode(const CodeCursor& cursor) {
    return cursor.architecture == CAsmMem::ArchitectureX86_64;
}

// Width of addresses and stack operands: the kind used for base and index registers in memory
// operands, for push and pop, and for rows that leave their rm kind open.
int NativeKind(const CodeCursor& cursor) {
    return IsWideCode(cursor) ? AsmRegisterGeneral64 : AsmRegisterGeneral32;
}

// Replaces the negative rm kind of kNative once the architecture is known. The reg kind needs no
// such step, because the rows that use kNative print no reg operand.
GeneralRegisterKinds ResolveKinds(const CodeCursor& cursor, GeneralRegisterKinds kinds) {
    if (kinds.rm < 0)
        kinds.rm = NativeKind(cursor);
    return kinds;
}

// The bytes from the instruction's first byte on, in rows of ten, then the failure mark.
std::string ErrorBlock(CodeCursor& cursor, std::int64_t start) {
    std::string text = "\r\n<-ERROR->\r\n";
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 10; ++column) {
            // Counts from the start of the instruction, not from the cursor, so prefix and opcode
            // bytes already consumed are shown too.
            const std::int64_t at = start + row * 10 + column;
            // Leaves just the current row. With 12 bytes left, the block has a row of ten, a row
            // of two and three empty lines.
            if (at > cursor.lastByte)
                break;
            AppendHexByte(text, cursor.code[at], HexCase::Lower);
            text += ' ';
        }
        text += "\r\n";
    }
    cursor.MarkFailure();
    return text;
}

// Expects the cursor behind the opcode, on the ModRM byte or immediate if the form has one.
std::string ApplyRow(CodeCursor& cursor, const DecodeRow& row) {
    if (row.form == F::None)
        return row.text;
    return row.text + FormatOperandForm(cursor, row.form, ResolveKinds(cursor, row.kinds));
}

// A group chooses its row by the reg field of the ModRM byte, which it does not consume.
const DecodeRow* ChooseFromGroup(const CodeCursor& cursor, const GroupRow& group) {
    if (!cursor.Has(1))
        return nullptr;
    // The byte is peeked because its mod and rm bits are still needed when the operands are
    // formatted.
    const DecodeRow& row = group.byReg[(cursor.Peek() >> 3) & 7];
    return row.text != nullptr ? &row : nullptr;
}

// The cursor must already be behind the opcode, since a group looks at the byte that follows.
// Plain rows are searched first, but no opcode is in both tables of a pair passed here.
const DecodeRow* ChooseRow(const CodeCursor& cursor, std::span<const OpcodeRow> rows,
                           std::span<const GroupRow> groups, std::uint8_t opcode) {
    if (const DecodeRow* row = FindRow(rows, opcode))
        return row;
    if (const GroupRow* group = FindGroup(groups, opcode))
        return ChooseFromGroup(cursor, *group);
    return nullptr;
}

std::string XmmName(int number) {
    return "xmm" + std::to_string(number);
}

// An extended register's REX prefix (R, B or both, never W or X) before 0F.
bool IsXmmRex(const CodeCursor& cursor, std::uint8_t byte) {
    // Expects the cursor just behind the byte being tested, so that Peek sees the byte after it.
    // Outside x86_64 code these values are ordinary instructions, not prefixes.
    return IsWideCode(cursor) && (byte == 0x41 || byte == 0x44 || byte == 0x45) && cursor.Has(1) &&
           cursor.Peek() == 0x0F;
}

// The low three bits of the opcode are the register number: 53 with base 50 gives register 3, in
// the native width.
std::string PlusRegister(const CodeCursor& cursor, const char* mnemonic, std::uint8_t opcode, std::uint8_t base) {
    return std::string(mnemonic) + RegisterName(opcode - base, NativeKind(cursor)) + ";";
}

// Expects the cursor behind the 0F byte; start is kept for the dump in the error block.
std::string DecodeTwoByte(CodeCursor& cursor, std::int64_t start) {
    if (!cursor.Has(1))
        return ErrorBlock(cursor, start);
    const std::uint8_t opcode = cursor.Read();
    if (opcode == 0x12 || opcode == 0x16) {
        // The register form of the low and high moves is another instruction.
        const bool registerForm = !cursor.Has(1) || (cursor.Peek() >> 6) == 3;
        // 0F 12 C1 has mod 3 and reads as movhlps xmm0,xmm1; with a memory operand the same opcode
        // is movlps. If no ModRM byte is left, the formatter reports the failure after the
        // mnemonic.
        const char* text = opcode == 0x12 ? (registerForm ? "movhlps " : "movlps ")
                                          : (registerForm ? "movlhps " : "movhps ");
        return text + FormatOperandForm(cursor, F::X_XM, kPlain);
    }
    const DecodeRow* row = FindRow(kTwoByte, opcode);
    if (row == nullptr)
        return ErrorBlock(cursor, start);
    return ApplyRow(cursor, *row);
}

// Handles 66, F2 and F3 when they select an instruction after 0F. A REX byte stands between that
// prefix and 0F, as in 66 45 0F EF C0, which is pxor xmm8,xmm8.
std::string DecodePrefixed(CodeCursor& cursor, std::int64_t start, std::uint8_t prefix) {
    // Steps over the possible REX byte because IsXmmRex looks at the byte behind it, and steps
    // back if it is not one. Masking with 5 keeps the R bit (4) and the B bit (1).
    if (cursor.Has(2)) {
        ++cursor.position;
        if (IsXmmRex(cursor, cursor.code[cursor.position - 1]))
            cursor.rex = cursor.code[cursor.position - 1] & 5;
        else
            --cursor.position;
    }
    // Both 0F and the opcode must be present before either is consumed.
    if (!cursor.Has(2) || cursor.Peek() != 0x0F)
        return ErrorBlock(cursor, start);
    const std::uint8_t opcode = cursor.Peek(1);
    cursor.position += 2;
    const DecodeRow* row = nullptr;
    // Of these three prefixes, 66 alone has a group table.
    if (prefix == 0x66)
        row = ChooseRow(cursor, kPrefix66, kPrefix66Groups, opcode);
    else
        row = FindRow(prefix == 0xF2 ? std::span<const OpcodeRow>(kPrefixF2) : std::span<const OpcodeRow>(kPrefixF3), opcode);
    if (row == nullptr)
        return ErrorBlock(cursor, start);
    return ApplyRow(cursor, *row);
}

std::string DecodeRexW(CodeCursor& cursor, std::int64_t start) {
    if (!cursor.Has(1))
        return ErrorBlock(cursor, start);
    const std::uint8_t opcode = cursor.Read();
    // B8 to BF hold the register in their low three bits and are followed by a full 64-bit
    // immediate, so 48 B9 reads eight more bytes into register 1.
    if (opcode >= 0xB8 && opcode <= 0xBF) {
        return "mov " + RegisterName(opcode - 0xB8, AsmRegisterGeneral64) + "," + FormatImmediateOperand(cursor, 64) + ";";
    }
    const DecodeRow* row = ChooseRow(cursor, kRexW, kRexWGroups, opcode);
    if (row == nullptr)
        return ErrorBlock(cursor, start);
    return ApplyRow(cursor, *row);
}

std::string DecodeX87(CodeCursor& cursor, std::int64_t start, std::uint8_t first) {
    if (!cursor.Has(1))
        return ErrorBlock(cursor, start);
    // Peeked, because for most rows this byte is also the ModRM byte that the operand formatter
    // reads.
    const std::uint8_t second = cursor.Peek();
    const DecodeRow* row = FindX87Row(first, second);
    if (row == nullptr)
        return ErrorBlock(cursor, start);
    if (row->form == F::None) {
        // No formatter runs for a row without operands, so the second opcode byte must be consumed
        // here, or the next instruction would begin one byte early.
        ++cursor.position;
        return row->text;
    }
    return ApplyRow(cursor, *row);
}

// The caller must have checked that the bytes exist. The value is not sign-extended: FF FF FF FF
// gives 4294967295, and callers reading four bytes cast to 32 bits to get -1.
std::int64_t ReadLittleEndian(CodeCursor& cursor, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(cursor.Read()) << (8 * i);
    return static_cast<std::int64_t>(value);
}

}  // namespace

// The short failure mark, for use inside a text whose mnemonic is already written. Unlike
// ErrorBlock it dumps no bytes.
std::string DecodeFailure(CodeCursor& cursor) {
    cursor.MarkFailure();
    return "<-ERROR->";
}

// The two scale bits are a power of two, and the operand stores the factor as a digit character:
// bits 2 become '4'.
void SetScaleFromBits(AsmMemOperand& mem, int bits) {
    switch (bits) {
        case 1:
            mem.scale = '2';
            break;
        case 2:
            mem.scale = '4';
            break;
        case 3:
            mem.scale = '8';
            break;
        default:
            mem.scale = '1';
            break;
    }
}

// Widths 32 and 64 are printed as signed decimals; any other width reads a single byte. Nothing is
// consumed when too few bytes remain.
std::string FormatImmediateOperand(CodeCursor& cursor, int width) {
    if (width == 32 || width == 64) {
        const int bytes = width / 8;
        if (!cursor.Has(bytes))
            return DecodeFailure(cursor);
        const std::int64_t value = ReadLittleEndian(cursor, bytes);
        return std::to_string(width == 32 ? static_cast<std::int32_t>(value) : value);
    }
    if (!cursor.Has(1))
        return DecodeFailure(cursor);
    return std::to_string(cursor.Read());
}

// Reads ModRM, then SIB, then displacement, the order in which they are encoded, and builds the
// text afterwards. The caller must have checked that the ModRM byte exists. A kind matters for a
// register operand; a memory operand is printed with native address registers whatever the kind.
std::string DecodeRmOperand(CodeCursor& cursor, int kind) {
    const std::uint8_t modrm = cursor.Read();
    const int mod = modrm >> 6;
    const int rm = modrm & 7;
    // With a memory operand, rm 4 does not name a register but announces a SIB byte.
    const bool hasSib = mod != 3 && rm == 4;
    // Mod 0 with rm 5 means no base register and a four-byte displacement instead.
    bool hasDisplacement = mod == 2 || (mod == 0 && rm == 5);
    int sib = 0;
    if (hasSib) {
        if (!cursor.Has(1))
            return DecodeFailure(cursor);
        sib = cursor.Read();
        // The same exception within SIB: base 5 under mod 0 means a displacement without a base.
        // This can be known only after the SIB byte is read.
        if (mod == 0 && (sib & 7) == 5)
            hasDisplacement = true;
    }
    std::int32_t displacement = 0;
    if (hasDisplacement) {
        if (!cursor.Has(4))
            return DecodeFailure(cursor);
        displacement = static_cast<std::int32_t>(ReadLittleEndian(cursor, 4));
    }
    const bool extended = (cursor.rex & 1) != 0;
    if (mod == 3)
        return kind == AsmRegisterXmm ? XmmName(rm + (extended ? 8 : 0)) : extended ? DecodeFailure(cursor)
                                                                                    : RegisterName(rm, kind);
    // Extended base registers are never emitted.
    if (extended)
        return DecodeFailure(cursor);

    AsmMemOperand mem;
    // For ModRM 04 and SIB 8D, mod is 0, the base bits are 5, the index is 1 and the scale bits
    // are 2: the address is register 1 times 4 plus the displacement, without a base.
    if (hasSib) {
        if (!(mod == 0 && (sib & 7) == 5))
            mem.base = static_cast<std::uint8_t>(sib & 7);
        const int index = (sib >> 3) & 7;
        // Index 4 encodes that there is no index register, so the scale bits are ignored too.
        if (index != 4) {
            mem.index = static_cast<std::uint8_t>(index);
            SetScaleFromBits(mem, sib >> 6);
        }
    } else if (!(mod == 0 && rm == 5)) {
        mem.base = static_cast<std::uint8_t>(rm);
    }
    mem.disp = displacement;
    std::string text = FormatMemoryOperand(mem, NativeKind(cursor));
    // An absolute address 0 has no part to print.
    return text.empty() ? "[0]" : text;
}

// Expects the cursor behind the opcode and leaves it behind the last operand byte. Operands are
// printed in assembler order, destination first, which need not be their order in the encoding. A
// failure inside an operand puts the error mark in its place and flags the cursor.
std::string FormatOperandForm(CodeCursor& cursor, OperandForm form, GeneralRegisterKinds kinds) {
    if (form == F::None)
        return ";";
    if (!cursor.Has(1))
        return DecodeFailure(cursor);
    // I32 has no ModRM byte. Jumps and calls show the stored displacement, not the target: E8 FB
    // FF FF FF prints as call -5.
    if (form == F::I32)
        return FormatImmediateOperand(cursor, 32) + ";";

    // The extension bits are supported for xmm registers alone. Forms that may name a general
    // register fail here rather than print the wrong one.
    const bool xmmOnly = form == F::X_XM || form == F::XM_X || form == F::X_XM_I8 || form == F::XM_I8;
    if (cursor.rex != 0 && !xmmOnly)
        return DecodeFailure(cursor);
    // Must be taken before rm runs, because that call consumes the ModRM byte holding these bits.
    const int reg = (cursor.Peek() >> 3) & 7;
    auto rm = [&](int kind) { return DecodeRmOperand(cursor, kind); };
    auto general = [&] { return RegisterName(reg, kinds.reg); };
    // The R bit of the prefix adds 8: reg 1 becomes xmm9.
    auto xmm = [&] { return XmmName(reg + ((cursor.rex & 4) != 0 ? 8 : 0)); };
    auto imm = [&](int width) { return FormatImmediateOperand(cursor, width); };
    switch (form) {
        case F::RM:
            return rm(kinds.rm) + ";";
        case F::R_RM: {
            std::string text = general() + ",";
            return text + rm(kinds.rm) + ";";
        }
        case F::RM_R: {
            const std::string name = general();
            return rm(kinds.rm) + "," + name + ";";
        }
        case F::RM_CL:
            return rm(kinds.rm) + ",cl;";
        case F::RM_I8: {
            // The operands are read in separate statements because C++ does not fix the order in
            // which the two sides of + are evaluated, and the immediate lies behind the address
            // bytes.
            std::string text = rm(kinds.rm) + ",";
            return text + imm(8) + ";";
        }
        case F::RM_I32: {
            std::string text = rm(kinds.rm) + ",";
            return text + imm(32) + ";";
        }
        // Three operands: 69 C1 0A 00 00 00 multiplies register 1 by 10 into register 0.
        case F::R_RM_I32: {
            std::string text = general() + ",";
            text += rm(kinds.rm) + ",";
            return text + imm(32) + ";";
        }
        case F::R_XM: {
            std::string text = general() + ",";
            return text + rm(AsmRegisterXmm) + ";";
        }
        case F::X_XM: {
            std::string text = xmm() + ",";
            return text + rm(AsmRegisterXmm) + ";";
        }
        case F::XM_X: {
            const std::string name = xmm();
            return rm(AsmRegisterXmm) + "," + name + ";";
        }
        case F::X_XM_I8: {
            std::string text = xmm() + ",";
            text += rm(AsmRegisterXmm) + ",";
            return text + imm(8) + ";";
        }
        case F::XM_I8: {
            std::string text = rm(AsmRegisterXmm) + ",";
            return text + imm(8) + ";";
        }
        case F::X_RM: {
            std::string text = xmm() + ",";
            return text + rm(kinds.rm) + ";";
        }
        // The rm operand is the destination and comes first in the text, while the xmm source
        // comes from reg.
        case F::RM_X: {
            const std::string name = xmm();
            return rm(kinds.rm) + "," + name + ";";
        }
        // The rm field is either a stack register or, when mod is not 3, a memory operand.
        case F::ST:
            return rm(AsmRegisterX87) + ";";
        case F::ST_ST0:
            return rm(AsmRegisterX87) + ",st(0);";
        // Both forms have returned above; they are listed to keep the switch explicit.
        case F::None:
        case F::I32:
            break;
    }
    return ";";
}

// At least one byte must remain, since the first is read without a check; the loop in
// FormatCodeListing ensures this. The special cases come before the table search at the end.
std::string DecodeInstruction(CodeCursor& cursor) {
    const std::int64_t start = cursor.position;
    const std::uint8_t opcode = cursor.Read();
    // The cursor is reused for the next instruction, and a bit left over from the last one would
    // shift its xmm numbers by 8 or make its operands fail.
    cursor.rex = 0;
    // Takes the REX byte with no 66, F2 or F3 before it, then skips 0F as well: 44 0F 28 C1 is
    // movaps xmm8,xmm1.
    if (IsXmmRex(cursor, opcode)) {
        cursor.rex = opcode & 5;
        ++cursor.position;
        return DecodeTwoByte(cursor, start);
    }
    if (opcode >= 0x50 && opcode <= 0x57)
        return PlusRegister(cursor, "push ", opcode, 0x50);
    if (opcode >= 0x58 && opcode <= 0x5F)
        return PlusRegister(cursor, "pop ", opcode, 0x58);
    if (opcode >= 0xD8 && opcode <= 0xDF)
        return DecodeX87(cursor, start, opcode);
    switch (opcode) {
        case 0x0F:
            return DecodeTwoByte(cursor, start);
        case 0x66:
        case 0xF2:
        case 0xF3:
            return DecodePrefixed(cursor, start, opcode);
        // 48 is the REX.W prefix in x86_64 code only.
        case 0x48:
            if (IsWideCode(cursor))
                return DecodeRexW(cursor, start);
            return ErrorBlock(cursor, start);
        // Reached when 41 was not accepted as an xmm prefix above.
        case 0x41:
            // The span loop's entry keeps r8 (its record) on the stack.
            if (IsWideCode(cursor) && cursor.Has(1) && cursor.Peek() == 0x50) {
                ++cursor.position;
                return "push r8;";
            }
            return ErrorBlock(cursor, start);
        default:
            break;
    }
    const DecodeRow* row = ChooseRow(cursor, kOneByte, kOneByteGroups, opcode);
    if (row == nullptr)
        return ErrorBlock(cursor, start);
    return ApplyRow(cursor, *row);
}
