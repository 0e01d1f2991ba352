// The span program's glue: its bytes read back by objdump, native runs of a
// span program against the same code called once per sample, and the frame
// lane it keeps per sample.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/CodeListing.h"
#include "asm/templates/GlueProgram.h"
#include "asm/templates/SpanGlue.h"
#include "asm/templates/StreamCodeWriter.h"
#include "platform/exec/CallThunk.h"

namespace {

using gluetest::DataMemory;
using gluetest::ProgramBytes;

// Collects the glue's bytes in a plain vector, so a test can inspect them or seal them later.
// Loads, sums and stores of streams are refused and add nothing, so what ends up in m_bytes came
// through Append alone.
class SpanWriter : public IStreamCodeWriter {
public:
    bool Append(const void* bytes, std::size_t count) override {
        auto* begin = static_cast<const std::uint8_t*>(bytes);
        m_bytes.insert(m_bytes.end(), begin, begin + count);
        return true;
    }
    bool AppendStreamLoad(int, int, std::int32_t, std::int32_t, int) override { return false; }
    bool AppendStreamSum(int, int, std::int32_t, std::int32_t, int) override { return false; }
    bool AppendStreamStore(int, std::int32_t, int) override { return false; }
    // The byte count doubles as the offset of the next instruction, which lets a position taken
    // here serve as a jump target within the finished program.
    std::size_t GetPosition() const override { return m_bytes.size(); }
    // The vector grows as needed, so there is no capacity to run out of.
    bool HasOverflowed() const override { return false; }
    std::vector<std::uint8_t> m_bytes;
};

// A span program around `body` (already machine code) handing over channels
// with the given sources.
std::vector<std::uint8_t> SpanProgram(const std::vector<std::uint8_t>& body, const std::vector<std::int32_t>& sources) {
    // The order matters: the entry sets head, the loop's first byte, and the tail jumps back to
    // it. Body and hand-over lie between the two and therefore run once per sample, while the
    // entry's pushes run once per call.
    SpanWriter writer;
    std::size_t head = 0;
    EXPECT_TRUE(SpanGlue::AppendEntry(writer, head));
    writer.Append(body.data(), body.size());
    EXPECT_TRUE(SpanGlue::AppendHandOver(writer, sources.data(), static_cast<int>(sources.size())));
    EXPECT_TRUE(SpanGlue::AppendTailAndExit(writer, head));
    return writer.m_bytes;
}

// Copies the bytes into a buffer of exactly their size and seals it after the copy. The caller
// must keep the returned buffer alive while it calls into the code.
ExecutableBuffer Sealed(const std::vector<std::uint8_t>& bytes) {
    ExecutableBuffer code(bytes.size());
    EXPECT_TRUE(code.Append(bytes.data(), bytes.size()));
    code.Seal();
    return code;
}

// Returns one instruction per line, without addresses or encoded bytes, so that the result can be
// compared with plain text. When objdump cannot be started the result is empty.
std::string Objdump(const std::vector<std::uint8_t>& bytes) {
    // A writable array, because mkstemp replaces the X characters in place; the later uses of name
    // rely on the replaced text.
    char name[] = "/tmp/span_glue_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before objdump reads it.
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A raw binary has no sections marked as code, so -D is needed to disassemble everything, and
    // the machine has to be named because no header tells it.
    const std::string command = std::string("objdump -D -b binary -m i386:x86-64 -M intel ") + name;
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            // "   1f:\t48 3b c3   \tcmp    rax,rbx"
            std::string row = line;
            // The second tab of a row separates the encoded bytes from the instruction. Headings
            // have no colon and tab; an instruction longer than seven bytes, such as the
            // eight-byte add to [rax+0x10], continues on a row with no second tab. Both kinds are
            // skipped below.
            const std::size_t tab = row.find('\t', row.find(":\t") + 2);
            if (row.find(":\t") == std::string::npos || tab == std::string::npos)
                continue;
            std::string instruction = row.substr(tab + 1);
            instruction.erase(instruction.find_last_not_of(" \n") + 1);
            std::string squeezed;
            // Drops leading spaces and reduces each run to one, so objdump's padded "cmp
            // rax,rbx" becomes "cmp rax,rbx".
            for (char c : instruction) {
                if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
                    squeezed += c;
            }
            text += squeezed + "\n";
        }
        pclose(pipe);
    }
    std::remove(name);
    return text;
}

