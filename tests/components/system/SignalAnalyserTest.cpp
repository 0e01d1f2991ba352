// The signal analyser over small poly sections built in code: the values of
// a ramp against its closed form, the sample count's bounds, programs too
// long for the buffers, faults in the analysed code, and the listing against
// objdump.
// The disassemblers' side of the listing's own test; its corpus goes unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define ASM_DISASSEMBLY_CORPUS_ONLY
#include "tests/asm/assembler/AsmDisassemblyTest.cpp"
#pragma GCC diagnostic pop

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "asm/listing/CodeListing.h"
#include "asm/listing/StreamCrashRecord.h"
#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "components/system/InstSignalAnalyser.h"
#include "platform/win/Diagnostics.h"
#include "tests/asm/listing/DisassemblerSpelling.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::Rig;
using streamtest::TestStream;

constexpr int kAnalyserId = 145;
constexpr int kRampId = 32;
// The tests compare the whole text, so any change to the wording or to the number in it must be
// made here too.
constexpr const char* kTooLongText = "CInstSignalAnalyser::PolyStreamEndPointCompileAndInit> error: using more than 90000 bytes";

// An Int output whose value the test sets.
class IntSource : public CInst {
public:
    // The one output is an Int pin at index 0, which the fixture links to the analyser's input 1.
    IntSource(CSynth* engine, CInstCustom* parent, int32_t value) : CInst(0, engine, parent, 0, 0), m_value(value) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Int);
        m_outputs.push_back(std::move(pin));
    }
    // Trigger id and pin are ignored and the member is read on each call, so a test can change
    // m_value between two analyses without linking again.
    int32_t R2L_GetInt(uint32_t, int) override { return m_value; }
    int32_t m_value;
};

// A section of `count` 7-byte additions between its input and its output.
CString AdditionsText(int count) {
    // Because k is 0, the additions leave the input's value alone: the count changes the length of
    // the program and nothing else. With 1400 additions a section carries 1400 * 7 = 9800 bytes of
    // them.
    std::string text = "float k=0;stage2;movaps xmm0,in0;";
    for (int i = 0; i < count; ++i)
        text += "addps xmm0,k;";
    text += "movaps out0,xmm0;";
    return text.c_str();
}

class SignalAnalyser : public ::testing::Test {
protected:
    // RunMode and the crash record are global. A fault left on record would keep mode 0 from
    // running any code, so the record is cleared before each test, and the mode is saved before it
    // is set to 0.
    void SetUp() override {
        ClearStreamCrashRecord();
        m_runMode = RunMode.load();
        RunMode.store(0);
        NewAnalyser();
    }
    // This runs after a failed assertion too, so neither a changed mode nor a recorded fault
    // reaches the next test.
    void TearDown() override {
        RunMode.store(m_runMode);
        ClearStreamCrashRecord();
    }

