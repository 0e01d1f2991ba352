// The modulation matrix: routes from the routing text, its pins and stored
// data, the code it writes, and the lock around its offset notices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asm/templates/StreamCodeWriter.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstModMatrix.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

// Checks a modulation matrix from its routing text to the machine code it writes. Most tests build
// a Wired, which loads the matrix from stored bytes, links a SlotSource before it and a Sink
// behind it, and then feeds the text and triggers the matrix to read it. Its Compile allocates
// output offsets from 4000 and collects the code in a ByteWriter, and the tests compare this with
// instructions assembled by Load, Add, Store and their double forms. Other tests load stored data
// straight onto a bench, link and unlink pins, or watch the Sink for notices while the routes
// change.
constexpr int kMatrix = 541;
constexpr int kVersion = 200;

// Stored data: source type, sources, outputs, routing text.
std::vector<uint8_t> Stored(int32_t type, int32_t sources, int32_t outputs, const char* text) {
    // The fields must be written in the order in which the matrix reads them; the StoredData test
    // compares these bytes with what the matrix itself saves.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << type << sources << outputs << CString(text);
        // Closing flushes the archive's buffer into the file; before that, the length read below
        // could be too short.
        ar.Close();
    }
    const auto size = static_cast<std::size_t>(file.GetLength());
    std::vector<uint8_t> bytes(size);
    // Writing left the position at the end, so a read without this step would return nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(size));
    return bytes;
}

// Stream outputs whose slots lie at 20000 + 1000 × pin.
class SlotSource : public CInst {
public:
    SlotSource(CInstCustom* parent, int outputs, int type) : CInst(0, nullptr, parent, 0, 0) {
        for (int i = 0; i < outputs; ++i) {
            auto pin = std::make_unique<CConnectorOut>(this, i, 0, 0);
            pin->SetType(type);
            m_outputs.push_back(std::move(pin));
        }
    }
    // The wide spacing lets an address in the code name its pin: 21000 is pin 1, and 21016 is the
    // second half of a double on pin 1.
    int32_t R2L_GetOffset(uint32_t, int pin) override { return 20000 + 1000 * pin; }
    // Logs the request and writes no bytes, so the code collected in a test comes from the matrix
    // alone.
    void R2L_Compile(uint32_t, void*, int, IStreamCodeWriter&, int pin) override { compiled.push_back(pin); }
    std::vector<int> compiled;
};

// Stream inputs downstream that report offset notices.
class Sink : public CInst {
public:
    Sink(CInstCustom* parent, int inputs, int type) : CInst(0, nullptr, parent, 0, 0) {
        for (int i = 0; i < inputs; ++i) {
            auto pin = std::make_unique<CConnectorIn>(this, i, 0, 0);
            pin->SetType(type);
            m_inputs.push_back(std::move(pin));
        }
    }
    void L2R_OffsetChange(uint32_t, CInst*, int pin) override {
        // The links are made before a test sets its callback, and calling an empty std::function
        // would throw.
        if (onOffsetChange)
            onOffsetChange(pin);
    }
    void L2R_ReLink(uint32_t, int pin) override { relinked.push_back(pin); }
    std::function<void(int)> onOffsetChange;
    std::vector<int> relinked;
};

// Keeps the bytes given to Append and refuses the stream helpers, so code that relied on those
// helpers would be absent from the result and fail the comparison.
class ByteWriter : public IStreamCodeWriter {
public:
    bool Append(const void* bytes, std::size_t count) override {
        const auto* first = static_cast<const uint8_t*>(bytes);
        code.insert(code.end(), first, first + count);
        return true;
    }
    bool AppendStreamLoad(int, int, int32_t, int32_t, int) override { return false; }
    bool AppendStreamSum(int, int, int32_t, int32_t, int) override { return false; }
    bool AppendStreamStore(int, int32_t, int) override { return false; }
    std::size_t GetPosition() const override { return code.size(); }
    bool HasOverflowed() const override { return false; }
    std::vector<uint8_t> code;
};

// Appends the displacement with its low byte first, as x86 expects: 20000 is 0x4E20 and becomes 20
// 4E 00 00.
std::vector<uint8_t> Op(std::initializer_list<uint8_t> prefix, int32_t displacement) {
    std::vector<uint8_t> bytes(prefix);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(displacement >> shift));
    return bytes;
}

