// The instruction set: bytes of every documented example, rejected statements,
// the mended encodings, and coverage of the mnemonics and their form lists.
#include "AsmFormNames.h"
#include "AsmTestSupport.h"

#include "asm/assembler/AsmInstructionTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace asmtest;

// One statement text and the code it must assemble to, as uppercase hex pairs parted by single
// blanks. The comparison is on the whole string, so spacing and letter case count.
struct ByteCase {
    const char* text;
    const char* bytes;
    // Architecture 1 builds a 32-bit image, 2 a 64-bit image and 3 an image for both. Rows that
    // leave it out run as 64-bit, so a 32-bit expectation must name its architecture.
    int architecture = 2;
};

// "x" and "myvar" are declared; their references read 00 00 00 00 before placing.
void CheckBytes(const std::vector<ByteCase>& cases) {
    for (const auto& c : cases) {
        // The declarations go in front of the row's own text, so a row may use x and myvar
        // directly but must declare other names itself, as the "__const p;" rows do.
        std::string text = std::string("float x; float myvar; ") + c.text;
        Assembled result = Assemble(text, c.architecture);
        // ASSERT leaves CheckBytes at the first row that fails to assemble, and later rows of that
        // table are not run. The emptiness test keeps lines[0] from being read when there is no
        // diagnostic.
        ASSERT_TRUE(result.ok()) << c.text << (result.lines.empty() ? "" : " " + result.lines[0]);
        // EXPECT lets the loop go on, so one run reports each row whose bytes differ. The
        // architecture is printed because the same text appears with different bytes for different
        // architectures.
        EXPECT_EQ(result.Code(), c.bytes) << c.text << " (arch " << c.architecture << ")";
    }
}

// Two register operands could be encoded in either direction, and the rows pin which one is
// emitted. For "add eax, ebx" it is 03 C3: C3 is 11 000 011, with eax in the reg field and ebx in
// the r/m field. "add x, ebx" needs the opposite direction, 01, where 9D selects ebx and a base
// register with a 32-bit displacement.
TEST(AsmInstructions, TableAToD) {
    // Immediates keep their full 32-bit field even when a byte would do, so 0x0F is written 0F 00
    // 00 00. A branch distance counts from the end of the branch: the ten one-byte ret statements
    // between "call l" and its label give 0A 00 00 00.
    CheckBytes({
        {"add eax, ebx;", "03 C3"},
        {"add x, ebx;", "01 9D 00 00 00 00"},
        {"and ecx, 0x0F;", "81 E1 0F 00 00 00"},
        {"cmp rax, rbx;", "48 3B C3"},
        {"cmp rax, rbx;", "3B C3", 1},
        {"x86; cmp rax, rbx;", "3B C3", 3},
        {"dec eax;", "FF C8"},
        {"cdq;", "99"},
        {"call l; ret; ret; ret; ret; ret; ret; ret; ret; ret; ret; l:",
         "E8 0A 00 00 00 C3 C3 C3 C3 C3 C3 C3 C3 C3 C3"},
        {"call eax;", "FF D0"},
        {"cmovc eax, ebx; cmovb eax, ebx;", "0F 42 C3 0F 42 C3"},
        {"cmpgtps xmm1, xmm2;", "0F C2 CA 06"},
        {"cmpps xmm1, xmm2, 3;", "0F C2 CA 03"},
        {"cmpeqpd xmm0, xmm0;", "66 0F C2 C0 00"},
        {"comid xmm0, xmm1;", "66 0F 2F C1"},
        {"cvtsi2sd xmm2, eax;", "F2 0F 2A D0"},
        {"cvttsd2si eax, xmm3;", "F2 0F 2C C3"},
        {"divpd xmm0, x;", "66 0F 5E 85 00 00 00 00"},
    });
}

