#pragma once

#include <cstdint>

#include "platform/exec/FaultGuard.h"

// The process-wide record of the last fault in generated stream code:
// codeBase, codeSize and faultAddress (0: no fault recorded). All zero at load.
struct StreamCrashRecord : CodeFaultRecord {};

StreamCrashRecord& GetStreamCrashRecord();
void ClearStreamCrashRecord();

// Stores the fault in the record and writes its debugger line; returns 1 (the
// guard's handler runs and execution continues behind the guarded call). Not
// for signal context: the guard's handler only stores, and the guarded caller
// writes the line with WriteAssemblerExceptionLine after the jump.
int AssemblerExceptionFilter(const void* codeBase, std::int32_t codeSize, const void* faultAddress);

// "Assembler Exception at 0x" with the address in 16 upper-case hexadecimal
// digits (8 in the 32-bit build), then "\r\n", to the debugger output.
void WriteAssemblerExceptionLine(const void* faultAddress);
