// varno8 and varno8-diag on a real kernel: Debian's own, booted once in
// QEMU (TCG) by scripts/kernel-bed.sh on a PC with two of QEMU's four-port
// PCI serial cards, every channel looped back to itself. The PC's init
// (tests/beds/kernel/init) runs every case and prints what each gave; each
// test here judges one case against what the same kernel said about itself
// (its driver link, its ttys, its command register, its process list).
//
// Real: the kernel and its 8250 driver bound to both functions, the ttys it
// made, /dev/port and its refusals, capabilities, lockdown, the PCI command
// register and setpci's writes to it, unbind and bind, the UARTs (QEMU's
// 16550s) and the I/O ports, a full tmpfs. Presented, in a mount namespace
// of varno8's own: the first function's vendor and device files (the
// card's IDs), and its config and resource files, copied from the real
// ones at that moment with the IDs, a BAR2 over both BAR0 windows and a
// BAR0 of their own where nothing answers written in. The printed remedies
// that are commands run as printed (setpci, unbind, mknod, setcap).
//
// The bed needs qemu-system-x86, linux-image-amd64, busybox-static, cpio,
// pciutils and libcap2-bin, which the test command installs; where one is missing the
// test fails and says which. It is skipped only when VARNO8_SKIP_KERNEL_BED
// is set, and then says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

const int BED_TIMEOUT_SECONDS = 120;
const char SKIP_VARIABLE[] = "VARNO8_SKIP_KERNEL_BED";

struct CaseRun {
    std::string out, err;
    int status = -1;
};

struct Bed {
    std::string skip;     // why the bed was not run
    std::string failure;  // why it ran wrong; the console for the rest
    std::string console;
    std::map<std::string, CaseRun> cases;
    std::vector<std::string> facts;  // after "@@ fact "
    double booted = -1, done = -1, wall_seconds = -1;

    // The rest of the fact line that starts with key and a blank.
    std::string fact(const std::string& key) const
    {
        for (const std::string& f : facts)
            if (f.compare(0, key.size() + 1, key + " ") == 0)
                return f.substr(key.size() + 1);
        ADD_FAILURE() << "the bed printed no fact " << key;
        return "";
    }
    const CaseRun& result(const std::string& name) const
    {
        static const CaseRun none;
        auto found = cases.find(name);
        if (found == cases.end()) {
            ADD_FAILURE() << "the bed ran no case " << name;
            return none;
        }
        return found->second;
    }
};

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string w; in >> w;)
        list.push_back(w);
    return list;
}

void parse(Bed* bed)
{
    std::istringstream lines(bed->console);
    std::string line, open_case;
    CaseRun current;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t at = line.find("@@ ");
        if (at != std::string::npos && at > 0 && line.find("@@ booted") != std::string::npos)
            line = line.substr(at);  // the firmware's screen codes before it
        if (line.compare(0, 3, "@@ ") != 0) {
            if (open_case.empty())
                continue;
            if (line.compare(0, 5, "out: ") == 0)
                current.out += line.substr(5) + "\n";
            else if (line.compare(0, 5, "err: ") == 0)
                current.err += line.substr(5) + "\n";
            continue;
        }
        std::vector<std::string> w = words(line.substr(3));
        if (w.empty())
            continue;
        if (w[0] == "booted" && w.size() == 2)
            bed->booted = std::atof(w[1].c_str());
        else if (w[0] == "done" && w.size() == 2)
            bed->done = std::atof(w[1].c_str());
        else if (w[0] == "fault")
            bed->failure += "the bed broke: " + line + "\n";
        else if (w[0] == "fact")
            bed->facts.push_back(line.substr(8, line.find_last_not_of(' ') + 1 - 8));
        else if (w[0] == "case" && w.size() == 2) {
            open_case = w[1];
            current = CaseRun();
        } else if (w[0] == "status" && w.size() == 3 && w[1] == open_case) {
            current.status = std::atoi(w[2].c_str());
            bed->cases[open_case] = current;
            open_case.clear();
        }
    }
}

