#pragma once
// One image run on its own, outside a sound process: its variables laid out
// like a lone stream component's and its stages between the glue prologue and
// epilogue. The command-line runners and the benchmarks share it.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "asm/image/AsmMem.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"

// Points the image's external names at the wave tables (Sin and Cos read
// "sine"); the first unknown name, or empty when all resolved.
std::string ResolveWaveTableNames(CAsmMem& image);

// From the first variable offset in 16-byte steps; the size of the data
// memory, or nothing when the variables do not fit.
std::optional<std::size_t> LayOutLoneImage(CAsmMem& image);

// Prologue, the stages in order and epilogue, sealed; nothing when they do
// not fit the buffer.
std::optional<ExecutableBuffer> BuildLoneProgram(const CAsmMem& image, std::initializer_list<int> stages);

// The init program (stage 0) and the per-sample program (stages 2, 1, 3) of
// a resolved, laid-out image, with the size of its data memory rounded to 16.
struct LoneProgram {
    std::size_t dataSize = 0;
    ExecutableBuffer init;
    ExecutableBuffer perSample;
};

// Resolves the wave-table names, lays the image out and builds both
// programs; nothing, with the reason in error, when one step fails.
std::optional<LoneProgram> MakeLoneProgram(CAsmMem& image, std::string& error);

// The per-sample stages (2, 1, 3) of a resolved, laid-out translated image
// inside the span glue, handing over channel i from data offset sources[i];
// through the register pass when it is on (writeBack then names the kept
// registers). Sealed; nothing when it does not fit.
std::optional<ExecutableBuffer> BuildLoneSpanProgram(const CAsmMem& image, const std::int32_t* sources, int channels,
                                                     RegisterWriteBack& writeBack);
