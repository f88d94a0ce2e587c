/* Running programs as DOS does: the next one of the run list, its PSP and
   environment, EXEC (INT 21h AH=4Bh) for a parent's child, and the way
   back when a program ends. Part of loader.S. */

    .text
/* Runs the next program of the run list; after the last, the end. */
next_program:
    movb run_next, %bl
    cmpb run_count, %bl
    jae finish
    incb run_next
    xorb %bh, %bh
    shlw $1, %bx
    movw run_names(%bx), %si
    movw run_tails(%bx), %ax
    movw %ax, start_tail
    movw run_tail_lengths(%bx), %ax
    movw %ax, start_tail_length
    movw $name_table, %di
    movw $11, %cx
    rep movsb
    movb $0, depth
    call install_vectors
    movw $starting_text, %si
    call print_string
    movw $name_table, %si
    call print_name
    movw $crlf_text, %si
    call print_string

    movw $name_table, %si
    movw $PROGRAM_SEGMENT + 0x10, %ax
    movw $BOOT_PROGRAM_MAX_BYTES, %cx
    call load_file
    jc load_failed

    movw $ENV_SEGMENT, %ax
    movw %ax, %es
    movw $env_variables, %si
    movw $name_table, %bx
    call build_env
    movw $PROGRAM_SEGMENT, %ax
    movw %ax, psp_table
    movw %ax, %es
    movw memory_top, %ax
    movw %ax, block_end
    movw start_tail, %si
    movw start_tail_length, %cx
    cmpw $BOOT_TAIL_MAX, %cx
    jbe 5f
    movw $BOOT_TAIL_MAX, %cx
5:  movw $ENV_SEGMENT, %dx
    xorw %bx, %bx
    call build_psp
    movw $PROGRAM_SEGMENT, %ax

/* Starts the program whose PSP is at segment AX: CS = DS = ES = SS = the
   PSP, IP = 100h, a zero word at the top of the stack (a RET there reaches
   the INT 20h at PSP:0). */
start_program:
    cli
    movw %ax, %ss
    xorl %esp, %esp
    pushw $0
    movw %ax, %ds
    movw %ax, %es
    sti
    pushw %ax
    pushw $0x100
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    lretw

/* The loader's vectors, before each program it starts. */
install_vectors:
    cli
    movw $int20_handler, 0x20 * 4
    movw %cs, 0x20 * 4 + 2
    movw $int21_handler, 0x21 * 4
    movw %cs, 0x21 * 4 + 2
    movw $int1b_handler, 0x1B * 4
    movw %cs, 0x1B * 4 + 2
    movw $int23_handler, 0x23 * 4
    movw %cs, 0x23 * 4 + 2
    sti
    ret

/* The PSP at ES:0, as DOS builds it for a .COM program: the command tail of
   CX bytes (at most 126) at DS:SI, the environment at segment DX, the
   parent's PSP BX (0: none). */
build_psp:
    pushw %cx
    pushw %si
    xorw %di, %di
    movw $128, %cx
    xorw %ax, %ax
    rep stosw
    movw $0x20CD, %es:0x00      /* INT 20h */
    movw %cs:memory_top, %ax
    movw %ax, %es:0x02          /* the segment just past the program's memory */
    movw $int20_handler, %es:0x0A
    movw %cs, %es:0x0C
    movl %cs:0x23 * 4, %eax
    movl %eax, %es:0x0E
    movl %cs:0x24 * 4, %eax
    movl %eax, %es:0x12
    movw %bx, %es:0x16
    movw %dx, %es:0x2C
    movw $0x21CD, %es:0x50      /* INT 21h, RETF */
    movb $0xCB, %es:0x52
    movb $' ', %al
    movw $0x5D, %di
    movw $11, %cx
    rep stosb
    movw $0x6D, %di
    movw $11, %cx
    rep stosb
    popw %si
    popw %cx
    movb %cl, %es:0x80
    movw $0x81, %di
    rep movsb
    movb $0x0D, %es:(%di)
    ret

/* The environment at ES:0: the variables at DS:SI (NUL-ended strings up to
   an empty one; at most BOOT_ENV_VARIABLES_MAX bytes), then the word 1 and
   the program's path, the boot drive's root and the 8.3 name at CS:BX.
   Carry set when the variables do not end in time; DI: the bytes written. */
build_env:
    xorw %di, %di
    movw $BOOT_ENV_VARIABLES_MAX, %cx
    cmpb $0, (%si)
    je 2f
1:  lodsb
    stosb
    testb %al, %al
    jnz 3f
    cmpb $0, (%si)
    je 2f
3:  loop 1b
    stc
    ret
