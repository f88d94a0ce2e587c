#include "interrupt_check.h"

#include "exerciser/exerciser.h"
#include "exerciser/pci.h"
#include "lib/uart_registers.h"

namespace varno8 {

namespace {

const int CHANNELS = INTERRUPT_CHANNELS;

// An interrupt reaches the PC within microseconds of its cause; these are
// ample on any PC and emulator, and bound the card at well under 0.5 s:
// 2 ms quiet, then at most 10 + 2 ms a channel.
const uint32 QUIET_US = 2000;
const uint32 ARRIVE_US = 10000;
const uint32 STOP_US = 2000;
// A clock that does not move ends each wait after this many polls (a
// port read takes a microsecond or more, so no wait is cut short): nine
// waits of a few microseconds a poll stay within 0.5 s.
const long MAX_POLLS = 10000;

// Polls channel's line status (a simulated clock moves with each access)
// and the lines, until one of want interrupts or us are over; returns the
// lines taken.
IrqLines wait_for_lines(int channel, IrqLines want, uint32 us)
{
    uint32 start = microseconds();
    long polls = 0;
    IrqLines taken = 0;
    for (;;) {
        taken |= irq_taken();
        if (taken & want)
            return taken;
        if (microseconds() - start > us || ++polls > MAX_POLLS)
            return taken;
        inportb(channel_register(channel, REG_LSR));
    }
}

bool reported_is_a_line(uint8 line)
{
    return line < IRQ_LINE_COUNT;
}

IrqLines line_bit(uint8 line)
{
    return reported_is_a_line(line) ? (IrqLines)(1u << line) : (IrqLines)0;
}

// Where the card's interrupt must arrive: the line the BIOS reports when
// the PC's lines are watched, else wherever the platform sees the card's.
IrqLines expected_lines(const InterruptReport& r)
{
    return r.access.method == IRQ_METHOD_PIC ? line_bit(r.reported_line) : r.access.watched;
}

int lowest_line(IrqLines lines)
{
    for (int line = 0; line < IRQ_LINE_COUNT; line++) {
        if (lines & (1u << line))
            return line;
    }
    return -1;
}

// With a driver holding the card: each channel's tty carries bytes, and
// the card's line must count interrupts meanwhile. The driver takes and
// acknowledges them, so no IIR is seen.
void count_each_channel(const bool present[INTERRUPT_CHANNELS], InterruptReport* r)
{
    for (int channel = 0; channel < CHANNELS; channel++) {
        if (!present[channel])
            continue;
        ChannelInterrupt& c = r->channels[channel];
        long counted = irq_count_traffic(channel);
        c.tested = counted >= 0;
        c.counted = true;
        c.arrived = counted > 0 ? r->access.watched : (IrqLines)0;
        c.iir = IIR_THR_EMPTY;  // not seen: the driver acknowledged the cause
    }
}

}  // namespace

void run_interrupt_check(const bool present[INTERRUPT_CHANNELS], InterruptReport* r)
{
    InterruptReport empty = {};
    *r = empty;
    r->vector_channel = -1;
    uint32 started = microseconds();
    r->reported_line = (uint8)irq;
    uint16 pciaddr = FindPCIDevice(CARD_DEVICE_ID);
    r->interrupt_disable = pciaddr && (ReadPCIConfigWord(pciaddr, PCI_COMMAND) & PCI_COMMAND_INTERRUPT_DISABLE);
    irq_open(r->reported_line, &r->access);
    if (r->access.method == IRQ_METHOD_NONE) {
        irq_close();
        r->outcome = INTERRUPT_NOT_MADE;
        return;
    }
    // With the bit set the card raises nothing; to see anything the check
    // would have to clear it, which is not the line test's to change.
    bool any = false;
    for (int channel = 0; channel < CHANNELS; channel++)
        any = any || present[channel];
    if (r->interrupt_disable || !any) {
        irq_close();
        r->outcome = r->interrupt_disable ? INTERRUPT_FAILED : INTERRUPT_NOT_MADE;
        r->elapsed_us = microseconds() - started;
        return;
    }

    if (r->access.method == IRQ_METHOD_COUNTED) {
        count_each_channel(present, r);
        irq_close();
        initports();  // the driver programmed them for its ttys
        bool pass = true;
        for (int channel = 0; channel < CHANNELS; channel++) {
            const ChannelInterrupt& c = r->channels[channel];
            if (present[channel] && (!c.tested || c.arrived != expected_lines(*r)))
                pass = false;
        }
        r->outcome = pass ? INTERRUPT_PASSED : INTERRUPT_FAILED;
        r->elapsed_us = microseconds() - started;
        return;
    }

    int first = 0;
    while (!present[first])
        first++;
    for (int channel = 0; channel < CHANNELS; channel++) {
        if (!present[channel])
            continue;
        outportb(channel_register(channel, REG_IER), 0x00);
        inportb(channel_register(channel, REG_IIR));
    }
    irq_taken();
    IrqLines watched = r->access.watched;
    irq_arm(watched);
    r->stuck = wait_for_lines(first, 0, QUIET_US);
    // Another device's line that interrupts by itself tells nothing of the
    // card: it is left masked from here on, the card's own line included
    // (a stuck line would seem to come from every channel).
    IrqLines armable = (IrqLines)(watched & ~r->stuck);

    for (int channel = 0; channel < CHANNELS; channel++) {
        if (!present[channel])
            continue;
        ChannelInterrupt& c = r->channels[channel];
        c.tested = true;
        irq_taken();
        irq_arm(armable);
        outportb(channel_register(channel, REG_IER), IER_THR_EMPTY);
        c.arrived = (IrqLines)(wait_for_lines(channel, armable, ARRIVE_US) & armable);
        if (r->vector_channel < 0 && irq_vector_readable((uint16)vector)) {
            r->vector_channel = channel;
            r->vector_value = inportb((uint16)vector);
        }
        c.iir = inportb(channel_register(channel, REG_IIR));  // acknowledges it
        outportb(channel_register(channel, REG_IER), 0x00);
        irq_taken();
        if (c.arrived) {
            irq_arm(c.arrived);
            c.still = (IrqLines)(wait_for_lines(channel, c.arrived, STOP_US) & c.arrived);
        }
    }
    irq_close();

    bool pass = !(r->stuck & expected_lines(*r));
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelInterrupt& c = r->channels[channel];
        if (c.tested && (c.arrived != expected_lines(*r) || c.arrived == 0 ||
                         (c.iir & IIR_ID_BITS) != IIR_THR_EMPTY || c.still))
            pass = false;
    }
    r->outcome = pass ? INTERRUPT_PASSED : INTERRUPT_FAILED;
    r->elapsed_us = microseconds() - started;
}

