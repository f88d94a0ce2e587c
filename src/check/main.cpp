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
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "../lib/card.h"
#include "checker.h"
#include "live_view.h"
#include "output_files.h"
#include "recording.h"
#include "report.h"
#include "wiring.h"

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
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (Nanos)ts.tv_sec * SECOND + ts.tv_nsec;
}

std::string number(long long value)
{
    return std::to_string(value);
}

// The live table at the foot of the terminal, below a scrolling region
// that holds everything else: the exerciser's lines (--show-lines), its
// messages, a password prompt, anything another program writes. Others'
// text scrolls within the region and is never drawn over. Each frame is
// one write() (the terminal takes one write whole, not cut into by
// another writer's): save the cursor, draw the rows below the region,
// restore the cursor, so others go on writing where they were. The rows
// are cut to the terminal's width, which is asked for at every frame: a
// resize is followed at the next frame (at once on SIGWINCH).
class StatusArea {
public:
    explicit StatusArea(int fd) : fd_(fd) {}

    // Whether the rows are at the foot of the screen now.
    bool shown() const { return reserved_ > 0; }

    void draw(const std::vector<std::string>& rows)
    {
        int width = 80, height = 24;
        terminal_size(&width, &height);
        std::string out;
        if (shown() && (width != width_ || height != height_)) {
            // Off the old region; the terminal has moved the old rows as it
            // liked, but only ever below the cursor: clear from there.
            out += "\x1b" "7\x1b[r\x1b" "8\x1b[J";
            reserved_ = 0;
        }
        width_ = width;
        height_ = height;
        int wanted = height >= (int)rows.size() + 4 ? (int)rows.size() : height >= 3 ? 1 : 0;
        if (wanted == 0) {
            write_all(fd_, out);
            return;
        }
        if (!shown()) {
            // Make room: index down (scrolling what is there up if need
            // be) and back up, keeping the column, then set the region
            // above the rows. Setting it homes the cursor: save, restore.
            for (int i = 0; i < wanted; i++)
                out += "\x1b" "D";
            out += "\x1b[" + number(wanted) + "A";
            out += "\x1b" "7\x1b[1;" + number(height - wanted) + "r\x1b" "8";
            reserved_ = wanted;
        }
        out += "\x1b" "7";
        for (int i = 0; i < reserved_; i++) {
            std::string row = rows[(size_t)i];
            if ((int)row.size() > width - 1)
                row.resize(width > 1 ? (size_t)(width - 1) : 0);
            out += "\x1b[" + number(height - reserved_ + 1 + i) + ";1H" + row + "\x1b[K";
        }
        out += "\x1b" "8";
        write_all(fd_, out);
    }

    // Clears the rows and gives the whole screen back.
    void take_down()
    {
        if (!shown())
            return;
        write_all(fd_, "\x1b" "7\x1b[" + number(height_ - reserved_ + 1) + ";1H\x1b[J\x1b[r\x1b" "8");
        reserved_ = 0;
    }

    // Text for the region at the cursor, starting on a line of its own:
    // a line ends first if the cursor is not at its start (a prompt, a
    // message cut short). Spaces to the width wrap only from within a
    // line; the carriage return then brings the cursor to the start of
    // its line, and the spaces are cleared.
    std::string at_line_start(const std::string& text) const
    {
        return std::string((size_t)(width_ > 0 ? width_ : 80), ' ') + "\r\x1b[K" + text;
    }

    // The columns a row may fill now: the terminal's width less the last
    // column, where the cursor would wrap.
    size_t row_width() const
    {
        int width = width_, height = height_;
        terminal_size(&width, &height);
        return width > 1 ? (size_t)(width - 1) : 0;
    }

private:
    void terminal_size(int* width, int* height) const
    {
        struct winsize size = {};
        if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            *width = size.ws_col;
            *height = size.ws_row;
        }
    }

    int fd_;
    int reserved_ = 0;  // rows kept at the foot, 0 when none
    int width_ = 80, height_ = 24;
};

