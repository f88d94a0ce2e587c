// The verdict as a table for the operator, or as JSON for a script.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_REPORT_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_REPORT_H

#include <string>
#include <vector>

#include "checker.h"

namespace varno8::check {

// A log of several runs: one run's part of the text report, its table
// (and its failures and notes, where the summary has no room for them), as
// the checker's run handler gets it: written out at once, before the text
// report, which then holds what all the runs came to.
std::string run_report(const Checker& checker, const CheckResult& run);
// Both expect a finished checker. more_notes: what the program adds to
// the checker's notes (how the input ended). The text fits 79 columns:
// longer lines of the verdict are broken at spaces and indented.
std::string text_report(const Checker& checker, const std::vector<std::string>& more_notes = {});
std::string json_report(const Checker& checker, const std::vector<std::string>& more_notes = {});

}  // namespace varno8::check

#endif
