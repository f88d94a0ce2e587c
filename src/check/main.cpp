// varno8-check: reads the exerciser's output from a file or standard input
// and gives each channel's verdict at the end of input. Nothing is printed
// on standard output until then; warnings about lines it does not know go
// to standard error as they are read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "checker.h"
#include "report.h"
#include "wiring.h"

namespace {

using namespace varno8::check;

const int EXIT_PASS = 0;
const int EXIT_FAIL = 1;
const int EXIT_TROUBLE = 2;  // bad usage, unreadable input, unwritable output

const char USAGE[] =
    "usage: varno8-check [--plug loopback|pairs|S:R,...] [--in-flight N] [--json] [FILE]\n"
    "Checks the exerciser's Tx and Rx lines from FILE, or standard input when FILE\n"
    "is absent or -, and gives each channel's verdict at the end of input.\n"
    "  --plug W       where each channel's characters arrive (default loopback):\n"
    "                 loopback, pairs (1<->2, 3<->4, 5<->6, 7<->8) or a map such as\n"
    "                 1:2,2:1,3:3 (sender:receiver, channels 1 to 8; senders left\n"
    "                 out are connected nowhere)\n"
    "  --in-flight N  characters that can be on their way per channel at once,\n"
    "                 1 to 4096 (default 4)\n"
    "  --json         the verdict as JSON\n"
    "Exit status: 0 pass, 1 fail, 2 bad usage or unreadable input.\n";

int usage_error(const std::string& message)
{
    fprintf(stderr, "varno8-check: %s\n%s", message.c_str(), USAGE);
    return EXIT_TROUBLE;
}

bool parse_in_flight(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int v = atoi(text.c_str());
    if (v < 1 || v > MAX_IN_FLIGHT)
        return false;
    *value = v;
    return true;
}

bool write_all(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string plug = "loopback";
    int in_flight = DEFAULT_IN_FLIGHT;
    bool json = false;
    std::string file;
    bool have_file = false, options_done = false;

    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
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
        auto is_option = [&](const std::string& name) {
            return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
        };
        if (!options_done && (arg == "-h" || arg == "--help")) {
            fputs(USAGE, stdout);
            return EXIT_PASS;
        } else if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && is_option("--plug")) {
            if (!option_value("--plug"))
                return usage_error("--plug needs a value");
            plug = value;
        } else if (!options_done && is_option("--in-flight")) {
            if (!option_value("--in-flight"))
                return usage_error("--in-flight needs a value");
            if (!parse_in_flight(value, &in_flight))
                return usage_error("bad --in-flight \"" + value + "\": give 1 to " +
                                   std::to_string(MAX_IN_FLIGHT));
        } else if (!options_done && arg == "--json") {
            json = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option " + arg);
        } else if (have_file) {
            return usage_error("more than one input file");
        } else {
            file = arg;
            have_file = true;
        }
    }

    Wiring wiring;
    std::string error;
    if (!parse_wiring(plug, &wiring, &error))
        return usage_error(error);

    int fd = STDIN_FILENO;
    std::string input_name = "standard input";
    if (have_file && file != "-") {
        input_name = file;
        fd = open(file.c_str(), O_RDONLY);
        if (fd < 0) {
            fprintf(stderr, "varno8-check: %s: %s\n", file.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
    }
    // Live from a pipe, Ctrl-C is meant for the exerciser: it ends, the pipe
    // ends, and the verdict still comes.
    struct stat input_status;
    if (fd == STDIN_FILENO && fstat(fd, &input_status) == 0 && S_ISFIFO(input_status.st_mode))
        signal(SIGINT, SIG_IGN);
    Checker checker(wiring, in_flight, [](uint64_t line, const std::string& message) {
        fprintf(stderr, "varno8-check: warning: line %llu: %s\n", (unsigned long long)line, message.c_str());
    });
    // read() hands over whatever a pipe holds, so a live run is checked as
    // its lines arrive. A directory fails here too, with EISDIR.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "varno8-check: %s: read error: %s\n", input_name.c_str(), strerror(errno));
            return EXIT_TROUBLE;
        }
        if (n == 0)
            break;
        checker.feed(buffer.data(), (size_t)n);
    }
    if (fd != STDIN_FILENO)
        close(fd);
    checker.finish();

    if (!write_all(json ? json_report(checker) : text_report(checker))) {
        fprintf(stderr, "varno8-check: standard output could not be written\n");
        return EXIT_TROUBLE;
    }
    return checker.result().passed() ? EXIT_PASS : EXIT_FAIL;
}
