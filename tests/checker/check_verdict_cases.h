// A table of logs and the verdict the checker's core gives each, for every
// front that uses the core: varno8-check's tests run them in-process, and a
// DOS front (V8CHECK.COM) can write the same logs to files and compare its
// verdict and codes with the table. Each log is a run of the simulated PC
// (its VARNO8_SIM settings), shaped as the case says.
#ifndef VARNO8_TESTS_CHECKER_CHECK_VERDICT_CASES_H
#define VARNO8_TESTS_CHECKER_CHECK_VERDICT_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "checker/check_core.h"

namespace checkcases {

namespace cc = varno8::checkcore;

enum class Shape {
    as_is,
    cut_head,          // the first 1001 lines gone: a log cut from a running one
    cut_last_line,     // a last line without its line end, as when the disk filled
    deep,              // every Rx line DEEP_TX_LINES Tx lines later, each channel's order kept
    changed_at_depth,  // deep, and one byte of channel 2's changed in the middle
    leftovers,         // LEFTOVER_BYTES letters at channel 4 before its first one arrives
    two_runs,          // the log twice, as `>>` or a batch loop writes it
    then_dead_run,     // the log, then a run with channel 3 dead (sim setting DEAD_SECOND)
};

const int DEEP_TX_LINES = 1600;  // about 200 letters per channel on their way
const int LEFTOVER_BYTES = 5;
const char DEAD_SECOND[] = "clock=virtual,passes=2000,dead=3";

struct ExpectedFault {
    cc::FaultCode code;
    int channel;  // 0..7
};

struct VerdictCase {
    const char* name;
    const char* sim;   // VARNO8_SIM
    const char* plug;  // --plug
    Shape shape;
    cc::Verdict verdict;
    uint32_t failures;  // RunFailure bits of the last run
    std::vector<ExpectedFault> first_faults;  // the last run's first faults, in order
    std::vector<cc::NoteCode> notes;          // among the last run's notes
};

inline const std::vector<VerdictCase>& verdict_cases()
{
    static const std::vector<VerdictCase> cases = {
        {"clean", "clock=virtual,passes=2000", "loopback", Shape::as_is, cc::VERDICT_PASS, 0, {}, {}},
        {"clean pairs", "clock=virtual,passes=2000,plug=pairs", "pairs", Shape::as_is, cc::VERDICT_PASS, 0, {}, {}},
        {"dead transmitter", "clock=virtual,passes=2000,dead=3", "loopback", Shape::as_is, cc::VERDICT_FAIL, 0,
         {{cc::FAULT_LOST, 2}}, {cc::NOTE_NO_TIMES}},
        {"missing UART", "clock=virtual,passes=2000,missing=5", "loopback", Shape::as_is, cc::VERDICT_FAIL, 0,
         {{cc::FAULT_NO_UART, 4}}, {}},
        {"no UART anywhere", "clock=virtual,passes=2000,bar2=0xFFFFFFC1", "loopback", Shape::as_is, cc::VERDICT_FAIL,
         cc::RUN_ALL_FF, {}, {}},
        {"nothing plugged in", "clock=virtual,passes=2000,plug=open", "loopback", Shape::as_is, cc::VERDICT_FAIL, 0,
         {{cc::FAULT_LOST, 0}, {cc::FAULT_LOST, 1}}, {}},
        {"nothing plugged in, checked as open", "clock=virtual,passes=2000,plug=open", "open", Shape::as_is,
         cc::VERDICT_PASS, 0, {}, {}},
        {"miswired", "clock=virtual,passes=2000,plug=1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8", "loopback", Shape::as_is,
         cc::VERDICT_FAIL, cc::RUN_WIRING, {{cc::FAULT_LOST, 0}, {cc::FAULT_UNEXPECTED, 0}}, {}},
        {"miswired, found", "clock=virtual,passes=2000,plug=1:2,2:1,3:3,4:4,5:5,6:6,7:7,8:8", "auto", Shape::as_is,
         cc::VERDICT_PASS, 0, {}, {}},
        {"a sender wired nowhere, no chance wiring offered", "clock=virtual,passes=2000,plug=1:1,2:2,3:3,4:4,5:5,7:7,8:8",
         "auto", Shape::as_is, cc::VERDICT_FAIL, 0, {{cc::FAULT_LOST_ANYWHERE, 5}}, {}},
        {"cut from a running log", "clock=virtual,passes=2000", "loopback", Shape::cut_head, cc::VERDICT_PASS, 0, {},
         {}},
        {"a last line cut short", "clock=virtual,passes=2000", "loopback", Shape::cut_last_line, cc::VERDICT_PASS, 0,
         {}, {cc::NOTE_CUT_SHORT}},
        {"deep in flight", "clock=virtual,passes=4000", "loopback", Shape::deep, cc::VERDICT_PASS, 0, {},
         {cc::NOTE_DEEP}},
        {"a changed byte at depth", "clock=virtual,passes=4000", "loopback", Shape::changed_at_depth,
         cc::VERDICT_FAIL, 0, {{cc::FAULT_LOST, 1}, {cc::FAULT_UNEXPECTED, 1}}, {cc::NOTE_DEEP}},
        {"leftovers of an earlier run", "clock=virtual,passes=2000", "loopback", Shape::leftovers, cc::VERDICT_PASS, 0,
         {}, {cc::NOTE_LEFTOVERS}},
        {"short: one pass", "clock=virtual,passes=1", "loopback", Shape::as_is, cc::VERDICT_TOO_SHORT, 0, {}, {}},
        {"short: nothing plugged in, 20 passes", "clock=virtual,passes=20,plug=open", "loopback", Shape::as_is,
         cc::VERDICT_TOO_SHORT, 0, {}, {}},
        {"short: a dead transmitter, 24 passes", "clock=virtual,passes=24,dead=3", "loopback", Shape::as_is,
         cc::VERDICT_TOO_SHORT, 0, {}, {}},
        {"two runs", "clock=virtual,passes=2000", "loopback", Shape::two_runs, cc::VERDICT_PASS, 0, {}, {}},
        {"two runs, the second failing", "clock=virtual,passes=2000", "loopback", Shape::then_dead_run,
         cc::VERDICT_FAIL, 0, {{cc::FAULT_LOST, 2}}, {}},
    };
    return cases;
}

// ---- Shaping a log ------------------------------------------------------------

inline std::vector<std::string> split_lines(const std::string& log)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        size_t end = nl == std::string::npos ? log.size() : nl + 1;
        lines.push_back(log.substr(at, end - at));
        at = end;
    }
    return lines;
}

