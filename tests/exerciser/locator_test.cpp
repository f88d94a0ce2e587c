// The card locator against a scripted PCI BIOS.
#include <gtest/gtest.h>

#include <map>

#include "exerciser/exerciser.h"
#include "support/fake_platform.h"

using namespace varno8;

namespace {

// Runs GetPCICardInfo against a small model of a PCI BIOS and checks its result code and the
// globals ioport, irq and vector. A test fills in a Bios, install turns it into the int86 handler
// of the fake platform, and the locator's interrupt calls are then answered from it and recorded.
// Both the fake state and the three globals outlive a test, so fake::reset comes before install,
// and a test that checks for unchanged globals sets them first.
struct Bios {
    bool present = true;
    bool has_card = true;
    uint16 handle = 0x0028;
    std::map<int, uint32> config;  // the card's configuration dwords by offset
};

// Answers like a PCI BIOS over one card; returns nothing in ECX's upper half.
void install(const Bios& bios)
{
    // The Bios is captured by value because the handler stays in the global state after the
    // caller's object is gone.
    fake::state().int86_handler = [bios](int, REGS* regs) {
        auto fail = [regs](uint8 code) {
            regs->h.ah = code;
            regs->x.cflag = 1;
        };
        // AH still holds B1h from the request, and that nonzero value is what tells the caller
        // that nobody answered.
        if (!bios.present) {
            regs->x.cflag = 1;  // AX left as it came: AH = B1h
            return;
        }
        uint16 function = regs->x.ax;
        if (function == 0xB101) {
            regs->x.ax = 0x0001;
            regs->x.dx = 0x4350;
        } else if (function == 0xB102) {
            // The search matches one pair of IDs at index 0; any other request fails as if the
            // device were absent.
            if (!bios.has_card || regs->x.cx != 0x0002 || regs->x.dx != 0x6666 || regs->x.si != 0)
                return fail(0x86);
            regs->x.bx = bios.handle;
            regs->h.ah = 0;
        } else if (function == 0xB108 || function == 0xB10A) {
            if (regs->x.bx != bios.handle)
                return fail(0x86);
            int offset = regs->x.di;
            // The map is keyed by dword offsets, so the low two bits are dropped for the lookup
            // and then pick the byte. With 0x0000010B at 0x3C, a byte read at 0x3C gives 0x0B,
            // which is 11. An offset not in the map reads as zero.
            auto dword = bios.config.find(offset & ~3);
            uint32 value = dword == bios.config.end() ? 0 : dword->second;
            if (function == 0xB108)
                regs->h.cl = (uint8)(value >> 8 * (offset & 3));
            else
                regs->x.cx = (uint16)value;
            regs->h.ah = 0;
        } else {
            return fail(0x81);
        }
        regs->x.cflag = 0;
    };
}

// Counts byte and dword reads, the two kinds of configuration read that the handler answers.
int config_reads()
{
    int reads = 0;
    for (const fake::Int86Call& call : fake::state().int86_calls)
        reads += call.in.x.ax == 0xB108 || call.in.x.ax == 0xB10A;
    return reads;
}

TEST(Locator, TableOfCards)
{
    struct Case {
        const char* name;
        Bios bios;
        int result;
        uint16 ioport, irq, vector;
    };
    const word UNSET = 0x1234;  // globals' value before the call, to see them unchanged
    Bios in_bar3;
    in_bar3.config = {{0x18, 0}, {0x1C, 0x301}, {0x3C, 0x0000010B}};
    Bios flag_only;
    flag_only.config = {{0x18, 0x1}, {0x1C, 0x1}, {0x20, 0xE001}, {0x3C, 5}};
    Bios upper_only;
    // The low halves are 0, 1 and 0xC001. The first two are zero once bit 0 is cleared, so the
    // third gives the base 0xC000.
    upper_only.config = {{0x18, 0xFFFF0000}, {0x1C, 0x00010001}, {0x20, 0x0000C001}, {0x3C, 9}};
    Bios all_zero;
    all_zero.config = {{0x3C, 11}};
    Bios bar0_and_1_ignored;
    bar0_and_1_ignored.config = {{0x10, 0xA001}, {0x14, 0xB001}, {0x24, 0xFFC1}, {0x3C, 255}};
    Bios memory_bar;  // bit 0 alone is cleared; memory or I/O is not asked
    memory_bar.config = {{0x18, 0xFEB00000 | 0x8000}, {0x3C, 3}};
    Bios bit1_kept;  // only bit 0 is cleared: bit 1 stays in the address
    bit1_kept.config = {{0x18, 0xD003}, {0x3C, 11}};
    Bios no_bios;
    no_bios.present = false;
    Bios no_card;
    no_card.has_card = false;
    Bios handle_zero;
    handle_zero.handle = 0;
    handle_zero.config = {{0x18, 0xD001}};

    // Result 1 is no BIOS, 2 no card and 3 a card without a usable base. In the last case ioport
    // has already been overwritten with 0, while irq and vector keep their old values. For base
    // 0xFFC0 the vector is 0xFFC0 + 0x40, which wraps to 0 in 16 bits. Handle 0 gives result 2
    // because the search also returns 0 when it fails.
    const Case cases[] = {
        {"card in BAR3 with line 11", in_bar3, 0, 0x300, 11, 0x340},
        {"BARs reading 1 count as zero", flag_only, 0, 0xE000, 5, 0xE040},
        {"upper 16 bits alone count as zero", upper_only, 0, 0xC000, 9, 0xC040},
        {"BAR0 and BAR1 are never used", bar0_and_1_ignored, 0, 0xFFC0, 255, 0x0000},
        {"memory BAR taken as it reads", memory_bar, 0, 0x8000, 3, 0x8040},
        {"BAR2 0xD003 keeps bit 1", bit1_kept, 0, 0xD002, 11, 0xD042},
        {"all BARs zero", all_zero, 3, 0, UNSET, UNSET},
        {"no PCI BIOS", no_bios, 1, UNSET, UNSET, UNSET},
        {"no card", no_card, 2, UNSET, UNSET, UNSET},
        {"card at handle 0", handle_zero, 2, UNSET, UNSET, UNSET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        ioport = irq = vector = UNSET;
        install(c.bios);
        EXPECT_EQ(GetPCICardInfo(), c.result);
        EXPECT_EQ((uint16)ioport, c.ioport);
        EXPECT_EQ((uint16)irq, c.irq);
        EXPECT_EQ((uint16)vector, c.vector);
    }
}

TEST(Locator, WithoutBiosNoConfigurationIsRead)
{
    fake::reset();
    Bios bios;
    bios.present = false;
    install(bios);
    EXPECT_EQ(GetPCICardInfo(), 1);
    // The one call is the presence check; its failure ends the search.
    EXPECT_EQ(fake::state().int86_calls.size(), 1u);
    EXPECT_EQ(config_reads(), 0);
}

TEST(Locator, ScanStopsAtTheFirstBaseAndReadsTheLineOnce)
{
    fake::reset();
    Bios bios;
    bios.config = {{0x18, 0xD001}, {0x1C, 0xE001}, {0x3C, 11}};
    install(bios);
    ASSERT_EQ(GetPCICardInfo(), 0);
    std::vector<uint16> offsets;
    for (const fake::Int86Call& call : fake::state().int86_calls)
        if (call.in.x.ax == 0xB108 || call.in.x.ax == 0xB10A)
            offsets.push_back(call.in.x.di);
    // 0x18 already gives a base, so 0x1C is not read although it holds one too.
    EXPECT_EQ(offsets, (std::vector<uint16>{0x18, 0x3C}));
}

TEST(Locator, FailedInterruptLineReadStillSucceedsWithIrqZero)
{
    fake::reset();
    Bios bios;
    bios.config = {{0x20, 0x0301}};
    install(bios);
    // Keeps the ordinary handler so that the new one can fail the byte read alone and pass the
    // search and the BAR reads through.
    auto card = fake::state().int86_handler;
    fake::state().int86_handler = [card](int intno, REGS* regs) {
        if (regs->x.ax == 0xB108) {
            regs->h.ah = 0x87;
            // Junk in CL: irq must become 0, neither this value nor the 42 set before the call.
            regs->h.cl = 0x77;
            return;
        }
        card(intno, regs);
    };
    irq = 42;
    EXPECT_EQ(GetPCICardInfo(), 0);
    EXPECT_EQ(irq, 0);
    EXPECT_EQ(ioport, 0x300);
}

}  // namespace
