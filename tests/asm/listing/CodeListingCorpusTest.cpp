// The listing of the assembler's output: every statement of the disassembly
// corpus lists as one line that agrees with objdump and llvm-mc; every template,
// glue image and DSP program lists without an error block.
#define ASM_DISASSEMBLY_CORPUS_ONLY
#include "tests/asm/assembler/AsmDisassemblyTest.cpp"

#include "asm/listing/CodeListing.h"
#include "asm/templates/CodeTemplates.h"
#include "catalogue/CreationTable.h"
#include "dsp/DspTranslator.h"
#include "tests/asm/listing/DisassemblerSpelling.h"
#include "tests/dsp/DspCorpus.h"
#include "tests/stream/PolyRig.h"
#include "tests/stream/StreamRig.h"

#include <cstring>

namespace {

// Lists from offset 0 and copies the text into a std::string before the temporary result goes
// away. Callers with longer code have to raise maxCount, or the listing ends with a note about the
// rest.
std::string ListBytes(const Bytes& bytes, int architecture, int maxCount = 400) {
    return FormatCodeListing(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0, maxCount, architecture).GetString();
}

// The instruction text of a one-line listing; empty when the listing is anything else.
std::string OnlyInstruction(const std::string& listing) {
    // The text before the tab is the instruction. Requiring the first line end to be the last two
    // characters proves that there is just one line. The tab test comes first, so an empty listing
    // returns before size() - 2 could wrap around.
    const std::size_t tab = listing.find('\t');
    if (tab == std::string::npos || listing.find("\r\n") != listing.size() - 2 || listing.find("<-ERROR->") != std::string::npos)
        return {};
    std::string text = listing.substr(0, tab);
    // Removes the blanks that pad the text up to the byte column.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Reads the number after the first blank, so "call -5" gives -5. Text without a blank gives 0, and
// stoll throws if no number follows, so this is meant for relative branches only.
long long BranchDisplacement(const std::string& normalised) {
    const std::size_t space = normalised.find(' ');
    return space == std::string::npos ? 0 : std::stoll(normalised.substr(space + 1));
}

struct ListedEntry {
    // Points into the corpus vector given to ListCorpus. That vector must stay alive and must not
    // be resized while the listed entries are in use.
    Entry* entry;
    std::string listing;
};

// Every corpus statement that the architecture assembles, with its listing.
std::vector<ListedEntry> ListCorpus(std::vector<Entry>& corpus, int architecture) {
    std::vector<ListedEntry> listed;
    for (Entry& entry : corpus) {
        std::string error;
        // The bytes are stored in the caller's entry, since the comparison with the disassemblers
        // needs them later. This happens before the skip below, so skipped entries are updated
        // too.
        entry.bytes = AssembleEntry(entry, architecture, &error);
        // Forms that need REX.W exist only in 64-bit code, so failing to assemble them for the
        // other architecture is no error.
        if (UsesRexW(entry.mnemonic, entry.form) && architecture != 2)
            continue;
        // A statement that does not assemble is reported and left out, and the rest of the corpus
        // still gets listed.
        EXPECT_FALSE(entry.bytes.empty()) << entry.statement << ": " << error;
        if (!entry.bytes.empty())
            listed.push_back({&entry, ListBytes(entry.bytes, architecture)});
    }
    return listed;
}

// The parameter is the architecture number, 2 for x86_64 and 1 for x86_32, as the instantiation
// below names them.
class CodeListingCorpus : public ::testing::TestWithParam<int> {};

// The decoding tables and the encoder rows are written apart: every (mnemonic, form)
// that the assembler emits in an architecture decodes as one instruction there.
TEST_P(CodeListingCorpus, EveryEncoderFormDecodes) {
    const int architecture = GetParam();
    std::vector<Entry> corpus = BuildCorpus(architecture);
    // Collects what the corpus really exercised. The first loop checks that each listed statement
    // decodes; the second checks that no encoder row lacks a statement, so a newly added row fails
    // here until the corpus contains it.
    std::set<std::pair<std::string, int>> covered;
    for (const ListedEntry& listed : ListCorpus(corpus, architecture)) {
        EXPECT_NE(OnlyInstruction(listed.listing), "") << listed.entry->statement << "\n"
                                                       << Hex(listed.entry->bytes) << "\n"
                                                       << listed.listing;
        covered.insert({listed.entry->mnemonic, static_cast<int>(listed.entry->form)});
    }
    for (const auto& row : AsmInstructionRows()) {
        // Rows limited to one architecture are skipped in the other, as the corpus cannot hold
        // statements for them there.
        if ((row.syntax == AsmSyntax::X64 && architecture != 2) || (row.syntax == AsmSyntax::X32 && architecture != 1))
            continue;
        // One row can serve several mnemonics, and each has to be covered by itself, not just one
        // for the row.
        for (const std::string& m : Aliases(row.mnemonics)) {
            if (!UsesRexW(m, row.form) || architecture == 2) {
                EXPECT_TRUE(covered.count({m, static_cast<int>(row.form)})) << m << " " << AsmFormName(row.form);
            }
        }
    }
}

TEST_P(CodeListingCorpus, AgreesWithBothDisassemblers) {
    // Both tools are needed because every statement is compared with both outputs; with only one
    // present the test is skipped, not failed.
    if (!HaveTool("objdump") || !HaveTool("llvm-mc-14"))
        GTEST_SKIP() << "objdump or llvm-mc-14 is not installed (binutils, llvm-14)";
    const int architecture = GetParam();
    std::vector<Entry> corpus = BuildCorpus(architecture);
    std::vector<ListedEntry> listed = ListCorpus(corpus, architecture);

    Bytes all;
    for (ListedEntry& item : listed) {
        // The offset is taken before the bytes are appended, so it marks the start of the
        // statement. It is the key under which the objdump result is looked up.
        item.entry->offset = all.size();
        all.insert(all.end(), item.entry->bytes.begin(), item.entry->bytes.end());
        // An int3 after each statement marks its end. If a statement decoded to more than one
        // instruction, the extra lines would stay inside its own group.
        all.push_back(0xCC);
    }
    TemporaryFolder folder;
    const std::string binary = (folder.Path() / "code.bin").string();
    const std::string hex = (folder.Path() / "code.txt").string();
    {
        // The inner block closes both streams, so the files are complete before the tools read
        // them. objdump gets the raw bytes and llvm-mc gets them as hex text.
        std::ofstream out(binary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
        std::ofstream text(hex);
        for (auto b : all)
            text << "0x" << std::hex << static_cast<int>(b) << ' ';
    }
    auto fromObjdump = RunObjdump(binary, architecture);
    std::string warnings;
    auto fromLlvm = RunLlvmMc(hex, architecture, &warnings);
    EXPECT_EQ(warnings, "");
    // One separator after each of n statements splits the output into n + 1 groups, the last one
    // being what follows the final int3. This must be an ASSERT, because the loop below indexes
    // fromLlvm by statement number and a shifted group would blame the wrong one.
    ASSERT_EQ(fromLlvm.size(), listed.size() + 1) << "llvm-mc lost the statement boundaries";

    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Entry& entry = *listed[i].entry;
        const std::string instruction = OnlyInstruction(listed[i].listing);
        const std::string ours = AsDisassemblersSpellIt(instruction, entry.bytes);
        const std::string llvm = fromLlvm[i].size() == 1 ? WithoutSizes(fromLlvm[i][0]) : "(several lines)";
        // The count test keeps operator[] from inserting an empty record for an offset that
        // objdump did not report. The empty text then fails the comparison.
        const std::string objdump = fromObjdump.count(entry.offset) ? WithoutSizes(fromObjdump[entry.offset].text) : "";
        bool ok = !instruction.empty();
        // Where Normalise leaves a blank depends on the operand order it settles on.
        auto blankless = [](std::string text) {
            std::erase(text, ' ');
            return text;
        };
        if (ok && entry.branch) {
            // A branch shows its displacement; the disassemblers show the target.
            const long long displacement = BranchDisplacement(ours);
            // Signed, so that adding a negative displacement does not turn into unsigned
            // arithmetic.
            const long long length = static_cast<long long>(entry.bytes.size());
            // objdump gives an absolute target, which is the statement's offset plus its length
            // plus the displacement. A 5-byte call at offset 100 with displacement -5 has target
            // 100, and both -5 + 5 and 100 - 100 are 0. The number from llvm-mc is compared with
            // the displacement directly.
            ok = Mnemonic(ours) == Mnemonic(llvm) && Mnemonic(ours) == Mnemonic(objdump) &&
                 displacement == BranchDisplacement(llvm) && displacement + length == fromObjdump[entry.offset].target - static_cast<long long>(entry.offset);
        } else if (ok) {
            ok = blankless(ours) == blankless(llvm) && blankless(ours) == blankless(objdump);
        }
        EXPECT_TRUE(ok) << entry.statement << "\n  bytes:    " << Hex(entry.bytes) << "\n  listing:  " << instruction
                        << "\n  as:       " << ours << "\n  llvm-mc:  " << llvm << "\n  objdump:  " << objdump;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CodeListingCorpus, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "x86_64" : "x86_32"; });

// ---- What the engine lists -----------------------------------------------------------

void ExpectListsWhole(const CAsmMem& image, const std::string& what) {
    // An image can leave some of its four stage buffers empty; those have nothing to list.
    for (int buffer = 0; buffer < 4; ++buffer) {
        const Bytes code = StageBytes(image, buffer);
        if (code.empty())
            continue;
        // An instruction takes at least one byte, so the byte count is a limit that the listing
        // cannot run into. The default of 400 could cut a long program and leave the closing note
        // that is checked for below.
        const std::string listing = ListBytes(code, image.GetArchitecture(), static_cast<int>(code.size()));
        EXPECT_EQ(listing.find("<-ERROR->"), std::string::npos) << what << " buffer " << buffer << "\n"
                                                                << listing;
        EXPECT_EQ(listing.find("// there are"), std::string::npos) << what << " buffer " << buffer;
    }
}

TEST(CodeListingPrograms, GlueAndTemplatesListWhole) {
    int glue = 0;
    for (int kind = 0; kind < 64; ++kind) {
        // Kinds without glue code return null and are passed over, so the range may be wider than
        // the kinds in use.
        if (const CAsmMem* image = GetGlueCode(kind)) {
            ExpectListsWhole(*image, "glue " + std::to_string(kind));
            ++glue;
        }
    }
    // Without a lower bound the loop would also pass if every lookup returned null.
    EXPECT_GE(glue, 3 + 9 + 9 + 3);
    // The prologue and the epilogue in full.
    const CAsmMem* prologue = GetGlueCode(0);
    ASSERT_NE(prologue, nullptr);
    // Both builds keep xmm6 and xmm7 in the data memory; the 32-bit build through ebp.
    const bool is32 = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_32;
    const std::string base = is32 ? "ebp" : "rbp";
    // The displacement bytes 70 10 00 00 are 0x1070 = 4208, and the next slot is 16 bytes on at
    // 4224, the width of one xmm register. Both builds share these numbers and the movaps
    // encodings; only the register names and the second instruction differ.
    EXPECT_EQ(ListBytes(StageBytes(*prologue, 1), CAsmMem::kBuildArchitecture),
              "push " + base + ";                     \t// 55\r\n" +
                  (is32 ? "mov ebp,edx;                  \t// 8b ea\r\n"
                        : "mov rbp,rdx;                  \t// 48 8b ea\r\n") +
                  "movaps [" + base + "+4208],xmm6;       \t// 0f 29 b5 70 10 00 00\r\n" + "movaps [" + base +
                  "+4224],xmm7;       \t// 0f 29 bd 80 10 00 00\r\n");
    const CAsmMem* epilogue = GetGlueCode(1);
    ASSERT_NE(epilogue, nullptr);
    // Undoes the prologue in reverse: xmm7, xmm6, then the base register. The pop has to come
    // last, because both loads still address through that register.
    EXPECT_EQ(ListBytes(StageBytes(*epilogue, 1), CAsmMem::kBuildArchitecture),
              "movaps xmm7,[" + base + "+4224];       \t// 0f 28 bd 80 10 00 00\r\n" + "movaps xmm6,[" + base +
                  "+4208];       \t// 0f 28 b5 70 10 00 00\r\n" + "pop " + base +
                  ";                      \t// 5d\r\n" + "ret;                          \t// c3\r\n");

    // Every image that the stream components register, one component of each.
    streamtest::Rig rig;
    // Creating a component is what gets its code images registered, so this loop has to run before
    // the registry is walked. The comparison covers the 11 characters of "CInstStream", and ids
    // without a class name or a registered creator are skipped.
    for (int id = 1; id < 1200; ++id) {
        const char* name = GetCreationClassName(id);
        if (name != nullptr && std::strncmp(name, "CInstStream", 11) == 0 && IsCreatorRegistered(name))
            rig.Create(id);
    }
    std::size_t templates = 0;
    GetCodeTemplateRegistry().ForEachImage([&](const std::string& key, const CAsmMem& image) {
        ExpectListsWhole(image, key);
        ++templates;
    });
    // Guards against a walk that succeeds only because the registry is nearly empty.
    EXPECT_GT(templates, 40u);
}

// The poly end point's size report lists its two programs, up to 400 instructions each.
TEST(CodeListingPrograms, ThePolySizeReportListsBothPrograms) {
    polytest::PolyRig rig;
    // The section has code in stage0 and in stage2, so both the init listing and the sample rate
    // listing get something that can be recognised. The fsin between fld and fstp is the marker
    // looked for in the sample rate part.
    streamtest::TestStream* section =
        rig.Section("listing:section",
                    "float k=0.5;stage0;movaps xmm0,k;movaps out0,xmm0;stage2;movaps xmm0,in0;"
                    "mulps xmm0,k;fld k;fsin;fstp k;movaps out0,xmm0;");
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(polytest::kSum);
    rig.Link(rig.m_start, 0, section, 0);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    // The links have to be in place before the rebuild, and the report is requested only after it,
    // so that it covers the section's code.
    rig.Rebuild();
    const std::string report = endPoint->R2L_GetString(endPoint->NewTriggerId(), 1).GetString();
    const std::size_t init = report.find("***** Init ***** \r\n");
    const std::size_t sample = report.find("\r\n***** Sample Rate ***** \r\n");
    ASSERT_NE(init, std::string::npos) << report;
    ASSERT_NE(sample, std::string::npos) << report;
    // The init heading is 19 characters long including its line end, and the sample heading is 28
    // including the line end before it. If either heading changes, these numbers must change with
    // it.
    const std::string initListing = report.substr(init + 19, sample - init - 19);
    const std::string sampleListing = report.substr(sample + 28);
    const bool is32 = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_32;
    for (const std::string* listing : {&initListing, &sampleListing}) {
        // rfind with position 0 looks only at the very start, so this tests for a prefix. Both
        // programs have to open with the push of the base register.
        EXPECT_EQ(listing->rfind(is32 ? "push ebp;" : "push rbp;", 0), 0u) << *listing;
        EXPECT_NE(listing->find("ret;"), std::string::npos) << *listing;
        EXPECT_EQ(listing->find("<-ERROR->"), std::string::npos) << *listing;
        EXPECT_EQ(listing->find("// there are"), std::string::npos) << *listing;
    }
    // The constant k is loaded from the data memory through the base register, which shows that
    // the section's stage0 code went into the init program.
    EXPECT_NE(initListing.find(is32 ? "movaps xmm0,[ebp+" : "movaps xmm0,[rbp+"), std::string::npos) << initListing;
    EXPECT_NE(sampleListing.find(is32 ? "push ecx;" : "push rcx;"), std::string::npos) << sampleListing;
    EXPECT_NE(sampleListing.find("fsin;"), std::string::npos) << sampleListing;
    EXPECT_NE(sampleListing.find(is32 ? "pop ecx;" : "pop rcx;"), std::string::npos) << sampleListing;
}

TEST(CodeListingPrograms, EveryDspCorpusProgramListsWhole) {
    const std::vector<std::string> corpus = ReadDspCorpus({"tests/data/dsp/m1-12", "tests/data/dsp/m1-13"});
    // Stops the test if the folders yield too few programs; otherwise a wrong path would let it
    // pass with nothing checked.
    ASSERT_GT(corpus.size(), 20u);
    for (const std::string& text : corpus) {
        const std::string assembler = TranslateDspCode(text);
        // Assembled for x86_64 whatever the build is. ExpectListsWhole takes the architecture from
        // the image, so the decoder still matches the code.
        const Assembled assembled = Assemble(assembler, CAsmMem::ArchitectureX86_64);
        // An ASSERT, because the image is dereferenced on the next line.
        ASSERT_TRUE(assembled.ok()) << text;
        ExpectListsWhole(*assembled.image, text.substr(0, 60));
    }
}

}  // namespace
