// The real varno8 binary as root in a private mount namespace, where it
// meets a fake sysfs tree over /sys and a private /dev whose port node is
// a regular file of the test (or whatever a case needs in its place): the
// report, the Tx lines with their writes landing in the file, each check
// before the card is touched, and each way the port node can be refused.
// A process of the test holds a tty of the card open through /dev, as a
// getty would. Nothing here can reach this machine's own /sys or
// /dev/port: every mount is checked before the program starts, and a
// case whose fakes are not in place fails without running it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/linux_fakes.h"

namespace {

using linuxfake::ChildResult;
using linuxfake::FakePortFile;
using linuxfake::FakeSysfs;
using linuxfake::Function;
using linuxfake::IO;
using linuxfake::Tty;

const int NO_NAMESPACE = 97;   // the namespace cannot be made here: skip
const int FAKES_NOT_SET = 96;  // it was made, but the fakes are not in place: fail
const uid_t NOBODY = 65534;
const uint8_t FILL = 0xEE;
const std::string CARD = "0000:00:05.0";
const std::string REPORT_D000 = "I/O address: D000   IRQ: 11   Vector: D040\n";
const std::string MARKER = "varno8-fake-sysfs";  // a file only the fake tree has

enum class PortNode { file, missing, without_driver, append_only };

struct Namespace {
    std::string sysfs;             // bound over /sys
    PortNode port = PortNode::file;
    std::string port_file;         // bound over /dev/port for PortNode::file
    unsigned free_major = 0;       // for PortNode::without_driver
    std::string held_pty;          // a pty slave bound over /dev/ttyS5 and held open by a process
    bool as_nobody = false;
    bool without_raw_io = false;   // CAP_SYS_RAWIO out of the bounding set before exec
    bool user_namespace = false;   // last, a user namespace of its own, root mapped to root alone
    mode_t port_mode = 0600;       // of the PortNode::append_only file
    const char* program = VARNO8_LINUX_BINARY;
};

int fakes_not_set(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    return FAKES_NOT_SET;
}

bool bind_file(const std::string& from, const std::string& onto)
{
    int fd = open(onto.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// One write of the whole text, as the kernel's map files want it.
bool write_whole(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool whole = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return whole;
}

// What /dev/port must be for the case, checked after the mounts.
bool port_node_as_set(const Namespace& s)
{
    struct stat info;
    int got = stat("/dev/port", &info);
    switch (s.port) {
    case PortNode::missing:
        return got != 0 && errno == ENOENT;
    case PortNode::without_driver:
        return got == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) == s.free_major;
    default:
        return got == 0 && S_ISREG(info.st_mode);
    }
}

// Runs in the forked child: enters a private mount namespace, puts the
// fakes in place, starts the holder, and becomes the program.
int enter_and_run(const Namespace& s, const std::string& stage, int holder_pid_pipe)
{
    if (unshare(CLONE_NEWNS) != 0) {
        std::fprintf(stderr, "unshare(CLONE_NEWNS): %s", std::strerror(errno));
        return NO_NAMESPACE;
    }
    // Private before anything is mounted, so no mount reaches the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "making the mounts private: %s", std::strerror(errno));
        return NO_NAMESPACE;
    }
    const std::string dev = stage + "/dev";
    if (mount("varno8-dev", dev.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return fakes_not_set("tmpfs on " + dev);
    for (const char* node : {"null", "zero", "random", "urandom"})
        if (!bind_file(std::string("/dev/") + node, dev + "/" + node))
            return fakes_not_set(std::string("binding /dev/") + node);
    const std::string port = dev + "/port";
    if (s.port == PortNode::file && !bind_file(s.port_file, port))
        return fakes_not_set("binding the port file");
    if (s.port == PortNode::without_driver && mknod(port.c_str(), S_IFCHR | 0600, makedev(s.free_major, 0)) != 0)
        return fakes_not_set("mknod " + port);
    if (s.port == PortNode::append_only) {
        int fd = open(port.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        int flags = FS_APPEND_FL;
        if (fd < 0 || fchmod(fd, s.port_mode) != 0 || ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            return fakes_not_set("making " + port + " append-only");
        close(fd);
    }
    if (!s.held_pty.empty() && !bind_file(s.held_pty, dev + "/ttyS5"))
        return fakes_not_set("binding the pty over ttyS5");
    if (mount(s.sysfs.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fakes_not_set("binding the fake tree over /sys");
    if (mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fakes_not_set("binding the private /dev");
    if (access(("/sys/" + MARKER).c_str(), F_OK) != 0)
        return fakes_not_set("/sys is not the fake tree");
    if (!port_node_as_set(s))
        return fakes_not_set("/dev/port is not the case's node");

    if (!s.held_pty.empty()) {
        int ready[2];
        if (pipe(ready) != 0)
            return fakes_not_set("pipe");
        pid_t holder = fork();
        if (holder == 0) {
            // A getty stand-in: holds the card's tty until the program ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_NAME, "fake-getty");
            int fd = open("/dev/ttyS5", O_RDWR | O_NOCTTY);
            long pid = getpid();
            if (write(holder_pid_pipe, &pid, sizeof pid) != sizeof pid)
                _exit(1);
            char opened = fd >= 0 ? 'y' : 'n';
            if (write(ready[1], &opened, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        char opened = 'n';
        if (holder < 0 || read(ready[0], &opened, 1) != 1 || opened != 'y')
            return fakes_not_set("the holder could not open /dev/ttyS5");
        close(ready[0]);
        close(ready[1]);
    }
    close(holder_pid_pipe);

    if (s.without_raw_io && prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0)
        return fakes_not_set("dropping CAP_SYS_RAWIO");
    if (s.as_nobody && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
        return fakes_not_set("becoming nobody");
    // As a rootless container: root inside, and every capability, but only
    // there. Root outside is mapped, so the node's owner is its own.
    if (s.user_namespace &&
        (unshare(CLONE_NEWUSER) != 0 || !write_whole("/proc/self/setgroups", "deny") ||
         !write_whole("/proc/self/uid_map", "0 0 1") ||
         !write_whole("/proc/self/gid_map", "0 0 1")))
        return fakes_not_set("entering a user namespace");
    char* const argv[] = {const_cast<char*>(s.program), nullptr};
    execv(s.program, argv);
    return fakes_not_set("exec");
}

struct Outcome {
    ChildResult run;
    long holder_pid = 0;
};

Outcome run_in_namespace(const Namespace& s)
{
    linuxfake::TempDir stage;
    mkdir((stage.path() + "/dev").c_str(), 0755);
    int holder_pid[2];
    if (pipe(holder_pid) != 0)
        throw std::runtime_error("pipe");
    Outcome outcome;
    outcome.run = linuxfake::run_in_child([&] { return enter_and_run(s, stage.path(), holder_pid[1]); }, "\x1b");
    close(holder_pid[1]);
    fcntl(holder_pid[0], F_SETFL, O_NONBLOCK);
    if (read(holder_pid[0], &outcome.holder_pid, sizeof outcome.holder_pid) == sizeof outcome.holder_pid)
        kill((pid_t)outcome.holder_pid, SIGKILL);  // in case the program's end did not take it along
    close(holder_pid[0]);
    return outcome;
}

// Why a namespace cannot be made here, or "" when it can.
std::string namespace_unavailable()
{
    if (geteuid() != 0)
        return "not root, so no mount namespace can be made to put the fakes over /sys and /dev";
    linuxfake::TempDir scratch;
    ChildResult probe = linuxfake::run_in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("varno8-probe", scratch.path().c_str(), "tmpfs", 0, nullptr) != 0) {
            std::fprintf(stderr, "%s", std::strerror(errno));
            return NO_NAMESPACE;
        }
        return 0;
    });
    if (probe.status != 0)
        return "no private mount namespace here (" + probe.err + ")";
    return "";
}

// A character device major no driver has, from the machine's own list
// (/proc/devices), among the numbers set aside for local use.
unsigned free_char_major()
{
    std::ifstream list("/proc/devices");
    std::string line;
    std::vector<bool> taken(512, false);
    bool in_char = false;
    while (std::getline(list, line)) {
        if (line == "Character devices:")
            in_char = true;
        else if (line == "Block devices:")
            in_char = false;
        else if (in_char && !line.empty())
            taken[std::strtoul(line.c_str(), nullptr, 10) % 512] = true;
    }
    for (unsigned major : {120u, 121u, 122u, 123u, 124u, 125u, 126u, 127u, 60u, 61u, 62u, 63u})
        if (!taken[major])
            return major;
    return 0;
}

std::string real_path(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    std::string result = real ? real : path;
    std::free(real);
    return result;
}

// Whether every folder on the way to path lets others through (x for
// others), so that a program there can be started by any user; else the
// first that does not, in *closed.
bool reachable_by_others(const std::string& path, std::string* closed)
{
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string folder = slash == std::string::npos ? path : path.substr(0, slash);
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
            *closed = folder;
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// A copy of a built program, in a folder of its own under /tmp that every
// user can reach. The cases run as nobody must start the program as
// nobody, and the build may lie where nobody cannot go: under root's home
// (/root is mode 700) or any mktemp -d folder. Every case runs the copy,
// so that the remedies, which name the program's own file, name one file.
class ReachableCopy {
public:
    explicit ReachableCopy(const std::string& program)
    {
        std::string name = program.substr(program.rfind('/') + 1);
        path_ = folder_.path() + "/" + name;
        std::string closed;
        if (chmod(folder_.path().c_str(), 0755) != 0) {
            error_ = "chmod " + folder_.path() + ": " + std::strerror(errno);
        } else if (!reachable_by_others(folder_.path(), &closed)) {
            error_ = closed + " is closed to other users, so nobody cannot start a program under it";
        } else {
            linuxfake::write_file(path_, linuxfake::read_file(program));
            if (chmod(path_.c_str(), 0755) != 0)
                error_ = "chmod " + path_ + ": " + std::strerror(errno);
        }
    }
    const std::string& path() const { return path_; }
    // Why the copy cannot be run by any user, or "".
    const std::string& error() const { return error_; }

private:
    linuxfake::TempDir folder_;
    std::string path_, error_;
};

// The port file after initports and one pass that sent A on channel 1.
std::string after_one_pass(const std::string& bytes)
{
    std::string after = linuxfake::after_initports(bytes, 0xD000);
    after[0xD000] = 'A';
    return after;
}

class LinuxNamespace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { unavailable = new std::string(namespace_unavailable()); }
    static void TearDownTestSuite()
    {
        delete unavailable;
        unavailable = nullptr;
    }
    void SetUp() override
    {
        if (!unavailable->empty())
            GTEST_SKIP() << *unavailable;
    }
    static std::string* unavailable;
};

std::string* LinuxNamespace::unavailable = nullptr;

TEST_F(LinuxNamespace, TheRealBinaryOnFakeSysfsAndPortNode)
{
    enum class Tree { card, two_cards, driver, driver_held, decoding_off, no_card };
    struct Case {
        const char* what;
        Tree tree;
        PortNode port;
        bool as_nobody, without_raw_io;
        const char* lockdown;  // nullptr: no lockdown file
        int status;
        std::string err;  // without "varno8: " and the newline; "" for none
        bool user_namespace = false;
        mode_t port_mode = 0600;  // of an append-only node
    };
    const unsigned free_major = free_char_major();
    ASSERT_NE(free_major, 0u) << "no free character device major for the fake ttys and node";
    const ReachableCopy copy(VARNO8_LINUX_BINARY);
    ASSERT_EQ(copy.error(), "");
    const std::string program = real_path(copy.path());
    const std::string SETCAP = "sudo setcap cap_sys_rawio+ep " + program;
    const std::string RELEASE = "as root: echo " + CARD + " > /sys/bus/pci/drivers/serial/unbind";
    const std::string OPEN = "cannot open /dev/port for port I/O: ";
    const std::string BOUNDING =
        "CAP_SYS_RAWIO is not in the process's bounding set (a container started without it), so neither root "
        "nor setcap can give it here, and a program given it with setcap would not start; run varno8 on the host, "
        "or start the container with it (docker run --cap-add SYS_RAWIO)";
    const std::string NAMESPACE =
        "the process runs in a user namespace (a rootless container), where root and CAP_SYS_RAWIO count only "
        "inside it, and the node wants them outside; run varno8 as root on the host, outside any user namespace";
    const std::string LOCKDOWN_LINE = OPEN + "Operation not permitted: the kernel is in lockdown (integrity), which "
                                             "refuses port I/O to every process, root included; boot the kernel "
                                             "without lockdown (no lockdown= on its command line, Secure "
                                             "Boot off in the firmware setup)";
    const Case cases[] = {
        {"a run", Tree::card, PortNode::file, false, false, nullptr, 0, ""},
        {"two cards", Tree::two_cards, PortNode::file, false, false, nullptr, 0,
         "2 cards found; testing the first, " + CARD},
        {"driver bound, its ttys free", Tree::driver, PortNode::file, false, false, nullptr, 0,
         "warning: the kernel driver serial is bound to the card " + CARD + " (ttyS4, ttyS5, ttyS6, ttyS7, ttyS8, "
         "ttyS9, ttyS10, ttyS11, none of them open) and may use it during the test; to release it, " + RELEASE},
        {"a tty held", Tree::driver_held, PortNode::file, false, false, nullptr, 2,
         "ttyS5 of the card " + CARD + " is open in process PID (fake-getty); testing would reprogram its port and "
         "take its bytes; stop it, or release the card from the kernel driver serial, " + RELEASE},
        {"I/O decoding off", Tree::decoding_off, PortNode::file, false, false, nullptr, 2,
         "the card " + CARD + " has its I/O decoding off (PCI command register 0000, bit 0 clear), so every port of "
         "it reads FF; turn it on with setpci (pciutils), as root: setpci -s " + CARD + " COMMAND=1:1"},
        {"no port node", Tree::card, PortNode::missing, false, false, nullptr, 2,
         OPEN + "No such file or directory: there is no such node (a container without the host's devices, or a "
                "kernel built without CONFIG_DEVPORT); run varno8 on the host, or give the container the node "
                "(docker run --device /dev/port)"},
        {"a node without a driver", Tree::card, PortNode::without_driver, false, false, nullptr, 2,
         OPEN + "No such device or address: the node is character device " + std::to_string(free_major) +
                ":0, not the port device's 1:4 (or the kernel was built without CONFIG_DEVPORT); make it again, "
                "as root: rm -f /dev/port && mknod -m 0640 /dev/port c 1 4 && chgrp kmem /dev/port"},
        {"a user without access", Tree::card, PortNode::file, true, false, nullptr, 2,
         OPEN + "Permission denied: this user may not open the node; run varno8 as root (sudo), or give the user "
                "write access to the node and grant the program CAP_SYS_RAWIO: " + SETCAP},
        {"a user without CAP_SYS_RAWIO, the node open to it", Tree::card, PortNode::append_only, true, false,
         nullptr, 2,
         OPEN + "Operation not permitted: the process lacks CAP_SYS_RAWIO; run varno8 as root (in a container: "
                "--cap-add SYS_RAWIO), or grant it to the program: " + SETCAP,
         false, 0666},
        {"no CAP_SYS_RAWIO in the bounding set", Tree::card, PortNode::append_only, false, true, nullptr, 2,
         OPEN + "Operation not permitted: " + BOUNDING},
        {"a user without access, no CAP_SYS_RAWIO in the bounding set", Tree::card, PortNode::file, true, true,
         nullptr, 2, OPEN + "Permission denied: " + BOUNDING},
        {"root of a user namespace", Tree::card, PortNode::append_only, false, false, nullptr, 2,
         OPEN + "Operation not permitted: " + NAMESPACE, true},
        {"no port node, in a user namespace", Tree::card, PortNode::missing, false, false, nullptr, 2,
         OPEN + "No such file or directory: there is no such node here, in a user namespace (a rootless "
                "container), where the node would not open either, as CAP_SYS_RAWIO counts only inside it; run "
                "varno8 as root on the host, outside any user namespace",
         true},
        {"lockdown", Tree::card, PortNode::append_only, false, false, "none [integrity] confidentiality\n", 2,
         LOCKDOWN_LINE},
        {"lockdown, no CAP_SYS_RAWIO either", Tree::card, PortNode::append_only, false, true,
         "none [integrity] confidentiality\n", 2, LOCKDOWN_LINE},
        {"refused with the capability and no lockdown", Tree::card, PortNode::append_only, false, false,
         "[none] integrity confidentiality\n", 2,
         OPEN + "Operation not permitted: the process has CAP_SYS_RAWIO and the kernel is not in lockdown, so a "
                "container's device rules or a security module refuse the node; run varno8 on the host, or allow "
                "the node in the container (docker run --device /dev/port)"},
        {"no card", Tree::no_card, PortNode::missing, false, false, nullptr, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs sysfs;
        linuxfake::write_file(sysfs.root() + "/" + MARKER, "");
        sysfs.add(linuxfake::other("0000:00:00.0"));
        FakePortFile ports{FILL};
        for (int channel = 0; channel < 8; channel++)  // transmitters ready; channel 1 has data
            ports.set((uint16_t)(0xD005 + 8 * channel), channel == 0 ? 0x21 : 0x20);
        const std::string before = ports.bytes();

        int pty = -1;
        Namespace s;
        if (c.tree != Tree::no_card) {
            Function card = linuxfake::card(CARD, {0, 0, 0xD001, 0, 0, 0}, 11, {{}, {}, {0xD000, 0xD03F, IO}});
            if (c.tree == Tree::decoding_off)
                card.config[4] = 0;
            if (c.tree == Tree::driver || c.tree == Tree::driver_held) {
                card.driver = "serial";
                for (unsigned i = 4; i < 12; i++)  // numbers no driver has: nobody holds them
                    card.ttys.push_back({"ttyS" + std::to_string(i), free_major, i});
            }
            if (c.tree == Tree::driver_held) {
                pty = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(pty, 0);
                ASSERT_EQ(grantpt(pty), 0);
                ASSERT_EQ(unlockpt(pty), 0);
                s.held_pty = ptsname(pty);
                card.ttys[1] = linuxfake::tty_like("ttyS5", s.held_pty);
            }
            sysfs.add(card);
        }
        if (c.tree == Tree::two_cards)
            sysfs.add(linuxfake::card("0000:03:00.0", {0, 0, 0xE001, 0, 0, 0}, 10, {{}, {}, {0xE000, 0xE03F, IO}}));
        if (c.lockdown)
            sysfs.set_lockdown(c.lockdown);
        chmod(sysfs.root().c_str(), 0755);  // a fake /sys others may read, as the real one

        s.program = copy.path().c_str();
        s.sysfs = sysfs.root();
        s.port = c.port;
        s.port_file = ports.path();
        s.free_major = free_major;
        s.as_nobody = c.as_nobody;
        s.without_raw_io = c.without_raw_io;
        s.user_namespace = c.user_namespace;
        s.port_mode = c.port_mode;
        Outcome o = run_in_namespace(s);
        if (pty >= 0)
            close(pty);
        if (o.run.status == NO_NAMESPACE)
            GTEST_SKIP() << "no private mount namespace here: " << o.run.err;
        ASSERT_NE(o.run.status, FAKES_NOT_SET) << o.run.err;

        std::string err = c.err;
        if (c.tree == Tree::driver_held) {
            ASSERT_GT(o.holder_pid, 0);
            err.replace(err.find("PID"), 3, std::to_string(o.holder_pid));
        }
        EXPECT_EQ(o.run.status, c.status);
        EXPECT_EQ(o.run.err, err.empty() ? "" : "varno8: " + err + "\n");
        if (c.status == 0) {
            EXPECT_EQ(o.run.out, REPORT_D000 + "Tx channel 1 : TX : A  Count: 0\nRx channel 1 : RX : A  Count: 0\n");
            EXPECT_TRUE(ports.bytes() == after_one_pass(before)) << "the writes did not land as initports and txc made them";
        } else if (c.status == 2) {
            EXPECT_EQ(o.run.out, REPORT_D000);
            EXPECT_TRUE(ports.bytes() == before) << "a refused run wrote to the port file";
        } else {
            EXPECT_EQ(o.run.out, "can not find VARNO 8 port card.\n");
        }
    }
}

#ifdef VARNO8_DIAG_LINUX_BINARY
// varno8-diag reaches the card through the same access: it refuses where
// varno8 refuses, with the same line and status 2, before a register is
// written; and with the card there, it tests through the port node.
TEST_F(LinuxNamespace, TheLineTestRefusesWhereTheExerciserRefuses)
{
    enum class Tree { card, driver_held, decoding_off, no_card };
    struct Case {
        const char* what;
        Tree tree;
        PortNode port;
        int status;
        std::string err;  // the start of the line after "varno8-diag: "
        bool as_nobody = false;
        bool without_raw_io = false;
        bool user_namespace = false;
        mode_t port_mode = 0600;
    };
    const unsigned free_major = free_char_major();
    ASSERT_NE(free_major, 0u);
    const ReachableCopy copy(VARNO8_DIAG_LINUX_BINARY);
    ASSERT_EQ(copy.error(), "");
    // The remedies name varno8-diag and its own file, not varno8's.
    const std::string SETCAP = "sudo setcap cap_sys_rawio+ep " + real_path(copy.path());
    const std::string OPEN = "cannot open /dev/port for port I/O: ";
    const Case cases[] = {
        {"a run", Tree::card, PortNode::file, 1, ""},
        {"a tty held", Tree::driver_held, PortNode::file, 2, "ttyS5 of the card " + CARD + " is open in process "},
        {"I/O decoding off", Tree::decoding_off, PortNode::file, 2, "the card " + CARD + " has its I/O decoding off"},
        {"no port node", Tree::card, PortNode::missing, 2,
         OPEN + "No such file or directory: there is no such node (a container without the host's devices, or a "
                "kernel built without CONFIG_DEVPORT); run varno8-diag on the host, or give the container the node "
                "(docker run --device /dev/port)\n"},
        {"a user without access", Tree::card, PortNode::file, 2,
         OPEN + "Permission denied: this user may not open the node; run varno8-diag as root (sudo), or give the "
                "user write access to the node and grant the program CAP_SYS_RAWIO: " + SETCAP + "\n",
         true},
        {"no CAP_SYS_RAWIO", Tree::card, PortNode::append_only, 2,
         OPEN + "Operation not permitted: the process lacks CAP_SYS_RAWIO; run varno8-diag as root (in a "
                "container: --cap-add SYS_RAWIO), or grant it to the program: " + SETCAP + "\n",
         true, false, false, 0666},
        {"no CAP_SYS_RAWIO in the bounding set", Tree::card, PortNode::append_only, 2,
         OPEN + "Operation not permitted: CAP_SYS_RAWIO is not in the process's bounding set (a container started "
                "without it), so neither root nor setcap can give it here, and a program given it with setcap "
                "would not start; run varno8-diag on the host, or start the container with it (docker run "
                "--cap-add SYS_RAWIO)\n",
         false, true},
        {"root of a user namespace", Tree::card, PortNode::append_only, 2,
         OPEN + "Operation not permitted: the process runs in a user namespace (a rootless container), where root "
                "and CAP_SYS_RAWIO count only inside it, and the node wants them outside; run varno8-diag as root "
                "on the host, outside any user namespace\n",
         false, false, true},
        {"no card", Tree::no_card, PortNode::missing, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs sysfs;
        linuxfake::write_file(sysfs.root() + "/" + MARKER, "");
        FakePortFile ports{FILL};
        const std::string before = ports.bytes();
        int pty = -1;
        Namespace s;
        s.program = copy.path().c_str();
        if (c.tree != Tree::no_card) {
            Function card = linuxfake::card(CARD, {0, 0, 0xD001, 0, 0, 0}, 11, {{}, {}, {0xD000, 0xD03F, IO}});
            if (c.tree == Tree::decoding_off)
                card.config[4] = 0;
            if (c.tree == Tree::driver_held) {
                card.driver = "serial";
                for (unsigned i = 4; i < 12; i++)
                    card.ttys.push_back({"ttyS" + std::to_string(i), free_major, i});
                pty = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(pty, 0);
                ASSERT_EQ(grantpt(pty), 0);
                ASSERT_EQ(unlockpt(pty), 0);
                s.held_pty = ptsname(pty);
                card.ttys[1] = linuxfake::tty_like("ttyS5", s.held_pty);
            }
            sysfs.add(card);
        }
        chmod(sysfs.root().c_str(), 0755);
        s.sysfs = sysfs.root();
        s.port = c.port;
        s.port_file = ports.path();
        s.free_major = free_major;
        s.as_nobody = c.as_nobody;
        s.without_raw_io = c.without_raw_io;
        s.user_namespace = c.user_namespace;
        s.port_mode = c.port_mode;
        Outcome o = run_in_namespace(s);
        if (pty >= 0)
            close(pty);
        if (o.run.status == NO_NAMESPACE)
            GTEST_SKIP() << "no private mount namespace here: " << o.run.err;
        ASSERT_NE(o.run.status, FAKES_NOT_SET) << o.run.err;
        EXPECT_EQ(o.run.status, c.status) << o.run.out << o.run.err;
        if (c.status == 2) {
            EXPECT_EQ(o.run.err.compare(0, 13 + c.err.size(), "varno8-diag: " + c.err), 0) << o.run.err;
            EXPECT_EQ(o.run.out, "");
            EXPECT_TRUE(ports.bytes() == before) << "a refused run wrote to the port file";
        } else if (c.tree == Tree::no_card) {
            EXPECT_EQ(o.run.out, "can not find VARNO 8 port card.\n");
        } else {
            // A file is no UART, but the test went through the node: the
            // table came, and the channels were left as initports leaves them.
            EXPECT_EQ(o.run.out.compare(0, 33, "Line test of the card at I/O D000"), 0) << o.run.out;
            EXPECT_EQ(ports.bytes().substr(0xD000, 0x40), linuxfake::after_initports(before, 0xD000).substr(0xD000, 0x40));
            // No driver holds the card, so no interrupt can be seen: the
            // check says so, and how to bind it to uio_pci_generic and back.
            const std::string DRIVERS = "/sys/bus/pci/drivers/uio_pci_generic/";
            EXPECT_NE(o.run.out.find("interrupt: not checked here (see below)\n"), std::string::npos) << o.run.out;
            EXPECT_NE(o.run.out.find("interrupt: not checked: Linux lets no program take the card's interrupt by "
                                     "itself\n"
                                     "to check it, bind the card to uio_pci_generic and run this again:\n"
                                     "  sudo modprobe uio_pci_generic\n"
                                     "  echo 6666 0002 | sudo tee " + DRIVERS + "new_id\n"
                                     "then put the card back:\n"
                                     "  echo " + CARD + " | sudo tee " + DRIVERS + "unbind\n"
                                     "  echo 6666 0002 | sudo tee " + DRIVERS + "remove_id\n"),
                      std::string::npos)
                << o.run.out;
        }
    }
}
#endif

}  // namespace
