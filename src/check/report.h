// The verdict as a table for the operator, or as JSON for a script.
#ifndef VARNO8_CHECK_REPORT_H
#define VARNO8_CHECK_REPORT_H

#include <string>

#include "checker.h"

namespace varno8::check {

// Both expect a finished checker.
std::string text_report(const Checker& checker);
std::string json_report(const Checker& checker);

}  // namespace varno8::check

#endif
