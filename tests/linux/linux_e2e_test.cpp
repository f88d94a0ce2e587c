// The real varno8 on this machine, which has no card: it reads the real
// sysfs, never gets as far as the port device, and says the card is not
// there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <string>

#include "support/process.h"

namespace {

std::string attribute(const std::string& path)
{
    std::ifstream file(path);
    std::string value;
    file >> value;
    return value;
}

bool card_in_this_machine()
{
    const std::string folder = "/sys/bus/pci/devices";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        std::string device = folder + "/" + entry->d_name;
        if (attribute(device + "/vendor") == "0x6666" && attribute(device + "/device") == "0x0002")
            found = true;
    }
    closedir(dir);
    return found;
}

TEST(LinuxEndToEnd, NoCardOnThisMachine)
{
    // With a card here the run would program real ports; it is left alone.
    if (card_in_this_machine())
        GTEST_SKIP() << "this machine has the card; the run would touch its real ports";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-x", "--help", "/dev/port"}}) {
        SCOPED_TRACE(args.empty() ? "no arguments" : "with arguments");
        testproc::Options options;
        options.args = args;
        testproc::Result r = testproc::run(VARNO8_LINUX_BINARY, options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "can not find VARNO 8 port card.\n");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
