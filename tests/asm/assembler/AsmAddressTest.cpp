// Bracketed addresses in every spelling order of every combination of base,
// index, scale, displacement and external name, assembled here and by
// llvm-mc: the bytes must agree, and what the language refuses is refused.
#include "AsmTestSupport.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using asmtest::Assemble;
using asmtest::Hex;

// One part of an address. The kind records how EverySpelling built the term, not what it comes to
// mean: an unscaled Index written before the Base is read as the base.
struct Term {
    enum Kind { Base,
                Index,
                Displacement,
                Name } kind;
    std::string text;  // as written in the brackets
    std::string reg;   // Base, Index
    char scale = 0;    // Index: '1', '2', '4', '8', or 0 when unscaled
    int displacement = 0;
};

// What an address means: its fields in the language's reading of the spelling.
struct Meaning {
    std::string base;
    std::string index;
    // A second unscaled register gets '1', so the scale is set whenever the index is.
    char scale = 0;
    // Optional, because having a displacement at all, whatever its value, selects the 32-bit field
    // in LlvmStatement.
    std::optional<int> displacement;
    std::string name;
};

// One address to assemble and what to hold it against. The last two fields are what the test
// expects of the relocation.
struct Spelling {
    std::string address;
    std::string llvmStatement;  // empty when the assembler must refuse the address
    int displacement = 0;
    bool hasName = false;
};

// Tells apart the two widths of the register names used here: rbx, rbp, rsp and rcx against ebx,
// ebp, esp and ecx.
bool Is64BitName(const std::string& reg) {
    return !reg.empty() && reg[0] == 'r';
}

// Turns ebx into rbx; an empty name and a name that is already wide come back unchanged.
std::string Widen(const std::string& reg) {
    return reg.empty() || reg[0] != 'e' ? reg : "r" + reg.substr(1);
}

// The first register without "*" is the base; a second unscaled one is the index.
Meaning Read(const std::vector<Term>& terms) {
    Meaning meaning;
    for (const Term& term : terms) {
        switch (term.kind) {
            case Term::Base:
            case Term::Index:
                // The order decides, not the kind: "ecx + ebx" gives base ecx and index ebx with
                // scale '1', while "ecx*4 + ebx" leaves the base free for ebx. Of two registers at
                // least one is unscaled, so the index is not written twice.
                if (term.scale == 0 && meaning.base.empty()) {
                    meaning.base = term.reg;
                } else {
                    meaning.index = term.reg;
                    meaning.scale = term.scale == 0 ? '1' : term.scale;
                }
                break;
            case Term::Displacement:
                meaning.displacement = term.displacement;
                break;
            case Term::Name:
                meaning.name = term.text;
                break;
        }
    }
    return meaning;
}

// Works on the meaning and not on the terms, because the order of the registers matters: "esp +
// ecx" is accepted, but "ecx + esp" makes esp the index and is refused.
bool Refused(const Meaning& meaning, bool x64Syntax) {
    const auto stackPointer = [](const std::string& reg) { return reg == "esp" || reg == "rsp"; };
    // The x86 encoding has no form with a stack pointer as index. As a base, esp is accepted in
    // both targets and rsp in neither.
    if (stackPointer(meaning.index) || meaning.base == "rsp")
        return true;
    // The 64-bit syntax refuses only names here; 32-bit registers pass and are widened by
    // LlvmStatement. The 32-bit syntax takes names but no 64-bit register.
    if (x64Syntax)
        return !meaning.name.empty();
    return Is64BitName(meaning.base) || Is64BitName(meaning.index);
}

// llvm-mc's statement for the meaning. The language always writes a 32-bit
// field when there is a displacement, a name, no base, or ebp as the base:
// {disp32} asks llvm-mc for the same encoding. A field alone is an absolute
// address in both targets (the SIB form in 64-bit code), as llvm-mc writes it.
std::string LlvmStatement(const Meaning& meaning, bool x64Code) {
    // In 64-bit code [ebx] is expected to encode as [rbx]. Left narrow, llvm-mc would write an
    // address-size prefix in front.
    const std::string base = x64Code ? Widen(meaning.base) : meaning.base;
    const std::string index = x64Code ? Widen(meaning.index) : meaning.index;
    std::string address;
    const auto add = [&](const std::string& part) { address += (address.empty() ? "" : " + ") + part; };
    if (!base.empty())
        add(base);
    if (!index.empty())
        add(index + "*" + meaning.scale);
    if (!meaning.name.empty())
        add(meaning.name);
    // The displacement goes last whatever its place in the spelling: -8 after rbx gives "rbx - 8",
    // and alone it gives "-8".
    if (meaning.displacement) {
        const int d = *meaning.displacement;
        if (address.empty())
            address = std::to_string(d);
        else
            address += (d < 0 ? " - " : " + ") + std::to_string(d < 0 ? -d : d);
    }
    if (address.empty())
        address = "0";
    // Without {disp32} llvm-mc would choose a one-byte field for 8 and -8. ebp and rbp are listed
    // because x86 has no form with them as base and no field; llvm-mc would add a single zero
    // byte.
    const bool field = meaning.displacement || !meaning.name.empty() || base.empty() || base == "ebp" || base == "rbp";
    return std::string(field ? "{disp32} " : "") + "mov edx, dword ptr [" + address + "]";
}

