/*
 * Turns the checker's results into English without printing anything itself: text gathers in a
 * Sentence, whose size is both the length so far and the place where the next piece goes. The put
 * functions append to it, many of them through the template writer put, while the say functions
 * that take a Sentence clear it first, so their text can't be added to an earlier one. say_run
 * walks a run's failures and notes in a fixed order and hands each sentence to a callback, reusing
 * one buffer. Text beyond SENTENCE_MAX is dropped without a sign. The rest lays out the result
 * table's columns, wraps text to a width and sorts a live channel into a state.
 */
#include "words.h"

namespace varno8 {
namespace checkcore {

namespace {

// The sentences are templates: their text, and where a code stands, the
// next of the arguments given, in order:
//   \1   a number (u32)
//   \2   "channel N" for a channel (u32, 0 to 7)
//   \3one|more|   a number (u32) and the word for it: one when it is 1
//   \4   a text
// One call per sentence, with only its arguments, instead of a call per
// piece: a fifth less code for DOS (4928 bytes of it before, 3969 now).
void put(Sentence* s, const char* tpl, ...)
{
    // Nothing checks the arguments against the template: a number must be passed as a full u32,
    // which is why callers cast channels and other signed values. In a template no octal digit may
    // follow a code directly, since "\17" is one character to the compiler and not code 1 and a 7.
    __builtin_va_list args;
    __builtin_va_start(args, tpl);
    while (*tpl) {
        char code = *tpl++;
        if (code > 4) {
            // When the sentence is full the character is dropped but the template is still read to
            // its end, so the arguments stay in step with their codes.
            if (s->size < (u32)SENTENCE_MAX)
                s->text[s->size++] = code;
            continue;
        }
        if (code == 4) {
            put_text(s, __builtin_va_arg(args, const char*));
            continue;
        }
        u32 n = __builtin_va_arg(args, u32);
        if (code == 2) {
            put_text(s, "channel ");
            // Channels count from 0 in the data and from 1 in the words: 3 is said as "channel 4".
            n++;
        }
        put_number(s, n);
        // With "\3time-out|time-outs|" and n = 1, "1 " is followed by "time-out", and the part up
        // to the second bar is skipped. With n = 3 the part up to the first bar is skipped and
        // "time-outs" copied. 0 takes the plural too. Both words need their closing bar, as the
        // skipping loops look for nothing else.
        if (code == 3) {
            // "one|more|": the one skipped when more are meant.
            put_text(s, " ");
            if (n != 1)
                while (*tpl++ != '|') {
                }
            // If the sentence fills inside the word, the rest of it is read on as plain template
            // text and dropped there.
            while (*tpl != '|' && s->size < (u32)SENTENCE_MAX)
                s->text[s->size++] = *tpl++;
            tpl++;
            if (n == 1)
                while (*tpl++ != '|') {
                }
        }
    }
    __builtin_va_end(args);
    // Plain characters are stored above without a terminator, so it is set once here. size is at
    // most SENTENCE_MAX, so text needs one byte more than that.
    s->text[s->size] = '\0';
}

const char FF_CAUSE[] = "no UART answering at those ports (a wrong I/O base, I/O decoding off, a missing UART)";

// Why a letter may not have arrived, as far as the times can tell.
const char* lost_because(Times times)
{
    // Only live times can clear the transmitter; any other value keeps it among the suspects. Both
    // texts begin with a space because they are joined straight onto a sentence.
    return times == TIMES_LIVE
               ? " (the plug, the cable or the far receiver)"
               : " (the transmitter, the plug, the cable or the far receiver: no times to tell which)";
}

// The most common byte values, most common first: "0xFF (10), 0x51 'Q' (2)".
void put_commonest(Sentence* s, const ByteSummary& b)
{
    // With six distinct values, four are named and " and 2 other values" follows. top_value and
    // top_count must be filled for the first four, or for all of them when there are fewer.
    const u32 SHOWN = 4;
    for (u32 i = 0; i < b.distinct && i < SHOWN; i++) {
        if (i)
            put_text(s, ", ");
        put_byte_name(s, b.top_value[i]);
        put(s, " (\1)", b.top_count[i]);
    }
    if (b.distinct > SHOWN)
        put(s, " and \3other value|other values|", b.distinct - SHOWN);
}

// The meaning of a Fault's numbers depends on its code. a is the count that opens the sentence; b
// is a channel for the two lost codes but an UnexpectedKind for FAULT_UNEXPECTED; c is a number of
// letters for FAULT_LOST_ANYWHERE but the sending channel for UNEXPECTED_SENDER. The text doesn't
// name the faulty channel itself: say_run puts that before it.
void put_fault(Sentence* s, const RunResult& r, const Fault& f, const WordsFront& front)
{
    const ChannelCounts& c = r.channels[f.channel];
    switch (f.code) {
    case FAULT_NO_UART:
        put(s, "\3unexpected byte|unexpected bytes| received, all 0xFF: \4", f.a, FF_CAUSE);
        return;
    case FAULT_TIMEOUTS:
        put(s, "transmitter never ready (\3time-out|time-outs|)", f.a);
        return;
    case FAULT_LOST:
        put(s, "\3character|characters| sent but never arrived at \2\4", f.a, f.b, lost_because(r.times));
        return;
    case FAULT_LOST_ANYWHERE:
        put(s, "\3character|characters| never arrived at any channel", f.a);
        // b is unsigned, so NOWHERE is recognised only after the cast back to i32. With c = 12, 20
        // letters sent and b = 3, this adds "; 12 of its 20 fit channel 4, ...".
        if ((i32)f.b != NOWHERE)
            put(s, "; \1 of its \1 fit \2, whose bytes another sender's letters fit better", f.c, c.sent,
                f.b);
        put_text(s, lost_because(r.times));
        return;
    case FAULT_UNEXPECTED:
        break;
    }
    put(s, "\3unexpected byte|unexpected bytes| received", f.a);
    switch ((UnexpectedKind)f.b) {
    case UNEXPECTED_ALL_FF:
        put(s, ", all 0xFF: \4", FF_CAUSE);
        return;
    case UNEXPECTED_ALL_ZERO:
        put_text(s, ", all 0x00: what a break on the line gives");
        return;
    case UNEXPECTED_SENDER:
        put_text(s, ", ");
        // The share is said only when it isn't the whole: with 10 unexpected bytes of which 7 fit
        // the sender, "7 of them letters sent by channel 3"; with all 10, just "letters sent by
        // channel 3".
        if (f.of != c.unexpected)
            put(s, "\1 of them ", f.of);
        if ((i32)f.c == f.channel)
            put_text(s, "its own letters (looped back)");
        else
            put(s, "letters sent by \2", f.c);
        if (!r.automatic)
            put(s, ": wired differently than \4 says", front.plug_option);
        return;
    case UNEXPECTED_VALUES:
        break;
    }
    put_text(s, ": ");
    put_commonest(s, c.stray);
}

// Shared by put_note and put_too_short, so a run too deep to judge reads the same as a note and as
// the reason for its verdict. n.a is the depth that was exceeded.
void put_too_deep(Sentence* s, const Note& n, const WordsFront& front)
{
    put(s, "too deep to judge: \2's letters came back more than \1 on their way at once, deeper than this check "
           "follows; ",
        (u32)n.channel, n.a);
    // A deeper setting is offered only if there is a switch for it and its largest value goes
    // beyond the depth already tried. The switch and the number are joined without a space, so
    // band_switch must bring any separator it needs.
    if (n.a < front.band_most && front.band_switch)
        put(s, "give \4\1 to follow deeper", front.band_switch, front.band_most);
    else
        put_text(s, front.beyond);
}

const char LOST_ON_THE_WAY[] = "a transmitter that never got ready looks like a letter lost on the way";

// For most codes that name a channel it comes from n.channel and a is the count; NOTE_DEEP has its
// channel in n.b instead.
void put_note(Sentence* s, const RunResult& r, const Note& n, const WordsFront& front)
{
    u32 ch = (u32)n.channel;
    switch (n.code) {
    case NOTE_LEFTOVERS:
        put(s, "\2: \3byte|bytes| before the first letter of this run arrived, left over from an earlier run: no "
               "fault",
            ch, n.a);
        return;
    case NOTE_DEEP:
        put(s, "up to \1 letters on their way at once (\2): more than a 16550 line holds; an emulated UART or a "
               "driver's buffer?",
            n.a, n.b);
        return;
    case NOTE_LATE_STALLS:
        put(s, "\2: its last \3letter|letters| came before a silence like the exerciser's transmit time-out and "
               "had not arrived when the log ended: too late to tell",
            ch, n.a);
        return;
    case NOTE_STALLS_UNWIRED:
        put(s, "\2: \3Tx line was|Tx lines were| followed by a silence like the exerciser's transmit time-out; "
               "with nothing wired to it, that cannot be told from a pause",
            ch, n.a);
        return;
    case NOTE_NO_TIMES:
        // Only lines without any times get the advice on how to obtain them; lines that came too
        // fast did have times, just none that show a wait.
        if (r.times == TIMES_NONE)
            put(s, "read from a file, the lines have no times: \4; \4 to tell them apart", LOST_ON_THE_WAY,
                front.get_times);
        else
            put(s, "the lines came faster than an exerciser prints them (from a file or a virtual clock), so their "
                   "times show no waits: \4",
                LOST_ON_THE_WAY);
        return;
    case NOTE_TOO_DEEP:
        put_too_deep(s, n, front);
        return;
    case NOTE_CUT_SHORT:
        break;
    }
    put_text(s, "the last line has no line end (the log was cut short there): left out");
}

void put_too_short(Sentence* s, const RunResult& r, const WordsFront& front)
{
    // A too-deep note explains the verdict better than the letter counts, so the first one found
    // replaces them. say_run relies on this: under this verdict it leaves such notes out of its
    // own list.
    for (int i = 0; i < r.note_count; i++) {
        if (r.notes[i].code == NOTE_TOO_DEEP) {
            put_too_deep(s, r.notes[i], front);
            return;
        }
    }
    put(s, "too short to judge: a run needs \1 letters back on every channel whose letters go somewhere, and \2 "
           "had \1; let the exerciser run longer",
        r.letters_needed, (u32)r.shortest, r.shortest_back);
}

void put_count(Sentence* s, const Problem& p)
{
    const char* kind = p.tx ? "Tx" : "Rx";
    // A duplicate has no expected count in its words. A gap reads, for example, "Tx count 57,
    // expected 55".
    if (p.check == COUNT_DUPLICATE)
        put(s, "\4 count \1 repeated", kind, p.count);
    else
        put(s, "\4 count \1, expected \1", kind, p.count, p.expected);
}

// Says s as a line of the kind given, and clears it for the next.
void said_one(Said said, void* context, SaidKind kind, Sentence* s, i32 channel = NOWHERE, u32 head = 0)
{
    // The callback gets a pointer into the buffer that is cleared right after it returns, so it
    // must use or copy the text before then. head is the length of the "channel N: " at the start,
    // 0 when there is none.
    said(context, kind, channel, s->text, s->size, head);
    sentence_clear(s);
}

}  // namespace

const char NOTHING_ARRIVED[] = "no letter arrived on any channel: check what is fitted first (plugs, cables)";

// Both fields matter: appending starts at size, and a reader of text needs the terminator even
// when nothing is added.
void sentence_clear(Sentence* s)
{
    s->size = 0;
    s->text[0] = '\0';
}

// Appends as much as fits and ends the text each time, so the sentence can be read after any call.
void put_text(Sentence* s, const char* text)
{
    while (*text && s->size < (u32)SENTENCE_MAX)
        s->text[s->size++] = *text++;
    s->text[s->size] = '\0';
}

void put_number(Sentence* s, u32 n)
{
    // Ten digits for the largest u32, 4294967295, and the terminator. They are filled in from the
    // back, as the lowest digit comes out first, and the do loop makes 0 come out as "0".
    char digits[11];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    put_text(s, digits + at);
}

void put_number64(Sentence* s, u64 n)
{
    // n in four 16-bit parts, most significant first, divided by 10 a
    // digit at a time: each step's dividend fits 32 bits.
    u32 part[4] = {(u32)(n >> 48) & 0xFFFF, (u32)(n >> 32) & 0xFFFF, (u32)(n >> 16) & 0xFFFF, (u32)n & 0xFFFF};
    // The largest u64 has twenty digits; one more place for the terminator.
    char digits[21];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    bool more;
    do {
        u32 rest = 0;
        more = false;
        for (int i = 0; i < 4; i++) {
            // rest is at most 9, so the dividend is at most 9 * 65536 + 65535 = 655359 and its
            // quotient at most 65535: each part stays within 16 bits. For 65537 the parts are 0,
            // 0, 1, 1: the third leaves 0 and rest 1, the fourth divides 65537 into 6553 and rest
            // 7, the last digit.
            u32 value = rest << 16 | part[i];
            part[i] = value / 10;
            rest = value % 10;
            more = more || part[i];
        }
        digits[--at] = (char)('0' + rest);
    } while (more);
    put_text(s, digits + at);
}

void put_how_many(Sentence* s, u32 n, const char* one, const char* more)
{
    put_number(s, n);
    put_text(s, " ");
    put_text(s, n == 1 ? one : more);
}

// The text starts as a full pattern and is filled in or cut: 0x51 gives "0x51 'Q'", while 0x0A
// ends after its four characters. The apostrophe is shown as hex only, since it would be lost
// between the quotes.
void put_byte_name(Sentence* s, u8 byte)
{
    const char HEX[] = "0123456789ABCDEF";
    char text[] = "0x00 ' '";
    text[2] = HEX[byte >> 4];
    text[3] = HEX[byte & 15];
    if (byte >= 0x20 && byte < 0x7F && byte != '\'')
        text[6] = (char)byte;
    else
        text[4] = '\0';
    put_text(s, text);
}

// Breaks only at spaces and never inside a word; a word wider than the line overruns it. first and
// next are the prefixes of the first and the later lines and count towards width. Lengths are in
// bytes, and text is read by size, not to a terminator. An empty text still gives its prefix and a
// line feed.
void wrap_text(const char* text, u32 size, const char* first, const char* next, u32 width, TextOut out,
               void* context)
{
    u32 column = 0;
    for (const char* p = first; *p; p++)
        column++;
    out(context, first, column);
    bool line_empty = true;
    u32 at = 0;
    while (at < size) {
        u32 end = at;
        while (end < size && text[end] != ' ')
            end++;
        u32 word = end - at;
        // The 1 is the space before the word: at column 15 with width 20, a word of 4 still fits
        // and one of 5 starts a new line. Without the line_empty test an overlong word would leave
        // a line with nothing but its prefix.
        if (!line_empty && column + 1 + word > width) {
            out(context, "\n", 1);
            column = 0;
            for (const char* p = next; *p; p++)
                column++;
            out(context, next, column);
            line_empty = true;
        }
        if (!line_empty) {
            out(context, " ", 1);
            column++;
        }
        out(context, text + at, word);
        column += word;
        line_empty = false;
        // Steps over the one space that ended the word; at the end of the text it goes past size,
        // which ends the loop.
        at = end + 1;
    }
    out(context, "\n", 1);
}

// Leaves the sentence open at its end, as say_run goes on with the advice after it. Because it
// clears s, anything put there earlier is lost.
void say_better_fit(const RunNames& names, Sentence* s)
{
    sentence_clear(s);
    put(s, "the letters fit \4, not \4", names.found, names.judged);
}

namespace {

void put_problem(Sentence* s, const Problem& p)
{
    put_count(s, p);
    // For a gap the difference is the number of lines missing: count 57 where 55 was expected
    // gives "2 Tx lines dropped before it". It is unsigned, so COUNT_GAP must mean that count is
    // above expected.
    if (p.check == COUNT_DUPLICATE)
        put_text(s, ": a duplicated line, left out");
    else if (p.check == COUNT_GAP)
        put(s, p.tx ? ": \3Tx line|Tx lines| dropped before it" : ": \3Rx line|Rx lines| dropped before it",
            p.count - p.expected);
    else
        put_text(s, ": out of order");
}

}  // namespace

void say_problem(const Problem& p, Sentence* s)
{
    sentence_clear(s);
    put_problem(s, p);
}

void say_problem_line(const Problem& p, Sentence* s)
{
    sentence_clear(s);
    put(s, "line \1: ", p.line);
    put_problem(s, p);
}


const char TABLE_HEAD[] = "ch to from     sent received matched missing time-outs unexpected in flight";
// Each width is that of a title in TABLE_HEAD with the blanks before it: "ch" is 2, " to" 3, "
// from" 5, "     sent" 9, up to 75 in all. The two have to be changed together or the columns
// drift from their titles.
const u8 TABLE_WIDTHS[TABLE_COLUMNS] = {2, 3, 5, 9, 9, 8, 8, 10, 11, 10};
const char FIT_HEAD[] = "letters that fit, sender (row) at receiver (column):";

void say_heading(u32 number, const RunResult& r, Sentence* s)
{
    sentence_clear(s);
    put(s, "run \1, lines \1 to \1: \4", number, r.first_line, r.last_line, verdict_word(r.verdict));
}

void say_plug(const char* name, u32 in_flight, Sentence* s)
{
    sentence_clear(s);
    put(s, "plug: \4, at most \1 characters in flight per channel", name, in_flight);
}

namespace {

// Always four digits with leading zeros, filled from the right: 0x2E8 becomes "02E8". Bits above
// the low sixteen are ignored.
void put_hex4(Sentence* s, u32 n)
{
    const char HEX[] = "0123456789ABCDEF";
    char text[5];
    for (int i = 3; i >= 0; i--, n >>= 4)
        text[i] = HEX[n & 15];
    text[4] = '\0';
    put_text(s, text);
}

}  // namespace

// Returns false, with the sentence empty, when there was no report line, the log did not begin
// with the run and a no-card line was seen: say_run reports that line as a failure.
bool say_card(const RunResult& r, Sentence* s)
{
    sentence_clear(s);
    if (r.report_seen) {
        put_text(s, "card: I/O address ");
        put_hex4(s, r.io_address);
        // Templates know only unsigned numbers, so a negative IRQ gets its minus sign as text and
        // its size as the number: -1 reads "IRQ -1".
        put_text(s, r.irq < 0 ? ", IRQ -" : ", IRQ ");
        put(s, "\1, vector ", (u32)(r.irq < 0 ? -r.irq : r.irq));
        put_hex4(s, r.vector);
    } else if (r.from_start) {
        put_text(s, "card: no report line, the log starts with the run (Tx count 0)");
    } else if (!r.no_card_line) {
        put_text(s, "card: no report line, the log starts mid-run");
    }
    return s->size > 0;
}

void say_lines(const RunResult& r, Sentence* s)
{
    sentence_clear(s);
    put(s, "lines: \1 (Tx \1, Rx \1, unrecognised \1)", r.lines, r.tx_lines, r.rx_lines, r.unrecognised_lines);
}

void say_times(const RunResult& r, Sentence* s)
{
    sentence_clear(s);
    put(s, "times: \4", times_said(r));
}

bool say_before_log(const RunResult& r, Sentence* s)
{
    sentence_clear(s);
    u32 any = 0;
    // One channel with bytes from before the log is enough for the line, and then all eight are
    // listed, zeros included, so that each number's place tells its channel.
    for (int ch = 0; ch < CHANNELS; ch++)
        any |= r.channels[ch].before_log;
    if (r.from_start || !any)
        return false;
    put_text(s, "before log, channels 1 to 8:");
    for (int ch = 0; ch < CHANNELS; ch++)
        put(s, " \1", r.channels[ch].before_log);
    put_text(s, " (bytes taken as sent before the log began)");
    return true;
}

void say_verdict_head(u32 number, Verdict v, Sentence* s)
{
    sentence_clear(s);
    put_text(s, "verdict");
    // Number 0 leaves the run out of the heading; say_notes_head does the same.
    if (number)
        put(s, " of run \1", number);
    put(s, ": \4", verdict_word(v));
}

void say_notes_head(u32 number, Sentence* s)
{
    sentence_clear(s);
    put_text(s, "notes");
    if (number)
        put(s, " of run \1", number);
    put_text(s, ":");
}

void say_problems_head(u32 shown, u32 total, Sentence* s)
{
    sentence_clear(s);
    put_text(s, "problems");
    if (total > shown)
        put(s, " (the first \1 of \1)", shown, total);
    put_text(s, ":");
}

void say_runs(const RunsTally& t, Sentence* s)
{
    sentence_clear(s);
    // The passes are what remains, so each run may be counted in failed or too_short but not in
    // both, or the subtraction wraps.
    put(s, "runs: \1 in the log, \1 PASS, \1 TOO SHORT, \1 FAIL", t.runs, t.runs - t.failed - t.too_short,
        t.too_short, t.failed);
    if (!t.failed)
        return;
    put_text(s, t.failed == 1 ? " (run" : " (runs");
    for (u32 i = 0; i < t.named; i++)
        put(s, i ? ", \1" : " \1", t.failed_numbers[i]);
    // Only the first named numbers are kept: with 12 failures and 10 of them named, the list ends
    // in " and 2 more".
    if (t.failed > t.named)
        put(s, " and \1 more", t.failed - t.named);
    put_text(s, ")");
}

void say_left_out(u32 lines, const char* what, Sentence* s)
{
    sentence_clear(s);
    put(s, "and \3more line|more lines| of the runs' \4: each run's are under its table above", lines, what);
}

// failures is a set of flags, so several sentences can come from one run. Causes that concern the
// whole run go out before the single channels, then the line counts, the too-short verdict and
// last the notes. Each block leaves s empty through said_one, which the next one counts on.
void say_run(const RunResult& r, const RunNames& names, const WordsFront& front, Said said, void* context)
{
    Sentence s;
    sentence_clear(&s);
    if (r.failures & RUN_NO_CARD) {
        put(&s, "no card: the exerciser printed \"can not find VARNO 8 port card.\" at line \1", r.no_card_line);
        said_one(said, context, SAID_FAILURE, &s);
    }
    if (r.failures & RUN_NO_LINES) {
        put_text(&s, "no exerciser lines in the input");
        said_one(said, context, SAID_FAILURE, &s);
    }
    if (r.failures & RUN_NOTHING_SENT) {
        put_text(&s, "nothing was sent: the log ends before its first Tx line");
        said_one(said, context, SAID_FAILURE, &s);
    }
    if (r.failures & RUN_ALL_FF) {
        put_text(&s, "every channel read only 0xFF: no UART answering at the card's ports (a wrong I/O base, or I/O "
                     "decoding off)");
        said_one(said, context, SAID_FAILURE, &s);
    }
    // A wiring that fits better explains the channel lines below it.
    if (r.failures & RUN_WIRING) {
        say_better_fit(names, &s);
        put(&s, ": check the cables, or give \4\4", front.plug_switch, names.found);
        said_one(said, context, SAID_FAILURE, &s);
    }
    // Goes through the fault list once per channel, so the sentences come out by channel whatever
    // order the list has; faults of one channel keep theirs.
    for (int ch = 0; ch < CHANNELS; ch++) {
        for (int i = 0; i < r.fault_count; i++) {
            if (r.faults[i].channel != ch)
                continue;
            put(&s, "\2: ", (u32)ch);
            // Taken between prefix and fault text: for "channel 4: " it is 11, which lets the
            // receiver tell the two apart.
            u32 head = s.size;
            put_fault(&s, r, r.faults[i], front);
            said_one(said, context, SAID_FAILURE, &s, ch, head);
        }
    }
    // count_errors is the total, but only the first problem is spelt out; problems[0] must be
    // filled whenever the total isn't zero.
    if (r.count_errors) {
        put(&s, "\3dropped, duplicated or reordered line|dropped, duplicated or reordered lines|, the first at "
                "line \1 (",
            r.count_errors, r.problems[0].line);
        put_count(&s, r.problems[0]);
        put_text(&s, ")");
        said_one(said, context, SAID_FAILURE, &s);
    }
    if (r.verdict == VERDICT_TOO_SHORT) {
        put_too_short(&s, r, front);
        said_one(said, context, SAID_FAILURE, &s);
    }
    // The note that the times cannot tell first: the faults above hang on it.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < r.note_count; i++) {
            const Note& n = r.notes[i];
            // Pass 0 lets through only NOTE_NO_TIMES, pass 1 everything else in list order.
            if ((n.code == NOTE_NO_TIMES) != (pass == 0))
                continue;
            if (n.code == NOTE_TOO_DEEP && r.verdict == VERDICT_TOO_SHORT)
                continue;  // it is the verdict's line
            put_note(&s, r, n, front);
            said_one(said, context, SAID_NOTE, &s);
        }
    }
}