Bed run_bed()
{
    Bed bed;
    const char* skip = std::getenv(SKIP_VARIABLE);
    if (skip && *skip) {
        bed.skip = std::string(SKIP_VARIABLE) + " is set: the kernel bed is not run";
        return bed;
    }
    testproc::Scratch scratch("varno8-kernel-bed");
    const std::string console = scratch.file("console.txt");
    testproc::Options options;
    options.args = {VARNO8_KERNEL_BED,   "--varno8", VARNO8_LINUX_BINARY, "--check",  VARNO8_CHECK_BINARY,
                    "--diag",            VARNO8_DIAG_LINUX_BINARY, "--console", console, "--timeout",
                    std::to_string(BED_TIMEOUT_SECONDS)};
    options.timeout_ms = (BED_TIMEOUT_SECONDS + 20) * 1000;
    auto start = std::chrono::steady_clock::now();
    testproc::Result r = testproc::run("/bin/bash", options);
    bed.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bed.console = testproc::read_file(console);
    if (r.status == 3)
        bed.failure = "the bed cannot run here (scripts/test.sh installs what it needs): " + r.err;
    else if (r.timed_out || r.status == 124)
        bed.failure = "the PC did not power off within " + std::to_string(BED_TIMEOUT_SECONDS) + " s";
    else if (r.status != 0)
        bed.failure = "kernel-bed.sh ended with status " + std::to_string(r.status) + ": " + r.err;
    parse(&bed);
    if (bed.failure.empty() && bed.done < 0)
        bed.failure = "the bed's init did not reach its last case";
    return bed;
}

const Bed& bed()
{
    static const Bed once = run_bed();
    return once;
}

class KernelBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bed().skip.empty())
            GTEST_SKIP() << bed().skip;
        static bool console_shown = false;  // once is enough
        if (!bed().failure.empty() && !console_shown) {
            console_shown = true;
            FAIL() << bed().failure << "\nthe console:\n" << bed().console;
        }
        ASSERT_TRUE(bed().failure.empty()) << bed().failure;
    }
    const Bed& b() const { return bed(); }
    std::string card() const { return b().fact("card"); }
    std::string driver() const { return b().fact("driver " + card()); }
    std::vector<std::string> ttys() const { return words(b().fact("ttys " + card())); }
    unsigned long bar0_start(const std::string& function) const
    {
        return std::stoul(words(b().fact("bar0 " + function)).at(0), nullptr, 16);
    }
    std::string report() const
    {
        unsigned long base = bar0_start(card());
        int irq = (int)std::stoul(b().fact("irq " + card()), nullptr, 16);
        char line[64];
        std::snprintf(line, sizeof line, "I/O address: %04lX   IRQ: %d   Vector: %04lX\n", base, irq, base + 0x40);
        return line;
    }
    std::string release() const
    {
        return "as root: echo " + card() + " > /sys/bus/pci/drivers/" + driver() + "/unbind";
    }
    std::string tty_list() const
    {
        std::string list;
        for (const std::string& tty : ttys())
            list += tty + ", ";
        return list;
    }
};

TEST_F(KernelBed, BootsWithTheTwoCardsSideBySideAndTheKernelsDriverOnBoth)
{
    std::cout << "kernel bed: init started " << b().booted << " s after the kernel, the last case ended at "
              << b().done << " s; kernel-bed.sh took " << b().wall_seconds << " s\n";
    const std::string second = b().fact("second");
    ASSERT_NE(card(), "");
    std::vector<std::string> first_bar = words(b().fact("bar0 " + card()));
    ASSERT_EQ(first_bar.size(), 3u);
    EXPECT_EQ(std::stoul(first_bar[1], nullptr, 16) - bar0_start(card()), 0x1Fu);
    EXPECT_EQ(bar0_start(second), bar0_start(card()) + 0x20);
    EXPECT_EQ(driver(), "serial");
    EXPECT_EQ(b().fact("driver " + second), "serial");
    // Debian's default 8250.nr_uarts=4, one taken by the console's port:
    // some of the card's UARTs get a tty, the rest a line in dmesg.
    EXPECT_EQ(b().fact("nr_uarts"), "4");
    EXPECT_FALSE(ttys().empty());
    EXPECT_LT(ttys().size(), 4u);
    char refused[80];
    std::snprintf(refused, sizeof refused, "@@ dmesg serial %s: Couldn't register serial port %lx,", card().c_str(),
                  bar0_start(card()) + 8 * ttys().size());
    EXPECT_NE(b().console.find(refused), std::string::npos) << "no dmesg line for the first UART left without a tty";
}

