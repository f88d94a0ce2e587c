// One 16550-compatible UART as the card carries it: registers, the two
// FIFOs, the transmitter's timing and the modem lines. The UART knows
// nothing of what is plugged into it; the card routes what it sends and
// tells it what its modem inputs see.
//
// Choices where the chip leaves room:
// - Divisor 0 counts as 65536, the slowest rate: the 16-bit baud counter
//   wraps through every value. Power-on leaves the divisor at 0.
// - A frame is 1 start bit, 5..8 data bits, a parity bit when enabled and
//   1 stop bit, or 2 (1.5 with 5 data bits) when LCR bit 2 is set.
// - A byte sent with line settings (divisor, LCR bits 0-5) other than the
//   receiver's never lands there: the receiver cannot make it out. Parity
//   errors never occur on their own.
// - A break (LCR bit 6) spoils the frames sent while it is held and, once
//   it has lasted one frame, puts one 0x00 with BI and FE at the far end,
//   whatever that end's settings.
// - The settings a frame goes out with are those in force when it starts.
// - Reading RBR with nothing waiting gives the last byte received.
// - A received byte holds only the bits of the word length (5 to 8); the
//   bits above them read 0.
// - A byte written to a full transmit FIFO is lost.
// - In internal loopback (MCR bit 4) a frame goes from the shift register
//   to the UART's own receiver, and where a frame goes is settled when it
//   starts. The connector's TxD idles and its modem outputs are inactive;
//   what arrives on its RxD is not heard.
// - A break acts on the connector's TxD only: held in loopback it reaches
//   nobody and spoils no looped frame. Leaving loopback with the break
//   still held puts it on the line from then on.
// - A 16450 (no FIFOs) ignores FCR writes; its IIR bits 3 and 6-7 read 0.
#ifndef VARNO8_HW_SIM_UART16550_H
#define VARNO8_HW_SIM_UART16550_H

#include <cstdint>

#include "lib/card.h"
#include "clock.h"

namespace varno8::sim {

// The card's geometry, from the card's facts (card.h); the UART's
// clocks per bit are the chip's own.
struct CardGeometry {
    int channels;
    int stride;            // ports in each channel's register block
    int fifo_depth;        // both FIFOs
    uint32_t uart_clock_hz;
    uint32_t clocks_per_bit;
};
constexpr CardGeometry CARD_GEOMETRY = {CARD_CHANNELS, CARD_STRIDE, CARD_FIFO_DEPTH, CARD_UART_CLOCK_HZ,
                                         16};  // 115200 bit/s at divisor 1

// The register map, kept apart from the programs' (src/lib/uart_registers.h)
// on purpose: the model is the chip as its data sheet has it, so that a
// register or bit the programs get wrong fails against it instead of
// agreeing with itself, as an emulator's UART names its own registers.
// Register offsets within a block.
const int UART_RBR_THR_DLL = 0;
const int UART_IER_DLM = 1;
const int UART_IIR_FCR = 2;
const int UART_LCR = 3;
const int UART_MCR = 4;
const int UART_LSR = 5;
const int UART_MSR = 6;
const int UART_SCR = 7;

const uint8_t IER_RX_DATA = 0x01;
const uint8_t IER_THR_EMPTY = 0x02;
const uint8_t IER_LINE_STATUS = 0x04;
const uint8_t IER_MODEM_STATUS = 0x08;

const uint8_t IIR_NONE = 0x01;
const uint8_t IIR_MODEM_STATUS = 0x00;
const uint8_t IIR_THR_EMPTY = 0x02;
const uint8_t IIR_RX_DATA = 0x04;
const uint8_t IIR_LINE_STATUS = 0x06;
const uint8_t IIR_RX_TIMEOUT = 0x0C;
const uint8_t IIR_FIFOS_ON = 0xC0;

const uint8_t FCR_ENABLE = 0x01;
const uint8_t FCR_CLEAR_RX = 0x02;
const uint8_t FCR_CLEAR_TX = 0x04;
const uint8_t FCR_DMA_MODE = 0x08;
const uint8_t FCR_TRIGGER = 0xC0;

const uint8_t LCR_WORD_LENGTH = 0x03;
const uint8_t LCR_TWO_STOP = 0x04;
const uint8_t LCR_PARITY = 0x08;
const uint8_t LCR_EVEN_PARITY = 0x10;
const uint8_t LCR_STICK_PARITY = 0x20;
const uint8_t LCR_BREAK = 0x40;
const uint8_t LCR_DLAB = 0x80;

const uint8_t MCR_DTR = 0x01;
const uint8_t MCR_RTS = 0x02;
const uint8_t MCR_OUT1 = 0x04;
const uint8_t MCR_OUT2 = 0x08;
const uint8_t MCR_LOOP = 0x10;
const uint8_t MCR_WRITABLE = 0x1F;

const uint8_t LSR_DR = 0x01;
const uint8_t LSR_OE = 0x02;
const uint8_t LSR_PE = 0x04;
const uint8_t LSR_FE = 0x08;
const uint8_t LSR_BI = 0x10;
const uint8_t LSR_THRE = 0x20;
const uint8_t LSR_TEMT = 0x40;
const uint8_t LSR_FIFO_ERROR = 0x80;
const uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

const uint8_t MSR_DCTS = 0x01;
const uint8_t MSR_DDSR = 0x02;
const uint8_t MSR_TERI = 0x04;
const uint8_t MSR_DDCD = 0x08;
const uint8_t MSR_CTS = 0x10;
const uint8_t MSR_DSR = 0x20;
const uint8_t MSR_RI = 0x40;
const uint8_t MSR_DCD = 0x80;

// The modem inputs as MSR bits 4-7 show them.
typedef uint8_t ModemInputs;

// What is fitted at a channel: the crystal the UART runs from, and a 16550
// or a 16450 (no FIFOs).
struct UartModel {
    uint32_t clock_hz;
    bool has_fifos;
};
const UartModel UART_16550 = {CARD_GEOMETRY.uart_clock_hz, true};

struct UartFifo {
    uint8_t data[CARD_GEOMETRY.fifo_depth];
    uint8_t errors[CARD_GEOMETRY.fifo_depth];  // PE/FE/BI that came with each byte
    int head;
    int count;
};

// What leaves a transmitter: a byte, the settings it was sent with, or
// a break.
struct Frame {
    uint8_t byte;
    uint32_t line;   // uart_line_key of the sender
    bool is_break;
    bool spoiled;    // a break was held during it: nothing arrives
    bool looped;     // sent in internal loopback, to the UART's own receiver
};

struct Uart {
    UartModel model;
    uint16_t divisor;
    uint8_t ier;
    uint8_t fcr;            // FIFO enable, DMA mode and trigger as last set
    uint8_t lcr;
    uint8_t mcr;
    uint8_t scr;
    uint8_t lsr_errors;     // OE/PE/FE/BI latched until LSR is read
    bool fifo_error;        // LSR bit 7
    uint8_t msr;            // inputs in bits 4-7, deltas in bits 0-3
    ModemInputs line_inputs;  // what the connector's inputs see
    uint8_t last_rbr;
    bool thre_pending;      // the THR-empty interrupt indication
    UartFifo rx;
    UartFifo tx;
    Nanos rx_activity;      // last load or read of the receiver (time-out)

    bool shifting;
    Frame shift;
    Nanos shift_end;

    bool breaking;
    bool break_delivered;
    Nanos break_seen_at;    // when the far end has seen a full frame of it
    uint32_t break_line;

    bool wedged;            // a dead transmitter: nothing it is given leaves
};

// Power-on of a UART of the given model: divisor 0, scratch 0, then a
// master reset.
void uart_power_on(Uart* uart, const UartModel& model, Nanos now);
// Master reset: IER, IIR, FCR, LCR, MCR, LSR and MSR's deltas as the chip
// defines them; FIFOs and transmitter emptied. The divisor and scratch stay.
void uart_reset(Uart* uart, Nanos now);

// Register access at offset 0..7. The caller has brought the UART up to now.
uint8_t uart_read(Uart* uart, int reg, Nanos now);
void uart_write(Uart* uart, int reg, uint8_t value, Nanos now);

// Frame length in ns for the UART's clock, the current divisor and LCR.
Nanos uart_frame_nanos(const Uart* uart);
// The settings both ends of a line must share: divisor and LCR bits 0-5
// (with the parity kind ignored when parity is off).
uint32_t uart_line_key(const Uart* uart);

// The UART's next line event (a frame done or a break detected), if any.
bool uart_next_event(const Uart* uart, Nanos* when);
// Carries out the event uart_next_event named; returns whether something
// went out on the line, and what, in *frame.
bool uart_line_event(Uart* uart, Frame* frame);

// A frame reaching the receiver at time at: from the connector, or a
// looped frame from the UART's own transmitter.
void uart_receive(Uart* uart, const Frame& frame, Nanos at);

// The modem outputs on the connector, as MCR bits 0-3 (all off in loopback).
uint8_t uart_modem_outputs(const Uart* uart);
// What the connector's inputs see now; changes set MSR's delta bits.
void uart_set_line_inputs(Uart* uart, ModemInputs inputs);

// The UART's interrupt output (INTR): asserted while IIR would name a
// cause, until the cause is acknowledged or its IER bit is cleared. The
// caller has brought the UART up to now.
bool uart_interrupt(const Uart* uart, Nanos now);

bool uart_fifo_mode(const Uart* uart);
int uart_rx_capacity(const Uart* uart);
int uart_rx_trigger(const Uart* uart);

}  // namespace varno8::sim

#endif
