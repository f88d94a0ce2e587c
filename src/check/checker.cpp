#include "checker.h"

#include <algorithm>
#include <cstring>

#include "diagnosis.h"

namespace varno8::check {

namespace {

// Longer than any line the exerciser prints; a longer one is skipped
// without being kept, so a log with no line feeds costs no memory.
const size_t MAX_LINE = 128;

const uint32_t COUNT_MAX = 0x7FFFFFFF;

const char REPORT_PREFIX[] = "I/O address: ";
const char REPORT_IRQ[] = "   IRQ: ";
const char REPORT_VECTOR[] = "   Vector: ";
const char NO_CARD[] = "can not find VARNO 8 port card.";
const char COUNT_FIELD[] = "  Count: ";

// "Tx channel D : TX : c  Count: N": fixed places up to the count.
const size_t CHANNEL_AT = 11;
const size_t BYTE_AT = 20;
const size_t COUNT_AT = 30;

uint32_t next_count(uint32_t count)
{
    return count == COUNT_MAX ? 0 : count + 1;
}

// The digits at text (8 bytes readable) when fewer than eight: returns
// how many there are, with their value in *count; 8 when there are more.
size_t short_count(const char* text, uint64_t* count)
{
    uint64_t word;
    memcpy(&word, text, 8);
    uint64_t values = word - 0x3030303030303030ull;  // each byte minus '0'
    // The high bit of each byte that is no digit: below '0' borrows, above
    // '9' carries past 0x7F once 0x76 is added.
    uint64_t not_digit = (values | (values + 0x7676767676767676ull)) & 0x8080808080808080ull;
    if (!not_digit)
        return 8;
    size_t length = (size_t)__builtin_ctzll(not_digit) / 8;
    if (length == 0)
        return 0;
    // The digits up against the top, zeros before them, then the usual
    // pairing: two digits, four, eight.
    values = (values & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - length));
    values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFull;
    values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFull;
    *count = (values * 10000 + (values >> 32)) & 0xFFFFFFFFull;
    return length;
}

// Eight characters as one word, in memory order.
uint64_t word_of(const char (&text)[9])
{
    uint64_t word;
    memcpy(&word, text, 8);
    return word;
}

bool starts_with(const char* text, size_t size, const char* prefix, size_t prefix_size)
{
    return size >= prefix_size && memcmp(text, prefix, prefix_size) == 0;
}

// A count as %ld prints it: decimal, no sign, no leading zeros, at most
// COUNT_MAX, and nothing after it.
bool parse_count(const char* text, size_t size, uint32_t* count)
{
    if (size == 0 || size > 10 || (text[0] == '0' && size > 1))
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < size; i++) {
        unsigned digit = (unsigned char)text[i] - '0';
        if (digit > 9)
            return false;
        value = value * 10 + digit;
    }
    if (value > COUNT_MAX)
        return false;
    *count = (uint32_t)value;
    return true;
}

// Four upper-case hex digits, as %04X prints a 16-bit value.
bool parse_hex4(const char* text, unsigned* value)
{
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        char c = text[i];
        if (c >= '0' && c <= '9')
            v = v * 16 + (unsigned)(c - '0');
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + (unsigned)(c - 'A' + 10);
        else
            return false;
    }
    *value = v;
    return true;
}

// "Tx channel D : TX : " or its Rx twin, up to the byte; returns the
// channel 0..7, or -1.
int traffic_prefix(const char* text, char kind)
{
    static const char TX[] = "Tx channel ";
    static const char TX_MID[] = " : TX : ";
    static const char RX[] = "Rx channel ";
    static const char RX_MID[] = " : RX : ";
    const char* head = kind == 'T' ? TX : RX;
    const char* mid = kind == 'T' ? TX_MID : RX_MID;
    if (memcmp(text, head, CHANNEL_AT) != 0 || memcmp(text + CHANNEL_AT + 1, mid, 8) != 0)
        return -1;
    char digit = text[CHANNEL_AT];
    return digit >= '1' && digit <= '8' ? digit - '1' : -1;
}

}  // namespace

