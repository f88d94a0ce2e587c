// Logs for the checker's tests: exerciser lines made by hand or generated,
// and a checker run over them, in pieces, with or without arrival times.
#ifndef VARNO8_TESTS_SUPPORT_CHECK_FIXTURES_H
#define VARNO8_TESTS_SUPPORT_CHECK_FIXTURES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "programs/varno8-check/checker.h"
#include "check_log_generator.h"
#include "programs/varno8-check/report.h"
#include "programs/varno8-check/plug.h"

namespace checkfix {

using varno8::check::CheckResult;
using varno8::check::DEFAULT_IN_FLIGHT;
using varno8::check::GeneratorOptions;
using varno8::check::Nanos;
using varno8::check::Plug;

extern const std::string REPORT;  // the default machine's report line

std::string tx(int channel, char letter, long count);
std::string rx(int channel, char byte, long count);

struct Warning {
    uint64_t line;
    std::string message;
};

struct Checked {
    CheckResult result;
    // A log of several runs: each run's own result, in order, and its part
    // of the text report (which text holds too, as the program writes it).
    std::vector<CheckResult> runs;
    std::vector<std::string> run_texts;
    std::vector<Warning> warnings;
    std::string text;
    std::string json;
};

// The wiring a --plug text gives; fails the test when it gives none.
Plug wiring_of(const std::string& plug);

// Feeds the log in pieces of `piece` bytes (0: all at once).
Checked check(const std::string& log, const std::string& plug = "loopback", int in_flight = DEFAULT_IN_FLIGHT,
              size_t piece = 0);

// A log as it arrives live: each piece at its time in seconds, the input
// ending at `end`.
using Timed = std::vector<std::pair<double, std::string>>;
Checked check_timed(const Timed& pieces, double end, const std::string& plug = "loopback");
Nanos seconds(double s);

std::string generated(uint64_t lines, GeneratorOptions options = {});
// Splits a log into its lines, each with its line feed.
std::vector<std::string> lines_of(const std::string& log);
std::string join(const std::vector<std::string>& lines);
// A text report with its long lines joined again: the report breaks them
// at spaces and indents the rest by four spaces.
std::string unwrapped(const std::string& report);

}  // namespace checkfix

#endif
