// TessarkCallGeneratedCode(entry, counter, data[, span]): the one call from
// C++ into generated code. Generated code follows the Windows x64 convention
// (counter in rcx, data memory in rdx, the span record of a span program in
// r8, 32 bytes of shadow space, 16-byte aligned stack) and may write registers
// the caller relies on, so every general register that either convention
// keeps is saved here. The x87 unit runs at 53-bit precision (control word
// 0x027F) for the call; MXCSR stays as the host set it.
// TessarkCallGeneratedSpan is the same code under the name that takes the
// fourth argument; a per-sample program ignores r8.
#if defined(__x86_64__)
    .intel_syntax noprefix
    .text
// Both thunks' frame: rbp and every register either convention keeps.
.macro SAVE_KEPT_REGISTERS
    push rbp
    .cfi_adjust_cfa_offset 8
    .cfi_offset rbp, -16
    mov rbp, rsp
    .cfi_def_cfa_register rbp
    push rbx
    .cfi_offset rbx, -24
    push rsi
    push rdi
    push r12
    .cfi_offset r12, -48
    push r13
    .cfi_offset r13, -56
    push r14
    .cfi_offset r14, -64
    push r15
    .cfi_offset r15, -72
.endm
.macro RESTORE_KEPT_REGISTERS_AND_RETURN
    add rsp, 56
    pop r15
    pop r14
    pop r13
    pop r12
    pop rdi
    pop rsi
    pop rbx
    pop rbp
    .cfi_def_cfa rsp, 8
    ret
.endm
    .globl TessarkCallGeneratedCode
    .type TessarkCallGeneratedCode, @function
    .globl TessarkCallGeneratedSpan
    .type TessarkCallGeneratedSpan, @function
    .p2align 4
TessarkCallGeneratedSpan:
TessarkCallGeneratedCode:
    .cfi_startproc
    SAVE_KEPT_REGISTERS
    // The return address, 8 pushes and 56 bytes keep rsp 16-byte aligned.
    // [rsp] 32 bytes shadow space, [rsp+32] caller's control word,
    // [rsp+34] the call's control word.
    sub rsp, 56
    fnstcw word ptr [rsp + 32]
    mov word ptr [rsp + 34], 0x027F
    fldcw word ptr [rsp + 34]
    mov rax, rdi
    mov r8, rcx
    mov rcx, rsi
    call rax
    fldcw word ptr [rsp + 32]
    RESTORE_KEPT_REGISTERS_AND_RETURN
    .cfi_endproc
    .size TessarkCallGeneratedCode, . - TessarkCallGeneratedCode
    .size TessarkCallGeneratedSpan, . - TessarkCallGeneratedSpan

// TessarkCallResumableSpan(entry, counter, data, span, resume): the span
// thunk with the same frame, which also keeps MXCSR at [rsp+40] and stores
// its rsp in *resume before the call. Returns 0. The fault guard's handler
// resumes a faulting call at TessarkResumeSpanAfterFault with that rsp (and
// rbp = rsp + 112, the frame's own): the x87 unit is emptied, the caller's
// control word and MXCSR put back, and the thunk returns 1. No setjmp: the
// return from the handler puts back the signal mask.
    .globl TessarkCallResumableSpan
    .type TessarkCallResumableSpan, @function
    .globl TessarkResumeSpanAfterFault
    .type TessarkResumeSpanAfterFault, @function
    .p2align 4
TessarkCallResumableSpan:
    .cfi_startproc
    SAVE_KEPT_REGISTERS
    sub rsp, 56
    fnstcw word ptr [rsp + 32]
    stmxcsr dword ptr [rsp + 40]
    mov word ptr [rsp + 34], 0x027F
    fldcw word ptr [rsp + 34]
    mov [r8], rsp
    mov rax, rdi
    mov r8, rcx
    mov rcx, rsi
    call rax
    xor eax, eax
