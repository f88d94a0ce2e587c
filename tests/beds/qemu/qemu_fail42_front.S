/* FAIL42.BIN, for the QEMU test bed only: a BIOS whose INT 13h extended
   read fails. The boot loader calls it once, far, at offset 0 of its
   segment, before the program (as a front); it hooks INT 13h so that every
   read by sector number (AH=42h) comes back at once with carry set and
   AH = 01h, nothing read, and says so on QEMU's debug console (port E9h):
   "INT 13h AH=42h refused". Every other call goes on to the BIOS, which
   still says it has the extensions (AH=41h). AX = 0: it took over. */

#define DEBUG_PORT 0xE9

    .code16
    .text
    .globl _start
_start:
    pushw %es
    xorw %ax, %ax
    movw %ax, %es
    cli
    movl %es:0x13 * 4, %eax
    movl %eax, %cs:old_int13
    movw $int13_handler, %es:0x13 * 4
    movw %cs, %es:0x13 * 4 + 2
    sti
    popw %es
    xorw %ax, %ax
    lretw

int13_handler:
    cmpb $0x42, %ah
    je refuse
    ljmp *%cs:old_int13

refuse:
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)                  /* the caller's carry flag */
    pushw %si
    pushw %ax
    movw $refused_text, %si
1:  movb %cs:(%si), %al
    testb %al, %al
    jz 2f
    outb %al, $DEBUG_PORT
    incw %si
    jmp 1b
2:  popw %ax
    popw %si
    popw %bp
    movb $0x01, %ah                 /* invalid function */
    iretw

refused_text:   .asciz "INT 13h AH=42h refused\r\n"
old_int13:      .long 0