IrqLines interrupt_lines_seen(const InterruptReport& report)
{
    IrqLines lines = 0;
    for (int channel = 0; channel < CHANNELS; channel++)
        lines |= report.channels[channel].arrived;
    return lines;
}

namespace {

void put_line_name(Text* t, uint8 line)
{
    if (reported_is_a_line(line)) {
        put(t, "IRQ ");
        put_uint(t, line);
    } else {
        put(t, "no line");
    }
}

void start(Text* t)
{
    t->length = 0;
    t->text[0] = 0;
}

}  // namespace

void interrupt_summary(const InterruptReport& r, Text* t)
{
    start(t);
    put(t, "interrupt");
    if (r.outcome == INTERRUPT_NOT_MADE && r.access.method == IRQ_METHOD_NONE) {
        put(t, ": not checked here (see below)");
        return;
    }
    put(t, " (");
    put(t, r.access.name);
    put(t, "): ");
    if (r.interrupt_disable) {
        put(t, "not raised, the card's Interrupt Disable bit is set");
        return;
    }
    int tested = 0, on_reported = 0;
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelInterrupt& c = r.channels[channel];
        if (!c.tested)
            continue;
        tested++;
        if (c.arrived & expected_lines(r))
            on_reported++;
    }
    if (tested == 0) {
        put(t, r.access.method == IRQ_METHOD_COUNTED ? "no tty of the card's to send on" : "no UART answers to raise one");
        return;
    }
    put_line_name(t, r.reported_line);
    put(t, " from ");
    put_uint(t, (uint32)on_reported);
    put(t, " of ");
    put_uint(t, (uint32)tested);
    put(t, " channels");
    if (r.vector_channel < 0) {
        if (r.access.method != IRQ_METHOD_COUNTED) {
            put(t, "; ");
            put_hex(t, (uint16)vector, 4);
            put(t, " not the card's port");
        }
        return;
    }
    put(t, "; ");
    put_hex(t, (uint16)vector, 4);
    put(t, " read 0x");
    put_hex(t, r.vector_value, 2);
    put(t, ", ch ");
    put_uint(t, (uint32)r.vector_channel + 1);
    put(t, " pending");
}

