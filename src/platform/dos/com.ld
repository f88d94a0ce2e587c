/* A flat .COM image: everything in one segment, loaded at offset 0x100. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        /* Nothing runs static constructors: there must be none. */
        __init_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        __init_end = .;
    }
    /* Writable data on a 4 KiB page of its own: an emulator that caches
       translated code by page then does not throw the code away at every
       store to a global. Costs a few hundred bytes of padding. */
    . = ALIGN(0x1000);
    .data : { *(.data .data.*) }
    /* Zeroed by the start-up; not part of the file. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*) }
}
ASSERT(__bss_end <= 0xF000, "VARNO8.COM leaves too little room for its stack")
ASSERT(__init_end == __init_start, "VARNO8.COM has static constructors, which nothing runs")
