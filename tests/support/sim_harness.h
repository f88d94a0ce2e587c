// The exerciser (or the line test) run in-process on a simulated machine,
// with every printed line and every delay recorded. It provides the
// platform primitives itself (the simulated PC's, sim_platform.h, with the
// output and the delays recorded), so a test that uses it is an executable
// of its own.
#ifndef VARNO8_TESTS_SUPPORT_SIM_HARNESS_H
#define VARNO8_TESTS_SUPPORT_SIM_HARNESS_H

#include <string>
#include <vector>

namespace varno8::sim {
struct Machine;
}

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

// From here on the primitives reach *machine and record into *record (the
// machine's keyboard script answers kbhit and getch); nullptr for both
// ends it. For a test that drives the core's parts itself.
void attach(varno8::sim::Machine* machine, Run* record);

}  // namespace harness

#endif