TEST(SpanGlue, ObjdumpReadsTheLoopBack) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        GTEST_SKIP() << "span programs are built in the 64-bit build only";
    if (std::system("objdump --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "objdump is not installed (binutils)";
    // A single nop marks where the body sits between the head's two moves and the hand-over.
    const std::vector<std::uint8_t> nop = {0x90};
    const std::string text = Objdump(SpanProgram(nop, {12528, SpanGlue::kSilentSource}));
    // The entry takes 1+3+2+1 = 7 bytes, hence the final jump to 0x7. The counter and the record's
    // address live on the stack, at [rsp] and [rsp+8], because the body may overwrite their
    // registers. Source 12528 shows up as 0x30f0, and the silent source as an xorps instead of a
    // load. The je to 0x6e passes over the frame lane's update when the step at [rax+4] is 0.
    const std::string expected =
        "push rbp\n"
        "mov rbp,rdx\n"
        "push r8\n"
        "push rcx\n"
        "mov rcx,QWORD PTR [rsp]\n"
        "mov rdx,rbp\n"
        "nop\n"
        "mov rax,QWORD PTR [rsp+0x8]\n"
        "movss xmm0,DWORD PTR [rbp+0x30f0]\n"
        "mov rdx,QWORD PTR [rax+0x10]\n"
        "movss DWORD PTR [rdx],xmm0\n"
        "add QWORD PTR [rax+0x10],0x4\n"
        "xorps xmm0,xmm0\n"
        "mov rdx,QWORD PTR [rax+0x18]\n"
        "movss DWORD PTR [rdx],xmm0\n"
        "add QWORD PTR [rax+0x18],0x4\n"
        "mov ecx,DWORD PTR [rax+0x4]\n"
        "test ecx,ecx\n"
        "je 0x6e\n"
        "add ecx,DWORD PTR [rax+0x8]\n"
        "mov DWORD PTR [rax+0x8],ecx\n"
        "cvtsi2ss xmm0,ecx\n"
        "movss DWORD PTR [rbp+0x1040],xmm0\n"
        "inc QWORD PTR [rsp]\n"
        "dec DWORD PTR [rax]\n"
        "jne 0x7\n"
        "add rsp,0x10\n"
        "pop rbp\n"
        "ret\n";
    EXPECT_EQ(text, expected);
}

// The crash report lists the code around a fault with the assembler's own
// decoder, glue included: a span program must list without an error block.
TEST(SpanGlue, TheCrashListingReadsTheLoop) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        GTEST_SKIP() << "span programs are built in the 64-bit build only";
    const std::vector<std::uint8_t> body = {0x0F, 0x57, 0xC9};  // xorps xmm1,xmm1
    const std::vector<std::uint8_t> bytes = SpanProgram(body, {12528, SpanGlue::kSilentSource});
    const std::string listing =
        FormatCodeListing(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0, 100).GetString();
    // Jumps are listed as distances from the end of the jump: je 24 skips the four instructions of
    // 6+6+4+8 bytes that update the frame lane. With this three-byte body the jne ends at byte
    // 124, and 124-117 = 7 is the loop's head. A body of another length changes that distance.
    EXPECT_EQ(listing,
              "push rbp;                     \t// 55\r\n"
              "mov rbp,rdx;                  \t// 48 89 d5\r\n"
              "push r8;                      \t// 41 50\r\n"
              "push rcx;                     \t// 51\r\n"
              "mov rcx,[rsp];                \t// 48 8b 0c 24\r\n"
              "mov rdx,rbp;                  \t// 48 89 ea\r\n"
              "xorps xmm1,xmm1;              \t// 0f 57 c9\r\n"
              "mov rax,[rsp+8];              \t// 48 8b 84 24 08 00 00 00\r\n"
              "movss xmm0,[rbp+12528];       \t// f3 0f 10 85 f0 30 00 00\r\n"
              "mov rdx,[rax+16];             \t// 48 8b 90 10 00 00 00\r\n"
              "movss [rdx],xmm0;             \t// f3 0f 11 02\r\n"
              "add [rax+16],4;               \t// 48 83 80 10 00 00 00 04\r\n"
              "xorps xmm0,xmm0;              \t// 0f 57 c0\r\n"
              "mov rdx,[rax+24];             \t// 48 8b 90 18 00 00 00\r\n"
              "movss [rdx],xmm0;             \t// f3 0f 11 02\r\n"
              "add [rax+24],4;               \t// 48 83 80 18 00 00 00 04\r\n"
              "mov ecx,[rax+4];              \t// 8b 88 04 00 00 00\r\n"
              "test ecx,ecx;                 \t// 85 c9\r\n"
              "je 24;                        \t// 0f 84 18 00 00 00\r\n"
              "add ecx,[rax+8];              \t// 03 88 08 00 00 00\r\n"
              "mov [rax+8],ecx;              \t// 89 88 08 00 00 00\r\n"
              "cvtsi2ss xmm0,ecx;            \t// f3 0f 2a c1\r\n"
              "movss [rbp+4160],xmm0;        \t// f3 0f 11 85 40 10 00 00\r\n"
              "inc [rsp];                    \t// 48 ff 04 24\r\n"
              "dec [rax];                    \t// ff 08\r\n"
              "jne -117;                     \t// 0f 85 8b ff ff ff\r\n"
              "add rsp,16;                   \t// 48 83 c4 10\r\n"
              "pop rbp;                      \t// 5d\r\n"
              "ret;                          \t// c3\r\n");
}

