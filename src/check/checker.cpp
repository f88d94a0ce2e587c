/*
 * Wraps the checkcore engine in the C++ types that callers use. The constructor translates the
 * wiring and options, hands the engine its lane memory and registers two callbacks with this
 * object as their context. Input then goes straight through feed to the engine, which calls back
 * unrecognised for lines it cannot place and run_ended with the counts of a run. run_ended turns
 * those counts into a CheckResult with texts and appends it to runs_, from which finish makes the
 * final result. The engine holds raw pointers into this object, so copying has to aim them anew.
 */
#include "checker.h"

#include "diagnosis.h"

namespace varno8::check {

namespace cc = checkcore;

namespace {

// Both directions are copied as they stand, with no check that dest and source agree, and a
// NOWHERE entry passes through untranslated.
cc::Wiring core_wiring(const Wiring& w)
{
    cc::Wiring out;
    for (int i = 0; i < CHANNELS; i++) {
        out.dest[i] = w.dest[i];
        out.source[i] = w.source[i];
    }
    out.automatic = w.automatic;
    return out;
}

// Only dest is read; the automatic flag is not carried over, so run_ended sets it again itself.
PlugMap plug_of_core(const cc::Wiring& w)
{
    PlugMap map = plug_open();
    for (int s = 0; s < CHANNELS; s++)
        if (w.dest[s] != cc::NOWHERE)
            plug_connect(&map, s, w.dest[s]);
    return map;
}

Times times_of(cc::Times times)
{
    switch (times) {
    case cc::TIMES_LIVE:
        return Times::live;
    case cc::TIMES_TOO_FAST:
        return Times::too_fast;
    case cc::TIMES_NONE:
        break;
    }
    return Times::none;
}

// A value without a case of its own ends as a fail, so a verdict unknown here cannot read as a
// pass.
Verdict verdict_of(cc::Verdict verdict)
{
    switch (verdict) {
    case cc::VERDICT_PASS:
        return Verdict::pass;
    case cc::VERDICT_TOO_SHORT:
        return Verdict::too_short;
    case cc::VERDICT_FAIL:
        break;
    }
    return Verdict::fail;
}

// For a gap the difference is the number of lines lost: count 9 where 6 was expected gives 9 - 6 =
// 3. That holds only while a gap's count is ahead of the expected one; a jump backwards takes the
// out-of-order text instead.
std::string problem_text(const cc::Problem& p)
{
    std::string kind = p.tx ? "Tx" : "Rx";
    std::string head = kind + " count " + std::to_string(p.count);
    switch (p.check) {
    case cc::COUNT_DUPLICATE:
        return head + " repeated: a duplicated line, left out";
    case cc::COUNT_GAP:
        return head + ", expected " + std::to_string(p.expected) + ": " +
               how_many(p.count - p.expected, kind + " line", kind + " lines") + " dropped before it";
    case cc::COUNT_BACK:
    case cc::COUNT_NEXT:
        break;
    }
    return head + ", expected " + std::to_string(p.expected) + ": out of order";
}

// The short form for the result's summary field, without the consequence that problem_text adds.
std::string first_problem(const cc::Problem& p)
{
    std::string head = std::string(p.tx ? "Tx" : "Rx") + " count " + std::to_string(p.count);
    if (p.check == cc::COUNT_DUPLICATE)
        return head + " repeated";
    return head + ", expected " + std::to_string(p.expected);
}

}  // namespace

Checker::Checker(const Wiring& wiring, int in_flight, Warn warn)
    : wiring_(wiring), in_flight_(in_flight), warn_(std::move(warn)), state_(new State())
{
    cc::Options options;
    options.wiring = core_wiring(wiring);
    // Clamped for the engine only: 0 becomes 1 and 5000 becomes 4096, while in_flight_ keeps the
    // number the caller gave.
    options.band = (cc::u32)(in_flight < 1 ? 1 : in_flight > MAX_IN_FLIGHT ? MAX_IN_FLIGHT : in_flight);
    // The test is by value, so a caller who asks for exactly the default counts as not having
    // given a band.
    options.band_given = in_flight != DEFAULT_IN_FLIGHT;  // the default is as deep as it follows
    state_->per_lane = cc::lane_memory(options.band, LANE_STATES_HOST);
    // One block serves all lanes, lane i starting at i * per_lane. It must have its full size
    // before the lanes are attached, as a later resize could move it and leave their pointers
    // dangling.
    state_->lane_memory.assign(state_->per_lane * cc::LANES_ALL, 0);
    for (int i = 0; i < cc::LANES_ALL; i++)
        cc::lane_attach(&state_->lanes[i], state_->lane_memory.data() + i * state_->per_lane, state_->per_lane,
                        options.band);
    cc::engine_init(&state_->engine, options, state_->lanes, cc::LANES_ALL, run_ended, unrecognised, this);
}

// Copying State duplicates the lane memory, but the pointers copied with it still lead to the
// other checker until rebind has run.
Checker::Checker(const Checker& other)
    : wiring_(other.wiring_),
      in_flight_(other.in_flight_),
      warn_(other.warn_),
      state_(new State(*other.state_)),
      runs_(other.runs_),
      result_(other.result_),
      lines_before_(other.lines_before_)
{
    rebind();
}

Checker& Checker::operator=(const Checker& other)
{
    if (this != &other) {
        wiring_ = other.wiring_;
        in_flight_ = other.in_flight_;
        warn_ = other.warn_;
        state_.reset(new State(*other.state_));
        runs_ = other.runs_;
        result_ = other.result_;
        lines_before_ = other.lines_before_;
        rebind();
    }
    return *this;
}

void Checker::rebind()
{
    // A copy's lanes follow its own copy of their memory.
    for (int i = 0; i < cc::LANES_ALL; i++)
        cc::lane_attach(&state_->lanes[i], state_->lane_memory.data() + i * state_->per_lane, state_->per_lane,
                        state_->engine.options.band);
    // Without these two lines the copy's engine would work on the original's lanes and report its
    // runs to the original checker.
    state_->engine.lanes = state_->lanes;
    state_->engine.context = this;
}

void Checker::feed(const char* data, size_t size, Nanos arrival)
{
    cc::engine_feed(&state_->engine, data, size, arrival);
}

// Without a warn function only the message is dropped; the number of such lines reaches the result
// through run_ended.
void Checker::unrecognised(void* context, cc::u32 line, cc::UnrecognisedWhy why)
{
    Checker* self = (Checker*)context;
    if (!self->warn_)
        return;
    switch (why) {
    case cc::UNRECOGNISED_OVERLONG:
        self->warn_(line, "too long for an exerciser line");
        return;
    case cc::UNRECOGNISED_RX_WITHOUT_COUNT:
        self->warn_(line, "an Rx line without its count");
        return;
    case cc::UNRECOGNISED_OTHER:
        break;
    }
    self->warn_(line, "not a report, Tx or Rx line");
}

// The order matters: found is needed for judged, both for better_fit, and diagnose comes last so
// that it sees the filled result.
void Checker::run_ended(void* context, const cc::RunResult* run)
{
    Checker* self = (Checker*)context;
    const cc::Engine& e = self->state_->engine;
    const cc::RunResult& k = *run;
    CheckResult r;
    r.core = k;
    r.verdict = verdict_of(k.verdict);
    r.first_line = k.first_line;
    r.last_line = k.last_line;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const cc::ChannelCounts& c = k.channels[ch];
        ChannelResult& out = r.channels[ch];
        out.sent = c.sent;
        out.missing = c.missing;
        out.timeouts = c.timeouts;
        out.stalls = c.stalls;
        out.in_flight = c.in_flight;
        out.late_stalls = c.late_stalls;
        out.received = c.received;
        out.matched = c.matched;
        out.unexpected = c.unexpected;
        out.before_log = c.before_log;
        out.leftovers = c.leftovers;
        out.deepest = c.deepest;
        for (int b = 0; b < 256; b++)
            out.unexpected_bytes[b] = e.histogram[ch][b];
    }
    r.lines = k.lines;
    r.tx_lines = k.tx_lines;
    r.rx_lines = k.rx_lines;
    r.unrecognised_lines = k.unrecognised_lines;
    r.report_seen = k.report_seen;
    r.from_start = k.from_start;
    r.io_address = k.io_address;
    r.vector = k.vector;
    r.irq = k.irq;
    r.no_card_line = k.no_card_line;
    r.count_errors = k.count_errors;
    if (k.count_errors) {
        r.first_count_error_line = k.problems[0].line;
        r.first_count_error = first_problem(k.problems[0]);
    }
    // Problems past PROBLEMS_KEPT are counted in problems_total but have no entry to read, so the
    // loop stops at whichever limit is lower.
    for (cc::u32 i = 0; i < k.problems_total && i < (cc::u32)cc::PROBLEMS_KEPT; i++)
        r.problems.push_back({k.problems[i].line, problem_text(k.problems[i])});
    r.problems_total = k.problems_total;
    r.times = times_of(k.times);
    r.found = plug_of_core(k.found);
    // With auto the run is judged by the wiring found in it, so two runs of one log may be judged
    // by different wirings.
    if (self->wiring_.automatic) {
        r.judged = wiring_of(r.found, "auto");
        r.judged.automatic = true;
    } else {
        r.judged = self->wiring_;
    }
    for (int s = 0; s < CHANNELS; s++) {
        for (int rx = 0; rx < CHANNELS; rx++) {
            r.fit[s][rx] = k.fit[s][rx];
            r.fit_sent[s][rx] = k.fit_sent[s][rx];
            r.stray_fit[s][rx] = k.stray_fit[s][rx];
        }
    }
    if (k.failures & cc::RUN_WIRING)
        r.better_fit = "the letters fit " + plug_text(r.found) + ", not " + r.judged.name;
    diagnose(&r);
    self->runs_.push_back(r);
}

