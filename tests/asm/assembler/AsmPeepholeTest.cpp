// The assembler's one rewrite: a whole-register load right after the store
// of that register to the same operand is left out. Texts and their bytes,
// and the translator's corpus assembled with and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler/AsmCompiler.h"
#include "dsp/DspTranslator.h"
#include "support/TemporaryFolder.h"

namespace {

// The bytes are copied out, so they stay usable once the image they came from is destroyed, as
// happens at the end of Assemble.
std::vector<std::uint8_t> StageBytes(const CAsmMem& image, int stage) {
    const std::uint8_t* code = image.GetStageCode(stage);
    return std::vector<std::uint8_t>(code, code + image.GetStageSize(stage));
}

// The switch lives outside the call, so it is set before assembling and put back to on straight
// after; a later assembly then does not inherit a false from here. A text that fails to assemble
// is reported with its source, and the bytes of the stage are still returned.
std::vector<std::uint8_t> Assemble(const std::string& text, bool peephole, int stage = 1) {
    SetAssemblerPeephole(peephole);
    auto image = AssembleCode(CString(text.c_str()), CAsmMem::ArchitectureX86_64);
    SetAssemblerPeephole(true);
    EXPECT_FALSE(image->HasError()) << text;
    return StageBytes(*image, stage);
}

class AsmPeephole : public ::testing::Test {
protected:
    // Covers a test that ends while the switch is off, for instance through an exception out of
    // AssembleCode before Assemble has put it back.
    void TearDown() override { SetAssemblerPeephole(true); }
};

TEST_F(AsmPeephole, AReloadOfWhatWasJustStoredIsLeftOut) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes storeX0 = {0x0F, 0x29, 0x85, 0x10, 0x00, 0x00, 0x00};  // movaps [rbp+16],xmm0
    const Bytes loadX0 = {0x0F, 0x28, 0x85, 0x10, 0x00, 0x00, 0x00};   // movaps xmm0,[rbp+16]
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        const char* text;
        Bytes expected;
    };
    // The expected bytes are those with the rewrite on. Where the load goes, the store stands
    // alone; a kept load follows it. Displacements take four bytes, low byte first, so [rbp+32]
    // ends in 20 00 00 00.
    const Case cases[] = {
        {"store, then the same register loaded back: the load goes", "movaps [rbp+16],xmm0;movaps xmm0,[rbp+16];",
         storeX0},
        {"loaded back twice: both go", "movaps [rbp+16],xmm0;movaps xmm0,[rbp+16];movaps xmm0,[rbp+16];", storeX0},
        {"another register: kept", "movaps [rbp+16],xmm0;movaps xmm1,[rbp+16];",
         join({storeX0, {0x0F, 0x28, 0x8D, 0x10, 0x00, 0x00, 0x00}})},
        {"another operand: kept", "movaps [rbp+16],xmm0;movaps xmm0,[rbp+32];",
         join({storeX0, {0x0F, 0x28, 0x85, 0x20, 0x00, 0x00, 0x00}})},
        {"another index register: kept", "movaps [rbp+rax+16],xmm0;movaps xmm0,[rbp+rcx+16];",
         join({{0x0F, 0x29, 0x84, 0x05, 0x10, 0x00, 0x00, 0x00}, {0x0F, 0x28, 0x84, 0x0D, 0x10, 0x00, 0x00, 0x00}})},
        {"the same index register: the load goes", "movaps [rbp+rax+16],xmm0;movaps xmm0,[rbp+rax+16];", {0x0F, 0x29, 0x84, 0x05, 0x10, 0x00, 0x00, 0x00}},
        {"a label between: kept, a jump may arrive there", "movaps [rbp+16],xmm0;back:movaps xmm0,[rbp+16];",
         join({storeX0, loadX0})},
        {"an instruction between: kept", "movaps [rbp+16],xmm0;xorps xmm1,xmm1;movaps xmm0,[rbp+16];",
         join({storeX0, {0x0F, 0x57, 0xC9}, loadX0})},
        {"an unaligned store, an aligned load: kept, the load may fault",
         "movups [rbp+16],xmm0;movaps xmm0,[rbp+16];", join({{0x0F, 0x11, 0x85, 0x10, 0x00, 0x00, 0x00}, loadX0})},
        {"an aligned store, an unaligned load: the load goes", "movaps [rbp+16],xmm0;movups xmm0,[rbp+16];", storeX0},
        {"the double forms: the load goes", "movapd [rbp+16],xmm0;movapd xmm0,[rbp+16];", {0x66, 0x0F, 0x29, 0x85, 0x10, 0x00, 0x00, 0x00}},
        {"a scalar load changes the upper lanes: kept", "movaps [rbp+16],xmm0;movss xmm0,[rbp+16];",
         join({storeX0, {0xF3, 0x0F, 0x10, 0x85, 0x10, 0x00, 0x00, 0x00}})},
        {"a register copy is no load: kept", "movaps xmm1,xmm0;movaps xmm0,xmm1;", {0x0F, 0x28, 0xC8, 0x0F, 0x28, 0xC1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Assemble(c.text, true), c.expected) << c.name;
        // Without the rewrite every instruction stays.
        const Bytes all = Assemble(c.text, false);
        // When a load was dropped, the plain assembly must be longer: 14 bytes against 7 in the
        // first case, 21 against 7 in the second. When nothing was dropped, both must agree byte
        // for byte.
        EXPECT_TRUE(all.size() > c.expected.size() || all == c.expected) << c.name;
        // The code in front must be the same either way. The length is capped at seven bytes and
        // at the size of the code, so the two register copies, six bytes in all, are compared
        // without reading past their end.
        EXPECT_EQ(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), storeX0.size()))),
                  Bytes(c.expected.begin(),
                        c.expected.begin() + static_cast<std::ptrdiff_t>(std::min(c.expected.size(), storeX0.size()))))
            << c.name;
    }
}