.Lresumable_exit:
    fldcw word ptr [rsp + 32]
    RESTORE_KEPT_REGISTERS_AND_RETURN
    .cfi_def_cfa rbp, 16
TessarkResumeSpanAfterFault:
    fninit
    ldmxcsr dword ptr [rsp + 40]
    mov eax, 1
    jmp .Lresumable_exit
    .cfi_endproc
    .size TessarkCallResumableSpan, . - TessarkCallResumableSpan

// TessarkCallLeanSpan(entry, counter, data, span, resume): the resumable
// thunk for a program that leaves the caller's state alone (it writes no
// register the caller keeps but rbp, which its own entry and exit save and
// restore, and no x87, MMX or MXCSR state): only a frame, MXCSR at [rsp+40]
// for the fault's way back, and the stack pointer in *resume. The handler
// knows this frame by the return address of its call,
// TessarkLeanSpanReturn, and resumes it at TessarkResumeLeanSpanAfterFault
// with rbp = rsp + 48.
    .globl TessarkCallLeanSpan
    .type TessarkCallLeanSpan, @function
    .globl TessarkLeanSpanReturn
    .globl TessarkResumeLeanSpanAfterFault
    .type TessarkResumeLeanSpanAfterFault, @function
    .p2align 4
TessarkCallLeanSpan:
    .cfi_startproc
    push rbp
    .cfi_adjust_cfa_offset 8
    .cfi_offset rbp, -16
    mov rbp, rsp
    .cfi_def_cfa_register rbp
    sub rsp, 48
    stmxcsr dword ptr [rsp + 40]
    mov [r8], rsp
    mov r8, rcx
    mov rcx, rsi
    call rdi
TessarkLeanSpanReturn:
    xor eax, eax
.Llean_exit:
    leave
    .cfi_def_cfa rsp, 8
    ret
    .cfi_def_cfa rbp, 16
TessarkResumeLeanSpanAfterFault:
    ldmxcsr dword ptr [rsp + 40]
    mov eax, 1
    jmp .Llean_exit
    .cfi_endproc
    .size TessarkCallLeanSpan, . - TessarkCallLeanSpan
#elif defined(__i386__)
// The 32-bit build: cdecl arguments in (one prototype for both builds), the
// generated code entered fastcall-style with the counter in ecx and the data
// memory in edx; ebx, esi, edi and ebp are kept. Its stream programs are
// per-sample programs only: the span argument is unused.
    .intel_syntax noprefix
    .text
    .globl TessarkCallGeneratedCode
    .type TessarkCallGeneratedCode, @function
    .globl TessarkCallGeneratedSpan
    .type TessarkCallGeneratedSpan, @function
    .p2align 4
TessarkCallGeneratedSpan:
TessarkCallGeneratedCode:
    .cfi_startproc
    push ebp
    .cfi_adjust_cfa_offset 4
    .cfi_offset ebp, -8
    mov ebp, esp
    .cfi_def_cfa_register ebp
    push ebx
    .cfi_offset ebx, -12
    push esi
    .cfi_offset esi, -16
    push edi
    .cfi_offset edi, -20
    // The return address, 4 pushes and 12 bytes keep esp 16-byte aligned at
    // the call. [esp] caller's control word, [esp+2] the call's.
    sub esp, 12
    fnstcw word ptr [esp]
    mov word ptr [esp + 2], 0x027F
    fldcw word ptr [esp + 2]
    mov eax, [ebp + 8]
    mov ecx, [ebp + 12]
    mov edx, [ebp + 16]
    call eax
    fldcw word ptr [esp]
    add esp, 12
    pop edi
    pop esi
    pop ebx
    pop ebp
    .cfi_def_cfa esp, 4
    ret
    .cfi_endproc
    .size TessarkCallGeneratedCode, . - TessarkCallGeneratedCode
    .size TessarkCallGeneratedSpan, . - TessarkCallGeneratedSpan
#endif
    .section .note.GNU-stack, "", @progbits
