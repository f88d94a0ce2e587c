/* Every INT the DOS runtime issues (int86.cpp's dos::interrupt calls it).

   varno8_dos_int(entry, regs) loads AX..DI and the carry flag from *regs,
   calls entry, a stub that is one "int nn" and a return, and stores AX..DI,
   FLAGS and ES back. Whatever the handler does to the upper halves of the
   32-bit registers or to FS and GS cannot reach the compiled code: EBX,
   ESI, EDI, EBP are saved whole with DS, ES, FS and GS, the upper half of
   ESP is cleared right after the INT (it was 0 before), and EAX, ECX, EDX
   are the caller's to lose anyway. The block is addressed through EBP,
   that is through SS, so a handler that changes DS or ES does no harm.

   The stubs for 21h and 15h are fixed; any other number (int86) goes
   through one stub whose number byte is rewritten only when the number
   changes, so an emulator that translates code seldom has to throw it
   away. The calls to the stub and back make even a 386 refetch the byte.
   Assembled as g++ -m16 output is (.code16gcc). */
    .code16gcc
    .text
    .globl varno8_dos_int
varno8_dos_int:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movl 32(%esp), %ebp
    movw 0(%ebp), %ax
    movw 2(%ebp), %bx
    movw 4(%ebp), %cx
    movw 6(%ebp), %dx
    movw 8(%ebp), %si
    movw 10(%ebp), %di
    btw $0, 12(%ebp)
    calll *28(%esp)
    pushfw
    movzwl %sp, %esp
    movl 34(%esp), %ebp
    shll $16, %ebx              /* the results two at a time: four stores */
    movw %ax, %bx
    movl %ebx, 0(%ebp)          /* ax, bx */
    shll $16, %edx
    movw %cx, %dx
    movl %edx, 4(%ebp)          /* cx, dx */
    shll $16, %edi
    movw %si, %di
    movl %edi, 8(%ebp)          /* si, di */
    movw %es, %ax
    shll $16, %eax
    popw %ax
    movl %eax, 12(%ebp)         /* flags, es */
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    cld
    retl

    .globl varno8_int_21, varno8_int_15, varno8_int_nn, varno8_int_nn_number
varno8_int_21:
    int $0x21
    retl
varno8_int_15:
    int $0x15
    retl
varno8_int_nn:
    .byte 0xCD
varno8_int_nn_number:
    .byte 0x00
    retl

    .section .note.GNU-stack, "", @progbits