// In the x87 rows the destination picks the opcode byte: "fadd st(0), st(2)" is D8 C2 and "fadd
// st(2), st(0)" is DC C2. For subtraction and division the reversed pair trades places between the
// two, so F9 means fdivr after D8 and fdiv after DC. With a memory operand the leading d of the
// mnemonic picks the 64-bit operand, whatever x was declared as: "fld x" is D9, "dfld x" is DD.
TEST(AsmInstructions, TableEToO) {
    // The mov rows with cl move one byte although the other operand is written as a 32-bit
    // register: 88 CA stores cl into the low byte of edx. "mov rax, 5" takes a full 8-byte
    // immediate after 48 B8, while "movzx rax, 5" uses a 4-byte one. "l1: jmp l1" jumps back over
    // its own five bytes, hence FB FF FF FF, which is -5.
    CheckBytes({
        {"fadd;", "DE C1"},
        {"fadd st(2);", "D8 C2"},
        {"fadd st(0), st(2);", "D8 C2"},
        {"fadd st(2), st(0);", "DC C2"},
        {"fsub st(3), st(0);", "DC EB"},
        {"fsubr st(3), st(0);", "DC E3"},
        {"fdiv st(1), st(0);", "DC F9"},
        {"fdivr st(0), st(1);", "D8 F9"},
        {"fdivp;", "DE F9"},
        {"fsubrp st(2), st(0);", "DE E2"},
        {"dfmulp st(1), st(0);", "DE C9"},
        {"fld st(0);", "D9 C0"},
        {"fst st(3);", "DD D3"},
        {"fstp st(1);", "DD D9"},
        {"fxch;", "D9 C9"},
        {"fxch st(3);", "D9 CB"},
        {"fcomi st(1);", "DB F1"},
        {"fcomi st(0), st(1);", "DB F1"},
        {"fcomip st(0), st(1);", "DF F1"},
        {"fucomi st(2);", "DB EA"},
        {"fucomip st(2);", "DF EA"},
        {"fldz;", "D9 EE"},
        {"fsincos;", "D9 FB"},
        {"fld x;", "D9 85 00 00 00 00"},
        {"dfld x;", "DD 85 00 00 00 00"},
        {"fstp x;", "D9 9D 00 00 00 00"},
        {"dfstp x;", "DD 9D 00 00 00 00"},
        {"fmul x;", "D8 8D 00 00 00 00"},
        {"dfmul x;", "DC 8D 00 00 00 00"},
        {"fistp x;", "DB 9D 00 00 00 00"},
        {"fisttp x;", "DB 8D 00 00 00 00"},
        {"fidivr x;", "DA BD 00 00 00 00"},
        {"inc eax;", "FF C0"},
        {"inc x;", "FF 85 00 00 00 00"},
        {"mul ecx;", "F7 E1"},
        {"idiv ecx;", "F7 F9"},
        {"imul ebx;", "F7 EB"},
        {"imul eax, 10;", "69 C0 0A 00 00 00"},
        {"imul eax, ebx;", "0F AF C3"},
        {"imul eax, ebx, 10;", "69 C3 0A 00 00 00"},
        {"or eax, ebx;", "0B C3"},
        {"or eax, 1;", "81 C8 01 00 00 00"},
        {"or x, eax;", "09 85 00 00 00 00"},
        {"mov cl, eax;", "8A C8"},
        {"mov edx, cl;", "88 CA"},
        {"mov x, cl;", "88 8D 00 00 00 00"},
        {"mov eax, 5;", "C7 C0 05 00 00 00"},
        {"mov eax, ebx;", "8B C3"},
        {"mov x, eax;", "89 85 00 00 00 00"},
        {"mov rax, 5;", "48 B8 05 00 00 00 00 00 00 00"},
        {"mov rbp, rdx;", "48 8B EA"},
        {"mov x, rax;", "48 89 85 00 00 00 00"},
        {"mov rax, 5;", "C7 C0 05 00 00 00", 1},
        {"mov rbp, rdx;", "8B EA", 1},
        {"movzx rax, 5;", "48 C7 C0 05 00 00 00"},
        {"movsxd rax, ecx;", "48 63 C1"},
        {"jmp eax;", "FF E0"},
        {"jmp 0;", "E9 00 00 00 00"},
        {"jz 16;", "0F 84 10 00 00 00"},
        {"l1: jmp l1;", "E9 FB FF FF FF"},
        {"jz l2; l2:", "0F 84 00 00 00 00"},
        {"jnae l3; l3:", "0F 82 00 00 00 00"},
        {"movss xmm0, xmm1;", "F3 0F 10 C1"},
        {"movss x, xmm1;", "F3 0F 11 8D 00 00 00 00"},
        {"movsd xmm2, x;", "F2 0F 10 95 00 00 00 00"},
        {"movsd x, xmm2;", "F2 0F 11 95 00 00 00 00"},
        {"movd xmm0, eax;", "66 0F 6E C0"},
        {"movd ecx, xmm2;", "66 0F 7E D1"},
        {"movaps xmm0, xmm1;", "0F 28 C1"},
        {"movapd x, xmm3;", "66 0F 29 9D 00 00 00 00"},
        {"movlps xmm0, x;", "0F 12 85 00 00 00 00"},
        {"movhps x, xmm0;", "0F 17 85 00 00 00 00"},
        {"movlhps xmm0, xmm1;", "0F 16 C1"},
        {"movhlps xmm0, xmm1;", "0F 12 C1"},
        {"maxpd xmm5, xmm4;", "66 0F 5F EC"},
        {"orps xmm0, xmm7;", "0F 56 C7"},
    });
}

