// The exerciser run in-process on a simulated machine, with every printed
// line and every delay recorded. It provides the platform primitives
// itself, so it lives in its own test executable.
#ifndef VARNO8_TESTS_SIM_HARNESS_H
#define VARNO8_TESTS_SIM_HARNESS_H

#include <string>
#include <vector>

namespace harness {

struct Run {
    int status = -1;
    std::string output;
    std::vector<std::string> lines;
    // delays[i]: the delay(1) calls made after lines[i] and before the next line.
    std::vector<long> delays;
    long delays_before_first_line = 0;
    long delay_ms = 0;  // their total length
};

// Runs varno8::main() on a machine built from setting (a VARNO8_SIM text),
// which must ask for the virtual clock and a scripted keyboard.
Run run(const std::string& setting);

}  // namespace harness

#endif
