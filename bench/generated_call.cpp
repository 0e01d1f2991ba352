// Per-sample cost of calling generated code: the bare thunk, and the thunk
// inside a guard armed once per block of samples.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "catalogue/ConnectorTypes.h"
#include "platform/exec/CallThunk.h"
#include "stream/GuardedProgram.h"

namespace {

// prologue, one float mix of two sources, epilogue.
ExecutableBuffer MixProgram()
{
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

void BM_ThunkCall(benchmark::State& state)
{
    ExecutableBuffer code = MixProgram();
    AlignedMemory memory;
    std::intptr_t counter = 0;
    for (auto _ : state)
        TessarkCallGeneratedCode(code.Data(), counter++, memory.data);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThunkCall);

// One guard per block of the given number of samples.
void BM_GuardedBlock(benchmark::State& state)
{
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

} // namespace
