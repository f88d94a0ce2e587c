// The card's I/O port regions, from its sysfs resource file: the only
// ports this platform ever touches.
#ifndef VARNO8_PLATFORM_LINUX_IO_REGIONS_H
#define VARNO8_PLATFORM_LINUX_IO_REGIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace varno8::linuxpc {

// The kernel's flag for a resource in I/O port space.
const uint64_t IORESOURCE_IO = 0x100;
// Flags of a resource the kernel has not placed; its numbers mean nothing.
const uint64_t IORESOURCE_DISABLED = 0x10000000;
const uint64_t IORESOURCE_UNSET = 0x20000000;

struct IoRegion {
    uint32_t first, last;  // inclusive
};

// Parses resource text: one "start end flags" line of hex numbers per
// resource. Keeps the lines flagged as I/O that are in use and inside the
// 64 KiB port space; memory regions, empty lines and resources the
// kernel has not placed are left out. False
// when a line is not three numbers.
bool parse_io_regions(const std::string& text, std::vector<IoRegion>* regions);

// Reads and parses a resource file; on failure *error says why.
bool read_io_regions(const std::string& path, std::vector<IoRegion>* regions, std::string* error);

bool io_regions_contain(const std::vector<IoRegion>& regions, uint16_t port);

// "D000-D03F, E000-E007" for messages.
std::string describe_io_regions(const std::vector<IoRegion>& regions);

}  // namespace varno8::linuxpc

#endif