// Shifts by a constant carry the operation in the reg field of the byte after 72: F1 is 11 110
// 001, so /6 (pslld) on xmm1, while E2 is /4 (psrad) on xmm2. "push rax" needs no 48 prefix
// because push is 64 bits wide by default in 64-bit mode.
TEST(AsmInstructions, TablePToZ) {
    // A shift count of 255 is the largest accepted; 256 is among the rejected texts. In "push p+4"
    // the field already holds the offset 4 before p is placed, and for plain p it holds zero.
    CheckBytes({
        {"paddd xmm0, xmm1;", "66 0F FE C1"},
        {"pxor xmm3, xmm3;", "66 0F EF DB"},
        {"pslld xmm1, xmm2;", "66 0F F2 CA"},
        {"pslld xmm1, 3;", "66 0F 72 F1 03"},
        {"psrad xmm2, 31;", "66 0F 72 E2 1F"},
        {"psrld xmm0, 0x1;", "66 0F 72 D0 01"},
        {"shufps xmm0, xmm1, 0x44;", "0F C6 C1 44"},
        {"shufpd xmm2, xmm3, 1;", "66 0F C6 D3 01"},
        {"ucomis xmm0, xmm1;", "0F 2E C1"},
        {"ucomid xmm0, xmm1;", "66 0F 2E C1"},
        {"ret;", "C3"},
        {"rdtsc;", "0F 31"},
        {"push eax;", "50"},
        {"push eax;", "50", 1},
        {"push rax;", "50"},
        {"pop rbp;", "5D"},
        {"push 16;", "68 10 00 00 00"},
        {"shl eax, 4;", "C1 E0 04"},
        {"sal eax, 4;", "C1 E0 04"},
        {"shr ecx, cl;", "D3 E9"},
        {"sar eax, cl;", "D3 F8"},
        {"shl eax, 255;", "C1 E0 FF"},
        {"sub eax, ebx;", "2B C3"},
        {"sub eax, 5;", "81 E8 05 00 00 00"},
        {"xor eax, eax;", "33 C0"},
        {"xor eax, 0x10;", "81 F0 10 00 00 00"},
        {"test eax, ebx;", "85 D8"},
        {"test eax, 1;", "F7 C0 01 00 00 00"},
        {"xchg eax, ebx;", "87 C3"},
        {"xchg rax, rbx;", "48 87 C3"},
        {"pop myvar;", "8F 85 00 00 00 00"},
        {"push myvar;", "FF B5 00 00 00 00"},
        {"pxor xmm1, myvar;", "66 0F EF 8D 00 00 00 00"},
        {"push myvar[0];", "FF B5 00 00 00 00"},
        {"push [eax];", "FF 30"},
        {"__const p; push p+4;", "68 04 00 00 00", 1},
        {"__const p; xor eax, p;", "81 F0 00 00 00 00", 1},
    });
}

