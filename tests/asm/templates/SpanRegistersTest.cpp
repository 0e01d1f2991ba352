// The register pass over span programs: which variables of translated texts
// it keeps in registers and which it must leave in memory, read from the
// bytes it produces, and runs of the produced programs against the same
// programs without the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/CodeListing.h"
#include "asm/listing/InstructionDecoder.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/templates/LoneProgram.h"
#include "asm/templates/SpanGlue.h"
#include "asm/templates/SpanRegisters.h"
#include "dsp/DspTranslator.h"
#include "platform/exec/CallThunk.h"
#include "support/TemporaryFolder.h"

namespace {

// One program of a span: translated DSP text or hand-written assembler text
// (%d in it stands for the offset of the first program's variable `reads`).
struct Part {
    bool translated = true;
    std::string text;
    std::string reads;
};

struct Built {
    std::vector<std::unique_ptr<CAsmMem>> images;
    ExecutableBuffer program;
    RegisterWriteBack writeBack;
    std::size_t dataSize = 0;
    bool applied = false;
};

std::unique_ptr<CAsmMem> AssembleText(const std::string& text) {
    auto image = AssembleCode(CString(text.c_str()), CAsmMem::ArchitectureX86_64);
    EXPECT_FALSE(image->HasError()) << text;
    return image;
}

std::int32_t OffsetOf(const CAsmMem& image, const std::string& name) {
    const CVar* var = image.FindVar(CString(name.c_str()));
    EXPECT_NE(var, nullptr) << name;
    return var != nullptr ? var->GetDataOffset() : -1;
}

// The programs one after another in one span, each laid out after the one
// before; the first program's first output is handed over. With `steps` the
// pass also gets the loop steps the code needs and the hand-over's place, as
// the engine gives them.
Built Build(const std::vector<Part>& parts, bool pass, bool steps = false) {
    Built built;
    std::int32_t offset = DataMemoryOffset::kFirstVariable;
    for (const Part& part : parts) {
        std::string text = part.translated ? TranslateDspCode(part.text) : part.text;
        if (!part.reads.empty()) {
            char filled[512];
            std::snprintf(filled, sizeof filled, text.c_str(), OffsetOf(*built.images[0], part.reads));
            text = filled;
        }
        built.images.push_back(AssembleText(text));
        CAsmMem& image = *built.images.back();
        for (const auto& var : image.GetVars()) {
            image.SetVarOffset(var->GetName(), offset);
            offset += (var->GetByteSize() + 15) / 16 * 16;
        }
    }
    built.dataSize = static_cast<std::size_t>(offset);
    ExecutableBuffer buffer(ExecutableBuffer::kMaxCapacity);
    ExecutableStreamCodeWriter writer(buffer);
    std::size_t head = 0;
    SpanGlue::AppendEntry(writer, head);
    const std::size_t sectionsBegin = writer.GetPosition();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const CAsmMem& image = *built.images[i];
        for (int stage : {2, 1, 3}) {
            const std::size_t begin = writer.GetPosition();
            AppendImageStage(writer, image, stage);
            const StreamCodeOrigin origin = parts[i].translated ? StreamCodeOrigin::Translated : StreamCodeOrigin::HandWritten;
            writer.NoteCode({begin, writer.GetPosition(), origin, &image, SpanRegisters::OwnScalarSlots(image, nullptr)});
        }
    }
    const CAsmMem& first = *built.images[0];
    const std::int32_t source = first.GetOutputs().empty() ? SpanGlue::kSilentSource
                                                           : OffsetOf(first, first.GetOutputs()[0].name.GetString());
    const SpanGlue::LoopSteps loopSteps =
        steps ? SpanRegisters::PlanLoopSteps(buffer.Data(), sectionsBegin, writer.GetPosition(), writer.GetNotes())
              : SpanGlue::LoopSteps{};
    const std::size_t handOver = steps ? writer.GetPosition() : SIZE_MAX;
    SpanGlue::AppendHandOver(writer, &source, 1);
    const std::size_t bodyEnd = writer.GetPosition();
    SpanGlue::AppendTailAndExit(writer, head, nullptr, 0, nullptr, loopSteps);
    EXPECT_FALSE(writer.HasOverflowed());
    if (pass)
        built.applied =
            SpanRegisters::Apply(buffer, head, bodyEnd, writer.GetNotes(), built.writeBack, loopSteps, handOver);
    buffer.Seal();
    built.program = std::move(buffer);
    return built;
}

struct Listed {
    std::string entry;  // up to the loop
    std::string loop;
    std::string exit;
};

Listed List(const Built& built) {
    Listed listed;
    CodeCursor cursor;
    cursor.code = built.program.Data();
    cursor.lastByte = static_cast<std::int64_t>(built.program.Size()) - 1;
    cursor.architecture = CAsmMem::ArchitectureX86_64;
    const auto loopBegin = static_cast<std::int64_t>(built.writeBack.loopBegin);
    const auto loopEnd = static_cast<std::int64_t>(built.writeBack.loopEnd);
    while (cursor.position <= cursor.lastByte) {
        const std::int64_t at = cursor.position;
        const std::string text = DecodeInstruction(cursor);
        EXPECT_FALSE(cursor.HasFailed()) << text;
        if (cursor.HasFailed())
            break;
        std::string& part = !built.applied || (at >= loopBegin && at < loopEnd) ? listed.loop
                            : at < loopBegin                                    ? listed.entry
                                                                                : listed.exit;
        part += text + "\n";
    }
    return listed;
}

