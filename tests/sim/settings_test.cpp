// The VARNO8_SIM grammar.
#include <gtest/gtest.h>

#include "hw/sim/settings.h"

using namespace varno8::sim;

namespace {

// Turns settings text into a SimSettings for the tests of accepted input, which then compare its
// fields; a rejected text shows the parser's message as the failure, and the settings are returned
// even so. The table of errors calls parse_sim_settings itself, since it needs the false result
// and the message. Channels are numbered from 1 in the text and from 0 in the arrays, so dead=3 is
// dead[2], and bar2 to bar5 land in bars[0] to bars[3].
SimSettings parsed(const char* text)
{
    SimSettings settings;
    std::string error;
    EXPECT_TRUE(parse_sim_settings(text, &settings, &error)) << error;
    return settings;
}

TEST(Settings, DefaultsWhenUnsetOrEmpty)
{
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the loop no single type to deduce. A null text must parse just like an empty one.
    for (const char* text : {(const char*)nullptr, ""}) {
        SimSettings s = parsed(text);
        EXPECT_TRUE(s.pci_bios);
        EXPECT_TRUE(s.card_present);
        EXPECT_EQ(s.bars[0], 0xD001u);
        EXPECT_EQ(s.bars[1], 0u);
        EXPECT_EQ(s.interrupt_line, 11);
        EXPECT_TRUE(varno8::wiring_same(s.plug, varno8::wiring_loopback()));
        EXPECT_FALSE(s.virtual_clock);
        // Without passes or pause the keyboard is not scripted.
        EXPECT_FALSE(s.keyboard_scripted());
        EXPECT_EQ(s.uart_clock_hz, 1843200u);
        for (int channel = 0; channel < SIM_CHANNELS; channel++) {
            EXPECT_FALSE(s.no_fifo[channel]);
            EXPECT_FALSE(s.broken[channel].cts || s.broken[channel].dsr || s.broken[channel].dcd);
        }
    }
}

TEST(Settings, EveryKey)
{
    // Number forms are mixed on purpose: 4294967295 is 2^32 - 1, the largest value a bar takes,
    // and 0XfFfF shows that the prefix and the digits may be in either case. dead and pause appear
    // twice because repeats of these add up instead of replacing the earlier one.
    SimSettings s = parsed("pci=on,card=on,bar2=0,bar3=0x301,bar4=4294967295,bar5=0XfFfF,irq=0x0B,"
                           "plug=pairs,dead=3,dead=8,missing=1,clock=virtual,passes=100,pause=5,pause=7");
    EXPECT_EQ(s.bars[0], 0u);
    EXPECT_EQ(s.bars[1], 0x301u);
    EXPECT_EQ(s.bars[2], 0xFFFFFFFFu);
    EXPECT_EQ(s.bars[3], 0xFFFFu);
    EXPECT_EQ(s.interrupt_line, 11);
    EXPECT_TRUE(varno8::wiring_same(s.plug, varno8::wiring_pairs()));
    EXPECT_TRUE(s.dead[2] && s.dead[7]);
    // Index 3 would be set if dead=3 were stored without taking off 1.
    EXPECT_FALSE(s.dead[0] || s.dead[3]);
    EXPECT_TRUE(s.missing[0]);
    EXPECT_TRUE(s.virtual_clock);
    EXPECT_EQ(s.passes, 100u);
    // Both pauses are kept, in the order given.
    EXPECT_EQ(s.pauses, (std::vector<uint64_t>{5, 7}));
    EXPECT_TRUE(varno8::wiring_same(parsed("plug=open").plug, varno8::wiring_open()));
    EXPECT_TRUE(varno8::wiring_same(parsed("plug=Pairs").plug, varno8::wiring_pairs())) << "names in any case";
    EXPECT_FALSE(parsed("pci=off").pci_bios);
    EXPECT_FALSE(parsed("card=off").card_present);
    // pause comes before the passes it depends on, so that dependency can be judged only once the
    // whole text has been read.
    EXPECT_TRUE(parsed("pause=3,passes=5").keyboard_scripted());
}

// The card's parts and faults: each channel's entries as cts, dsr, dcd
// broken and no FIFO, written "CDdF" with '-' for a clear one.
TEST(Settings, UartClockFifosAndBrokenInputs)
{
    // One row gives the text, the clock expected from it and a four-character picture of each
    // channel's faults.
    struct Case {
        const char* text;
        uint32_t clock_hz;
        const char* channels[SIM_CHANNELS];
    };
    // Marks a channel with no fault, so that the affected channels stand out in the rows.
    const char* const clear = "----";
    // 0x1C2000 is 1843200, the default written in hex. The rows with 1000 and 100000000 are the
    // two ends of the accepted clock range, both included. Repeating no-fifo=3 is harmless, while
    // different line items for one channel add up: line=2:dsr with line=2:DCD gives "-Dd-". In the
    // last row the plug map ends at line=1:cts, although that item also holds a colon, because it
    // has a key of its own.
    const Case cases[] = {
        {"uart-clock=7372800", 7372800, {clear, clear, clear, clear, clear, clear, clear, clear}},
        {"uart-clock=0x1C2000", 1843200, {clear, clear, clear, clear, clear, clear, clear, clear}},
        {"uart-clock=1000", 1000, {clear, clear, clear, clear, clear, clear, clear, clear}},
        {"uart-clock=100000000", 100000000, {clear, clear, clear, clear, clear, clear, clear, clear}},
        {"no-fifo=2,no-fifo=8", 1843200, {clear, "---F", clear, clear, clear, clear, clear, "---F"}},
        {"no-fifo=3,no-fifo=3", 1843200, {clear, clear, "---F", clear, clear, clear, clear, clear}},
        {"line=1:cts", 1843200, {"C---", clear, clear, clear, clear, clear, clear, clear}},
        {"line=2:dsr,line=2:DCD,line=8:Cts", 1843200, {clear, "-Dd-", clear, clear, clear, clear, clear, "C---"}},
        {"line=0x3:dcd,no-fifo=3,uart-clock=14745600", 14745600,
         {clear, clear, "--dF", clear, clear, clear, clear, clear}},
        {"plug=1:2,2:1,line=1:cts,no-fifo=2", 1843200, {"C---", "---F", clear, clear, clear, clear, clear, clear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SimSettings s = parsed(c.text);
        EXPECT_EQ(s.uart_clock_hz, c.clock_hz);
        for (int channel = 0; channel < SIM_CHANNELS; channel++) {
            // The first piece is wrapped in std::string so that + joins text; the pieces must stay
            // in the order cts, dsr, dcd, FIFO for the pictures in the table to match.
            std::string got = std::string(s.broken[channel].cts ? "C" : "-") + (s.broken[channel].dsr ? "D" : "-") +
                              (s.broken[channel].dcd ? "d" : "-") + (s.no_fifo[channel] ? "F" : "-");
            EXPECT_EQ(got, c.channels[channel]) << "channel " << channel + 1;
        }
    }
    // A broken input is recorded apart from the plug: the wiring stays the same as without the
    // line item.
    EXPECT_TRUE(varno8::wiring_same(parsed("plug=1:2,2:1,line=1:cts").plug, parsed("plug=1:2,2:1").plug));
}

// The card's interrupt: its route and faults, written "RDSXc" for the
// route (-1 for the reported line's), dead, stuck, disabled and the
// channels whose UART never interrupts.
TEST(Settings, TheCardsInterrupt)
{
    // The card-wide faults are separate flags from the per-channel string, since interrupt=dead
    // and interrupt=5:dead set different fields.
    struct Case {
        const char* text;
        int route;
        bool dead, stuck, disabled;
        const char* dead_uarts;  // '1' for each channel's
    };
    // Route 0 is a real choice, distinct from the -1 that stands when interrupt-line is not given.
    // With interrupt-line=0xF,irq=3 the route is 15: the reported line does not override it.
    // interrupt=5:dead marks only the fifth character, "00001000", and leaves the card-wide dead
    // flag false. Faults of both kinds combine in one text, as the row with channels 1 and 8 dead
    // and the card stuck shows.
    const Case cases[] = {
        {"", -1, false, false, false, "00000000"},
        {"interrupt-line=10", 10, false, false, false, "00000000"},
        {"interrupt-line=0", 0, false, false, false, "00000000"},
        {"interrupt-line=0xF,irq=3", 15, false, false, false, "00000000"},
        {"interrupt=dead", -1, true, false, false, "00000000"},
        {"interrupt=stuck", -1, false, true, false, "00000000"},
        {"interrupt=disabled", -1, false, false, true, "00000000"},
        {"interrupt=5:dead", -1, false, false, false, "00001000"},
        {"interrupt=1:dead,interrupt=8:dead,interrupt=stuck", -1, false, true, false, "10000001"},
        {"plug=1:2,2:1,interrupt=2:dead", -1, false, false, false, "01000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SimSettings s = parsed(c.text);
        EXPECT_EQ(s.interrupt_route, c.route);
        EXPECT_EQ(s.interrupt_dead, c.dead);
        EXPECT_EQ(s.interrupt_stuck, c.stuck);
        EXPECT_EQ(s.interrupt_disabled, c.disabled);
        std::string dead_uarts;
        // Builds the string in channel order, so the character at index 0 is channel 1.
        for (int channel = 0; channel < SIM_CHANNELS; channel++)
            dead_uarts += s.uart_interrupt_dead[channel] ? '1' : '0';
        EXPECT_EQ(dead_uarts, c.dead_uarts);
    }
}

TEST(Settings, PlugMapsTakeTheirOwnCommas)
{
    // Destinations are written as in the text, counted from 1, which frees 0 to mean that a sender
    // goes nowhere.
    struct Case {
        const char* text;
        int dest[SIM_CHANNELS];  // 1-based, 0 for nowhere
        uint8_t irq;
    };
    // A comma separates items and also the pairs inside a plug map. In plug=1:2,2:3,3:1,irq=5 the
    // map takes the pairs up to 3:1, and irq=5 starts a new item, so the interrupt line becomes 5.
    // Rows without irq expect the default 11. plug=8:1 wires one direction only: channel 8 sends
    // to channel 1 and the other seven senders go nowhere.
    const Case cases[] = {
        {"plug=1:2,2:1", {2, 1, 0, 0, 0, 0, 0, 0}, 11},
        {"plug=1:2,2:3,3:1,irq=5", {2, 3, 1, 0, 0, 0, 0, 0}, 5},
        {"irq=7,plug=8:1,dead=2", {0, 0, 0, 0, 0, 0, 0, 1}, 7},
        {"plug=1:8,2:7,3:6,4:5,5:4,6:3,7:2,8:1", {8, 7, 6, 5, 4, 3, 2, 1}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SimSettings s = parsed(c.text);
        EXPECT_EQ(s.interrupt_line, c.irq);
        // Taking off 1 turns a channel into its index and turns 0 into -1, the plug's value for
        // nowhere: for plug=8:1, dest[7] is 0 and the others are -1.
        for (int sender = 0; sender < SIM_CHANNELS; sender++)
            EXPECT_EQ(s.plug.dest[sender], c.dest[sender] - 1) << "sender " << sender + 1;
    }
    // The item after a map still reaches its own key.
    EXPECT_TRUE(parsed("irq=7,plug=8:1,dead=2").dead[1]);
}

// A lossy line per channel: fractions in units of 2^-32, rounded down, and
// any number of bursts.
TEST(Settings, LossyLines)
{
    // Items for one channel are spread through the text and must gather in the same entry: channel
    // 3 gets lose, corrupt and a burst. The fraction .5 has no leading digit, and the last burst
    // gives its channel and start in hex.
    SimSettings s = parsed("lose=3:0.05,corrupt=3:.5,lose=1:1,corrupt=8:0,burst=2:100:20,burst=2:1:1,lose=4:0.000000001,"
                           "burst=0x3:0x10:5");
    EXPECT_EQ(s.lossy[2].lose, 214748364u);  // 0.05 * 2^32 = 214748364.8
    // LINE_ALL stands for the whole fraction 1, so .5 is exactly half of it.
    EXPECT_EQ(s.lossy[2].corrupt, LINE_ALL / 2);
    EXPECT_EQ(s.lossy[0].lose, LINE_ALL);
    // Setting lose for channel 1 leaves its corrupt at zero.
    EXPECT_EQ(s.lossy[0].corrupt, 0u);
    EXPECT_FALSE(s.lossy[7].lossy()) << "corrupt=8:0 changes nothing";
    // Nine decimals are accepted here; the error table rejects a tenth.
    EXPECT_EQ(s.lossy[3].lose, 4u);  // 10^-9 * 2^32 = 4.29
    // ASSERT stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(s.lossy[1].bursts.size(), 2u);
    EXPECT_EQ(s.lossy[1].bursts[0].at, 100u);
    EXPECT_EQ(s.lossy[1].bursts[0].length, 20u);
    // The burst at 1 was given after the one at 100 and stays second: bursts keep the order of the
    // text and are not sorted by position.
    EXPECT_EQ(s.lossy[1].bursts[1].at, 1u);
    ASSERT_EQ(s.lossy[2].bursts.size(), 1u);
    EXPECT_EQ(s.lossy[2].bursts[0].at, 16u);
    // Indexes 4 to 6 are channels 5 to 7, which the text does not mention.
    for (int channel : {4, 5, 6})
        EXPECT_FALSE(s.lossy[channel].lossy()) << channel + 1;
    EXPECT_FALSE(parsed("").lossy[0].lossy());
    EXPECT_EQ(parsed("lose=5:1.0").lossy[4].lose, LINE_ALL);
    // 0.999999999 * 2^32 is 4294967291.7, which rounds down to 2^32 - 5. Rounding to nearest would
    // give LINE_ALL - 4.
    EXPECT_EQ(parsed("corrupt=6:0.999999999").lossy[5].corrupt, LINE_ALL - 5);
}

// Every error is one line that names the item, says what is wrong with it
// and what is allowed.
TEST(Settings, ErrorsNameTheItemWhatIsWrongAndWhatIsAllowed)
{
    // The closing advice is the same for many rows, so it is kept in these strings. They are
    // compared word for word: adding a key to the parser's message, or changing the order there,
    // means changing this list too.
    const std::string keys = "the keys are pci, card, bar2, bar3, bar4, bar5, irq, plug, dead, missing, "
                             "uart-clock, no-fifo, line, lose, corrupt, burst, clock, passes, pause, interrupt, interrupt-line";
    // A well-formed number above 1 gets its own message, "1.5 is more than 1", while malformed
    // text such as 1. or 5% is called not a fraction.
    const std::string loses = "give lose=N:P, a channel 1 to 8 and a fraction 0 to 1 of its characters, such as "
                              "lose=3:0.05";
    const std::string corrupts = "give corrupt=N:P, a channel 1 to 8 and a fraction 0 to 1 of its characters, "
                                 "such as corrupt=3:0.05";
    // AT and LEN both count from 1, so a zero in either place is reported as too small.
    const std::string bursts = "give burst=N:AT:LEN, a channel 1 to 8, the first of its characters lost (1 or "
                               "more) and how many (1 or more), such as burst=3:100:20";
    // Only the inputs cts, dsr and dcd can be broken; rts and ri are refused by name.
    const std::string lines = "give line=N:SIGNAL, a channel 1 to 8 and cts, dsr or dcd, such as line=1:cts";
    // A map may use each channel once as sender and once as receiver, so both 1:2,1:3 and 1:3,2:3
    // are errors.
    const std::string plugs = "give loopback, pairs, open or a map S:R,... of channels 1 to 8 such as 1:2,2:1";
    // Only dead takes a channel number, which is why 5:stuck is refused as a whole.
    const std::string interrupts = "give interrupt=dead, stuck, disabled or N:dead with a channel 1 to 8";
    // The expected error is a std::string because many rows join a literal to one of the strings
    // above.
    struct Case {
        const char* text;
        std::string error;  // after "VARNO8_SIM: "
    };
    // A map error quotes the whole map but not the item after it: plug=1:2,2:9,irq=3 names
    // 'plug=1:2,2:9'. Outside a map a comma always ends the item, so corrupt=3:0,5 fails on '5'
    // and line=1:cts,2:dsr on '2:dsr'. A key that may not repeat is refused even with the same
    // value, as in irq=3,irq=3, and corrupt=1:0 given twice is refused although 0 changes nothing.
    // burst splits at its first two colons, so 3:5:1:2 leaves '1:2' as the length. The pause
    // errors concern several items together, so they quote no single one.
    const Case cases[] = {
        {"dead=9", "'dead=9': there is no channel 9; give a channel 1 to 8"},
        {"missing=0", "'missing=0': there is no channel 0; give a channel 1 to 8"},
        {"dead=x", "'dead=x': 'x' is not a channel number; give a channel 1 to 8"},
        {"foo=bar", "unknown key 'foo' in 'foo=bar'; " + keys},
        {"bar1=5", "unknown key 'bar1' in 'bar1=5'; " + keys},
        {"irq", "'irq' is not key=value; " + keys},
        {"irq=1,,passes=2", "an empty item (two commas, or a comma at an end); give key=value items separated by "
                            "single commas"},
        {"irq=1,", "an empty item (two commas, or a comma at an end); give key=value items separated by single "
                   "commas"},
        {"irq=3,irq=3", "'irq' is given twice; only dead, missing, no-fifo, line, lose, corrupt, burst, pause and "
                        "interrupt may repeat"},
        {"uart-clock=1843200,uart-clock=7372800",
         "'uart-clock' is given twice; only dead, missing, no-fifo, line, lose, corrupt, burst, pause and interrupt "
         "may repeat"},
        {"uart-clock=999", "'uart-clock=999': 999 is too small; give a UART clock of 1000 to 100000000 Hz, decimal "
                           "or 0x-hex"},
        {"uart-clock=100000001", "'uart-clock=100000001': 100000001 is too large; give a UART clock of 1000 to "
                                 "100000000 Hz, decimal or 0x-hex"},
        {"uart-clock=1.8432", "'uart-clock=1.8432': '1.8432' is not a number; give a UART clock of 1000 to "
                              "100000000 Hz, decimal or 0x-hex"},
        {"uart-clock=", "'uart-clock=': '' is not a number; give a UART clock of 1000 to 100000000 Hz, decimal or "
                        "0x-hex"},
        {"no-fifo=9", "'no-fifo=9': there is no channel 9; give a channel 1 to 8"},
        {"no-fifo=all", "'no-fifo=all': 'all' is not a channel number; give a channel 1 to 8"},
        {"line=1", "'line=1': '1' is not N:SIGNAL; " + lines},
        {"line=cts", "'line=cts': 'cts' is not N:SIGNAL; " + lines},
        {"line=0:cts", "'line=0:cts': there is no channel 0; " + lines},
        {"line=9:dsr", "'line=9:dsr': there is no channel 9; " + lines},
        {"line=:dcd", "'line=:dcd': '' is not a channel number; " + lines},
        {"line=cts:1", "'line=cts:1': 'cts' is not a channel number; " + lines},
        {"line=1:rts", "'line=1:rts': 'rts' is no input a plug wires; " + lines},
        {"line=1:ri", "'line=1:ri': 'ri' is no input a plug wires; " + lines},
        {"line=1:", "'line=1:': '' is no input a plug wires; " + lines},
        {"line=1:cts:dsr", "'line=1:cts:dsr': 'cts:dsr' is no input a plug wires; " + lines},
        {"line=1:cts,2:dsr", "'2:dsr' is not key=value; " + keys},
        {"irq=256", "'irq=256': 256 is too large; give an interrupt line 0 to 255, decimal or 0x-hex"},
        {"irq=0x", "'irq=0x': '0x' is not a number; give an interrupt line 0 to 255, decimal or 0x-hex"},
        {"irq=-1", "'irq=-1': '-1' is not a number; give an interrupt line 0 to 255, decimal or 0x-hex"},
        {"bar2=0x100000000",
         "'bar2=0x100000000': 0x100000000 is too large; give a 32-bit register value 0 to 0xFFFFFFFF, decimal or "
         "0x-hex"},
        {"bar3=99999999999999999999999",
         "'bar3=99999999999999999999999': 99999999999999999999999 is too large; give a 32-bit register value 0 to "
         "0xFFFFFFFF, decimal or 0x-hex"},
        {"pci=maybe", "'pci=maybe': 'maybe' is neither; give pci=on or pci=off"},
        {"card=", "'card=': '' is neither; give card=on or card=off"},
        {"clock=fast", "'clock=fast': 'fast' is neither; give clock=real or clock=virtual"},
        {"passes=0", "'passes=0': 0 is too small; give a number of passes, 1 or more, decimal or 0x-hex"},
        {"pause=x", "'pause=x': 'x' is not a number; give a key check, 1 or more, decimal or 0x-hex"},
        {"plug=loop", "'plug=loop': 'loop' is no plug name; " + plugs},
        {"plug=", "'plug=': it is empty; " + plugs},
        {"plug=1:9", "'plug=1:9': '1:9': channel 9 is not 1 to 8; " + plugs},
        {"plug=1:2,2:9,irq=3", "'plug=1:2,2:9': '2:9': channel 9 is not 1 to 8; " + plugs},
        {"plug=1-2", "'plug=1-2': '1-2' is not S:R; " + plugs},
        {"plug=1:2,1:3", "'plug=1:2,1:3': channel 1 is given twice as a sender; " + plugs},
        {"plug=1:3,2:3", "'plug=1:3,2:3': channel 3 would receive from both 1 and 2; " + plugs},
        {"plug=1:2,,2:1", "an empty item (two commas, or a comma at an end); give key=value items separated by "
                          "single commas"},
        {"lose=9:0.1", "'lose=9:0.1': there is no channel 9; " + loses},
        {"lose=3", "'lose=3': '3' is not N:P; " + loses},
        {"lose=3:", "'lose=3:': '' is not a fraction; " + loses},
        {"lose=:0.1", "'lose=:0.1': '' is not a channel number; " + loses},
        {"lose=3:1.5", "'lose=3:1.5': 1.5 is more than 1; " + loses},
        {"lose=3:5%", "'lose=3:5%': '5%' is not a fraction; " + loses},
        {"lose=3:-0.1", "'lose=3:-0.1': '-0.1' is not a fraction; " + loses},
        {"lose=3:0.1.2", "'lose=3:0.1.2': '0.1.2' is not a fraction; " + loses},
        {"lose=3:1.", "'lose=3:1.': '1.' is not a fraction; " + loses},
        {"lose=3:0.0000000001", "'lose=3:0.0000000001': '0.0000000001' is not a fraction; " + loses},
        {"corrupt=3:0,5", "'5' is not key=value; " + keys},
        {"corrupt=0:0.5", "'corrupt=0:0.5': there is no channel 0; " + corrupts},
        {"lose=3:0.1,lose=3:0.2", "'lose=3:0.2': channel 3's lose is given twice; give it once for each channel"},
        {"corrupt=1:0,corrupt=1:0", "'corrupt=1:0': channel 1's corrupt is given twice; give it once for each "
                                    "channel"},
        {"burst=3:5", "'burst=3:5': '3:5' is not N:AT:LEN; " + bursts},
        {"burst=3", "'burst=3': '3' is not N:AT:LEN; " + bursts},
        {"burst=9:1:1", "'burst=9:1:1': there is no channel 9; " + bursts},
        {"burst=3:0:5", "'burst=3:0:5': 0 is too small; " + bursts},
        {"burst=3:5:0", "'burst=3:5:0': 0 is too small; " + bursts},
        {"burst=3:a:5", "'burst=3:a:5': 'a' is not a number; " + bursts},
        {"burst=3:5:1:2", "'burst=3:5:1:2': '1:2' is not a number; " + bursts},
        {"burst=3:99999999999999999999:1", "'burst=3:99999999999999999999:1': 99999999999999999999 is too large; " +
                                                bursts},
        {"pause=3", "pause=3 needs passes=N to end the run"},
        {"passes=2,pause=2", "pause=2 falls on the Esc of passes=2; give a key check other than 2"},
        {"passes=9,pause=4,pause=4", "pause=4 is given twice; each pause needs its own key check"},
        {"interrupt=off", "'interrupt=off': 'off' is no interrupt fault; " + interrupts},
        {"interrupt=", "'interrupt=': '' is no interrupt fault; " + interrupts},
        {"interrupt=5", "'interrupt=5': '5' is no interrupt fault; " + interrupts},
        {"interrupt=5:stuck", "'interrupt=5:stuck': '5:stuck' is no interrupt fault; " + interrupts},
        {"interrupt=9:dead", "'interrupt=9:dead': there is no channel 9; " + interrupts},
        {"interrupt=x:dead", "'interrupt=x:dead': 'x' is not a channel number; " + interrupts},
        {"interrupt-line=16", "'interrupt-line=16': 16 is too large; give an interrupt line 0 to 15, decimal or "
                              "0x-hex"},
        {"interrupt-line=10,interrupt-line=11",
         "'interrupt-line' is given twice; only dead, missing, no-fifo, line, lose, corrupt, burst, pause and "
         "interrupt may repeat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Settings and message are new for each row, so nothing from an earlier failure can
        // satisfy a later check.
        SimSettings s;
        std::string error;
        EXPECT_FALSE(parse_sim_settings(c.text, &s, &error));
        // The table leaves out the prefix that every message starts with; it is added here, and
        // the whole text must match.
        EXPECT_EQ(error, "VARNO8_SIM: " + c.error);
        // Holds the message to one line, apart from its wording.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
