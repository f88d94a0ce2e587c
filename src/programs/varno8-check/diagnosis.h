// The verdict in words: why a run fails, each failing channel's fault in
// terms a technician can act on, and what is worth knowing besides. The
// words are the checker's own (src/checker/words.h), V8CHECK's too.
#ifndef VARNO8_PROGRAMS_VARNO8_CHECK_DIAGNOSIS_H
#define VARNO8_PROGRAMS_VARNO8_CHECK_DIAGNOSIS_H

#include <cstdint>
#include <string>

#include "checker.h"

namespace varno8::check {

// Fills result->failures, notes and each channel's faults from its counts.
void diagnose(CheckResult* result);

// "1 line", "2 lines".
std::string how_many(uint64_t n, const std::string& one, const std::string& more);
// 0x41 'A', 0xFF.
std::string byte_name(uint8_t byte);

}  // namespace varno8::check

#endif
