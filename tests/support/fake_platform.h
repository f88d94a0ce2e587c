// Fakes for every platform primitive, so the core runs in-process under a
// test's control: int86 answered by a handler and recorded, a port space
// that logs each access in order with the delays between them, captured
// output, and keys queued at chosen key checks.
#ifndef VARNO8_TESTS_SUPPORT_FAKE_PLATFORM_H
#define VARNO8_TESTS_SUPPORT_FAKE_PLATFORM_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/platform.h"

namespace fake {

using varno8::REGS;
using varno8::uint16;
using varno8::uint8;

struct Int86Call {
    int intno;
    REGS in;              // the block as passed in
    const REGS* in_ptr;
    const REGS* out_ptr;
};

enum class Event { read, write, delay };

struct Access {
    Event event;
    uint16 port;   // 0 for a delay
    uint8 value;   // the value read or written; for a delay, its length
    bool operator==(const Access& other) const
    {
        return event == other.event && port == other.port && value == other.value;
    }
};

struct State {
    // Turns the input block into the output block; by default every call fails.
    std::function<void(int intno, REGS* regs)> int86_handler;
    std::vector<Int86Call> int86_calls;

    std::function<uint8(uint16 port)> port_reader;
    std::function<void(uint16 port, uint8 value)> port_writer;  // optional
    std::vector<Access> accesses;

    std::string output;

    // The fake clock: delay moves it by its length, each port access by
    // us_per_access.
    varno8::uint32 now_us = 0;
    varno8::uint32 us_per_access = 0;

    std::map<long, std::vector<int>> keys_at_check;  // check number from 1
    long key_checks = 0;
    std::vector<int> waiting_keys;
    long key_reads = 0;  // getch calls
    // Ends a runaway loop: Esc is queued at this check.
    long esc_fallback_check = 100000;

    // The line test's interrupt primitives: by default a platform that
    // sees no interrupts (irq_refusal); with irq_lines set, the PC lines
    // it asserts now, watched and taken as a DOS handler does.
    std::function<uint16()> irq_lines;
    std::string irq_refusal = "interrupt: the fake platform sees none\n";
    uint16 irq_armed = 0;
    int irq_opened = 0, irq_closed = 0;
};

State& state();
// Fresh fakes, the card globals and counts at 0, rand from its start.
void reset();

int count(Event event);

}  // namespace fake

#endif