Checker::Checker(const Wiring& wiring, int in_flight, Warn warn)
    : wiring_(wiring), in_flight_(in_flight), warn_(std::move(warn))
{
    if (wiring_.automatic) {
        for (int pair = 0; pair < CHANNELS * CHANNELS; pair++)
            lanes_.emplace_back(in_flight_);
        for (int r = 0; r < CHANNELS; r++)
            lanes_.emplace_back(0);
    } else {
        for (int r = 0; r < CHANNELS; r++)
            lanes_.emplace_back(wiring_.source[r] == NOWHERE ? 0 : in_flight_);
        fit_.init(in_flight_);
    }
    partial_.reserve(MAX_LINE);
    held_.reserve(MAX_LINE);
}

Lane& Checker::lane(int sender, int receiver)
{
    if (!wiring_.automatic)
        return lanes_[receiver];
    return lanes_[sender == NOWHERE ? CHANNELS * CHANNELS + receiver : sender * CHANNELS + receiver];
}

const Lane& Checker::lane(int sender, int receiver) const
{
    return const_cast<Checker*>(this)->lane(sender, receiver);
}

void Checker::FitWindows::init(int in_flight)
{
    depth = in_flight < 4 ? (uint64_t)in_flight : 4;
}

void Checker::FitWindows::send(int sender, uint8_t letter)
{
    if (any_active) {
        if (sent[sender] >= 4) {
            uint8_t gone = (uint8_t)(newest[sender] >> 24);
            if (--copies[sender][gone] == 0)
                holding[gone] &= (uint8_t)~(1u << sender);
        }
        copies[sender][letter]++;
        holding[letter] |= (uint8_t)(1u << sender);
    }
    newest[sender] = (newest[sender] << 8) | letter;
    sent[sender]++;
}

void Checker::FitWindows::activate(int receiver)
{
    active[receiver] = true;
    for (int s = 0; s < CHANNELS; s++)
        sent_before[receiver][s] = sent[s];
    if (any_active)
        return;
    // Who holds which letter, from each sender's last four.
    any_active = true;
    for (int s = 0; s < CHANNELS; s++) {
        for (uint64_t i = 0; i < 4 && i < sent[s]; i++) {
            uint8_t letter = (uint8_t)(newest[s] >> (8 * i));
            copies[s][letter]++;
            holding[letter] |= (uint8_t)(1u << s);
        }
    }
}

void Checker::FitWindows::receive(int receiver, uint8_t byte, bool unexpected)
{
    static const uint32_t BYTES[5] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};
    const uint32_t spread = 0x01010101u * byte;
    for (unsigned senders = holding[byte]; senders; senders &= senders - 1) {
        int s = __builtin_ctz(senders);
        uint64_t waiting = sent[s] - taken[receiver][s];
        uint32_t n = (uint32_t)(waiting < depth ? waiting : depth);
        // 0x80 in each byte of the window that equals `byte`, exactly.
        uint32_t x = newest[s] ^ spread;
        uint32_t equal = ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x | 0x7F7F7F7Fu) & BYTES[n];
        if (!equal)
            continue;
        // The oldest match (highest byte); the newer letters stay waiting.
        taken[receiver][s] = sent[s] - (uint32_t)(31 - __builtin_clz(equal)) / 8;
        matched[receiver][s]++;
        stray[receiver][s] += unexpected;
    }
}

void Checker::feed(const char* data, size_t size, Nanos arrival)
{
    arrival_ = arrival;
    if (arrival == NO_TIME) {
        untimed_ = true;
    } else {
        if (first_arrival_ == NO_TIME)
            first_arrival_ = arrival;
        last_arrival_ = arrival;
    }
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        if (partial_.empty() && !holding_ && !overlong_) {
            const char* next = traffic_line(p, end);
            if (next) {
                p = next;
                continue;
            }
        }
        const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
        size_t piece = (size_t)((nl ? nl : end) - p);
        if (!overlong_) {
            if (partial_.size() + piece > MAX_LINE) {
                overlong_ = true;
                partial_.clear();
            } else if (nl && partial_.empty()) {
                line(p, piece);  // the usual case: a whole line in this piece
            } else {
                partial_.append(p, piece);
                if (nl) {
                    line(partial_.data(), partial_.size());
                    partial_.clear();
                }
            }
        }
        if (!nl)
            return;
        if (overlong_) {
            overlong_ = false;
            line(nullptr, MAX_LINE + 1);
        }
        p = nl + 1;
    }
}