TEST_F(KernelBed, NoCardIsTheFailureLineAndStatusOne)
{
    const CaseRun& r = b().result("no-card");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can not find VARNO 8 port card.\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(KernelBed, EveryLetterComesBackInOrderAndTheCheckerPassesTheRun)
{
    const CaseRun& run = b().result("run");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, report());  // the log's first line
    std::vector<std::string> lines = words(b().fact("run-lines"));  // N tx T rx R
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_GE(std::stoi(lines[4]), 400) << "too few letters came back";
    EXPECT_EQ(b().fact("in-order"), "1:yes 2:yes 3:yes 4:yes 5:yes 6:yes 7:yes 8:yes");

    // The checker's defaults: QEMU's loop holds tens of letters per channel
    // at times, which an in-order stream may.
    const CaseRun& check = b().result("check");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("\nverdict: PASS\n"), std::string::npos) << check.out;
    size_t total = check.out.find("\ntotal ");
    ASSERT_NE(total, std::string::npos) << check.out;
    std::vector<std::string> t = words(check.out.substr(total, check.out.find('\n', total + 1) - total));
    ASSERT_GE(t.size(), 8u) << check.out;  // total sent received matched missing time-outs unexpected in-flight
    EXPECT_EQ(t[1], std::to_string(std::stoi(lines[2])));
    EXPECT_EQ(t[2], t[3]) << "a byte came back that matched no letter";
    EXPECT_EQ(t[4], "0");
    EXPECT_EQ(t[5], "0");
    EXPECT_EQ(t[6], "0");
}

TEST_F(KernelBed, TheWarningNamesTheKernelsOwnDriverAndTtys)
{
    const CaseRun& r = b().result("bound");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "varno8: warning: the kernel driver " + driver() + " is bound to the card " + card() + " (" +
                         tty_list() + "none of them open) and may use it during the test; to release it, " +
                         release() + "\n");
}

TEST_F(KernelBed, AHeldTtyStopsTheRunBeforeTheCardIsTouched)
{
    std::vector<std::string> holder = words(b().fact("holder"));  // PID TTY
    ASSERT_EQ(holder.size(), 2u);
    EXPECT_EQ(holder[1], ttys().at(0));
    const CaseRun& r = b().result("held");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, report());
    EXPECT_EQ(r.err, "varno8: " + holder[1] + " of the card " + card() + " is open in process " + holder[0] +
                         " (sleep); testing would reprogram its port and take its bytes; stop it, or release the "
                         "card from the kernel driver " + driver() + ", " + release() + "\n");
}

TEST_F(KernelBed, AUserOtherThanRootCountsOnlyProcessesAndIsRefusedThePorts)
{
    std::vector<std::string> seen = words(b().fact("processes"));  // N kernel-threads K
    ASSERT_EQ(seen.size(), 3u);
    int processes = std::stoi(seen[0]);
    EXPECT_GT(std::stoi(seen[2]), 0) << "the kernel has threads, which hold no files";
    ASSERT_GT(processes, 0);
    const CaseRun& r = b().result("nobody");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, report());
    EXPECT_EQ(r.err, "varno8: warning: the kernel driver " + driver() + " is bound to the card " + card() + " (" +
                         tty_list() + "none of them open as far as can be seen: the open files of " +
                         std::to_string(processes) + (processes == 1 ? " process" : " processes") +
                         " could not be read) and may use it during the test; to release it, " + release() +
                         "\nvarno8: cannot open /dev/port for port I/O: Permission denied: this user may not open "
                         "the node; run varno8 as root (sudo), or give the user write access to the node and grant "
                         "the program CAP_SYS_RAWIO: sudo setcap cap_sys_rawio+ep /usr/bin/varno8\n");
}

