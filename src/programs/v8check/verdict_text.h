// V8CHECK's words for what the check core found: the per-channel table and
// verdict of a run, in 80 columns (still its own: see checkcore/words.h for
// why). A channel's state in the live view is the checker's own rule and
// words (checkcore/words.h), varno8-check's.
#ifndef VARNO8_PROGRAMS_V8CHECK_VERDICT_TEXT_H
#define VARNO8_PROGRAMS_V8CHECK_VERDICT_TEXT_H

#include "checker/check_core.h"
#include "lib/platform.h"
#include "wiring/wiring.h"

namespace varno8 {
namespace v8check {

// The report of one run to handle: what the log held, the table, the
// faults and notes, and the run's verdict. run_number 0: the log's only run.
void print_run(uint16 handle, const checkcore::RunResult& run, int run_number);

// The last line: the worst verdict of all runs.
void print_verdict(uint16 handle, checkcore::Verdict verdict, unsigned runs);

}  // namespace v8check
}  // namespace varno8

#endif
