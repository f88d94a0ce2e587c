/* The start-up of the DOS runtime, and its Ctrl-C handler.

   Runs first (the linker script puts .startup at 0x100). On DOS's own
   stack it checks that the program's memory holds its image, BSS and
   stack; then the stack moves to the top of that memory, the writable data
   moves up to its page (copied from the end down, as the two may overlap),
   BSS is zeroed, the Ctrl-C handler goes in, delay() chooses how to wait,
   and main's result becomes the errorlevel (startup.cpp has the parts in
   C++). The code is assembled as g++ -m16 output is (.code16gcc), so it
   calls and is called as the compiled code. */
#include "cpu386.inc"

    .code16gcc
    .section .startup, "ax"
    .globl _start
_start:
    /* Until the CPU is known to be a 386, only 8086 instructions. */
    check_386 1f
    cli
#if VARNO8_DOS_SPLIT_DATA
    /* The data's own segment (com-split.ld): the file's data is in place
       there. DS = ES = SS = it from here on, its number kept in the code
       segment for the interrupt handlers. The first stack is at the top
       of that segment (FFF0h) or of the memory DOS gave (PSP:0002h),
       whichever is lower; DOS's SP, in the PSP's segment, may lie in the
       data. The memory holds the image, so it ends above the segment's
       start. */
    movw %cs, %ax
    addw $__data_paragraph, %ax
    movw %ax, %cs:varno8_dos_data_segment
    movw %cs:0x0002, %cx
    subw %ax, %cx
    cmpw $0x1000, %cx
    jb 3f
    movw $0x0FFF, %cx
3:  shlw $4, %cx
    movw %ax, %ss
    movzwl %cx, %esp
    movw %ax, %ds
    movw %ax, %es
#else
    movzwl %sp, %esp
#endif
    andl $-4, %esp
    sti
    cld
    movl %esp, %eax
    pushl %eax
    calll varno8_dos_stack_top
    cli
    movl %eax, %esp
    sti
    movl %eax, %ebp
    std
    movw $__data_end - 1, %di
    movw $__data_load_end - 1, %si
    movw $__data_size, %cx
    rep movsb
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    pushl %ebp
    calll varno8_dos_start_main
0:  jmp 0b
1:  movb $0x40, %ah
    movw $2, %bx
    movw $no_386_end - no_386_text, %cx
    movw $no_386_text, %dx
    int $0x21
    movw $0x4C02, %ax           /* a bad setup, as too little memory */
    int $0x21
2:  jmp 2b
no_386_text:
    .ascii "VARNO8: needs a 386 or later processor\r\n"
no_386_end:

/* INT 23h, raised by DOS on Ctrl-C and Ctrl-Break. While breaks are
   held it only notes the break and returns with IRET, so DOS makes its
   call again; it touches no register but the flags IRET puts back.
   Otherwise it does not return: the run ends with errorlevel 130, on a
   stack of its own (the start-up's, whose frames are no longer needed)
   whatever DOS called it on. */
    .text
    .globl varno8_dos_break
varno8_dos_break:
#if VARNO8_DOS_SPLIT_DATA
    /* The program's data through its own segment, the caller's DS kept
       on the caller's stack. */
    pushw %ds
    movw %cs:varno8_dos_data_segment, %ds
    cmpb $0, varno8_dos_breaks_held
    je 2f
    movb $1, varno8_dos_break_noted
    popw %ds
    iretw
2:  movw %ds, %ax
#else
    cmpb $0, %cs:varno8_dos_breaks_held
    je 2f
    movb $1, %cs:varno8_dos_break_noted
    iretw
2:  movw %cs, %ax
#endif
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl varno8_dos_stack_top_in_use, %esp
    cld
    calll varno8_dos_on_break
1:  jmp 1b

#if VARNO8_DOS_SPLIT_DATA
/* The data segment, for handlers that find DS another's: written once, by
   the start-up, in the code segment (where CS reaches it). */
    .globl varno8_dos_data_segment
    .balign 2
varno8_dos_data_segment:
    .word 0
#endif

    .section .note.GNU-stack, "", @progbits
