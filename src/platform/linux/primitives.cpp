// The platform primitives of varno8 on a Linux PC with the real card.
#include <string>

#include "../../core/exerciser.h"
#include "../../core/pci.h"
#include "../../core/platform.h"
#include "../../host/host.h"
#include "linux_platform.h"
#include "pci_sysfs.h"
#include "port_space.h"

namespace varno8 {

namespace {

std::string sysfs_root;
bool configured = false;
linuxpc::PortSpace ports;
bool regions_known = false;

// The card's regions are looked up at the first port access, from the
// same device the BIOS search hands the core: the first with the card's
// IDs in handle order.
void learn_card_regions()
{
    if (regions_known)
        return;
    regions_known = true;
    ports.allowed.clear();
    linuxpc::SysfsFunction card;
    if (!configured || !linuxpc::sysfs_find_device(sysfs_root, PCI_VENDOR_ID, CARD_DEVICE_ID, 0, &card)) {
        ports.allowed_why = "no card in " + sysfs_root + "/bus/pci/devices";
        return;
    }
    std::string error;
    if (!linuxpc::read_io_regions(card.path + "/resource", &ports.allowed, &error))
        ports.allowed_why = error;
    else
        ports.allowed_why = "none of its resources is in I/O space";
}

}  // namespace

void linux_platform_configure(const char* sysfs, const char* port_device)
{
    linuxpc::port_space_close(&ports);
    sysfs_root = sysfs;
    ports.device = port_device;
    ports.allowed.clear();
    regions_known = false;
    configured = true;
}

int int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    if (intno == PCI_BIOS_INTERRUPT && configured)
        linuxpc::sysfs_pci_bios(sysfs_root, &regs);
    else
        regs.x.cflag = 1;  // no other interrupt is served here
    *out = regs;
    return out->x.ax;
}

uint8 inportb(uint16 port)
{
    learn_card_regions();
    return linuxpc::port_space_read(&ports, port);
}

void outportb(uint16 port, uint8 value)
{
    learn_card_regions();
    linuxpc::port_space_write(&ports, port, value);
}

void delay(unsigned milliseconds)
{
    host::sleep_ms(milliseconds);
}

int kbhit()
{
    return host::console_kbhit();
}

int getch()
{
    return host::console_getch();
}

}  // namespace varno8
