// Writes a generated exerciser log of N lines to standard output, for
// timing the varno8-check binary on a file:
//   check_log_writer 10000000 > /tmp/varno8-10M.log
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/check_log_generator.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "crlf")) {
        fprintf(stderr, "usage: check_log_writer LINES [crlf]\n");
        return 2;
    }
    varno8::check::GeneratorOptions options;
    options.dos_line_ends = argc == 3;
    std::string log;
    varno8::check::generate_log(&log, strtoull(argv[1], nullptr, 10), options);
    return fwrite(log.data(), 1, log.size(), stdout) == log.size() ? 0 : 2;
}
