#pragma once
// The assembler: turns assembler text into machine code for x86_32, x86_64 or both.

#include "asm/assembler/AsmBufferImage.h"

#include <memory>
#include <string>
#include <string_view>

// Assembles the text into the image, which is reset first. On a syntax or assembly
// error the image is emptied, its error flag set, one "ASM Code Error near: " line
// written to the debugger output, and false returned. Re-entrant: every call has a
// state of its own.
bool AssembleInto(AsmImageSink& image, std::string_view text, int architecture);

std::unique_ptr<AsmBufferImage> AssembleCode(std::string_view text, int architecture);
