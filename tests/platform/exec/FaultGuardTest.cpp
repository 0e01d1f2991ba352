// A fault in generated code is recorded with the faulting instruction's
// address (rip, or eip in the 32-bit build) and the next block runs. The code
// bytes mean the same in both builds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"
#include "platform/exec/GuardedSpanCall.h"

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

// nop; mov eax,[0]
const std::initializer_list<std::uint8_t> kReadsAddressZero = {0x90, 0x8B, 0x04, 0x25, 0, 0, 0, 0, 0xC3};
// mov [edx or rdx],ecx: stores the counter in the data memory.
const std::initializer_list<std::uint8_t> kStoresCounter = {0x89, 0x0A, 0xC3};

unsigned short X87ControlWord() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0"
                     : "=m"(word));
    return word;
}

struct SpanInBlock {
    const ExecutableBuffer* faulting;
    CodeFaultRecord* spanRecord;
    bool spanCompleted;
};

// The span call's fault comes back to it; the block's own call after it
// must still reach the block's guard.
void FaultInSpanThenInBlock(void* context) {
    auto* run = static_cast<SpanInBlock*>(context);
    std::int32_t data = 0;
    char span[16] = {};
    run->spanCompleted = CallGuardedSpan(run->faulting->Data(), 1, &data, span, run->faulting->Size(),
                                         *run->spanRecord);
    CallGuardedCode(run->faulting->Data(), 2, &data, run->faulting->Data(), run->faulting->Size());
}

// The quiet block's inline span call (CallOutermostGuardedSpan) records a
// fault as CallGuardedSpan does, on its first call (which arms the thread's
// guard through CallGuardedSpan) and on later ones (inline); inside a
// guarded block it takes CallGuardedSpan's nested road, and a fault in the
// block's own code after it still reaches the block's guard.
void InlineSpanInBlock(void* context) {
    auto* run = static_cast<SpanInBlock*>(context);
    std::int32_t data = 0;
    char span[16] = {};
    run->spanCompleted = CallOutermostGuardedSpanForTests(run->faulting->Data(), 1, &data, span, run->faulting->Size(),
                                                          *run->spanRecord, nullptr);
    CallGuardedCode(run->faulting->Data(), 2, &data, run->faulting->Data(), run->faulting->Size());
}

// push rbp; mov rbp,rdx; mov eax,[0]; pop rbp; ret: faults with rbp moved
// to the data memory, as a span program's entry leaves it.
const std::initializer_list<std::uint8_t> kFaultsWithRbpMoved = {0x55, 0x48, 0x89, 0xD5, 0x8B, 0x04, 0x25,
                                                                 0, 0, 0, 0, 0x5D, 0xC3};

ResumableSpanThunk Thunk(bool lean) {
#if defined(__x86_64__)
    return lean ? &TessarkCallLeanSpan : kFullSpanThunk;
#else
    (void)lean;
    return kFullSpanThunk;
#endif
}