// Where more than one form accepts the operands, the first in the mnemonic's list wins, so
// reordering table rows changes the bytes. "fadd st(0), st(0)" fits both register forms and
// becomes D8 C0, not DC C0, because ops_st0_sti comes before ops_sti_st0. Likewise "mov eax, cl"
// goes to the cl form, 88 C8, before the general register forms are tried.
TEST(AsmInstructions, FormOrder) {
    CheckBytes({
        {"add eax, 1;", "81 C0 01 00 00 00"},
        {"add eax, ebx;", "03 C3"},
        {"add x, eax;", "01 85 00 00 00 00"},
        {"mov cl, x;", "8A 8D 00 00 00 00"},
        {"mov cl, eax;", "8A C8", 1},
        {"mov eax, cl;", "88 C8", 1},
        {"__const p; mov eax, p;", "C7 C0 00 00 00 00", 1},
        {"mov rax, rbx;", "8B C3", 1},
        {"cmp rax, 7;", "81 F8 07 00 00 00", 1},
        {"cmp eax, 7; cmp rax, 7;", "81 F8 07 00 00 00 48 81 F8 07 00 00 00"},
        {"movss xmm0, xmm1; movsd xmm0, xmm1; movapd xmm0, xmm1; movups xmm0, xmm1;",
         "F3 0F 10 C1 F2 0F 10 C1 66 0F 28 C1 0F 10 C1"},
        {"fadd st(0), st(0);", "D8 C0"},
        {"faddp st(1), st(0);", "DE C1"},
        {"imul x;", "F7 AD 00 00 00 00"},
        {"imul eax, x;", "0F AF 85 00 00 00 00"},
        {"imul eax, x, 3;", "69 85 00 00 00 00 03 00 00 00"},
        {"shl x, cl;", "D3 A5 00 00 00 00"},
        {"psrad xmm1, x;", "66 0F E2 8D 00 00 00 00"},
    });
}

// Runs a longer program with labels, scaled addressing and pointer-sized constants through the
// 64-bit assembler. It checks how many placements are left open and the opening bytes, not the
// whole encoding.
TEST(AsmInstructions, HostInputTemplateAssemblesFor64Bit) {
    const char* text =
        "__const p_channels;__const p_curIndex;__const p_lastIndex;__const p_buffers;__const p_outOffsetArray;"
        "mov rax,p_buffers;mov rax,[rax];cmp rax,0;jz end;push rbx;push rcx;mov rbx,p_curIndex;mov ebx,[rbx];"
        "mov rcx,p_lastIndex;cmp ebx,[rcx];jg buffercomplete;mov rcx,p_channels;mov ecx,[rcx];push rdx;"
        "next:cmp ecx,0;jle channelscomplete;dec ecx;mov rdx,[rax+8*rcx];fld [rdx+4*rbx];"
        "mov rdx,p_outOffsetArray;mov edx,[rdx+4*rcx];fst [rbp+rdx];fst [rbp+rdx+4];fst [rbp+rdx+8];"
        "fstp [rbp+rdx+12];jmp next;channelscomplete:pop rdx;inc ebx;mov rcx,p_curIndex;mov [rcx],ebx;"
        "buffercomplete:pop rcx;pop rbx;end:";
    Assembled result = Assemble(text, 2);
    ASSERT_TRUE(result.ok()) << (result.lines.empty() ? "" : result.lines[0]);
    // Counts uses, not names: five constants are declared, and p_curIndex is loaded twice, which
    // makes six.
    EXPECT_EQ(result.image->GetRelocations().size(), 6u);
    const Bytes code = result.Stage(1);
    // Must stop the test when the code is too short, since the next line forms begin() + 2.
    ASSERT_GE(code.size(), 2u);
    // 48 B8 is the move of a full 64-bit immediate into rax, so the address of p_buffers has room
    // for eight bytes.
    EXPECT_EQ(Hex(Bytes(code.begin(), code.begin() + 2)), "48 B8");
}

