// The card as a whole: the window's geometry, what the plugs connect, dead
// and missing channels, and time brought up lazily across channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "hw/sim/card.h"
#include "hw/sim/machine.h"

using namespace varno8::sim;

namespace {

const Nanos FRAME_9600 = 1041666;

struct Rig {
    Clock clock;
    std::unique_ptr<Card> card = std::make_unique<Card>();

    explicit Rig(const char* setting)
    {
        SimSettings settings;
        std::string error;
        EXPECT_TRUE(parse_sim_settings(setting, &settings, &error)) << error;
        clock_init(&clock, true);
        card_init(card.get(), settings, &clock);
    }
    // Channels numbered 1..8, as the settings name them.
    uint16_t offset(int channel, int reg) { return (uint16_t)((channel - 1) * CARD_GEOMETRY.stride + reg); }
    uint8_t read(int channel, int reg) { return card_read(card.get(), offset(channel, reg)); }
    void write(int channel, int reg, uint8_t value) { card_write(card.get(), offset(channel, reg), value); }
    void wait(Nanos ns) { clock.virtual_now += ns; }
    // As the driver does it: 9600 8N1, DTR, RTS and OUT2, FIFOs on.
    void program(int channel, uint16_t divisor = 12)
    {
        write(channel, UART_LCR, 0x80);
        write(channel, UART_RBR_THR_DLL, (uint8_t)divisor);
        write(channel, UART_IER_DLM, (uint8_t)(divisor >> 8));
        write(channel, UART_LCR, 0x03);
        write(channel, UART_IER_DLM, 0x00);
        write(channel, UART_MCR, 0x0B);
        write(channel, UART_IIR_FCR, 0xD1);
    }
    void program_all()
    {
        for (int channel = 1; channel <= 8; channel++)
            program(channel);
    }
    // The bytes waiting at a channel's receiver, read out.
    std::string drain(int channel)
    {
        std::string got;
        while (read(channel, UART_LSR) & LSR_DR)
            got += (char)read(channel, UART_RBR_THR_DLL);
        return got;
    }
};

TEST(CardWindow, EachChannelHasItsOwnBlock)
{
    Rig rig("plug=open");
    for (int channel = 1; channel <= 8; channel++)
        rig.write(channel, UART_SCR, (uint8_t)(0x10 * channel + 7));
    for (int channel = 1; channel <= 8; channel++) {
        EXPECT_EQ(rig.read(channel, UART_SCR), 0x10 * channel + 7) << channel;
        EXPECT_EQ(rig.read(channel, UART_LSR), 0x60) << channel;
    }
    EXPECT_EQ(CARD_IO_SIZE, 0x40);
    EXPECT_EQ(card_read(rig.card.get(), CARD_IO_SIZE), 0xFF) << "past the window";
    EXPECT_EQ(card_read(rig.card.get(), 0xFFFF), 0xFF);
    card_write(rig.card.get(), CARD_IO_SIZE, 0x12);  // vanishes
    EXPECT_EQ(rig.read(1, UART_SCR), 0x17);
}

TEST(CardPlugs, WhereEachChannelsBytesLand)
{
    struct Case {
        const char* setting;
        int far_end[8];  // 0: nowhere
    };
    const Case cases[] = {
        {"plug=loopback", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"plug=pairs", {2, 1, 4, 3, 6, 5, 8, 7}},
        {"plug=open", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"plug=pairs,missing=2", {0, 0, 4, 3, 6, 5, 8, 7}},
        {"missing=4,missing=7", {1, 2, 3, 0, 5, 6, 0, 8}},
        {"plug=1:2,2:3,3:1,8:8", {2, 3, 1, 0, 0, 0, 0, 8}},
        {"plug=1:8,2:7,3:6,4:5,5:4,6:3,7:2,8:1", {8, 7, 6, 5, 4, 3, 2, 1}},
        {"plug=5:1,missing=1", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Rig rig(c.setting);
        rig.program_all();
        for (int channel = 1; channel <= 8; channel++)
            rig.write(channel, UART_RBR_THR_DLL, (uint8_t)('0' + channel));
        rig.wait(FRAME_9600);
        std::string expected[9];
        for (int channel = 1; channel <= 8; channel++)
            if (c.far_end[channel - 1])
                expected[c.far_end[channel - 1]] += (char)('0' + channel);
        for (int channel = 1; channel <= 8; channel++) {
            if (!rig.card->present[channel - 1]) {
                EXPECT_EQ(rig.read(channel, UART_LSR), 0xFF) << "channel " << channel << " is missing";
                continue;
            }
            EXPECT_EQ(rig.drain(channel), expected[channel]) << "channel " << channel;
        }
    }
}

TEST(CardPlugs, ModemInputsFollowWhatIsPluggedIn)
{
    struct Case {
        const char* setting;
        int channel;      // whose MCR is written
        uint8_t mcr;
        int observer;     // whose MSR is read
        uint8_t msr;      // first read: inputs and deltas
    };
    const Case cases[] = {
        {"plug=loopback", 1, 0x03, 1, 0xBB},  // RTS on CTS, DTR on DSR and DCD
        {"plug=loopback", 2, 0x02, 2, 0x11},
        {"plug=loopback", 3, 0x01, 3, 0xAA},
        {"plug=loopback", 4, 0x0C, 4, 0x00},  // OUT1 and OUT2 are not wired
        {"plug=loopback", 5, 0x03, 6, 0x00},
        {"plug=pairs", 1, 0x01, 2, 0xAA},
        {"plug=pairs", 2, 0x02, 1, 0x11},
        {"plug=pairs", 8, 0x03, 7, 0xBB},
        {"plug=pairs", 1, 0x03, 1, 0x00},
        {"plug=pairs,missing=2", 1, 0x03, 1, 0x00},
        {"plug=open", 1, 0x0B, 1, 0x00},
        {"plug=1:2,2:3,3:1", 1, 0x03, 2, 0xBB},  // a map carries the lines with the data, one way
        {"plug=1:2,2:3,3:1", 1, 0x03, 3, 0x00},
        {"plug=1:2,2:3,3:1", 2, 0x01, 3, 0xAA},
        {"plug=1:2", 2, 0x03, 1, 0x00},        // no sender reaches 1
        {"plug=1:2", 1, 0x03, 2, 0xBB},        // one way: 1's outputs on 2's inputs
        {"plug=1:2", 1, 0x03, 1, 0x00},        // and nothing back
        {"plug=1:2,2:1", 2, 0x01, 1, 0xAA},    // both ways, as a crossed cable
        {"plug=1:1", 1, 0x02, 1, 0x11},        // a map item to itself is a loopback plug
        {"plug=pairs,dead=1", 1, 0x03, 2, 0xBB},  // a dead transmitter still drives its lines
        {"plug=1:2,missing=1", 1, 0x03, 2, 0x00},  // a missing UART drives nothing
        {"plug=loopback", 1, 0x13, 1, 0x33},  // internal loopback: RTS on CTS, DTR on DSR only
        {"plug=pairs", 1, 0x13, 2, 0x00},     // and drives nothing outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " channel " + std::to_string(c.channel) + " MCR " +
                     std::to_string(c.mcr) + " seen at " + std::to_string(c.observer));
        Rig rig(c.setting);
        rig.write(c.channel, UART_MCR, c.mcr);
        EXPECT_EQ(rig.read(c.observer, UART_MSR), c.msr);
        EXPECT_EQ(rig.read(c.observer, UART_MSR), c.msr & 0xF0) << "reading clears the deltas";
    }
}

// line=N:SIGNAL breaks the wire into channel N's input: nothing that
// drives it shows, the other inputs work, and internal loopback, which
// never reaches the connector, still sees all four.
TEST(CardPlugs, ABrokenInputNeverBecomesActive)
{
    struct Case {
        const char* setting;
        int channel;   // whose MCR is written
        uint8_t mcr;
        int observer;  // whose MSR is read
        uint8_t msr;
    };
    const Case cases[] = {
        {"line=1:cts", 1, 0x03, 1, 0xAA},             // DSR and DCD still come
        {"line=1:dsr", 1, 0x03, 1, 0x99},             // CTS and DCD
        {"line=1:dcd", 1, 0x03, 1, 0x33},             // CTS and DSR
        {"line=1:dsr,line=1:dcd", 1, 0x03, 1, 0x11},  // the DTR wire itself
        {"line=1:cts,line=1:dsr,line=1:dcd", 1, 0x0B, 1, 0x00},
        {"line=2:cts", 1, 0x03, 1, 0xBB},             // another channel's wire
        {"line=2:cts,plug=pairs", 1, 0x03, 2, 0xAA},  // at the receiving end
        {"line=2:cts,plug=pairs", 2, 0x03, 1, 0xBB},  // not the other way
        {"line=1:cts,plug=pairs", 1, 0x03, 2, 0xBB},  // 1's CTS is not on 1's RTS path
        {"line=3:dcd,plug=1:3", 1, 0x01, 3, 0x22},
        {"line=1:cts,line=1:dsr,line=1:dcd", 1, 0x1F, 1, 0xFB},  // internal loopback sees them all
        {"line=1:cts,plug=open", 1, 0x12, 1, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " channel " + std::to_string(c.channel) + " MCR " +
                     std::to_string(c.mcr) + " seen at " + std::to_string(c.observer));
        Rig rig(c.setting);
        rig.write(c.channel, UART_MCR, c.mcr);
        EXPECT_EQ(rig.read(c.observer, UART_MSR), c.msr);
        rig.write(c.channel, UART_MCR, 0x00);
        EXPECT_EQ(rig.read(c.observer, UART_MSR) & 0xF0, 0) << "all off again";
    }
}

TEST(CardPlugs, PartnerDroppingItsLinesShowsAsDeltas)
{
    Rig rig("plug=pairs");
    rig.write(3, UART_MCR, 0x03);
    EXPECT_EQ(rig.read(4, UART_MSR), 0xBB);
    rig.write(3, UART_MCR, 0x13);  // internal loopback takes the outputs off the connector
    EXPECT_EQ(rig.read(4, UART_MSR), 0x0B);
    EXPECT_EQ(rig.read(3, UART_MSR), 0x33) << "inside, its own RTS and DTR";
    rig.write(3, UART_MCR, 0x01);
    EXPECT_EQ(rig.read(4, UART_MSR), 0xAA);
}

TEST(CardLoopback, InternalLoopbackSendsNothingOutAndIgnoresTheLine)
{
    Rig rig("plug=pairs");
    rig.program_all();
    rig.write(1, UART_MCR, 0x1B);
    rig.write(1, UART_RBR_THR_DLL, 'a');
    rig.write(2, UART_RBR_THR_DLL, 'b');
    rig.wait(FRAME_9600);
    EXPECT_EQ(rig.drain(2), "") << "nothing left channel 1";
    EXPECT_EQ(rig.drain(1), "a") << "channel 2's 'b' was not heard";
    rig.write(1, UART_MCR, 0x0B);
    rig.write(2, UART_RBR_THR_DLL, 'c');
    rig.wait(FRAME_9600);
    EXPECT_EQ(rig.drain(1), "c");
}

// Where a frame goes is settled when it starts: the mux between the shift
// register and the connector moves only the frames after it.
TEST(CardLoopback, AFrameGoesWhereLoopbackSaidWhenItStarted)
{
    Rig rig("plug=pairs");
    rig.program_all();
    rig.write(1, UART_RBR_THR_DLL, 'a');
    rig.wait(FRAME_9600 / 2);
    rig.write(1, UART_MCR, 0x1B);
    rig.write(1, UART_RBR_THR_DLL, 'b');  // waits in the THR, goes inside
    rig.wait(FRAME_9600 / 2 + 1);
    EXPECT_EQ(rig.drain(2), "a");
    EXPECT_EQ(rig.drain(1), "");
    rig.wait(FRAME_9600 / 2);
    rig.write(1, UART_MCR, 0x0B);
    rig.wait(FRAME_9600 / 2 + 1);
    EXPECT_EQ(rig.drain(1), "b");
    EXPECT_EQ(rig.drain(2), "");
}

TEST(CardLoopback, ABreakInLoopbackReachesNobodyUntilLoopbackEnds)
{
    Rig rig("plug=pairs");
    rig.program_all();
    rig.write(1, UART_MCR, 0x1B);
    rig.write(1, UART_LCR, 0x43);
    rig.wait(3 * FRAME_9600);
    EXPECT_EQ(rig.read(1, UART_LSR), 0x60) << "no break at its own receiver";
    EXPECT_EQ(rig.read(2, UART_LSR), 0x60) << "nor at the far end: the connector idles";
    rig.write(1, UART_RBR_THR_DLL, 'c');
    rig.wait(FRAME_9600);
    EXPECT_EQ(rig.drain(1), "c") << "a looped frame is not spoiled by the break";
    // Leaving loopback with the break held puts it on the line.
    rig.write(1, UART_MCR, 0x0B);
    rig.wait(FRAME_9600 - 1);
    EXPECT_EQ(rig.read(2, UART_LSR), 0x60);
    rig.wait(1);
    EXPECT_EQ(rig.read(2, UART_LSR), 0xF9);
    EXPECT_EQ(rig.read(2, UART_RBR_THR_DLL), 0x00);
    rig.wait(3 * FRAME_9600);
    EXPECT_EQ(rig.read(2, UART_LSR), 0xE0) << "LSR bit 7 until LSR is read with no error left";
    EXPECT_EQ(rig.read(2, UART_LSR), 0x60) << "one zero byte per break";
    EXPECT_EQ(rig.read(1, UART_LSR), 0x60);
}

TEST(CardLoopback, OnlyTheChannelInLoopbackStopsSending)
{
    Rig rig("plug=loopback");
    rig.program_all();
    rig.write(4, UART_MCR, 0x1B);
    for (int channel = 1; channel <= 8; channel++)
        rig.write(channel, UART_RBR_THR_DLL, (uint8_t)('0' + channel));
    rig.wait(FRAME_9600);
    for (int channel = 1; channel <= 8; channel++)
        EXPECT_EQ(rig.drain(channel), std::string(1, (char)('0' + channel))) << channel;
    // The plug's lines: channel 4's inputs show its own MCR from inside.
    EXPECT_EQ(rig.read(4, UART_MSR) & 0xF0, 0xB0) << "RTS on CTS, DTR on DSR, OUT2 on DCD";
    EXPECT_EQ(rig.read(3, UART_MSR) & 0xF0, 0xB0) << "through the plug: CTS, DSR and DCD";
}

TEST(CardLines, MismatchedSettingsAtTheFarEndLoseTheByte)
{
    Rig rig("plug=pairs");
    rig.program(1);
    rig.program(2, 6);  // 19200 bit/s
    rig.write(1, UART_RBR_THR_DLL, 'a');
    rig.wait(2 * FRAME_9600);
    EXPECT_EQ(rig.read(2, UART_LSR), 0x60) << "nothing lands at 19200";
    rig.program(2);
    rig.write(1, UART_RBR_THR_DLL, 'b');
    rig.wait(FRAME_9600);
    EXPECT_EQ(rig.read(2, UART_LSR), 0x61);
    EXPECT_EQ(rig.read(2, UART_RBR_THR_DLL), 'b');
    EXPECT_EQ(rig.read(2, UART_LSR), 0x60);
}

TEST(CardTime, AnAccessBringsEveryChannelUpToNow)
{
    Rig rig("plug=pairs");
    rig.program_all();
    // Channel 1 at 115200 sends three bytes; channel 3 one byte at 9600.
    rig.program(1, 1);
    rig.program(2, 1);
    for (char c : std::string("xyz"))
        rig.write(1, UART_RBR_THR_DLL, (uint8_t)c);
    rig.write(3, UART_RBR_THR_DLL, 'q');
    rig.wait(3 * 86805);
    // Only channel 5 is touched, yet all three frames on channel 1 have gone.
    EXPECT_EQ(rig.read(5, UART_LSR), 0x60);
    EXPECT_EQ(rig.card->uarts[1].rx.count, 3);
    EXPECT_EQ(rig.card->uarts[3].rx.count, 0) << "the 9600 frame is still on the line";
    rig.wait(FRAME_9600 - 3 * 86805);
    EXPECT_EQ(rig.drain(4), "q");
    EXPECT_EQ(rig.drain(2), "xyz");
}

TEST(CardFaults, DeadChannelNeverEmptiesItsTransmitter)
{
    Rig rig("dead=3,dead=6,plug=pairs");
    rig.program_all();
    for (int channel : {3, 6}) {
        EXPECT_EQ(rig.read(channel, UART_LSR), 0x00) << channel;
        rig.write(channel, UART_RBR_THR_DLL, 'd');
    }
    rig.wait(100 * FRAME_9600);
    EXPECT_EQ(rig.read(3, UART_LSR), 0x00);
    EXPECT_EQ(rig.drain(4), "") << "nothing a dead channel is given leaves";
    EXPECT_EQ(rig.drain(5), "");
    // Its receiver still works.
    rig.write(4, UART_RBR_THR_DLL, 'r');
    rig.wait(FRAME_9600);
    EXPECT_EQ(rig.read(3, UART_LSR), 0x01);
    EXPECT_EQ(rig.read(3, UART_RBR_THR_DLL), 'r');
    EXPECT_EQ(rig.read(2, UART_LSR), 0x60) << "the others are fine";
}

TEST(CardFaults, MissingChannelReadsFFAndForgetsWrites)
{
    Rig rig("missing=5,missing=8");
    rig.program_all();
    for (int channel : {5, 8}) {
        for (int reg = 0; reg < CARD_GEOMETRY.stride; reg++) {
            rig.write(channel, reg, 0x00);
            EXPECT_EQ(rig.read(channel, reg), 0xFF) << channel << " register " << reg;
        }
    }
    EXPECT_EQ(rig.read(4, UART_LSR), 0x60);
    EXPECT_EQ(rig.read(6, UART_LCR), 0x03);
}

TEST(CardMachine, TheWindowFitsThePortSpaceOrIsNotDecoded)
{
    struct Case {
        const char* bars;
        int base;  // -1: the card decodes nowhere
    };
    const Case cases[] = {
        {"bar2=0xFFC1", 0xFFC0},                // the highest window: FFC0 to FFFF
        {"bar2=0xFFC3", 0xFFC0},                // bit 1 is not part of an I/O address
        {"bar2=0xFFC5", -1},                    // FFC4 + 0x40 runs past FFFF
        {"bar2=0xFFFFFFC1", -1},                // a 32-bit address, far above the port space
        {"bar2=0xFFFFFFFF", -1},                // no 64-port window fits at FFFC
        {"bar2=0x10001", -1},
        {"bar2=0xFFFFFFC1,bar3=0xE001", 0xE000},  // the next BAR that fits
        {"bar2=0xFFC0,bar3=0x301", 0x300},        // a memory BAR is not decoded in the port space
        {"bar2=0x5", 0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bars);
        SimSettings settings;
        std::string error;
        ASSERT_TRUE(parse_sim_settings((std::string("clock=virtual,") + c.bars).c_str(), &settings, &error)) << error;
        static Machine machine;
        machine_init(&machine, settings);
        EXPECT_EQ(machine.card_decodes, c.base >= 0);
        if (c.base < 0) {
            for (uint32_t port : {0x0u, 0x5u, 0xFFC5u, 0xFFFDu, 0xFFFFu})
                EXPECT_EQ(machine_io_read(&machine, (uint16_t)port), 0xFF) << port;
            continue;
        }
        EXPECT_EQ(machine.card_io_base, c.base);
        for (int channel = 0; channel < 8; channel++)
            EXPECT_EQ(machine_io_read(&machine, (uint16_t)(c.base + 8 * channel + UART_LSR)), 0x60) << channel;
        machine_io_write(&machine, (uint16_t)(c.base + 0x3F), 0xA5);  // channel 8's scratch, the window's last port
        EXPECT_EQ(machine_io_read(&machine, (uint16_t)(c.base + 0x3F)), 0xA5);
        if (c.base > 0) {
            EXPECT_EQ(machine_io_read(&machine, (uint16_t)(c.base - 1)), 0xFF);
        }
        if (c.base + 0x40 <= 0xFFFF) {
            EXPECT_EQ(machine_io_read(&machine, (uint16_t)(c.base + 0x40)), 0xFF);
        }
    }
}

TEST(CardMachine, PortSpaceReachesTheCardAtItsBar)
{
    SimSettings settings;
    std::string error;
    ASSERT_TRUE(parse_sim_settings("clock=virtual,bar2=0,bar3=0x301,plug=loopback", &settings, &error));
    static Machine machine;
    machine_init(&machine, settings);
    EXPECT_EQ(machine_io_read(&machine, 0x305), 0x60);
    EXPECT_EQ(machine_io_read(&machine, 0x345), 0xFF) << "past the card's window";
    EXPECT_EQ(machine_io_read(&machine, 0x2FF), 0xFF);
    machine_io_write(&machine, 0x33B, 0x80);  // channel 8's LCR
    machine_io_write(&machine, 0x338, 0x01);
    machine_io_write(&machine, 0x33B, 0x03);
    machine_io_write(&machine, 0x338, 'w');
    EXPECT_EQ(machine_io_read(&machine, 0x33D), 0x20);
    machine_delay_us(&machine, 87);
    EXPECT_EQ(machine_io_read(&machine, 0x33D), 0x61);
    EXPECT_EQ(machine_io_read(&machine, 0x338), 'w');
}

}  // namespace