// True only if no channel received a byte or had a transmit time-out and at least two channels
// with a destination miss letters. One losing channel alone is not enough, as that may be a fault
// of its own line.
bool nothing_arrived(const RunResult& r)
{
    int losing = 0;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelCounts& c = r.channels[ch];
        if (c.received || c.timeouts)
            return false;
        losing += r.judged.dest[ch] != NOWHERE && c.missing > 0;
    }
    return losing > 1;
}

const char* times_said(const RunResult& r)
{
    // Without a Tx or Rx line (no card, an empty log) there are no times
    // to judge.
    if (r.lines == 0)
        return "none, no line came";
    if (r.tx_lines + r.rx_lines == 0)
        return "none, no Tx or Rx line came";
    if (r.times == TIMES_LIVE)
        return "live, each line stamped as it arrived";
    if (r.times == TIMES_NONE)
        return "none, read from a file";
    return "none usable, the lines came faster than an exerciser prints them";
}

const char* unrecognised_said(UnrecognisedWhy why)
{
    if (why == UNRECOGNISED_OVERLONG)
        return "too long for an exerciser line";
    if (why == UNRECOGNISED_RX_WITHOUT_COUNT)
        return "an Rx line without its count";
    return "not a report, Tx or Rx line";
}

const char* verdict_word(Verdict v)
{
    // Any value that is neither of the two tested reads as FAIL, so a new verdict needs its own
    // word here.
    return v == VERDICT_PASS ? "PASS" : v == VERDICT_TOO_SHORT ? "TOO SHORT" : "FAIL";
}

