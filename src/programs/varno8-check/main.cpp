// varno8-check: reads the exerciser's output from a file or standard input
// and gives each channel's verdict at the end of input. Reading a pipe or
// terminal it stamps each piece with its arrival time and, with standard
// error on a terminal, keeps a live table at the foot of the terminal;
// nothing goes to standard output until the verdict. Warnings about lines
// it does not know go to standard error as they are read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/card.h"
#include "checker.h"
#include "host/host.h"
#include "host/line_echo.h"
#include "host/signals.h"
#include "host/status_area.h"
#include "live_view.h"
#include "output_files.h"
#include "recording.h"
#include "report.h"
#include "plug.h"

#ifndef VARNO8_VERSION
#define VARNO8_VERSION ""
#endif

namespace {

using namespace varno8::check;

const int EXIT_PASS = varno8::CHECK_EXIT_PASS;
const int EXIT_FAIL = varno8::CHECK_EXIT_FAIL;
const int EXIT_TROUBLE = varno8::CHECK_EXIT_TROUBLE;
const int EXIT_TOO_SHORT = varno8::CHECK_EXIT_TOO_SHORT;

const Nanos REDRAW = SECOND / 4;
const size_t READ_SIZE = 256 * 1024;

const char USAGE[] =
    "usage: varno8-check [--plug WIRING] [--in-flight N] [--json]\n"
    "                    [--live | --no-live] [--show-lines] [--report FILE]\n"
    "                    [--save FILE] [FILE]\n"
    "       varno8-check --help | --version\n"
    "Checks the exerciser's Tx and Rx lines from FILE, or standard input when FILE\n"
    "is absent or -, and says per channel whether every character came back, and\n"
    "what is wrong with those that did not.\n"
    "  --plug WIRING  where each channel's characters arrive (default loopback):\n"
    "                 loopback, pairs (1<->2, 3<->4, 5<->6, 7<->8), open (nothing\n"
    "                 connected), auto (found from the data), or a map such as\n"
    "                 1:2,2:1,3:3 (sender:receiver, channels 1 to 8; senders left\n"
    "                 out are connected nowhere); names in any case\n"
    "  --in-flight N  characters that can be on their way per channel at once,\n"
    "                 1 to 65535 (default 10000); one followed by N more of its\n"
    "                 channel's without arriving is lost\n"
    "  --json         the verdict as JSON\n"
    "  --live         keep a live table at the foot of the terminal (standard\n"
    "                 error) while reading\n"
    "  --no-live      never; by default the table shows when reading a pipe or a\n"
    "                 terminal with standard error on a terminal, without --json\n"
    "  --show-lines   write the lines read to standard error as they come, above\n"
    "                 the live table\n"
    "  --report FILE  write the verdict to FILE too (JSON with --json), however\n"
    "                 the check ends; FILE is replaced\n"
    "  --save FILE    record the input with the times it arrived in FILE, which\n"
    "                 varno8-check reads back as FILE for the same verdict;\n"
    "                 FILE is replaced\n"
    "  --help         this text; --version: the version\n"
    "Exit status: 0 pass, 1 fail, 2 bad usage, unreadable input or unwritable\n"
    "output, 3 too short to judge (too few characters came back).\n";

const char OPTIONS[] =
    "the options are --plug, --in-flight, --json, --live, --no-live, --show-lines, --report, --save, "
    "--help and --version";

int usage_error(const std::string& message)
{
    fprintf(stderr, "varno8-check: %s\n", message.c_str());
    return EXIT_TROUBLE;
}

bool parse_in_flight(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 5 || text[0] == '0' || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int v = atoi(text.c_str());
    if (v < 1 || v > MAX_IN_FLIGHT)
        return false;
    *value = v;
    return true;
}

Nanos monotonic_now()
{
    return (Nanos)varno8::host::monotonic_ns();
}

// The --report and --save files, made ready before any input is read, so
// that a bad path is a usage error, never a lost verdict. Neither may be
// the input (a recording would empty it) nor the other, by whatever names
// or links they are given: the files themselves are compared, before and
// after opening (a link to nowhere leads where the other goes only once
// opening made it). The recording is emptied only then.
bool open_outputs(const std::string& report_path, const std::string& save_path, const FileId& input,
                  ReportFile* report, int* save_fd)
{
    auto refuse = [](const std::string& message) {
        fprintf(stderr, "varno8-check: %s\n", message.c_str());
        return false;
    };
    const std::string the_input = ": that is the input; give another file";
    const std::string same =
        "--report " + report_path + " and --save " + save_path + " are the same file; give two files";
    if (!report_path.empty()) {
        std::string error;
        if (!report->open(report_path, &error))
            return refuse("--report " + report_path + ": " + error);
        if (report->target().same(input))
            return refuse("--report " + report_path + the_input);
    }
    if (save_path.empty())
        return true;
    FileId old = file_id_of_path(save_path);
    if (old.same(input))
        return refuse("--save " + save_path + the_input);
    if (!report_path.empty() && old.same(report->target()))
        return refuse(same);
    bool was_there = access(save_path.c_str(), F_OK) == 0;
    int fd = open_to_write(save_path);
    if (fd < 0)
        return refuse("--save " + save_path + ": " + strerror(errno));
    FileId opened = file_id_of_fd(fd);
    if (!report_path.empty() && opened.same(report->target())) {
        // A name for where the report goes that was not there yet (another
        // path to it, a link to nowhere): opening made the file, which goes
        // again.
        char* made = was_there ? nullptr : realpath(save_path.c_str(), nullptr);
        if (made)
            unlink(made);
        free(made);
        close(fd);
        return refuse(same);
    }
    if (opened.known)
        (void)!ftruncate(fd, 0);
    *save_fd = fd;
    return true;
}

// The command line.
struct Options {
    std::string plug = "loopback";
    Plug wiring;
    int in_flight = DEFAULT_IN_FLIGHT;
    bool json = false, show_lines = false;
    int live_choice = -1;  // -1: decide from the input and standard error
    bool have_file = false;
    std::string file, report_path, save_path;
};

const int GO_ON = -1;  // parse_options: not done yet

// Reads the command line into *o: GO_ON, or the exit status when that was
// all (--help, --version, a usage error, told on stderr).
int parse_options(int argc, char** argv, Options* o)
{
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        auto is_option = [&](const std::string& name) {
            return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
        };
        auto option_value = [&](const std::string& name) {
            if (arg == name) {
                if (i + 1 >= argc)
                    return false;
                value = argv[++i];
                return true;
            }
            value = arg.substr(name.size() + 1);
            return true;
        };
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            if (o->have_file)
                return usage_error("more than one input file ('" + o->file + "', then '" + arg +
                                   "'); give one FILE, or none to read standard input");
            o->file = arg;
            o->have_file = true;
        } else if (arg == "-h" || arg == "--help") {
            fputs(USAGE, stdout);
            return fflush(stdout) == 0 ? EXIT_PASS : EXIT_TROUBLE;
        } else if (arg == "--version") {
            printf("varno8-check %s\n", *VARNO8_VERSION ? VARNO8_VERSION : "(unversioned build)");
            return fflush(stdout) == 0 ? EXIT_PASS : EXIT_TROUBLE;
        } else if (arg == "--") {
            options_done = true;
        } else if (is_option("--plug")) {
            if (!option_value("--plug"))
                return usage_error(std::string("--plug needs a value: give ") + WIRING_FORMS);
            o->plug = value;
        } else if (is_option("--in-flight")) {
            if (!option_value("--in-flight"))
                return usage_error("--in-flight needs a value: give a number 1 to " + std::to_string(MAX_IN_FLIGHT));
            if (!parse_in_flight(value, &o->in_flight))
                return usage_error("bad --in-flight '" + value + "': give a number 1 to " +
                                   std::to_string(MAX_IN_FLIGHT));
        } else if (is_option("--report") || is_option("--save")) {
            std::string name = is_option("--report") ? "--report" : "--save";
            if (!option_value(name) || value.empty())
                return usage_error(name + " needs a file name");
            (name == "--report" ? o->report_path : o->save_path) = value;
        } else if (arg == "--json") {
            o->json = true;
        } else if (arg == "--live") {
            o->live_choice = 1;
        } else if (arg == "--no-live") {
            o->live_choice = 0;
        } else if (arg == "--show-lines") {
            o->show_lines = true;
        } else {
            return usage_error("unknown option '" + arg + "'; " + OPTIONS);
        }
    }
    if (!o->report_path.empty() && o->report_path == o->save_path)
        return usage_error("--report and --save name the same file '" + o->report_path + "'; give two files");
    std::string error;
    if (!parse_wiring(o->plug, &o->wiring, &error))
        return usage_error(error);
    return GO_ON;
}

