// What a measured bit rate means: whether it is 9600 bit/s, and if not,
// the UART clock it was sent with and the divisor that gives 9600 from it.
// A card carries one of the crystals UARTs are built for; a reading that
// fits one within its doubt names it, so that any reading within that
// doubt gives the same advice.
#include "linetest.h"

#include "lib/uart_registers.h"

namespace varno8 {

namespace {

// UART clocks a card may carry: 1.8432 MHz and its multiples and halves,
// the other baud-rate crystals, and the round clocks of newer UARTs.
const uint32 UART_CRYSTALS[] = {
    230400,   460800,   921600,   1843200,  3686400,  7372800,  8000000,  11059200,
    14745600, 16000000, 18432000, 22118400, 24000000, 29491200, 32000000,
};

// The clock's ticks per bit at divisor d.
const uint32 TICKS_PER_DIVISOR_AT_9600 = UART_CLOCKS_PER_BIT * LINE_TEST_RATE;

uint32 difference(uint32 a, uint32 b)
{
    return a > b ? a - b : b - a;
}

typedef unsigned long long wide;

// |rate - 9600| <= 2% of 9600 + uncertainty_ppm of rate, in exact
// products (multiplied, never divided, so DOS needs no library).
bool rate_within_tolerance(uint32 rate, uint32 uncertainty_ppm)
{
    return (wide)difference(rate, LINE_TEST_RATE) * 1000000 <=
           (wide)LINE_TEST_RATE * RATE_TOLERANCE_PER_MILLE * 1000 + (wide)rate * uncertainty_ppm;
}

}  // namespace

bool rate_passed(const RateResult& rate)
{
    return rate.outcome == RATE_MEASURED && rate_within_tolerance(rate.bits_per_second, rate.uncertainty_ppm);
}

namespace {

uint32 standard_uart_clock(uint32 clock_hz, uint32 uncertainty_ppm)
{
    // Within the reading's doubt and its rounding to the bit/s:
    // off <= clock * ppm / 10^6 + 96 Hz.
    const uint32 ROUNDING_HZ = UART_CLOCKS_PER_BIT * DIVISOR_9600 / 2;
    uint32 best = 0;
    for (uint32 crystal : UART_CRYSTALS) {
        uint32 off = difference(crystal, clock_hz);
        bool fits = off <= ROUNDING_HZ || (wide)(off - ROUNDING_HZ) * 1000000 <= (wide)clock_hz * uncertainty_ppm;
        if (fits && (best == 0 || off < difference(best, clock_hz)))
            best = crystal;
    }
    return best;
}

uint32 divisor_for_9600(uint32 clock_hz)
{
    // Of the two divisors around the clock's, the one whose rate is
    // nearest 9600 (the lower on a tie): |clock/(16 d) - 9600| compared
    // as |clock - 153600 d| / d, crosswise.
    uint32 below = clock_hz / TICKS_PER_DIVISOR_AT_9600;
    uint32 divisor = below + 1;
    if (below > 0) {
        uint32 off_below = clock_hz - below * TICKS_PER_DIVISOR_AT_9600;
        uint32 off_above = (below + 1) * TICKS_PER_DIVISOR_AT_9600 - clock_hz;
        if (off_below * (below + 1) <= off_above * below)
            divisor = below;
    }
    if (divisor > 0xFFFF)
        return 0;
    // The rate there, to the bit/s, against the window around 9600.
    uint32 rate = (clock_hz / UART_CLOCKS_PER_BIT + divisor / 2) / divisor;
    return rate_within_tolerance(rate, 0) ? divisor : 0;
}

}  // namespace

ClockAdvice clock_advice(uint32 bits_per_second, uint32 uncertainty_ppm)
{
    ClockAdvice advice = {};
    uint32 measured = bits_per_second * UART_CLOCKS_PER_BIT * DIVISOR_9600;
    uint32 crystal = standard_uart_clock(measured, uncertainty_ppm);
    advice.standard_crystal = crystal != 0;
    advice.uart_clock_hz = crystal ? crystal : measured;
    advice.divisor_for_9600 = divisor_for_9600(advice.uart_clock_hz);
    return advice;
}

}  // namespace varno8
