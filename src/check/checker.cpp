#include "checker.h"

#include <cstring>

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

std::string how_many(uint64_t n, const std::string& one, const std::string& more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

uint32_t next_count(uint32_t count)
{
    return count == COUNT_MAX ? 0 : count + 1;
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
    for (Window& w : windows_)
        w.letters.assign((size_t)in_flight_, 0);
    partial_.reserve(MAX_LINE);
    held_.reserve(MAX_LINE);
}

void Checker::feed(const char* data, size_t size)
{
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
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

void Checker::finish()
{
    if (finished_)
        return;
    finished_ = true;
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

    CheckResult& r = result_;
    for (int receiver = 0; receiver < CHANNELS; receiver++) {
        int sender = wiring_.source[receiver];
        if (sender != NOWHERE)
            r.channels[sender].in_flight = windows_[receiver].size;
    }

    if (r.no_card_line)
        r.failures.push_back("no card: the exerciser printed \"" + std::string(NO_CARD) +
                             "\" at line " + std::to_string(r.no_card_line));
    else if (!r.report_seen && !traffic_seen_)
        r.failures.push_back("no exerciser lines in the input");
    uint64_t sent = 0;
    for (const ChannelResult& c : r.channels)
        sent += c.sent;
    if (r.report_seen && sent == 0 && !r.no_card_line)
        r.failures.push_back("nothing was sent: the log ends before its first Tx line");
    for (int ch = 0; ch < CHANNELS; ch++) {
        const ChannelResult& c = r.channels[ch];
        if (c.missing)
            r.failures.push_back("channel " + std::to_string(ch + 1) + ": " +
                                 how_many(c.missing, "character", "characters") + " never arrived at channel " +
                                 std::to_string(wiring_.dest[ch] + 1));
        if (c.unexpected)
            r.failures.push_back("channel " + std::to_string(ch + 1) + ": " +
                                 how_many(c.unexpected, "unexpected or corrupted byte", "unexpected or corrupted bytes") +
                                 " received");
    }
    if (r.count_errors)
        r.failures.push_back(how_many(r.count_errors, "dropped, duplicated or reordered line",
                                      "dropped, duplicated or reordered lines") +
                             ", the first at line " +
                             std::to_string(first_count_error_line_));
    if (r.repeated_reports)
        r.failures.push_back("the log holds more than one run: a report line at line " +
                             std::to_string(first_repeated_report_line_));
}

void Checker::line(const char* text, size_t size)
{
    uint64_t line_no = ++result_.lines;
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
        if (rx_with_line_feed(held_.data(), held_.size(), text, size))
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

bool Checker::rx_with_line_feed(const char* first, size_t first_size, const char* second,
                                size_t second_size)
{
    (void)first_size;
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
            first_repeated_report_line_ = line_no;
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

bool Checker::count_fits(const char* kind, bool* have_expected, uint32_t* expected,
                         bool* have_last, uint32_t* last, uint32_t count, uint64_t line_no)
{
    if (*have_last && count == *last) {
        if (!result_.count_errors++)
            first_count_error_line_ = line_no;
        problem(line_no, std::string(kind) + " count " + std::to_string(count) +
                             " repeated: a duplicated line, left out");
        return false;
    }
    if (*have_expected && count != *expected) {
        if (!result_.count_errors++)
            first_count_error_line_ = line_no;
        std::string message = std::string(kind) + " count " + std::to_string(count) + ", expected " +
                              std::to_string(*expected);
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
    traffic_seen_ = true;
    result_.tx_lines++;
    if (!count_fits("Tx", &have_tx_expected_, &tx_expected_, &have_tx_last_, &tx_last_, count, line_no))
        return;
    ChannelResult& sender = result_.channels[channel];
    sender.sent++;
    int receiver = wiring_.dest[channel];
    if (receiver == NOWHERE)
        return;
    Window& w = windows_[receiver];
    size_t capacity = w.letters.size();
    if (w.size == capacity) {
        // More letters followed it than can be on their way at once.
        sender.missing++;
        w.head = w.head + 1 == capacity ? 0 : w.head + 1;
        w.size--;
    }
    size_t tail = w.head + w.size;
    if (tail >= capacity)
        tail -= capacity;
    w.letters[tail] = letter;
    w.size++;
}

void Checker::rx(int channel, uint8_t byte, uint32_t count, uint64_t line_no)
{
    traffic_seen_ = true;
    result_.rx_lines++;
    if (!count_fits("Rx", &have_rx_expected_, &rx_expected_, &have_rx_last_, &rx_last_, count, line_no))
        return;
    ChannelResult& receiver = result_.channels[channel];
    receiver.received++;
    int sender = wiring_.source[channel];
    Window& w = windows_[channel];
    // In a log cut from a running one, bytes sent before its start may
    // still arrive; until the first match only the oldest letter counts.
    bool cut_start = !result_.report_seen && !first_match_[channel];
    if (sender != NOWHERE && w.size) {
        size_t capacity = w.letters.size();
        size_t limit = cut_start ? 1 : w.size;
        size_t at = w.head;
        for (size_t i = 0; i < limit; i++) {
            if (w.letters[at] == byte) {
                result_.channels[sender].missing += i;
                w.head = at + 1 == capacity ? 0 : at + 1;
                w.size -= i + 1;
                receiver.matched++;
                first_match_[channel] = true;
                return;
            }
            at = at + 1 == capacity ? 0 : at + 1;
        }
    }
    if (cut_start && receiver.before_log < (uint64_t)in_flight_) {
        receiver.before_log++;
        return;
    }
    receiver.unexpected++;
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
