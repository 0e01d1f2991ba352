// Differential disassembly: every (mnemonic, form) of the table, in every operand
// shape, assembled for x86_64 and x86_32 and read back by two disassemblers. The
// expected text is written from the statement, never from the bytes.
#include "AsmFormNames.h"
#include "AsmTestSupport.h"

#include "asm/assembler/AsmInstructionTable.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <cctype>
#include <sstream>
#include <set>
#include <unistd.h>

namespace {

using namespace asmtest;

// Builds one statement per table row, alias and operand shape together with the text it should
// read back as, assembles each one, and joins the results into a single image with an int3 after
// every statement. The image goes to objdump as raw bytes and to llvm-mc as hex text, and both
// answers are matched to their entries, by offset for objdump and by separator count for llvm-mc.
// Expected and decoded texts pass through the same Normalise, so the tools' spelling differences
// drop out before the comparison. Throughout, architecture 2 is x86_64 and 1 is x86_32.
constexpr int kFloatOffset = 256;
// The two arrays sit apart from each other, and both offsets are above 127, so a frame access
// needs a 32-bit displacement. MemoryShapes writes these numbers into the expected text and
// AssembleEntry gives them to the image, so both must use the same constants.
constexpr int kDoubleOffset = 512;
// The value bound to the external name p. With the 16 written in the statement it shows up as 4112
// in the expected text.
constexpr std::uint32_t kExternalAddress = 4096;

// What one operand position accepts. RX and RMX take their shown width from the architecture, the
// kinds with an M may also be written as memory, and M alone has no register spelling.
enum class Pos { R32,
                 RM32,
                 R64,
                 RM64,
                 RX,
                 RMX,
                 CL,
                 XMM,
                 XMMM,
                 M,
                 IMM,
                 IMM8,
                 PRED,
                 IMM64,
                 STI,
                 ST0,
                 LABEL };

// Gives the operand kinds in the order they are written in the statement. An empty list means an
// instruction without operands, and a form with no case here also ends up with an empty list, so a
// new form needs its own case or its statements are written bare.
std::vector<Pos> Positions(AsmForm form) {
    using F = AsmForm;
    switch (form) {
        case F::r32_rm32:
            return {Pos::R32, Pos::RM32};
        case F::rm32_r32:
            return {Pos::RM32, Pos::R32};
        case F::rm32_cl:
            return {Pos::RM32, Pos::CL};
        case F::cl_rm32:
            return {Pos::CL, Pos::RM32};
        case F::r32_imm:
            return {Pos::R32, Pos::IMM};
        case F::rm32_imm8:
            return {Pos::RM32, Pos::IMM8};
        case F::rm32_imm:
            return {Pos::RM32, Pos::IMM};
        case F::r32_rm32_imm:
            return {Pos::R32, Pos::RM32, Pos::IMM};
        case F::xmm_xmm:
            return {Pos::XMM, Pos::XMM};
        case F::xmm_m:
            return {Pos::XMM, Pos::M};
        case F::xmm_xmmm:
            return {Pos::XMM, Pos::XMMM};
        case F::m_xmm:
            return {Pos::M, Pos::XMM};
        case F::rm32_xmm:
            return {Pos::RM32, Pos::XMM};
        case F::xmm_rm32:
            return {Pos::XMM, Pos::RM32};
        case F::xmmm_xmm:
            return {Pos::XMMM, Pos::XMM};
        case F::r32_xmmm:
            return {Pos::R32, Pos::XMMM};
        case F::xmm_imm8:
            return {Pos::XMM, Pos::IMM8};
        case F::xmm_xmmm_pred:
            return {Pos::XMM, Pos::XMMM, Pos::PRED};
        case F::xmm_xmmm_imm8:
            return {Pos::XMM, Pos::XMMM, Pos::IMM8};
        case F::st0_sti:
            return {Pos::ST0, Pos::STI};
        case F::sti_st0:
            return {Pos::STI, Pos::ST0};
        case F::sti:
            return {Pos::STI};
        case F::m:
            return {Pos::M};
        case F::rm32:
            return {Pos::RM32};
        case F::rm:
            return {Pos::RMX};
        case F::imm:
            return {Pos::IMM};
        case F::label:
            return {Pos::LABEL};
        case F::r64_rm64:
            return {Pos::R64, Pos::RM64};
        case F::rm64_r64:
            return {Pos::RM64, Pos::R64};
        case F::r64_imm64:
            return {Pos::R64, Pos::IMM64};
        case F::rm64_imm:
            return {Pos::RM64, Pos::IMM};
        case F::r64_rm32:
            return {Pos::R64, Pos::RM32};
        case F::rm_imm:
            return {Pos::RMX, Pos::IMM};
        case F::r_rm:
            return {Pos::RX, Pos::RMX};
        case F::rm_r:
            return {Pos::RMX, Pos::RX};
        case F::none:
            return {};
        case F::Count:
            break;
    }
    return {};
}

// M belongs here as well as the mixed kinds, because MakeEntry uses this test to choose between a
// memory shape and a register name.
bool IsMemoryCapable(Pos pos) {
    return pos == Pos::RM32 || pos == Pos::RM64 || pos == Pos::RMX || pos == Pos::XMMM || pos == Pos::M;
}

// ---- The hand-written spelling of each mnemonic as the disassemblers print it ----

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The table is consulted first, with the whole name, and only then is a leading "df" reduced to
// "f", so "dfadd" reads back as "fadd". The condition aliases collapse to one name because they
// share an encoding and a disassembler can print only one of them. A new alias in the instruction
// table needs a line here unless the tools print it as written.
std::string CanonicalMnemonic(const std::string& m) {
    static const std::map<std::string, std::string> aliases = {
        {"comis", "comiss"},
        {"comid", "comisd"},
        {"ucomis", "ucomiss"},
        {"ucomid", "ucomisd"},
        {"cmpgtps", "cmpnleps"},
        {"cmpgteps", "cmpnltps"},
        {"cmpgtpd", "cmpnlepd"},
        {"cmpgtepd", "cmpnltpd"},
        {"sal", "shl"},
        {"movzx", "mov"},
        {"cmovnae", "cmovb"},
        {"cmovc", "cmovb"},
        {"cmovnb", "cmovae"},
        {"cmovnc", "cmovae"},
        {"cmovz", "cmove"},
        {"cmovnz", "cmovne"},
        {"cmovna", "cmovbe"},
        {"cmovnbe", "cmova"},
        {"cmovpe", "cmovp"},
        {"cmovpo", "cmovnp"},
        {"cmovnge", "cmovl"},
        {"cmovnl", "cmovge"},
        {"cmovng", "cmovle"},
        {"cmovnle", "cmovg"},
        {"jnae", "jb"},
        {"jc", "jb"},
        {"jnb", "jae"},
        {"jnc", "jae"},
        {"jz", "je"},
        {"jnz", "jne"},
        {"jna", "jbe"},
        {"jnbe", "ja"},
        {"jnge", "jl"},
        {"jnl", "jge"},
        {"jng", "jle"},
        {"jnle", "jg"},
    };
    auto it = aliases.find(m);
    if (it != aliases.end())
        return it->second;
    if (StartsWith(m, "df"))
        return m.substr(1);
    return m;
}

// Compares the canonical name, so the "df" spelling of an operation counts as well as the "f" one.
bool IsFiveFormX87(const std::string& m) {
    static const std::set<std::string> names = {"fadd", "fmul", "fsub", "fsubr", "fdiv", "fdivr"};
    return names.count(CanonicalMnemonic(m)) != 0;
}

bool IsPoppingX87(const std::string& m) {
    static const std::set<std::string> names = {"faddp", "fmulp", "fsubp", "fsubrp", "fdivp", "fdivrp"};
    return names.count(CanonicalMnemonic(m)) != 0;
}

// Picks the size word printed before "ptr". The sets are searched with the mnemonic as written,
// such as "comis", not with its canonical form "comiss". An SSE mnemonic in neither set is taken
// as a full 16-byte access. MakeEntry also uses the answer to choose between the float and the
// double array.
std::string MemorySize(const std::string& m, AsmForm form, int architecture) {
    using F = AsmForm;
    static const std::set<std::string> dwordSse = {"movss", "comis", "ucomis", "cvtss2sd", "cvtss2si", "cvttss2si"};
    static const std::set<std::string> qwordSse = {"movsd", "comid", "ucomid", "cvtsd2ss", "cvtps2pd", "cvtdq2pd",
                                                   "movlps", "movhps", "movlpd", "movhpd", "cvtsd2si", "cvttsd2si"};
    switch (form) {
        case F::xmm_xmmm:
        case F::xmmm_xmm:
        case F::xmm_xmmm_pred:
        case F::xmm_xmmm_imm8:
        case F::xmm_m:
        case F::m_xmm:
        case F::r32_xmmm:
            return dwordSse.count(m) ? "dword" : qwordSse.count(m) ? "qword"
                                                                   : "xmmword";
        // These two forms serve both byte moves and shifts by cl. In a shift cl is only the count,
        // so the other operand keeps its 32-bit size.
        case F::cl_rm32:
        case F::rm32_cl:
            if (m == "mov")
                return "byte";
            return "dword";
        case F::rm64_imm:
        case F::r64_rm64:
        case F::rm64_r64:
            return "qword";
        case F::rm:
            return architecture == 2 ? "qword" : "dword";
        case F::rm32:
            // An indirect jump in x86_64 reads a 64-bit address although the form is named for 32
            // bits. RegisterText makes the same exception for the register operand.
            return m == "jmp" && architecture == 2 ? "qword" : "dword";
        case F::m:
            if (StartsWith(m, "df"))
                return "qword";
            return "dword";
        default:
            return "dword";
    }
}

// ---- Building the corpus ------------------------------------------------------------

std::string Normalise(std::string text);

// One statement with its expectation and, once assembled, its code. Empty bytes mean that assembly
// failed.
struct Entry {
    std::string mnemonic;
    AsmForm form = AsmForm::none;
    std::string statement;
    std::string expected;  // normalised text; for branches the mnemonic alone
    // A branch is compared by mnemonic and computed target instead of by operand text, since the
    // printed target depends on where the code stands.
    bool branch = false;
    // Tells the two kinds of branch target apart: a label placed directly behind the instruction,
    // or the literal displacement 100.
    bool labelTarget = false;
    Bytes bytes;
    // Start of this statement in the joined image, which is also the address objdump prints for
    // it.
    std::size_t offset = 0;
};

struct MemoryShape {
    std::string text;      // as written in the statement
    std::string expected;  // the bracket, architecture applied
};

// Pairs each spelling with the address it should become. In "vf[ecx*4+3]" the constant counts
// elements while the register part keeps its scale of 4: for floats 256 + 3*4 gives 268, for
// doubles 512 + 3*8 gives 536. The statements use 32-bit register names in both architectures, and
// the expected text widens them for x86_64.
std::vector<MemoryShape> MemoryShapes(int architecture, bool qword) {
    const std::string bp = architecture == 2 ? "rbp" : "ebp";
    const std::string ax = architecture == 2 ? "rax" : "eax";
    const std::string cx = architecture == 2 ? "rcx" : "ecx";
    const int offset = qword ? kDoubleOffset : kFloatOffset;
    const int element = qword ? 8 : 4;
    const std::string var = qword ? "vd" : "vf";
    std::vector<MemoryShape> shapes = {
        {var, "[" + bp + "+" + std::to_string(offset) + "]"},
        {var + "[ecx*4+3]", "[" + bp + "+" + cx + "*4+" + std::to_string(offset + 3 * element) + "]"},
        {"[eax+ecx*4+16]", "[" + ax + "+" + cx + "*4+16]"},
    };
    // The shape with an external address is used in x86_32 only, so that architecture has four
    // shapes and x86_64 three. BuildCorpus takes its loop bound from this list.
    if (architecture == 1)
        shapes.push_back({"[eax+p+16]", "[eax+" + std::to_string(kExternalAddress + 16) + "]"});
    return shapes;
}

// Names the register for one position, either as the statement writes it or as the disassembler
// shows it. The general registers chosen stay clear of eax and ecx, which the memory shapes use,
// and of cl, so a swapped operand is visible in the text.
std::string RegisterText(Pos pos, int index, int architecture, bool forStatement, const std::string& m,
                         bool byteRegisters = false) {
    static const char* const names32[] = {"edx", "ebx"};
    static const char* const names64[] = {"rdx", "rbx"};
    static const char* const bytes[] = {"dl", "bl"};
    // There are two names per kind: index 0 takes the first and any later index the second.
    const int i = index > 0 ? 1 : 0;
    switch (pos) {
        case Pos::R32:
        case Pos::RM32:
            if (!forStatement && byteRegisters)
                return bytes[i];
            if (!forStatement && m == "jmp" && architecture == 2)
                return names64[i];
            return names32[i];
        case Pos::R64:
        case Pos::RM64:
            return names64[i];
        case Pos::RX:
        case Pos::RMX:
            // The statement writes the other width: x86_32 shows 32-bit names, and
            // push, pop and call show 64-bit ones in x86_64.
            if (forStatement)
                return architecture == 1 ? names64[i] : names32[i];
            return architecture == 1 ? names32[i] : names64[i];
        case Pos::XMM:
        case Pos::XMMM:
            return i == 0 ? "xmm1" : "xmm2";
        default:
            return {};
    }
}

// The predicate is an unchecked array index and must lie between 0 and 7.
std::string PredicateName(int predicate) {
    static const char* const names[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
    return names[predicate];
}

// One statement of the row, with its expected text; memoryShape -1 writes registers.
Entry MakeEntry(const std::string& m, AsmForm form, int architecture, int memoryShape) {
    Entry entry;
    entry.mnemonic = m;
    entry.form = form;
    const std::vector<Pos> positions = Positions(form);
    std::vector<std::string> written;
    std::vector<std::string> shown;
    std::string name = CanonicalMnemonic(m);
    // General and xmm registers are counted separately, so a form that mixes them starts each kind
    // at its first name: a conversion from xmm to a general register is written with edx and xmm1.
    int generalIndex = 0;
    int xmmIndex = 0;
    const std::string size = MemorySize(m, form, architecture);
    for (Pos pos : positions) {
        // A position of kind M becomes memory even when memoryShape is -1, in which case the first
        // shape is used.
        if (IsMemoryCapable(pos) && (memoryShape >= 0 || pos == Pos::M)) {
            auto shapes = MemoryShapes(architecture, size == "qword");
            const MemoryShape& shape = shapes[static_cast<std::size_t>(std::max(memoryShape, 0))];
            written.push_back(shape.text);
            shown.push_back(size + " ptr " + shape.expected);
            // A memory operand still uses up a register index. With memory first, the register
            // after it is therefore ebx, the same one it would have been in the register form.
            if (pos == Pos::XMMM)
                ++xmmIndex;
            else
                ++generalIndex;
            continue;
        }
        switch (pos) {
            case Pos::R32:
            case Pos::RM32:
            case Pos::R64:
            case Pos::RM64:
            case Pos::RX:
            case Pos::RMX:
                written.push_back(RegisterText(pos, generalIndex, architecture, true, m));
                shown.push_back(RegisterText(pos, generalIndex, architecture, false, m,
                                             m == "mov" && (form == AsmForm::cl_rm32 || form == AsmForm::rm32_cl)));
                ++generalIndex;
                break;
            case Pos::CL:
                written.push_back("cl");
                shown.push_back("cl");
                break;
            case Pos::XMM:
            case Pos::XMMM:
                written.push_back(RegisterText(pos, xmmIndex, architecture, true, m));
                shown.push_back(RegisterText(pos, xmmIndex, architecture, false, m));
                ++xmmIndex;
                break;
            case Pos::IMM:
                // Small enough for a signed byte, and for a literal branch it is the displacement
                // that the test adds to the instruction length.
                written.push_back("100");
                shown.push_back("100");
                break;
            case Pos::IMM8:
                written.push_back("7");
                shown.push_back("7");
                break;
            case Pos::PRED:
                written.push_back("3");
                // The predicate moves into the mnemonic and is not shown as an operand: "cmpps"
                // with 3 becomes "cmpunordps". The suffix is cut from the written name, which must
                // therefore begin with "cmp".
                name = "cmp" + PredicateName(3) + m.substr(3);
                break;
            case Pos::IMM64:
                // The value needs more than 32 bits, so it calls for the full 64-bit immediate,
                // which disassemblers name movabs. The shown number is the same value in decimal,
                // the base that Normalise brings every 0x number to.
                written.push_back("0x123456789");
                shown.push_back("4886718345");
                name = "movabs";
                break;
            case Pos::STI:
                written.push_back("st(3)");
                shown.push_back("st(3)");
                break;
            case Pos::ST0:
                written.push_back("st(0)");
                shown.push_back("st");
                break;
            case Pos::LABEL:
                written.push_back("l");
                entry.branch = true;
                entry.labelTarget = true;
                break;
            default:
                break;
        }
    }
    if (form == AsmForm::imm && (m == "call" || m == "jmp" || StartsWith(m, "j")))
        entry.branch = true;
    if (m == "push" && form == AsmForm::imm)
        entry.branch = false;

    // The x87 forms that the disassemblers spell with their implicit operands.
    if (form == AsmForm::none && (IsFiveFormX87(m) || IsPoppingX87(m))) {
        // Without operands the arithmetic instructions work on st(1) and st and pop, so "fadd" is
        // expected as "faddp st(1),st". A name that already pops keeps its spelling.
        name = IsPoppingX87(m) ? name : name + "p";
        shown = {"st(1)", "st"};
    } else if (form == AsmForm::none && m == "fxch") {
        shown = {"st(1)"};
    } else if (form == AsmForm::sti && (IsFiveFormX87(m) || StartsWith(name, "fcomi") || StartsWith(name, "fucomi"))) {
        // With a single stack register written, st is the implied destination: "fadd st(3)" reads
        // back as "fadd st,st(3)".
        shown.insert(shown.begin(), "st");
    }
    // The two-operand multiply by an immediate is encoded with three operands, so the destination
    // appears twice: "imul edx, 100" becomes "imul edx,edx,100".
    if (m == "imul" && form == AsmForm::r32_imm)
        shown.insert(shown.begin() + 1, shown[0]);

    std::string statement = m;
    for (std::size_t i = 0; i < written.size(); ++i)
        statement += (i == 0 ? " " : ", ") + written[i];
    statement += ";";
    // The label follows the semicolon directly, as in "jmp l; l:", so its target is the first byte
    // after the branch and the distance is zero.
    if (entry.labelTarget)
        statement += " l:";
    entry.statement = statement;

    std::string expected = name;
    if (!entry.branch) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            expected += (i == 0 ? " " : ",") + shown[i];
    }
    // The hand-written text needs the same treatment as the tool output. Normalise reorders the
    // operands of xchg, for example, and a raw expected string could then fail to match.
    entry.expected = Normalise(expected);
    return entry;
}

// Splits at each single blank. A blank at the end adds nothing, but two in a row would give an
// empty name.
std::vector<std::string> Aliases(std::string_view names) {
    std::vector<std::string> result;
    while (!names.empty()) {
        std::size_t blank = names.find(' ');
        result.emplace_back(names.substr(0, blank));
        names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
    }
    return result;
}

// Selects the statements that must be refused in x86_32. The test demands a failed assembly for
// them there, and leaves them out of the coverage check for the same reason.
bool UsesRexW(const std::string& m, AsmForm form) {
    return m == "movsxd" || m == "movzx" || (m == "xchg" && (form == AsmForm::r64_rm64 || form == AsmForm::rm64_r64));
}

// Each alias of a row valid for the architecture gets a register version unless the form demands
// memory, plus one version for each memory shape if it can address memory. A row with a
// register-or-memory operand thus gives four entries per alias in x86_64 and five in x86_32.
std::vector<Entry> BuildCorpus(int architecture) {
    std::vector<Entry> corpus;
    for (const auto& row : AsmInstructionRows()) {
        if (row.syntax == AsmSyntax::X64 && architecture != 2)
            continue;
        if (row.syntax == AsmSyntax::X32 && architecture != 1)
            continue;
        for (const std::string& m : Aliases(row.mnemonics)) {
            const auto positions = Positions(row.form);
            // M is left out of this list because onlyMemory looks for it separately, and that flag
            // also suppresses the register version.
            bool hasRm = std::any_of(positions.begin(), positions.end(), [](Pos p) {
                return p == Pos::RM32 || p == Pos::RM64 || p == Pos::RMX || p == Pos::XMMM;
            });
            bool onlyMemory = std::find(positions.begin(), positions.end(), Pos::M) != positions.end();
            int shapes = static_cast<int>(MemoryShapes(architecture, false).size());
            if (!onlyMemory)
                corpus.push_back(MakeEntry(m, row.form, architecture, -1));
            // "cmp" tries its 32-bit memory form first: a 64-bit memory compare is unreachable.
            bool memoryShadowed = m == "cmp" && row.form == AsmForm::rm64_imm;
            if ((hasRm || onlyMemory) && !memoryShadowed) {
                for (int shape = 0; shape < shapes; ++shape)
                    corpus.push_back(MakeEntry(m, row.form, architecture, shape));
            }
        }
    }
    return corpus;
}

// Places the variables and patches the external name, as the engine would.
Bytes AssembleEntry(const Entry& entry, int architecture, std::string* error) {
    // Each statement is compiled as its own small program with the same declarations, so one that
    // fails does not affect the others.
    std::string text = "float vf[8]; double vd[8]; __const p; " + entry.statement;
    Assembled result = Assemble(text, architecture);
    if (!result.ok()) {
        *error = result.lines.empty() ? "assembly failed" : result.lines[0];
        return {};
    }
    // The offsets and the external address are set before the code is taken, because the expected
    // texts contain exactly these numbers.
    result.image->SetVarOffset("vf", kFloatOffset);
    result.image->SetVarOffset("vd", kDoubleOffset);
    result.image->SetExternalAddress("p", reinterpret_cast<const void*>(std::uintptr_t{kExternalAddress}));
    Bytes code = result.Stage(1);
    return code;
}

// ---- The disassemblers -----------------------------------------------------------------

bool HaveTool(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string ReadCommand(const std::string& command) {
    std::string output;
    CaptureCommand(command, output);
    return output;
}

bool IsPunctuation(char c) {
    return c == ',' || c == '+' || c == '*' || c == '[' || c == ']' || c == '-';
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so the loop ends even if the replacement
    // contains the pattern.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Hexadecimal numbers in decimal.
std::string DecimalNumbers(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Only a lower-case "0x" followed by a hex digit counts as a number, so Normalise lowers
        // the text first. "[rbp+0x100]" becomes "[rbp+256]". A value beyond 64 bits would make the
        // conversion throw.
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            std::size_t end = i + 2;
            while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
                ++end;
            out += std::to_string(std::stoull(text.substr(i + 2, end - i - 2), nullptr, 16));
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// "4*rcx" becomes "rcx*4".
std::string IndexFirst(const std::string& text) {
    std::string out = text;
    for (std::size_t star = out.find('*'); star != std::string::npos; star = out.find('*', star + 1)) {
        std::size_t begin = star;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(out[begin - 1])))
            --begin;
        // Skips a product that already has the register first. The check behind the star matters
        // for names ending in a digit: in "r8*4" the 8 looks like a scale, but no letter follows
        // the star.
        if (begin == star || !(star + 1 < out.size() && std::isalpha(static_cast<unsigned char>(out[star + 1]))))
            continue;
        std::size_t end = star + 1;
        while (end < out.size() && std::isalnum(static_cast<unsigned char>(out[end])))
            ++end;
        std::string swapped = out.substr(star + 1, end - star - 1) + "*" + out.substr(begin, star - begin);
        out.replace(begin, end - begin, swapped);
        // Continues from the star's new position, so the product just turned round is not examined
        // again.
        star = begin + swapped.find('*');
    }
    return out;
}

std::string Normalise(std::string text) {
    // Reduces different spellings of one instruction to a single text. The order matters: lower
    // case comes first because the later patterns are lower case, and numbers become decimal
    // before "+0]" is removed, so that "+0x0]" disappears too.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto hash = text.find('#'); hash != std::string::npos)
        text.erase(hash);
    std::string spaced;
    for (char c : text) {
        bool space = c == ' ' || c == '\t';
        if (space && (spaced.empty() || spaced.back() == ' '))
            continue;
        spaced += space ? ' ' : c;
    }
    while (!spaced.empty() && spaced.back() == ' ')
        spaced.pop_back();
    std::string tight;
    for (std::size_t i = 0; i < spaced.size(); ++i) {
        char c = spaced[i];
        // Blanks beside punctuation go and those between words stay, so "cmp    rax, [rbp +
        // 0x100]" is at this point "cmp rax,[rbp+0x100]".
        if (c == ' ' && ((i + 1 < spaced.size() && IsPunctuation(spaced[i + 1])) || (!tight.empty() && IsPunctuation(tight.back()))))
            continue;
        tight += c;
    }
    text = IndexFirst(DecimalNumbers(tight));
    ReplaceAll(text, "ds:", "");
    ReplaceAll(text, "st(0)", "st");
    ReplaceAll(text, "+0]", "]");
    // The popping compares have two accepted spellings with the last letters exchanged. The blank
    // in the pattern limits the match to the complete mnemonic.
    if (StartsWith(text, "fcompi "))
        text = "fcomip " + text.substr(7);
    if (StartsWith(text, "fucompi "))
        text = "fucomip " + text.substr(8);
    // Exchanging is symmetrical, so either operand order is correct. Sorting the two makes "xchg
    // edx,ebx" and "xchg ebx,edx" equal.
    if (StartsWith(text, "xchg ")) {
        std::string operands = text.substr(5);
        std::size_t comma = operands.find(',');
        if (comma != std::string::npos) {
            std::string a = operands.substr(0, comma);
            std::string b = operands.substr(comma + 1);
            if (b < a)
                std::swap(a, b);
            text = "xchg " + a + "," + b;
        }
    }
    return text;
}

// A length of zero stands for an instruction that was not decoded as expected, and it cannot match
// a real entry.
struct Decoded {
    std::size_t length = 0;
    std::string text;  // normalised
    // The number behind the mnemonic. objdump gives a position in the whole image, llvm-mc a
    // distance from the end of the instruction, so the test converts them differently.
    long long target = 0;
};

// objdump: one line per instruction with its address and bytes.
std::map<std::size_t, Decoded> RunObjdump(const std::string& file, int architecture) {
    std::string machine = architecture == 2 ? "i386:x86-64" : "i386";
    // An x86 instruction has at most 15 bytes, so a width of 16 keeps each one on a single line.
    // With a narrower width the remaining bytes would go to continuation lines and the length
    // count would be short.
    std::string output = ReadCommand("objdump -D -b binary -m " + machine + " -M intel --insn-width=16 " + file);
    std::map<std::size_t, Decoded> decoded;
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        // "   1f:\t48 3b c3   \tcmp    rax,rbx"
        std::size_t colon = text.find(":\t");
        if (colon == std::string::npos)
            continue;
        std::size_t tab = text.find('\t', colon + 2);
        if (tab == std::string::npos)
            continue;
        std::string address = text.substr(0, colon);
        address.erase(0, address.find_first_not_of(' '));
        // Keeps only lines that begin with a hexadecimal address, which drops headings.
        if (address.empty() || address.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        std::string bytes = text.substr(colon + 2, tab - colon - 2);
        Decoded d;
        // Two hex digits make one byte: "48 3b c3" has six characters that are not blanks, hence
        // length 3.
        d.length = static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return c != ' '; }) / 2);
        d.text = Normalise(text.substr(tab + 1));
        std::size_t space = d.text.find(' ');
        if (space != std::string::npos) {
            try {
                // Operands that do not start with a number make the conversion throw, and the
                // target then stays 0. It is read only for branches.
                d.target = std::stoll(d.text.substr(space + 1));
            } catch (...) {
            }
        }
        decoded[std::stoul(address, nullptr, 16)] = d;
    }
    return decoded;
}

