#include "verdict_text.h"

#include "dos_calls.h"

namespace varno8 {
namespace v8check {

namespace {

using namespace checkcore;

const u32 REPORT_WIDTH = 79;  // varno8-check's

// A line of the report as the words' wrapping gives it, in pieces, written
// out at each line end.
struct Line {
    uint16 handle;
    u32 size;
    char text[REPORT_WIDTH + 3];
};

void take_piece(void* context, const char* text, u32 size)
{
    Line* l = static_cast<Line*>(context);
    for (u32 i = 0; i < size; i++) {
        l->text[l->size++] = text[i];
        // A word longer than a line goes out in pieces.
        if (text[i] == '\n' || l->size == sizeof l->text - 1) {
            l->text[l->size] = '\0';
            print_to(l->handle, "%s", l->text);
            l->size = 0;
        }
    }
}

// text, broken at spaces into lines of 79 columns: the first starting
// with `first`, the others indented by four spaces.
void say(uint16 handle, const char* text, u32 size, const char* first)
{
    Line l;
    l.handle = handle;
    l.size = 0;
    wrap_text(text, size, first, "    ", REPORT_WIDTH, take_piece, &l);
}

void say(uint16 handle, const Sentence& s, const char* first = "")
{
    say(handle, s.text, s.size, first);
}

// The lines of a run's verdict as say_run gives them, under their
// headings.
struct Saying {
    uint16 handle;
    u32 number;  // 0: the log's only run
    Verdict verdict;
    bool notes_begun;
    RunsSeen* seen;
};

void take_said(void* context, SaidKind kind, i32, const char* text, u32 size, u32)
{
    Saying* s = static_cast<Saying*>(context);
    if (kind == SAID_NOTE) {
        if (!s->notes_begun) {
            // A run's own notes after its table, of a pass with a blank line.
            Sentence head;
            say_notes_head(s->number, &head);
            print_to(s->handle, "%s%s\n", s->number && s->verdict == VERDICT_PASS ? "\n" : "", head.text);
            s->notes_begun = true;
        }
        s->seen->note_lines++;
    } else if (s->verdict == VERDICT_FAIL) {
        s->seen->failure_lines++;
    } else {
        s->seen->short_lines++;
    }
    say(s->handle, text, size, "  ");
}

// What was put into s from `at` on, right-aligned in `width` columns.
void align(Sentence* s, u32 at, u32 width)
{
    u32 size = s->size - at;
    if (size >= width || s->size + width - size > (u32)SENTENCE_MAX)
        return;
    u32 pad = width - size;
    for (u32 i = s->size; i-- > at;)
        s->text[i + pad] = s->text[i];
    for (u32 i = 0; i < pad; i++)
        s->text[at + i] = ' ';
    s->size += pad;
    s->text[s->size] = '\0';
}

void print_table(uint16 handle, const RunResult& run)
{
    // sent, missing, time-outs and in flight are about the letters a
    // channel sent to its "to" channel; received, matched and unexpected
    // about the bytes it received from its "from" channel.
    print_to(handle, "\n%s\n", TABLE_HEAD);
    Sentence s;
    u64 totals[TABLE_COLUMNS] = {};  // more than 32 bits on a long run
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelCounts& k = run.channels[ch];
        // Channels from 1, "-" for none.
        const i32 cells[TABLE_COLUMNS] = {ch, run.judged.dest[ch], run.judged.source[ch]};
        const u32 counts[TABLE_COLUMNS] = {0, 0, 0, k.sent, k.received, k.matched, k.missing, k.timeouts,
                                           k.unexpected, k.in_flight};
        sentence_clear(&s);
        for (u32 i = 0; i < TABLE_COLUMNS; i++) {
            u32 at = s.size;
            if (i >= 3)
                put_number(&s, counts[i]);
            else if (cells[i] == NOWHERE)
                put_text(&s, "-");
            else
                put_number(&s, (u32)cells[i] + 1);
            align(&s, at, TABLE_WIDTHS[i]);
            totals[i] += counts[i];
        }
        print_to(handle, "%s\n", s.text);
    }
    // The total of each count, as varno8-check's row.
    sentence_clear(&s);
    put_text(&s, "total");
    align(&s, 0, (u32)TABLE_WIDTHS[0] + TABLE_WIDTHS[1]);
    for (u32 i = 2; i < TABLE_COLUMNS; i++) {
        u32 at = s.size;
        if (i >= 3)
            put_number64(&s, totals[i]);
        align(&s, at, TABLE_WIDTHS[i]);
    }
    print_to(handle, "%s\n", s.text);
}

}  // namespace

void print_run(uint16 handle, const RunResult& run, u32 number, RunsSeen* seen)
{
    Sentence s;
    char judged[WIRING_TEXT_SIZE], found[WIRING_TEXT_SIZE];
    wiring_text(run.judged, judged);
    wiring_text(run.found, found);
    seen->runs++;
    if (run.verdict == VERDICT_FAIL && seen->failed++ < RUNS_NAMED)
        seen->named[seen->failed - 1] = number;
    seen->too_short += run.verdict == VERDICT_TOO_SHORT;

    if (number) {
        say_heading(number, run, &s);
        print_to(handle, "%s%s\n", number > 1 ? "\n" : "", s.text);
    }
    say_plug(judged, BAND_MAX, &s);
    say(handle, s);
    if (say_card(run, &s))
        say(handle, s);
    say_lines(run, &s);
    say(handle, s);
    say_times(run, &s);
    say(handle, s);
    if (run.tx_lines + run.rx_lines) {
        print_table(handle, run);
        if (say_before_log(run, &s))
            say(handle, s);
        if (run.failures & RUN_WIRING) {
            print_to(handle, "\n%s\n  sender", FIT_HEAD);
            for (int r = 0; r < CHANNELS; r++)
                print_to(handle, "%8d", r + 1);
            for (int t = 0; t < CHANNELS; t++) {
                print_to(handle, "\n%8d", t + 1);
                for (int r = 0; r < CHANNELS; r++)
                    print_to(handle, "%8u", run.fit[t][r]);
            }
            print_to(handle, "\n");
        }
        if (run.problems_total) {
            u32 shown = run.problems_total < (u32)PROBLEMS_KEPT ? run.problems_total : (u32)PROBLEMS_KEPT;
            say_problems_head(shown, run.problems_total, &s);
            print_to(handle, "\n%s\n", s.text);
            for (u32 i = 0; i < shown; i++) {
                say_problem_line(run.problems[i], &s);
                say(handle, s, "  ");
            }
        }
    }

    // Its verdict: of the log's only run, or this run's own.
    if (!number || run.verdict != VERDICT_PASS) {
        say_verdict_head(number, run.verdict, &s);
        print_to(handle, "\n%s\n", s.text);
    }
    if (!number && nothing_arrived(run)) {
        sentence_clear(&s);
        put_text(&s, NOTHING_ARRIVED);
        say(handle, s, "  ");
    }
    Saying saying = {handle, number, run.verdict, false, seen};
    RunNames names = {judged, found};
    say_run(run, names, DOS_WORDS, take_said, &saying);
}

void print_verdict(uint16 handle, Verdict verdict, const RunsSeen& seen)
{
    Sentence s;
    say_verdict_head(0, verdict, &s);
    if (seen.runs == 0)  // (the core ends a run for any input, even none)
        print_to(handle, "%s\n", s.text);
    if (seen.runs < 2)
        return;
    RunsTally tally = {seen.runs, seen.too_short, seen.failed, seen.named,
                       seen.failed < RUNS_NAMED ? seen.failed : RUNS_NAMED};
    Sentence runs;
    say_runs(tally, &runs);
    print_to(handle, "\n");
    say(handle, runs);
    print_to(handle, "\n%s\n", s.text);
    u32 failures = seen.failed ? seen.failure_lines : seen.short_lines;
    if (failures) {
        say_left_out(failures, "failures", &s);
        say(handle, s, "  ");
    }
    if (seen.note_lines) {
        say_notes_head(0, &s);
        print_to(handle, "%s\n", s.text);
        say_left_out(seen.note_lines, "notes", &s);
        say(handle, s, "  ");
    }
}

}  // namespace v8check
}  // namespace varno8
