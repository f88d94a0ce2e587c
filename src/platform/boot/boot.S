/* The boot sector, and the configuration block after it: the first sector
   reads the rest of the loader from the reserved sectors once the CPU is
   known to be a 386. Part of loader.S. */
#include "platform/dos/cpu386.inc"

    .section .boot, "ax"
    .globl _start
_start:
    jmp boot_code
    nop
/* The BIOS parameter block, written by varno8-bootimg: the disk's geometry
   and its FAT layout. */
bpb_oem:                    .space 8
bpb_bytes_per_sector:       .word 0
bpb_sectors_per_cluster:    .byte 0
bpb_reserved_sectors:       .word 0
bpb_fat_count:              .byte 0
bpb_root_entries:           .word 0
bpb_total_sectors:          .word 0
bpb_media:                  .byte 0
bpb_sectors_per_fat:        .word 0
bpb_sectors_per_track:      .word 0
bpb_heads:                  .word 0
    .org 62

boot_code:
    cli
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $LOAD_ADDRESS, %sp
    sti
    cld
    ljmp $0, $boot_main
boot_main:
    movb %dl, boot_drive
    /* Until the CPU is known to be a 386, only 8086 instructions. */
    check_386 no_386

    /* The rest of the loader fills the reserved sectors after this one:
       sectors 2 to 16 of the first track, on a floppy's geometry and on any
       hard disk's the BIOS may give (16 sectors a track or more). */
    movw bpb_reserved_sectors, %cx
    decw %cx
    jz boot_damaged
    cmpw $BOOT_LOADER_MAX_SECTORS - 1, %cx
    ja boot_damaged
    movw $1, %ax
    movw $LOAD_ADDRESS + 512, %bx
3:  call read_sector
    jc boot_unreadable
    addw $512, %bx
    incw %ax
    loop 3b
    cmpl $0x4E524156, config_magic      /* "VARN" */
    jne boot_damaged
    jmp stage2

/* Screen only: the configuration, and so any port it names, may not be
   there yet. */
no_386:
    sti
    movw $no_386_text, %si
    call boot_print
4:  hlt
    jmp 4b
boot_damaged:
    movw $boot_damaged_text, %si
    jmp 5f
boot_unreadable:
    movw $boot_unreadable_text, %si
    call boot_print
    movb disk_error, %al
    movb $4, %cl
    shrb %cl, %al
    call boot_hex_digit
    movb disk_error, %al
    call boot_hex_digit
    movw $boot_retry_text, %si
5:  call boot_print
    xorb %ah, %ah
    int $0x16
    int $0x19

/* The low four bits of AL as a hexadecimal digit, on the screen. */
boot_hex_digit:
    andb $0x0F, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe boot_put
    addb $'A' - '0' - 10, %al
boot_put:
    movb $0x0E, %ah
    movw $0x0007, %bx
    int $0x10
    ret

/* The zero-ended text at SI, on the screen; 8086 instructions only. */
boot_print:
    lodsb
    testb %al, %al
    jz 6f
    call boot_put
    jmp boot_print
6:  ret

/* Reads the sector at LBA AX to ES:BX, three tries with a drive reset
   between them (real floppy drives need them): by sector number where the
   BIOS can, else by cylinder, head and sector. Carry set when all failed,
   the BIOS's last error code in disk_error; every register kept. */
read_sector:
    pushal
    movw $3, %di
7:  pushw %ax
    cmpb $0, disk_packets
    je 8f
    movw %ax, packet_lba
    movw %bx, packet_offset
    movw %es, packet_segment
    movw $disk_packet, %si
    movb $0x42, %ah
    jmp 9f
8:  xorw %dx, %dx
    divw bpb_sectors_per_track
    movb %dl, %cl
    incb %cl                    /* sector, from 1 */
    xorw %dx, %dx
    divw bpb_heads              /* AX cylinder, DX head */
    movb %dl, %dh
    movb %al, %ch
    shlb $6, %ah
    orb %ah, %cl                /* cylinder bits 8 and 9 */
    movw $0x0201, %ax
9:  movb boot_drive, %dl
    int $0x13
    movb %ah, disk_error
    popw %ax
    jnc 10f
    /* A BIOS whose extensions fail a read gets the old call from now on. */
    movb $0, disk_packets
    pushw %ax
    xorb %ah, %ah
    movb boot_drive, %dl
    int $0x13
    popw %ax
    decw %di
    jnz 7b
    stc
10: popal
    ret

/* The INT 13h AH=42h packet: one sector. */
disk_packet:        .byte 16, 0
                    .word 1
packet_offset:      .word 0
packet_segment:     .word 0
packet_lba:         .long 0, 0
boot_drive:         .byte 0
disk_packets:       .byte 0
disk_error:         .byte 0
no_386_text:        .asciz "VARNO8 needs a 386 or later CPU.\r\n"
boot_unreadable_text: .asciz "Boot disk read error "
boot_retry_text:    .ascii "h."
boot_damaged_text:  .asciz "\r\nPress any key to try again.\r\n"

/* Where a partitioned disk's table would be: zeros, no partition, so a
   BIOS that looks there sees the floppy it is, not a hard disk with
   partitions made of text. */
    .org 446
    .fill 64, 1, 0
    .byte 0x55, 0xAA

/* The configuration block; varno8-bootimg reads and writes it at image
   offset 200h, by this layout. */
    .section .config, "a"
config_magic:           .ascii "VARNO8BT"
config_version:         .word BOOT_CONFIG_VERSION
config_debug_port:      .word 0         /* gets every byte the screen gets */
config_exit_port:       .word 0         /* gets the exit status at the end */
config_options:         .byte 0
config_entry:           .byte 0         /* the menu; 1 to 3 an entry of it; FFh config_program */
config_program:         .ascii "VARNO8  COM"
config_front:           .ascii "           "  /* blank: none */
config_tail_length:     .byte 0
config_tail:            .space BOOT_TAIL_MAX
                        .space BOOT_CONFIG_SIZE - (. - config_magic)
    // Each field of the block where boot_layout.h says it is.
    .macro at_layout_offset field, offset
    .if \field - config_magic - \offset
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .endm
    at_layout_offset config_debug_port, BOOT_CFG_DEBUG_PORT
    at_layout_offset config_exit_port, BOOT_CFG_EXIT_PORT
    at_layout_offset config_options, BOOT_CFG_OPTIONS
    at_layout_offset config_entry, BOOT_CFG_ENTRY
    at_layout_offset config_program, BOOT_CFG_PROGRAM
    at_layout_offset config_front, BOOT_CFG_FRONT
    at_layout_offset config_tail_length, BOOT_CFG_TAIL_LENGTH
    at_layout_offset config_tail, BOOT_CFG_TAIL
