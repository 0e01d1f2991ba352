// The template table: every key the stream components register has its
// 64-bit and its 32-bit text, the build assembles the text of its own
// architecture, and each 32-bit text keeps the rules of 32-bit code.
#include "asm/assembler/AsmCompiler.h"
#include "asm/listing/CodeListing.h"
#include "asm/templates/CodeTemplates.h"
#include "catalogue/CreationTable.h"
#include "platform/win/Diagnostics.h"
#include "stream/InstStreamPolyToMonoBase.h"
#include "stream/StreamTemplateTable.h"
#include "tests/stream/StreamRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One component of every stream class: the keys they registered.
std::set<std::string> RegisteredTemplateKeys() {
    static const std::set<std::string> keys = [] {
        streamtest::Rig rig;
        for (int id = 1; id < 1200; ++id) {
            const char* name = GetCreationClassName(id);
            // The stream classes, and the classes with a row of their own (the
            // 32-bit build's media input).
            if (name != nullptr && (std::strncmp(name, "CInstStream", 11) == 0 || FindStreamTemplateRow(name)) &&
                IsCreatorRegistered(name))
                rig.Create(id);
        }
        std::set<std::string> found;
        GetCodeTemplateRegistry().ForEachImage([&](const std::string& key, const CAsmMem&) {
            if (key.rfind("CInst", 0) == 0)
                found.insert(key);
        });
        return found;
    }();
    return keys;
}

std::vector<std::uint8_t> Bytes(const CAsmMem& image) {
    std::vector<std::uint8_t> bytes;
    for (int stage = 0; stage < CAsmMem::kStageCount; ++stage) {
        const std::uint8_t* code = image.GetStageCode(stage);
        bytes.insert(bytes.end(), code, code + image.GetStageSize(stage));
        bytes.push_back(0xff);  // stage boundary
    }
    return bytes;
}

// The instruction texts of every stage, one a line.
std::vector<std::string> Instructions(const CAsmMem& image) {
    std::vector<std::string> lines;
    for (int stage = 0; stage < CAsmMem::kStageCount; ++stage) {
        const std::int32_t size = image.GetStageSize(stage);
        if (size <= 0)
            continue;
        std::istringstream listing(
            FormatCodeListing(image.GetStageCode(stage), size, 0, 100000, image.GetArchitecture()).GetString());
        std::string line;
        while (std::getline(listing, line)) {
            const std::size_t end = line.find(';');
            lines.push_back(line.substr(0, end == std::string::npos ? line.size() : end + 1));
        }
    }
    return lines;
}

std::string Mnemonic(const std::string& instruction) {
    return instruction.substr(0, instruction.find_first_of(" ;"));
}

// The x87 stack depth change of one instruction.
int X87Depth(const std::string& mnemonic) {
    static const std::set<std::string> pushes = {"fld", "dfld", "fild", "dfild", "fld1", "fldz", "fldpi", "fldl2e",
                                                 "fldln2", "fldlg2", "fldl2t"};
    static const std::set<std::string> pops = {"fstp", "dfstp", "fistp", "dfistp", "faddp", "fsubp", "fsubrp",
                                               "fmulp", "fdivp", "fdivrp", "dfdivp", "fcomp", "fcomip", "fucomip",
                                               "ffreep"};
    if (pushes.count(mnemonic))
        return 1;
    if (pops.count(mnemonic))
        return -1;
    if (mnemonic == "fcompp" || mnemonic == "fucompp")
        return -2;
    return 0;
}

// The words (letters and digits) of an instruction.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

bool IsWideRegister(const std::string& word) {
    static const std::set<std::string> names = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "rip"};
    return names.count(word) || (word.size() >= 2 && word[0] == 'r' && std::isdigit(static_cast<unsigned char>(word[1])));
}

// The first operand when the instruction writes one: ecx and ebp must keep their values.
std::string WrittenOperand(const std::string& instruction, const std::string& mnemonic) {
    if (mnemonic == "cmp" || mnemonic == "test" || mnemonic == "push" || mnemonic == "pop")
        return "";
    const std::size_t space = instruction.find(' ');
    const std::size_t comma = instruction.find(',');
    if (space == std::string::npos || comma == std::string::npos || comma < space)
        return "";
    return instruction.substr(space + 1, comma - space - 1);
}

// The two operands of an instruction.
std::pair<std::string, std::string> Operands(const std::string& instruction) {
    const std::size_t space = instruction.find(' ');
    const std::size_t comma = instruction.find(',');
    if (space == std::string::npos || comma == std::string::npos || comma < space)
        return {};
    const std::size_t end = instruction.find_first_of(" ;", comma + 1);
    return {instruction.substr(space + 1, comma - space - 1),
            instruction.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1)};
}

// The names of the text's address constants ("__const p_name").
std::vector<std::string> AddressConstants(const std::string& text) {
    std::vector<std::string> names;
    const std::vector<std::string> words = Words(text);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "__const" && words[i + 1].rfind("p_", 0) == 0)
            names.push_back(words[i + 1]);
    }
    return names;
}

