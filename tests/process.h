// Runs a program as a real process and captures what it does.
#ifndef VARNO8_TESTS_PROCESS_H
#define VARNO8_TESTS_PROCESS_H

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

}  // namespace testproc

#endif