// ---- A lossy line: lose=, corrupt=, burst= --------------------------------

// What became of each of `count` characters sent one at a time from
// channel `sender`, as its receiver `receiver` got them: '.' arrived as
// sent, 'x' lost, 'c' changed in exactly one bit ('?' anything else).
// every: channel 4 sends one of its own between them, on its own line.
std::string fates(Rig& rig, int sender, int receiver, int count, bool interleave = false)
{
    std::string out;
    for (int i = 0; i < count; i++) {
        uint8_t sent = (uint8_t)('A' + i % 20);
        rig.write(sender, UART_RBR_THR_DLL, sent);
        if (interleave)
            rig.write(4, UART_RBR_THR_DLL, 'Z');
        rig.wait(FRAME_9600 + 1000);
        std::string got = rig.drain(receiver);
        if (interleave)
            rig.drain(4);
        uint8_t flipped = got.size() == 1 ? (uint8_t)(got[0] ^ sent) : 0;
        out += got.empty() ? 'x'
               : got.size() > 1 ? '?'
               : flipped == 0 ? '.'
               : (flipped & (flipped - 1)) == 0 ? 'c'
                                                : '?';
    }
    return out;
}

size_t count_of(const std::string& text, char c)
{
    return (size_t)std::count(text.begin(), text.end(), c);
}

