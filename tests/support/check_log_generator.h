// Writes exerciser logs of any length that a checker should pass: the
// exerciser's own channel and letter draws, each letter arriving at its
// wired channel one pass after it was sent. For benchmarks and tests.
#ifndef VARNO8_TESTS_SUPPORT_CHECK_LOG_GENERATOR_H
#define VARNO8_TESTS_SUPPORT_CHECK_LOG_GENERATOR_H

#include <cstdint>
#include <string>

#include "programs/varno8-check/plug.h"

namespace varno8::check {

struct GeneratorOptions {
    Wiring wiring = wiring_loopback();  // where each channel's letters go
    bool dos_line_ends = false;  // CR LF
    bool report_line = true;
    uint32_t first_count = 0;    // both counts start here; they wrap after 2147483647
};

// Appends passes until *out holds at least `lines` lines; returns the
// number of lines written.
uint64_t generate_log(std::string* out, uint64_t lines, const GeneratorOptions& options = {});

}  // namespace varno8::check

#endif
