// The line test's interrupt primitives under DOS and on the boot floppy:
// the PC's two 8259 PICs, IRQ 0-7 at INT 08h-0Fh on the master, IRQ 8-15
// at INT 70h-77h on the slave, which reaches the master on IRQ 2.
//
// A handler of ours goes on each line watched (INT 21h AH=25h, the old
// vector kept by AH=35h): it notes the line, masks it at its PIC (so a
// line held asserted cannot storm) and sends the end of interrupt, to the
// slave and then the master for a slave line; a spurious one is not noted. Nothing else is touched:
// irq_close puts back both masks exactly as they were, with interrupts
// off, and then every vector. IRQ 0, 1 and 2 (timer, keyboard, cascade)
// are never watched; the cascade is only unmasked, while a slave line is
// armed, when the BIOS left it masked.
#include "lib/platform.h"
#include "linetest/interrupt_platform.h"
#include "runtime.h"

extern "C" {
// Set by the handlers, bit N for IRQ N; read and cleared with interrupts off.
volatile varno8::uint16 varno8_irq_noted;
void varno8_irq_handler3();
void varno8_irq_handler4();
void varno8_irq_handler5();
void varno8_irq_handler6();
void varno8_irq_handler7();
void varno8_irq_handler8();
void varno8_irq_handler9();
void varno8_irq_handler10();
void varno8_irq_handler11();
void varno8_irq_handler12();
void varno8_irq_handler13();
void varno8_irq_handler14();
void varno8_irq_handler15();
}

// Each line's entry puts its number in AL for the shared part. DS is set
// to CS (a .COM's one segment) for the note; only AX, BX, CX and DS are
// used, 16 bits wide, and all are saved. A line its PIC does not have in
// service is a spurious interrupt (a request gone before it was taken):
// not noted, and only the master's end of interrupt for the slave's.
asm(R"(
    .text
    .code16
    .irp line, 3,4,5,6,7,8,9,10,11,12,13,14,15
    .globl varno8_irq_handler\line
varno8_irq_handler\line:
    pushw %ax
    movb $\line, %al
    jmp varno8_irq_common
    .endr
varno8_irq_common:
    pushw %bx
    pushw %cx
    pushw %ds
    pushw %cs
    popw %ds
    movb %al, %cl
    movw $1, %bx
    shlw %cl, %bx
    cmpb $8, %cl
    jae 1f
    movb $0x0B, %al             /* OCW3: read ISR */
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ch
    movb $0x0A, %al             /* and IRR again, as the BIOS leaves it */
    outb %al, $0x20
    testb %bl, %ch
    jz 3f                       /* not in service: a spurious IRQ 7, no EOI */
    orw %bx, varno8_irq_noted
    inb $0x21, %al
    orb %bl, %al
    outb %al, $0x21
    jmp 2f
1:  movb $0x0B, %al
    outb %al, $0xA0
    inb $0xA0, %al
    movb %al, %ch
    movb $0x0A, %al
    outb %al, $0xA0
    testb %bh, %ch
    jz 2f                       /* a spurious IRQ 15: the master's EOI only */
    orw %bx, varno8_irq_noted
    inb $0xA1, %al
    orb %bh, %al
    outb %al, $0xA1
    movb $0x20, %al
    outb %al, $0xA0
2:  movb $0x20, %al
    outb %al, $0x20
3:  popw %ds
    popw %cx
    popw %bx
    popw %ax
    iretw
    .code16gcc
)");