void Checker::finish(Nanos arrival)
{
    if (finished_)
        return;
    arrival_ = arrival;
    // A last line without its line feed still counts.
    if (overlong_)
        line(nullptr, MAX_LINE + 1);
    else if (!partial_.empty())
        line(partial_.data(), partial_.size());
    partial_.clear();
    if (holding_) {
        holding_ = false;
        unrecognised(held_line_, "an Rx line without its count");
    }
    // The input ending is the end of a silence too.
    if (silence_channel_ >= 0 && arrival != NO_TIME)
        silence_after(silence_channel_, arrival);
    finished_ = true;

    for (Lane& l : lanes_)
        l.finish(tx_serial_);
    fill_result();
    diagnose(&result_);
}

uint64_t Checker::missing_of_unwired(uint64_t sent) const
{
    // All but the last few, which may still be on their way.
    return sent > (uint64_t)in_flight_ ? sent - (uint64_t)in_flight_ : 0;
}

PlugMap Checker::judged_so_far() const
{
    if (!wiring_.automatic)
        return plug_of(wiring_);
    uint64_t fit[CHANNELS][CHANNELS];
    uint64_t sent[CHANNELS];
    for (int s = 0; s < CHANNELS; s++) {
        sent[s] = result_.channels[s].sent;
        for (int r = 0; r < CHANNELS; r++)
            fit[s][r] = lane(s, r).counts().matched;
    }
    return best_fit(fit, sent);
}

void Checker::fill_result()
{
    CheckResult& r = result_;
    if (untimed_ || first_arrival_ == NO_TIME)
        r.times = Times::none;
    else if ((double)std::max<Nanos>(last_arrival_ - first_arrival_, 0) * LIVE_LINES_PER_SECOND_MAX <
             (double)r.lines * SECOND)
        r.times = Times::too_fast;
    else
        r.times = Times::live;

    for (int s = 0; s < CHANNELS; s++) {
        for (int rx = 0; rx < CHANNELS; rx++) {
            if (wiring_.automatic) {
                r.fit[s][rx] = lane(s, rx).counts().matched;
                r.fit_sent[s][rx] = r.channels[s].sent;
            } else {
                r.fit[s][rx] = fit_.matched[rx][s];
                r.fit_sent[s][rx] = fit_.active[rx] ? r.channels[s].sent - fit_.sent_before[rx][s] : 0;
                r.stray_fit[s][rx] = fit_.stray[rx][s];
            }
        }
    }
    for (int rx = 0; rx < CHANNELS && !wiring_.automatic; rx++) {
        int source = wiring_.source[rx];
        if (source == NOWHERE)
            continue;
        r.fit[source][rx] = fit_.active[rx] ? fit_.matched_before[rx] + fit_.matched[rx][source]
                                            : lane(source, rx).counts().matched;
        r.fit_sent[source][rx] = r.channels[source].sent;
    }
    uint64_t sent[CHANNELS];
    for (int s = 0; s < CHANNELS; s++)
        sent[s] = r.channels[s].sent;
    r.found = best_fit(r.fit, sent);
    r.judged = wiring_.automatic ? wiring_of(r.found, "auto") : wiring_;
    r.judged.automatic = wiring_.automatic;

    for (int s = 0; s < CHANNELS; s++) {
        ChannelResult& c = r.channels[s];
        int dest = r.judged.dest[s];
        if (dest == NOWHERE && r.judged.automatic) {
            // Found wired nowhere: its letters are missing, but for the last
            // few that may still be on their way.
            c.missing = missing_of_unwired(c.sent);
            c.in_flight = c.sent - c.missing;
            c.timeouts = c.stalls < c.missing ? c.stalls : c.missing;
        }
        if (dest == NOWHERE)
            continue;
        LaneCounts l = lane(s, dest).counts();
        c.missing = l.missing;
        c.timeouts = l.timeouts;
        c.in_flight = l.in_flight;
        c.late_stalls = l.late_flagged;
    }
    for (int rx = 0; rx < CHANNELS; rx++) {
        ChannelResult& c = r.channels[rx];
        const Lane& l = lane(r.judged.source[rx], rx);
        LaneCounts counts = l.counts();
        c.matched = counts.matched;
        c.unexpected = counts.unexpected;
        c.before_log = counts.before_log;
        for (int b = 0; b < 256; b++)
            c.unexpected_bytes[b] = l.unexpected_bytes()[b];
    }
    if (!r.judged.automatic && !same_plug(r.found, plug_of(r.judged))) {
        // Any wiring's fit is at most what arrived; bytes that fit nowhere
        // under the given one are what can make another fit better.
        uint64_t given = 0;
        for (const ChannelResult& c : r.channels)
            given += c.matched + c.before_log;
        uint64_t margin = given / 20 > 10 ? given / 20 : 10;
        if (fit_total(r.fit, r.found) >= given + margin)
            r.better_fit = "the letters fit " + plug_text(r.found) + ", not " + r.judged.name;
    }
}

