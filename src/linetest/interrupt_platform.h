// The interrupt primitives of the line test: how a platform lets it see
// the card's interrupt arrive at the PC. Each platform that runs the line
// test provides them beside the primitives of platform.h:
//   DOS and the boot floppy  the two 8259 PICs, a handler on each line
//                            watched (src/platform/dos/interrupts.cpp)
//   the simulated PC         the card's interrupt output on the line the
//                            settings route it to
//                            (src/platform/sim/sim_interrupts.cpp)
//   Linux                    the card bound to uio_pci_generic: its INTx
//                            alone; or with the kernel's serial driver
//                            bound, the card's line counted in
//                            /proc/interrupts while each channel's tty
//                            carries bytes (src/platform/linux/interrupts.cpp)
//
// The model is a PC's: a line that interrupts is masked by its handler at
// once (so a line held asserted cannot storm), and counts as taken until
// the line test arms it again. Nothing but the lines watched is touched,
// and irq_close puts back every vector and mask it changed.
#ifndef VARNO8_LINETEST_INTERRUPT_PLATFORM_H
#define VARNO8_LINETEST_INTERRUPT_PLATFORM_H

#include "lib/platform.h"

namespace varno8 {

// The PC's interrupt lines, IRQ 0 to 15, as bit masks (bit N: IRQ N).
typedef uint16 IrqLines;
const int IRQ_LINE_COUNT = 16;
// The lines never watched: the timer, the keyboard and the cascade (IRQ 0,
// 1 and 2).
const IrqLines IRQ_NEVER_WATCHED = 0x0007;

enum IrqMethod {
    IRQ_METHOD_NONE = 0,  // interrupts can not be seen here: refusal says why
    IRQ_METHOD_PIC,       // the PC's lines themselves: any free line can be watched
    IRQ_METHOD_CARD,      // only the card's own interrupt (Linux's uio_pci_generic)
    IRQ_METHOD_COUNTED,   // a driver takes them; only counted (irq_count_traffic)
};

struct IrqAccess {
    IrqMethod method;
    IrqLines watched;     // the lines being watched; for IRQ_METHOD_CARD the card's line
    const char* name;     // how it sees them, for the report ("the PICs", "/dev/uio0")
    // With IRQ_METHOD_NONE: one or more lines (each ending in '\n') saying
    // why and what to do about it, every command given in full.
    const char* refusal;
    // How to clear the PCI command register's Interrupt Disable bit here,
    // after "the card's Interrupt Disable bit is set" (": sudo setpci -s
    // 00:05.0 COMMAND=0:400"); the line stays within 80 columns.
    const char* interrupt_disable_remedy;
};

// Starts watching: the card's reported line, which is watched whatever it
// carries, and every free line (one no program uses: masked, with no
// handler) other than the timer, the keyboard and the cascade. The lines
// start masked; nothing is taken. *access says what it could do.
void irq_open(uint8 reported_line, IrqAccess* access);

// Lets each line of lines interrupt again (unmasks it).
void irq_arm(IrqLines lines);

// The lines that interrupted since the last call; each is masked again
// until armed. Never waits.
IrqLines irq_taken();

// For IRQ_METHOD_COUNTED: how many interrupts the card's line took while
// the channel's tty (of the driver that holds the card) carried a few
// bytes, or -1 when the channel has none. The driver programs the UART
// for it; the line test programs it back afterwards.
long irq_count_traffic(int channel);

// Whether the card's vector address (base + 40h) may be read here: Linux
// touches no port outside the card's own I/O regions.
bool irq_vector_readable(uint16 port);

// Puts back every vector and mask irq_open changed. Safe to call when
// irq_open watched nothing.
void irq_close();

}  // namespace varno8

#endif
