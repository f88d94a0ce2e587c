// Drives the simulated PC's hardware with arbitrary input: the card's
// register window (reads, writes, waits, through the machine's port space
// and directly), and the PCI BIOS with arbitrary registers, on machines
// built from arbitrary settings. After every step the model's invariants
// are checked, so a logic fault stops the run as a crash would.
//
// Input: a machine header, then operations until the input ends.
//   header: flags, BAR2..BAR5 (4 bytes each, little-endian), irq, plug
//           (a name, or a map of 8 bytes), dead mask, missing mask, and
//           with flags bit 4 the UART clock (4 bytes), a no-FIFO mask and
//           masks of broken CTS, DSR and DCD inputs; or, with flags bit 7,
//           a settings text up to the first ';'.
//   operations: one code byte and its operands; see run_operation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "invariant.h"
#include "hw/sim/card.h"
#include "hw/sim/machine.h"
#include "hw/sim/uart16550.h"

using namespace varno8::sim;
using varno8::REGS;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word()
    {
        uint16_t low = byte();
        return (uint16_t)(low | (byte() << 8));
    }
    uint32_t dword()
    {
        uint32_t low = word();
        return low | ((uint32_t)word() << 16);
    }
};

// A named plug, or a map: each sender to a free receiver or nowhere.
varno8::Wiring plug_from(Input* in)
{
    switch (in->byte() % 4) {
    case 0:
        return varno8::wiring_loopback();
    case 1:
        return varno8::wiring_pairs();
    case 2:
        return varno8::wiring_open();
    }
    varno8::Wiring map = varno8::wiring_open();
    for (int sender = 0; sender < SIM_CHANNELS; sender++) {
        int receiver = in->byte() % (SIM_CHANNELS + 1);
        if (receiver < SIM_CHANNELS && map.source[receiver] == varno8::WIRED_NOWHERE)
            varno8::wiring_connect(&map, sender, receiver);
    }
    return map;
}

SimSettings settings_from(Input* in)
{
    SimSettings settings;
    uint8_t flags = in->byte();
    if (flags & 0x80) {
        std::string text;
        while (in->more()) {
            char c = (char)in->byte();
            if (c == ';')
                break;
            text += c;
        }
        std::string error;
        SimSettings parsed;
        if (parse_sim_settings(text.c_str(), &parsed, &error))
            settings = parsed;
        else
            CHECK(!error.empty());
    } else {
        settings.pci_bios = !(flags & 0x01);
        settings.card_present = !(flags & 0x02);
        if (flags & 0x04)
            for (uint32_t& bar : settings.bars)
                bar = in->dword();
        if (flags & 0x08)
            settings.interrupt_line = in->byte();
        settings.plug = plug_from(in);
        uint8_t dead = in->byte();
        uint8_t missing = in->byte();
        for (int channel = 0; channel < SIM_CHANNELS; channel++) {
            settings.dead[channel] = (dead >> channel) & 1;
            settings.missing[channel] = (missing >> channel) & 1;
        }
        if (flags & 0x10) {
            const uint32_t lowest = 1000, highest = 100000000;  // as uart-clock= allows
            settings.uart_clock_hz = lowest + in->dword() % (highest - lowest + 1);
            uint8_t no_fifo = in->byte();
            uint8_t cts = in->byte(), dsr = in->byte(), dcd = in->byte();
            for (int channel = 0; channel < SIM_CHANNELS; channel++) {
                settings.no_fifo[channel] = (no_fifo >> channel) & 1;
                settings.broken[channel].cts = (cts >> channel) & 1;
                settings.broken[channel].dsr = (dsr >> channel) & 1;
                settings.broken[channel].dcd = (dcd >> channel) & 1;
            }
        }
    }
    settings.virtual_clock = true;  // the fuzzer moves time itself
    return settings;
}

// Reads a register of a copy, so the check has no side effects.
uint8_t peek(const Uart& uart, int reg, Nanos now)
{
    Uart copy = uart;
    return uart_read(&copy, reg, now);
}

