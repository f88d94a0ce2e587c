// varno8-dosrun's speed: the real VARNO8.COM on the runner's library, the
// simulated PC on a virtual clock with loopback plugs, for a number of
// passes; the same run under V8CHECK /RUN (output redirected, as to a
// file), which checks every line; and V8CHECK checking that run's log as
// a file.
//
// Prints, for each: the median wall time of the runs, the emulated PC's
// time at the end and their ratio (how many times real time the runner
// goes), then the instructions the emulated CPU ran (a separate run that
// counts them: counting slows it) per pass and per line. The difference
// of the first two runs' instructions per line is what V8CHECK's watching
// costs each line, as a slow PC pays it.
//
//   bench_dosrun [--passes N] [--runs R] [--com DIR]
//
// DIR holds VARNO8.COM and V8CHECK.COM (default: the build's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tools/dosrun/dos_emulator.h"
#include "hw/sim/machine.h"
#include "hw/sim/settings.h"

using namespace varno8;

namespace {

struct Result {
    double wall_seconds = 0;
    double emulated_seconds = 0;
    uint64_t instructions = 0;
    uint64_t lines = 0;
    int status = -1;
    std::string out;  // standard output, when kept
};

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_dosrun: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Result run_once(const std::vector<uint8_t>& image, const std::string& tail, const std::string& drive, long passes,
                bool count, bool keep = false)
{
    sim::SimSettings settings;
    std::string error;
    std::string setting = "clock=virtual,passes=" + std::to_string(passes);
    if (!sim::parse_sim_settings(setting.c_str(), &settings, &error)) {
        std::fprintf(stderr, "bench_dosrun: %s\n", error.c_str());
        std::exit(2);
    }
    auto machine = std::make_unique<sim::Machine>();
    sim::machine_init(machine.get(), settings);
    Result result;
    sim::Machine* m = machine.get();
    dosrun::DosConsole console;
    console.write = [&result, keep](int handle, const char* data, size_t size) -> long {
        if (handle == 1)
            result.lines += (uint64_t)std::count(data, data + size, '\n');
        if (handle == 1 && keep)
            result.out.append(data, size);
        return (long)size;
    };
    console.kbhit = [m] { return sim::key_script_kbhit(&m->keys); };
    console.getch = [m] { return sim::key_script_getch(&m->keys); };
    console.sleep_us = [](uint32_t) {};
    dosrun::DosMachine pc;
    pc.count_instructions = count;
    pc.drive_folder = drive;
    if (!drive.empty())
        pc.program_name = "V8CHECK.COM";
    auto start = std::chrono::steady_clock::now();
    dosrun::Outcome outcome = dosrun::run_com(image, tail, m, console, pc);
    auto end = std::chrono::steady_clock::now();
    result.wall_seconds = std::chrono::duration<double>(end - start).count();
    result.emulated_seconds = (double)sim::clock_now(&m->clock) / 1e9;
    result.instructions = outcome.instructions;
    result.status = outcome.status;
    if (outcome.ending != dosrun::Ending::exited) {
        std::fprintf(stderr, "bench_dosrun: the run stopped: %s\n", outcome.message.c_str());
        std::exit(2);
    }
    return result;
}

Result measure(const std::vector<uint8_t>& image, const std::string& tail, const std::string& drive, long passes,
               int runs)
{
    std::vector<double> walls;
    Result first;
    for (int i = 0; i < runs; i++) {
        Result r = run_once(image, tail, drive, passes, false);
        if (i == 0)
            first = r;
        walls.push_back(r.wall_seconds);
    }
    std::sort(walls.begin(), walls.end());
    first.wall_seconds = walls[walls.size() / 2];
    first.instructions = run_once(image, tail, drive, passes, true).instructions;
    return first;
}

}  // namespace

int main(int argc, char** argv)
{
    long passes = 30000;
    int runs = 5;
    std::string dir = VARNO8_PROGRAM_DIR;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--passes")
            passes = std::atol(argv[i + 1]);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--com")
            dir = argv[i + 1];
    }
    if (passes < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_dosrun [--passes N] [--runs R] [--com DIR]\n");
        return 2;
    }
    std::vector<uint8_t> varno8 = read_file(dir + "/VARNO8.COM");
    std::vector<uint8_t> v8check = read_file(dir + "/V8CHECK.COM");
    // The log V8CHECK reads as a file, on a drive of its own.
    char folder_template[] = "/tmp/bench-dosrun.XXXXXX";
    if (!mkdtemp(folder_template)) {
        std::fprintf(stderr, "bench_dosrun: cannot make a scratch folder\n");
        return 2;
    }
    std::string folder = folder_template;
    std::string log = run_once(varno8, "", "", passes, false, true).out;
    std::ofstream(folder + "/LOG.TXT", std::ios::binary) << log;

    std::printf("VARNO8.COM %zu bytes, V8CHECK.COM %zu bytes; %ld passes, loopback, medians of %d runs\n",
                varno8.size(), v8check.size(), passes, runs);
    Result alone = measure(varno8, "", "", passes, runs);
    Result watched = measure(v8check, " /RUN", dir, passes, runs);
    Result file = measure(v8check, " LOG.TXT", folder, passes, runs);
    std::remove((folder + "/LOG.TXT").c_str());
    std::remove(folder.c_str());
    file.lines = alone.lines;  // the log's, not the report's
    for (const auto& [name, r] : {std::pair<const char*, const Result&>{"VARNO8.COM alone", alone},
                                  std::pair<const char*, const Result&>{"V8CHECK /RUN", watched}}) {
        std::printf("%-17s %7.3f s for %6.3f s of the PC's time: %5.2f x real time; "
                    "%llu lines, %.0f instructions a pass, %.0f a line\n",
                    name, r.wall_seconds, r.emulated_seconds, r.emulated_seconds / r.wall_seconds,
                    (unsigned long long)r.lines, (double)r.instructions / (double)passes,
                    (double)r.instructions / (double)r.lines);
    }
    double per_line = ((double)watched.instructions - (double)alone.instructions) / (double)alone.lines;
    std::printf("V8CHECK LOG.TXT   %7.3f s for the %llu lines of that run: %.0f instructions a line\n",
                file.wall_seconds, (unsigned long long)alone.lines, (double)file.instructions / (double)alone.lines);
    std::printf("watching: %.0f instructions a line more, %.2f x the exerciser's own; wall time %.2f x\n", per_line,
                (double)watched.instructions / (double)alone.instructions,
                watched.wall_seconds / alone.wall_seconds);
    return 0;
}
