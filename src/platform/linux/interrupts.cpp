#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exerciser/exerciser.h"
#include "lib/pci_registers.h"
#include "card_checks.h"
#include "io_regions.h"
#include "linux_interrupts.h"
#include "linux_platform.h"
#include "pci_sysfs.h"
#include "shell_word.h"

namespace varno8 {

namespace {

std::string dev_root = "/dev";
std::string proc_root = "/proc";
// The card's uio devices: one for a card; the test bed's stand-in card of
// two functions has one for each.
const int MAX_UIO = 4;
int uio_fds[MAX_UIO];
// Each one's function's configuration space in /proc/bus/pci, where the
// Interrupt Disable bit is cleared to let it interrupt again.
std::string uio_configs[MAX_UIO];
int uio_count = 0;
// With the serial driver: the card's ttys, and its interrupt as the kernel
// numbers it in /proc/interrupts.
std::vector<std::string> tty_paths;
std::string kernel_irq;
IrqLines card_line = 0;
bool armed = false;    // the kernel's mask is off now
bool touched = false;  // armed at least once, so the close puts it back
std::string name_text, refusal_text, remedy_text;

// The uio devices on the card's registers: those whose PCI function has
// an I/O region among the card's channel ports, in name order. A card has
// one; the test bed's stand-in of two functions has one for each.
std::vector<std::string> uio_names()
{
    std::vector<std::string> found;
    std::string folder = std::string(linux_sysfs_root()) + "/class/uio";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return found;
    const uint32_t first = (uint16_t)ioport, last = first + CARD_CHANNELS * CARD_STRIDE - 1;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, 3, "uio") != 0)
            continue;
        std::vector<linuxpc::IoRegion> regions;
        std::string error;
        if (!linuxpc::read_io_regions(folder + "/" + name + "/device/resource", &regions, &error))
            continue;
        for (const linuxpc::IoRegion& region : regions) {
            if (region.first <= last && region.last >= first) {
                found.push_back(name);
                break;
            }
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// The file's first line, or "" when it cannot be read.
std::string first_line(const std::string& path)
{
    std::string line;
    linuxpc::read_first_line(path, &line);
    return line;
}

// The /proc/bus/pci file of the PCI function a uio device belongs to, or "".
std::string proc_config_of(const std::string& uio)
{
    char target[4096];
    std::string link = std::string(linux_sysfs_root()) + "/class/uio/" + uio + "/device";
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return "";
    target[length] = 0;
    std::string name = target;
    name = name.substr(name.rfind('/') + 1);
    linuxpc::PciAddress a;
    if (!linuxpc::parse_pci_name(name, &a))
        return "";
    char path[64];
    if (a.domain == 0)
        std::snprintf(path, sizeof path, "/bus/pci/%02x/%02x.%x", a.bus, a.device, a.function);
    else
        std::snprintf(path, sizeof path, "/bus/pci/%04x:%02x/%02x.%x", a.domain, a.bus, a.device, a.function);
    return proc_root + path;
}

// Clears the function's Interrupt Disable bit (PCI command bit 10), which
// uio_pci_generic sets as each interrupt comes; false when it can not.
bool unmask(const std::string& config)
{
    int fd = open(config.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t word[2];
    bool done = pread(fd, word, 2, PCI_COMMAND) == 2;
    uint16_t command = (uint16_t)(word[0] | word[1] << 8);
    if (done && (command & PCI_COMMAND_INTERRUPT_DISABLE)) {
        command &= (uint16_t)~PCI_COMMAND_INTERRUPT_DISABLE;
        word[0] = (uint8_t)command;
        word[1] = (uint8_t)(command >> 8);
        done = pwrite(fd, word, 2, PCI_COMMAND) == 2;
    }
    close(fd);
    return done;
}

// The tty whose UART is at this I/O port (its sysfs port file), or "".
// Found by port, not by the card's own folder: a channel's tty is the one
// on its registers, whichever function the driver made it for.
std::string tty_at_port(unsigned port)
{
    std::string folder = std::string(linux_sysfs_root()) + "/class/tty";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return "";
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string text = first_line(folder + "/" + entry->d_name + "/port");
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str(), &end, 16);
        if (!text.empty() && end && *end == 0 && value == port && value != 0)
            found = entry->d_name;
    }
    closedir(dir);
    return found;
}

// The kernel's count of one interrupt in /proc/interrupts, summed over
// the CPUs; -1 when it is not there.
long long interrupts_of(const std::string& irq)
{
    FILE* file = std::fopen((proc_root + "/interrupts").c_str(), "r");
    if (!file)
        return -1;
    long long total = -1;
    char line[4096];
    const std::string label = irq + ":";
    while (std::fgets(line, sizeof line, file)) {
        const char* p = line;
        while (*p == ' ')
            p++;
        if (std::strncmp(p, label.c_str(), label.size()) != 0)
            continue;
        p += label.size();
        total = 0;
        for (;;) {
            char* end;
            long long n = std::strtoll(p, &end, 10);
            if (end == p)
                break;
            total += n;
            p = end;
        }
        break;
    }
    std::fclose(file);
    return total;
}

std::string hex4(unsigned value)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += DIGITS[(value >> shift) & 0xF];
    return text;
}

