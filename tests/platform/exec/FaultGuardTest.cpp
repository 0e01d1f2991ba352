// A fault in generated code is recorded with the faulting instruction's
// address (rip, or eip in the 32-bit build) and the next block runs. The code
// bytes mean the same in both builds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"

namespace {

ExecutableBuffer Code(std::initializer_list<std::uint8_t> bytes) {
    ExecutableBuffer code(bytes.size());
    code.Append(std::data(bytes), bytes.size());
    code.Seal();
    return code;
}

struct Call {
    const ExecutableBuffer* code;
    std::intptr_t counter;
    void* data;
};

void CallOnce(void* context) {
    const auto* call = static_cast<const Call*>(context);
    CallGuardedCode(call->code->Data(), call->counter, call->data, call->code->Data(), call->code->Size());
}

TEST(FaultGuard, RecordsTheFaultingInstructionAndRunsTheNextBlock) {
    struct Case {
        const char* name;
        ExecutableBuffer code;
        std::size_t faultOffset;
        int signal;
    };
    Case cases[] = {
        // nop; mov eax,[0]
        {"read of address 0", Code({0x90, 0x8B, 0x04, 0x25, 0, 0, 0, 0, 0xC3}), 1, SIGSEGV},
        // xor ecx,ecx; div ecx
        {"division by zero", Code({0x31, 0xC9, 0xF7, 0xF1, 0xC3}), 2, SIGFPE},
    };
    // mov [edx or rdx],ecx: stores the counter in the data memory.
    const ExecutableBuffer store = Code({0x89, 0x0A, 0xC3});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeFaultRecord record;
        std::int32_t data = 0;
        Call faulting{&c.code, 5, &data};
        int signal = 0;
        EXPECT_FALSE(RunGuardedBlock(&CallOnce, &faulting, record, &signal));
        EXPECT_EQ(signal, c.signal);
        EXPECT_EQ(record.codeBase.load(), reinterpret_cast<std::uintptr_t>(c.code.Data()));
        EXPECT_EQ(record.codeSize.load(), static_cast<std::int32_t>(c.code.Size()));
        EXPECT_EQ(record.faultAddress.load(), reinterpret_cast<std::uintptr_t>(c.code.Data() + c.faultOffset));

        CodeFaultRecord next;
        Call storing{&store, 42, &data};
        EXPECT_TRUE(RunGuardedBlock(&CallOnce, &storing, next));
        EXPECT_EQ(data, 42);
        EXPECT_EQ(next.faultAddress.load(), 0u);
    }
}

}  // namespace
