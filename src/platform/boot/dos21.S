/* The loader's interrupt handlers: INT 20h, 1Bh, 23h, the hidden BIOS wait
   (15h) and INT 21h with the DOS functions the programs use, but EXEC
   (exec.S); the break check DOS makes at its console calls. Part of
   loader.S. */

    .text
/* INT 20h: the program ends with exit status 0. */
int20_handler:
    xorb %al, %al
    jmp program_ended

/* INT 1Bh, called by the keyboard BIOS on Ctrl-Break: noted for the next
   DOS call that checks for a break, as DOS does. */
int1b_handler:
    movb $1, %cs:break_pending
    iret

/* INT 23h until the program sets its own: DOS's default, the end of the
   program with exit status 0. */
int23_handler:
    movw $stopped_text, %si
    xorb %al, %al
    jmp program_stopped

/* INT 15h when the BIOS wait is hidden: AH=86h says "not supported" as a
   BIOS without it does (carry set, AH=86h); the rest goes to the BIOS. */
int15_hook:
    cmpb $0x86, %ah
    jne 1f
    pushw %bp
    movw %sp, %bp
    orb $1, 6(%bp)
    popw %bp
    iret
1:  ljmp *%cs:old_int15

/* INT 21h. Runs on the caller's stack; keeps every 32-bit register except
   the results, and the caller's DS and ES. */
int21_handler:
    sti
    cld
    pushal
    pushw %ds
    pushw %es
    movw %sp, %bp
    cmpb $0x40, %ah
    je dos_write
    cmpb $0x0B, %ah
    je dos_input_status
    cmpb $0x07, %ah
    je dos_read_key
    cmpb $0x4C, %ah
    je dos_exit
    cmpb $0x00, %ah
    je dos_exit_zero
    cmpb $0x25, %ah
    je dos_set_vector
    cmpb $0x35, %ah
    je dos_get_vector
    cmpb $0x19, %ah
    je dos_current_drive
    cmpb $0x3D, %ah
    je dos_open
    cmpb $0x4A, %ah
    je dos_resize
    cmpb $0x4B, %ah
    je dos_exec
    cmpb $0x4D, %ah
    je dos_return_code
    jmp dos_unsupported

return_carry_clear:
    andb $0xFE, FRAME_FLAGS(%bp)
    jmp return_from_dos
return_carry_set:
    orb $1, FRAME_FLAGS(%bp)
return_from_dos:
    popw %es
    popw %ds
    popal
    iret

/* AH=40h: write CX bytes at DS:DX to handle BX. Handles 1 and 2 are the
   console; every byte reaches the screen. */
dos_write:
    call check_break
    movw FRAME_BX(%bp), %bx
    decw %bx
    cmpw $1, %bx
    jbe 1f
    movw $6, FRAME_AX(%bp)      /* invalid handle */
    jmp return_carry_set
1:  movw FRAME_CX(%bp), %cx
    movw FRAME_DX(%bp), %si
    jcxz 3f
2:  lodsb
    call put_char
    call note_char
    loop 2b
3:  movw FRAME_CX(%bp), %ax
    movw %ax, FRAME_AX(%bp)
    jmp return_carry_clear

/* The first program's output, a line at a time (AL its next character):
   the last line that starts with PASS, FAIL or "verdict:" is kept as that
   program's result, for the end screen of a run of more than one.
   Registers kept. */
note_char:
    cmpb $0, %cs:depth
    jne 9f
    pushaw
    cmpb $0x0A, %al
    je 2f
    cmpb $0x20, %al
    jb 8f                       /* CR and other controls are no text */
    movzbw %cs:line_length, %bx
    cmpw $RESULT_SIZE - 1, %bx
    jae 8f
    movb %al, %cs:line_text(%bx)
    incb %cs:line_length
    jmp 8f
2:  pushw %ds
    pushw %es
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw $result_starts, %bx
3:  movzbw (%bx), %cx           /* a start's length, then its text */
    jcxz 7f                     /* none fits: not a result */
    leaw 1(%bx), %si
    movw $line_text, %di
    cmpb line_length, %cl
    ja 4f
    repe cmpsb
    je 5f
4:  movzbw (%bx), %cx
    addw %cx, %bx
    incw %bx
    jmp 3b
5:  movzbw run_next, %di        /* the program running is the one before */
    decw %di
    imulw $RESULT_SIZE, %di, %di
    addw $run_results, %di
    movw $line_text, %si
    movzbw line_length, %cx
    rep movsb
    movb $0, (%di)
7:  movb $0, line_length
    popw %es
    popw %ds
8:  popaw
9:  ret

/* AH=0Bh: AL = FFh when a key code waits, else 0. The look that reports a
   key checks it for Ctrl-C too: one typed after the break check is still
   a break, never a key. */
dos_input_status:
    call check_break
    movb $0xFF, %al
    cmpb $0, %cs:pending_valid
    jne 1f
    movb $0x01, %ah
    int $0x16
    jz 2f
    cmpb $0x03, %al
    je ctrl_c_waiting
    movb $0xFF, %al
    jmp 1f
2:  xorb %al, %al
1:  movb %al, FRAME_AL(%bp)
    jmp return_from_dos

/* AH=07h: wait for a key, no echo, no break check. A key without a
   character comes as 0, then its scan code on the next call. */
dos_read_key:
    cmpb $0, %cs:pending_valid
    je 1f
    movb $0, %cs:pending_valid
    movb %cs:pending_scan, %al
    jmp 3f
