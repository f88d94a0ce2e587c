// The lines the exerciser prints, each format in one place: what the
// exerciser writes and what the checker reads come from here. Includes
// nothing, like card.h, so every build reads the same text.
//
//   I/O address: D000   IRQ: 11   Vector: D040    the card report
//   can not find VARNO 8 port card.               the no-card line
//   Tx channel 3 : TX : Q  Count: 41              a letter sent
//   Rx channel 4 : RX : Q  Count: 40              a byte received
#ifndef VARNO8_LIB_EXERCISER_LINES_H
#define VARNO8_LIB_EXERCISER_LINES_H

namespace varno8 {

namespace line_format {

// Whether piece stands in text at `at`, a '?' on either side matching any
// character; at compile time, for the checks below and the checker's own.
constexpr bool has(const char* text, const char* piece, int at)
{
    for (int i = 0; piece[i]; i++) {
        char t = text[at + i];
        if (t == 0)
            return false;
        if (t != piece[i] && t != '?' && piece[i] != '?')
            return false;
    }
    return true;
}

constexpr int length(const char* text)
{
    int n = 0;
    while (text[n])
        n++;
    return n;
}

}  // namespace line_format

// The card report, printed once the card is found: its I/O base, interrupt
// line and vector address. The checker looks for its three pieces.
inline constexpr char REPORT_FORMAT[] = "I/O address: %04X   IRQ: %d   Vector: %04X\n";
inline constexpr char REPORT_PREFIX[] = "I/O address: ";
inline constexpr char REPORT_IRQ[] = "   IRQ: ";
inline constexpr char REPORT_VECTOR[] = "   Vector: ";
static_assert(line_format::has(REPORT_FORMAT, REPORT_PREFIX, 0) &&
                  line_format::has(REPORT_FORMAT, "%04X", line_format::length(REPORT_PREFIX)) &&
                  line_format::has(REPORT_FORMAT, REPORT_IRQ, line_format::length(REPORT_PREFIX) + 4) &&
                  line_format::has(REPORT_FORMAT, "%d", line_format::length(REPORT_PREFIX) + 4 + line_format::length(REPORT_IRQ)),
              "the report's pieces, in the report's order");
static_assert(line_format::has(REPORT_FORMAT, REPORT_VECTOR,
                         line_format::length(REPORT_FORMAT) - 5 - line_format::length(REPORT_VECTOR)) &&
                  line_format::has(REPORT_FORMAT, "%04X\n", line_format::length(REPORT_FORMAT) - 5),
              "the report ends in its vector");

// What every program of the card prints, as a line of its own, when it
// cannot find the card; without its line end.
inline constexpr char NO_CARD_TEXT[] = "can not find VARNO 8 port card.";

// A traffic line: TX_LINE_TEXT (or RX_LINE_TEXT) with the channel (1 to 8)
// at TRAFFIC_CHANNEL_AT, the byte as it is at TRAFFIC_BYTE_AT and the count
// in decimal from TRAFFIC_COUNT_AT on: the bytes of
// printf("Tx channel %d : TX : %c  Count: %ld\n", channel + 1, c, count).
inline constexpr char TX_LINE_TEXT[] = "Tx channel ? : TX : ?  Count: ";
inline constexpr char RX_LINE_TEXT[] = "Rx channel ? : RX : ?  Count: ";
const int TRAFFIC_CHANNEL_AT = 11;
const int TRAFFIC_BYTE_AT = 20;
const int TRAFFIC_COUNT_AT = 30;
// What follows the byte, up to the count: "  Count: ".
constexpr const char* TRAFFIC_COUNT_FIELD = TX_LINE_TEXT + TRAFFIC_BYTE_AT + 1;
const int TRAFFIC_COUNT_FIELD_SIZE = TRAFFIC_COUNT_AT - TRAFFIC_BYTE_AT - 1;

static_assert(TX_LINE_TEXT[TRAFFIC_CHANNEL_AT] == '?' && RX_LINE_TEXT[TRAFFIC_CHANNEL_AT] == '?' &&
                  TX_LINE_TEXT[TRAFFIC_BYTE_AT] == '?' && RX_LINE_TEXT[TRAFFIC_BYTE_AT] == '?',
              "the channel and the byte at their places");
static_assert(line_format::length(TX_LINE_TEXT) == TRAFFIC_COUNT_AT && line_format::length(RX_LINE_TEXT) == TRAFFIC_COUNT_AT,
              "the count right after the fixed text");
static_assert(line_format::has(TX_LINE_TEXT, "Tx channel ", 0) &&
                  line_format::has(TX_LINE_TEXT, " : TX : ", TRAFFIC_CHANNEL_AT + 1) &&
                  line_format::has(RX_LINE_TEXT, "Rx channel ", 0) &&
                  line_format::has(RX_LINE_TEXT, " : RX : ", TRAFFIC_CHANNEL_AT + 1),
              "the Tx and Rx lines differ only in their kind letters");
static_assert(line_format::has(RX_LINE_TEXT, TRAFFIC_COUNT_FIELD, TRAFFIC_BYTE_AT + 1) &&
                  line_format::length(TRAFFIC_COUNT_FIELD) == TRAFFIC_COUNT_FIELD_SIZE,
              "both kinds end in the count field");

// The byte of a Tx line: one of the TX_LETTERS capitals from 'A', A to T
// (the checker's own comparisons name 'T').
const int TX_LETTERS = 20;
static_assert('A' + TX_LETTERS - 1 == 'T', "the letters A to T");

// The counts wrap to 0 after COUNT_MAX, so they are never negative and
// have at most ten digits.
const __INT32_TYPE__ COUNT_MAX = 0x7FFFFFFF;
// The longest traffic line without its line end: the fixed text, then a
// count of a sign and ten digits (the line maker takes any count).
const int TRAFFIC_LINE_MAX = TRAFFIC_COUNT_AT + 1 + 10;

}  // namespace varno8

#endif
