/* A flat .COM image: everything in one segment, loaded at offset 0x100. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
PROVIDE(__data_page = 0x1000);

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
    /* Writable data runs on a 4 KiB page of its own: an emulator that
       caches translated code by page then does not throw the code away at
       every store to a global. In the file it follows the read-only data
       at once, and the start-up moves it up to that page, so the page
       costs no padding. A program short of memory links with
       --defsym=__data_page=16: data and BSS then follow the read-only
       data at once (the last code page still holds none of them when
       read-only data lies between). */
    .data ALIGN(__data_page) : AT(LOADADDR(.rodata) + SIZEOF(.rodata)) {
        *(.data .data.*)
        __data_end = .;
    }
    __data_size = SIZEOF(.data);
    __data_load_end = LOADADDR(.data) + __data_size;
    /* Zeroed by the start-up; not part of the file. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*) }
}
/* The stack the start-up asks for above BSS; the memory a run needs is
   __bss_end + __stack_size bytes from the PSP on. A program that needs
   more links with --defsym=__stack_size=N. */
PROVIDE(__stack_size = 0x1000);
ASSERT(__bss_end + __stack_size <= 0xFFFC, "the program leaves too little room for its stack")
ASSERT(__init_end == __init_start, "VARNO8.COM has static constructors, which nothing runs")
