// Syntax colouring of assembler text: the ranges of each construct, and a stop
// offset that agrees with the assembler on every text.
#include "AsmTestSupport.h"

#include "asm/assembler/AsmFormatter.h"
#include "asm/assembler/AsmInstructionTable.h"
#include "dsp/DspTranslator.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace asmtest;

// The assembler's own architecture numbers, which parseAsmCode and AssembleCode both take.
constexpr int kX86_32 = CAsmMem::ArchitectureX86_32;
constexpr int kX86_64 = CAsmMem::ArchitectureX86_64;

// Short names for the tables of expected ranges. A range is {first, last, colour} with both ends
// included: "movaps" at the start of a text is {0, 5, K}.
constexpr std::uint32_t K = kAsmColourKeyword;
constexpr std::uint32_t R = kAsmColourRegister;
constexpr std::uint32_t S = kAsmColourStRegister;
constexpr std::uint32_t V = kAsmColourVariableName;
constexpr std::uint32_t N = kAsmColourValue;
constexpr std::uint32_t M = kAsmColourMemoryWord;
constexpr std::uint32_t D = kAsmColourDirective;
constexpr std::uint32_t I = kAsmColourInactive;

using Ranges = std::vector<ColourRange>;

// The result of one colouring: the stop offset, or -1 when the whole text was accepted, the ranges
// in the order they were made, and the debug lines written meanwhile.
struct Coloured {
    int stop = 0;
    Ranges ranges;
    std::vector<std::string> lines;
};

// Colours one text and gathers what the call leaves behind. The capture has to exist before the
// parse, or the error line would be missed.
Coloured Colour(const std::string& text, int architecture) {
    DebugLines capture;
    ColourRangeList list;
    Coloured result;
    result.stop = parseAsmCode(ToCString(text), list, architecture);
    result.ranges = list.Ranges();
    result.lines = capture.Lines();
    return result;
}

// ---- The ranges of each construct ---------------------------------------------------

