// Reads the exerciser's output as it arrives and matches every received
// byte against the letters sent towards that channel.
//
// Matching rule. Each receiving channel keeps the letters sent to it that
// have not arrived yet, oldest first, at most `in_flight` of them: that is
// how many characters the line, the sender's transmitter and the receiver's
// FIFO and shift register can hold between them. A received byte is matched
// against the oldest such letter; failing that, against a later one (skip
// ahead), which marks every older letter missing, since a UART delivers in
// order. A byte that fits none is unexpected. A letter pushed out of a full
// window is missing as well: more characters were sent after it than could
// ever be in flight. At the end of input the letters left waiting are in
// flight, which is no failure.
//
// Counts. Tx counts run 0, 1, 2... over all Tx lines, Rx counts likewise
// over all Rx lines, wrapping to 0 after 2147483647. A line whose count
// repeats the previous one is a duplicate and is otherwise ignored; any
// other jump is reported with the count expected and the checking goes on
// from the count found.
//
// A log that starts without the report line (cut from a running log) is
// checked from its first Tx and Rx counts, and on each channel up to
// `in_flight` bytes that arrive before its first match and do not fit are
// taken as sent before the log began.
#ifndef VARNO8_CHECK_CHECKER_H
#define VARNO8_CHECK_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wiring.h"

namespace varno8::check {

// The exerciser writes to a channel only when its transmit FIFO is empty and
// polls every receiver each pass, so at most the shift register, one waiting
// byte and one that landed after the last poll are ever on their way.
const int DEFAULT_IN_FLIGHT = 4;
const int MAX_IN_FLIGHT = 4096;
const size_t MAX_PROBLEMS_KEPT = 50;

struct ChannelResult {
    // As a sender: letters it sent, and what became of them.
    uint64_t sent = 0;
    uint64_t missing = 0;
    uint64_t in_flight = 0;
    // As a receiver: bytes it received, and how they fitted.
    uint64_t received = 0;
    uint64_t matched = 0;
    uint64_t unexpected = 0;
    uint64_t before_log = 0;
};

struct Problem {
    uint64_t line;
    std::string message;
};

struct CheckResult {
    ChannelResult channels[CHANNELS];
    uint64_t lines = 0;  // physical lines read
    uint64_t tx_lines = 0;
    uint64_t rx_lines = 0;
    uint64_t unrecognised_lines = 0;

    bool report_seen = false;
    unsigned io_address = 0, vector = 0;
    int irq = 0;
    uint64_t no_card_line = 0;  // 0: no failure message seen

    uint64_t count_errors = 0;  // dropped, duplicated or reordered lines
    uint64_t repeated_reports = 0;
    std::vector<Problem> problems;  // the first MAX_PROBLEMS_KEPT
    uint64_t problems_total = 0;

    // Filled in by finish(): why the run fails, empty for a pass.
    std::vector<std::string> failures;
    bool passed() const { return failures.empty(); }
};

class Checker {
public:
    // warn is called for each line that is no exerciser line, with its
    // line number (1-based, counting line feeds) and the reason.
    using Warn = std::function<void(uint64_t line, const std::string& message)>;

    Checker(const Wiring& wiring, int in_flight, Warn warn = nullptr);

    // Any split of the input into pieces gives the same result.
    void feed(const char* data, size_t size);
    // End of input; after this, result() is final.
    void finish();

    const CheckResult& result() const { return result_; }
    const Wiring& wiring() const { return wiring_; }
    int in_flight_limit() const { return in_flight_; }

private:
    // Letters sent towards one receiver, not yet arrived: a ring buffer.
    struct Window {
        std::vector<uint8_t> letters;
        size_t head = 0;
        size_t size = 0;
    };

    void line(const char* text, size_t size);
    void record(const char* text, size_t size, uint64_t line_no);
    bool rx_with_line_feed(const char* first, size_t first_size, const char* second,
                           size_t second_size);
    void report_line(unsigned io, int irq, unsigned vector, uint64_t line_no);
    void tx(int channel, uint8_t letter, uint32_t count, uint64_t line_no);
    void rx(int channel, uint8_t byte, uint32_t count, uint64_t line_no);
    bool count_fits(const char* kind, bool* have_expected, uint32_t* expected,
                    bool* have_last, uint32_t* last, uint32_t count, uint64_t line_no);
    void unrecognised(uint64_t line_no, const std::string& why);
    void problem(uint64_t line_no, const std::string& message);

    Wiring wiring_;
    int in_flight_;
    Warn warn_;
    CheckResult result_;
    Window windows_[CHANNELS];
    bool first_match_[CHANNELS] = {};

    bool traffic_seen_ = false;
    bool have_tx_expected_ = false, have_rx_expected_ = false;
    uint32_t tx_expected_ = 0, rx_expected_ = 0;
    bool have_tx_last_ = false, have_rx_last_ = false;
    uint32_t tx_last_ = 0, rx_last_ = 0;
    uint64_t first_count_error_line_ = 0;
    uint64_t first_repeated_report_line_ = 0;

    // A line not yet ended by a line feed.
    std::string partial_;
    bool overlong_ = false;  // partial_ outgrew any exerciser line; skipping it
    // A line that ended just where an Rx line's byte goes: the byte was a
    // line feed, and the count follows on the next line.
    std::string held_;
    uint64_t held_line_ = 0;
    bool holding_ = false;
    bool finished_ = false;
};

}  // namespace varno8::check

#endif
