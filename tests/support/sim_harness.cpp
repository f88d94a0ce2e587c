/*
 * Supplies the primitives the exerciser calls, passing port, clock, key and interrupt access to
 * the simulated machine and recording output and delays in the attached Run. A run parses its
 * settings, builds a machine, attaches both, resets the core's globals, calls its main and
 * detaches. Since the record and the unfinished line are shared globals, one run can be recorded
 * at a time.
 */
#include "sim_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "lib/rand.h"
#include "exerciser/exerciser.h"
#include "lib/platform.h"
#include "linetest/interrupt_platform.h"
#include "platform/sim/sim_platform.h"
#include "hw/sim/machine.h"

namespace {

// Borrowed from the caller of attach(), which must keep it alive; it must be set before anything
// prints or delays.
harness::Run* current = nullptr;
std::string partial;  // output since the last newline

void count_delay(unsigned milliseconds)
{
    // delays grows with lines, so its last entry belongs to the latest complete line. A delay in
    // the middle of a line counts toward the line before it.
    long* counter = current->lines.empty() ? &current->delays_before_first_line : &current->delays.back();
    *counter += 1;
    current->delay_ms += milliseconds;
}

}  // namespace

namespace varno8 {

int int86(int intno, REGS* in, REGS* out)
{
    return sim_int86(intno, in, out);
}

// Lines are cut at newlines, not at calls: "ab\ncd" and then "e\n" record "ab\n" and "cde\n",
// while output keeps the text as it came.
static void take_output(const char* text, size_t size)
{
    current->output.append(text, size);
    partial.append(text, size);
    size_t end;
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

// Overwrites text[length], so the caller's buffer needs room for one byte past the text. The
// explicit length keeps zero bytes in the record.
void print_line(char* text, int length)
{
    text[length] = '\n';
    take_output(text, (size_t)length + 1);
}

uint8 inportb(uint16 port)
{
    return sim_inportb(port);
}

void outportb(uint16 port, uint8 value)
{
    sim_outportb(port, value);
}

void delay(unsigned milliseconds)
{
    // Each call counts once whatever its length; the simulated delay still has to follow so the
    // machine's time advances.
    count_delay(milliseconds);
    sim_delay(milliseconds);
}

uint32 microseconds()
{
    return sim_microseconds();
}

// Keys come from the machine's script alone, whatever its settings say:
// a test never reads the terminal.
int kbhit()
{
    return sim::key_script_kbhit(&sim_platform_machine()->keys);
}

int getch()
{
    return sim::key_script_getch(&sim_platform_machine()->keys);
}

// The line test's interrupt primitives, as varno8-diag --sim has them.
void irq_open(uint8 reported_line, IrqAccess* access)
{
    sim_irq_open(reported_line, access);
}

void irq_arm(IrqLines lines)
{
    sim_irq_arm(lines);
}

IrqLines irq_taken()
{
    return sim_irq_taken();
}

bool irq_vector_readable(uint16 port)
{
    return sim_irq_vector_readable(port);
}

long irq_count_traffic(int channel)
{
    return sim_irq_count_traffic(channel);
}

void irq_close()
{
    sim_irq_close();
}

}  // namespace varno8

namespace harness {

void attach(varno8::sim::Machine* simulated, Run* record)
{
    varno8::sim_platform_attach(simulated);
    current = record;
    // Keeps an unfinished line of an earlier run from becoming the start of this one's first line.
    partial.clear();
}

Run run(const std::string& setting)
{
    varno8::sim::SimSettings settings;
    std::string error;
    Run result;
    EXPECT_TRUE(varno8::sim::parse_sim_settings(setting.c_str(), &settings, &error)) << error;
    EXPECT_TRUE(settings.virtual_clock && settings.keyboard_scripted()) << "the harness runs scripted, virtual";
    // EXPECT_TRUE records a failure but does not stop, so this return keeps main from running;
    // status stays -1.
    if (!settings.virtual_clock || !settings.keyboard_scripted())
        return result;

    auto simulated = std::make_unique<varno8::sim::Machine>();
    varno8::sim::machine_init(simulated.get(), settings);
    attach(simulated.get(), &result);
    // These globals outlive a run, so they and the random sequence are reset to give each run in
    // one process the same start.
    varno8::ioport = 0;
    varno8::irq = 0;
    varno8::vector = 0;
    varno8::rand_restart();

    result.status = varno8::main();

    // Both the machine and the local record end with this function, so the globals must let go of
    // them first.
    attach(nullptr, nullptr);
    return result;
}

}  // namespace harness
