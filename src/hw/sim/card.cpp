/*
 * Carries characters and modem levels between the card's UARTs and gives the host register access
 * to them. Reads, writes and interrupt queries first run card_advance, which plays out the line
 * events due by now and routes each frame to its receiver, so that the registers show the state of
 * that moment. Modem lines are levels, not events: they are worked out from the senders' outputs
 * at power-on and again after each write to an MCR.
 */
#include "card.h"

namespace varno8::sim {

namespace {

const int CHANNELS = CARD_GEOMETRY.channels;

// What a channel's modem inputs see of the outputs at the other end of
// its plug: RTS on CTS, DTR on DSR and DCD.
ModemInputs inputs_from(uint8_t outputs)
{
    ModemInputs inputs = 0;
    if (outputs & MCR_RTS)
        inputs |= MSR_CTS;
    if (outputs & MCR_DTR)
        inputs |= MSR_DSR | MSR_DCD;
    return inputs;
}

ModemInputs broken_inputs(const BrokenInputs& broken)
{
    return (ModemInputs)((broken.cts ? MSR_CTS : 0) | (broken.dsr ? MSR_DSR : 0) | (broken.dcd ? MSR_DCD : 0));
}

void wire_modem_lines(Card* card)
{
    // A source that is absent or not connected leaves outputs at 0, so the channel's inputs go low
    // instead of keeping their last level.
    for (int channel = 0; channel < CHANNELS; channel++) {
        if (!card->present[channel])
            continue;
        int source = card->settings.plug.source[channel];
        uint8_t outputs = 0;
        if (source != NO_CHANNEL && card->present[source])
            outputs = uart_modem_outputs(&card->uarts[source]);
        ModemInputs inputs = inputs_from(outputs) & (ModemInputs)~card->broken_inputs[channel];
        uart_set_line_inputs(&card->uarts[channel], inputs);
    }
}

// The line out of the channel's connector: what of a character it
// carries. false: the line lost it.
bool over_the_line(Card* card, int channel, Frame* frame)
{
    if (frame->is_break)
        return true;
    // Counts from 1, and includes characters that are lost or have no receiver; breaks are not
    // counted and cannot be lost here.
    uint64_t index = ++card->line_characters[channel];
    return line_fate(card->settings.lossy[channel], channel, index, &frame->byte) != LineFate::lost;
}

void route(Card* card, int channel, const Frame& frame, Nanos at)
{
    if (frame.looped) {
        uart_receive(&card->uarts[channel], frame, at);
        return;
    }
    // Work on a copy: line_fate gets a pointer to the byte so that it can change it, and the
    // caller's frame is const.
    Frame carried = frame;
    if (!over_the_line(card, channel, &carried))
        return;
    int target = card->settings.plug.dest[channel];
    if (target != NO_CHANNEL && card->present[target])
        uart_receive(&card->uarts[target], carried, at);
}

// The one place a card offset becomes a UART and a register.
bool locate(Card* card, uint16_t offset, Uart** uart, int* reg)
{
    if (offset >= CARD_IO_SIZE)
        return false;
    // With eight ports to a block, offset 28 is channel 3 (28 / 8), register 4 (28 % 8).
    int channel = offset / CARD_GEOMETRY.stride;
    if (!card->present[channel])
        return false;
    *uart = &card->uarts[channel];
    *reg = offset % CARD_GEOMETRY.stride;
    return true;
}

}  // namespace

void card_init(Card* card, const SimSettings& settings, Clock* clock)
{
    card->clock = clock;
    card->settings = settings;
    Nanos now = clock_now(clock);
    for (int channel = 0; channel < CHANNELS; channel++) {
        card->present[channel] = !settings.missing[channel];
        UartModel model = {settings.uart_clock_hz, !settings.no_fifo[channel]};
        uart_power_on(&card->uarts[channel], model, now);
        card->uarts[channel].wedged = settings.dead[channel];
        card->broken_inputs[channel] = broken_inputs(settings.broken[channel]);
        card->line_characters[channel] = 0;
    }
    // Needs the whole loop above done first, because a channel's source may have a higher number
    // than the channel itself.
    wire_modem_lines(card);
    for (int channel = 0; channel < CHANNELS; channel++)
        card->uarts[channel].msr &= 0xF0;  // power-on shows no changes
}

void card_advance(Card* card, Nanos now)
{
    // One event per pass, then a fresh search, since a routed frame may change what another UART
    // does next. The strict at < next_at keeps the lower channel on a tie: if 2 and 5 are both due
    // at 500, 2 goes first. uart_line_event has to move its UART past the event, or the loop would
    // find it again.
    for (;;) {
        int next = NO_CHANNEL;
        Nanos next_at = 0;
        for (int channel = 0; channel < CHANNELS; channel++) {
            Nanos at;
            if (card->present[channel] && uart_next_event(&card->uarts[channel], &at) && at <= now &&
                (next == NO_CHANNEL || at < next_at)) {
                next = channel;
                next_at = at;
            }
        }
        if (next == NO_CHANNEL)
            return;
        Frame frame;
        if (uart_line_event(&card->uarts[next], &frame))
            route(card, next, frame, next_at);
    }
}

uint8_t card_read(Card* card, uint16_t offset)
{
    // The time is taken once, so the catching up and the register access happen at the same
    // instant.
    Nanos now = clock_now(card->clock);
    card_advance(card, now);
    Uart* uart;
    int reg;
    if (!locate(card, offset, &uart, &reg))
        return 0xFF;  // nothing drives the bus
    return uart_read(uart, reg, now);
}

void card_write(Card* card, uint16_t offset, uint8_t value)
{
    Nanos now = clock_now(card->clock);
    card_advance(card, now);
    Uart* uart;
    int reg;
    if (!locate(card, offset, &uart, &reg))
        return;
    uart_write(uart, reg, value, now);
    // RTS and DTR are MCR bits, so this write may alter the inputs at the other end of the plug.
    if (reg == UART_MCR)
        wire_modem_lines(card);
}

bool card_interrupt(Card* card, Nanos now)
{
    card_advance(card, now);
    for (int channel = 0; channel < CHANNELS; channel++) {
        // A UART with a dead interrupt is passed over here only; its registers and line go on
        // working.
        if (card->present[channel] && !card->settings.uart_interrupt_dead[channel] &&
            uart_interrupt(&card->uarts[channel], now))
            return true;
    }
    return false;
}

}  // namespace varno8::sim
