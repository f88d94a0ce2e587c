// The PC's two 8259A interrupt controllers as the runner's DOS program sees
// them: the master at ports 20h/21h (IRQ 0-7, INT 08h-0Fh), the slave at
// A0h/A1h (IRQ 8-15, INT 70h-77h) on the master's IRQ 2, as a PC BIOS
// leaves them. Every line is level-triggered (PCI interrupts are; ELCR set
// for all), its level the simulated PC's (machine_irq_lines).
//
// Modelled: the masks (OCW1), non-specific and specific end of interrupt
// (OCW2), reading IRR or ISR (OCW3), fixed priority with IRQ 8-15 at the
// master's IRQ 2, and an initialisation (ICW1-ICW4) that sets the vector
// base. Not modelled: rotation, special mask or poll mode, edge triggering,
// the automatic end of interrupt.
#ifndef VARNO8_TOOLS_DOSRUN_PIC8259_H
#define VARNO8_TOOLS_DOSRUN_PIC8259_H

#include <cstdint>

namespace varno8::dosrun {

const uint16_t PIC_MASTER_COMMAND = 0x20;
const uint16_t PIC_MASTER_DATA = 0x21;
const uint16_t PIC_SLAVE_COMMAND = 0xA0;
const uint16_t PIC_SLAVE_DATA = 0xA1;
// The masks a PC BIOS leaves: the timer, keyboard, cascade and floppy
// lines open, every other masked.
const uint8_t PIC_MASTER_BIOS_MASK = 0xB8;
const uint8_t PIC_SLAVE_BIOS_MASK = 0xFF;

struct Pic8259 {
    uint8_t mask;
    uint8_t in_service;
    uint8_t vector_base;
    bool read_isr;    // OCW3: the command port reads ISR, else IRR
    int init_step;    // 0 ready; 2, 3, 4: the next ICW expected at the data port
    bool icw4_needed;
    uint8_t requests; // IRR as last sampled
};

struct PicPair {
    Pic8259 master;
    Pic8259 slave;
};

void pic_reset(PicPair* pics);
bool is_pic_port(uint16_t port);
// levels: the PC's lines now (bit N: IRQ N), for IRR.
uint8_t pic_read(PicPair* pics, uint16_t port, uint16_t levels);
void pic_write(PicPair* pics, uint16_t port, uint8_t value);

// The line the CPU would be interrupted by now, given the lines' levels,
// or -1: requested, unmasked (a slave line also needs IRQ 2 unmasked) and
// of higher priority than every line in service.
int pic_pending(const PicPair* pics, uint16_t levels);
// The CPU takes that line: it goes in service (a slave line at both PICs)
// and its vector is returned.
uint8_t pic_acknowledge(PicPair* pics, int line);

}  // namespace varno8::dosrun

#endif