void check_uart(const Card& card, int channel, Nanos now)
{
    const Uart& u = card.uarts[channel];
    const int depth = CARD_GEOMETRY.fifo_depth;
    bool fifo = uart_fifo_mode(&u);
    int capacity = fifo ? depth : 1;

    CHECK(u.rx.count >= 0 && u.rx.count <= capacity);
    CHECK(u.tx.count >= 0 && u.tx.count <= capacity);
    CHECK(u.rx.head >= 0 && u.rx.head < depth);
    CHECK(u.tx.head >= 0 && u.tx.head < depth);
    CHECK(u.ier <= 0x0F);
    CHECK((u.mcr & ~MCR_WRITABLE) == 0);
    CHECK((u.fcr & ~(FCR_ENABLE | FCR_DMA_MODE | FCR_TRIGGER)) == 0);
    CHECK(fifo || u.fcr == 0);
    CHECK(u.rx_activity <= now);

    // An idle, working transmitter has nothing waiting; a dead one never runs.
    if (u.wedged)
        CHECK(!u.shifting);
    else if (!u.shifting)
        CHECK(u.tx.count == 0);
    if (u.thre_pending)
        CHECK(u.tx.count == 0 && !u.wedged);

    // Nothing left behind: every event up to now has been carried out.
    Nanos when;
    if (uart_next_event(&u, &when))
        CHECK(when > now);

    // Between the shortest frame (7 bits at divisor 1) and the longest (12
    // bits at divisor 65536), from the UART's clock.
    Nanos frame = uart_frame_nanos(&u);
    Nanos hz = u.model.clock_hz;
    CHECK(frame >= 7 * 16 * 1000000000ull / hz - 1 && frame <= 12 * 65536 * 16 * 1000000000ull / hz);
    CHECK(u.model.clock_hz == card.settings.uart_clock_hz);
    CHECK(u.model.has_fifos == !card.settings.no_fifo[channel]);
    CHECK(u.model.has_fifos || u.fcr == 0);  // a 16450 never has its FIFOs on

    uint8_t lsr = peek(u, UART_LSR, now);
    CHECK(((lsr & LSR_DR) != 0) == (u.rx.count > 0));
    CHECK(((lsr & LSR_TEMT) != 0) == ((lsr & LSR_THRE) && !u.shifting));
    CHECK(((lsr & LSR_THRE) != 0) == (!u.wedged && u.tx.count == 0));
    CHECK(fifo || !(lsr & LSR_FIFO_ERROR));
    if (u.wedged)
        CHECK((lsr & (LSR_THRE | LSR_TEMT)) == 0);

    uint8_t iir = peek(u, UART_IIR_FCR, now);
    CHECK((iir & 0xC0) == (fifo ? 0xC0 : 0x00));
    uint8_t id = iir & 0x3F;
    CHECK(id == IIR_NONE || id == IIR_MODEM_STATUS || id == IIR_THR_EMPTY || id == IIR_RX_DATA ||
          id == IIR_LINE_STATUS || (fifo && id == IIR_RX_TIMEOUT));
    if (u.ier == 0)
        CHECK(id == IIR_NONE);

    uint8_t msr = peek(u, UART_MSR, now);
    if (u.mcr & MCR_LOOP) {
        uint8_t inside = (uint8_t)(((u.mcr & MCR_RTS) ? MSR_CTS : 0) | ((u.mcr & MCR_DTR) ? MSR_DSR : 0) |
                                   ((u.mcr & MCR_OUT1) ? MSR_RI : 0) | ((u.mcr & MCR_OUT2) ? MSR_DCD : 0));
        CHECK((msr & 0xF0) == inside);
    } else {
        CHECK((msr & 0xF0) == u.line_inputs);
        CHECK(!(msr & MSR_RI));  // no plug wires RI
        CHECK(!(msr & card.broken_inputs[channel]));  // a broken wire never shows
        if (!(card.broken_inputs[channel] & (MSR_DSR | MSR_DCD)))
            CHECK(!!(msr & MSR_DSR) == !!(msr & MSR_DCD));
    }
}

// What a channel's connector inputs see: the outputs of whoever the plug
// joins to it, none from a missing UART or one in internal loopback, and
// never a broken wire.
void check_connector(const Card& card, int channel)
{
    int source = card.settings.plug.source[channel];
    uint8_t expected = 0;
    if (source != varno8::WIRED_NOWHERE && card.present[source] && !(card.uarts[source].mcr & MCR_LOOP)) {
        uint8_t mcr = card.uarts[source].mcr;
        expected = (uint8_t)(((mcr & MCR_RTS) ? MSR_CTS : 0) | ((mcr & MCR_DTR) ? MSR_DSR | MSR_DCD : 0));
    }
    uint8_t broken = (uint8_t)((card.settings.broken[channel].cts ? MSR_CTS : 0) |
                               (card.settings.broken[channel].dsr ? MSR_DSR : 0) |
                               (card.settings.broken[channel].dcd ? MSR_DCD : 0));
    CHECK(card.uarts[channel].line_inputs == (expected & (uint8_t)~broken));
}

// The card's interrupt output is its UARTs' outputs combined, but for
// those the settings make dead.
void check_interrupt(Card* card, Nanos now)
{
    bool asserted = card_interrupt(card, now);
    bool any = false;
    for (int channel = 0; channel < CARD_GEOMETRY.channels; channel++)
        any = any || (card->present[channel] && !card->settings.uart_interrupt_dead[channel] &&
                      uart_interrupt(&card->uarts[channel], now));
    CHECK(asserted == any);
}