TEST_F(KernelBed, DecodingOffStopsTheRunAndThePrintedRemedyTurnsItOn)
{
    auto command = [](const std::string& hex) { return std::stoul(hex, nullptr, 16); };
    EXPECT_EQ(command(b().fact("command-before")) & 1, 1u);
    const std::string cleared = b().fact("command-cleared");
    EXPECT_EQ(command(cleared) & 1, 0u);
    // What the kernel's enable file does with a driver bound: refuses.
    std::string enable = b().fact("enable-write");
    EXPECT_NE(enable.find("Device or resource busy"), std::string::npos) << enable;
    EXPECT_EQ(enable.substr(enable.size() - 4), cleared);

    const std::string remedy = "setpci -s " + card() + " COMMAND=1:1";
    const CaseRun& off = b().result("decoding-off");
    EXPECT_EQ(off.status, 2);
    EXPECT_EQ(off.out, report());
    std::string warning = "varno8: warning: the kernel driver " + driver() + " is bound to the card " + card() +
                          " (" + tty_list() + "none of them open) and may use it during the test; to release it, " +
                          release() + "\n";
    std::string upper = cleared;
    for (char& c : upper)
        c = (char)std::toupper((unsigned char)c);
    EXPECT_EQ(off.err, warning + "varno8: the card " + card() + " has its I/O decoding off (PCI command register " +
                           upper + ", bit 0 clear), so every port of it reads FF; turn it on with setpci (pciutils), "
                           "as root: " + remedy + "\n");
    EXPECT_EQ(b().fact("remedy"), remedy);
    std::vector<std::string> after = words(b().fact("remedy-status"));  // STATUS command VALUE
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], "0");
    EXPECT_EQ(command(after[2]) & 1, 1u);
    // Released, with the kernel counting the card as enabled: the enable
    // file succeeds and changes nothing; the same remedy still works.
    std::vector<std::string> counted = words(b().fact("enable-counted"));  // STATUS command VALUE
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[0], "0");
    EXPECT_EQ(command(counted[2]) & 1, 0u);
    const CaseRun& released = b().result("decoding-off-released");
    EXPECT_EQ(released.status, 2);
    std::string counted_upper = counted[2];
    for (char& c : counted_upper)
        c = (char)std::toupper((unsigned char)c);
    EXPECT_EQ(released.err, "varno8: the card " + card() + " has its I/O decoding off (PCI command register " +
                                counted_upper + ", bit 0 clear), so every port of it reads FF; turn it on with "
                                "setpci (pciutils), as root: " + remedy + "\n");
    std::vector<std::string> set = words(b().fact("remedy-released-status"));
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0], "0");
    EXPECT_EQ(command(set[2]) & 1, 1u);

    const CaseRun& on = b().result("decoding-on");
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(on.err, warning);
    EXPECT_EQ(on.out.compare(0, report().size(), report()), 0);
    EXPECT_NE(on.out.find("\nTx channel 1 : TX : A  Count: 0\n"), std::string::npos) << on.out;
}

TEST_F(KernelBed, ThePrintedUnbindReleasesTheCardAndBindGivesItBack)
{
    EXPECT_EQ("as root: " + b().fact("release"), release());
    EXPECT_EQ(b().fact("release-status"), "0");
    EXPECT_EQ(b().fact("released-driver"), "none ttys");
    const CaseRun& r = b().result("released");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no warning: nothing of the kernel's holds it
    EXPECT_EQ(r.out.compare(0, report().size(), report()), 0);
    std::string boot_ttys;
    for (const std::string& tty : ttys())
        boot_ttys += " " + tty;
    EXPECT_EQ(b().fact("rebound"), driver() + " ttys" + boot_ttys);
}

