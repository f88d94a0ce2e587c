/* STANDIN.COM: a stand-in for the boot menu's programs and the child of
   EXECPAR.COM. Shows the program path its environment holds (after the
   variables' double NUL and the word count) and its command tail in
   brackets, then ends with exit status 7. */
    .code16
    .text
    .globl _start
_start:
    movw 0x2C, %es              /* the environment */
    xorw %di, %di
1:  cmpw $0, %es:(%di)
    je 2f
    incw %di
    jmp 1b
2:  addw $4, %di                /* the two NULs and the word count */
    movw %di, %si
3:  cmpb $0, %es:(%si)
    je 4f
    incw %si
    jmp 3b
4:  movw %si, %cx
    subw %di, %cx
    movw %di, %dx
    pushw %ds
    pushw %es
    popw %ds
    movb $0x40, %ah
    movw $1, %bx
    int $0x21
    popw %ds
    movb $0x40, %ah
    movw $1, %bx
    movw $2, %cx
    movw $open_text, %dx
    int $0x21
    movb $0x40, %ah
    movw $1, %bx
    movzbw 0x80, %cx
    movw $0x81, %dx
    int $0x21
    movb $0x40, %ah
    movw $1, %bx
    movw $3, %cx
    movw $close_text, %dx
    int $0x21
    movw $0x4C07, %ax
    int $0x21
open_text:  .ascii " ["
close_text: .ascii "]\r\n"
