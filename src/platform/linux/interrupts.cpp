#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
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
int uio_fd = -1;
IrqLines card_line = 0;
bool armed = false;    // the kernel's mask is off now
bool touched = false;  // armed at least once, so the close puts it back
std::string name_text, refusal_text, remedy_text;

// The uio device the kernel made for the function: the one entry of its
// uio folder.
std::string uio_name(const linuxpc::SysfsFunction& card)
{
    DIR* folder = opendir((card.path + "/uio").c_str());
    if (!folder)
        return "";
    std::string found;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.compare(0, 3, "uio") == 0)
            found = name;
    }
    closedir(folder);
    return found;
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

void linux_irq_configure(const char* root)
{
    dev_root = root;
}

void linux_irq_open(uint8 reported_line, IrqAccess* access)
{
    IrqAccess none = {IRQ_METHOD_NONE, 0, "Linux", "", ""};
    *access = none;
    uio_fd = -1;
    armed = false;
    touched = false;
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
    if (driver != "uio_pci_generic") {
        refuse(driver.empty() ? "Linux lets no program take the card's interrupt by itself"
                              : "the card is bound to " + driver + ", not uio_pci_generic",
               name, driver, access);
        return;
    }
    std::string uio = uio_name(card);
    std::string path = dev_root + "/" + uio;
    uio_fd = uio.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (uio_fd < 0) {
        refuse("uio_pci_generic holds the card, but " + (uio.empty() ? card.path + "/uio" : path) +
                   " can not be opened",
               "", "", access);
        return;
    }
    card_line = reported_line < IRQ_LINE_COUNT ? (IrqLines)(1u << reported_line) : (IrqLines)0x8000;
    name_text = path;
    access->method = IRQ_METHOD_CARD;
    access->watched = card_line;
    access->name = name_text.c_str();
}

void linux_irq_arm(IrqLines lines)
{
    if (uio_fd < 0 || !(lines & card_line))
        return;
    int32_t enable = 1;  // uio_pci_generic clears Interrupt Disable
    touched = true;
    if (write(uio_fd, &enable, sizeof enable) == (ssize_t)sizeof enable)
        armed = true;
}

IrqLines linux_irq_taken()
{
    if (uio_fd < 0)
        return 0;
    pollfd p = {uio_fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN))
        return 0;
    int32_t count;
    if (read(uio_fd, &count, sizeof count) != (ssize_t)sizeof count)
        return 0;
    armed = false;  // the kernel masked it as it came
    return card_line;
}

void linux_irq_close()
{
    if (uio_fd < 0)
        return;
    // As it was found: the Interrupt Disable bit clear (the check is not
    // made with it set), which the kernel set at the last interrupt.
    if (touched && !armed) {
        int32_t enable = 1;
        if (write(uio_fd, &enable, sizeof enable) != (ssize_t)sizeof enable)
            armed = false;
    }
    close(uio_fd);
    uio_fd = -1;
}

}  // namespace varno8