// The lines read, shown above the table as they come. Only whole lines
// are written; control characters show as ^X and bytes from 0x80 as M-x
// (as cat -v shows them), so a received byte cannot steer the terminal;
// a carriage return before the line feed is dropped.
class LineEcho {
public:
    // Returns the visible form of the whole lines in data; keeps the rest.
    std::string take(const char* data, size_t size)
    {
        std::string out;
        for (size_t i = 0; i < size; i++) {
            unsigned char c = (unsigned char)data[i];
            if (c == '\n') {
                if (!partial_.empty() && partial_.back() == '\r')
                    partial_.pop_back();
                for (unsigned char k : partial_)
                    visible(&out, k);
                out += '\n';
                partial_.clear();
            } else if (partial_.size() < LINE_MAX_SHOWN) {
                partial_ += (char)c;
            }
        }
        return out;
    }
    // The last line, if it had no line feed.
    std::string rest()
    {
        std::string out;
        for (unsigned char k : partial_)
            visible(&out, k);
        partial_.clear();
        return out.empty() ? out : out + "\n";
    }

private:
    static const size_t LINE_MAX_SHOWN = 1024;

    static void visible(std::string* out, unsigned char c)
    {
        if (c >= 0x80) {
            *out += "M-";
            c &= 0x7F;
        }
        if (c < 0x20 || c == 0x7F) {
            *out += '^';
            *out += (char)(c ^ 0x40);
        } else {
            *out += (char)c;
        }
    }

    std::string partial_;
};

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

// Signals that end the check early (SIGTERM, SIGHUP, SIGINT, SIGQUIT),
// read from a signalfd in the input loop (blocked otherwise, so no handler
// runs): the verdict of what came so far is still written and the screen
// given back, then the signal ends the program. SIGTSTP
// takes the table down before stopping; SIGWINCH redraws it at once.
// A signal ignored when the program started stays ignored.
struct Signals {
    int fd = -1;
    sigset_t mask;

    // SIGINT ends the check, or (reading the exerciser's pipe, where
    // Ctrl-C is meant for the exerciser) is only noted: then the input
    // goes on to its end, and the verdict says the exerciser was stopped.
    bool interrupt_ends = true;

