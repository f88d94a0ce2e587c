// The line test's output: the table and its fault lines, or the same as
// JSON. Each fault is worded once, into a line of text, and the two forms
// print that line.
#include "linetest.h"
#include "text.h"

namespace varno8 {

namespace {

const int CHANNELS = WIRING_CHANNELS;

// "-" stands for CHECK_NOT_MADE. The table and the JSON both print these words, so a change for
// one form changes the other, and a word longer than four letters would push the table's data
// columns out of line.
const char* outcome_word(CheckOutcome outcome)
{
    return outcome == CHECK_PASSED ? "pass" : outcome == CHECK_FAILED ? "FAIL" : "-";
}

// The default covers FIFO_UNKNOWN, a channel whose FIFOs were not looked at. Table and JSON share
// these words too.
const char* fifo_word(const ChannelReport& c)
{
    switch (c.fifo_kind) {
    case FIFO_WORKING: return "16";
    case FIFO_NONE: return "none";
    case FIFO_BROKEN: return "bad";
    default: return "-";
    }
}

// The bit/s column: the rate, or why there is none.
void put_rate(Text* t, const RateResult& rate)
{
    switch (rate.outcome) {
    case RATE_MEASURED: put_uint(t, rate.bits_per_second); break;
    case RATE_NO_LINE_TIME: put(t, "no time"); break;
    case RATE_NO_CLOCK: put(t, "no clock"); break;
    case RATE_STUCK: put(t, "stuck"); break;
    case RATE_DISTURBED: put(t, "busy"); break;
    default: put(t, "-"); break;
    }
}

// The words for the JSON's "rate". A measured value is only named here; print_line_test_json
// writes the number under its own key.
const char* rate_word(RateOutcome outcome)
{
    switch (outcome) {
    case RATE_MEASURED: return "measured";
    case RATE_NO_LINE_TIME: return "no line time";
    case RATE_NO_CLOCK: return "no clock";
    case RATE_STUCK: return "transmitter stuck";
    case RATE_DISTURBED: return "disturbed";
    default: return "not made";
    }
}

// ---- the faults ------------------------------------------------------------------

struct Fault {
    int channel;         // 1..8, 0 for the whole card
    const char* part;    // UART, plug, cable
    const char* signal;  // the pair or function at fault, "" for none
    Text line;
};

// Called once for each line, while the fault is still a local variable of the function that found
// it. A sink must therefore print or copy it before returning; context is passed through
// untouched.
typedef void (*FaultSink)(void* context, const Fault& fault);

// Carries the sink through the functions that find faults. count goes up only in emit, so a line
// handed straight to the sink is shown but is no part of the verdict's number.
struct FaultWriter {
    FaultSink sink;
    void* context;
    int count;
};

// Starts a fault of the whole card (channel 0) with an empty line.
void begin_card(Fault* f, const char* part)
{
    // Callers declare their Fault without initialising it and use it again for the next line, so
    // every field has to be set here. The zero length and the terminator together empty the text.
    f->channel = 0;
    f->part = part;
    f->signal = "";
    f->line.length = 0;
    f->line.text[0] = 0;
}

// Starts a fault's line: "channel 3, UART: ".
void begin(Fault* f, int channel, const char* part, const char* signal)
{
    begin_card(f, part);
    // Callers pass the index from 0; a Fault holds the number people read, from 1. begin_card has
    // just set 0, so this must come after it.
    f->channel = channel + 1;
    f->signal = signal;
    put(&f->line, "channel ");
    put_uint(&f->line, (uint32)channel + 1);
    put(&f->line, ", ");
    // The line stops after the part, without punctuation. Callers therefore start with ": ", or
    // with " clock" to get "channel 3, UART clock ...".
    put(&f->line, part);
}

void emit(FaultWriter* w, const Fault& f)
{
    w->count++;
    w->sink(w->context, f);
}

// Names one error even when several bits are set: 0x0A holds overrun and framing and gives
// "overrun". Whatever is left reads as "break", even 0, so call it only when an error bit is known
// to be the trouble.
const char* error_name(uint8 errors)
{
    if (errors & 0x02)
        return "overrun";
    if (errors & 0x08)
        return "framing error";
    if (errors & 0x04)
        return "parity error";
    return "break";
}

// Writes at most one line for a channel. A UART that is not present returns before its FIFO is
// considered, while a FIFO fault leaves list_faults to go on with the channel's other checks.
void presence_faults(FaultWriter* w, int channel, const ChannelReport& c, uint16 io_base)
{
    Fault f;
    if (c.present == CHECK_FAILED) {
        begin(&f, channel, "UART", "");
        switch (c.presence_fault) {
        case PRESENCE_NO_ANSWER:
            put(&f.line, ": nothing answers at port ");
            // The sum is cut to 16 bits before it is widened, so that it stays an I/O port number
            // that four hex digits can hold.
            put_hex(&f.line, (uint32)(uint16)(io_base + CARD_STRIDE * channel), 4);
            put(&f.line, " (reads 0xFF): replace the card");
            break;
        case PRESENCE_SCRATCH:
            put(&f.line, ": scratch register wrote 0x");
            put_hex(&f.line, c.scratch_wrote, 2);
            put(&f.line, ", read 0x");
            put_hex(&f.line, c.scratch_read, 2);
            put(&f.line, ": replace the UART");
            break;
        default:
            // Takes PRESENCE_LSR_FF and any value without a case above. A new PresenceFault needs
            // its own case, or it will be reported as a line status of 0xFF.
            put(&f.line, ": line status reads 0xFF: replace the UART");
            break;
        }
        emit(w, f);
        return;
    }
    if (c.fifo == CHECK_FAILED) {
        begin(&f, channel, "UART", "FIFO");
        if (c.fifo_kind == FIFO_NONE) {
            put(&f.line, ": no FIFO, it answers as a 16450: fit a 16550");
        } else {
            put(&f.line, ": its FIFO does not work (IIR 0x");
            put_hex(&f.line, c.iir, 2);
            put(&f.line, "): fit a 16550A");
        }
        emit(w, f);
    }
}

// What went wrong with a burst, after "channel N, part: ".
void describe_data(Text* t, const DataResult& d, const char* where, const char* remedy)
{
    // The tests run from the sender onwards, and the first that holds gives the only line. With 1
    // byte taken and none received, the transmitter is named and not the silence that follows from
    // it. where and remedy are left out here because the sending UART is at fault whatever path
    // the bytes were to take.
    if (d.sent < LINE_TEST_BYTES) {
        put(t, ": transmitter stuck, took ");
        put_uint(t, d.sent);
        put(t, " of 16 bytes: replace the UART");
        return;
    }
    if (d.received == 0) {
        put(t, ": nothing came back");
        put(t, where);
        put(t, remedy);
        return;
    }
    // Tested before the count, so a burst that is both wrong and short names its first wrong byte.
    // first_wrong counts from 0 with -1 for none, so 0 is printed as "byte 1".
    if (d.first_wrong >= 0) {
        put(t, ": byte ");
        put_uint(t, (uint32)d.first_wrong + 1);
        put(t, " came as 0x");
        put_hex(t, d.wrong_value, 2);
        put(t, ", not 0x");
        put_hex(t, d.expected_value, 2);
        put(t, where);
        put(t, remedy);
        return;
    }
    // No byte is marked wrong by now, so what did arrive was right and the burst is merely short.
    if (d.received < LINE_TEST_BYTES) {
        put(t, ": ");
        put_uint(t, d.received);
        put(t, " of 16 bytes came back");
        put(t, where);
        put(t, remedy);
        return;
    }
    // All 16 bytes were sent, no fewer came back and none is marked wrong, so what is left to name
    // is a line-status error.
    put(t, ": ");
    put(t, error_name(d.line_errors));
    put(t, where);
    put(t, remedy);
}

// Ties a LinePair bit to the words of its fault line. pins gives the output's pin and then the
// input's, as in DB9 7-8 for RTS to CTS, and input_pins the input's pin alone.
struct LineName {
    uint8 pair;
    const char* signal;
    const char* output;
    const char* input;
    const char* pins;  // through a plug or cable: DB9 and DB25
    const char* input_pins;
};

// Both the internal and the external faults walk this table, and its order is the order of their
// lines. A bit in never_on or stuck_on that has no row here is passed over silently, so a new
// LinePair needs a row.
const LineName LINE_NAMES[] = {
    {PAIR_RTS_CTS, "RTS-CTS", "RTS", "CTS", "DB9 7-8, DB25 4-5", "DB9 8, DB25 5"},
    {PAIR_DTR_DSR, "DTR-DSR", "DTR", "DSR", "DB9 4-6, DB25 20-6", "DB9 6, DB25 6"},
    {PAIR_DTR_DCD, "DTR-DCD", "DTR", "DCD", "DB9 4-1, DB25 20-8", "DB9 1, DB25 8"},
    {PAIR_OUT1_RI, "OUT1-RI", "OUT1", "RI", "", ""},
    {PAIR_OUT2_DCD, "OUT2-DCD", "OUT2", "DCD", "", ""},
};

// Data and modem lines are judged apart, so a channel can have faults of both kinds. A pair whose
// input does the reverse of its output is in both masks and gives two lines, each counted.
void internal_faults(FaultWriter* w, int channel, const ChannelReport& c)
{
    Fault f;
    if (c.internal_data.outcome == CHECK_FAILED) {
        begin(&f, channel, "UART", "TxD-RxD");
        describe_data(&f.line, c.internal_data, " in internal loopback", ": replace the UART");
        emit(w, f);
    }
    if (c.internal_lines.outcome != CHECK_FAILED)
        return;
    for (const LineName& line : LINE_NAMES) {
        if (c.internal_lines.never_on & line.pair) {
            begin(&f, channel, "UART", line.signal);
            put(&f.line, ": ");
            put(&f.line, line.output);
            put(&f.line, " does not show on ");
            put(&f.line, line.input);
            put(&f.line, " in loopback: replace the UART");
            emit(w, f);
        }
        if (c.internal_lines.stuck_on & line.pair) {
            begin(&f, channel, "UART", line.signal);
            put(&f.line, ": ");
            put(&f.line, line.input);
            put(&f.line, " is on with ");
            put(&f.line, line.output);
            put(&f.line, " off in loopback: replace the UART");
            emit(w, f);
        }
    }
}

// Takes the whole report because a cable's result also depends on the receiving channel's UART.
// Faults are listed under the sender, so a missing cable that was wired both ways gives a line
// from each end.
void external_faults(FaultWriter* w, int channel, const CardReport& report)
{
    const ChannelReport& c = report.channels[channel];
    int receiver = c.external_to;
    // Has to come before receiver is used, since it is an index into report.channels from here on.
    if (receiver == WIRED_NOWHERE)
        return;
    bool plug = receiver == channel;
    Fault f;
    // "plug" or "cable to 4".
    Text part = {};
    if (plug) {
        put(&part, "plug");
    } else {
        put(&part, "cable to ");
        put_uint(&part, (uint32)receiver + 1);
    }
    // The cable of a good UART to a bad one: not checked, and why.
    if (c.external_data.outcome == CHECK_NOT_MADE && uart_passed(c) && !uart_passed(report.channels[receiver])) {
        begin(&f, channel, part.text, "");
        // begin left f.part pointing at the local text "cable to 4". The plain word replaces it,
        // so the JSON's "part" stays a fixed word while the line keeps the number. It cannot be a
        // plug here: sender and receiver would then be one channel, which cannot both pass and
        // fail uart_passed.
        f.part = "cable";
        put(&f.line, ": not checked, the UART of channel ");
        put_uint(&f.line, (uint32)receiver + 1);
        put(&f.line, " failed");
        // Counted like any fault although the cable may be good, because an unmade check must not
        // end in a PASS.
        emit(w, f);
        return;
    }
    const DataResult& d = c.external_data;
    const LinesResult& l = c.external_lines;
    // Every sign must agree before one line replaces the separate ones: all bytes sent, none seen
    // on any channel, and each tested line dead. With tested 0x13 and never_on 0x13 nothing is
    // connected; with never_on 0x03 the DTR-DCD wire works, so the faults are told pair by pair
    // below.
    if (d.outcome == CHECK_FAILED && d.received == 0 && d.sent == LINE_TEST_BYTES && d.arrived_on < 0 &&
        l.outcome == CHECK_FAILED && l.never_on == l.tested && !l.stuck_on) {
        // No wire at all: the plug or cable is not there.
        begin(&f, channel, part.text, "");
        f.part = plug ? "plug" : "cable";
        put(&f.line, plug ? ": nothing comes back, no line follows: fit the plug"
                          : ": nothing arrives, no line follows: fit the cable");
        emit(w, f);
        return;
    }
    if (d.outcome == CHECK_FAILED) {
        begin(&f, channel, part.text, "TxD-RxD");
        f.part = plug ? "plug" : "cable";
        if (d.received == 0 && d.arrived_on >= 0) {
            put(&f.line, ": its bytes arrive on channel ");
            put_uint(&f.line, (uint32)d.arrived_on + 1);
            // The test of sent keeps a stuck transmitter out of this branch, which would otherwise
            // blame the wire for it.
            put(&f.line, ": wired other than given");
        } else if (d.received == 0 && d.sent == LINE_TEST_BYTES) {
            put(&f.line, plug ? ": nothing came back: fit it; TxD-RxD is DB9 3-2"
                              : ": nothing arrived: TxD-RxD is DB9 3-2, DB25 2-3");
        } else {
            // Left are a transmitter that did not take all 16 bytes, for which describe_data has
            // its own remedy, and bytes that did arrive but wrong, too few or with a line error.
            describe_data(&f.line, d, "", ": check TxD-RxD, GND, driver");
        }
        emit(w, f);
    }
    if (l.outcome != CHECK_FAILED)
        return;
    // One DTR output feeds both DSR and DCD, so a break close to DTR can give two lines here.
    for (const LineName& line : LINE_NAMES) {
        if (l.never_on & line.pair) {
            begin(&f, channel, part.text, line.signal);
            f.part = plug ? "plug" : "cable";
            put(&f.line, ": ");
            put(&f.line, line.output);
            put(&f.line, " never reaches ");
            put(&f.line, line.input);
            put(&f.line, ": the wire ");
            // An input that never comes on may have a break anywhere along the wire, so both ends
            // are named. For one that is stuck on, below, only the input's own pin is given.
            put(&f.line, line.pins);
            emit(w, f);
        }
        if (l.stuck_on & line.pair) {
            begin(&f, channel, part.text, line.signal);
            f.part = plug ? "plug" : "cable";
            put(&f.line, ": ");
            put(&f.line, line.input);
            put(&f.line, " on with ");
            put(&f.line, line.output);
            put(&f.line, " off (");
            put(&f.line, line.input_pins);
            put(&f.line, ")");
            emit(w, f);
        }
    }
}

// told_no_clock belongs to list_faults and is shared by all channels of one listing. RATE_NOT_MADE
// falls to the default and gives no line.
void rate_faults(FaultWriter* w, int channel, const ChannelReport& c, bool* told_no_clock)
{
    const RateResult& r = c.rate;
    Fault f;
    switch (r.outcome) {
    case RATE_MEASURED: {
        if (rate_passed(r))
            return;
        // Example: 19200 bit/s at divisor 12 means 19200 * 16 * 12 = 3686400 Hz, which is a
        // standard crystal, and 3686400 / 153600 = 24. The line then reads "UART clock 3686400 Hz:
        // 19200 bit/s; divisor 24 gives 9600".
        ClockAdvice advice = clock_advice(r.bits_per_second, r.uncertainty_ppm);
        begin(&f, channel, "UART", "clock");
        put(&f.line, " clock ");
        put_uint(&f.line, advice.uart_clock_hz);
        put(&f.line, " Hz: ");
        put_uint(&f.line, r.bits_per_second);
        put(&f.line, " bit/s; ");
        // 0 means that no divisor comes within the tolerance. A reading of 1200 bit/s gives 230400
        // Hz, from which divisor 1 makes 14400 and divisor 2 makes 7200, both too far from 9600.
        if (advice.divisor_for_9600) {
            put(&f.line, "divisor ");
            put_uint(&f.line, advice.divisor_for_9600);
            put(&f.line, " gives 9600");
        } else {
            put(&f.line, "no divisor gives 9600");
        }
        emit(w, f);
        return;
    }
    case RATE_NO_LINE_TIME:
        begin(&f, channel, "UART", "clock");
        put(&f.line, ": sends with no line time (an emulated UART): no rate");
        emit(w, f);
        return;
    case RATE_STUCK:
        begin(&f, channel, "UART", "clock");
        put(&f.line, ": transmitter did not empty while timed: replace the UART");
        emit(w, f);
        return;
    case RATE_DISTURBED:
        begin(&f, channel, "UART", "clock");
        put(&f.line, " clock: could not time it undisturbed (the PC too busy): run it again");
        emit(w, f);
        return;
    case RATE_NO_CLOCK:
        // The clock is the platform's and not the channel's, so the first channel to meet the
        // trouble speaks for the card and it counts as one fault. The table still shows "no clock"
        // in each row concerned.
        if (*told_no_clock)
            return;
        *told_no_clock = true;
        begin_card(&f, "clock");
        if (r.clock_step_us == 0) {
            put(&f.line, "bit rate not measured: the platform's clock does not move");
        } else {
#ifdef VARNO8_LINUX_CLOCK
            // The clock counts microseconds here: the step seen is the
            // time one register poll took, not the clock's.
            put(&f.line, "bit rate not measured: a register poll took ");
            put_uint(&f.line, r.clock_step_us);
            put(&f.line, " us, too slow to time a frame");
#else
            put(&f.line, "bit rate not measured: the clock steps by ");
            put_uint(&f.line, r.clock_step_us);
            put(&f.line, " us (no counting PIT?)");
#endif
        }
        emit(w, f);
        return;
    default:
        return;
    }
}

// When bytes went to other channels than the wiring given, and every
// channel's bytes were seen somewhere, the wiring they fit, first.
void wiring_fault(FaultWriter* w, const CardReport& report)
{
    // Collects where the bytes really went. Any doubt ends the function without a line, since a
    // guessed map would mislead; the channels' own faults are still told afterwards by
    // external_faults. Example: plugs are given on channels 1 and 2 but a cable joins them, so
    // arrived_on is 1 for the first and 0 for the second, and found becomes 1 to 2 and 2 to 1.
    Wiring found = wiring_open();
    bool elsewhere = false;
    for (int channel = 0; channel < CHANNELS; channel++) {
        const DataResult& d = report.channels[channel].external_data;
        if (d.outcome == CHECK_NOT_MADE && report.wiring.dest[channel] != WIRED_NOWHERE)
            return;  // not seen: nothing to say for the whole card
        int went = WIRED_NOWHERE;
        if (d.outcome == CHECK_PASSED) {
            went = report.wiring.dest[channel];
        } else if (d.outcome == CHECK_FAILED) {
            // Bytes that reached the given receiver but failed point to something other than the
            // wiring, and bytes seen nowhere leave a gap in the map. Either way no whole wiring
            // can be named.
            if (d.received != 0 || d.arrived_on < 0)
                return;
            went = d.arrived_on;
            elsewhere = true;
        }
        if (went == WIRED_NOWHERE)
            continue;
        // Two senders whose bytes end at one receiver do not fit a wiring with a single source for
        // each channel.
        if (found.source[went] != WIRED_NOWHERE)
            return;
        wiring_connect(&found, channel, went);
    }
    // Every channel that sent was received where the wiring says, so there is nothing to correct.
    if (!elsewhere)
        return;
    Fault f;
    begin_card(&f, "wiring");
    // The wiring given is in the heading; a map may take 31 columns.
    char fits[WIRING_TEXT_SIZE];
    wiring_text(found, fits);
    put(&f.line, "wiring: the bytes fit ");
    put(&f.line, fits);
    put(&f.line, ", not the wiring given");
    emit(w, f);
}

// A line of the interrupt check's; one that goes on from the one before
// (channel -1: how to set up what the check needs) is not a fault of its own.
void interrupt_fault(void* context, int channel, const Text& line)
{
    // context is the FaultWriter that list_faults hands to interrupt_faults. The channel is stored
    // as it comes, without the +1 of begin, so it has to arrive in the form a Fault uses: from 1,
    // or 0 for the card.
    FaultWriter* w = static_cast<FaultWriter*>(context);
    Fault f;
    f.channel = channel < 0 ? 0 : channel;
    f.part = "interrupt";
    f.signal = "";
    f.line = line;
    // Going round emit shows the line without counting it, so a fault with two lines of advice
    // prints three lines and is still "1 fault". In the JSON such a line has a null channel.
    if (channel < 0)
        w->sink(w->context, f);
    else
        emit(w, f);
}

// No channel answers as a UART: not eight bad UARTs but the card's ports,
// named once, first, instead of eight times. False when one answers.
bool common_cause(FaultWriter* w, const CardReport& report)
{
    bool no_answer = true;
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelReport& c = report.channels[channel];
        if (c.present != CHECK_FAILED)
            return false;
        // Stays true only while every channel so far read 0xFF throughout; a single different
        // presence fault selects the more general wording.
        no_answer = no_answer && c.presence_fault == PRESENCE_NO_ANSWER;
    }
    Fault f;
    begin_card(&f, "card");
    put(&f.line, no_answer ? "card: every port reads 0xFF" : "card: no channel answers as a UART");
    put(&f.line, ": a wrong I/O base, or I/O decoding off");
    emit(w, f);
    return true;
}

// Both output forms run through here, so they show the same faults in the same order, with causes
// that concern the whole card ahead of the channels. Lines go to the sink as they are found, and
// the return value is the number counted. After a common cause nothing else is listed, not even
// the interrupt's faults.
int list_faults(const CardReport& report, FaultSink sink, void* context)
{
    FaultWriter w = {sink, context, 0};
    if (common_cause(&w, report))
        return w.count;
    wiring_fault(&w, report);
    bool told_no_clock = false;
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelReport& c = report.channels[channel];
        presence_faults(&w, channel, c, report.io_base);
        internal_faults(&w, channel, c);
        external_faults(&w, channel, report);
        rate_faults(&w, channel, c, &told_no_clock);
    }
    interrupt_faults(report.interrupt, interrupt_fault, &w);
    return w.count;
}

