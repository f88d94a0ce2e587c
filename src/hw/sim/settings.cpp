/*
 * Turns a comma-separated key=value text into a SimSettings, or into one message that says what is
 * wrong and what is allowed. parse_sim_settings starts from the defaults, has items_of cut the
 * text, checks each key against KEYS and against the keys already seen, and hands the pair to
 * apply_item. That picks an Item method, which converts the value and on failure leaves its reason
 * in a string for the parser to prefix. The rules between pause and passes wait until every item
 * has been applied.
 */
#include "settings.h"

#include <cstring>

namespace varno8::sim {

namespace {

// Every key, in the order the messages name them, and whether it may be
// given more than once.
struct Key {
    const char* name;
    bool repeats;
};
const Key KEYS[] = {
    {"pci", false}, {"card", false}, {"bar2", false}, {"bar3", false}, {"bar4", false}, {"bar5", false},
    {"irq", false}, {"plug", false}, {"dead", true}, {"missing", true}, {"uart-clock", false}, {"no-fifo", true},
    {"line", true}, {"lose", true}, {"corrupt", true}, {"burst", true}, {"clock", false}, {"passes", false},
    {"pause", true}, {"interrupt", true}, {"interrupt-line", false},
};
const char LINE_FORM[] = "give line=N:SIGNAL, a channel 1 to 8 and cts, dsr or dcd, such as line=1:cts";
const char NUMBERS[] = "decimal or 0x-hex";
const char BURST_FORM[] =
    "give burst=N:AT:LEN, a channel 1 to 8, the first of its characters lost (1 or more) and how many (1 or more), "
    "such as burst=3:100:20";
const char INTERRUPT_FORM[] = "give interrupt=dead, stuck, disabled or N:dead with a channel 1 to 8";

enum class Number { ok, not_a_number, too_big };

// Reads the whole text as an unsigned number up to max, with no sign, space or suffix accepted.
// *value is written only on ok.
Number parse_number(const std::string& text, uint64_t max, uint64_t* value)
{
    int base = 10;
    size_t start = 0;
    // The length test leaves a bare 0x in decimal, where the x makes it not a number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (text.size() == start)
        return Number::not_a_number;
    uint64_t result = 0;
    bool too_big = false;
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
            return Number::not_a_number;
        // Compares before multiplying, so no step can overflow even with max at UINT64_MAX. With
        // max 255, the text 256 arrives here as result 25 and digit 6: 25 exceeds (255 - 6) / 10 =
        // 24, so it is too big, while 255 passes with 25 against 25. The digit test comes first
        // because max - digit would wrap for a digit above max.
        if (too_big || (uint64_t)digit > max || result > (max - (uint64_t)digit) / (uint64_t)base)
            too_big = true;
        else
            result = result * (uint64_t)base + (uint64_t)digit;
    }
    // Reported only after the full scan, so 999x under a max of 255 is not a number rather than
    // too large.
    if (too_big)
        return Number::too_big;
    *value = result;
    return Number::ok;
}

// One item's value against its key; on a bad value *why says what is
// wrong and what is allowed.
class Item {
public:
    Item(const std::string& key, const std::string& value, std::string* why) : key_(key), value_(value), why_(why) {}

    bool choice(const char* first, const char* second, bool* is_first)
    {
        if (value_ == first || value_ == second) {
            *is_first = value_ == first;
            return true;
        }
        return fail(quoted() + " is neither; give " + key_ + "=" + first + " or " + key_ + "=" + second);
    }

    // A number min..max; `allowed` says it in words.
    bool number(uint64_t min, uint64_t max, const std::string& allowed, uint64_t* value)
    {
        uint64_t n = 0;
        switch (parse_number(value_, max, &n)) {
        case Number::not_a_number:
            return fail(quoted() + " is not a number; give " + allowed + ", " + NUMBERS);
        case Number::too_big:
            return fail(value_ + " is too large; give " + allowed + ", " + NUMBERS);
        case Number::ok:
            break;
        }
        // The upper limit was already applied while parsing; only the lower one is left.
        if (n < min)
            return fail(value_ + " is too small; give " + allowed + ", " + NUMBERS);
        *value = n;
        return true;
    }

    bool channel(bool channels[SIM_CHANNELS])
    {
        int index = 0;
        if (!channel_index(value_, "give a channel 1 to 8", &index))
            return false;
        channels[index] = true;
        return true;
    }