void check_card(Card* card)
{
    Nanos now = clock_now(card->clock);
    check_interrupt(card, now);
    for (int channel = 0; channel < CARD_GEOMETRY.channels; channel++) {
        if (card->present[channel]) {
            check_uart(*card, channel, now);
            check_connector(*card, channel);
        } else {
            for (int reg = 0; reg < CARD_GEOMETRY.stride; reg++)
                CHECK(card_read(card, (uint16_t)(channel * CARD_GEOMETRY.stride + reg)) == 0xFF);
        }
    }
}

void check_bios_answer(const PciBus& bus, const REGS& before, const REGS& after)
{
    CHECK(after.x.cflag == 0 || after.x.cflag == 1);
    CHECK((after.x.flags & 1) == after.x.cflag);
    if (!bus.bios_present) {
        CHECK(after.x.cflag == 1);
        CHECK(after.x.ax == before.x.ax && after.x.bx == before.x.bx && after.x.cx == before.x.cx &&
              after.x.dx == before.x.dx && after.x.si == before.x.si && after.x.di == before.x.di);
    } else {
        CHECK((after.x.cflag == 0) == (after.h.ah == 0));
    }
}

// Time steps from a nanosecond to most of a second.
Nanos time_step(Input* in)
{
    static const Nanos scales[4] = {1, 1000, 100000, 10000000};
    uint8_t scale = in->byte();
    return (Nanos)in->word() * scales[scale & 3];
}

void run_operation(Machine* machine, Input* in)
{
    Card* card = &machine->card;
    uint8_t code = in->byte();
    switch (code % 10) {
    case 0: {  // card write, offsets past the window included
        uint16_t offset = (uint16_t)(in->byte() % (CARD_IO_SIZE + 8));
        card_write(card, offset, in->byte());
        break;
    }
    case 1:
        card_read(card, (uint16_t)(in->byte() % (CARD_IO_SIZE + 8)));
        break;
    case 2:
        machine->clock.virtual_now += time_step(in);
        break;
    case 3: {  // a port anywhere in the space
        uint16_t port = in->word();
        machine_io_write(machine, port, in->byte());
        break;
    }
    case 4:
        machine_io_read(machine, in->word());
        break;
    case 5: {  // the driver's own sequence on one channel, with a chosen FCR and MCR
        int base = (in->byte() % CARD_GEOMETRY.channels) * CARD_GEOMETRY.stride;
        uint8_t divisor = in->byte();
        card_write(card, (uint16_t)(base + UART_LCR), 0x80);
        card_write(card, (uint16_t)(base + UART_RBR_THR_DLL), divisor);
        card_write(card, (uint16_t)(base + UART_IER_DLM), 0);
        card_write(card, (uint16_t)(base + UART_LCR), in->byte() & 0x7F);
        card_write(card, (uint16_t)(base + UART_MCR), in->byte());
        card_write(card, (uint16_t)(base + UART_IIR_FCR), in->byte());
        break;
    }
    case 6: {  // a burst of bytes to one channel
        int base = (in->byte() % CARD_GEOMETRY.channels) * CARD_GEOMETRY.stride;
        int count = in->byte() % 40;
        for (int i = 0; i < count; i++)
            card_write(card, (uint16_t)base, (uint8_t)i);
        break;
    }
    case 7: {  // drain one channel as rxc would
        int base = (in->byte() % CARD_GEOMETRY.channels) * CARD_GEOMETRY.stride;
        for (int i = 0; i < 40 && (card_read(card, (uint16_t)(base + UART_LSR)) & LSR_DR); i++)
            card_read(card, (uint16_t)base);
        break;
    }
    case 8: {  // INT 1Ah with arbitrary registers
        REGS regs;
        regs.x.ax = in->word();
        regs.x.bx = in->word();
        regs.x.cx = in->word();
        regs.x.dx = in->word();
        regs.x.si = in->word();
        regs.x.di = in->word();
        regs.x.cflag = in->word();
        regs.x.flags = in->word();
        if (code & 0x80)
            regs.h.ah = 0xB1;  // mostly PCI BIOS calls
        REGS before = regs;
        machine_pci_bios(machine, &regs);
        check_bios_answer(machine->bus, before, regs);
        break;
    }
    case 9:
        machine_delay_us(machine, in->word());
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    SimSettings settings = settings_from(&in);
    auto machine = std::make_unique<Machine>();
    machine_init(machine.get(), settings);
    // The whole window lies in the port space: no base wraps round past FFFF.
    CHECK(!machine->card_decodes || (uint32_t)machine->card_io_base + CARD_IO_SIZE <= 0x10000u);
    check_card(&machine->card);
    for (int step = 0; in.more() && step < 4096; step++) {
        run_operation(machine.get(), &in);
        card_advance(&machine->card, clock_now(&machine->clock));
        check_card(&machine->card);
    }
    return 0;
}