// ---- the two forms -----------------------------------------------------------

// The table a screenful at a time, when asked for: after so many lines a
// prompt, and a key (or the time-out, on a PC with no keyboard) shows the
// next, so a long report's first faults are read before they scroll away.
const char PAGE_PROMPT[] = "-- more: a key goes on (or it goes on in 30 s) --";
// PAGE_PROMPT states the same 30 seconds, so change both together. Keep it well under 65536, as
// unsigned may have only 16 bits on DOS.
const unsigned PAGE_WAIT_MS = 30000;
const unsigned PAGE_POLL_MS = 50;

// Shared by next_line and print_line_test, which sets both fields at its start. print_fault_line
// reaches it as a global, since that sink is given a null context. The JSON form does not use it.
struct Pager {
    int rows;  // 0: no pages
    int shown;
};
Pager pager;

// Called before each line of the table is printed.
void next_line()
{
    // The prompt waits until a further line is due, so none follows the last one. With rows 3, the
    // fourth call prompts and starts again from 0. The prompt itself is not counted and needs a
    // screen row of its own.
    if (pager.rows > 0 && pager.shown == pager.rows) {
        printf("%s\n", PAGE_PROMPT);
        for (unsigned waited = 0; waited < PAGE_WAIT_MS && !kbhit(); waited += PAGE_POLL_MS)
            delay(PAGE_POLL_MS);
        // kbhit is asked again because the loop also ends by time-out, when getch would block. A
        // key of two codes gives 0 first; its second code must be read as well, or it would answer
        // the next prompt at once.
        if (kbhit() && getch() == 0)
            getch();  // a key of two codes
        pager.shown = 0;
    }
    pager.shown++;
}