std::string Address(std::int32_t offset) {
    return "[rbp+" + std::to_string(offset) + "]";
}

bool Kept(const Built& built, std::int32_t offset) {
    const RegisterWriteBack& back = built.writeBack;
    return built.applied && std::find(back.offsets, back.offsets + back.count, offset) != back.offsets + back.count;
}

struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::string> kept;  // variables of the first program
    std::vector<std::string> inMemory;
};

class RegisterPass : public ::testing::Test {
protected:
    void SetUp() override {
        if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
            GTEST_SKIP() << "span programs are built in the 64-bit build only";
    }
};

std::vector<Case> Cases() {
    // v1 .. v17, vN counted up N times: more written variables than
    // registers, the constant 1 read most of all.
    std::string counters = "streamout out; float v1";
    for (int n = 2; n <= 17; ++n)
        counters += ", v" + std::to_string(n);
    counters += ";";
    for (int n = 1; n <= 17; ++n) {
        for (int k = 0; k < n; ++k)
            counters += "v" + std::to_string(n) + "=v" + std::to_string(n) + "+1;";
    }
    counters += "out=v1+v17;";
    return {
        {"the demo: state, a temporary and the constants; not the stream pins",
         {{true,
           "streamin cutoff; streamout out; float phase = 0; float lp = 0; float k;"
           "phase = phase + 0.0045833333; phase = phase - (phase >= 1) & 1; k = 0.002 + cutoff*cutoff*0.3;"
           "lp = lp + (2*phase - 1 - lp)*k; out = lp*0.5;",
           ""}},
         {"phase", "lp", "k", "_f_1", "_f_2", "_f_0P5", "_f_0P3", "_f_0P002"},
         {"cutoff", "out"}},
        {"an array read with a computed index, and the lane-wise temporaries around it",
         {{true, "streamout out; float a[4]; float i; i = i + 1; out = a[i];", ""}},
         {"i", "_f_1", "_f_3"},
         {"a", "_i_tmp", "__f_st1", "out"}},
        {"a variable also read by a second program",
         {{true, "streamout out; float x, y; x = x + 1; y = y + x; out = y;", ""},
          {false, "streamout o2; movaps xmm0,[rbp+%d]; movaps o2,xmm0;", "x"}},
         {"y", "_f_1"},
         {"x"}},
        {"doubles, piece by piece",
         {{true, "streamout out; double d; d = d + 0.5; out = d;", ""}},
         {"d"},
         {"out"}},
        {"more variables than registers: the most used written ones, in every register but xmm0",
         {{true, counters, ""}},
         {"v17", "v16", "v15", "v14", "v13", "v12", "v11", "v10", "v9", "v8", "v7", "v6", "v5", "v4", "v3"},
         {"v1", "v2", "_f_1"}},
        {"hand-written code that moves the data memory's base: nothing",
         {{true, "streamout out; float x; x = x + 1; out = x;", ""},
          {false, "streamout o2; push ebp; mov ebp,esp; pop ebp; movaps o2,xmm0;", ""}},
         {},
         {"x", "_f_1"}},
        {"hand-written code that computes an address: nothing",
         {{true, "streamout out; float x; x = x + 1; out = x;", ""},
          {false, "streamout o2; mov eax,16; movaps xmm0,[rbp+eax]; movaps o2,xmm0;", ""}},
         {},
         {"x", "_f_1"}},
    };
}

TEST_F(RegisterPass, KeepsOnlyWhatOneProgramAloneReadsAndWrites) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Built built = Build(c.parts, true);
        const CAsmMem& image = *built.images[0];
        const Listed listed = List(built);
        for (const std::string& name : c.kept) {
            SCOPED_TRACE("kept " + name);
            const std::int32_t offset = OffsetOf(image, name);
            EXPECT_TRUE(Kept(built, offset));
            EXPECT_EQ(listed.loop.find(Address(offset)), std::string::npos) << listed.loop;
            EXPECT_NE(listed.entry.find(Address(offset)), std::string::npos) << listed.entry;
        }
        for (const std::string& name : c.inMemory) {
            SCOPED_TRACE("in memory " + name);
            const std::int32_t offset = OffsetOf(image, name);
            EXPECT_FALSE(Kept(built, offset));
            EXPECT_EQ(listed.entry.find(Address(offset)), std::string::npos) << listed.entry;
        }
        // Written variables go back after the loop; constants need not.
        for (int i = 0; i < built.writeBack.count; ++i) {
            const std::string name = [&] {
                for (const auto& var : image.GetVars()) {
                    const std::int32_t first = var->GetDataOffset();
                    if (built.writeBack.offsets[i] >= first && built.writeBack.offsets[i] < first + var->GetByteSize())
                        return std::string(var->GetName().GetString());
                }
                return std::string();
            }();
            const bool constant = name.rfind("_f_", 0) == 0 || name.rfind("_d_", 0) == 0;
            EXPECT_EQ(listed.exit.find("movaps " + Address(built.writeBack.offsets[i])) != std::string::npos, !constant)
                << name << "\n"
                << listed.exit;
        }
        EXPECT_LE(built.writeBack.count, 15);
    }
}

