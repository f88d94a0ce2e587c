/*
 * Answers the core's platform calls from one shared state record: port access, int86, the clock,
 * keys, interrupts and printed text all read or change it. A test calls reset, sets handlers and
 * queued keys, runs the core, then examines the logs left in that record. Delays and port accesses
 * are what move the clock here, so the same test gives the same times on each run.
 */
#include "fake_platform.h"

#include <cstdarg>
#include <cstdio>

#include <gtest/gtest.h>

#include "lib/rand.h"
#include "exerciser/exerciser.h"
#include "linetest/interrupt_platform.h"

namespace fake {

State& state()
{
    static State instance;
    return instance;
}

void reset()
{
    // The assignment also drops the handlers of the last test. An empty std::function throws when
    // called, so int86_handler and port_reader are set again here; port_writer and irq_lines may
    // stay empty because their callers test them first.
    state() = State();
    state().int86_handler = [](int, REGS* regs) {
        regs->h.ah = 0x81;
        regs->x.cflag = 1;
    };
    state().port_reader = [](uint16) -> uint8 { return 0x00; };
    // These live outside State, so the assignment above does not clear them.
    varno8::ioport = 0;
    varno8::irq = 0;
    varno8::vector = 0;
    varno8::txcount = 0;
    varno8::rxcount = 0;
    varno8::rand_restart();
}

int count(Event event)
{
    int n = 0;
    for (const Access& access : state().accesses)
        n += access.event == event;
    return n;
}

}  // namespace fake

namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    fake::state().int86_calls.push_back({intno, *in, in, out});
    // The handler changes a copy, so *in stays as passed unless the caller gave the same block for
    // both.
    REGS regs = *in;
    fake::state().int86_handler(intno, &regs);
    *out = regs;
    return out->x.ax;
}

uint8 inportb(uint16 port)
{
    // The clock moves before the reader is asked, so a port_reader that looks at now_us sees this
    // access already counted.
    fake::state().now_us += fake::state().us_per_access;
    uint8 value = fake::state().port_reader(port);
    fake::state().accesses.push_back({fake::Event::read, port, value});
    return value;
}

void outportb(uint16 port, uint8 value)
{
    fake::state().now_us += fake::state().us_per_access;
    fake::state().accesses.push_back({fake::Event::write, port, value});
    // The access is logged first: a port_writer finds its own write last in the log.
    if (fake::state().port_writer)
        fake::state().port_writer(port, value);
}

void delay(unsigned milliseconds)
{
    fake::state().now_us += milliseconds * 1000u;
    // The log entry holds the low 8 bits: delay(300) moves the clock 300000 us and logs 44.
    fake::state().accesses.push_back({fake::Event::delay, 0, (uint8)milliseconds});
}

uint32 microseconds()
{
    return fake::state().now_us;
}

int printf(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fake::state().output += line;
    return length;
}

void print_line(char* text, int length)
{
    fake::state().output.append(text, (size_t)length).append("\n");
}

int kbhit()
{
    fake::State& s = fake::state();
    s.key_checks++;
    auto keys = s.keys_at_check.find(s.key_checks);
    if (keys != s.keys_at_check.end())
        s.waiting_keys.insert(s.waiting_keys.end(), keys->second.begin(), keys->second.end());
    // With >=, a loop that swallows one Esc is given another at its next check.
    if (s.key_checks >= s.esc_fallback_check && s.waiting_keys.empty()) {
        ADD_FAILURE() << "the loop ran past " << s.esc_fallback_check << " key checks";
        s.waiting_keys.push_back(27);
    }
    return s.waiting_keys.empty() ? 0 : 1;
}

int getch()
{
    fake::State& s = fake::state();
    s.key_reads++;
    if (s.waiting_keys.empty()) {
        ADD_FAILURE() << "getch with no key queued would wait for ever";
        return 27;
    }
    int key = s.waiting_keys.front();
    s.waiting_keys.erase(s.waiting_keys.begin());
    return key;
}

void irq_open(uint8 reported_line, IrqAccess* access)
{
    fake::State& s = fake::state();
    s.irq_opened++;
    s.irq_armed = 0;
    IrqAccess none = {IRQ_METHOD_NONE, 0, "the fake platform", s.irq_refusal.c_str(), ""};
    IrqAccess pic = {IRQ_METHOD_PIC, (uint16)(0xFFF8 | (reported_line < 16 ? 1u << reported_line : 0)), "the fake PICs",
                     "", ": the remedy"};
    *access = s.irq_lines ? pic : none;
}

void irq_arm(IrqLines lines)
{
    fake::state().irq_armed |= lines;
}

IrqLines irq_taken()
{
    fake::State& s = fake::state();
    if (!s.irq_lines)
        return 0;
    uint16 taken = (uint16)(s.irq_lines() & s.irq_armed);
    // Taking a line disarms it: with 0x28 asserted and 0x20 armed, 0x20 is returned once, then
    // nothing until irq_arm sets it again.
    s.irq_armed &= (uint16)~taken;
    return taken;
}

bool irq_vector_readable(uint16)
{
    return true;
}

long irq_count_traffic(int)
{
    return -1;  // not IRQ_METHOD_COUNTED
}

void irq_close()
{
    fake::state().irq_closed++;
    fake::state().irq_armed = 0;
}

}  // namespace varno8