LiveState Checker::live() const
{
    LiveState state;
    state.lines = result_.lines;
    state.last_line = last_line_;
    PlugMap judged = judged_so_far();
    state.wiring = wiring_.automatic ? "auto: " + plug_text(judged) : wiring_.name;
    for (int s = 0; s < CHANNELS; s++) {
        LiveChannel& c = state.channels[s];
        const ChannelResult& sender = result_.channels[s];
        c.dest = judged.dest[s];
        c.sent = sender.sent;
        c.received = sender.received;
        if (finished_) {
            c.missing = sender.missing;
            c.timeouts = sender.timeouts;
        } else if (c.dest != NOWHERE) {
            const Lane& l = lane(s, c.dest);
            c.missing = l.counts().missing;
            c.timeouts = l.flagged_unarrived();
        } else if (wiring_.automatic) {
            // Found wired nowhere so far: none of its letters arrived.
            c.missing = missing_of_unwired(sender.sent);
            c.timeouts = sender.stalls;
        }
        c.stalled = transmitter_waiting_[s] && c.timeouts > 0;
        LaneCounts at_receiver = lane(judged.source[s], s).counts();
        c.matched = at_receiver.matched;
        c.unexpected = at_receiver.unexpected;
    }
    return state;
}

bool Checker::in_step_with(const Checker& other) const
{
    if (lanes_.size() != other.lanes_.size() || traffic_seen_ != other.traffic_seen_ ||
        have_tx_expected_ != other.have_tx_expected_ || have_rx_expected_ != other.have_rx_expected_ ||
        tx_expected_ != other.tx_expected_ || rx_expected_ != other.rx_expected_ ||
        have_tx_last_ != other.have_tx_last_ || have_rx_last_ != other.have_rx_last_ ||
        tx_last_ != other.tx_last_ || rx_last_ != other.rx_last_ || partial_ != other.partial_ ||
        overlong_ != other.overlong_ || holding_ != other.holding_ || held_ != other.held_)
        return false;
    for (size_t i = 0; i < lanes_.size(); i++)
        if (!lanes_[i].in_step_with(other.lanes_[i]))
            return false;
    return true;
}

uint64_t Checker::begin_line()
{
    if (silence_channel_ >= 0) {
        silence_after(silence_channel_, arrival_);
        silence_channel_ = -1;
    }
    last_line_ = arrival_;
    return ++result_.lines;
}

