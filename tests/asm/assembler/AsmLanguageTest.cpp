// The assembler language: what it accepts, declarations, sections, labels, stages,
// error lines and concurrent assemblies.
#include "AsmTestSupport.h"

#include "asm/image/VarArray.h"
#include "asm/image/VarMemRef.h"
#include "asm/image/VarScalar.h"
#include "asm/language/NameTables.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <thread>

namespace {

using namespace asmtest;

// Feeds short assembler texts through Assemble and compares the outcome with written-out
// expectations: whether the text was accepted, the bytes placed in a stage buffer, the error line,
// and the variables, pins and relocations recorded in the image. Many tests walk a table of cases
// in a loop and print the text of a failing case. The byte strings are exact, so a change of
// encoding fails here even if the new instruction would do the same. The tests share no fixture
// data, but the locale is process-wide and has to be put back after use. The last test runs
// assemblies on several threads and compares them with serial runs made afterwards.
struct AcceptCase {
    const char* text;
    int architecture;
    bool accepted;
};

// Uses EXPECT and not ASSERT, so one wrong case does not hide those after it. Since a single
// failure message serves the entire table, it prints the architecture and the text to identify the
// case.
void CheckAcceptance(const std::vector<AcceptCase>& cases) {
    for (const auto& c : cases) {
        Assembled result = Assemble(c.text, c.architecture);
        EXPECT_EQ(result.ok(), c.accepted) << "arch " << c.architecture << ": " << c.text;
    }
}

TEST(AsmLanguage, AcceptsAndRejectsTheLanguage) {
    // The number is the architecture handed to Assemble. Without a section directive, 1 takes the
    // 32-bit syntax and 2 the 64-bit one, which is why some texts appear twice with opposite
    // results. Neighbouring cases often sit on both sides of a limit: 3000000000 is above
    // 2147483647, so it is refused for eax but accepted for rax, and -2147483648 is accepted where
    // -2147483649 is not. When a rule changes, both sides of its pair need to be looked at.
    CheckAcceptance({
        // Empty texts and comments.
        {"", 2, true},
        {"  \t\r\n// only a comment\r\n/* and a block */ ", 2, true},
        // The compatibility directive only at the head, repeatable there.
        {"#COMPATIBILITY_3_0_8 # COMPATIBILITY_3_0_8 ret;", 2, true},
        {"float x; #COMPATIBILITY_3_0_8", 2, false},
        {"ret; #COMPATIBILITY_3_0_8", 2, false},
        {"x86; #COMPATIBILITY_3_0_8", 2, false},
        // Upper-case register names are identifiers.
        {"mov EAX, 1;", 2, true},
        {"pxor XMM0, xmm1;", 2, false},
        {"inc EAX;", 2, true},
        {"shl eax, CL;", 2, false},
        // Words that begin with a mnemonic or register name.
        {"movx eax, 1;", 2, false},
        {"mov eaxy, 1;", 2, true},
        {"ret2;", 2, false},
        {"mov_ eax, 1;", 2, false},
        // Wide immediates: 64-bit only.
        {"mov rax, 0x123456789;", 2, true},
        {"mov rax, 0x123456789abcdef0;", 2, true},
        {"mov eax, 0x123456789;", 2, false},
        {"mov eax, 3000000000;", 2, false},
        {"mov rax, 3000000000;", 2, true},
        {"mov rax, -9223372036854775808;", 2, true},
        {"mov rax, 9223372036854775808;", 2, false},
        // Displacements after another term carry their sign on the digits.
        {"mov eax, [ebx+ 8];", 2, false},
        {"mov eax, [ebx+0x8];", 2, false},
        {"mov eax, [ebx+8];", 2, true},
        {"mov eax, [ebx-8];", 2, true},
        {"mov eax, [8 + ebx];", 2, true},
        {"mov eax, [0x8 \r\n +\t ebx];", 2, true},
        // External names in brackets: 32-bit syntax only, in any order.
        {"mov eax, [ebx+sine];", 2, false},
        {"mov eax, [ebx+sine];", 1, true},
        {"mov eax, [sine+ebx];", 1, true},
        {"mov eax, [ebx+sine+4];", 1, true},
        {"mov eax, [4+sine+ebx];", 1, true},
        {"mov eax, [sine-4+ebx*2+ecx];", 1, true},
        {"mov eax, [sine+ebx+ecx+edx];", 1, false},
        {"mov eax, [sine+ebx*2+ecx-4];", 1, true},
        {"mov eax,[16+sine];", 1, true},
        {"mov eax,[16+sine];", 2, false},
        // rsp never, esp only as the base.
        {"mov eax, [rsp];", 2, false},
        {"mov eax, [esp];", 2, true},
        {"mov eax, [esp+8];", 2, true},
        {"mov eax, [esp*2];", 2, false},
        {"mov eax, [eax+esp];", 2, false},
        {"mov eax, [rax+rcx*8];", 2, true},
        {"mov eax, [8*rcx+rax];", 2, true},
        // A variable index holds one register at most, never a base.
        {"float x[4]; mov eax, x[eax+ebx];", 2, false},
        {"float x[4]; mov eax, x[esp];", 2, false},
        {"float x[4]; mov eax, x[rsp];", 2, false},
        {"float x[4]; mov eax, x[eax];", 2, true},
        {"float x[4]; mov eax, x[eax*4];", 2, true},
        {"float x[4]; mov eax, x[3];", 2, true},
        {"float x[4]; mov eax, x[eax+3];", 2, true},
        {"float x[4]; mov eax, x[3+eax*4];", 2, true},
        {"float x[4]; mov eax, x[3 byte];", 2, true},
        // Declarations: new names only; predefined names outside compatibility mode.
        {"float x; int x;", 2, false},
        {"float PI;", 2, false},
        {"#COMPATIBILITY_3_0_8\r\nfloat PI;", 2, true},
        {"float sine;", 2, false},
        {"#COMPATIBILITY_3_0_8\r\nfloat sine; movaps xmm0, sine;", 2, true},
        {"float x; float xy; float sinex; float PIE;", 2, true},
        {"float eax;", 2, false},
        {"float st;", 2, true},
        // Stage digits.
        {"stage0; stage 1; stage3;", 2, true},
        {"stage4;", 2, false},
        // rand: arrays of float, double and int only.
        {"float a[4] = rand(); double b[4] = rand(2); int c[4] = rand(1, 5);", 2, true},
        {"float s = rand(1);", 2, false},
        {"bool b[4] = rand();", 2, false},
        {"float a[4] = rand(1, 2, 3);", 2, false},
        // Brace initialisers: one value or exactly four.
        {"float a = 1; float b = {1, 2, 3, 4};", 2, true},
        {"float a = {1, 2};", 2, false},
        {"float a = {1, 2, 3};", 2, false},
        {"float a[0];", 2, false},
        {"float a[-5];", 2, false},
        {"float a[+5];", 2, true},
        {"float b[0x80000000];", 2, false},
        {"shl eax, -1;", 2, false},
        {"mov eax, -2147483648; mov eax, -2147483649;", 2, false},
        {"mov eax, -2147483648; mov eax, 2147483647;", 2, true},
        // xmm registers are one lexeme with a digit 0..7.
        {"pxor xmm8, xmm1;", 2, false},
        {"movaps xmm8, xmm1;", 2, true},
        {"movaps xmm 0, xmm1;", 2, false},
        // Instruction statements.
        {"ADD eax, 1;", 2, false},
        {"addx eax, 1;", 2, false},
        {"cmppd xmm0, xmm1, 7;", 2, true},
        {"cmppd xmm0, xmm1, 8;", 2, false},
        {"cmpps xmm0, xmm1, 0x3;", 2, true},
        {"ret eax;", 2, false},
        {"cdq 1;", 2, false},
        {"rdtsc eax;", 2, false},
        {"call rax; push rax; pop rax;", 2, true},
        {"jmp rax;", 2, false},
        {"jmp eax;", 2, true},
        {"fadd st(1), st(2);", 2, false},
        {"fadd st(8);", 2, false},
        {"faddp st(0), st(1);", 2, false},
        {"float x; faddp x;", 2, false},
        {"float x; fcomi x;", 2, false},
        {"float x; fxch x;", 2, false},
        {"inc rax;", 2, false},
        {"xor rax, rax;", 2, false},
        {"shl eax, 256;", 2, false},
        // Statements may share lines and span lines; labels end with ":".
        {"mov\r\neax\r\n,\r\n1\r\n;ret;l: add:", 2, true},
        {"mov eax, 1", 2, false},
    });
}

TEST(AsmLanguage, SkipperTable) {
    struct Case {
        const char* text;
        bool accepted;
        const char* code;
    };
    const Case cases[] = {
        {" \t\r\n\v\fret;", true, "C3"},
        {"ret;// to CR LF\r\nret;", true, "C3 C3"},
        {"ret;// to CR\rret;", true, "C3 C3"},
        {"ret;// to LF\nret;", true, "C3 C3"},
        {"ret;// to the end", true, "C3"},
        {"ret; /* a /* b */ ret;", true, "C3 C3"},
        {"ret; /* a /* b */ ret; */", false, ""},
        {"ret; /* unterminated", false, ""},
        {"ret /* inside */ ;", true, "C3"},
        {"mov eax,/**/1;", true, "C7 C0 01 00 00 00"},
    };
    for (const auto& c : cases) {
        Assembled result = Assemble(c.text);
        EXPECT_EQ(result.ok(), c.accepted) << c.text;
        // Checked for rejected texts too, where the expected string is empty: the ret before an
        // unterminated comment must leave no code behind.
        EXPECT_EQ(result.Code(), c.code) << c.text;
    }
}

TEST(AsmLanguage, NameTablesKeepTheirOrder) {
    // Copied into a vector so that one comparison covers order, length and spelling. A name added,
    // dropped or moved in the table fails the test, even if lookups by name would still work.
    const std::vector<std::string_view> constants(PredefinedConstantNames.begin(), PredefinedConstantNames.end());
    EXPECT_EQ(constants, (std::vector<std::string_view>{
                             "TK_CHANNEL_GATE_OFFSET", "TK_CHANNEL_TRIGGER_OFFSET", "TK_SAMPLE_POS_OFFSET",
                             "TK_FRAME_POS_OFFSET", "TK_CHANNEL_MASK_OFFSET", "TK_CHANNEL_GLOBAL_ID_OFFSET",
                             "TK_IS_POLY_PROCESS", "PI", "DPI", "E", "DE", "SQRT2", "DSQRT2"}));
    const std::vector<std::string_view> waves(WaveTableNames.begin(), WaveTableNames.end());
    EXPECT_EQ(waves, (std::vector<std::string_view>{"sine", "dsine", "cosine", "dcosine", "sawtooth", "dsawtooth",
                                                    "triangle", "dtriangle"}));
}

TEST(AsmLanguage, SyntaxErrorWritesOneLineWithTheRestOfTheText) {
    Assembled result = Assemble("mov eax, 1;\r\nret;\r\nmov eax, rax; // tail\r\n");
    EXPECT_FALSE(result.ok());
    // ASSERT, because the next check reads lines[0], which does not exist when nothing was
    // reported.
    ASSERT_EQ(result.lines.size(), 1u);
    // The reported rest starts straight after the last accepted statement, so it opens with the CR
    // LF that followed "ret;". It keeps the trailing comment and its line end, and the message
    // adds a CR LF of its own, hence two at the end.
    EXPECT_EQ(result.lines[0], "ASM Code Error near: \r\nmov eax, rax; // tail\r\n\r\n");
    // The two valid statements before the error leave no code: a text is assembled as a whole or
    // not at all.
    EXPECT_EQ(result.Stage(1).size(), 0u);
    EXPECT_EQ(result.image->GetVarCount(), 0);

    Assembled empty = Assemble("");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.lines.empty());
}