// The input, and what kind of file it is.
struct Input {
    int fd = STDIN_FILENO;
    std::string name = "standard input";
    bool stat_ok = false;
    struct stat status = {};
    bool regular = false;
    bool pipe_or_terminal = false;
    // Live from a pipe, Ctrl-C is meant for the exerciser: it ends, the
    // pipe ends, and the verdict still comes.
    bool from_pipe = false;
};

// Opens FILE, or takes standard input: false after the error on stderr.
bool open_input(const Options& options, Input* in)
{
    if (options.have_file && options.file != "-") {
        in->name = options.file;
        in->fd = open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (in->fd < 0) {
            fprintf(stderr, "varno8-check: %s: %s\n", options.file.c_str(), strerror(errno));
            return false;
        }
    }
    in->stat_ok = fstat(in->fd, &in->status) == 0;
    in->regular = in->stat_ok && S_ISREG(in->status.st_mode);
    in->pipe_or_terminal = !in->regular && (S_ISFIFO(in->status.st_mode) || isatty(in->fd));
    in->from_pipe = in->fd == STDIN_FILENO && S_ISFIFO(in->status.st_mode);
    return true;
}

// Whether the live table shows: as asked, or reading a pipe or terminal
// with standard error on a terminal that can show it, without --json.
bool live_wanted(const Options& options, const Input& in)
{
    if (options.live_choice >= 0)
        return options.live_choice == 1;
    const char* term = getenv("TERM");
    bool capable_terminal = isatty(STDERR_FILENO) && term && *term && strcmp(term, "dumb") != 0;
    return in.pipe_or_terminal && !options.json && capable_terminal;
}