TEST(AsmColour, RangesOfEachConstruct) {
    struct Case {
        std::string text;
        int architecture;
        int stop;
        Ranges ranges;
    };
    // Visits both architectures, with a declaration, a stage and a label inside the first section.
    // Under 64-bit the statement at 7 to 23 is one inactive range, semicolon included, while
    // "float f" keeps its colours.
    const std::string sections = "x86_32;movaps xmm0,xmm1;float f;stage2;l1:x86_64;movaps xmm0,xmm1;x86;ret;";
    // A text beyond 60000 characters. Each line has 18, so the loop ends after 3334 lines with
    // 60012 characters.
    const std::string longText = [] {
        std::string text;
        while (text.size() <= 60000)
            text += "addps xmm0,xmm1;\r\n";
        return text;
    }();
    // Ranges are compared with their order and repetitions, so a change in how operands are tried
    // shows up here. A statement that cannot be read stops right behind the last accepted one: the
    // two good lines below end at 22, and the line end belongs to the rest. Repeated declarations
    // and undefined labels stop at the name instead.
    const Case cases[] = {
        {"", kX86_64, -1, {}},
        {"  // note\r\n/* block */\t\r\n", kX86_64, -1, {}},
        // A section the architecture does not take: one range per statement, declarations as ever.
        {sections, kX86_64, -1, {{0, 6, D}, {7, 23, I}, {24, 28, K}, {30, 30, V}, {32, 38, I}, {39, 41, I}, {42, 48, D}, {49, 54, K}, {56, 59, R}, {61, 64, R}, {66, 69, D}, {70, 72, K}}},
        {sections, kX86_32, -1, {{0, 6, D}, {7, 12, K}, {14, 17, R}, {19, 22, R}, {24, 28, K}, {30, 30, V}, {32, 38, D}, {39, 41, D}, {42, 48, D}, {49, 65, I}, {66, 69, D}, {70, 72, K}}},
        // After the directive a predefined name is no variable.
        {"#COMPATIBILITY_3_0_8\r\nmovaps xmm0,PI;", kX86_64, -1, {{0, 19, D}, {22, 27, K}, {29, 32, R}, {34, 35, M}}},
        {"# COMPATIBILITY_3_0_8 movaps xmm0,PI;", kX86_64, -1, {{0, 20, D}, {22, 27, K}, {29, 32, R}, {34, 35, M}}},
        {"movaps xmm0,PI;", kX86_64, -1, {{0, 5, K}, {7, 10, R}, {12, 13, V}}},
        {"start:jmp start;", kX86_64, -1, {{0, 5, D}, {6, 8, K}, {10, 14, D}}},
        {"fld st(0);", kX86_64, -1, {{0, 2, K}, {4, 8, S}}},
        {"float a[4];movaps xmm0,a[4 byte];", kX86_64, -1, {{0, 4, K}, {6, 6, V}, {8, 8, N}, {11, 16, K}, {18, 21, R}, {23, 23, V}, {27, 30, M}, {25, 30, N}}},
        // The third statement fails: the ranges before it stay, with those it made while tried.
        {"mov eax,1;\r\nmov ebx,2;\r\nmov ecx,;\r\n", kX86_64, 22, {{0, 2, K}, {4, 6, R}, {4, 6, R}, {8, 8, N}, {12, 14, K}, {16, 18, R}, {16, 18, R}, {20, 20, N}, {24, 26, K}, {28, 30, R}, {28, 30, R}, {28, 30, R}, {28, 30, R}}},
        // An identical repetition is accepted; a differing one stops at its name.
        {"float a=1;float a=1;float a=2;", kX86_64, 26, {{0, 4, K}, {6, 6, V}, {8, 8, N}, {10, 14, K}, {16, 16, V}, {18, 18, N}, {20, 24, K}, {26, 26, V}, {28, 28, N}}},
        {"float r[8]=rand(-1,2);__const p;cmpps xmm0,xmm1,0x3;mov eax,[ecx*0x4+sine];", kX86_32, -1, {{0, 4, K}, {6, 6, V}, {8, 8, N}, {11, 14, K}, {16, 17, N}, {19, 19, N}, {22, 28, K}, {30, 30, N}, {32, 36, K}, {38, 41, R}, {43, 46, R}, {48, 50, N}, {52, 54, K}, {56, 58, R}, {56, 58, R}, {56, 58, R}, {61, 63, R}, {65, 67, N}, {69, 72, N}}},
        // An undefined label stops at its reference, found after the whole parse.
        {"jmp nowhere; ret;", kX86_64, 4, {{0, 2, K}, {4, 10, D}, {13, 15, K}}},
    };
    for (const Case& c : cases) {
        // Shortens the text in the failure message to 80 characters.
        SCOPED_TRACE(c.text.substr(0, 80) + " in " + std::to_string(c.architecture));
        const Coloured result = Colour(c.text, c.architecture);
        EXPECT_EQ(result.stop, c.stop);
        EXPECT_EQ(result.ranges, c.ranges);
    }

    const Coloured whole = Colour(longText, kX86_64);
    EXPECT_EQ(whole.stop, -1);
    // Each line gives one keyword and two registers, 3 * 3334 = 10002 ranges.
    ASSERT_EQ(whole.ranges.size(), 3 * (longText.size() / 18));
    // The last register ends four characters before the end of the text, in front of the semicolon
    // and the line end, which shows that offsets stay exact far into a long text.
    EXPECT_EQ(whole.ranges.back(), (ColourRange{static_cast<std::int32_t>(longText.size()) - 7,
                                                static_cast<std::int32_t>(longText.size()) - 4, R}));
}

// Runs calls in pairs, where the second would colour differently if anything of the first
// survived.
TEST(AsmColour, EachCallForgetsTheNamesOfTheLast) {
    EXPECT_EQ(Colour("float x;movaps xmm0,x;", kX86_64).ranges,
              (Ranges{{0, 4, K}, {6, 6, V}, {8, 13, K}, {15, 18, R}, {20, 20, V}}));
    // The same x is now undeclared and turns from a variable into a memory word.
    EXPECT_EQ(Colour("movaps xmm0,x;", kX86_64).ranges, (Ranges{{0, 5, K}, {7, 10, R}, {12, 12, M}}));
    // Nor is the section or the compatibility of the last call kept.
    EXPECT_EQ(Colour("#COMPATIBILITY_3_0_8 x86_32;", kX86_64).stop, -1);
    // A compatibility directive still in force would make PI a memory word, and a 32-bit section
    // still open would make both statements inactive.
    EXPECT_EQ(Colour("ret;movaps xmm0,PI;", kX86_64).ranges, (Ranges{{0, 2, K}, {4, 9, K}, {11, 14, R}, {16, 17, V}}));
}

