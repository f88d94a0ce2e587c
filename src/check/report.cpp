/*
 * Turns a checker's result into a report, either as plain text wrapped for a terminal or as one
 * JSON object. Both entry points read the same result and build a string from front to back, so
 * the order of the appends is the order of the output. The small helpers format one value, cell or
 * list each, and the larger ones append a whole section to the caller's string. Channels count
 * from 0 in the data and from 1 in both reports.
 */
#include "report.h"

#include <cstdio>

namespace varno8::check {

namespace {

const size_t REPORT_WIDTH = 79;

// Only the low 16 bits are kept, so the text is four digits and fits the buffer: 0x1234A gives
// "234A".
std::string hex4(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string channel_name(int channel)
{
    return channel == NOWHERE ? "-" : std::to_string(channel + 1);
}

// Pads on the left, so columns line up at their right edge: "42" in width 5 gets three spaces.
// Text as wide as the cell or wider is written whole with no gap, so a width must leave room for
// the space between columns. The size test also keeps the unsigned subtraction from wrapping
// round.
void cell(std::string* out, const std::string& text, size_t width)
{
    if (text.size() < width)
        out->append(width - text.size(), ' ');
    out->append(text);
}

void cell(std::string* out, uint64_t value, size_t width)
{
    cell(out, std::to_string(value), width);
}

// text as lines of at most REPORT_WIDTH columns, broken at spaces: the
// first line starts with `first`, the others with `next`. A word longer
// than a line stays whole.
std::string wrapped(const std::string& text, const std::string& first, const std::string& next)
{
    std::string out, line = first;
    size_t at = 0;
    // Says that no word has been added yet. The line itself can't tell, because it may already
    // hold the indent.
    bool line_empty = true;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(at, end - at);
        // The 1 is the space before the word: at 70 columns a word of 8 still fits (79) and one of
        // 9 moves on. A line without a word is never broken off, which is how an overlong word
        // stays whole and no line holds just the indent.
        if (!line_empty && line.size() + 1 + word.size() > REPORT_WIDTH) {
            out += line + "\n";
            line = next;
            line_empty = true;
        }
        line += (line_empty ? "" : " ") + word;
        line_empty = false;
        // After the last word this passes the end of the text and stops the loop. Empty text skips
        // the loop and still gives one line, `first` alone.
        at = end + 1;
    }
    return out + line + "\n";
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Written without quotes, so a reader gets a number or a JSON null.
std::string json_channel(int channel)
{
    return channel == NOWHERE ? "null" : std::to_string(channel + 1);
}

std::string json_strings(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); i++)
        out += (i ? ", " : "") + json_string(items[i]);
    return out + "]";
}

// Adds up just the counters. The per-byte counts and the faults are not gathered, so don't read
// those from the sum. A new counter needs its line here, or the totals will leave it out.
ChannelResult totals(const CheckResult& r)
{
    ChannelResult t;
    for (const ChannelResult& c : r.channels) {
        t.sent += c.sent;
        t.missing += c.missing;
        t.timeouts += c.timeouts;
        t.stalls += c.stalls;
        t.in_flight += c.in_flight;
        t.received += c.received;
        t.matched += c.matched;
        t.unexpected += c.unexpected;
        t.before_log += c.before_log;
        t.leftovers += c.leftovers;
    }
    return t;
}

// Appends bare members, with no braces and no comma at either end, so the caller can place them
// among others in an object. Stalls and leftovers appear here but have no column in the text
// table.
void json_counts(std::string* out, const ChannelResult& c)
{
    *out += "\"sent\": " + std::to_string(c.sent) + ", \"received\": " + std::to_string(c.received) +
            ", \"matched\": " + std::to_string(c.matched) + ", \"missing\": " + std::to_string(c.missing) +
            ", \"timeouts\": " + std::to_string(c.timeouts) + ", \"stalls\": " + std::to_string(c.stalls) +
            ", \"unexpected\": " + std::to_string(c.unexpected) +
            ", \"in_flight\": " + std::to_string(c.in_flight) +
            ", \"before_log\": " + std::to_string(c.before_log) + ", \"leftovers\": " + std::to_string(c.leftovers);
}

// What the times were, as JSON says it and as the text report does.
struct TimesWords {
    const char* word;
    const char* text;
};

TimesWords times_words(Times times)
{
    switch (times) {
    case Times::live:
        return {"live", "live, each line stamped as it arrived"};
    case Times::none:
        return {"none", "none, read from a file"};
    // Leaves the switch for the return below it, which also serves a value outside the listed
    // ones. Without a default, a compiler can warn when a new enumerator is not handled.
    case Times::too_fast:
        break;
    }
    return {"too fast", "none usable, the lines came faster than an exerciser prints them"};
}

// The first index of the fit is the sender and the second the receiver. Each cell is 8 wide, the
// row labels included, so the headings stand over their columns.
void fit_table(std::string* out, const CheckResult& r)
{
    *out += "\nletters that fit, sender (row) at receiver (column):\n";
    cell(out, "sender", 8);
    for (int rx = 0; rx < CHANNELS; rx++)
        cell(out, std::to_string(rx + 1), 8);
    *out += "\n";
    for (int s = 0; s < CHANNELS; s++) {
        cell(out, std::to_string(s + 1), 8);
        for (int rx = 0; rx < CHANNELS; rx++)
            cell(out, r.fit[s][rx], 8);
        *out += "\n";
    }
}

// One run's card, lines, times and table.
void run_text(std::string* text, const Checker& checker, const CheckResult& r)
{
    std::string& out = *text;
    const Wiring& w = r.judged;
    out += wrapped("plug: " + (w.automatic ? "auto, found " + plug_text(r.found) : w.name) + ", at most " +
                       std::to_string(checker.in_flight_limit()) + " characters in flight per channel",
                   "", "    ");
    // The order matters: a report line wins over the other two cases. If none of the three holds,
    // no card line is written.
    if (r.report_seen)
        out += "card: I/O address " + hex4(r.io_address) + ", IRQ " + std::to_string(r.irq) + ", vector " +
               hex4(r.vector) + "\n";
    else if (r.from_start)
        out += "card: no report line, the log starts with the run (Tx count 0)\n";
    else if (!r.no_card_line)
        out += "card: no report line, the log starts mid-run\n";
    out += "lines: " + std::to_string(r.lines) + " (Tx " + std::to_string(r.tx_lines) + ", Rx " +
           std::to_string(r.rx_lines) + ", unrecognised " + std::to_string(r.unrecognised_lines) + ")\n";
    // With no lines at all, the kind of times means nothing, so that case is tested first. The
    // extra newline leaves a blank line above the table.
    out += wrapped("times: " + std::string(r.lines == 0 ? "none, no line came" : times_words(r.times).text), "",
                   "    ") +
           "\n";

    // sent, missing, time-outs and in flight are about the letters a
    // channel sent to its "to" channel; received, matched and unexpected
    // about the bytes it received from its "from" channel.
    out += "ch to from     sent received matched missing time-outs unexpected in flight\n";
    auto row = [&](const std::string& name, const std::string& to, const std::string& from,
                   const ChannelResult& c) {
        // "total" takes 5 columns, the 2 and 3 of the channel and "to" cells together, so the
        // counts stay under their headings.
        if (name == "total") {
            cell(&out, name, 5);
        } else {
            cell(&out, name, 2);
            cell(&out, to, 3);
        }
        cell(&out, from, 5);
        const uint64_t values[] = {c.sent, c.received, c.matched, c.missing, c.timeouts, c.unexpected, c.in_flight};
        // Each width is its heading plus the space before it, such as 9 for " received". Values,
        // widths, the heading line and the 7 in the loop have to change together.
        const size_t widths[] = {9, 9, 8, 8, 10, 11, 10};
        for (size_t i = 0; i < 7; i++)
            cell(&out, values[i], widths[i]);
        out += "\n";
    };
    for (int ch = 0; ch < CHANNELS; ch++)
        row(std::to_string(ch + 1), channel_name(w.dest[ch]), channel_name(w.source[ch]), r.channels[ch]);
    ChannelResult all = totals(r);
    row("total", "", "", all);
    // Shown just for a log that starts mid-run and has such bytes.
    if (!r.from_start && all.before_log) {
        std::string counts;
        for (int ch = 0; ch < CHANNELS; ch++)
            counts += (ch ? " " : "") + std::to_string(r.channels[ch].before_log);
        out += wrapped("before log, channels 1 to 8: " + counts + " (bytes taken as sent before the log began)", "",
                       "    ");
    }
    // The table backs up a choice of wiring: either one was looked for, or another fits better
    // than the one judged.
    if (w.automatic || !r.better_fit.empty())
        fit_table(&out, r);

    if (r.problems_total) {
        out += "\nproblems";
        // The total can exceed the list. With 20 kept of 57, the heading says "the first 20 of
        // 57".
        if (r.problems_total > r.problems.size())
            out += " (the first " + std::to_string(r.problems.size()) + " of " +
                   std::to_string(r.problems_total) + ")";
        out += ":\n";
        for (const Problem& p : r.problems)
            out += wrapped("line " + std::to_string(p.line) + ": " + p.message, "  ", "    ");
    }
}

}  // namespace