// The 32-bit counterpart, which also checks that offsets written beside a name survive as addends.
// The constants' relocations belong to the image, while the references to out1 are looked up on
// the variable itself.
TEST(AsmInstructions, MediaInputTemplateAssemblesFor32Bit) {
    const char* text =
        "__const p_buffer;__const p_counter;mov eax,[p_counter];push ecx;fld [p_buffer+eax*4]; fst out0[0]; "
        "fst out0[1]; fst out0[2]; fstp out0[3];fld [p_buffer+32768+eax*4];fst out1[0]; fst out1[1]; fst out1[2]; "
        "fstp out1[3];pop ecx;inc eax;and eax,8191;mov [p_counter],eax;";
    Assembled result = Assemble(text, 1);
    ASSERT_TRUE(result.ok()) << (result.lines.empty() ? "" : result.lines[0]);
    // In text order these are p_counter, p_buffer, p_buffer+32768 and the p_counter store. The
    // eight out0 and out1 references are not among them. ASSERT guards the index used next.
    ASSERT_EQ(result.image->GetRelocations().size(), 4u);
    EXPECT_EQ(result.image->GetRelocations()[2].addend, 32768);
    ASSERT_NE(result.Var("out1"), nullptr);
    EXPECT_EQ(result.Var("out1")->GetRelocationCount(), 4);
    // The fourth reference is "fstp out1[3]"; an index counts 4-byte floats, so 3 becomes a byte
    // offset of 12.
    EXPECT_EQ(result.Var("out1")->GetRelocation(3)->addend, 12);
}

// Each text breaks a limit of the language: stack registers end at st(7), comparison predicates at
// 7 and shift counts at 255, mnemonics are lower case, and a 64-bit register needs a form that
// takes it. That last rule is why "sub rax, 1" fails although "cmp rax, 7" assembles.
TEST(AsmInstructions, Rejections) {
    const char* texts[] = {
        "inc rax;",
        "fadd st(8);",
        "fadd st(1), st(2);",
        "xor rax, rax;",
        "shl eax, 256;",
        "cmppd xmm0, xmm1, 8;",
        "ret eax;",
        "jmp rax;",
        "float x; fcomi x;",
        "float x; fxch x;",
        "float x; faddp x;",
        "MOV eax, 1;",
        "movx eax, 1;",
        "sub rax, 1;",
        "test rax, rax;",
        "mov eax, rbx;",
        "movaps xmm0, eax;",
        "fld st(0), st(1);",
        "push;",
        "movzx eax, 1;",
    };
    // Only failure is checked, not its message, so a new text should be wrong in just one respect.
    // Architecture 2 matters for the wide registers: a 32-bit image reads rax in mov and cmp as a
    // 32-bit operand.
    for (const char* text : texts)
        EXPECT_FALSE(Assemble(text, 2).ok()) << text;
}

// A relative branch stores a distance from its own end, so a name whose address is supplied from
// outside cannot go in that field, with or without an offset on either side. The diagnostic must
// quote only the offending statement: the "ret;" before "jmp sine+4;" is left out.
TEST(AsmInstructions, RelativeBranchesRefuseExternalNames) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"call sine;", "ASM Code Error near: call sine;\r\n"},
        {"ret; jmp sine+4;", "ASM Code Error near: jmp sine+4;\r\n"},
        {"__const p; jz p;", "ASM Code Error near: jz p;\r\n"},
        {"__const p; jnle 8+p;", "ASM Code Error near: jnle 8+p;\r\n"},
    };
    for (const auto& c : cases) {
        Assembled result = Assemble(c.text, 1);
        EXPECT_FALSE(result.ok()) << c.text;
        // Exactly one diagnostic is expected, and the check must stop the test before lines[0] is
        // read from an empty list.
        ASSERT_EQ(result.lines.size(), 1u) << c.text;
        EXPECT_EQ(result.lines[0], c.line);
    }
    // Numbers stay relative distances; the other named immediates stay relocations.
    EXPECT_TRUE(Assemble("call 16; jz -5;", 1).ok());
    // These fields hold an absolute 32-bit value, so the same p that a branch refuses is accepted
    // here.
    EXPECT_TRUE(Assemble("__const p; push p; sub eax, p; test eax, p; xor eax, p; mov eax, p;", 1).ok());
}