// The line quotes the text from the stop offset on and ends in a line end of its own. Here the
// rest begins at 4, with the line end before "mov". AssemblerStop relies on this form.
TEST(AsmColour, AFailingTextWritesTheAssemblersLine) {
    const Coloured result = Colour("ret;\r\nmov eax,;", kX86_64);
    EXPECT_EQ(result.stop, 4);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"ASM Code Error near: \r\nmov eax,;\r\n"}));
    EXPECT_TRUE(Colour("ret;", kX86_64).lines.empty());
}

// ---- Agreement with the assembler ------------------------------------------------------

// -1 when AssembleCode succeeds, else the offset that its error line names.
int AssemblerStop(const std::string& text, int architecture) {
    // The assembler returns no offset, so it is worked out from the length of the text that its
    // error line quotes.
    const Assembled assembled = Assemble(text, architecture);
    if (assembled.ok())
        return -1;
    const std::string prefix = "ASM Code Error near: ";
    // -2 is neither the value for success nor an offset, so a failure with another log than the
    // one expected line cannot pass for agreement.
    if (assembled.lines.size() != 1 || assembled.lines[0].rfind(prefix, 0) != 0)
        return -2;
    // Takes off the prefix and the closing line end. For "ret;\r\nmov eax,;" with 15 characters
    // the line has 34: 34 - 21 - 2 leaves 11, and 15 - 11 gives the offset 4.
    const std::size_t rest = assembled.lines[0].size() - prefix.size() - 2;
    return static_cast<int>(text.size() - rest);
}

// Checks that colouring and assembler stop at the same offset and adds the refused texts to the
// caller's count. The count goes through a pointer because ASSERT macros need a void function. A
// failed ASSERT leaves only this call; the calling test goes on.
void ExpectAgreement(const std::vector<std::string>& texts, int architecture, int* rejected) {
    for (const std::string& text : texts) {
        const int expected = AssemblerStop(text, architecture);
        ColourRangeList ranges;
        ASSERT_EQ(parseAsmCode(ToCString(text), ranges, architecture), expected) << text;
        *rejected += expected >= 0 ? 1 : 0;
        // Ranges have to lie inside the text for refused texts too, where they come from a parse
        // that broke off. For an empty text this permits no range at all.
        for (const ColourRange& range : ranges.Ranges()) {
            ASSERT_LE(0, range.first) << text;
            ASSERT_LE(range.first, range.last) << text;
            ASSERT_LT(range.last, static_cast<int>(text.size())) << text;
        }
    }
}

// No outcome is noted beside the texts, because the assembler's verdict is the expectation.
// Accepted and refused texts can therefore stand side by side, and a new one needs no expected
// ranges.
const char* const kLanguageTexts[] = {
    "streamin a;streamout b;polyintin c;streamboolout d;monodoublein e;movaps xmm0,a;movaps b,xmm0;",
    "float f=1.5,g={1,2,3,4},h[8]=rand(0,1),k[4]=rand(),m[2]=2;int i=0x7fffffff;bool t=true;double z=-0.5e3;",
    "float a[0x80000000];",
    "float big[200000000];",
    "memin mem[16];floatarrayin fa[4];intarrayin ia[4];memrefin r;memarrayrefin ra;mov eax,r[1];",
    "__const p,q;mov eax,[ebx+p+8];push p;call p;",
    "__const p;jz p;",
    "stage0;a:stage1;b:stage2;jmp b;stage3;ret;",
    "stage1;l:stage2;jz l;",
    "x86_64;mov rax,0x123456789;movsxd rdx,ebx;x86_32;mov eax,[ebx+sine];x86;ret;",
    "mov rax,rbx;xchg rdx,rbx;cmp rax,rbx;",
    "movzx rdx,100;",
    "#COMPATIBILITY_3_0_8\nfloat PI=3;movaps xmm0,PI;",
    "float PI;",
    "float sine;",
    "#COMPATIBILITY_3_0_8 float sine;",
    "float a; int a;",
    "float a; float a = 1;",
    "float a; float a;",
    "add: ret;",
    "movaps xmm0,undeclared;movaps undeclared,xmm0;",
    "fld st(0);fadd;fxch st(1);faddp st(2),st(0);dfld x[2];fistp y;",
    "cmpltps xmm0,xmm1;cmpps xmm0,x,7;shufps xmm0,xmm1,255;pslld xmm1,31;",
    "mov cl,[eax];mov [eax],cl;shl eax,cl;",
    "mov eax,[ecx*4+rax];mov eax,[8+ebx];mov eax,[ebx-8];mov eax,x[eax+2];",
    "/* open comment mov eax,1;",
    "ret",
    "ret; ;",
    "jmp 12;call -5;",
};

