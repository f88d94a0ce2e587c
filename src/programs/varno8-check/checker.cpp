/*
 * Turns the check core's plain results into the strings and vectors of a CheckResult, and merges
 * several runs into one verdict. Text given to feed goes to the core's engine, which calls back
 * into run_ended for a finished run and unrecognised for a line it could not read. run_ended
 * builds the run's result, has it diagnosed, adds it to summary_ and keeps it in last_. finish
 * ends the input and forms result_ from last_ and, after several runs, summary_. The engine holds
 * raw pointers to its lanes and its Checker, so a copy must be rebound before use.
 */
#include "checker.h"

#include "checker/words.h"
#include "diagnosis.h"

namespace varno8::check {

namespace cc = checkcore;

namespace {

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

// Fail is the fallback: a value that is neither pass nor too short can't come out as a pass.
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

std::string problem_text(const cc::Problem& p)
{
    cc::Sentence s;
    cc::say_problem(p, &s);
    return s.text;
}

// Each lane on its own part of memory, per_lane bytes apiece.
void attach_lanes(cc::Lane* lanes, std::vector<unsigned char>* memory, size_t per_lane, cc::u32 band)
{
    // The lanes point into the vector, so it must already hold per_lane * LANES_ALL bytes and must
    // not be resized afterwards without attaching them again.
    for (int i = 0; i < cc::LANES_ALL; i++)
        cc::lane_attach(&lanes[i], memory->data() + i * per_lane, per_lane, band);
}

}  // namespace

Checker::Checker(const Plug& plug, int in_flight, Warn warn, RunHandler each_run)
    : plug_(plug), in_flight_(in_flight), warn_(std::move(warn)), each_run_(std::move(each_run)),
      state_(new State())
{
    cc::Options options;
    options.wiring = plug.wiring;
    options.automatic = plug.automatic();
    // Limited while still signed: 0 or -5 becomes 1, where a direct cast of -5 would give a huge
    // depth.
    options.band = (cc::u32)(in_flight < 1 ? 1 : in_flight > MAX_IN_FLIGHT ? MAX_IN_FLIGHT : in_flight);
    // Compares the value as passed, before limiting, so asking for exactly the default counts as
    // not having asked.
    options.band_given = in_flight != DEFAULT_IN_FLIGHT;  // the default is as deep as it follows
    state_->per_lane = cc::lane_memory(options.band, LANE_STATES_HOST);
    state_->lane_memory.assign(state_->per_lane * cc::LANES_ALL, 0);
    attach_lanes(state_->lanes, &state_->lane_memory, state_->per_lane, options.band);
    cc::engine_init(&state_->engine, options, state_->lanes, cc::LANES_ALL, run_ended, unrecognised, this);
    summary_.runs = 0;
    summary_.lines = 0;
}

Checker::Checker(const Checker& other)
    : plug_(other.plug_),
      in_flight_(other.in_flight_),
      warn_(other.warn_),
      each_run_(other.each_run_),
      state_(new State(*other.state_)),
      last_(other.last_),
      summary_(other.summary_),
      short_failures_(other.short_failures_),
      short_left_out_(other.short_left_out_),
      result_(other.result_)
{
    rebind();
}

Checker& Checker::operator=(const Checker& other)
{
    if (this != &other) {
        plug_ = other.plug_;
        in_flight_ = other.in_flight_;
        warn_ = other.warn_;
        each_run_ = other.each_run_;
        state_.reset(new State(*other.state_));
        last_ = other.last_;
        summary_ = other.summary_;
        short_failures_ = other.short_failures_;
        short_left_out_ = other.short_left_out_;
        result_ = other.result_;
        rebind();
    }
    return *this;
}

// Until this has run, the copied engine still points at the other Checker's lanes and would report
// its runs to that Checker.
void Checker::rebind()
{
    // A copy's lanes follow its own copy of their memory.
    attach_lanes(state_->lanes, &state_->lane_memory, state_->per_lane, state_->engine.options.band);
    state_->engine.lanes = state_->lanes;
    state_->engine.context = this;
}

void Checker::feed(const char* data, size_t size, Nanos arrival)
{
    cc::engine_feed(&state_->engine, data, size, arrival);
}

void Checker::unrecognised(void* context, cc::u32 line, cc::UnrecognisedWhy why)
{
    Checker* self = (Checker*)context;
    if (!self->warn_)
        return;
    self->warn_(line, cc::unrecognised_said(why));
}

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
        ChannelResult& out = r.channels[ch];
        // Assigns just the core's counts, the base part of out; the byte histogram is not in the
        // run's result and is copied from the engine below.
        static_cast<cc::ChannelCounts&>(out) = k.channels[ch];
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
    // problems_total counts on past the PROBLEMS_KEPT entries stored, so both limits are needed to
    // stay inside the array.
    for (cc::u32 i = 0; i < k.problems_total && i < (cc::u32)cc::PROBLEMS_KEPT; i++)
        r.problems.push_back({k.problems[i].line, problem_text(k.problems[i])});
    r.problems_total = k.problems_total;
    r.times = times_of(k.times);
    r.found = k.found;
    r.judged = k.automatic ? Plug{k.judged, "auto"} : self->plug_;
    for (int s = 0; s < CHANNELS; s++) {
        for (int rx = 0; rx < CHANNELS; rx++) {
            r.fit[s][rx] = k.fit[s][rx];
            r.fit_sent[s][rx] = k.fit_sent[s][rx];
            r.stray_fit[s][rx] = k.stray_fit[s][rx];
        }
    }
    if (k.failures & cc::RUN_WIRING) {
        // Held in a named string because say_better_fit is given a pointer into it.
        std::string found = plug_text(r.found);
        cc::Sentence s;
        cc::say_better_fit({r.judged.name.c_str(), found.c_str()}, &s);
        r.better_fit = s.text;
    }
    // Must come before summarise, which copies the run's failures and notes; nothing above fills
    // them.
    diagnose(&r);
    // The first run waits for the second, which makes it one of several.
    r.number = self->summary_.runs + 1;
    self->summarise(&r);
    // With three runs, the end of run 1 calls nothing, the end of run 2 hands over run 1 from
    // last_ and then run 2, and run 3 goes out alone. A log of one run never reaches the handler;
    // its result comes from finish.
    if (r.number == 2 && self->each_run_)
        self->each_run_(self->last_);
    if (r.number >= 2 && self->each_run_)
        self->each_run_(r);
    // Last, because r is emptied by the move and the handler above may still need the previous
    // run.
    self->last_ = std::move(r);
}

