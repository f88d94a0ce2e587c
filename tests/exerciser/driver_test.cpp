// The channel driver against a recording port space.
#include <gtest/gtest.h>

#include "exerciser/exerciser.h"
#include "support/fake_platform.h"

using namespace varno8;
using fake::Access;
using fake::Event;

namespace {

// Checks initports, txc and rxc by comparing the port accesses and delays they cause with exact
// expectations. The tests share the fake platform's global state: SetUp clears it and puts the
// card at 0x300, then a test may install a port_reader that plays the card's registers before it
// calls the driver. Channels count from 0 here and each takes eight ports, so channel 3 has its
// data port at 0x318 and its status port at 0x31D.
class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        ioport = 0x300;
    }
};

TEST_F(Driver, InitportsWritesFiftySixValuesInOrder)
{
    initports();
    const struct {
        int offset;
        uint8 value;
    } steps[] = {{3, 0x80}, {0, 0x0C}, {1, 0x00}, {3, 0x03}, {1, 0x00}, {4, 0x0B}, {2, 0xD1}};
    std::vector<Access> expected;
    // A channel gets all seven writes before the next one starts. The last write goes to 0x300 + 8
    // * 7 + 2 = 0x33A.
    for (int port = 0; port < 8; port++)
        for (const auto& step : steps)
            expected.push_back({Event::write, (uint16)(0x300 + 8 * port + step.offset), step.value});
    EXPECT_EQ(fake::state().accesses, expected);
    ASSERT_EQ(fake::state().accesses.size(), 56u);
    EXPECT_EQ(fake::state().accesses.back(), (Access{Event::write, 0x33A, 0xD1}));
}

TEST_F(Driver, InitportsWrapsAt16Bits)
{
    ioport = (word)0xFFF8;
    initports();
    // Channel 1's block starts past the top of the port space, at 0.
    EXPECT_EQ(fake::state().accesses.at(7), (Access{Event::write, 0x0003, 0x80}));
}

TEST_F(Driver, TxcWaitsUntilTransmitterEmptyThenWritesOnce)
{
    for (int k : {1, 2, 7, 1000}) {
        SCOPED_TRACE(k);
        fake::reset();
        ioport = 0x300;
        int reads = 0;
        fake::state().port_reader = [&](uint16 port) -> uint8 {
            EXPECT_EQ(port, 0x300 + 8 * 3 + 5);
            // Ready from the k-th read on. The driver waits after a failed read, not before the
            // first, hence k - 1 delays; k = 1000 shows that the last permitted read can still
            // succeed.
            return ++reads >= k ? 0x60 : 0x00;
        };
        EXPECT_EQ(txc(3, 'Q'), 0);
        EXPECT_EQ(fake::count(Event::read), k);
        EXPECT_EQ(fake::count(Event::delay), k - 1);
        ASSERT_EQ(fake::count(Event::write), 1);
        EXPECT_EQ(fake::state().accesses.back(), (Access{Event::write, 0x318, 'Q'}));
        for (const Access& a : fake::state().accesses) {
            if (a.event == Event::delay) {
                EXPECT_EQ(a.value, 1);
            }
        }
    }
}

TEST_F(Driver, TxcGivesUpAfterAThousandWaits)
{
    // Only bit 5 counts: every other bit set is still "not ready".
    fake::state().port_reader = [](uint16) -> uint8 { return 0xDF; };
    EXPECT_EQ(txc(7, 'A'), 1);
    EXPECT_EQ(fake::count(Event::read), 1000);
    // The last failed read is followed by a delay too, so reads and delays are equal here.
    EXPECT_EQ(fake::count(Event::delay), 1000);
    EXPECT_EQ(fake::count(Event::write), 0);
    EXPECT_EQ(fake::state().accesses.front(), (Access{Event::read, 0x33D, 0xDF}));
}

TEST_F(Driver, RxcWithoutDataLeavesTheByteAlone)
{
    fake::state().port_reader = [](uint16) -> uint8 { return 0xFE; };  // all but DR
    uint8 c = 0x5A;
    EXPECT_EQ(rxc(2, &c), 0);
    EXPECT_EQ(c, 0x5A);
    // The single access is the status read: with bit 0 clear the data port must not be touched.
    EXPECT_EQ(fake::state().accesses, (std::vector<Access>{{Event::read, 0x315, 0xFE}}));
}

TEST_F(Driver, RxcTakesOneByteOfSeveralPerCall)
{
    std::vector<uint8> fifo = {'X', 'Y', 'Z'};
    fake::state().port_reader = [&](uint16 port) -> uint8 {
        // Bit 0 of the status follows the queue, so the data port is read only while a byte is
        // waiting.
        if (port == 0x305)
            return fifo.empty() ? 0x60 : 0x61;
        EXPECT_EQ(port, 0x300);
        uint8 c = fifo.front();
        fifo.erase(fifo.begin());
        return c;
    };
    std::string got;
    uint8 c = 0;
    for (int call = 0; call < 3; call++) {
        EXPECT_EQ(rxc(0, &c), 1);
        got += (char)c;
        EXPECT_EQ(fifo.size(), 2u - call);
    }
    EXPECT_EQ(got, "XYZ");
    EXPECT_EQ(rxc(0, &c), 0);
    EXPECT_EQ(c, 'Z');
}

}  // namespace
