/* The boot floppy's numbers that the loader (loader.S, through the C
   preprocessor) and varno8-bootimg (boot_image.h) must agree on. Macros
   only, so the assembler can read them too. */
#ifndef VARNO8_PLATFORM_BOOT_BOOT_LAYOUT_H
#define VARNO8_PLATFORM_BOOT_BOOT_LAYOUT_H

#define BOOT_LOADER_MAX_SECTORS 16          /* the reserved sectors the loader may fill */
#define BOOT_CONFIG_OFFSET      0x200       /* the configuration block, in the image */
#define BOOT_CONFIG_SIZE        128
#define BOOT_CONFIG_VERSION     2
#define BOOT_EXEC_DEPTH         4           /* programs running at once: the first and its children */
#define BOOT_ENV_VARIABLES_MAX  1024        /* an environment's strings, copied for a child */
#define BOOT_ENV_MAX_BYTES      1104        /* with the word count and a path, in paragraphs' room */
#define BOOT_MENU_TICKS         91          /* 5 seconds of 18.2 BIOS ticks */
#define BOOT_MENU_MAX_POLLS     0x10000000  /* the same wait's bound when the ticks stand still */
#define BOOT_FAULT_WAIT_TICKS   1092        /* 60 seconds: the wait after a line test that found faults */
#define BOOT_TAIL_MAX           64
#define BOOT_PROGRAM_MAX_BYTES  0xFE00      /* loaded at 0100h, ends below FF00h */
#define BOOT_FRONT_MAX_BYTES    0x8000

/* Offsets in the configuration block. */
#define BOOT_CFG_VERSION        8
#define BOOT_CFG_DEBUG_PORT     10
#define BOOT_CFG_EXIT_PORT      12
#define BOOT_CFG_OPTIONS        14
#define BOOT_CFG_ENTRY          15
#define BOOT_CFG_PROGRAM        16
#define BOOT_CFG_FRONT          27
#define BOOT_CFG_TAIL_LENGTH    38
#define BOOT_CFG_TAIL           39

/* The entry byte: the menu, one of its entries, or the configured program. */
#define BOOT_ENTRY_MENU         0
#define BOOT_ENTRY_PROGRAM      0xFF

/* Bits of the options byte: changes to the machine, for test beds. */
#define BOOT_OPTION_NO_BIOS_WAIT 0x01       /* INT 15h AH=86h answers "not supported" */
#define BOOT_OPTION_PIT_MODE3    0x02       /* PIT channel 0 reprogrammed to mode 3 */
#define BOOT_OPTION_NO_DISK_PACKETS 0x04    /* INT 13h extensions left unused: reads by geometry */

#endif