// The registers the pass takes are saved below the counter and record and
// given back; the listing reads every byte of the produced program.
TEST_F(RegisterPass, TheGlueSavesLoadsStoresAndRestores) {
    const Built built = Build({{true, "streamout out; float x; x = x + 1; out = x;", ""}}, true);
    ASSERT_TRUE(built.applied);
    const Listed listed = List(built);
    const CAsmMem& image = *built.images[0];
    const std::string x = std::to_string(OffsetOf(image, "x"));
    const std::string one = std::to_string(OffsetOf(image, "_f_1"));
    // x is used more often than the constant: it takes the first register.
    EXPECT_EQ(listed.entry,
              "push rbp;\nmov rbp,rdx;\nsub rsp,32;\nmovaps [rsp],xmm8;\nmovaps [rsp+16],xmm9;\npush r8;\n"
              "push rcx;\nmovaps xmm8,[rbp+" +
                  x + "];\nmovaps xmm9,[rbp+" + one + "];\n");
    EXPECT_EQ(listed.exit, "add rsp,16;\nmovaps [rbp+" + x +
                               "],xmm8;\nmovaps xmm8,[rsp];\nmovaps xmm9,[rsp+16];\n"
                               "add rsp,32;\npop rbp;\nret;\n");
    const std::string out = std::to_string(OffsetOf(image, "out"));
    EXPECT_EQ(listed.loop,
              "mov rcx,[rsp];\nmov rdx,rbp;\naddps xmm8,xmm9;\nmovaps xmm0,xmm8;\n"
              "movaps [rbp+" +
                  out + "],xmm0;\nmov rax,[rsp+8];\nmovss xmm0,[rbp+" + out +
                  "];\n"
                  "mov rdx,[rax+16];\nmovss [rdx],xmm0;\nadd [rax+16],4;\nmov ecx,[rax+4];\ntest ecx,ecx;\n"
                  "je 24;\nadd ecx,[rax+8];\nmov [rax+8],ecx;\ncvtsi2ss xmm0,ecx;\nmovss [rbp+4160],xmm0;\n"
                  "inc [rsp];\ndec [rax];\njne -107;\n");
    const std::string listing =
        FormatCodeListing(built.program.Data(), static_cast<std::int32_t>(built.program.Size()), 0, 100).GetString();
    EXPECT_EQ(listing.find("<-ERROR->"), std::string::npos) << listing;
}

