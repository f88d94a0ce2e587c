/* The loader's second stage: the disk's geometry, the screen, the timer,
   the loader's vectors, the FAT's place and the FAT itself, the optional
   front, the memory; then what runs. Part of loader.S. */

    .text
    .text
stage2:
    /* Reads by sector number where the BIOS has the INT 13h extensions:
       no geometry to get wrong. */
    testb $BOOT_OPTION_NO_DISK_PACKETS, config_options
    jnz 1f
    movb $0x41, %ah
    movw $0x55AA, %bx
    movb boot_drive, %dl
    int $0x13
    jc 1f
    cmpw $0xAA55, %bx
    jne 1f
    andb $1, %cl                /* the packet functions, 42h among them */
    movb %cl, disk_packets
1:  /* A hard disk (a USB stick shown as one, an IDE disk) has the BIOS's
       geometry, not the floppy's in the parameter block; a floppy drive's
       AH=08h gives the drive's largest format, so there the block holds. */
    testb $0x80, boot_drive
    jz 2f
    movb $0x08, %ah
    movb boot_drive, %dl
    xorw %di, %di
    int $0x13
    jc 2f
    andw $0x3F, %cx
    jz 2f
    movw %cx, bpb_sectors_per_track
    movzbw %dh, %ax
    incw %ax
    movw %ax, bpb_heads
2:  xorw %ax, %ax
    movw %ax, %es


    movw $0x0003, %ax           /* 80 x 25 text, a clear screen */
    int $0x10

    testb $BOOT_OPTION_PIT_MODE3, config_options
    jz 1f
    cli
    movb $0x36, %al             /* channel 0, low then high byte, mode 3 */
    outb %al, $0x43
    xorb %al, %al               /* reload 0: 65536, the BIOS's tick rate */
    outb %al, $0x40
    outb %al, $0x40
    sti
1:
    call install_vectors
    cli
    testb $BOOT_OPTION_NO_BIOS_WAIT, config_options
    jz 2f
    movl 0x15 * 4, %eax
    movl %eax, old_int15
    movw $int15_hook, 0x15 * 4
    movw %cs, 0x15 * 4 + 2
2:  sti

    movb $'A', %al
    testb $0x80, boot_drive
    jz 3f
    movb $'C', %al
3:  movb %al, drive_letter
    movb %al, env_path_letter

    /* Where the FAT, the root directory and the data begin. */
    movw bpb_reserved_sectors, %ax
    movw %ax, fat_lba
    movw bpb_sectors_per_fat, %cx
    testw %cx, %cx
    jz disk_unusable
    cmpw $FAT_BUFFER_SECTORS, %cx
    ja disk_unusable
    cmpw $512, bpb_bytes_per_sector
    jne disk_unusable
    movzbw bpb_fat_count, %ax
    mulw %cx
    addw fat_lba, %ax
    movw %ax, root_lba
    movw bpb_root_entries, %ax
    addw $15, %ax
    shrw $4, %ax                /* 16 entries a sector */
    movw %ax, root_sectors
    addw root_lba, %ax
    movw %ax, data_lba

    movw fat_lba, %ax
    movw $FAT_BUFFER, %bx
3:  call read_sector
    jc disk_unreadable
    addw $512, %bx
    incw %ax
    loop 3b

    cmpb $' ', config_front
    je 4f
    movw $config_front, %si
    movw $FRONT_SEGMENT, %ax
    movw $BOOT_FRONT_MAX_BYTES, %cx
    call load_file
    jc load_failed
    lcall $FRONT_SEGMENT, $0
    xorw %bx, %bx
    movw %bx, %ds
    movw %bx, %es
    cld
    testw %ax, %ax
    jnz front_failed
    /* After the front, which may keep memory at the top for itself and
       lower the BIOS's size, as a resident program does. */
4:  int $0x12                   /* KiB of conventional memory */
    shlw $6, %ax
    movw %ax, memory_top
    call choose_programs
    jmp next_program