// Unlike mov and cmp, which have a separate form list for 32-bit syntax, these statements have no
// narrower reading of rax to fall back on. An image for both architectures refuses them too, since
// its 32-bit half cannot hold them.
TEST(AsmInstructions, WidePrefixOnlyIn64BitImages) {
    const char* texts[] = {"movsxd rax, ecx;", "movzx rax, 5;", "xchg rax, rbx;", "float x; xchg x, rax;"};
    for (const char* text : texts) {
        EXPECT_TRUE(Assemble(text, 2).ok()) << text;
        for (int architecture : {1, 3}) {
            Assembled result = Assemble(text, architecture);
            EXPECT_FALSE(result.ok()) << text << " arch " << architecture;
            // Holds for architecture 3 as well: a statement that fails in an image for both is
            // reported once.
            ASSERT_EQ(result.lines.size(), 1u);
            // rfind with position 0 can match only at the start of the string, so this is a prefix
            // test; a miss gives npos.
            EXPECT_EQ(result.lines[0].rfind("ASM Code Error near: ", 0), 0u);
        }
    }
    // A suppressed 64-bit section of a both-image emits nothing and fails nothing.
    EXPECT_TRUE(Assemble("x86_64; movsxd rax, ecx; x86; ret;", 3).ok());
}

// ---- Coverage -------------------------------------------------------------------------

struct FormList {
    // Order matters, as it is the order in which the forms are tried. An entry "|" is no form: it
    // parts the 64-bit syntax list from the 32-bit one.
    std::vector<std::string> forms;
    std::vector<std::string> mnemonics;
};

