// The line test's interrupt primitives on Linux. A program can not take an
// interrupt by itself there, so this uses what the kernel offers: the card
// bound to uio_pci_generic, whose /dev/uioN gives the card's own INTx
// (masked by the kernel with the PCI Interrupt Disable bit as it arrives,
// unmasked here by clearing the bit through /proc/bus/pci, as the driver
// leaves it to its user); or the kernel's serial driver bound, whose
// count of the card's line in /proc/interrupts rises while each channel's
// tty carries bytes. Without either the check is refused, with the
// commands that bind the card to uio_pci_generic and that put it back.
#ifndef VARNO8_PLATFORM_LINUX_LINUX_INTERRUPTS_H
#define VARNO8_PLATFORM_LINUX_LINUX_INTERRUPTS_H

#include "linetest/interrupt_platform.h"

namespace varno8 {

// Where the uio devices and ttys are, and the processes' view with
// interrupts (the shipped program: "/dev", "/proc"); tests point them at
// folders of their own.
void linux_irq_configure(const char* dev_root, const char* proc_root);

void linux_irq_open(uint8 reported_line, IrqAccess* access);
void linux_irq_arm(IrqLines lines);
IrqLines linux_irq_taken();
long linux_irq_count_traffic(int channel);
void linux_irq_close();

}  // namespace varno8

#endif
