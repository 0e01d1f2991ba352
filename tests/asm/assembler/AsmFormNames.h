#pragma once
// The operand forms by the names the language's grammar gives them: the
// vocabulary in which the tests state each mnemonic's list of forms.

#include "asm/assembler/AsmInstructionTable.h"

#include <cstddef>
#include <iterator>
#include <string_view>

inline constexpr std::string_view kAsmFormNames[] = {
    "ops_r32_rm32",
    "ops_rm32_r32",
    "ops_rm32_cl",
    "ops_cl_rm32",
    "ops_r32_imm",
    "ops_rm32_imm8",
    "ops_rm32_imm",
    "ops_r32_rm32_imm",
    "ops_xmm_xmm",
    "ops_xmm_m",
    "ops_xmm_xmmm",
    "ops_m_xmm",
    "ops_rm32_xmm",
    "ops_xmm_rm32",
    "ops_xmmm_xmm",
    "ops_r32_xmmm",
    "ops_xmm_imm8",
    "ops_xmm_xmmm_pred",
    "ops_xmm_xmmm_imm8",
    "ops_st0_sti",
    "ops_sti_st0",
    "ops_sti",
    "ops_m",
    "ops_rm32",
    "ops_rm",
    "ops_imm",
    "ops_label",
    "ops_r64_rm64",
    "ops_rm64_r64",
    "ops_r64_imm64",
    "ops_rm64_imm",
    "ops_r64_rm32",
    "ops_rm_imm",
    "ops_r_rm",
    "ops_rm_r",
    "ops_none",
};
static_assert(std::size(kAsmFormNames) == static_cast<std::size_t>(AsmForm::Count));

inline std::string_view AsmFormName(AsmForm form) {
    const auto index = static_cast<std::size_t>(form);
    return index < std::size(kAsmFormNames) ? kAsmFormNames[index] : std::string_view();
}