// Started alone on a terminal, it would wait for typed lines in silence.
void greet_terminal(const Input& in)
{
    if (in.fd == STDIN_FILENO && isatty(in.fd))
        fputs("varno8-check: reading the exerciser's lines from standard input, the terminal\n"
              "varno8-check: (Ctrl-D ends them; pipe the exerciser in, or give a log FILE)\n",
              stderr);
}

// One check of one input: its pieces taken as they are read (a recording
// or the exerciser's lines), fed to the checker and saved, the live table
// drawn, and the verdict concluded however the input ends.
class InputSession {
public:
    InputSession(const Options& options, const Input& in)
        : options_(options),
          in_(in),
          live_(live_wanted(options, in)),
          timed_(!in.regular),
          checker_(
              options.wiring, options.in_flight,
              [this](uint64_t line, const std::string& message) {
                  to_terminal("varno8-check: warning: line " + std::to_string(line) + ": " + message + "\n", true);
              },
              [this](const CheckResult& run) { each_run(run); })
    {
        // Piped from the exerciser, whose keys still work while the table shows.
        view_.show_keys(in.from_pipe);
    }

    // The ending signals wait from here on (until the verdict is written),
    // so none can come between emptying a file and writing it; then the
    // output files: false after the error on stderr.
    bool open();
    // Reads the input to its end, or until a signal ends the check: the
    // exit status.
    int run();

private:
    void to_terminal(const std::string& text, bool on_its_own_line = false);
    void each_run(const CheckResult& run);
    void save(const std::string& bytes);
    Nanos now_for_input() const;
    // An input error, after the table: EXIT_TROUBLE.
    int trouble(const std::string& message);
    bool on_signals();
    bool take(const char* data, size_t size);
    void feed(const char* data, size_t size, Nanos arrival);
    void draw();
    int conclude(int ended_by);
    void finish();
    void note_how_it_ended(int ended_by);
    void last_frame();
    int write_verdict();