// A second call changes nothing. engine_finish must have delivered at least one run through
// run_ended by the time runs_ is read, because back() needs an element.
void Checker::finish(Nanos arrival)
{
    if (state_->engine.finished)
        return;
    cc::engine_finish(&state_->engine, arrival);
    if (runs_.size() == 1) {
        result_ = runs_[0];
        return;
    }
    // Several runs: each judged alone; the verdict is the worst.
    result_ = runs_.back();
    // What is not replaced below, such as the channel counts and Tx and Rx totals, remains that of
    // the last run; the other runs' figures are found in runs.
    result_.runs = runs_;
    result_.verdict = verdict_of(cc::engine_verdict(&state_->engine));
    result_.failures.clear();
    result_.notes.clear();
    // The copy already holds the last run's lines, so the sums start from zero: runs of 100 and 40
    // lines give 140, not 180.
    result_.lines = 0;
    result_.unrecognised_lines = 0;
    for (size_t i = 0; i < runs_.size(); i++) {
        const CheckResult& run = runs_[i];
        std::string prefix = "run " + std::to_string(i + 1) + ": ";
        for (const std::string& f : run.failures)
            result_.failures.push_back(prefix + f);
        for (const std::string& n : run.notes)
            result_.notes.push_back(prefix + n);
        result_.lines += run.lines;
        result_.unrecognised_lines += run.unrecognised_lines;
    }
}

// Reads the engine's state without ending the run, so it can be called between pieces. With auto,
// the wiring shown is the one judged so far and may change as more letters arrive.
LiveState Checker::live() const
{
    const cc::Engine& e = state_->engine;
    LiveState state;
    state.lines = e.line_no;
    state.last_line = e.last_line_at;
    cc::LiveChannel channels[cc::CHANNELS];
    cc::Wiring judged;
    cc::engine_live(&e, channels, &judged);
    state.wiring = wiring_.automatic ? "auto: " + plug_text(plug_of_core(judged)) : wiring_.name;
    for (int ch = 0; ch < CHANNELS; ch++) {
        const cc::LiveChannel& c = channels[ch];
        LiveChannel& out = state.channels[ch];
        out.dest = c.dest;
        out.sent = c.sent;
        out.received = c.received;
        out.matched = c.matched;
        out.missing = c.missing;
        out.unexpected = c.unexpected;
        out.timeouts = c.timeouts;
        out.stalled = c.stalled;
        out.no_uart = c.no_uart;
    }
    return state;
}

}  // namespace varno8::check