// With several runs, each gets its own heading and section. Otherwise the result itself is printed
// as the one run. The closing verdict, failures and notes come from the overall result in both
// cases, as the run sections don't print theirs.
std::string text_report(const Checker& checker, const std::vector<std::string>& more_notes)
{
    const CheckResult& r = checker.result();
    std::string out;
    if (r.runs.size() > 1) {
        // Each run on its own, then the verdict of all of them.
        for (size_t i = 0; i < r.runs.size(); i++) {
            const CheckResult& run = r.runs[i];
            // The std::string is needed, since two character pointers can't be added.
            out += std::string(i ? "\n" : "") + "run " + std::to_string(i + 1) + " of " + std::to_string(r.runs.size()) +
                   ", lines " + std::to_string(run.first_line) + " to " + std::to_string(run.last_line) + ": " +
                   (run.passed() ? "PASS" : run.too_short() ? "TOO SHORT" : "FAIL") + "\n";
            run_text(&out, checker, run);
        }
    } else {
        run_text(&out, checker, r);
    }
    out += "\nverdict: ";
    // A pass is tested first, then too short, and what remains is a failure. The run headings and
    // the JSON verdict use the same order.
    out += r.passed() ? "PASS\n" : r.too_short() ? "TOO SHORT\n" : "FAIL\n";
    for (const std::string& f : r.failures)
        out += wrapped(f, "  ", "    ");
    if (!r.notes.empty() || !more_notes.empty()) {
        out += "notes:\n";
        for (const std::string& n : r.notes)
            out += wrapped(n, "  ", "    ");
        for (const std::string& n : more_notes)
            out += wrapped(n, "  ", "    ");
    }
    return out;
}