__attribute__((flatten)) const char* Checker::traffic_line(const char* p, const char* end)
{
    // "Tx channel D : TX : c  Count: N" or its Rx twin, whole, with its
    // line feed; anything else is left to line().
    const size_t SHORTEST = COUNT_AT + 2;  // one digit and the line feed
    if ((size_t)(end - p) < SHORTEST || (p[0] != 'T' && p[0] != 'R'))
        return nullptr;
    // The fixed text in four 8-byte words, the kind letters, channel digit
    // and byte masked out.
    uint64_t words[4];
    memcpy(words, p, 8);
    memcpy(words + 1, p + 8, 8);
    memcpy(words + 2, p + 16, 8);
    memcpy(words + 3, p + 22, 8);
    static const uint64_t FIXED[4] = {word_of("?x chann"), word_of("el ? : ?"), word_of("X : ?  C"),
                                      word_of(" Count: ")};
    static const uint64_t MASK[4] = {~0xFFull, ~(0xFFull << 24 | 0xFFull << 56), ~(0xFFull << 32), ~0ull};
    if (((words[0] ^ FIXED[0]) & MASK[0]) | ((words[1] ^ FIXED[1]) & MASK[1]) |
        ((words[2] ^ FIXED[2]) & MASK[2]) | ((words[3] ^ FIXED[3]) & MASK[3]))
        return nullptr;
    if (p[15] != p[0])
        return nullptr;
    unsigned channel = (unsigned)(p[CHANNEL_AT] - '1');
    uint8_t byte = (uint8_t)p[BYTE_AT];
    // A line feed received ends the line early; a Tx line sends only A to T.
    if (channel >= CHANNELS || byte == '\n' || (p[0] == 'T' && (byte < 'A' || byte > 'T')))
        return nullptr;
    const char* digits = p + COUNT_AT;
    uint64_t count = 0;
    size_t length = end - digits >= 8 ? short_count(digits, &count) : 8;
    if (length == 8) {  // nine or ten digits, or near the end of the piece
        const char* limit = end - digits > 11 ? digits + 11 : end;
        count = 0;
        length = 0;
        while (digits + length < limit && (unsigned)(digits[length] - '0') <= 9)
            count = count * 10 + (unsigned)(digits[length++] - '0');
    }
    const char* d = digits + length;
    if (length == 0 || length > 10 || (digits[0] == '0' && length > 1) || count > COUNT_MAX || d == end)
        return nullptr;
    if (*d == '\r' && d + 1 < end)
        d++;
    if (*d != '\n')
        return nullptr;
    uint64_t line_no = begin_line();
    if (p[0] == 'T')
        tx((int)channel, byte, (uint32_t)count, line_no);
    else
        rx((int)channel, byte, (uint32_t)count, line_no);
    return d + 1;
}

void Checker::line(const char* text, size_t size)
{
    uint64_t line_no = begin_line();
    if (size > MAX_LINE) {
        if (holding_) {
            holding_ = false;
            unrecognised(held_line_, "an Rx line without its count");
        }
        unrecognised(line_no, "too long for an exerciser line");
        return;
    }
    if (size && text[size - 1] == '\r')
        size--;
    if (holding_) {
        holding_ = false;
        if (rx_with_line_feed(held_.data(), text, size))
            return;
        unrecognised(held_line_, "an Rx line without its count");
    }
    if (size == BYTE_AT && text[0] == 'R' && traffic_prefix(text, 'R') >= 0) {
        held_.assign(text, size);
        held_line_ = line_no;
        holding_ = true;
        return;
    }
    record(text, size, line_no);
}

void Checker::silence_after(int channel, Nanos until)
{
    Nanos silence = until - silence_from_;
    if (silence < STALL_MIN) {
        transmitter_waiting_[channel] = false;  // it took the letter at once
        return;
    }
    if (silence > STALL_MAX)  // a pause: it says nothing either way
        return;
    result_.channels[channel].stalls++;
    transmitter_waiting_[channel] = true;
    if (wiring_.automatic) {
        for (int r = 0; r < CHANNELS; r++)
            lane(channel, r).flag_newest();
    } else if (wiring_.dest[channel] != NOWHERE) {
        lane(channel, wiring_.dest[channel]).flag_newest();
    }
}

