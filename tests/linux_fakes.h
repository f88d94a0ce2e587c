// Stand-ins for a Linux PC's hardware views: a sysfs-like tree of PCI
// functions in a temporary folder, a regular file as the port space, and a
// forked child to run what may end the process.
#ifndef VARNO8_TESTS_LINUX_FAKES_H
#define VARNO8_TESTS_LINUX_FAKES_H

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

// 256 bytes of type-0 configuration space: IDs, class, BAR0..BAR5 and the
// interrupt line; cut to length bytes, as an unprivileged reader sees it.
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

struct Function {
    std::string name;  // DDDD:BB:DD.F
    uint16_t vendor = 0x8086, device = 0x1237;
    uint32_t class_code = 0x060000;
    std::vector<uint8_t> config;  // empty: a 256-byte space built from the IDs
    std::string resource = resource_text({});
    bool has_config = true;
    bool has_resource = true;
};

// Some other function: a host bridge's IDs unless changed.
Function other(const std::string& name);

// The card, vendor 0x6666 device 0x0002, a multiport serial controller.
Function card(const std::string& name, const std::array<uint32_t, 6>& bars, uint8_t interrupt_line,
              const std::vector<Resource>& resources);

// root/bus/pci/devices/NAME links to root/devices/pci0000:00/NAME, as in
// the real tree.
class FakeSysfs {
public:
    FakeSysfs();
    void add(const Function& function);
    const std::string& root() const { return dir_.path(); }
    std::string devices() const { return root() + "/bus/pci/devices"; }
    // The names as the folder lists them.
    std::vector<std::string> listed_names() const;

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
