/* The console: waits for keys with a time-out, and output to the screen
   and the debug console port (text, names, numbers). Part of loader.S. */

    .text
/* A wait for a key of EAX BIOS ticks at most, from now: next_key returns
   each key that comes in AL, or the carry flag set once the time is up. A
   tick count that never moves (no timer interrupt) still ends the wait,
   after BOOT_MENU_MAX_POLLS looks at the keyboard. */
start_wait:
    movl %eax, wait_ticks
    movl 0x46C, %eax
    movl %eax, wait_start
    movl $BOOT_MENU_MAX_POLLS, wait_polls
    ret

next_key:
1:  decl wait_polls
    jz 3f
    movb $0x01, %ah
    int $0x16
    jz 2f
    xorb %ah, %ah
    int $0x16
    clc
    ret
2:  movl 0x46C, %eax
    subl wait_start, %eax
    cmpl wait_ticks, %eax
    jb 1b
3:  stc
    ret

/* Empties the keyboard buffer. */
flush_keys:
1:  movb $0x01, %ah
    int $0x16
    jz 2f
    xorb %ah, %ah
    int $0x16
    jmp 1b
2:  ret

/* Output: every character to the screen through the video BIOS, and to
   the debug console port when one is configured. Registers kept. */
put_char:
    pushal
    movw %cs:config_debug_port, %dx
    testw %dx, %dx
    jz 1f
    outb %al, %dx
1:  movb $0x0E, %ah
    movw $0x0007, %bx
    int $0x10
    popal
    ret

/* The zero-ended text at CS:SI. */
print_string:
1:  movb %cs:(%si), %al
    testb %al, %al
    jz 2f
    call put_char
    incw %si
    jmp 1b
2:  ret

/* An 8.3 name as stored in FAT (11 bytes at CS:SI), shown as NAME.EXT. */
print_name:
    movw $8, %cx
1:  movb %cs:(%si), %al
    cmpb $' ', %al
    je 2f
    call put_char
2:  incw %si
    loop 1b
    cmpb $' ', %cs:(%si)
    je 4f
    movb $'.', %al
    call put_char
    movw $3, %cx
3:  movb %cs:(%si), %al
    cmpb $' ', %al
    je 4f
    call put_char
    incw %si
    loop 3b
4:  ret

/* AL in decimal. */
print_decimal:
    xorb %ah, %ah
    movb $10, %bl
    xorw %cx, %cx
1:  divb %bl
    pushw %ax                   /* AH: the digit */
    incw %cx
    xorb %ah, %ah
    testb %al, %al
    jnz 1b
2:  popw %ax
    movb %ah, %al
    addb $'0', %al
    call put_char
    loop 2b
    ret

/* AL as two upper-case hexadecimal digits. */
print_hex_byte:
    pushw %ax
    shrb $4, %al
    call 1f
    popw %ax
    andb $0x0F, %al
1:  addb $'0', %al
    cmpb $'9', %al
    jbe 2f
    addb $'A' - '0' - 10, %al
2:  jmp put_char

    .section .rodata
crlf_text:          .asciz "\r\n"
period_text:        .asciz ".\r\n"

    .data
wait_start:         .long 0
wait_polls:         .long 0
wait_ticks:         .long 0
