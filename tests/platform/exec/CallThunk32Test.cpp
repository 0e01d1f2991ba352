// The 32-bit call thunk keeps what the caller relies on, whatever the code writes.
#include <gtest/gtest.h>

#include <cstdint>

#include "asm/templates/GlueProgram.h"
#include "platform/exec/CallThunk.h"
#include "platform/exec/ExecutableBuffer.h"

namespace {

struct RegisterSnapshot {
    std::uint32_t general[4];  // ebx, ebp, esi, edi
    std::uint16_t control;
};

using Thunk = void (*)(const void*, std::intptr_t, void*);
extern "C" void ProbeThunkRegisters32(Thunk thunk, const void* entry, void* data, RegisterSnapshot* out);

TEST(CallThunk, KeepsCallerRegistersAndControlWord) {
    // Writes every register the caller keeps and a control word of its own,
    // after recording the counter (ecx) and the control word it was given.
    const std::uint8_t body[] = {
        0xBB, 1, 0, 0, 0,                    // mov ebx,1
        0xBE, 2, 0, 0, 0,                    // mov esi,2
        0xBF, 3, 0, 0, 0,                    // mov edi,3
        0xBD, 4, 0, 0, 0,                    // mov ebp,4
        0x89, 0x4A, 0x40,                    // mov [edx+64],ecx
        0xD9, 0x7A, 0x50,                    // fnstcw [edx+80]
        0x66, 0xC7, 0x42, 0x54, 0x7F, 0x00,  // mov word [edx+84],0x007F
        0xD9, 0x6A, 0x54,                    // fldcw [edx+84]
        0xC3,                                // ret
    };
    ExecutableBuffer code(sizeof body);
    ASSERT_TRUE(code.Append(body, sizeof body));
    code.Seal();
    gluetest::DataMemory data(128);
    RegisterSnapshot after = {};
    ProbeThunkRegisters32(&TessarkCallGeneratedCode, code.Data(), data.Data(), &after);

    const std::uint32_t expected[4] = {0x3B3B3B3Bu, 0x5B5B5B5Bu, 0x5E5E5E5Eu, 0xD1D1D1D1u};
    const char* names[4] = {"ebx", "ebp", "esi", "edi"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after.general[i], expected[i]) << names[i];
    EXPECT_EQ(after.control, 0x0F7F);
    // The code got the counter in ecx, the data in edx, and ran at 53-bit precision.
    EXPECT_EQ(data.Get<std::int32_t>(64), 7);
    EXPECT_EQ(data.Get<std::uint16_t>(80), 0x027F);
}

}  // namespace
