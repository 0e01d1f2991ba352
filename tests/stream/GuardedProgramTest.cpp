// Faults in generated code are caught once, recorded and reported; the
// process lives on and a faulted program stays silent until rebuilt.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/GlueProgram.h"
#include "platform/exec/FaultGuard.h"
#include "platform/win/Diagnostics.h"
#include "stream/GuardedProgram.h"

namespace {

using gluetest::DataMemory;
using gluetest::FramedProgram;

constexpr int kCounterSlot = 12528;

// The build's data-memory base and a read of address 0 in its registers.
const std::string kCountOnce = sizeof(void*) == 4 ? "mov eax,[ebp+12528];inc eax;mov [ebp+12528],eax;"
                                                  : "mov eax,[rbp+12528];inc eax;mov [rbp+12528],eax;";
const std::string kReadAddressZero = sizeof(void*) == 4 ? "xor eax,eax;mov ecx,[eax];" : "xor eax,eax;mov ecx,[rax];";

// Every program counts its calls first, leaves two values on the x87 stack
// and then faults.
std::string Counting(const std::string& fault) {
    return kCountOnce + "fld1;fld1;" + fault;
}

unsigned short ControlWord() {
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0"
                     : "=m"(control));
    return control;
}

unsigned short X87Tags() {
    unsigned char environment[28];
    __asm__ volatile("fnstenv %0"
                     : "=m"(environment));
    __asm__ volatile("fldenv %0"
                     :
                     : "m"(environment));
    return static_cast<unsigned short>(environment[8] | (environment[9] << 8));
}

std::vector<std::string> DebugLines(const DiagnosticsCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::DebugOutput)
            lines.push_back(record.text);
    }
    return lines;
}

// "Assembler Exception at 0x", 16 upper-case hexadecimal digits, "\r\n".
// The address has as many digits as the build's pointers.
constexpr std::size_t kAddressDigits = 2 * sizeof(void*);

bool IsExceptionLine(const std::string& line) {
    const std::string head = "Assembler Exception at 0x";
    if (line.size() != head.size() + kAddressDigits + 2 || line.compare(0, head.size(), head) != 0 ||
        line.substr(line.size() - 2) != "\r\n")
        return false;
    for (std::size_t i = head.size(); i < head.size() + kAddressDigits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])) && (line[i] < 'A' || line[i] > 'F'))
            return false;
    }
    return true;
}

class GuardedProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ClearStreamCrashRecord(); }
    void TearDown() override { ClearStreamCrashRecord(); }
};

struct FaultCase {
    const char* name;
    std::string body;
    bool insideCode;
    int signal;
};