TEST_F(KernelBed, EachRefusalOfThePortDeviceIsTheKernelsOwn)
{
    struct Case {
        const char* name;
        std::string err;
    };
    const std::string open = "varno8: cannot open /dev/port for port I/O: ";
    const Case cases[] = {
        {"no-port", open + "No such file or directory: there is no such node (a container without the host's "
                           "devices, or a kernel built without CONFIG_DEVPORT); run varno8 on the host, or give the "
                           "container the node (docker run --device /dev/port)\n"},
        {"no-rawio", open + "Operation not permitted: CAP_SYS_RAWIO is not in the process's bounding set (a "
                            "container started without it), so neither root nor setcap can give it here, and a "
                            "program given it with setcap would not start; run varno8 on the host, or start the "
                            "container with it (docker run --cap-add SYS_RAWIO)\n"},
        // Last of all, with the driver bound again: lockdown cannot be lifted.
        {"lockdown", "varno8: warning: the kernel driver " + driver() + " is bound to the card " + card() + " (" +
                         tty_list() + "none of them open) and may use it during the test; to release it, " +
                         release() + "\n" + open +
                         "Operation not permitted: the kernel is in lockdown (integrity), which refuses port I/O "
                         "to every process, root included; boot the kernel without lockdown (no lockdown= on its "
                         "command line, Secure Boot off in the firmware setup)\n"},
    };
    EXPECT_EQ(b().fact("lockdown"), "none [integrity] confidentiality");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseRun& r = b().result(c.name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, report());
        EXPECT_EQ(r.err, c.err);
    }
}

// ---- the line test, and the remedies run as printed --------------------

// The presented card's BAR0 is a window of its own where nothing answers;
// both programs take the base from BAR2 (the real first window), which the
// report's first line and the line test's heading show.
TEST_F(KernelBed, TheBaseComesFromBar2NotTheBar0PresentedApart)
{
    // The config's BAR0 (an I/O BAR) and the resource's first line.
    std::vector<std::string> bar0 = words(b().fact("presented-bar0"));
    ASSERT_EQ(bar0.size(), 4u);
    unsigned long presented_bar0 = std::stoul(bar0[1], nullptr, 16);
    EXPECT_EQ(std::stoul(bar0[0], nullptr, 16), presented_bar0 | 1);
    EXPECT_EQ(std::stoul(bar0[2], nullptr, 16), presented_bar0 + 0x1F);
    EXPECT_NE(presented_bar0, bar0_start(card()));
    EXPECT_NE(presented_bar0, bar0_start(b().fact("second")));
    EXPECT_EQ(b().result("run").out, report());
    char heading[64];
    std::snprintf(heading, sizeof heading, "Line test of the card at I/O %04lX, wired loopback\n", bar0_start(card()));
    const CaseRun& diag = b().result("diag-run");
    EXPECT_EQ(diag.out.compare(0, std::strlen(heading), heading), 0) << diag.out;
}

// varno8-diag on Debian's kernel: every UART present with its FIFOs and
// its data back in internal loopback and through QEMU's loop (which loops
// the data, not the handshake lines: those checks fail, and an emulated
// UART has no line time to measure); afterwards every channel is as the
// exerciser programs it, LCR 03 and MCR 0B, whatever it was before.
TEST_F(KernelBed, TheLineTestRunsThroughThePortsAndLeavesLcr03Mcr0B)
{
    const CaseRun& r = b().result("diag-run");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> w = words(line);
        if (w.size() == 10 && w[0] == std::to_string(rows + 1)) {
            rows++;
            SCOPED_TRACE(line);
            EXPECT_EQ(w[1], "pass");   // present
            EXPECT_EQ(w[2], "16");     // FIFO
            EXPECT_EQ(w[3], "pass");   // internal data
            EXPECT_EQ(w[4], "pass");   // internal lines
            EXPECT_EQ(w[5], w[0]);     // looped back to itself
            EXPECT_EQ(w[6], "pass");   // external data
        }
    }
    EXPECT_EQ(rows, 8) << r.out;
    EXPECT_NE(r.out.find("\nchannel 1, UART: sends with no line time (an emulated UART): no rate\n"), std::string::npos)
        << r.out;
    // The letters still on their way from the run before, taken first.
    std::vector<std::string> drained = words(b().fact("diag-drained"));  // N in R rounds
    ASSERT_EQ(drained.size(), 4u);
    EXPECT_LT(std::stoi(drained[2]), 100) << "the line never went quiet before the line test";
    EXPECT_EQ(b().fact("diag-before"), "1b/00 1b/00 1b/00 1b/00 1b/00 1b/00 1b/00 1b/00");
    EXPECT_EQ(b().fact("diag-left"), "03/0b 03/0b 03/0b 03/0b 03/0b 03/0b 03/0b 03/0b");
}