    // A fresh analyser with its own sample count, 64 at first.
    void NewAnalyser() {
        // The cast gives null if the id creates another type. The ASSERT leaves only this
        // function; when SetUp made the call, GoogleTest then skips the test body.
        m_analyser = dynamic_cast<CInstSignalAnalyser*>(m_rig.Create(kAnalyserId));
        ASSERT_NE(m_analyser, nullptr);
        m_count = m_rig.Add(new IntSource(&m_rig.m_engine, m_rig.Top(), 64));
        // Input 0 takes the section under analysis and input 1 the sample count. A new analyser
        // therefore also replaces m_count, and a count set before NewAnalyser() is lost.
        m_rig.Link(m_count, 0, m_analyser, 1);
    }
    // Each key used in these tests stands for one text: where the text varies, the key contains
    // the text itself or the number that shapes it.
    TestStream* Section(const CString& key, const CString& text) {
        TestStream* section = m_rig.AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
        section->UseCode(key, text);
        return section;
    }
    // Every lane of the output is `value`.
    TestStream* Constant(float value) {
        // The value is printed as an integer, so only whole numbers come through: 2.5 would give a
        // section that outputs 2.
        const CString text = FormatText("float v=%d;stage2;movaps xmm0,v;movaps out0,xmm0;", static_cast<int>(value));
        return Section(CString("analyser:constant:") + text, text);
    }
    // `sections` sections of `additions` additions each, in a row, into the analyser.
    void FeedAdditions(int sections, int additions) {
        // The sections of a chain have the same text and so share one key. The first section's
        // input stays unlinked, and `sections` must be at least 1, or there is no last section to
        // link to the analyser.
        const CString key = FormatText("analyser:additions:%d", additions);
        CInst* previous = nullptr;
        for (int i = 0; i < sections; ++i) {
            TestStream* section = Section(key, AdditionsText(additions));
            if (previous != nullptr)
                m_rig.Link(previous, 0, section, 0);
            previous = section;
        }
        m_rig.Link(previous, 0, m_analyser, 0);
    }
    // Triggering input 2 compiles and runs the linked section before the call returns, so the
    // tests read the results straight afterwards. Null stands for the fixture's analyser, because
    // a default argument cannot name a non-static member.
    void Analyse(CInstSignalAnalyser* analyser = nullptr) {
        analyser = analyser != nullptr ? analyser : m_analyser;
        analyser->L2R_TriggerId(analyser->NewTriggerId(), 2);
    }
    // Pin 0 gives the sample values and pin 2 the cycles of each sample. A missing array becomes
    // an empty vector, so callers test for "no result" by size 0.
    std::vector<float> Output(int pin, CInstSignalAnalyser* analyser = nullptr) {
        analyser = analyser != nullptr ? analyser : m_analyser;
        const std::vector<float>* values = analyser->R2L_GetFloatArray(analyser->NewTriggerId(), pin);
        return values != nullptr ? *values : std::vector<float>{};
    }
    // The string is copied out within the full expression, while the temporary that R2L_GetString
    // returns is still alive.
    std::string Listing() { return m_analyser->R2L_GetString(m_analyser->NewTriggerId(), 1).GetString(); }

    Rig m_rig;
    CInstSignalAnalyser* m_analyser = nullptr;
    IntSource* m_count = nullptr;
    int32_t m_runMode = 0;
};

// The texts keep the order of the records, and comparing the whole vector also checks that no
// further box was shown.
std::vector<std::string> MessageBoxes(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    }
    return texts;
}

std::vector<std::string> DebugOutput(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::DebugOutput)
            texts.push_back(record.text);
    }
    return texts;
}

// The permissions of the mapping that holds the address ("r-xp" ...), from /proc/self/maps.
std::string Protection(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t low = 0;
        std::uintptr_t high = 0;
        // Four permission characters and the terminator, which is as much as %4s can write.
        char permissions[5] = {};
        // A mapping covers low up to but not including high, so an address equal to `high` belongs
        // to the next line. Lines that do not give all three fields are passed over.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &low, &high, permissions) == 3 && at >= low && at < high)
            return permissions;
    }
    // An address in no mapping gives an empty text, which fails the comparison with "r-xp".
    return "";
}

// Rate 0.25 into the ramp: it reads 0, 1/8, 2/8 ... and wraps at 1, exactly
// in floats.
TEST_F(SignalAnalyser, ThePolyRampEqualsItsClosedForm) {
    TestStream* rate = Section("analyser:rate", "float r=0.25;stage2;movaps xmm0,r;movaps out0,xmm0;");
    CInst* ramp = m_rig.Create(kRampId);
    m_rig.Link(rate, 0, ramp, 0);
    m_rig.Link(ramp, 0, m_analyser, 0);
    Analyse();

    EXPECT_EQ(ramp->m_inputs[0]->GetType(), ConnectorType::Poly) << "the analyser types its section";
    EXPECT_EQ(ramp->m_outputs[0]->GetType(), ConnectorType::Poly);
    ASSERT_TRUE(m_analyser->IsCompiled());
    // The ramp moves by half its rate, 0.125, per sample: sample 7 is 0.875, sample 8 is 0 again,
    // and sample 63 (63 % 8 = 7) is 0.875. Multiples of 1/8 are exact in a float, which allows
    // comparing the bits; that also tells -0 from 0, which a float comparison would not.
    const std::vector<float> values = Output(0);
    ASSERT_EQ(values.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>((i % 8) * 0.125f)) << "sample " << i;
    // Cycle counts differ from run to run, so only their number and their sign can be checked.
    const std::vector<float> cycles = Output(2);
    ASSERT_EQ(cycles.size(), 64u);
    for (float cycle : cycles)
        EXPECT_GT(cycle, 0.0f);
    EXPECT_EQ(Output(1).size(), 0u) << "the listing output is no array";
    // Both programs ran from pages that could not be written.
    for (const ExecutableBuffer* code : {&m_analyser->GetInitCode(), &m_analyser->GetSampleCode()}) {
        // IsSealed() is the buffer's own account; the next check asks the kernel for the page's
        // real permissions.
        EXPECT_TRUE(code->IsSealed());
        EXPECT_EQ(Protection(code->Data()), "r-xp");
    }
}