// What the loop's glue must do per sample for a span's code: step the frame
// lane only where no number in the code lies in the lane and no code but
// translated code forms an address; load the counter into rcx and the data
// memory's base into rdx only where the code names them.
TEST_F(RegisterPass, PlansTheLoopStepsTheCodeReads) {
    struct StepCase {
        const char* name;
        std::vector<Part> parts;
        bool frameStep;
        bool counter;
        bool dataBase;
    };
    const std::string demo =
        "streamin cutoff; streamout out; float phase = 0; float lp = 0;"
        "phase = phase + 0.0045833333; phase = phase - (phase >= 1) & 1; lp = lp + (2*phase - 1 - lp)*cutoff; out = lp;";
    const StepCase cases[] = {
        {"the demo, translated", {{true, demo, ""}}, false, false, false},
        {"a translated array read with a computed index",
         {{true, "streamout out; float a[4]; float i; i = i + 1; out = a[i];", ""}},
         false,
         false,
         false},
        {"hand-written code on its own variables",
         {{false, "streamout o; float x; movaps xmm0,x; addps xmm0,x; movaps o,xmm0;", ""}},
         false,
         false,
         false},
        {"hand-written code reading the lane by name",
         {{true, demo, ""}, {false, "streamout o; movaps xmm0,TK_FRAME_POS_OFFSET; movaps o,xmm0;", ""}},
         true,
         false,
         false},
        {"hand-written code forming the lane's address",
         {{false, "streamout o; mov eax,4100; add eax,60; movaps xmm0,[rbp+eax]; movaps o,xmm0;", ""}},
         true,
         false,
         false},
        {"hand-written code forming any address",
         {{false, "streamout o; mov eax,16; movaps xmm0,[rbp+eax]; movaps o,xmm0;", ""}},
         true,
         false,
         false},
        {"the lane's offset as a number",
         {{false, "streamout o; mov eax,4172; cvtsi2ss xmm0,eax; movaps o,xmm0;", ""}},
         true,
         false,
         false},
        {"hand-written code moving the data memory's base",
         {{false, "streamout o; push ebp; mov ebp,esp; pop ebp; movaps o,xmm0;", ""}},
         true,
         false,
         false},
        {"the counter read", {{false, "streamout o; cvtsi2ss xmm0,ecx; movaps o,xmm0;", ""}}, false, true, false},
        {"a shift by cl", {{false, "streamout o; mov eax,1; shl eax,cl; cvtsi2ss xmm0,eax; movaps o,xmm0;", ""}}, false, true, false},
        {"the stack read", {{false, "streamout o; mov eax,[esp]; cvtsi2ss xmm0,eax; movaps o,xmm0;", ""}}, false, true, false},
        {"the data memory's base read from rdx",
         {{false, "streamout o; mov eax,edx; cvtsi2ss xmm0,eax; movaps o,xmm0;", ""}},
         false,
         false,
         true},
        {"a division, which reads edx",
         {{false, "streamout o; float x; mov eax,7; mov ebx,2; idiv ebx; cvtsi2ss xmm0,eax; movaps o,xmm0;", ""}},
         false,
         false,
         true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<CAsmMem>> images;
        ExecutableBuffer buffer(ExecutableBuffer::kMaxCapacity);
        ExecutableStreamCodeWriter writer(buffer);
        std::size_t head = 0;
        SpanGlue::AppendEntry(writer, head);
        const std::size_t begin = writer.GetPosition();
        std::int32_t offset = DataMemoryOffset::kFirstVariable;
        for (const Part& part : c.parts) {
            images.push_back(AssembleText(part.translated ? TranslateDspCode(part.text) : part.text));
            CAsmMem& image = *images.back();
            for (const auto& var : image.GetVars()) {
                image.SetVarOffset(var->GetName(), offset);
                offset += (var->GetByteSize() + 15) / 16 * 16;
            }
            const std::size_t at = writer.GetPosition();
            for (int stage : {2, 1, 3})
                AppendImageStage(writer, image, stage);
            const StreamCodeOrigin origin = part.translated ? StreamCodeOrigin::Translated : StreamCodeOrigin::HandWritten;
            writer.NoteCode({at, writer.GetPosition(), origin, &image, {}});
        }
        ASSERT_FALSE(writer.HasOverflowed());
        const SpanGlue::LoopSteps steps =
            SpanRegisters::PlanLoopSteps(buffer.Data(), begin, writer.GetPosition(), writer.GetNotes());
        EXPECT_EQ(steps.frameStep, c.frameStep);
        EXPECT_EQ(steps.counter, c.counter);
        EXPECT_EQ(steps.dataBase, c.dataBase);
    }
}

// A loop whose code reads neither the counter, rdx nor the frame lane: the
// pass leaves the head's moves and the hand-over's reload out, the tail only
// counts the samples left, and the program renders as with every step.
TEST_F(RegisterPass, TheLoopWithoutTheStepsItsCodeNeedsNot) {
    const Built built = Build({{true, "streamout out; out = 0;", ""}}, false);
    for (const bool pass : {false, true}) {
        SCOPED_TRACE(pass ? "steps left out" : "every step");
        ExecutableBuffer buffer(ExecutableBuffer::kMaxCapacity);
        ExecutableStreamCodeWriter writer(buffer);
        std::size_t head = 0;
        SpanGlue::AppendEntry(writer, head);
        const std::size_t begin = writer.GetPosition();
        for (int stage : {2, 1, 3})
            AppendImageStage(writer, *built.images[0], stage);
        writer.NoteCode({begin, writer.GetPosition(), StreamCodeOrigin::Translated, built.images[0].get(), {}});
        const SpanGlue::LoopSteps steps =
            pass ? SpanRegisters::PlanLoopSteps(buffer.Data(), begin, writer.GetPosition(), writer.GetNotes())
                 : SpanGlue::LoopSteps{};
        EXPECT_EQ(steps.counter || steps.dataBase || steps.frameStep, !pass);
        const std::int32_t source = OffsetOf(*built.images[0], "out");
        const std::size_t handOver = writer.GetPosition();
        SpanGlue::AppendHandOver(writer, &source, 1);
        const std::size_t bodyEnd = writer.GetPosition();
        SpanGlue::AppendTailAndExit(writer, head, nullptr, 0, nullptr, steps);
        ASSERT_FALSE(writer.HasOverflowed());
        RegisterWriteBack writeBack{};
        if (pass) {
            EXPECT_TRUE(SpanRegisters::Apply(buffer, head, bodyEnd, writer.GetNotes(), writeBack, steps, handOver));
        }
        const std::string listing =
            FormatCodeListing(buffer.Data(), static_cast<std::int32_t>(buffer.Size()), 0, 100).GetString();
        EXPECT_EQ(listing.find("<-ERROR->"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("4160") == std::string::npos, pass) << listing;
        EXPECT_EQ(listing.find("[rax+4]") == std::string::npos, pass) << listing;
        EXPECT_EQ(listing.find("mov rcx,[rsp]") == std::string::npos, pass) << listing;
        EXPECT_EQ(listing.find("inc [rsp]") == std::string::npos, pass) << listing;
        EXPECT_EQ(listing.find("mov rdx,rbp") == std::string::npos, pass) << listing;
        EXPECT_NE(listing.find("dec [rax]"), std::string::npos) << listing;
        // The sample the code just stored from xmm0 is not loaded again; the
        // record and the destination stay in rax and rdx.
        EXPECT_EQ(listing.find("movss xmm0," + Address(source)) == std::string::npos, pass) << listing;
        EXPECT_EQ(listing.find("add rdx,4") != std::string::npos, pass) << listing;
        buffer.Seal();
        alignas(16) std::uint8_t data[DataMemoryOffset::kFirstVariable + 256] = {};
        for (const auto& var : built.images[0]->GetVars())
            for (int lane = 0; lane < 4; ++lane)
                var->PlaceInMemory(nullptr, data, lane);
        std::vector<float> out(10, 1.0f);
        StreamSpanRecord record{};
        record.remaining = 10;
        record.frameStep = 1;
        record.destinations[0] = out.data();
        TessarkCallGeneratedSpan(buffer.Data(), 0, data, &record);
        EXPECT_EQ(record.remaining, 0);
        EXPECT_EQ(record.destinations[0], out.data() + 10);
        EXPECT_EQ(out, std::vector<float>(10, 0.0f));
    }
}

// The record's address stays in rax across the loop only where no code names
// rax or uses it unnamed, and channel 0's destination in rdx only where,
// besides, rdx is free and one channel is handed over.
TEST_F(RegisterPass, KeepsTheRecordAndTheDestinationOnlyInFreeRegisters) {
    struct RegisterCase {
        const char* name;
        bool translated;
        const char* text;
        int channels;
        bool recordInRax;
        bool destinationInRdx;
    };
    const RegisterCase cases[] = {
        {"translated code", true, "streamout o; o = 0;", 1, true, true},
        {"two channels", true, "streamout o; o = 0;", 2, true, false},
        {"code naming eax", false, "streamout o; mov eax,1; cvtsi2ss xmm0,eax; movaps o,xmm0;", 1, false, false},
        {"code extending eax into edx", false, "streamout o; cdq; movaps o,xmm0;", 1, false, false},
        {"code naming edx", false, "streamout o; mov edx,1; cvtsi2ss xmm0,edx; movaps o,xmm0;", 1, true, false},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CAsmMem> image = AssembleText(c.translated ? TranslateDspCode(c.text) : c.text);
        std::int32_t offset = DataMemoryOffset::kFirstVariable;
        for (const auto& var : image->GetVars()) {
            image->SetVarOffset(var->GetName(), offset);
            offset += (var->GetByteSize() + 15) / 16 * 16;
        }
        ExecutableBuffer buffer(ExecutableBuffer::kMaxCapacity);
        ExecutableStreamCodeWriter writer(buffer);
        std::size_t head = 0;
        SpanGlue::AppendEntry(writer, head);
        const std::size_t begin = writer.GetPosition();
        for (int stage : {2, 1, 3})
            AppendImageStage(writer, *image, stage);
        writer.NoteCode({begin, writer.GetPosition(), c.translated ? StreamCodeOrigin::Translated : StreamCodeOrigin::HandWritten, image.get(), {}});
        const SpanGlue::LoopSteps steps =
            SpanRegisters::PlanLoopSteps(buffer.Data(), begin, writer.GetPosition(), writer.GetNotes());
        const std::int32_t sources[2] = {SpanGlue::kSilentSource, SpanGlue::kSilentSource};
        const std::size_t handOver = writer.GetPosition();
        SpanGlue::AppendHandOver(writer, sources, c.channels);
        const std::size_t bodyEnd = writer.GetPosition();
        SpanGlue::AppendTailAndExit(writer, head, nullptr, 0, nullptr, steps);
        RegisterWriteBack writeBack{};
        ASSERT_TRUE(SpanRegisters::Apply(buffer, head, bodyEnd, writer.GetNotes(), writeBack, steps, handOver));
        const std::string loop = FormatCodeListing(buffer.Data() + writeBack.loopBegin,
                                                   static_cast<std::int32_t>(writeBack.loopEnd - writeBack.loopBegin), 0, 100)
                                     .GetString();
        EXPECT_EQ(loop.find("mov rax,[rsp+8]") == std::string::npos, c.recordInRax) << loop;
        EXPECT_EQ(loop.find("add rdx,4") != std::string::npos, c.destinationInRdx) << loop;
        buffer.Seal();
        std::vector<float> left(5, 1.0f), right(5, 1.0f);
        StreamSpanRecord record{};
        record.remaining = 5;
        record.destinations[0] = left.data();
        record.destinations[1] = right.data();
        alignas(16) std::uint8_t data[DataMemoryOffset::kFirstVariable + 256] = {};
        TessarkCallGeneratedSpan(buffer.Data(), 0, data, &record);
        EXPECT_EQ(record.remaining, 0);
        EXPECT_EQ(record.destinations[0], left.data() + 5);
        EXPECT_EQ(left, std::vector<float>(5, 0.0f));
        EXPECT_EQ(right == std::vector<float>(5, 0.0f), c.channels == 2);
    }
}

// Runs 100 samples in spans of 1, 7 and 64, with and without the pass, to
// the same data memory and hand-over.
void ExpectSameRunWithAndWithoutThePass(const std::vector<Part>& parts, bool steps = false) {
    std::vector<std::vector<std::uint8_t>> memories;
    std::vector<std::vector<float>> outputs;
    for (bool pass : {false, true}) {
        const Built built = Build(parts, pass, steps);
        std::vector<std::uint8_t> memory(built.dataSize + 16);
        auto* data = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(memory.data()) + 15) & ~std::uintptr_t{15});
        for (const auto& image : built.images)
            for (const auto& var : image->GetVars())
                for (int lane = 0; lane < 4; ++lane)
                    var->PlaceInMemory(nullptr, data, lane);
        std::vector<float> out(100);
        int done = 0;
        for (int span : {1, 7, 64, 28}) {
            StreamSpanRecord record{};
            record.remaining = span;
            record.destinations[0] = out.data() + done;
            TessarkCallGeneratedSpan(built.program.Data(), done, data, &record);
            done += span;
        }
        memories.emplace_back(data, data + built.dataSize);
        outputs.push_back(out);
    }
    EXPECT_EQ(memories[0], memories[1]);
    EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[1].data(), 100 * sizeof(float)), 0);
}

