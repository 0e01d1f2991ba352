// TessarkCallOnStack(stackTop, function, argument): calls function(argument)
// with the stack pointer at stackTop (16-byte aligned) and returns on the
// caller's stack. The frame pointer chain links the two stacks, so back
// traces and the unwinder pass through. Exceptions must not leave function.
#if defined(__x86_64__)
    .intel_syntax noprefix
    .text
    .globl TessarkCallOnStack
    .type TessarkCallOnStack, @function
    .p2align 4
TessarkCallOnStack:
    .cfi_startproc
    push rbp
    .cfi_adjust_cfa_offset 8
    .cfi_offset rbp, -16
    mov rbp, rsp
    .cfi_def_cfa_register rbp
    mov rsp, rdi
    mov rdi, rdx
    call rsi
    mov rsp, rbp
    pop rbp
    .cfi_def_cfa rsp, 8
    ret
    .cfi_endproc
    .size TessarkCallOnStack, .-TessarkCallOnStack
#elif defined(__i386__)
    .intel_syntax noprefix
    .text
    .globl TessarkCallOnStack
    .type TessarkCallOnStack, @function
    .p2align 4
TessarkCallOnStack:
    .cfi_startproc
    push ebp
    .cfi_adjust_cfa_offset 4
    .cfi_offset ebp, -8
    mov ebp, esp
    .cfi_def_cfa_register ebp
    mov eax, [ebp + 8]
    mov ecx, [ebp + 12]
    mov edx, [ebp + 16]
    mov esp, eax
    sub esp, 12
    push edx
    call ecx
    mov esp, ebp
    pop ebp
    .cfi_def_cfa esp, 4
    ret
    .cfi_endproc
    .size TessarkCallOnStack, .-TessarkCallOnStack
#endif
    .section .note.GNU-stack, "", @progbits