// ---- Sections ---------------------------------------------------------------------

TEST(AsmLanguage, SectionMatrix) {
    // Two separate questions for each directive and architecture: whether the section puts out
    // code, and which syntax its statements are read in. "x86_64;" under architecture 1 shows why
    // both are needed: the 64-bit syntax applies although no code comes out.
    struct Cell {
        const char* directive;
        int architecture;
        bool assembled;
        bool x64Syntax;
    };
    const Cell cells[] = {
        {"x86_32;", 1, true, false},
        {"x86_32;", 2, false, false},
        {"x86_32;", 3, false, false},
        {"x86_64;", 1, false, true},
        {"x86_64;", 2, true, true},
        {"x86_64;", 3, false, true},
        {"x86;", 1, true, false},
        {"x86;", 2, true, true},
        {"x86;", 3, true, false},
        {"x86_32_64;", 2, true, true},
        {"x86_64_32;", 1, true, false},
        {"", 3, true, false},
    };
    for (const auto& cell : cells) {
        SCOPED_TRACE(std::string(cell.directive) + " arch " + std::to_string(cell.architecture));
        // With the empty directive this is the bare statement, which shows the default section of
        // architecture 3.
        Assembled cmp = Assemble(std::string(cell.directive) + "cmp rax,rbx;", cell.architecture);
        // The text is accepted in both syntaxes, so only the bytes tell them apart: the 64-bit
        // form carries the 48 prefix for 64-bit operands, the 32-bit form is the same instruction
        // without it.
        ASSERT_TRUE(cmp.ok());
        std::string expected = !cell.assembled ? "" : cell.x64Syntax ? "48 3B C3"
                                                                     : "3B C3";
        EXPECT_EQ(cmp.Code(), expected);

        Assembled external = Assemble(std::string(cell.directive) + "mov eax,[16+sine];", cell.architecture);
        // A suppressed section has no bytes to show its syntax, so acceptance is used instead: an
        // external name inside brackets is valid in the 32-bit syntax only.
        EXPECT_EQ(external.ok(), !cell.x64Syntax);

        // A syntax error in a suppressed section still fails the text.
        EXPECT_FALSE(Assemble(std::string(cell.directive) + "mov eax, ;", cell.architecture).ok());
    }
}

