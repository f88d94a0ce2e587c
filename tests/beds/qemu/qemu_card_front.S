/* CARDFRNT.BIN, for the QEMU test bed only: presents two of QEMU's
   four-port PCI serial cards (1B36:0004, BAR0 = 32 I/O ports, a 16550 every
   8) as one eight-port card, vendor 6666h device 0002h, to the PCI BIOS.

   The boot loader calls it once, far, at offset 0 of its segment, before the
   program; AX = 0 when it took over. It then
     - gives the two cards' I/O windows one 64-port range, above every other
       I/O window on bus 0, and turns their I/O decoding on;
     - hooks INT 1Ah: the device search B102h for 6666h:0002h finds a device
       of its own, and the configuration reads B108h/B109h/B10Ah of that
       device come from a header of its own (BAR2 = the range, bit 0 set;
       the interrupt line of the first card). Every other call goes on to
       the BIOS.
   The bed puts both cards in slots on the same PCI interrupt pin of the
   chipset (qemu-boot.sh), so their INTA# is one line, as the card's is;
   the front gives up (AX = 3) when the BIOS reports two lines.
   Built with FRONT_INTERRUPT_DISABLE it sets the Interrupt Disable bit
   (command bit 10) of both cards and of its header; with
   FRONT_OTHER_LINE its header reports the line next to the cards' (bit 0
   flipped: 11 for 10, 10 for 11), as a BIOS that routes the card
   elsewhere than it says.
   It reaches the real cards through configuration mechanism 1 (ports
   0CF8h/0CFCh), which QEMU's PC has. */

#define SERIAL_4X_ID        0x00041B36      /* device << 16 | vendor */
#define CARD_HANDLE         0x00FF          /* bus 0, device 31, function 7: empty on QEMU's PC */
#define WINDOW_PORTS        32
#define IO_WINDOW_MAX       256             /* the largest I/O BAR PCI allows */
#ifdef FRONT_INTERRUPT_DISABLE
#define COMMAND_BITS        0x0401          /* I/O decoding, Interrupt Disable */
#else
#define COMMAND_BITS        0x0001          /* I/O decoding */
#endif

    .code16
    .text
    .globl _start
_start:
    pushw %ds
    pushw %es
    pushal
    pushw %cs
    popw %ds
    cld

    /* Every function on bus 0: the two serial cards, and the highest I/O
       window of the others. */
    xorl %ebx, %ebx                 /* device << 11 | function << 8 */
    xorw %di, %di                   /* cards found */
    xorl %esi, %esi                 /* the highest I/O window seen */
1:  movl %ebx, %eax
    call config_read
    cmpw $0xFFFF, %ax
    je 5f
    cmpl $SERIAL_4X_ID, %eax
    jne 2f
    cmpw $2, %di
    jae 5f
    shlw $2, %di
    movl %ebx, cards(%di)
    shrw $2, %di
    incw %di
    jmp 5f
2:  movl %ebx, %eax
    movb $0x0C, %al
    call config_read
    shrl $16, %eax
    andb $0x7F, %al                 /* header type */
    movw $6, %cx                    /* BARs of a device */
    cmpb $0, %al
    je 3f
    movw $2, %cx                    /* of a bridge */
    cmpb $1, %al
    jne 5f
3:  movl %ebx, %eax
    movb $0x10, %al
4:  pushl %eax
    call config_read
    testb $1, %al
    jz 6f
    andl $0xFFFC, %eax
    cmpl %esi, %eax
    jbe 6f
    movl %eax, %esi
6:  popl %eax
    addb $4, %al
    loop 4b
5:  addl $0x100, %ebx
    cmpl $0x10000, %ebx
    jb 1b

    movw $1, result
    cmpw $2, %di
    jne 9f

    /* The range: past the highest window, 64-aligned, and clear of the
       ports of the PC's own devices. */
    addl $IO_WINDOW_MAX + 63, %esi
    andl $0xFFC0, %esi
    cmpl $0x1000, %esi
    jae 8f
    movl $0xC000, %esi
8:
    movw $2, result
    cmpl $0xFFC0, %esi
    ja 9f
    testw %si, %si
    jz 9f
    movw %si, header + 0x18
    orb $1, header + 0x18

    xorw %di, %di