// The rows of the statements' form table, written out independently of the table.
std::vector<FormList> ExpectedFormLists() {
    // Aliases such as cmovb, cmovnae and cmovc are listed one by one, because each is looked up by
    // its own name. The order of mnemonics within a row is free; the order of forms is not.
    return {
        {{"ops_xmm_xmmm"},
         {"addpd", "addps", "andnpd", "andnps", "andpd", "andps", "cmpeqpd", "cmplepd", "cmpltpd", "cmpneqpd",
          "cmpnlepd", "cmpgtpd", "cmpnltpd", "cmpgtepd", "cmpordpd", "cmpunordpd", "cmpeqps", "cmpleps", "cmpltps",
          "cmpneqps", "cmpnleps", "cmpgtps", "cmpnltps", "cmpgteps", "cmpordps", "cmpunordps", "comid", "comis",
          "cvtdq2pd", "cvtdq2ps", "cvtpd2dq", "cvtpd2ps", "cvtps2dq", "cvtps2pd", "cvttpd2dq", "cvttps2dq",
          "cvtsd2ss", "cvtss2sd", "divpd", "divps", "maxpd", "maxps", "minpd", "minps", "mulpd", "mulps", "orpd",
          "orps", "paddd", "pand", "pandn", "pcmpeqd", "pcmpgtd", "pmuludq", "por", "psubd", "pxor", "rcpps",
          "sqrtpd", "sqrtps", "subpd", "subps", "ucomid", "ucomis", "unpckhps", "unpcklps", "xorpd", "xorps"}},
        {{"ops_r32_rm32"},
         {"cmovo", "cmovno", "cmovb", "cmovnae", "cmovc", "cmovae", "cmovnb", "cmovnc", "cmove", "cmovz", "cmovne",
          "cmovnz", "cmovna", "cmovbe", "cmova", "cmovnbe", "cmovs", "cmovns", "cmovp", "cmovpe", "cmovpo", "cmovnp",
          "cmovl", "cmovnge", "cmovnl", "cmovge", "cmovle", "cmovng", "cmovg", "cmovnle"}},
        {{"ops_label", "ops_imm"},
         {"ja", "jae", "jb", "jbe", "jc", "je", "jg", "jge", "jl", "jle", "jna", "jnae", "jnb", "jnbe", "jnc", "jne",
          "jng", "jnge", "jnl", "jnle", "jno", "jnp", "jns", "jnz", "jo", "jp", "js", "jz"}},
        {{"ops_none"},
         {"cdq", "f2xm1", "fcos", "fld1", "fldl2e", "fldl2t", "fldlg2", "fldln2", "fldpi", "fldz", "fprem", "fprem1",
          "fptan", "frndint", "fscale", "fsin", "fsincos", "fsqrt", "fxtract", "fyl2x", "fyl2xp1", "rdtsc", "ret"}},
        {{"ops_none", "ops_sti", "ops_st0_sti", "ops_sti_st0", "ops_m"},
         {"fadd", "dfadd", "fdiv", "dfdiv", "fdivr", "dfdivr", "fmul", "dfmul", "fsub", "dfsub", "fsubr", "dfsubr"}},
        {{"ops_none", "ops_sti_st0"},
         {"faddp", "dfaddp", "fdivp", "dfdivp", "fdivrp", "dfdivrp", "fmulp", "dfmulp", "fsubp", "dfsubp", "fsubrp",
          "dfsubrp"}},
        {{"ops_m"}, {"fiadd", "fidiv", "fidivr", "fild", "fist", "fistp", "fisttp", "fimul", "fisub", "fisubr"}},
        {{"ops_sti", "ops_m"}, {"fld", "dfld", "fst", "dfst", "fstp", "dfstp"}},
        {{"ops_rm32_imm", "ops_r32_rm32", "ops_rm32_r32"}, {"add", "and", "or", "sub", "xor"}},
        {{"ops_xmm_xmmm", "ops_xmmm_xmm"}, {"movapd", "movaps", "movupd", "movups", "movss"}},
        {{"ops_r32_xmmm"}, {"cvtss2si", "cvttss2si", "cvtsd2si", "cvttsd2si"}},
        {{"ops_rm32"}, {"dec", "idiv", "inc", "mul"}},
        {{"ops_sti", "ops_st0_sti"}, {"fcomi", "fcomip", "fucomi", "fucomip"}},
        {{"ops_xmm_m", "ops_m_xmm"}, {"movhpd", "movhps", "movlpd", "movlps"}},
        {{"ops_rm32_imm8", "ops_rm32_cl"}, {"sal", "sar", "shl", "shr"}},
        {{"ops_xmm_xmmm", "ops_xmm_imm8"}, {"pslld", "psrad", "psrld"}},
        {{"ops_xmm_xmmm_pred"}, {"cmppd", "cmpps"}},
        {{"ops_xmm_rm32"}, {"cvtsi2ss", "cvtsi2sd"}},
        {{"ops_xmm_xmm"}, {"movhlps", "movlhps"}},
        {{"ops_xmm_xmmm_imm8"}, {"shufpd", "shufps"}},
        {{"ops_label", "ops_imm", "ops_rm"}, {"call"}},
        {{"ops_label", "ops_imm", "ops_rm32"}, {"jmp"}},
        {{"ops_none", "ops_sti"}, {"fxch"}},
        {{"ops_rm32", "ops_r32_imm", "ops_r32_rm32", "ops_r32_rm32_imm"}, {"imul"}},
        {{"ops_xmm_rm32", "ops_rm32_xmm"}, {"movd"}},
        {{"ops_xmm_xmmm", "ops_m_xmm"}, {"movsd"}},
        {{"ops_r64_rm32"}, {"movsxd"}},
        {{"ops_rm64_imm"}, {"movzx"}},
        {{"ops_rm"}, {"pop"}},
        {{"ops_imm", "ops_rm"}, {"push"}},
        {{"ops_rm32_imm", "ops_rm32_r32"}, {"test"}},
        {{"ops_r32_rm32", "ops_rm32_r32", "ops_r64_rm64", "ops_rm64_r64"}, {"xchg"}},
        // "cmp" and "mov": 64-bit syntax list, then 32-bit syntax list after "|".
        {{"ops_rm32_imm", "ops_r32_rm32", "ops_rm32_r32", "ops_rm64_imm", "ops_r64_rm64", "ops_rm64_r64", "|",
          "ops_rm_imm", "ops_r_rm", "ops_rm_r"},
         {"cmp"}},
        {{"ops_cl_rm32", "ops_rm32_cl", "ops_rm32_imm", "ops_r32_rm32", "ops_rm32_r32", "ops_r64_imm64",
          "ops_r64_rm64", "ops_rm64_r64", "|", "ops_cl_rm32", "ops_rm32_cl", "ops_rm_imm", "ops_r_rm", "ops_rm_r"},
         {"mov"}},
    };
}

