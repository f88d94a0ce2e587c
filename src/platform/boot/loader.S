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
   disk is touched.

   This file holds the memory map and the numbers its parts share, and
   includes the parts, one per job, in the order they are laid out:
     boot.S     the boot sector (the 386 check, the rest read in) and the
                configuration block
     stage2.S   the machine and the disk set up, the front
     menu.S     the run list, the menu, the end screen
     exec.S     a program started as DOS does: PSP, environment, EXEC,
                and its end
     fat12.S    files of the root folder found and loaded
     dos21.S    INT 20h, 1Bh, 23h, 15h and 21h, the break check
     console.S  keys with a time-out, output to the screen and the port */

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
#include "boot.S"
#include "stage2.S"
#include "menu.S"
#include "exec.S"
#include "fat12.S"
#include "dos21.S"
#include "console.S"