    // N:SIGNAL, a connector input that never becomes active.
    bool broken_input(BrokenInputs broken[SIM_CHANNELS])
    {
        size_t colon = value_.find(':');
        if (colon == std::string::npos)
            return fail(quoted() + " is not N:SIGNAL; " + LINE_FORM);
        int index = 0;
        if (!channel_index(value_.substr(0, colon), LINE_FORM, &index))
            return false;
        std::string signal = value_.substr(colon + 1);
        for (char& c : signal)
            if (c >= 'A' && c <= 'Z')
                c = (char)(c - 'A' + 'a');
        if (signal == "cts")
            broken[index].cts = true;
        else if (signal == "dsr")
            broken[index].dsr = true;
        else if (signal == "dcd")
            broken[index].dcd = true;
        else
            return fail("'" + value_.substr(colon + 1) + "' is no input a plug wires; " + LINE_FORM);
        return true;
    }

    // N:P, channel N's line losing or changing the fraction P of its
    // characters (the key says which).
    bool lossy_fraction(LossyLine lines[SIM_CHANNELS])
    {
        const std::string form = "give " + key_ + "=N:P, a channel 1 to 8 and a fraction 0 to 1 of its characters, "
                                 "such as " + key_ + "=3:0.05";
        size_t colon = value_.find(':');
        if (colon == std::string::npos)
            return fail(quoted() + " is not N:P; " + form);
        int index = 0;
        if (!channel_index(value_.substr(0, colon), form, &index))
            return false;
        std::string text = value_.substr(colon + 1);
        uint64_t units = 0;
        if (!fraction(text, &units))
            return fail("'" + text + "' is not a fraction; " + form);
        // Exactly 1 gives LINE_ALL and is allowed: every 32-bit draw in line_fate falls below it.
        if (units > LINE_ALL)
            return fail(text + " is more than 1; " + form);
        (key_ == "lose" ? lines[index].lose : lines[index].corrupt) = units;
        return true;
    }

    // N:AT:LEN, LEN characters of channel N's line lost from its AT-th.
    bool burst(LossyLine lines[SIM_CHANNELS])
    {
        size_t first = value_.find(':');
        size_t second = first == std::string::npos ? first : value_.find(':', first + 1);
        if (second == std::string::npos)
            return fail(quoted() + " is not N:AT:LEN; " + BURST_FORM);
        int index = 0;
        if (!channel_index(value_.substr(0, first), BURST_FORM, &index))
            return false;
        LineBurst burst = {};
        // For 3:100:20 the colons are at 1 and 5, giving 100 and 20. A third colon would stay in
        // the last part and fail there as not a number.
        const std::string parts[2] = {value_.substr(first + 1, second - first - 1), value_.substr(second + 1)};
        uint64_t* fields[2] = {&burst.at, &burst.length};
        for (int i = 0; i < 2; i++) {
            switch (parse_number(parts[i], UINT64_MAX, fields[i])) {
            case Number::not_a_number:
                return fail("'" + parts[i] + "' is not a number; " + BURST_FORM);
            case Number::too_big:
                return fail(parts[i] + " is too large; " + BURST_FORM);
            case Number::ok:
                break;
            }
            // Characters are counted from 1 and a burst of length 0 would lose nothing, so zero is
            // refused in both fields.
            if (*fields[i] == 0)
                return fail(std::string("0 is too small; ") + BURST_FORM);
        }
        // Bursts add up and may overlap, since line_fate loses a character that lies in any of
        // them.
        lines[index].bursts.push_back(burst);
        return true;
    }

    // The card's interrupt faults: dead, stuck, disabled, or N:dead.
    bool interrupt_fault(SimSettings* s)
    {
        // The whole-card faults are matched first, as plain words without a colon; each sets its
        // own flag, so several can be combined by repeating the key.
        if (value_ == "dead") {
            s->interrupt_dead = true;
            return true;
        }
        if (value_ == "stuck") {
            s->interrupt_stuck = true;
            return true;
        }
        if (value_ == "disabled") {
            s->interrupt_disabled = true;
            return true;
        }
        size_t colon = value_.find(':');
        if (colon == std::string::npos || value_.substr(colon + 1) != "dead")
            return fail(quoted() + " is no interrupt fault; " + INTERRUPT_FORM);
        int index = 0;
        if (!channel_index(value_.substr(0, colon), INTERRUPT_FORM, &index))
            return false;
        s->uart_interrupt_dead[index] = true;
        return true;
    }

