// A lossy line out of a channel's connector (VARNO8_SIM lose=, corrupt=,
// burst=): of the characters the channel's TxD puts on the line, counted
// from 1 since power-on, it loses a fraction, changes a fraction (one bit
// of the character flipped) and loses bursts of them from a given one on.
// Which ones is a fixed pseudo-random rule of the channel and the
// character's number, so a run that sends the same characters loses the
// same ones every time, on the virtual clock and the real one alike.
// Frames in internal loopback never reach the line; breaks are no
// characters and pass as they are.
#ifndef VARNO8_HW_SIM_LOSSY_LINE_H
#define VARNO8_HW_SIM_LOSSY_LINE_H

#include <cstdint>
#include <vector>

namespace varno8::sim {

// Fractions are kept in units of 2^-32: LINE_ALL is every character.
const uint64_t LINE_ALL = (uint64_t)1 << 32;

struct LineBurst {
    uint64_t at;      // the first character lost, from 1
    uint64_t length;  // how many
};

struct LossyLine {
    uint64_t lose = 0;     // of LINE_ALL: the fraction of characters lost
    uint64_t corrupt = 0;  // of LINE_ALL: the fraction changed (of those not lost)
    std::vector<LineBurst> bursts;

    bool lossy() const { return lose || corrupt || !bursts.empty(); }
};

enum class LineFate { carried, lost, changed };

// A well-mixed 64-bit value of its input (splitmix64's finaliser).
inline uint64_t line_mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// What the line of `channel` (0 to 7) does to its index-th character
// (from 1): carries it, loses it, or changes *byte.
inline LineFate line_fate(const LossyLine& line, int channel, uint64_t index, uint8_t* byte)
{
    for (const LineBurst& burst : line.bursts)
        if (index >= burst.at && index - burst.at < burst.length)
            return LineFate::lost;
    if (!line.lose && !line.corrupt)
        return LineFate::carried;
    uint64_t draw = line_mix(((uint64_t)(channel + 1) << 56) ^ index);
    if ((draw >> 32) < line.lose)
        return LineFate::lost;
    if ((draw & 0xFFFFFFFFu) < line.corrupt) {
        // One of its eight bits flipped, another draw choosing which.
        *byte = (uint8_t)(*byte ^ (1u << (line_mix(draw) % 8)));
        return LineFate::changed;
    }
    return LineFate::carried;
}

}  // namespace varno8::sim

#endif
