#pragma once
// Decoding of the machine code that our assembler emits, one instruction at a
// time, into the assembler's own spellings ("mov eax,[ebx+8];").

#include "asm/image/AsmMem.h"

#include <cstdint>
#include <string>

struct AsmMemOperand;

// A read position over one code buffer. Positions are indexes, so that the
// failure mark (ten past the last byte) never forms a pointer outside the
// buffer; a byte is read only after Has() said it lies at or before the last.
struct CodeCursor {
    const std::uint8_t* code = nullptr;
    std::int64_t position = 0;
    std::int64_t lastByte = -1;  // index of the last byte, inclusive
    int architecture = CAsmMem::kBuildArchitecture;
    // The R and B bits (4, 1) of the instruction's REX prefix in x86_64 code:
    // the span loop's glue and register pass name xmm8 .. xmm15 with them.
    std::uint8_t rex = 0;

    bool Has(std::int64_t count) const { return position + count - 1 <= lastByte; }
    std::uint8_t Peek(std::int64_t ahead = 0) const { return code[position + ahead]; }
    std::uint8_t Read() { return code[position++]; }
    void MarkFailure() { position = lastByte + 10; }
    // A successful decode leaves the position at most one past the last byte.
    bool HasFailed() const { return position >= lastByte + 5; }
};

// The operand forms of the decoding tables.
enum class OperandForm : std::uint8_t {
    None,
    I32,
    RM,
    R_RM,
    RM_R,
    RM_CL,
    RM_I8,
    RM_I32,
    R_RM_I32,
    R_XM,
    X_XM,
    XM_X,
    X_XM_I8,
    XM_I8,
    X_RM,
    RM_X,
    ST,
    ST_ST0,
};

// How a table row names its general registers (RegisterName kinds).
struct GeneralRegisterKinds {
    int reg;
    int rm;
};

// The instruction at the cursor; the cursor moves past it. An opcode that the
// tables do not list gives the error block ("\r\n<-ERROR->\r\n" and five rows
// of up to ten bytes) and leaves the failure mark.
std::string DecodeInstruction(CodeCursor& cursor);

// The operand text of one form, from its ModRM byte (or, for I32, its immediate).
std::string FormatOperandForm(CodeCursor& cursor, OperandForm form, GeneralRegisterKinds kinds);

// The operand of a ModRM byte with its SIB byte and displacement; kind names a
// register operand (RegisterName kinds). Memory operands name base and index
// with 64-bit names in x86_64 code.
std::string DecodeRmOperand(CodeCursor& cursor, int kind);

// A 32-bit immediate as a signed decimal, a 64-bit one likewise, any other
// width an 8-bit immediate as an unsigned decimal.
std::string FormatImmediateOperand(CodeCursor& cursor, int width);

// "<-ERROR->" with the failure mark set.
std::string DecodeFailure(CodeCursor& cursor);

// The scale character of a 2-bit SIB scale: 1 "2", 2 "4", 3 "8", else "1".
void SetScaleFromBits(AsmMemOperand& mem, int bits);
