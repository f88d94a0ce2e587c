// The verdict in words: why a run fails, each failing channel's fault in
// terms a technician can act on, and what is worth knowing besides.
#ifndef VARNO8_CHECK_DIAGNOSIS_H
#define VARNO8_CHECK_DIAGNOSIS_H

#include <cstdint>
#include <string>

#include "checker.h"

namespace varno8::check {

// Fills result->failures, notes and each channel's faults from its counts.
void diagnose(CheckResult* result);

// Why a run is too short to judge, and what it needs.
std::string too_short_text(const CheckResult& result);
// "1 line", "2 lines".
std::string how_many(uint64_t n, const std::string& one, const std::string& more);
// 0x41 'A', 0xFF.
std::string byte_name(uint8_t byte);

}  // namespace varno8::check

#endif