// Takes a run into the summary: its verdict, lines, and its failures and
// notes as far as there is room.
void Checker::summarise(CheckResult* run)
{
    CheckResult& s = summary_;
    s.runs++;
    s.lines += run->lines;
    s.unrecognised_lines += run->unrecognised_lines;
    if (run->verdict == Verdict::fail) {
        // The list is capped while failed_runs goes on counting, so the count can exceed the
        // entries.
        if (s.failed.size() < FAILED_RUNS_LISTED)
            s.failed.push_back({run->number, run->first_line, run->last_line});
        s.failed_runs++;
    } else if (run->verdict == Verdict::too_short) {
        s.too_short_runs++;
    }
    std::string prefix = "run " + std::to_string(run->number) + ": ";
    // Lines beyond LINES_LISTED are counted instead of stored, which bounds the summary's memory
    // however many runs a log has.
    auto take = [&](const std::vector<std::string>& lines, std::vector<std::string>* listed, uint64_t* left_out) {
        for (const std::string& line : lines) {
            if (listed->size() < LINES_LISTED)
                listed->push_back(prefix + line);
            else
                ++*left_out;
        }
    };
    // Lines of too short runs are kept apart from those of failed ones, as finish shows one group
    // or the other.
    if (run->verdict == Verdict::fail)
        take(run->failures, &s.failures, &s.failures_left_out);
    else if (run->verdict == Verdict::too_short)
        take(run->failures, &short_failures_, &short_left_out_);
    take(run->notes, &s.notes, &s.notes_left_out);
}

void Checker::finish(Nanos arrival)
{
    // A repeated call leaves result_ as it is.
    if (state_->engine.finished)
        return;
    // Ends the run still open through run_ended, so last_ and summary_ are complete only after
    // this.
    cc::engine_finish(&state_->engine, arrival);
    result_ = last_;
    result_.runs = summary_.runs;
    result_.failed_runs = summary_.failed_runs;
    result_.too_short_runs = summary_.too_short_runs;
    result_.failed = summary_.failed;
    // A single run keeps its own failures and notes, without the "run 1: " prefix the summary's
    // copies carry.
    if (summary_.runs == 1)
        return;
    // Several runs: each judged alone; the verdict is the worst.
    result_.verdict = verdict_of(cc::engine_verdict(&state_->engine));
    // If run 1 is too short and run 2 fails, the failures listed are run 2's alone; run 1 still
    // shows in too_short_runs.
    bool any_failed = summary_.failed_runs > 0;
    result_.failures = any_failed ? summary_.failures : short_failures_;
    result_.failures_left_out = any_failed ? summary_.failures_left_out : short_left_out_;
    result_.notes = summary_.notes;
    result_.notes_left_out = summary_.notes_left_out;
    // Totals over the whole log replace the last run's; fields not overwritten here, such as the
    // channels, remain the last run's.
    result_.lines = summary_.lines;
    result_.unrecognised_lines = summary_.unrecognised_lines;
}

// Reads the engine's present state without ending the run, so feeding can go on afterwards.
LiveState Checker::live() const
{
    const cc::Engine& e = state_->engine;
    LiveState state;
    state.lines = e.line_no;
    state.last_line = e.last_line_at;
    Wiring judged;
    cc::engine_live(&e, state.channels, &judged);
    state.wiring = plug_.automatic() ? "auto: " + plug_text(judged) : plug_.name;
    return state;
}

}  // namespace varno8::check
