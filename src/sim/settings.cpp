/*
 * Turns a comma-separated list of key=value items into a SimSettings. parse_sim_settings resets
 * the result to its defaults, then cuts the text into items from left to right; for each it checks
 * the key, refuses a second use where none is allowed, and hands the value to apply_item, which
 * stores it. Rules that span several items, those on passes and pause, wait until the whole list
 * is read, so item order does not matter to them. The first problem ends the work with a message,
 * and the settings then keep whatever was stored before it.
 */
#include "settings.h"

#include <cstring>

namespace varno8::sim {

namespace {

// Takes digits only, decimal or hexadecimal after 0x: a sign, a space or a suffix is refused.
// *value is written only on success.
bool parse_number(const std::string& text, uint64_t max, uint64_t* value)
{
    if (text.empty())
        return false;
    int base = 10;
    size_t start = 0;
    // A bare "0x" is too short for this branch, so it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    uint64_t result = 0;
    for (size_t i = start; i < text.size(); i++) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Tests before multiplying, so result can not wrap. With max 255, "256" reaches its 6 with
        // result 25, and (255 - 6) / 10 is 24, so it is refused; "255" compares 25 with 25 and
        // passes. The first half keeps max - digit from going below zero.
        if ((uint64_t)digit > max || result > (max - (uint64_t)digit) / (uint64_t)base)
            return false;
        result = result * (uint64_t)base + (uint64_t)digit;
    }
    *value = result;
    return true;
}

bool parse_switch(const std::string& text, bool* value)
{
    if (text == "on")
        *value = true;
    else if (text == "off")
        *value = false;
    else
        return false;
    return true;
}

bool parse_channel(const std::string& text, bool channels[SIM_CHANNELS])
{
    uint64_t n;
    // Channels count from 1 in the text and from 0 in the array: "1" sets channels[0]. n is looked
    // at only once parse_number has set it.
    if (!parse_number(text, SIM_CHANNELS, &n) || n < 1)
        return false;
    channels[n - 1] = true;
    return true;
}

bool apply_item(const std::string& key, const std::string& value, SimSettings* s)
{
    uint64_t n;
    if (key == "pci")
        return parse_switch(value, &s->pci_bios);
    if (key == "card")
        return parse_switch(value, &s->card_present);
    // bar2 to bar5 land in bars[0] to bars[3]. The length test comes first, so key[3] exists and
    // "bar25" is not taken.
    if (key.size() == 4 && key.compare(0, 3, "bar") == 0 && key[3] >= '2' && key[3] <= '5') {
        if (!parse_number(value, 0xFFFFFFFFu, &n))
            return false;
        s->bars[key[3] - '2'] = (uint32_t)n;
        return true;
    }
    if (key == "irq") {
        if (!parse_number(value, 255, &n))
            return false;
        s->interrupt_line = (uint8_t)n;
        return true;
    }
    if (key == "plug") {
        if (value == "loopback")
            s->plug = Plug::loopback;
        else if (value == "pairs")
            s->plug = Plug::pairs;
        else if (value == "open")
            s->plug = Plug::open;
        else
            return false;
        return true;
    }
    if (key == "dead")
        return parse_channel(value, s->dead);
    if (key == "missing")
        return parse_channel(value, s->missing);
    if (key == "clock") {
        if (value == "real")
            s->virtual_clock = false;
        else if (value == "virtual")
            s->virtual_clock = true;
        else
            return false;
        return true;
    }
    if (key == "passes") {
        // Refusing 0 keeps a given passes apart from the 0 that parse_sim_settings takes as no
        // passes at all.
        if (!parse_number(value, UINT64_MAX, &n) || n < 1)
            return false;
        s->passes = n;
        return true;
    }
    if (key == "pause") {
        if (!parse_number(value, UINT64_MAX, &n) || n < 1)
            return false;
        s->pauses.push_back(n);
        return true;
    }
    return false;
}

// apply_item returns false both for a strange key and for a bad value; this check, made before it,
// lets the message tell them apart. A key added to apply_item must be listed here too, or it is
// refused before it gets there.
bool is_known_key(const std::string& key)
{
    static const char* const keys[] = {"pci",  "card", "bar2",    "bar3",  "bar4",   "bar5", "irq",
                                       "plug", "dead", "missing", "clock", "passes", "pause"};
    for (const char* known : keys)
        if (key == known)
            return true;
    return false;
}

bool is_repeatable(const std::string& key)
{
    // dead and missing mark one more channel each time and pause adds to a list, while a second
    // use of another key would silently replace the first.
    return key == "dead" || key == "missing" || key == "pause";
}

}  // namespace

bool parse_sim_settings(const char* text, SimSettings* settings, std::string* error)
{
    *settings = SimSettings();
    if (text == nullptr || *text == '\0')
        return true;

    std::vector<std::string> seen;
    const char* item_start = text;
    for (;;) {
        const char* item_end = std::strchr(item_start, ',');
        std::string item = item_end ? std::string(item_start, item_end) : std::string(item_start);
        // Only the first '=' splits the item, so a value may hold more of them. An empty item, as
        // after a trailing comma, has none and is refused.
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            *error = "VARNO8_SIM: '" + item + "' is not key=value";
            return false;
        }
        std::string key = item.substr(0, equals);
        std::string value = item.substr(equals + 1);
        if (!is_known_key(key)) {
            *error = "VARNO8_SIM: unknown key in '" + item + "'";
            return false;
        }
        if (!is_repeatable(key)) {
            for (const std::string& earlier : seen)
                if (earlier == key) {
                    *error = "VARNO8_SIM: '" + key + "' is given twice";
                    return false;
                }
            seen.push_back(key);
        }
        if (!apply_item(key, value, settings)) {
            *error = "VARNO8_SIM: bad value in '" + item + "'";
            return false;
        }
        if (!item_end)
            break;
        item_start = item_end + 1;
    }

    // A scripted keyboard ignores the console, so without passes nothing
    // would ever end the run.
    if (!settings->pauses.empty() && settings->passes == 0) {
        *error = "VARNO8_SIM: pause=" + std::to_string(settings->pauses[0]) + " needs passes=N to end the run";
        return false;
    }
    // Compares the parsed numbers and not the text, so pause=16 and pause=0x10 count as the same.
    for (size_t i = 0; i < settings->pauses.size(); i++)
        for (size_t j = 0; j < i; j++)
            if (settings->pauses[i] == settings->pauses[j]) {
                *error = "VARNO8_SIM: pause=" + std::to_string(settings->pauses[i]) + " is given twice";
                return false;
            }
    for (uint64_t pause : settings->pauses)
        if (pause == settings->passes) {
            *error = "VARNO8_SIM: pause=" + std::to_string(pause) + " falls on the Esc of passes=" +
                     std::to_string(settings->passes);
            return false;
        }
    return true;
}

}  // namespace varno8::sim
