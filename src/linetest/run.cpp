#include "linetest.h"

#include "exerciser/exerciser.h"
#include "lib/uart_registers.h"

namespace varno8 {

namespace {

const int CHANNELS = WIRING_CHANNELS;

const int FIFO_DEPTH = CARD_FIFO_DEPTH;
// The rate's bursts: about as long as 64 bytes at 9600 bit/s (a fast line
// sends more, for a span long against the time of a poll; a slow one
// fewer), a FIFO's worth at least, refilled as each empties. Without a
// FIFO each byte is timed, so no more than 64.
const int RATE_BYTES_AT_9600 = 64;
const int RATE_MIN_BYTES = FIFO_DEPTH;
const int RATE_MAX_BYTES = 512;
const int RATE_MAX_BYTES_NO_FIFO = 64;
// Bursts timed at most, until one is timed undisturbed.
const int RATE_BURSTS = 12;
// One frame of 8N1 (10 bits) at 9600 bit/s, rounded up.
const uint32 FRAME_US = 1042;
// The slowest line the test waits for: a frame at 300 bit/s.
const uint32 SLOWEST_FRAME_US = 34000;
// The frame a wait allows for: the channel's as first timed, with a
// quarter to spare, and never less than at 9600 bit/s.
uint32 wait_frame_us(uint32 frame_us)
{
    uint32 spared = frame_us + frame_us / 4;
    return spared > FRAME_US ? spared : FRAME_US;
}
// A burst of LINE_TEST_BYTES frames, allowed three times its length and
// some more: a UART at a third of its rate still finishes.
uint32 burst_wait_us(uint32 frame_us)
{
    return 3 * LINE_TEST_BYTES * wait_frame_us(frame_us) + 20000;
}
// Through a plug or cable the bytes may also wait on whatever stands for
// the line (an emulator's host pipe, busy): more time, still well inside
// the card's 3 s with nothing plugged in anywhere.
uint32 external_wait_us(uint32 frame_us)
{
    uint32 line = burst_wait_us(frame_us);
    return line > 150000 ? line : 150000;
}
// A modem input follows its output through a plug or cable in
// microseconds; this is ample for slow line drivers.
const uint32 LINE_SETTLE_US = 10000;
// A transmitter that was sending empties within one burst.
uint32 empty_wait_us(uint32 frame_us)
{
    return LINE_TEST_BYTES * wait_frame_us(frame_us) + 10000;
}
const uint32 EMPTY_WAIT_US = LINE_TEST_BYTES * FRAME_US + 10000;
// A receiver holds at most a FIFO's worth; a few more reads find a
// channel whose data-ready bit never clears.
const int DRAIN_READS = FIFO_DEPTH + 4;
// Faster than this at divisor 12 needs a UART clock no crystal gives: the
// transmitter emptied without sending on a line.
const uint32 FASTEST_REAL_RATE = 1000000;
// The clock must step at least this finely to time a burst within the
// tolerance at 9600 bit/s and well beyond.
const uint32 FINEST_STEP_NEEDED_US = 100;
// What the clocks themselves may be off by, the UART's crystal and the
// platform's (the PIT's crystal, the DOS clock's 1193 counts to the ms).
const uint32 CLOCK_ACCURACY_PPM = 300;
// Polls for each of the clock's first two steps; bounds a clock that never
// moves. A coarse clock is the BIOS tick (55 ms), on a PC where a port
// read takes half a microsecond at least: 110,000 polls.
const long CLOCK_PROBE_POLLS = 300000;
// Without a moving clock every wait is bounded by polls instead.
const long STALLED_CLOCK_POLLS = 200000;

const uint8 TEST_FCR = FCR_ENABLE | FCR_CLEAR_RX | FCR_CLEAR_TX | FCR_TRIGGER_14;
const uint8 EXERCISER_MCR = MCR_DTR | MCR_RTS | MCR_OUT2;

bool clock_stalled = false;
// Each channel's frame as first timed (FRAME_US until then): the waits
// allow for it.
uint32 frame_of[WIRING_CHANNELS];

uint8 reg_read(int channel, int reg)
{
    return inportb(channel_register(channel, reg));
}

void reg_write(int channel, int reg, uint8 value)
{
    outportb(channel_register(channel, reg), value);
}

// A bounded wait: over() once the time allowed is over (or, when the
// clock does not move, the polls allowed).
struct Deadline {
    uint32 start;
    uint32 allowed_us;
    long polls;
};

Deadline deadline_in(uint32 us)
{
    Deadline d = {microseconds(), us, 0};
    return d;
}

bool over(Deadline* d)
{
    if (clock_stalled)
        return ++d->polls > STALLED_CLOCK_POLLS;
    return microseconds() - d->start > d->allowed_us;
}

// The bytes a channel sends: its number in the high nibble, so a byte that
// arrives elsewhere tells who sent it.
uint8 test_byte(int sender, int index)
{
    return (uint8)(0x10 * (sender + 1) + index);
}

int sender_of(uint8 byte)
{
    int sender = (byte >> 4) - 1;
    return sender >= 0 && sender < CHANNELS ? sender : -1;
}

// Empties a receiver and its error latch.
void drain(int channel)
{
    for (int i = 0; i < DRAIN_READS; i++) {
        if (!(reg_read(channel, REG_LSR) & LSR_DATA_READY))
            break;
        reg_read(channel, REG_DATA);
    }
    reg_read(channel, REG_LSR);
}

bool wait_transmitter_empty(int channel, uint32 us)
{
    Deadline d = deadline_in(us);
    while (!(reg_read(channel, REG_LSR) & LSR_TX_EMPTY)) {
        if (over(&d))
            return false;
    }
    return true;
}

// 9600 8N1, no interrupts, FIFOs on and emptied.
void program_for_test(int channel, uint8 mcr)
{
    reg_write(channel, REG_LCR, LCR_DLAB);
    reg_write(channel, REG_DATA, (uint8)DIVISOR_9600);
    reg_write(channel, REG_IER, 0x00);
    reg_write(channel, REG_LCR, LCR_8N1);
    reg_write(channel, REG_IER, 0x00);
    reg_write(channel, REG_MCR, mcr);
    reg_write(channel, REG_FCR, TEST_FCR);
}

// ---- 1. present and sane ----------------------------------------------------

void check_present(int channel, ChannelReport* c)
{
    static const uint8 PATTERNS[] = {0x55, 0xAA, 0x00, 0xFF};
    c->scratch_before = reg_read(channel, REG_SCR);
    c->present = CHECK_PASSED;
    for (uint8 pattern : PATTERNS) {
        reg_write(channel, REG_SCR, pattern);
        uint8 back = reg_read(channel, REG_SCR);
        if (back != pattern) {
            c->present = CHECK_FAILED;
            c->presence_fault = PRESENCE_SCRATCH;
            c->scratch_wrote = pattern;
            c->scratch_read = back;
            break;
        }
    }
    uint8 lsr = reg_read(channel, REG_LSR);
    if (c->present == CHECK_FAILED) {
        if (c->scratch_read == 0xFF && lsr == 0xFF && reg_read(channel, REG_MSR) == 0xFF)
            c->presence_fault = PRESENCE_NO_ANSWER;
        return;
    }
    if (lsr == 0xFF) {
        c->present = CHECK_FAILED;
        c->presence_fault = PRESENCE_LSR_FF;
        return;
    }
    program_for_test(channel, EXERCISER_MCR);
    c->iir = reg_read(channel, REG_IIR);
    uint8 fifo_bits = c->iir & IIR_FIFO_BITS;
    c->fifo_kind = fifo_bits == IIR_FIFO_WORKING ? FIFO_WORKING : fifo_bits == 0 ? FIFO_NONE : FIFO_BROKEN;
    c->fifo = c->fifo_kind == FIFO_WORKING ? CHECK_PASSED : CHECK_FAILED;
}

// ---- the data test, internal and external ------------------------------------

// Sends LINE_TEST_BYTES from sender towards receiver, back to back (a FIFO
// full at a time, else a byte each time the holding register empties),
// and reads what arrives there. Through the plug (external), the other
// channels that may_receive are read too, so bytes that went elsewhere are
// seen.
DataResult send_burst(int sender, int receiver, bool sender_fifo, bool external, const bool may_receive[])
{
    DataResult r = {};
    r.first_wrong = -1;
    r.arrived_on = -1;
    bool watch_others = external;
    drain(receiver);
    if (watch_others) {
        for (int other = 0; other < CHANNELS; other++) {
            if (other != receiver && may_receive[other])
                drain(other);
        }
    }
    int strays[CHANNELS] = {};
    Deadline d = deadline_in(external ? external_wait_us(frame_of[sender]) : burst_wait_us(frame_of[sender]));
    while (r.received < LINE_TEST_BYTES) {
        uint8 lsr = reg_read(receiver, REG_LSR);
        r.line_errors |= lsr & LSR_ERRORS;
        if (lsr & LSR_DATA_READY) {
            uint8 byte = reg_read(receiver, REG_DATA);
            if (r.first_wrong < 0 && byte == test_byte(sender, r.received)) {
                r.in_order++;
            } else if (r.first_wrong < 0) {
                r.first_wrong = (int8)r.received;
                r.wrong_value = byte;
                r.expected_value = test_byte(sender, r.received);
            }
            r.received++;
        }
        if (watch_others) {
            for (int other = 0; other < CHANNELS; other++) {
                if (other == receiver || !may_receive[other])
                    continue;
                if (reg_read(other, REG_LSR) & LSR_DATA_READY) {
                    if (sender_of(reg_read(other, REG_DATA)) == sender)
                        strays[other]++;
                }
            }
        }
        if (r.sent < LINE_TEST_BYTES) {
            uint8 sender_lsr = sender == receiver ? lsr : reg_read(sender, REG_LSR);
            if (sender_lsr & LSR_THR_EMPTY) {
                int room = sender_fifo ? FIFO_DEPTH : 1;
                while (room-- > 0 && r.sent < LINE_TEST_BYTES) {
                    reg_write(sender, REG_DATA, test_byte(sender, r.sent));
                    r.sent++;
                }
            }
        }
        if (over(&d))
            break;
    }
    int most = 0;
    for (int other = 0; other < CHANNELS; other++) {
        if (strays[other] > most) {
            most = strays[other];
            r.arrived_on = (int8)other;
        }
    }
    bool clean = r.sent == LINE_TEST_BYTES && r.received == LINE_TEST_BYTES &&
                 r.in_order == LINE_TEST_BYTES && r.line_errors == 0 && r.arrived_on < 0;
    r.outcome = clean ? CHECK_PASSED : CHECK_FAILED;
    return r;
}

// ---- the modem lines ------------------------------------------------------------

// MSR's inputs once they match expected in the bits of mask, or as they
// are when the settling time is over.
uint8 settled_inputs(int channel, uint8 mask, uint8 expected)
{
    Deadline d = deadline_in(LINE_SETTLE_US);
    uint8 inputs = reg_read(channel, REG_MSR) & MSR_INPUTS;
    while ((inputs & mask) != expected && !over(&d))
        inputs = reg_read(channel, REG_MSR) & MSR_INPUTS;
    return inputs;
}

struct LineMap {
    uint8 output;  // MCR bit
    uint8 input;   // MSR bit
    uint8 pair;    // LinePair
};

// In internal loopback a 16550 shows RTS on CTS, DTR on DSR, OUT1 on RI
// and OUT2 on DCD.
const LineMap LOOPBACK_LINES[] = {
    {MCR_RTS, MSR_CTS, PAIR_RTS_CTS},
    {MCR_DTR, MSR_DSR, PAIR_DTR_DSR},
    {MCR_OUT1, MSR_RI, PAIR_OUT1_RI},
    {MCR_OUT2, MSR_DCD, PAIR_OUT2_DCD},
};

// Through a plug or cable the sender's RTS reaches the receiver's CTS and
// its DTR the receiver's DSR and DCD.
const LineMap PLUG_LINES[] = {
    {MCR_RTS, MSR_CTS, PAIR_RTS_CTS},
    {MCR_DTR, MSR_DSR, PAIR_DTR_DSR},
    {MCR_DTR, MSR_DCD, PAIR_DTR_DCD},
};

// Sets the sender's outputs (with base, which the map does not carry) to
// each output alone and to none, and reads the receiver's inputs.
template <int N>
LinesResult check_lines(int sender, int receiver, uint8 base, const LineMap (&map)[N])
{
    LinesResult r = {};
    uint8 all_inputs = 0;
    for (const LineMap& line : map) {
        all_inputs |= line.input;
        r.tested |= line.pair;
    }
    reg_write(sender, REG_MCR, base);
    uint8 idle = settled_inputs(receiver, all_inputs, 0);
    for (const LineMap& line : map) {
        if (idle & line.input)
            r.stuck_on |= line.pair;
    }
    for (const LineMap& line : map) {
        // The inputs this output alone should raise.
        uint8 raised = 0;
        for (const LineMap& other : map) {
            if (other.output == line.output)
                raised |= other.input;
        }
        reg_write(sender, REG_MCR, (uint8)(base | line.output));
        uint8 inputs = settled_inputs(receiver, all_inputs, raised);
        if (!(inputs & line.input))
            r.never_on |= line.pair;
        for (const LineMap& other : map) {
            // On with its own output off, and not on when idle: crossed.
            if ((inputs & other.input) && !(raised & other.input) && !(idle & other.input))
                r.stuck_on |= other.pair;
        }
    }
    r.outcome = (r.never_on | r.stuck_on) ? CHECK_FAILED : CHECK_PASSED;
    return r;
}

// ---- 4. the bit rate ------------------------------------------------------------

// How finely the clock steps, polling a register between readings as any
// wait does (a simulated clock moves with the accesses). 0: it never moved.
uint32 clock_step_us()
{
    uint32 first = microseconds();
    uint32 seen = first;
    long polls = 0;
    while (seen == first && polls++ < CLOCK_PROBE_POLLS) {
        reg_read(0, REG_LSR);
        seen = microseconds();
    }
    if (seen == first)
        return 0;
    uint32 step_start = seen;
    uint32 next = seen;
    polls = 0;
    while (next == step_start && polls++ < CLOCK_PROBE_POLLS) {
        reg_read(0, REG_LSR);
        next = microseconds();
    }
    return next == step_start ? 0 : next - step_start;
}

// One moment of a timed burst: a byte entering the shift register (seen as
// the holding register or FIFO going empty after it was written) or the
// transmitter going empty after the last byte. It happened after earliest
// and before latest (readings of the clock); position counts the frames
// sent before it.
struct TxEvent {
    uint32 earliest, latest;
    int position;
    // The clock read after the next bytes were written, when there were
    // any: they must come before the byte in the shift register is out,
    // or the line went idle and the frames after this moment are late.
    bool refilled;
    uint32 refilled_at;
};

// A moment for each load and the transmitter's end: a load is a FIFO's
// worth, or a byte without a FIFO.
const int RATE_EVENTS = RATE_MAX_BYTES_NO_FIFO + 2;
static_assert(RATE_MAX_BYTES / FIFO_DEPTH + 2 <= RATE_EVENTS, "a moment for every load");

// A burst's timing: the pair of moments that brackets the most frames for
// the least doubt, with the line never idle in between.
struct BurstTiming {
    RateOutcome outcome;  // RATE_MEASURED, or why not
    uint32 frames, span_us, uncertainty_ppm;
};

// The relative doubt of a span, in parts per million, half_us either
// side of each end; a doubt too large to use reads as more than
// RATE_MAX_UNCERTAINTY_OFF_PPM.
uint32 doubt_ppm(uint32 half_us, uint32 span_us)
{
    if (span_us < 1000 || half_us > span_us / 20)
        return RATE_MAX_UNCERTAINTY_OFF_PPM + 1;
    return half_us * 1000 / (span_us / 1000) + 1;
}

BurstTiming best_pair(const TxEvent* events, int count, uint32 step_us)
{
    BurstTiming best = {};
    best.outcome = RATE_DISTURBED;
    best.uncertainty_ppm = 0xFFFFFFFFu;
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            const TxEvent& a = events[i];
            const TxEvent& b = events[j];
            uint32 frames = (uint32)(b.position - a.position);
            // Midpoints, differenced so that a wrapping clock still works.
            uint32 a_mid = a.earliest + (a.latest - a.earliest) / 2;
            uint32 b_mid = b.earliest + (b.latest - b.earliest) / 2;
            uint32 span = b_mid - a_mid;
            if (frames == 0 || (int32)span <= 0)
                continue;
            uint32 half = ((a.latest - a.earliest) + (b.latest - b.earliest)) / 2 + step_us;
            uint32 ppm = doubt_ppm(half, span);
            if (ppm > RATE_MAX_UNCERTAINTY_OFF_PPM || ppm >= best.uncertainty_ppm)
                continue;
            // Every refill in between came while the byte before it was
            // still being sent: no idle line. (An idle line would lengthen
            // the frame this span gives by its share only, so the frame
            // from the span itself tells a late refill.)
            uint32 frame_us = span / frames;
            bool idle = false;
            for (int k = i; k < j && !idle; k++) {
                if (events[k].refilled && events[k].refilled_at - events[k].earliest >= frame_us)
                    idle = true;
            }
            if (idle)
                continue;
            best.outcome = RATE_MEASURED;
            best.frames = frames;
            best.span_us = span;
            best.uncertainty_ppm = ppm;
        }
    }
    return best;
}