// Describes the overall result only: several runs show up as a number, not as sections of their
// own. Commas are placed by hand, so a new member must keep the one before the next and none
// before a closing bracket.
std::string json_report(const Checker& checker, const std::vector<std::string>& more_notes)
{
    const CheckResult& r = checker.result();
    const Wiring& w = r.judged;
    std::string out = "{\n";
    out += "  \"verdict\": " + std::string(r.passed() ? "\"pass\"" : r.too_short() ? "\"too short\"" : "\"fail\"") +
           ",\n";
    // "plug" names the wiring the checker was set to, "wiring" the one the result was judged by,
    // and "wiring_found" the one found in the log.
    out += "  \"plug\": " + json_string(checker.wiring().name) + ",\n";
    out += "  \"wiring\": " + json_string(plug_text(plug_of(w))) + ",\n";
    out += "  \"wiring_found\": " + json_string(plug_text(r.found)) + ",\n";
    out += "  \"better_fit\": " + (r.better_fit.empty() ? std::string("null") : json_string(r.better_fit)) + ",\n";
    out += "  \"in_flight_limit\": " + std::to_string(checker.in_flight_limit()) + ",\n";
    // An empty list means the log was not split, which counts as one run.
    out += "  \"runs\": " + std::to_string(r.runs.empty() ? 1 : r.runs.size()) + ",\n";
    out += "  \"times\": " + json_string(times_words(r.times).word) + ",\n";
    out += "  \"from_start\": " + std::string(r.from_start ? "true" : "false") + ",\n";
    if (r.report_seen)
        out += "  \"card\": {\"io_address\": \"" + hex4(r.io_address) + "\", \"irq\": " + std::to_string(r.irq) +
               ", \"vector\": \"" + hex4(r.vector) + "\"},\n";
    else
        out += "  \"card\": null,\n";
    // 0 stands for no such line and becomes null.
    out += "  \"no_card_line\": " + (r.no_card_line ? std::to_string(r.no_card_line) : "null") + ",\n";
    out += "  \"lines\": " + std::to_string(r.lines) + ", \"tx_lines\": " + std::to_string(r.tx_lines) +
           ", \"rx_lines\": " + std::to_string(r.rx_lines) +
           ", \"unrecognised_lines\": " + std::to_string(r.unrecognised_lines) + ",\n";
    out += "  \"channels\": [\n";
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelResult& c = r.channels[ch];
        out += "    {\"channel\": " + std::to_string(ch + 1) + ", \"sends_to\": " + json_channel(w.dest[ch]) +
               ", \"receives_from\": " + json_channel(w.source[ch]) + ", ";
        json_counts(&out, c);
        out += ", \"unexpected_bytes\": {";
        // Bytes with a zero count are skipped, so the index can't tell whether a comma is due.
        // Byte 65 seen twice gives "0x41": 2.
        bool first = true;
        for (int b = 0; b < 256; b++) {
            if (!c.unexpected_bytes[b])
                continue;
            char key[8];
            snprintf(key, sizeof key, "0x%02X", b);
            out += std::string(first ? "" : ", ") + "\"" + key + "\": " + std::to_string(c.unexpected_bytes[b]);
            first = false;
        }
        out += "}, \"faults\": " + json_strings(c.faults);
        out += ch + 1 < CHANNELS ? "},\n" : "}\n";
    }
    out += "  ],\n  \"totals\": {";
    json_counts(&out, totals(r));
    out += "},\n  \"fit\": [";
    for (int s = 0; s < CHANNELS; s++) {
        out += s ? ", [" : "[";
        for (int rx = 0; rx < CHANNELS; rx++)
            out += (rx ? ", " : "") + std::to_string(r.fit[s][rx]);
        out += "]";
    }
    out += "],\n  \"count_errors\": " + std::to_string(r.count_errors) + ",\n";
    // The total may be larger than the number of entries that follow, so a reader should not take
    // the array's length for it.
    out += "  \"problems_total\": " + std::to_string(r.problems_total) + ",\n  \"problems\": [";
    for (size_t i = 0; i < r.problems.size(); i++)
        out += std::string(i ? ", " : "") + "{\"line\": " + std::to_string(r.problems[i].line) +
               ", \"message\": " + json_string(r.problems[i].message) + "}";
    out += "],\n  \"failures\": " + json_strings(r.failures) + ",\n";
    // A copy, because the result is const. The checker's notes come before the caller's, as in the
    // text report.
    std::vector<std::string> notes = r.notes;
    notes.insert(notes.end(), more_notes.begin(), more_notes.end());
    out += "  \"notes\": " + json_strings(notes) + "\n}\n";
    return out;
}

}  // namespace varno8::check