// Each refusal varno8-diag meets on the real kernel is varno8's, word for
// word, with its own name and file; it prints nothing on standard output.
TEST_F(KernelBed, TheLineTestsRefusalsAreTheExercisersWithItsOwnName)
{
    const std::string open = "varno8: cannot open /dev/port for port I/O: ";
    // The exerciser's own lines, as they must read.
    const std::pair<const char*, std::string> exerciser[] = {
        {"wrong-node", open + "No such device or address: the node is character device 120:0, not the port "
                              "device's 1:4 (or the kernel was built without CONFIG_DEVPORT); make it again, as "
                              "root: rm -f /dev/port && mknod -m 0640 /dev/port c 1 4 && chgrp kmem /dev/port\n"},
        {"nobody-rawio", open + "Operation not permitted: the process lacks CAP_SYS_RAWIO; run varno8 as root (in a "
                                "container: --cap-add SYS_RAWIO), or grant it to the program: sudo setcap "
                                "cap_sys_rawio+ep /usr/bin/varno8\n"},
        {"userns", open + "Operation not permitted: the process runs in a user namespace (a rootless container), "
                          "where root and CAP_SYS_RAWIO count only inside it, and the node wants them outside; run "
                          "varno8 as root on the host, outside any user namespace\n"},
    };
    for (const auto& [name, err] : exerciser) {
        SCOPED_TRACE(name);
        const CaseRun& r = b().result(name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, report());
        EXPECT_EQ(r.err, err);
    }
    // varno8-diag's case and the exerciser's it must match, run alike (the
    // nobody cases with the driver bound for varno8 and released for
    // varno8-diag, so that one is written out).
    const std::pair<const char*, const char*> pairs[] = {
        {"diag-no-port", "no-port"},           {"diag-no-rawio", "no-rawio"}, {"diag-wrong-node", "wrong-node"},
        {"diag-nobody-rawio", "nobody-rawio"}, {"diag-userns", "userns"},     {"diag-lockdown", "lockdown"},
        {"diag-held", "held"},                 {"diag-decoding-off", "decoding-off"},
    };
    auto own_name = [](std::string text) {
        for (const std::string& from : {std::string("varno8: "), std::string("run varno8 "),
                                        std::string("/usr/bin/varno8\n")}) {
            std::string to = from;
            to.insert(from.find("varno8") + 6, "-diag");
            for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
                text.replace(at, from.size(), to);
        }
        return text;
    };
    for (const auto& [diag, exerciser_case] : pairs) {
        SCOPED_TRACE(diag);
        const CaseRun& d = b().result(diag);
        const CaseRun& e = b().result(exerciser_case);
        EXPECT_EQ(d.status, 2);
        EXPECT_EQ(d.out, "");
        EXPECT_NE(e.err, "");
        EXPECT_EQ(d.err, own_name(e.err));
        EXPECT_EQ(d.err.find("varno8:"), std::string::npos) << "the exerciser's name in the line test's line";
    }
    EXPECT_EQ(b().result("diag-nobody").err,
              "varno8-diag: cannot open /dev/port for port I/O: Permission denied: this user may not open the node; "
              "run varno8-diag as root (sudo), or give the user write access to the node and grant the program "
              "CAP_SYS_RAWIO: sudo setcap cap_sys_rawio+ep /usr/bin/varno8-diag\n");
    EXPECT_EQ(b().result("diag-nobody").status, 2);
}

