// Stand-ins for a Linux PC's hardware views: a sysfs-like tree of PCI
// functions in a temporary folder, a regular file as the port space, and a
// forked child to run what may end the process.
#ifndef VARNO8_TESTS_SUPPORT_LINUX_FAKES_H
#define VARNO8_TESTS_SUPPORT_LINUX_FAKES_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace linuxfake {

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// 256 bytes of type-0 configuration space: IDs, a command register with
// I/O decoding on, class, BAR0..BAR5 and the interrupt line; cut to length
// bytes, as an unprivileged reader sees it.
std::vector<uint8_t> config_space(uint16_t vendor, uint16_t device, uint32_t class_code,
                                  const std::array<uint32_t, 6>& bars, uint8_t interrupt_line,
                                  size_t length = 256);

struct Resource {
    uint64_t start, end, flags;
};
const uint64_t IO = 0x40101;   // I/O, sized
const uint64_t MEM = 0x40200;  // memory, sized

// A resource file as the kernel writes it: seven lines (BAR0..BAR5, ROM),
// the given ones first and the rest empty.
std::string resource_text(const std::vector<Resource>& resources);

// A tty device: its name and numbers, as its dev attribute gives them.
struct Tty {
    std::string name;
    unsigned major, minor;
};

// A tty numbered like an existing character device node of this machine
// (/dev/null, /dev/zero...), so a fake process can hold it open by a link
// to that node without anything being opened.
Tty tty_like(const std::string& name, const std::string& node);

struct Function {
    std::string name;  // DDDD:BB:DD.F
    uint16_t vendor = 0x8086, device = 0x1237;
    uint32_t class_code = 0x060000;
    std::vector<uint8_t> config;  // empty: a 256-byte space built from the IDs
    std::string resource = resource_text({});
    bool has_config = true;
    bool has_resource = true;
    std::string driver;     // the kernel driver bound to it; "" for none
    std::vector<Tty> ttys;  // the ttys its driver made
    // Where they sit: below a port device of their own, NAME/NAME:0/NAME:0.N/tty/
    // (the kernels of today), or right in NAME/tty/ (older ones).
    bool ttys_below_port_devices = true;
};

// Some other function: a host bridge's IDs unless changed.
Function other(const std::string& name);

// The card, vendor 0x6666 device 0x0002, a multiport serial controller.
Function card(const std::string& name, const std::array<uint32_t, 6>& bars, uint8_t interrupt_line,
              const std::vector<Resource>& resources);

// root/bus/pci/devices/NAME links to root/devices/pci0000:00/NAME, as in
// the real tree; its driver link to root/bus/pci/drivers/DRIVER, and each
// tty's root/class/tty/NAME to the tty's folder below it, all relative.
class FakeSysfs {
public:
    FakeSysfs();
    void add(const Function& function);
    // A tty of some other device: a legacy port at root/devices/platform/serial8250.
    void add_legacy_tty(const Tty& tty);
    // root/kernel/security/lockdown with this text.
    void set_lockdown(const std::string& text);
    const std::string& root() const { return dir_.path(); }
    std::string devices() const { return root() + "/bus/pci/devices"; }
    // The names as the folder lists them.
    std::vector<std::string> listed_names() const;

private:
    void add_tty(const std::string& folder, const Tty& tty);
    TempDir dir_;
};

// The flags in /proc/PID/stat of a process, and of a kernel thread
// (PF_KTHREAD among them), as a kernel of today shows them.
const unsigned long USER_PROCESS = 0x00400100;
const unsigned long KERNEL_THREAD = 0x00208040;

// A proc-like tree: root/PID/comm, root/PID/stat and root/PID/fd/N links
// to the files a process holds open, beside entries that are not processes.
class FakeProc {
public:
    FakeProc();
    void add(long pid, const std::string& comm, const std::vector<std::string>& open_files,
             unsigned long flags = USER_PROCESS);
    // Its fd folder readable by its owner only, as another user's is.
    void close_off(long pid);
    const std::string& root() const { return dir_.path(); }

private:
    TempDir dir_;
};

// A 64 KiB regular file standing in for the port space, every byte fill.
class FakePortFile {
public:
    explicit FakePortFile(uint8_t fill = 0xEE, size_t size = 0x10000);
    const std::string& path() const { return path_; }
    std::string bytes() const { return read_file(path_); }
    void set(uint16_t port, uint8_t value);

private:
    TempDir dir_;
    std::string path_;
};

// The port space's bytes after initports on a card at base: the last
// value each channel's registers got (LCR had 0x80 first, IER 0 twice).
std::string after_initports(std::string bytes, uint16_t base);

struct ChildResult {
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

// Runs body in a forked child with standard input from stdin_data (then
// end of input) and standard output and error captured; its return value
// is the exit status. The child is killed after timeout_s seconds.
ChildResult run_in_child(const std::function<int()>& body, const std::string& stdin_data = "",
                         unsigned timeout_s = 10);

}  // namespace linuxfake

#endif