2:  xorb %al, %al
    stosb
    cmpw $1, %di
    je 2b                       /* none: two NULs all the same */
    movw $1, %ax
    stosw
    movb %cs:drive_letter, %al
    stosb
    movw $0x5C3A, %ax           /* ":\\" */
    stosw
    movw %bx, %si
    movw $8, %cx
4:  movb %cs:(%si), %al
    incw %si
    cmpb $' ', %al
    je 5f
    stosb
5:  loop 4b
    cmpb $' ', %cs:(%si)
    je 7f
    movb $'.', %al
    stosb
    movw $3, %cx
6:  movb %cs:(%si), %al
    incw %si
    cmpb $' ', %al
    je 7f
    stosb
    loop 6b
7:  xorb %al, %al
    stosb
    clc
    ret

/* AH=4Bh AL=00h: load and run the .COM program whose path is at DS:DX (on
   this disk: its root folder, any drive letter) with the parameter block
   at ES:BX: the environment's segment (0: a copy of the caller's) and the
   command tail's address. The child gets the memory past the caller's
   block: its environment, then its PSP and 64 KiB. Returns when the child
   has ended, carry clear; carry set and AX the DOS error when it could
   not start. */
dos_exec:
    movw $1, %cx                /* invalid function */
    testb %al, %al
    jnz 9f
    movw $8, %cx                /* not enough memory */
    movzbw %cs:depth, %bx
    cmpw $BOOT_EXEC_DEPTH - 1, %bx
    jae 9f
    shlw $1, %bx
    movw %cs:block_end(%bx), %ax
    movw %ax, %cs:exec_env
    addw $BOOT_ENV_MAX_BYTES / 16 + 0x1000, %ax
    jc 9f
    cmpw %cs:memory_top, %ax
    ja 9f
    /* The name: an optional drive, an optional backslash, then 8.3. */
    movw $2, %cx                /* file not found */
    movw %dx, %si
    cmpb $':', 1(%si)
    jne 1f
    addw $2, %si
1:  cmpb $0x5C, (%si)           /* a backslash */
    jne 2f
    incw %si
2:  movw $exec_name, %di
    pushw %es
    pushw %cs
    popw %es
    call path_to_name
    popw %es
    jc 9f
    movzbw %cs:depth, %bx
    shlw $1, %bx
    /* The environment: the one given, or the caller's. */
    movw FRAME_BX(%bp), %si
    movw %es:(%si), %ax
    testw %ax, %ax
    jnz 3f
    movw %cs:psp_table(%bx), %es
    movw %es:0x2C, %ax
3:  movw %ax, %ds
    movw %cs:exec_env, %es
    xorw %si, %si
    pushw %bx
    movw $exec_name, %bx
    call build_env
    popw %bx
    movw $10, %cx               /* bad environment */
    jc 9f
    addw $15, %di
    shrw $4, %di
    addw %cs:exec_env, %di
    movw %di, %cs:exec_psp
    /* The program, at the PSP + 100h. */
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw $exec_name, %si
    movw exec_psp, %ax
    addw $0x10, %ax
    movw $BOOT_PROGRAM_MAX_BYTES, %cx
    call load_file
    jnc 8f
    movw $2, %cx
    cmpw $missing_text, %si
    je 9f
    movw $0x1F, %cx             /* general failure: the disk */
    cmpw $file_unreadable_text, %si
    je 9f
    movw $11, %cx               /* bad format: empty, too large, damaged */
    jmp 9f
8:
    /* Its PSP, with the caller's command tail. */
    movzbw depth, %bx
    shlw $1, %bx
    movw FRAME_BX(%bp), %si
    movw FRAME_ES(%bp), %ds
    lds 2(%si), %si
    movzbw (%si), %cx
    incw %si
    cmpw $126, %cx
    jbe 4f
    movw $126, %cx
4:  movw %cs:exec_psp, %es
    movw %cs:exec_env, %dx
    movw %cs:psp_table(%bx), %bx
    call build_psp
    xorw %ax, %ax
    movw %ax, %ds
    /* Now it is the running program. */
    incb depth
    movzbw depth, %bx
    movw %bx, %di
    imulw $11, %di, %di
    addw $name_table, %di
    movw %ax, %es
    movw $exec_name, %si
    movw $11, %cx
    rep movsb
    shlw $1, %bx
    movw exec_psp, %ax
    movw %ax, psp_table(%bx)
    movw memory_top, %cx
    movw %cx, block_end(%bx)
    movw %ss, saved_ss(%bx)
    movw %bp, saved_sp(%bx)
    jmp start_program
9:  movw %cx, FRAME_AX(%bp)
    jmp return_carry_set