// Sends bytes back to back in internal loopback, refilling the FIFO (or
// the holding register) each time it empties, and notes when each load
// went into the shift register and when the transmitter emptied, each
// between two readings of the clock. A pause of the program (another
// process, an interrupt) widens a bracket or leaves the line idle; the
// pairs it touches are not used.
BurstTiming timed_burst(int channel, bool fifo, int bytes, uint32 frame_us, uint32 step_us, bool* seen_busy)
{
    BurstTiming t = {};
    TxEvent events[RATE_EVENTS];
    int count = 0;
    int sent = 0;
    int room = fifo ? FIFO_DEPTH : 1;
    Deadline d = deadline_in(3 * (uint32)bytes * wait_frame_us(frame_us) + 20000);
    uint32 last = microseconds();
    uint32 thre_before = last, temt_before = last;
    bool waiting_thre = false;
    while (true) {
        // The next load once the last is in the shift register. The first
        // byte of the first goes into the idle shift register as written:
        // the first moment.
        if (sent < bytes && !waiting_thre) {
            uint32 before = last;
            int load = 0;
            while (load < room && sent < bytes) {
                reg_write(channel, REG_DATA, test_byte(channel, sent % LINE_TEST_BYTES));
                sent++;
                load++;
            }
            last = microseconds();
            if (count == 0) {
                TxEvent first = {before, last, 0, false, 0};
                events[count++] = first;
            } else {
                events[count - 1].refilled = true;
                events[count - 1].refilled_at = last;
            }
            thre_before = before;
            temt_before = before;
            waiting_thre = true;
        }
        uint8 lsr = reg_read(channel, REG_LSR);
        uint32 now = microseconds();
        if (!(lsr & LSR_TX_EMPTY)) {
            *seen_busy = true;
            temt_before = last;
        }
        if (!(lsr & LSR_THR_EMPTY))
            thre_before = last;
        last = now;
        if (lsr & LSR_DATA_READY)
            reg_read(channel, REG_DATA);  // what loops back, so nothing overruns
        if (waiting_thre && (lsr & LSR_THR_EMPTY)) {
            waiting_thre = false;
            // The last byte written is in the shift register. Without a
            // FIFO the first byte is there as it is written: already noted.
            int position = sent - 1;
            if (position > events[count - 1].position && count < RATE_EVENTS) {
                TxEvent e = {thre_before, now, position, false, 0};
                events[count++] = e;
            }
            continue;
        }
        if (!waiting_thre && sent == bytes && (lsr & LSR_TX_EMPTY)) {
            if (count < RATE_EVENTS) {
                TxEvent e = {temt_before, now, bytes, false, 0};
                events[count++] = e;
            }
            break;
        }
        if (over(&d)) {
            t.outcome = RATE_STUCK;
            return t;
        }
    }
    return best_pair(events, count, step_us);
}

