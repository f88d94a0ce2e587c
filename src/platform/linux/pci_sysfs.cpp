/*
 * Lists the PCI functions found in sysfs and answers PCI BIOS calls from them. A call goes through
 * SysfsAccess, which gets its list from the same folder scan as the device search and turns a
 * handle back into a folder name for configuration reads. Nothing is cached, so each call sees
 * sysfs as it is then. Handles carry no domain, which is why the scan keeps to domain 0 unless
 * asked for more.
 */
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
        // Eight digits fill 32 bits, so a ninth would overflow result. *at may have moved by the
        // time this fails; parse_pci_name then gives up on the whole name.
        if (*at - start == 8)
            return false;  // no domain is that wide
        char c = text[*at];
        // Digits sort below letters, and | 0x20 makes a capital small: both 'A' and 'a' give 10.
        result = result * 16 + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        ++*at;
    }
    size_t taken = *at - start;
    // With digits 2 and more false, "1f" passes while "1" and "1f0" do not.
    if (taken < digits || (!more && taken != digits))
        return false;
    *value = result;
    return true;
}

// Moves *at only on a match; the end of the text counts as a mismatch.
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
    // The text may go on after the number, as it does with the newline, but must start with one.
    // The upper limit matters where unsigned long has 64 bits. On failure *value keeps what the
    // caller put there.
    if (errno != 0 || end == text || parsed > 0xFFFFFFFFul)
        return false;
    *value = (uint32_t)parsed;
    return true;
}

std::string function_folder(const std::string& sysfs_root, uint16_t handle)
{
    char name[16];
    // Undoes pci_handle for domain 0: handle 0x0319 is bus 03, device 03, function 1, so the
    // folder is 0000:03:03.1.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", handle >> 8, (handle >> 3) & 0x1F, handle & 7);
    return devices_folder(sysfs_root) + "/" + name;
}

// Configuration reads come from the function's config file, as many bytes
// as the reader may see (64 for anyone but root). A register the file does
// not hold is a bad register number, as for any register past the end.
class SysfsAccess : public pcibios::PciAccess {
public:
    explicit SysfsAccess(const std::string& root) : sysfs_root(root) {}

    bool list(std::vector<pcibios::PciFunctionId>* ids) const override
    {
        std::vector<SysfsFunction> functions;
        // On failure *ids is left alone; otherwise the entries keep the handle order of the scan.
        if (!sysfs_functions(sysfs_root, &functions))
            return false;
        ids->clear();
        for (const SysfsFunction& f : functions)
            ids->push_back({f.handle, f.vendor, f.device, f.class_code});
        return true;
    }

    pcibios::ConfigRead read_config(uint16_t handle, int offset, int width, uint32_t* value) const override
    {
        std::string folder = function_folder(sysfs_root, handle);
        struct stat info;
        // The folder is looked at first to tell a slot with no function in it from a function
        // whose register cannot be read.
        if (stat(folder.c_str(), &info) != 0)
            return pcibios::ConfigRead::empty_slot;
        // Four bytes are the widest read this holds, so width must be 1 to 4.
        unsigned char bytes[4] = {};
        int fd = open((folder + "/config").c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = -1;
        if (fd >= 0) {
            do
                got = pread(fd, bytes, (size_t)width, offset);
            while (got < 0 && errno == EINTR);
            close(fd);
        }
        // A short read is refused whole: four bytes at offset 64 of a 64-byte view return 0 and
        // end here.
        if (got != width)
            return pcibios::ConfigRead::unreadable;
        uint32_t result = 0;
        // Goes from the highest byte down: 34 12 with width 2 gives 0x1234.
        for (int i = width - 1; i >= 0; i--)
            result = result << 8 | bytes[i];  // configuration space is little-endian
        *value = result;
        return pcibios::ConfigRead::ok;
    }

private:
    std::string sysfs_root;
};

}  // namespace

bool parse_pci_name(const std::string& name, PciAddress* address)
{
    size_t at = 0;
    PciAddress a;
    // Takes the form 0000:03:00.0, with four or more digits for the domain. "." and ".." fail at
    // the first part, so the folder scan needs no test of its own for them. Anything after the
    // function digit is refused.
    if (!take_hex(name, &at, 4, true, &a.domain) || !take_char(name, &at, ':') ||
        !take_hex(name, &at, 2, false, &a.bus) || !take_char(name, &at, ':') ||
        !take_hex(name, &at, 2, false, &a.device) || !take_char(name, &at, '.') ||
        !take_hex(name, &at, 1, false, &a.function) || at != name.size())
        return false;
    // Two hex digits can hold more than the five bits of a device number, and one more than the
    // three of a function; larger values would spill into their neighbours in the handle.
    if (a.device > 0x1F || a.function > 7)
        return false;
    *address = a;
    return true;
}

uint16_t pci_handle(const PciAddress& address)
{
    // Bus in bits 15-8, device in 7-3, function in 2-0: 03:03.1 gives 0x0319. The domain is
    // dropped, so handles are unique only within one domain.
    return (uint16_t)(address.bus << 8 | address.device << 3 | address.function);
}

bool sysfs_functions(const std::string& sysfs_root, std::vector<SysfsFunction>* functions, bool every_domain)
{
    functions->clear();
    std::string folder = devices_folder(sysfs_root);
    DIR* dir = opendir(folder.c_str());
    // False means there is no folder to list; a folder without functions gives true and an empty
    // list.
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir)) {
        PciAddress address;
        if (!parse_pci_name(entry->d_name, &address) || (address.domain != 0 && !every_domain))
            continue;
        SysfsFunction f;
        f.handle = pci_handle(address);
        f.domain = address.domain;
        f.path = folder + "/" + entry->d_name;
        // Both IDs are reset when either read fails, so a vendor that was read is never paired
        // with an unknown device.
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
    // readdir gives no fixed order. Callers that take the first match rely on this one, by domain
    // and then by handle.
    std::sort(functions->begin(), functions->end(),
              [](const SysfsFunction& a, const SysfsFunction& b) {
                  return a.domain != b.domain ? a.domain < b.domain : a.handle < b.handle;
              });
    return true;
}

bool sysfs_find_devices(const std::string& sysfs_root, uint16_t vendor, uint16_t device,
                        std::vector<SysfsFunction>* found, bool every_domain)
{
    found->clear();
    std::vector<SysfsFunction> functions;
    if (!sysfs_functions(sysfs_root, &functions, every_domain))
        return false;
    // Keeps the order of the scan. Finding no match is still true, so callers must test for an
    // empty list as well.
    for (const SysfsFunction& f : functions)
        if (f.vendor == vendor && f.device == device)
            found->push_back(f);
    return true;
}

void sysfs_pci_bios(const std::string& sysfs_root, REGS* regs)
{
    // The access object lives only for this call, and the answer comes back in *regs.
    pcibios::pci_bios_call(SysfsAccess(sysfs_root), regs);
}

}  // namespace varno8::linuxpc
