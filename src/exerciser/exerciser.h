// The exerciser: program entry, card locator, channel driver and the
// exercise loop for the eight-port card.
#ifndef VARNO8_EXERCISER_EXERCISER_H
#define VARNO8_EXERCISER_EXERCISER_H

#include "lib/card.h"
#include "lib/exerciser_lines.h"
#include "lib/platform.h"
#include "lib/uart_registers.h"

namespace varno8 {

// The exerciser's short type names. They live in this namespace so they do
// not meet the host C library's u_int and u_long, which have other widths.
typedef int8 byte;
typedef uint8 ubyte;
typedef int16 word;
typedef uint16 uword;
typedef int32 dword;
typedef uint16 bits;
typedef uint8 boolean_t;
typedef uint8 u_char;
typedef uint16 u_int;
typedef uint32 u_long;
typedef char* np_str;
typedef char* np_byte;

// Transmit wait: this many one-millisecond waits before giving up.
const int TX_TIMEOUT_MS = 1000;

const uint8 KEY_ESC = 27;

// Card globals: 0 until GetPCICardInfo has run, then only read.
extern word ioport;
extern word irq;
extern word vector;

// Running counts of the exercise loop. They wrap to 0 after COUNT_MAX.
extern dword txcount;
extern dword rxcount;

// 0: found; 1: no PCI BIOS; 2: no card; 3: no non-zero base address.
// When it fails, every program of the card prints NO_CARD_TEXT.
int GetPCICardInfo();

// The one place a channel (0..7) and register offset become a port.
uint16 channel_register(int port, int offset);

void initports();
// 0: written; 1: the channel never became ready, nothing written.
int txc(int port, uint8 c);
// 1: a byte was waiting and is now at *pc; 0: none, *pc untouched.
int rxc(int port, uint8* pc);

// One kind of traffic line (exerciser_lines.h), kept from one line to the
// next: the fixed text stays, and a count one more than the last only has
// its last digits changed. The same bytes as printf, in a fraction of the
// instructions and stores, which a slow PC and an emulator pay for on
// every line.
struct TrafficLine {
    // The line, then PRINT_LINE_ROOM bytes for print_line.
    char text[TRAFFIC_LINE_MAX + PRINT_LINE_ROOM];
    int length;    // of the last line made; 0 before the first
    int digits_at; // where its count starts (after a '-')
    dword count;   // the last line's count
};

// kind 'T' for the Tx lines, 'R' for the Rx lines.
void traffic_line_init(TrafficLine* line, char kind);
// The line for channel (0..7, shown as 1..8), byte c and count, in
// line->text; returns its length.
int traffic_line(TrafficLine* line, int channel, u_char c, dword count);

// Programs the channels and runs the traffic loop until Esc.
void exercise();

}  // namespace varno8

#endif
