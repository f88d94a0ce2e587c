// Runs a program as a real process and captures what it does.
#ifndef VARNO8_TESTS_SUPPORT_PROCESS_H
#define VARNO8_TESTS_SUPPORT_PROCESS_H

#include <map>
#include <string>
#include <vector>

namespace testproc {

struct Result {
    std::string out;
    std::string err;
    int status = -1;   // exit status, or -1 when a signal ended it
    int signal = 0;    // the signal that ended it, or 0
    bool timed_out = false;
};

struct Options {
    std::vector<std::string> args;               // after argv[0]
    std::map<std::string, std::string> env;      // set on top of this environment
    std::vector<std::string> unset;              // removed from it
    std::string stdin_data;                      // fed to standard input, then closed
    int timeout_ms = 20000;                      // killed after this long
};

Result run(const std::string& program, const Options& options = {});

// A fresh folder under /tmp for one test, removed with everything in it
// when the test is done. path is empty when it could not be made.
struct Scratch {
    std::string path;
    explicit Scratch(const std::string& name = "varno8-test");
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testproc

#endif
