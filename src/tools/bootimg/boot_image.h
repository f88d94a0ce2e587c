// VARNO8.IMG: a 1.44 MB FAT12 floppy image whose reserved sectors hold the
// boot loader (src/platform/boot/loader.S) and its configuration block, and
// whose root folder holds the program it runs. Any DOS, Windows or Linux
// machine can read the files; the loader finds them by name.
#ifndef VARNO8_TOOLS_BOOTIMG_BOOT_IMAGE_H
#define VARNO8_TOOLS_BOOTIMG_BOOT_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/boot/boot_layout.h"

namespace varno8 {
namespace boot {

using Bytes = std::vector<uint8_t>;

const size_t SECTOR_SIZE = 512;
const size_t IMAGE_SECTORS = 2880;  // 80 cylinders, 2 heads, 18 sectors
const size_t IMAGE_SIZE = SECTOR_SIZE * IMAGE_SECTORS;
const size_t LOADER_MAX_SECTORS = BOOT_LOADER_MAX_SECTORS;
const size_t CONFIG_OFFSET = BOOT_CONFIG_OFFSET;  // the configuration block, in the loader and the image
const size_t TAIL_MAX = BOOT_TAIL_MAX;
const size_t PROGRAM_MAX_BYTES = BOOT_PROGRAM_MAX_BYTES;
const size_t FRONT_MAX_BYTES = BOOT_FRONT_MAX_BYTES;

// Bits of Config::options: changes to the machine, for test beds.
const uint8_t OPTION_NO_BIOS_WAIT = BOOT_OPTION_NO_BIOS_WAIT;
const uint8_t OPTION_PIT_MODE3 = BOOT_OPTION_PIT_MODE3;
const uint8_t OPTION_NO_DISK_PACKETS = BOOT_OPTION_NO_DISK_PACKETS;

// Config::entry: what the loader runs.
const uint8_t ENTRY_MENU = BOOT_ENTRY_MENU;        // the menu: a key, or its default after a while
const uint8_t ENTRY_PROGRAM = BOOT_ENTRY_PROGRAM;  // the program alone, with the tail

struct Config {
    uint16_t debug_port = 0;  // gets a copy of every byte shown; 0: none
    uint16_t exit_port = 0;   // gets the exit status at the end; 0: none
    uint8_t options = 0;
    uint8_t entry = ENTRY_MENU;  // or 1 to 3, the menu's entry without a key, or ENTRY_PROGRAM
    std::string program;      // 8.3 name, such as VARNO8.COM
    std::string front;        // run before the program; empty: none
    std::string tail;         // the program's command tail
};

struct File {
    std::string name;  // 8.3, upper case
    Bytes data;
};

// The 11-byte directory form of an 8.3 name: "VARNO8.COM" -> "VARNO8  COM".
// Lower case is taken as upper case; false for anything that is no plain
// 8.3 name.
bool directory_name(const std::string& name, char out[11]);
std::string name_from_directory(const char name[11]);

// The configuration block of a loader or an image.
bool read_config(const Bytes& loader_or_image, Config* config, std::string* error);
bool write_config(Bytes* loader_or_image, const Config& config, std::string* error);

// A new image: the loader in the reserved sectors (its BIOS parameter block
// filled in), the files in the root folder, each in consecutive clusters.
bool make_image(const Bytes& loader, const std::vector<File>& files, Bytes* image, std::string* error);

// The loader (its reserved sectors) and the files of an image.
bool read_image(const Bytes& image, Bytes* loader, std::vector<File>* files, std::string* error);

}  // namespace boot
}  // namespace varno8

#endif
