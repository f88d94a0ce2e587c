// The PCI BIOS of varno8 on Linux, answered from fake sysfs trees: the
// services' return codes, the search order, domains, short configuration
// files, and the core's locator on top of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "exerciser/exerciser.h"
#include "exerciser/pci.h"
#include "support/linux_fakes.h"
#include "platform/linux/io_regions.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/pci_sysfs.h"

namespace {

using linuxfake::FakeSysfs;
using linuxfake::Function;
using linuxfake::IO;
using linuxfake::MEM;
using varno8::linuxpc::IoRegion;
using varno8::linuxpc::PciAddress;

// A handle packs bus, device and function as the BIOS does: bus in the high byte, device in the
// next five bits, function in the low three. Device 5, function 0 on bus 0 gives 5 * 8 + 0 = 0x28.
const uint16_t CARD_AT_00_05_0 = 0x0028;

Function plain(const std::string& name, uint16_t vendor, uint16_t device, uint32_t class_code)
{
    Function f;
    f.name = name;
    f.vendor = vendor;
    f.device = device;
    f.class_code = class_code;
    return f;
}

// The core keeps its findings in globals that outlive a test. Without this, a base found earlier
// would still be there when a later test expects 0 after a failed search.
void reset_card_globals()
{
    varno8::ioport = 0;
    varno8::irq = 0;
    varno8::vector = 0;
}

// The tests run the core against the tree; the port device is a path that
// does not exist, so nothing here could reach a port space.
class SysfsBios : public ::testing::Test {
protected:
    // Points the platform at a tree that is still empty. Tests add their functions afterwards, so
    // they rely on the tree being read when a service is called, not when it is configured.
    void SetUp() override
    {
        reset_card_globals();
        use(sysfs.root());
    }
    void use(const std::string& root)
    {
        varno8::linux_platform_configure(root.c_str(), (scratch.path() + "/no-port-device").c_str());
    }
    // A PC with a host bridge, a VGA controller, the card in slot 5 and a
    // device behind a bridge on bus 3.
    void add_typical_pc()
    {
        sysfs.add(plain("0000:00:00.0", 0x8086, 0x1237, 0x060000));
        Function vga = plain("0000:00:02.0", 0x1234, 0x1111, 0x030000);
        vga.config = linuxfake::config_space(0x1234, 0x1111, 0x030000, {0xFD000008}, 0);
        sysfs.add(vga);
        // BAR2 holds 0xD001, where bit 0 is the I/O flag and the base is 0xD000. BAR4 has a
        // non-zero upper half, so a read that returns only 16 bits can be told from a full one.
        sysfs.add(linuxfake::card("0000:00:05.0", {0, 0, 0xD001, 0, 0xFEBF1234, 0}, 11, {{}, {}, {0xD000, 0xD03F, IO}}));
        // Bus 3, device 0, function 1 makes the handle 0x0301, and makes 3 the highest bus in the
        // tree.
        sysfs.add(plain("0000:03:00.1", 0x10EC, 0x8168, 0x020000));
    }
    linuxfake::TempDir scratch;
    FakeSysfs sysfs;
};

// Calls interrupt 1Ah with one structure as both input and output, so a register the service does
// not set comes back as it was passed in.
varno8::REGS call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0, uint16_t di = 0)
{
    // Starts with the carry clear, so a set carry in the result was put there by the call.
    varno8::REGS r = {};
    r.x.ax = ax;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = dx;
    r.x.si = si;
    r.x.di = di;
    int returned = varno8::int86(0x1A, &r, &r);
    EXPECT_EQ(returned, r.x.ax);
    return r;
}

