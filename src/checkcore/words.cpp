/*
 * Puts the results of a check into English. The put_ functions append pieces to a Sentence of
 * limited size, and the say_ functions clear it and build whole sentences from them. say_run goes
 * through a RunResult and hands each finished sentence to a callback, failures first and notes
 * last, while WordsFront supplies the phrases and switches that depend on the program in front.
 * The live functions at the end are separate: they take snapshots of running counters and compare
 * two of them to name a channel's state.
 */
#include "words.h"

namespace varno8 {
namespace checkcore {

namespace {

const char NO_CARD_TEXT[] = "can not find VARNO 8 port card.";
const char FF_CAUSE[] = "no UART answering at those ports (a wrong I/O base, I/O decoding off, a missing UART)";
// Such fragments bring their own leading space, because put_text puts nothing between pieces.
const char LETTERS_ON_THEIR_WAY[] = " letters on their way at once";
const char SILENCE[] = " followed by a silence like the exerciser's transmit time-out";
const char LOST_ON_THE_WAY[] = " looks like a letter lost on the way";

// Channels count from 0 in the data and from 1 in the text, so 0 reads "channel 1".
void put_channel(Sentence* s, i32 channel)
{
    put_text(s, "channel ");
    put_number(s, (u32)(channel + 1));
}

// Why a letter may not have arrived, as far as the times can tell.
void put_lost_because(Sentence* s, Times times)
{
    put_text(s, " (");
    // Live times would show a stalled transmitter as a time-out, so it is a suspect only without
    // them. The text then reads "(the transmitter, the plug, the cable or the far receiver: no
    // times to tell which)".
    if (times != TIMES_LIVE)
        put_text(s, "the transmitter, ");
    put_text(s, "the plug, the cable or the far receiver");
    if (times != TIMES_LIVE)
        put_text(s, ": no times to tell which");
    put_text(s, ")");
}

void put_unexpected(Sentence* s, u32 bytes)
{
    put_how_many(s, bytes, "unexpected byte", "unexpected bytes");
    put_text(s, " received");
}

// The most common byte values, most common first: "0xFF (10), 0x51 'Q' (2)".
void put_commonest(Sentence* s, const ByteSummary& b)
{
    // The top arrays are read up to the smaller of distinct and SHOWN. With 6 distinct values,
    // four are listed and "and 2 other values" follows.
    const u32 SHOWN = 4;
    for (u32 i = 0; i < b.distinct && i < SHOWN; i++) {
        if (i)
            put_text(s, ", ");
        put_byte_name(s, b.top_value[i]);
        put_text(s, " (");
        put_number(s, b.top_count[i]);
        put_text(s, ")");
    }
    if (b.distinct > SHOWN) {
        put_text(s, " and ");
        put_how_many(s, b.distinct - SHOWN, "other value", "other values");
    }
}

// What the unexpected bytes at a receiver point to, as the core decided.
void put_unexpected_summary(Sentence* s, const RunResult& r, const Fault& f, const WordsFront& front)
{
    const ChannelCounts& c = r.channels[f.channel];
    // For an unexpected-bytes fault, b holds the kind, while for the lost faults it holds a
    // receiver's channel. Each sentence ending starts with its own comma or colon, as it continues
    // "N unexpected bytes received".
    switch ((UnexpectedKind)f.b) {
    case UNEXPECTED_ALL_FF:
        put_text(s, ", all 0xFF: ");
        put_text(s, FF_CAUSE);
        return;
    case UNEXPECTED_ALL_ZERO:
        put_text(s, ", all 0x00: what a break on the line gives");
        return;
    case UNEXPECTED_SENDER:
        put_text(s, ", ");
        // Here f.of is how many of the bytes fit that sender. With 12 unexpected and 9 fitting,
        // the text gains "9 of them "; when all fit, the number is left out.
        if (f.of != c.unexpected) {
            put_number(s, f.of);
            put_text(s, " of them ");
        }
        if ((i32)f.c == f.channel) {
            put_text(s, "its own letters (looped back)");
        } else {
            put_text(s, "letters sent by ");
            put_channel(s, (i32)f.c);
        }
        // An automatic wiring was not stated by the operator, so there is no option for the
        // letters to contradict.
        if (!r.judged.automatic)
        {
            put_text(s, ": wired differently than ");
            put_text(s, front.plug_option);
            put_text(s, " says");
        }
        return;
    case UNEXPECTED_VALUES:
        break;
    }
    put_text(s, ": ");
    put_commonest(s, c.stray);
}

// Writes what follows "channel N: " in say_run. The meaning of a, b and c depends on the fault
// code, so a new code needs its own case that reads them its own way.
void put_fault(Sentence* s, const RunResult& r, const Fault& f, const WordsFront& front)
{
    switch (f.code) {
    case FAULT_NO_UART:
        put_how_many(s, f.a, "unexpected byte", "unexpected bytes");
        put_text(s, " received, all 0xFF: ");
        put_text(s, FF_CAUSE);
        return;
    case FAULT_TIMEOUTS:
        put_text(s, "transmitter never ready (");
        put_how_many(s, f.a, "time-out", "time-outs");
        put_text(s, ")");
        return;
    case FAULT_LOST:
        put_how_many(s, f.a, "character", "characters");
        put_text(s, " sent but never arrived at ");
        put_channel(s, (i32)f.b);
        put_lost_because(s, r.times);
        return;
    case FAULT_LOST_ANYWHERE:
        put_how_many(s, f.a, "character", "characters");
        put_text(s, " never arrived at any channel");
        // b is NOWHERE when there is no receiver to name. Otherwise c of the sent letters fit that
        // receiver, but its bytes are put down to another sender, so the letters still count as
        // never arrived.
        if ((i32)f.b != NOWHERE) {
            put_text(s, "; ");
            put_number(s, f.c);
            put_text(s, " of its ");
            put_number(s, r.channels[f.channel].sent);
            put_text(s, " fit ");
            put_channel(s, (i32)f.b);
            put_text(s, ", whose bytes another sender's letters fit better");
        }
        put_lost_because(s, r.times);
        return;
    case FAULT_UNEXPECTED:
        break;
    }
    put_unexpected(s, f.a);
    put_unexpected_summary(s, r, f, front);
}

void put_too_deep(Sentence* s, const Note& n, const WordsFront& front)
{
    put_text(s, "too deep to judge: ");
    put_channel(s, n.channel);
    put_text(s, "'s letters came back more than ");
    put_number(s, n.a);
    put_text(s, " on their way at once, deeper than this check follows; ");
    // A deeper band is offered only if the front end has a switch for it and n.a is below the most
    // it takes; band_switch may be null. The number follows the switch directly, so the switch
    // text must end with whatever separates them.
    if (n.a < front.band_most && front.band_switch) {
        put_text(s, "give ");
        put_text(s, front.band_switch);
        put_number(s, front.band_most);
        put_text(s, " to follow deeper");
    } else {
        put_text(s, front.beyond);
    }
}

void put_note(Sentence* s, const RunResult& r, const Note& n, const WordsFront& front)
{
    switch (n.code) {
    case NOTE_LEFTOVERS:
        put_channel(s, n.channel);
        put_text(s, ": ");
        put_how_many(s, n.a, "byte", "bytes");
        put_text(s, " before the first letter of this run arrived, left over from an earlier run: no fault");
        return;
    // The channel of this note is in b, because a already holds the depth.
    case NOTE_DEEP:
        put_text(s, "up to ");
        put_number(s, n.a);
        put_text(s, LETTERS_ON_THEIR_WAY);
        put_text(s, " (");
        put_channel(s, (i32)n.b);
        put_text(s, "): more than a 16550 line holds; an emulated UART or a driver's buffer?");
        return;
    case NOTE_LATE_STALLS:
        put_channel(s, n.channel);
        put_text(s, ": its last ");
        put_how_many(s, n.a, "letter", "letters");
        put_text(s, " came before a silence like the exerciser's transmit time-out and had not arrived "
                    "when the log ended: too late to tell");
        return;
    case NOTE_STALLS_UNWIRED:
        put_channel(s, n.channel);
        put_text(s, ": ");
        put_how_many(s, n.a, "Tx line was", "Tx lines were");
        put_text(s, SILENCE);
        put_text(s, "; with nothing wired to it, that cannot be told from a pause");
        return;
    case NOTE_NO_TIMES:
        // Without times the reader is told how to get them, so get_times must read as an
        // instruction between "; " and " to tell them apart". Lines that came too fast have times
        // of no use, and get no such advice.
        if (r.times == TIMES_NONE) {
            put_text(s, "read from a file, the lines have no times: a transmitter that never got ready");
            put_text(s, LOST_ON_THE_WAY);
            put_text(s, "; ");
            put_text(s, front.get_times);
            put_text(s, " to tell them apart");
        } else {
            put_text(s, "the lines came faster than an exerciser prints them (from a file or a virtual clock), "
                        "so their times show no waits: a transmitter that never got ready");
            put_text(s, LOST_ON_THE_WAY);
        }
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
    // A channel too deep to follow is the better reason for the verdict than a shortage of
    // letters, so the first such note takes the place of the sentence below. say_run then leaves
    // these notes out of its list.
    for (int i = 0; i < r.note_count; i++) {
        if (r.notes[i].code == NOTE_TOO_DEEP) {
            put_too_deep(s, r.notes[i], front);
            return;
        }
    }
    put_text(s, "too short to judge: a run needs ");
    put_number(s, r.letters_needed);
    put_text(s, " letters back on every channel whose letters go somewhere, and ");
    put_channel(s, r.shortest);
    put_text(s, " had ");
    put_number(s, r.shortest_back);
    put_text(s, "; let the exerciser run longer");
}

// For sentences about the whole run: no channel, and a head of 0 because there is no "channel N: "
// in front.
void said_one(Said said, void* context, SaidKind kind, const Sentence& s)
{
    said(context, kind, NOWHERE, s.text, s.size, 0);
}

// Gives "Tx count 17 repeated" or "Tx count 20, expected 17". It ends without a stop, since
// say_problem continues it and say_run puts it in brackets.
void put_count(Sentence* s, const Problem& p)
{
    put_text(s, p.tx ? "Tx" : "Rx");
    put_text(s, " count ");
    put_number(s, p.count);
    if (p.check == COUNT_DUPLICATE) {
        put_text(s, " repeated");
        return;
    }
    put_text(s, ", expected ");
    put_number(s, p.expected);
}

}  // namespace

const char NOTHING_ARRIVED[] = "no letter arrived on any channel: check what is fitted first (plugs, cables)";

// put_text appends at s->size, so a Sentence has to pass through here before its first piece and
// again before it is reused.
void sentence_clear(Sentence* s)
{
    s->size = 0;
    s->text[0] = '\0';
}

// Text beyond SENTENCE_MAX is cut without a sign. The terminator goes in at text[size], so the
// array needs room for SENTENCE_MAX characters and one more.
void put_text(Sentence* s, const char* text)
{
    while (*text && s->size < (u32)SENTENCE_MAX)
        s->text[s->size++] = *text++;
    s->text[s->size] = '\0';
}

void put_number(Sentence* s, u32 n)
{
    // Ten digits hold the largest u32, 4294967295, and one more place holds the terminator. Digits
    // are filled in from the end: 305 puts '5', '0' and '3' at 9, 8 and 7, and the text starts at
    // 7. The do loop runs once even for 0, which gives "0".
    char digits[11];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    put_text(s, digits + at);
}

void put_how_many(Sentence* s, u32 n, const char* one, const char* more)
{
    put_number(s, n);
    put_text(s, " ");
    // Only 1 takes the singular, so zero reads "0 bytes".
    put_text(s, n == 1 ? one : more);
}

void put_byte_name(Sentence* s, u8 byte)
{
    const char HEX[] = "0123456789ABCDEF";
    char text[] = "0x00 ' '";
    text[2] = HEX[byte >> 4];
    text[3] = HEX[byte & 15];
    // Position 6 lies between the quotes of the template, so 0x51 gives "0x51 'Q'". Other bytes
    // end at position 4, as 0x0A does with "0x0A"; the quote character is among them, as it would
    // be unreadable inside quotes.
    if (byte >= 0x20 && byte < 0x7F && byte != '\'')
        text[6] = (char)byte;
    else
        text[4] = '\0';
    put_text(s, text);
}

// Breaks the text at spaces so that lines stay within width, the prefix included. first opens the
// first line and next the later ones. The pieces go to out with their length and are not
// terminated, so out must not look for an end.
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
        // The 1 is the space before the word. With width 20 and column 14, a word of 5 just fits
        // and one of 6 moves to the next line. A word too long for any line is written whole after
        // the prefix: line_empty keeps it from breaking again and again.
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
        // Skips the one space that ended the word. A second space in a row gives an empty word, so
        // out can be called with a length of 0.
        at = end + 1;
    }
    out(context, "\n", 1);
}

// Ends without a stop so that a caller can add to it, as say_run does with its advice on the
// cables.
void say_better_fit(const RunNames& names, Sentence* s)
{
    sentence_clear(s);
    put_text(s, "the letters fit ");
    put_text(s, names.found);
    put_text(s, ", not ");
    put_text(s, names.judged);
}

void say_problem(const Problem& p, Sentence* s)
{
    sentence_clear(s);
    put_count(s, p);
    if (p.check == COUNT_DUPLICATE) {
        put_text(s, ": a duplicated line, left out");
        return;
    }
    put_text(s, ": ");
    if (p.check == COUNT_GAP) {
        // A gap means the count ran ahead: count 20 where 17 was expected gives "3 Tx lines
        // dropped before it". The subtraction relies on count being the larger.
        put_how_many(s, p.count - p.expected, p.tx ? "Tx line" : "Rx line", p.tx ? "Tx lines" : "Rx lines");
        put_text(s, " dropped before it");
        return;
    }
    put_text(s, "out of order");
}

// One Sentence is reused throughout, so the callback must print or copy the text before it
// returns. The failure bits are tested one by one, and several can each give a sentence.
void say_run(const RunResult& r, const RunNames& names, const WordsFront& front, Said said, void* context)
{
    Sentence s;
    sentence_clear(&s);
    if (r.failures & RUN_NO_CARD) {
        put_text(&s, "no card: the exerciser printed \"");
        put_text(&s, NO_CARD_TEXT);
        put_text(&s, "\" at line ");
        put_number(&s, r.no_card_line);
        said_one(said, context, SAID_FAILURE, s);
    }
    if (r.failures & RUN_NO_LINES) {
        sentence_clear(&s);
        put_text(&s, "no exerciser lines in the input");
        said_one(said, context, SAID_FAILURE, s);
    }
    if (r.failures & RUN_NOTHING_SENT) {
        sentence_clear(&s);
        put_text(&s, "nothing was sent: the log ends before its first Tx line");
        said_one(said, context, SAID_FAILURE, s);
    }
    if (r.failures & RUN_ALL_FF) {
        sentence_clear(&s);
        put_text(&s, "every channel read only 0xFF: no UART answering at the card's ports (a wrong I/O "
                     "base, or I/O decoding off)");
        said_one(said, context, SAID_FAILURE, s);
    }
    // A wiring that fits better explains the channel lines below it.
    if (r.failures & RUN_WIRING) {
        say_better_fit(names, &s);
        put_text(&s, ": check the cables, or give ");
        // The wiring found follows the switch directly, so plug_switch must end with its own
        // separator.
        put_text(&s, front.plug_switch);
        put_text(&s, names.found);
        said_one(said, context, SAID_FAILURE, s);
    }
    // Groups the faults by channel whatever their order in r.faults; within a channel they keep
    // that order.
    for (int ch = 0; ch < CHANNELS; ch++) {
        for (int i = 0; i < r.fault_count; i++) {
            if (r.faults[i].channel != ch)
                continue;
            sentence_clear(&s);
            put_channel(&s, ch);
            put_text(&s, ": ");
            // Length of the prefix, 11 for "channel 3: ". The callback gets it with the text, and
            // so can tell the channel from the fault.
            u32 head = s.size;
            put_fault(&s, r, r.faults[i], front);
            said(context, SAID_FAILURE, ch, s.text, s.size, head);
        }
    }
    if (r.count_errors) {
        sentence_clear(&s);
        put_how_many(&s, r.count_errors, "dropped, duplicated or reordered line",
                     "dropped, duplicated or reordered lines");
        put_text(&s, ", the first at line ");
        // Reads the first stored problem, so a count_errors above zero must come with at least one
        // entry in problems.
        put_number(&s, r.problems[0].line);
        put_text(&s, " (");
        put_count(&s, r.problems[0]);
        put_text(&s, ")");
        said_one(said, context, SAID_FAILURE, s);
    }
    if (r.verdict == VERDICT_TOO_SHORT) {
        sentence_clear(&s);
        put_too_short(&s, r, front);
        said_one(said, context, SAID_FAILURE, s);
    }
    // The note that the times cannot tell first: the faults above hang on it.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < r.note_count; i++) {
            const Note& n = r.notes[i];
            // The first pass lets through only the note on missing times, the second all the
            // others in their stored order.
            if ((n.code == NOTE_NO_TIMES) != (pass == 0))
                continue;
            if (n.code == NOTE_TOO_DEEP && r.verdict == VERDICT_TOO_SHORT)
                continue;  // it is the verdict's line
            sentence_clear(&s);
            put_note(&s, r, n, front);
            said_one(said, context, SAID_NOTE, s);
        }
    }
}

