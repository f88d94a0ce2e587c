// varno8-sim as a real process: the card report on each simulated machine,
// and bad settings refused before anything runs.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

// Runs the simulator binary as a child process and checks its exit status, standard output and
// standard error. The simulated machine is described by the VARNO8_SIM environment variable, which
// run_sim sets before it starts the process. Status 0 means a finished exercise, 1 a card that was
// not found and 2 a refused setting. Command line arguments are passed in some runs to show that
// they change none of these.
const char* const SIM = VARNO8_SIM_BINARY;
const std::string NO_CARD = "can not find VARNO 8 port card.\n";

testproc::Result run_sim(const std::string& setting, const std::vector<std::string>& args = {})
{
    testproc::Options options;
    options.env["VARNO8_SIM"] = setting;
    options.args = args;
    return testproc::run(SIM, options);
}

TEST(SimReport, EachMachineWithAndWithoutArguments)
{
    // The first line shows the base with bit 0 cleared and the vector 0x40 above it: 0x301 gives
    // 0300 and 0340. A BAR whose low 16 bits are 0 or 1 is passed over, so bar3=0xFFFF0000 leads
    // on to bar4=0xE001.
    struct Case {
        std::string setting;
        std::string first_line;
        int status;
    };
    // passes=1 ends the exercise after its first pass, so the report is
    // followed by exactly one Tx line.
    const Case cases[] = {
        {"passes=1,clock=virtual", "I/O address: D000   IRQ: 11   Vector: D040\n", 0},
        {"bar2=0,bar3=0x301,passes=1,clock=virtual", "I/O address: 0300   IRQ: 11   Vector: 0340\n", 0},
        {"bar2=1,bar3=0xFFFF0000,bar4=0xE001,irq=5,passes=1,clock=virtual",
         "I/O address: E000   IRQ: 5   Vector: E040\n", 0},
        {"bar5=0x0301,bar2=0,irq=0,passes=1,clock=virtual", "I/O address: 0300   IRQ: 0   Vector: 0340\n", 0},
        {"irq=255,passes=1,clock=virtual", "I/O address: D000   IRQ: 255   Vector: D040\n", 0},
        {"pci=off", NO_CARD, 1},
        {"card=off", NO_CARD, 1},
        {"bar2=0", NO_CARD, 1},
        {"bar2=1,bar3=0x10000,bar4=0,bar5=1", NO_CARD, 1},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"-x", "--help", "COM1"}}) {
            SCOPED_TRACE(c.setting + (args.empty() ? "" : " with arguments"));
            testproc::Result r = run_sim(c.setting, args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, "");
            // This has to be an assertion that stops the test: substr below throws if the output
            // is shorter than the first line.
            ASSERT_GE(r.out.size(), c.first_line.size());
            EXPECT_EQ(r.out.substr(0, c.first_line.size()), c.first_line);
            if (c.status == 1)
                EXPECT_EQ(r.out, c.first_line);
            else
                EXPECT_EQ(r.out.substr(c.first_line.size()), "Tx channel 1 : TX : A  Count: 0\n");
        }
    }
}

TEST(SimReport, DefaultMachineWhenTheSettingIsEmptyOrUnset)
{
    testproc::Options options;
    options.unset = {"VARNO8_SIM"};
    // The byte is Esc, which ends the exercise; no passes limit is set in this run.
    options.stdin_data = "\x1b";  // standard input is not a terminal: its bytes are keys
    testproc::Result r = testproc::run(SIM, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 43 is the length of the report line with its newline; the Tx lines after it are not
    // compared.
    EXPECT_EQ(r.out.substr(0, 43), "I/O address: D000   IRQ: 11   Vector: D040\n");
}

TEST(SimSettingErrors, RefusedBeforeAnythingRuns)
{
    // Several entries sit just past a limit: irq=256 is one above the accepted 255, dead=9 is past
    // the eighth channel and bar2 needs 33 bits. Others break the list itself, with an empty item,
    // a leading space or a repeated name. A pause is refused without passes, and also when it
    // equals passes.
    const char* const bad[] = {
        "pci=maybe", "card=", "bar2=0x100000000", "bar3=12ab", "bar6=1", "irq=256", "irq=-1",
        "irq=0x", "plug=serial", "dead=0", "dead=9", "missing=x", "clock=fast", "passes=0",
        "pause=0", "frobnicate=1", "irq", "irq=1,,passes=2", "irq=1,", "irq=3,irq=4",
        "passes=4,pause=4", " irq=3", "pause=2", "passes=5,pause=2,pause=2",
    };
    for (const char* setting : bad) {
        SCOPED_TRACE(setting);
        testproc::Result r = run_sim(setting);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("varno8-sim: VARNO8_SIM"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
        // Arguments change nothing, not even the error.
        testproc::Result with_arguments = run_sim(setting, {"--help", "dead=1"});
        // The argument dead=1 has the form of a setting, so an equal error text shows that
        // arguments are not read as settings.
        EXPECT_EQ(with_arguments.status, 2);
        EXPECT_EQ(with_arguments.err, r.err);
    }
}

TEST(SimSettingErrors, MessageNamesTheBadItem)
{
    testproc::Result r = run_sim("irq=3,plug=serial,passes=2");
    EXPECT_NE(r.err.find("plug=serial"), std::string::npos) << r.err;
}

}  // namespace
