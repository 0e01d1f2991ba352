// The call thunk keeps what the caller relies on, whatever the code writes.
#include <gtest/gtest.h>

#include <cstring>

#include "asm/templates/GlueProgram.h"
#include "platform/exec/CallThunk.h"

namespace {

struct RegisterSnapshot {
    std::uint64_t general[8];  // rbx, rbp, rsi, rdi, r12-r15
    std::uint8_t xmm[10][16];  // xmm6-xmm15
    std::uint16_t control;
    std::uint16_t pad;
    std::uint32_t mxcsr;
};
static_assert(offsetof(RegisterSnapshot, control) == 224 && offsetof(RegisterSnapshot, mxcsr) == 228);

extern "C" void ProbeThunkRegisters(const void* entry, void* data, RegisterSnapshot* out);

TEST(CallThunk, KeepsCallerRegistersAndNumericState) {
    // Writes the registers user code may write, then records what it was given.
    const std::string body =
        "mov ebx,1;mov esi,2;mov edi,3;"
        "xorps xmm0,xmm0;xorps xmm1,xmm1;xorps xmm2,xmm2;xorps xmm3,xmm3;"
        "xorps xmm4,xmm4;xorps xmm5,xmm5;xorps xmm6,xmm6;xorps xmm7,xmm7;"
        "mov [rbp+64],ecx;";
    // fnstcw [rbp+80]
    ExecutableBuffer code =
        gluetest::ProgramBytes().Glue(0).Text(body).Raw({0xD9, 0xBD, 0x50, 0, 0, 0}).Glue(1).Seal();
    gluetest::DataMemory data(12800);
    RegisterSnapshot after = {};
    ProbeThunkRegisters(code.Data(), data.Data(), &after);

    const std::uint64_t expected[8] = {0x3B3B3B3B3B3B3B3Bull, 0x5B5B5B5B5B5B5B5Bull, 7,
                                       reinterpret_cast<std::uintptr_t>(code.Data()), 0xC1C1C1C1C1C1C1C1ull,
                                       0xD1D1D1D1D1D1D1D1ull, 0xE1E1E1E1E1E1E1E1ull, 0xF1F1F1F1F1F1F1F1ull};
    const char* names[8] = {"rbx", "rbp", "rsi", "rdi", "r12", "r13", "r14", "r15"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(after.general[i], expected[i]) << names[i];
    for (int i = 0; i < 10; ++i) {
        for (int b = 0; b < 16; ++b) {
            const int expectedByte = (b < 8 ? 0x00 : 0x10) | (6 + i);
            ASSERT_EQ(after.xmm[i][b], expectedByte) << "xmm" << 6 + i << " byte " << b;
        }
    }
    EXPECT_EQ(after.control, 0x0F7F);
    EXPECT_EQ(after.mxcsr, 0x9FC0u);
    // The code got the counter in ecx and ran at 53-bit precision.
    EXPECT_EQ(data.Get<std::int32_t>(64), 7);
    EXPECT_EQ(data.Get<std::uint16_t>(80), 0x027F);
}

}  // namespace
