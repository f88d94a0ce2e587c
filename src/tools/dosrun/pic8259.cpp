#include "pic8259.h"

namespace varno8::dosrun {

namespace {

const uint8_t CASCADE_LINE = 2;
const uint8_t ICW1 = 0x10;
const uint8_t ICW1_ICW4_NEEDED = 0x01;
const uint8_t OCW3 = 0x08;
const uint8_t OCW3_READ = 0x02;
const uint8_t OCW3_READ_ISR = 0x01;
const uint8_t OCW2_EOI = 0x20;
const uint8_t OCW2_SPECIFIC = 0x40;

void reset_one(Pic8259* pic, uint8_t mask, uint8_t base)
{
    *pic = Pic8259{};
    pic->mask = mask;
    pic->vector_base = base;
}

// The highest-priority (lowest) bit of bits, or -1.
int highest(uint8_t bits)
{
    for (int bit = 0; bit < 8; bit++) {
        if (bits & (1u << bit))
            return bit;
    }
    return -1;
}

// The line one PIC would raise, of higher priority than what it has in
// service, or -1.
int wanted(const Pic8259& pic, uint8_t requests)
{
    int line = highest((uint8_t)(requests & ~pic.mask));
    int serving = highest(pic.in_service);
    if (line < 0 || (serving >= 0 && serving <= line))
        return -1;
    return line;
}

void command(Pic8259* pic, uint8_t value)
{
    // ICW1 has to be tested first: its bit 3 may also be set, and it would then pass for an OCW3.
    if (value & ICW1) {
        pic->init_step = 2;
        pic->icw4_needed = (value & ICW1_ICW4_NEEDED) != 0;
        pic->mask = 0;
        pic->in_service = 0;
        pic->read_isr = false;
        return;
    }
    if (value & OCW3) {
        if (value & OCW3_READ)
            pic->read_isr = (value & OCW3_READ_ISR) != 0;
        return;
    }
    if (value & OCW2_EOI) {
        // The non-specific form ends the highest priority in service, which is the innermost of
        // nested handlers. With nothing in service it gives -1 and nothing changes.
        int line = (value & OCW2_SPECIFIC) ? (value & 7) : highest(pic->in_service);
        if (line >= 0)
            pic->in_service &= (uint8_t)~(1u << line);
    }
}

void data(Pic8259* pic, uint8_t value)
{
    switch (pic->init_step) {
    case 2:
        // The line number fills the low three bits, so 0x73 written here gives base 0x70.
        pic->vector_base = (uint8_t)(value & 0xF8);
        pic->init_step = 3;  // single mode is not modelled: ICW3 always follows
        return;
    case 3:
        pic->init_step = pic->icw4_needed ? 4 : 0;
        return;
    case 4:
        pic->init_step = 0;
        return;
    default:
        pic->mask = value;
        return;
    }
}

uint8_t master_requests(const PicPair* pics, uint16_t levels)
{
    uint8_t requests = (uint8_t)(levels & 0xFF & ~(1u << CASCADE_LINE));
    // The slave's own masks and in-service bits apply before the master sees a request.
    if (wanted(pics->slave, (uint8_t)(levels >> 8)) >= 0)
        requests |= (uint8_t)(1u << CASCADE_LINE);
    return requests;
}

}  // namespace

void pic_reset(PicPair* pics)
{
    reset_one(&pics->master, PIC_MASTER_BIOS_MASK, 0x08);
    reset_one(&pics->slave, PIC_SLAVE_BIOS_MASK, 0x70);
}

bool is_pic_port(uint16_t port)
{
    return port == PIC_MASTER_COMMAND || port == PIC_MASTER_DATA || port == PIC_SLAVE_COMMAND ||
           port == PIC_SLAVE_DATA;
}

uint8_t pic_read(PicPair* pics, uint16_t port, uint16_t levels)
{
    switch (port) {
    case PIC_MASTER_DATA: return pics->master.mask;
    case PIC_SLAVE_DATA: return pics->slave.mask;
    case PIC_MASTER_COMMAND:
        return pics->master.read_isr ? pics->master.in_service : master_requests(pics, levels);
    default: return pics->slave.read_isr ? pics->slave.in_service : (uint8_t)(levels >> 8);
    }
}

void pic_write(PicPair* pics, uint16_t port, uint8_t value)
{
    Pic8259* pic = port == PIC_MASTER_COMMAND || port == PIC_MASTER_DATA ? &pics->master : &pics->slave;
    if (port == PIC_MASTER_COMMAND || port == PIC_SLAVE_COMMAND)
        command(pic, value);
    else
        data(pic, value);
}

int pic_pending(const PicPair* pics, uint16_t levels)
{
    int line = wanted(pics->master, master_requests(pics, levels));
    if (line != CASCADE_LINE)
        return line;
    return 8 + wanted(pics->slave, (uint8_t)(levels >> 8));
}

uint8_t pic_acknowledge(PicPair* pics, int line)
{
    if (line < 8) {
        pics->master.in_service |= (uint8_t)(1u << line);
        return (uint8_t)(pics->master.vector_base + line);
    }
    pics->master.in_service |= (uint8_t)(1u << CASCADE_LINE);
    pics->slave.in_service |= (uint8_t)(1u << (line - 8));
    return (uint8_t)(pics->slave.vector_base + line - 8);
}

}  // namespace varno8::dosrun
