// What varno8 on Linux checks before it touches the card, against fake
// sysfs and proc trees: a kernel driver bound to the card and the
// processes holding its ttys, the card's I/O decoding, more than one
// card, and why the port device would not open. Whatever may end the
// process runs in a forked child.
#include <regex>
#include <utility>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "exerciser/exerciser.h"
#include "support/linux_fakes.h"
#include "platform/linux/card_checks.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/port_space.h"
#include "platform/linux/shell_word.h"

namespace {

using linuxfake::ChildResult;
using linuxfake::FakePortFile;
using linuxfake::FakeProc;
using linuxfake::FakeSysfs;
using linuxfake::Function;
using linuxfake::IO;
using linuxfake::Tty;
using varno8::linuxpc::Check;
using varno8::linuxpc::Verdict;

const std::string CARD = "0000:00:05.0";
// The text goes with card_at(CARD, 0xD000): the base D000 and IRQ 11 come from that fake function.
// It is expected on standard output even when a check stops the run or the port device will not
// open.
const std::string REPORT_D000 = "I/O address: D000   IRQ: 11   Vector: D040\n";
const uint8_t FILL = 0xEE;
const uid_t NOBODY = 65534;

Function card_at(const std::string& name, uint16_t base)
{
    // The third base address register holds the base with bit 0 set, which is how PCI marks an I/O
    // range; for 0xD000 it reads D001. The matching resource runs from D000 to D03F, 64 ports,
    // which is 8 registers for each of 8 channels.
    return linuxfake::card(name, {0, 0, (uint32_t)base | 1, 0, 0, 0}, 11, {{}, {}, {base, base + 0x3Fu, IO}});
}

// The card as the system sees it; its folder is the one a search returns.
varno8::linuxpc::SysfsFunction found(const FakeSysfs& sysfs, const std::string& name)
{
    // Everything but the path stays zero, so the checks called with this value must find what they
    // need through the folder.
    varno8::linuxpc::SysfsFunction f = {};
    f.path = sysfs.devices() + "/" + name;
    return f;
}

std::string release(const FakeSysfs& sysfs, const std::string& driver)
{
    // The tree's root differs from one FakeSysfs to the next, so the case tables leave this
    // command out and the loops append it once the tree exists.
    return "as root: echo " + CARD + " > " + sysfs.root() + "/bus/pci/drivers/" + driver + "/unbind";
}

// The remedy for decoding off: setpci sets the bit whether or not a driver
// holds the card.
std::string decoding_on(const std::string& card)
{
    // In setpci's value:mask form, 1:1 writes bit 0 alone and leaves the other bits of the command
    // register as they are.
    return "turn it on with setpci (pciutils), as root: setpci -s " + card + " COMMAND=1:1";
}

// The serial driver's eight ports, numbered like nodes this machine has,
// so that a fake process can hold one through a link to that node.
std::vector<Tty> serial_ttys()
{
    // A fake process that opens /dev/null therefore holds ttyS4, /dev/zero means ttyS5 and
    // /dev/full means ttyS6. Files such as /dev/tty, /dev/urandom or /tmp match none of the three,
    // and the cases use them for processes that must not count as holders.
    return {linuxfake::tty_like("ttyS4", "/dev/null"), linuxfake::tty_like("ttyS5", "/dev/zero"),
            linuxfake::tty_like("ttyS6", "/dev/full")};
}

// Each case builds its own sysfs and proc trees, binds the driver if one is named, and compares
// both the verdict and the whole line. No driver gives go, a driver with unopened ttys gives warn,
// and a tty held by a process gives stop.
TEST(CardDriver, TheBoundDriverItsTtysAndWhoHoldsThem)
{
    struct Case {
        const char* what;
        std::string driver;
        // Chooses between two sysfs layouts for the ttys; the check has to find them in both, so
        // the free and the one-holder cases are run with each.
        bool below_port_devices;
        std::vector<std::pair<long, std::vector<std::string>>> processes;  // pid, open files
        bool legacy_tty_held;  // a ttyS0 of another device, numbered like /dev/random, held by pid 1
        Verdict verdict;
        std::string line;  // with ROOT for the tree's root
    };
    // Ends just before the release command, like the stop lines in the table, so one expression
    // can finish them all.
    const std::string FREE = "warning: the kernel driver serial is bound to the card " + CARD +
                             " (ttyS4, ttyS5, ttyS6, none of them open) and may use it during the test; to release it, ";
    // With several holders the lowest pid decides which tty is named. Pids 9 and 8 hold ttyS5 and
    // pid 10 holds ttyS4, so the line names ttyS5 and process 8 and adds "2 others". The pids are
    // compared as numbers: as text, 10 would come before 8. In the first case /dev/null is open
    // too, but without a driver the card has no ttys, so nothing is reported.
    const Case cases[] = {
        {"no driver", "", true, {{310, {"/dev/null"}}}, false, Verdict::go, ""},
        {"driver, ttys free", "serial", true, {{1, {"/dev/tty"}}, {310, {"/tmp"}}}, false, Verdict::warn, FREE},
        {"driver, ttys free, older layout", "serial", false, {{310, {"/dev/urandom"}}}, false, Verdict::warn, FREE},
        {"another device's tty held", "serial", true, {}, true, Verdict::warn, FREE},
        {"one holder", "serial", true, {{1, {"/tmp"}}, {310, {"/dev/urandom", "/dev/zero"}}}, false, Verdict::stop,
         "ttyS5 of the card " + CARD + " is open in process 310 (proc310); testing would reprogram its port "
         "and take its bytes; stop it, or release the card from the kernel driver serial, "},
        {"one holder, older layout", "serial", false, {{310, {"/dev/full"}}}, false, Verdict::stop,
         "ttyS6 of the card " + CARD + " is open in process 310 (proc310); testing would reprogram its port "
         "and take its bytes; stop it, or release the card from the kernel driver serial, "},
        {"two holders, named by the lowest pid", "serial", true, {{310, {"/dev/zero"}}, {77, {"/dev/null"}}}, false,
         Verdict::stop,
         "ttyS4 of the card " + CARD + " is open in process 77 (proc77) and 1 other; testing would reprogram "
         "their ports and take their bytes; stop them, or release the card from the kernel driver serial, "},
        {"three holders", "serial", true, {{9, {"/dev/zero"}}, {8, {"/dev/zero"}}, {10, {"/dev/null"}}}, false,
         Verdict::stop,
         "ttyS5 of the card " + CARD + " is open in process 8 (proc8) and 2 others; testing would reprogram "
         "their ports and take their bytes; stop them, or release the card from the kernel driver serial, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs sysfs;
        FakeProc proc;
        Function f = card_at(CARD, 0xD000);
        f.driver = c.driver;
        f.ttys = c.driver.empty() ? std::vector<Tty>{} : serial_ttys();
        f.ttys_below_port_devices = c.below_port_devices;
        sysfs.add(f);
        // Process 1 really holds a serial tty here, but one that belongs to another device. The
        // expected result is still the plain warning, so a holder counts only if its tty is the
        // card's own.
        if (c.legacy_tty_held) {
            sysfs.add_legacy_tty(linuxfake::tty_like("ttyS0", "/dev/random"));
            proc.add(1, "agetty", {"/dev/random"});
        }
        // The name is made from the pid, which is where texts such as "process 310 (proc310)" come
        // from.
        for (const auto& p : c.processes)
            proc.add(p.first, "proc" + std::to_string(p.first), p.second);

        Check check = varno8::linuxpc::check_card_driver(sysfs.root(), proc.root(), found(sysfs, CARD));
        EXPECT_EQ(check.verdict, c.verdict);
        // A go verdict has an empty line and must not gain a release command, hence the test for
        // empty before appending.
        EXPECT_EQ(check.line, c.line.empty() ? "" : c.line + release(sysfs, "serial"));
    }
}

// A driver need not offer ttys. This case shows that the warning is still given, and that a tty of
// the neighbouring function, though held by a process, neither appears in the line nor turns the
// warning into a stop.
TEST(CardDriver, ADriverWithoutTtysAndTtysOfOtherDevices)
{
    FakeSysfs sysfs;
    FakeProc proc;
    Function f = card_at(CARD, 0xD000);
    f.driver = "vfio-pci";
    sysfs.add(f);
    // A neighbour at 0000:00:05.1 whose name starts like the card's: its
    // tty is not the card's.
    Function neighbour = linuxfake::other("0000:00:05.1");
    neighbour.driver = "serial";
    neighbour.ttys = {linuxfake::tty_like("ttyS9", "/dev/null")};
    neighbour.ttys_below_port_devices = false;
    sysfs.add(neighbour);
    proc.add(500, "minicom", {"/dev/null"});

    // The two addresses differ only in the last digit, so the lookup has to match the whole
    // function name; a looser match would return ttyS9 here.
    EXPECT_TRUE(varno8::linuxpc::function_ttys(sysfs.root(), found(sysfs, CARD)).empty());
    EXPECT_EQ(varno8::linuxpc::bound_driver(found(sysfs, CARD)), "vfio-pci");
    Check check = varno8::linuxpc::check_card_driver(sysfs.root(), proc.root(), found(sysfs, CARD));
    EXPECT_EQ(check.verdict, Verdict::warn);
    // Where the other warnings list the ttys and say that none is open, this one has only "no tty
    // of it", as there is nothing whose holders could be searched for.
    EXPECT_EQ(check.line, "warning: the kernel driver vfio-pci is bound to the card " + CARD +
                              " (no tty of it) and may use it during the test; to release it, " +
                              release(sysfs, "vfio-pci"));
}

TEST(CardDriver, ProcessesWhoseFilesCannotBeReadAreCounted)
{
    // Another user's open files are closed to us: the warning says how
    // many went unseen instead of claiming the ttys are free.
    FakeSysfs sysfs;
    FakeProc proc;
    Function f = card_at(CARD, 0xD000);
    f.driver = "serial";
    f.ttys = serial_ttys();
    sysfs.add(f);
    // The child reads this tree as an unprivileged user, so others need search and read permission
    // on its root; without it the driver and its ttys could not be found either.
    chmod(sysfs.root().c_str(), 0755);
    proc.add(1, "init", {"/dev/null"});  // holds ttyS4, but nobody cannot see it
    proc.add(2, "kthreadd", {}, linuxfake::KERNEL_THREAD);  // holds nothing: not counted
    proc.add(3, "rcu_gp", {}, linuxfake::KERNEL_THREAD);
    // In a proc stat line the name stands between parentheses. A name that contains ") " itself
    // puts off a reader that stops at the first closing one, and the fields after it would be
    // misread.
    proc.add(400, "(sd-pam) x) 9", {});  // a comm with blanks and parentheses
    proc.add(3000, "bash", {"/dev/tty"});
    // Four processes are closed but the expected count is 2: pids 1 and 400. Pids 2 and 3 are
    // kernel threads and are left out, and pid 3000 stays readable and holds none of the card's
    // ttys.
    proc.close_off(1);
    proc.close_off(2);
    proc.close_off(3);
    proc.close_off(400);
    // Root passes over file permissions, so the check must run as someone else, and only root can
    // switch to another user.
    if (geteuid() != 0)
        GTEST_SKIP() << "the fake's closed folders need root to be closed to someone else";
    // The switch is made in a child because it cannot be undone; the test process stays root. The
    // group goes first, as after setuid the process would no longer have the right to change it.
    // The result comes back as text on standard output, the verdict's number and then the line,
    // since the child's memory is its own.
    ChildResult r = linuxfake::run_in_child([&] {
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            return 99;
        Check check = varno8::linuxpc::check_card_driver(sysfs.root(), proc.root(), found(sysfs, CARD));
        std::printf("%d %s", (int)check.verdict, check.line.c_str());
        return 0;
    });
    // 99 is the child's own sign that the switch failed, so an environment that forbids it skips
    // the test instead of failing it.
    if (r.status == 99)
        GTEST_SKIP() << "this container cannot switch to an unprivileged user";
    EXPECT_EQ(r.out, std::to_string((int)Verdict::warn) + " warning: the kernel driver serial is bound to the card " +
                         CARD + " (ttyS4, ttyS5, ttyS6, none of them open as far as can be seen: the open files of 2 "
                         "processes could not be read) and may use it during the test; to release it, " +
                         release(sysfs, "serial"));
}

// The verdict hangs on bit 0 of the command register alone: 0001 passes with all else off, and
// FFFE stops with all else on. A register that cannot be read in full gives a warning, not a stop.
TEST(IoDecoding, OnlyTheCommandRegistersIoBitCounts)
{
    struct Case {
        const char* what;
        int command;  // -1: the config file ends before it; -2: no config file
        Verdict verdict;
        const char* shown;
    };
    const Case cases[] = {
        {"I/O on", 0x0001, Verdict::go, ""},
        {"I/O, memory, bus master", 0x0007, Verdict::go, ""},
        {"every bit", 0xFFFF, Verdict::go, ""},
        {"all off", 0x0000, Verdict::stop, "0000"},
        {"memory only", 0x0002, Verdict::stop, "0002"},
        {"everything but I/O", 0xFFFE, Verdict::stop, "FFFE"},
        {"interrupts off only", 0x0400, Verdict::stop, "0400"},
        {"cut before the register's high byte", -1, Verdict::warn, ""},
        {"no config file", -2, Verdict::warn, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs sysfs;
        Function f = card_at(CARD, 0xD000);
        if (c.command >= 0) {
            // PCI configuration space is little-endian and the command register lies at offset 4,
            // so FFFE is stored as FE at offset 4 and FF at offset 5.
            f.config[4] = (uint8_t)c.command;
            f.config[5] = (uint8_t)(c.command >> 8);
        }
        // Five bytes keep offsets 0 to 4. The byte with the I/O bit is still there, but the
        // register is only half present, and the check must treat that as unreadable rather than
        // judge by the half it has.
        if (c.command == -1)
            f.config.resize(5);
        f.has_config = c.command != -2;
        sysfs.add(f);
        const std::string folder = sysfs.devices() + "/" + CARD;

        Check check = varno8::linuxpc::check_io_decoding(found(sysfs, CARD));
        EXPECT_EQ(check.verdict, c.verdict);
        std::string line;
        // The register is shown as four hexadecimal digits with leading zeros, so 2 appears as
        // 0002.
        if (c.verdict == Verdict::stop)
            line = "the card " + CARD + " has its I/O decoding off (PCI command register " + c.shown +
                   ", bit 0 clear), so every port of it reads FF; " + decoding_on(CARD);
        if (c.verdict == Verdict::warn)
            line = "warning: cannot read the PCI command register of the card " + CARD + " from " + folder +
                   "/config; its I/O decoding is not checked";
        // For a go verdict neither branch above has filled the line, so this also requires that a
        // passing check says nothing.
        EXPECT_EQ(check.line, line);
    }
}

// The count takes in the tested card itself: a list of two gives "2 cards found". A single card
// gives an empty line, so the usual machine sees no extra output.
TEST(CardCount, OneLineNamesTheCardTestedAmongSeveral)
{
    auto cards = [](std::vector<std::string> names) {
        std::vector<varno8::linuxpc::SysfsFunction> list;
        for (const std::string& name : names)
            list.push_back({0, "/sys/bus/pci/devices/" + name, 0x6666, 2, 0x070200});
        return list;
    };
    EXPECT_EQ(varno8::linuxpc::card_count_line(cards({CARD}), cards({CARD})[0]), "");
    EXPECT_EQ(varno8::linuxpc::card_count_line(cards({CARD, "0000:03:00.0"}), cards({CARD})[0]),
              "2 cards found; testing the first, " + CARD);
    EXPECT_EQ(varno8::linuxpc::card_count_line(cards({"0000:00:01.0", CARD, "0001:00:00.0"}),
                                               cards({"0000:00:01.0"})[0]),
              "3 cards found; testing the first, 0000:00:01.0");
}

TEST(CardCount, CardsOfEveryDomainAreListedForTheCountOnly)
{
    FakeSysfs sysfs;
    // The cards are added out of order on purpose; the full list must come back sorted by address.
    // The five-digit domain 10000 belongs after 0002.
    for (const std::string& name : std::vector<std::string>{"0002:00:01.0", "0001:00:00.0", CARD, "10000:00:00.0"})
        sysfs.add(card_at(name, 0xD000));
    std::vector<varno8::linuxpc::SysfsFunction> found;
    ASSERT_TRUE(varno8::linuxpc::sysfs_find_devices(sysfs.root(), 0x6666, 2, &found));
    ASSERT_EQ(found.size(), 1u);  // the BIOS search reaches domain 0 alone
    EXPECT_EQ(varno8::linuxpc::function_name(found[0]), CARD);
    // The last argument widens the search from domain 0 to all of them. The same vector is passed
    // again and must end with exactly four names, so the second search replaces the first result
    // instead of adding to it.
    ASSERT_TRUE(varno8::linuxpc::sysfs_find_devices(sysfs.root(), 0x6666, 2, &found, true));
    std::vector<std::string> names;
    for (const auto& f : found)
        names.push_back(varno8::linuxpc::function_name(f));
    EXPECT_EQ(names, (std::vector<std::string>{CARD, "0001:00:00.0", "0002:00:01.0", "10000:00:00.0"}));
}

// The checks as a run meets them: through the core's main, before the
// first write of initports.
TEST(CardChecksInARun, AStopComesBeforeAnyWriteAndAWarningLetsTheRunGoOn)
{
    struct Case {
        const char* what;
        // held matters only together with driver, since the fake card gets its ttys only when a
        // driver is bound.
        bool driver, held, decoding_off;
        const char* second_card;  // its name, or ""
        int status;
        std::string err;  // the tree's own paths are added below
    };
    const std::string TX = "Tx channel 1 : TX : A  Count: 0\n";
    const std::string DRIVER_FREE = "varno8: warning: the kernel driver serial is bound to the card " + CARD +
                                    " (ttyS4, ttyS5, ttyS6, none of them open) and may use it during the test; "
                                    "to release it, ";
    const std::string DECODING_OFF = "varno8: the card " + CARD + " has its I/O decoding off (PCI command register "
                                     "0000, bit 0 clear), so every port of it reads FF; " + decoding_on(CARD) + "\n";
    // A stop ends the run with status 2, while a warning or the card count leaves it at 0. The
    // driver cases end before the release command, which the loop adds with the line's newline.
    const Case cases[] = {
        {"plain", false, false, false, "", 0, ""},
        {"driver bound, ttys free", true, false, false, "", 0, DRIVER_FREE},
        {"a tty held", true, true, false, "", 2,
         "varno8: ttyS6 of the card " + CARD + " is open in process 1234 (agetty); testing would reprogram its "
         "port and take its bytes; stop it, or release the card from the kernel driver serial, "},
        {"decoding off", false, false, true, "", 2, DECODING_OFF},
        {"two cards", false, false, false, "0000:03:00.0", 0, "varno8: 2 cards found; testing the first, " + CARD + "\n"},
        {"the second in another domain", false, false, false, "0001:00:00.0", 0,
         "varno8: 2 cards found; testing the first, " + CARD + "\n"},
        // The warning first, then the stop.
        {"driver bound and decoding off", true, false, true, "", 2, DRIVER_FREE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The forked child starts with a copy of this process's globals, so values left by an
        // earlier test would otherwise reach its run.
        varno8::ioport = varno8::irq = varno8::vector = 0;
        FakeSysfs sysfs;
        FakeProc proc;
        FakePortFile ports{FILL};
        for (int channel = 0; channel < 8; channel++) {  // every transmitter ready: a pass never waits
            // Offset 5 of a 16550's eight registers is the line status, and bit 5 (0x20) says that
            // the transmit register is empty. Channel index 7 has it at D000 + 56 + 5 = D03D. The
            // ports at E000 are set too, so the second card would work if it were picked by
            // mistake.
            ports.set((uint16_t)(0xD005 + 8 * channel), 0x20);
            ports.set((uint16_t)(0xE005 + 8 * channel), 0x20);
        }
        // Taken after the status bytes are set and before the run, so any later difference is a
        // write by the program.
        const std::string unchanged = ports.bytes();
        Function f = card_at(CARD, 0xD000);
        if (c.driver) {
            f.driver = "serial";
            f.ttys = serial_ttys();
        }
        // Clearing the low byte takes away the I/O bit; the expected text shows the whole register
        // as 0000.
        if (c.decoding_off)
            f.config[4] = 0;
        sysfs.add(f);
        if (*c.second_card)
            sysfs.add(card_at(c.second_card, 0xE000));
        // The process exists in both kinds of case; only the file it has open decides whether it
        // holds ttyS6.
        proc.add(1234, "agetty", {c.held ? "/dev/full" : "/dev/tty"});

        // The child's input is a single Esc, which ends the exerciser after one pass. That is why
        // the output holds just one Tx line, for channel 1.
        ChildResult r = linuxfake::run_in_child(
            [&] {
                varno8::linux_platform_configure(sysfs.root().c_str(), ports.path().c_str(), proc.root().c_str());
                return varno8::main();
            },
            "\x1b");
        // Built in the order the program prints: the table's text, the release command that
        // completes the driver's line, and then the decoding stop. When only decoding is off, the
        // table already holds that whole line.
        std::string err = c.err;
        if (c.driver)
            err += release(sysfs, "serial") + "\n";
        if (c.decoding_off && c.driver)
            err += DECODING_OFF;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, err);
        if (c.status == 0) {
            EXPECT_EQ(r.out, REPORT_D000 + TX);
            std::string bytes = ports.bytes();
            // The file's offset is the port number. 'A' at D000 is the character sent on channel
            // 1, and 03 at D03B (D000 + 56 + 3) is the line control of channel 8, so the setup got
            // as far as the last channel.
            EXPECT_EQ(bytes[0xD000], 'A');
            EXPECT_EQ(bytes[0xD03B], 0x03);
            EXPECT_EQ(bytes.substr(0xE000, 0x40), unchanged.substr(0xE000, 0x40));  // the second card untouched
        } else {
            // The card report comes out before the checks, so a stopped run still shows it. The
            // port file must be the same byte for byte, as the stop has to come before the first
            // write.
            EXPECT_EQ(r.out, REPORT_D000);
            EXPECT_EQ(ports.bytes(), unchanged);
        }
    }
}

// An open refused with the process's rights as given; the rest as on a
// plain host (the capability in the bounding set, no user namespace).
varno8::linuxpc::OpenFailure open_failure(const std::string& device, int error, const std::string& lockdown,
                                          bool capable, const std::string& program, const std::string& name)
{
    // Fields not set here keep their defaults; a test that needs another bounding set, namespace
    // or node kind sets it on the returned value.
    varno8::linuxpc::OpenFailure failure;
    failure.device = device;
    failure.error = error;
    failure.lockdown = lockdown;
    failure.raw_io_capable = capable;
    failure.program = program;
    failure.name = name;
    return failure;
}

// "none" in brackets gives an empty string, the same as no file content, so callers need only ask
// whether the mode is empty. Text without a complete pair of brackets counts as no lockdown too.
TEST(PortDeviceOpen, LockdownModeIsTheBracketedWord)
{
    EXPECT_EQ(varno8::linuxpc::lockdown_mode("none [integrity] confidentiality\n"), "integrity");
    EXPECT_EQ(varno8::linuxpc::lockdown_mode("none integrity [confidentiality]\n"), "confidentiality");
    EXPECT_EQ(varno8::linuxpc::lockdown_mode("[none] integrity confidentiality\n"), "");
    EXPECT_EQ(varno8::linuxpc::lockdown_mode(""), "");
    EXPECT_EQ(varno8::linuxpc::lockdown_mode("none integrity confidentiality\n"), "");
    EXPECT_EQ(varno8::linuxpc::lockdown_mode("none [integrity"), "");
}

// Whether the process is in a user namespace, from its uid_map: only the
// initial namespace maps every id to itself in one line.
TEST(PortDeviceOpen, AUserNamespaceIsAnyMapButTheInitialOne)
{
    // The full map covers 4294967295 ids. One id fewer, or a second line after a full first one,
    // already counts as a namespace, and so does an empty map. Leading blanks and a missing final
    // newline make no difference.
    const std::pair<const char*, bool> maps[] = {
        {"         0          0 4294967295\n", false},
        {"0 0 4294967295", false},
        {"         0       1000          1\n", true},       // unshare -r as user 1000
        {"         0     100000      65536\n", true},       // a rootless container
        {"         0          0          1\n", true},       // root mapped to root alone
        {"         0          0 4294967294\n", true},
        {"         0          0 4294967295\n      1 1 1\n", true},
        {"", true},
    };
    for (const auto& [text, inside] : maps)
        EXPECT_EQ(varno8::linuxpc::user_namespace_of(text), inside) << text;
}

TEST(PortDeviceOpen, TheNodeKindNamesItsNumbers)
{
    // Type and numbers decide, and the permission bits do not show in the text. A regular file has
    // no numbers to give, so it is only "not a device".
    EXPECT_EQ(varno8::linuxpc::node_kind(S_IFCHR | 0640, 1, 4), varno8::linuxpc::PORT_NODE);
    EXPECT_EQ(varno8::linuxpc::node_kind(S_IFCHR | 0600, 120, 0), "character device 120:0");
    EXPECT_EQ(varno8::linuxpc::node_kind(S_IFBLK | 0660, 8, 1), "block device 8:1");
    EXPECT_EQ(varno8::linuxpc::node_kind(S_IFREG | 0600, 0, 0), "not a device");
}

// The cases also fix which cause wins when several apply to EPERM or EACCES: lockdown first, then
// the user namespace, then the bounding set, and last the missing capability. A remedy for a later
// cause would not help while an earlier one holds. Errors outside this scheme, such as EBUSY, give
// the system's text alone, even in lockdown.
TEST(PortDeviceOpen, EachRefusalHasItsCauseAndRemedy)
{
    struct Case {
        int error;
        const char* lockdown;
        bool capable;
        std::string tail;  // after "cannot open /dev/port for port I/O: "
        bool bounded = true;     // CAP_SYS_RAWIO in the bounding set
        bool namespaced = false;  // in a user namespace
        // Empty means that the node's kind is not known; the ENXIO message then has to name both
        // possible causes without saying what the node is.
        std::string node = "";
    };
    // PATH and NAME are placeholders, which the loop replaces with each program's own file and
    // name.
    const std::string SETCAP = "sudo setcap cap_sys_rawio+ep PATH";
    const std::string LOCKDOWN =
        "the kernel is in lockdown (integrity), which refuses port I/O to every process, root included; boot the "
        "kernel without lockdown (no lockdown= on its command line, Secure Boot off in the firmware setup)";
    const std::string BOUNDING =
        "CAP_SYS_RAWIO is not in the process's bounding set (a container started without it), so neither root "
        "nor setcap can give it here, and a program given it with setcap would not start; run NAME on the host, "
        "or start the container with it (docker run --cap-add SYS_RAWIO)";
    const std::string NAMESPACE =
        "the process runs in a user namespace (a rootless container), where root and CAP_SYS_RAWIO count only "
        "inside it, and the node wants them outside; run NAME as root on the host, outside any user namespace";
    const std::string REMAKE =
        "; make it again, as root: rm -f /dev/port && mknod -m 0640 /dev/port c 1 4 && chgrp kmem /dev/port";
    const Case cases[] = {
        {ENOENT, "", true,
         "No such file or directory: there is no such node (a container without the host's devices, or a kernel "
         "built without CONFIG_DEVPORT); run NAME on the host, or give the container the node (docker run "
         "--device /dev/port)"},
        // The node's kind tells a kernel without the driver from a wrong
        // node, which is in mknod's way until it is removed.
        {ENXIO, "", true,
         "No such device or address: the node is character device 1:4, and no driver serves it: the kernel was "
         "built without CONFIG_DEVPORT; use a kernel with CONFIG_DEVPORT=y",
         true, false, "character device 1:4"},
        {ENXIO, "", true,
         "No such device or address: the node is character device 120:0, not the port device's 1:4 (or the "
         "kernel was built without CONFIG_DEVPORT)" + REMAKE,
         true, false, "character device 120:0"},
        {ENXIO, "", true,
         "No such device or address: the node has no driver behind it (a node that is not character device 1:4, "
         "or a kernel built without CONFIG_DEVPORT)" + REMAKE},
        {EACCES, "", false,
         "Permission denied: this user may not open the node; run NAME as root (sudo), or give the user write "
         "access to the node and grant the program CAP_SYS_RAWIO: " + SETCAP},
        {EPERM, "", false,
         "Operation not permitted: the process lacks CAP_SYS_RAWIO; run NAME as root (in a container: --cap-add "
         "SYS_RAWIO), or grant it to the program: " + SETCAP},
        {EPERM, "", true,
         "Operation not permitted: the process has CAP_SYS_RAWIO and the kernel is not in lockdown, so a "
         "container's device rules or a security module refuse the node; run NAME on the host, or allow the node "
         "in the container (docker run --device /dev/port)"},
        // Out of the bounding set, neither root nor setcap gives it.
        {EPERM, "", false, "Operation not permitted: " + BOUNDING, false},
        {EACCES, "", false, "Permission denied: " + BOUNDING, false},
        // In a user namespace the capability it has counts only there.
        {EPERM, "", true, "Operation not permitted: " + NAMESPACE, true, true},
        {EPERM, "", false, "Operation not permitted: " + NAMESPACE, false, true},
        {EACCES, "", true, "Permission denied: " + NAMESPACE, true, true},
        // Nor would the node open there if the container were given it.
        {ENOENT, "", true,
         "No such file or directory: there is no such node here, in a user namespace (a rootless container), "
         "where the node would not open either, as CAP_SYS_RAWIO counts only inside it; run NAME as root on the "
         "host, outside any user namespace",
         false, true},
        // In lockdown neither root nor the capability helps.
        {EPERM, "integrity", false, std::string("Operation not permitted: ") + LOCKDOWN},
        {EPERM, "integrity", true, std::string("Operation not permitted: ") + LOCKDOWN},
        {EACCES, "integrity", false, std::string("Permission denied: ") + LOCKDOWN},
        {EPERM, "integrity", true, std::string("Operation not permitted: ") + LOCKDOWN, false, true},
        {EPERM, "confidentiality", true,
         "Operation not permitted: the kernel is in lockdown (confidentiality), which refuses port I/O to every "
         "process, root included; boot the kernel without lockdown (no lockdown= on its command line, Secure "
         "Boot off in the firmware setup)"},
        {EISDIR, "integrity", true, "Is a directory"},
        {EBUSY, "", true, "Device or resource busy"},
    };
    // Each program names itself and its own file (varno8's lines are the
    // ones the kernel bed compares).
    const std::pair<std::string, std::string> programs[] = {{"varno8", "/usr/local/bin/varno8"},
                                                            {"varno8-diag", "/usr/bin/varno8-diag"}};
    for (const auto& [name, path] : programs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name + ": " + c.tail);
            // The replacement text is a regex format string, in which a dollar sign has a meaning
            // of its own, so the names and paths in programs must not contain one.
            std::string tail = std::regex_replace(c.tail, std::regex("NAME"), name);
            tail = std::regex_replace(tail, std::regex("PATH"), path);
            varno8::linuxpc::OpenFailure failure = open_failure("/dev/port", c.error, c.lockdown, c.capable, path, name);
            failure.raw_io_in_bounding_set = c.bounded;
            failure.user_namespace = c.namespaced;
            failure.node = c.node;
            EXPECT_EQ(varno8::linuxpc::describe_open_failure(failure), "cannot open /dev/port for port I/O: " + tail);
        }
    }
}

// Every path in a suggested command pastes into a shell as one word.
TEST(PortDeviceOpen, PathsInTheRemediesAreQuotedForTheShell)
{
    // A single quote cannot stand inside single quotes. The expected word closes them, adds an
    // escaped quote and opens them again, so it's becomes it'\''s within the quoted path.
    varno8::linuxpc::OpenFailure failure = open_failure("/dev/port", EPERM, "", false, "/opt/test bench/it's/varno8", "varno8");
    EXPECT_EQ(varno8::linuxpc::describe_open_failure(failure),
              "cannot open /dev/port for port I/O: Operation not permitted: the process lacks CAP_SYS_RAWIO; run "
              "varno8 as root (in a container: --cap-add SYS_RAWIO), or grant it to the program: sudo setcap "
              "cap_sys_rawio+ep '/opt/test bench/it'\\''s/varno8'");
    // The device appears bare in the sentence, where a person reads it, and quoted at each of its
    // three places in the command, where a shell would split it at the blank.
    failure = open_failure("/tmp/a dev/port", ENXIO, "", true, "/usr/bin/varno8", "varno8");
    failure.node = "character device 120:0";
    EXPECT_EQ(varno8::linuxpc::describe_open_failure(failure),
              "cannot open /tmp/a dev/port for port I/O: No such device or address: the node is character device "
              "120:0, not the port device's 1:4 (or the kernel was built without CONFIG_DEVPORT); make it again, as "
              "root: rm -f '/tmp/a dev/port' && mknod -m 0640 '/tmp/a dev/port' c 1 4 && chgrp kmem "
              "'/tmp/a dev/port'");
    // Unquoted, the shell would replace $port with a variable's value and the command would name
    // another file.
    failure = open_failure("/dev/$port", ENOENT, "", true, "/usr/bin/varno8", "varno8");
    EXPECT_NE(varno8::linuxpc::describe_open_failure(failure).find("(docker run --device '/dev/$port')"),
              std::string::npos);
}

TEST(ShellWord, PlainWordsStayAndOthersAreSingleQuoted)
{
    // An empty word needs quotes or it would vanish from the command. A leading ~ is quoted as
    // well, since the shell would expand it. Tabs and newlines stay as they are inside the quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"/sys/bus/pci/drivers/serial/unbind", "/sys/bus/pci/drivers/serial/unbind"},
        {"0000:00:05.0", "0000:00:05.0"},
        {"/usr/lib/a-b_c+d@e%f=g,h/varno8", "/usr/lib/a-b_c+d@e%f=g,h/varno8"},
        {"", "''"},
        {"/home/ann/test bench/varno8", "'/home/ann/test bench/varno8'"},
        {"it's", "'it'\\''s'"},
        {"$(reboot)", "'$(reboot)'"},
        {"a;b", "'a;b'"},
        {"~/varno8", "'~/varno8'"},
        {"*", "'*'"},
        {"tab\there", "'tab\there'"},
        {"new\nline", "'new\nline'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varno8::linuxpc::shell_word(c.first), c.second) << c.first;
}

// Reads the calling process's capability sets and writes them back with one effective bit cleared,
// so its other capabilities stay. It returns false if either call fails. The change is to the
// caller itself, so it belongs in a forked child.
bool drop_effective_raw_io()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits each set into two 32-bit words. CAP_SYS_RAWIO is number 17, so the macros
    // below pick word 0 and bit 17.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective &= ~CAP_TO_MASK(CAP_SYS_RAWIO);
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(PortDeviceOpen, ARefusedOpenIsToldApartByLockdownAndCapability)
{
    // An append-only file refuses a read-write open with EPERM, as the
    // port device does without the capability or in lockdown.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file append-only needs root";
    FakePortFile ports{FILL};
    // Read-only is enough for setting the flags, and it is the mode that still works once the file
    // is append-only.
    int fd = open(ports.path().c_str(), O_RDONLY);
    int flags = FS_APPEND_FL;
    bool append_only = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    if (!append_only)
        GTEST_SKIP() << "the temporary folder's file system has no append-only files";

    struct Case {
        const char* what;
        const char* lockdown;  // nullptr: no lockdown file
        bool drop_capability;
        std::string tail;
    };
    // readlink adds no terminating zero, so the length it returns bounds the string, and a failure
    // gives an empty one. The children are forked without starting another program, so their own
    // file is this same test binary, and the setcap remedy names it.
    const std::string program = [] {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path);
        return std::string(path, n > 0 ? (size_t)n : 0);
    }();
    // The open fails with the same EPERM in all three cases; only the lockdown file and the
    // capability differ. In the first the capability is kept, so lockdown alone explains the
    // refusal.
    const Case cases[] = {
        {"lockdown", "none [integrity] confidentiality\n", false,
         ": the kernel is in lockdown (integrity), which refuses port I/O to every process, root included; boot the "
         "kernel without lockdown (no lockdown= on its command line, Secure Boot off in the firmware setup)"},
        {"no capability", nullptr, true,
         ": the process lacks CAP_SYS_RAWIO; run varno8 as root (in a container: --cap-add SYS_RAWIO), or grant it "
         "to the program: sudo setcap cap_sys_rawio+ep " + program},
        {"capability, no lockdown", "[none] integrity confidentiality\n", false,
         ": the process has CAP_SYS_RAWIO and the kernel is not in lockdown, so a container's device rules or a "
         "security module refuse the node; run varno8 on the host, or allow the node in the container (docker run "
         "--device " + ports.path() + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs sysfs;
        sysfs.add(card_at(CARD, 0xD000));
        if (c.lockdown)
            sysfs.set_lockdown(c.lockdown);
        ChildResult r = linuxfake::run_in_child([&] {
            // The child gives up the capability, not the test process, so the third case starts
            // with it again.
            if (c.drop_capability && !drop_effective_raw_io())
                return 99;
            varno8::linux_platform_configure(sysfs.root().c_str(), ports.path().c_str());
            return varno8::main();
        });
        ASSERT_NE(r.status, 99) << "cannot drop CAP_SYS_RAWIO";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, REPORT_D000);
        EXPECT_EQ(r.err, "varno8: cannot open " + ports.path() + " for port I/O: Operation not permitted" + c.tail + "\n");
    }
    // The file has to be opened anew, as the first descriptor was closed before the cases ran.
    fd = open(ports.path().c_str(), O_RDONLY);
    flags = 0;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);  // so the folder can be removed
    close(fd);
}

}  // namespace
