#pragma once

#include <cstdint>

#include "platform/exec/FaultGuard.h"

// The process-wide record of the last fault in generated stream code:
// codeBase, codeSize and faultAddress (0: no fault recorded). All zero at load.
struct StreamCrashRecord : CodeFaultRecord {};

// The guard's handler only stores into the record; the guarded caller writes
// the line below after the jump, never in signal context.
StreamCrashRecord& GetStreamCrashRecord();
void ClearStreamCrashRecord();

// "Assembler Exception at 0x" with the address in 16 upper-case hexadecimal
// digits (8 in the 32-bit build), then "\r\n", to the debugger output.
void WriteAssemblerExceptionLine(const void* faultAddress);