TEST(AsmLanguage, SuppressedSectionsStillDeclare) {
    Assembled result = Assemble("x86_32; streamin a; float v = 2; mov eax, 1; here: x86; mov v, eax;", 2);
    ASSERT_TRUE(result.ok());
    // Only the store after "x86;" is left: 89 85 and a four-byte displacement that is still zero,
    // as the variable has no place in the data memory yet. The "mov eax, 1" of the suppressed
    // section would have added bytes in front.
    EXPECT_EQ(result.Code(), "89 85 00 00 00 00");
    ASSERT_EQ(result.image->GetInputs().size(), 1u);
    EXPECT_EQ(result.image->GetInputs()[0].name, "a");
    // The variable is declared in the suppressed section and used outside it, so skipping the
    // declaration along with the code would lose its initial value of 2.
    EXPECT_NE(result.image->FindVar("v"), nullptr);

    // The label of a suppressed section is not defined.
    Assembled jump = Assemble("x86_32; here: x86; jmp here;", 2);
    EXPECT_FALSE(jump.ok());
}

// ---- Labels and stages ---------------------------------------------------------------

TEST(AsmLanguage, LabelsAndStages) {
    struct Case {
        // The text and the buffer index must be read together: stage1 fills buffer 2 and stage2
        // fills buffer 1, while stage0 and stage3 fill the buffers of their own number. Code
        // without a stage directive goes to buffer 1.
        const char* text;
        int buffer;
        const char* code;
    };
    // Jump distances are four bytes, counted from the end of the instruction. "l1: jmp l1;" goes
    // from 5 back to 0, which is -5 or FB FF FF FF; "back: ret; jmp back;" goes from 6 to 0, which
    // is -6 or FA FF FF FF. The text that defines l twice also expects -6, so the first definition
    // counts; the second would give -5. The last case returns to stage1 after stage2 and still
    // finds l at offset 0, so a stage's code and labels carry on where they stopped.
    const Case cases[] = {
        {"l1: jmp l1;", 1, "E9 FB FF FF FF"},
        {"jz l2; l2:", 1, "0F 84 00 00 00 00"},
        {"jmp fwd; ret; fwd: ret;", 1, "E9 01 00 00 00 C3 C3"},
        {"back: ret; jmp back;", 1, "C3 E9 FA FF FF FF"},
        {"call f; ret; ret; ret; ret; ret; ret; ret; ret; ret; ret; f: ret;", 1,
         "E8 0A 00 00 00 C3 C3 C3 C3 C3 C3 C3 C3 C3 C3 C3"},
        {"l: ret; l: jmp l;", 1, "C3 E9 FA FF FF FF"},
        {"stage1; ret;", 2, "C3"},
        {"stage2; ret;", 1, "C3"},
        {"stage0; ret;", 0, "C3"},
        {"stage3; ret;", 3, "C3"},
        {"ret;", 1, "C3"},
        {"stage1; l: stage2; ret; stage1; jmp l;", 2, "E9 FB FF FF FF"},
    };
    for (const auto& c : cases) {
        Assembled result = Assemble(c.text);
        ASSERT_TRUE(result.ok()) << c.text;
        EXPECT_EQ(Hex(result.Stage(c.buffer)), c.code) << c.text;
    }
}

