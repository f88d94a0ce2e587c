// What the tests of the DOS runtime on the emulator runner share: the two
// programs, RTCHECK.COM's timing runs and how to read them.
#ifndef VARNO8_TESTS_SUPPORT_DOSRUN_RUNTIME_H
#define VARNO8_TESTS_SUPPORT_DOSRUN_RUNTIME_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dosrun_harness.h"

namespace dosrun_runtime {

using dosrun_harness::Run;
using dosrun_harness::RunSetup;
using varno8::dosrun::Ending;
using varno8::dosrun::PitKind;
using varno8::sim::Nanos;

inline constexpr Nanos MS = 1000000;

inline const std::vector<uint8_t>& rtcheck()
{
    static const std::vector<uint8_t> image = dosrun_harness::read_file(VARNO8_DOS_CHECK_COM);
    return image;
}

// RTCHECK.COM linked with its data in a segment of its own (RTSPLIT.COM).
inline const std::vector<uint8_t>& rtsplit()
{
    static const std::vector<uint8_t> image = dosrun_harness::read_file(VARNO8_DOS_SPLIT_CHECK_COM);
    return image;
}

inline const std::vector<uint8_t>& varno8_com()
{
    static const std::vector<uint8_t> image = dosrun_harness::read_file(VARNO8_COM);
    return image;
}

// The length of each delay(1) of a MARKS run: the time between one "."
// and the next (nothing else between them takes simulated time). The
// first comes before the first delay.
inline std::vector<Nanos> delay_lengths(const Run& r)
{
    std::vector<Nanos> marks;
    for (const dosrun_harness::Write& w : r.writes) {
        if (w.handle == 1 && w.data == ".")
            marks.push_back(w.at);
    }
    std::vector<Nanos> lengths;
    for (size_t i = 1; i < marks.size(); i++)
        lengths.push_back(marks[i] - marks[i - 1]);
    return lengths;
}

// The value after key= in RTCHECK's report line.
inline long report_value(const Run& r, const std::string& key)
{
    size_t at = r.out.find(" " + key + "=");
    if (at == std::string::npos)
        return -1;
    int base = key == "found" || key == "set" ? 16 : 10;
    return std::strtol(r.out.c_str() + at + key.size() + 2, nullptr, base);
}

// A PC's PIT, counting in mode 3, unless the setup says otherwise.
inline RunSetup with_pit()
{
    RunSetup setup;
    setup.pc.pit = PitKind::working;
    return setup;
}

inline std::unique_ptr<Run> timing_run(const std::string& tail, RunSetup setup = with_pit(), uint64_t budget = 0)
{
    setup.tail = " " + tail;
    setup.budget = budget;
    auto r = dosrun_harness::run(rtcheck(), setup);
    EXPECT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->outcome.status, 42);
    return r;
}

}  // namespace dosrun_runtime

#endif
