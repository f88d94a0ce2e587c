/* The boot loader of VARNO8.IMG: boots a PC from a FAT12 floppy image
   written to a floppy, a USB stick (booted as a floppy or as a hard disk)
   or a hard disk, offers a menu of the programs on it, and runs them as
   DOS would, answering the DOS calls the DOS runtime makes and those a
   parent needs to run a child and watch it.

   Memory while a program runs (real mode, everything below 640 KiB):
     0000:0500  FAT buffer (up to 12 sectors)   0000:1E00  sector buffer
     0000:7C00  this loader, resident: its INT 20h/21h/1Bh/23h handlers
                (and 15h when the BIOS wait is hidden); its own stack below
     1000:0000  the optional front, resident (a test bed's stand-in hardware)
     1F00:0000  the first program's environment
     2000:0000  the first program's PSP, the program at 2000:0100, SS:SP
                2000:FFFE; a child's environment, PSP and 64 KiB past the
                block its parent kept (INT 21h AH=4Ah)

   The configuration block at 0000:7E00 (image offset 200h) says which
   program to run, with which command tail, and the test bed's settings:
   a debug console port that gets a copy of the screen, an exit port that
   gets the exit status, and changes to the machine. On the image as built
   every port there is 0, so nothing but the screen, the keyboard and the
   disk is touched. */

#include "boot_layout.h"

#define LOAD_ADDRESS        0x7C00
#define FAT_BUFFER          0x0500
#define FAT_BUFFER_SECTORS  12
#define SECTOR_BUFFER       0x1E00
#define ENV_SEGMENT         0x1F00
#define FRONT_SEGMENT       0x1000
#define PROGRAM_SEGMENT     0x2000
#define LOADER_FAILURE      255     /* exit port value when the loader gives up */
#define RESULT_SIZE         64      /* a result line kept for the end screen, with its 0 */

/* The INT 21h handler's frame: pushal, then DS and ES, addressed from BP. */
#define FRAME_ES    0
#define FRAME_DS    2
#define FRAME_BX    20
#define FRAME_DX    24
#define FRAME_CX    28
#define FRAME_AX    32
#define FRAME_AL    32
#define FRAME_FLAGS 40

    .code16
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
    /* Until the CPU is known to be a 386, only 8086 instructions. FLAGS
       bits 12 to 15 can not be cleared on an 8086 or 80186 and can not be
       set on a 286 in real mode; a 386 keeps what is written. */
    pushfw
    pushfw
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je no_386
    movw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0xF000, %ax
    jz no_386
    popfw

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
    .if config_debug_port - config_magic - BOOT_CFG_DEBUG_PORT
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_exit_port - config_magic - BOOT_CFG_EXIT_PORT
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_options - config_magic - BOOT_CFG_OPTIONS
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_entry - config_magic - BOOT_CFG_ENTRY
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_program - config_magic - BOOT_CFG_PROGRAM
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_front - config_magic - BOOT_CFG_FRONT
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_tail_length - config_magic - BOOT_CFG_TAIL_LENGTH
    .error "the configuration block's layout differs from boot_layout.h"
    .endif
    .if config_tail - config_magic - BOOT_CFG_TAIL
    .error "the configuration block's layout differs from boot_layout.h"
    .endif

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

/* Keys typed before the prompt do not count; a key after it, or
   BOOT_FAULT_WAIT_TICKS ticks, go on. */
wait_after_faults:
    call flush_keys
    movw $faults_wait_text, %si
    call print_string
    movl $BOOT_FAULT_WAIT_TICKS, %eax
    call start_wait
    jmp next_key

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
starting_text:      .asciz "Starting "
crlf_text:          .asciz "\r\n"
ended_text:         .asciz " ended with exit status "
stopped_text:       .asciz " was stopped by Ctrl-C: exit status "
period_text:        .asciz ".\r\n"
restart_text:       .asciz "Press any key to restart.\r\n"
faults_wait_text:   .ascii "The line test found faults. Press a key to start the exerciser\r\n"
                    .asciz "(it starts by itself in 60 seconds).\r\n"
line_test_label:    .asciz "line test: "
exerciser_label:    .asciz "exerciser: "
status_label:       .asciz "exit status "
final_label:        .asciz "The run ended with exit status "
/* The starts of a result line: each a length, then its text; 0 ends. */
result_starts:      .byte 4
                    .ascii "PASS"
                    .byte 4
                    .ascii "FAIL"
                    .byte 8
                    .ascii "verdict:"
                    .byte 0
break_text:         .asciz "^C\r\n"
missing_text:       .asciz " is not on the boot disk.\r\n"
size_text:          .asciz " is empty or too large.\r\n"
damaged_text:       .asciz " is damaged on the boot disk.\r\n"
file_unreadable_text: .asciz " can not be read from the boot disk: BIOS error "
unreadable_text:    .asciz "The boot disk can not be read: BIOS error "
error_code_end_text: .asciz "h.\r\n"
unusable_text:      .asciz "The boot disk has an unknown layout.\r\n"
front_failed_text:  .asciz " did not start: status "
unsupported_text:   .asciz " asked for DOS function "
unsupported_end_text: .asciz "h, which this boot disk does not provide.\r\n"

    .data
/* The environment's variables of the first program: the boot drive's root
   as its PATH. */
env_variables:      .ascii "PATH="
env_path_letter:    .ascii "A:\\"
                    .byte 0, 0
exerciser_name:     .word varno8_name
exerciser_tail:     .word 0
exerciser_tail_length: .word 0
old_int15:          .long 0
wait_start:         .long 0
wait_polls:         .long 0
wait_ticks:         .long 0
memory_top:         .word 0
start_tail:         .word 0
start_tail_length:  .word 0
run_names:          .word 0, 0
run_tails:          .word 0, 0
run_tail_lengths:   .word 0, 0
run_statuses:       .byte 0, 0
run_results:        .space 2 * RESULT_SIZE
line_text:          .space RESULT_SIZE
line_length:        .byte 0
psp_table:          .space 2 * BOOT_EXEC_DEPTH
block_end:          .space 2 * BOOT_EXEC_DEPTH
saved_ss:           .space 2 * BOOT_EXEC_DEPTH
saved_sp:           .space 2 * BOOT_EXEC_DEPTH
name_table:         .space 11 * BOOT_EXEC_DEPTH
exec_name:          .space 11
exec_env:           .word 0
exec_psp:           .word 0
child_return:       .word 0
run_count:          .byte 0
run_next:           .byte 0
menu_entry:         .byte 0
depth:              .byte 0
drive_letter:       .byte 'A'
last_status:        .byte 0
fat_lba:            .word 0
root_lba:           .word 0
root_sectors:       .word 0
data_lba:           .word 0
load_segment:       .word 0
load_limit:         .word 0
load_name:          .word 0
break_sp:           .word 0
break_pending:      .byte 0
pending_valid:      .byte 0
pending_scan:       .byte 0
exit_status:        .byte 0
unsupported_function: .byte 0