RateResult measure_rate(int channel, bool fifo, uint32 frame_us, uint32 step_us)
{
    RateResult r = {};
    reg_write(channel, REG_MCR, (uint8)(MCR_LOOP | EXERCISER_MCR));
    drain(channel);
    if (!wait_transmitter_empty(channel, empty_wait_us(frame_us))) {
        r.outcome = RATE_STUCK;
        return r;
    }
    uint32 bytes = RATE_BYTES_AT_9600 * FRAME_US / frame_us;
    uint32 most = fifo ? RATE_MAX_BYTES : RATE_MAX_BYTES_NO_FIFO;
    if (bytes < (uint32)RATE_MIN_BYTES)
        bytes = RATE_MIN_BYTES;
    if (bytes > most)
        bytes = most;
    // A real transmitter is busy for a frame at least after each write; an
    // emulated one that sends at once is never seen busy, however slowly
    // the emulator runs the polls.
    bool seen_busy = false;
    r.outcome = RATE_DISTURBED;
    for (int attempt = 0; attempt < RATE_BURSTS; attempt++) {
        BurstTiming t = timed_burst(channel, fifo, (int)bytes, frame_us, step_us, &seen_busy);
        drain(channel);
        if (t.outcome == RATE_STUCK) {
            r.outcome = RATE_STUCK;
            return r;
        }
        if (!seen_busy) {
            r.outcome = RATE_NO_LINE_TIME;
            return r;
        }
        if (t.outcome != RATE_MEASURED)
            continue;
        uint32 bits = t.frames * 10;
        // bits * 10^6 / span, rounded, in two steps that fit 32 bits (up
        // to 5120 bits in a span of up to a second or so).
        uint32 thousands = bits * 1000;
        uint32 rate = thousands / t.span_us * 1000 + (thousands % t.span_us * 1000 + t.span_us / 2) / t.span_us;
        if (rate > FASTEST_REAL_RATE) {
            r.outcome = RATE_NO_LINE_TIME;
            return r;
        }
        RateResult measured = {RATE_MEASURED, rate, t.uncertainty_ppm + CLOCK_ACCURACY_PPM, 0};
        if (t.uncertainty_ppm > RATE_MAX_UNCERTAINTY_PPM && rate_passed(measured))
            continue;  // too much doubt to tell 9600 from a little off
        return measured;
    }
    return r;
}

