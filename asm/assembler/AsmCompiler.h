#pragma once
// The assembler: turns assembler text into machine code for x86_32, x86_64 or both.

#include "asm/image/AsmMem.h"

#include <memory>

// Assembles the text for the architecture (1 x86_32, 2 x86_64, 3 both) into a new
// image that the caller owns. On a syntax or assembly error the image is empty,
// its error flag is set and one "ASM Code Error near: " line goes to the debugger
// output. Re-entrant: every call has a state of its own.
std::unique_ptr<CAsmMem> AssembleCode(const CString& text, int architecture);

// The same into an existing image, which is reset first; false on an error.
bool AssembleInto(CAsmMem& image, const CString& text, int architecture);