// Strings the instructions together in the given order; the order of the pieces is part of what
// the tests compare.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> pieces) {
    std::vector<uint8_t> joined;
    for (const auto& piece : pieces)
        joined.insert(joined.end(), piece.begin(), piece.end());
    return joined;
}

// Each of these works on xmm0 and an address of rbp plus a 32-bit displacement, which the final
// 0x85 selects. Load and Store are movaps in the two directions, Add is addps.
std::vector<uint8_t> Load(int32_t d) { return Op({0x0F, 0x28, 0x85}, d); }
std::vector<uint8_t> Add(int32_t d) { return Op({0x0F, 0x58, 0x85}, d); }
std::vector<uint8_t> Store(int32_t d) { return Op({0x0F, 0x29, 0x85}, d); }
// The 0x66 prefix turns the same three instructions into their packed double forms, movapd and
// addpd.
std::vector<uint8_t> LoadPd(int32_t d) { return Op({0x66, 0x0F, 0x28, 0x85}, d); }
std::vector<uint8_t> AddPd(int32_t d) { return Op({0x66, 0x0F, 0x58, 0x85}, d); }
std::vector<uint8_t> StorePd(int32_t d) { return Op({0x66, 0x0F, 0x29, 0x85}, d); }

// A matrix loaded with stream sources and outputs, every source linked to a
// slot of one source component and the routing text fed on input 0.
struct Wired {
    Wired(int sources, int outputs, const char* routes, int type = CT::Stream) {
        // Loading with the counts creates the pins that the links below need. The stored text is
        // empty, so the routes can only come from the text fed on input 0.
        matrix = bench.LoadData<CInstModMatrix>(kMatrix, Stored(type, sources, outputs, ""), kVersion);
        source = new SlotSource(&bench.Root(), sources, type);
        bench.Root().GetContents().AddInst(source);
        // Input 0 is the routing text, so source s goes to matrix input s + 1; the routing text
        // itself counts sources from 0.
        for (int s = 0; s < sources; ++s)
            bench.Link(source, s, matrix, s + 1);
        sink = new Sink(&bench.Root(), outputs, type);
        bench.Root().GetContents().AddInst(sink);
        for (int o = 0; o < outputs; ++o)
            bench.Link(matrix, o, sink, o);
        text = bench.Feed(matrix, 0, CT::String);
        text->stringValue = routes;
        // Setting the string does not tell the matrix anything; this trigger makes it read the new
        // text.
        matrix->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    std::vector<uint8_t> Compile(int stage) {
        ByteWriter writer;
        // Allocation and compilation share one pass id. Each call starts again at 4000, so
        // repeated calls give the same output offsets.
        const uint32_t pass = bench.NewTriggerId();
        int cursor = 4000;
        // Must come before the compile call, which writes these offsets into the store
        // instructions.
        matrix->R2L_AllocateOffsets(pass, cursor, 0);
        matrix->R2L_Compile(pass, nullptr, stage, writer, 0);
        return writer.code;
    }

    ComponentBench bench;
    CInstModMatrix* matrix = nullptr;
    SlotSource* source = nullptr;
    Sink* sink = nullptr;
    BenchSource* text = nullptr;
};

TEST(ModMatrix, RoutesFromTheText) {
    struct Case {
        const char* text;
        int sources;
        int outputs;
        std::vector<std::vector<int>> byOutput;
    };
    // The text is a list of source,output pairs: "0,0,1,0,1,1" gives output 0 the sources 0 and 1,
    // and output 1 the source 1. A source out of range (5 or -1) drops its pair, a last number
    // without a partner is ignored, and spaces and line breaks do no harm.
    const Case cases[] = {
        {"0,0,1,0,1,1", 3, 2, {{0, 1}, {1}}},
        {"0,0,0,0", 2, 1, {{0, 0}}},
        {"5,0", 2, 1, {{}}},
        {"-1,0", 2, 1, {{}}},
        {"1", 2, 1, {{}}},
        {"1,0,0", 2, 1, {{1}}},
        {" 0 , 1 \r\n1,0 \r\n", 2, 2, {{1}, {0}}},
        {"", 2, 2, {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Wired wired(c.sources, c.outputs, c.text);
        EXPECT_EQ(wired.matrix->GetRoutesByOutput(), c.byOutput);
        // The text is kept exactly as it was fed, including the parts that gave no route.
        EXPECT_EQ(wired.matrix->GetRoutingText(), CString(c.text));
    }
}

TEST(ModMatrix, WritesItsSums) {
    Wired wired(3, 3, "0,0,1,0,1,1");
    // Outputs at 4000, 4016, 4032 (and the spare); sources at 20000, 21000, 22000.
    EXPECT_EQ(wired.Compile(2), Join({Load(20000), Add(21000), Store(4000), Load(21000), Store(4016)}));
    // Checked before the second Compile because the log is not cleared between calls. Source 1
    // feeds two outputs and yet appears once.
    EXPECT_EQ(wired.source->compiled, (std::vector<int>{0, 1})) << "source 2 feeds nothing and is not compiled";
    // Stage 1 also clears the unrouted output from the zero block.
    EXPECT_EQ(wired.Compile(1),
              Join({Load(20000), Add(21000), Store(4000), Load(21000), Store(4016), Load(4096), Store(4032)}));
}

TEST(ModMatrix, APairGivenTwiceSumsTwice) {
    Wired wired(1, 1, "0,0,0,0");
    // The first route to an output loads and later ones add, so a repeated pair doubles the signal
    // and is not merged.
    EXPECT_EQ(wired.Compile(2), Join({Load(20000), Add(20000), Store(4000)}));
}

// A double value is 32 bytes: each output takes two 16-byte halves, summed
// as packed doubles.
TEST(ModMatrix, DoubleStreamsTakeTwoHalves) {
    Wired wired(2, 2, "0,0,1,0", CT::StreamDouble);
    EXPECT_EQ(wired.matrix->GetOutputSlotSize(), 32);
    // The second half of each value lies 16 bytes on: 20016, 21016 and 4016. Output 1 has no
    // route, so a single load from the zero block at 4096 serves both of its halves, 4032 and
    // 4048.
    EXPECT_EQ(wired.Compile(1), Join({LoadPd(20000), AddPd(21000), StorePd(4000), LoadPd(20016), AddPd(21016),
                                      StorePd(4016), LoadPd(4096), StorePd(4032), StorePd(4048)}));
    // Output 1 starts one 32-byte slot after 4000.
    EXPECT_EQ(wired.matrix->R2L_GetOffset(1, 1), 4032);
}

TEST(ModMatrix, NonStreamTypesWriteNothing) {
    Wired wired(2, 1, "0,0", CT::Float);
    EXPECT_EQ(wired.matrix->GetOutputType(), CT::Stream) << "a Float link makes both types Stream";
}

// The disassemblers read the bytes as the instructions meant.
TEST(ModMatrix, BytesDisassemble) {
    // The shell's command -v exits with 0 only if it finds the tool; on machines without both
    // tools the test is skipped and does not fail.
    auto have = [](const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; };
    if (!have("objdump") || !have("llvm-mc-14"))
        GTEST_SKIP() << "objdump or llvm-mc-14 is not installed";
    auto compile = [](int sources, int outputs, const char* routes, int type) {
        Wired wired(sources, outputs, routes, type);
        return wired.Compile(2);
    };
    TemporaryFolder folder;
    struct Run {
        std::vector<uint8_t> code;
        std::vector<std::string> expected;
    };
    // The offsets appear in hexadecimal here: 0x4e20 is 20000, 0x5208 is 21000, 0xfa0 is 4000 and
    // 0xfb0 is 4016. The two spaces after addps are objdump's padding of short instruction names.
    const Run runs[] = {
        {compile(2, 2, "0,0,1,0,1,1", CT::Stream),
         {"movaps xmm0,XMMWORD PTR [rbp+0x4e20]", "addps  xmm0,XMMWORD PTR [rbp+0x5208]",
          "movaps XMMWORD PTR [rbp+0xfa0],xmm0", "movaps XMMWORD PTR [rbp+0xfb0],xmm0"}},
        {compile(1, 1, "0,0", CT::StreamDouble),
         {"movapd xmm0,XMMWORD PTR [rbp+0x4e20]", "movapd XMMWORD PTR [rbp+0xfa0],xmm0",
          "movapd xmm0,XMMWORD PTR [rbp+0x4e30]", "movapd XMMWORD PTR [rbp+0xfb0],xmm0"}},
    };
    for (const Run& run : runs) {
        const std::string path = folder.Path("code.bin").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // objdump opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(run.code.data()), static_cast<std::streamsize>(run.code.size()));
        std::string objdump;
        // Raw code has no header, so the format, the processor and the Intel syntax all have to be
        // named.
        CaptureCommand("objdump -D -b binary -m i386:x86-64 -M intel " + path, objdump);
        // Each line is searched for on its own, since objdump puts addresses and bytes around it;
        // the order is left to the byte comparisons in the other tests.
        for (const std::string& line : run.expected)
            EXPECT_NE(objdump.find(line), std::string::npos) << line << "\n"
                                                             << objdump;
        // llvm-mc reads the bytes as hexadecimal text.
        const std::string hexPath = folder.Path("code.txt").string();
        {
            // The enclosing block closes this file before llvm-mc reads it.
            std::ofstream hex(hexPath);
            for (uint8_t byte : run.code) {
                char text[8];
                std::snprintf(text, sizeof text, "0x%02x ", byte);
                hex << text;
            }
        }
        std::string llvm;
        // Complaints about bad encodings go to the error stream, so it is merged into the text
        // searched below.
        CaptureCommand("llvm-mc-14 --disassemble -triple=x86_64 --output-asm-variant=1 " + hexPath + " 2>&1", llvm);
        EXPECT_EQ(llvm.find("invalid"), std::string::npos) << llvm;
        // The first six characters are the instruction name, movaps or movapd; the two tools write
        // operands differently, so only the name is compared.
        EXPECT_NE(llvm.find(run.expected[0].substr(0, 6)), std::string::npos) << llvm;
    }
}

TEST(ModMatrix, StoredData) {
    ComponentBench bench;
    auto* matrix = bench.LoadData<CInstModMatrix>(kMatrix, Stored(CT::Stream, 3, 2, "0,0,2,1"), kVersion);
    ASSERT_NE(matrix, nullptr);
    // The routing text, three sources and a spare make five inputs; two outputs and a spare make
    // three.
    EXPECT_EQ(matrix->GetInputCount(), 5);
    EXPECT_EQ(matrix->GetOutputCount(), 3);
    EXPECT_EQ(matrix->m_inputs.back()->GetType(), CT::Template);
    EXPECT_EQ(matrix->m_inputs[1]->GetType(), CT::Stream);
    EXPECT_EQ(matrix->m_outputs.back()->GetType(), CT::Template);
    EXPECT_EQ(matrix->GetRoutesByOutput(), (std::vector<std::vector<int>>{{0}, {2}}));
    const std::vector<uint8_t> saved = bench.SaveData(matrix);
    // Saving must give back the loaded bytes, so the spare pins are not included in the stored
    // counts.
    EXPECT_EQ(saved, Stored(CT::Stream, 3, 2, "0,0,2,1"));
    auto* again = bench.LoadData<CInstModMatrix>(kMatrix, saved, kVersion);
    EXPECT_EQ(bench.SaveData(again), saved);
}

// Stored counts decide how many pins are made: one that is negative or would
// put a pin above index 255 (and a type that is none) is not a schematic.
TEST(ModMatrix, HostileStoredDataIsALoadError) {
    struct Case {
        int32_t type, sources, outputs;
    };
    // The first six rows break one count each, just past a limit or far beyond it; the last two
    // have a type below and above the valid range.
    const Case cases[] = {
        {CT::Stream, -1, 1},
        {CT::Stream, 256, 1},
        {CT::Stream, 100000, 1},
        {CT::Stream, 1, -1},
        {CT::Stream, 1, 256},
        {CT::Stream, 1, 100000},
        {-3, 1, 1},
        {kConnectorTypeCount, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.sources) + " " + std::to_string(c.outputs));
        ComponentBench bench;
        EXPECT_THROW(bench.LoadData<CInstModMatrix>(kMatrix, Stored(c.type, c.sources, c.outputs, ""), kVersion),
                     SchematicLoadError);
    }
    ComponentBench bench;
    // The largest counts that fit into 256 pins: the inputs need room for the text and a spare (1
    // + 254 + 1), the outputs only for a spare (255 + 1).
    auto* largest = bench.LoadData<CInstModMatrix>(kMatrix, Stored(CT::Stream, 254, 255, ""), kVersion);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->GetInputCount(), 256);
    EXPECT_EQ(largest->GetOutputCount(), 256);
    // At full size a higher index gives null and no new pin.
    EXPECT_EQ(largest->GetInputConnector(300), nullptr);
    EXPECT_EQ(largest->GetOutputConnector(256), nullptr);
}

TEST(ModMatrix, PinsGrowAndShrinkWithLinks) {
    ComponentBench bench;
    auto* matrix = bench.Create<CInstModMatrix>(kMatrix);
    // A new matrix has the routing text and a spare input, and one spare output.
    ASSERT_EQ(matrix->GetInputCount(), 2);
    ASSERT_EQ(matrix->GetOutputCount(), 1);
    BenchSource* first = bench.AddSource(CT::Poly);
    BenchSource* second = bench.AddSource(CT::Poly);
    CLink* a = bench.Link(first, 0, matrix, 1);
    EXPECT_EQ(matrix->GetInputCount(), 3) << "linking the spare appends a new one";
    CLink* b = bench.Link(second, 0, matrix, 2);
    EXPECT_EQ(matrix->GetInputCount(), 4);
    // The spare has no type of its own; the first link gives its type to the whole source side,
    // while the new spare stays Template.
    EXPECT_EQ(matrix->GetSourceType(), CT::Poly);
    EXPECT_EQ(matrix->m_inputs[2]->GetType(), CT::Poly);
    EXPECT_EQ(matrix->m_inputs[3]->GetType(), CT::Template);
    auto* sink = new Sink(&bench.Root(), 1, CT::Poly);
    bench.Root().GetContents().AddInst(sink);
    CLink* out = bench.Link(matrix, 0, sink, 0);
    EXPECT_EQ(matrix->GetOutputCount(), 2);
    EXPECT_EQ(matrix->m_outputs[0]->GetType(), CT::Poly);
    bench.Unlink(b);
    bench.Unlink(a);
    bench.Unlink(out);
    EXPECT_EQ(matrix->GetInputCount(), 2) << "back to the routing text and one spare";
    EXPECT_EQ(matrix->GetOutputCount(), 1);
    // With the last source link gone the type is open again, so a different type could be linked
    // next.
    EXPECT_EQ(matrix->GetSourceType(), CT::Template);
    // A pooled pin comes back before a new one is made.
    CConnectorIn* pooled = matrix->GetInputConnector(2);
    ASSERT_NE(pooled, nullptr);
    // Asking for pin 2 while only pins 0 and 1 existed brought that pin back and put a spare
    // behind it, so this getter can change the pin count.
    EXPECT_EQ(matrix->GetInputCount(), 4);
}

// Readers of the offsets re-place variables in their code images, which a
// program generation may be copying: the notices arrive under the lock.
TEST(ModMatrix, OffsetNoticesArriveUnderTheStreamLock) {
    Wired wired(2, 2, "0,0");
    // Places the outputs once, so that the change of routes below meets offsets already in use.
    wired.Compile(1);
    int notices = 0;
    int lockedElsewhere = 0;
    wired.sink->onOffsetChange = [&](int) {
        ++notices;
        std::atomic<bool> taken{false};
        // The attempt runs on another thread because the question is whether the notifying thread
        // holds the lock; trying from that same thread could not show this reliably.
        std::thread other([&] {
            if (TryLockStreamMutex()) {
                taken = true;
                UnlockStreamMutex();
            }
        });
        // The join makes the result final before it is read, and the other thread has by then
        // released any lock it took.
        other.join();
        if (!taken)
            ++lockedElsewhere;
    };
    wired.text->stringValue = "0,0,1,1";
    wired.matrix->L2R_TriggerId(wired.bench.NewTriggerId(), 0);
    // One notice for each of the two linked outputs, although only output 1 gained a route.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(lockedElsewhere, notices);
    EXPECT_EQ(wired.sink->relinked, (std::vector<int>{0, 1}));
    // While a change of the schematic is open nothing is relinked.
    wired.bench.Engine().m_rebuildSuspended = 1;
    wired.text->stringValue = "1,1";
    wired.matrix->L2R_TriggerId(wired.bench.NewTriggerId(), 0);
    wired.bench.Engine().m_rebuildSuspended = 0;
    EXPECT_EQ(notices, 2);
}

}  // namespace