// llvm-mc prints no addresses and re-encodes what it shows, so the statements are
// separated by int3: exactly one line must stand between two separators.
std::vector<std::vector<std::string>> RunLlvmMc(const std::string& file, int architecture, std::string* warnings) {
    std::string triple = architecture == 2 ? "x86_64" : "i386";
    std::string errors = file + ".err";
    std::string output = ReadCommand("llvm-mc-14 --disassemble -triple=" + triple + " --output-asm-variant=1 " + file + " 2>" + errors);
    *warnings = ReadCommand("cat " + errors);
    std::remove(errors.c_str());
    // Starting with one open group means that n separators give n + 1 groups, the last one empty
    // when the input ends in int3.
    std::vector<std::vector<std::string>> groups(1);
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        std::string line = Normalise(text);
        // Lines beginning with a dot are assembler directives, not instructions, and would
        // otherwise spoil the count of lines in a group.
        if (line.empty() || line[0] == '.')
            continue;
        if (line == "int3")
            groups.emplace_back();
        else
            groups.back().push_back(line);
    }
    return groups;
}

std::string Mnemonic(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// The code listing's test reads the corpus and the disassemblers from here.
#ifndef ASM_DISASSEMBLY_CORPUS_ONLY
class AsmDisassembly : public ::testing::TestWithParam<int> {};

TEST_P(AsmDisassembly, BothDisassemblersReadEveryFormBack) {
    if (!HaveTool("objdump") || !HaveTool("llvm-mc-14"))
        GTEST_SKIP() << "objdump or llvm-mc-14 is not installed (binutils, llvm-14)";
    const int architecture = GetParam();
    std::vector<Entry> corpus = BuildCorpus(architecture);

    Bytes all;
    // Holds pointers into corpus, so corpus must not grow or shrink after this point. Its order is
    // the order of the groups that llvm-mc returns.
    std::vector<Entry*> placed;
    for (auto& entry : corpus) {
        std::string error;
        entry.bytes = AssembleEntry(entry, architecture, &error);
        if (UsesRexW(entry.mnemonic, entry.form) && architecture != 2) {
            EXPECT_TRUE(entry.bytes.empty()) << entry.statement << " must fail in x86_32";
            continue;
        }
        if (entry.bytes.empty()) {
            // A failed statement is reported and left out of the image, so the rest are still
            // checked and groups and entries stay aligned.
            ADD_FAILURE() << entry.statement << ": " << error;
            continue;
        }
        entry.offset = all.size();
        all.insert(all.end(), entry.bytes.begin(), entry.bytes.end());
        // 0xCC is the one-byte int3 that RunLlvmMc splits at. It is added after the offset is
        // recorded and is not part of the entry's own length.
        all.push_back(0xCC);
        placed.push_back(&entry);
    }

    // Guards against a corpus that has shrunk unnoticed, in which case the comparisons below would
    // pass while testing little.
    EXPECT_GT(placed.size(), 900u);
    RecordProperty("statements", static_cast<int>(placed.size()));

    char binaryName[] = "/tmp/asm_disasm_XXXXXX";
    int fd = mkstemp(binaryName);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string hexName = std::string(binaryName) + ".txt";
    {
        // The inner block closes both streams, so their contents are on disk before the
        // disassemblers open the files.
        std::ofstream binary(binaryName, std::ios::binary);
        binary.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
        std::ofstream hex(hexName);
        for (auto b : all)
            hex << "0x" << std::hex << static_cast<int>(b) << ' ';
    }
    auto fromObjdump = RunObjdump(binaryName, architecture);
    std::string llvmWarnings;
    auto fromLlvm = RunLlvmMc(hexName, architecture, &llvmWarnings);
    EXPECT_EQ(llvmWarnings, "");
    std::remove(binaryName);
    std::remove(hexName.c_str());

    // This must stop the test, because the loop below pairs group i with entry i and would
    // otherwise read the wrong group or run past the end.
    ASSERT_EQ(fromLlvm.size(), placed.size() + 1) << "llvm-mc lost the statement boundaries";
    std::set<std::pair<std::string, int>> covered;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        Entry* entry = placed[i];
        const auto& group = fromLlvm[i];
        Decoded llvm;
        // llvm-mc reports no length, so a single line between separators is taken to cover all the
        // entry's bytes. With any other number of lines the length stays 0, which fails the entry,
        // and the joined lines serve only the message.
        if (group.size() == 1) {
            llvm.text = group[0];
            llvm.length = entry->bytes.size();
            std::size_t space = llvm.text.find(' ');
            if (space != std::string::npos) {
                try {
                    llvm.target = std::stoll(llvm.text.substr(space + 1));
                } catch (...) {
                }
            }
        } else {
            for (const auto& line : group)
                llvm.text += (llvm.text.empty() ? "" : " | ") + line;
        }
        Decoded objdump = fromObjdump.count(entry->offset) ? fromObjdump[entry->offset] : Decoded{};
        const long long length = static_cast<long long>(entry->bytes.size());
        // Targets are measured from the start of the statement. A 5-byte branch to the label
        // behind it gives 5, and one with the literal 100 gives 105.
        const long long expectedTarget = entry->labelTarget ? length : length + 100;

        std::string llvmText = llvm.text;
        std::string objdumpText = objdump.text;
        bool ok = llvm.length == entry->bytes.size() && objdump.length == entry->bytes.size();
        if (entry->branch) {
            // Both targets are brought to the statement's start. For a 5-byte branch at offset 40
            // with displacement 100, llvm-mc shows 100 and 5 + 100 is 105, while objdump shows 145
            // and 145 - 40 is 105.
            ok = ok && Mnemonic(llvmText) == entry->expected && Mnemonic(objdumpText) == entry->expected && llvm.length + static_cast<std::size_t>(llvm.target) == static_cast<std::size_t>(expectedTarget) && objdump.target - static_cast<long long>(entry->offset) == expectedTarget;
        } else {
            ok = ok && llvmText == entry->expected && objdumpText == entry->expected;
        }
        EXPECT_TRUE(ok) << entry->statement << "\n  bytes:    " << Hex(entry->bytes) << "\n  expected: "
                        << entry->expected << (entry->branch ? " -> +" + std::to_string(expectedTarget) : "")
                        << "\n  llvm-mc:  " << llvmText
                        << "\n  objdump:  " << objdumpText << " (" << objdump.length << " bytes)";
        // Recorded even when the comparison failed, so the check below reports only pairs that
        // were never placed and does not repeat a mismatch.
        covered.insert({entry->mnemonic, static_cast<int>(entry->form)});
    }

    // Every (mnemonic, form) pair of this syntax is in the corpus.
    for (const auto& row : AsmInstructionRows()) {
        if ((row.syntax == AsmSyntax::X64 && architecture != 2) || (row.syntax == AsmSyntax::X32 && architecture != 1))
            continue;
        for (const std::string& m : Aliases(row.mnemonics)) {
            if (UsesRexW(m, row.form) && architecture != 2)
                continue;
            EXPECT_TRUE(covered.count({m, static_cast<int>(row.form)})) << m << " " << AsmFormName(row.form);
        }
    }
}

// Each architecture becomes a separate test with its own image, named after the architecture in
// the test output.
INSTANTIATE_TEST_SUITE_P(Images, AsmDisassembly, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "x86_64" : "x86_32"; });
#endif

}  // namespace
