// Per-sample cost of calling generated code: the bare thunk, and the thunk
// inside a guard armed once per block of samples.
//
//   bench_generated_call [benchmark options]
//   bench_generated_call --dsp TEXT.txt --frames N
//
// The second form is the count of the generated code alone: it translates
// and assembles a DSP text, lays its variables out as a stream component's,
// runs stage 0 once and then the per-sample stages N times inside a span
// program that hands nothing over, one bare thunk call per 64 samples, as the
// engine runs them. Every stream input holds 0.9. Under callgrind,
// RunThroughSpans alone holds the per-sample work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "asm/assembler/AsmCompiler.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/LoneProgram.h"
#include "asm/templates/SpanGlue.h"
#include "dsp/DspTranslator.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/exec/CallThunk.h"
#include "stream/GuardedProgram.h"

namespace {

// prologue, one float mix of two sources, epilogue.
ExecutableBuffer MixProgram() {
    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    writer.AppendStreamLoad(ConnectorType::Stream, ConnectorType::Stream, 12528, -1, 1);
    writer.AppendStreamSum(ConnectorType::Stream, ConnectorType::Stream, 12544, -1, 1);
    writer.AppendStreamStore(ConnectorType::Stream, 12560, 1);
    CopyGlueCodeStage(1, writer, 1);
    buffer.Seal();
    return buffer;
}

struct AlignedMemory {
    AlignedMemory() : data(static_cast<std::uint8_t*>(std::aligned_alloc(16, 16384))) { std::memset(data, 0, 16384); }
    ~AlignedMemory() { std::free(data); }
    std::uint8_t* data;
};

void BM_ThunkCall(benchmark::State& state) {
    ExecutableBuffer code = MixProgram();
    AlignedMemory memory;
    std::intptr_t counter = 0;
    for (auto _ : state)
        TessarkCallGeneratedCode(code.Data(), counter++, memory.data);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThunkCall);

// One guard per block of the given number of samples.
void BM_GuardedBlock(benchmark::State& state) {
    GuardedProgram program(MixProgram());
    AlignedMemory memory;
    const int samples = static_cast<int>(state.range(0));
    std::intptr_t counter = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(program.RunBlock(counter, samples, memory.data));
        counter += samples;
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_GuardedBlock)->Arg(1)->Arg(64)->Arg(512);

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_generated_call: %s\n", message.c_str());
    std::exit(2);
}

std::unique_ptr<CAsmMem> AssembleDsp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DspTranslation translation = TranslateDspCodeDetailed(text);
    if (!translation.accepted)
        Fail("syntax error at offset " + std::to_string(translation.stopOffset));
    auto image = AssembleCode(CString(translation.text.c_str()), CAsmMem::ArchitectureX86_64);
    if (image->HasError())
        Fail("the assembler rejected the translation");
    return image;
}

// The per-sample stages inside the span glue, without a hand-over, through
// the register pass unless TESSARK_ASM_REGCACHE=0, as the engine builds them.
ExecutableBuffer SpanProgram(const CAsmMem& image) {
    RegisterWriteBack writeBack;
    std::optional<ExecutableBuffer> buffer = BuildLoneSpanProgram(image, nullptr, 0, writeBack);
    if (!buffer)
        Fail("the span program does not fit its code buffer");
    return std::move(*buffer);
}

__attribute__((noinline)) void RunThroughSpans(const ExecutableBuffer& code, long frames, std::uint8_t* data) {
    constexpr long kBlock = 64;
    StreamSpanRecord span{};
    for (long start = 0; start < frames; start += kBlock) {
        span.remaining = static_cast<std::int32_t>(std::min(frames - start, kBlock));
        TessarkCallGeneratedSpan(code.Data(), start, data, &span);
    }
}

int CountGeneratedCode(const std::string& path, long frames) {
    const auto image = AssembleDsp(path);
    std::string error;
    std::optional<LoneProgram> program = MakeLoneProgram(*image, error);
    if (!program)
        Fail(error);
    const std::size_t size = program->dataSize;
    // Stage 0 is buffer 0; the per-sample stages run from buffers 2, 1, 3.
    GuardedProgram init(std::move(program->init));
    const ExecutableBuffer spans = SpanProgram(*image);
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(16, size));
    std::memset(data, 0, size);
    for (const auto& variable : image->GetVars())
        for (int lane = 0; lane < 4; ++lane)
            variable->PlaceInMemory(nullptr, data, lane);
    for (const AsmPinDecl& pin : image->GetInputs()) {
        const CVar* variable = image->FindVar(pin.name);
        for (int lane = 0; lane < 4; ++lane) {
            const float held = 0.9f;
            std::memcpy(data + variable->GetDataOffset() + 4 * lane, &held, 4);
        }
    }
    if (init.RunBlock(0, 1, data) != 1)
        Fail("stage 0 faulted");
    RunThroughSpans(spans, frames, data);
    float first = 0;
    if (!image->GetOutputs().empty())
        std::memcpy(&first, data + image->FindVar(image->GetOutputs()[0].name)->GetDataOffset(), 4);
    std::printf("frames %ld last %.6f\n", frames, first);
    std::free(data);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--dsp") == 0 && std::strcmp(argv[3], "--frames") == 0)
        return CountGeneratedCode(argv[2], std::strtol(argv[4], nullptr, 10));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
