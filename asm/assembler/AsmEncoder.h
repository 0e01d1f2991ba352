#pragma once
// Operand captures and the encoding primitives: ModRM, SIB, 32-bit fields,
// immediates, label fix-ups, and the one emitter that runs an instruction recipe.

#include "asm/assembler/AsmInstructionTable.h"
#include "asm/assembler/AsmState.h"

#include <cstdint>
#include <string_view>

std::int64_t ReadImmediateLiteral(std::string_view text);
std::int32_t ReadDisplacementLiteral(std::string_view text);

void CaptureImmediate(AsmState& state, std::string_view text);
// Scales by the element size of the named variable unless "byte" was written.
void CaptureDisplacement(AsmState& state, std::string_view text);
void BeginMemOperand(AsmState& state);

// rm 255 stands for the memory operand of the record.
void EmitModRM(AsmState& state, int regField, int rm);
void EmitImm32(AsmState& state);
void AddJumpFixup(AsmState& state);

// Runs a recipe on the operand record; an encoding the image cannot hold is
// recorded as the state's error at the statement.
void EmitInstruction(AsmState& state, const AsmRecipe& recipe);