TEST(AsmLanguage, JumpToAnUndefinedLabelIsAnError) {
    // The reported text starts at the label name and not at the mnemonic, unlike a syntax error,
    // which starts behind the last accepted statement. In the second case l exists, but in stage1,
    // and a jump from stage2 cannot reach it: labels belong to one stage.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"jmp nowhere; ret;", "ASM Code Error near: nowhere; ret;\r\n"},
        {"stage1; l: stage2; jz l;", "ASM Code Error near: l;\r\n"},
        {"call missing;", "ASM Code Error near: missing;\r\n"},
    };
    for (const auto& c : cases) {
        Assembled result = Assemble(c.text);
        EXPECT_FALSE(result.ok()) << c.text;
        ASSERT_EQ(result.lines.size(), 1u) << c.text;
        EXPECT_EQ(result.lines[0], c.line);
        // The ret after the bad jump is valid, yet the buffer stays empty.
        EXPECT_TRUE(result.Stage(1).empty());
    }
}

// ---- Declarations -------------------------------------------------------------------

template <typename T>
const T& As(const CVar* var) {
    // The cast gives null for a null pointer as well as for another class, so a missing variable
    // and one of the wrong type both end in the exception, and the callers can use the reference
    // without a check.
    const T* typed = dynamic_cast<const T*>(var);
    if (!typed)
        throw std::runtime_error("variable of another class");
    return *typed;
}