// How long one frame takes, roughly, on a channel whose rate is not yet
// known, so that the waits of the checks before the rate allow for a slow
// UART clock: one byte in internal loopback until the transmitter is
// empty. A pause only lengthens it (longer waits); a transmitter that
// does not empty, or empties at once, leaves the frame at 9600 bit/s.
uint32 probe_frame_us(int channel)
{
    reg_write(channel, REG_MCR, (uint8)(MCR_LOOP | EXERCISER_MCR));
    uint32 shortest = 0;
    for (int tries = 0; tries < 3; tries++) {
        if (!wait_transmitter_empty(channel, EMPTY_WAIT_US))
            break;
        uint32 start = microseconds();
        reg_write(channel, REG_DATA, test_byte(channel, 0));
        Deadline d = deadline_in(SLOWEST_FRAME_US);
        while (!(reg_read(channel, REG_LSR) & LSR_TX_EMPTY) && !over(&d)) {
        }
        if (over(&d))
            break;
        uint32 took = microseconds() - start;
        if (tries == 0 || took < shortest)
            shortest = took;
        drain(channel);
    }
    drain(channel);
    reg_write(channel, REG_MCR, EXERCISER_MCR);
    // A pause only lengthens a try: the shortest is the frame.
    return shortest ? shortest : FRAME_US;
}

