// Port I/O of varno8 on Linux against a regular file standing in for the
// port space: where the core's writes land, what is refused, what a user
// without the rights sees, and that no card needs no port device at all.
// Whatever may end the process runs in a forked child.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "exerciser/exerciser.h"
#include "support/linux_fakes.h"
#include "platform/linux/linux_platform.h"

namespace {

using linuxfake::ChildResult;
using linuxfake::FakePortFile;
using linuxfake::FakeSysfs;
using linuxfake::IO;
using linuxfake::MEM;

const std::string REPORT_D000 = "I/O address: D000   IRQ: 11   Vector: D040\n";
const uint8_t FILL = 0xEE;

// Write system calls this process has made so far. Read with plain
// system calls, so that the count is not disturbed by the reading (the
// sanitizers' runtime writes while checking some C++ library calls).
long long write_calls()
{
    int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[1024];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    const char* at = std::strstr(text, "syscw:");
    return at ? std::strtoll(at + 6, nullptr, 10) : -1;
}

std::string this_executable()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, (size_t)length) : "";
}

class PortSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        varno8::ioport = varno8::irq = varno8::vector = 0;
    }
    void add_card(const std::array<uint32_t, 6>& bars, const std::vector<linuxfake::Resource>& resources)
    {
        sysfs.add(linuxfake::card("0000:00:05.0", bars, 11, resources));
    }
    void use(const std::string& port_device)
    {
        varno8::linux_platform_configure(sysfs.root().c_str(), port_device.c_str());
    }
    FakeSysfs sysfs;
    FakePortFile ports{FILL};
};

TEST_F(PortSpace, InitportsWritesLandAtTheirPortsWithTheirValues)
{
    sysfs.add(linuxfake::other("0000:00:00.0"));
    add_card({0, 0, 0xD001, 0, 0, 0}, {{}, {}, {0xD000, 0xD03F, IO}});
    use(ports.path());
    ASSERT_EQ(varno8::GetPCICardInfo(), 0);
    ASSERT_EQ((uint16_t)varno8::ioport, 0xD000);

    // A first access learns the card's regions and opens the file, so the
    // count below holds only initports' own work.
    EXPECT_EQ(varno8::inportb(0xD005), FILL);
    long long before = write_calls();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/io here to count the writes";
    varno8::initports();
    EXPECT_EQ(write_calls() - before, 56);  // one system call per port write

    EXPECT_EQ(ports.bytes(), linuxfake::after_initports(std::string(0x10000, (char)FILL), 0xD000));
    varno8::linux_platform_configure(sysfs.root().c_str(), ports.path().c_str());  // closes the file
}

TEST_F(PortSpace, ReadsAndWritesInsideEachIoRegionReachTheirOffset)
{
    add_card({0, 0, 0xD001, 0, 0xE001, 0},
             {{0xFEBFE000, 0xFEBFEFFF, MEM}, {}, {0xD000, 0xD03F, IO}, {}, {0xE000, 0xE007, IO}});
    ports.set(0xD005, 0x60);
    ports.set(0xE007, 0x21);
    use(ports.path());
    EXPECT_EQ(varno8::inportb(0xD005), 0x60);
    EXPECT_EQ(varno8::inportb(0xE007), 0x21);
    EXPECT_EQ(varno8::inportb(0xD03F), FILL);

    const uint16_t edges[] = {0xD000, 0xD03F, 0xE000, 0xE007};
    uint8_t value = 0x41;
    for (uint16_t port : edges)
        varno8::outportb(port, value++);
    std::string bytes = ports.bytes();
    EXPECT_EQ(bytes[0xD000], 0x41);
    EXPECT_EQ(bytes[0xD03F], 0x42);
    EXPECT_EQ(bytes[0xE000], 0x43);
    EXPECT_EQ(bytes[0xE007], 0x44);
    EXPECT_EQ(bytes[0xCFFF], (char)FILL);
    EXPECT_EQ(bytes[0xD040], (char)FILL);
    EXPECT_EQ(bytes[0xE008], (char)FILL);
    for (uint16_t port : edges)
        EXPECT_EQ(varno8::inportb(port), (uint8_t)bytes[port]);
    varno8::linux_platform_configure(sysfs.root().c_str(), ports.path().c_str());
}