void print_fault_line(void*, const Fault& fault)
{
    // Each printed line needs its own call first, and a fault's text must stay on one line, or the
    // page count no longer matches the screen.
    next_line();
    printf("%s\n", fault.line.text);
}

void put_elapsed(Text* t, uint32 us)
{
    // Cut to hundredths, not rounded: 3456789 us gives "3.45 s". The zero below keeps 2050000 us
    // from reading as "2.5 s" instead of "2.05 s".
    put_uint(t, us / 1000000);
    put(t, ".");
    uint32 hundredths = us / 10000 % 100;
    if (hundredths < 10)
        put(t, "0");
    put_uint(t, hundredths);
    put(t, " s");
}

// context points to a flag that is true until the first object is out, so the comma goes before
// each later object and none trails. Strings are printed without escaping, so a fault's words must
// hold no quotation mark, backslash or line break.
void print_fault_json(void* context, const Fault& fault)
{
    bool* first = static_cast<bool*>(context);
    printf("%s\n    {", *first ? "" : ",");
    *first = false;
    if (fault.channel)
        printf("\"channel\": %d, ", fault.channel);
    else
        printf("\"channel\": null, ");
    printf("\"part\": \"%s\", \"signal\": \"%s\", \"text\": \"%s\"}", fault.part, fault.signal, fault.line.text);
}

}  // namespace

