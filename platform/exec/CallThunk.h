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

// A resumable span thunk's type: TessarkCallResumableSpan or TessarkCallLeanSpan.
using ResumableSpanThunk = int (*)(const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                                   void** resume);

#if defined(__x86_64__)
// The span thunk whose call a fault can end: it stores its stack pointer in
// *resume, and returns 0 when the span ran to its end, 1 when the fault
// guard's handler resumed it at TessarkResumeSpanAfterFault (FaultGuard.cpp).
extern "C" int TessarkCallResumableSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                                        void** resume);
extern "C" void TessarkResumeSpanAfterFault();
// rbp at the resume point: the thunk's frame base, above its pushes and locals.
constexpr std::intptr_t kResumableSpanFrameBase = 112;

// The same call for a program that writes none of rbx and r12-r15 (rbp it
// saves itself) and no x87, MMX or MXCSR state (SpanRegisters::LeavesCallerState):
// no registers saved, no control word set. TessarkLeanSpanReturn is the
// return address of its call, by which the handler knows the frame.
extern "C" int TessarkCallLeanSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                                   void** resume);
extern "C" void TessarkLeanSpanReturn();
extern "C" void TessarkResumeLeanSpanAfterFault();
constexpr std::intptr_t kLeanSpanFrameBase = 48;
#endif

// The thunk for any span program (none in the 32-bit build, which has no
// span programs).
#if defined(__x86_64__)
inline constexpr ResumableSpanThunk kFullSpanThunk = &TessarkCallResumableSpan;
#else
inline constexpr ResumableSpanThunk kFullSpanThunk = nullptr;
#endif