/* The 8.3 name at DS:SI (NUL-ended) into its 11-byte FAT form at ES:DI,
   upper case. Carry set for anything else, a folder among it. */
path_to_name:
    pushw %di
    movw $11, %cx
    movb $' ', %al
    rep stosb
    popw %di
    movw %di, %bx               /* where the extension goes: BX + 8 */
    movw $8, %cx
1:  lodsb
    testb %al, %al
    jz 5f
    cmpb $'.', %al
    je 3f
    call name_character
    jc 6f
    jcxz 6f
    stosb
    decw %cx
    jmp 1b
3:  cmpw %bx, %di
    je 6f                       /* no name before the dot */
    leaw 8(%bx), %di
    movw $3, %cx
4:  lodsb
    testb %al, %al
    jz 5f
    call name_character
    jc 6f
    jcxz 6f
    stosb
    decw %cx
    jmp 4b
5:  cmpw %bx, %di
    je 6f
    clc
    ret
6:  stc
    ret

/* AL upper case when a letter; carry set for what no 8.3 name holds. */
name_character:
    cmpb $'a', %al
    jb 1f
    cmpb $'z', %al
    ja 1f
    subb $'a' - 'A', %al
1:  cmpb $' ', %al
    jbe 2f
    cmpb $0x5C, %al
    je 2f
    cmpb $'/', %al
    je 2f
    cmpb $':', %al
    je 2f
    cmpb $'*', %al
    je 2f
    cmpb $'?', %al
    je 2f
    clc
    ret
2:  stc
    ret

/* The program has ended with exit status AL; SI is the text for it. A
   child goes back to its parent; the first program shows how it ended,
   and the next one of the run list starts. */
program_ended:
    movw $ended_text, %si
    xorb %ah, %ah               /* a normal end */
    jmp 1f
program_stopped:
    movb $1, %ah                /* ended by Ctrl-C */
1:  cmpb $0, %cs:depth
    jne child_ended
    xorw %bx, %bx
    cli
    movw %bx, %ss
    movw $LOAD_ADDRESS, %sp
    sti
    movw %bx, %ds
    movw %bx, %es
    cld
    movb %al, last_status
    cmpb $0, exit_status        /* the exit port gets the first failure */
    jne 2f
    movb %al, exit_status
2:  pushw %si
    movw $crlf_text, %si
    call print_string
    movw $name_table, %si
    call print_name
    popw %si
    call print_string
    movb last_status, %al
    call print_decimal
    movw $period_text, %si
    call print_string
    movzbw run_next, %bx
    decw %bx
    movb last_status, %al
    movb %al, run_statuses(%bx)
    movb $0, line_length
    /* The line test of entry 1 found faults: they stay on the screen until
       a key (or the time-out, on a PC with no keyboard), then the exerciser. */
    testb %al, %al
    jz 1f
    testw %bx, %bx
    jnz 1f
    movb run_count, %al
    cmpb $2, %al
    jb 1f
    call wait_after_faults
1:  jmp next_program

/* A child has ended with AL, AH its kind of end: back to the parent's
   EXEC call on the parent's stack, the child's Ctrl-C and critical error
   vectors as they were before it. */
child_ended:
    movw %ax, %cs:child_return
    movzbw %cs:depth, %bx
    shlw $1, %bx
    movw %cs:psp_table(%bx), %es
    xorw %ax, %ax
    movw %ax, %ds
    cli
    movl %es:0x0E, %eax
    movl %eax, 0x23 * 4
    movl %es:0x12, %eax
    movl %eax, 0x24 * 4
    movw saved_ss(%bx), %ss
    movw saved_sp(%bx), %sp
    decb depth
    sti
    movw %sp, %bp
    jmp return_carry_clear

    .section .rodata
starting_text:      .asciz "Starting "
ended_text:         .asciz " ended with exit status "
stopped_text:       .asciz " was stopped by Ctrl-C: exit status "

    .data
/* The environment's variables of the first program: the boot drive's root
   as its PATH. */
env_variables:      .ascii "PATH="
env_path_letter:    .ascii "A:\\"
                    .byte 0, 0
memory_top:         .word 0
start_tail:         .word 0
start_tail_length:  .word 0
psp_table:          .space 2 * BOOT_EXEC_DEPTH
block_end:          .space 2 * BOOT_EXEC_DEPTH
saved_ss:           .space 2 * BOOT_EXEC_DEPTH
saved_sp:           .space 2 * BOOT_EXEC_DEPTH
name_table:         .space 11 * BOOT_EXEC_DEPTH
exec_name:          .space 11
exec_env:           .word 0
exec_psp:           .word 0
child_return:       .word 0
depth:              .byte 0
last_status:        .byte 0
