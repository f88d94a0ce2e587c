// The exercise loop and the program entry on fakes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "exerciser/exerciser.h"
#include "support/fake_platform.h"

using namespace varno8;

namespace {

// Runs exercise and the program's main on the fake platform and checks the printed lines, the
// counters and the port and key activity. A port_reader plays the channels, and keys_at_check
// queues keys for a numbered key check. The loop makes one such check at the end of a pass, after
// the Tx line and the Rx lines, so the check number also says how many passes run. A test must
// queue an Esc before it starts the loop, since that is what ends it.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

// Keeps the order of the matching lines, so a test can compare the Tx or Rx lines without the
// others between them.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> result;
    for (const std::string& line : lines(text))
        if (line.compare(0, prefix.size(), prefix) == 0)
            result.push_back(line);
    return result;
}

// Starts a test with the card at 0x300 and idle channels. A test that needs received data or a
// stuck transmitter replaces the port_reader.
class Loop : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        ioport = 0x300;
        // Every transmitter ready, nothing received.
        fake::state().port_reader = [](uint16) -> uint8 { return 0x60; };
    }
    // Checks count from 1: esc_at(3) lets three passes run and gives three Tx lines.
    void esc_at(long check) { fake::state().keys_at_check[check].push_back(27); }
};

TEST_F(Loop, FirstEightTxLinesAreFixed)
{
    esc_at(8);
    exercise();
    EXPECT_EQ(lines(fake::state().output), (std::vector<std::string>{
                                                "Tx channel 1 : TX : A  Count: 0",
                                                "Tx channel 3 : TX : A  Count: 1",
                                                "Tx channel 3 : TX : E  Count: 2",
                                                "Tx channel 5 : TX : D  Count: 3",
                                                "Tx channel 6 : TX : S  Count: 4",
                                                "Tx channel 3 : TX : I  Count: 5",
                                                "Tx channel 1 : TX : N  Count: 6",
                                                "Tx channel 5 : TX : A  Count: 7",
                                            }));
    // A line shows the count before it is raised, so the last line says 7 and the counter ends at
    // 8.
    EXPECT_EQ(txcount, 8);
    EXPECT_EQ(rxcount, 0);
}

TEST_F(Loop, InitportsRunsOnceBeforeTheFirstSend)
{
    esc_at(3);
    exercise();
    const std::vector<fake::Access>& accesses = fake::state().accesses;
    ASSERT_GE(accesses.size(), 56u);
    for (size_t i = 0; i < 56; i++)
        EXPECT_EQ(accesses[i].event, fake::Event::write);
    EXPECT_EQ(accesses[56].event, fake::Event::read);  // the first txc's status read
    // Initialisation writes 0xD1 once per channel, and the characters sent in these passes are
    // plain letters, so eight such writes mean that it ran once.
    int fcr_writes = 0;
    for (const fake::Access& a : accesses)
        fcr_writes += a.event == fake::Event::write && a.value == 0xD1;
    EXPECT_EQ(fcr_writes, 8);
}

TEST_F(Loop, RxLinesInChannelOrderAtMostOnePerChannelPerPass)
{
    // Channels 2, 5 and 8 each hold two bytes before the first pass.
    std::map<uint16, std::string> fifo = {{0x308, "ab"}, {0x320, "cd"}, {0x338, "ef"}};
    // Clearing the low three bits of the port gives the channel's block: 0x30D belongs to 0x308,
    // channel 2. Looking up a block that is not in the map adds an empty queue, so the other
    // channels report nothing received. Bit 5 is set in both status values, which keeps the
    // transmitters ready.
    fake::state().port_reader = [&](uint16 port) -> uint8 {
        uint16 block = (uint16)(port & ~7);
        std::string& bytes = fifo[block];
        if ((port & 7) == 5)
            return bytes.empty() ? 0x60 : 0x61;
        char c = bytes[0];
        bytes.erase(0, 1);
        return (uint8)c;
    };
    esc_at(3);
    exercise();
    EXPECT_EQ(lines_starting(fake::state().output, "Rx"), (std::vector<std::string>{
                                                              "Rx channel 2 : RX : a  Count: 0",
                                                              "Rx channel 5 : RX : c  Count: 1",
                                                              "Rx channel 8 : RX : e  Count: 2",
                                                              "Rx channel 2 : RX : b  Count: 3",
                                                              "Rx channel 5 : RX : d  Count: 4",
                                                              "Rx channel 8 : RX : f  Count: 5",
                                                          }));
    // Each pass's Rx lines follow its Tx line.
    std::vector<std::string> all = lines(fake::state().output);
    // Three Tx lines and six Rx lines. The two passes with data take four lines each, so the Tx
    // lines are at 0, 4 and 8; the third pass finds the queues empty.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0].substr(0, 2), "Tx");
    EXPECT_EQ(all[4].substr(0, 2), "Tx");
    EXPECT_EQ(all[8].substr(0, 2), "Tx");
}

TEST_F(Loop, ReceivedBytesPrintUnchanged)
{
    bool sent = false;
    fake::state().port_reader = [&](uint16 port) -> uint8 {
        if (port == 0x305 && !sent)
            return 0x61;
        if (port == 0x300) {
            // Reading the data port uses up the byte, so channel 1 reports data only until then.
            sent = true;
            return 0xFF;
        }
        return 0x60;
    };
    esc_at(1);
    exercise();
    EXPECT_NE(fake::state().output.find("Rx channel 1 : RX : \xFF  Count: 0\n"), std::string::npos);
}