TEST(AsmLanguage, PinsOfEveryKeyword) {
    struct Pin {
        const char* keyword;
        // The connector type does not follow from the variable type: polyin and streamin both make
        // float variables but differ as pins, 5 against 39. The table therefore pins down both
        // values.
        int connectorType;
        VarType type;
        bool output;
    };
    const Pin pins[] = {
        {"polyin", 5, VarTypeFloat, false},
        {"polyintin", 5, VarTypeFloat, false},
        {"monoin", 6, VarTypeFloat, false},
        {"streamin", 39, VarTypeFloat, false},
        {"streamboolin", 44, VarTypeFloat, false},
        {"polyboolin", 25, VarTypeFloat, false},
        {"streamdoublein", 45, VarTypeDouble, false},
        {"polydoublein", 46, VarTypeDouble, false},
        {"monodoublein", 47, VarTypeDouble, false},
        {"polyout", 5, VarTypeFloat, true},
        {"polyintout", 5, VarTypeFloat, true},
        {"monoout", 6, VarTypeFloat, true},
        {"streamout", 39, VarTypeFloat, true},
        {"streamboolout", 44, VarTypeFloat, true},
        {"polyboolout", 25, VarTypeFloat, true},
        {"streamdoubleout", 45, VarTypeDouble, true},
        {"polydoubleout", 46, VarTypeDouble, true},
        {"monodoubleout", 47, VarTypeDouble, true},
        {"memrefin", 35, VarTypeMemRef, false},
        {"memarrayrefin", 36, VarTypeMemArrayRef, false},
    };
    for (const auto& pin : pins) {
        // Two names are declared and the second is examined, which shows that the keyword applies
        // to the whole comma list and that pins keep the order of the text.
        Assembled result = Assemble(std::string(pin.keyword) + " p, q;");
        ASSERT_TRUE(result.ok()) << pin.keyword;
        const auto& list = pin.output ? result.image->GetOutputs() : result.image->GetInputs();
        ASSERT_EQ(list.size(), 2u) << pin.keyword;
        EXPECT_EQ(list[1].name, "q");
        EXPECT_EQ(list[1].connectorType, pin.connectorType) << pin.keyword;
        const CVar* q = result.Var("q");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->GetType(), pin.type) << pin.keyword;
    }

    Assembled arrays = Assemble("streamin s; memin m[16]; floatarrayin f[2]; intarrayin i[3]; memrefin r;");
    ASSERT_TRUE(arrays.ok());
    EXPECT_EQ(As<CVarFloatArray>(arrays.Var("m")).GetCount(), 16);
    // The input index counts pins of every kind in the order of declaration, not per kind: s is 0,
    // m is 1, f is 2, i is 3 and r is 4.
    EXPECT_EQ(As<CVarFloatArray>(arrays.Var("m")).GetInputIndex(), 1);
    EXPECT_EQ(As<CVarFloatArray>(arrays.Var("m")).GetInitKind(), ArrayInitFromInput);
    EXPECT_EQ(As<CVarFloatArray>(arrays.Var("f")).GetCount(), 2);
    EXPECT_EQ(As<CVarFloatArray>(arrays.Var("f")).GetInputIndex(), 2);
    EXPECT_EQ(As<CVarIntArray>(arrays.Var("i")).GetCount(), 3);
    EXPECT_EQ(As<CVarIntArray>(arrays.Var("i")).GetInputIndex(), 3);
    EXPECT_EQ(As<CVarIntArray>(arrays.Var("i")).GetInitKind(), ArrayInitFromInput);
    EXPECT_EQ(As<CVarMemRef>(arrays.Var("r")).GetInputIndex(), 4);
    // The connector types in the same order as the declarations; memin and memrefin share 35
    // although the first makes a float array and the second a memory reference.
    const int types[] = {39, 35, 23, 24, 35};
    for (int pin = 0; pin < 5; ++pin)
        EXPECT_EQ(arrays.image->GetInputs()[static_cast<std::size_t>(pin)].connectorType, types[pin]);
}