// One analyser serves all the cases: changing the source's value and triggering again is enough to
// get arrays of the new length.
TEST_F(SignalAnalyser, TheSampleCountIsAtLeastOneAndBounded) {
    struct Case {
        int32_t asked;
        int32_t measured;
    };
    const Case cases[] = {
        {0, 1},
        {-7, 1},
        {1, 1},
        {5, 5},
        {3000000, CInstSignalAnalyser::kMaxSamples},
    };
    m_rig.Link(Constant(3), 0, m_analyser, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        m_count->m_value = c.asked;
        Analyse();
        EXPECT_EQ(m_analyser->GetSampleCount(), c.measured);
        const std::vector<float> values = Output(0);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(c.measured));
        // The first and the last value together show that the run filled the whole array, also at
        // the upper bound.
        EXPECT_EQ(values.front(), 3.0f);
        EXPECT_EQ(values.back(), 3.0f);
        EXPECT_EQ(Output(2).size(), static_cast<std::size_t>(c.measured));
    }
}

// Ten sections make about 98,000 bytes, thirteen about 127,000: beyond the buffer.
TEST_F(SignalAnalyser, LongProgramsAreReportedAndThoseBeyondTheBufferRefused) {
    struct Case {
        const char* name;
        int sections;
        bool runs;
    };
    const Case cases[] = {
        {"above the warning size", 10, true},
        {"beyond the buffer", 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own analyser, so that the program compiled in the first case cannot
        // pass for a result of the second.
        NewAnalyser();
        FeedAdditions(c.sections, 1400);
        // This must follow NewAnalyser(), whose new source starts at 64.
        m_count->m_value = 4;
        DiagnosticsCapture capture;
        Analyse();

        // Both cases show the same single box. It is a warning at 10 sections, where the program
        // still runs, and goes with a refusal at 13; the checks below tell the two apart.
        EXPECT_EQ(MessageBoxes(capture), std::vector<std::string>{kTooLongText});
        EXPECT_EQ(m_analyser->IsCompiled(), c.runs);
        EXPECT_EQ(Output(0).size(), c.runs ? 4u : 0u);
        EXPECT_EQ(Listing().empty(), !c.runs);
        if (c.runs) {
            EXPECT_GT(m_analyser->GetSampleCode().Size(), CInstSignalAnalyser::kCodeWarningSize);
            EXPECT_LE(m_analyser->GetSampleCode().Size(), CInstSignalAnalyser::kCodeCapacity);
        }
    }
}

// The sample program lists its prologue (4 instructions), the input's load
// and 395 additions; 105 additions (7 bytes each), the store (7) and the
// epilogue (16) are left. The count left is in bytes.
TEST_F(SignalAnalyser, TheListingEndsWithTheInstructionsLeft) {
    // The lines listed are 4 + 1 + 395 = 400 instructions, and the rest comes to 105 * 7 + 7 + 16
    // = 758 bytes, the number expected below.
    FeedAdditions(1, 500);
    Analyse();
    const std::string listing = Listing();
    const std::string sample = "\r\n***** Sample Rate ***** \r\n";
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // "starts with" test.
    ASSERT_EQ(listing.rfind("***** Init ***** \r\n", 0), 0u) << listing;
    ASSERT_NE(listing.find(sample), std::string::npos);
    const std::string last = "// there are 758 more machine codes\r\n";
    ASSERT_GE(listing.size(), last.size());
    EXPECT_EQ(listing.substr(listing.size() - last.size()), last);
    EXPECT_EQ(listing.find("// there are"), listing.size() - last.size()) << "the init program lists whole";
}

TEST_F(SignalAnalyser, AFaultIsRecordedAndStopsLaterRunsInTheAuthoringMode) {
    // Clearing eax also clears the upper half of rax in 64-bit mode, so the load reads address 0
    // with either register.
    m_rig.Link(Section("analyser:fault", "stage2;xor eax,eax;x86_32;mov ecx,[eax];x86_64;mov ecx,[rax];x86;"), 0, m_analyser, 0);
    // The capture stays open to the end of the test, so the count of 1 at the end covers the later
    // runs as well.
    DiagnosticsCapture capture;
    Analyse();

    const StreamCrashRecord& record = GetStreamCrashRecord();
    const auto base = reinterpret_cast<std::uintptr_t>(m_analyser->GetSampleCode().Data());
    const std::uintptr_t fault = record.faultAddress.load();
    EXPECT_EQ(record.codeBase.load(), base);
    // The record holds the address of the faulting instruction, not the data address 0 that it
    // read, so it must lie within the sample program.
    EXPECT_TRUE(fault >= base && fault < base + m_analyser->GetSampleCode().Size()) << std::hex << fault;
    EXPECT_EQ(DebugOutput(capture).size(), 1u);
    EXPECT_EQ(Output(0).size(), 0u) << "no sample completed";

    // With the fault on record, the authoring mode runs nothing; the others run.
    auto* healthy = dynamic_cast<CInstSignalAnalyser*>(m_rig.Create(kAnalyserId));
    m_rig.Link(Constant(1), 0, healthy, 0);
    m_rig.Link(m_count, 0, healthy, 1);
    struct Case {
        int32_t runMode;
        float value;
    };
    // In mode 0 the array still has its 64 entries, but they are zeros because no code ran; modes
    // 1 and 2 give the section's constant 1.
    for (const Case& c : {Case{0, 0.0f}, Case{1, 1.0f}, Case{2, 1.0f}}) {
        SCOPED_TRACE(c.runMode);
        RunMode.store(c.runMode);
        Analyse(healthy);
        const std::vector<float> values = Output(0, healthy);
        ASSERT_EQ(values.size(), 64u);
        EXPECT_EQ(values[0], c.value);
        EXPECT_EQ(values[63], c.value);
    }
    // Back in mode 0 the faulting analyser is triggered again. Had its code run, there would be a
    // second line of debug output.
    RunMode.store(0);
    Analyse();
    EXPECT_EQ(DebugOutput(capture).size(), 1u) << "the faulting code ran again";
    EXPECT_EQ(GetStreamCrashRecord().faultAddress.load(), fault);
}

// One listing line: the instruction text and its bytes.
struct ListedInstruction {
    std::string text;
    Bytes bytes;
};

std::vector<ListedInstruction> ParseListing(const std::string& listing) {
    std::vector<ListedInstruction> parsed;
    std::size_t start = 0;
    // Only text closed by "\r\n" counts as a line, and lines without a tab and slashes, such as
    // headings and the count of codes left, are dropped.
    for (std::size_t end = listing.find("\r\n"); end != std::string::npos; end = listing.find("\r\n", start)) {
        const std::string line = listing.substr(start, end - start);
        start = end + 2;
        const std::size_t tab = line.find("\t//");
        if (tab == std::string::npos)
            continue;
        ListedInstruction instruction;
        // The padding before the tab is cut off: in "ret   \t//C3" the tab is at 6, the last
        // non-space at 2, and three characters are kept. The bytes start after the tab and both
        // slashes.
        instruction.text = line.substr(0, line.find_last_not_of(' ', tab - 1) + 1);
        instruction.bytes = asmtest::ParseHex(line.substr(tab + 3));
        parsed.push_back(instruction);
    }
    return parsed;
}

void ExpectAgreesWithObjdump(const ExecutableBuffer& code, std::int32_t listed, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<ListedInstruction> instructions =
        ParseListing(FormatCodeListing(code.Data(), listed, 0, CInstSignalAnalyser::kListedInstructions).GetString());
    ASSERT_FALSE(instructions.empty());
    TemporaryFolder folder;
    const std::string binary = folder.Path("code.bin").string();
    {
        // The inner block closes the stream, so all the bytes are in the file before objdump opens
        // it.
        std::ofstream out(binary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(code.Data()), static_cast<std::streamsize>(code.Size()));
    }
    std::map<std::size_t, Decoded> objdump = RunObjdump(binary, CAsmMem::kBuildArchitecture);
    std::size_t offset = 0;
    for (const ListedInstruction& instruction : instructions) {
        // The check comes first because operator[] on the map would insert an empty entry for an
        // unknown offset.
        ASSERT_TRUE(objdump.count(offset)) << "objdump has no instruction at " << offset;
        const Decoded& theirs = objdump[offset];
        const std::string ours = AsDisassemblersSpellIt(instruction.text, instruction.bytes);
        EXPECT_EQ(theirs.length, instruction.bytes.size()) << ours;
        // Our listing gives a jump's distance from the end of the instruction, objdump its target.
        // A 2-byte jump at offset 16 with distance 5 goes to 16 + 2 + 5 = 23.
        if (Mnemonic(ours)[0] == 'j') {
            const long long length = static_cast<long long>(instruction.bytes.size());
            EXPECT_EQ(Mnemonic(ours), Mnemonic(theirs.text));
            EXPECT_EQ(std::stoll(ours.substr(ours.find(' ') + 1)) + length + static_cast<long long>(offset), theirs.target);
        } else {
            std::string a = ours;
            // Sizes are taken out of objdump's text and spaces out of both, so that differences of
            // layout alone do not fail the comparison.
            std::string b = WithoutSizes(theirs.text);
            std::erase(a, ' ');
            std::erase(b, ' ');
            EXPECT_EQ(a, b) << instruction.text << " at " << offset;
        }
        offset += instruction.bytes.size();
    }
    // The lengths must add up to the whole program. A listing cut off by the instruction limit
    // would stop short of it.
    EXPECT_EQ(offset, code.Size());
}

TEST_F(SignalAnalyser, TheListingAgreesWithObjdump) {
    if (!HaveTool("objdump"))
        GTEST_SKIP() << "objdump is not installed (binutils)";
    TestStream* rate = Section("analyser:rate", "float r=0.25;stage2;movaps xmm0,r;movaps out0,xmm0;");
    CInst* ramp = m_rig.Create(kRampId);
    m_rig.Link(rate, 0, ramp, 0);
    m_rig.Link(ramp, 0, m_analyser, 0);
    Analyse();
    ASSERT_TRUE(m_analyser->IsCompiled());
    ExpectAgreesWithObjdump(m_analyser->GetInitCode(), static_cast<std::int32_t>(m_analyser->GetInitCode().Size()),
                            "init");
    ExpectAgreesWithObjdump(m_analyser->GetSampleCode(),
                            static_cast<std::int32_t>(m_analyser->GetSampleCode().Size()), "sample");
    const std::string listing = Listing();
    // The pieces just checked against objdump are put together again with the limit written out as
    // 400, so the analyser's own text is shown to be the same listing, headings included.
    EXPECT_EQ(listing,
              std::string("***** Init ***** \r\n") +
                  FormatCodeListing(m_analyser->GetInitCode().Data(),
                                    static_cast<std::int32_t>(m_analyser->GetInitCode().Size()), 0, 400)
                      .GetString() +
                  "\r\n***** Sample Rate ***** \r\n" +
                  FormatCodeListing(m_analyser->GetSampleCode().Data(),
                                    static_cast<std::int32_t>(m_analyser->GetSampleCode().Size()), 0, 400)
                      .GetString());
}

}  // namespace