bool Checker::rx_with_line_feed(const char* first, const char* second, size_t second_size)
{
    const size_t field = sizeof COUNT_FIELD - 1;
    uint32_t count;
    if (!starts_with(second, second_size, COUNT_FIELD, field) ||
        !parse_count(second + field, second_size - field, &count))
        return false;
    rx(traffic_prefix(first, 'R'), '\n', count, held_line_);
    return true;
}

void Checker::record(const char* text, size_t size, uint64_t line_no)
{
    if (size > COUNT_AT && (text[0] == 'T' || text[0] == 'R') &&
        memcmp(text + BYTE_AT + 1, COUNT_FIELD, sizeof COUNT_FIELD - 1) == 0) {
        int channel = traffic_prefix(text, text[0]);
        uint32_t count;
        if (channel >= 0 && parse_count(text + COUNT_AT, size - COUNT_AT, &count)) {
            uint8_t byte = (uint8_t)text[BYTE_AT];
            if (text[0] == 'R') {
                rx(channel, byte, count, line_no);
                return;
            }
            // The exerciser only sends A to T; anything else is a mangled line.
            if (byte >= 'A' && byte <= 'T') {
                tx(channel, byte, count, line_no);
                return;
            }
        }
    }
    const size_t report_size = sizeof REPORT_PREFIX - 1;
    const size_t irq_size = sizeof REPORT_IRQ - 1;
    const size_t vector_size = sizeof REPORT_VECTOR - 1;
    if (starts_with(text, size, REPORT_PREFIX, report_size) &&
        size >= report_size + 4 + irq_size + 1 + vector_size + 4) {
        unsigned io, vector;
        const char* p = text + report_size;
        const char* end = text + size;
        if (parse_hex4(p, &io) && memcmp(p + 4, REPORT_IRQ, irq_size) == 0) {
            p += 4 + irq_size;
            bool negative = *p == '-';
            if (negative)
                p++;
            int irq = 0, digits = 0;
            while (p < end && *p >= '0' && *p <= '9' && digits < 6) {
                irq = irq * 10 + (*p - '0');
                p++;
                digits++;
            }
            if (digits >= 1 && digits <= 5 && irq <= 32768 &&
                end - p == (long)(vector_size + 4) && memcmp(p, REPORT_VECTOR, vector_size) == 0 &&
                parse_hex4(p + vector_size, &vector)) {
                report_line(io, negative ? -irq : irq, vector, line_no);
                return;
            }
        }
    }
    if (size == sizeof NO_CARD - 1 && memcmp(text, NO_CARD, size) == 0) {
        if (!result_.no_card_line)
            result_.no_card_line = line_no;
        return;
    }
    unrecognised(line_no, "not a report, Tx or Rx line");
}

void Checker::report_line(unsigned io, int irq, unsigned vector, uint64_t line_no)
{
    CheckResult& r = result_;
    if (r.report_seen || traffic_seen_) {
        // The exerciser was started again: its counts begin anew.
        if (!r.repeated_reports++)
            r.first_repeated_report_line = line_no;
        problem(line_no, "a report line after the run began: a new run starts here");
    }
    r.report_seen = true;
    r.io_address = io;
    r.irq = irq;
    r.vector = vector;
    have_tx_expected_ = have_rx_expected_ = true;
    tx_expected_ = rx_expected_ = 0;
    have_tx_last_ = have_rx_last_ = false;
}

void Checker::start_traffic(bool is_tx, uint32_t count)
{
    traffic_seen_ = true;
    // A run begins with Tx count 0; a log starting so holds it whole.
    result_.from_start = result_.report_seen || (is_tx && count == 0);
    if (result_.from_start && !result_.report_seen) {
        have_rx_expected_ = true;
        rx_expected_ = 0;
    }
    for (Lane& l : lanes_)
        l.begin(result_.from_start);
}