// The parameter chooses the locale: true runs the same body with a decimal comma. Number parsing
// that followed the C locale would stop at the point in "0.5" and give 0, which the lane checks
// would show.
class Declarations : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // setlocale returns null and changes nothing if the locale is missing. Without the skip,
        // the test would pass in the classic locale and prove nothing about the comma.
        if (GetParam() && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    }
    // The locale belongs to the process, so it would otherwise carry over into later tests.
    // GoogleTest calls TearDown after a skip as well.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(Declarations, VariableClassesLanesAndInitialisers) {
    Assembled result = Assemble(
        "float f = 1.0; float g = {0.5, -2, 0x3f800000, true};"
        "double d = 0.1; int i = {1, -1, 0x10, false}; bool b = 5; bool c = {0, 3, true, false};"
        "float fa[4]; float fb[2] = 0.25; float fr[3] = rand(); double dr[3] = rand(2); int ir[5] = rand(-3, 7);"
        "bool ba[2] = {1, 0, 1, 0};");
    ASSERT_TRUE(result.ok());

    // A single value fills all four lanes.
    for (float lane : As<CVarFloat>(result.Var("f")).GetLanes())
        EXPECT_EQ(lane, 1.0f);
    const auto& g = As<CVarFloat>(result.Var("g")).GetLanes();
    EXPECT_EQ(g[0], 0.5f);
    EXPECT_EQ(g[1], -2.0f);
    // A hexadecimal number in a float initialiser is taken as the bit pattern: 0x3f800000 is 1.0f,
    // not the integer's value. In the int variable below, 0x10 is plain 16.
    EXPECT_EQ(g[2], 1.0f);
    // "true" sets every bit of the lane, the form of an SSE compare mask. As a float that is a
    // NaN, which is unequal even to itself, so the bits are compared.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(g[3]), 0xFFFFFFFFu);
    EXPECT_EQ(As<CVarDouble>(result.Var("d")).GetLanes()[2], 0.1);
    const auto& i = As<CVarInt>(result.Var("i")).GetLanes();
    EXPECT_EQ(i[1], -1);
    EXPECT_EQ(i[2], 16);
    EXPECT_EQ(i[3], 0);
    // Bools are stored as int lanes holding 0 or -1. Any nonzero value becomes -1, so the 5 is not
    // kept, and in c the lanes 0, 3, true, false become 0, -1, -1, 0.
    for (std::int32_t lane : As<CVarInt>(result.Var("b")).GetLanes())
        EXPECT_EQ(lane, -1);
    const auto& c = As<CVarInt>(result.Var("c")).GetLanes();
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], -1);
    EXPECT_EQ(c[2], -1);
    EXPECT_EQ(c[3], 0);

    const auto& fa = As<CVarFloatArray>(result.Var("fa"));
    EXPECT_EQ(fa.GetCount(), 4);
    EXPECT_EQ(fa.GetInitKind(), ArrayInitZero);
    const auto& fb = As<CVarFloatArray>(result.Var("fb"));
    EXPECT_EQ(fb.GetInitKind(), ArrayInitValues);
    EXPECT_EQ(fb.GetLaneValues()[3], 0.25f);
    // The range of rand depends on its arguments: none gives 0 to 1, one gives 0 to that value,
    // two give low and high. Here that makes 0 to 1, 0 to 2 and -3 to 7.
    const auto& fr = As<CVarFloatArray>(result.Var("fr"));
    EXPECT_EQ(fr.GetInitKind(), ArrayInitRandom);
    EXPECT_EQ(fr.GetLow(), 0.0f);
    EXPECT_EQ(fr.GetHigh(), 1.0f);
    const auto& dr = As<CVarDoubleArray>(result.Var("dr"));
    EXPECT_EQ(dr.GetLow(), 0.0);
    EXPECT_EQ(dr.GetHigh(), 2.0);
    const auto& ir = As<CVarIntArray>(result.Var("ir"));
    EXPECT_EQ(ir.GetLow(), -3);
    EXPECT_EQ(ir.GetHigh(), 7);
    const auto& ba = As<CVarIntArray>(result.Var("ba"));
    // The braces hold the four lanes, not the elements: ba has two elements but four values.
    EXPECT_EQ(ba.GetLaneValues()[0], -1);
    EXPECT_EQ(ba.GetLaneValues()[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, Declarations, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DecimalComma" : "Classic"; });

TEST(AsmLanguage, RepeatedDeclarations) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // A name may be declared again if the declaration means the same. Meaning counts, not
    // spelling: rand(1) equals rand(0, 1). Float values have to be matched by their bits:
    // 0x7fffffff is a NaN, which would never equal itself by value yet is accepted, while 0 and
    // -0.0 are equal by value yet refused, as they differ in the sign bit.
    const Case cases[] = {
        {"float m = 0x7fffffff; float m = 0x7fffffff;", true},
        {"int k = {1, 2, 3, 4}; int k = {1, 2, 3, 4};", true},
        {"float a[4] = rand(1, 2); float a[4] = rand(1, 2);", true},
        {"streamin s; streamin s;", true},
        {"__const p; __const p; mov eax, p;", true},
        {"float m = 1; float m = 2;", false},
        {"float m = 1; int m = 1;", false},
        {"float a[4]; float a[5];", false},
        {"float a[4] = rand(1); float a[4] = rand(0, 1);", true},
        {"float a[4] = rand(2); float a[4] = rand(0, 1);", false},
        {"float z = 0; float z = -0.0;", false},
        {"streamin s; streamout s;", false},
        {"float p; __const p;", false},
        {"__const p; float p;", false},
    };
    for (const auto& c : cases) {
        Assembled result = Assemble(c.text, 1);
        EXPECT_EQ(result.ok(), c.accepted) << c.text;
    }
    Assembled twice = Assemble("float m = 1; streamin s; float m = 1; streamin s; movaps xmm0, m;");
    ASSERT_TRUE(twice.ok());
    // The repeats add nothing: one variable for m, one for the pin s, and one entry in the input
    // list.
    EXPECT_EQ(twice.image->GetVarCount(), 2);
    EXPECT_EQ(twice.image->GetInputs().size(), 1u);

    Assembled differing = Assemble("float m = 1;\r\nfloat m = 2;");
    ASSERT_EQ(differing.lines.size(), 1u);
    // Reported from the name onwards, after the type keyword, since the declaration reads
    // correctly and only its meaning clashes.
    EXPECT_EQ(differing.lines[0], "ASM Code Error near: m = 2;\r\n");
}

TEST(AsmLanguage, UseBeforeDeclarationKeepsOneVariable) {
    Assembled result = Assemble("movaps xmm0, late; movaps xmm1, late[1]; float late[4] = 3;");
    ASSERT_TRUE(result.ok());
    // The uses come before the type is known, so they must end up on the variable declared later
    // instead of leaving a second one behind.
    ASSERT_EQ(result.image->GetVarCount(), 1);
    const auto& late = As<CVarFloatArray>(result.image->GetVar(0));
    EXPECT_EQ(late.GetName(), "late");
    EXPECT_EQ(late.GetCount(), 4);
    ASSERT_EQ(late.GetRelocationCount(), 2);
    // Relocation offsets point at the displacement, not at the start of the instruction: movaps
    // has two opcode bytes and one operand byte before it, so 3.
    EXPECT_EQ(late.GetRelocation(0)->offset, 3);
    // An index counts four-byte steps, so late[1] adds 4, one lane, and not the 16 bytes of a
    // whole four-lane element.
    EXPECT_EQ(late.GetRelocation(1)->addend, 4);

    // A name never declared becomes one zero float variable after the declared ones.
    Assembled implicit = Assemble("movaps xmm0, u; float k; movaps xmm1, u;");
    ASSERT_EQ(implicit.image->GetVarCount(), 2);
    // k comes first although u is used before it, so implicit variables are added only once the
    // declarations are done. Both uses of u share that one variable.
    EXPECT_EQ(implicit.image->GetVar(1)->GetName(), "u");
    EXPECT_EQ(implicit.image->GetVar(1)->GetRelocationCount(), 2);
    EXPECT_EQ(As<CVarFloat>(implicit.Var("u")).GetLanes()[0], 0.0f);
}

TEST(AsmLanguage, OversizedArraysAreAnError) {
    // The limit is on the size in bytes, which must fit a signed 32-bit int. A float element takes
    // 16 bytes: 134217727 * 16 = 2147483632 fits, one more element gives 2147483648 and does not.
    // A double element takes 32 bytes, so its limit is half as many elements.
    EXPECT_TRUE(Assemble("float a[134217727];").ok());
    EXPECT_FALSE(Assemble("float a[134217728];").ok());
    EXPECT_TRUE(Assemble("double a[67108863];").ok());
    EXPECT_FALSE(Assemble("double a[67108864];").ok());
    EXPECT_FALSE(Assemble("int a[2147483647];").ok());
    EXPECT_FALSE(Assemble("memin a[0x7fffffff];").ok());
    Assembled result = Assemble("float ok; bool big[200000000];");
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0], "ASM Code Error near: big[200000000];\r\n");
}

