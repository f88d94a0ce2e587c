/*
 * Turns the core's numeric findings into the sentences the reports print. diagnose() walks the
 * failure bits, faults and notes in the core result and hands each fault or note to a helper that
 * picks the wording by its code. The helpers judge nothing themselves: they read counts, channels
 * and kinds already settled, so the verdict, the better fit and the counts must be in the result
 * beforehand. Text is appended to the failures, the notes and each channel's faults, and the order
 * of the appends is the order a reader sees.
 */
#include "diagnosis.h"

#include <algorithm>
#include <cstdio>

#include "../lib/exerciser_lines.h"

namespace varno8::check {

namespace {

// Channels count from 0 in the code and from 1 in all text, so index 0 reads "channel 1".
std::string channel_text(int channel)
{
    return "channel " + std::to_string(channel + 1);
}

// Why a letter may not have arrived, as far as the times can tell.
std::string lost_because(Times times)
{
    // With live times a transmitter that never got ready shows as a silence and is reported as
    // time-outs, so it can be left out of the suspects here.
    if (times == Times::live)
        return "the plug, the cable or the far receiver";
    return "the transmitter, the plug, the cable or the far receiver: no times to tell which";
}

// Said once, when letters went missing and the times cannot say why.
std::string no_times_note(Times times)
{
    if (times == Times::none)
        return "read from a file, the lines have no times: a transmitter that never got ready looks like a letter "
               "lost on the way; pipe the exerciser into varno8-check to tell them apart";
    return "the lines came faster than an exerciser prints them (from a file or a virtual clock), so their times "
           "show no waits: a transmitter that never got ready looks like a letter lost on the way";
}

// The most common byte values, most common first: "0xFF (10), 0x51 'Q' (2)".
std::string commonest(const uint64_t bytes[256])
{
    const size_t SHOWN = 4;
    std::vector<int> values;
    // Values that never occurred are skipped, and the rest are gathered in ascending order, which
    // the stable sort below keeps among equal counts: 0x41 twice, 0x0D twice and 0xFF ten times
    // come out as 0xFF, 0x0D, 0x41.
    for (int b = 0; b < 256; b++)
        if (bytes[b])
            values.push_back(b);
    std::stable_sort(values.begin(), values.end(), [&](int a, int b) { return bytes[a] > bytes[b]; });
    std::string out;
    for (size_t i = 0; i < values.size() && i < SHOWN; i++)
        out += (i ? ", " : "") + byte_name((uint8_t)values[i]) + " (" + std::to_string(bytes[values[i]]) + ")";
    // Six distinct values give four with their counts, then "and 2 other values".
    if (values.size() > SHOWN)
        out += " and " + how_many(values.size() - SHOWN, "other value", "other values");
    return out;
}

// Shared by two faults so both name the same cause: a port read that no device answers commonly
// gives all ones.
const char FF_CAUSE[] = "no UART answering at those ports (a wrong I/O base, I/O decoding off, a missing UART)";

// What the unexpected bytes at a receiver point to, as the core decided.
std::string unexpected_summary(const CheckResult& r, const checkcore::Fault& f, int receiver)
{
    const ChannelResult& c = r.channels[receiver];
    // The meaning of f.c and f.of depends on this kind; they are read only for UNEXPECTED_SENDER,
    // as the sender's index and how many of the bytes fit it.
    switch ((checkcore::UnexpectedKind)f.b) {
    case checkcore::UNEXPECTED_ALL_FF:
        return std::string(", all 0xFF: ") + FF_CAUSE;
    case checkcore::UNEXPECTED_ALL_ZERO:
        return ", all 0x00: what a break on the line gives";
    case checkcore::UNEXPECTED_SENDER: {
        int sender = (int)f.c;
        // The number is given only when the sender explains part of the bytes: 9 of 12 reads ", 9
        // of them letters sent by channel 3", while 12 of 12 drops the count.
        std::string out = f.of == c.unexpected ? ", " : ", " + std::to_string(f.of) + " of them ";
        out += sender == receiver ? "its own letters (looped back)" : "letters sent by " + channel_text(sender);
        // With an automatic plug the user claimed no wiring, so there is nothing to contradict.
        if (!r.judged.automatic())
            out += ": wired differently than --plug says";
        return out;
    }
    case checkcore::UNEXPECTED_VALUES:
        break;
    }
    return ": " + commonest(c.unexpected_bytes);
}

// f.a is the count in each case, but f.b changes with the code: the receiver for FAULT_LOST, the
// nearest fitting channel or NOWHERE for FAULT_LOST_ANYWHERE, and the kind of bytes for
// FAULT_UNEXPECTED. f.channel is the sender for lost letters and the receiver for unexpected
// bytes.
std::string fault_text(const CheckResult& r, const checkcore::Fault& f)
{
    const ChannelResult& c = r.channels[f.channel];
    switch (f.code) {
    case checkcore::FAULT_NO_UART:
        return how_many(f.a, "unexpected byte", "unexpected bytes") + " received, all 0xFF: " + FF_CAUSE;
    case checkcore::FAULT_TIMEOUTS:
        return "transmitter never ready (" + how_many(f.a, "time-out", "time-outs") + ")";
    case checkcore::FAULT_LOST:
        return how_many(f.a, "character", "characters") + " sent but never arrived at " + channel_text((int)f.b) +
               " (" + lost_because(r.times) + ")";
    case checkcore::FAULT_LOST_ANYWHERE: {
        std::string text = how_many(f.a, "character", "characters") + " never arrived at any channel";
        if ((int)f.b != checkcore::NOWHERE)
            text += "; " + std::to_string(f.c) + " of its " + std::to_string(c.sent) + " fit " +
                    channel_text((int)f.b) + ", whose bytes another sender's letters fit better";
        return text + " (" + lost_because(r.times) + ")";
    }
    case checkcore::FAULT_UNEXPECTED:
        break;
    }
    return how_many(f.a, "unexpected byte", "unexpected bytes") + " received" + unexpected_summary(r, f, f.channel);
}

std::string too_deep_text(const checkcore::Note& n)
{
    // Raising the limit is advised only while there is room: a run at the default 10000 is told to
    // use the maximum, one already at the maximum to send fewer letters at once.
    std::string then = n.a < (checkcore::u32)MAX_IN_FLIGHT
                           ? "give --in-flight " + std::to_string(MAX_IN_FLIGHT) + " to follow deeper"
                           : "check a run with fewer letters on their way";
    return "too deep to judge: " + channel_text(n.channel) + "'s letters came back more than " +
           std::to_string(n.a) + " on their way at once, deeper than this check follows; " + then;
}

std::string note_text(const CheckResult& r, const checkcore::Note& n)
{
    switch (n.code) {
    case checkcore::NOTE_LEFTOVERS:
        return channel_text(n.channel) + ": " + how_many(n.a, "byte", "bytes") +
               " before the first letter of this run arrived, left over from an earlier run: no fault";
    case checkcore::NOTE_DEEP:
        return "up to " + std::to_string(n.a) + " letters on their way at once (" + channel_text(n.channel) +
               "): more than a 16550 line holds; an emulated UART or a driver's buffer?";
    case checkcore::NOTE_LATE_STALLS:
        return channel_text(n.channel) + ": its last " + how_many(n.a, "letter", "letters") +
               " came before a silence like the exerciser's transmit time-out and had not arrived "
               "when the log ended: too late to tell";
    case checkcore::NOTE_STALLS_UNWIRED:
        return channel_text(n.channel) + ": " + how_many(n.a, "Tx line was", "Tx lines were") +
               " followed by a silence like the exerciser's transmit time-out; with nothing wired to "
               "it, that cannot be told from a pause";
    case checkcore::NOTE_NO_TIMES:
        return no_times_note(r.times);
    case checkcore::NOTE_TOO_DEEP:
        return too_deep_text(n);
    case checkcore::NOTE_CUT_SHORT:
        break;
    }
    return "the last line has no line end (the log was cut short there): left out";
}

}  // namespace

std::string how_many(uint64_t n, const std::string& one, const std::string& more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string byte_name(uint8_t byte)
{
    char text[16];
    // The quote itself is left out, since it would print as three quotes in a row; 0x27 appears as
    // the number alone.
    if (byte >= 0x20 && byte < 0x7F && byte != '\'')
        snprintf(text, sizeof text, "0x%02X '%c'", byte, byte);
    else
        snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

void diagnose(CheckResult* result)
{
    // The lists are appended to and not cleared, so a second call on the same result would repeat
    // each line.
    CheckResult& r = *result;
    const checkcore::RunResult& k = r.core;
    // The failures are bits, tested one by one, so several of these lines can appear together.
    if (k.failures & checkcore::RUN_NO_CARD)
        r.failures.push_back("no card: the exerciser printed \"" + std::string(NO_CARD_TEXT) + "\" at line " +
                             std::to_string(r.no_card_line));
    if (k.failures & checkcore::RUN_NO_LINES)
        r.failures.push_back("no exerciser lines in the input");
    if (k.failures & checkcore::RUN_NOTHING_SENT)
        r.failures.push_back("nothing was sent: the log ends before its first Tx line");
    if (k.failures & checkcore::RUN_ALL_FF)
        r.failures.push_back("every channel read only 0xFF: no UART answering at the card's ports (a wrong I/O "
                             "base, or I/O decoding off)");
    // A wiring that fits better explains the channel lines below it.
    if (!r.better_fit.empty())
        r.failures.push_back(r.better_fit + ": check the cables, or give --plug " + plug_text(r.found));
    // Faults go to their channels first and are listed from there, so the failures run in channel
    // order even if the core found channel 3's before channel 1's. The channel's own copy carries
    // no channel name.
    for (int i = 0; i < k.fault_count; i++) {
        const checkcore::Fault& f = k.faults[i];
        std::string text = fault_text(r, f);
        r.channels[f.channel].faults.push_back(text);
    }
    for (int ch = 0; ch < CHANNELS; ch++)
        for (const std::string& fault : r.channels[ch].faults)
            r.failures.push_back(channel_text(ch) + ": " + fault);
    for (int i = 0; i < k.note_count; i++) {
        const checkcore::Note& n = k.notes[i];
        // The missing times qualify the other notes, so this one goes to the front. A too-deep
        // note is dropped when the run is too short, because too_short_text() gives the same
        // sentence as a failure.
        if (n.code == checkcore::NOTE_NO_TIMES)
            r.notes.insert(r.notes.begin(), note_text(r, n));
        else if (n.code == checkcore::NOTE_TOO_DEEP && r.verdict == Verdict::too_short)
            continue;  // it is the verdict's line
        else
            r.notes.push_back(note_text(r, n));
    }
    if (r.count_errors)
        r.failures.push_back(how_many(r.count_errors, "dropped, duplicated or reordered line",
                                      "dropped, duplicated or reordered lines") +
                             ", the first at line " + std::to_string(r.first_count_error_line) + " (" +
                             r.first_count_error + ")");
    if (r.verdict == Verdict::too_short)
        r.failures.push_back(too_short_text(r));
}

std::string too_short_text(const CheckResult& r)
{
    const checkcore::RunResult& k = r.core;
    // Depth takes precedence over the letter count: where letters outran the window, the advice to
    // run longer would not help.
    for (int i = 0; i < k.note_count; i++)
        if (k.notes[i].code == checkcore::NOTE_TOO_DEEP)
            return too_deep_text(k.notes[i]);
    return "too short to judge: a run needs " + std::to_string(k.letters_needed) +
           " letters back on every channel whose letters go somewhere, and " + channel_text(k.shortest) + " had " +
           std::to_string(k.shortest_back) + "; let the exerciser run longer";
}

}  // namespace varno8::check
