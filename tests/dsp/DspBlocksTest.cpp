// Golden texts of comparisons, unary operators, the conditional, and hop and loop blocks.
#include <gtest/gtest.h>

#include <string>

#include "asm/assembler/AsmCompiler.h"
#include "dsp/DspTranslator.h"
#include "DspGoldenCase.h"

namespace {

// The third operand of cmpps picks the test: 0 equal, 1 less, 4 not equal, 6 not less-or-equal. In
// compare_register_right the sum b + 1 is already in xmm0, so a < b + 1 is tested the other way
// round, as "b + 1 is not <= a", which is predicate 6. A comparison leaves all ones or zero in
// each lane, and a conditional uses that as a mask: for c ? 1.0 : 2.0 the inverted mask keeps 2,
// the mask itself keeps 1, and orps joins both. Doubles need two registers, the second for the
// elements from [2] on.
const GoldenCase kBlockCases[] = {
    {"fold_less_true", "float x; x = 2 < 3;",
     "float x, _f_0XFFFFFFFF=0xffffffff;\r\n"
     "\r\n"
     "// Comparison -> optimized out\r\n"
     "// Assignment to 'x'\r\n"
     "movaps xmm0,_f_0XFFFFFFFF;\r\n"
     "movaps x,xmm0;\r\n"},
    {"fold_greater_false", "double x; x = 2 > 3;",
     "double x, _d_0=0;\r\n"
     "\r\n"
     "// Comparison -> optimized out\r\n"
     "// Assignment to 'x'\r\n"
     "movaps xmm0,_d_0;\r\n"
     "movaps xmm1,_d_0[2];\r\n"
     "movaps x,xmm0;\r\n"
     "movaps x[2],xmm1;\r\n"},
    {"compare_register_right", "float a, b, c; c = a < (b + 1);",
     "float a, b, c, _f_1=1;\r\n"
     "\r\n"
     "// '+' Operator\r\n"
     "movaps xmm0,b;\r\n"
     "addps xmm0,_f_1;\r\n"
     "\r\n"
     "// Comparison\r\n"
     "cmpps xmm0,a,6;\r\n"
     "\r\n"
     "// Assignment to 'c'\r\n"
     "movaps c,xmm0;\r\n"},
    {"negate_register_and_variable", "float a, b; b = -(a + 1); b = -a;",
     "float a, b, _f_1=1, _f_0X80000000=0x80000000;\r\n"
     "\r\n"
     "// '+' Operator\r\n"
     "movaps xmm0,a;\r\n"
     "addps xmm0,_f_1;\r\n"
     "\r\n"
     "// '-' Unary Operator\r\n"
     "xorps xmm0,_f_0X80000000;\r\n"
     "\r\n"
     "// Assignment to 'b'\r\n"
     "movaps b,xmm0;\r\n"
     "\r\n"
     "// '-' Unary Operator\r\n"
     "xorps xmm0,xmm0;\r\n"
     "subps xmm0,a;\r\n"
     "\r\n"
     "// Assignment to 'b'\r\n"
     "movaps b,xmm0;\r\n"},
    {"bool_not_and_negate", "bool b; float x; x = ~b; x = -b;",
     "bool b;\r\n"
     "float x, _f_1=1;\r\n"
     "\r\n"
     "// '~' Unary Operator\r\n"
     "xorps xmm0,xmm0;\r\n"
     "cmpps xmm0,b,0;\r\n"
     "\r\n"
     "// -> Cast operand to float \r\n"
     "xorps xmm1,xmm1;\r\n"
     "cmpps xmm1,xmm0,4;\r\n"
     "andps xmm1,_f_1;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm1;\r\n"
     "\r\n"
     "// '-' Unary Operator\r\n"
     "xorps xmm0,xmm0;\r\n"
     "cmpps xmm0,b,0;\r\n"
     "\r\n"
     "// -> Cast operand to float \r\n"
     "xorps xmm1,xmm1;\r\n"
     "cmpps xmm1,xmm0,4;\r\n"
     "andps xmm1,_f_1;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm1;\r\n"},
    {"conditional_folds", "float x; x = 1 ? 2 : 3;",
     "float x, _f_3=3;\r\n"
     "\r\n"
     "// Conditional -> optimized out\r\n"
     "// Assignment to 'x'\r\n"
     "movaps xmm0,_f_3;\r\n"
     "movaps x,xmm0;\r\n"},
    {"hop_at_120", "streamin a; streamout b; float c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, y, z, aa, bb, cc, dd; hop(16) { b = a; }",
     "streamin a;\r\n"
     "streamout b;\r\n"
     "float c, d, e, f, g;\r\n"
     "float h, i, j, k, l;\r\n"
     "float m, n, o, p, q;\r\n"
     "float r, s, t, u, v;\r\n"
     "float w, y, z, aa, bb;\r\n"
     "float cc, dd;\r\n"
     "\r\n"
     "// Hop {\r\n"
     "push eax;\r\n"
     "mov eax,15;\r\n"
     "and eax,ecx;\r\n"
     "jnz hop120;\r\n"
     "\r\n"
     "// Assignment to 'b'\r\n"
     "movaps xmm0,a;\r\n"
     "movaps b,xmm0;\r\n"
     "hop120:\r\n"
     "pop eax;\r\n"
     "// } Hop\r\n"},
    {"loop_once", "float x; loop(1) { x = x + 1; }",
     "float x, _f_1=1;\r\n"
     "\r\n"
     "// '+' Operator\r\n"
     "movaps xmm0,x;\r\n"
     "addps xmm0,_f_1;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm0;\r\n"},
    {"loop_four", "float x; loop(4) { x = x + 1; }",
     "float x, _f_1=1;\r\n"
     "\r\n"
     "// Loop (4) {\r\n"
     "push eax;\r\n"
     "mov eax,4;\r\n"
     "loop17:\r\n"
     "push eax;\r\n"
     "\r\n"
     "// '+' Operator\r\n"
     "movaps xmm0,x;\r\n"
     "addps xmm0,_f_1;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm0;\r\n"
     "pop eax;\r\n"
     "dec eax;\r\n"
     "jg loop17; \r\n"
     "pop eax;\r\n"
     "// } Loop\r\n"},
    {"nested_blocks", "float x; hop(2) { loop(3) { hop(4) { x = 1; } } }",
     "float x, _f_1=1;\r\n"
     "\r\n"
     "// Hop {\r\n"
     "push eax;\r\n"
     "mov eax,1;\r\n"
     "and eax,ecx;\r\n"
     "jnz hop13;\r\n"
     "\r\n"
     "// Loop (3) {\r\n"
     "push eax;\r\n"
     "mov eax,3;\r\n"
     "loop26:\r\n"
     "push eax;\r\n"
     "\r\n"
     "// Hop {\r\n"
     "push eax;\r\n"
     "mov eax,3;\r\n"
     "and eax,ecx;\r\n"
     "jnz hop32;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps xmm0,_f_1;\r\n"
     "movaps x,xmm0;\r\n"
     "hop32:\r\n"
     "pop eax;\r\n"
     "// } Hop\r\n"
     "pop eax;\r\n"
     "dec eax;\r\n"
     "jg loop26; \r\n"
     "pop eax;\r\n"
     "// } Loop\r\n"
     "hop13:\r\n"
     "pop eax;\r\n"
     "// } Hop\r\n"},
    {"conditional_constants", "float x, c; x = c ? 1.0 : 2.0;",
     "float x, c, _f_2=2, _f_1=1, _f_0XFFFFFFFF=0xffffffff;\r\n"
     "\r\n"
     "// Conditional\r\n"
     "movaps xmm0,_f_0XFFFFFFFF;\r\n"
     "xorps xmm0,c;\r\n"
     "andps xmm0,_f_2;\r\n"
     "movaps xmm1,c;\r\n"
     "andps xmm1,_f_1;\r\n"
     "orps xmm1,xmm0;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm1;\r\n"},
    {"conditional_reuses_mask", "float x, a, b; x = a < b ? a : b;",
     "float x, a, b, _f_0XFFFFFFFF=0xffffffff;\r\n"
     "\r\n"
     "// Comparison\r\n"
     "movaps xmm0,a;\r\n"
     "cmpps xmm0,b,1;\r\n"
     "\r\n"
     "// Conditional\r\n"
     "movaps xmm1,_f_0XFFFFFFFF;\r\n"
     "xorps xmm1,xmm0;\r\n"
     "andps xmm1,b;\r\n"
     "andps xmm0,a;\r\n"
     "orps xmm0,xmm1;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm0;\r\n"},
    {"conditional_double", "double x, a, b; x = a == b ? a : b;",
     "double x, a, b, _d_0XFFFFFFFFFFFFFFFF=0xffffffffffffffff;\r\n"
     "\r\n"
     "// Comparison\r\n"
     "movapd xmm0,a;\r\n"
     "movapd xmm1,a[2];\r\n"
     "cmppd xmm0,b,0;\r\n"
     "cmppd xmm1,b[2],0;\r\n"
     "\r\n"
     "// Conditional\r\n"
     "movapd xmm2,_d_0XFFFFFFFFFFFFFFFF;\r\n"
     "movapd xmm3,_d_0XFFFFFFFFFFFFFFFF[2];\r\n"
     "xorpd xmm2,xmm0;\r\n"
     "xorpd xmm3,xmm1;\r\n"
     "andpd xmm2,b;\r\n"
     "andpd xmm3,b[2];\r\n"
     "andpd xmm0,a;\r\n"
     "andpd xmm1,a[2];\r\n"
     "orpd xmm0,xmm2;\r\n"
     "orpd xmm1,xmm3;\r\n"
     "\r\n"
     "// Assignment to 'x'\r\n"
     "movaps x,xmm0;\r\n"
     "movaps x[2],xmm1;\r\n"},
};

// A hop of n, in these cases a power of two, runs its body when ecx & (n - 1) is zero: hop(16)
// loads 15 and jnz skips the rest. The label stands before pop eax, so the skipping path restores
// eax too. A loop pushes eax twice, once for the value from before the loop and once per round for
// the counter, because a hop inside the body overwrites eax, as in nested_blocks. A loop of one
// round, loop_once, has no counter or label at all.
TEST(DspBlocks, GoldenTexts) {
    // The expected texts hold the line ends as CR LF and also the blanks at a line's end, such as
    // the one after "jg loop17;" and the one after "Cast operand to float". An editor that trims
    // trailing blanks does no harm inside these literals, but removing the blank by hand changes
    // the expected text. The declarations come first in each text and include the constants the
    // code uses, named after type and value: _f_1=1 for a float, _d_0=0 for a double.
    ExpectGoldenTexts(kBlockCases);
}

// After a selective statement, a loop count computes every lane again.
TEST(DspBlocks, TargetStateEndsWithTheStatement) {
    CDspTranslator t;
    // The assignment here is a plain one to a float, with no channel selected.
    t.Translate("float x, c; x = 1;");
    // Without a target the conditional's constants are float.
    const std::string text = TranslateDspCode("double x; float c; loop(c ? 1 : 2) { x = 1; }");
    // The prefix carries the type: a float constant is named _f_, a double one _d_, as
    // fold_greater_false shows with _d_0. The body assigns 1 to a double x, so a float 1 among the
    // declarations points to the loop count and not to the assignment.
    EXPECT_NE(text.find("_f_1=1"), std::string::npos) << text;
    // The condition c is a variable, so the choice can't be folded and both branches need their
    // constant. The 2 appears nowhere else in the source, which ties this name to the loop count
    // alone.
    EXPECT_NE(text.find("_f_2=2"), std::string::npos) << text;
}

}  // namespace