    void open(bool with_interrupt)
    {
        interrupt_ends = with_interrupt;
        sigemptyset(&mask);
        const int ending[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGWINCH};
        for (int s : ending) {
            struct sigaction now;
            if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
                continue;
            sigaddset(&mask, s);
        }
        sigprocmask(SIG_BLOCK, &mask, nullptr);
        fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
        if (fd < 0)  // then they act as they would have, unseen
            sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    }
    // The next signal that came, or 0.
    int next()
    {
        struct signalfd_siginfo info;
        if (fd >= 0 && read(fd, &info, sizeof info) == (ssize_t)sizeof info)
            return (int)info.ssi_signo;
        return 0;
    }
    // Ends the program by the signal, as if it had not been caught.
    [[noreturn]] void die_of(int signal_number)
    {
        signal(signal_number, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal_number);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal_number);
        _exit(128 + signal_number);
    }
    // From here on the signals act as they would have: a verdict half
    // written to a reader that stopped reading can still be ended.
    void release()
    {
        for (int s = 1; s < NSIG; s++)
            if (sigismember(&mask, s) == 1 && s != SIGWINCH && s != SIGTSTP)
                signal(s, s == SIGINT && !interrupt_ends ? SIG_IGN : SIG_DFL);
        sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    }
    // Stops as SIGTSTP would have (not at all in an orphaned process
    // group, where the system discards it); SIGCONT goes on here.
    void stop_here()
    {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, SIGTSTP);
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        sigprocmask(SIG_BLOCK, &one, nullptr);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::string plug = "loopback";
    int in_flight = DEFAULT_IN_FLIGHT;
    bool json = false, show_lines = false;
    int live_choice = -1;  // -1: decide from the input and standard error
    std::string file, report_path, save_path;
    bool have_file = false, options_done = false;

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
            if (have_file)
                return usage_error("more than one input file ('" + file + "', then '" + arg +
                                   "'); give one FILE, or none to read standard input");
            file = arg;
            have_file = true;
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
            plug = value;
        } else if (is_option("--in-flight")) {
            if (!option_value("--in-flight"))
                return usage_error("--in-flight needs a value: give a number 1 to " + std::to_string(MAX_IN_FLIGHT));
            if (!parse_in_flight(value, &in_flight))
                return usage_error("bad --in-flight '" + value + "': give a number 1 to " +
                                   std::to_string(MAX_IN_FLIGHT));
        } else if (is_option("--report") || is_option("--save")) {
            std::string name = is_option("--report") ? "--report" : "--save";
            if (!option_value(name) || value.empty())
                return usage_error(name + " needs a file name");
            (name == "--report" ? report_path : save_path) = value;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--live") {
            live_choice = 1;
        } else if (arg == "--no-live") {
            live_choice = 0;
        } else if (arg == "--show-lines") {
            show_lines = true;
        } else {
            return usage_error("unknown option '" + arg + "'; " + OPTIONS);
        }
    }
    if (!report_path.empty() && report_path == save_path)
        return usage_error("--report and --save name the same file '" + report_path + "'; give two files");

    Plug wiring;
    std::string error;
    if (!parse_wiring(plug, &wiring, &error))
        return usage_error(error);

    int fd = STDIN_FILENO;
    std::string input_name = "standard input";
    if (have_file && file != "-") {
        input_name = file;
        fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "varno8-check: %s: %s\n", file.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
    }
    struct stat input_status;
    bool input_stat_ok = fstat(fd, &input_status) == 0;
    bool regular = input_stat_ok && S_ISREG(input_status.st_mode);
    bool pipe_or_terminal = !regular && (S_ISFIFO(input_status.st_mode) || isatty(fd));
    // A report is written whoever reads our standard output, or whether
    // anyone still does: a reader gone is a write error, not the end.
    signal(SIGPIPE, SIG_IGN);
    // Live from a pipe, Ctrl-C is meant for the exerciser: it ends, the pipe
    // ends, and the verdict still comes.
    bool from_pipe = fd == STDIN_FILENO && S_ISFIFO(input_status.st_mode);
    bool interrupt_ends = !from_pipe;
    bool interrupted = false;
    const char* term = getenv("TERM");
    bool capable_terminal = isatty(STDERR_FILENO) && term && *term && strcmp(term, "dumb") != 0;
    bool live = live_choice >= 0 ? live_choice == 1 : pipe_or_terminal && !json && capable_terminal;
    // A file has no times; anything else arrives as it is written. A
    // recording brings its own.
    bool timed = !regular;

    // The ending signals wait from here on (until the verdict is written),
    // so none can come between emptying a file and writing it.
    Signals signals;
    signals.open(interrupt_ends);
    ReportFile report;
    bool reporting = !report_path.empty();
    int save_fd = -1;
    if (!open_outputs(report_path, save_path, input_stat_ok ? file_id(input_status) : FileId(), &report, &save_fd))
        return EXIT_TROUBLE;

    // Started alone on a terminal, it would wait for typed lines in silence.
    if (fd == STDIN_FILENO && isatty(fd))
        fputs("varno8-check: reading the exerciser's lines from standard input, the terminal\n"
              "varno8-check: (Ctrl-D ends them; pipe the exerciser in, or give a log FILE)\n",
              stderr);

    const Nanos start = monotonic_now();
    StatusArea status(STDERR_FILENO);
    LiveView view(0);
    // Piped from the exerciser, whose keys still work while the table shows.
    view.show_keys(from_pipe);
    LineEcho echo;

    // The terminal's text: above the table, on a line of its own. Others
    // may have left a line unfinished since the last frame; our own lines
    // are whole, so once a frame is enough to look.
    bool look_for_line_start = true;
    auto to_terminal = [&](const std::string& text, bool on_its_own_line = false) {
        if (text.empty())
            return;
        bool fresh = live && status.shown() && (look_for_line_start || on_its_own_line);
        write_all(STDERR_FILENO, fresh ? status.at_line_start(text) : text);
        look_for_line_start = false;
    };
    // A log of several runs: each run's table as it ends, kept in a
    // temporary file until the verdict (nothing goes to standard output
    // before), so memory stays the same however many runs come.
    Spool tables;
    std::unique_ptr<Checker> made;
    auto each_run = [&](const CheckResult& run) {
        if (json)
            return;
        bool was_fine = tables.trouble().empty();
        tables.append(run_report(*made, run));
        if (was_fine && !tables.trouble().empty())
            to_terminal("varno8-check: " + tables.trouble() + "; tables kept in memory\n", true);
    };
    made.reset(new Checker(
        wiring, in_flight,
        [&](uint64_t line, const std::string& message) {
            to_terminal("varno8-check: warning: line " + std::to_string(line) + ": " + message + "\n", true);
        },
        each_run));
    Checker& checker = *made;

    // --save: every piece as it was fed, with its time.
    bool save_failed = false;
    std::string save_error;
    auto save = [&](const std::string& bytes) {
        if (save_fd < 0 || save_failed)
            return;
        if (!write_all(save_fd, bytes)) {
            save_failed = true;
            save_error = strerror(errno);
            to_terminal("varno8-check: --save " + save_path + ": write error: " + save_error +
                            "; the recording stops here\n",
                        true);
        }
    };
    if (save_fd >= 0)
        save(recording_header());

    Recording recording;
    bool sniffed = false;  // whether the input is known to be a recording or not
    std::string head;      // the input's first bytes until then
    Nanos clock_now = 0;   // the time of the input: now, or the recording's

    auto now_for_input = [&]() { return recording.active() ? recording.time() : monotonic_now() - start; };
    auto feed = [&](const char* data, size_t size, Nanos arrival) {
        // The exerciser's lines start on a line of their own, whatever
        // another program left unfinished.
        if (show_lines)
            to_terminal(echo.take(data, size), true);
        checker.feed(data, size, arrival);
        if (save_fd >= 0)
            save(recording_piece(data, size, arrival));
    };
    auto take = [&](const char* data, size_t size) -> bool {
        Nanos arrival = timed ? monotonic_now() - start : NO_TIME;
        if (!sniffed) {
            head.append(data, size);
            int verdict = Recording::sniff(head);
            if (verdict < 0)
                return true;  // too few bytes to tell
            sniffed = true;
            std::string bytes;
            bytes.swap(head);
            if (verdict == 1) {
                recording.start();
                if (!recording.take(bytes.data(), bytes.size(), feed)) {
                    return false;
                }
                return true;
            }
            feed(bytes.data(), bytes.size(), arrival);
            return true;
        }
        if (recording.active())
            return recording.take(data, size, feed);
        feed(data, size, arrival);
        return true;
    };

    auto draw = [&]() {
        clock_now = now_for_input();
        status.draw(view.frame(checker.live(), clock_now, std::min(LiveView::WIDTH, status.row_width())));
        look_for_line_start = true;
    };

    // Whatever way the input ends, the verdict goes to --report first and
    // then to standard output.
    std::vector<std::string> more_notes;
    auto conclude = [&](int ended_by) -> int {
        if (!sniffed && !head.empty()) {
            sniffed = true;
            std::string bytes;
            bytes.swap(head);
            feed(bytes.data(), bytes.size(), timed ? monotonic_now() - start : NO_TIME);
        }
        Nanos end = recording.active() ? recording.end_time() : timed ? monotonic_now() - start : NO_TIME;
        checker.finish(end);
        if (save_fd >= 0) {
            save(recording_end(end));
            close(save_fd);
        }
        if (show_lines)
            to_terminal(echo.rest());
        if (ended_by)
            more_notes.push_back(std::string("the check was ended by SIG") + sigabbrev_np(ended_by) +
                                 " before its input ended: this is the verdict on the lines read until then");
        else if (interrupted)
            more_notes.push_back("the exerciser was stopped by Ctrl-C: this is the verdict on its lines until then");
        if (recording.active() && !recording.ended())
            more_notes.push_back("the recording ends without its end: it was cut short");
        if (checker.result().lines == 0 && pipe_or_terminal && !recording.active())
            more_notes.push_back(live ? "no line came on standard input: the exerciser's own message, if any, is "
                                        "above"
                                      : "no line came on standard input: look for the exerciser's own message");
        if (save_failed)
            more_notes.push_back("the recording in " + save_path + " stopped early: " + save_error);
        if (live) {
            // The last frame goes where the others' text ends, with the
            // whole screen back, and stays there above the verdict.
            view.show_keys(false);
            std::vector<std::string> rows =
                view.frame(checker.live(), now_for_input(), std::min(LiveView::WIDTH, status.row_width()));
            bool was_shown = status.shown();
            status.take_down();
            std::string frame;
            for (std::string& row : rows)
                frame += row + "\n";
            // Without a Tx or Rx line (no card) it would be a table of zeros.
            if (checker.result().tx_lines + checker.result().rx_lines > 0)
                write_all(STDERR_FILENO, was_shown ? status.at_line_start(frame) : frame);
        }
        std::string text = json ? json_report(checker, more_notes) : text_report(checker, more_notes);
        int status_code = checker.result().passed()      ? EXIT_PASS
                          : checker.result().too_short() ? EXIT_TOO_SHORT
                                                         : EXIT_FAIL;
        bool reported = false;
        if (reporting) {
            // The old report goes only for the whole new one.
            std::string error;
            int out = report.begin();
            reported = tables.copy_to(out) && write_all(out, text);
            if (!reported)
                error = strerror(errno);
            reported = reported && report.commit(&error);
            if (!reported) {
                fprintf(stderr, "varno8-check: --report %s: write error: %s\n", report_path.c_str(), error.c_str());
                status_code = EXIT_TROUBLE;
            }
        }
        signals.release();
        if (!tables.copy_to(STDOUT_FILENO) || !write_all(STDOUT_FILENO, text)) {
            fprintf(stderr, "varno8-check: standard output could not be written: %s\n", strerror(errno));
            if (reported)
                fprintf(stderr, "varno8-check: the verdict is in %s\n", report_path.c_str());
            status_code = EXIT_TROUBLE;
        }
        if (save_failed)
            status_code = EXIT_TROUBLE;
        if (ended_by)
            signals.die_of(ended_by);
        return status_code;
    };

    // read() into one buffer, and poll() for the input, the signals and the
    // next frame: a file is read on from where it stands, a pipe as its
    // lines come, in constant memory. A directory fails here, with EISDIR.
    std::vector<char> buffer(READ_SIZE);
    Nanos next_frame = 0;
    for (;;) {
        struct pollfd ready[2] = {{fd, POLLIN, 0}, {signals.fd, POLLIN, 0}};
        int timeout = -1;
        if (live) {
            Nanos wait = next_frame - monotonic_now();
            timeout = wait <= 0 ? 0 : (int)((wait + 999999) / 1000000);
        }
        int got = poll(ready, signals.fd >= 0 ? 2 : 1, timeout);
        if (got < 0 && errno != EINTR) {
            fprintf(stderr, "varno8-check: %s: %s\n", input_name.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
        if (got > 0 && (ready[1].revents & POLLIN)) {
            for (int s = signals.next(); s; s = signals.next()) {
                if (s == SIGWINCH) {
                    next_frame = 0;
                } else if (s == SIGINT && !signals.interrupt_ends) {
                    interrupted = true;
                } else if (s == SIGTSTP) {
                    status.take_down();
                    signals.stop_here();
                    next_frame = 0;
                } else {
                    return conclude(s);
                }
            }
        }
        if (live && monotonic_now() >= next_frame) {
            draw();
            next_frame = monotonic_now() + REDRAW;
        }
        if (got <= 0 || !(ready[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            continue;
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            int read_error = errno;
            status.take_down();
            fprintf(stderr, "varno8-check: %s: read error: %s\n", input_name.c_str(), strerror(read_error));
            return EXIT_TROUBLE;
        }
        if (n == 0)
            break;
        if (!take(buffer.data(), (size_t)n)) {
            status.take_down();
            fprintf(stderr, "varno8-check: %s: %s\n", input_name.c_str(), recording.error().c_str());
            return EXIT_TROUBLE;
        }
    }
    if (fd != STDIN_FILENO)
        close(fd);
    return conclude(0);
}
