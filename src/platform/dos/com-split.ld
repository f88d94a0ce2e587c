/* A .COM image whose data has a segment of its own (the small model): the
   code at offset 0x100 of the PSP's segment, as in com.ld, and after it,
   from the next paragraph on in the file, read-only data and data, linked
   from offset 0x10 of a segment of their own (no object at address 0).
   The data segment is the PSP's + __data_paragraph: there the file's data
   lies at its addresses as loaded, so the start-up only zeroes BSS above
   it and puts its stack above BSS, up to 64 KiB from the data segment on.
   DS = ES = SS = the data segment; CS = the PSP's. A program links with it
   by varno8_dos_com(... SPLIT_DATA), which also compiles the runtime with
   VARNO8_DOS_SPLIT_DATA. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_end = .;
    __data_offset = __code_end - 0x10;
    __data_paragraph = __data_offset / 16;
    .rodata 0x10 : AT(__code_end) {
        *(.rodata .rodata.*)
        /* Nothing runs static constructors: there must be none. */
        __init_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        __init_end = .;
    }
    .data : AT(LOADADDR(.rodata) + SIZEOF(.rodata)) {
        *(.data .data.*)
        __data_end = .;
    }
    /* The data is in place as loaded: nothing for the start-up to move. */
    __data_size = 0;
    __data_load_end = __data_end;
    /* Zeroed by the start-up; not part of the file. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*) }
}
/* The stack the start-up asks for above BSS, in the data segment; the
   memory a run needs is __data_offset + __bss_end + __stack_size bytes
   from the PSP on. */
PROVIDE(__stack_size = 0x1000);
ASSERT(__bss_end + __stack_size <= 0xFFFC, "the program leaves too little room for its stack")
ASSERT(__code_end <= 0x10000, "the program's code does not fit in its segment")
ASSERT(__init_end == __init_start, "the program has static constructors, which nothing runs")