void refuse(const std::string& why, const std::string& name, const std::string& driver, IrqAccess* access)
{
    const std::string drivers = std::string(linux_sysfs_root()) + "/bus/pci/drivers/";
    const std::string ids = hex4(CARD_VENDOR_ID) + " " + hex4(CARD_DEVICE_ID);
    refusal_text = "interrupt: not checked: " + why + "\n";
    if (name.empty()) {
        access->refusal = refusal_text.c_str();
        return;
    }
    refusal_text += "to check it, bind the card to uio_pci_generic and run this again:\n";
    if (!driver.empty())
        refusal_text += "  echo " + name + " | sudo tee " + linuxpc::shell_word(drivers + driver + "/unbind") + "\n";
    refusal_text += "  sudo modprobe uio_pci_generic\n";
    refusal_text += "  echo " + ids + " | sudo tee " + linuxpc::shell_word(drivers + "uio_pci_generic/new_id") + "\n";
    refusal_text += "then put the card back:\n";
    refusal_text += "  echo " + name + " | sudo tee " + linuxpc::shell_word(drivers + "uio_pci_generic/unbind") + "\n";
    refusal_text +=
        "  echo " + ids + " | sudo tee " + linuxpc::shell_word(drivers + "uio_pci_generic/remove_id") + "\n";
    if (!driver.empty())
        refusal_text += "  echo " + name + " | sudo tee " + linuxpc::shell_word(drivers + driver + "/bind") + "\n";
    access->refusal = refusal_text.c_str();
}

}  // namespace

void linux_irq_configure(const char* root, const char* proc)
{
    dev_root = root;
    proc_root = proc;
}

