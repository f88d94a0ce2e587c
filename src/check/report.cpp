#include "report.h"

#include <cstdio>

namespace varno8::check {

namespace {

std::string hex4(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string channel_name(int channel)
{
    return channel == NOWHERE ? "-" : std::to_string(channel + 1);
}

void cell(std::string* out, const std::string& text, size_t width)
{
    if (text.size() < width)
        out->append(width - text.size(), ' ');
    out->append(text);
}

void cell(std::string* out, uint64_t value, size_t width)
{
    cell(out, std::to_string(value), width);
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

ChannelResult totals(const CheckResult& r)
{
    ChannelResult t;
    for (const ChannelResult& c : r.channels) {
        t.sent += c.sent;
        t.missing += c.missing;
        t.in_flight += c.in_flight;
        t.received += c.received;
        t.matched += c.matched;
        t.unexpected += c.unexpected;
        t.before_log += c.before_log;
    }
    return t;
}

void json_counts(std::string* out, const ChannelResult& c)
{
    *out += "\"sent\": " + std::to_string(c.sent) + ", \"received\": " + std::to_string(c.received) +
            ", \"matched\": " + std::to_string(c.matched) + ", \"missing\": " + std::to_string(c.missing) +
            ", \"unexpected\": " + std::to_string(c.unexpected) +
            ", \"in_flight\": " + std::to_string(c.in_flight) +
            ", \"before_log\": " + std::to_string(c.before_log);
}

}  // namespace

std::string text_report(const Checker& checker)
{
    const CheckResult& r = checker.result();
    const Wiring& w = checker.wiring();
    std::string out;
    out += "plug: " + w.name + ", at most " + std::to_string(checker.in_flight_limit()) +
           " characters in flight per channel\n";
    if (r.report_seen)
        out += "card: I/O address " + hex4(r.io_address) + ", IRQ " + std::to_string(r.irq) + ", vector " +
               hex4(r.vector) + "\n";
    else if (!r.no_card_line)
        out += "card: no report line, the log starts mid-run\n";
    out += "lines: " + std::to_string(r.lines) + " (Tx " + std::to_string(r.tx_lines) + ", Rx " +
           std::to_string(r.rx_lines) + ", unrecognised " + std::to_string(r.unrecognised_lines) + ")\n\n";

    // sent, missing and in flight are about the letters a channel sent to
    // its "to" channel; received, matched and unexpected about the bytes
    // it received from its "from" channel.
    const bool cut = !r.report_seen;
    out += "channel  to  from       sent   received    matched    missing unexpected  in flight";
    out += cut ? " before log\n" : "\n";
    auto row = [&](const std::string& name, const std::string& to, const std::string& from,
                   const ChannelResult& c) {
        cell(&out, name, 7);
        cell(&out, to, 4);
        cell(&out, from, 6);
        cell(&out, c.sent, 11);
        cell(&out, c.received, 11);
        cell(&out, c.matched, 11);
        cell(&out, c.missing, 11);
        cell(&out, c.unexpected, 11);
        cell(&out, c.in_flight, 11);
        if (cut)
            cell(&out, c.before_log, 11);
        out += "\n";
    };
    for (int ch = 0; ch < CHANNELS; ch++)
        row(std::to_string(ch + 1), channel_name(w.dest[ch]), channel_name(w.source[ch]), r.channels[ch]);
    row("total", "", "", totals(r));

    if (r.problems_total) {
        out += "\nproblems";
        if (r.problems_total > r.problems.size())
            out += " (the first " + std::to_string(r.problems.size()) + " of " +
                   std::to_string(r.problems_total) + ")";
        out += ":\n";
        for (const Problem& p : r.problems)
            out += "  line " + std::to_string(p.line) + ": " + p.message + "\n";
    }
    out += "\nverdict: ";
    out += r.passed() ? "PASS\n" : "FAIL\n";
    for (const std::string& f : r.failures)
        out += "  " + f + "\n";
    return out;
}

std::string json_report(const Checker& checker)
{
    const CheckResult& r = checker.result();
    const Wiring& w = checker.wiring();
    std::string out = "{\n";
    out += "  \"verdict\": " + std::string(r.passed() ? "\"pass\"" : "\"fail\"") + ",\n";
    out += "  \"plug\": " + json_string(w.name) + ",\n";
    out += "  \"in_flight_limit\": " + std::to_string(checker.in_flight_limit()) + ",\n";
    if (r.report_seen)
        out += "  \"card\": {\"io_address\": \"" + hex4(r.io_address) + "\", \"irq\": " + std::to_string(r.irq) +
               ", \"vector\": \"" + hex4(r.vector) + "\"},\n";
    else
        out += "  \"card\": null,\n";
    out += "  \"no_card_line\": " + (r.no_card_line ? std::to_string(r.no_card_line) : "null") + ",\n";
    out += "  \"lines\": " + std::to_string(r.lines) + ", \"tx_lines\": " + std::to_string(r.tx_lines) +
           ", \"rx_lines\": " + std::to_string(r.rx_lines) +
           ", \"unrecognised_lines\": " + std::to_string(r.unrecognised_lines) + ",\n";
    out += "  \"channels\": [\n";
    for (int ch = 0; ch < CHANNELS; ch++) {
        out += "    {\"channel\": " + std::to_string(ch + 1) + ", \"sends_to\": " +
               (w.dest[ch] == NOWHERE ? "null" : std::to_string(w.dest[ch] + 1)) + ", \"receives_from\": " +
               (w.source[ch] == NOWHERE ? "null" : std::to_string(w.source[ch] + 1)) + ", ";
        json_counts(&out, r.channels[ch]);
        out += ch + 1 < CHANNELS ? "},\n" : "}\n";
    }
    out += "  ],\n  \"totals\": {";
    json_counts(&out, totals(r));
    out += "},\n  \"count_errors\": " + std::to_string(r.count_errors) + ",\n";
    out += "  \"problems_total\": " + std::to_string(r.problems_total) + ",\n  \"problems\": [";
    for (size_t i = 0; i < r.problems.size(); i++)
        out += std::string(i ? ", " : "") + "{\"line\": " + std::to_string(r.problems[i].line) +
               ", \"message\": " + json_string(r.problems[i].message) + "}";
    out += "],\n  \"failures\": [";
    for (size_t i = 0; i < r.failures.size(); i++)
        out += std::string(i ? ", " : "") + json_string(r.failures[i]);
    out += "]\n}\n";
    return out;
}

}  // namespace varno8::check
