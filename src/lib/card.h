// The card's facts, each in one place, as a board table names a board:
// which PCI device it is, how its UARTs sit in its I/O window, the crystal
// they run from and the depth of their FIFOs; and the exit statuses its
// programs give alike on Linux and on DOS. Includes nothing and uses only
// the language's own types, so every build reads the same numbers: the
// host's, the 16-bit DOS one and the checker's core, which has no header
// search path at all.
#ifndef VARNO8_LIB_CARD_H
#define VARNO8_LIB_CARD_H

namespace varno8 {

// The card's PCI identity.
const unsigned short CARD_VENDOR_ID = 0x6666;
const unsigned short CARD_DEVICE_ID = 0x0002;

// Eight 16550-compatible channels, shown as 1 to 8. Channel n's eight
// registers start at the I/O base + CARD_STRIDE * n; the card's vector
// address follows the last block.
const int CARD_CHANNELS = 8;
const int CARD_STRIDE = 8;
const int CARD_VECTOR_OFFSET = 0x40;
static_assert(CARD_CHANNELS * CARD_STRIDE <= CARD_VECTOR_OFFSET, "the vector follows the register blocks");

// The crystal every UART on the card runs from (1.8432 MHz, the standard
// UART clock), and the depth of each UART's receive and transmit FIFO.
const unsigned long CARD_UART_CLOCK_HZ = 1843200;
const int CARD_FIFO_DEPTH = 16;

// The exit statuses (on DOS, errorlevels) a program gives on every
// platform. The exerciser: 1 when it finds no card.
const int EXERCISER_EXIT_NO_CARD = 1;
// varno8-check and V8CHECK.COM.
const int CHECK_EXIT_PASS = 0;
const int CHECK_EXIT_FAIL = 1;
const int CHECK_EXIT_TROUBLE = 2;    // bad usage, unreadable input, unwritable output
const int CHECK_EXIT_TOO_SHORT = 3;  // too few letters came back to judge the run
// varno8-diag and V8DIAG.COM.
const int DIAG_EXIT_PASS = 0;
const int DIAG_EXIT_FAULT = 1;  // a fault found, or no card
const int DIAG_EXIT_USAGE = 2;

}  // namespace varno8

#endif
