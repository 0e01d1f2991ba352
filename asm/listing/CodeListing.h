#pragma once
// The code listing: generated machine code as text, one instruction a line.

#include "asm/image/AsmMem.h"
#include "platform/mfc/String.h"

#include <cstdint>

// Decodes the code from its first byte, so that instruction boundaries come out
// right, and lists the instructions that begin at or after startOffset, at most
// maxCount of them, each as "%-30s\t//%s\r\n" (text, then " %02x" per byte).
// When bytes remain, "// there are %d more machine codes\r\n" follows. The
// first instruction that does not decode ends the listing with its error text.
// Reads only [code, code + length); the architecture picks 32- or 64-bit code.
CString FormatCodeListing(const std::uint8_t* code, std::int32_t length, std::int32_t startOffset,
                          std::int32_t maxCount, int architecture = CAsmMem::kBuildArchitecture);
