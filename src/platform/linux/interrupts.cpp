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

#include "../../core/exerciser.h"
#include "../../core/pci.h"
#include "card_checks.h"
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
int uio_count = 0;
// With the serial driver: the card's ttys, and its interrupt as the kernel
// numbers it in /proc/interrupts.
std::vector<std::string> tty_paths;
std::string kernel_irq;
IrqLines card_line = 0;
bool armed = false;    // the kernel's mask is off now
bool touched = false;  // armed at least once, so the close puts it back
std::string name_text, refusal_text, remedy_text;

// The uio devices the kernel made for the function: the entries of its
// uio folder, in name order.
std::vector<std::string> uio_names(const linuxpc::SysfsFunction& card)
{
    std::vector<std::string> found;
    DIR* folder = opendir((card.path + "/uio").c_str());
    if (!folder)
        return found;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.compare(0, 3, "uio") == 0)
            found.push_back(name);
    }
    closedir(folder);
    std::sort(found.begin(), found.end());
    return found;
}

std::string first_line(const std::string& path)
{
    std::string line;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return line;
    for (int c; (c = std::fgetc(file)) != EOF && c != '\n';)
        line += (char)c;
    std::fclose(file);
    return line;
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
    const std::string ids = hex4(PCI_VENDOR_ID) + " " + hex4(CARD_DEVICE_ID);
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
    if (!linuxpc::sysfs_find_devices(linux_sysfs_root(), PCI_VENDOR_ID, CARD_DEVICE_ID, &cards) || cards.empty()) {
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
        for (const linuxpc::CardTty& tty : linuxpc::function_ttys(linux_sysfs_root(), card))
            tty_paths.push_back(dev_root + "/" + tty.name);
        if (kernel_irq.empty() || interrupts_of(kernel_irq) < 0 || tty_paths.empty()) {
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
    for (const std::string& uio : uio_names(card)) {
        std::string path = dev_root + "/" + uio;
        int fd = uio_count < MAX_UIO ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0) {
            failed = path;
            break;
        }
        if (uio_count == 0)
            name_text = path;
        uio_fds[uio_count++] = fd;
    }
    if (uio_count == 0 || !failed.empty()) {
        linux_irq_close();
        refuse("uio_pci_generic holds the card, but " + (failed.empty() ? card.path + "/uio has no device" : failed +
                   " can not be opened"),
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
    int32_t enable = 1;  // uio_pci_generic clears Interrupt Disable
    for (int i = 0; i < uio_count; i++) {
        if (write(uio_fds[i], &enable, sizeof enable) != (ssize_t)sizeof enable)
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
    if (channel < 0 || channel >= (int)tty_paths.size())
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
        int32_t enable = 1;
        for (int i = 0; i < uio_count; i++) {
            if (write(uio_fds[i], &enable, sizeof enable) != (ssize_t)sizeof enable)
                touched = false;
        }
    }
    for (int i = 0; i < uio_count; i++)
        close(uio_fds[i]);
    uio_count = 0;
    tty_paths.clear();
}

}  // namespace varno8