TEST(CardLossyLine, LosesAndChangesTheFractionGivenTheSameWayEveryTime)
{
    const int COUNT = 20000;
    struct Case {
        const char* setting;
        double lost, changed;  // fractions expected, to within 10 %
    };
    const Case cases[] = {
        {"lose=3:0.05", 0.05, 0},
        {"corrupt=3:0.05", 0, 0.05},
        {"lose=3:0.2,corrupt=3:0.1", 0.2, 0.8 * 0.1},  // changed of those not lost
        {"lose=3:0", 0, 0},
        {"lose=3:1", 1, 0},
        {"corrupt=3:1", 0, 1},
        {"lose=5:0.5,corrupt=2:0.5", 0, 0},  // other channels' lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Rig rig(c.setting);
        rig.program_all();
        std::string got = fates(rig, 3, 3, COUNT);
        EXPECT_EQ(count_of(got, '?'), 0u);
        EXPECT_NEAR((double)count_of(got, 'x') / COUNT, c.lost, c.lost * 0.1);
        EXPECT_NEAR((double)count_of(got, 'c') / COUNT, c.changed, c.changed * 0.1);
        // The same characters every time, whatever the other channels send
        // between them.
        Rig again(c.setting);
        again.program_all();
        EXPECT_EQ(fates(again, 3, 3, COUNT, true), got);
    }
    // Lost and changed ones are spread, not bunched: every tenth of the
    // run loses its share.
    Rig rig("lose=3:0.05");
    rig.program_all();
    std::string got = fates(rig, 3, 3, COUNT);
    for (int tenth = 0; tenth < 10; tenth++)
        EXPECT_NEAR((double)count_of(got.substr((size_t)tenth * COUNT / 10, COUNT / 10), 'x'), COUNT / 10 * 0.05,
                    COUNT / 10 * 0.05 * 0.4)
            << "tenth " << tenth;
    // Each channel's line has its own draw: the same fraction on two lines
    // loses other characters.
    Rig two("lose=3:0.05,lose=6:0.05");
    two.program_all();
    EXPECT_NE(fates(two, 6, 6, COUNT), got);
}