TEST_F(Loop, KeysPauseResumeAndEnd)
{
    struct Case {
        const char* name;
        std::map<long, std::vector<int>> keys;
        int tx_lines;
        int key_reads;
    };
    // Key reads are counted apart from key checks. In the second case x and y are both read at
    // check 2, one to pause and one to resume, and Esc at check 4 is the third read after four Tx
    // lines. In the last case 0 and 72 are two reads for one key, and the loop goes on to the Esc
    // at check 2.
    const Case cases[] = {
        {"Esc ends at once", {{1, {27}}}, 1, 1},
        {"a key pauses, the next resumes", {{2, {'x', 'y'}}, {4, {27}}}, 4, 3},
        {"Esc that ends a pause only resumes", {{2, {'x', 27}}, {3, {27}}}, 3, 3},
        {"a two-code key does not pause", {{1, {0, 72}}, {2, {27}}}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture prepares only the first case by itself; the later ones need the output, the
        // key counters and the queued keys cleared again.
        SetUp();
        fake::state().keys_at_check = c.keys;
        exercise();
        EXPECT_EQ((int)lines_starting(fake::state().output, "Tx").size(), c.tx_lines);
        // The key that ends a pause is fetched without another check, so checks stay equal to
        // passes.
        EXPECT_EQ(fake::state().key_checks, c.tx_lines);
        EXPECT_EQ(fake::state().key_reads, c.key_reads);
        EXPECT_TRUE(fake::state().waiting_keys.empty());
    }
}

TEST_F(Loop, TimedOutCharacterIsPrintedAndCounted)
{
    fake::state().port_reader = [](uint16) -> uint8 { return 0x00; };
    esc_at(2);
    exercise();
    EXPECT_EQ(lines_starting(fake::state().output, "Tx").size(), 2u);
    EXPECT_EQ(txcount, 2);
    // Two characters wait 1000 times each. The 56 writes are those of the initialisation, so
    // neither character reached a data port, yet both were printed and counted.
    EXPECT_EQ(fake::count(fake::Event::delay), 2000);
    EXPECT_EQ(fake::count(fake::Event::write), 56);
}

TEST_F(Loop, CountsWrapToZeroPastTheTop)
{
    // The first status read comes after pass 1 has counted its send: lift
    // both counts to the top there. Channel 1 then receives one byte.
    bool lifted = false, received = false;
    fake::state().port_reader = [&](uint16 port) -> uint8 {
        // Pass 1 has printed count 0 by now. Its Rx line then shows 2147483647 and rxcount wraps
        // to 0; pass 2 prints the same top value and txcount wraps to 0; pass 3 prints 0 and
        // leaves 1.
        if (!lifted) {
            lifted = true;
            txcount = 0x7FFFFFFF;
            rxcount = 0x7FFFFFFF;
        }
        if (port == 0x305)
            return received ? 0x60 : 0x61;
        if (port == 0x300) {
            received = true;
            return 'k';
        }
        return 0x60;
    };
    esc_at(3);
    exercise();
    EXPECT_EQ(lines(fake::state().output), (std::vector<std::string>{
                                                "Tx channel 1 : TX : A  Count: 0",
                                                "Rx channel 1 : RX : k  Count: 2147483647",
                                                "Tx channel 3 : TX : A  Count: 2147483647",
                                                "Tx channel 3 : TX : E  Count: 0",
                                            }));
    EXPECT_EQ(txcount, 1);
    EXPECT_EQ(rxcount, 0);
}

TEST(Entry, ReportAndFailure)
{
    struct Case {
        const char* name;
        bool card;
        uint16 bar2;
        uint8 line;
        std::string first_line;
        int status;
    };
    // Base 0xD001 has its top bit set, and the report must still print it as the four digits D000.
    const Case cases[] = {
        {"card at 0300", true, 0x301, 11, "I/O address: 0300   IRQ: 11   Vector: 0340", 0},
        {"high base is not sign-extended", true, 0xD001, 255, "I/O address: D000   IRQ: 255   Vector: D040", 0},
        {"no card", false, 0, 0, "can not find VARNO 8 port card.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::state().int86_handler = [c](int, REGS* regs) {
            switch (regs->x.ax) {
            case 0xB101: regs->h.ah = 0; return;
            // BX gets a usable handle even when the search fails, so the program has to go by AH
            // to report a missing card.
            case 0xB102: regs->h.ah = c.card ? 0 : 0x86; regs->x.bx = 0x0028; return;
            case 0xB10A: regs->h.ah = 0; regs->x.cx = regs->x.di == 0x18 ? c.bar2 : 0; return;
            case 0xB108: regs->h.ah = 0; regs->h.cl = c.line; return;
            }
            regs->h.ah = 0x81;
        };
        fake::state().port_reader = [](uint16) -> uint8 { return 0x60; };
        // Esc at the first check ends the exercise after one pass, which gives the report and one
        // Tx line.
        fake::state().keys_at_check[1] = {27};
        // Inside a namespace main is an ordinary function, so the test can call it, which C++ does
        // not allow for the global main.
        EXPECT_EQ(varno8::main(), c.status);
        std::vector<std::string> out = lines(fake::state().output);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], c.first_line);
        if (c.status == 1) {
            EXPECT_EQ(out.size(), 1u);
            EXPECT_TRUE(fake::state().accesses.empty()) << "nothing is written to a card not found";
        } else {
            EXPECT_EQ(out.size(), 2u);
        }
    }
}

}  // namespace
