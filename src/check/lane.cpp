#include "lane.h"

namespace varno8::check {

namespace {

bool is_letter(uint8_t byte)
{
    return byte >= 'A' && byte <= 'T';  // all the exerciser sends
}

}  // namespace

Lane::Lane(int capacity) : capacity_(capacity < 0 ? 0 : (uint64_t)capacity), slots_(capacity_ + 1, 0) {}

void Lane::begin(bool from_start)
{
    deciding_ = !from_start && capacity_ > 0;
    n_ = base_ = 0;
    matching_.clear();
    early_top_ = capacity_;
    early_closed_ = false;
}

void Lane::lose_oldest()
{
    counts_.missing++;
    if (pop() & FLAG)
        counts_.timeouts++;
}

void Lane::flag_newest()
{
    if (size_ > 0)
        at(size_ - 1) |= FLAG;
}

bool Lane::match_receive(uint8_t byte)
{
    const bool early = !first_match_ && allowance_ > 0;
    if (is_letter(byte)) {
        // Until the first match in a cut log only the oldest letter counts:
        // anything else may still be a byte sent before the log.
        size_t limit = early && size_ > 1 ? 1 : size_;
        for (size_t i = 0; i < limit; i++) {
            if ((at(i) & ~FLAG) != byte)
                continue;
            for (size_t older = 0; older < i; older++)
                lose_oldest();
            pop();
            counts_.matched++;
            first_match_ = true;
            return true;
        }
    }
    if (early) {
        counts_.before_log++;
        allowance_--;
        return true;
    }
    counts_.unexpected++;
    unexpected_bytes_[byte]++;
    return false;
}

uint64_t Lane::smallest_k() const
{
    return matching_.empty() ? n_ : matching_.front();
}

void Lane::trim()
{
    uint64_t largest = early_open() ? early_top_ : matching_.back();
    uint64_t consumed_by_all = n_ > largest ? n_ - largest : 0;
    while (base_ < consumed_by_all) {
        pop();
        base_++;
    }
}

void Lane::settle(uint64_t k)
{
    deciding_ = false;
    uint64_t consumed = n_ > k ? n_ - k : 0;
    while (base_ < consumed) {
        pop();
        base_++;
    }
    counts_.matched = consumed;
    counts_.before_log = n_ < k ? n_ : k;
    allowance_ = k > n_ ? k - n_ : 0;
    first_match_ = consumed > 0;
    matching_.clear();
}

bool Lane::decide_receive(uint8_t byte)
{
    const uint64_t before = smallest_k();
    // Each k that has begun matching needs its next letter, number n - k + 1.
    size_t kept = 0;
    for (uint64_t k : matching_) {
        uint64_t index = n_ - k - base_;
        if (index < size_ && (at(index) & ~FLAG) == byte)
            matching_[kept++] = k;
    }
    matching_.resize(kept);
    bool early_standing = false;
    if (early_open()) {
        // For k = n this is the first byte sent within the log: letter 1.
        if (base_ == 0 && size_ > 0 && (at(0) & ~FLAG) == byte && matching_.size() < MAX_MATCHING_KS)
            matching_.push_back(n_);
        early_standing = early_top_ > n_;  // k > n take this byte as an early one
        if (!early_standing)
            early_closed_ = true;
    }
    if (matching_.empty() && !early_standing) {
        // Every k is contradicted: take the smallest that stood until now.
        settle(before);
        return match_receive(byte);
    }
    n_++;
    trim();
    if (!early_open() && matching_.size() == 1)
        settle(matching_.front());
    return true;
}

void Lane::decide_send(uint8_t letter)
{
    // With this letter sent + 1 are sent; no k may have more than
    // capacity on their way: for a matching k, sent + 1 - (n - k); for an
    // early one, sent + 1 plus the k - n early bytes still to come.
    const uint64_t after = sent_ + 1;
    const uint64_t room = n_ + capacity_;  // k <= room - after for matching and early alike
    bool standing = room >= after && ((!matching_.empty() && matching_.front() <= room - after) ||
                                      (early_open() && n_ <= room - after));
    if (!standing) {
        settle(smallest_k());
        if (size_ == capacity_)
            lose_oldest();
        push(letter);
        return;
    }
    push(letter);
    const uint64_t top = room - after;
    while (!matching_.empty() && matching_.back() > top)
        matching_.pop_back();
    if (early_open()) {
        if (top < n_)
            early_closed_ = true;
        else if (top < early_top_)
            early_top_ = top;
    }
    trim();
    if (!early_open() && matching_.size() == 1)
        settle(matching_.front());
}

void Lane::finish(uint64_t tx_lines)
{
    if (deciding_)
        settle(smallest_k());
    uint64_t waiting = size_;
    for (size_t i = 0; i < size_; i++) {
        if (!(at(i) & FLAG))
            continue;
        // The two newest may be too new to judge; any older one has two
        // Tx lines after it.
        uint64_t serial = i + 1 == size_ ? last_serial_ : previous_serial_;
        if (i + 2 >= size_ && tx_lines - serial - 1 < 2) {
            counts_.late_flagged++;
            continue;
        }
        counts_.missing++;
        counts_.timeouts++;
        waiting--;
    }
    counts_.in_flight = waiting;
    finished_ = true;
}

LaneCounts Lane::counts() const
{
    LaneCounts c = counts_;
    if (deciding_) {
        uint64_t k = smallest_k();
        c.matched = n_ > k ? n_ - k : 0;
        c.before_log = n_ < k ? n_ : k;
        c.in_flight = sent_ - c.matched;
    } else if (!finished_) {
        c.in_flight = size_;
    }
    return c;
}

uint64_t Lane::flagged_unarrived() const
{
    uint64_t n = counts_.timeouts;
    if (finished_)
        return n;
    // While deciding, the ring's first letters may have arrived already.
    size_t from = 0;
    if (deciding_) {
        uint64_t k = smallest_k();
        from = (size_t)((n_ > k ? n_ - k : 0) - base_);
    }
    for (size_t i = from; i < size_; i++)
        if (at(i) & FLAG)
            n++;
    return n;
}

bool Lane::in_step_with(const Lane& other) const
{
    if (deciding_ || other.deciding_ || capacity_ != other.capacity_ || size_ != other.size_)
        return false;
    bool early = !first_match_ && allowance_ > 0;
    bool other_early = !other.first_match_ && other.allowance_ > 0;
    if (early != other_early || (early && allowance_ != other.allowance_))
        return false;
    for (size_t i = 0; i < size_; i++)
        if (at(i) != other.at(i))
            return false;
    return true;
}

}  // namespace varno8::check
