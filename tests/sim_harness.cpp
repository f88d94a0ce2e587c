/*
 * Supplies the exerciser's platform functions from a simulated machine and records what it prints
 * and how it waits. run() parses the setting, builds the machine, attaches it and a Run record,
 * calls varno8::main() and detaches both. In between, port, clock and key calls go to the attached
 * machine, while printed text and delays land in the attached record. That shared state is
 * file-level, so one run is active at a time and attach() must precede main().
 */
#include "sim_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "common/rand.h"
#include "core/exerciser.h"
#include "core/platform.h"
#include "linetest/interrupt_platform.h"
#include "sim/irq_watch.h"
#include "sim/machine.h"

namespace {

varno8::sim::Machine* machine = nullptr;
varno8::sim::IrqWatch watch;
harness::Run* current = nullptr;
std::string partial;  // output since the last newline

// delays grows in step with lines, so back() is the count for the newest line. It counts calls,
// not time: delay(5) adds 1 to the counter and 5 to delay_ms.
void count_delay(unsigned milliseconds)
{
    long* counter = current->lines.empty() ? &current->delays_before_first_line : &current->delays.back();
    *counter += 1;
    current->delay_ms += milliseconds;
}

}  // namespace

namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    // Working on a copy lets in and out be the same object.
    REGS regs = *in;
    // Interrupts other than 1Ah come back with carry set, the BIOS sign of failure.
    if (intno == 0x1A)
        sim::machine_pci_bios(machine, &regs);
    else
        regs.x.cflag = 1;
    *out = regs;
    return out->x.ax;
}

static void take_output(const char* text, size_t size)
{
    current->output.append(text, size);
    partial.append(text, size);
    size_t end;
    // One text may end several lines: "a\nb\nc" records "a\n" and "b\n" and leaves "c" in partial
    // until its newline comes.
    while ((end = partial.find('\n')) != std::string::npos) {
        current->lines.push_back(partial.substr(0, end + 1));
        current->delays.push_back(0);
        partial.erase(0, end + 1);
    }
}

int printf(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    take_output(buffer, std::strlen(buffer));
    return n;
}

// The newline goes into the caller's buffer, which therefore needs a writable byte at
// text[length].
void print_line(char* text, int length)
{
    text[length] = '\n';
    take_output(text, (size_t)length + 1);
}

uint8 inportb(uint16 port)
{
    return sim::machine_io_read(machine, port);
}

void outportb(uint16 port, uint8 value)
{
    sim::machine_io_write(machine, port, value);
}

void delay(unsigned milliseconds)
{
    count_delay(milliseconds);
    sim::machine_delay_ms(machine, milliseconds);
}

uint32 microseconds()
{
    // Nanoseconds become microseconds, and the 32-bit result wraps after about 71 minutes of
    // simulated time.
    return (uint32)(sim::clock_now(&machine->clock) / 1000);
}

int kbhit()
{
    return sim::key_script_kbhit(&machine->keys);
}

int getch()
{
    return sim::key_script_getch(&machine->keys);
}

// The line test's interrupt primitives, as varno8-diag --sim has them.
void irq_open(uint8 reported_line, IrqAccess* access)
{
    IrqAccess sim = {IRQ_METHOD_PIC, sim::irq_watch_open(&watch, reported_line), "sim PICs", "", ": the setting interrupt=disabled"};
    *access = sim;
}

void irq_arm(IrqLines lines)
{
    sim::irq_watch_arm(&watch, lines);
}

IrqLines irq_taken()
{
    return sim::irq_watch_taken(&watch, machine);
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
    sim::irq_watch_close(&watch);
}

}  // namespace varno8

namespace harness {

// Keeps bare pointers, so both objects must outlive the run. Clearing partial stops an unfinished
// last line from joining the next run's first.
void attach(varno8::sim::Machine* simulated, Run* record)
{
    machine = simulated;
    current = record;
    partial.clear();
}

Run run(const std::string& setting)
{
    varno8::sim::SimSettings settings;
    std::string error;
    Run result;
    EXPECT_TRUE(varno8::sim::parse_sim_settings(setting.c_str(), &settings, &error)) << error;
    EXPECT_TRUE(settings.virtual_clock && settings.keyboard_scripted()) << "the harness runs scripted, virtual";
    // EXPECT_TRUE doesn't leave the function, so this return is what keeps main() from starting;
    // status stays -1.
    if (!settings.virtual_clock || !settings.keyboard_scripted())
        return result;

    auto simulated = std::make_unique<varno8::sim::Machine>();
    varno8::sim::machine_init(simulated.get(), settings);
    attach(simulated.get(), &result);
    // These globals outlive main() within one process, so they are reset lest a run inherit the
    // previous one's values.
    varno8::ioport = 0;
    varno8::irq = 0;
    varno8::vector = 0;
    varno8::rand_restart();

    result.status = varno8::main();

    attach(nullptr, nullptr);
    return result;
}

}  // namespace harness