// Writes the terms in order: "+" between terms, and a displacement after
// another term carries its own sign.
std::string Write(const std::vector<Term>& terms) {
    std::string text;
    for (const Term& term : terms) {
        // The first term stands as it is. The terms ebx, 8 and sine give "ebx +8 + sine"; with -8
        // the middle part is " -8".
        if (text.empty())
            text = term.text;
        else if (term.kind == Term::Displacement)
            text += " " + std::string(term.displacement < 0 ? "" : "+") + term.text;
        else
            text += " + " + term.text;
    }
    return text;
}

// Builds the combinations for both register widths and writes each in all orders of its terms,
// together with the expected outcome. One width gives 1829 spellings, so a call returns 3658.
std::vector<Spelling> EverySpelling(bool x64) {
    std::vector<Spelling> spellings;
    for (const bool wide : {false, true}) {
        const std::string b = wide ? "rbx" : "ebx";
        const std::string p = wide ? "rbp" : "ebp";
        const std::string s = wide ? "rsp" : "esp";
        const std::string c = wide ? "rcx" : "ecx";
        std::vector<std::optional<Term>> bases{std::nullopt};
        // The three bases encode differently: ebx is plain, ebp cannot go without a field, and esp
        // needs a SIB byte.
        for (const std::string& reg : {b, p, s})
            bases.push_back(Term{Term::Base, reg, reg});
        std::vector<std::optional<Term>> indexes{std::nullopt, Term{Term::Index, c, c}};
        for (const char scale : {'1', '2', '4', '8'})
            indexes.push_back(Term{Term::Index, c + "*" + scale, c, scale});
        // The scale may also come first. The two entries after this one add a stack pointer as
        // index, which is refused, and ebx as index, which can meet itself as the base.
        indexes.push_back(Term{Term::Index, "4*" + c, c, '4'});
        indexes.push_back(Term{Term::Index, s + "*2", s, '2'});
        indexes.push_back(Term{Term::Index, b + "*4", b, '4'});
        // Both values would fit in one byte, so they show whether the 32-bit field is really
        // written.
        const std::optional<Term> displacements[] = {std::nullopt, Term{Term::Displacement, "8", {}, 0, 8},
                                                     Term{Term::Displacement, "-8", {}, 0, -8}};
        const std::optional<Term> names[] = {std::nullopt, Term{Term::Name, "sine", {}, 0, 0}};
        for (const auto& base : bases) {
            for (const auto& index : indexes) {
                // A lone unscaled register is a base, so that form has no spelling.
                if (index && index->scale == 0 && !base)
                    continue;
                for (const auto& displacement : displacements) {
                    for (const auto& name : names) {
                        std::vector<Term> terms;
                        // Gathers the parts that are present; an empty optional is a part this
                        // combination leaves out.
                        for (const auto* term : {&base, &index, &displacement, &name}) {
                            if (*term)
                                terms.push_back(**term);
                        }
                        if (terms.empty())
                            continue;
                        // Positions are permuted instead of terms, which have no ordering. They
                        // start ascending because next_permutation reaches every order only from
                        // the sorted one; four terms give 24 spellings.
                        std::vector<int> order(terms.size());
                        for (std::size_t i = 0; i < order.size(); ++i)
                            order[i] = static_cast<int>(i);
                        do {
                            std::vector<Term> spelled;
                            for (int i : order)
                                spelled.push_back(terms[static_cast<std::size_t>(i)]);
                            // Read again for each order, since a swap can change base and index
                            // and with them the outcome.
                            const Meaning meaning = Read(spelled);
                            Spelling spelling;
                            spelling.address = Write(spelled);
                            // A refused address keeps the empty statement, which is the mark the
                            // test looks for.
                            if (!Refused(meaning, x64))
                                spelling.llvmStatement = LlvmStatement(meaning, x64);
                            spelling.displacement = meaning.displacement.value_or(0);
                            spelling.hasName = !meaning.name.empty();
                            spellings.push_back(spelling);
                        } while (std::next_permutation(order.begin(), order.end()));
                    }
                }
            }
        }
    }
    return spellings;
}