inline bool is_rx(const std::string& line)
{
    return line.compare(0, 11, "Rx channel ") == 0;
}

// The Rx lines counted anew from 0 (after a report line, or from the first),
// in the order they stand: the order the exerciser would have read them.
inline std::string renumbered(const std::vector<std::string>& lines)
{
    std::string out;
    long rx = 0;
    for (const std::string& line : lines) {
        if (line.compare(0, 13, "I/O address: ") == 0)
            rx = 0;
        if (is_rx(line))
            out += line.substr(0, 30) + std::to_string(rx++) + "\n";
        else
            out += line;
    }
    return out;
}

// Every Rx line after the Tx line `tx_lines` later than where it stood: the
// order of all Rx lines, so each channel's, stays; those pushed past the
// end never come.
inline std::string delayed(const std::string& log, int tx_lines)
{
    std::vector<std::string> lines = split_lines(log);
    std::vector<std::string> out;
    std::vector<std::pair<long, std::string>> waiting;  // due after Tx line number
    long tx = 0;
    size_t next = 0;
    for (const std::string& line : lines) {
        if (is_rx(line)) {
            waiting.push_back({tx + tx_lines, line});
            continue;
        }
        out.push_back(line);
        if (line.compare(0, 11, "Tx channel ") == 0)
            tx++;
        while (next < waiting.size() && waiting[next].first <= tx)
            out.push_back(waiting[next++].second);
    }
    return renumbered(out);
}

// sim_log: the simulated PC's output for the case's settings; second: for
// then_dead_run, its output for DEAD_SECOND.
inline std::string shaped_log(const VerdictCase& c, const std::string& sim_log, const std::string& second = "")
{
    switch (c.shape) {
    case Shape::as_is:
        return sim_log;
    case Shape::cut_head: {
        std::vector<std::string> lines = split_lines(sim_log);
        std::string out;
        for (size_t i = 1001; i < lines.size(); i++)
            out += lines[i];
        return out;
    }
    case Shape::cut_last_line:
        return sim_log + "Tx channel 2 : TX : H  Count: 20";
    case Shape::deep:
        return delayed(sim_log, DEEP_TX_LINES);
    case Shape::changed_at_depth: {
        std::vector<std::string> lines = split_lines(delayed(sim_log, DEEP_TX_LINES));
        size_t seen = 0;
        for (size_t i = lines.size() / 2; i < lines.size(); i++) {
            if (lines[i].compare(0, 12, "Rx channel 2") == 0 && ++seen == 1) {
                char& byte = lines[i][20];
                byte = byte == 'T' ? 'A' : (char)(byte + 1);
                break;
            }
        }
        std::string out;
        for (const std::string& line : lines)
            out += line;
        return out;
    }
    case Shape::leftovers: {
        std::vector<std::string> lines = split_lines(sim_log);
        std::vector<std::string> out;
        for (size_t i = 0; i < lines.size(); i++) {
            out.push_back(lines[i]);
            if (i == 0)  // after the report line, before any letter of this run
                for (int k = 0; k < LEFTOVER_BYTES; k++)
                    out.push_back("Rx channel 4 : RX : " + std::string(1, (char)('L' + k)) + "  Count: 0\n");
        }
        return renumbered(out);
    }
    case Shape::two_runs:
        return sim_log + sim_log;
    case Shape::then_dead_run:
        return sim_log + second;
    }
    return sim_log;
}

}  // namespace checkcases

#endif