7:  movl cards(%di), %ebx
    movl %ebx, %eax
    movb $0x04, %al                 /* command: I/O decoding off while moving */
    call config_read
    andw $0xFFFE, %ax
    movl %eax, %ecx
    movl %ebx, %eax
    movb $0x04, %al
    call config_write
    movl %ebx, %eax
    movb $0x10, %al
    movzwl %si, %ecx
    call config_write
    movl %ebx, %eax
    movb $0x04, %al
    call config_read
    orw $COMMAND_BITS, %ax
    movl %eax, %ecx
    movl %ebx, %eax
    movb $0x04, %al
    call config_write
    addw $WINDOW_PORTS, %si
    addw $4, %di
    cmpw $8, %di
    jb 7b

    movl cards, %eax
    movb $0x3C, %al
    call config_read
    movb %al, %cl
    movl cards + 4, %eax
    movb $0x3C, %al
    call config_read
    movw $3, result
    cmpb %al, %cl
    jne 9f
#ifdef FRONT_OTHER_LINE
    xorb $1, %cl
#endif
    movb %cl, header + 0x3C

    /* The PCI BIOS, from now on. */
    xorw %ax, %ax
    movw %ax, %es
    cli
    movl %es:0x1A * 4, %eax
    movl %eax, old_int1a
    movw $int1a_handler, %es:0x1A * 4
    movw %cs, %es:0x1A * 4 + 2
    sti
    movw $0, result

9:  popal
    movw %cs:result, %ax
    popw %es
    popw %ds
    lretw

/* EAX = the configuration dword at bus 0, EAX's device, function and
   offset (its low byte, dword-aligned). */
config_read:
    pushw %dx
    andb $0xFC, %al
    orl $0x80000000, %eax
    movw $0xCF8, %dx
    outl %eax, %dx
    movw $0xCFC, %dx
    inl %dx, %eax
    popw %dx
    ret

/* The same place = ECX. */
config_write:
    pushw %dx
    pushl %eax
    andb $0xFC, %al
    orl $0x80000000, %eax
    movw $0xCF8, %dx
    outl %eax, %dx
    movl %ecx, %eax
    movw $0xCFC, %dx
    outl %eax, %dx
    popl %eax
    popw %dx
    ret

int1a_handler:
    cmpb $0xB1, %ah
    jne chain
    cmpb $0x02, %al
    je find_device
    cmpw $CARD_HANDLE, %bx
    jne chain
    cmpb $0x08, %al
    je read_byte
    cmpb $0x09, %al
    je read_word
    cmpb $0x0A, %al
    je read_dword
chain:
    ljmp *%cs:old_int1a

find_device:
    cmpw $0x6666, %dx
    jne chain
    cmpw $0x0002, %cx
    jne chain
    testw %si, %si
    jnz 1f
    movw $CARD_HANDLE, %bx
    jmp succeed
1:  movb $0x86, %ah                 /* DEVICE_NOT_FOUND */
    jmp fail

read_byte:
    cmpw $0xFF, %di
    ja bad_register
    pushw %di
    call header_dword
    movb %cs:header(%di), %cl
    popw %di
    jmp succeed
read_word:
    testw $1, %di
    jnz bad_register
    cmpw $0xFE, %di
    ja bad_register
    pushw %di
    call header_dword
    movw %cs:header(%di), %cx
    popw %di
    jmp succeed
read_dword:
    testw $3, %di
    jnz bad_register
    cmpw $0xFC, %di
    ja bad_register
    pushw %di
    call header_dword
    movl %cs:header(%di), %ecx
    popw %di
    jmp succeed

/* DI into the 64-byte header; everything past it reads 0 (from the zeros
   that follow it). */
header_dword:
    cmpw $0x40, %di
    jb 1f
    movw $0x40, %di
1:  ret

bad_register:
    movb $0x87, %ah                 /* BAD_REGISTER_NUMBER */
    jmp fail
succeed:
    xorb %ah, %ah
    pushw %bp
    movw %sp, %bp
    andb $0xFE, 6(%bp)
    popw %bp
    iret
fail:
    pushw %bp
    movw %sp, %bp
    orb $1, 6(%bp)
    popw %bp
    iret

    .balign 4
old_int1a:  .long 0
cards:      .long 0, 0
result:     .word 0
/* The card's configuration header: serial controller, 16550 compatible. */
header:
    .word 0x6666, 0x0002            /* vendor, device */
    .word COMMAND_BITS, 0x0000      /* command; status */
    .byte 0x00, 0x02, 0x00, 0x07    /* revision, programming interface, subclass, class */
    .byte 0x00, 0x00, 0x00, 0x00
    .long 0, 0                      /* BAR0, BAR1 */
    .long 0                         /* BAR2: the range, set above */
    .long 0, 0, 0                   /* BAR3 to BAR5 */
    .long 0, 0, 0, 0, 0
    .byte 0, 1, 0, 0                /* interrupt line (set above), pin A */
    .long 0                         /* the zeros past the header */