TEST(SpanGlue, HandOverRefusesMoreChannelsThanTheRecordHolds) {
    SpanWriter writer;
    // One source more than the limit, the smallest count that must be refused.
    std::vector<std::int32_t> sources(StreamSpanRecord::kMaxChannels + 1, 12528);
    EXPECT_FALSE(SpanGlue::AppendHandOver(writer, sources.data(), static_cast<int>(sources.size())));
    // The refusal comes before the first byte is written, so no partial hand-over is left in the
    // program.
    EXPECT_TRUE(writer.m_bytes.empty());
}

// The body: the counter (rcx) as a float into two slots, the second minus
// one; the stack's alignment (rsp & 15) into a third; rdx, which must be the
// data memory at each sample's start, compared with rbp into a fourth.
constexpr std::int32_t kCounterSlot = 12528;
constexpr std::int32_t kLessOneSlot = 12544;
constexpr std::int32_t kAlignmentSlot = 12560;
constexpr std::int32_t kDataSlot = 12576;
// The offsets in the text repeat the slot constants above and must change with them. The last two
// moves clear rcx and rdx on purpose: the next sample gets the right counter and data address only
// if the glue loads both again.
const char* const kBody =
    "cvtsi2ss xmm0,ecx;movss [rbp+12528],xmm0;dec ecx;cvtsi2ss xmm1,ecx;movss [rbp+12544],xmm1;"
    "mov rax,rsp;and eax,15;mov [rbp+12560],eax;mov eax,0;cmp rdx,rbp;jne other;mov eax,1;other:mov [rbp+12576],eax;"
    "mov rcx,0;mov rdx,0;";