// Copied into a vector, so that callers can append further texts.
std::vector<std::string> LanguageTexts() {
    return {std::begin(kLanguageTexts), std::end(kLanguageTexts)};
}

// Operand texts of a form: registers, then memory operands where the form takes one.
std::vector<std::string> Operands(AsmForm form) {
    using F = AsmForm;
    // The names vf, vd, p and l exist only because InstructionTexts declares them around the
    // statement. An operand with another name would test an undeclared name instead of the form.
    switch (form) {
        case F::r32_rm32:
            return {"edx,ebx", "edx,vf", "edx,[eax+ecx*4+16]"};
        case F::rm32_r32:
            return {"ebx,edx", "vf[ecx*4+3],edx"};
        case F::rm32_cl:
            return {"ebx,cl", "vf,cl"};
        case F::cl_rm32:
            return {"cl,ebx", "cl,vf"};
        case F::r32_imm:
            return {"edx,100", "edx,p"};
        case F::rm32_imm8:
            return {"edx,7", "vf,255"};
        case F::rm32_imm:
            return {"edx,-100", "vf,p"};
        case F::r32_rm32_imm:
            return {"edx,ebx,100", "edx,vf,0x10"};
        case F::xmm_xmm:
            return {"xmm1,xmm2"};
        case F::xmm_m:
            return {"xmm1,vf", "xmm1,[eax]"};
        case F::xmm_xmmm:
            return {"xmm1,xmm2", "xmm1,vd[2]"};
        case F::m_xmm:
            return {"vf,xmm1"};
        case F::rm32_xmm:
            return {"edx,xmm1", "vf,xmm1"};
        case F::xmm_rm32:
            return {"xmm1,edx", "xmm1,vf"};
        case F::xmmm_xmm:
            return {"xmm2,xmm1", "vf,xmm1"};
        case F::r32_xmmm:
            return {"edx,xmm1", "edx,vd"};
        case F::xmm_imm8:
            return {"xmm1,7"};
        case F::xmm_xmmm_pred:
            return {"xmm1,xmm2,3", "xmm1,vf,0x7"};
        case F::xmm_xmmm_imm8:
            return {"xmm1,xmm2,7", "xmm1,vf,136"};
        case F::st0_sti:
            return {"st(0),st(3)"};
        case F::sti_st0:
            return {"st(3),st(0)"};
        case F::sti:
            return {"st(3)"};
        case F::m:
            return {"vf", "vd[1]"};
        case F::rm32:
            return {"edx", "vf"};
        // One operand of each kind: a 64-bit register, a 32-bit register and a variable.
        case F::rm:
            return {"rdx", "edx", "vf"};
        case F::imm:
            return {"100", "p"};
        // The label is defined by InstructionTexts behind the statement.
        case F::label:
            return {"l"};
        case F::r64_rm64:
            return {"rdx,rbx", "rdx,vd"};
        case F::rm64_r64:
            return {"rbx,rdx"};
        // 0x123456789 needs 33 bits, so it does not fit a 32-bit immediate.
        case F::r64_imm64:
            return {"rdx,0x123456789", "rdx,p"};
        case F::rm64_imm:
            return {"rdx,100"};
        case F::r64_rm32:
            return {"rdx,ebx"};
        case F::rm_imm:
            return {"rdx,100", "vf,1"};
        case F::r_rm:
            return {"rdx,rbx", "edx,vf"};
        case F::rm_r:
            return {"vf,rdx", "ebx,edx"};
        // One empty operand text, not an empty list: the list is looped over, and without an entry
        // the mnemonic would get no statement.
        case F::none:
            return {""};
        // Leads to the empty list below. A form added without a case ends there as well, and its
        // rows would drop out of the tests without a failure.
        case F::Count:
            break;
    }
    return {};
}

