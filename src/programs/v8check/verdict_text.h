// V8CHECK's report of what the check core found, in varno8-check's layout
// and words (checker/words.h): each run's plug, card, lines, times and
// table, then the verdict with its failures and the notes; for a log of
// several runs each run's heading and own verdict, and at the end the
// runs counted. The table is varno8-check's, its total row too.
#ifndef VARNO8_PROGRAMS_V8CHECK_VERDICT_TEXT_H
#define VARNO8_PROGRAMS_V8CHECK_VERDICT_TEXT_H

#include "checker/words.h"
#include "lib/platform.h"
#include "wiring/wiring.h"

namespace varno8 {
namespace v8check {

// What the verdict of several runs says of them: as many as they were,
// the failed ones (the first RUNS_NAMED by number), and the lines of
// their failures and notes, said under each run's table.
struct RunsSeen {
    checkcore::u32 runs, too_short, failed;
    checkcore::u32 named[checkcore::RUNS_NAMED];
    checkcore::u32 failure_lines, short_lines, note_lines;  // of the failed runs, the too short ones, all
};

// The report of one run to handle, as it ends, into seen. number 0: the
// log's only run, whose verdict it ends with; else its place in the log.
void print_run(uint16 handle, const checkcore::RunResult& run, checkcore::u32 number, RunsSeen* seen);

// The end of a log of several runs: the runs counted and the verdict, the
// worst of them. A log of one run has had its verdict in print_run.
void print_verdict(uint16 handle, checkcore::Verdict verdict, const RunsSeen& seen);

}  // namespace v8check
}  // namespace varno8

#endif