TEST(AsmLanguage, BareDisplacementsAreAbsoluteInEveryImage) {
    // Mod 0 with r/m 5 would be relative to the next instruction in 64-bit code.
    EXPECT_EQ(Assemble("mov eax, [16];", 1).Code(), "8B 05 10 00 00 00");
    // The bytes 04 25 select an address with neither base nor index, which is absolute in 32-bit
    // and 64-bit code alike. Architecture 3 gets this longer form too, although it is read in the
    // 32-bit syntax.
    EXPECT_EQ(Assemble("mov eax, [16];", 2).Code(), "8B 04 25 10 00 00 00");
    EXPECT_EQ(Assemble("mov eax, [16];", 3).Code(), "8B 04 25 10 00 00 00");
    EXPECT_EQ(Assemble("__const p; mov eax, [p];", 3).Code(), "8B 04 25 00 00 00 00");
    EXPECT_EQ(Assemble("__const p; mov eax, [p];", 1).Code(), "8B 05 00 00 00 00");
    // With a base register there is no such ambiguity, so the usual form stays.
    EXPECT_EQ(Assemble("mov eax, [ebx+16];", 2).Code(), "8B 83 10 00 00 00");
}

TEST(AsmLanguage, PredefinedNamesAndConstants) {
    Assembled result = Assemble("mov eax, TK_FRAME_POS_OFFSET[2]; movaps xmm0, PI; movapd xmm1, DPI;");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.Code(), "8B 85 40 10 00 00 0F 28 85 00 00 00 00 66 0F 28 8D 00 00 00 00");
    // Only PI and DPI become variables. The TK_ name turns into a fixed displacement, already
    // filled in above, while the two constants still have zeros waiting for their place.
    ASSERT_EQ(result.image->GetVarCount(), 2);
    // Compared as bits, since 0x40490FDB is the float nearest to pi and a neighbouring value
    // should fail.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(As<CVarFloat>(result.image->GetVar(0)).GetLanes()[0]), 0x40490FDBu);
    EXPECT_EQ(result.image->GetVar(1)->GetType(), VarTypeDouble);
}