TEST_F(RegisterPass, RunsToTheSameBytesAsWithoutThePass) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ExpectSameRunWithAndWithoutThePass(c.parts);
    }
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// The table reads of sin1 and cos1 save rcx and rax around each read and load
// the table's address for every lane. The pass leaves out the saves whose
// registers nothing reads back, the loads of an address rax still holds, and
// the counter where the code sets rcx before it reads it.
TEST_F(RegisterPass, LeavesOutTheTableReadsSavesAndReloads) {
    struct TableCase {
        const char* name;
        std::vector<Part> parts;
        std::size_t saves;         // push rcx left in the loop
        std::size_t addressLoads;  // mov rax,<address> left in the loop
        bool counter;
    };
    const std::string two = "streamout out; float p, q; p = p + 0.01; q = q + 0.02; out = sin1(p) + cos1(q);";
    const std::string one = "streamout out; float p; p = p + 0.01; out = sin1(p);";
    const TableCase cases[] = {
        {"two table reads", {{true, two, ""}}, 0, 1, false},
        {"code after them reading rcx",
         {{true, two, ""}, {false, "streamout o2; cvtsi2ss xmm0,ecx; movaps o2,xmm0;", ""}},
         1,
         1,
         true},
        {"code between them setting rax", {{true, one, ""}, {false, "streamout o2; mov eax,1; cvtsi2ss xmm0,eax; movaps o2,xmm0;", ""}, {true, one, ""}}, 0, 2, false},
        {"code between them reading rax", {{true, one, ""}, {false, "streamout o2; cvtsi2ss xmm0,eax; movaps o2,xmm0;", ""}, {true, one, ""}}, 1, 2, true},
        {"code between them on the stack", {{true, one, ""}, {false, "streamout o2; push eax; pop eax; movaps o2,xmm0;", ""}, {true, one, ""}}, 1, 2, true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = Build(c.parts, true);
        ASSERT_TRUE(built.applied);
        const std::string loop = List(built).loop;
        EXPECT_EQ(Occurrences(loop, "push rcx"), c.saves) << loop;
        EXPECT_EQ(Occurrences(loop, "pop rcx"), c.saves) << loop;
        EXPECT_EQ(Occurrences(loop, "mov rax,") - Occurrences(loop, "mov rax,["), c.addressLoads) << loop;
        EXPECT_EQ(loop.find("mov rcx,[rsp]") != std::string::npos, c.counter) << loop;
        ExpectSameRunWithAndWithoutThePass(c.parts);
    }
}

// An assignment of one variable to another goes through xmm0: with either
// side kept it is one move, unless xmm0 is read after it. An update of a
// kept variable through a scratch register works on the kept register, and
// so does an expression stored into one; a scratch register's load that one
// operation reads folds into it.
TEST_F(RegisterPass, JoinsAnAssignmentThroughTheScratchRegister) {
    struct JoinCase {
        const char* name;
        const char* text;
        std::size_t code;  // instructions between the head's glue and the hand-over
    };
    const JoinCase cases[] = {
        {"a delay line", "streamout out; float x, x1, x2; x = x + 0.25; x2 = x1; x1 = x; out = x2;", 4},
        {"xmm0 read after (the assembler left its reload out)", "streamout out; float x1, x2; x2 = x1; out = x2 * 2;", 4},
        {"updates of a kept phase, xmm0 read after the first",
         "streamout out; float p; p = p + 0.25; p = p - (p >= 1) & 1; out = p;",
         6},
        {"an expression stored into a kept variable, computed in its register (not y: xmm0 read after)",
         "streamout out; float p, x, y; p = p + 0.125; x = 2*p - 1; y = 0.5*x + 0.25; out = y;",
         9},
        {"an expression stored into a kept variable before a kept phase's updates, which set xmm0 again",
         "streamout out; float p, x; x = 2*p - 1; p = p + 0.25; p = p - (p >= 1) & 1; out = p;",
         9},
        {"a sum of table reads: the second read's load folded into the addition, the first's left out (its "
         "lanes gathered in its register)",
         "streamout out; float p, q; out = sin1(p) + sin1(q);",
         37},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Part> parts = {{true, c.text, ""}};
        const Built built = Build(parts, true);
        ASSERT_TRUE(built.applied);
        const std::string loop = List(built).loop;
        const std::string head = "mov rdx,rbp;\n";
        const std::size_t code = loop.find(head) + head.size();
        ASSERT_LE(code, loop.find("movaps")) << loop;
        const std::size_t handOver = loop.find("mov rax,[rsp+8]");
        ASSERT_NE(handOver, std::string::npos) << loop;
        EXPECT_EQ(Occurrences(loop.substr(code, handOver - code), "\n"), c.code) << loop;
        ExpectSameRunWithAndWithoutThePass(parts);
    }
}

// The hand-over stores channel 0's sample from the kept register that the
// code's last assignment copies to the output, and that assignment becomes
// one move; an output computed in xmm0 is handed over from xmm0.
TEST_F(RegisterPass, HandsTheSampleOverFromAKeptRegister) {
    struct HandOverCase {
        const char* name;
        const char* text;
        bool fromKept;
        std::size_t loop;  // instructions in the loop
    };
    const HandOverCase cases[] = {
        {"a kept variable assigned to the output",
         "streamout out; float p, x, y; p = p + 0.25; y = y*0.5 + p; x = y; out = y;",
         true,
         10},
        {"an expression stored into a kept variable and the output",
         "streamout out; float p, y; p = p + 0.25; y = y*0.5 + p; out = y;",
         true,
         8},
        {"an expression into the output", "streamout out; float p; p = p + 0.25; out = p*0.5;", false, 8},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Part> parts = {{true, c.text, ""}};
        const Built built = Build(parts, true, true);
        ASSERT_TRUE(built.applied);
        const std::string loop = List(built).loop;
        EXPECT_EQ(loop.find("movss [rdx],xmm0") == std::string::npos, c.fromKept) << loop;
        EXPECT_EQ(loop.find("movaps xmm0,xmm") == std::string::npos, c.fromKept) << loop;
        EXPECT_EQ(Occurrences(loop, "\n"), c.loop) << loop;
        ExpectSameRunWithAndWithoutThePass(parts, true);
    }
}

// The four lanes of a sin1 or cos1 table read are gathered in registers and
// stored at once, so that the read of all four finds one 16-byte store; not
// where fewer than two of xmm1 .. xmm5 are free.
TEST_F(RegisterPass, GathersTheLanesOfATableReadInRegisters) {
    struct GatherCase {
        const char* name;
        std::vector<Part> parts;
        std::size_t gathered;  // table reads gathered
        std::size_t lanes;     // x87 lanes left
    };
    const std::string two = "streamout out; float p, q; p = p + 0.01; q = q + 0.02; out = sin1(p) + cos1(q);";
    const std::string five = "streamout o2; movaps xmm2,xmm0; movaps xmm3,xmm0; movaps xmm4,xmm0; movaps xmm5,xmm0; movaps o2,xmm0;";
    // Twelve phases: the registers the lanes take are not kept.
    std::string twelve = "streamout out; float p1";
    std::string sum;
    for (int n = 1; n <= 12; ++n) {
        const std::string p = "p" + std::to_string(n);
        twelve += n == 1 ? "" : ", " + p;
        sum += p + " = " + p + " + 0.01" + std::to_string(n) + "; " + p + " = " + p + " - (" + p + " >= 1) & 1;";
    }
    twelve += ";" + sum + "out = sin1(p1) + sin1(p12);";
    const GatherCase cases[] = {
        {"a sum of two table reads", {{true, two, ""}}, 2, 0},
        {"twelve phases kept besides", {{true, twelve, ""}}, 2, 0},
        {"a table read alone", {{true, "streamout out; float p; p = p + 0.01; out = sin1(p);", ""}}, 1, 0},
        {"xmm2 .. xmm5 named by other code", {{true, two, ""}, {false, five, ""}}, 0, 8},
    };
    for (const GatherCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = Build(c.parts, true);
        ASSERT_TRUE(built.applied);
        const std::string loop = List(built).loop;
        EXPECT_EQ(Occurrences(loop, "movlhps"), c.gathered) << loop;
        EXPECT_EQ(Occurrences(loop, "fstp"), c.lanes) << loop;
        ExpectSameRunWithAndWithoutThePass(c.parts);
    }
}

std::string ReadBenchText(const char* name) {
    std::ifstream file(SourcePath(std::string("bench/ours/") + name));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// A copy between kept variables whose source is set again before it is read
// is left out, the two registers swapping names from there on, where the
// loop still ends with each register holding its own variable's value: the
// cascade's input copied from the last section's output, as the bench's
// biquads do, goes; a delay line that moves by one each sample, whose names
// would not come back in place, and a copy whose source is read again stay.
TEST_F(RegisterPass, LeavesOutACopyWhoseSourceIsSetAgain) {
    struct SwapCase {
        const char* name;
        std::string text;
        std::size_t moves;  // movaps between registers in the loop
        std::size_t loop;   // instructions in the loop
    };
    const SwapCase cases[] = {
        {"two sections in series, the input copied from the first's output and, at the end, the second's",
         "streamout out; float p, x, y, x1, x2; p = p + 0.125; x = 2*p - 1;"
         "y = 0.5*x + 0.25*x1; x1 = x; x = y; y = 0.5*x + 0.25*x2; x2 = x; x = y; out = y;",
         8, 22},
        // As long as the case before with its last copy: the middle one stays,
        // since x and y would differ at the hand-over with their names swapped.
        {"the same without the last copy",
         "streamout out; float p, x, y, x1, x2; p = p + 0.125; x = 2*p - 1;"
         "y = 0.5*x + 0.25*x1; x1 = x; x = y; y = 0.5*x + 0.25*x2; x2 = x; out = y;",
         8, 22},
        {"a copy whose source is read again", "streamout out; float x, y; y = y + 0.5; x = y; out = x + y;", 2, 9},
        {"a delay line moved by one each sample",
         "streamout out; float x, x1, x2; x = x + 0.25; x2 = x1; x1 = x; out = x2;", 2, 8},
        // 89 instructions with the three copies between the sections.
        {"the bench's four biquads", ReadBenchText("biquads.txt"), 12, 86},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Part> parts = {{true, c.text, ""}};
        const Built built = Build(parts, true, true);
        ASSERT_TRUE(built.applied);
        const std::string loop = List(built).loop;
        std::size_t moves = 0;
        for (std::size_t at = loop.find("movaps xmm"); at != std::string::npos; at = loop.find("movaps xmm", at + 1)) {
            const std::size_t end = loop.find('\n', at);
            if (loop.substr(at, end - at).find('[') == std::string::npos)
                ++moves;
        }
        EXPECT_EQ(moves, c.moves) << loop;
        EXPECT_EQ(Occurrences(loop, "\n"), c.loop) << loop;
        ExpectSameRunWithAndWithoutThePass(parts, true);
    }
}

// Only a program that writes none of the registers the caller keeps and
// touches no x87, MMX or MXCSR state may be called through the lean thunk.
TEST_F(RegisterPass, TellsTheProgramsThatLeaveTheCallersStateAlone) {
    struct LeanCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool leaves;
    };
    const std::vector<LeanCase> cases = {
        {"SSE, the glue's registers and the stack", {0x55, 0x48, 0x89, 0xD5, 0x0F, 0x58, 0xC1, 0x5D, 0xC3}, true},
        {"rsi and rdi, which this side's convention does not keep", {0x48, 0x89, 0xC6, 0x48, 0x89, 0xC7, 0xC3}, true},
        {"mov ebx,eax", {0x89, 0xC3, 0xC3}, false},
        {"push rbx", {0x53, 0x5B, 0xC3}, false},
        {"mov r12d,eax", {0x41, 0x89, 0xC4, 0xC3}, false},
        {"mov r15,rax", {0x49, 0x89, 0xC7, 0xC3}, false},
        {"fld dword [rax]", {0xD9, 0x00, 0xC3}, false},
        {"fninit", {0xDB, 0xE3, 0xC3}, false},
        {"ldmxcsr [rax]", {0x0F, 0xAE, 0x10, 0xC3}, false},
        {"movq mm0,mm1", {0x0F, 0x6F, 0xC1, 0xC3}, false},
        {"cpuid, which writes ebx", {0x0F, 0xA2, 0xC3}, false},
        {"call rax", {0xFF, 0xD0, 0xC3}, false},
        {"bytes that do not decode", {0x0F, 0xFF}, false},
    };
    for (const LeanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpanRegisters::LeavesCallerState(c.bytes.data(), c.bytes.size()), c.leaves);
    }
    // Translated programs: the table reads of sin1 go through the x87 unit
    // unless the pass gathers them.
    const std::string filter = "streamout out; float x = 0, y = 0; x = x + 0.5; y = y + (x - y)*0.1; out = y;";
    const std::string sine = "streamout out; float p; p = p + 0.01; out = sin1(p);";
    for (bool pass : {false, true}) {
        SCOPED_TRACE(pass ? "with the pass" : "without the pass");
        const Built filtered = Build({{true, filter, ""}}, pass, true);
        EXPECT_TRUE(SpanRegisters::LeavesCallerState(filtered.program.Data(), filtered.program.Size()));
        const Built sines = Build({{true, sine, ""}}, pass, true);
        EXPECT_EQ(SpanRegisters::LeavesCallerState(sines.program.Data(), sines.program.Size()), pass);
    }
}

}  // namespace