// The rules of 32-bit template code, as failures (empty when kept).
std::vector<std::string> RuleFailures(const CString& text) {
    std::vector<std::string> failures;
    const std::unique_ptr<CAsmMem> image = AssembleCode(text, CAsmMem::ArchitectureX86_32);
    if (image->HasError())
        return {"does not assemble for x86_32"};
    // The x86_32 assembler takes rax for eax, so the names are checked in the text.
    for (const std::string& word : Words(text.GetString())) {
        if (IsWideRegister(word))
            failures.push_back("64-bit register in the text: " + word);
    }
    static const std::set<std::string> kept = {"ecx", "cx", "cl", "ch", "ebp", "bp"};
    int depth = 0;
    int pushes = 0;
    // A poly fold swaps ebp with the voice's data pointer and swaps it back
    // with the same register before anything else touches ebp.
    std::string swappedWith;
    for (const std::string& instruction : Instructions(*image)) {
        const std::string mnemonic = Mnemonic(instruction);
        if (instruction.find("<-ERROR->") != std::string::npos)
            failures.push_back("does not decode: " + instruction);
        const std::vector<std::string> words = Words(instruction);
        if (std::any_of(words.begin(), words.end(), IsWideRegister))
            failures.push_back("64-bit register: " + instruction);
        if (mnemonic == "dec" && instruction.find("eax") != std::string::npos)
            failures.push_back("48 prefix: " + instruction);
        if (mnemonic == "push")
            ++pushes;
        else if (mnemonic == "pop")
            --pushes;
        const auto [first, second] = Operands(instruction);
        if (mnemonic == "xchg" && (first == "ebp" || second == "ebp") && first != second) {
            const std::string other = first == "ebp" ? second : first;
            if (swappedWith.empty())
                swappedWith = other;
            else if (swappedWith == other)
                swappedWith.clear();
            else
                failures.push_back("swaps ebp with another register: " + instruction);
        } else if (kept.count(WrittenOperand(instruction, mnemonic))) {
            failures.push_back("writes ecx or ebp: " + instruction);
        }
        depth += X87Depth(mnemonic);
        if (depth < 0)
            failures.push_back("x87 stack below empty at: " + instruction);
    }
    if (depth != 0)
        failures.push_back("x87 stack not empty at the end: " + std::to_string(depth));
    if (pushes != 0)
        failures.push_back("pushes and pops do not pair");
    if (!swappedWith.empty())
        failures.push_back("ebp not swapped back from " + swappedWith);
    // Every address constant is a displacement with a 32-bit field.
    for (const std::string& name : AddressConstants(text.GetString())) {
        int fields = 0;
        for (const AsmRelocation& relocation : image->GetRelocations()) {
            if (relocation.name.GetString() != name)
                continue;
            ++fields;
            if (relocation.is64)
                failures.push_back(name + " has a 64-bit field");
        }
        if (fields == 0)
            failures.push_back(name + " is never used");
    }
    return failures;
}

TEST(StreamTemplateTable, EveryRegisteredKeyHasBothTexts) {
    const std::set<std::string> registered = RegisteredTemplateKeys();
    ASSERT_GT(registered.size(), 40u);
    for (const std::string& key : registered) {
        EXPECT_NE(FindStreamTemplateRow(key), nullptr) << key << " has no row";
    }
    for (const StreamTemplateRow& row : GetStreamTemplateTable()) {
        // A row without a 64-bit text is registered by the 32-bit build alone.
        const bool expected = row.text64 || CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_32;
        EXPECT_EQ(registered.count(row.key) == 1, expected) << row.key << " registered in the wrong build";
        EXPECT_TRUE(row.text32) << row.key;
    }
}

// For x86_32 a key without a 32-bit text is an error, never its 64-bit text.
TEST(StreamTemplateTable, AMissing32BitTextIsAnError) {
    const CString passed("mov rax,p_x;");
    const struct {
        const char* key;
        int architecture;
        bool selected;
        bool logged;
    } cases[] = {
        {"CInstNoSuchTemplate", CAsmMem::ArchitectureX86_32, false, true},
        {"CInstNoSuchTemplate", CAsmMem::ArchitectureX86_64, true, false},
        {"CInstStreamDelay", CAsmMem::ArchitectureX86_32, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " for " + std::to_string(c.architecture));
        DiagnosticsCapture capture;
        const std::optional<CString> text = SelectStreamTemplateText(CString(c.key), passed, c.architecture);
        EXPECT_EQ(text.has_value(), c.selected);
        if (text) {
            const CString expected = c.architecture == CAsmMem::ArchitectureX86_32
                                         ? FindStreamTemplateRow(c.key)->text32()
                                         : passed;
            EXPECT_EQ(text->Bytes(), expected.Bytes());
        }
        bool logged = false;
        for (const DiagnosticsRecord& record : capture.Records())
            logged = logged || record.text.find("has no 32-bit text") != std::string::npos;
        EXPECT_EQ(logged, c.logged);
    }
}

