#pragma once

#include <cstdint>

#include "platform/exec/ExecutableBuffer.h"

// A generated program and its fault state. Every run goes through the fault
// guard, armed once per block. A program that faulted is not called again
// until it is rebuilt: its output is silence, one debugger line per fault.
class GuardedProgram {
public:
    GuardedProgram() = default;
    explicit GuardedProgram(ExecutableBuffer code) { Rebuild(std::move(code)); }

    // Takes sealed code; clears the program's fault state.
    void Rebuild(ExecutableBuffer code);

    bool HasCode() const { return m_code.Size() > 0 && m_code.IsSealed(); }
    bool HasFaulted() const { return m_faulted; }
    const ExecutableBuffer& GetCode() const { return m_code; }

    // Calls the program count times with counters firstCounter, firstCounter + 1, ...
    // and the data memory. With stopWhileAnyFault (the authoring run mode)
    // nothing runs while the process-wide crash record holds a fault. Returns
    // the number of calls that completed.
    int RunBlock(std::intptr_t firstCounter, int count, void* dataMemory, bool stopWhileAnyFault = false);

private:
    ExecutableBuffer m_code;
    bool m_faulted = false;
};