// A statement of every row in each operand shape, alone after the declarations it reads.
std::vector<std::string> InstructionTexts() {
    // Each statement gets a text of its own, because a parse stops at the first failure and would
    // hide the statements behind it.
    std::vector<std::string> texts;
    for (const AsmInstructionRow& row : AsmInstructionRows()) {
        std::string_view names = row.mnemonics;
        while (!names.empty()) {
            // A row can hold several mnemonics separated by blanks. The first is cut off in each
            // round, and the last, with no blank behind it, leaves the view empty and ends the
            // loop.
            const std::size_t blank = names.find(' ');
            const std::string mnemonic(names.substr(0, blank));
            names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
            for (const std::string& operands : Operands(row.form)) {
                std::string statement = mnemonic + (operands.empty() ? "" : " " + operands) + ";";
                // The definition comes after the statement, so the reference points forward and is
                // resolved only once the label has been read.
                if (row.form == AsmForm::label)
                    statement += " l:";
                texts.push_back("float vf[8]; double vd[8]; __const p; " + statement);
            }
        }
    }
    return texts;
}

// The parameter is the architecture. The same texts run under both, and what one refuses the other
// may accept.
class AsmColourAgreement : public ::testing::TestWithParam<int> {};

// Holds the colouring against the assembler on the handwritten texts and on the generated
// statements.
TEST_P(AsmColourAgreement, LanguageAndInstructionTexts) {
    int rejected = 0;
    ExpectAgreement(LanguageTexts(), GetParam(), &rejected);
    ExpectAgreement(InstructionTexts(), GetParam(), &rejected);
    // Without a refused text only the value -1 would have been compared, and no stop offset.
    EXPECT_GT(rejected, 0);
}

INSTANTIATE_TEST_SUITE_P(Architectures, AsmColourAgreement, ::testing::Values(kX86_64, kX86_32),
                         [](const auto& info) { return info.param == kX86_64 ? "x86_64" : "x86_32"; });

// The translator's output for the DSP corpus, one case file per test.
std::vector<std::filesystem::path> DspCaseFiles() {
    // The variable names the source tree; without it the working directory has to be the root of
    // the tree.
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    const std::filesystem::path root = std::filesystem::path(source ? source : ".") / "tests/data/dsp";
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"m1-12", "m1-13"}) {
        // The iterator throws when a folder does not exist, so an absent corpus fails the test
        // instead of shrinking it.
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            if (entry.path().extension() == ".case")
                files.push_back(entry.path());
        }
    }
    // Directory order is unspecified, yet the shards pick files by index. Sorting gives each shard
    // the same files in every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads one case and translates the part behind the first "---" line, or the whole content when
// there is no such line.
std::string TranslatedCase(const std::filesystem::path& file) {
    // Binary mode keeps the line ends as they are stored.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string content = buffer.str();
    const std::size_t marker = content.find("---\n");
    return TranslateDspCode(marker == std::string::npos ? content : content.substr(marker + 4));
}

