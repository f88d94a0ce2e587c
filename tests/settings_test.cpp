// The VARNO8_SIM grammar.
#include <gtest/gtest.h>

#include "sim/settings.h"

using namespace varno8::sim;

namespace {

// For texts that must parse. It uses EXPECT because ASSERT cannot be used in a function that
// returns a value; after a failure the caller still gets the settings as the parser left them.
SimSettings parsed(const char* text)
{
    SimSettings settings;
    std::string error;
    EXPECT_TRUE(parse_sim_settings(text, &settings, &error)) << error;
    return settings;
}

TEST(Settings, DefaultsWhenUnsetOrEmpty)
{
    // The cast gives both items the same type, without which the list's type could not be deduced.
    for (const char* text : {(const char*)nullptr, ""}) {
        SimSettings s = parsed(text);
        EXPECT_TRUE(s.pci_bios);
        EXPECT_TRUE(s.card_present);
        EXPECT_EQ(s.bars[0], 0xD001u);
        EXPECT_EQ(s.bars[1], 0u);
        EXPECT_EQ(s.interrupt_line, 11);
        EXPECT_EQ(s.plug, Plug::loopback);
        EXPECT_FALSE(s.virtual_clock);
        EXPECT_FALSE(s.keyboard_scripted());
    }
}

TEST(Settings, EveryKey)
{
    // The bars array starts at BAR2, so bar2 to bar5 land in bars[0] to bars[3]. Channels count
    // from 1, so dead=3 sets dead[2].
    SimSettings s = parsed("pci=on,card=on,bar2=0,bar3=0x301,bar4=4294967295,bar5=0XfFfF,irq=0x0B,"
                           "plug=pairs,dead=3,dead=8,missing=1,clock=virtual,passes=100,pause=5,pause=7");
    EXPECT_EQ(s.bars[0], 0u);
    EXPECT_EQ(s.bars[1], 0x301u);
    EXPECT_EQ(s.bars[2], 0xFFFFFFFFu);
    EXPECT_EQ(s.bars[3], 0xFFFFu);
    EXPECT_EQ(s.interrupt_line, 11);
    EXPECT_EQ(s.plug, Plug::pairs);
    EXPECT_TRUE(s.dead[2] && s.dead[7]);
    EXPECT_FALSE(s.dead[0] || s.dead[3]);
    EXPECT_TRUE(s.missing[0]);
    EXPECT_TRUE(s.virtual_clock);
    EXPECT_EQ(s.passes, 100u);
    EXPECT_EQ(s.pauses, (std::vector<uint64_t>{5, 7}));
    EXPECT_EQ(parsed("plug=open").plug, Plug::open);
    EXPECT_FALSE(parsed("pci=off").pci_bios);
    EXPECT_FALSE(parsed("card=off").card_present);
    // The pause comes before the passes it depends on, so the two can only be compared once the
    // whole text is read.
    EXPECT_TRUE(parsed("pause=3,passes=5").keyboard_scripted());
}

TEST(Settings, BadItemsAreNamed)
{
    struct Case {
        const char* text;
        const char* named;
    };
    // A pause must be below passes: pause=2 is refused with passes=2, while pause=3 with passes=5
    // is accepted above.
    const Case cases[] = {
        {"irq=256", "irq=256"},
        {"bar2=0x100000000", "bar2=0x100000000"},
        {"bar2=99999999999999999999999", "bar2="},
        {"bar1=5", "bar1=5"},
        {"dead=9", "dead=9"},
        {"missing=0", "missing=0"},
        {"plug=loop", "plug=loop"},
        {"passes=-1", "passes=-1"},
        {"irq=3,irq=3", "'irq' is given twice"},
        {"irq", "'irq'"},
        {"a=1", "a=1"},
        {"passes=2,pause=2", "pause=2"},
        {"pause=3", "pause=3 needs passes"},
        {"passes=9,pause=4,pause=4", "pause=4 is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SimSettings s;
        std::string error;
        EXPECT_FALSE(parse_sim_settings(c.text, &s, &error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
