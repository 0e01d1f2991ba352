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

// Points the image's external names at the wave tables (Sin and Cos read
// "sine"); the first unknown name, or empty when all resolved.
std::string ResolveWaveTableNames(CAsmMem& image);

// From the first variable offset in 16-byte steps; the size of the data
// memory, or nothing when the variables do not fit.
std::optional<std::size_t> LayOutLoneImage(CAsmMem& image);

// Prologue, the stages in order and epilogue, sealed; nothing when they do
// not fit the buffer.
std::optional<ExecutableBuffer> BuildLoneProgram(const CAsmMem& image, std::initializer_list<int> stages);