TEST_F(PortSpace, AccessOutsideTheCardsIoRegionsIsRefusedNotPerformed)
{
    add_card({0, 0, 0xD001, 0, 0xE001, 0},
             {{0xF000, 0xF0FF, MEM}, {}, {0xD000, 0xD03F, IO}, {}, {0xE000, 0xE007, IO}});
    const std::string unchanged = ports.bytes();
    struct Case {
        uint16_t port;
        bool write;
        const char* line;
    };
    const Case cases[] = {
        {0xD040, true, "varno8: refused to write port D040: outside the card's I/O ports (D000-D03F, E000-E007)\n"},
        {0xCFFF, true, "varno8: refused to write port CFFF: outside the card's I/O ports (D000-D03F, E000-E007)\n"},
        {0xE008, false, "varno8: refused to read port E008: outside the card's I/O ports (D000-D03F, E000-E007)\n"},
        {0xF000, true, "varno8: refused to write port F000: outside the card's I/O ports (D000-D03F, E000-E007)\n"},
        {0x0080, true, "varno8: refused to write port 0080: outside the card's I/O ports (D000-D03F, E000-E007)\n"},
        {0xFFFF, false, "varno8: refused to read port FFFF: outside the card's I/O ports (D000-D03F, E000-E007)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ChildResult r = linuxfake::run_in_child([&] {
            use(ports.path());
            if (c.write)
                varno8::outportb(c.port, 0x55);
            else
                varno8::inportb(c.port);
            return 0;
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ports.bytes(), unchanged);
    }
}

TEST_F(PortSpace, AMemoryBar2StopsTheExerciserBeforeItsFirstWrite)
{
    // BAR2 is memory: the locator takes its low 16 bits as the base, and
    // the first write of initports would go to a random port.
    add_card({0, 0, 0xFEBFE000, 0xD001, 0, 0}, {{}, {}, {0xFEBFE000, 0xFEBFEFFF, MEM}, {0xD000, 0xD03F, IO}});
    const std::string unchanged = ports.bytes();
    ChildResult r = linuxfake::run_in_child([&] {
        use(ports.path());
        return varno8::main();
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "I/O address: E000   IRQ: 11   Vector: E040\n");
    EXPECT_EQ(r.err, "varno8: refused to write port E003: outside the card's I/O ports (D000-D03F)\n");
    EXPECT_EQ(ports.bytes(), unchanged);
}

TEST_F(PortSpace, WithoutAnIoRegionEveryAccessIsRefused)
{
    struct Case {
        const char* what;
        bool has_resource;
        std::vector<linuxfake::Resource> resources;
        std::string reason;
    };
    const Case cases[] = {
        {"only memory", true, {{}, {}, {0xD000, 0xDFFF, MEM}}, "none of its resources is in I/O space"},
        {"no resource file", false, {}, "cannot read "},
    };
    const std::string unchanged = ports.bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs tree;
        linuxfake::Function f = linuxfake::card("0000:00:05.0", {0, 0, 0xD001, 0, 0, 0}, 11, c.resources);
        f.has_resource = c.has_resource;
        tree.add(f);
        ChildResult r = linuxfake::run_in_child([&] {
            varno8::linux_platform_configure(tree.root().c_str(), ports.path().c_str());
            return varno8::main();
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, REPORT_D000);
        const std::string start = "varno8: refused to write port D003: the card has no I/O region to allow (" + c.reason;
        EXPECT_EQ(r.err.substr(0, start.size()), start);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
        EXPECT_EQ(ports.bytes(), unchanged);
    }
}

TEST_F(PortSpace, WithoutTheRightsTheExerciserStopsBeforeAnyTxLine)
{
    add_card({0, 0, 0xD001, 0, 0, 0}, {{}, {}, {0xD000, 0xD03F, IO}});
    // The port device sits in a folder the child may not enter: as root the
    // child first becomes nobody, who may still read the sysfs tree.
    chmod(sysfs.root().c_str(), 0755);
    linuxfake::TempDir locked;
    const std::string device = locked.path() + "/port";
    linuxfake::write_file(device, std::string(0x10000, (char)FILL));
    chmod(locked.path().c_str(), geteuid() == 0 ? 0700 : 0000);
    const uid_t NOBODY = 65534;

    ChildResult r = linuxfake::run_in_child([&] {
        if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            return 99;
        use(device);
        return varno8::main();
    });
    chmod(locked.path().c_str(), 0700);
    if (r.status == 99)
        GTEST_SKIP() << "this container cannot switch to an unprivileged user";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, REPORT_D000);  // and no Tx line
    EXPECT_EQ(r.err, "varno8: cannot open " + device +
                         " for port I/O: Permission denied: this user may not open the node; run varno8 as root "
                         "(sudo), or give the user write access to the node and grant the program CAP_SYS_RAWIO: "
                         "sudo setcap cap_sys_rawio+ep " + this_executable() + "\n");
    EXPECT_EQ(linuxfake::read_file(device), std::string(0x10000, (char)FILL));
}

