// One sender's letters on their way to one receiver, and how the bytes
// that receiver gets fit them.
//
// Matching. The letters sent towards the receiver that have not arrived
// yet wait oldest first, at most `capacity` of them: what the line, the
// sender's transmitter and the receiver's FIFO can hold between them. A
// received byte is matched against the oldest; failing that against a
// later one (skip ahead), which makes every older letter missing, since a
// UART delivers in order. A byte that fits none is unexpected. A letter
// pushed out of a full window is missing too: more letters were sent after
// it than could ever be on their way. Letters left at the end of input
// are in flight, which is no failure.
//
// A log cut from a running one. The receiver's first bytes may have been
// sent before the log began: at most `capacity` of them, and all of them
// before any byte sent within the log, since a UART keeps order. How many
// there were (k) cannot be told from the first bytes alone: a letter sent
// before the cut may equal one sent after it. So every k from 0 to
// capacity is followed at once, each as a clean run would be (every byte
// the next letter, never more than capacity on their way), and a k is
// dropped as soon as the bytes contradict it. A clean cut log always keeps
// its true k; the lane settles on a k as soon as one is left (and its
// early bytes are all in), or when the bytes contradict them all, when it
// takes the smallest of the last ones standing and carries on with the
// matching above. Only letters sent within the log are ever missing.
//
// A letter that was followed by a silence of about the exerciser's
// transmit time-out is flagged: if it never arrives, it is a transmitter
// time-out rather than a letter lost on the way.
#ifndef VARNO8_CHECK_LANE_H
#define VARNO8_CHECK_LANE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varno8::check {

struct LaneCounts {
    uint64_t matched = 0;     // bytes that arrived as sent
    uint64_t missing = 0;     // letters that never arrived, time-outs included
    uint64_t timeouts = 0;    // of those, flagged ones
    uint64_t unexpected = 0;  // bytes that fit no letter
    uint64_t before_log = 0;  // bytes taken as sent before the log began
    uint64_t in_flight = 0;   // letters still on their way
    uint64_t late_flagged = 0;  // of those, flagged ones too new to judge (at finish)
};

class Lane {
public:
    // capacity 0: nothing reaches this receiver; every byte is unexpected.
    explicit Lane(int capacity = 0);

    // At the first traffic line: when the log starts with the run, no byte
    // can have been sent before it.
    void begin(bool from_start);
    // serial: the Tx line's number among all Tx lines, from 0.
    void send(uint8_t letter, uint64_t serial)
    {
        if (capacity_ == 0)
            return;
        previous_serial_ = last_serial_;
        last_serial_ = serial;
        if (deciding_) {
            decide_send(letter);
        } else {
            if (size_ == capacity_)
                lose_oldest();  // more followed it than can be on their way at once
            push(letter);
        }
        sent_++;
    }
    // The newest letter was followed by a silence like a transmit time-out.
    void flag_newest();
    // Returns false when the byte was unexpected.
    bool receive(uint8_t byte)
    {
        // The usual case first: the oldest letter waiting arrives.
        if (!deciding_ && size_ > 0 && (slots_[head_] & ~FLAG) == byte) {
            pop();
            counts_.matched++;
            first_match_ = true;
            return true;
        }
        return deciding_ ? decide_receive(byte) : match_receive(byte);
    }
    // End of input, tx_lines Tx lines in all. A flagged letter still
    // waiting counts as a time-out once two Tx lines have followed it: in
    // a clean run it would have arrived in the pass after the silence.
    void finish(uint64_t tx_lines);

    // So far (while still deciding, under the smallest k standing).
    LaneCounts counts() const;
    // Flagged letters that have not arrived so far: those given up as
    // time-outs and those still waiting (before finish()).
    uint64_t flagged_unarrived() const;
    const uint64_t* unexpected_bytes() const { return unexpected_bytes_; }
    // Whether both would take any further input alike.
    bool in_step_with(const Lane& other) const;

private:
    static const uint8_t FLAG = 0x80;  // on a waiting letter; letters are A..T
    // At most this many k that have begun matching are followed; more
    // could only stay standing on a stream that repeats itself.
    static const size_t MAX_MATCHING_KS = 64;

    size_t slot(size_t i) const
    {
        size_t index = head_ + i;
        return index >= slots_.size() ? index - slots_.size() : index;
    }
    uint8_t& at(size_t i) { return slots_[slot(i)]; }
    uint8_t at(size_t i) const { return slots_[slot(i)]; }
    void push(uint8_t letter)
    {
        size_t tail = slot(size_);
        slots_[tail] = letter;
        size_++;
    }
    uint8_t pop()
    {
        uint8_t letter = slots_[head_];
        head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
        size_--;
        return letter;
    }
    void lose_oldest();

    void decide_send(uint8_t letter);
    bool decide_receive(uint8_t byte);
    uint64_t smallest_k() const;
    void settle(uint64_t k);
    void trim();
    bool match_receive(uint8_t byte);

    uint64_t capacity_;
    std::vector<uint8_t> slots_;  // a ring, one slot more than capacity: deciding, a letter comes in before one goes
    size_t head_ = 0;
    size_t size_ = 0;
    uint64_t last_serial_ = 0, previous_serial_ = 0;  // of the two newest letters
    uint64_t sent_ = 0;

    bool deciding_ = false;
    // While deciding: n bytes received so far, the ring holds letters
    // base+1..sent (numbered from 1). The k that have matched all their
    // in-log bytes so far are `matching_` (each < n, ascending); every k
    // from n to early_top_ (when early_top_ >= n) still waits for early
    // bytes.
    uint64_t n_ = 0;
    uint64_t base_ = 0;
    std::vector<uint64_t> matching_;
    uint64_t early_top_ = 0;
    bool early_open() const { return early_top_ >= n_ && !early_closed_; }
    bool early_closed_ = false;

    LaneCounts counts_;
    bool finished_ = false;
    bool first_match_ = false;
    uint64_t allowance_ = 0;  // early bytes still expected after settling
    uint64_t unexpected_bytes_[256] = {};
};

}  // namespace varno8::check

#endif
