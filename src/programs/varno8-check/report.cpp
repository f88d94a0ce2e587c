/*
 * Formats the checker's result as plain text or as one JSON object; it returns strings and prints
 * nothing itself. For a log of several runs, run_report gives one run's card, table and verdict,
 * and text_report gives the tally and the verdict of the whole log; with a single run, text_report
 * includes the card and table itself. Sentences of the text come from checkcore's say_ functions,
 * which fill a Sentence that text_of copies, and wrapped breaks the longer ones. json_report reads
 * the same result directly, and both forms take their counts through Counts.
 */
#include "report.h"

#include "checker/words.h"
#include "diagnosis.h"

#include <cstdio>

namespace varno8::check {

namespace {

// Holds for text that goes through wrapped. Headings and table rows are appended as they are, so
// their width depends on the column widths alone.
const size_t REPORT_WIDTH = 79;

namespace cc = checkcore;

// The mask keeps the value to four digits, so it fits the buffer: 0x12F8 gives "12F8", and 0x5
// gives "0005".
std::string hex4(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// Copies by size into a string of its own, so the caller can fill the same Sentence again at once,
// as run_text does throughout.
std::string text_of(const cc::Sentence& s)
{
    return std::string(s.text, s.size);
}

// Channels count from 0 in the code and from 1 in the report: index 0 is shown as "1". NOWHERE has
// to be tested before the addition, or it would come out as a number.
std::string channel_name(int channel)
{
    return channel == NOWHERE ? "-" : std::to_string(channel + 1);
}

// Right-aligns text in its column. The size test keeps the unsigned subtraction from wrapping
// round; text as wide as the column or wider is appended whole, with no space before it, and
// pushes the rest of the row to the right.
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
    // The lambda captures nothing and gets the string through the context pointer. Pieces are
    // appended in the order they arrive, so out must live until wrap_text returns.
    std::string out;
    checkcore::wrap_text(
        text.data(), (checkcore::u32)text.size(), first.c_str(), next.c_str(), REPORT_WIDTH,
        [](void* context, const char* piece, checkcore::u32 size) { static_cast<std::string*>(context)->append(piece, size); },
        &out);
    return out;
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    // The loop variable must be unsigned: as a signed char, 0xE9 would be negative, pass the test
    // for control characters and print as ffffffe9, which the escape buffer cannot hold.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            // Backslash, u, four digits and the closing zero take 7 of the 8 bytes.
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Numbers channels from 1 as channel_name does, but the result goes into the JSON without quotes,
// so no channel is null rather than "-".
std::string json_channel(int channel)
{
    return channel == NOWHERE ? "null" : std::to_string(channel + 1);
}

std::string json_strings(const std::vector<std::string>& items)
{
    // The separator goes before every item but the first, so an empty list gives [] and there is
    // no trailing comma.
    std::string out = "[";
    for (size_t i = 0; i < items.size(); i++)
        out += (i ? ", " : "") + json_string(items[i]);
    return out + "]";
}

// The counts the report shows, of a channel or (in 64 bits, for any run)
// of all of them.
struct Counts {
    // A new count also needs a line in add and one in json_counts. The text table shows seven of
    // these ten: stalls, before_log and leftovers are left out of its rows.
    uint64_t sent = 0, missing = 0, timeouts = 0, stalls = 0, in_flight = 0;
    uint64_t received = 0, matched = 0, unexpected = 0, before_log = 0, leftovers = 0;
};

// Adds to what t already holds, so one function serves both a single channel and the total; the
// zero initialisers of Counts give the starting point.
void add(Counts* t, const checkcore::ChannelCounts& c)
{
    t->sent += c.sent;
    t->missing += c.missing;
    t->timeouts += c.timeouts;
    t->stalls += c.stalls;
    t->in_flight += c.in_flight;
    t->received += c.received;
    t->matched += c.matched;
    t->unexpected += c.unexpected;
    t->before_log += c.before_log;
    t->leftovers += c.leftovers;
}

Counts counts_of(const checkcore::ChannelCounts& c)
{
    Counts out;
    add(&out, c);
    return out;
}

// Summed afresh from the channels at each call, so the total row always agrees with the channel
// rows.
Counts totals(const CheckResult& r)
{
    Counts t;
    for (const ChannelResult& c : r.channels)
        add(&t, c);
    return t;
}

void json_counts(std::string* out, const Counts& c)
{
    *out += "\"sent\": " + std::to_string(c.sent) + ", \"received\": " + std::to_string(c.received) +
            ", \"matched\": " + std::to_string(c.matched) + ", \"missing\": " + std::to_string(c.missing) +
            ", \"timeouts\": " + std::to_string(c.timeouts) + ", \"stalls\": " + std::to_string(c.stalls) +
            ", \"unexpected\": " + std::to_string(c.unexpected) +
            ", \"in_flight\": " + std::to_string(c.in_flight) +
            ", \"before_log\": " + std::to_string(c.before_log) + ", \"leftovers\": " + std::to_string(c.leftovers);
}

// What the times were, as JSON says it (the text report's words are the
// checker's, times_said).
const char* times_word(Times times)
{
    // too_fast leaves the switch for the last return, which gives the function a result on every
    // path, even for a value that no case names.
    switch (times) {
    case Times::live:
        return "live";
    case Times::none:
        return "none";
    case Times::too_fast:
        break;
    }
    return "too fast";
}

// Rows are sending channels and columns receiving ones, both numbered from 1: the cell in row 2,
// column 3 is r.fit[1][2]. Every column is 8 wide, the row label included.
void fit_table(std::string* out, const CheckResult& r)
{
    *out += std::string("\n") + cc::FIT_HEAD + "\n";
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

// passed() is asked first, so too_short() matters only for a result that did not pass. json_report
// picks its verdict word in the same order, and the two must stay in step.
cc::Verdict core_verdict(const CheckResult& r)
{
    return r.passed() ? cc::VERDICT_PASS : r.too_short() ? cc::VERDICT_TOO_SHORT : cc::VERDICT_FAIL;
}

// The verdict's heading, or the notes': of the log (number 0) or of a run.
std::string verdict_head(uint64_t number, const CheckResult& r)
{
    cc::Sentence s;
    cc::say_verdict_head((cc::u32)number, core_verdict(r), &s);
    return text_of(s) + "\n";
}

std::string notes_head(uint64_t number)
{
    cc::Sentence s;
    cc::say_notes_head((cc::u32)number, &s);
    return text_of(s) + "\n";
}

// A log of several runs: how many, and how they went, the failed ones by
// number (the first of them).
// (The counts fit the words' 32 bits: a run takes a line, and the core
// numbers its lines in 32 bits.)
std::string runs_text(const CheckResult& r)
{
    // The tally below points into this vector rather than holding the numbers, so it must stay
    // alive and unchanged until say_runs has returned.
    std::vector<cc::u32> numbers;
    for (const RunSpan& run : r.failed)
        numbers.push_back((cc::u32)run.number);
    // failed_runs is the full count, while the last two members describe the listed numbers, which
    // can be fewer.
    cc::RunsTally tally = {(cc::u32)r.runs, (cc::u32)r.too_short_runs, (cc::u32)r.failed_runs, numbers.data(),
                           (cc::u32)numbers.size()};
    cc::Sentence s;
    cc::say_runs(tally, &s);
    return text_of(s);
}

// One run's card, lines, times and table.
void run_text(std::string* text, const Checker& checker, const CheckResult& r)
{
    std::string& out = *text;
    // The plug the run was judged by; its wiring fills the "to" and "from" columns below. For an
    // automatic plug the name shows the wiring found instead.
    const Plug& w = r.judged;
    cc::Sentence s;
    std::string name = w.automatic() ? "auto, found " + plug_text(r.found) : w.name;
    cc::say_plug(name.c_str(), (cc::u32)checker.in_flight_limit(), &s);
    out += wrapped(text_of(s), "", "    ");
    // A false return means there is no sentence about the card, and the line is left out
    // altogether.
    if (cc::say_card(r.core, &s))
        out += text_of(s) + "\n";
    cc::say_lines(r.core, &s);
    out += text_of(s) + "\n";
    // Without a Tx or Rx line (no card, an empty log) there are no counts
    // to show.
    bool traffic = r.tx_lines + r.rx_lines > 0;
    // Said before the early return, so a run without traffic still gets its sentence about the
    // times.
    cc::say_times(r.core, &s);
    out += wrapped(text_of(s), "", "    ");
    if (!traffic)
        return;
    out += "\n";

    // sent, missing, time-outs and in flight are about the letters a
    // channel sent to its "to" channel; received, matched and unexpected
    // about the bytes it received from its "from" channel.
    out += std::string(cc::TABLE_HEAD) + "\n";
    // Appends one table row. The values stand in the order of the columns of TABLE_HEAD, so a
    // change to one needs the same change to the other.
    auto row = [&](const std::string& name, const std::string& to, const std::string& from,
                   const Counts& c) {
        // The total has no "to" channel: its label takes the first two columns together, which
        // keeps the later columns in line with the rows above.
        if (name == "total") {
            cell(&out, name, cc::TABLE_WIDTHS[0] + cc::TABLE_WIDTHS[1]);
        } else {
            cell(&out, name, cc::TABLE_WIDTHS[0]);
            cell(&out, to, cc::TABLE_WIDTHS[1]);
        }
        cell(&out, from, cc::TABLE_WIDTHS[2]);
        const uint64_t values[] = {c.sent, c.received, c.matched, c.missing, c.timeouts, c.unexpected, c.in_flight};
        // Columns 0 to 2 hold the names, so values[0] takes width 3 and values[6] width 9. A
        // further value needs a larger bound here and another width.
        for (size_t i = 0; i < 7; i++)
            cell(&out, values[i], cc::TABLE_WIDTHS[3 + i]);
        out += "\n";
    };
    for (int ch = 0; ch < CHANNELS; ch++)
        row(std::to_string(ch + 1), channel_name(w.wiring.dest[ch]), channel_name(w.wiring.source[ch]), counts_of(r.channels[ch]));
    Counts all = totals(r);
    row("total", "", "", all);
    if (cc::say_before_log(r.core, &s))
        out += wrapped(text_of(s), "", "    ");
    // The full table of senders against receivers appears only where the wiring is in question: it
    // was detected, or another one fits better.
    if (w.automatic() || !r.better_fit.empty())
        fit_table(&out, r);

    // problems may hold fewer entries than problems_total counts, so the heading is given both
    // numbers.
    if (r.problems_total) {
        cc::say_problems_head((cc::u32)r.problems.size(), (cc::u32)r.problems_total, &s);
        out += "\n" + text_of(s) + "\n";
        for (const Problem& p : r.problems)
            out += wrapped("line " + std::to_string(p.line) + ": " + p.message, "  ", "    ");
    }
}

// The lines of a list under its heading, each indented and broken at
// spaces.
std::string listed(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += wrapped(line, "  ", "    ");
    return out;
}

// The summary's word for the lines of the runs it has no room for
// ("failures", "notes").
std::string left_out_line(uint64_t lines, const char* what)
{
    cc::Sentence s;
    cc::say_left_out((cc::u32)lines, what, &s);
    return wrapped(text_of(s), "  ", "    ");
}

}  // namespace

std::string run_report(const Checker& checker, const CheckResult& run)
{
    cc::Sentence s;
    cc::say_heading((cc::u32)run.number, run.core, &s);
    // A blank line parts this run from the one before it; run 1 has none to be parted from.
    std::string out = std::string(run.number > 1 ? "\n" : "") + text_of(s) + "\n";
    run_text(&out, checker, run);
    // Its own verdict, which the verdict of all the runs lists only in part.
    if (!run.passed() || !run.notes.empty())
        out += "\n";
    if (!run.passed()) {
        out += verdict_head(run.number, run);
        out += listed(run.failures);
    }
    if (!run.notes.empty())
        out += notes_head(run.number) + listed(run.notes);
    return out;
}

std::string text_report(const Checker& checker, const std::vector<std::string>& more_notes)
{
    const CheckResult& r = checker.result();
    std::string out;
    // With several runs the counts of a single one would mislead here, so the tally takes the
    // place of the card and table.
    if (r.runs > 1)
        out += "\n" + wrapped(runs_text(r), "", "    ");
    else
        run_text(&out, checker, r);
    // Number 0 makes the heading speak of the whole log instead of a numbered run.
    out += "\n" + verdict_head(0, r);
    if (r.runs <= 1 && checkcore::nothing_arrived(r.core))
        out += wrapped(checkcore::NOTHING_ARRIVED, "  ", "    ");
    out += listed(r.failures);
    if (r.failures_left_out)
        out += left_out_line(r.failures_left_out, "failures");
    // Any one of the three sources is enough for the heading. The line about left-out notes
    // follows the checker's own notes, before those the program adds.
    if (!r.notes.empty() || r.notes_left_out || !more_notes.empty()) {
        out += notes_head(0) + listed(r.notes);
        if (r.notes_left_out)
            out += left_out_line(r.notes_left_out, "notes");
        out += listed(more_notes);
    }
    return out;
}

std::string json_report(const Checker& checker, const std::vector<std::string>& more_notes)
{
    const CheckResult& r = checker.result();
    const Plug& w = r.judged;
    std::string out = "{\n";
    out += "  \"verdict\": " + std::string(r.passed() ? "\"pass\"" : r.too_short() ? "\"too short\"" : "\"fail\"") +
           ",\n";
    // The plug as it was given to the checker, while "wiring" is the one the result was judged by.
    out += "  \"plug\": " + json_string(checker.plug().name) + ",\n";
    out += "  \"wiring\": " + json_string(plug_text(w.wiring)) + ",\n";
    out += "  \"wiring_found\": " + json_string(plug_text(r.found)) + ",\n";
    out += "  \"better_fit\": " + (r.better_fit.empty() ? std::string("null") : json_string(r.better_fit)) + ",\n";
    out += "  \"in_flight_limit\": " + std::to_string(checker.in_flight_limit()) + ",\n";
    out += "  \"runs\": " + std::to_string(r.runs) + ", \"failed_runs_total\": " + std::to_string(r.failed_runs) +
           ", \"too_short_runs_total\": " + std::to_string(r.too_short_runs) + ",\n  \"failed_runs\": [";
    for (size_t i = 0; i < r.failed.size(); i++)
        out += std::string(i ? ", " : "") + "{\"run\": " + std::to_string(r.failed[i].number) +
               ", \"first_line\": " + std::to_string(r.failed[i].first_line) +
               ", \"last_line\": " + std::to_string(r.failed[i].last_line) + "}";
    out += "],\n";
    out += "  \"times\": " + json_string(times_word(r.times)) + ",\n";
    out += "  \"from_start\": " + std::string(r.from_start ? "true" : "false") + ",\n";
    if (r.report_seen)
        out += "  \"card\": {\"io_address\": \"" + hex4(r.io_address) + "\", \"irq\": " + std::to_string(r.irq) +
               ", \"vector\": \"" + hex4(r.vector) + "\"},\n";
    else
        out += "  \"card\": null,\n";
    // Line number 0 stands for no such line and becomes null.
    out += "  \"no_card_line\": " + (r.no_card_line ? std::to_string(r.no_card_line) : "null") + ",\n";
    out += "  \"lines\": " + std::to_string(r.lines) + ", \"tx_lines\": " + std::to_string(r.tx_lines) +
           ", \"rx_lines\": " + std::to_string(r.rx_lines) +
           ", \"unrecognised_lines\": " + std::to_string(r.unrecognised_lines) + ",\n";
    out += "  \"channels\": [\n";
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelResult& c = r.channels[ch];
        out += "    {\"channel\": " + std::to_string(ch + 1) + ", \"sends_to\": " + json_channel(w.wiring.dest[ch]) +
               ", \"receives_from\": " + json_channel(w.wiring.source[ch]) + ", ";
        json_counts(&out, counts_of(c));
        out += ", \"unexpected_bytes\": {";
        // Tracks whether an entry has been written. The byte value cannot serve for this, because
        // bytes with a zero count are skipped: if only 0x41 came, 3 times, the object is {"0x41":
        // 3}.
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
        // JSON allows no comma after the last element, so the last channel closes without one.
        out += ch + 1 < CHANNELS ? "},\n" : "}\n";
    }
    out += "  ],\n  \"totals\": {";
    json_counts(&out, totals(r));
    // One inner array per sender, with receivers in order inside it. Positions count from 0 here,
    // while the "channel" values above count from 1.
    out += "},\n  \"fit\": [";
    for (int s = 0; s < CHANNELS; s++) {
        out += s ? ", [" : "[";
        for (int rx = 0; rx < CHANNELS; rx++)
            out += (rx ? ", " : "") + std::to_string(r.fit[s][rx]);
        out += "]";
    }
    out += "],\n  \"count_errors\": " + std::to_string(r.count_errors) + ",\n";
    out += "  \"problems_total\": " + std::to_string(r.problems_total) + ",\n  \"problems\": [";
    for (size_t i = 0; i < r.problems.size(); i++)
        out += std::string(i ? ", " : "") + "{\"line\": " + std::to_string(r.problems[i].line) +
               ", \"message\": " + json_string(r.problems[i].message) + "}";
    out += "],\n  \"failures\": " + json_strings(r.failures) + ",\n";
    // Copied because the result is const; the program's notes then follow the checker's in a
    // single list.
    std::vector<std::string> notes = r.notes;
    notes.insert(notes.end(), more_notes.begin(), more_notes.end());
    out += "  \"notes\": " + json_strings(notes) + ",\n";
    // Kept as numbers, where the text report has a sentence, so a script can tell that the lists
    // above are incomplete.
    out += "  \"failures_left_out\": " + std::to_string(r.failures_left_out) +
           ", \"notes_left_out\": " + std::to_string(r.notes_left_out) + "\n}\n";
    return out;
}

}  // namespace varno8::check
