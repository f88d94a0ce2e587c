/*
 * Simulates the exerciser pass by pass: each pass logs a Tx line for a drawn channel and letter,
 * then the Rx line for the letter sent one pass earlier. The generator starts from a fixed state,
 * so equal arguments append equal logs.
 */
#include "check_log_generator.h"

#include <cstdio>

namespace varno8::check {

namespace {

struct Rand {
    uint32_t state = 1;
    int next()
    {
        // Unsigned arithmetic makes the overflow here a well-defined wrap.
        state = state * 22695477u + 1u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

uint32_t next_count(uint32_t count)
{
    return count == 0x7FFFFFFF ? 0 : count + 1;
}

}  // namespace

uint64_t generate_log(std::string* out, uint64_t lines, const GeneratorOptions& options)
{
    const char* end = options.dos_line_ends ? "\r\n" : "\n";
    char line[64];
    uint64_t written = 0;
    if (options.report_line) {
        snprintf(line, sizeof line, "I/O address: D000   IRQ: 11   Vector: D040%s", end);
        *out += line;
        written++;
    }
    Rand rand;
    uint32_t txcount = options.first_count, rxcount = options.first_count;
    int pending_channel = -1;  // the receiver of last pass's letter
    char pending_letter = 0;
    // Tested once per pass, so the total can exceed the request by one: asking for 3 with a report
    // line writes 4.
    while (written < lines) {
        // Scales a draw of 0 to 32767 down to 0 to 7, and the next to A to T. The channel must be
        // drawn before the letter to keep the sequence.
        int port = rand.next() * 8 / 32768;
        char letter = (char)('A' + rand.next() * 20 / 32768);
        snprintf(line, sizeof line, "Tx channel %d : TX : %c  Count: %ld%s", port + 1, letter,
                 (long)txcount, end);
        *out += line;
        written++;
        txcount = next_count(txcount);
        if (pending_channel >= 0) {
            snprintf(line, sizeof line, "Rx channel %d : RX : %c  Count: %ld%s", pending_channel + 1,
                     pending_letter, (long)rxcount, end);
            *out += line;
            written++;
            rxcount = next_count(rxcount);
        }
        // Set after the Rx line is written, which delays each letter by a pass; the first pass has
        // no Rx line.
        pending_channel = options.wiring.dest[port];
        pending_letter = letter;
    }
    return written;
}

}  // namespace varno8::check