TEST(PciNames, OnlyWholeFunctionNamesParse)
{
    struct Case {
        const char* name;
        bool ok;
        PciAddress address;
    };
    const Case cases[] = {
        {"0000:00:05.0", true, {0, 0, 5, 0}},
        {"0000:ff:1f.7", true, {0, 0xFF, 0x1F, 7}},
        {"0000:0A:1F.3", true, {0, 0x0A, 0x1F, 3}},
        {"10000:02:00.0", true, {0x10000, 2, 0, 0}},
        {"0001:02:03.4", true, {1, 2, 3, 4}},
        {"0000:00:20.0", false, {}},   // device numbers end at 1F
        {"0000:00:05.8", false, {}},   // functions end at 7
        {"0000:00:05", false, {}},
        {"0000:00:05.0x", false, {}},
        {"000:00:05.0", false, {}},
        {"0000:0:05.0", false, {}},
        {"0000:000:05.0", false, {}},
        {"0000:zz:05.0", false, {}},
        {"pci0000:00", false, {}},
        {"", false, {}},
        {".", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 99s mark an address nobody has written to: a refused name must leave the domain at
        // 99.
        PciAddress a = {99, 99, 99, 99};
        EXPECT_EQ(varno8::linuxpc::parse_pci_name(c.name, &a), c.ok);
        if (c.ok) {
            EXPECT_EQ(a.domain, c.address.domain);
            EXPECT_EQ(a.bus, c.address.bus);
            EXPECT_EQ(a.device, c.address.device);
            EXPECT_EQ(a.function, c.address.function);
        } else {
            EXPECT_EQ(a.domain, 99u);  // left alone
        }
    }
    // Bus 0x12 goes to the high byte, and 0x1F * 8 + 7 = 0xFF fills the low one.
    EXPECT_EQ(varno8::linuxpc::pci_handle({0, 0x12, 0x1F, 7}), 0x12FF);
    EXPECT_EQ(varno8::linuxpc::pci_handle({0, 0, 5, 0}), CARD_AT_00_05_0);
}

TEST_F(SysfsBios, EachServiceAnswersWithTheBiosCodes)
{
    add_typical_pc();
    struct Case {
        const char* what;
        uint16_t ax, bx, cx, dx, si, di;
        uint8_t ah;
        uint16_t out_bx, out_cx;  // checked on success: the result register
        bool check_bx, check_cx;
    };
    // SI counts matches from 0, so SI 1 asks for the second. A class search compares CX with the
    // low 16 bits of the class code: 0x060000, 0x030000 and 0x020000 all end in 0000 and answer in
    // address order, while 0200 finds the card and not the network controller. A dword read also
    // answers in 16 bits, so BAR4's 0xFEBF1234 comes back as 0x1234. Reading an absent function
    // succeeds with all ones; a bad offset fails with 0x87.
    const Case cases[] = {
        {"find the card", 0xB102, 0, 0x0002, 0x6666, 0, 0, 0x00, CARD_AT_00_05_0, 0, true, false},
        {"second card: none", 0xB102, 0, 0x0002, 0x6666, 1, 0, 0x86, 0, 0, false, false},
        {"no such device ID", 0xB102, 0, 0x0003, 0x6666, 0, 0, 0x86, 0, 0, false, false},
        {"vendor FFFF", 0xB102, 0, 0x0002, 0xFFFF, 0, 0, 0x83, 0, 0, false, false},
        {"other vendor's device", 0xB102, 0, 0x8168, 0x10EC, 0, 0, 0x00, 0x0301, 0, true, false},
        {"class 0200: card first", 0xB103, 0, 0x0200, 0, 0, 0, 0x00, CARD_AT_00_05_0, 0, true, false},
        {"class 0200 again: none", 0xB103, 0, 0x0200, 0, 1, 0, 0x86, 0, 0, false, false},
        // Sub-class 00, interface 00 of any base class: bridge, VGA, network.
        {"class 0000: host bridge", 0xB103, 0, 0x0000, 0, 0, 0, 0x00, 0x0000, 0, true, false},
        {"class 0000 again: VGA", 0xB103, 0, 0x0000, 0, 1, 0, 0x00, 0x0010, 0, true, false},
        {"class 0000 third: network", 0xB103, 0, 0x0000, 0, 2, 0, 0x00, 0x0301, 0, true, false},
        {"class 0000 fourth: none", 0xB103, 0, 0x0000, 0, 3, 0, 0x86, 0, 0, false, false},
        {"interrupt line", 0xB108, CARD_AT_00_05_0, 0, 0, 0, 0x3C, 0x00, 0, 0x000B, false, true},
        {"vendor word", 0xB109, CARD_AT_00_05_0, 0, 0, 0, 0x00, 0x00, 0, 0x6666, false, true},
        {"device word", 0xB109, CARD_AT_00_05_0, 0, 0, 0, 0x02, 0x00, 0, 0x0002, false, true},
        {"BAR2 dword", 0xB10A, CARD_AT_00_05_0, 0, 0, 0, 0x18, 0x00, 0, 0xD001, false, true},
        {"BAR4: low half only", 0xB10A, CARD_AT_00_05_0, 0, 0, 0, 0x20, 0x00, 0, 0x1234, false, true},
        {"VGA BAR0", 0xB10A, 0x0010, 0, 0, 0, 0x10, 0x00, 0, 0x0008, false, true},
        {"last byte", 0xB108, CARD_AT_00_05_0, 0, 0, 0, 0xFF, 0x00, 0, 0x0000, false, true},
        {"empty slot reads ones", 0xB10A, 0x0800, 0, 0, 0, 0x00, 0x00, 0, 0xFFFF, false, true},
        {"empty slot byte", 0xB108, 0x0801, 0, 0, 0, 0x3C, 0x00, 0, 0x00FF, false, true},
        {"past 256", 0xB108, CARD_AT_00_05_0, 0, 0, 0, 0x100, 0x87, 0, 0, false, false},
        {"dword not aligned", 0xB10A, CARD_AT_00_05_0, 0, 0, 0, 0x1A, 0x87, 0, 0, false, false},
        {"word not aligned", 0xB109, CARD_AT_00_05_0, 0, 0, 0, 0x3D, 0x87, 0, 0, false, false},
        {"write config: unsupported", 0xB10B, CARD_AT_00_05_0, 0x55, 0, 0, 0x3C, 0x81, 0, 0, false, false},
        {"unknown function", 0xB104, 0, 0, 0, 0, 0, 0x81, 0, 0, false, false},
        {"not a PCI BIOS call", 0xB001, 0, 0, 0, 0, 0, 0x81, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        varno8::REGS r = call(c.ax, c.bx, c.cx, c.dx, c.si, c.di);
        EXPECT_EQ(r.h.ah, c.ah);
        // The carry is reported twice, in cflag and in bit 0 of flags, and both must agree with
        // AH: clear for 00, set for any error code.
        EXPECT_EQ(r.x.cflag, c.ah == 0 ? 0 : 1);
        EXPECT_EQ(r.x.flags & 1, c.ah == 0 ? 0 : 1);
        if (c.ah == 0 && c.check_bx) {
            EXPECT_EQ(r.x.bx, c.out_bx);
        }
        if (c.ah == 0 && c.check_cx) {
            // A byte read is checked in CL alone, the word and dword reads in the whole of CX.
            EXPECT_EQ(c.ax == 0xB108 ? r.h.cl : r.x.cx, c.out_cx);
        }
    }
}

TEST_F(SysfsBios, PresenceReportsTheLastBusAndOnlyInterrupt1AIsServed)
{
    add_typical_pc();
    varno8::REGS r = call(0xB101);
    EXPECT_EQ(r.h.ah, 0);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_EQ(r.h.al, 0x01);
    EXPECT_EQ(r.x.bx, 0x0210);
    EXPECT_EQ(r.h.cl, 3);  // the device behind the bridge on bus 3
    EXPECT_EQ(r.x.dx, 0x4350);
    EXPECT_EQ(varno8::IsPCIPresent(), 1);

    // The same request on another interrupt must not be answered: AX keeps 0xB101, where the PCI
    // BIOS would have put 00 in AH, and the carry is set.
    varno8::REGS other = {};
    other.x.ax = 0xB101;
    varno8::int86(0x10, &other, &other);
    EXPECT_EQ(other.x.ax, 0xB101);
    EXPECT_EQ(other.x.cflag, 1);
}

TEST_F(SysfsBios, TheCardAmongOtherDevicesThroughTheCore)
{
    add_typical_pc();
    EXPECT_EQ(varno8::FindPCIDevice(2), CARD_AT_00_05_0);
    // The core hands back the raw BAR with its I/O flag still on; GetPCICardInfo below is what
    // strips it to get 0xD000.
    EXPECT_EQ(varno8::ReadPCIConfigDWord(CARD_AT_00_05_0, 0x18), 0xD001u);
    EXPECT_EQ(varno8::ReadPCIConfigDWord(CARD_AT_00_05_0, 0x20), 0x1234u);
    EXPECT_EQ(varno8::ReadPCIConfigByte(CARD_AT_00_05_0, 0x3C), 11);
    EXPECT_EQ(varno8::ReadPCIConfigWord(CARD_AT_00_05_0, 0x00), 0x6666);
    EXPECT_EQ(varno8::FindPCIClassCode(0x0200), CARD_AT_00_05_0);

    // GetPCICardInfo returns 0 when the card and a base are found, 1 without a PCI BIOS, 2 without
    // the card, and 3 when the card has no usable base.
    ASSERT_EQ(varno8::GetPCICardInfo(), 0);
    EXPECT_EQ((uint16_t)varno8::ioport, 0xD000);
    EXPECT_EQ(varno8::irq, 11);
    // The vector port follows the 0x40 ports of the card's window: 0xD000 + 0x40 = 0xD040.
    EXPECT_EQ((uint16_t)varno8::vector, 0xD040);
}

TEST_F(SysfsBios, TheFirstCardByAddressWinsWhateverTheListingOrder)
{
    // Enough cards that the folder's own order (a hash on ext4, creation
    // order or its reverse elsewhere, as on tmpfs) cannot happen to be the
    // address order: they are created interleaved.
    const char* const names[] = {"0000:00:05.0", "0000:00:05.2", "0000:00:1e.0", "0000:01:00.0",
                                 "0000:02:03.0", "0000:0a:00.0", "0000:10:00.0", "0000:c0:1f.7"};
    const int count = sizeof names / sizeof names[0];
    // Holds each index into names once, so the order of creation differs from the order of
    // addresses.
    const int creation_order[count] = {3, 0, 6, 1, 7, 2, 5, 4};
    for (int i : creation_order) {
        uint32_t bar = 0x1001 + 0x100 * (uint32_t)i;
        sysfs.add(linuxfake::card(names[i], {0, 0, bar, 0, 0, 0}, (uint8_t)(i + 1), {}));
    }
    // Created last although its address is the lowest. It is not a card, so it must not use up a
    // search index.
    sysfs.add(plain("0000:00:00.0", 0x8086, 0x1237, 0x060000));
    std::vector<std::string> listed = sysfs.listed_names();
    ASSERT_EQ(listed.size(), (size_t)count + 1);
    // With a listing already in address order, a search that never sorted would pass too, so the
    // test stops here instead of proving nothing.
    ASSERT_FALSE(std::is_sorted(listed.begin(), listed.end())) << "the fixture must list out of address order";

    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(names[i]);
        PciAddress a;
        ASSERT_TRUE(varno8::linuxpc::parse_pci_name(names[i], &a));
        varno8::REGS r = call(0xB102, 0, 0x0002, 0x6666, (uint16_t)i);
        EXPECT_EQ(r.h.ah, 0);
        EXPECT_EQ(r.x.bx, varno8::linuxpc::pci_handle(a));
    }
    // Indexes run from 0 to 7, so 8 is the first with no card behind it.
    EXPECT_EQ(call(0xB102, 0, 0x0002, 0x6666, count).h.ah, 0x86);

    ASSERT_EQ(varno8::GetPCICardInfo(), 0);
    EXPECT_EQ((uint16_t)varno8::ioport, 0x1000);
    EXPECT_EQ(varno8::irq, 1);
}

TEST_F(SysfsBios, OnlyDomainZeroIsServed)
{
    // A card in another domain has no handle; one in domain 0 after it by
    // name is still found.
    sysfs.add(linuxfake::card("0001:00:05.0", {0, 0, 0xE001, 0, 0, 0}, 7, {}));
    // Result 2, not 1: the PCI BIOS is there, but the only card lies in domain 1, which a handle
    // has no room to express.
    ASSERT_EQ(varno8::GetPCICardInfo(), 2);
    EXPECT_EQ(varno8::ioport, 0);

    sysfs.add(linuxfake::card("0000:04:00.0", {0, 0, 0xD001, 0, 0, 0}, 9, {}));
    // The low 16 bits of domain 0x10000 are zero. If the domain were cut to 16 bits, this card
    // would pass for one in domain 0 and, being on bus 0, come before the one on bus 4.
    sysfs.add(linuxfake::card("10000:00:01.0", {0, 0, 0xC001, 0, 0, 0}, 3, {}));
    ASSERT_EQ(varno8::GetPCICardInfo(), 0);
    EXPECT_EQ((uint16_t)varno8::ioport, 0xD000);
    EXPECT_EQ(varno8::irq, 9);
    // Three cards are in the tree by now, but only the one in domain 0 counts, so there is no
    // second match.
    EXPECT_EQ(call(0xB102, 0, 0x0002, 0x6666, 1).h.ah, 0x86);
    EXPECT_EQ(call(0xB101).h.cl, 4);  // domain 1's buses do not count
}

TEST_F(SysfsBios, EntriesThatAreNotFunctionsAreSkipped)
{
    add_typical_pc();
    linuxfake::write_file(sysfs.devices() + "/README", "not a device\n");
    // Carries the card's IDs, so only its name, with device number 0x20, keeps it out of the
    // search.
    Function junk = linuxfake::card("0000:00:20.0", {0, 0, 0xB001, 0, 0, 0}, 5, {});
    sysfs.add(junk);
    // A function whose IDs cannot be read matches no search.
    Function unreadable = linuxfake::card("0000:00:01.0", {0, 0, 0xA001, 0, 0, 0}, 5, {});
    sysfs.add(unreadable);
    // Slot 1 comes before the real card in slot 5, so a match here would give base 0xA000 instead
    // of 0xD000. Only the vendor file is emptied; the configuration space still holds the IDs and
    // must not be used for the match.
    linuxfake::write_file(sysfs.root() + "/devices/pci0000:00/0000:00:01.0/vendor", "");
    ASSERT_EQ(varno8::GetPCICardInfo(), 0);
    EXPECT_EQ((uint16_t)varno8::ioport, 0xD000);
}

TEST_F(SysfsBios, TheCardsBaseIsFoundInWhicheverBarHoldsIt)
{
    struct Case {
        const char* what;
        std::array<uint32_t, 6> bars;
        uint8_t line;
        int result;
        uint16_t ioport, vector;
    };
    // The BARs are tried from BAR2 to BAR5, and the first with a non-zero base in its low 16 bits,
    // flag bit removed, wins. A BAR2 of 1 becomes 0 and the search moves on to 0xC001 in BAR3;
    // 0xFFFF0000 has a zero low half and is passed over in the same way.
    const Case cases[] = {
        {"BAR3", {0, 0, 0, 0x301, 0, 0}, 11, 0, 0x0300, 0x0340},
        {"BAR5", {0, 0, 0, 0, 0, 0xE801}, 5, 0, 0xE800, 0xE840},
        {"I/O flag alone counts as zero", {0, 0, 1, 0xC001, 0, 0}, 10, 0, 0xC000, 0xC040},
        {"upper half alone counts as zero", {0, 0, 0xFFFF0000, 0, 0xB001, 0}, 3, 0, 0xB000, 0xB040},
        {"BAR0 and BAR1 are never used", {0xD001, 0xD101, 0, 0, 0, 0}, 11, 3, 0, 0},
        {"no base at all", {0, 0, 0, 0, 0, 0}, 11, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own tree, removed at the end of the pass, so the platform must be
        // pointed at the new root every time.
        FakeSysfs tree;
        tree.add(plain("0000:00:00.0", 0x8086, 0x1237, 0x060000));
        tree.add(linuxfake::card("0000:00:09.0", c.bars, c.line, {}));
        use(tree.root());
        // The cases without a base expect ioport 0, which would otherwise still hold the base of
        // the case before.
        reset_card_globals();
        ASSERT_EQ(varno8::GetPCICardInfo(), c.result);
        EXPECT_EQ((uint16_t)varno8::ioport, c.ioport);
        if (c.result == 0) {
            EXPECT_EQ(varno8::irq, c.line);
            EXPECT_EQ((uint16_t)varno8::vector, c.vector);
        }
    }
}

TEST_F(SysfsBios, WithoutTheTreeThereIsNoPciBios)
{
    struct Case {
        const char* what;
        std::string root;
    };
    linuxfake::TempDir empty;  // a root without bus/pci/devices
    // With a plain file named bus, the path bus/pci/devices cannot be opened even though the root
    // exists.
    linuxfake::write_file(empty.path() + "/bus", "a file, not a folder");
    const Case cases[] = {
        {"no root", scratch.path() + "/missing"},
        {"root without the PCI folder", empty.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.root);
        varno8::REGS r = call(0xB101);
        EXPECT_EQ(r.x.cflag, 1);
        EXPECT_EQ(r.x.ax, 0xB101);  // untouched: the time-of-day BIOS knows no B1h
        EXPECT_EQ(varno8::IsPCIPresent(), 0);
        EXPECT_EQ(varno8::FindPCIDevice(2), 0);
        EXPECT_EQ(varno8::GetPCICardInfo(), 1);
        EXPECT_EQ(varno8::ioport, 0);
    }
    // An empty tree is a PCI BIOS without the card.
    use(sysfs.root());
    EXPECT_EQ(varno8::IsPCIPresent(), 1);
    EXPECT_EQ(varno8::GetPCICardInfo(), 2);
}

TEST_F(SysfsBios, AShortConfigFileFailsReadsPastItsEnd)
{
    // What an unprivileged reader gets: the first 64 bytes.
    Function seen64 = linuxfake::card("0000:00:05.0", {0, 0, 0xD001, 0, 0, 0}, 11, {});
    // Offsets 0x00 to 0x3F remain, so the interrupt line at 0x3C is still readable and 0x40 is the
    // first offset to fail.
    seen64.config.resize(64);
    sysfs.add(seen64);
    EXPECT_EQ(call(0xB108, CARD_AT_00_05_0, 0, 0, 0, 0x3F).h.ah, 0);
    varno8::REGS past = call(0xB108, CARD_AT_00_05_0, 0, 0, 0, 0x40);
    EXPECT_EQ(past.h.ah, 0x87);
    EXPECT_EQ(past.x.cflag, 1);
    EXPECT_EQ(varno8::ReadPCIConfigDWord(CARD_AT_00_05_0, 0x40), 0u);
    EXPECT_EQ(varno8::ReadPCIConfigByte(CARD_AT_00_05_0, 0x40), 0);
    ASSERT_EQ(varno8::GetPCICardInfo(), 0);  // BARs and interrupt line are within 64 bytes
    EXPECT_EQ((uint16_t)varno8::ioport, 0xD000);
    EXPECT_EQ(varno8::irq, 11);

    struct Case {
        const char* what;
        size_t length;
        bool has_config;
        int result;
        uint16_t ioport;
        int irq;
    };
    // BAR2 takes up 0x18 to 0x1B and BAR3 0x1C to 0x1F. Cut at 0x1A, neither is whole and the
    // result is 3; cut at 0x1E, BAR2 still gives 0xD000. Cut at 0x3C, the base is found and irq
    // stays 0 without making the call fail. A missing file gives 3 and not 2, because the search
    // finds the card without it.
    const Case cases[] = {
        // BAR2 is cut in half and the rest is missing: every BAR read fails.
        {"cut in BAR2", 0x1A, true, 3, 0, 0},
        {"cut in BAR3", 0x1E, true, 0, 0xD000, 0},
        {"cut before the interrupt line", 0x3C, true, 0, 0xD000, 0},
        {"empty", 0, true, 3, 0, 0},
        {"missing", 0, false, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs tree;
        Function f = linuxfake::card("0000:00:05.0", {0, 0, 0xD001, 0xC001, 0, 0}, 11, {});
        f.config.resize(c.length);
        f.has_config = c.has_config;
        tree.add(f);
        use(tree.root());
        reset_card_globals();
        EXPECT_EQ(varno8::GetPCICardInfo(), c.result);
        EXPECT_EQ((uint16_t)varno8::ioport, c.ioport);
        EXPECT_EQ(varno8::irq, c.irq);
    }
}

TEST(IoRegions, OnlyPlacedIoLinesAreKept)
{
    using linuxfake::Resource;
    // A line is kept when its flags have the I/O bit 0x100, the kernel has placed it, and it lies
    // within 0x0000 to 0xFFFF. Of these six and the empty ROM line, BAR2 and BAR4 remain, in file
    // order.
    const std::string text = linuxfake::resource_text({
        {0xFEBFE000, 0xFEBFEFFF, MEM},      // BAR0, memory over the port range's numbers
        {0, 0, 0},                          // BAR1 unused
        {0xD000, 0xD03F, IO},               // BAR2
        {0x0000, 0x0007, 0x20000101},       // BAR3, not placed by the kernel
        {0xE000, 0xE007, 0x101},            // BAR4
        {0x10000, 0x1003F, IO},             // beyond the port space
    });
    std::vector<IoRegion> regions;
    ASSERT_TRUE(varno8::linuxpc::parse_io_regions(text, &regions));
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].first, 0xD000u);
    EXPECT_EQ(regions[0].last, 0xD03Fu);
    EXPECT_EQ(regions[1].first, 0xE000u);
    EXPECT_EQ(regions[1].last, 0xE007u);
    EXPECT_EQ(varno8::linuxpc::describe_io_regions(regions), "D000-D03F, E000-E007");

    // Both ends of a region belong to it, so each is tested together with the port just outside.
    const struct {
        uint16_t port;
        bool inside;
    } ports[] = {{0xCFFF, false}, {0xD000, true}, {0xD03F, true}, {0xD040, false}, {0xDFFF, false},
                 {0xE000, true},  {0xE007, true}, {0xE008, false}, {0x0000, false}, {0xEFFF, false}};
    for (const auto& p : ports)
        EXPECT_EQ(varno8::linuxpc::io_regions_contain(regions, p.port), p.inside) << std::hex << p.port;

    // A line must have exactly three hexadecimal fields without a sign. These have two fields,
    // four fields, a field that is no number, and a negative one.
    for (const char* bad : {"0xd000 0xd03f\n", "0xd000 0xd03f 0x101 0x0\n", "zz 0xd03f 0x101\n",
                            "0xd000 -1 0x101\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(varno8::linuxpc::parse_io_regions(bad, &regions));
    }
    // An empty text is valid, unlike a malformed one, and leaves the list empty although the same
    // vector held two regions before.
    EXPECT_TRUE(varno8::linuxpc::parse_io_regions("", &regions));
    EXPECT_TRUE(regions.empty());
}

}  // namespace
