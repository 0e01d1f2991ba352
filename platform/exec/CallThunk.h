#pragma once

#include <cstdint>

// Calls generated code at entry with (counter, dataMemory) in the Windows x64
// convention. Keeps rbx, rbp, rsi, rdi and r12-r15 whatever the code writes,
// runs the call with the x87 control word at 0x027F (53-bit precision) and
// restores the caller's afterwards. MXCSR is left as the host set it.
extern "C" void TessarkCallGeneratedCode(const void* entry, std::intptr_t counter, void* dataMemory);

// The same thunk for a span program: span reaches the code in r8, so that
// the registers and the control word are saved and set once per span.
extern "C" void TessarkCallGeneratedSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span);
