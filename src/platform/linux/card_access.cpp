// The card as a Linux PC reaches it: the PCI BIOS answered from sysfs and
// the card's ports through the port device, after the checks of what the
// kernel does with the card. The platform primitives of varno8 and of
// varno8-diag both come here.
#include <string>
#include <time.h>

#include "lib/card.h"
#include "lib/pci_registers.h"
#include "lib/platform.h"
#include "host/host.h"
#include "card_checks.h"
#include "linux_platform.h"
#include "pci_sysfs.h"
#include "port_space.h"

namespace varno8 {

namespace {

std::string sysfs_root;
std::string proc_root;
bool configured = false;
linuxpc::PortSpace ports;
bool session_open = false;

void act_on(const linuxpc::Check& check)
{
    if (check.verdict == linuxpc::Verdict::stop)
        host::fail(host::EXIT_BAD_SETUP, "%s", check.line.c_str());
    if (check.verdict == linuxpc::Verdict::warn)
        host::note("%s", check.line.c_str());
}

// Runs once, at the first port access, before it: the card is the one
// the BIOS search hands the core, the first with the card's IDs in handle
// order. Learns its regions and stops, before a register is touched,
// when the kernel's own driver is using it or it decodes no I/O.
void open_card_session()
{
    if (session_open)
        return;
    session_open = true;
    ports.allowed.clear();
    std::vector<linuxpc::SysfsFunction> cards;
    if (!configured || !linuxpc::sysfs_find_devices(sysfs_root, CARD_VENDOR_ID, CARD_DEVICE_ID, &cards) ||
        cards.empty()) {
        ports.allowed_why = "no card in " + sysfs_root + "/bus/pci/devices";
        return;
    }
    const linuxpc::SysfsFunction& card = cards[0];
    std::vector<linuxpc::SysfsFunction> every_domain;
    linuxpc::sysfs_find_devices(sysfs_root, CARD_VENDOR_ID, CARD_DEVICE_ID, &every_domain, true);
    std::string count = linuxpc::card_count_line(every_domain, card);
    if (!count.empty())
        host::note("%s", count.c_str());
    act_on(linuxpc::check_card_driver(sysfs_root, proc_root, card));
    act_on(linuxpc::check_io_decoding(card));

    std::string error;
    if (!linuxpc::read_io_regions(card.path + "/resource", &ports.allowed, &error))
        ports.allowed_why = error;
    else
        ports.allowed_why = "none of its resources is in I/O space";
}

}  // namespace

void linux_platform_configure(const char* sysfs, const char* port_device, const char* proc)
{
    linuxpc::port_space_close(&ports);
    sysfs_root = sysfs;
    proc_root = proc;
    ports.device = port_device;
    ports.lockdown = sysfs_root + "/kernel/security/lockdown";
    ports.allowed.clear();
    session_open = false;
    configured = true;
}

const char* linux_sysfs_root()
{
    return sysfs_root.c_str();
}

bool linux_port_allowed(uint16 port)
{
    open_card_session();
    return linuxpc::io_regions_contain(ports.allowed, port);
}

int linux_int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    if (intno == PCI_BIOS_INTERRUPT && configured)
        linuxpc::sysfs_pci_bios(sysfs_root, &regs);
    else
        regs.x.cflag = 1;  // no other interrupt is served here
    *out = regs;
    return out->x.ax;
}

uint8 linux_inportb(uint16 port)
{
    open_card_session();
    return linuxpc::port_space_read(&ports, port);
}

uint32 linux_microseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32)((uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u);
}

void linux_outportb(uint16 port, uint8 value)
{
    open_card_session();
    linuxpc::port_space_write(&ports, port, value);
}

}  // namespace varno8