// The parameter wiring_text hides the function of that name used in wiring_fault, so the function
// cannot be called by its plain name in here.
void print_line_test(const CardReport& report, const char* wiring_text, int page_rows)
{
    pager.rows = page_rows;
    pager.shown = 0;
    next_line();
    printf("Line test of the card at I/O %04X, wired %s\n", (unsigned)report.io_base, wiring_text);
    next_line();
    printf("      UART            internal       external\n");
    next_line();
    printf("  Ch  present  FIFO   data  lines    to  data  lines    bit/s\n");
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelReport& c = report.channels[channel];
        Text to = {};
        if (c.external_to == WIRED_NOWHERE)
            put(&to, "-");
        else
            put_uint(&to, (uint32)c.external_to + 1);
        Text rate = {};
        put_rate(&rate, c.rate);
        next_line();
        printf("  %2d  %-7s  %-5s  %-4s  %-5s    %2s  %-4s  %-5s  %7s\n", channel + 1, outcome_word(c.present),
               fifo_word(c), outcome_word(c.internal_data.outcome), outcome_word(c.internal_lines.outcome), to.text,
               outcome_word(c.external_data.outcome), outcome_word(c.external_lines.outcome), rate.text);
    }
    Text interrupt;
    interrupt_summary(report.interrupt, &interrupt);
    next_line();
    printf("%s\n", interrupt.text);
    // Prints the fault lines as well as counting them, so it has to stand between the table and
    // the verdict.
    int faults = list_faults(report, print_fault_line, nullptr);
    Text verdict = {};
    // The status decides, not the number of faults: a check that could not be made also fails the
    // card, and when no line was counted for it the last wording is used.
    if (line_test_status(report) == 0) {
        put(&verdict, "PASS: every check passed (");
    } else if (faults) {
        put(&verdict, "FAIL: ");
        put_uint(&verdict, (uint32)faults);
        put(&verdict, faults == 1 ? " fault (" : " faults (");
    } else {
        put(&verdict, "FAIL: a check could not be made (");
    }
    if (report.clock_stalled)
        put(&verdict, "no clock to time it");
    else
        put_elapsed(&verdict, report.elapsed_us);
    put(&verdict, ")");
    next_line();
    printf("%s\n", verdict.text);
}

