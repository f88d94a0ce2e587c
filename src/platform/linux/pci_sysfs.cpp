#include "pci_sysfs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno8::linuxpc {

namespace {

const uint16_t FLAG_CARRY = 0x0001;

std::string devices_folder(const std::string& sysfs_root)
{
    return sysfs_root + "/bus/pci/devices";
}

// Reads exactly digits hex digits (or at least digits when more is true)
// from text at *at.
bool take_hex(const std::string& text, size_t* at, size_t digits, bool more, unsigned* value)
{
    size_t start = *at;
    unsigned result = 0;
    while (*at < text.size() && std::isxdigit((unsigned char)text[*at])) {
        if (*at - start == 8)
            return false;  // no domain is that wide
        char c = text[*at];
        result = result * 16 + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        ++*at;
    }
    size_t taken = *at - start;
    if (taken < digits || (!more && taken != digits))
        return false;
    *value = result;
    return true;
}

bool take_char(const std::string& text, size_t* at, char wanted)
{
    if (*at >= text.size() || text[*at] != wanted)
        return false;
    ++*at;
    return true;
}

// A small sysfs attribute such as "0x6666\n".
bool read_hex_attribute(const std::string& path, uint32_t* value)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    char text[64] = {};
    bool got = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    if (!got)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long parsed = std::strtoul(text, &end, 16);
    if (errno != 0 || end == text || parsed > 0xFFFFFFFFul)
        return false;
    *value = (uint32_t)parsed;
    return true;
}

void succeed(REGS* regs)
{
    regs->h.ah = PCI_SUCCESSFUL;
    regs->x.cflag = 0;
    regs->x.flags = (uint16_t)(regs->x.flags & ~FLAG_CARRY);
}

void fail(REGS* regs, uint8_t code)
{
    regs->h.ah = code;
    regs->x.cflag = 1;
    regs->x.flags = (uint16_t)(regs->x.flags | FLAG_CARRY);
}

std::string function_folder(const std::string& sysfs_root, uint16_t handle)
{
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", handle >> 8, (handle >> 3) & 0x1F, handle & 7);
    return devices_folder(sysfs_root) + "/" + name;
}

// Configuration reads come from the function's config file, as many bytes
// as the reader may see (64 for anyone but root). A register the file does
// not hold is a bad register number, as for any register past the end.
void read_config(const std::string& sysfs_root, REGS* regs, int width)
{
    uint16_t offset = regs->x.di;
    if (offset >= PCI_CONFIG_SPACE_SIZE || offset % width != 0) {
        fail(regs, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    std::string folder = function_folder(sysfs_root, regs->x.bx);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        // An empty slot answers with all ones, as on a real bus.
        if (width == 1)
            regs->h.cl = 0xFF;
        else
            regs->x.cx = 0xFFFF;
        succeed(regs);
        return;
    }
    unsigned char bytes[4] = {};
    int fd = open((folder + "/config").c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = -1;
    if (fd >= 0) {
        do
            got = pread(fd, bytes, (size_t)width, offset);
        while (got < 0 && errno == EINTR);
        close(fd);
    }
    if (got != width) {
        fail(regs, PCI_BAD_REGISTER_NUMBER);
        return;
    }
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; i--)
        value = value << 8 | bytes[i];  // configuration space is little-endian
    if (width == 1)
        regs->h.cl = (uint8_t)value;
    else
        regs->x.cx = (uint16_t)value;  // ECX's upper half does not travel
    succeed(regs);
}

// The index-th function that matches, in handle order.
template <typename Match>
bool search(const std::vector<SysfsFunction>& functions, unsigned index, Match match, SysfsFunction* found)
{
    for (const SysfsFunction& f : functions) {
        if (match(f) && index-- == 0) {
            *found = f;
            return true;
        }
    }
    return false;
}

auto match_id(uint16_t vendor, uint16_t device)
{
    return [=](const SysfsFunction& f) { return f.vendor == vendor && f.device == device; };
}

}  // namespace

bool parse_pci_name(const std::string& name, PciAddress* address)
{
    size_t at = 0;
    PciAddress a;
    if (!take_hex(name, &at, 4, true, &a.domain) || !take_char(name, &at, ':') ||
        !take_hex(name, &at, 2, false, &a.bus) || !take_char(name, &at, ':') ||
        !take_hex(name, &at, 2, false, &a.device) || !take_char(name, &at, '.') ||
        !take_hex(name, &at, 1, false, &a.function) || at != name.size())
        return false;
    if (a.device > 0x1F || a.function > 7)
        return false;
    *address = a;
    return true;
}