// The registered image is the row's text for the build's architecture.
TEST(StreamTemplateTable, TheBuildAssemblesItsOwnText) {
    const std::set<std::string> registered = RegisteredTemplateKeys();
    for (const StreamTemplateRow& row : GetStreamTemplateTable()) {
        if (!registered.count(row.key))
            continue;
        const CAsmMem* image = FindCodeTemplate(row.key.c_str());
        ASSERT_NE(image, nullptr) << row.key;
        const CString text = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_32 ? row.text32() : row.text64();
        const std::unique_ptr<CAsmMem> expected = AssembleCode(text, CAsmMem::kBuildArchitecture);
        EXPECT_FALSE(image->HasError()) << row.key;
        EXPECT_EQ(Bytes(*image), Bytes(*expected)) << row.key;
    }
}

TEST(StreamTemplateTable, SixtyFourBitTextsAssemble) {
    for (const StreamTemplateRow& row : GetStreamTemplateTable()) {
        if (row.text64) {
            EXPECT_FALSE(AssembleCode(row.text64(), CAsmMem::ArchitectureX86_64)->HasError()) << row.key;
        }
    }
}

TEST(StreamTemplateTable, ThirtyTwoBitTextsKeepTheRules) {
    for (const StreamTemplateRow& row : GetStreamTemplateTable()) {
        for (const std::string& failure : RuleFailures(row.text32()))
            ADD_FAILURE() << row.key << ": " << failure;
    }
}

// The rule check itself catches what it is for.
TEST(StreamTemplateTable, TheRuleCheckFindsBrokenTexts) {
    struct Case {
        const char* text;
        const char* failure;
    };
    const Case cases[] = {
        {"float a=0;fld a;", "x87 stack not empty"},
        {"float a=0;fstp a;", "below empty"},
        {"mov ecx,5;", "writes ecx"},
        {"mov ebp,eax;", "writes ecx or ebp"},
        {"push ecx;", "pushes and pops"},
        {"__const p_x;mov eax,5;", "p_x is never used"},
        {"mov rax,5;", "64-bit register in the text: rax"},
        {"xchg ebp,edx;", "ebp not swapped back from edx"},
        {"xchg ebp,edx;xchg ebp,esi;", "swaps ebp with another register"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> failures = RuleFailures(c.text);
        const bool found = std::any_of(failures.begin(), failures.end(), [&](const std::string& failure) {
            return failure.find(c.failure) != std::string::npos;
        });
        EXPECT_TRUE(found) << c.text;
    }
    EXPECT_TRUE(RuleFailures("__const p_x;float a=0;fld [p_x];fstp a;push ecx;pop ecx;").empty());
    EXPECT_TRUE(RuleFailures("xchg ebp,edx;movaps xmm0,[ebp+16];xchg ebp,edx;").empty());
}

}  // namespace

namespace {

// The poly program around its sections, as each architecture decodes it: the
// base register takes the data memory and is put back, and the counter is
// made relative to lane 0 of the sample positions and put back. The 32-bit
// program uses 32-bit registers alone (no 48 prefix would decode as such).
TEST(PolyProgramGlue, KeepsTheCounterAndTheBaseRegisterInBothArchitectures) {
    const struct {
        int architecture;
        std::vector<std::string> listing;
    } cases[] = {
        {CAsmMem::ArchitectureX86_32,
         {"push ebp;", "mov ebp,edx;", "movaps [ebp+4208],xmm6;", "movaps [ebp+4224],xmm7;", "push ecx;",
          "mov eax,[ebp+4144];", "sub ecx,eax;", "pop ecx;", "movaps xmm7,[ebp+4224];", "movaps xmm6,[ebp+4208];",
          "pop ebp;", "ret;"}},
        {CAsmMem::ArchitectureX86_64,
         {"push rbp;", "mov rbp,rdx;", "movaps [rbp+4208],xmm6;", "movaps [rbp+4224],xmm7;", "push rcx;",
          "mov eax,[rbp+4144];", "sub ecx,eax;", "pop rcx;", "movaps xmm7,[rbp+4224];",
          "movaps xmm6,[rbp+4208];", "pop rbp;", "ret;"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.architecture);
        const CString pieces[] = {GetGlueCodeText(0, c.architecture),
                                  CInstStreamPolyToMonoBase::RelativeCounterText(c.architecture),
                                  CInstStreamPolyToMonoBase::RestoreCounterText(c.architecture),
                                  GetGlueCodeText(1, c.architecture)};
        CString text;
        for (const CString& piece : pieces) {
            // Each piece is assembled on its own when the program is written.
            EXPECT_FALSE(AssembleCode(piece, c.architecture)->HasError()) << piece.GetString();
            text += piece;
        }
        const std::unique_ptr<CAsmMem> image = AssembleCode(text, c.architecture);
        ASSERT_FALSE(image->HasError()) << text.GetString();
        EXPECT_EQ(image->GetArchitecture(), c.architecture);
        EXPECT_EQ(Instructions(*image), c.listing);
    }
}

}  // namespace
