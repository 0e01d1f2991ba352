// How the code listing's instruction texts read when spelled as objdump and
// llvm-mc spell them. Include it after the disassembly corpus
// (AsmDisassemblyTest.cpp with ASM_DISASSEMBLY_CORPUS_ONLY), whose Normalise,
// PredicateName and IsPoppingX87 it uses.
#pragma once

#include <map>
#include <set>
#include <string>

namespace {

// The listing's own spellings, as the disassemblers spell the same instruction.
std::string AsDisassemblersSpellIt(std::string text, const Bytes& bytes) {
    if (!text.empty() && text.back() == ';')
        text.pop_back();
    ReplaceAll(text, "+-", "-");
    std::string mnemonic = text.substr(0, text.find(' '));
    std::string operands = text.size() > mnemonic.size() ? text.substr(mnemonic.size() + 1) : std::string();
    static const std::map<std::string, std::string> aliases = {
        {"jc", "jb"},
        {"cmovna", "cmovbe"},
        {"cmovpo", "cmovnp"},
        {"cmovnl", "cmovge"},
    };
    if (auto alias = aliases.find(mnemonic); alias != aliases.end())
        mnemonic = alias->second;
    // The double x87 memory forms.
    if (StartsWith(mnemonic, "df"))
        mnemonic = mnemonic.substr(1);
    // The predicate of a packed compare is part of the disassemblers' mnemonic.
    if ((mnemonic == "cmpps" || mnemonic == "cmppd") && operands.size() > 2 && operands[operands.size() - 2] == ',') {
        mnemonic = "cmp" + PredicateName(operands.back() - '0') + mnemonic.substr(3);
        operands.resize(operands.size() - 2);
    }
    // The move of a 64-bit immediate.
    if (bytes.size() == 10 && bytes[0] == 0x48 && bytes[1] >= 0xB8 && bytes[1] <= 0xBF)
        mnemonic = "movabs";
    // The x87 forms whose implicit operands the disassemblers spell out.
    static const std::set<std::string> onSt0 = {"fadd", "fmul", "fsub", "fsubr", "fdiv", "fdivr",
                                                "fcomi", "fucomi", "fcomip", "fucomip"};
    if (onSt0.count(mnemonic) && StartsWith(operands, "st(") && operands.find(',') == std::string::npos)
        operands = "st," + operands;
    if (operands.empty() && mnemonic == "fxch")
        operands = "st(1)";
    else if (operands.empty() && IsPoppingX87(mnemonic))
        operands = "st(1),st";
    return Normalise(operands.empty() ? mnemonic : mnemonic + " " + operands);
}

// The disassemblers' operand sizes are no part of the listing.
std::string WithoutSizes(std::string text) {
    for (const char* size : {"xmmword ptr", "qword ptr", "dword ptr", "word ptr", "byte ptr"})
        ReplaceAll(text, size, "");
    return Normalise(text);
}

}  // namespace
