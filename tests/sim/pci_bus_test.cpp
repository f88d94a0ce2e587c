// The simulated PCI BIOS answers by the PCI BIOS conventions.
#include <gtest/gtest.h>

#include "hw/sim/pci_bus.h"

using namespace varno8;
using namespace varno8::sim;

namespace {

// A test builds a bus from settings text with bus_for, then makes BIOS calls on it through call,
// which loads the arguments into a zeroed REGS, runs pci_bios_interrupt and returns the block as
// the handler left it. Because cflag and flags start at zero, a carry seen afterwards was set by
// the handler. The bus is passed as const, so a handle or index from one call reaches the next
// only when the test passes it in.
REGS call(const PciBus& bus, uint16 ax, uint16 bx = 0, uint16 cx = 0, uint16 dx = 0, uint16 si = 0,
          uint16 di = 0)
{
    REGS r = {};
    r.x.ax = ax;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = dx;
    r.x.si = si;
    r.x.di = di;
    pci_bios_interrupt(&bus, &r);
    return r;
}

// A parse error is reported with EXPECT because ASSERT needs a function returning void; the bus is
// then still built and returned.
PciBus bus_for(const char* text)
{
    SimSettings settings;
    std::string error;
    EXPECT_TRUE(parse_sim_settings(text, &settings, &error));
    PciBus bus;
    pci_bus_init(&bus, settings);
    return bus;
}

TEST(PciBios, PresenceReturnsSignatureAndVersion)
{
    PciBus bus = bus_for("");
    REGS r = call(bus, 0xB101);
    EXPECT_EQ(r.h.ah, 0);
    EXPECT_EQ(r.x.cflag, 0);
    // Carry is bit 0 of the flags word, and it has to agree with cflag.
    EXPECT_EQ(r.x.flags & 1, 0);
    EXPECT_EQ(r.x.dx, 0x4350);  // "PC" of "PCI "
    EXPECT_EQ(r.x.bx, 0x0210);
}

TEST(PciBios, WithoutBiosEveryCallFailsWithCarry)
{
    PciBus bus = bus_for("pci=off");
    for (uint16 ax : {0xB101, 0xB102, 0xB10A}) {
        REGS r = call(bus, ax, 0, 2, 0x6666);
        EXPECT_NE(r.h.ah, 0);
        EXPECT_EQ(r.x.cflag, 1);
    }
}

TEST(PciBios, FindsTheCardAndReadsItsConfiguration)
{
    PciBus bus = bus_for("bar3=0x12345679,irq=9");
    REGS found = call(bus, 0xB102, 0, 0x0002, 0x6666, 0);
    ASSERT_EQ(found.h.ah, 0);
    // Later calls pass this handle back in BX. It can't be 0, the address at which the last test
    // reads the bridge.
    uint16 handle = found.x.bx;
    EXPECT_NE(handle, 0);
    // SI is a zero-based index among the matches, so 1 asks for a second card.
    EXPECT_EQ(call(bus, 0xB102, 0, 0x0002, 0x6666, 1).h.ah, 0x86) << "only one card";
    EXPECT_EQ(call(bus, 0xB10A, handle, 0, 0, 0, 0x18).x.cx, 0xD001);
    EXPECT_EQ(call(bus, 0xB10A, handle, 0, 0, 0, 0x1C).x.cx, 0x5679) << "ECX's upper half does not travel";
    EXPECT_EQ(call(bus, 0xB109, handle, 0, 0, 0, 0x00).x.cx, 0x6666);
    EXPECT_EQ(call(bus, 0xB109, handle, 0, 0, 0, 0x02).x.cx, 0x0002);
    EXPECT_EQ(call(bus, 0xB108, handle, 0, 0, 0, 0x3C).h.cl, 9);
    // Offset 0x1F is the top byte of the dword at 0x1C, so 0x12 shows that the whole of 0x12345679
    // is stored although the dword read returned only 0x5679.
    EXPECT_EQ(call(bus, 0xB108, handle, 0, 0, 0, 0x1F).h.cl, 0x12);
}

TEST(PciBios, FailuresCarryTheirCodes)
{
    PciBus bus = bus_for("card=off");
    struct Case {
        const char* name;
        REGS r;
        uint8 code;
    };
    // The calls run while this array is built. 0x1A is even but 26 % 4 is 2, so it fails as a
    // dword offset; 0x100 is the first offset beyond the 256 bytes.
    const Case cases[] = {
        {"no card", call(bus, 0xB102, 0, 0x0002, 0x6666), 0x86},
        {"bad vendor", call(bus, 0xB102, 0, 0x0002, 0xFFFF), 0x83},
        {"unknown function", call(bus, 0xB1FF), 0x81},
        {"write config is not offered", call(bus, 0xB10B, 0, 0, 0, 0, 0x3C), 0x81},
        {"misaligned dword", call(bus, 0xB10A, 0, 0, 0, 0, 0x1A), 0x87},
        {"misaligned word", call(bus, 0xB109, 0, 0, 0, 0, 0x03), 0x87},
        {"past the space", call(bus, 0xB108, 0, 0, 0, 0, 0x100), 0x87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.r.h.ah, c.code);
        EXPECT_EQ(c.r.x.cflag, 1);
        EXPECT_EQ(c.r.x.flags & 1, 1);
    }
}

TEST(PciBios, OtherDevicesAreThereAndEmptySlotsReadAllOnes)
{
    PciBus bus = bus_for("card=off");
    REGS bridge = call(bus, 0xB109, 0x0000, 0, 0, 0, 0x00);
    EXPECT_EQ(bridge.h.ah, 0);
    EXPECT_EQ(bridge.x.cx, 0x8086);
    REGS vga = call(bus, 0xB103, 0, 0x0000, 0, 1);  // second class 0x??0000 function
    EXPECT_EQ(vga.h.ah, 0);
    // The device sits above the three function bits: 0x10 >> 3 is device 2, function 0.
    EXPECT_EQ(vga.x.bx, 0x0010);
    // 0xF8 >> 3 is device 31. Reading an empty slot succeeds, and only the value tells that
    // nothing is there.
    REGS empty = call(bus, 0xB109, 0x00F8, 0, 0, 0, 0x00);
    EXPECT_EQ(empty.h.ah, 0);
    EXPECT_EQ(empty.x.cx, 0xFFFF);
}

}  // namespace