    bool plug(Wiring* map)
    {
        std::string wrong;
        if (parse_plug(value_, map, &wrong))
            return true;
        return fail(wrong + "; give " + std::string(PLUG_FORMS));
    }

private:
    bool channel_index(const std::string& text, const std::string& allowed, int* index)
    {
        // The limit is the widest one so that 9 gets the message about a channel that does not
        // exist rather than one about a bad number.
        uint64_t n = 0;
        if (parse_number(text, UINT64_MAX, &n) != Number::ok)
            return fail("'" + text + "' is not a channel number; " + allowed);
        // Channels count from 1 in the setting and from 0 in the arrays, so 8 becomes index 7.
        if (n < 1 || n > SIM_CHANNELS)
            return fail("there is no channel " + text + "; " + allowed);
        *index = (int)n - 1;
        return true;
    }
    std::string quoted() const { return "'" + value_ + "'"; }
    // A decimal fraction such as 0.05, 1 or .5, in units of 2^-32 (rounded
    // down), up to 9 digits after the point.
    static bool fraction(const std::string& text, uint64_t* units)
    {
        size_t point = text.find('.');
        std::string whole = text.substr(0, point);
        std::string part = point == std::string::npos ? "" : text.substr(point + 1);
        // Refuses an empty text, other characters, a second point and a trailing one such as 1.,
        // but accepts .5 with its empty whole part. The nine-digit limits are what keep the
        // products below within 64 bits.
        if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
            part.find('.') != std::string::npos || (point != std::string::npos && part.empty()) ||
            whole.size() > 9 || part.size() > 9)
            return false;
        uint64_t whole_value = 0, part_value = 0, scale = 1;
        for (char c : whole)
            whole_value = whole_value * 10 + (uint64_t)(c - '0');
        // For 0.05 this ends with part_value 5 and scale 100, and 5 * 2^32 / 100 rounds down to
        // 214748364 units. Multiplying first matters, as 5 / 100 would be 0.
        for (char c : part) {
            part_value = part_value * 10 + (uint64_t)(c - '0');
            scale *= 10;
        }
        // Both products fit: below 10^9 times 2^32.
        *units = whole_value * LINE_ALL + part_value * LINE_ALL / scale;
        return true;
    }
    // Returns false so that callers can report and leave in one statement.
    bool fail(const std::string& why)
    {
        *why_ = why;
        return false;
    }

    std::string key_;
    std::string value_;
    std::string* why_;
};

// Expects a key that key_named has accepted, because the last branch takes whatever is left as
// pause. Returns false with *why set when the value is bad.
bool apply_item(const std::string& key, const std::string& value, SimSettings* s, std::string* why)
{
    Item item(key, value, why);
    uint64_t n = 0;
    if (key == "pci")
        return item.choice("on", "off", &s->pci_bios);
    if (key == "card")
        return item.choice("on", "off", &s->card_present);
    // Matches bar2 to bar5 exactly; the digit then picks the element, so bar4 fills bars[2].
    if (key.size() == 4 && key.compare(0, 3, "bar") == 0 && key[3] >= '2' && key[3] <= '5') {
        if (!item.number(0, 0xFFFFFFFFu, "a 32-bit register value 0 to 0xFFFFFFFF", &n))
            return false;
        s->bars[key[3] - '2'] = (uint32_t)n;
        return true;
    }
    if (key == "irq") {
        if (!item.number(0, 255, "an interrupt line 0 to 255", &n))
            return false;
        // This value goes into the card's interrupt line register. machine_irq_route also takes it
        // as the line to raise unless interrupt-line is given, and above 15 it reaches none.
        s->interrupt_line = (uint8_t)n;
        return true;
    }
    if (key == "plug")
        return item.plug(&s->plug);
    if (key == "interrupt")
        return item.interrupt_fault(s);
    if (key == "interrupt-line") {
        if (!item.number(0, 15, "an interrupt line 0 to 15", &n))
            return false;
        // Overrides irq for the line that is raised but not for the register: with irq=11 and
        // interrupt-line=5 the register reads 11 while IRQ 5 is asserted.
        s->interrupt_route = (int)n;
        return true;
    }
    if (key == "dead")
        return item.channel(s->dead);
    if (key == "missing")
        return item.channel(s->missing);
    if (key == "uart-clock") {
        if (!item.number(1000, 100000000, "a UART clock of 1000 to 100000000 Hz", &n))
            return false;
        s->uart_clock_hz = (uint32_t)n;
        return true;
    }
    if (key == "no-fifo")
        return item.channel(s->no_fifo);
    if (key == "line")
        return item.broken_input(s->broken);
    if (key == "clock") {
        bool real = true;
        if (!item.choice("real", "virtual", &real))
            return false;
        s->virtual_clock = !real;
        return true;
    }
    if (key == "passes") {
        if (!item.number(1, UINT64_MAX, "a number of passes, 1 or more", &n))
            return false;
        // 0 cannot be given, since the key script takes it as no Esc at all.
        s->passes = n;
        return true;
    }
    if (key == "lose" || key == "corrupt")
        return item.lossy_fraction(s->lossy);
    if (key == "burst")
        return item.burst(s->lossy);
    if (!item.number(1, UINT64_MAX, "a key check, 1 or more", &n))  // pause
        return false;
    // Kept in the order given; key_script_kbhit compares its count with each one, so no sorting is
    // needed.
    s->pauses.push_back(n);
    return true;
}

const Key* key_named(const std::string& name)
{
    for (const Key& key : KEYS)
        if (name == key.name)
            return &key;
    return nullptr;
}