// The caller's frame pointer and its registers as they were: a way back from
// a fault that put back the wrong frame would leave them (or the return) wrong.
[[gnu::noinline]] bool SpanCallKeepsTheFrame(const ExecutableBuffer& code, void* data, bool lean) {
    CodeFaultRecord record;
    char span[16] = {};
    volatile std::uint64_t kept[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    const void* frame = __builtin_frame_address(0);
    const bool completed =
        CallOutermostGuardedSpanForTests(code.Data(), 7, data, span, code.Size(), record, nullptr, Thunk(lean));
    return !completed && frame == __builtin_frame_address(0) && kept[0] == 0x1111 && kept[3] == 0x4444 &&
           record.faultAddress.load() == reinterpret_cast<std::uintptr_t>(code.Data() + 4);
}

TEST(FaultGuard, TheInlineOutermostSpanCallRecordsItsFaultAsTheCallDoes) {
    const ExecutableBuffer faulting = Code(kReadsAddressZero);
    const ExecutableBuffer store = Code(kStoresCounter);
    const ExecutableBuffer movesRbp = Code(kFaultsWithRbpMoved);
    const auto faultAt = reinterpret_cast<std::uintptr_t>(faulting.Data() + 1);
    std::int32_t data = 0;
    char span[16] = {};
    const unsigned short controlWord = X87ControlWord();
    for (const bool lean : {false, true}) {
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(testing::Message() << (lean ? "lean thunk, call " : "call ") << call);
            CodeFaultRecord record;
            EXPECT_FALSE(CallOutermostGuardedSpanForTests(faulting.Data(), 5, &data, span, faulting.Size(), record,
                                                          nullptr, Thunk(lean)));
            EXPECT_EQ(X87ControlWord(), controlWord);
            EXPECT_EQ(record.codeBase.load(), reinterpret_cast<std::uintptr_t>(faulting.Data()));
            EXPECT_EQ(record.codeSize.load(), static_cast<std::int32_t>(faulting.Size()));
            EXPECT_EQ(record.faultAddress.load(), faultAt);
            CodeFaultRecord clean;
            EXPECT_TRUE(CallOutermostGuardedSpanForTests(store.Data(), 42 + call, &data, span, store.Size(), clean,
                                                         nullptr, Thunk(lean)));
            EXPECT_EQ(data, 42 + call);
            EXPECT_EQ(clean.faultAddress.load(), 0u);
            EXPECT_TRUE(SpanCallKeepsTheFrame(movesRbp, &data, lean));
        }
    }
    CodeFaultRecord spanRecord;
    CodeFaultRecord blockRecord;
    SpanInBlock run{&faulting, &spanRecord, true};
    EXPECT_FALSE(RunGuardedBlock(&InlineSpanInBlock, &run, blockRecord));
    EXPECT_FALSE(run.spanCompleted);
    EXPECT_EQ(spanRecord.faultAddress.load(), faultAt);
    EXPECT_EQ(blockRecord.faultAddress.load(), faultAt);
}

TEST(FaultGuard, ASpanCallRecordsItsFaultAloneAndInsideABlock) {
    const ExecutableBuffer faulting = Code(kReadsAddressZero);
    const ExecutableBuffer store = Code(kStoresCounter);
    const auto faultAt = reinterpret_cast<std::uintptr_t>(faulting.Data() + 1);
    std::int32_t data = 0;
    char span[16] = {};

    CodeFaultRecord record;
    int signal = 0;
    const unsigned short controlWord = X87ControlWord();
    EXPECT_FALSE(CallGuardedSpan(faulting.Data(), 5, &data, span, faulting.Size(), record, &signal));
    EXPECT_EQ(signal, SIGSEGV);
    EXPECT_EQ(X87ControlWord(), controlWord);
    EXPECT_EQ(record.codeBase.load(), reinterpret_cast<std::uintptr_t>(faulting.Data()));
    EXPECT_EQ(record.codeSize.load(), static_cast<std::int32_t>(faulting.Size()));
    EXPECT_EQ(record.faultAddress.load(), faultAt);

    CodeFaultRecord clean;
    EXPECT_TRUE(CallGuardedSpan(store.Data(), 42, &data, span, store.Size(), clean));
    EXPECT_EQ(data, 42);
    EXPECT_EQ(clean.faultAddress.load(), 0u);

    CodeFaultRecord spanRecord;
    CodeFaultRecord blockRecord;
    SpanInBlock run{&faulting, &spanRecord, true};
    EXPECT_FALSE(RunGuardedBlock(&FaultInSpanThenInBlock, &run, blockRecord));
    EXPECT_FALSE(run.spanCompleted);
    EXPECT_EQ(spanRecord.faultAddress.load(), faultAt);
    EXPECT_EQ(blockRecord.faultAddress.load(), faultAt);
    EXPECT_EQ(blockRecord.codeBase.load(), reinterpret_cast<std::uintptr_t>(faulting.Data()));
}

// The outermost span call leaves its record and code noted for the next
// call; a fault after it in the caller's own code is still not the span's.
TEST(FaultGuardDeathTest, AFaultAfterASpanCallGoesToThePreviousHandler) {
    const ExecutableBuffer store = Code(kStoresCounter);
    EXPECT_DEATH(
        {
            std::int32_t data = 0;
            char span[16] = {};
            CodeFaultRecord record;
            if (CallGuardedSpan(store.Data(), 42, &data, span, store.Size(), record))
                std::raise(SIGSEGV);
        },
        "");
}

}  // namespace
