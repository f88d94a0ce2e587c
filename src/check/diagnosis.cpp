#include "diagnosis.h"

#include <algorithm>
#include <cstdio>

namespace varno8::check {

namespace {

const char NO_CARD_TEXT[] = "can not find VARNO 8 port card.";

std::string channel_text(int channel)
{
    return "channel " + std::to_string(channel + 1);
}

// Why a letter may not have arrived, as far as the times can tell.
std::string lost_because(Times times)
{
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

uint64_t letters_among(const uint64_t bytes[256])
{
    uint64_t n = 0;
    for (int b = 'A'; b <= 'T'; b++)
        n += bytes[b];
    return n;
}

// The most common byte values, most common first: "0xFF (10), 0x51 'Q' (2)".
std::string commonest(const uint64_t bytes[256])
{
    const size_t SHOWN = 4;
    std::vector<int> values;
    for (int b = 0; b < 256; b++)
        if (bytes[b])
            values.push_back(b);
    std::stable_sort(values.begin(), values.end(), [&](int a, int b) { return bytes[a] > bytes[b]; });
    std::string out;
    for (size_t i = 0; i < values.size() && i < SHOWN; i++)
        out += (i ? ", " : "") + byte_name((uint8_t)values[i]) + " (" + std::to_string(bytes[values[i]]) + ")";
    if (values.size() > SHOWN)
        out += " and " + how_many(values.size() - SHOWN, "other value", "other values");
    return out;
}

// A received byte fits one of the other seven senders' last four letters
// by chance about three times in four (20 letters), so a receiver's
// unexpected bytes are called another sender's letters only on evidence:
// at least STRAY_MIN of them fit that sender, they are most of them, and at
// least half the letters it sent meanwhile fit here. On 2000-pass runs of
// the simulated card (bench/check_miswiring.py, figures in docs/check.md)
// a miswired receiver has 185 or more unexpected bytes, all of them its
// true sender's letters, which fit there at 98.7 % or more; clean runs
// with up to 20 corrupted letters or 5 dropped Tx lines have at most 9 at
// any one receiver, and with auto a sender's letters fit a receiver it is
// not wired to at most 20.4 %.
const uint64_t STRAY_MIN = 10;

// With a given wiring, receiver's unexpected bytes that fit sender's
// letters; with auto only the fit of the whole run is kept, of which at
// most the unexpected bytes can be.
uint64_t stray_fits(const CheckResult& r, int sender, int receiver)
{
    if (!r.judged.automatic)
        return r.stray_fit[sender][receiver];
    return std::min(r.fit[sender][receiver], r.channels[receiver].unexpected);
}

// What the unexpected bytes at a receiver point to.
std::string unexpected_summary(const CheckResult& r, int receiver)
{
    const ChannelResult& c = r.channels[receiver];
    const uint64_t* bytes = c.unexpected_bytes;
    if (bytes[0xFF] == c.unexpected)
        return ", all 0xFF: no UART answering at those ports (a wrong I/O base, I/O decoding off, a missing UART)";
    if (bytes[0x00] == c.unexpected)
        return ", all 0x00: what a break on the line gives";
    if (letters_among(bytes) == c.unexpected) {
        // Another sender's letters, when the evidence says so.
        int judged = r.judged.source[receiver];
        int best = NOWHERE;
        uint64_t fits = 0;
        for (int s = 0; s < CHANNELS; s++) {
            if (s != judged && stray_fits(r, s, receiver) > fits) {
                best = s;
                fits = stray_fits(r, s, receiver);
            }
        }
        if (best != NOWHERE && fits >= STRAY_MIN && 2 * fits >= c.unexpected &&
            2 * r.fit[best][receiver] >= r.fit_sent[best][receiver]) {
            std::string out = fits == c.unexpected ? ", letters sent by " : ", " + std::to_string(fits) +
                                                                                 " of them letters sent by ";
            out += channel_text(best);
            if (!r.judged.automatic)
                out += ": wired differently than --plug says";
            return out;
        }
    }
    return ": " + commonest(bytes);
}

void sender_faults(CheckResult* r, int s)
{
    ChannelResult& c = r->channels[s];
    int dest = r->judged.dest[s];
    if (c.timeouts)
        c.faults.push_back("transmitter never ready (" + how_many(c.timeouts, "time-out", "time-outs") + ")");
    uint64_t lost = c.missing - c.timeouts;
    if (dest != NOWHERE && lost)
        c.faults.push_back(how_many(lost, "character", "characters") + " sent but never arrived at " +
                           channel_text(dest) + " (" + lost_because(r->times) + ")");
    if (dest == NOWHERE && lost) {
        // Only with auto: nothing else makes a sender's letters missing
        // without a receiver to miss them at.
        std::string text = how_many(lost, "character", "characters") + " never arrived at any channel";
        int best = 0;
        for (int rx = 1; rx < CHANNELS; rx++)
            if (r->fit[s][rx] > r->fit[s][best])
                best = rx;
        if (r->fit[s][best])
            text += "; " + std::to_string(r->fit[s][best]) + " of its " + std::to_string(c.sent) + " fit " +
                    channel_text(best) + ", too few to call it wired there";
        text += " (" + lost_because(r->times) + ")";
        c.faults.push_back(text);
    }
    if (c.late_stalls && !c.timeouts)
        r->notes.push_back(channel_text(s) + ": its last " +
                           how_many(c.late_stalls, "letter", "letters") +
                           " came before a silence like the exerciser's transmit time-out and had not arrived "
                           "when the log ended: too late to tell");
    if (dest == NOWHERE && !r->judged.automatic && c.stalls)
        r->notes.push_back(channel_text(s) + ": " + how_many(c.stalls, "Tx line was", "Tx lines were") +
                           " followed by a silence like the exerciser's transmit time-out; with nothing wired to "
                           "it, that cannot be told from a pause");
}

void receiver_faults(CheckResult* r, int receiver)
{
    ChannelResult& c = r->channels[receiver];
    if (c.unexpected)
        c.faults.push_back(how_many(c.unexpected, "unexpected byte", "unexpected bytes") + " received" +
                           unexpected_summary(*r, receiver));
}

}  // namespace

std::string how_many(uint64_t n, const std::string& one, const std::string& more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string byte_name(uint8_t byte)
{
    char text[16];
    if (byte >= 0x20 && byte < 0x7F && byte != '\'')
        snprintf(text, sizeof text, "0x%02X '%c'", byte, byte);
    else
        snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

void diagnose(CheckResult* result)
{
    CheckResult& r = *result;
    if (r.no_card_line)
        r.failures.push_back("no card: the exerciser printed \"" + std::string(NO_CARD_TEXT) + "\" at line " +
                             std::to_string(r.no_card_line));
    else if (!r.report_seen && r.tx_lines == 0 && r.rx_lines == 0)
        r.failures.push_back("no exerciser lines in the input");
    uint64_t sent = 0;
    for (const ChannelResult& c : r.channels)
        sent += c.sent;
    if (r.report_seen && sent == 0 && !r.no_card_line)
        r.failures.push_back("nothing was sent: the log ends before its first Tx line");

    for (int ch = 0; ch < CHANNELS; ch++) {
        sender_faults(&r, ch);
        receiver_faults(&r, ch);
        for (const std::string& fault : r.channels[ch].faults)
            r.failures.push_back(channel_text(ch) + ": " + fault);
    }
    bool lost = false;
    for (const ChannelResult& c : r.channels)
        lost = lost || c.missing > c.timeouts;
    if (lost && r.times != Times::live)
        r.notes.insert(r.notes.begin(), no_times_note(r.times));
    if (!r.better_fit.empty())
        r.failures.push_back(r.better_fit + ": check the cables, or give --plug " + plug_text(r.found));
    if (r.count_errors)
        r.failures.push_back(how_many(r.count_errors, "dropped, duplicated or reordered line",
                                      "dropped, duplicated or reordered lines") +
                             ", the first at line " + std::to_string(r.first_count_error_line) + " (" +
                             r.first_count_error + ")");
    if (r.repeated_reports)
        r.failures.push_back("the log holds more than one run: a report line at line " +
                             std::to_string(r.first_repeated_report_line));
}

}  // namespace varno8::check