TEST(CardLossyLine, BurstsLoseExactlyTheirCharacters)
{
    struct Case {
        const char* setting;
        std::string expected;  // of 30 characters
    };
    const Case cases[] = {
        {"burst=3:5:4", "....xxxx......................"},
        {"burst=3:1:1,burst=3:28:10", "x..........................xxx"},
        {"burst=3:10:5,burst=3:12:5", ".........xxxxxxx.............."},  // overlapping
        {"burst=3:31:5", ".............................."},
        {"burst=4:5:4", ".............................."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Rig rig(c.setting);
        rig.program_all();
        EXPECT_EQ(fates(rig, 3, 3, 30), c.expected);
    }
}

TEST(CardLossyLine, TheLineIsTheSendersWhereverItLeads)
{
    // A crossed cable: channel 1's line loses on its way to channel 2,
    // channel 2's comes back whole.
    Rig pairs("plug=pairs,lose=1:1");
    pairs.program_all();
    EXPECT_EQ(fates(pairs, 1, 2, 20), std::string(20, 'x'));
    EXPECT_EQ(fates(pairs, 2, 1, 20), std::string(20, '.'));
    // Internal loopback never reaches the line: nothing lost, and its
    // frames are not counted as the line's characters.
    Rig looped("burst=1:1:10");
    looped.program_all();
    looped.write(1, UART_MCR, 0x1B);
    EXPECT_EQ(fates(looped, 1, 1, 20), std::string(20, '.'));
    looped.write(1, UART_MCR, 0x0B);
    EXPECT_EQ(fates(looped, 1, 1, 20), std::string(10, 'x') + std::string(10, '.'));
    // A break is no character: it still arrives, and counts for nothing.
    Rig broken("lose=2:1");
    broken.program_all();
    broken.write(2, UART_LCR, 0x43);
    broken.wait(5 * FRAME_9600);
    broken.write(2, UART_LCR, 0x03);
    broken.wait(FRAME_9600);
    EXPECT_EQ(broken.read(2, UART_LSR) & (LSR_BI | LSR_DR), LSR_BI | LSR_DR);
}
namespace {

// The card's interrupt output is its UARTs' INTR lines combined, and each
// UART's INTR is asserted exactly when its IIR names a cause: checked
// before every IIR read, over random register traffic on two channels
// plugged into each other, with time passing (the receiver's time-out).
TEST(CardInterrupt, EachUartsOutputIsWhatItsIirNamesAndTheCardsIsTheirSum)
{
    Rig rig("plug=1:2,2:1,interrupt=3:dead");
    rig.program_all();
    std::mt19937 random(2024);
    int asserted = 0;
    for (int step = 0; step < 20000; step++) {
        int channel = 1 + (int)(random() % 3);
        switch (random() % 6) {
        case 0: rig.write(channel, UART_IER_DLM, (uint8_t)(random() % 16)); break;
        case 1: rig.write(channel, UART_RBR_THR_DLL, (uint8_t)random()); break;
        case 2: rig.read(channel, UART_RBR_THR_DLL); break;
        case 3: rig.read(channel, UART_LSR); break;
        case 4: rig.write(channel, UART_MCR, (uint8_t)(0x08 | (random() % 4))); break;
        default: rig.wait((Nanos)(random() % (3 * FRAME_9600))); break;
        }
        Nanos now = clock_now(&rig.clock);
        card_advance(rig.card.get(), now);
        bool any = false;
        for (int c = 1; c <= 8; c++) {
            bool intr = uart_interrupt(&rig.card->uarts[c - 1], now);
            if (c != 3)
                any = any || intr;
        }
        ASSERT_EQ(card_interrupt(rig.card.get(), now), any) << "step " << step;
        asserted += any;
        bool intr = uart_interrupt(&rig.card->uarts[channel - 1], now);
        uint8_t iir = rig.read(channel, UART_IIR_FCR);
        ASSERT_EQ(intr, (iir & IIR_NONE) == 0) << "step " << step << " IIR " << (int)iir;
    }
    EXPECT_GT(asserted, 1000);
    EXPECT_LT(asserted, 19000);
}

// The machine puts it on the line the settings route it to, or nowhere.
TEST(CardInterrupt, TheMachineRoutesItToItsLine)
{
    struct Case {
        const char* setting;
        uint16_t raised;  // with channel 1's THR-empty interrupt enabled
        uint16_t quiet;   // with every IER 0
    };
    const Case cases[] = {
        {"", 1u << 11, 0},
        {"irq=5", 1u << 5, 0},
        {"interrupt-line=10", 1u << 10, 0},
        {"irq=255", 0, 0},
        {"irq=255,interrupt-line=9", 1u << 9, 0},
        {"interrupt=dead", 0, 0},
        {"interrupt=stuck", 1u << 11, 1u << 11},
        {"interrupt=disabled", 0, 0},
        {"interrupt=1:dead", 0, 0},
        {"interrupt=2:dead", 1u << 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SimSettings settings;
        std::string error;
        ASSERT_TRUE(parse_sim_settings(c.setting, &settings, &error)) << error;
        settings.virtual_clock = true;
        auto machine = std::make_unique<Machine>();
        machine_init(machine.get(), settings);
        EXPECT_EQ(machine_irq_lines(machine.get()), c.quiet);
        machine_io_write(machine.get(), 0xD001, IER_THR_EMPTY);
        EXPECT_EQ(machine_irq_lines(machine.get()), c.raised);
        machine_io_read(machine.get(), 0xD002);  // acknowledged
        EXPECT_EQ(machine_irq_lines(machine.get()), c.quiet);
    }
}

}  // namespace