bool IsNameCharacter(char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char above 127 may
    // have.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The translator's declarations come first; its statements follow, one a line.
struct TranslatedText {
    std::string declarations;
    std::vector<std::string> lines;  // each with its line end

    explicit TranslatedText(const std::string& text) {
        // The statements begin at the first line that starts with "//". Adding 1 leaves the
        // preceding line end with the declarations. Without such a line the whole text counts as
        // declarations and there are no lines.
        std::size_t body = text.find("\n//");
        body = body == std::string::npos ? text.size() : body + 1;
        declarations = text.substr(0, body);
        for (std::size_t at = body; at < text.size();) {
            // A last line without a line end is kept: find gives npos, the minimum becomes the
            // last index, and adding 1 gives the text's size. Each line therefore holds at least
            // one character, which the look at line[0] in Mutations relies on.
            const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
    }

    // Lines [first, last] (clamped), the one at `changed` replaced.
    std::string Window(std::size_t line, std::size_t before, std::size_t after, const std::string& changed) const {
        std::string text;
        const std::size_t first = line > before ? line - before : 0;
        for (std::size_t i = first; i <= line + after && i < lines.size(); ++i)
            text += i == line ? changed : lines[i];
        return text;
    }
};

// One fault per text: the text cut at every seventh offset, a deleted ";", swapped
// operands, a misspelt label, a repeated declaration. Faults in the statements are
// shown in a window of neighbouring lines, so that the cost stays linear in the
// text: a name declared outside the window is a name used before its declaration,
// which the assembler accepts as well.
std::vector<std::string> Mutations(const std::string& text) {
    const TranslatedText parts(text);
    // The unchanged text comes first, so that the translation itself is compared as well.
    std::vector<std::string> mutations{text};
    // In the declarations a cut text is a true prefix, beginning with the empty text.
    for (std::size_t cut = 0; cut < parts.declarations.size(); cut += 7)
        mutations.push_back(text.substr(0, cut));
    // The offset of the current line in the whole text, which keeps the cuts on multiples of seven
    // across line borders.
    std::size_t offset = parts.declarations.size();
    for (std::size_t i = 0; i < parts.lines.size(); ++i) {
        const std::string& line = parts.lines[i];
        // Finds the first cut in this line: at offset 24 it is (7 - 3) % 7 = 4, which is 28 in the
        // text. The outer remainder turns 7 into 0 when the line itself starts on a multiple. The
        // window has no lines after the cut, since the text is meant to end there.
        for (std::size_t cut = (7 - offset % 7) % 7; cut < line.size(); cut += 7)
            mutations.push_back(parts.Window(i, 3, 0, line.substr(0, cut)));
        offset += line.size();
        if (const std::size_t semicolon = line.find(';'); semicolon != std::string::npos)
            mutations.push_back(parts.Window(i, 3, 3, line.substr(0, semicolon) + line.substr(semicolon + 1)));
        const std::size_t blank = line.find(' ');
        const std::size_t comma = line.find(',');
        const std::size_t semicolon = line.find(';');
        // A missing blank or comma is npos and fails one of the comparisons. A missing semicolon
        // would pass them, so it needs its own test. Lines with comments are left out, as their
        // comma may be part of the comment.
        if (blank < comma && comma < semicolon && semicolon != std::string::npos && line.find("//") == std::string::npos) {
            // "movaps xmm0,xmm1;" becomes "movaps xmm1,xmm0;". Only the first comma divides, so
            // "shufps xmm0,xmm1,7;" turns into "shufps xmm1,7,xmm0;", with the operands in places
            // that do not suit them.
            const std::string swapped = line.substr(0, blank + 1) + line.substr(comma + 1, semicolon - comma - 1) + "," +
                                        line.substr(blank + 1, comma - blank - 1) + line.substr(semicolon);
            mutations.push_back(parts.Window(i, 3, 3, swapped));
        }
        // A label's definition or a reference to it, misspelt.
        if (const std::size_t colon = line.find(':'); colon != std::string::npos && colon > 0 && IsNameCharacter(line[colon - 1]))
            mutations.push_back(parts.Window(i, 3, 3, "x" + line));
        // A line that starts with j is taken for a jump: "jmp l1;" becomes "jmp l1x;".
        if (line[0] == 'j' && blank != std::string::npos && semicolon != std::string::npos)
            mutations.push_back(parts.Window(i, 3, 3, line.substr(0, semicolon) + "x" + line.substr(semicolon)));
    }
    // The first declaration repeated as it stands, then with another type.
    const std::size_t declarationEnd = text.find(';');
    if (declarationEnd != std::string::npos) {
        // Runs from the start of the text through the first semicolon.
        const std::string declaration = text.substr(0, declarationEnd + 1);
        // The repetition is put in front of the text, the one with another type goes behind it:
        // "float a;" adds "int a;" at the end, where the name is already declared.
        mutations.push_back(declaration + "\r\n" + text);
        const std::size_t blank = declaration.find(' ');
        if (blank != std::string::npos)
            mutations.push_back(text + "\r\nint" + declaration.substr(blank));
    }
    return mutations;
}

// Divides the corpus into tests that can run side by side. Shard s takes the files s, s + 8, s +
// 16 and so on, so each file belongs to exactly one shard.
constexpr int kDspShards = 8;

// The parameters are the shard and the architecture.
class AsmColourDspCorpus : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(AsmColourDspCorpus, TranslatorOutputsAndTheirMutations) {
    const auto [shard, architecture] = GetParam();
    const std::vector<std::filesystem::path> files = DspCaseFiles();
    // Gives every shard at least one file. An empty shard would compare nothing.
    ASSERT_GT(files.size(), static_cast<std::size_t>(kDspShards));
    int rejected = 0;
    for (std::size_t i = static_cast<std::size_t>(shard); i < files.size(); i += kDspShards) {
        SCOPED_TRACE(files[i].string());
        const std::string text = TranslatedCase(files[i]);
        // For an empty translation Mutations returns just the empty text, which would prove
        // nothing.
        ASSERT_FALSE(text.empty());
        ExpectAgreement(Mutations(text), architecture, &rejected);
    }
    // The cuts and swaps are there to cause refusals; a shard without one has not compared a
    // single stop offset.
    EXPECT_GT(rejected, 0);
}

// Eight shards under two architectures make 16 tests.
INSTANTIATE_TEST_SUITE_P(Shards, AsmColourDspCorpus,
                         ::testing::Combine(::testing::Range(0, kDspShards), ::testing::Values(kX86_64, kX86_32)),
                         [](const auto& info) {
                             // Names such as shard0_x86_64 keep to letters, digits and
                             // underscores, the characters GoogleTest takes in a test name.
                             return "shard" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == kX86_64 ? "_x86_64" : "_x86_32");
                         });

// ---- Threads -------------------------------------------------------------------------

TEST(AsmColour, ThreadsColourAsOneThreadDoes) {
    // First works out all results on one thread, then repeats the work on nine threads at once and
    // compares. State shared between calls would show up as a difference.
    std::vector<std::string> texts = LanguageTexts();
    for (const std::string& text : InstructionTexts())
        texts.push_back(text);
    std::vector<Coloured> serial;
    std::vector<Bytes> serialCode;
    for (const std::string& text : texts) {
        serial.push_back(Colour(text, kX86_64));
        serialCode.push_back(Assemble(text, kX86_64).Stage(1));
    }
    // Sized before the threads start. Each thread writes only to its own row, or to its own vector
    // in the case of the assembling thread, so no lock is needed and nothing is reallocated
    // meanwhile.
    std::vector<std::vector<Coloured>> together(8, std::vector<Coloured>(texts.size()));
    std::vector<Bytes> assembledTogether(texts.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < together.size(); ++t) {
        // t is copied, because the loop changes it while the thread is already running.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // Each thread starts 17 texts further on, so that different texts are parsed at
                // the same time; the remainder still leads every thread through all of them.
                const std::size_t k = (i + t * 17) % texts.size();
                ColourRangeList ranges;
                // Calls the parser directly and not through Colour. The debug lines stay empty
                // here, and only stop and ranges are compared below.
                together[t][k].stop = parseAsmCode(ToCString(texts[k]), ranges, kX86_64);
                together[t][k].ranges = ranges.Ranges();
            }
        });
    }
    // A ninth thread assembles the same texts meanwhile, so that parser and assembler also run
    // against each other.
    threads.emplace_back([&] {
        for (std::size_t i = 0; i < texts.size(); ++i)
            assembledTogether[i] = StageBytes(*AssembleCode(ToCString(texts[i]), kX86_64), 1);
    });
    // The results may be read only after the join, which also makes the threads' writes visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t t = 0; t < together.size(); ++t) {
            ASSERT_EQ(together[t][i].stop, serial[i].stop) << texts[i];
            ASSERT_EQ(together[t][i].ranges, serial[i].ranges) << texts[i];
        }
        // Compares the code of stage 1 with what the single thread assembled.
        ASSERT_EQ(assembledTogether[i], serialCode[i]) << texts[i];
    }
}

