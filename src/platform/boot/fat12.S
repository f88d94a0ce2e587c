/* The FAT12 file system: a file of the root folder found and loaded, and
   what the loader says when the disk or a file fails it. Part of
   loader.S. */

    .text
/* Loads the file whose 8.3 name (11 bytes, FAT style) is at SI to AX:0000,
   if it holds 1 to CX bytes. Carry clear on success; otherwise carry set
   and SI at the text that says what went wrong. */
load_file:
    movw %si, load_name
    movw %ax, load_segment
    movw %cx, load_limit
    call find_file
    jnc 4f
    ret

/* Finds the file whose 8.3 name is at SI in the root folder: carry clear
   and DI at its entry in the sector buffer, or carry set and SI at the
   text that says what went wrong. */
find_file:
    movw root_lba, %ax
    movw root_sectors, %cx
1:  movw $SECTOR_BUFFER, %bx
    call read_sector
    jc 9f
    movw $SECTOR_BUFFER, %di
2:  cmpb $0, (%di)              /* the end of the directory */
    je 8f
    cmpb $0xE5, (%di)           /* a deleted entry */
    je 3f
    testb $0x18, 11(%di)        /* a volume label or a folder */
    jnz 3f
    pushw %si
    pushw %di
    pushw %cx
    movw $11, %cx
    repe cmpsb
    popw %cx
    popw %di
    popw %si
    je 11f
3:  addw $32, %di
    cmpw $SECTOR_BUFFER + 512, %di
    jb 2b
    incw %ax
    loop 1b
8:  movw $missing_text, %si
    stc
    ret
9:  movw $file_unreadable_text, %si
    stc
11: ret
4:  /* Found: its size, then its clusters, a sector at a time. */
    movl 28(%di), %edx
    testl %edx, %edx
    jz 7f
    movzwl load_limit, %eax
    cmpl %eax, %edx
    ja 7f
    movw 26(%di), %ax           /* first cluster */
5:  cmpw $2, %ax
    jb 6f
    cmpw $0xFF0, %ax
    jae 6f
    pushw %ax
    subw $2, %ax
    movzbw bpb_sectors_per_cluster, %cx
    pushw %dx
    mulw %cx
    popw %dx
    addw data_lba, %ax
    xorw %bx, %bx
10: pushw %es
    pushw load_segment
    popw %es
    call read_sector
    popw %es
    jc 13f
    addw $0x20, load_segment    /* 512 bytes further */
    incw %ax
    subl $512, %edx
    jbe 12f
    loop 10b
    popw %ax
    call next_cluster
    jmp 5b
13: popw %ax
    jmp 9b
12: popw %ax
    clc
    ret
6:  movw $damaged_text, %si
    stc
    ret
7:  movw $size_text, %si
    stc
    ret

/* AX = the FAT12 entry of cluster AX. */
next_cluster:
    movw %ax, %bx
    shrw $1, %bx
    addw %ax, %bx               /* 1.5 bytes an entry */
    movw FAT_BUFFER(%bx), %bx
    testb $1, %al
    jz 1f
    shrw $4, %bx
1:  andw $0x0FFF, %bx
    movw %bx, %ax
    ret

disk_unusable:
    movw $unusable_text, %si
    jmp loader_failed
disk_unreadable:
    movw $unreadable_text, %si
    jmp 1f
load_failed:
    /* SI: what went wrong with the file being loaded. */
    pushw %si
    movw load_name, %si
    call print_name
    popw %si
    cmpw $file_unreadable_text, %si
    jne loader_failed
1:  call print_string
    movb disk_error, %al
    call print_hex_byte
    movw $error_code_end_text, %si
    jmp loader_failed
front_failed:
    pushw %ax
    movw $config_front, %si
    call print_name
    movw $front_failed_text, %si
    call print_string
    popw %ax
    call print_decimal
    movw $period_text, %si
loader_failed:
    call print_string
    movb $LOADER_FAILURE, exit_status
    jmp finish

    .section .rodata
missing_text:       .asciz " is not on the boot disk.\r\n"
size_text:          .asciz " is empty or too large.\r\n"
damaged_text:       .asciz " is damaged on the boot disk.\r\n"
file_unreadable_text: .asciz " can not be read from the boot disk: BIOS error "
unreadable_text:    .asciz "The boot disk can not be read: BIOS error "
error_code_end_text: .asciz "h.\r\n"
unusable_text:      .asciz "The boot disk has an unknown layout.\r\n"
front_failed_text:  .asciz " did not start: status "

    .data
fat_lba:            .word 0
root_lba:           .word 0
root_sectors:       .word 0
data_lba:           .word 0
load_segment:       .word 0
load_limit:         .word 0
load_name:          .word 0
