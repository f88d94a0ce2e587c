// What the kernel may already be doing with the card, checked before its
// registers are touched: a driver bound to it and the ttys that driver
// made, the processes that hold those open, and whether the card decodes
// its I/O ports at all.
#ifndef VARNO8_PLATFORM_LINUX_CARD_CHECKS_H
#define VARNO8_PLATFORM_LINUX_CARD_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "pci_sysfs.h"

namespace varno8::linuxpc {

// The first line of a small file (sysfs, /proc), without its line end, up
// to 255 characters: false when it cannot be read.
bool read_first_line(const std::string& path, std::string* line);

// The function's sysfs name, DDDD:BB:DD.F, from its folder.
std::string function_name(const SysfsFunction& function);

// The kernel driver bound to the function (the last part of its driver
// link), or "" when none is.
std::string bound_driver(const SysfsFunction& function);

struct CardTty {
    std::string name;  // ttyS4
    unsigned major, minor;
};

// The ttys under sysfs_root/class/tty whose device folder lies inside the
// function's own folder, wherever the driver nests them (tty/ right below
// the function, or below a port device of its own), in device number
// order. A tty without readable numbers cannot be told apart and is left
// out.
std::vector<CardTty> function_ttys(const std::string& sysfs_root, const SysfsFunction& function);

struct TtyHolder {
    long pid;
    std::string process;  // its comm
    std::string tty;
};

struct HolderScan {
    std::vector<TtyHolder> holders;  // one per process, by pid
    int unchecked = 0;               // processes whose open files could not be read
};

// The processes under proc_root that hold one of the ttys open: an fd
// whose file is a character device with a tty's numbers, whatever name
// it was opened by. Kernel threads hold no files and are not looked into.
HolderScan find_tty_holders(const std::string& proc_root, const std::vector<CardTty>& ttys);

enum class Verdict { go, warn, stop };

struct Check {
    Verdict verdict = Verdict::go;
    std::string line;  // the message for warn and stop
};

// go: no driver is bound. warn: one is, and nobody holds its ttys open.
// stop: a process holds one of them.
Check check_card_driver(const std::string& sysfs_root, const std::string& proc_root, const SysfsFunction& card);

// Bit 0 of the PCI command register: with it clear the card answers none
// of its I/O ports. stop when clear, naming the setpci command that sets
// the bit (the kernel's enable file will not while a driver holds the
// card, nor when it counts the card as enabled already); warn when the
// register cannot be read. Only reads the register.
Check check_io_decoding(const SysfsFunction& card);

// The line telling which card is tested when there are several, counted
// in every PCI domain; "" for one card.
std::string card_count_line(const std::vector<SysfsFunction>& cards_in_every_domain, const SysfsFunction& tested);

}  // namespace varno8::linuxpc

#endif