// ---- 5. as the exerciser leaves them ---------------------------------------------

void restore_channels(CardReport* report)
{
    for (int channel = 0; channel < CHANNELS; channel++) {
        ChannelReport& c = report->channels[channel];
        if (c.present != CHECK_PASSED)
            continue;
        wait_transmitter_empty(channel, empty_wait_us(frame_of[channel]));
        reg_write(channel, REG_FCR, FCR_ENABLE | FCR_CLEAR_RX | FCR_CLEAR_TX);
    }
    initports();
    for (int channel = 0; channel < CHANNELS; channel++) {
        ChannelReport& c = report->channels[channel];
        if (c.present != CHECK_PASSED)
            continue;
        reg_write(channel, REG_SCR, c.scratch_before);
        drain(channel);
        reg_read(channel, REG_MSR);  // no changes left to see
    }
}

}  // namespace

void run_line_test(const Wiring& wiring, CardReport* report)
{
    CardReport empty = {};
    *report = empty;
    report->wiring = wiring;
    report->card_status = GetPCICardInfo();
    if (report->card_status != 0)
        return;
    report->io_base = (uint16)ioport;
    uint32 started = microseconds();
    uint32 step = clock_step_us();
    clock_stalled = step == 0;
    report->clock_stalled = clock_stalled;

    ChannelReport* ch = report->channels;
    for (int channel = 0; channel < CHANNELS; channel++) {
        ch[channel].external_to = wiring.dest[channel];
        check_present(channel, &ch[channel]);
    }

    bool present[CHANNELS];
    for (int channel = 0; channel < CHANNELS; channel++)
        present[channel] = ch[channel].present == CHECK_PASSED;

    // A first rough time of a frame, so a slow UART clock is not taken for
    // a UART too slow to finish its bursts: every wait allows for it.
    bool can_time = !clock_stalled && step <= FINEST_STEP_NEEDED_US;
    for (int channel = 0; channel < CHANNELS; channel++)
        frame_of[channel] = present[channel] && can_time ? probe_frame_us(channel) : FRAME_US;

    // 2. Internal loopback: nothing leaves the connector.
    for (int channel = 0; channel < CHANNELS; channel++) {
        if (!present[channel])
            continue;
        bool fifo = ch[channel].fifo_kind == FIFO_WORKING;
        reg_write(channel, REG_MCR, (uint8)(MCR_LOOP | EXERCISER_MCR));
        ch[channel].internal_data = send_burst(channel, channel, fifo, false, present);
        wait_transmitter_empty(channel, empty_wait_us(frame_of[channel]));
        drain(channel);
        ch[channel].internal_lines = check_lines(channel, channel, MCR_LOOP, LOOPBACK_LINES);
        reg_write(channel, REG_MCR, EXERCISER_MCR);
    }

    // 3. External: every good channel on the line with DTR, RTS and OUT2,
    // then one sender at a time.
    bool good[CHANNELS];
    for (int channel = 0; channel < CHANNELS; channel++) {
        good[channel] = uart_passed(ch[channel]);
        if (good[channel]) {
            reg_write(channel, REG_MCR, EXERCISER_MCR);
            drain(channel);
        }
    }
    for (int channel = 0; channel < CHANNELS; channel++) {
        int receiver = wiring.dest[channel];
        if (!good[channel] || receiver == WIRED_NOWHERE || !good[receiver])
            continue;
        bool fifo = ch[channel].fifo_kind == FIFO_WORKING;
        ch[channel].external_data = send_burst(channel, receiver, fifo, true, good);
        wait_transmitter_empty(channel, empty_wait_us(frame_of[channel]));
        // Bytes that went to another channel: the lines follow some other
        // wiring too, and what the receiver shows means nothing.
        if (ch[channel].external_data.arrived_on < 0)
            ch[channel].external_lines = check_lines(channel, receiver, MCR_OUT2, PLUG_LINES);
        reg_write(channel, REG_MCR, EXERCISER_MCR);
    }

    // 4. The rate, in internal loopback again so the line stays quiet.
    for (int channel = 0; channel < CHANNELS; channel++) {
        if (!good[channel])
            continue;
        RateResult& rate = ch[channel].rate;
        if (!can_time) {
            rate.outcome = RATE_NO_CLOCK;
            rate.clock_step_us = step;
        } else {
            rate = measure_rate(channel, ch[channel].fifo_kind == FIFO_WORKING, frame_of[channel], step);
        }
        reg_write(channel, REG_MCR, EXERCISER_MCR);
    }

    restore_channels(report);
    run_interrupt_check(good, &report->interrupt);
    report->elapsed_us = microseconds() - started;
}

bool uart_passed(const ChannelReport& c)
{
    return c.present == CHECK_PASSED && c.internal_data.outcome == CHECK_PASSED &&
           c.internal_lines.outcome == CHECK_PASSED;
}

int line_test_status(const CardReport& report)
{
    for (int channel = 0; channel < CHANNELS; channel++) {
        const ChannelReport& c = report.channels[channel];
        if (c.present != CHECK_PASSED || c.fifo != CHECK_PASSED || c.internal_data.outcome != CHECK_PASSED ||
            c.internal_lines.outcome != CHECK_PASSED || c.external_data.outcome == CHECK_FAILED ||
            c.external_lines.outcome == CHECK_FAILED || !rate_passed(c.rate))
            return 1;
        // An external check the wiring asks for that could not be made.
        int receiver = report.wiring.dest[channel];
        if (receiver != WIRED_NOWHERE && c.external_data.outcome != CHECK_PASSED)
            return 1;
    }
    return report.interrupt.outcome == INTERRUPT_PASSED ? 0 : 1;
}

}  // namespace varno8