namespace varno8 {

namespace {

const uint16 MASTER_DATA = 0x21;
const uint16 SLAVE_DATA = 0xA1;
const uint8 CASCADE_BIT = 0x04;

typedef void (*Handler)();
const Handler HANDLERS[IRQ_LINE_COUNT] = {
    nullptr,
    nullptr,
    nullptr,
    varno8_irq_handler3,
    varno8_irq_handler4,
    varno8_irq_handler5,
    varno8_irq_handler6,
    varno8_irq_handler7,
    varno8_irq_handler8,
    varno8_irq_handler9,
    varno8_irq_handler10,
    varno8_irq_handler11,
    varno8_irq_handler12,
    varno8_irq_handler13,
    varno8_irq_handler14,
    varno8_irq_handler15,
};

IrqLines watched = 0;
uint8 saved_master = 0, saved_slave = 0;
uint16 saved_offset[IRQ_LINE_COUNT], saved_segment[IRQ_LINE_COUNT];

void interrupts_off()
{
    asm volatile("cli" ::: "memory");
}

void interrupts_on()
{
    asm volatile("sti" ::: "memory");
}

uint8 vector_of(int line)
{
    return (uint8)(line < 8 ? 0x08 + line : 0x70 + line - 8);
}

}  // namespace

void irq_open(uint8 reported_line, IrqAccess* access)
{
    interrupts_off();
    saved_master = dos::port_in(MASTER_DATA);
    saved_slave = dos::port_in(SLAVE_DATA);
    varno8_irq_noted = 0;
    interrupts_on();
    IrqLines masked = (IrqLines)(saved_master | saved_slave << 8);
    IrqLines reported = reported_line < IRQ_LINE_COUNT ? (IrqLines)(1u << reported_line) : (IrqLines)0;
    watched = (IrqLines)((masked | reported) & ~IRQ_NEVER_WATCHED);
    for (int line = 0; line < IRQ_LINE_COUNT; line++) {
        if (!(watched & (1u << line)))
            continue;
        dos::IntRegs get = {(uint16)(0x3500 | vector_of(line)), 0, 0, 0, 0, 0, 0, 0};
        dos::interrupt(0x21, &get);
        saved_offset[line] = get.bx;
        saved_segment[line] = get.es;
        // The line is masked while its vector changes; the reported line
        // may be in use by a driver, so it is masked first.
        interrupts_off();
        if (line < 8)
            dos::port_out(MASTER_DATA, (uint8)(dos::port_in(MASTER_DATA) | 1u << line));
        else
            dos::port_out(SLAVE_DATA, (uint8)(dos::port_in(SLAVE_DATA) | 1u << (line - 8)));
        interrupts_on();
        dos::IntRegs set = {(uint16)(0x2500 | vector_of(line)), 0, 0, (uint16)(unsigned)HANDLERS[line], 0, 0, 0, 0};
        dos::interrupt(0x21, &set);
    }
    IrqAccess pics = {IRQ_METHOD_PIC, watched, "the PICs", "", " (PCI command bit 10): clear it"};
    *access = pics;
}

void irq_arm(IrqLines lines)
{
    lines &= watched;
    interrupts_off();
    if (lines & 0x00FF)
        dos::port_out(MASTER_DATA, (uint8)(dos::port_in(MASTER_DATA) & ~(lines & 0xFF)));
    if (lines & 0xFF00) {
        dos::port_out(SLAVE_DATA, (uint8)(dos::port_in(SLAVE_DATA) & ~(lines >> 8)));
        dos::port_out(MASTER_DATA, (uint8)(dos::port_in(MASTER_DATA) & ~CASCADE_BIT));
    }
    interrupts_on();
}

IrqLines irq_taken()
{
    interrupts_off();
    IrqLines taken = varno8_irq_noted;
    varno8_irq_noted = 0;
    interrupts_on();
    return taken;
}

bool irq_vector_readable(uint16)
{
    return true;
}

long irq_count_traffic(int)
{
    return -1;  // the PICs are watched, not counted
}

void irq_close()
{
    if (!watched)
        return;
    interrupts_off();
    dos::port_out(MASTER_DATA, saved_master);
    dos::port_out(SLAVE_DATA, saved_slave);
    interrupts_on();
    for (int line = 0; line < IRQ_LINE_COUNT; line++) {
        if (!(watched & (1u << line)))
            continue;
        // DS:DX is the old handler: DS changes for the call only.
        uint16 segment = saved_segment[line], offset = saved_offset[line];
        uint16 ax = (uint16)(0x2500 | vector_of(line));
        asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
                     : "+a"(ax)
                     : "r"(segment), "d"(offset)
                     : "memory", "cc");
    }
    watched = 0;
}

}  // namespace varno8
