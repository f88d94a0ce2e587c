/*
 * Makes exerciser logs and runs a Checker over them, gathering all it reports in one Checked.
 * check() and check_timed() share one path: build the checker with handlers that write into a
 * local Checked, feed the log, call finish(), then let report() add the result and both report
 * formats. The other functions write, split, join or unwrap text for the tests to edit and
 * compare.
 */
#include "check_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace checkfix {

using namespace varno8::check;

const std::string REPORT = "I/O address: D000   IRQ: 11   Vector: D040\n";

// The channel is printed as given, so callers pass the log's own numbering: tx(1, 'A', 0) gives
// "Tx channel 1 : TX : A  Count: 0".
std::string tx(int channel, char letter, long count)
{
    return "Tx channel " + std::to_string(channel) + " : TX : " + letter + "  Count: " + std::to_string(count) + "\n";
}

std::string rx(int channel, char byte, long count)
{
    return "Rx channel " + std::to_string(channel) + " : RX : " + byte + "  Count: " + std::to_string(count) + "\n";
}

Plug wiring_of(const std::string& plug)
{
    Plug w;
    std::string error;
    EXPECT_TRUE(parse_wiring(plug, &w, &error)) << error;
    return w;
}

namespace {

// Call it after finish(). The text holds each run's report in order, followed by the closing
// report.
Checked report(Checker& checker, Checked run)
{
    run.result = checker.result();
    for (const std::string& table : run.run_texts)
        run.text += table;
    run.text += text_report(checker);
    run.json = json_report(checker);
    return run;
}

// The checker's run handler: keeps each run, and its text.
Checker::RunHandler keep_runs(Checked* run, const Checker* const* checker)
{
    return [run, checker](const CheckResult& r) {
        run->runs.push_back(r);
        run->run_texts.push_back(run_report(**checker, r));
    };
}

}  // namespace

Checked check(const std::string& log, const std::string& plug, int in_flight, size_t piece)
{
    Checked run;
    const Checker* self = nullptr;
    Checker checker(
        wiring_of(plug), in_flight,
        [&](uint64_t line, const std::string& message) { run.warnings.push_back({line, message}); },
        keep_runs(&run, &self));
    // Must be set before the first feed(), as the run handler dereferences it.
    self = &checker;
    if (piece == 0) {
        checker.feed(log.data(), log.size());
    } else {
        // The last piece may be short: 10 bytes in pieces of 4 go in as 4, 4 and 2.
        for (size_t at = 0; at < log.size(); at += piece)
            checker.feed(log.data() + at, std::min(piece, log.size() - at));
    }
    checker.finish();
    return report(checker, run);
}

Nanos seconds(double s)
{
    return (Nanos)(s * 1e9);
}

Checked check_timed(const Timed& pieces, double end, const std::string& plug)
{
    Checked run;
    const Checker* self = nullptr;
    Checker checker(
        wiring_of(plug), DEFAULT_IN_FLIGHT,
        [&](uint64_t line, const std::string& message) { run.warnings.push_back({line, message}); },
        keep_runs(&run, &self));
    self = &checker;
    for (const auto& [at, text] : pieces)
        checker.feed(text.data(), text.size(), seconds(at));
    checker.finish(seconds(end));
    return report(checker, run);
}

std::string generated(uint64_t lines, GeneratorOptions options)
{
    std::string log;
    generate_log(&log, lines, options);
    return log;
}

std::vector<std::string> lines_of(const std::string& log)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline becomes a final entry without one: "a\nb" gives "a\n" and "b". A
    // log ending in a newline adds no empty entry, so join() restores the input exactly.
    while (start < log.size()) {
        size_t nl = log.find('\n', start);
        lines.push_back(log.substr(start, nl == std::string::npos ? std::string::npos : nl - start + 1));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::string join(const std::vector<std::string>& lines)
{
    std::string log;
    for (const std::string& l : lines)
        log += l;
    return log;
}

std::string unwrapped(const std::string& report)
{
    std::string out;
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        std::string line = report.substr(at, end - at);
        // A line starting with four spaces continues the one before: the newline already written
        // is taken back and the indent becomes one space, so "a\n    b\n" turns into "a b\n". An
        // indented first line has nothing to join and stays as it is.
        if (line.rfind("    ", 0) == 0 && !out.empty() && out.back() == '\n') {
            out.pop_back();
            out += " " + line.substr(4);
        } else {
            out += line;
        }
        // Adds a newline only where the report had one, so an unended last line stays unended.
        if (end < report.size())
            out += "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace checkfix