// The remedies that are commands, run as printed (the bed's sudo runs its
// command, the bed being root): the node made again, and the capability
// given to the program. The setpci and unbind remedies are the decoding
// and release cases; a user namespace's and the bounding set's are the run
// as root on the host, the case "run".
TEST_F(KernelBed, EachPrintedRemedyRunAsPrintedMendsItsRefusal)
{
    // The wrong node: the printed command removes it and makes the port
    // device's as Debian's udev does (devtmpfs alone makes it 0600 root's).
    EXPECT_EQ(b().fact("node-before"), "1:4 600 root:root");
    const std::string node_remedy = b().fact("node-remedy");
    EXPECT_EQ(node_remedy, "rm -f /dev/port && mknod -m 0640 /dev/port c 1 4 && chgrp kmem /dev/port");
    EXPECT_NE(b().result("wrong-node").err.find("make it again, as root: " + node_remedy + "\n"), std::string::npos);
    EXPECT_EQ(b().fact("node-remedy-status"), "0 node 1:4 640 root:kmem");
    const CaseRun& remade = b().result("node-remade");
    EXPECT_EQ(remade.status, 0) << remade.err;
    EXPECT_EQ(remade.err, "");
    EXPECT_NE(remade.out.find("\nTx channel 1 : TX : A  Count: 0\n"), std::string::npos) << remade.out;

    // A user who may open the node: the printed setcap lets it in.
    EXPECT_EQ(b().fact("setcap-remedy"), "sudo setcap cap_sys_rawio+ep /usr/bin/varno8");
    EXPECT_EQ(b().fact("setcap-remedy-status"), "0");
    const CaseRun& given = b().result("setcap-nobody");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.err, "");
    EXPECT_NE(given.out.find("\nTx channel 1 : TX : A  Count: 0\n"), std::string::npos) << given.out;
    // And why it is not printed without the capability in the bounding
    // set: the program so marked does not start (the shell's 126).
    EXPECT_EQ(b().fact("setcap-unbounded-status"), "126");
}

TEST_F(KernelBed, ASignalEndsARunWithItsStatusAndEveryLineWhole)
{
    for (const char* name : {"INT", "TERM"}) {
        SCOPED_TRACE(name);
        const std::string signal = std::string("sig") + name;
        const CaseRun& r = b().result(signal);
        EXPECT_EQ(r.status, name[0] == 'I' ? 130 : 143);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> log = words(b().fact(signal + "-log"));  // T tx R rx ends BYTE
        ASSERT_EQ(log.size(), 6u);
        EXPECT_GE(std::stoi(log[2]), 50) << "the signal came too early";
        EXPECT_EQ(log[5], "0a") << "the log ends inside a line";
    }
}

// Whether text is a Tx or Rx line of the exerciser (whole), or the start
// of one (cut).
bool exerciser_line(const std::string& text, bool whole)
{
    for (const char* kind : {"Tx channel # : TX : @  Count: ", "Rx channel # : RX : @  Count: "}) {
        const std::string model = kind;
        bool fits = true;
        for (size_t i = 0; i < text.size() && fits; i++) {
            char c = text[i];
            if (i >= model.size())
                fits = c >= '0' && c <= '9';
            else if (model[i] == '#')
                fits = c >= '1' && c <= '8';
            else if (model[i] == '@')
                fits = c >= 'A' && c <= 'T';
            else
                fits = c == model[i];
        }
        if (fits && (whole ? text.size() > model.size() : text.size() < model.size() + 10))
            return true;
    }
    return false;
}

TEST_F(KernelBed, AFullDiskEndsTheRunWithStatusThreeAndTheLogCutWhereTheDiskEnded)
{
    const CaseRun& r = b().result("full-disk");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "varno8: cannot write standard output: No space left on device\n");
    std::string log = b().fact("full-log");  // SIZE whole|cut LAST-LINE
    std::vector<std::string> w = words(log);
    ASSERT_GE(w.size(), 3u) << log;
    EXPECT_EQ(w[0], "4096") << "the tmpfs full to its last byte";
    // The kernel writes what fits of the last line (a short write); only
    // a line that ends exactly at the last byte comes out whole.
    ASSERT_TRUE(w[1] == "cut" || w[1] == "whole") << log;
    std::string last = log.substr(w[0].size() + w[1].size() + 2);
    EXPECT_TRUE(exerciser_line(last, w[1] == "whole")) << log;
    std::cout << "full disk: the last line " << (w[1] == "cut" ? "cut as \"" : "whole, \"") << last << "\"\n";
}

