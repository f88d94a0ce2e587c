/* EXECPAR.COM: a parent as V8CHECK.COM /RUN is one. It gives back the
   memory past its 64 KiB (INT 21h AH=4Ah), hooks INT 21h (AH=35h, 25h) to
   count every byte written through it, starts STANDIN.COM from the boot
   disk with a command tail (AH=4Bh), unhooks, and shows "child " and the
   child's way of ending and exit status (AH=4Dh) as two digits. Its own
   exit status is the count of bytes the child wrote; 89 when the resize
   failed, 90 + the DOS error when the child did not start. With any
   command tail it keeps all its memory, so no child fits. */
    .code16
    .text
    .globl _start
_start:
    cmpb $0, 0x80
    jne 1f
    movb $0x4A, %ah
    movw $0x1000, %bx
    int $0x21
    movb $89, %al
    jc 9f
1:
    movw $0x3521, %ax
    int $0x21
    movw %bx, old_int21
    movw %es, old_int21 + 2
    movw $0x2521, %ax
    movw $hook, %dx
    int $0x21
    movw %cs, %ax
    movw %ax, %es
    movw %ax, tail_segment
    movw $0x4B00, %ax
    movw $child_path, %dx
    movw $parameters, %bx
    int $0x21
    pushfw
    pushw %ax
    pushw %ds
    ldsw old_int21, %dx
    movw $0x2521, %ax
    int $0x21
    popw %ds
    popw %ax
    popfw
    jnc 2f
    addb $90, %al
    jmp 9f
2:
    movb $0x4D, %ah
    int $0x21
    addw $0x3030, %ax
    xchgb %al, %ah
    movw %ax, child_digits
    movb $0x40, %ah
    movw $1, %bx
    movw $child_text_end - child_text, %cx
    movw $child_text, %dx
    int $0x21
    movb seen, %al
9:  movb $0x4C, %ah
    int $0x21

hook:
    cmpb $0x40, %ah
    jne 1f
    addw %cx, %cs:seen
1:  ljmpw *%cs:old_int21

old_int21:      .word 0, 0
seen:           .word 0
child_path:     .asciz "a:\\standin.com"
parameters:     .word 0                 /* the caller's environment */
                .word tail
tail_segment:   .word 0
                .long 0, 0              /* no FCBs */
tail:           .byte 6
                .ascii " hello\r"
child_text:     .ascii "child "
child_digits:   .ascii "00\r\n"
child_text_end:
