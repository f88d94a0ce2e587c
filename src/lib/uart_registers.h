// The 16550's registers: offsets within a channel's block of eight ports
// and the bits the programs use. Includes nothing, so every build of the
// core (host and 16-bit DOS) reads the same names.
#ifndef VARNO8_LIB_UART_REGISTERS_H
#define VARNO8_LIB_UART_REGISTERS_H

namespace varno8 {

const int REG_DATA = 0;  // THR on write, RBR on read
const int REG_IER = 1;
const int REG_DLL = 0;   // the divisor latch's low byte, while LCR_DLAB
const int REG_DLM = 1;   // and its high byte
const int REG_IIR = 2;   // on read
const int REG_FCR = 2;   // on write
const int REG_LCR = 3;
const int REG_MCR = 4;
const int REG_LSR = 5;
const int REG_MSR = 6;
const int REG_SCR = 7;

// IER: no interrupt at all, or the transmitter-empty (THR empty) one.
const unsigned char IER_NONE = 0x00;
const unsigned char IER_THR_EMPTY = 0x02;

// IIR bits 3-0: the pending interrupt's cause (bit 0 clear: one is
// pending); 0010, the holding register is empty.
const unsigned char IIR_ID_BITS = 0x0F;
const unsigned char IIR_THR_EMPTY = 0x02;

// IIR bits 7-6: both set with working FIFOs; clear on a 16450 (no FIFO);
// only bit 7 on the first 16550, whose FIFO does not work.
const unsigned char IIR_FIFO_BITS = 0xC0;
const unsigned char IIR_FIFO_WORKING = 0xC0;

const unsigned char FCR_ENABLE = 0x01;
const unsigned char FCR_CLEAR_RX = 0x02;
const unsigned char FCR_CLEAR_TX = 0x04;
const unsigned char FCR_BIT4 = 0x10;  // no use on a 16550, which ignores it; initports sets it
const unsigned char FCR_TRIGGER_14 = 0xC0;

const unsigned char LCR_8N1 = 0x03;
const unsigned char LCR_DLAB = 0x80;

const unsigned char MCR_DTR = 0x01;
const unsigned char MCR_RTS = 0x02;
const unsigned char MCR_OUT1 = 0x04;
const unsigned char MCR_OUT2 = 0x08;
const unsigned char MCR_LOOP = 0x10;

const unsigned char LSR_DATA_READY = 0x01;
const unsigned char LSR_OVERRUN = 0x02;
const unsigned char LSR_PARITY = 0x04;
const unsigned char LSR_FRAMING = 0x08;
const unsigned char LSR_BREAK = 0x10;
const unsigned char LSR_THR_EMPTY = 0x20;
const unsigned char LSR_TX_EMPTY = 0x40;  // THR and shift register both empty
const unsigned char LSR_ERRORS = LSR_OVERRUN | LSR_PARITY | LSR_FRAMING | LSR_BREAK;

// The modem inputs as MSR bits 4-7.
const unsigned char MSR_CTS = 0x10;
const unsigned char MSR_DSR = 0x20;
const unsigned char MSR_RI = 0x40;
const unsigned char MSR_DCD = 0x80;
const unsigned char MSR_INPUTS = 0xF0;

// The UART divides its clock by 16 per bit; the divisor for 9600 bit/s
// from the card's crystal (CARD_UART_CLOCK_HZ, card.h).
const unsigned UART_CLOCKS_PER_BIT = 16;
const unsigned DIVISOR_9600 = 12;

}  // namespace varno8

#endif