TEST_F(PortSpace, AFailedPortAccessEndsTheRunAtOnce)
{
    add_card({0, 0, 0xD001, 0, 0, 0}, {{}, {}, {0xD000, 0xD03F, IO}});
    struct Case {
        const char* what;
        std::string device;
        std::string err;
    };
    linuxfake::TempDir folder;
    const Case cases[] = {
        // Opens, but the very first write fails.
        {"first write fails", "/dev/full",
         "varno8: cannot write port D003 through /dev/full: No space left on device\n"},
        {"not a device", folder.path(), "varno8: cannot open " + folder.path() + " for port I/O: Is a directory\n"},
        {"no such device", folder.path() + "/none",
         "varno8: cannot open " + folder.path() + "/none for port I/O: No such file or directory: there is no such "
         "node (a container without the host's devices, or a kernel built without CONFIG_DEVPORT); run varno8 on the "
         "host, or give the container the node (docker run --device " + folder.path() + "/none)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = linuxfake::run_in_child([&] {
            use(c.device);
            return varno8::main();
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, REPORT_D000);
        EXPECT_EQ(r.err, c.err);
    }

    // A later access that fails: a read past the end of a short file.
    FakePortFile short_space(FILL, 0xD010);
    ChildResult r = linuxfake::run_in_child([&] {
        use(short_space.path());
        varno8::outportb(0xD000, 0x41);
        if (varno8::inportb(0xD00F) != FILL)
            return 98;
        varno8::inportb(0xD035);
        return 0;
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "varno8: cannot read port D035 through " + short_space.path() + ": nothing transferred\n");
    EXPECT_EQ(short_space.bytes()[0xD000], 0x41);
}

TEST_F(PortSpace, NoCardNeedsNoPortDevice)
{
    // The port device cannot be opened; a run that opened it would end with
    // status 2, so status 1 shows it was never tried.
    struct Case {
        const char* what;
        bool card;
        std::array<uint32_t, 6> bars;
    };
    const Case cases[] = {{"no card", false, {}}, {"card without a base", true, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs tree;
        tree.add(linuxfake::other("0000:00:00.0"));
        if (c.card)
            tree.add(linuxfake::card("0000:00:05.0", c.bars, 11, {{}, {}, {0xD000, 0xD03F, IO}}));
        ChildResult r = linuxfake::run_in_child([&] {
            varno8::linux_platform_configure(tree.root().c_str(), "/nonexistent/varno8-port");
            return varno8::main();
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "can not find VARNO 8 port card.\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(PortSpace, AWholeRunOnTheFileWithALoopbackOnChannelOne)
{
    // Every transmitter is ready; channel 1 also has data, and its data
    // register holds what was last written to it, like a loopback plug.
    add_card({0, 0, 0xD001, 0, 0, 0}, {{}, {}, {0xD000, 0xD03F, IO}});
    for (int channel = 0; channel < 8; channel++)
        ports.set((uint16_t)(0xD005 + 8 * channel), channel == 0 ? 0x21 : 0x20);
    ChildResult r = linuxfake::run_in_child(
        [&] {
            use(ports.path());
            return varno8::main();
        },
        "\x1b");  // Esc at the first key check: one pass
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, REPORT_D000 + "Tx channel 1 : TX : A  Count: 0\nRx channel 1 : RX : A  Count: 0\n");
    std::string bytes = ports.bytes();
    EXPECT_EQ(bytes[0xD000], 'A');
    EXPECT_EQ(bytes[0xD008], 0x0C);  // channel 2 got only its divisor
    EXPECT_EQ(bytes[0xD03B], 0x03);
}

}  // namespace
