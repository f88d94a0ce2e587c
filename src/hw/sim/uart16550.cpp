/*
 * Models one UART at register level, with time passed in by the caller rather than read from a
 * clock. A byte written to THR passes through the transmit FIFO into the shift register, which
 * holds it until a computed end time. The caller asks uart_next_event when that is, carries the
 * event out with uart_line_event, and hands the resulting frame to a receiver's uart_receive.
 * Events must be carried out in time order and before any register access at a later time, since
 * reads and writes act on the state as it stands. Interrupts are not queued but worked out on
 * demand from latched flags and FIFO counts.
 */
#include "uart16550.h"

namespace varno8::sim {

namespace {

const int FIFO_DEPTH = CARD_GEOMETRY.fifo_depth;
// The character time-out waits this many frames with no receiver activity.
const Nanos TIMEOUT_FRAMES = 4;

void fifo_clear(UartFifo* fifo)
{
    fifo->head = 0;
    fifo->count = 0;
}

// The caller checks for room first: on a full ring this would overwrite the oldest byte and push
// count past the depth. With head 14 and count 3 the byte lands at 17 % 16 = 1.
void fifo_push(UartFifo* fifo, uint8_t byte, uint8_t errors)
{
    int tail = (fifo->head + fifo->count) % FIFO_DEPTH;
    fifo->data[tail] = byte;
    fifo->errors[tail] = errors;
    fifo->count++;
}

// Needs count > 0. The byte's error flags are not returned; reveal_top_errors has already put them
// in LSR when the byte became the head.
uint8_t fifo_pop(UartFifo* fifo)
{
    uint8_t byte = fifo->data[fifo->head];
    fifo->head = (fifo->head + 1) % FIFO_DEPTH;
    fifo->count--;
    return byte;
}

bool fifo_has_errors(const UartFifo* fifo)
{
    for (int i = 0; i < fifo->count; i++)
        if (fifo->errors[(fifo->head + i) % FIFO_DEPTH])
            return true;
    return false;
}

bool looping(const Uart* uart)
{
    return (uart->mcr & MCR_LOOP) != 0;
}

bool dlab(const Uart* uart)
{
    return (uart->lcr & LCR_DLAB) != 0;
}

// Without FIFOs the same ring serves as the one-byte holding register; the byte in the shift
// register comes on top of it.
int tx_capacity(const Uart* uart)
{
    return uart_fifo_mode(uart) ? FIFO_DEPTH : 1;
}

// A wedged transmitter never reports empty, so a program polling THRE waits in vain.
bool thr_empty(const Uart* uart)
{
    return !uart->wedged && uart->tx.count == 0;
}

int data_bits(const Uart* uart)
{
    return 5 + (uart->lcr & LCR_WORD_LENGTH);
}

uint32_t effective_divisor(const Uart* uart)
{
    return uart->divisor == 0 ? 0x10000u : uart->divisor;
}

// In FIFO mode a byte's errors show in LSR once it is the next to be read.
void reveal_top_errors(Uart* uart)
{
    // ORed in, because errors stay latched until LSR is read. Must run whenever a different byte
    // becomes the head: after a pop, or after a push into an empty FIFO.
    if (uart->rx.count > 0)
        uart->lsr_errors |= uart->rx.errors[uart->rx.head];
}

void refresh_msr(Uart* uart)
{
    ModemInputs inputs;
    if (looping(uart)) {
        // Loopback crosses the outputs over: RTS feeds CTS, DTR feeds DSR, OUT1 feeds RI and OUT2
        // feeds DCD.
        inputs = (uint8_t)(((uart->mcr & MCR_RTS) ? MSR_CTS : 0) | ((uart->mcr & MCR_DTR) ? MSR_DSR : 0) |
                           ((uart->mcr & MCR_OUT1) ? MSR_RI : 0) | ((uart->mcr & MCR_OUT2) ? MSR_DCD : 0));
    } else {
        inputs = uart->line_inputs & 0xF0;
    }
    uint8_t before = uart->msr & 0xF0;
    uint8_t changed = before ^ inputs;
    uint8_t deltas = 0;
    if (changed & MSR_CTS)
        deltas |= MSR_DCTS;
    if (changed & MSR_DSR)
        deltas |= MSR_DDSR;
    if (changed & MSR_DCD)
        deltas |= MSR_DDCD;
    // RI counts only when it goes from active to inactive; the other three inputs count in both
    // directions.
    if ((before & MSR_RI) && !(inputs & MSR_RI))
        deltas |= MSR_TERI;
    // Earlier deltas are kept, so a line that changes and changes back before MSR is read still
    // shows its delta.
    uart->msr = (uint8_t)((uart->msr & 0x0F) | deltas | inputs);
}

// Loads the next byte from the transmit FIFO into the shift register.
void start_next_frame(Uart* uart, Nanos start)
{
    // When wedged, bytes stay in the FIFO until it is full, and later ones are dropped.
    if (uart->wedged || uart->tx.count == 0) {
        uart->shifting = false;
        return;
    }
    uart->shift.byte = fifo_pop(&uart->tx);
    // The settings are copied at the start, so a later change of LCR, MCR or divisor leaves this
    // frame's length and destination alone.
    uart->shift.line = uart_line_key(uart);
    uart->shift.is_break = false;
    uart->shift.looped = looping(uart);
    uart->shift.spoiled = uart->breaking && !uart->shift.looped;
    uart->shift_end = start + uart_frame_nanos(uart);
    uart->shifting = true;
    // Raised when the last byte moves into the shift register, a full frame before the transmitter
    // is idle.
    if (uart->tx.count == 0)
        uart->thre_pending = true;
}

uint8_t read_rbr(Uart* uart, Nanos now)
{
    if (uart->rx.count > 0) {
        uart->last_rbr = fifo_pop(&uart->rx);
        // A read restarts the character time-out, just as an arriving frame does.
        uart->rx_activity = now;
        reveal_top_errors(uart);
    }
    return uart->last_rbr;
}

uint8_t read_lsr(Uart* uart)
{
    uint8_t value = uart->lsr_errors;
    if (uart->rx.count > 0)
        value |= LSR_DR;
    if (thr_empty(uart)) {
        value |= LSR_THRE;
        // TEMT needs the shift register idle as well as the FIFO empty, so it comes on later than
        // THRE.
        if (!uart->shifting)
            value |= LSR_TEMT;
    }
    if (uart_fifo_mode(uart) && uart->fifo_error)
        value |= LSR_FIFO_ERROR;
    // Cleared after value was taken, so each latched error is reported once. Bit 7 is different:
    // it stays set while a byte with errors is still in the FIFO.
    uart->lsr_errors = 0;
    uart->fifo_error = fifo_has_errors(&uart->rx);
    return value;
}

// The interrupt identification as IIR bits 0-3 show it, highest priority
// first; reading it changes nothing.
uint8_t pending_interrupt(const Uart* uart, Nanos now)
{
    bool fifo = uart_fifo_mode(uart);
    if ((uart->ier & IER_LINE_STATUS) && uart->lsr_errors)
        return IIR_LINE_STATUS;
    if ((uart->ier & IER_RX_DATA) && uart->rx.count > 0 && (!fifo || uart->rx.count >= uart_rx_trigger(uart)))
        return IIR_RX_DATA;
    // Reached when the FIFO holds fewer bytes than the trigger level; without it the tail of a
    // message would raise no interrupt. At 115200 bit/s with 8 data bits, no parity and 1 stop
    // bit, the wait is 4 * 86805 = 347220 ns.
    if ((uart->ier & IER_RX_DATA) && fifo && uart->rx.count > 0 &&
        now - uart->rx_activity >= TIMEOUT_FRAMES * uart_frame_nanos(uart))
        return IIR_RX_TIMEOUT;
    if ((uart->ier & IER_THR_EMPTY) && uart->thre_pending)
        return IIR_THR_EMPTY;
    if ((uart->ier & IER_MODEM_STATUS) && (uart->msr & 0x0F))
        return IIR_MODEM_STATUS;
    return IIR_NONE;
}

uint8_t read_iir(Uart* uart, Nanos now)
{
    bool fifo = uart_fifo_mode(uart);
    uint8_t id = pending_interrupt(uart, now);
    // Acknowledged only when it is the cause reported. If a higher one hides it, it stays pending
    // for a later read.
    if (id == IIR_THR_EMPTY)
        uart->thre_pending = false;  // reading IIR acknowledges it
    return (uint8_t)(id | (fifo ? IIR_FIFOS_ON : 0));
}

void write_thr(Uart* uart, uint8_t value, Nanos now)
{
    // Must come before start_next_frame: an idle transmitter takes the byte at once, which empties
    // the THR and raises the indication again.
    uart->thre_pending = false;
    if (uart->tx.count < tx_capacity(uart))
        fifo_push(&uart->tx, value, 0);
    if (!uart->shifting)
        start_next_frame(uart, now);
}

void write_ier(Uart* uart, uint8_t value)
{
    // Only a change from off to on raises the interrupt; writing the same enabled value again does
    // not.
    bool was_enabled = (uart->ier & IER_THR_EMPTY) != 0;
    uart->ier = value & 0x0F;
    // Enabling the THR-empty interrupt with the THR empty raises it at once.
    if (!was_enabled && (uart->ier & IER_THR_EMPTY) && thr_empty(uart))
        uart->thre_pending = true;
}

// Leaves lsr_errors and last_rbr alone: errors already revealed stay latched until LSR is read.
void clear_rx(Uart* uart)
{
    fifo_clear(&uart->rx);
    uart->fifo_error = false;
}

// The frame in the shift register is not touched and still goes out.
void clear_tx(Uart* uart)
{
    bool had_bytes = uart->tx.count > 0;
    fifo_clear(&uart->tx);
    if (had_bytes && !uart->wedged)
        uart->thre_pending = true;
}

void write_fcr(Uart* uart, uint8_t value)
{
    if (!uart->model.has_fifos)
        return;  // a 16450 has no FCR
    bool enable = (value & FCR_ENABLE) != 0;
    // A mode change empties both FIFOs, since up to 16 queued bytes would not fit the one-byte
    // capacity of the other mode.
    if (enable != uart_fifo_mode(uart)) {
        clear_rx(uart);
        clear_tx(uart);
    }
    // The other bits are programmed only together with the enable bit.
    if (!enable) {
        uart->fcr = 0;
        return;
    }
    // The two clear bits are one-time commands and are not stored.
    uart->fcr = value & (FCR_ENABLE | FCR_DMA_MODE | FCR_TRIGGER);
    if (value & FCR_CLEAR_RX)
        clear_rx(uart);
    if (value & FCR_CLEAR_TX)
        clear_tx(uart);
}

void write_lcr(Uart* uart, uint8_t value, Nanos now)
{
    bool was_breaking = (uart->lcr & LCR_BREAK) != 0;
    uart->lcr = value;
    bool breaking = (value & LCR_BREAK) != 0;
    if (breaking && !was_breaking) {
        uart->breaking = true;
        uart->break_delivered = false;
        // Uses the LCR just written, so the break is timed by the new format.
        uart->break_seen_at = now + uart_frame_nanos(uart);
        uart->break_line = uart_line_key(uart);
        if (uart->shifting && !uart->shift.looped)
            uart->shift.spoiled = true;
    } else if (!breaking) {
        // Releasing the break before break_seen_at cancels it unseen, but a frame already marked
        // spoiled stays lost.
        uart->breaking = false;
    }
}

void write_mcr(Uart* uart, uint8_t value, Nanos now)
{
    bool was_looping = looping(uart);
    uart->mcr = value & MCR_WRITABLE;
    // A break still held takes the connector's TxD to spacing again: the far
    // end sees it once it has lasted a frame.
    if (was_looping && !looping(uart) && uart->breaking) {
        uart->break_delivered = false;
        uart->break_seen_at = now + uart_frame_nanos(uart);
        uart->break_line = uart_line_key(uart);
    }
    // Runs after mcr is set, since entering or leaving loopback switches the source of the inputs
    // and can itself set deltas.
    refresh_msr(uart);
}

// In loopback a held break waits: the connector's TxD idles.
bool break_event(const Uart* uart, Nanos* when)
{
    if (!uart->breaking || uart->break_delivered || looping(uart))
        return false;
    *when = uart->break_seen_at;
    return true;
}

}  // namespace

bool uart_fifo_mode(const Uart* uart)
{
    return (uart->fcr & FCR_ENABLE) != 0;
}

int uart_rx_capacity(const Uart* uart)
{
    return uart_fifo_mode(uart) ? FIFO_DEPTH : 1;
}

int uart_rx_trigger(const Uart* uart)
{
    static const int levels[4] = {1, 4, 8, 14};
    // FCR bits 6-7 pick the level: a stored 0x81 gives index 2, so 8 bytes.
    return levels[uart->fcr >> 6];
}

// Wipes wedged and line_inputs too, so a caller that wants them set does so afterwards.
void uart_power_on(Uart* uart, const UartModel& model, Nanos now)
{
    *uart = Uart();
    uart->model = model;
    uart->divisor = 0;
    uart->scr = 0;
    uart_reset(uart, now);
}

// A frame being sent is abandoned without reaching anyone. wedged, line_inputs and last_rbr
// survive.
void uart_reset(Uart* uart, Nanos now)
{
    uart->ier = 0;
    uart->fcr = 0;
    uart->lcr = 0;
    uart->mcr = 0;
    uart->lsr_errors = 0;
    uart->fifo_error = false;
    uart->thre_pending = false;
    fifo_clear(&uart->rx);
    fifo_clear(&uart->tx);
    uart->rx_activity = now;
    uart->shifting = false;
    uart->breaking = false;
    uart->break_delivered = false;
    uart->msr &= 0xF0;
    // With MCR now 0 the inputs come from the connector again, which may set deltas; the next line
    // drops them.
    refresh_msr(uart);
    uart->msr &= 0xF0;  // a reset starts without deltas
}

// Counts in half bits so that 1.5 stop bits stay whole. 8 data bits, no parity and 1 stop bit make
// 2 * 9 + 2 = 20 halves; at divisor 1 that is 320 clocks, and 320 * 10^9 / (2 * 1843200) gives
// 86805 ns, rounded down.
Nanos uart_frame_nanos(const Uart* uart)
{
    int parity = (uart->lcr & LCR_PARITY) ? 1 : 0;
    int stop_halves = 2;
    if (uart->lcr & LCR_TWO_STOP)
        stop_halves = data_bits(uart) == 5 ? 3 : 4;
    Nanos half_bits = (Nanos)(2 * (1 + data_bits(uart) + parity) + stop_halves);
    Nanos clocks = half_bits * effective_divisor(uart) * CARD_GEOMETRY.clocks_per_bit;
    return clocks * 1000000000u / (2u * (Nanos)uart->model.clock_hz);
}

uint32_t uart_line_key(const Uart* uart)
{
    uint8_t format = uart->lcr & (LCR_WORD_LENGTH | LCR_TWO_STOP | LCR_PARITY | LCR_EVEN_PARITY | LCR_STICK_PARITY);
    if (!(format & LCR_PARITY))
        format &= (uint8_t)~(LCR_EVEN_PARITY | LCR_STICK_PARITY);
    // The format fits in the low 8 bits, below the divisor: divisor 1 with LCR 0x03 gives 0x103,
    // and so does LCR 0x13, as parity is off.
    return (effective_divisor(uart) << 8) | format;
}

// Reading RBR, IIR, LSR or MSR can change state, so a caller that only wants to look must not use
// this.
uint8_t uart_read(Uart* uart, int reg, Nanos now)
{
    switch (reg) {
    case UART_RBR_THR_DLL:
        return dlab(uart) ? (uint8_t)(uart->divisor & 0xFF) : read_rbr(uart, now);
    case UART_IER_DLM:
        return dlab(uart) ? (uint8_t)(uart->divisor >> 8) : uart->ier;
    case UART_IIR_FCR:
        return read_iir(uart, now);
    case UART_LCR:
        return uart->lcr;
    case UART_MCR:
        return uart->mcr;
    case UART_LSR:
        return read_lsr(uart);
    case UART_MSR: {
        uint8_t value = uart->msr;
        // Reading clears the deltas and with them the modem status interrupt.
        uart->msr &= 0xF0;
        return value;
    }
    case UART_SCR:
        return uart->scr;
    }
    return 0xFF;
}

void uart_write(Uart* uart, int reg, uint8_t value, Nanos now)
{
    switch (reg) {
    case UART_RBR_THR_DLL:
        if (dlab(uart))
            uart->divisor = (uint16_t)((uart->divisor & 0xFF00) | value);
        else
            write_thr(uart, value, now);
        break;
    case UART_IER_DLM:
        if (dlab(uart))
            uart->divisor = (uint16_t)((uart->divisor & 0x00FF) | (value << 8));
        else
            write_ier(uart, value);
        break;
    case UART_IIR_FCR:
        write_fcr(uart, value);
        break;
    case UART_LCR:
        write_lcr(uart, value, now);
        break;
    case UART_MCR:
        write_mcr(uart, value, now);
        break;
    case UART_SCR:
        uart->scr = value;
        break;
    default:  // LSR and MSR are for the factory's tests: writes do nothing
        break;
    }
}

// *when is left unset if the result is false.
bool uart_next_event(const Uart* uart, Nanos* when)
{
    bool any = false;
    if (uart->shifting) {
        *when = uart->shift_end;
        any = true;
    }
    Nanos break_at;
    if (break_event(uart, &break_at) && (!any || break_at < *when)) {
        *when = break_at;
        any = true;
    }
    return any;
}

// Frame and break are chosen as in uart_next_event: on equal times the frame goes first. False can
// also mean that a spoiled frame was consumed, so it does not show that no events are left.
bool uart_line_event(Uart* uart, Frame* frame)
{
    Nanos break_at;
    bool has_break = break_event(uart, &break_at);
    if (uart->shifting && (!has_break || uart->shift_end <= break_at)) {
        *frame = uart->shift;
        // The next frame starts where this one ended, not when the caller got here, so
        // back-to-back frames do not drift. The copy above must come first, as this overwrites
        // shift.
        start_next_frame(uart, uart->shift_end);
        return !frame->spoiled;
    }
    if (has_break) {
        uart->break_delivered = true;
        frame->byte = 0;
        frame->line = uart->break_line;
        frame->is_break = true;
        frame->spoiled = false;
        frame->looped = false;
        return true;
    }
    return false;
}

void uart_receive(Uart* uart, const Frame& frame, Nanos at)
{
    // In internal loopback the receiver hears only its own transmitter.
    if (!frame.looped && looping(uart))
        return;
    // A byte lands only at a receiver that uses the sender's line settings.
    if (!frame.is_break && frame.line != uart_line_key(uart))
        return;
    // The receiver assembles only the bits of its word length; the upper
    // bits of the byte come out 0.
    uint8_t byte = (uint8_t)(frame.byte & ((1u << data_bits(uart)) - 1));
    uint8_t errors = 0;
    if (frame.is_break) {
        byte = 0;
        errors = LSR_BI | LSR_FE;
    }
    // Set before the overrun check, so even a byte that is dropped restarts the time-out.
    uart->rx_activity = at;
    bool fifo = uart_fifo_mode(uart);
    if (uart->rx.count >= uart_rx_capacity(uart)) {
        // OE shows at once. In FIFO mode the new byte is lost and the 16 waiting ones stay.
        uart->lsr_errors |= LSR_OE;
        if (!fifo) {  // a 16450 overwrites its holding register
            uart->rx.data[uart->rx.head] = byte;
            uart->rx.errors[uart->rx.head] = errors;
            uart->lsr_errors |= errors;
        }
        return;
    }
    fifo_push(&uart->rx, byte, errors);
    // Errors of a byte behind others wait until read_rbr brings it to the head.
    if (uart->rx.count == 1)
        reveal_top_errors(uart);
    if (fifo && errors)
        uart->fifo_error = true;
}

uint8_t uart_modem_outputs(const Uart* uart)
{
    return looping(uart) ? 0 : (uint8_t)(uart->mcr & (MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2));
}

void uart_set_line_inputs(Uart* uart, ModemInputs inputs)
{
    // Stored even in loopback, so that leaving it shows the connector's present state.
    uart->line_inputs = inputs & 0xF0;
    refresh_msr(uart);
}

// The time-out depends on now alone, so this can turn true with no register access or line event;
// uart_next_event does not announce that moment.
bool uart_interrupt(const Uart* uart, Nanos now)
{
    return pending_interrupt(uart, now) != IIR_NONE;
}

}  // namespace varno8::sim