TEST(SpanGlue, OneCallRendersWhatOneCallPerSampleWould) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        GTEST_SKIP() << "span programs are built in the 64-bit build only";
    const std::vector<std::uint8_t> body = ProgramBytes().Text(kBody).Bytes();
    // The loop counts down after the body, so a span needs at least one sample; 1 is the case
    // where the backward jump is never taken.
    for (int count : {1, 2, 17, 64}) {
        SCOPED_TRACE(count);
        const ExecutableBuffer span = Sealed(SpanProgram(body, {kCounterSlot, kLessOneSlot, SpanGlue::kSilentSource}));
        DataMemory data(12800);
        std::vector<float> channels[3];
        StreamSpanRecord record{};
        record.remaining = count;
        for (int c = 0; c < 3; ++c) {
            // One extra float on each side of the span keeps the value -7, so a write outside the
            // span can be seen. The destination therefore starts at index 1.
            channels[c].assign(static_cast<std::size_t>(count) + 2, -7.0f);
            record.destinations[c] = channels[c].data() + 1;
        }
        TessarkCallGeneratedSpan(span.Data(), 1000, data.Data(), &record);
        EXPECT_EQ(record.remaining, 0);
        // The glue advances the record's own pointers, so each ends just past its last sample, the
        // silent channel's included.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(record.destinations[c], channels[c].data() + 1 + count) << c;
        EXPECT_EQ(data.Get<std::int32_t>(kAlignmentSlot), 0) << "the stack is 16-byte aligned at each sample";
        EXPECT_EQ(data.Get<std::int32_t>(kDataSlot), 1) << "rdx holds the data memory at each sample";

        // The same body per sample, called as a per-sample program.
        const ExecutableBuffer perSample = ProgramBytes().Glue(0).Text(kBody).Glue(1).Seal();
        // Separate memory, so the reference run cannot see what the span run stored.
        DataMemory reference(12800);
        for (int k = 0; k < count; ++k) {
            // The caller adds k here, where the span's glue increments its saved counter. For k =
            // 3 both see 1003, giving 1003 in channel 0 and 1002 in channel 1.
            TessarkCallGeneratedCode(perSample.Data(), 1000 + k, reference.Data());
            EXPECT_EQ(channels[0][1 + k], reference.Get<float>(kCounterSlot)) << k;
            EXPECT_EQ(channels[1][1 + k], reference.Get<float>(kLessOneSlot)) << k;
            EXPECT_EQ(channels[2][1 + k], 0.0f) << k;
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(channels[c].front(), -7.0f) << "nothing before the span, channel " << c;
            EXPECT_EQ(channels[c].back(), -7.0f) << "nothing after the span, channel " << c;
        }
    }
}

// After each sample the glue steps the frame count and shows it in the
// frame lane while the record's step is 1, as a call per sample finds it;
// with 0 it leaves both alone. The body hands the lane over, read through an
// address it forms at run time from two numbers.
TEST(SpanGlue, TheFrameLaneStepsPerSampleWhileTheClockRuns) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        GTEST_SKIP() << "span programs are built in the 64-bit build only";
    // 4100+60 = 4160, the lane the glue writes at [rbp+4160]; the sum is formed in eax, so the
    // number itself does not appear in the code.
    const std::vector<std::uint8_t> body =
        ProgramBytes().Text("mov eax,4100;add eax,60;movss xmm0,[rbp+rax];movss [rbp+12528],xmm0;").Bytes();
    const ExecutableBuffer span = Sealed(SpanProgram(body, {12528}));
    for (const int step : {1, 0}) {
        SCOPED_TRACE(step);
        constexpr int kCount = 17;
        DataMemory data(12800);
        // The lane and the record's framePosition must start at the same count: the first sample
        // reads this float, while later values are converted from the record's integer.
        data.Set<float>(DataMemoryOffset::kFramePosition, 500.0f);
        std::vector<float> out(kCount, -7.0f);
        StreamSpanRecord record{};
        record.remaining = kCount;
        record.frameStep = step;
        record.framePosition = 500;
        record.destinations[0] = out.data();
        TessarkCallGeneratedSpan(span.Data(), 0, data.Data(), &record);
        // The body reads the lane before the tail steps it, so with step 1 sample 0 gets 500 and
        // sample 16 gets 516; with step 0 all stay at 500.
        for (int k = 0; k < kCount; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(k)], 500.0f + static_cast<float>(step * k)) << k;
        // The step also follows the last sample, leaving 517 in both record and lane, ready for a
        // next span to continue from.
        EXPECT_EQ(record.framePosition, 500 + step * kCount);
        EXPECT_EQ(data.Get<float>(DataMemoryOffset::kFramePosition), 500.0f + static_cast<float>(step * kCount));
    }
}

}  // namespace
