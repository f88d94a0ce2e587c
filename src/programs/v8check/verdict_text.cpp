#include "verdict_text.h"

#include "dos_calls.h"

namespace varno8 {
namespace v8check {

namespace {

using namespace checkcore;

const char* plural(unsigned n, const char* one, const char* many)
{
    return n == 1 ? one : many;
}

void print_fault(uint16 handle, const Fault& f)
{
    unsigned ch = (unsigned)f.channel + 1;
    switch (f.code) {
    case FAULT_NO_UART:
        print_to(handle, "channel %u: no UART answering: %u %s of 0xFF\n", ch, f.a, plural(f.a, "byte", "bytes"));
        break;
    case FAULT_TIMEOUTS:
        print_to(handle, "channel %u: transmitter timed out %u %s: its letters never left\n", ch, f.a,
                 plural(f.a, "time", "times"));
        break;
    case FAULT_LOST:
        print_to(handle, "channel %u: %u %s to channel %u never arrived\n", ch, f.a, plural(f.a, "letter", "letters"),
                 (unsigned)f.b + 1);
        break;
    case FAULT_LOST_ANYWHERE:
        if ((int)f.b == NOWHERE)
            print_to(handle, "channel %u: %u %s arrived nowhere\n", ch, f.a, plural(f.a, "letter", "letters"));
        else
            print_to(handle, "channel %u: %u %s never arrived (best fit: channel %u, %u letters)\n", ch, f.a,
                     plural(f.a, "letter", "letters"), f.b + 1, f.c);
        break;
    case FAULT_UNEXPECTED:
        switch (f.b) {
        case UNEXPECTED_ALL_FF:
            print_to(handle, "channel %u: %u unexpected %s, all 0xFF\n", ch, f.a, plural(f.a, "byte", "bytes"));
            break;
        case UNEXPECTED_ALL_ZERO:
            print_to(handle, "channel %u: %u unexpected %s, all 0x00 (a break on the line?)\n", ch, f.a,
                     plural(f.a, "byte", "bytes"));
            break;
        case UNEXPECTED_SENDER:
            if (f.of >= f.a)
                print_to(handle, "channel %u: %u unexpected %s, channel %u's letters\n", ch, f.a,
                         plural(f.a, "byte", "bytes"), f.c + 1);
            else
                print_to(handle, "channel %u: %u unexpected %s, %u of them channel %u's letters\n", ch, f.a,
                         plural(f.a, "byte", "bytes"), f.of, f.c + 1);
            break;
        default:
            print_to(handle, "channel %u: %u unexpected %s received\n", ch, f.a, plural(f.a, "byte", "bytes"));
            break;
        }
        break;
    }
}

void print_stray_values(uint16 handle, const RunResult& run)
{
    for (int r = 0; r < CHANNELS; r++) {
        const ByteSummary& b = run.channels[r].stray;
        if (b.total == 0 || b.distinct < 2)
            continue;
        print_to(handle, "channel %u: unexpected values", (unsigned)r + 1);
        for (int i = 0; i < 4 && i < (int)b.distinct; i++) {
            unsigned v = b.top_value[i];
            if (v >= 0x21 && v < 0x7F)
                print_to(handle, " 0x%02X '%c' x%u", v, (char)v, b.top_count[i]);
            else
                print_to(handle, " 0x%02X x%u", v, b.top_count[i]);
        }
        print_to(handle, "\n");
    }
}

void print_note(uint16 handle, const Note& n)
{
    unsigned ch = (unsigned)n.channel + 1;
    switch (n.code) {
    case NOTE_LEFTOVERS:
        print_to(handle, "note: channel %u: %u %s left over from an earlier run, no fault\n", ch, n.a,
                 plural(n.a, "byte", "bytes"));
        break;
    case NOTE_DEEP:
        print_to(handle, "note: up to %u letters on their way at once (channel %u): more than a\n", n.a, n.b + 1);
        print_to(handle, "      16550 line holds; an emulated UART?\n");
        break;
    case NOTE_LATE_STALLS:
        print_to(handle, "note: channel %u: %u stalled %s still on the way at the end\n", ch, n.a,
                 plural(n.a, "letter", "letters"));
        break;
    case NOTE_STALLS_UNWIRED:
        print_to(handle, "note: channel %u: %u Tx %s followed by a stall, connected nowhere\n", ch, n.a,
                 plural(n.a, "line", "lines"));
        break;
    case NOTE_NO_TIMES:
        print_to(handle, "note: the lines carry no times: a lost letter cannot be told from a time-out\n");
        break;
    case NOTE_CUT_SHORT:
        print_to(handle, "note: the last line has no line end: cut short, left out\n");
        break;
    case NOTE_TOO_DEEP:
        print_to(handle, "too deep to judge: channel %u had over %u letters on the way; use varno8-check\n", ch,
                 n.a);
        break;
    }
}

const char* verdict_word(Verdict v)
{
    return v == VERDICT_PASS ? "PASS" : v == VERDICT_TOO_SHORT ? "TOO SHORT" : "FAIL";
}

}  // namespace

void print_run(uint16 handle, const RunResult& run, int run_number)
{
    char judged[WIRING_TEXT_SIZE], found[WIRING_TEXT_SIZE];
    wiring_text(run.judged, judged);
    if (run_number > 0)
        print_to(handle, "\nrun %d: lines %u to %u\n", run_number, run.first_line, run.last_line);
    print_to(handle, "plug: %s\n", judged);
    if (run.report_seen)
        print_to(handle, "card: I/O address %04X, IRQ %d, vector %04X\n", run.io_address, (int)run.irq, run.vector);
    else if (run.from_start)
        print_to(handle, "card: no report line, the log starts with the run (Tx count 0)\n");
    else if (!run.no_card_line)
        print_to(handle, "card: no report line, the log starts mid-run\n");
    print_to(handle, "lines: %u (Tx %u, Rx %u, unrecognised %u)\n\n", run.lines, run.tx_lines, run.rx_lines,
             run.unrecognised_lines);

    if (run.tx_lines > 0 || run.rx_lines > 0) {
        // Sent, missing, time-outs and in flight: the letters a channel sent
        // to its "to" channel; received, matched, unexpected: the bytes it
        // received from its "from" channel.
        print_to(handle, "chan  to from       sent   received    matched missing t-outs unexpect  flight\n");
        for (int c = 0; c < CHANNELS; c++) {
            const ChannelCounts& k = run.channels[c];
            int to = run.judged.dest[c], from = run.judged.source[c];
            print_to(handle, "%4d  %2c %4c %10u %10u %10u %7u %6u %8u %7u\n", c + 1,
                     to == NOWHERE ? '-' : (char)('1' + to), from == NOWHERE ? '-' : (char)('1' + from), k.sent,
                     k.received, k.matched, k.missing, k.timeouts, k.unexpected, k.in_flight);
        }
        print_to(handle, "\n");
    }

    if (run.failures & RUN_NO_CARD)
        print_to(handle, "the exerciser found no card (line %u): \"%s\"\n", run.no_card_line, NO_CARD_TEXT);
    if (run.failures & RUN_NO_LINES)
        print_to(handle, "no exerciser line at all: see the exerciser's own message\n");
    if (run.failures & RUN_NOTHING_SENT)
        print_to(handle, "the card was found, but nothing was sent\n");
    if (run.failures & RUN_ALL_FF)
        print_to(handle, "every receiver read only 0xFF: no UART at the I/O base (wrong base, or I/O\n"
                         "decoding off)\n");
    if (run.failures & RUN_WIRING) {
        wiring_text(run.found, found);
        print_to(handle, "the letters fit %s, not %s\n", found, judged);
    }
    for (int i = 0; i < run.fault_count; i++)
        print_fault(handle, run.faults[i]);
    print_stray_values(handle, run);
    if (run.failures & RUN_COUNT_ERRORS) {
        print_to(handle, "%u dropped, duplicated or reordered %s\n", run.count_errors,
                 plural(run.count_errors, "line", "lines"));
        for (unsigned i = 0; i < run.problems_total && i < (unsigned)PROBLEMS_KEPT && i < 3; i++) {
            const Problem& p = run.problems[i];
            print_to(handle, "  line %u: %s count %u, expected %u\n", p.line, p.tx ? "Tx" : "Rx", p.count,
                     p.expected);
        }
    }
    for (int i = 0; i < run.note_count; i++)
        print_note(handle, run.notes[i]);
    if (run.verdict == VERDICT_TOO_SHORT && run.shortest != NOWHERE)
        print_to(handle, "too short to judge: channel %d had %u %s back; a run needs %u per channel\n",
                 (int)run.shortest + 1, run.shortest_back, plural(run.shortest_back, "letter", "letters"),
                 run.letters_needed);
    if (run_number > 0)
        print_to(handle, "run %d: %s\n", run_number, verdict_word(run.verdict));
}

void print_verdict(uint16 handle, Verdict verdict, unsigned runs)
{
    if (runs > 1)
        print_to(handle, "\nverdict: %s (the worst of %u runs)\n", verdict_word(verdict), runs);
    else
        print_to(handle, "verdict: %s\n", verdict_word(verdict));
}

}  // namespace v8check
}  // namespace varno8
