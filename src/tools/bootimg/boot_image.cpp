// The FAT12 layout of a 1.44 MB floppy with the loader in its reserved
// sectors, and the loader's configuration block.
#include "boot_image.h"

#include <cstring>

namespace varno8 {
namespace boot {

namespace {

// The floppy's geometry and FAT layout, as the BIOS parameter block says.
const unsigned SECTORS_PER_CLUSTER = 1;
const unsigned FAT_COUNT = 2;
const unsigned SECTORS_PER_FAT = 9;
const unsigned ROOT_ENTRIES = 224;
// 224 entries of 32 bytes are 7168 bytes, exactly 14 sectors. ROOT_ENTRIES has to stay a multiple
// of 16, or the division would drop a part-filled sector.
const unsigned ROOT_SECTORS = ROOT_ENTRIES * 32 / SECTOR_SIZE;
const unsigned SECTORS_PER_TRACK = 18;
const unsigned HEADS = 2;
const uint8_t MEDIA = 0xF0;
const uint32_t VOLUME_SERIAL = 0x56384E4F;
// Padded with spaces to the 11 bytes that make_image copies, without the NUL, into both the
// parameter block and the root folder.
const char VOLUME_LABEL[] = "VARNO8     ";
// Every file gets the same date, so an image is the same for the same input:
// 1 January 2000, 00:00.
const uint16_t FILE_DATE = ((2000 - 1980) << 9) | (1 << 5) | 1;

// The configuration block's fields, at these offsets in it.
const char CONFIG_MAGIC[] = "VARNO8BT";
const uint16_t CONFIG_VERSION = BOOT_CONFIG_VERSION;
const size_t CFG_VERSION = BOOT_CFG_VERSION, CFG_DEBUG_PORT = BOOT_CFG_DEBUG_PORT, CFG_EXIT_PORT = BOOT_CFG_EXIT_PORT,
             CFG_OPTIONS = BOOT_CFG_OPTIONS, CFG_ENTRY = BOOT_CFG_ENTRY, CFG_PROGRAM = BOOT_CFG_PROGRAM, CFG_FRONT = BOOT_CFG_FRONT,
             CFG_TAIL_LENGTH = BOOT_CFG_TAIL_LENGTH, CFG_TAIL = BOOT_CFG_TAIL;

// Stores the low byte first, as the disk layout wants, whatever the host's byte order and the
// address's alignment. Bits above the low 16 are dropped.
void put16(uint8_t* at, unsigned value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

unsigned get16(const uint8_t* at)
{
    return at[0] | (at[1] << 8);
}

uint32_t get32(const uint8_t* at)
{
    return get16(at) | ((uint32_t)get16(at + 2) << 16);
}

// Returns false so a caller can set the message and leave in one statement. A null error just
// drops the message.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

bool check_block(const Bytes& bytes, std::string* error)
{
    // The size test must come first: it keeps the reads of the magic, and of the fields after it,
    // inside the bytes. The 8 leaves out the magic's NUL.
    if (bytes.size() < CONFIG_OFFSET + BOOT_CONFIG_SIZE || memcmp(&bytes[CONFIG_OFFSET], CONFIG_MAGIC, 8) != 0)
        return fail(error, "no boot loader configuration block at offset 0x200");
    if (get16(&bytes[CONFIG_OFFSET + CFG_VERSION]) != CONFIG_VERSION)
        return fail(error, "the boot loader's configuration block has an unknown version");
    return true;
}

// Two 12-bit entries share three bytes, so the byte in the middle has to keep its neighbour's
// half. Writing 0x123 to cluster 2 puts 0x23 in byte 3 and 1 in the low half of byte 4; writing it
// to cluster 3 puts 3 in the high half of byte 4 and 0x12 in byte 5.
void set_fat12(uint8_t* fat, unsigned cluster, unsigned value)
{
    uint8_t* at = fat + cluster * 3 / 2;
    if (cluster & 1) {
        at[0] = (uint8_t)((at[0] & 0x0F) | ((value & 0x0F) << 4));
        at[1] = (uint8_t)(value >> 4);
    } else {
        at[0] = (uint8_t)value;
        at[1] = (uint8_t)((at[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

// The reverse of set_fat12: the entry is the upper 12 bits of the pair for an odd cluster, the
// lower 12 for an even one.
unsigned get_fat12(const uint8_t* fat, unsigned cluster)
{
    unsigned pair = get16(fat + cluster * 3 / 2);
    return (cluster & 1) ? pair >> 4 : pair & 0x0FFF;
}

}  // namespace

// Splits at the first dot; a second one ends up in the extension and is refused as a character.
// "VARNO8." passes as a name with no extension, ".COM" fails for its empty base. On failure out
// may already be partly filled.
bool directory_name(const std::string& name, char out[11])
{
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3)
        return false;
    memset(out, ' ', 11);
    for (size_t i = 0; i < base.size() + extension.size(); ++i) {
        char c = i < base.size() ? base[i] : extension[i - base.size()];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        // strchr also finds the string's closing NUL, so a NUL in the name would count as plain
        // without the test below.
        bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("_-$~!#%&'@^`{}()", c);
        if (!plain || c == '\0')
            return false;
        // The extension begins at byte 8 however short the base is: in "AB.COM" the C has i = 2
        // and goes to 8 + 2 - 2 = 8.
        out[i < base.size() ? i : 8 + i - base.size()] = c;
    }
    return true;
}

std::string name_from_directory(const char name[11])
{
    std::string base(name, 8), extension(name + 8, 3);
    // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole field is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
}

bool read_config(const Bytes& bytes, Config* config, std::string* error)
{
    // Past this check the block is known to lie within bytes. Later failures can still leave
    // config partly filled.
    if (!check_block(bytes, error))
        return false;
    const uint8_t* block = &bytes[CONFIG_OFFSET];
    config->debug_port = (uint16_t)get16(block + CFG_DEBUG_PORT);
    config->exit_port = (uint16_t)get16(block + CFG_EXIT_PORT);
    config->options = block[CFG_OPTIONS];
    config->entry = block[CFG_ENTRY];
    if (config->entry > 3 && config->entry != ENTRY_PROGRAM)
        return fail(error, "the configuration block's menu entry is unknown");
    config->program = name_from_directory((const char*)block + CFG_PROGRAM);
    // A front field starting with a space stands for no front program; write_config stores an
    // empty name as 11 spaces.
    config->front = block[CFG_FRONT] == ' ' ? "" : name_from_directory((const char*)block + CFG_FRONT);
    size_t tail_length = block[CFG_TAIL_LENGTH];
    if (tail_length > TAIL_MAX)
        return fail(error, "the configuration block's command tail is too long");
    config->tail.assign((const char*)block + CFG_TAIL, tail_length);
    return true;
}

bool write_config(Bytes* bytes, const Config& config, std::string* error)
{
    // Every check comes before the first store, so a refused config leaves the block as it was.
    if (!check_block(*bytes, error))
        return false;
    char program[11], front[11];
    if (!directory_name(config.program, program))
        return fail(error, "not a DOS 8.3 file name: '" + config.program + "'");
    if (config.front.empty())
        memset(front, ' ', sizeof front);
    else if (!directory_name(config.front, front))
        return fail(error, "not a DOS 8.3 file name: '" + config.front + "'");
    if (config.entry > 3 && config.entry != ENTRY_PROGRAM)
        return fail(error, "no such menu entry: " + std::to_string(config.entry));
    if (config.tail.size() > TAIL_MAX)
        return fail(error, "the command tail is longer than " + std::to_string(TAIL_MAX) + " characters");
    // The length 2 is needed to get the NUL into the set; built from the literal alone, the string
    // would end before it.
    if (config.tail.find_first_of(std::string("\r\0", 2)) != std::string::npos)
        return fail(error, "the command tail may not hold a carriage return or a NUL");
    uint8_t* block = &(*bytes)[CONFIG_OFFSET];
    put16(block + CFG_DEBUG_PORT, config.debug_port);
    put16(block + CFG_EXIT_PORT, config.exit_port);
    block[CFG_OPTIONS] = config.options;
    block[CFG_ENTRY] = config.entry;
    memcpy(block + CFG_PROGRAM, program, 11);
    memcpy(block + CFG_FRONT, front, 11);
    block[CFG_TAIL_LENGTH] = (uint8_t)config.tail.size();
    // Clears the whole field first, so nothing of a longer earlier tail stays behind the new one.
    memset(block + CFG_TAIL, 0, TAIL_MAX);
    memcpy(block + CFG_TAIL, config.tail.data(), config.tail.size());
    return true;
}

bool make_image(const Bytes& loader, const std::vector<File>& files, Bytes* image, std::string* error)
{
    if (loader.size() < SECTOR_SIZE || loader[510] != 0x55 || loader[511] != 0xAA)
        return fail(error, "the boot loader has no boot sector signature");
    if (!check_block(loader, error))
        return false;
    // Rounds up to whole sectors: 1024 bytes take 2, 1025 take 3. The rest of the last sector
    // stays zero.
    size_t reserved = (loader.size() + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (reserved > LOADER_MAX_SECTORS)
        return fail(error, "the boot loader is larger than " + std::to_string(LOADER_MAX_SECTORS) + " sectors");
    // One root entry is taken by the volume label.
    if (files.size() > ROOT_ENTRIES - 1)
        return fail(error, "too many files");

    Bytes out(IMAGE_SIZE, 0);
    memcpy(out.data(), loader.data(), loader.size());
    uint8_t* bpb = out.data();
    // From here the parameter block is written over the loader's own bytes 3 to 61, so it must
    // follow the copy of the loader. The jump in bytes 0 to 2 and the code from byte 62 stay the
    // loader's.
    memcpy(bpb + 3, "VARNO8  ", 8);
    put16(bpb + 11, SECTOR_SIZE);
    bpb[13] = SECTORS_PER_CLUSTER;
    put16(bpb + 14, (unsigned)reserved);
    bpb[16] = FAT_COUNT;
    put16(bpb + 17, ROOT_ENTRIES);
    put16(bpb + 19, IMAGE_SECTORS);
    bpb[21] = MEDIA;
    put16(bpb + 22, SECTORS_PER_FAT);
    put16(bpb + 24, SECTORS_PER_TRACK);
    put16(bpb + 26, HEADS);
    put32(bpb + 28, 0);  // hidden sectors
    put32(bpb + 32, 0);  // total sectors, 32-bit: the 16-bit field holds it
    bpb[36] = 0x00;      // drive A:
    bpb[37] = 0;
    bpb[38] = 0x29;      // the serial, label and type follow
    put32(bpb + 39, VOLUME_SERIAL);
    memcpy(bpb + 43, VOLUME_LABEL, 11);
    memcpy(bpb + 54, "FAT12   ", 8);

    size_t fat_offset = reserved * SECTOR_SIZE;
    size_t root_offset = fat_offset + FAT_COUNT * SECTORS_PER_FAT * SECTOR_SIZE;
    // The sectors run: reserved, FAT copies, root folder, data. With 8 reserved sectors the data
    // starts at 8 + 18 + 14 = 40, which leaves 2840 clusters.
    size_t data_sector = reserved + FAT_COUNT * SECTORS_PER_FAT + ROOT_SECTORS;
    unsigned clusters = (unsigned)((IMAGE_SECTORS - data_sector) / SECTORS_PER_CLUSTER);

    uint8_t* fat = out.data() + fat_offset;
    // Entries 0 and 1 belong to no data: the first repeats the media byte as 0xFF0, the second is
    // an end mark. Data clusters are therefore numbered from 2.
    set_fat12(fat, 0, 0xF00 | MEDIA);
    set_fat12(fat, 1, 0xFFF);
    uint8_t* entry = out.data() + root_offset;
    memcpy(entry, VOLUME_LABEL, 11);
    entry[11] = 0x08;
    put16(entry + 24, FILE_DATE);
    entry += 32;

    unsigned next_cluster = 2;
    std::vector<std::string> seen;
    for (const File& file : files) {
        char name[11];
        if (!directory_name(file.name, name))
            return fail(error, "not a DOS 8.3 file name: '" + file.name + "'");
        // Comparing the name as it will stand in the folder makes "a.com" and "A.COM" the
        // duplicates they would be on disk.
        std::string canonical = name_from_directory(name);
        for (const std::string& other : seen) {
            if (other == canonical)
                return fail(error, "two files named " + canonical);
        }
        seen.push_back(canonical);
        size_t cluster_bytes = SECTORS_PER_CLUSTER * SECTOR_SIZE;
        // Rounds up: 513 bytes need 2 clusters. An empty file needs none; it gets start cluster 0,
        // no FAT chain and no data.
        unsigned needed = (unsigned)((file.data.size() + cluster_bytes - 1) / cluster_bytes);
        if (next_cluster - 2 + needed > clusters)
            return fail(error, "the files do not fit on the floppy");
        memcpy(entry, name, 11);
        entry[11] = 0x20;  // archive
        put16(entry + 24, FILE_DATE);
        put16(entry + 26, needed ? next_cluster : 0);
        put32(entry + 28, (uint32_t)file.data.size());
        entry += 32;
        // Each cluster points to the next and the last holds the end mark: 3 clusters from 5 on
        // give 5 -> 6, 6 -> 7, 7 -> 0xFFF.
        for (unsigned i = 0; i < needed; ++i)
            set_fat12(fat, next_cluster + i, i + 1 < needed ? next_cluster + i + 1 : 0xFFF);
        if (needed) {
            size_t at = (data_sector + (next_cluster - 2) * SECTORS_PER_CLUSTER) * SECTOR_SIZE;
            memcpy(out.data() + at, file.data.data(), file.data.size());
        }
        next_cluster += needed;
    }
    // Copied only now that every chain is in the first FAT, so the copies match it. *image is set
    // after this, so a failure above leaves the caller's image alone.
    for (unsigned copy = 1; copy < FAT_COUNT; ++copy)
        memcpy(fat + copy * SECTORS_PER_FAT * SECTOR_SIZE, fat, SECTORS_PER_FAT * SECTOR_SIZE);
    *image = out;
    return true;
}

bool read_image(const Bytes& image, Bytes* loader, std::vector<File>* files, std::string* error)
{
    if (image.size() != IMAGE_SIZE)
        return fail(error, "not a 1.44 MB floppy image (" + std::to_string(image.size()) + " bytes)");
    const uint8_t* bpb = image.data();
    // The layout is taken from the image itself and not from the constants above, so floppies with
    // another cluster size, FAT size or root size can be read too.
    unsigned sector_size = get16(bpb + 11), per_cluster = bpb[13], reserved = get16(bpb + 14);
    unsigned fats = bpb[16], root_entries = get16(bpb + 17), per_fat = get16(bpb + 22);
    // The zero tests keep the division by cluster_bytes below valid. A sector holds 16 root
    // entries, so another count would not end on a sector boundary.
    if (sector_size != SECTOR_SIZE || per_cluster == 0 || reserved == 0 || reserved > LOADER_MAX_SECTORS ||
        fats == 0 || per_fat == 0 || root_entries == 0 || root_entries % 16 != 0)
        return fail(error, "the image has no FAT12 layout this loader knows");
    size_t fat_offset = (size_t)reserved * SECTOR_SIZE;
    size_t root_offset = fat_offset + (size_t)fats * per_fat * SECTOR_SIZE;
    size_t data_offset = root_offset + (size_t)root_entries * 32;
    size_t cluster_bytes = (size_t)per_cluster * SECTOR_SIZE;
    if (data_offset >= image.size())
        return fail(error, "the image has no FAT12 layout this loader knows");
    unsigned clusters = (unsigned)((image.size() - data_offset) / cluster_bytes);
    // A FAT byte count times 2/3 is its number of 12-bit entries: 9 sectors give 3072. With this
    // check get_fat12 stays inside one FAT for any cluster that passes the range test below.
    if (clusters + 2 > per_fat * SECTOR_SIZE * 2 / 3)
        return fail(error, "the image's FAT is too small for its clusters");
    const uint8_t* fat = image.data() + fat_offset;

    // Takes the reserved sectors whole, so the loader comes back with its padding and with the
    // parameter block in it.
    loader->assign(image.begin(), image.begin() + fat_offset);
    files->clear();
    for (unsigned i = 0; i < root_entries; ++i) {
        const uint8_t* entry = image.data() + root_offset + i * 32;
        if (entry[0] == 0)
            break;
        // 0xE5 marks a deleted entry. The attribute bits are 0x08 for a volume label, which
        // long-name entries carry too, and 0x10 for a folder; files in folders are not read.
        if (entry[0] == 0xE5 || (entry[11] & 0x18))
            continue;
        File file;
        file.name = name_from_directory((const char*)entry);
        uint32_t size = get32(entry + 28);
        unsigned cluster = get16(entry + 26);
        // The size decides when to stop, not the chain's end mark. An end mark met too early is
        // above the last cluster number and fails the range test, as does a free entry's 0.
        while (file.data.size() < size) {
            if (cluster < 2 || cluster >= clusters + 2)
                return fail(error, file.name + " is damaged: its clusters end before its size");
            size_t at = data_offset + (cluster - 2) * cluster_bytes;
            // The last cluster is taken only in part: 700 bytes with 512-byte clusters are read as
            // 512 and 188.
            size_t take = size - file.data.size() < cluster_bytes ? size - file.data.size() : cluster_bytes;
            file.data.insert(file.data.end(), image.begin() + at, image.begin() + at + take);
            cluster = get_fat12(fat, cluster);
        }
        files->push_back(file);
    }
    return true;
}

}  // namespace boot
}  // namespace varno8