bool nothing_arrived(const RunResult& r)
{
    int losing = 0;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelCounts& c = r.channels[ch];
        // One byte received or one time-out anywhere settles it: something answered, or a
        // transmitter is to blame.
        if (c.received || c.timeouts)
            return false;
        losing += r.judged.dest[ch] != NOWHERE && c.missing > 0;
    }
    // A single wired channel that loses letters is not enough; at least two must.
    return losing > 1;
}

const char* verdict_word(Verdict v)
{
    return v == VERDICT_PASS ? "PASS" : v == VERDICT_TOO_SHORT ? "TOO SHORT" : "FAIL";
}

void live_window(const LiveChannel channels[CHANNELS], LiveWindow* out)
{
    for (int ch = 0; ch < CHANNELS; ch++) {
        const LiveChannel& c = channels[ch];
        // Lost letters other than those put down to time-outs. The test keeps the unsigned
        // difference from wrapping: 5 missing with 2 time-outs gives 3, but 1 with 2 gives 0.
        out->lost[ch] = c.missing > c.timeouts ? c.missing - c.timeouts : 0;
        out->matched[ch] = c.matched;
    }
}

// The first state that applies wins, so the order of the tests is their priority. then and now are
// two snapshots from live_window, the earlier one first.
LiveState live_state(const LiveChannel channels[CHANNELS], int ch, const LiveWindow& then, const LiveWindow& now)
{
    const LiveChannel& c = channels[ch];
    // Nothing behind the ports: the cause of whatever else goes wrong.
    if (c.no_uart)
        return LIVE_NO_UART;
    if (c.stalled)
        return LIVE_STALLED;
    // Letters are lost at the sender but matched at the receiver, so the arrival is looked up
    // under dest. If lost goes from 4 to 9 while the receiver stays at 30 matched, the channel is
    // silent; one more match there makes it failing instead.
    bool arrived = c.dest != NOWHERE && now.matched[c.dest] > then.matched[c.dest];
    if (now.lost[ch] > then.lost[ch] && !arrived)
        return LIVE_SILENT;
    // These are the running totals, not the change between snapshots, so an earlier fault still
    // shows after letters arrive again.
    if (c.missing || c.unexpected || c.timeouts)
        return LIVE_FAILING;
    if (c.sent == 0)
        return LIVE_NOTHING_SENT;
    return LIVE_OK;
}

const char* live_state_word(LiveState state)
{
    // There is no default, so a new state without a case here would read "ok".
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