int interrupt_faults(const InterruptReport& r, InterruptFaultSink sink, void* context)
{
    int count = 0;
    Text t;
    if (r.outcome == INTERRUPT_NOT_MADE) {
        if (r.access.method != IRQ_METHOD_NONE)
            return 0;
        // The platform's own words: the first line is the fault, the rest
        // go on from it.
        const char* p = r.access.refusal;
        while (p && *p) {
            start(&t);
            while (*p && *p != '\n') {
                char one[2] = {*p++, 0};
                put(&t, one);
            }
            if (*p == '\n')
                p++;
            sink(context, count == 0 ? 0 : -1, t);
            count = 1;
        }
        return count;
    }
    if (r.interrupt_disable) {
        start(&t);
        put(&t, "the card's Interrupt Disable bit is set");
        put(&t, r.access.interrupt_disable_remedy);
        sink(context, 0, t);
        return 1;
    }
    IrqLines reported = expected_lines(r);
    if (r.stuck & reported) {
        start(&t);
        put_line_name(&t, r.reported_line);
        put(&t, " stays asserted with every UART quiet: stuck, the card or a device on it");
        sink(context, 0, t);
        return 1;
    }
    IrqLines seen = interrupt_lines_seen(r);
    if (seen == 0) {
        start(&t);
        put(&t, "no channel's interrupt arrives anywhere: the card's interrupt output or its routing");
        sink(context, 0, t);
        return 1;
    }
    if (!(seen & reported)) {
        start(&t);
        put(&t, "the card interrupts on IRQ ");
        put_uint(&t, (uint32)lowest_line(seen));
        put(&t, ", the BIOS reports ");
        if (reported_is_a_line(r.reported_line))
            put_uint(&t, r.reported_line);
        else
            put(&t, "none");
        put(&t, ": a BIOS or routing fault");
        sink(context, 0, t);
        count++;
    }
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelInterrupt& c = r.channels[channel];
        if (!c.tested && !c.counted)
            continue;
        start(&t);
        put(&t, "channel ");
        if (!c.tested) {
            put_uint(&t, (uint32)channel + 1);
            put(&t, ": no tty of the card's driver to send on; not checked");
            sink(context, channel + 1, t);
            count++;
            continue;
        }
        put_uint(&t, (uint32)channel + 1);
        if (c.arrived == 0 && c.counted) {
            put(&t, " never interrupts while its tty carries bytes, the others do: its UART");
        } else if (c.arrived == 0) {
            put(&t, " never interrupts, the others do: its UART");
        } else if ((c.iir & IIR_ID_BITS) != IIR_THR_EMPTY) {
            put(&t, " interrupts, but its IIR reads 0x");
            put_hex(&t, c.iir, 2);
            put(&t, ", not THR empty: its UART");
        } else if (c.still) {
            put(&t, " still interrupts on IRQ ");
            put_uint(&t, (uint32)lowest_line(c.still));
            put(&t, " once acknowledged and off: its UART");
        } else if ((c.arrived & reported) == 0 && (seen & reported)) {
            put(&t, " interrupts on IRQ ");
            put_uint(&t, (uint32)lowest_line(c.arrived));
            put(&t, ", the others on the BIOS's line: the card's routing");
        } else {
            continue;
        }
        sink(context, channel + 1, t);
        count++;
    }
    return count;
}

}  // namespace varno8