// llvm-mc's encodings, one per statement; 'A' bytes (a fixup) become -1.
std::vector<std::vector<int>> LlvmEncodings(const std::vector<std::string>& statements, bool x64, std::string& errors) {
    TemporaryFolder folder;
    const auto source = folder.Path("addresses.s");
    {
        // The inner block closes the file, so that its text is on disk before the command reads
        // it.
        std::ofstream out(source);
        for (const std::string& statement : statements)
            out << statement << "\n";
    }
    std::string output;
    const std::string command = std::string("llvm-mc-14 -triple=") + (x64 ? "x86_64" : "i386") +
                                " -x86-asm-syntax=intel --show-encoding " + source.string() + " 2>" +
                                folder.Path("errors").string();
    CaptureCommand(command, output);
    // Error messages went to a file of their own, which leaves only the listing in the output and
    // lets the test show them when the counts differ.
    std::ifstream errorFile(folder.Path("errors"));
    errors.assign(std::istreambuf_iterator<char>(errorFile), std::istreambuf_iterator<char>());
    std::vector<std::vector<int>> encodings;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("encoding: [");
        if (at == std::string::npos)
            continue;
        std::vector<int> bytes;
        // The 11 characters of "encoding: [" are skipped and the list is cut at its bracket:
        // "[0x8b,0x93,0x08,0x00,0x00,0x00]" becomes six numbers.
        std::istringstream items(line.substr(at + 11, line.find(']', at) - at - 11));
        for (std::string item; std::getline(items, item, ',');)
            bytes.push_back(item == "A" ? -1 : static_cast<int>(std::stoul(item, nullptr, 16)));
        encodings.push_back(bytes);
    }
    return encodings;
}

// The parameter is the architecture number given to Assemble: 2 for 64-bit code, 1 for 32-bit
// code.
class AsmAddressMends : public ::testing::TestWithParam<int> {};

TEST_P(AsmAddressMends, EverySpellingMatchesLlvmMc) {
    if (RunCommand("command -v llvm-mc-14 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "llvm-mc-14 is not installed (llvm-14)";
    const int architecture = GetParam();
    const bool x64 = architecture == 2;
    const std::vector<Spelling> spellings = EverySpelling(x64);
    // Only accepted spellings are sent to llvm-mc, in one run and in the order of the spellings.
    std::vector<std::string> statements;
    for (const Spelling& spelling : spellings) {
        if (!spelling.llvmStatement.empty())
            statements.push_back(spelling.llvmStatement);
    }
    std::string errors;
    const auto encodings = LlvmEncodings(statements, x64, errors);
    // Encodings are matched to spellings by position alone, so one statement that llvm-mc rejects
    // would shift the others behind it.
    ASSERT_EQ(encodings.size(), statements.size()) << errors;
    std::size_t next = 0;
    int refused = 0;
    for (const Spelling& spelling : spellings) {
        const std::string text = "mov edx, [" + spelling.address + "];";
        const auto result = Assemble(text, architecture);
        // A refused spelling has no encoding, so it must leave the loop before the index moves on.
        if (spelling.llvmStatement.empty()) {
            EXPECT_FALSE(result.ok()) << text << " must be refused";
            ++refused;
            continue;
        }
        const std::vector<int>& expected = encodings[next++];
        ASSERT_TRUE(result.ok()) << text;
        const asmtest::Bytes bytes = result.Stage(1);
        bool same = bytes.size() == expected.size();
        // Becomes the offset of the first fixup byte: for 8b 15 A A A A it is 2, where the
        // relocation has to point. Fixup bytes are not compared by value.
        int fieldAt = -1;
        for (std::size_t i = 0; same && i < bytes.size(); ++i) {
            if (expected[i] < 0)
                fieldAt = fieldAt < 0 ? static_cast<int>(i) : fieldAt;
            else
                same = bytes[i] == expected[i];
        }
        EXPECT_TRUE(same) << text << "\n  ours:    " << Hex(bytes) << "\n  llvm-mc: " << spelling.llvmStatement;
        // The field itself is left to the linker, so name, place and displacement are checked
        // through the relocation: "sine -8" must carry the addend -8.
        if (spelling.hasName) {
            const auto& relocations = result.image->GetRelocations();
            ASSERT_EQ(relocations.size(), 1u) << text;
            EXPECT_EQ(relocations[0].name, "sine") << text;
            EXPECT_EQ(relocations[0].offset, fieldAt) << text;
            EXPECT_EQ(relocations[0].addend, spelling.displacement) << text;
        }
    }
    // Without a refusal the branch for refused addresses would have gone untested.
    EXPECT_GT(refused, 0);
    RecordProperty("spellings", static_cast<int>(spellings.size()));
}

// The lambda turns the numbers into readable test names.
INSTANTIATE_TEST_SUITE_P(Images, AsmAddressMends, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "x86_64" : "x86_32"; });

}  // namespace