TEST(AsmLanguage, ExternalNamesBecomeRelocations) {
    Assembled result = Assemble("__const p_buffer; mov eax, p_buffer+8; push sine-4; mov ecx, [eax+sine+12];", 1);
    ASSERT_TRUE(result.ok());
    const auto& relocations = result.image->GetRelocations();
    ASSERT_EQ(relocations.size(), 3u);
    EXPECT_EQ(relocations[0].name, "p_buffer");
    // The immediate follows two bytes, the same C7 C0 form as "mov eax, 1".
    EXPECT_EQ(relocations[0].offset, 2);
    EXPECT_EQ(relocations[0].addend, 8);
    EXPECT_EQ(relocations[1].name, "sine");
    // The addend is signed and kept apart from the name, so the address can be filled in later
    // without reading the text again.
    EXPECT_EQ(relocations[1].addend, -4);
    EXPECT_EQ(relocations[2].addend, 12);

    Assembled wide = Assemble("__const p; mov rax, p; mov rcx, 4+p;", 2);
    ASSERT_TRUE(wide.ok());
    // Each move has a two-byte opcode and an eight-byte immediate, so the second instruction
    // starts at 10 and its immediate at 12. The addend 4 also stands in the code, and it comes out
    // the same when written before the name.
    EXPECT_EQ(wide.Code(), "48 B8 00 00 00 00 00 00 00 00 48 B9 04 00 00 00 00 00 00 00");
    ASSERT_EQ(wide.image->GetRelocations().size(), 2u);
    EXPECT_TRUE(wide.image->GetRelocations()[0].is64);
    EXPECT_EQ(wide.image->GetRelocations()[1].offset, 12);
}

// ---- Concurrency ----------------------------------------------------------------------

TEST(AsmLanguage, ConcurrentAssembliesMatchSerialOnes) {
    // The texts mix architectures, stages, labels, pins and one that fails, so that state leaking
    // from one assembly into another would show up as different bytes.
    const std::vector<std::pair<std::string, int>> corpus = {
        {"streamin a; streamout b; float k = 0.5; movaps xmm0, a; mulps xmm0, k; movaps b, xmm0;", 2},
        {"float x[16]; l: mov eax, x[ecx*4+2]; dec ecx; jnz l; stage0; ret;", 1},
        {"x86_64; push rbx; mov rbx, rdx; x86_32; push ebx; x86; fld1; fstp st(0);", 3},
        {"double d = 0.1; dfld d; fsin; dfstp d; cmp rax, rbx; cmove eax, ebx;", 2},
        {"__const p; mov eax, [eax+p+4]; call l; l: ret;", 1},
        {"bad statement;", 2},
    };
    DebugLines capture;
    // The threads start first, so that they also race for the grammar's first build
    // (ctest runs every test in a process of its own).
    std::vector<std::vector<std::vector<Bytes>>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                std::vector<Bytes> images;
                for (const auto& [text, arch] : corpus)
                    images.push_back(StageBytes(*AssembleCode(ToCString(text), arch), 1));
                // Each thread appends only to its own slot, and the outer vector has its eight
                // slots from the start and never grows, so no lock is needed.
                results[static_cast<std::size_t>(t)].push_back(std::move(images));
            }
        });
    }
    // Joining has to come before results is read, and also before the threads vector goes away, as
    // destroying a joinable std::thread ends the program.
    for (auto& thread : threads)
        thread.join();
    // The serial images are made last on purpose: made first, they would build the grammar on one
    // thread and the race for it would go untested.
    std::vector<Bytes> serial;
    for (const auto& [text, arch] : corpus)
        serial.push_back(StageBytes(*AssembleCode(ToCString(text), arch), 1));
    for (int t = 0; t < 8; ++t) {
        for (const auto& images : results[static_cast<std::size_t>(t)])
            EXPECT_EQ(images, serial) << "thread " << t;
    }
}

}  // namespace
