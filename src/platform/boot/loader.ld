/* The boot loader as a flat image: the boot sector at 7C00h, then the
   configuration block at 7E00h (image offset 200h), then the rest. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x7C00;
    .boot : { KEEP(*(.boot)) }
    . = 0x7E00;
    .config : { KEEP(*(.config)) }
    .text : { *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    loader_end = .;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.bss .bss.* COMMON) }
}
ASSERT(SIZEOF(.boot) == 512, "the boot sector must be one sector")
ASSERT(loader_end <= 0x7C00 + 16 * 512, "the loader must fit its 16 reserved sectors")
