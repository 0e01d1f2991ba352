// ProbeThunkRegisters(entry, data, out): sets patterns in every register the
// caller keeps, in the x87 control word and in MXCSR, calls the generated code
// through the thunk (counter 7) and writes what the registers hold afterwards
// to out: rbx, rbp, rsi, rdi, r12-r15 (0..63), xmm6-xmm15 (64..223), the x87
// control word (224) and MXCSR (228).
#if defined(__x86_64__)
    .intel_syntax noprefix
    .section .rodata
    .p2align 4
ProbeXmmPatterns:
    .quad 0x0606060606060606, 0x1616161616161616
    .quad 0x0707070707070707, 0x1717171717171717
    .quad 0x0808080808080808, 0x1818181818181818
    .quad 0x0909090909090909, 0x1919191919191919
    .quad 0x0A0A0A0A0A0A0A0A, 0x1A1A1A1A1A1A1A1A
    .quad 0x0B0B0B0B0B0B0B0B, 0x1B1B1B1B1B1B1B1B
    .quad 0x0C0C0C0C0C0C0C0C, 0x1C1C1C1C1C1C1C1C
    .quad 0x0D0D0D0D0D0D0D0D, 0x1D1D1D1D1D1D1D1D
    .quad 0x0E0E0E0E0E0E0E0E, 0x1E1E1E1E1E1E1E1E
    .quad 0x0F0F0F0F0F0F0F0F, 0x1F1F1F1F1F1F1F1F
    .text
    .globl ProbeThunkRegisters
    .type ProbeThunkRegisters, @function
ProbeThunkRegisters:
    push rbp
    push rbx
    push r12
    push r13
    push r14
    push r15
    push rdx
    sub rsp, 32
    fnstcw word ptr [rsp]
    stmxcsr dword ptr [rsp + 4]
    mov word ptr [rsp + 8], 0x0F7F
    mov dword ptr [rsp + 12], 0x9FC0
    fldcw word ptr [rsp + 8]
    ldmxcsr dword ptr [rsp + 12]
    movabs rbx, 0x3B3B3B3B3B3B3B3B
    movabs rbp, 0x5B5B5B5B5B5B5B5B
    movabs r12, 0xC1C1C1C1C1C1C1C1
    movabs r13, 0xD1D1D1D1D1D1D1D1
    movabs r14, 0xE1E1E1E1E1E1E1E1
    movabs r15, 0xF1F1F1F1F1F1F1F1
    movdqa xmm6, [rip + ProbeXmmPatterns]
    movdqa xmm7, [rip + ProbeXmmPatterns + 16]
    movdqa xmm8, [rip + ProbeXmmPatterns + 32]
    movdqa xmm9, [rip + ProbeXmmPatterns + 48]
    movdqa xmm10, [rip + ProbeXmmPatterns + 64]
    movdqa xmm11, [rip + ProbeXmmPatterns + 80]
    movdqa xmm12, [rip + ProbeXmmPatterns + 96]
    movdqa xmm13, [rip + ProbeXmmPatterns + 112]
    movdqa xmm14, [rip + ProbeXmmPatterns + 128]
    movdqa xmm15, [rip + ProbeXmmPatterns + 144]
    mov rdx, rsi
    mov esi, 7
    call TessarkCallGeneratedCode@PLT
    mov rax, [rsp + 32]
    mov [rax], rbx
    mov [rax + 8], rbp
    mov [rax + 16], rsi
    mov [rax + 24], rdi
    mov [rax + 32], r12
    mov [rax + 40], r13
    mov [rax + 48], r14
    mov [rax + 56], r15
    movdqu [rax + 64], xmm6
    movdqu [rax + 80], xmm7
    movdqu [rax + 96], xmm8
    movdqu [rax + 112], xmm9
    movdqu [rax + 128], xmm10
    movdqu [rax + 144], xmm11
    movdqu [rax + 160], xmm12
    movdqu [rax + 176], xmm13
    movdqu [rax + 192], xmm14
    movdqu [rax + 208], xmm15
    fnstcw word ptr [rax + 224]
    stmxcsr dword ptr [rax + 228]
    fldcw word ptr [rsp]
    ldmxcsr dword ptr [rsp + 4]
    add rsp, 32
    pop rdx
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbx
    pop rbp
    ret
    .size ProbeThunkRegisters, . - ProbeThunkRegisters
#elif defined(__i386__)
// ProbeThunkRegisters32(thunk, entry, data, out): the same for the 32-bit
// thunk, reached through its address (a call through the PLT would need ebx
// to hold the GOT). out: ebx, ebp, esi, edi (0..15), the control word (16).
    .intel_syntax noprefix
    .text
    .globl ProbeThunkRegisters32
    .type ProbeThunkRegisters32, @function
ProbeThunkRegisters32:
    push ebp
    push ebx
    push esi
    push edi
    // [esp+16] the caller's control word, [esp+18] the probe's, [esp+20] out;
    // the stack stays 16-byte aligned at the call.
    sub esp, 28
    mov eax, [esp + 60]
    mov [esp + 20], eax
    fnstcw word ptr [esp + 16]
    mov word ptr [esp + 18], 0x0F7F
    fldcw word ptr [esp + 18]
    mov eax, [esp + 52]
    mov [esp], eax
    mov dword ptr [esp + 4], 7
    mov eax, [esp + 56]
    mov [esp + 8], eax
    mov eax, [esp + 48]
    mov ebx, 0x3B3B3B3B
    mov ebp, 0x5B5B5B5B
    mov esi, 0x5E5E5E5E
    mov edi, 0xD1D1D1D1
    call eax
    mov eax, [esp + 20]
    mov [eax], ebx
    mov [eax + 4], ebp
    mov [eax + 8], esi
    mov [eax + 12], edi
    fnstcw word ptr [eax + 16]
    fldcw word ptr [esp + 16]
    add esp, 28
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .size ProbeThunkRegisters32, . - ProbeThunkRegisters32
#endif
    .section .note.GNU-stack, "", @progbits