TEST_F(GuardedProgramTest, FaultsAreCaughtOnceAndTheProgramStaysSilent) {
    const FaultCase cases[] = {
        {"load from address 0", Counting(kReadAddressZero), true, SIGSEGV},
        {"idiv by zero", Counting("mov eax,1;mov edx,0;mov ecx,0;idiv ecx;"), true, SIGFPE},
        {"jmp eax outside the code", Counting("mov eax,4096;jmp eax;"), false, SIGSEGV},
        {"push loop overflowing the stack", Counting("pushloop:push eax;jmp pushloop;"), true, SIGSEGV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearStreamCrashRecord();
        DataMemory data(12800);
        GuardedProgram program(FramedProgram(c.body));
        const auto base = reinterpret_cast<std::uintptr_t>(program.GetCode().Data());
        const auto size = program.GetCode().Size();
        const unsigned short control = ControlWord();
        DiagnosticsCapture capture;

        EXPECT_EQ(program.RunBlock(0, 64, data.Data()), 0);

        EXPECT_TRUE(program.HasFaulted());
        EXPECT_EQ(data.Get<std::int32_t>(kCounterSlot), 1);
        const StreamCrashRecord& record = GetStreamCrashRecord();
        EXPECT_EQ(record.codeBase.load(), base);
        EXPECT_EQ(record.codeSize.load(), static_cast<std::int32_t>(size));
        const std::uintptr_t fault = record.faultAddress.load();
        EXPECT_EQ(fault >= base && fault < base + size, c.insideCode) << std::hex << fault;
        if (!c.insideCode) {
            EXPECT_EQ(fault, 4096u);
        }
        const auto lines = DebugLines(capture);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(IsExceptionLine(lines[0])) << lines[0];
        EXPECT_EQ(std::stoull(lines[0].substr(25, kAddressDigits), nullptr, 16), fault);
        EXPECT_EQ(X87Tags(), 0xFFFF) << "x87 stack left non-empty";
        EXPECT_EQ(ControlWord(), control);

        // Not called again until rebuilt, and no further line.
        EXPECT_EQ(program.RunBlock(64, 64, data.Data()), 0);
        EXPECT_EQ(data.Get<std::int32_t>(kCounterSlot), 1);
        EXPECT_EQ(DebugLines(capture).size(), 1u);
    }
}

TEST_F(GuardedProgramTest, ARebuiltProgramRunsAgain) {
    DataMemory data(12800);
    GuardedProgram program(FramedProgram(Counting(kReadAddressZero)));
    EXPECT_EQ(program.RunBlock(0, 8, data.Data()), 0);
    program.Rebuild(FramedProgram(kCountOnce));
    EXPECT_FALSE(program.HasFaulted());
    EXPECT_EQ(program.RunBlock(0, 8, data.Data()), 8);
    EXPECT_EQ(data.Get<std::int32_t>(kCounterSlot), 9);
    // The authoring run mode stops every program while a fault is recorded.
    EXPECT_EQ(program.RunBlock(8, 8, data.Data(), true), 0);
    ClearStreamCrashRecord();
    EXPECT_EQ(program.RunBlock(8, 8, data.Data(), true), 8);
}

TEST_F(GuardedProgramTest, TwoProgramsFaultingOneAfterTheOtherAreBothCaught) {
    DataMemory data(12800);
    GuardedProgram first(FramedProgram(Counting(kReadAddressZero)));
    GuardedProgram second(FramedProgram(Counting("mov eax,1;mov edx,0;mov ecx,0;idiv ecx;")));
    DiagnosticsCapture capture;
    EXPECT_EQ(first.RunBlock(0, 4, data.Data()), 0);
    EXPECT_EQ(GetStreamCrashRecord().codeBase.load(), reinterpret_cast<std::uintptr_t>(first.GetCode().Data()));
    EXPECT_EQ(second.RunBlock(0, 4, data.Data()), 0);
    EXPECT_EQ(GetStreamCrashRecord().codeBase.load(), reinterpret_cast<std::uintptr_t>(second.GetCode().Data()));
    EXPECT_TRUE(first.HasFaulted());
    EXPECT_TRUE(second.HasFaulted());
    EXPECT_EQ(DebugLines(capture).size(), 2u);
    EXPECT_EQ(X87Tags(), 0xFFFF);
}

TEST_F(GuardedProgramTest, AFaultOnAnotherThreadIsCaughtThere) {
    DataMemory data(12800);
    GuardedProgram program(FramedProgram(Counting(kReadAddressZero)));
    int calls = -1;
    std::thread worker([&] { calls = program.RunBlock(0, 4, data.Data()); });
    worker.join();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(program.HasFaulted());
}

TEST_F(GuardedProgramTest, ClearStreamCrashRecordZeroesAllThreeFields) {
    int dummy = 0;
    StreamCrashRecord& record = GetStreamCrashRecord();
    record.codeBase.store(reinterpret_cast<std::uintptr_t>(&dummy));
    record.codeSize.store(40);
    record.faultAddress.store(reinterpret_cast<std::uintptr_t>(&dummy + 1));
    ClearStreamCrashRecord();
    EXPECT_EQ(record.codeBase.load(), 0u);
    EXPECT_EQ(record.codeSize.load(), 0);
    EXPECT_EQ(record.faultAddress.load(), 0u);
}

void MarkAndExit(int) {
    const char text[] = "previous handler\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(42);
}

struct BetweenCalls {
    const ExecutableBuffer* code;
    void* data;
};

// Inside an armed block, between two calls of the program.
void FaultBetweenCalls(void* context) {
    const auto& run = *static_cast<const BetweenCalls*>(context);
    const GuardedCodeCaller caller(run.code->Data(), run.data, run.code->Size());
    caller.Call(0);
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    caller.Call(1);
}

TEST(GuardedProgramDeathTest, AFaultOutsideGeneratedCodeReachesThePreviousHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool insideBlock : {false, true}) {
        SCOPED_TRACE(insideBlock ? "between calls inside a block" : "after a block");
        EXPECT_EXIT(
            {
                UninstallFaultGuard();
                struct sigaction previous = {};
                previous.sa_handler = MarkAndExit;
                sigemptyset(&previous.sa_mask);
                sigaction(SIGSEGV, &previous, nullptr);
                // Installs the guard over the handler above.
                DataMemory data(12800);
                GuardedProgram program(FramedProgram(sizeof(void*) == 4 ? "mov eax,[ebp+12528];" : "mov eax,[rbp+12528];"));
                program.RunBlock(0, 1, data.Data());
                if (insideBlock) {
                    BetweenCalls run;
                    run.code = &program.GetCode();
                    run.data = data.Data();
                    StreamCrashRecord record;
                    RunGuardedBlock(&FaultBetweenCalls, &run, record);
                    _exit(3);
                }
                volatile std::uintptr_t nowhere = 16;
                *reinterpret_cast<volatile int*>(nowhere) = 1;
            },
            ::testing::ExitedWithCode(42), "previous handler");
    }
}

}  // namespace