// ---- varno8-diag's interrupt check on the real kernel --------------------

// The interrupt check's lines of a varno8-diag case: its summary and the
// fault lines that follow from it.
std::vector<std::string> interrupt_lines(const std::string& out)
{
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 9, "interrupt") == 0 || line.find("Interrupt Disable") != std::string::npos ||
            line.find("interrupts") != std::string::npos || line.find("no tty") != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// The serial driver bound: the card's line counted in /proc/interrupts
// while each channel's tty carries bytes. The bed's kernel makes ttys for
// the first three channels only (8250.nr_uarts=4, one for the console),
// and the others are said to be unchecked, not passed.
TEST_F(KernelBed, ThroughTheSerialDriverTheCardsLineCountsWhileItsTtysCarryBytes)
{
    const CaseRun& r = b().result("diag-serial");
    EXPECT_EQ(r.status, 1);
    int irq = (int)std::stoul(b().fact("irq " + card()), nullptr, 16);
    EXPECT_EQ(b().fact("diag-irq"), std::to_string(irq) + " " + std::to_string(irq)) << "both cards on one line";
    std::vector<std::string> wanted = {"interrupt (IRQ " + std::to_string(irq) + " counted): IRQ " +
                                       std::to_string(irq) + " from 3 of 3 channels"};
    for (int channel = 4; channel <= 8; channel++)
        wanted.push_back("channel " + std::to_string(channel) + ": no tty of the card's driver to send on; not checked");
    EXPECT_EQ(interrupt_lines(r.out), wanted) << r.out;
}

// Bound to uio_pci_generic: every channel's interrupt arrives through
// /dev/uioN and stops once off, and the command register is left as it
// was found (Interrupt Disable clear).
TEST_F(KernelBed, ThroughUioPciGenericEveryChannelInterruptsAndTheCardIsLeftAsFound)
{
    const CaseRun& r = b().result("diag-uio");
    EXPECT_EQ(b().fact("diag-uio").compare(0, 16, "uio_pci_generic "), 0) << b().fact("diag-uio");
    int irq = (int)std::stoul(b().fact("irq " + card()), nullptr, 16);
    std::vector<std::string> lines = interrupt_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::string passed = "interrupt (/dev/uio0): IRQ " + std::to_string(irq) + " from 8 of 8 channels";
    EXPECT_EQ(lines[0].compare(0, passed.size(), passed), 0) << lines[0];
    EXPECT_EQ(r.status, 1) << "QEMU's UARTs still fail the plug and rate checks";
    EXPECT_EQ(b().fact("diag-uio-command"), "0103");
}

// The Interrupt Disable bit set by setpci: the check names it and gives the
// setpci command that clears it, which does.
TEST_F(KernelBed, TheInterruptDisableBitSetBySetpciIsNamedWithARemedyThatWorks)
{
    const CaseRun& r = b().result("diag-disabled");
    EXPECT_EQ(r.status, 1);
    std::string shortname = card().substr(5);  // without the domain
    std::vector<std::string> wanted = {
        "interrupt (/dev/uio0): not raised, the card's Interrupt Disable bit is set",
        "the card's Interrupt Disable bit is set: sudo setpci -s " + shortname + " COMMAND=0:400"};
    EXPECT_EQ(interrupt_lines(r.out), wanted) << r.out;
    EXPECT_EQ(b().fact("diag-disabled-command"), "0503") << "the check changed the bit";
    EXPECT_EQ(b().fact("diag-remedy"), "0 setpci -s " + shortname + " COMMAND=0:400 command 0103");
    EXPECT_EQ(b().fact("diag-rebound"), "serial");
}

}  // namespace