    const Options& options_;
    const Input& in_;
    const bool live_;
    // A file has no times; anything else arrives as it is written. A
    // recording brings its own.
    const bool timed_;
    Nanos start_ = 0;
    varno8::host::EndingSignals signals_;
    bool interrupted_ = false;  // Ctrl-C was only noted
    int ended_by_ = 0;          // the signal that ended the check, or 0
    Nanos next_frame_ = 0;
    ReportFile report_;
    int save_fd_ = -1;
    bool save_failed_ = false;
    std::string save_error_;
    varno8::host::StatusArea status_{STDERR_FILENO};
    LiveView view_{0};
    varno8::host::LineEcho echo_;
    // The terminal's text: above the table, on a line of its own. Others
    // may have left a line unfinished since the last frame; our own lines
    // are whole, so once a frame is enough to look.
    bool look_for_line_start_ = true;
    // A log of several runs: each run's table as it ends, kept in a
    // temporary file until the verdict (nothing goes to standard output
    // before), so memory stays the same however many runs come.
    Spool tables_;
    Checker checker_;
    Recording recording_;
    bool sniffed_ = false;  // whether the input is known to be a recording or not
    std::string head_;      // the input's first bytes until then
    std::vector<std::string> more_notes_;
};

bool InputSession::open()
{
    signals_.open(!in_.from_pipe);
    if (!open_outputs(options_.report_path, options_.save_path, in_.stat_ok ? file_id(in_.status) : FileId(),
                      &report_, &save_fd_))
        return false;
    if (save_fd_ >= 0)
        save(recording_header());
    return true;
}

void InputSession::to_terminal(const std::string& text, bool on_its_own_line)
{
    if (text.empty())
        return;
    bool fresh = live_ && status_.shown() && (look_for_line_start_ || on_its_own_line);
    write_all(STDERR_FILENO, fresh ? status_.at_line_start(text) : text);
    look_for_line_start_ = false;
}

void InputSession::each_run(const CheckResult& run)
{
    if (options_.json)
        return;
    bool was_fine = tables_.trouble().empty();
    tables_.append(run_report(checker_, run));
    if (was_fine && !tables_.trouble().empty())
        to_terminal("varno8-check: " + tables_.trouble() + "; tables kept in memory\n", true);
}

// --save: every piece as it was fed, with its time.
void InputSession::save(const std::string& bytes)
{
    if (save_fd_ < 0 || save_failed_)
        return;
    if (!write_all(save_fd_, bytes)) {
        save_failed_ = true;
        save_error_ = strerror(errno);
        to_terminal("varno8-check: --save " + options_.save_path + ": write error: " + save_error_ +
                        "; the recording stops here\n",
                    true);
    }
}

// The time of the input: now, or the recording's.
Nanos InputSession::now_for_input() const
{
    return recording_.active() ? recording_.time() : monotonic_now() - start_;
}

int InputSession::trouble(const std::string& message)
{
    status_.take_down();
    fprintf(stderr, "varno8-check: %s: %s\n", in_.name.c_str(), message.c_str());
    return EXIT_TROUBLE;
}

