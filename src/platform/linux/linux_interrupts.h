// The line test's interrupt primitives on Linux. A program can not take an
// interrupt by itself there, so this uses what the kernel offers: the card
// bound to uio_pci_generic, whose /dev/uioN gives the card's own INTx
// (masked by the kernel with the PCI Interrupt Disable bit as it arrives,
// unmasked by a write of 1). Without it the check is refused, with the
// commands that bind the card to uio_pci_generic and that put it back.
#ifndef VARNO8_PLATFORM_LINUX_INTERRUPTS_H
#define VARNO8_PLATFORM_LINUX_INTERRUPTS_H

#include "../../linetest/interrupt_platform.h"

namespace varno8 {

// Where the uio devices are (the shipped program: "/dev"); tests point it
// at a folder of their own.
void linux_irq_configure(const char* dev_root);

void linux_irq_open(uint8 reported_line, IrqAccess* access);
void linux_irq_arm(IrqLines lines);
IrqLines linux_irq_taken();
void linux_irq_close();

}  // namespace varno8

#endif
