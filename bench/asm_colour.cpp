// Colouring a generated assembler text of 5,000 statements, and listing a
// 64 KiB program made of the assembler's own output.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "asm/assembler/AsmFormatter.h"
#include "asm/listing/CodeListing.h"

namespace {

// Times two passes over assembler code: colouring a generated source text, and turning machine
// code back into a listing. Both start from the same generator, but the listing benchmark first
// assembles the text and repeats the resulting code up to a fixed size, all before its timed loop.
// The first counts throughput in bytes of source text, the second in bytes of machine code, so the
// two rates do not compare directly.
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
        if (i % 10 == 7)
            ++label;
        text += statement;
        text += (i % 4 == 3) ? "\r\n" : " ";
    }
    return text;
}

void ColourGeneratedText(benchmark::State& state) {
    const std::string text = GeneratedText(5000);
    const CString source(text.c_str(), static_cast<int>(text.size()));
    for (auto _ : state) {
        ColourRangeList ranges;
        benchmark::DoNotOptimize(parseAsmCode(source, ranges, CAsmMem::ArchitectureX86_64));
        benchmark::DoNotOptimize(ranges.GetSize());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void ListProgram(benchmark::State& state) {
    auto image = AssembleCode(CString(GeneratedText(5000).c_str()), CAsmMem::ArchitectureX86_64);
    const std::uint8_t* piece = image->GetStageCode(1);
    const int size = image->GetStageSize(1);
    std::vector<std::uint8_t> program;
    // Stage 1's code is appended whole until at least 65536 bytes are there, and the resize cuts
    // the excess: a stage of 10,000 bytes takes seven copies, and the cut may fall inside an
    // instruction. An empty stage would never grow the buffer, so the size test skips the loop and
    // the resize fills the program with zeros.
    while (size > 0 && program.size() < 65536)
        program.insert(program.end(), piece, piece + size);
    program.resize(65536);
    const auto length = static_cast<std::int32_t>(program.size());
    for (auto _ : state) {
        const CString listing = FormatCodeListing(program.data(), length, 0, length, CAsmMem::ArchitectureX86_64);
        benchmark::DoNotOptimize(listing.GetLength());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

BENCHMARK(ColourGeneratedText)->Unit(benchmark::kMillisecond);
BENCHMARK(ListProgram)->Unit(benchmark::kMillisecond);

}  // namespace
