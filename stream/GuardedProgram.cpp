/*
 * Runs generated code in blocks under the fault guard. RunBlock packs the block into a BlockRun,
 * RunCalls makes the calls and counts them, and a fault marks the program so that later blocks
 * return 0 until Rebuild installs new code.
 */
#include "stream/GuardedProgram.h"

#include "asm/listing/StreamCrashRecord.h"
#include "platform/exec/FaultGuard.h"

namespace {

// Trivial on purpose: the guard may leave the block with a long jump.
struct BlockRun {
    const void* entry;
    std::size_t size;
    std::intptr_t firstCounter;
    int count;
    void* dataMemory;
    int completed;
};

void RunCalls(void* context) {
    auto* run = static_cast<BlockRun*>(context);
    const GuardedCodeCaller program(run->entry, run->dataMemory, run->size);
    for (int i = 0; i < run->count; ++i) {
        program.Call(run->firstCounter + i);
        // Stored after the call returns: a fault in the fifth call leaves 4 here, and RunBlock
        // returns that 4.
        run->completed = i + 1;
    }
}

}  // namespace

void GuardedProgram::Rebuild(ExecutableBuffer code) {
    m_code = std::move(code);
    m_faulted = false;
}

int GuardedProgram::RunBlock(std::intptr_t firstCounter, int count, void* dataMemory, bool stopWhileAnyFault) {
    if (m_faulted || !HasCode() || count <= 0)
        return 0;
    StreamCrashRecord& record = GetStreamCrashRecord();
    if (stopWhileAnyFault && record.faultAddress.load() != 0)
        return 0;
    BlockRun run{m_code.Data(), m_code.Size(), firstCounter, count, dataMemory, 0};
    if (RunGuardedBlock(&RunCalls, &run, record))
        return run.completed;
    m_faulted = true;
    WriteAssemblerExceptionLine(reinterpret_cast<const void*>(record.faultAddress.load()));
    return run.completed;
}