// The keys' names (only the repeatable ones when told), joined by ", ",
// the last by `last`.
std::string key_names(bool repeatable_only, const char* last)
{
    std::vector<const char*> names;
    for (const Key& key : KEYS)
        if (key.repeats || !repeatable_only)
            names.push_back(key.name);
    std::string text;
    for (size_t i = 0; i < names.size(); i++)
        text += std::string(i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    return text;
}

// The items of the setting: split at commas, except that the items after
// a plug map that hold no '=' are more of the map.
std::vector<std::string> items_of(const char* text)
{
    std::vector<std::string> items;
    const char* start = text;
    for (;;) {
        const char* comma = std::strchr(start, ',');
        std::string item = comma ? std::string(start, comma) : std::string(start);
        // A plug map may contain commas itself. plug=1:x,2:y,card=off becomes plug=1:x,2:y and
        // card=off, while plug=x,y stays two items because the first has no colon. An empty item
        // never joins, so a doubled comma is still reported.
        bool continues_map = !items.empty() && items.back().compare(0, 5, "plug=") == 0 &&
                             items.back().find(':') != std::string::npos && !item.empty() &&
                             item.find('=') == std::string::npos;
        if (continues_map)
            items.back() += "," + item;
        else
            items.push_back(item);
        if (!comma)
            return items;
        // After a comma at the end, start is at the terminator, so one more, empty item follows
        // and the parser refuses it.
        start = comma + 1;
    }
}

}  // namespace

// On false *error is set and *settings may hold the items applied before the bad one, so it must
// not be used. A null or empty text is valid and gives the defaults.
bool parse_sim_settings(const char* text, SimSettings* settings, std::string* error)
{
    *settings = SimSettings();
    if (text == nullptr || *text == '\0')
        return true;

    const std::string prefix = "VARNO8_SIM: ";
    std::vector<std::string> seen;
    for (const std::string& item : items_of(text)) {
        if (item.empty()) {
            *error = prefix + "an empty item (two commas, or a comma at an end); give key=value items separated "
                              "by single commas";
            return false;
        }
        // Splits at the first equals sign; further ones stay in the value for its own check.
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            *error = prefix + "'" + item + "' is not key=value; the keys are " + key_names(false, ", ");
            return false;
        }
        std::string key = item.substr(0, equals);
        std::string value = item.substr(equals + 1);
        const Key* known = key_named(key);
        if (!known) {
            *error = prefix + "unknown key '" + key + "' in '" + item + "'; the keys are " + key_names(false, ", ");
            return false;
        }
        if (!known->repeats) {
            for (const std::string& earlier : seen)
                if (earlier == key) {
                    *error = prefix + "'" + key + "' is given twice; only " + key_names(true, " and ") +
                             " may repeat";
                    return false;
                }
            seen.push_back(key);
        }
        // Records the key with its channel text, such as lose=3, so lose=3:0.1 can stand beside
        // lose=4:0.1 or corrupt=3:0.1. A value without a colon is taken whole here and refused by
        // apply_item.
        if (key == "lose" || key == "corrupt") {
            // Once for each channel.
            std::string once = key + "=" + value.substr(0, value.find(':'));
            for (const std::string& earlier : seen)
                if (earlier == once) {
                    *error = prefix + "'" + item + "': channel " + value.substr(0, value.find(':')) + "'s " + key +
                             " is given twice; give it once for each channel";
                    return false;
                }
            seen.push_back(once);
        }
        std::string why;
        if (!apply_item(key, value, settings, &why)) {
            *error = prefix + "'" + item + "': " + why;
            return false;
        }
    }

    // A scripted keyboard ignores the console, so without passes nothing
    // would ever end the run.
    if (!settings->pauses.empty() && settings->passes == 0) {
        *error = prefix + "pause=" + std::to_string(settings->pauses[0]) + " needs passes=N to end the run";
        return false;
    }
    // Compares parsed numbers, so 10 and 0xA count as the same check. Two equal ones would make
    // key_script_kbhit queue two pause pairs at once.
    for (size_t i = 0; i < settings->pauses.size(); i++)
        for (size_t j = 0; j < i; j++)
            if (settings->pauses[i] == settings->pauses[j]) {
                *error = prefix + "pause=" + std::to_string(settings->pauses[i]) +
                         " is given twice; each pause needs its own key check";
                return false;
            }
    // Runs after the loop because passes may follow pause in the text. At a shared check
    // key_script_kbhit would queue the pause pair ahead of the Esc.
    for (uint64_t pause : settings->pauses)
        if (pause == settings->passes) {
            *error = prefix + "pause=" + std::to_string(pause) + " falls on the Esc of passes=" +
                     std::to_string(settings->passes) + "; give a key check other than " +
                     std::to_string(settings->passes);
            return false;
        }
    return true;
}

}  // namespace varno8::sim
