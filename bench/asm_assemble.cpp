// Assembling a generated text of 5,000 statements: declarations, SSE and x87
// arithmetic, integer code, labels and jumps.
#include <benchmark/benchmark.h>

#include <string>

#include "asm/assembler/AsmCompiler.h"

namespace {

// Builds one source text from ten repeating statement patterns and times the assembler turning it
// into an image. The text is made once, before the loop, so only assembly is measured. Throughput
// is counted in bytes of source text.
std::string GeneratedText(int statements) {
    std::string text = "streamin in0; streamout out0; float k = 0.5; double d[4]; int n = 3;\r\n";
    const char* const body[] = {
        "movaps xmm0, in0;",
        "mulps xmm0, k;",
        "addps xmm0, [rbp+rax*4+16];",
        "movaps out0, xmm0;",
        "fld k; fsin; fstp k;",
        "mov eax, n; imul eax, 7; mov n, eax;",
        "cmp eax, 100; jl L%;",
        "L%: dec ecx;",
        "movapd xmm1, d[ecx*8+1];",
        "cvtpd2ps xmm2, xmm1;",
    };
    int label = 0;
    for (int i = 0; i < statements; ++i) {
        std::string statement = body[i % 10];
        for (std::size_t at = statement.find('%'); at != std::string::npos; at = statement.find('%'))
            statement.replace(at, 1, std::to_string(label));
        // The jump of pattern 6 and the label of pattern 7 share a number, so it moves on only
        // after the label: i = 6 gives "jl L0;", i = 7 gives "L0: dec ecx;", i = 16 gives "jl
        // L1;". Raised earlier, the jump would miss its label.
        if (i % 10 == 7)
            ++label;
        text += statement;
        text += (i % 4 == 3) ? "\r\n" : " ";
    }
    return text;
}

void AssembleGeneratedText(benchmark::State& state) {
    const std::string text = GeneratedText(5000);
    const CString source(text.c_str(), static_cast<int>(text.size()));
    for (auto _ : state) {
        auto image = AssembleCode(source, 2);
        benchmark::DoNotOptimize(image->GetStageSize(1));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(AssembleGeneratedText)->Unit(benchmark::kMillisecond);

}  // namespace