void linux_irq_open(uint8 reported_line, IrqAccess* access)
{
    IrqAccess none = {IRQ_METHOD_NONE, 0, "Linux", "", ""};
    *access = none;
    uio_count = 0;
    armed = false;
    touched = false;
    tty_paths.clear();
    std::vector<linuxpc::SysfsFunction> cards;
    if (!linuxpc::sysfs_find_devices(linux_sysfs_root(), CARD_VENDOR_ID, CARD_DEVICE_ID, &cards) || cards.empty()) {
        refuse("the card is not in sysfs", "", "", access);
        return;
    }
    const linuxpc::SysfsFunction& card = cards[0];
    std::string name = linuxpc::function_name(card);
    std::string driver = linuxpc::bound_driver(card);
    // setpci takes a domain-0 function without its domain.
    std::string short_name = name.compare(0, 5, "0000:") == 0 ? name.substr(5) : name;
    remedy_text = ": sudo setpci -s " + short_name + " COMMAND=0:400";
    access->interrupt_disable_remedy = remedy_text.c_str();
    card_line = reported_line < IRQ_LINE_COUNT ? (IrqLines)(1u << reported_line) : (IrqLines)0x8000;

    if (driver == "serial") {
        kernel_irq = first_line(card.path + "/irq");
        bool any = false;
        for (int channel = 0; channel < CARD_CHANNELS; channel++) {
            std::string tty = tty_at_port((unsigned)(uint16)ioport + CARD_STRIDE * channel);
            tty_paths.push_back(tty.empty() ? "" : dev_root + "/" + tty);
            any = any || !tty.empty();
        }
        if (kernel_irq.empty() || interrupts_of(kernel_irq) < 0 || !any) {
            refuse("the serial driver holds the card, but its interrupt is not in " + proc_root + "/interrupts",
                   name, driver, access);
            return;
        }
        name_text = "IRQ " + kernel_irq + " counted";
        access->method = IRQ_METHOD_COUNTED;
        access->watched = card_line;
        access->name = name_text.c_str();
        return;
    }
    if (driver != "uio_pci_generic") {
        refuse(driver.empty() ? "Linux lets no program take the card's interrupt by itself"
                              : "the card is bound to " + driver + ", not uio_pci_generic or serial",
               name, driver, access);
        return;
    }
    std::string failed;
    for (const std::string& uio : uio_names()) {
        std::string path = dev_root + "/" + uio;
        std::string config = proc_config_of(uio);
        int fd = uio_count < MAX_UIO && !config.empty() ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0) {
            failed = config.empty() ? std::string(linux_sysfs_root()) + "/class/uio/" + uio + "/device's config" : path;
            break;
        }
        if (uio_count == 0)
            name_text = path;
        uio_configs[uio_count] = config;
        uio_fds[uio_count++] = fd;
    }
    if (uio_count == 0 || !failed.empty()) {
        linux_irq_close();
        refuse("uio_pci_generic holds the card, but " +
                   (failed.empty() ? std::string("no uio device is on its ports") : "cannot open " + failed),
               "", "", access);
        return;
    }
    access->method = IRQ_METHOD_CARD;
    access->watched = card_line;
    access->name = name_text.c_str();
}

void linux_irq_arm(IrqLines lines)
{
    if (uio_count == 0 || !(lines & card_line))
        return;
    touched = true;
    armed = true;
    for (int i = 0; i < uio_count; i++) {
        if (!unmask(uio_configs[i]))
            armed = false;
    }
}

IrqLines linux_irq_taken()
{
    IrqLines taken = 0;
    for (int i = 0; i < uio_count; i++) {
        pollfd p = {uio_fds[i], POLLIN, 0};
        if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN))
            continue;
        int32_t count;
        if (read(uio_fds[i], &count, sizeof count) == (ssize_t)sizeof count)
            taken = card_line;
    }
    if (taken)
        armed = false;  // the kernel masked it as it came
    return taken;
}

long linux_irq_count_traffic(int channel)
{
    if (channel < 0 || channel >= (int)tty_paths.size() || tty_paths[channel].empty())
        return -1;
    int fd = open(tty_paths[channel].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios settings;
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetispeed(&settings, B9600);
        cfsetospeed(&settings, B9600);
        tcsetattr(fd, TCSANOW, &settings);
    }
    long long before = interrupts_of(kernel_irq);
    static const char BYTES[] = "varno8 interrupt";
    ssize_t sent = write(fd, BYTES, sizeof BYTES - 1);
    tcdrain(fd);
    // What the plug brings back, so nothing waits for the next program.
    char back[64];
    for (int i = 0; i < 50 && read(fd, back, sizeof back) != 0; i++)
        usleep(1000);
    long long after = interrupts_of(kernel_irq);
    tcflush(fd, TCIOFLUSH);
    close(fd);
    if (sent <= 0 || before < 0 || after < 0)
        return -1;
    return (long)(after - before);
}

void linux_irq_close()
{
    // As it was found: the Interrupt Disable bit clear (the check is not
    // made with it set), which the kernel set at the last interrupt.
    if (touched && !armed) {
        for (int i = 0; i < uio_count; i++)
            unmask(uio_configs[i]);
    }
    for (int i = 0; i < uio_count; i++)
        close(uio_fds[i]);
    uio_count = 0;
    tty_paths.clear();
}

}  // namespace varno8