// Each piece leaves its line open and the next one writes the comma or bracket, so the order of
// the prints is part of the syntax. wiring_text goes out unescaped and must be plain text.
void print_line_test_json(const CardReport& report, const char* wiring_text)
{
    printf("{\n  \"io_base\": \"%04X\",\n  \"wiring\": \"%s\",\n  \"channels\": [", (unsigned)report.io_base,
           wiring_text);
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelReport& c = report.channels[channel];
        printf("%s\n    {\"channel\": %d, \"present\": \"%s\", \"fifo\": \"%s\", ", channel ? "," : "", channel + 1,
               outcome_word(c.present), fifo_word(c));
        printf("\"internal_data\": \"%s\", \"internal_lines\": \"%s\", ", outcome_word(c.internal_data.outcome),
               outcome_word(c.internal_lines.outcome));
        if (c.external_to == WIRED_NOWHERE)
            printf("\"to\": null, ");
        else
            printf("\"to\": %d, ", c.external_to + 1);
        printf("\"external_data\": \"%s\", \"external_lines\": \"%s\", ", outcome_word(c.external_data.outcome),
               outcome_word(c.external_lines.outcome));
        printf("\"rate\": \"%s\", ", rate_word(c.rate.outcome));
        // The cast makes %lu right whether uint32 is an int or a long on the platform. Without a
        // measurement the value is null, so that 0 is not taken for a reading.
        if (c.rate.outcome == RATE_MEASURED)
            printf("\"bits_per_second\": %lu}", (unsigned long)c.rate.bits_per_second);
        else
            printf("\"bits_per_second\": null}");
    }
    Text interrupt;
    interrupt_summary(report.interrupt, &interrupt);
    printf("\n  ],\n  \"interrupt\": \"%s\",\n", interrupt.text);
    // null keeps a time that was not taken apart from a real 0.
    if (report.clock_stalled || report.interrupt.outcome == INTERRUPT_NOT_MADE)
        printf("  \"interrupt_elapsed_us\": null,\n");
    else
        printf("  \"interrupt_elapsed_us\": %lu,\n", (unsigned long)report.interrupt.elapsed_us);
    printf("  \"faults\": [");
    bool first = true;
    // The objects are printed during this call, inside the open array. Lines that bypass emit are
    // in the array but not in the count, so it can hold more entries than "fault_count" says.
    int faults = list_faults(report, print_fault_json, &first);
    int status = line_test_status(report);
    printf("%s],\n  \"verdict\": \"%s\",\n  \"fault_count\": %d,\n", faults ? "\n  " : "",
           status == 0 ? "pass" : "fail", faults);
    if (report.clock_stalled)
        printf("  \"elapsed_us\": null\n}\n");
    else
        printf("  \"elapsed_us\": %lu\n}\n", (unsigned long)report.elapsed_us);
}

}  // namespace varno8