TEST_F(AsmPeephole, AVariableKeepsItsReferencesAndAStageDirectiveEndsTheRun) {
    // The load that goes leaves no reference behind: placing the variable
    // patches the store only.
    SetAssemblerPeephole(true);
    // AssembleCode is called directly because the image itself is needed afterwards to place the
    // variable; that is why the switch is set by hand here.
    auto image = AssembleCode(CString("float x;movaps x,xmm0;movaps xmm0,x;"), CAsmMem::ArchitectureX86_64);
    ASSERT_FALSE(image->HasError());
    image->SetVarOffset("x", 12528);
    // 12528 is 0x30F0, which appears low byte first as F0 30 00 00 in the store. Comparing the
    // whole stage also shows that no byte of the load is left.
    EXPECT_EQ(StageBytes(*image, 1), (std::vector<std::uint8_t>{0x0F, 0x29, 0x85, 0xF0, 0x30, 0x00, 0x00}));

    // The two instructions are neighbours in the text but land in different stages, so the load
    // does not directly follow the store in the code. Both stages must therefore be the same with
    // the switch on and off.
    const std::string staged = "movaps [rbp+16],xmm0;stage 2;movaps xmm0,[rbp+16];";
    EXPECT_EQ(Assemble(staged, true, 1), Assemble(staged, false, 1));
    EXPECT_EQ(Assemble(staged, true, 2), Assemble(staged, false, 2));
}

// The translator's texts are where the rewrite pays: an assignment stores
// the register that the next statement often loads again. The numeric corpus
// runs both ways in the dsp_peephole_identity test.
TEST_F(AsmPeephole, TheTranslatorCorpusGetsShorterAndNeverLonger) {
    // Counts stages, not files: one case file can add several.
    int shorter = 0;
    int cases = 0;
    for (const char* folder : {"tests/data/dsp/m1-12", "tests/data/dsp/m1-13"}) {
        for (const auto& entry : std::filesystem::directory_iterator(SourcePath(folder))) {
            if (entry.path().extension() != ".case")
                continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            const std::string whole = text.str();
            const std::size_t separator = whole.find("---\n");
            // This must stop the test before the substr below: npos + 4 wraps round to 3, and the
            // text would silently be cut at its fourth character.
            ASSERT_NE(separator, std::string::npos) << entry.path();
            const DspTranslation translation = TranslateDspCodeDetailed(whole.substr(separator + 4));
            // A text that the translator rejects has nothing to assemble. It is left out of the
            // count, so the floor on cases below speaks of translated texts.
            if (!translation.accepted)
                continue;
            ++cases;
            for (int stage = 0; stage < CAsmMem::kStageCount; ++stage) {
                const auto with = Assemble(translation.text, true, stage);
                const auto without = Assemble(translation.text, false, stage);
                EXPECT_LE(with.size(), without.size()) << entry.path();
                shorter += with.size() < without.size() ? 1 : 0;
            }
        }
    }
    // Without these two floors the test would pass on empty folders, on a corpus that is rejected
    // throughout, or with a rewrite that does nothing.
    EXPECT_GT(cases, 10);
    EXPECT_GT(shorter, 0);
}

}  // namespace