void live_window(const LiveChannel channels[CHANNELS], LiveWindow* out)
{
    for (int ch = 0; ch < CHANNELS; ch++) {
        const LiveChannel& c = channels[ch];
        // Letters missing beyond those the time-outs account for: 5 missing with 2 time-outs gives
        // 2 fewer, 3. With more time-outs than missing letters it is 0, where a plain unsigned
        // subtraction would wrap to a huge number.
        out->lost[ch] = c.missing > c.timeouts ? c.missing - c.timeouts : 0;
        out->matched[ch] = c.matched;
    }
}

// The first test that holds decides, so the order ranks the states from the most specific cause
// down. then and now are two live_window snapshots, the earlier one first; they serve only the
// silent test, while the others look at the channel's present values.
LiveState live_state(const LiveChannel channels[CHANNELS], int ch, const LiveWindow& then, const LiveWindow& now)
{
    const LiveChannel& c = channels[ch];
    // Nothing behind the ports: the cause of whatever else goes wrong.
    if (c.no_uart)
        return LIVE_NO_UART;
    if (c.stalled)
        return LIVE_STALLED;
    // Arrival is judged at the receiving end, hence the index by destination. If lost goes from 3
    // to 5 while the destination's matched stays at 40, the channel is silent; if matched reaches
    // 41 it is only failing. A channel without a destination counts as having no arrivals.
    bool arrived = c.dest != NOWHERE && now.matched[c.dest] > then.matched[c.dest];
    if (now.lost[ch] > then.lost[ch] && !arrived)
        return LIVE_SILENT;
    // These are the channel's own counts, not the change between the snapshots, so it stays
    // failing for as long as one of them isn't zero, even when letters arrive again.
    if (c.missing || c.unexpected || c.timeouts)
        return LIVE_FAILING;
    if (c.sent == 0)
        return LIVE_NOTHING_SENT;
    return LIVE_OK;
}

const char* live_state_word(LiveState state)
{
    switch (state) {
    case LIVE_NOTHING_SENT:
        return "nothing sent";
    case LIVE_FAILING:
        return "failing";
    case LIVE_SILENT:
        return "silent";
    case LIVE_STALLED:
        return "transmitter stalled";
    case LIVE_NO_UART:
        return "no UART answering";
    case LIVE_OK:
        break;
    }
    return "ok";
}

}  // namespace checkcore
}  // namespace varno8
