// V8CHECK.COM: the checker's verdict under DOS, from a saved log or (with
// /RUN) live while VARNO8.COM runs. The matching is the check core's; this
// front reads the command line and files, and says the results.
#ifndef VARNO8_PROGRAMS_V8CHECK_V8CHECK_H
#define VARNO8_PROGRAMS_V8CHECK_V8CHECK_H

#include "checker/check_core.h"
#include "lib/platform.h"
#include "verdict_text.h"

namespace varno8 {
namespace v8check {

// The engine both modes feed, with its lanes (a given wiring's: the whole
// matrix of every sender at every receiver would not fit a .COM).
struct Check {
    checkcore::Engine engine;
    checkcore::Lane lanes[checkcore::LANES_GIVEN];
    unsigned char lane_memory[checkcore::LANES_GIVEN][VARNO8_LANE_MEMORY_FIXED(checkcore::LANE_STATES)];
    RunsSeen seen;  // the runs so far, for the verdict of several
    unsigned unrecognised_shown;
    uint16 report_handle;  // where each run's report goes as it ends
    bool live;             // /RUN: lines not listed as they come, the screen shows them
    bool finishing;        // the end of input: the run that ends now is the last
};

// Sets up the check; false (with a message) when the core refuses it.
bool check_start(Check* check, const checkcore::Wiring& wiring, uint16 report_handle, bool live);
// Ends it, prints the verdict line and returns its errorlevel.
int check_finish(Check* check, checkcore::Nanos arrival);

// V8CHECK /RUN: starts VARNO8.COM from V8CHECK's own folder and checks what
// it writes as it writes it. Once the child has started it ends the program
// itself (with the verdict's errorlevel); it returns only the errorlevel of
// a failure before that.
int run_live(Check* check);

}  // namespace v8check
}  // namespace varno8

#endif
