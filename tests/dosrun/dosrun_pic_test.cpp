// The runner's two 8259 PICs: which line reaches the CPU, in what order,
// with the masks, the cascade and the end of interrupt, as a table of
// steps; and reading IRR and ISR.
#include <gtest/gtest.h>

#include "tools/dosrun/pic8259.h"

namespace {

using namespace varno8::dosrun;

// One step: port writes (port, value), then with these line levels the
// line the CPU takes (-1 none) and, when it takes one, its vector.
struct Step {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint16_t levels;
    int line;
    int vector;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(DosrunPic, LinesMasksCascadeAndEndOfInterrupt)
{
    const uint16_t IRQ5 = 1u << 5, IRQ11 = 1u << 11, IRQ3 = 1u << 3, IRQ9 = 1u << 9;
    const Scenario scenarios[] = {
        {"masked at power-on", {{{}, IRQ5 | IRQ11, -1, 0}}},
        {"a master line",
         {{{{0x21, 0xB8 & ~0x20}}, IRQ5, 5, 0x0D},
          {{}, IRQ5, -1, 0},                    // in service: not again until the end of interrupt
          {{{0x20, 0x20}}, IRQ5, 5, 0x0D},      // level still high: again at once
          {{{0x20, 0x20}}, 0, -1, 0}}},         // gone
        {"a slave line needs its mask and the cascade's",
         {{{{0xA1, 0xFF & ~0x08}}, IRQ11, 11, 0x73},
          {{{0xA0, 0x20}}, IRQ11, -1, 0},       // the master still has IRQ 2 in service
          {{{0x20, 0x20}}, IRQ11, 11, 0x73},
          {{{0xA0, 0x20}, {0x20, 0x20}, {0x21, 0xBC}}, IRQ11, -1, 0}}},  // cascade masked
        {"priority: IRQ 8-15 rank at IRQ 2, before 3; a lower one waits for the end of interrupt",
         {{{{0x21, 0x00}, {0xA1, 0x00}}, IRQ3 | IRQ5 | IRQ11, 11, 0x73},
          {{}, IRQ3 | IRQ5 | IRQ11, -1, 0},
          {{{0xA0, 0x20}, {0x20, 0x20}}, IRQ3 | IRQ5, 3, 0x0B},
          {{}, IRQ3 | IRQ5, -1, 0},
          {{{0x20, 0x20}}, IRQ5, 5, 0x0D}}},
        {"a higher line interrupts a lower one in service",
         {{{{0x21, 0x00}, {0xA1, 0x00}}, IRQ5, 5, 0x0D},
          {{}, IRQ3 | IRQ5, 3, 0x0B},
          {{}, IRQ3 | IRQ5 | IRQ11, 11, 0x73}}},
        {"a specific end of interrupt",
         {{{{0xA1, 0x00}}, IRQ9 | IRQ11, 9, 0x71},
          {{{0xA0, 0x61}, {0x20, 0x62}}, IRQ11, 11, 0x73}}},
        {"initialisation moves the vectors",
         {{{{0x20, 0x11}, {0x21, 0x50}, {0x21, 0x04}, {0x21, 0x01}, {0x21, 0xDF}}, IRQ5, 5, 0x55}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        PicPair pics;
        pic_reset(&pics);
        int n = 0;
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            for (auto [port, value] : step.writes)
                pic_write(&pics, port, value);
            int line = pic_pending(&pics, step.levels);
            EXPECT_EQ(line, step.line);
            if (line >= 0) {
                EXPECT_EQ(pic_acknowledge(&pics, line), step.vector);
            }
        }
    }
}

TEST(DosrunPic, ReadsMasksIrrAndIsr)
{
    PicPair pics;
    pic_reset(&pics);
    EXPECT_EQ(pic_read(&pics, 0x21, 0), PIC_MASTER_BIOS_MASK);
    EXPECT_EQ(pic_read(&pics, 0xA1, 0), PIC_SLAVE_BIOS_MASK);
    pic_write(&pics, 0xA1, 0xF7);
    EXPECT_EQ(pic_read(&pics, 0xA0, 1u << 11), 0x08);  // IRR by default
    EXPECT_EQ(pic_read(&pics, 0x20, 1u << 11), 0x04);  // the cascade requests
    pic_acknowledge(&pics, pic_pending(&pics, 1u << 11));
    pic_write(&pics, 0xA0, 0x0B);                      // OCW3: read ISR
    pic_write(&pics, 0x20, 0x0B);
    EXPECT_EQ(pic_read(&pics, 0xA0, 0), 0x08);
    EXPECT_EQ(pic_read(&pics, 0x20, 0), 0x04);
    EXPECT_TRUE(is_pic_port(0x20) && is_pic_port(0x21) && is_pic_port(0xA0) && is_pic_port(0xA1));
    EXPECT_FALSE(is_pic_port(0x22) || is_pic_port(0x40) || is_pic_port(0xA2));
}

}  // namespace
