// A DOS .COM program run on an emulated 16-bit x86 whose PCI BIOS, port
// space and clock are the simulated PC's. DOS itself is only the handful of
// services a console program of this kind asks for; anything else stops
// the run with a message naming it, so a program that leans on more than
// it should is caught instead of quietly getting a wrong answer.
#ifndef VARNO8_DOSRUN_DOS_EMULATOR_H
#define VARNO8_DOSRUN_DOS_EMULATOR_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../sim/machine.h"

namespace varno8::dosrun {

// The program's segment. The emulated memory is this one 64 KiB segment,
// PSP included: an access anywhere else is a fault.
const uint16_t LOAD_SEGMENT = 0x1000;
const uint16_t COM_ENTRY = 0x100;
// From 0x100 to the top of the segment.
const size_t COM_MAX_SIZE = 0xFF00;
// The command tail at PSP:80h holds a length byte, the text and a CR.
const size_t COMMAND_TAIL_MAX = 126;

// Exit statuses of the runner itself, beyond those the program chooses.
const int EXIT_UNSUPPORTED = 4;  // an interrupt or DOS function not provided
const int EXIT_FAULT = 5;        // invalid instruction, memory outside the segment
const int EXIT_LIMIT = 6;        // the instruction budget ran out

// What stands behind DOS's console for one run. The handle is 1 for
// standard output and 2 for standard error; each call is one DOS write.
struct DosConsole {
    std::function<void(int handle, const char* data, size_t size)> write;
    std::function<int()> kbhit;
    std::function<int()> getch;
    // An INT 15h wait on the real clock; virtual time needs no help.
    std::function<void(uint32_t microseconds)> sleep_us;
};

enum class Ending { exited, unsupported, fault, limit };

struct Outcome {
    Ending ending = Ending::fault;
    int status = EXIT_FAULT;  // the program's exit code when it exited
    std::string message;      // one line saying why, unless it exited
};

// The command tail DOS builds from the arguments: a blank before each one.
// False when it would not fit in the PSP.
bool build_command_tail(const std::vector<std::string>& args, std::string* tail);

// Runs image as a .COM with the given command tail (at most
// COMMAND_TAIL_MAX bytes) until it exits or is stopped. max_instructions 0
// means no budget.
Outcome run_com(const std::vector<uint8_t>& image, const std::string& tail, sim::Machine* machine,
                const DosConsole& console, uint64_t max_instructions = 0);

}  // namespace varno8::dosrun

#endif
