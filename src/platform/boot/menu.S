/* What runs: the run list, from the configuration or the menu; the prompt
   after the line test's faults; the end screen and the restart. Part of
   loader.S. */

    .text
/* Decides what runs, in order, into the run list: the configured program
   alone, or what the menu's entry (chosen by the configuration or by a
   key) names. Entries whose programs are not on the disk are left out. */
choose_programs:
    movb config_entry, %al
    cmpb $BOOT_ENTRY_PROGRAM, %al
    jne 1f
    movw $config_program, %si
    movw $config_tail, %bx
    movzbw config_tail_length, %cx
    jmp add_to_run
1:  movb %al, menu_entry
    movw $check_name, %si
    call find_file
    jc 2f
    movw $check_name, exerciser_name
    movw $check_tail, exerciser_tail
    movw $check_tail_end - check_tail, exerciser_tail_length
2:  movw $diag_name, %si
    call find_file
    jnc 3f
    movb $3, menu_entry         /* no line test: the exerciser, no menu */
3:  cmpb $0, menu_entry
    jne 4f
    call ask_menu
4:  cmpb $3, menu_entry
    je 5f
    movw $diag_name, %si
    xorw %cx, %cx
    call add_to_run
    cmpb $2, menu_entry
    je 6f
5:  movw exerciser_name, %si
    movw exerciser_tail, %bx
    movw exerciser_tail_length, %cx
    jmp add_to_run
6:  ret

/* Adds the program named at SI (11 bytes, FAT style) with the command tail
   of CX bytes at BX to the run list. */
add_to_run:
    movzbw run_count, %di
    shlw $1, %di
    movw %si, run_names(%di)
    movw %bx, run_tails(%di)
    movw %cx, run_tail_lengths(%di)
    incb run_count
    ret

/* The menu: a key 1, 2 or 3 chooses; Enter or no key for BOOT_MENU_TICKS
   ticks takes the default, the line test then the exerciser. */
ask_menu:
    movw $menu_text, %si
    call print_string
    movl $BOOT_MENU_TICKS, %eax
    call start_wait
1:  call next_key
    jc 3f
    cmpb $0x0D, %al
    je 3f
    subb $'1', %al
    cmpb $2, %al
    ja 1b
    incb %al
    movb %al, menu_entry
    jmp 4f
3:  movb $1, menu_entry
4:  movb menu_entry, %al
    addb $'0', %al
    call put_char
    movw $crlf_text, %si
    jmp print_string

/* Keys typed before the prompt do not count; a key after it, or
   BOOT_FAULT_WAIT_TICKS ticks, go on. */
wait_after_faults:
    call flush_keys
    movw $faults_wait_text, %si
    call print_string
    movl $BOOT_FAULT_WAIT_TICKS, %eax
    call start_wait
    jmp next_key

/* The end of every run: the prompt, the exit port, a key, a restart.
   Keys typed before the prompt do not count; any key after it does. */
finish:
    call flush_keys
    /* More than one program: each one's result again, the line test's
       first, and the exit status that goes on (the first failure's). */
    cmpb $2, run_count
    jb 2f
    movw $crlf_text, %si
    call print_string
    xorw %bx, %bx
1:  pushw %bx
    movw $line_test_label, %si
    testw %bx, %bx
    jz 5f
    movw $exerciser_label, %si
5:  call print_string
    movw %bx, %si
    imulw $RESULT_SIZE, %si, %si
    addw $run_results, %si
    cmpb $0, (%si)
    je 6f
    call print_string
    jmp 7f
6:  movw $status_label, %si
    call print_string
    movb run_statuses(%bx), %al
    call print_decimal
7:  movw $crlf_text, %si
    call print_string
    popw %bx
    incw %bx
    cmpb run_count, %bl
    jb 1b
    movw $final_label, %si
    call print_string
    movb exit_status, %al
    call print_decimal
    movw $period_text, %si
    call print_string
2:  movw $restart_text, %si
    call print_string
    movw config_exit_port, %dx
    testw %dx, %dx
    jz 3f
    movb exit_status, %al
    outb %al, %dx
3:  xorb %ah, %ah
    int $0x16
    movw $0x1234, 0x472         /* a warm start */
    movw $0xFFFF, %cx
4:  inb $0x64, %al              /* the keyboard controller's reset line */
    testb $0x02, %al
    loopnz 4b
    movb $0xFE, %al
    outb %al, $0x64
    ljmp $0xFFFF, $0x0000

    .section .rodata
diag_name:          .ascii "V8DIAG  COM"
check_name:         .ascii "V8CHECK COM"
varno8_name:        .ascii "VARNO8  COM"
check_tail:         .ascii " /RUN"
check_tail_end:
menu_text:          .ascii "VARNO8 boot disk\r\n"
                    .ascii "  1  the line test, then the exerciser\r\n"
                    .ascii "  2  the line test only\r\n"
                    .ascii "  3  the exerciser only\r\n"
                    .asciz "Press 1, 2 or 3 (without a key, 1 starts in 5 seconds): "
restart_text:       .asciz "Press any key to restart.\r\n"
faults_wait_text:   .ascii "The line test found faults. Press a key to start the exerciser\r\n"
                    .asciz "(it starts by itself in 60 seconds).\r\n"
line_test_label:    .asciz "line test: "
exerciser_label:    .asciz "exerciser: "
status_label:       .asciz "exit status "
final_label:        .asciz "The run ended with exit status "

    .data
exerciser_name:     .word varno8_name
exerciser_tail:     .word 0
exerciser_tail_length: .word 0
run_names:          .word 0, 0
run_tails:          .word 0, 0
run_tail_lengths:   .word 0, 0
run_statuses:       .byte 0, 0
run_results:        .space 2 * RESULT_SIZE
run_count:          .byte 0
run_next:           .byte 0
menu_entry:         .byte 0
exit_status:        .byte 0