// read() into one buffer, and poll() for the input, the signals and the
// next frame: a file is read on from where it stands, a pipe as its lines
// come, in constant memory. A directory fails here, with EISDIR.
int InputSession::run()
{
    start_ = monotonic_now();
    std::vector<char> buffer(READ_SIZE);
    for (;;) {
        struct pollfd ready[2] = {{in_.fd, POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
        int timeout = -1;
        if (live_) {
            Nanos wait = next_frame_ - monotonic_now();
            timeout = wait <= 0 ? 0 : (int)((wait + 999999) / 1000000);
        }
        int got = poll(ready, signals_.fd() >= 0 ? 2 : 1, timeout);
        if (got < 0 && errno != EINTR) {
            fprintf(stderr, "varno8-check: %s: %s\n", in_.name.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
        if (got > 0 && (ready[1].revents & POLLIN) && on_signals())
            return conclude(ended_by_);
        if (live_ && monotonic_now() >= next_frame_) {
            draw();
            next_frame_ = monotonic_now() + REDRAW;
        }
        if (got <= 0 || !(ready[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            continue;
        ssize_t n = read(in_.fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            int read_error = errno;
            return trouble(std::string("read error: ") + strerror(read_error));
        }
        if (n == 0)
            break;
        if (!take(buffer.data(), (size_t)n))
            return trouble(recording_.error());
    }
    if (in_.fd != STDIN_FILENO)
        close(in_.fd);
    return conclude(0);
}

// The signals that came: true when one ends the check (ended_by_).
bool InputSession::on_signals()
{
    for (int s = signals_.next(); s; s = signals_.next()) {
        if (s == SIGWINCH) {
            next_frame_ = 0;
        } else if (s == SIGINT && !signals_.interrupt_ends()) {
            interrupted_ = true;
        } else if (s == SIGTSTP) {
            status_.take_down();
            signals_.stop_here();
            next_frame_ = 0;
        } else {
            ended_by_ = s;
            return true;
        }
    }
    return false;
}

// A piece as read: a recording's bytes are taken apart into the pieces
// and times it recorded; false on a recording that cannot be read.
bool InputSession::take(const char* data, size_t size)
{
    Nanos arrival = timed_ ? monotonic_now() - start_ : NO_TIME;
    auto feed_piece = [this](const char* piece, size_t length, Nanos at) { feed(piece, length, at); };
    if (!sniffed_) {
        head_.append(data, size);
        int verdict = Recording::sniff(head_);
        if (verdict < 0)
            return true;  // too few bytes to tell
        sniffed_ = true;
        std::string bytes;
        bytes.swap(head_);
        if (verdict == 1) {
            recording_.start();
            return recording_.take(bytes.data(), bytes.size(), feed_piece);
        }
        feed(bytes.data(), bytes.size(), arrival);
        return true;
    }
    if (recording_.active())
        return recording_.take(data, size, feed_piece);
    feed(data, size, arrival);
    return true;
}

void InputSession::feed(const char* data, size_t size, Nanos arrival)
{
    // The exerciser's lines start on a line of their own, whatever
    // another program left unfinished.
    if (options_.show_lines)
        to_terminal(echo_.take(data, size), true);
    checker_.feed(data, size, arrival);
    if (save_fd_ >= 0)
        save(recording_piece(data, size, arrival));
}

void InputSession::draw()
{
    status_.draw(view_.frame(checker_.live(), now_for_input(), std::min(LiveView::WIDTH, status_.row_width())));
    look_for_line_start_ = true;
}

// Whatever way the input ends, the verdict goes to --report first and
// then to standard output; a signal that ended the check ends the program
// then.
int InputSession::conclude(int ended_by)
{
    finish();
    note_how_it_ended(ended_by);
    if (live_)
        last_frame();
    int status_code = write_verdict();
    if (ended_by)
        varno8::host::die_of_signal(ended_by);
    return status_code;
}

// The input's last bytes to the checker, and the end of the recording.
void InputSession::finish()
{
    if (!sniffed_ && !head_.empty()) {
        sniffed_ = true;
        std::string bytes;
        bytes.swap(head_);
        feed(bytes.data(), bytes.size(), timed_ ? monotonic_now() - start_ : NO_TIME);
    }
    Nanos end = recording_.active() ? recording_.end_time() : timed_ ? monotonic_now() - start_ : NO_TIME;
    checker_.finish(end);
    if (save_fd_ >= 0) {
        save(recording_end(end));
        close(save_fd_);
    }
    if (options_.show_lines)
        to_terminal(echo_.rest());
}

void InputSession::note_how_it_ended(int ended_by)
{
    if (ended_by)
        more_notes_.push_back(std::string("the check was ended by SIG") + sigabbrev_np(ended_by) +
                              " before its input ended: this is the verdict on the lines read until then");
    else if (interrupted_)
        more_notes_.push_back("the exerciser was stopped by Ctrl-C: this is the verdict on its lines until then");
    if (recording_.active() && !recording_.ended())
        more_notes_.push_back("the recording ends without its end: it was cut short");
    if (checker_.result().lines == 0 && in_.pipe_or_terminal && !recording_.active())
        more_notes_.push_back(live_ ? "no line came on standard input: the exerciser's own message, if any, is "
                                      "above"
                                    : "no line came on standard input: look for the exerciser's own message");
    if (save_failed_)
        more_notes_.push_back("the recording in " + options_.save_path + " stopped early: " + save_error_);
}

// The last frame goes where the others' text ends, with the whole screen
// back, and stays there above the verdict.
void InputSession::last_frame()
{
    view_.show_keys(false);
    std::vector<std::string> rows =
        view_.frame(checker_.live(), now_for_input(), std::min(LiveView::WIDTH, status_.row_width()));
    bool was_shown = status_.shown();
    status_.take_down();
    std::string frame;
    for (std::string& row : rows)
        frame += row + "\n";
    // Without a Tx or Rx line (no card) it would be a table of zeros.
    if (checker_.result().tx_lines + checker_.result().rx_lines > 0)
        write_all(STDERR_FILENO, was_shown ? status_.at_line_start(frame) : frame);
}

// The verdict to --report, then to standard output: the exit status.
int InputSession::write_verdict()
{
    const std::string& report_path = options_.report_path;
    std::string text = options_.json ? json_report(checker_, more_notes_) : text_report(checker_, more_notes_);
    int status_code = checker_.result().passed()      ? EXIT_PASS
                      : checker_.result().too_short() ? EXIT_TOO_SHORT
                                                      : EXIT_FAIL;
    bool reported = false;
    if (!report_path.empty()) {
        // The old report goes only for the whole new one.
        std::string error;
        int out = report_.begin();
        reported = tables_.copy_to(out) && write_all(out, text);
        if (!reported)
            error = strerror(errno);
        reported = reported && report_.commit(&error);
        if (!reported) {
            fprintf(stderr, "varno8-check: --report %s: write error: %s\n", report_path.c_str(), error.c_str());
            status_code = EXIT_TROUBLE;
        }
    }
    signals_.release();
    if (!tables_.copy_to(STDOUT_FILENO) || !write_all(STDOUT_FILENO, text)) {
        fprintf(stderr, "varno8-check: standard output could not be written: %s\n", strerror(errno));
        if (reported)
            fprintf(stderr, "varno8-check: the verdict is in %s\n", report_path.c_str());
        status_code = EXIT_TROUBLE;
    }
    if (save_failed_)
        status_code = EXIT_TROUBLE;
    return status_code;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    int status = parse_options(argc, argv, &options);
    if (status != GO_ON)
        return status;
    Input input;
    if (!open_input(options, &input))
        return EXIT_TROUBLE;
    // A report is written whoever reads our standard output, or whether
    // anyone still does: a reader gone is a write error, not the end.
    signal(SIGPIPE, SIG_IGN);
    InputSession session(options, input);
    if (!session.open())
        return EXIT_TROUBLE;
    greet_terminal(input);
    return session.run();
}