1:  xorb %ah, %ah
    int $0x16
    testb %al, %al
    jz 2f
    cmpb $0xE0, %al             /* a grey key of an enhanced keyboard */
    jne 3f
    testb %ah, %ah
    jz 3f
    xorb %al, %al
2:  movb %ah, %cs:pending_scan
    movb $1, %cs:pending_valid
3:  movb %al, FRAME_AL(%bp)
    jmp return_from_dos

dos_exit_zero:
    xorb %al, %al
dos_exit:
    jmp program_ended

/* AH=25h: vector AL = DS:DX. The loader's CS is 0, the vector table's. */
dos_set_vector:
    movzbw %al, %bx
    shlw $2, %bx
    cli
    movw %dx, %cs:(%bx)
    movw %ds, %cs:2(%bx)
    jmp return_from_dos

/* AH=35h: ES:BX = vector AL. */
dos_get_vector:
    movzbw %al, %bx
    shlw $2, %bx
    movw %cs:(%bx), %ax
    movw %ax, FRAME_BX(%bp)
    movw %cs:2(%bx), %ax
    movw %ax, FRAME_ES(%bp)
    jmp return_from_dos

/* AH=19h: AL = the boot drive, 0 for A:. */
dos_current_drive:
    movb %cs:boot_drive, %al
    testb $0x80, %al
    jz 1f
    movb $2, %al                /* a hard disk is C: */
1:  movb %al, FRAME_AL(%bp)
    jmp return_from_dos

/* AH=3Dh: programs get no files from this disk: "file not found". */
dos_open:
    movw $2, FRAME_AX(%bp)
    jmp return_carry_set

/* AH=4Ah: the memory block of the running program (ES, its PSP) made BX
   paragraphs long, up to the top of memory. */
dos_resize:
    movzbw %cs:depth, %bx
    shlw $1, %bx
    movw FRAME_ES(%bp), %ax
    cmpw %cs:psp_table(%bx), %ax
    je 1f
    movw $9, FRAME_AX(%bp)      /* not a block of this program's */
    jmp return_carry_set
1:  addw FRAME_BX(%bp), %ax
    jc 2f
    cmpw %cs:memory_top, %ax
    ja 2f
    movw %ax, %cs:block_end(%bx)
    jmp return_carry_clear
2:  movw %cs:memory_top, %ax
    subw FRAME_ES(%bp), %ax
    movw %ax, FRAME_BX(%bp)     /* the most there is */
    movw $8, FRAME_AX(%bp)      /* not enough memory */
    jmp return_carry_set

/* AH=4Dh: AL the last child's exit status, AH how it ended (0 normally,
   1 by Ctrl-C); read once. */
dos_return_code:
    xorw %ax, %ax
    xchgw %ax, %cs:child_return
    movw %ax, FRAME_AX(%bp)
    jmp return_carry_clear

dos_unsupported:
    movb %ah, %cs:unsupported_function
    xorw %bx, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %ss
    movw $LOAD_ADDRESS, %sp
    movw $crlf_text, %si
    call print_string
    movzbw depth, %si
    imulw $11, %si, %si
    addw $name_table, %si
    call print_name
    movw $unsupported_text, %si
    call print_string
    movb unsupported_function, %al
    call print_hex_byte
    movw $unsupported_end_text, %si
    jmp loader_failed

/* Called from AH=40h and 0Bh with the frame at BP: a Ctrl-C waiting in the
   keyboard buffer, or a Ctrl-Break seen since, is a break. DOS then shows
   ^C and raises INT 23h with the registers of the call. Returning with
   IRET or with carry clear runs the call again; RETF with carry set ends
   the program. */
check_break:
    cmpb $0, %cs:break_pending
    jne 2f
    movb $0x01, %ah
    int $0x16
    jz 9f
    cmpb $0x03, %al
    jne 9f
ctrl_c_waiting:
    xorb %ah, %ah
    int $0x16
    jmp break_detected
2:  movb $0, %cs:break_pending
    /* Ctrl-Break: what was typed ahead goes, as in DOS. */
3:  movb $0x01, %ah
    int $0x16
    jz break_detected
    xorb %ah, %ah
    int $0x16
    jmp 3b
9:  ret
break_detected:
    movb $0, %cs:pending_valid
    movw $break_text, %si
    call print_string
    movw %bp, %sp
    popw %es
    popw %ds
    popal
    movw %sp, %cs:break_sp
    int $0x23
    cmpw %cs:break_sp, %sp
    je int21_handler
    pushw %bp
    movw %sp, %bp
    testb $1, 2(%bp)            /* the flags RETF left behind */
    popw %bp
    jnz 1f
    addw $2, %sp
    jmp int21_handler
1:  movw $stopped_text, %si
    xorb %al, %al
    jmp program_stopped

    .section .rodata
/* The starts of a result line: each a length, then its text; 0 ends. */
result_starts:      .byte 4
                    .ascii "PASS"
                    .byte 4
                    .ascii "FAIL"
                    .byte 8
                    .ascii "verdict:"
                    .byte 0
break_text:         .asciz "^C\r\n"
unsupported_text:   .asciz " asked for DOS function "
unsupported_end_text: .asciz "h, which this boot disk does not provide.\r\n"

    .data
old_int15:          .long 0
line_text:          .space RESULT_SIZE
line_length:        .byte 0
drive_letter:       .byte 'A'
break_sp:           .word 0
break_pending:      .byte 0
pending_valid:      .byte 0
pending_scan:       .byte 0
unsupported_function: .byte 0