uint16_t pci_handle(const PciAddress& address)
{
    return (uint16_t)(address.bus << 8 | address.device << 3 | address.function);
}

bool sysfs_functions(const std::string& sysfs_root, std::vector<SysfsFunction>* functions)
{
    functions->clear();
    std::string folder = devices_folder(sysfs_root);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir)) {
        PciAddress address;
        if (!parse_pci_name(entry->d_name, &address) || address.domain != 0)
            continue;
        SysfsFunction f;
        f.handle = pci_handle(address);
        f.path = folder + "/" + entry->d_name;
        uint32_t vendor = 0xFFFF, device = 0xFFFF, class_code = 0xFFFFFF;
        // A function whose identity cannot be read matches no search.
        if (!read_hex_attribute(f.path + "/vendor", &vendor) || !read_hex_attribute(f.path + "/device", &device))
            vendor = device = 0xFFFF;
        if (!read_hex_attribute(f.path + "/class", &class_code))
            class_code = 0xFFFFFF;
        f.vendor = (uint16_t)vendor;
        f.device = (uint16_t)device;
        f.class_code = class_code & 0xFFFFFF;
        functions->push_back(f);
    }
    closedir(dir);
    std::sort(functions->begin(), functions->end(),
              [](const SysfsFunction& a, const SysfsFunction& b) { return a.handle < b.handle; });
    return true;
}

bool sysfs_find_device(const std::string& sysfs_root, uint16_t vendor, uint16_t device, unsigned index,
                       SysfsFunction* found)
{
    std::vector<SysfsFunction> functions;
    return sysfs_functions(sysfs_root, &functions) && search(functions, index, match_id(vendor, device), found);
}

void sysfs_pci_bios(const std::string& sysfs_root, REGS* regs)
{
    std::vector<SysfsFunction> functions;
    bool present = sysfs_functions(sysfs_root, &functions);
    // Without a PCI BIOS the time-of-day services know nothing of AH = B1h:
    // carry set, registers untouched.
    if (!present) {
        regs->x.cflag = 1;
        regs->x.flags = (uint16_t)(regs->x.flags | FLAG_CARRY);
        return;
    }
    if (regs->h.ah != 0xB1) {
        fail(regs, PCI_FUNC_NOT_SUPPORTED);
        return;
    }

    SysfsFunction found;
    bool matched;
    switch (regs->h.al) {
    case 0x01: {  // installation check
        unsigned last_bus = 0;
        for (const SysfsFunction& f : functions)
            last_bus = std::max(last_bus, (unsigned)(f.handle >> 8));
        regs->h.al = 0x01;    // configuration mechanism #1
        regs->x.bx = 0x0210;  // interface version 2.10
        regs->h.cl = (uint8_t)last_bus;
        regs->x.dx = 0x4350;  // low half of the "PCI " signature in EDX
        succeed(regs);
        return;
    }
    case 0x02: {  // find device: CX device, DX vendor, SI index
        uint16_t device = regs->x.cx, vendor = regs->x.dx;
        if (vendor == 0xFFFF) {
            fail(regs, PCI_BAD_VENDOR_ID);
            return;
        }
        matched = search(functions, regs->x.si, match_id(vendor, device), &found);
        break;
    }
    case 0x03: {  // find class code: only the sub-class and interface travel
                  // in CX, so any base class matches
        uint16_t wanted = regs->x.cx;
        matched = search(
            functions, regs->x.si, [&](const SysfsFunction& f) { return (f.class_code & 0xFFFF) == wanted; },
            &found);
        break;
    }
    case 0x08:
        read_config(sysfs_root, regs, 1);
        return;
    case 0x09:
        read_config(sysfs_root, regs, 2);
        return;
    case 0x0A:
        read_config(sysfs_root, regs, 4);
        return;
    default:
        fail(regs, PCI_FUNC_NOT_SUPPORTED);
        return;
    }

    if (!matched) {
        fail(regs, PCI_DEVICE_NOT_FOUND);
        return;
    }
    regs->x.bx = found.handle;
    succeed(regs);
}

}  // namespace varno8::linuxpc
