/*
 * Turns a sysfs resource file into the list of port ranges the card owns, and answers whether a
 * port is in it. Reading and parsing are separate steps, so the parser works on any text; the list
 * then serves both the lookup and the wording of messages.
 */
#include "io_regions.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace varno8::linuxpc {

namespace {

const uint64_t PORT_SPACE_LAST = 0xFFFF;

// Takes hex with or without 0x and refuses trailing characters and overflow. The minus sign needs
// its own test because strtoull accepts it and wraps the value round.
bool parse_number(const std::string& word, uint64_t* value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(word.c_str(), &end, 16);
    if (errno != 0 || *end != '\0' || word[0] == '-')
        return false;
    *value = parsed;
    return true;
}

}  // namespace

bool parse_io_regions(const std::string& text, std::vector<IoRegion>* regions)
{
    regions->clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string start_word, end_word, flags_word, extra;
        if (!(words >> start_word))
            continue;  // a blank line
        uint64_t start, end, flags;
        if (!(words >> end_word >> flags_word) || (words >> extra) || !parse_number(start_word, &start) ||
            !parse_number(end_word, &end) || !parse_number(flags_word, &flags))
            return false;
        // An unused resource is a line of zeros, left out by its flags and its end. "0xd000 0xd03f
        // 0x40101" has the I/O bit 0x100 set and is kept as D000-D03F.
        if (!(flags & IORESOURCE_IO) || (flags & (IORESOURCE_DISABLED | IORESOURCE_UNSET)) || end == 0 || start > end || end > PORT_SPACE_LAST)
            continue;
        regions->push_back({(uint32_t)start, (uint32_t)end});
    }
    return true;
}

bool read_io_regions(const std::string& path, std::vector<IoRegion>* regions, std::string* error)
{
    regions->clear();
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!parse_io_regions(text.str(), regions)) {
        *error = path + " is not a resource list";
        return false;
    }
    return true;
}

bool io_regions_contain(const std::vector<IoRegion>& regions, uint16_t port)
{
    // Both ends count, and an empty list contains no port.
    for (const IoRegion& r : regions)
        if (port >= r.first && port <= r.last)
            return true;
    return false;
}

std::string describe_io_regions(const std::vector<IoRegion>& regions)
{
    std::string text;
    for (const IoRegion& r : regions) {
        // Room for the separator and two numbers of up to eight digits, 20 bytes with the
        // terminator.
        char part[24];
        std::snprintf(part, sizeof part, "%s%04" PRIX32 "-%04" PRIX32, text.empty() ? "" : ", ", r.first, r.last);
        text += part;
    }
    return text;
}

}  // namespace varno8::linuxpc