// ---- The assembler code component's editor ----------------------------------------------

constexpr int kAssemblerCode = 22;

// Collects one flag per line of the editor; the tests below expect 1 on the line of the error and
// 0 on the others.
std::vector<int> LineFlags(const CMultiLineEditor& editor) {
    std::vector<int> flags;
    for (int line = 0; line < editor.GetLineCount(); ++line)
        flags.push_back(editor.GetLineFlags(line));
    return flags;
}

TEST(AsmColourEditor, TheCodeComponentMarksTheStopLineAndItsErrorFlag) {
    streamtest::Rig rig;
    // The cast gives null when the number creates another component, which the next line catches.
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->GetCodeMode(), 0);
    CMultiLineEditor& editor = code->GetPreviewEditor();

    // The fourth line lacks its second operand. The empty line before it and its indent separate
    // the last accepted statement from the failing one.
    editor.SetText(CString("streamin a;\r\nmovaps xmm0,a;\r\n\r\n  movaps xmm0,;\r\nret;"));
    editor.Recolour();
    EXPECT_TRUE(code->HasError());
    EXPECT_EQ(LineFlags(editor), (std::vector<int>{0, 0, 0, 1, 0}));
    ASSERT_EQ(editor.GetLineColours().size(), 5u);
    // The editor's ranges count from the start of their line and fill the gaps with colour 0.
    // "movaps xmm0,a;" is covered from 0 to 13 without a hole, unlike the list parseAsmCode
    // returns.
    EXPECT_EQ(editor.GetLineColours()[1].Ranges(),
              (Ranges{{0, 5, K}, {6, 6, 0}, {7, 10, R}, {11, 11, 0}, {12, 12, V}, {13, 13, 0}}));

    // An undefined label marks the line of its reference.
    editor.SetText(CString("ret;\r\njmp away;\r\nret;"));
    editor.Recolour();
    EXPECT_TRUE(code->HasError());
    EXPECT_EQ(LineFlags(editor), (std::vector<int>{0, 1, 0}));

    // The corrected text must clear both the error state and the flag that the previous text left.
    editor.SetText(CString("streamin a;\r\nmovaps xmm0,a;\r\n\r\n  movaps xmm0,xmm1;\r\nret;"));
    editor.Recolour();
    EXPECT_FALSE(code->HasError());
    EXPECT_EQ(LineFlags(editor), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(AsmColourEditor, LineEndsOfEveryKindGiveTheSameLines) {
    streamtest::Rig rig;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    CMultiLineEditor& editor = code->GetPreviewEditor();
    // One entry for each spelling of the line ends: CR LF, LF alone and CR alone.
    std::vector<std::vector<Ranges>> lines;
    std::vector<std::vector<int>> flags;
    for (const char* text : {"float f;\r\n\r\n fld f;\r\nfadd st(0),;", "float f;\n\n fld f;\nfadd st(0),;",
                             "float f;\r\r fld f;\rfadd st(0),;"}) {
        editor.SetText(CString(text));
        editor.Recolour();
        // The ranges are copied out, since the next text replaces those in the editor.
        std::vector<Ranges> perLine;
        for (const ColourRangeList& list : editor.GetLineColours())
            perLine.push_back(list.Ranges());
        lines.push_back(perLine);
        flags.push_back(LineFlags(editor));
    }
    // An empty line has no ranges. The failing last line keeps the colours found before the error,
    // and its comma and semicolon share one uncoloured range, {10, 11, 0}.
    const std::vector<Ranges> expected = {
        {{0, 4, K}, {5, 5, 0}, {6, 6, V}, {7, 7, 0}},
        {},
        {{0, 0, 0}, {1, 3, K}, {4, 4, 0}, {5, 5, V}, {6, 6, 0}},
        {{0, 3, K}, {4, 4, 0}, {5, 9, S}, {10, 11, 0}},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected) << i;
        // The flag stays on the fourth line only if a CR LF pair counts as one line end and not as
        // two.
        EXPECT_EQ(flags[i], (std::vector<int>{0, 0, 0, 1})) << i;
    }
}

}  // namespace