// Reads a mnemonic's forms back from the instruction table, in the order FindMnemonicRows yields
// its rows, and writes them the way FormList does. Without splitBySyntax the rows meant for 32-bit
// syntax alone are left out, so a mnemonic that gains such rows needs a "|" in its expected list
// to have them compared.
std::vector<std::string> TableForms(const std::string& mnemonic, bool splitBySyntax) {
    std::vector<std::string> x64;
    std::vector<std::string> x32;
    const auto rows = AsmInstructionRows();
    for (std::uint16_t index : FindMnemonicRows(mnemonic)) {
        const AsmInstructionRow& row = rows[index];
        std::string form(AsmFormName(row.form));
        // Both tests work by exclusion, so a row tied to neither syntax alone lands in both lists.
        if (row.syntax != AsmSyntax::X32)
            x64.push_back(form);
        if (row.syntax != AsmSyntax::X64)
            x32.push_back(form);
    }
    if (!splitBySyntax)
        return x64;
    // For cmp this gives six 64-bit forms, the bar and three 32-bit forms, ten strings in all.
    x64.push_back("|");
    x64.insert(x64.end(), x32.begin(), x32.end());
    return x64;
}

// Compares in both directions: first each expected mnemonic's forms against the table, then the
// table's full set of names against the expected one. The second step catches a mnemonic that was
// added to the table only.
TEST(AsmInstructions, MnemonicSetAndFormListsMatchTheLanguage) {
    std::set<std::string> expected;
    for (const auto& list : ExpectedFormLists()) {
        // The expected list itself decides whether the table is read split, so the two sides have
        // the same shape.
        bool split = std::find(list.forms.begin(), list.forms.end(), "|") != list.forms.end();
        for (const auto& mnemonic : list.mnemonics) {
            expected.insert(mnemonic);
            EXPECT_EQ(TableForms(mnemonic, split), list.forms) << mnemonic;
        }
    }
    // The set drops duplicates, so a mnemonic listed under two rows by mistake would bring the
    // count below 244.
    EXPECT_EQ(expected.size(), 244u);

    std::set<std::string> inTable;
    for (const auto& row : AsmInstructionRows()) {
        std::string names(row.mnemonics);
        std::size_t start = 0;
        // The bound is inclusive because the last name ends at names.size() and not at a blank.
        // For "jb jc", start goes 0, 3, 6: the second search finds no blank, takes 5 as the end,
        // and 6 then stops the loop. A doubled or trailing blank would insert an empty name and
        // fail the comparison below.
        while (start <= names.size()) {
            std::size_t blank = names.find(' ', start);
            if (blank == std::string::npos)
                blank = names.size();
            inTable.insert(names.substr(start, blank - start));
            start = blank + 1;
        }
    }
    EXPECT_EQ(inTable, expected);
}

}  // namespace
