/*
 * Wraps the freestanding wiring parser and writer for std::string callers, turning the fault code
 * and text offsets a failed parse leaves behind into an English phrase.
 */
#include "plug_map.h"

namespace varno8 {

const char PLUG_FORMS[] = "loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1";

namespace {

std::string number_text(int channel)
{
    return std::to_string(channel + 1);
}

// What the freestanding parser found wrong, in words.
std::string fault_text(const std::string& text, const WiringWhy& why)
{
    // Cut before the switch, so every fault needs a valid offset. For "1:2," the empty item starts
    // at 4, the text's size, which substr still accepts.
    const std::string item = "'" + text.substr(why.item, why.item_length) + "'";
    switch (why.fault) {
    case WIRING_EMPTY:
        return "it is empty";
    case WIRING_NO_NAME:
        return "'" + text + "' is no plug name";
    case WIRING_EMPTY_ITEM:
        return "an empty item (two commas, or a comma at an end)";
    case WIRING_NOT_S_R:
        return item + " is not S:R";
    case WIRING_NOT_A_CHANNEL:
        return item + ": channel " + text.substr(why.number, why.number_length) + " is not 1 to 8";
    case WIRING_SENDER_TWICE:
        return "channel " + number_text(why.sender) + " is given twice as a sender";
    case WIRING_RECEIVER_SHARED:
        // For "1:3,2:3" this gives "channel 3 would receive from both 1 and 2".
        return "channel " + number_text(why.receiver) + " would receive from both " +
               number_text(why.earlier_sender) + " and " + number_text(why.sender);
    }
    return "it is no wiring";
}

}  // namespace

bool parse_plug(const std::string& text, Wiring* wiring, std::string* why)
{
    // Left unset: the parser fills it only on failure, the one path that reads it.
    WiringWhy fault;
    if (!parse_wiring_text(text.data(), (uint32)text.size(), wiring, &fault)) {
        *why = fault_text(text, fault);
        return false;
    }
    return true;
}

std::string plug_text(const Wiring& wiring)
{
    char text[WIRING_TEXT_SIZE];
    wiring_text(wiring, text);
    return text;
}

}  // namespace varno8
