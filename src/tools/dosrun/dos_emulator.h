// A DOS .COM program run on an emulated 16-bit x86 whose PCI BIOS, port
// space and clock are the simulated PC's, with PIT channel 0 and the BIOS
// tick count on that clock. DOS itself is only the handful of services a
// console program of this kind asks for; anything else stops the run with
// a message naming it, so a program that leans on more than it should is
// caught instead of quietly getting a wrong answer.
#ifndef VARNO8_TOOLS_DOSRUN_DOS_EMULATOR_H
#define VARNO8_TOOLS_DOSRUN_DOS_EMULATOR_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hw/sim/machine.h"
#include "pit8254.h"

namespace varno8::dosrun {

// Where the program is loaded. The emulated memory is the program's memory
// from this segment on (the PSP, its code and, for a program whose data has
// a segment of its own, that segment), the environment below it, the BIOS tick
// count at 0040:006Ch, a small ROM of the runner's own at F000h, and the
// 64 KiB of each program started by EXEC (4Bh) right after the memory its
// parent kept (4Ah): an access anywhere else is a fault.
const uint16_t LOAD_SEGMENT = 0x1000;
const uint16_t COM_ENTRY = 0x100;
const uint32_t SEGMENT_BYTES = 0x10000;
// The most memory the runner gives a program: a segment for its code and
// one for its data, the most a .COM with its data apart can use.
const uint32_t PROGRAM_MEMORY_MAX = 2 * SEGMENT_BYTES;
// From 0x100 to the top of the segment.
const size_t COM_MAX_SIZE = 0xFF00;
// The command tail at PSP:80h holds a length byte, the text and a CR.
const size_t COMMAND_TAIL_MAX = 126;
// Programs started by EXEC end below the video memory, as on a PC.
const uint32_t CONVENTIONAL_END = 0xA0000;
// Files a program can hold open at once, as DOS's FILES=20 (handles 0 to 4
// are the standard ones).
const int DOS_HANDLES = 20;
const int FIRST_FILE_HANDLE = 5;

// DOS's own devices: the last name of a path means one in any folder and
// with any extension ("NUL", "c:\logs\nul.txt"), never a file.
enum class DosDevice { none, nul, con, aux, prn };

// What a DOS path on the drive that folder is opens, for reading:
// "C:\LOG.TXT", "\LOGS\RUN1.TXT", "run1.txt" (a drive C: or none, the
// root as the current folder, '\' or '/', any case).
struct DosOpen {
    int fd = -1;                         // a regular file of the drive, or
    DosDevice device = DosDevice::none;  // one of DOS's devices (its folders there), or
    int dos_error = 0;                   // 2 no such file, 3 no such path, 5 refused
};
// The path is walked name by name from folder's own descriptor: each
// folder opened beneath the one before with O_NOFOLLOW | O_DIRECTORY, the
// file with O_NOFOLLOW and taken only when, once open, it is a regular
// file. So no link is followed, and no "." or ".." is a name: a folder
// swapped for a link at any moment leads nowhere outside the drive. A
// path ending in '\' or with an empty name inside ("A\\B") is no path
// (3), as for DOS.
DosOpen open_dos_path(const std::string& folder, const std::string& dos_path);

// Exit statuses of the runner itself, beyond those the program chooses.
const int EXIT_UNSUPPORTED = 4;  // an interrupt or DOS function not provided
const int EXIT_FAULT = 5;        // invalid instruction, memory outside the segment
const int EXIT_LIMIT = 6;        // the instruction budget ran out

// DOS's answer to a read of the console when a Ctrl-C is typed: the key
// code 03h. At an input status call (0Bh) or a key read with break
// checking (08h) DOS takes it and raises INT 23h.
const int KEY_CTRL_C = 3;

// What stands behind DOS's console for one run. The handle is 1 for
// standard output and 2 for standard error; each call is one DOS write,
// and returns how many bytes were taken (fewer for a full disk) or a
// negative DOS error code.
struct DosConsole {
    std::function<long(int handle, const char* data, size_t size)> write;
    std::function<int()> kbhit;
    std::function<int()> getch;
    // An INT 15h wait on the real clock; virtual time needs no help.
    std::function<void(uint32_t microseconds)> sleep_us;
};

// The CPU as a program can tell it apart: a 386 (what is emulated), or an
// 8086 or 286 in real mode, modelled by what PUSHF shows of FLAGS bits 12
// to 15 (always set on an 8086, always clear on a 286) and by stopping at
// the first 32-bit operand or address size prefix, which neither has.
enum class Cpu { i386, i286, i8086 };

// The PC around the program, beyond the simulated card.
struct DosMachine {
    // PIT channel 0. None by default: delay() then takes the BIOS wait,
    // which is timed as exactly as varno8-sim's delay, so the output is
    // the same to the byte. A PIT's waits end a few microseconds late,
    // which moves where some Rx lines fall.
    PitKind pit = PitKind::absent;
    uint8_t pit_mode = 3;   // channel 0's mode at power-on: 3 as most BIOSes leave it, or 2
    sim::Nanos pit_stops_at = 0;  // the simulated time at which it stops counting; 0 never
    bool bios_wait = true;  // INT 15h AH=86h; without it, CF=1 and AH=86h
    // The wait done, but CF=1 on return, as Bochs's BIOS answers.
    bool bios_wait_sets_carry = false;
    // Without the wait, the caller's flags come back untouched, as from a
    // BIOS that does not know AH=86h.
    bool bios_wait_missing_keeps_flags = false;
    Cpu cpu = Cpu::i386;
    // The memory DOS gives the program, from the PSP on: a multiple of
    // 4 KiB up to PROGRAM_MEMORY_MAX. PSP:0002h and the starting SP (at
    // most FFFEh) follow from it.
    uint32_t memory_bytes = PROGRAM_MEMORY_MAX;
    // Ctrl-Break pressed just before this input status call (1 is the
    // first), 0 never.
    uint64_t break_at_status_call = 0;
    // For tests: every interrupt the runner answers comes back with other
    // upper halves of EAX..EDI, EBP and ESP and other FS and GS, the
    // 16-bit registers as the service defines them, as a 32-bit resident
    // program or BIOS may leave them.
    bool clobber_registers = false;
    // A host folder that is the program's drive C:, read-only: files open
    // (3Dh) and programs start (4Bh) from it, by paths that cannot leave
    // it. Empty: no drive; every open finds no file.
    std::string drive_folder;
    // A text screen: handle 1 is the console (INT 21h AX=4400h), INT 10h
    // answers AH=0Fh (mode 3, 80 columns), 02h and 03h (the cursor), the
    // BIOS data area gives page offset 0 and 25 rows, and the video memory
    // at B800h is there; what DOS writes to handle 1 still goes to the
    // host's standard output, not into it. For a program that draws on the
    // screen itself (V8CHECK /RUN).
    bool screen = false;
    // With a screen: before each key read that waits (INT 21h AH=07h,
    // 08h), the screen's text on standard error, each row with its
    // trailing blanks cut, between "[screen]" and "[end]": what the
    // program showed while it waited for the key.
    bool screen_at_keys = false;
    // Keep the lowest SP the first program's code ran with (Outcome's
    // lowest_sp): how deep its stack went. Slows the run, as any option
    // that sees every instruction does; it also makes a memory fault name
    // the very instruction, not the start of the few translated with it.
    bool track_stack = false;
    // The PICs' masks at the start (master, slave), as the BIOS and the
    // drivers before the program left them: the timer, keyboard, cascade
    // and floppy lines open by default.
    uint8_t pic_masks[2] = {0xB8, 0xFF};
    // Count the instructions run (Outcome's instructions). Slows the run.
    bool count_instructions = false;
    // The program's own name on that drive, for the end of its environment
    // ("C:\" before it); empty: PROGRAM.COM.
    std::string program_name;
};

enum class Ending { exited, unsupported, fault, limit };

struct Outcome {
    Ending ending = Ending::fault;
    int status = EXIT_FAULT;  // the program's exit code when it exited
    std::string message;      // one line saying why, unless it exited
    // With track_stack, with SS in the first program's memory (its data
    // segment, the PSP's for a program all in one segment), SP: while it
    // ran, and while a child of its ran (its interrupt handlers, say).
    uint32_t lowest_sp = 0x10000;
    uint32_t lowest_sp_in_child = 0x10000;
    // The PC as the program left it: the PICs' masks (master, slave) and
    // the vectors pointing at a handler of a program's, by number.
    uint8_t pic_masks[2] = {0, 0};
    std::vector<uint8_t> vectors_set;
    bool vectors_ever_set[256] = {};  // by AH=25h at any time of the run
    // With count_instructions: all the programs' instructions, the
    // runner's ROM included.
    uint64_t instructions = 0;
};

// The command tail DOS builds from the arguments: a blank before each one.
// False when it would not fit in the PSP.
bool build_command_tail(const std::vector<std::string>& args, std::string* tail);

// Checks a DosMachine; false with *error saying what is wrong.
bool check_dos_machine(const DosMachine& pc, std::string* error);

// Runs image as a .COM with the given command tail (at most
// COMMAND_TAIL_MAX bytes) until it exits or is stopped. max_instructions 0
// means no budget.
Outcome run_com(const std::vector<uint8_t>& image, const std::string& tail, sim::Machine* machine,
                const DosConsole& console, const DosMachine& pc = DosMachine(), uint64_t max_instructions = 0);

}  // namespace varno8::dosrun

#endif