bool Checker::count_fits(const char* kind, bool* have_expected, uint32_t* expected,
                         bool* have_last, uint32_t* last, uint32_t count, uint64_t line_no)
{
    if (*have_last && count == *last) {
        if (!result_.count_errors++) {
            result_.first_count_error_line = line_no;
            result_.first_count_error = std::string(kind) + " count " + std::to_string(count) + " repeated";
        }
        problem(line_no, std::string(kind) + " count " + std::to_string(count) +
                             " repeated: a duplicated line, left out");
        return false;
    }
    if (*have_expected && count != *expected) {
        std::string message = std::string(kind) + " count " + std::to_string(count) + ", expected " +
                              std::to_string(*expected);
        if (!result_.count_errors++) {
            result_.first_count_error_line = line_no;
            result_.first_count_error = message;
        }
        if (count > *expected)
            message += ": " + how_many(count - *expected, std::string(kind) + " line", std::string(kind) + " lines") +
                       " dropped before it";
        else
            message += ": out of order";
        problem(line_no, message);
    }
    *have_expected = true;
    *expected = next_count(count);
    *have_last = true;
    *last = count;
    return true;
}

void Checker::tx(int channel, uint8_t letter, uint32_t count, uint64_t line_no)
{
    if (!traffic_seen_)
        start_traffic(true, count);
    result_.tx_lines++;
    if (have_tx_expected_ && count == tx_expected_) {  // the usual case; the expected count is never the last
        have_tx_last_ = true;
        tx_last_ = count;
        tx_expected_ = next_count(count);
    } else if (!count_fits("Tx", &have_tx_expected_, &tx_expected_, &have_tx_last_, &tx_last_, count, line_no)) {
        return;
    }
    result_.channels[channel].sent++;
    uint64_t serial = tx_serial_++;
    if (wiring_.automatic) {
        for (int r = 0; r < CHANNELS; r++)
            lane(channel, r).send(letter, serial);
    } else {
        if (wiring_.dest[channel] != NOWHERE)
            lane(channel, wiring_.dest[channel]).send(letter, serial);
        fit_.send(channel, letter);
    }
    if (arrival_ != NO_TIME) {
        silence_channel_ = channel;
        silence_from_ = arrival_;
    }
}

void Checker::rx(int channel, uint8_t byte, uint32_t count, uint64_t line_no)
{
    if (!traffic_seen_)
        start_traffic(false, count);
    result_.rx_lines++;
    if (have_rx_expected_ && count == rx_expected_) {
        have_rx_last_ = true;
        rx_last_ = count;
        rx_expected_ = next_count(count);
    } else if (!count_fits("Rx", &have_rx_expected_, &rx_expected_, &have_rx_last_, &rx_last_, count, line_no)) {
        return;
    }
    result_.channels[channel].received++;
    if (wiring_.automatic) {
        for (int s = 0; s < CHANNELS; s++)
            lane(s, channel).receive(byte);
        lane(NOWHERE, channel).receive(byte);
    } else {
        Lane& judged = lane(wiring_.source[channel], channel);
        bool expected = judged.receive(byte);
        if (!expected && !fit_.active[channel]) {
            // From here on the given sender's window holds what the lane
            // still waits for, so no letter fits twice.
            LaneCounts so_far = judged.counts();
            fit_.activate(channel);
            fit_.matched_before[channel] = so_far.matched;
            int source = wiring_.source[channel];
            if (source != NOWHERE)
                fit_.taken[channel][source] = fit_.sent[source] - std::min(so_far.in_flight, fit_.sent[source]);
        }
        if (fit_.active[channel])
            fit_.receive(channel, byte, !expected);
    }
}

void Checker::unrecognised(uint64_t line_no, const std::string& why)
{
    result_.unrecognised_lines++;
    if (warn_)
        warn_(line_no, why);
}

void Checker::problem(uint64_t line_no, const std::string& message)
{
    result_.problems_total++;
    if (result_.problems.size() < MAX_PROBLEMS_KEPT)
        result_.problems.push_back({line_no, message});
}

}  // namespace varno8::check
